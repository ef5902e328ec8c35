# The GPS receiver's reader of NMEA text: its line buffer and parser, and the receiver
# fed that text with its clock step, through the program's library.
tovira_fuzz_target(NAME nmea SOURCES fuzz_nmea.cpp LIBS tovira_app)
tovira_fuzz_hex_seeds(nmea)
