// libFuzzer target: the map update server's replies, first through their readers on an
// allocation of exactly the input's size, then through Tessel.so's update worker as the
// program runs it: the parcel files it writes, the cache reading them and the archive
// rebuild.
//
// Input: a parcel reply ("MUP02"); its head's date and generation also make the date
// reply ("MUP01", 18 bytes) the worker gets first. The last byte chooses: bit 0 the
// rebuild, bit 1 a second reading of the parcels while the download may run, bit 2 a
// parcel of the archive the reply does not name among those read.
//
// The readers: a parcel reply that is taken accounts for every byte it hands out (each
// parcel's data inside the input, in entry order, behind the entry table), and the
// sifted parcels were asked for and are not empty.
//
// The worker: a new module object opens a fresh copy of a small archive in a folder in
// memory with updates on and a stand-in remote-access object (link up, the two replies
// in turn). Once the date is in, the parcels the reply names are read as the display
// reads them (asking for newer data); when the date is newer than the archive's, the
// worker downloads them and hands their ids over. Then every parcel file holds the
// reply's date, generation and the bytes of the first entry of its id; the cache,
// dropped and read again, gives those bytes (unless the archive's parcel is of a later
// generation); and after the rebuild every parcel it took (same generation in
// hundreds, so carrying the reply's date) holds exactly the reply's bytes, every other
// one read before holds what it held.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/ContentFuzzSupport.h"
#include "fuzz/MapFuzzSupport.h"
#include "fuzz/ScriptedStandin.h"
#include "fuzz/ShmFolder.h"
#include "include/TesselApi.h"
#include "parceldata/MapUpdateReply.h"

using contentfuzz::Require;

