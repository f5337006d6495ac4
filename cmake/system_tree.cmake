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
