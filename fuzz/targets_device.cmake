# The device files: the key driver's text and the launcher's handle file. The
# handle file's reader is compiled into the target; the key driver's parser comes
# with the platform library.
tovira_fuzz_target(NAME device_files SOURCES fuzz_device_files.cpp ${TOVIRA_ROOT}/app/LauncherLink.cpp)
tovira_fuzz_hex_seeds(device_files)
