# One static, position-independent library per system folder, built from every
# .cpp in it. The folders form layers that point one way (MD_ALL_SUBSYSTEMS, from
# the bottom): each library links the ones below it, so linking a folder's
# library brings everything that folder may call. scripts/check_layers.sh checks
# that no include and no symbol points up.

set(MD_ALL_SUBSYSTEMS text settings images fonts document view viewer editor)
set(MD_SUBSYSTEM_TARGETS "")

function(md_subsystem name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${name}/*.cpp)
  # The library frame goes only into the class library (cmake/classlib.cmake).
  list(FILTER sources EXCLUDE REGEX ".*/viewer/library\\.cpp$")
  if(sources)
    add_library(md_${name} STATIC ${sources})
    # HarfBuzz is loaded when a text first needs it (fonts/harfbuzz.h): only its
    # headers are used here.
    target_include_directories(md_${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/platform
                               ${HARFBUZZ_INCLUDE_DIRS})
    target_link_libraries(md_${name} PUBLIC ${MD_SUBSYSTEM_TARGETS} amiga PkgConfig::FREETYPE)
    list(APPEND MD_SUBSYSTEM_TARGETS md_${name})
    set(MD_SUBSYSTEM_TARGETS "${MD_SUBSYSTEM_TARGETS}" PARENT_SCOPE)
  endif()
endfunction()

# Links the named subsystems (text, settings, ...) that have sources, and with
# them every layer below, into target.
function(md_link_subsystems target)
  set(libs "")
  foreach(sub ${ARGN})
    if(TARGET md_${sub})
      list(APPEND libs md_${sub})
    endif()
  endforeach()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/platform
                             ${HARFBUZZ_INCLUDE_DIRS})
  target_link_libraries(${target} PRIVATE ${libs} amiga PkgConfig::FREETYPE)
endfunction()
