# UI runtime tests: the runtime library, its test frame and the skin writer.
set(TEST_AREA_LIBS_ui tovira_ui_testframe tovira_ui tovira_skinwriter tovira_imgwriters tovira_mjpeg)
set(TEST_AREA_DEPS_ui PixovaU skinc uidemo tovira_sample_data)
