# Parcel data tests: archives built with the writer library, and the writer's own program.
set(TEST_AREA_LIBS_parceldata tovira_vmawriter)
set(TEST_AREA_DEPS_parceldata Tessel vmatool)
