# The place search benchmark writes its database with the POI writer and loads ZEF.
target_link_libraries(${name} PRIVATE tovira_poiwriter)
target_compile_definitions(${name} PRIVATE TOVIRA_PROGRAM_DIR="${TOVIRA_PROGRAM_DIR}")
add_dependencies(${name} ZEF)
