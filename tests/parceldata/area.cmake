# Parcel data tests: archives built with the writer library, the writer's own program,
# the scripted server the map update talks to through Relavo, and the sample server
# folder with the sample map update (which builds the sample map).
set(TEST_AREA_LIBS_parceldata tovira_vmawriter tovira_testserver)
set(TEST_AREA_DEPS_parceldata Tessel Relavo vmatool tovira_sample_mapupdate tovira-testserver)
