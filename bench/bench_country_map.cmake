# The country-sized map benchmark reads the archives bigdata writes into the build's
# bigdata folder (tools/bench.sh makes them first), writes its update parcels with the
# archive writer and loads Tessel.
target_link_libraries(${name} PRIVATE tovira_vmawriter)
target_compile_definitions(${name} PRIVATE TOVIRA_PROGRAM_DIR="${TOVIRA_PROGRAM_DIR}"
                           BIGDATA_FOLDER="${CMAKE_BINARY_DIR}/bigdata")
add_dependencies(${name} Tessel)
