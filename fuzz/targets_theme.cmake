# The readers of the theme service's replies (list, download, details) and the name
# check of downloaded theme files, through the program's library. Seeds: the hex files
# of fuzz/seeds/theme_replies/.
tovira_fuzz_target(NAME theme_replies SOURCES fuzz_theme_replies.cpp LIBS tovira_app)
tovira_fuzz_hex_seeds(theme_replies)
