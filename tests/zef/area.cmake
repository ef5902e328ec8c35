# ZEF tests: the library, and the program that writes a memo store by an older version.
set(TEST_AREA_DEPS_zef ZEF memo1_writer)
