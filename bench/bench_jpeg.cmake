# The JPEG benchmark compares the program's JPEG layer with libjpeg-turbo used directly.
find_package(JPEG REQUIRED)
target_link_libraries(bench_jpeg PRIVATE tovira_mjpeg JPEG::JPEG)
