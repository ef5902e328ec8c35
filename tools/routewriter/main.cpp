// routewriter: writes a route file (".rp") or the body of a route reply ("MRP01") from
// a JSON description.
//   routewriter desc.json -o out.rp
//
// JSON description (every key optional):
// {
//   "kind": "file",                  "file" (default) or "reply"
//   "name": "집~회사",               file: the route name (39 characters kept)
//   "date": 132844049,               file: year << 16 | month << 8 | day
//   "start": [x, y], "goal": [x, y], file: the end points (1/360000 degree)
//   "bounds": [minX, minY, maxX, maxY],   default: the points' bounding box
//   "metres": 12300, "minutes": 35, "toll": 1800, "via1": "경부고속도로", "via2": "",
//   "points": [[x, y], ...],
//   "records": 2,                    reply: skipped records of 144 bytes (zeros)
//   "segments": [{"at": [x, y], "name": "출발지", "from": "", "to": "",
//                 "metres": 0, "kind": 3, "padding": 0}],
//   Damaged files and replies:
//   "segmentCount": 65536, "pointCount": n, "recordCount": n   counts written instead
//   "unterminated": true     every text fills its field with no terminator
//   "truncate": 100          cut to this many bytes
//   "extra": 4 | "DEADBEEF"  append that many zero bytes, or these hex bytes
// }
#include "tools/common/JsonWriterCli.h"
#include "tools/routewriter/RouteWriter.h"

int main(int argc, char** argv) {
  return RunJsonWriter(
      argc, argv, "routewriter", "out.rp",
      [](const nlohmann::json& desc, std::string* bytes, std::string* error) {
        routewriter::Route route;
        bool reply = false;
        if (!routewriter::FromJson(desc, &route, &reply, error)) return false;
        *bytes = reply ? routewriter::BuildReply(route) : routewriter::BuildFile(route);
        return true;
      },
      routewriter::SaveFile);
}
