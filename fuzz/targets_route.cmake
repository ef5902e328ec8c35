# The route planner's readers of route files and of route replies ("MRP01"), through
# the program's library, on into the planner, the map display (Mirel.so over the
# sample map) and the route screens' texts. Seeds: what routewriter makes of
# fuzz/seeds/route_files/*.json and fuzz/seeds/route_replies/*.json.
set(route_fuzz_modules Tessel PixovaU Mirel tovira_sample_map tovira_sample_theme tovira_sample_symbols)
tovira_fuzz_target(NAME route_files SOURCES fuzz_route_files.cpp LIBS tovira_app DEPENDS ${route_fuzz_modules})
tovira_fuzz_json_seeds(route_files .rp COMMAND routewriter <IN> -o <OUT>)
tovira_fuzz_target(NAME route_replies SOURCES fuzz_route_replies.cpp LIBS tovira_app DEPENDS ${route_fuzz_modules})
tovira_fuzz_json_seeds(route_replies .bin COMMAND routewriter <IN> -o <OUT>)
