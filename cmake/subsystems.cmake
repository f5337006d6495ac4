# One static, position-independent library per system folder, built from every
# .cpp in it. The subsystems call each other in both directions (the builder
# measures through view/, view/ reads the document), so a program links the ones
# it needs as one rescanned group (md_link_subsystems), or all through md_system.

set(MD_SUBSYSTEM_TARGETS "")

function(md_subsystem name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${name}/*.cpp)
  # The library frame goes only into the class library (cmake/classlib.cmake).
  list(FILTER sources EXCLUDE REGEX ".*/viewer/library\\.cpp$")
  if(sources)
    add_library(md_${name} STATIC ${sources})
    target_include_directories(md_${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/platform)
    target_link_libraries(md_${name} PUBLIC amiga PkgConfig::FREETYPE PkgConfig::HARFBUZZ OpenSSL::SSL OpenSSL::Crypto)
    list(APPEND MD_SUBSYSTEM_TARGETS md_${name})
    set(MD_SUBSYSTEM_TARGETS "${MD_SUBSYSTEM_TARGETS}" PARENT_SCOPE)
  endif()
endfunction()

# Links the named subsystems (text, settings, ...) that have sources into target.
function(md_link_subsystems target)
  set(libs "")
  foreach(sub ${ARGN})
    if(TARGET md_${sub})
      list(APPEND libs md_${sub})
    endif()
  endforeach()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/platform)
  if(libs)
    string(REPLACE ";" "," group "${libs}")
    target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${group}>")
  endif()
  target_link_libraries(${target} PRIVATE amiga PkgConfig::FREETYPE PkgConfig::HARFBUZZ OpenSSL::SSL OpenSSL::Crypto)
endfunction()

set(MD_ALL_SUBSYSTEMS text settings document view fonts images viewer editor)
