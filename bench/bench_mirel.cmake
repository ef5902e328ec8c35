# The map display benchmark: Mirel.so, Tessel.so and PixovaU.so on the sample map and on
# the dense synthetic district (bench/district), against AGG replaying the same frame.
find_package(Freetype REQUIRED)
target_include_directories(bench_mirel SYSTEM PRIVATE /usr/include/agg2 ${FREETYPE_INCLUDE_DIRS})
target_link_libraries(bench_mirel PRIVATE -laggfontfreetype_pic -lagg_pic Freetype::Freetype)
foreach(dep Mirel Tessel PixovaU tovira_sample_data)
  if(TARGET ${dep})
    add_dependencies(bench_mirel ${dep})
  endif()
endforeach()
# The district's archive, made at build time with the sample map's tools.
if(TARGET mapgen AND TARGET vmatool)
  set(DISTRICT_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/district/district.json)
  set(DISTRICT_JSON ${CMAKE_CURRENT_BINARY_DIR}/district_map.json)
  set(DISTRICT_VMA ${CMAKE_BINARY_DIR}/bench/district/District.vma)
  add_custom_command(
    OUTPUT ${DISTRICT_JSON}
    COMMAND mapgen ${DISTRICT_SOURCE} ${DISTRICT_JSON}
    DEPENDS mapgen ${DISTRICT_SOURCE}
    COMMENT "Benchmark district description"
    VERBATIM)
  add_custom_command(
    OUTPUT ${DISTRICT_VMA}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bench/district
    COMMAND vmatool build ${DISTRICT_JSON} ${DISTRICT_VMA}
    DEPENDS vmatool ${DISTRICT_JSON}
    COMMENT "Benchmark district archive District.vma"
    VERBATIM)
  add_custom_target(bench_district_map DEPENDS ${DISTRICT_VMA})
  add_dependencies(bench_mirel bench_district_map)
endif()
