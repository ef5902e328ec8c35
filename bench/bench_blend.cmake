# The pixel-map blend benchmark compares the graphics module with AGG used directly.
target_include_directories(bench_blend SYSTEM PRIVATE /usr/include/agg2)
target_link_libraries(bench_blend PRIVATE -lagg_pic)
if(TARGET PixovaU)
  add_dependencies(bench_blend PixovaU)
endif()
