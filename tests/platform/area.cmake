# Platform layer tests: the debug console and the helper programs that reach this
# process's windows and endpoints.
set(TEST_AREA_DEPS_platform DebugConsole wmsend endpoint_child tovira-fakelauncher)
