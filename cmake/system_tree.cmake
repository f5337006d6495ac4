# Lays out the system tree (SYS:) in the build folder, so that a fresh build runs
# without installing anything: Fonts/_ttf holds links to Debian's font files under
# the names the system looks for.

set(MD_SYSTEM_TREE ${CMAKE_BINARY_DIR}/System)

set(md_font_links
  "DejaVuSans.ttf=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
  "DejaVuSansMono.ttf=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
  "NotoColorEmoji32.ttf=/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"
)

foreach(dir Classes/DataTypes Devs/DataTypes Fonts/_ttf Libs Locale/Catalogs Prefs Utilities)
  file(MAKE_DIRECTORY ${MD_SYSTEM_TREE}/${dir})
endforeach()

foreach(entry ${md_font_links})
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 link_name)
  list(GET pair 1 target)
  if(EXISTS ${target})
    file(CREATE_LINK ${target} ${MD_SYSTEM_TREE}/Fonts/_ttf/${link_name} SYMBOLIC)
  else()
    message(WARNING "font file ${target} is missing; run scripts/setup.sh")
  endif()
endforeach()

# Datatype descriptors (format in platform/datatypes/datatypes.h): name, basename,
# group, class, name patterns (comma-separated), first bytes. Pictures are told by
# their first bytes alone.
set(md_descriptors
  "PNG|png|picture|picture.datatype|-|89 50 4E 47 0D 0A 1A 0A"
  "JPEG|jpeg|picture|picture.datatype|-|FF D8 FF"
  "GIF|gif|picture|picture.datatype|-|47 49 46 38 ?? 61"
  "WebP|webp|picture|picture.datatype|-|52 49 46 46 ?? ?? ?? ?? 57 45 42 50"
  "BMP|bmp|picture|picture.datatype|-|42 4D"
  "Markdown|markdown|document|markdown.datatype|#?.md,#?.markdown|-"
)
foreach(entry ${md_descriptors})
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 dt_name)
  list(GET fields 1 dt_base)
  list(GET fields 2 dt_group)
  list(GET fields 3 dt_class)
  list(GET fields 4 dt_patterns)
  list(GET fields 5 dt_mask)
  set(text "# ${dt_name} files\nname = ${dt_name}\nbasename = ${dt_base}\ngroup = ${dt_group}\nclass = ${dt_class}\n")
  if(NOT dt_patterns STREQUAL "-")
    string(REPLACE "," ";" dt_patterns "${dt_patterns}")
    foreach(p ${dt_patterns})
      string(APPEND text "pattern = ${p}\n")
    endforeach()
  endif()
  if(NOT dt_mask STREQUAL "-")
    string(APPEND text "mask = ${dt_mask}\n")
  endif()
  file(CONFIGURE OUTPUT ${MD_SYSTEM_TREE}/Devs/DataTypes/${dt_base}.dtd CONTENT "${text}" @ONLY)
endforeach()
