# Program tests link the program's own library; the start-up tests run the program on
# the fake libraries and the sample skin; the account request tests talk to the in-process
# test server; the long session test starts the test server as its own program.
set(TEST_AREA_LIBS_app tovira_app tovira_imgwriters tovira_control_client tovira_testserver)
set(TEST_AREA_DEPS_app fakemods tovira_sample_data Tovira toviractl tovira-fakelauncher wmsend tovira-testserver)