namespace {

// The small archive's stamp (2024/05/13 09:00, packed as the map files pack dates).
constexpr uint32_t kArchiveStamp = (24u << 22) | (5u << 18) | (13u << 13) | (9u << 8);
constexpr const char16_t* kArchivePath = u"\\Data\\Korea.vma";
// A parcel of the archive at level 7.
constexpr ParcelId kOther{7, 0, 0, 1, 1, 0, 0};
// The bytes of a block every block has: its head.
constexpr size_t kHeadBytes = 16;
// The archive's parcels are of generation 10000, but for one of 10200.
constexpr ParcelId kJeju{7, 1, 1, 1, 1, 1, 1};
constexpr uint32_t kJejuGeneration = 10200;
constexpr uint32_t kArchiveGeneration = 10000;
constexpr uint32_t kArchiveGenerationHundreds = kJejuGeneration / 100;

std::string g_archive;      // the archive's bytes
mModule* g_keep = nullptr;  // keeps the library loaded between the inputs' module objects
contentfuzz::ScriptedRa g_ra;

uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

bool SameId(const ParcelId& a, const ParcelId& b) {
  return a.level == b.level && a.col1 == b.col1 && a.row1 == b.row1 && a.col2 == b.col2 && a.row2 == b.row2 &&
         a.col3 == b.col3 && a.row3 == b.row3;
}

std::string PcFile(const ParcelId& id) {
  return "Data/map/" + std::to_string(id.level & 0xFF) + "_" + std::to_string(id.col1) + "_" + std::to_string(id.row1) +
         "_" + std::to_string(id.col2) + "_" + std::to_string(id.row2) + "_" + std::to_string(id.col3) + "_" +
         std::to_string(id.row3) + ".pc";
}

// Polls `done` for at most `ms` milliseconds.
template <typename Done>
bool WaitFor(Done done, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// The readers on their own, as the worker calls them.
bool ReadAlone(const uint8_t* reply, size_t size, tessel::ParcelReply* parsed) {
  uint32_t date = 7, generation = 7;
  if (tessel::ReadDateReply(reply, size, &date, &generation)) {
    Require(size >= tessel::kDateReplySize, "date reply taken under 18 bytes");
    Require(date != 0 && generation != 0, "date reply with a zero taken");
  } else {
    Require(date == 7 && generation == 7, "a refused date reply changed its outputs");
  }
  if (!tessel::ReadParcelReply(reply, size, parsed)) {
    Require(parsed->parcels.empty(), "a refused parcel reply kept entries");
    return false;
  }
  const size_t count = static_cast<size_t>(reply[6]) | static_cast<size_t>(reply[7]) << 8;
  Require(parsed->parcels.size() == count, "entry count differs from the stated one");
  const uint8_t* next = reply + tessel::kParcelReplyHead + tessel::kParcelReplyEntry * count;
  for (const tessel::ReceivedParcel& p : parsed->parcels) {
    Require(p.data == next, "parcel data out of entry order");
    Require(p.size <= size && p.data + p.size <= reply + size, "parcel data past the reply");
    next += p.size;
  }
  std::vector<ParcelId> asked;
  for (size_t i = 0; i < parsed->parcels.size() / 2; ++i) asked.push_back(parsed->parcels[i].id);
  const int vertexSize = (reply[size - 1] & 1) ? 3 : 4;
  for (const tessel::ReceivedParcel& p : tessel::SelectParcels(*parsed, asked, vertexSize)) {
    Require(p.size > 0, "an empty parcel was kept");
    bool wasAsked = false;
    for (const ParcelId& id : asked) wasAsked = wasAsked || SameId(p.id, id);
    Require(wasAsked, "an unrequested parcel was kept");
  }
  return true;
}

uint32_t ArchiveGeneration(const ParcelId& id) { return SameId(id, kJeju) ? kJejuGeneration : kArchiveGeneration; }

// A parcel's block as the cache gives it (`size` bytes compared), read without asking
// for newer data; empty when the archive has no such parcel.
std::string Block(ModuleInterface* dal, const ParcelId& id, size_t size) {
  const DalOps* ops = DalTable(dal);
  const uint8_t* b = ops->GetParcelById(dal, &id, nullptr, 0);
  if (!b) return {};
  std::string bytes(reinterpret_cast<const char*>(b), size);
  ops->ReleaseParcel(dal, b);
  return bytes;
}

// The worker's part of one input.
void ThroughTheWorker(const uint8_t* reply, size_t size, const tessel::ParcelReply& parsed, uint8_t choice) {
  const uint32_t date = Get32(reply + 8), generation = Get32(reply + 12);
  std::error_code ignored;
  std::filesystem::remove_all(contentfuzz::Native("Data/map"), ignored);
  std::filesystem::remove(contentfuzz::Native("Data/_Korea.vma"), ignored);
  Require(contentfuzz::WriteFile(contentfuzz::Native("Data/Korea.vma"),
                                 reinterpret_cast<const uint8_t*>(g_archive.data()), g_archive.size()),
          "the archive");
  std::string dateReply("MUP01\0", 6);
  dateReply.append(reinterpret_cast<const char*>(reply + 8), 8);
  dateReply.append(4, '\0');
  g_ra.Reset();
  g_ra.replies = {dateReply, std::string(reinterpret_cast<const char*>(reply), size)};

  mModule* module = mapfuzz::Load(u"\\Tovira\\Tessel.dll");
  ModuleInterface* dal = module->interface;
  const DalOps* ops = DalTable(dal);
  ModuleInterface* holder = &g_ra.base;
  DalOpenParams params{};
  params.archivePath = kArchivePath;
  params.remoteAccessHolder = &holder;
  params.keptFlag = 1;
  params.updatesEnabled = 1;
  params.limit = 0x200000;
  Require(ops->Open(dal, &params) == 1, "the archive opens");
  const bool dateTaken = date != 0 && generation != 0;
  Require(WaitFor([] { return g_ra.frees.load() >= 1; }, 5000), "the worker asks the date");

  // The parcels the reply names, at most nine, and maybe one it does not name.
  std::vector<ParcelId> read;
  for (const tessel::ReceivedParcel& p : parsed.parcels) {
    bool held = false;
    for (const ParcelId& id : read) held = held || SameId(id, p.id);
    if (!held && read.size() < 9) read.push_back(p.id);
  }
  if (choice & 4) read.push_back(kOther);
  std::map<size_t, std::string> before;  // the archive's block of each read parcel (its head)
  for (size_t i = 0; i < read.size(); ++i) {
    const uint8_t* b = ops->GetParcelById(dal, &read[i], nullptr, 1);
    if (b) {
      before[i] = std::string(reinterpret_cast<const char*>(b), kHeadBytes);
      ops->ReleaseParcel(dal, b);
    }
  }
  if (choice & 2) {
    for (const ParcelId& id : read) {
      const uint8_t* b = ops->GetParcelById(dal, &id, nullptr, 1);
      if (b) ops->ReleaseParcel(dal, b);
    }
  }

  // A download comes when the date is newer than the archive's and a parcel was found
  // whose generation is not older than the server's in hundreds.
  const bool download = dateTaken && date > kArchiveStamp && !before.empty();
  const int wait = generation / 100 <= kArchiveGenerationHundreds ? 2000 : 20;
  std::vector<ParcelId> taken;
  if (download && WaitFor([] { return g_ra.frees.load() >= 2; }, wait)) {
    ParcelId out[9];
    WaitFor(
        [&] {
          for (int32_t n; (n = ops->TakeDownloadedParcels(dal, out)) > 0;) taken.insert(taken.end(), out, out + n);
          return !taken.empty();
        },
        2000);
    Require(!taken.empty(), "the ids of a download are handed over");
  }

  // The worker keeps what the readers keep of the parcels it asked for: exactly those
  // have a file, with the reply's date and generation, then the parcel's bytes.
  std::vector<ParcelId> asked;
  const std::vector<std::string> bodies = g_ra.Bodies();
  if (bodies.size() >= 2) {
    const std::string& body = bodies[1];
    for (size_t at = 12; at + 7 <= body.size(); at += 7) {
      const uint8_t* e = reinterpret_cast<const uint8_t*>(body.data() + at);
      asked.push_back(ParcelId{e[0], e[1], e[2], e[3], e[4], e[5], e[6]});
    }
  }
  const std::vector<tessel::ReceivedParcel> kept = taken.empty()
                                                       ? std::vector<tessel::ReceivedParcel>()
                                                       : tessel::SelectParcels(parsed, asked, ops->GetCoordSize(dal));
  std::map<size_t, std::string> expected;  // index in `read` -> the parcel's new block
  for (size_t i = 0; i < read.size(); ++i) {
    const tessel::ReceivedParcel* mine = nullptr;
    for (const tessel::ReceivedParcel& p : kept)
      if (SameId(p.id, read[i])) mine = &p;
    std::string file;
    const bool present = contentfuzz::ReadFile(contentfuzz::Native(PcFile(read[i])), &file);
    Require(present == (mine != nullptr), "a parcel file for each parcel kept, and only for those");
    if (!mine) continue;
    std::string want(8, '\0');
    std::memcpy(want.data(), reply + 8, 8);
    want.append(reinterpret_cast<const char*>(mine->data), mine->size);
    Require(file == want, "a parcel file holds the reply's date, generation and bytes");
    bool handed = false;
    for (const ParcelId& id : taken) handed = handed || SameId(id, read[i]);
    Require(handed, "a written parcel's id is handed over");
    // The cache, told the parcel changed, reads the file's block, unless the archive's
    // parcel is of a later generation; the rebuild takes it when the generations agree.
    const uint32_t archiveGeneration = ArchiveGeneration(read[i]);
    ops->DropCachedParcel(dal, read[i]);
    if (generation == 0 || archiveGeneration == 0 || generation / 100 >= archiveGeneration / 100)
      Require(Block(dal, read[i], mine->size) == want.substr(8), "the cache gives the downloaded block");
    if (archiveGeneration / 100 == generation / 100) expected[i] = want.substr(8);
  }

  if (choice & 1) {
    const int32_t cancel = 0;
    const int32_t rebuilt = ops->ApplyUpdates(dal, &cancel);
    if (rebuilt == 1) {
      Require(!std::filesystem::exists(contentfuzz::Native("Data/_Korea.vma")), "the work archive is put in place");
      // The files are gone: what the cache still holds of them goes too, and the
      // parcels are read from the archive.
      ops->ClearCache(dal);
      for (size_t i = 0; i < read.size(); ++i) {
        auto it = expected.find(i);
        if (it != expected.end()) {
          Require(Block(dal, read[i], it->second.size()) == it->second, "a rebuilt parcel holds the reply's bytes");
        } else if (before.count(i)) {
          Require(Block(dal, read[i], kHeadBytes) == before[i], "a parcel not updated is kept");
        }
      }
    }
  }
  ops->AttachRemoteAccess(dal, nullptr);
  Require(g_ra.connects.load() == g_ra.disconnects.load(), "every connection is closed");
  mModule::Unload(module);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  mapfuzz::SetUp({"Tessel.so"});
  contentfuzz::Root() = mapfuzz::Root();
  contentfuzz::MakeShmFolder("Data", "mapupdate");
  Require(contentfuzz::ReadFile(TOVIRA_MAPUPDATE_ARCHIVE, &g_archive), "the small archive");
  g_keep = mapfuzz::Load(u"\\Tovira\\Tessel.dll");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);
  const uint8_t* reply = size ? copy.data() : nullptr;
  tessel::ParcelReply parsed;
  if (!ReadAlone(reply, size, &parsed)) return 0;
  ThroughTheWorker(reply, size, parsed, reply[size - 1]);
  return 0;
}
