# The map display benchmark: Mirel.so, Tessel.so and PixovaU.so on the sample data,
# against AGG used directly (as bench_pixova_draw does).
find_package(Freetype REQUIRED)
target_include_directories(bench_mirel SYSTEM PRIVATE /usr/include/agg2 ${FREETYPE_INCLUDE_DIRS})
target_link_libraries(bench_mirel PRIVATE -laggfontfreetype_pic -lagg_pic Freetype::Freetype)
foreach(dep Mirel Tessel PixovaU tovira_sample_data)
  if(TARGET ${dep})
    add_dependencies(bench_mirel ${dep})
  endif()
endforeach()
