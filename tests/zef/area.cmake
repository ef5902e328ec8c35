# ZEF tests: the library, the program that writes a memo store by an older version,
# the POI database writer (linked, and its command line), the sample data, and Relavo
# with the in-process test server for the content requests.
set(TEST_AREA_DEPS_zef ZEF Relavo Tessel fakemods tovira-testserver memo1_writer poiwriter tovira_sample_data)
set(TEST_AREA_LIBS_zef tovira_poiwriter tovira_addresswriter tovira_testserver)
# The user content file writer (history lists, camera and theme place files).
list(APPEND TEST_AREA_LIBS_zef tovira_contentwriter)
