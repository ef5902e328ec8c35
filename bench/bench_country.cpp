// The operations of the country-sized data bigdata writes, at each size that was made
// (1, 10 and 100 %; seed BIGDATA_SEED, default 1, under TOVIRA_BIGDATA, default the
// build's bigdata folder), all through ZEF's table, each with the peak heap it took
// ("peak_heap", bytes above what was held before) and its growth from the smallest size
// made to the larger ones:
//   name search (slot 37): a brand ("스타벅스") and its initial consonants ("ᄉᄐᄇᄉ"),
//     each beside a linear scan of the data file's records and beside SQLite (an FTS5
//     prefix query on the name reduced to its search characters, or on their initials);
//   keyword search (slot 41, 2 km around a station of the data): a category word
//     ("주유소"), initial consonants ("ㅅㅅ"), the station and a word ("<station> 주유소"),
//     two words of a name; each beside SQLite: FTS5 word-prefix queries whose hits are
//     kept when an R*Tree of the places' points holds them in the search rectangle, then
//     cut to the radius and sorted by distance as slot 41 does;
//   a result page turn (slot 45, the category word's second page);
//   address browse (into a province and its first district, every item of its towns
//     read) beside SQLite plain tables of the same items, and address search (slot 196);
//   detail text (slot 180) of the places of a detail search around the station;
//   memo store open (slot 222) and a post added (slot 224) to a copy of the store;
//   a keyword added to a copy of the input history at its limit (slot 133).
// The SQLite databases are made once per size beside the data (Data/Korea.sqlite) and
// kept.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/MapMath.h"
#include "base/mModule.h"
#include "bench/BenchHeap.h"
#include "bench/BenchPoiSupport.h"
#include "bench/BenchRatio.h"
#include "ceplat/Text.h"
#include "include/TesselApi.h"
#include "include/ZefApi.h"

namespace {

constexpr int32_t kRadius = 2000;
constexpr int32_t kPageSize = 30;
constexpr int32_t kTurnedPage = 10;  // the page size of the page turn
// The search rectangle of a radius, in map units (1/360000 degree) per metre.
constexpr double kUnitsPerMetreX = 4.098360655737705, kUnitsPerMetreY = 3.3333333333333335;

struct SizeData {
  int percent;
  uint32_t pois;
  std::string tree;
  std::string dataFile;
  std::u16string folder;  // \Data\pN
  ZefPoiDb* db = nullptr;
  ZefAddressDb* addresses = nullptr;
  ZefDetailDb* details = nullptr;
  sqlite3* sql = nullptr;
  std::map<std::string, sqlite3_stmt*> statements;  // prepared once, by their text
  // The places the searches start from, chosen in this size's data (see ChooseCentre).
  MapPoint centre{};
  int32_t area = 0;
  std::u16string station, twoWords, town;
};

std::string g_root;
mModule* g_module = nullptr;
ZefModule* g_zef = nullptr;
std::vector<SizeData> g_sizes;
// The size being measured's centre, area code, station, two words and town (the first
// town of the browse, the address search's keyword).
MapPoint g_centre{};
int32_t g_area = 0;
std::u16string g_station, g_twoWords, g_town;

void Use(const SizeData& s) {
  g_centre = s.centre;
  g_area = s.area;
  g_station = s.station;
  g_twoWords = s.twoWords;
  g_town = s.town;
}

const ZefOps* Z() { return g_zef->ops; }

// The parcel-data stand-in: the area code of the place nearest the station at every point.
int32_t AreaCodeAt(ModuleInterface*, const MapPoint*) { return g_area; }
DalOps g_dalOps = [] {
  DalOps ops{};
  ops.GetAreaCode = AreaCodeAt;
  return ops;
}();
ModuleInterface g_dal{&g_dalOps};

std::u16string Units(const uint8_t* bytes, uint32_t length) {
  std::u16string s(length, u'\0');
  for (uint32_t i = 0; i < length; ++i) s[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return s;
}

// The name reduced to its search characters (blanks kept when `words`), or the initials of those.
std::u16string Reduced(const std::u16string& name, bool words, bool initials) {
  std::u16string out;
  for (char16_t c : name) {
    if (words && c == u' ') out += c;
    else if (IsSearchChar(c)) out += initials ? Initial(c) : c;
  }
  return out;
}

// Runs `op` as the timed loop, recording the largest heap it held above what was held
// before it: operator new's and SQLite's own allocations.
template <typename Op>
void Timed(benchmark::State& state, Op op) {
  int64_t peak = 0;
  double result = 0;
  for (auto _ : state) {
    const int64_t before = g_heap.load();
    g_peak = before;
    sqlite3_int64 sqlBefore = 0, sqlPeak = 0;
    sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &sqlBefore, &sqlPeak, 1);
    result = static_cast<double>(op());
    sqlite3_int64 sqlNow = 0;
    sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &sqlNow, &sqlPeak, 0);
    peak = std::max<int64_t>(peak, g_peak.load() - before + (sqlPeak - sqlBefore));
  }
  state.counters["hits"] = result;
  state.counters["peak_heap"] = static_cast<double>(peak);
}

