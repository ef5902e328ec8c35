# Remote access tests: the in-process test server, and the server as its own program.
set(TEST_AREA_LIBS_remote tovira_testserver)
set(TEST_AREA_DEPS_remote Relavo tovira-testserver)
