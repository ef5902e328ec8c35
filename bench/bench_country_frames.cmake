# The country-sized frames benchmark reads the archives bigdata writes into the build's
# bigdata folder (tools/bench.sh makes them first) and draws them with Mirel, Tessel and
# PixovaU and the sample theme, symbols and font.
target_compile_definitions(${name} PRIVATE TOVIRA_PROGRAM_DIR="${TOVIRA_PROGRAM_DIR}"
                           BIGDATA_FOLDER="${CMAKE_BINARY_DIR}/bigdata")
foreach(dep Mirel Tessel PixovaU tovira_sample_data)
  if(TARGET ${dep})
    add_dependencies(${name} ${dep})
  endif()
endforeach()
