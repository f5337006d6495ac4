# The install's own record, for removing it again: share/markdown-datatype/
# installed.txt lists (relative to the prefix) every file and link the install
# wrote and the folders it made, and share/markdown-datatype/uninstall.cmake
# removes them ("cmake -P <prefix>/share/markdown-datatype/uninstall.cmake", or
# the uninstall target for the configured prefix). Included twice by the top
# CMakeLists.txt: md_install_record_begin() before every other install rule,
# md_install_record_end() after the last.

# Where the install puts files; the ones of them (and their parents) that do
# not exist yet are made by the install and removed with it.
set(md_install_folders
  bin lib/markdown-datatype share/markdown-datatype share/applications
  share/icons/hicolor/scalable/apps share/icons/hicolor/48x48/apps share/man/man1
  share/bash-completion/completions)

function(md_install_record_begin)
  install(CODE "
set(md_root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
set(md_made_folders)
# What an earlier install into this prefix wrote stays in the record (files it
# finds up to date are not installed again).
set(md_lines)
if(EXISTS \"\${md_root}/share/markdown-datatype/installed.txt\")
  file(STRINGS \"\${md_root}/share/markdown-datatype/installed.txt\" md_lines)
endif()
foreach(folder ${md_install_folders})
  while(NOT folder STREQUAL \".\" AND NOT folder STREQUAL \"\")
    if(NOT EXISTS \"\${md_root}/\${folder}\")
      list(APPEND md_made_folders \"\${folder}\")
    endif()
    get_filename_component(folder \"\${folder}\" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES md_made_folders)
")
endfunction()

function(md_install_record_end)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake DESTINATION share/markdown-datatype)
  install(CODE "
set(md_record \"\${md_root}/share/markdown-datatype/installed.txt\")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${md_record}\")
foreach(path IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  file(RELATIVE_PATH rel \"\${md_root}\" \"\${path}\")
  list(APPEND md_lines \"file \${rel}\")
endforeach()
# Every folder inside the project's own ones is ours, empty ones too.
foreach(own share/markdown-datatype lib/markdown-datatype)
  file(GLOB_RECURSE md_inside LIST_DIRECTORIES true RELATIVE \"\${md_root}\" \"\${md_root}/\${own}/*\")
  foreach(rel IN LISTS md_inside)
    if(IS_DIRECTORY \"\${md_root}/\${rel}\" AND NOT IS_SYMLINK \"\${md_root}/\${rel}\")
      list(APPEND md_made_folders \"\${rel}\")
    endif()
  endforeach()
endforeach()
foreach(folder IN LISTS md_made_folders)
  list(APPEND md_lines \"folder \${folder}\")
endforeach()
list(REMOVE_DUPLICATES md_lines)
string(REPLACE \";\" \"\\n\" md_text \"\${md_lines}\")
file(WRITE \"\${md_record}\" \"\${md_text}\\n\")
")
endfunction()
