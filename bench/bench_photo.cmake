# The photo benchmark runs the photo screen of the program's library against libjpeg
# used directly.
find_package(JPEG REQUIRED)
target_link_libraries(bench_photo PRIVATE tovira_app JPEG::JPEG)
