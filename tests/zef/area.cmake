# ZEF tests: the library, the program that writes a memo store by an older version,
# the POI database writer (linked, and its command line) and the sample data.
set(TEST_AREA_DEPS_zef ZEF memo1_writer poiwriter tovira_sample_data)
set(TEST_AREA_LIBS_zef tovira_poiwriter)
