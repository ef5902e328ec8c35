# The memo synchronisation benchmark reads the memo stores of the trees bigdata writes
# into the build's bigdata folder (tools/bench.sh makes them first), loads ZEF and Relavo,
# and runs the test server's sample mode over a copy of the sample server's folder.
find_package(nlohmann_json REQUIRED)
target_compile_definitions(${name} PRIVATE TOVIRA_PROGRAM_DIR="${TOVIRA_PROGRAM_DIR}"
                           TOVIRA_TESTBIN_DIR="${TOVIRA_TESTBIN_DIR}" BIGDATA_FOLDER="${CMAKE_BINARY_DIR}/bigdata"
                           SAMPLE_SERVER_DIR="${CMAKE_BINARY_DIR}/sample/server")
target_link_libraries(${name} PRIVATE nlohmann_json::nlohmann_json)
add_dependencies(${name} ZEF Relavo tovira-testserver)
