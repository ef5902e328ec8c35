// The map update service ("KAV05") of the test server: the map date and the changed
// parcels of a folder of parcel files.
//
// Replies begin with the request's message code and its sixth byte. Date check
// (MUP01), 18 bytes: 6-9 the packed date, 10-13 the generation. Download (MUP02,
// request: 6-7 the number n of identifiers, 12.. n identifiers of 7 bytes): 6-7 the
// number m of parcels, 8-11 the date, 12-15 the generation, 20.. m entries of the
// 7-byte identifier and the uint32 data size, then the data in entry order. The
// parcels are the requested identifiers (each once, in request order) that have a
// file in the folder; a file's data is its block (the file past its 8-byte head).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/testserver/SampleWire.h"
#include "tools/testserver/TestServer.h"

namespace tovira_test {

namespace {

using namespace wire;

constexpr char kMapUpdateService[] = "KAV05";
constexpr size_t kDateReply = 18;
constexpr size_t kParcelHead = 20;
constexpr size_t kRequestHead = 12;
constexpr size_t kIdBytes = 7;
constexpr size_t kFileHead = 8;  // stamp and generation

std::string Head(const RecordedRequest& rq, size_t size) {
  std::string out = rq.body.substr(0, std::min<size_t>(6, rq.body.size()));
  out.resize(size, '\0');
  return out;
}

std::string FileName(const std::string& id) {
  std::string name;
  for (size_t i = 0; i < kIdBytes; ++i) {
    if (i) name += '_';
    name += std::to_string(static_cast<uint8_t>(id[i]));
  }
  return name + ".pc";
}

// The identifier of a parcel file's name: seven numbers 0..255 joined by '_', ".pc".
bool IdOfName(const std::string& name, std::string* id) {
  unsigned v[kIdBytes];
  int used = 0;
  if (std::sscanf(name.c_str(), "%3u_%3u_%3u_%3u_%3u_%3u_%3u.pc%n", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                  &used) != 7 ||
      static_cast<size_t>(used) != name.size())
    return false;
  id->clear();
  for (unsigned n : v) {
    if (n > 255) return false;
    id->push_back(static_cast<char>(n));
  }
  return FileName(*id) == name;  // no leading zeros or signs
}

std::string DateCheck(const MapUpdateService& service, const RecordedRequest& rq) {
  std::string out = Head(rq, kDateReply);
  PutLe32At(out, 6, service.date);
  PutLe32At(out, 10, service.generation);
  return out;
}

std::string Download(const MapUpdateService& service, const RecordedRequest& rq) {
  const std::string& b = rq.body;
  std::vector<std::string> ids;
  if (b.size() >= kRequestHead) {
    const size_t n = static_cast<uint8_t>(b[6]) | static_cast<size_t>(static_cast<uint8_t>(b[7])) << 8;
    // A request shorter than its count is answered with no parcel.
    if (b.size() >= kRequestHead + kIdBytes * n) {
      for (size_t i = 0; i < n; ++i) {
        std::string id = b.substr(kRequestHead + kIdBytes * i, kIdBytes);
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(std::move(id));
      }
    }
  }
  std::string table;
  std::string data;
  uint16_t count = 0;
  for (const std::string& id : ids) {
    std::string file;
    if (!ReadWholeFile((std::filesystem::path(service.parcelDir) / FileName(id)).string(), &file) ||
        file.size() < kFileHead)
      continue;
    std::string entry = id + std::string(4, '\0');
    PutLe32At(entry, kIdBytes, static_cast<uint32_t>(file.size() - kFileHead));
    table += entry;
    data.append(file, kFileHead, std::string::npos);
    ++count;
  }
  std::string out = Head(rq, kParcelHead);
  out[6] = static_cast<char>(count & 0xFF);
  out[7] = static_cast<char>(count >> 8);
  PutLe32At(out, 8, service.date);
  PutLe32At(out, 12, service.generation);
  return out + table + data;
}

}  // namespace

bool MapUpdateServiceFromFolder(const std::string& dir, MapUpdateService* out, std::string* error) {
  std::string ignored;
  std::string& why = error ? *error : ignored;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) {
    why = "cannot list " + dir;
    return false;
  }
  bool found = false;
  MapUpdateService service;
  service.parcelDir = dir;
  for (const auto& e : it) {
    std::string id;
    std::string file;
    if (!e.is_regular_file(ec) || !IdOfName(e.path().filename().string(), &id)) continue;
    if (!ReadWholeFile((e.path()).string(), &file) || file.size() < kFileHead) continue;
    const uint32_t stamp = Le32At(file, 0);
    if (!found || stamp > service.date) {
      service.date = stamp;
      service.generation = Le32At(file, 4);
    }
    found = true;
  }
  if (!found || service.date == 0) {
    why = dir + ": no parcel file with a date";
    return false;
  }
  *out = std::move(service);
  return true;
}

void TestServer::ServeMapUpdates(const MapUpdateService& service) {
  Handle(kMapUpdateService, "MUP01",
         [service](const RecordedRequest& rq, SampleState&) { return DateCheck(service, rq); });
  Handle(kMapUpdateService, "MUP02",
         [service](const RecordedRequest& rq, SampleState&) { return Download(service, rq); });
}

}  // namespace tovira_test
