# Map display tests: the display internals, the fixture writers and the PixovaU recorder.
set(TEST_AREA_LIBS_display tovira_mirel_core tovira_themewriter tovira_symwriter tovira_vmawriter
    tovira_imgwriters tovira_parcelblock tovira_inttrig)
set(TEST_AREA_DEPS_display Mirel Tessel PixovaU themewriter symwriter vmatool tovira_sample_data)
