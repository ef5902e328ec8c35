# Graphics and JPEG layer tests: files made by the image writers, the JPEG layer, and
# the integer trigonometry the module shares with the map display.
set(TEST_AREA_LIBS_graphics tovira_imgwriters tovira_mjpeg tovira_inttrig)
set(TEST_AREA_DEPS_graphics PixovaU)
