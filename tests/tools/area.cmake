# Tool tests link the tools' libraries and the program's own library (its readers check
# what the tools write); the command line tests start the tools as processes.
set(TEST_AREA_LIBS_tools tovira_nmeafeed tovira_settingswriter tovira_app tovira_bigdata)
set(TEST_AREA_DEPS_tools nmeafeed settingswriter bigdata_templates)
