# The country-sized benchmark reads the trees bigdata writes into the build's bigdata
# folder (tools/bench.sh makes them first) and loads ZEF.
target_compile_definitions(${name} PRIVATE TOVIRA_PROGRAM_DIR="${TOVIRA_PROGRAM_DIR}"
                           BIGDATA_FOLDER="${CMAKE_BINARY_DIR}/bigdata")
add_dependencies(${name} ZEF)
# Its references: SQLite (FTS5 and the R*Tree) over the same data.
find_package(SQLite3 REQUIRED)
target_link_libraries(${name} PRIVATE SQLite::SQLite3)
