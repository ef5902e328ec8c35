# The readers of the user service's replies (logins, account checks, status message)
# and the text fields of its request bodies, through the program's library.
tovira_fuzz_target(NAME account_replies SOURCES fuzz_account_replies.cpp LIBS tovira_app)
tovira_fuzz_hex_seeds(account_replies)
