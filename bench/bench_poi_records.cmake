# The POI search benchmark: ZEF.so through its table on files the POI writer makes.
target_link_libraries(bench_poi_records PRIVATE tovira_poiwriter)
target_compile_definitions(bench_poi_records PRIVATE TOVIRA_PROGRAM_DIR="${TOVIRA_PROGRAM_DIR}")
foreach(dep ZEF)
  if(TARGET ${dep})
    add_dependencies(bench_poi_records ${dep})
  endif()
endforeach()
