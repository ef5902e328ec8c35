# The start-up benchmark: the program as a process on a copy of the device tree, and
# the map part of its start-up in the benchmark's own process for the reference render.
target_link_libraries(bench_startup PRIVATE tovira_app tovira_control_client)
target_compile_definitions(bench_startup PRIVATE TOVIRA_PROGRAM_DIR="${TOVIRA_PROGRAM_DIR}"
                                                 TOVIRA_DATA_DIR="${TOVIRA_DATA_DIR}")
foreach(dep Tovira Mirel Tessel PixovaU Relavo ZEF tovira_sample_data)
  if(TARGET ${dep})
    add_dependencies(bench_startup ${dep})
  endif()
endforeach()
