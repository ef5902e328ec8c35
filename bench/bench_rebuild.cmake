# The rebuild benchmark writes its archive with the writer library and loads Tessel.
target_link_libraries(${name} PRIVATE tovira_vmawriter)
target_compile_definitions(${name} PRIVATE TOVIRA_PROGRAM_DIR="${TOVIRA_PROGRAM_DIR}")
add_dependencies(${name} Tessel)