// ---- ZEF's side ----

int32_t Keyword(const SizeData& s, const std::u16string& keyword) {
  int32_t kind = 0, loaded = 0, total = 0;
  Z()->SearchPoiByKeyword(g_zef, s.db, nullptr, keyword.c_str(), g_centre.x, g_centre.y, kRadius, 1, &kind, &loaded,
                          &total, kPageSize);
  return total;
}

// Into the province at the browse's fifth entry, its first district, then every item of
// the towns' list read.
int32_t Browse(const SizeData& s) {
  ZefAddressDb* db = s.addresses;
  Z()->ResetAddressBrowser(g_zef, db);
  if (Z()->EnterAddressItem(g_zef, db, 5) != 1) return -1;
  Z()->SelectAddressGroup(g_zef, db, 0);
  if (Z()->EnterAddressItem(g_zef, db, 0) != 1) return -1;
  Z()->SelectAddressGroup(g_zef, db, 0);
  if (Z()->EnterAddressItem(g_zef, db, 0) != 1) return -1;
  Z()->SelectAddressGroup(g_zef, db, 0);
  int32_t n = 0;
  AddressItem item;
  for (int ok = Z()->FirstAddressItem(g_zef, db); ok; ok = Z()->NextAddressItem(g_zef, db)) {
    n += Z()->GetAddressItem(g_zef, db, &item);
  }
  return n;
}

// ---- SQLite's side ----

bool Exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  std::fprintf(stderr, "bench_country: sqlite: %s\n", message ? message : "?");
  sqlite3_free(message);
  return false;
}

std::string Utf8(const std::u16string& s) { return ceplat::ToUtf8(s); }

// The address items of the browse's walk, level by level: (parent row, position, name, code).
bool CopyAddressItems(sqlite3* sql, const SizeData& s, sqlite3_stmt* insert) {
  ZefAddressDb* db = s.addresses;
  std::function<bool(int64_t, int)> walk = [&](int64_t parent, int depth) {
    Z()->SelectAddressGroup(g_zef, db, 0);
    const int32_t count = Z()->GetAddressItemCount(g_zef, db);
    std::vector<std::pair<int64_t, bool>> rows;
    for (int32_t i = 0; i < count; ++i) {
      AddressItem item;
      if (Z()->MoveToAddressItem(g_zef, db, i) != 1 || Z()->GetAddressItem(g_zef, db, &item) != 1) return false;
      sqlite3_reset(insert);
      sqlite3_bind_int64(insert, 1, parent);
      sqlite3_bind_int(insert, 2, i);
      const std::string name = Utf8(item.name);
      sqlite3_bind_text(insert, 3, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert, 4, item.code);
      sqlite3_bind_int(insert, 5, item.hasChildren);
      if (sqlite3_step(insert) != SQLITE_DONE) return false;
      rows.push_back({sqlite3_last_insert_rowid(sql), item.hasChildren != 0});
    }
    for (int32_t i = 0; depth < 3 && i < count; ++i) {
      if (!rows[i].second) continue;
      if (Z()->EnterAddressItem(g_zef, db, i) != 1) return false;
      if (!walk(rows[i].first, depth + 1)) return false;
      Z()->LeaveAddressLevel(g_zef, db);
    }
    return true;
  };
  Z()->ResetAddressBrowser(g_zef, db);
  return Z()->EnterAddressItem(g_zef, db, 5) == 1 && walk(0, 1);
}

