# Screen tests: in-process on the program's library and the sample data (the search
# module faked where results are browsed), and the program started on the sample data
# for the screens' expected images.
set(TEST_AREA_LIBS_screens tovira_app tovira_control_client tovira_testserver tovira_routewriter tovira_contentwriter)
set(TEST_AREA_DEPS_screens fakemods tovira_sample_data Tovira toviractl wmsend)
