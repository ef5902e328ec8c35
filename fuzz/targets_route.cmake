# The route planner's readers of route files and of route replies ("MRP01"), through
# the program's library. Seeds: what routewriter makes of fuzz/seeds/route_files/*.json
# and fuzz/seeds/route_replies/*.json.
tovira_fuzz_target(NAME route_files SOURCES fuzz_route_files.cpp LIBS tovira_app)
tovira_fuzz_json_seeds(route_files .rp COMMAND routewriter <IN> -o <OUT>)
tovira_fuzz_target(NAME route_replies SOURCES fuzz_route_replies.cpp LIBS tovira_app)
tovira_fuzz_json_seeds(route_replies .bin COMMAND routewriter <IN> -o <OUT>)
