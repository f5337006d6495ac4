# The class library "markdown.datatype": a shared object placed in the system
# tree's Classes/DataTypes, where the datatypes library loads it. It carries
# its own copy of the system's folders and exports only the loader's record.

set(md_classlib_exports ${CMAKE_BINARY_DIR}/markdown.datatype.map)
file(WRITE ${md_classlib_exports}
  "{ global: amiga_class_library; classlib_version_string; local: *; };\n")

add_library(markdown_datatype MODULE ${PROJECT_SOURCE_DIR}/viewer/library.cpp)
set_target_properties(markdown_datatype PROPERTIES
  PREFIX "" SUFFIX "" OUTPUT_NAME markdown.datatype
  LIBRARY_OUTPUT_DIRECTORY ${MD_SYSTEM_TREE}/Classes/DataTypes
  LINK_DEPENDS ${md_classlib_exports})
md_link_subsystems(markdown_datatype viewer view document fonts images settings text)
# Symbols bind inside the library: the program that loads it has globals of
# the same names (its own interface pointers).
target_link_options(markdown_datatype PRIVATE
  -Wl,--version-script=${md_classlib_exports} -Wl,-Bsymbolic)

# Run as a program, the file does nothing and returns -1: an entry point and
# the host's dynamic loader (the one cmake itself runs under) as interpreter.
execute_process(COMMAND readelf -lW ${CMAKE_COMMAND} OUTPUT_VARIABLE md_cmake_headers ERROR_QUIET)
string(REGEX MATCH "program interpreter: ([^]]+)\\]" md_interp_match "${md_cmake_headers}")
if(CMAKE_MATCH_1)
  target_sources(markdown_datatype PRIVATE ${PROJECT_SOURCE_DIR}/platform/host/classlib_start.cpp)
  set_source_files_properties(${PROJECT_SOURCE_DIR}/platform/host/classlib_start.cpp PROPERTIES
    COMPILE_DEFINITIONS AMIGA_HOST_INTERPRETER="${CMAKE_MATCH_1}")
  target_link_options(markdown_datatype PRIVATE -Wl,-e,classlib_start)
endif()
