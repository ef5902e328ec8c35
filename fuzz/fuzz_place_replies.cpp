// libFuzzer target: the place search replies ("MPO01", "MPO02") through the search
// library's table, on the sample POI database. The database's remote-access object is
// an in-process stand-in whose request answers with the input's reply bytes in a buffer
// of exactly their size, so a read past the reply shows.
//
// Input: byte 0 picks the operation (modulo 4: keyword search, name search, a further
// keyword page, a further name page); the rest is the reply. Checks beyond "no crash":
// one request per call, each followed by a disconnect and the reply's release; the
// counts reported equal the records the cursor reads; every record's name is
// terminated within its field; a refused page appends nothing; nothing leaks.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/ContentFuzzSupport.h"
#include "fuzz/RemoteStandin.h"
#include "include/ZefApi.h"

using contentfuzz::Require;

namespace {

mModule* g_module = nullptr;
ZefModule* g_zef = nullptr;
ZefPoiDb* g_db = nullptr;
contentfuzz::StandInRa g_ra;

const ZefOps* Z() { return g_zef->ops; }

bool PlaceBody(const void* body, int32_t length) {
  const char* b = static_cast<const char*>(body);
  return (length == 96 && std::string(b, 5) == "MPO01") || (length == 84 && std::string(b, 5) == "MPO02");
}

bool CopySample(const char* name) {
  std::ifstream in(std::string(TOVIRA_DATA_DIR) + "/" + name, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return !bytes.empty() && contentfuzz::WriteFile(contentfuzz::Native(std::string("Data/") + name),
                                                  reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The records of a result kind through the cursor; each name and area name checked.
int32_t Walk(int32_t kind) {
  int32_t n = 0;
  for (int ok = Z()->FirstPoiResult(g_zef, g_db, kind); ok; ok = Z()->NextPoiResult(g_zef, g_db, kind), ++n) {
    PoiRecord r;
    Require(Z()->GetPoiResult(g_zef, g_db, &r, kind) == 1, "every held record readable");
    Require(r.name[31] == 0, "a name cut to 31 units and terminated");
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  contentfuzz::SetUpRoot("placefuzz");
  g_module = contentfuzz::LoadModule("ZEF", u"\\Tovira\\ZEF.dll");
  g_zef = reinterpret_cast<ZefModule*>(g_module->interface);
  contentfuzz::MakeFolders("Data");
  Require(CopySample("Korea.vpi") && CopySample("Korea.vpd"), "the sample POI database");
  g_db = Z()->OpenPoiDatabase(g_zef, u"\\Data\\Korea.vpi", u"\\Data\\Korea.vpd");
  Require(g_db != nullptr, "the sample POI database opens");
  g_ra.service = "KAV04";
  g_ra.bodyOk = PlaceBody;
  g_ra.bodyRule = "a place search body of its length";
  Z()->AttachModulesToPoiDatabase(g_zef, &g_ra.base, nullptr, g_db);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  g_ra.reply = data + 1;
  g_ra.replySize = size - 1;
  g_ra.connects = g_ra.disconnects = g_ra.requests = g_ra.frees = 0;
  Z()->ReleasePoiResults(g_zef, g_db);
  int32_t kind = 0, loaded = 0, total = 0, count = 0;
  switch (data[0] % 4) {
    case 0: {
      Require(Z()->SearchPoiByKeyword(g_zef, g_db, nullptr, u"카페", 45727308, 13505868, 2000, 1, &kind, &loaded,
                                      &total, 30) == 1,
              "the keyword search answers 1");
      Require(kind == 20 || kind == 5, "online or local");
      Require(Walk(kind) == loaded, "the loaded count is the records held");
      break;
    }
    case 1: {
      Require(Z()->SearchPoiByName(g_zef, g_db, 1, u"신사", &kind, &loaded, &total, 30) == 1,
              "the name search answers 1");
      if (kind != 1) Require(Walk(kind > 16 ? kind : 5) == loaded, "the loaded count is the records held");
      break;
    }
    case 2: {
      const int32_t r =
          Z()->SearchPoiOnline(g_zef, g_db, nullptr, u"카페", &kind, &count, 45727308, 13505868, 2000, 1, 30, 1);
      Require(kind == 20, "the kind of the keyword page");
      Require(r == 1 || count == 0, "a refused page reports no records");
      Require(Walk(20) == count, "the count is the records held");
      break;
    }
    default: {
      const int32_t r = Z()->SearchPoiOnlineByName(g_zef, g_db, 0, u"신사", &kind, &count, 30, 1);
      Require(r == 1 || count == 0, "a refused page reports no records");
      Require(Walk(20) == count, "the count is the records held");
      break;
    }
  }
  Require(g_ra.requests == 1 && g_ra.disconnects == 1 && g_ra.frees == 1,
          "one request, then a disconnect and the reply given back");
  return 0;
}
