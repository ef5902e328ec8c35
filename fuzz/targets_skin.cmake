# The skin archive through the layout document of the UI runtime. Its seeds (the
# descriptions in fuzz/seeds/skin/ and the sample skins, compiled by skinc) are also
# replayed by the UI tests.
tovira_fuzz_target(NAME skin SOURCES fuzz_skin.cpp LIBS tovira_ui)
tovira_skin_seed_corpus(fuzz_skin_seeds_corpus ${TOVIRA_FUZZ_SEED_DIR}/skin skinc)
add_dependencies(fuzz_skin_seeds fuzz_skin_seeds_corpus)
