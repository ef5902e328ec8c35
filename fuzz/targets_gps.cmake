# The GPS receiver's reader of NMEA text: its line buffer and parser, compiled into the
# target (they need nothing else of the program).
tovira_fuzz_target(NAME nmea SOURCES fuzz_nmea.cpp ${TOVIRA_ROOT}/app/NmeaParser.cpp)
tovira_fuzz_hex_seeds(nmea)
