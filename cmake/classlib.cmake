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
# as interpreter the dynamic loader that the compiler's programs name (read
# from a program built with it).
set(md_probe_dir ${CMAKE_BINARY_DIR}/classlib_probe)
file(WRITE ${md_probe_dir}/probe.c "int main(void) { return 0; }\n")
try_compile(md_probe_built ${md_probe_dir}/build ${md_probe_dir}/probe.c COPY_FILE ${md_probe_dir}/probe)
if(md_probe_built)
  if(NOT CMAKE_READELF)
    set(CMAKE_READELF readelf)
  endif()
  execute_process(COMMAND ${CMAKE_READELF} -lW ${md_probe_dir}/probe OUTPUT_VARIABLE md_probe_headers ERROR_QUIET)
  string(REGEX MATCH "program interpreter: ([^]]+)\\]" md_interp_match "${md_probe_headers}")
endif()
if(md_probe_built AND CMAKE_MATCH_1)
  target_sources(markdown_datatype PRIVATE ${PROJECT_SOURCE_DIR}/platform/host/classlib_start.cpp)
  set_source_files_properties(${PROJECT_SOURCE_DIR}/platform/host/classlib_start.cpp PROPERTIES
    COMPILE_DEFINITIONS AMIGA_HOST_INTERPRETER="${CMAKE_MATCH_1}")
  target_link_options(markdown_datatype PRIVATE -Wl,-e,classlib_start)
endif()
