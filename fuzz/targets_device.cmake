# The device files: the key driver's text and the launcher's handle file, parsed and
# read through the program's calls. The handle file's reader and the key device's
# callers are compiled into the target; the key driver's parser comes with the
# platform library.
tovira_fuzz_target(NAME device_files SOURCES fuzz_device_files.cpp ${TOVIRA_ROOT}/app/LauncherLink.cpp
                   ${TOVIRA_ROOT}/app/DeviceLink.cpp)
tovira_fuzz_hex_seeds(device_files)
