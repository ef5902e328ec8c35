// bigdata: writes the country-sized data set (see BigData.h) into a device tree of its
// own, once for each size and seed:
//   bigdata [--percent 1|10|100] [--seed N] [-o FOLDER] [--force]
//   bigdata check ROOT
// The tree is FOLDER/s<seed>-p<percent> (Data/, UserData/); a file "report.txt" written
// last names every file with its size and the time it took, and marks the tree complete:
// a complete tree is not written again unless --force. Prints the tree's path last.
// "check" reads a device's user content back through ZEF (ROOT/Tovira holding it): every
// post of the memo store with all its pictures, and the three history lists; it prints
// "memos N pictures P unreadable U" and "recent R input I places K", and exits 1 when a
// post or a list cannot be read.
// Exit code 0; 1 when the data cannot be written; 2 for a wrong command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "base/mModule.h"
#include "include/ZefRecords.h"
#include "tools/bigdata/BigData.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: bigdata [--percent 1|10|100] [--seed N] [-o FOLDER] [--force]\n"
               "       bigdata check ROOT\n");
  return 2;
}

bool Number(const char* text, unsigned long max, unsigned long* value) {
  char* end = nullptr;
  *value = std::strtoul(text, &end, 10);
  return end != text && *end == 0 && *value <= max;
}

int Check(const std::string& root) {
  setenv("TOVIRA_ROOT", root.c_str(), 1);
  mModule* module = mModule::Load(u"\\Tovira\\ZEF.dll");
  if (module == nullptr) {
    std::fprintf(stderr, "bigdata: cannot load ZEF from %s/Tovira\n", root.c_str());
    return 1;
  }
  ZefModule* m = reinterpret_cast<ZefModule*>(module->interface);
  const ZefOps* z = m->ops;
  bool ok = true;
  ZefMemoStore* store = z->OpenMemoStore(m, u"\\UserData\\Memo\\Memo.bin");
  int memos = 0, pictures = 0, unreadable = 0;
  if (store == nullptr) {
    std::fprintf(stderr, "bigdata: the memo store cannot be opened\n");
    ok = false;
  } else {
    // Every post of the store: the rectangle view of no rectangle lists them all.
    std::vector<uint32_t> ids;
    z->BuildMemoView(m, store, 0, 0, 0, 0, 2);
    for (int more = z->MemoViewFirst(m, store, 2); more; more = z->MemoViewNext(m, store, 2)) {
      uint8_t item[sizeof(MemoSummary)] = {};
      if (z->GetMemoViewItem(m, store, item, 2) != 1) break;
      uint32_t id;
      std::memcpy(&id, item + 4, 4);
      ids.push_back(id);
    }
    for (uint32_t id : ids) {
      MemoRecordBuffer out{};
      bool whole = z->ReadMemo(m, store, id, &out) == 1;
      for (int i = 0; i < 5; ++i) {
        const bool declared = whole && (out.record.imageSize[i] != 0 || out.record.thumbSize[i] != 0);
        if (declared && ((out.record.imageSize[i] != 0 && out.images[i] == nullptr) ||
                         (out.record.thumbSize[i] != 0 && out.thumbs[i] == nullptr))) {
          whole = false;
        }
        if (declared) ++pictures;
        delete[] out.images[i];
        delete[] out.thumbs[i];
      }
      ++memos;
      if (!whole) ++unreadable;
    }
    z->CloseMemoStore(m, store);
  }
  std::printf("memos %d pictures %d unreadable %d\n", memos, pictures, unreadable);
  ZefHistoryList* recent = z->OpenRecentList(m, u"\\UserData\\RecentData.bin");
  ZefHistoryList* input = z->OpenInputHistory(m, u"\\UserData\\InputHistory.bin");
  ZefHistoryList* places = z->OpenPlaceList(m, u"\\UserData\\PlaceList.bin");
  if (recent == nullptr || input == nullptr || places == nullptr) ok = false;
  std::printf("recent %d input %d places %d\n", recent ? z->GetHistoryCount(m, recent) : -1,
              input ? z->GetHistoryCount(m, input) : -1, places ? z->GetHistoryCount(m, places) : -1);
  if (recent) z->CloseRecentList(m, recent);
  if (input) z->CloseInputHistory(m, input);
  if (places) z->ClosePlaceList(m, places);
  mModule::Unload(module);
  return ok && unreadable == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "check") return argc == 3 ? Check(argv[2]) : Usage();
  unsigned long percent = 1, seed = 1;
  std::string folder = BIGDATA_DEFAULT_FOLDER;
  bool force = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--percent" && i + 1 < argc) {
      if (!Number(argv[++i], 100, &percent) || (percent != 1 && percent != 10 && percent != 100)) return Usage();
    } else if (a == "--seed" && i + 1 < argc) {
      if (!Number(argv[++i], 0xFFFFFFFFul, &seed)) return Usage();
    } else if (a == "-o" && i + 1 < argc) {
      folder = argv[++i];
    } else if (a == "--force") {
      force = true;
    } else {
      return Usage();
    }
  }
  namespace fs = std::filesystem;
  const std::string root =
      fs::absolute(fs::path(folder) / ("s" + std::to_string(seed) + "-p" + std::to_string(percent))).string();
  const std::string reportPath = root + "/report.txt";
  if (!force && fs::exists(reportPath)) {
    std::ifstream in(reportPath);
    std::cout << in.rdbuf() << root << "\n";
    return 0;
  }
  std::error_code ec;
  fs::remove(reportPath, ec);
  fs::create_directories(root + "/Tovira");
  for (const char* file : {"ZEF.so", "libceplat.so"}) {
    const fs::path link = fs::path(root) / "Tovira" / file;
    fs::remove(link, ec);
    fs::create_symlink(fs::path(TOVIRA_PROGRAM_DIR) / file, link, ec);
    if (ec) {
      std::fprintf(stderr, "bigdata: cannot link %s: %s\n", file, ec.message().c_str());
      return 1;
    }
  }
  // The memo store is written by ZEF itself, under this tree as its device root.
  setenv("TOVIRA_ROOT", root.c_str(), 1);
  mModule* zef = mModule::Load(u"\\Tovira\\ZEF.dll");
  if (zef == nullptr) {
    std::fprintf(stderr, "bigdata: cannot load ZEF\n");
    return 1;
  }
  bigdata::Options options;
  options.sizes = bigdata::ForPercent(static_cast<int>(percent));
  options.seed = static_cast<uint32_t>(seed);
  options.root = root;
  options.mapTemplate = BIGDATA_MAP_TEMPLATE;
  options.denseTemplate = BIGDATA_DENSE_TEMPLATE;
  options.zefModule = reinterpret_cast<ZefModule*>(zef->interface);
  options.zef = static_cast<const ZefOps*>(static_cast<const void*>(options.zefModule->ops));
  std::vector<bigdata::FileReport> report;
  std::string error;
  const bool ok = bigdata::Generate(options, &report, &error);
  mModule::Unload(zef);
  if (!ok) {
    std::fprintf(stderr, "bigdata: %s\n", error.c_str());
    return 1;
  }
  std::ostringstream text;
  text << "seed " << seed << ", " << percent << " %\n";
  for (const bigdata::FileReport& f : report) {
    char line[512];
    std::snprintf(line, sizeof line, "%-30s %14llu bytes %9.2f s  %s\n", f.path.c_str(),
                  static_cast<unsigned long long>(f.bytes), f.seconds, f.note.c_str());
    text << line;
  }
  std::ofstream(reportPath) << text.str();
  std::cout << text.str() << root << "\n";
  return 0;
}