// The category code and area code of each record of the data file, in the file's order,
// from the index file's grid entries (one per place) and its code list and area leaves.
bool ReadAttributes(const SizeData& s, std::vector<std::pair<int32_t, int32_t>>* out) {
  std::ifstream in(s.tree + "/Data/Korea.vpi", std::ios::binary);
  const std::string index((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    if (at + 4 <= index.size()) std::memcpy(&v, index.data() + at, 4);
    return v;
  };
  auto u16 = [&](size_t at) { return at + 2 <= index.size() ? static_cast<uint32_t>(u32(at) & 0xFFFF) : 0u; };
  // The category block after the 115-byte header: groups (17 bytes), classes (25), kinds
  // (6 + 2 × name length), then the code list.
  size_t at = 115;
  at += 1 + 17 * static_cast<size_t>(static_cast<uint8_t>(index.size() > at ? index[at] : 0));
  at += 1 + 25 * static_cast<size_t>(static_cast<uint8_t>(index.size() > at ? index[at] : 0));
  const uint32_t kinds = u16(at);
  at += 2;
  for (uint32_t k = 0; k < kinds && at + 6 <= index.size(); ++k) at += 6 + 2 * static_cast<uint8_t>(index[at + 5]);
  std::vector<int32_t> codes(u16(at));
  at += 2;
  for (int32_t& c : codes) c = static_cast<int32_t>(u32(at)), at += 4;
  const uint32_t leaves = u32(23), entries = u32(31);
  if (entries == 0 || entries + 16ull * s.pois > index.size()) return false;
  struct Entry {
    uint32_t dataOffset;
    int32_t code, area;
  };
  std::vector<Entry> grid(s.pois);
  for (uint32_t i = 0; i < s.pois; ++i) {
    const size_t e = entries + 16ull * i;
    const uint32_t category = u16(e + 12), area = u16(e + 14);
    grid[i] = {u32(e), category < codes.size() ? codes[category] : 0,
               static_cast<int32_t>(u32(leaves + 46ull * area + 2))};
  }
  std::sort(grid.begin(), grid.end(), [](const Entry& a, const Entry& b) { return a.dataOffset < b.dataOffset; });
  out->clear();
  for (const Entry& e : grid) out->push_back({e.code, e.area});
  return true;
}

// Data/Korea.sqlite beside the data: the places (FTS5 over the name reduced to its
// search characters, the same as words, and their initials; an R*Tree of the points)
// and the address items the browse walks. Made under a temporary name and renamed.
sqlite3* OpenSql(const SizeData& s) {
  const std::string path = s.tree + "/Data/Korea.sqlite";
  sqlite3* db = nullptr;
  // A database older than the data it was made from (the data made again) is made again.
  std::error_code ec;
  if (std::filesystem::exists(path) &&
      std::filesystem::last_write_time(path, ec) < std::filesystem::last_write_time(s.tree + "/report.txt", ec))
    std::filesystem::remove(path, ec);
  if (!std::filesystem::exists(path)) {
    const std::string partial = path + ".part";
    std::filesystem::remove(partial);
    if (sqlite3_open(partial.c_str(), &db) != SQLITE_OK) return nullptr;
    bool ok = Exec(db,
                   "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;"
                   "CREATE VIRTUAL TABLE names USING fts5(whole, initials, words, winitials,"
                   " tokenize='unicode61 remove_diacritics 0', prefix='1 2');"
                   "CREATE VIRTUAL TABLE points USING rtree_i32(id, minx, maxx, miny, maxy, +code, +area);"
                   "CREATE TABLE address(id INTEGER PRIMARY KEY, parent INTEGER, position INTEGER,"
                   " name TEXT, code INTEGER, children INTEGER);");
    sqlite3_stmt* name = nullptr;
    sqlite3_stmt* point = nullptr;
    sqlite3_stmt* address = nullptr;
    ok = ok &&
         sqlite3_prepare_v2(db, "INSERT INTO names(rowid, whole, initials, words, winitials) VALUES(?,?,?,?,?)", -1,
                            &name, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v2(db, "INSERT INTO points VALUES(?,?,?,?,?,?,?)", -1, &point, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v2(db, "INSERT INTO address(parent, position, name, code, children) VALUES(?,?,?,?,?)", -1,
                            &address, nullptr) == SQLITE_OK;
    std::vector<std::pair<int32_t, int32_t>> attributes;
    ok = ok && ReadAttributes(s, &attributes);
    if (ok) {
      ScanPoiRecords(s.dataFile, s.pois, [&](uint32_t i, int32_t x, int32_t y, const uint8_t* bytes, uint32_t length) {
        const std::u16string n = Units(bytes, length);
        const std::string cols[4] = {Utf8(Reduced(n, false, false)), Utf8(Reduced(n, false, true)),
                                     Utf8(Reduced(n, true, false)), Utf8(Reduced(n, true, true))};
        sqlite3_reset(name);
        sqlite3_bind_int64(name, 1, i);
        for (int c = 0; c < 4; ++c) sqlite3_bind_text(name, 2 + c, cols[c].c_str(), -1, SQLITE_STATIC);
        ok = ok && sqlite3_step(name) == SQLITE_DONE;
        sqlite3_reset(point);
        sqlite3_bind_int64(point, 1, i);
        sqlite3_bind_int(point, 2, x);
        sqlite3_bind_int(point, 3, x);
        sqlite3_bind_int(point, 4, y);
        sqlite3_bind_int(point, 5, y);
        sqlite3_bind_int(point, 6, attributes[i].first);
        sqlite3_bind_int(point, 7, attributes[i].second);
        ok = ok && sqlite3_step(point) == SQLITE_DONE;
      });
      ok = ok && CopyAddressItems(db, s, address);
    }
    sqlite3_finalize(name);
    sqlite3_finalize(point);
    sqlite3_finalize(address);
    ok = ok && Exec(db, "CREATE INDEX address_parent ON address(parent, position); COMMIT;");
    sqlite3_close(db);
    db = nullptr;
    if (!ok) return nullptr;
    std::filesystem::rename(partial, path);
  }
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return nullptr;
  return db;
}

// The statement of `text`, prepared at its first use and kept, reset for another run.
sqlite3_stmt* Statement(SizeData& s, const std::string& text) {
  sqlite3_stmt*& st = s.statements[text];
  if (st == nullptr && sqlite3_prepare_v2(s.sql, text.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "bench_country: sqlite: %s\n", sqlite3_errmsg(s.sql));
    std::abort();
  }
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  return st;
}

// The count of the FTS5 query's hits.
int64_t SqlCount(SizeData& s, const std::string& match) {
  sqlite3_stmt* st = Statement(s, "SELECT count(*) FROM names WHERE names MATCH ?");
  sqlite3_bind_text(st, 1, match.c_str(), -1, SQLITE_TRANSIENT);
  return sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
}

// The keyword search's rules in SQL over the places of the search rectangle (the
// R*Tree): a place of a category code in `codes`, or one of the centre's district
// (`area` / 1000) whose name the FTS5 query matches (any district when `area` is 0);
// then cut to the radius and sorted by distance.
std::vector<std::pair<uint32_t, int64_t>> SqlAround(SizeData& s, const std::string& match, const MapPoint& centre,
                                                    int32_t area, const std::string& codes) {
  // FTS5 gives the set of places the query matches across the country (once per run of
  // the statement); the R*Tree the places of the rectangle. Asking FTS5 for each of the
  // rectangle's places by its rowid instead costs 3 to 30 times as much.
  sqlite3_stmt* st = Statement(
      s,
      "SELECT p.id, p.minx, p.miny FROM points p WHERE p.minx >= ?1 AND p.maxx <= ?2 AND p.miny >= ?3 AND "
      "p.maxy <= ?4 AND (p.code IN (" +
          codes + ") OR ((?6 = 0 OR p.area / 1000 = ?6) AND p.id IN (SELECT rowid FROM names WHERE names MATCH ?5)))");
  const int32_t dx = static_cast<int32_t>(kRadius * kUnitsPerMetreX),
                dy = static_cast<int32_t>(kRadius * kUnitsPerMetreY);
  sqlite3_bind_int(st, 1, centre.x - dx);
  sqlite3_bind_int(st, 2, centre.x + dx);
  sqlite3_bind_int(st, 3, centre.y - dy);
  sqlite3_bind_int(st, 4, centre.y + dy);
  sqlite3_bind_text(st, 5, match.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int(st, 6, area / 1000);
  std::vector<std::pair<uint32_t, int64_t>> found;
  while (sqlite3_step(st) == SQLITE_ROW) {
    const MapPoint p{sqlite3_column_int(st, 1), sqlite3_column_int(st, 2)};
    const uint32_t d = static_cast<uint32_t>(MapDistance(&centre, &p) / 1000);
    if (d <= static_cast<uint32_t>(kRadius)) found.push_back({d, sqlite3_column_int64(st, 0)});
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The station of "<station> <word>": of the subway places whose name begins with it, the
// nearest to the centre that is not at it.
MapPoint SqlStation(SizeData& s, const std::u16string& station) {
  sqlite3_stmt* st = Statement(s,
                               "SELECT p.minx, p.miny FROM points p JOIN names n ON n.rowid = p.id"
                               " WHERE names MATCH ?1 AND p.code / 100 = 501");
  const std::string match = "whole:\"" + Utf8(Reduced(station, false, false)) + "\"*";
  sqlite3_bind_text(st, 1, match.c_str(), -1, SQLITE_TRANSIENT);
  MapPoint best = g_centre;
  uint32_t nearest = UINT32_MAX;
  while (sqlite3_step(st) == SQLITE_ROW) {
    const MapPoint p{sqlite3_column_int(st, 0), sqlite3_column_int(st, 1)};
    const uint32_t d = static_cast<uint32_t>(MapDistance(&g_centre, &p) / 1000);
    if (d != 0 && d < nearest) nearest = d, best = p;
  }
  return best;
}

std::string Quoted(const std::u16string& word) { return "\"" + Utf8(word) + "\""; }

int64_t SqlBrowse(SizeData& s) {
  sqlite3_stmt* child = Statement(s, "SELECT id FROM address WHERE parent = ? AND position = ?");
  int64_t parent = 0;
  for (int position : {0, 0}) {
    sqlite3_reset(child);
    sqlite3_bind_int64(child, 1, parent);
    sqlite3_bind_int(child, 2, position);
    parent = sqlite3_step(child) == SQLITE_ROW ? sqlite3_column_int64(child, 0) : -1;
  }
  sqlite3_stmt* list = Statement(s, "SELECT name, code, children FROM address WHERE parent = ? ORDER BY position");
  sqlite3_bind_int64(list, 1, parent);
  int64_t n = 0;
  while (sqlite3_step(list) == SQLITE_ROW) {
    benchmark::DoNotOptimize(sqlite3_column_text(list, 0));
    ++n;
  }
  return n;
}

// ---- the reference scan of the name search ----

// The records whose name, reduced to its search characters, starts with the keyword
// (an initial consonant of the keyword matches a syllable with that initial).
int64_t Scan(const SizeData& s, const std::u16string& keyword) {
  int64_t found = 0;
  std::u16string name;
  ScanPoiRecords(s.dataFile, s.pois, [&](uint32_t, int32_t, int32_t, const uint8_t* bytes, uint32_t length) {
    name.clear();
    for (uint32_t i = 0; i < length; ++i) {
      const char16_t c = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
      if (IsSearchChar(c)) name += c;
    }
    bool match = name.size() >= keyword.size();
    for (size_t i = 0; match && i < keyword.size(); ++i) {
      match = keyword[i] >= 0x1100 && keyword[i] <= 0x1112 ? Initial(name[i]) == keyword[i] : name[i] == keyword[i];
    }
    found += match ? 1 : 0;
  });
  return found;
}

const std::u16string kBrand = u"스타벅스";
// The codes the category word "주유소" names.
const std::string kGasCodes = "50301, 50303, 50304, 50305, 50306";
const std::u16string kInitials = u"ᄉᄐᄇᄉ";

// The POI count of a tree, from the first line of its report naming the POI files.
uint32_t PoiCount(const std::string& tree) {
  std::ifstream in(tree + "/report.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Data/Korea.vpi", 0) == 0) {
      unsigned long long bytes = 0;
      double seconds = 0;
      unsigned long count = 0;
      char name[64];
      if (std::sscanf(line.c_str(), "%63s %llu bytes %lf s %lu", name, &bytes, &seconds, &count) == 4) {
        return static_cast<uint32_t>(count);
      }
    }
  }
  return 0;
}

// The centre of a size's keyword searches: the first station of its data file (a name
// of one word ending in 역) with a name of two words within half the radius, those two
// words, and the stand-in's area code: that of the place nearest the station.
bool ChooseCentre(SizeData& s) {
  std::vector<std::pair<MapPoint, std::u16string>> stations, twoWords;
  ScanPoiRecords(s.dataFile, s.pois, [&](uint32_t, int32_t x, int32_t y, const uint8_t* bytes, uint32_t length) {
    const std::u16string name = Units(bytes, length);
    const size_t blank = name.find(u' ');
    if (name.size() >= 3 && name.back() == u'역' && blank == std::u16string::npos) stations.push_back({{x, y}, name});
    if (blank != std::u16string::npos && blank >= 2 && blank <= 5 &&
        name.find(u' ', blank + 1) == std::u16string::npos && name.size() - blank - 1 >= 2 &&
        name.size() - blank - 1 <= 5 && name[blank - 1] != u'역')
      twoWords.push_back({{x, y}, name});
  });
  for (const auto& [at, station] : stations) {
    for (const auto& [p, name] : twoWords) {
      if (MapDistance(&at, &p) / 1000 > kRadius / 2) continue;
      g_station = station;
      g_centre = at;
      g_twoWords = name;
      break;
    }
    if (!g_station.empty()) break;
  }
  if (g_station.empty()) {
    std::fprintf(stderr, "bench_country: %zu stations, %zu two-word names, none near each other\n", stations.size(),
                 twoWords.size());
    return false;
  }
  if (Z()->SearchPoiAround(g_zef, s.db, g_centre.x, g_centre.y, 300, 1, 1) <= 0) return false;
  PoiRecord r{};
  int32_t count = 0;
  if (Z()->LoadPoiResultPage(g_zef, s.db, 5, &count, 1, 0) != 1 || Z()->MoveToPoiResult(g_zef, s.db, 0, 5) != 1 ||
      Z()->GetPoiResult(g_zef, s.db, &r, 5) != 1)
    return false;
  g_area = r.areaCode;
  return true;
}

using Bench = std::function<void(benchmark::State&, SizeData&)>;
benchmark::internal::Benchmark* Register(const std::string& name, size_t i, Bench body,
                                         benchmark::TimeUnit unit = benchmark::kMillisecond) {
  return benchmark::RegisterBenchmark((name + "/p" + std::to_string(g_sizes[i].percent)).c_str(),
                                      [i, body](benchmark::State& state) {
                                        Use(g_sizes[i]);
                                        body(state, g_sizes[i]);
                                      })
      ->Unit(unit);
}

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Links the tree's files into the device root (\Data\pN) and copies the user files the
// operations change (\UserData\pN).
bool LinkTree(const SizeData& s) {
  const std::string p = "/p" + std::to_string(s.percent);
  std::filesystem::create_directories(g_root + "/Data" + p);
  std::filesystem::create_directories(g_root + "/UserData" + p);
  std::error_code ec;
  for (const char* f : {"Korea.vpi", "Korea.vpd", "Korea.vad", "Korea.vdd"}) {
    std::filesystem::create_symlink(s.tree + "/Data/" + f, g_root + "/Data" + p + "/" + f, ec);
    if (ec) return false;
  }
  for (const char* f : {"Memo/Memo.bin", "InputHistory.bin"}) {
    const std::string copy = g_root + "/UserData" + p + "/" + std::filesystem::path(f).filename().string();
    std::filesystem::copy_file(s.tree + "/UserData/" + f, copy, ec);
    if (ec) return false;
    // On the disk before the first timed write, whose flush would write the copy too.
    const int fd = open(copy.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0) return false;
    close(fd);
  }
  return true;
}

void RegisterSize(size_t i) {
  // Name search: ZEF, the scan and SQLite.
  for (const auto& [what, keyword] :
       {std::pair<std::string, const std::u16string*>{"Brand", &kBrand}, {"Initials", &kInitials}}) {
    const std::u16string* k = keyword;
    const bool initials = what == "Initials";
    Register("BM_Search" + what, i, [k](benchmark::State& state, SizeData& s) {
      Timed(state, [&] { return Z()->SearchPoiName(g_zef, s.db, 0, k->c_str()); });
    });
    Register("BM_Scan" + what, i,
             [k](benchmark::State& state, SizeData& s) { Timed(state, [&] { return Scan(s, *k); }); });
    Register("BM_Sql" + what, i, [k, initials](benchmark::State& state, SizeData& s) {
      const std::string match = std::string(initials ? "initials" : "whole") + ":" + Quoted(*k) + "*";
      Timed(state, [&] { return SqlCount(s, match); });
    });
  }
  // Keyword search: ZEF and SQLite.
  struct KeywordCase {
    const char* name;
    std::u16string keyword;  // slot 41's keyword
    std::string match;       // the FTS5 query
    bool byCategory;         // the gas station codes count too
    bool atStation;          // around the station the keyword names
    bool inDistrict;         // words only of places in the centre's district
  };
  const size_t blank = g_twoWords.find(u' ');
  const std::vector<KeywordCase> cases = {
      {"Category", u"주유소", "words:\"주유소\"*", true, false, true},
      {"Consonants", u"\u3145\u3145", "winitials:\"\u1109\u1109\"*", false, false, true},
      {"StationWord", g_station + u" 주유소", "words:\"주유소\"*", true, true, true},
      {"TwoWords", g_twoWords,
       "words:" + Quoted(Reduced(g_twoWords.substr(0, blank), false, false)) +
           "* AND words:" + Quoted(Reduced(g_twoWords.substr(blank + 1), false, false)) + "*",
       false, false, false},
  };
  for (const KeywordCase& c : cases) {
    Register(std::string("BM_Key") + c.name, i,
             [c](benchmark::State& state, SizeData& s) { Timed(state, [&] { return Keyword(s, c.keyword); }); });
    Register(std::string("BM_SqlKey") + c.name, i, [c](benchmark::State& state, SizeData& s) {
      Timed(state, [&] {
        const MapPoint centre = c.atStation ? SqlStation(s, g_station) : g_centre;
        return static_cast<int64_t>(
            SqlAround(s, c.match, centre, c.inDistrict ? g_area : 0, c.byCategory ? kGasCodes : "0").size());
      });
    });
  }
  // The category word's second page, after a search that held the first page only. The
  // search is not timed, and is 100 to 1,000 times the turn: a fixed count of turns.
  Register(
      "BM_PageTurn", i,
      [](benchmark::State& state, SizeData& s) {
        const int32_t hits = Keyword(s, u"주유소");
        if (hits <= kTurnedPage) {
          state.SkipWithError("the category word has one page only");
          return;
        }
        int32_t count = 0;
        int64_t peak = 0;
        for (auto _ : state) {
          state.PauseTiming();
          Keyword(s, u"주유소");  // holds the first page only
          const int64_t before = g_heap.load();
          g_peak = before;
          state.ResumeTiming();
          Z()->LoadPoiResultPage(g_zef, s.db, 5, &count, kTurnedPage, 1);
          peak = std::max<int64_t>(peak, g_peak.load() - before);
        }
        state.counters["hits"] = count;
        state.counters["peak_heap"] = static_cast<double>(peak);
      },
      benchmark::kMicrosecond)
      ->Iterations(300);
  Register(
      "BM_AddressBrowse", i,
      [](benchmark::State& state, SizeData& s) {
        Timed(state, [&] { return Browse(s); });
        if (state.counters["hits"] < 0) state.SkipWithError("the browse path is missing");
      },
      benchmark::kMicrosecond);
  Register(
      "BM_SqlAddressBrowse", i,
      [](benchmark::State& state, SizeData& s) { Timed(state, [&] { return SqlBrowse(s); }); },
      benchmark::kMicrosecond);
  Register(
      "BM_AddressSearch", i,
      [](benchmark::State& state, SizeData& s) {
        Timed(state, [&] { return Z()->SearchAddress(g_zef, s.addresses, g_town.c_str(), 0); });
      },
      benchmark::kMicrosecond);
  Register(
      "BM_DetailText", i,
      [](benchmark::State& state, SizeData& s) {
        const int32_t dx = static_cast<int32_t>(kRadius * kUnitsPerMetreX);
        const int32_t dy = static_cast<int32_t>(kRadius * kUnitsPerMetreY);
        const int32_t n = Z()->SearchDetailInRect(g_zef, s.details, g_centre.x + dx, g_centre.y + dy, g_centre.x - dx,
                                                  g_centre.y - dy);
        if (n <= 0) {
          state.SkipWithError("no detail places around the station");
          return;
        }
        std::vector<char16_t> text(kDetailTextUnits);
        DetailRecord record{};
        uint32_t kinds[4], values[4];
        int32_t position = 0;
        Timed(state, [&] {
          record.text = text.data();
          const int32_t ok = Z()->GetDetailText(g_zef, s.details, &record, position, kinds, values, 0);
          position = (position + 1) % std::min(n, 30);
          return ok;
        });
      },
      benchmark::kMicrosecond);
  // Beside its peak, what the open store keeps ("kept_heap": its index); the rest of the
  // peak is what the open held for a while only.
  Register("BM_MemoOpen", i, [](benchmark::State& state, SizeData& s) {
    const std::u16string path = u"\\UserData" + s.folder.substr(5) + u"\\Memo.bin";
    int64_t kept = 0;
    Timed(state, [&] {
      const int64_t before = g_heap.load();
      ZefMemoStore* store = Z()->OpenMemoStore(g_zef, path.c_str());
      kept = std::max<int64_t>(kept, g_heap.load() - before);
      if (store != nullptr) Z()->CloseMemoStore(g_zef, store);
      return store != nullptr ? 1 : 0;
    });
    state.counters["kept_heap"] = static_cast<double>(kept);
  });
  Register(
      "BM_MemoAdd", i,
      [](benchmark::State& state, SizeData& s) {
        const std::u16string path = u"\\UserData" + s.folder.substr(5) + u"\\Memo.bin";
        ZefMemoStore* store = Z()->OpenMemoStore(g_zef, path.c_str());
        if (store == nullptr) {
          state.SkipWithError("the memo store does not open");
          return;
        }
        std::string picture(40000, '\x5A'), thumb(3000, '\x3C');
        uint32_t id = 5000000;
        Timed(state, [&] {
          MemoRecordBuffer b;
          std::memset(&b, 0, sizeof b);
          b.record.memoId = ++id;
          b.record.x = g_centre.x;
          b.record.y = g_centre.y;
          b.record.areaCode = static_cast<uint32_t>(g_area);
          b.record.pictureCount = 1;
          b.record.imageSize[0] = static_cast<uint32_t>(picture.size());
          b.record.thumbSize[0] = static_cast<uint32_t>(thumb.size());
          b.images[0] = reinterpret_cast<uint8_t*>(picture.data());
          b.thumbs[0] = reinterpret_cast<uint8_t*>(thumb.data());
          b.tail[0] = kMemoSlotLive;
          std::memcpy(b.record.title, u"벤치마크", 10);
          return Z()->AddMemo(g_zef, store, &b);
        });
        Z()->CloseMemoStore(g_zef, store);
      },
      benchmark::kMicrosecond);
  Register(
      "BM_HistoryAdd", i,
      [](benchmark::State& state, SizeData& s) {
        const std::u16string path = u"\\UserData" + s.folder.substr(5) + u"\\InputHistory.bin";
        ZefHistoryList* list = Z()->OpenInputHistory(g_zef, path.c_str());
        if (list == nullptr) {
          state.SkipWithError("the input history does not open");
          return;
        }
        const uint8_t block[32] = {1, 2, 3};
        int n = 0;
        const std::u16string words[2] = {u"주유소", g_station};
        Timed(state, [&] { return Z()->AddInputHistory(g_zef, list, 0, block, words[++n % 2].c_str()); });
        Z()->CloseInputHistory(g_zef, list);
      },
      benchmark::kMicrosecond);
}

bool Prepare() {
  if (!PrepareDeviceRoot(g_root)) return false;
  const char* folder = std::getenv("TOVIRA_BIGDATA");
  const char* seed = std::getenv("BIGDATA_SEED");
  const std::string base = folder ? folder : BIGDATA_FOLDER;
  g_module = mModule::Load(u"\\Tovira\\ZEF.dll");
  if (g_module == nullptr) return false;
  g_zef = reinterpret_cast<ZefModule*>(g_module->interface);
  for (int percent : {1, 10, 100}) {
    const std::string tree = base + "/s" + (seed ? seed : "1") + "-p" + std::to_string(percent);
    SizeData s{percent, PoiCount(tree), tree, tree + "/Data/Korea.vpd"};
    if (s.pois == 0) {
      std::fprintf(stderr, "bench_country: no data of %d %% in %s (bigdata --percent %d makes it)\n", percent,
                   tree.c_str(), percent);
      continue;
    }
    if (!LinkTree(s)) return false;
    s.folder = u"\\Data\\p" + Wide(std::to_string(percent));
    s.db = Z()->OpenPoiDatabase(g_zef, (s.folder + u"\\Korea.vpi").c_str(), (s.folder + u"\\Korea.vpd").c_str());
    s.addresses = Z()->OpenAddressDatabase(g_zef, (s.folder + u"\\Korea.vad").c_str());
    s.details = Z()->OpenPoiDetailDatabase(g_zef, (s.folder + u"\\Korea.vdd").c_str());
    if (s.db == nullptr || s.addresses == nullptr || s.details == nullptr) return false;
    Z()->AttachModulesToPoiDatabase(g_zef, nullptr, &g_dal, s.db);
    g_station.clear();
    g_town.clear();
    if (!ChooseCentre(s)) {
      std::fprintf(stderr, "bench_country: no station with a two-word name near it in the %d %% data\n", percent);
      return false;
    }
    {
      AddressItem item;
      if (Browse(s) <= 0 || Z()->MoveToAddressItem(g_zef, s.addresses, 0) != 1 ||
          Z()->GetAddressItem(g_zef, s.addresses, &item) != 1)
        return false;
      g_town = item.name;
    }
    s.centre = g_centre;
    s.area = g_area;
    s.station = g_station;
    s.twoWords = g_twoWords;
    s.town = g_town;
    std::fprintf(stderr, "bench_country: %d %%: centre %s (%d, %d), area %d, two words %s, town %s\n", percent,
                 Utf8(g_station).c_str(), g_centre.x, g_centre.y, g_area, Utf8(g_twoWords).c_str(),
                 Utf8(g_town).c_str());
    s.sql = OpenSql(s);
    if (s.sql == nullptr) return false;
    g_sizes.push_back(s);
  }
  if (g_sizes.empty()) return false;
  for (size_t i = 0; i < g_sizes.size(); ++i) {
    Use(g_sizes[i]);
    RegisterSize(i);
  }
  return true;
}

void Finish() {
  for (SizeData& s : g_sizes) {
    if (s.db != nullptr) Z()->ClosePoiDatabase(g_zef, s.db);
    if (s.addresses != nullptr) Z()->CloseAddressDatabase(g_zef, s.addresses);
    if (s.details != nullptr) Z()->ClosePoiDetailDatabase(g_zef, s.details);
    for (auto& [text, st] : s.statements) sqlite3_finalize(st);
    if (s.sql != nullptr) sqlite3_close(s.sql);
  }
  if (g_module != nullptr) mModule::Unload(g_module);
}

}  // namespace

int main(int argc, char** argv) {
  // Every pair of every size; those of sizes not made are left out of the table.
  std::vector<std::pair<std::string, std::string>> pairs;
  const char* sizes[] = {"/p1", "/p10", "/p100"};
  for (const char* what : {"Brand", "Initials"}) {
    for (const char* p : sizes) {
      pairs.push_back({std::string("BM_Search") + what + p, std::string("BM_Scan") + what + p});
      pairs.push_back({std::string("BM_Search") + what + p, std::string("BM_Sql") + what + p});
    }
  }
  for (const char* what : {"Category", "Consonants", "StationWord", "TwoWords"}) {
    for (const char* p : sizes)
      pairs.push_back({std::string("BM_Key") + what + p, std::string("BM_SqlKey") + what + p});
  }
  for (const char* p : sizes)
    pairs.push_back({std::string("BM_AddressBrowse") + p, std::string("BM_SqlAddressBrowse") + p});
  // Growth: each operation at the larger sizes against the smallest.
  for (const char* op :
       {"BM_SearchBrand", "BM_SearchInitials", "BM_KeyCategory", "BM_KeyConsonants", "BM_KeyStationWord",
        "BM_KeyTwoWords", "BM_PageTurn", "BM_AddressBrowse", "BM_AddressSearch", "BM_DetailText", "BM_MemoOpen",
        "BM_MemoAdd", "BM_HistoryAdd", "BM_SqlBrand", "BM_SqlKeyCategory"}) {
    const std::string tail = std::string(op) == "BM_PageTurn" ? "/iterations:300" : "";
    pairs.push_back({std::string(op) + "/p10" + tail, std::string(op) + "/p1" + tail});
    pairs.push_back({std::string(op) + "/p100" + tail, std::string(op) + "/p1" + tail});
  }
  return RunInTemporaryDeviceRoot(&argc, argv, "bench_country", &g_root, Prepare, pairs, Finish);
}
