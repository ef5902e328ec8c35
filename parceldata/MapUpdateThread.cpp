// The map update worker: queue, wake-up loop, the exchange with the map update
// server, parcel files and their trim.
#include "parceldata/MapUpdateThread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <set>
#include <shared_mutex>
#include <vector>

#include "base/DebugPrint.h"
#include "base/mFile.h"
#include "ceplat/FileIo.h"
#include "ceplat/SysTime.h"
#include "ceplat/System.h"
#include "ceplat/Text.h"
#include "include/RelavoApi.h"
#include "parceldata/MapUpdateReply.h"
#include "parceldata/UpdateFolderView.h"

namespace tessel {

namespace {

// The gap between the two limits keeps trims rare: a trim at 100 files deletes 30, so about 30 new
// parcels must arrive before the next one.
constexpr size_t kTrimAt = 100;           // parcel files at the server date that start a trim
constexpr size_t kTrimKeep = 70;          // the newest kept by it
constexpr size_t kMaxPerRequest = 65535;  // identifiers of one download (16-bit count)
constexpr auto kWakeWait = std::chrono::milliseconds(500);
constexpr auto kStopWait = std::chrono::seconds(5);
constexpr auto kCancelRetry = std::chrono::milliseconds(100);

// Compares the raw bytes, which is sound because the members of ParcelId fill its 8 bytes without
// padding; IdKey relies on the same and asserts the size.
bool SameId(const ParcelId& a, const ParcelId& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

uint64_t IdKey(const ParcelId& id) {
  static_assert(sizeof(ParcelId) == sizeof(uint64_t));
  uint64_t key;
  std::memcpy(&key, &id, sizeof key);
  return key;
}

bool Holds(const std::vector<ParcelId>& list, const ParcelId& id) {
  return std::any_of(list.begin(), list.end(), [&id](const ParcelId& x) { return SameId(x, id); });
}

// Lowest byte first whatever the machine: 0x01020304 becomes 04 03 02 01. LoadFileList puts the
// stamp together in the same order.
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// `folder` must end with its separator, since "map\" is appended directly. An id of level 3 and 1,
// 2, 3, 4, 5, 6 gives "map\3_1_2_3_4_5_6" plus the extension. IdFromName parses this form back, so
// the two must change together.
std::u16string ParcelName(const std::u16string& folder, const ParcelId& id, const char16_t* extension) {
  return folder +
         ceplat::FormatString(u"map\\%d_%d_%d_%d_%d_%d_%d", id.level & 0xFF, id.col1, id.row1, id.col2, id.row2,
                              id.col3, id.row3) +
         extension;
}

// "L_C1_R1_C2_R2_C3_R3.pc": seven numbers in 0..255.
bool IdFromName(const char16_t* name, ParcelId* id) {
  int values[7];
  const char16_t* p = name;
  for (int k = 0; k < 7; ++k) {
    if (*p < u'0' || *p > u'9') return false;
    int v = 0;
    while (*p >= u'0' && *p <= u'9') {
      v = v * 10 + (*p++ - u'0');
      // Tested after each digit, so a long run of digits cannot overflow `v`: it reaches 2559 at
      // most before the name is refused.
      if (v > 255) return false;
    }
    values[k] = v;
    // Steps over the separator after the first six numbers; after the seventh, `p` stays on the
    // extension for the test below.
    if (k < 6 && *p++ != u'_') return false;
  }
  if (std::u16string(p) != u".pc") return false;
  *id = ParcelId{static_cast<uint16_t>(values[0]), static_cast<uint8_t>(values[1]), static_cast<uint8_t>(values[2]),
                 static_cast<uint8_t>(values[3]),  static_cast<uint8_t>(values[4]), static_cast<uint8_t>(values[5]),
                 static_cast<uint8_t>(values[6])};
  return true;
}

// The local time as a file time (100-ns units since 1601).
uint64_t LocalFileTimeNow() {
  const auto since1970 =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // Microseconds times 10 are 100-ns units; the constant is the distance from 1601 to 1970 in
  // those units.
  const uint64_t utc = static_cast<uint64_t>(since1970) * 10 + 116444736000000000ull;
  FILETIME u{static_cast<DWORD>(utc), static_cast<DWORD>(utc >> 32)};
  FILETIME local{};
  if (!FileTimeToLocalFileTime(&u, &local)) return utc;
  return static_cast<uint64_t>(local.dwHighDateTime) << 32 | local.dwLowDateTime;
}

// What Trim needs to know about one parcel file. Files found on disk carry 0 in `written`, so they
// sort as the oldest and go before those this run has downloaded.
struct FileRecord {
  ParcelId id{};
  uint32_t stamp = 0;
  uint64_t written = 0;  // local file time; 0 for files found on disk
};

}  // namespace

// Everything the worker touches, held through a shared_ptr so that a worker left behind by Stop
// still has valid memory after the MapUpdateThread is gone. An id moves from `requested` to
// `sending` and then to `downloaded`. `files` has no lock because it is used on the worker thread
// alone.
struct MapUpdateThread::State {
  std::atomic<int32_t> stop{0};
  std::atomic<uint32_t> serverDate{0};
  std::atomic<uint32_t> serverGeneration{10000};

  // Lists A (requested), B (being sent) and E (handed over), and the archive's folder.
  std::mutex requestLock;
  std::vector<ParcelId> requested, sending, downloaded;
  std::u16string folder;
  // Ids the server was asked for at its date and whose answer did not list them: it
  // has nothing newer, so asking again (each time the cell is read anew) only repeats it.
  std::set<uint64_t> unchanged;
  // Ids of failed downloads and the tick of the failure: held back for kRetryPauseMs.
  std::map<uint64_t, DWORD> heldBack;

  // Queue D and the wake-up.
  std::mutex queueLock;
  std::condition_variable wake;
  // Set together with the queue under `queueLock`, so a push made just before the worker starts to
  // wait is not lost.
  bool woken = false;
  std::deque<int> queue;

  // The worker's end.
  std::mutex doneLock;
  std::condition_variable doneSignal;
  bool done = false;

  // The owner; null once a stop gave up waiting. The worker uses it under the lock;
  // it is set once, so setting the same owner again takes no lock (an open may do
  // that while the rebuild holds the lock and waits for the open's guard).
  std::mutex ownerLock;
  std::atomic<ModuleInterface*> owner{nullptr};

  // The remote-access object; an exchange holds `exchangeLock` throughout.
  mutable std::shared_mutex raLock;
  ModuleInterface* ra = nullptr;
  std::timed_mutex exchangeLock;

  // List C: parcel files at the server date (worker only).
  std::vector<FileRecord> files;

  void Run();
  void Push(int type, bool* startWorker);
  // The caller must hold `raLock`, so that `remote` is not swapped out during the call.
  int32_t LinkOf(ModuleInterface* remote) const {
    return remote ? RaTable(remote)->GetLinkStatus(remote) : RA_NOT_INITIALISED;
  }
  void Notify();
  void DateCheck();
  void Download();
  void Trim();
  void Rebuild();
  int VertexSize();
  void LoadFileList(const std::u16string& folder);
  bool WriteParcelFile(const std::u16string& folder, const ReceivedParcel& p, uint32_t date, uint32_t generation);
};

// ---- the worker

void MapUpdateThread::State::Run() {
  // One item per turn. The stop flag is tested between waiting and taking an item, so items still
  // queued when Stop is called are left undone.
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(queueLock);
      // Waits only when nothing is queued. The timeout lets the loop look at the stop flag every
      // half second even without a signal.
      if (queue.empty()) wake.wait_for(lock, kWakeWait, [this] { return woken; });
      woken = false;
    }
    if (stop.load()) break;
    int type;
    {
      std::lock_guard<std::mutex> lock(queueLock);
      if (queue.empty()) continue;
      type = queue.front();
      // The item leaves the queue before its work starts. A push of the same type during the work
      // is therefore queued again, and parcels requested while a download runs get a run of their
      // own.
      queue.pop_front();
    }
    switch (type) {
      case UP_PCDOWN:
        DebugPrint(u"=========다운로드 시작=========\n");
        Download();
        break;
      case UP_UPDATE:
        DebugPrint(u"부분 업데이트 시작\n");
        Rebuild();
        break;
      case UP_DATECHK:
        // Readers may push many date checks before the first answer; once a date is known, the
        // later ones cost nothing.
        if (serverDate.load() == 0) {
          DebugPrint(u"서버 날짜 요청 시작\n");
          DateCheck();
        }
        break;
      // UP_TRIM comes here, as would any other value.
      default:
        DebugPrint(u"======= 로컬 파셀 갯수 초과 체킹중 =======\n");
        Trim();
        break;
    }
  }
  // The last step of the worker. Stop waits for `done` before it joins, so that the join itself
  // takes hardly any time.
  std::lock_guard<std::mutex> lock(doneLock);
  done = true;
  doneSignal.notify_all();
}

// Queues the item and wakes the worker. `startWorker` only affects the log here; the thread is
// created by MapUpdateThread::Push. The worker itself calls this function with null, as it is
// already running.
void MapUpdateThread::State::Push(int type, bool* startWorker) {
  if (stop.load()) {
    DebugPrint(u"{Dal} ThreadRun 'ThreadStoped'\n");
    return;
  }
  if (startWorker && *startWorker) {
    DebugPrint(u"{Dal} ThreadRun 'ThreadStart'\n");
  }
  std::lock_guard<std::mutex> lock(queueLock);
  const int waiting = static_cast<int>(queue.size());
  switch (type) {
    case UP_DATECHK: DebugPrint(u"{Dal} ThreadRun Push item 'UP_DATECHK' [%d]\n", waiting); break;
    case UP_UPDATE: DebugPrint(u"{Dal} ThreadRun Push item 'UP_UPDATE' [%d]'\n", waiting); break;
    case UP_PCDOWN: DebugPrint(u"{Dal} ThreadRun Push item 'UP_PCDOWN' [%d]'\n", waiting); break;
    // UP_TRIM is logged by this branch too; the switch chooses the log text only, and the item is
    // queued below like the others.
    default: DebugPrint(u"{Dal} ThreadRun Push item 'error' [%d]'\n", waiting); break;
  }
  // The waiting item of the same type does the same work.
  if (std::find(queue.begin(), queue.end(), type) == queue.end()) queue.push_back(type);
  woken = true;
  wake.notify_one();
}

// The lock is held across the call, so neither SetOwner nor Stop can change the owner while its
// slot is running.
void MapUpdateThread::State::Notify() {
  std::lock_guard<std::mutex> lock(ownerLock);
  if (ModuleInterface* o = owner.load()) DalTable(o)->NotifyMapUpdated(o);
}

// Holds `ownerLock` for the whole rebuild. The owner receives the address of the stop flag, which
// lets it notice a stop without taking a lock.
void MapUpdateThread::State::Rebuild() {
  std::lock_guard<std::mutex> lock(ownerLock);
  if (ModuleInterface* o = owner.load()) DalTable(o)->ApplyUpdates(o, reinterpret_cast<const volatile int32_t*>(&stop));
}

// Returns 0 without an owner. Download calls this before it takes `exchangeLock` and Notify after
// releasing it, so `ownerLock` is not taken during an exchange.
int MapUpdateThread::State::VertexSize() {
  std::lock_guard<std::mutex> lock(ownerLock);
  ModuleInterface* o = owner.load();
  return o ? DalTable(o)->GetCoordSize(o) : 0;
}

void MapUpdateThread::State::DateCheck() {
  // Must come before the read of `ra`. SetRemoteAccess swaps the pointer and then waits for this
  // lock; with the order reversed, the worker could pick up the old object and use it after that
  // function has returned.
  std::lock_guard<std::timed_mutex> exchange(exchangeLock);
  ModuleInterface* remote;
  {
    std::shared_lock<std::shared_mutex> lock(raLock);
    // Only the pointer is copied under `raLock`. Holding the lock during the request would block
    // SetRemoteAccess, which has to swap the object before it can cancel.
    remote = ra;
  }
  if (!remote || stop.load()) return;
  const RaOps* t = RaTable(remote);
  const int32_t link = t->GetLinkStatus(remote);
  if (link != LINK_UP) {
    DebugPrint(u"{DAL} net error [%d]\n", link);
    return;
  }
  t->SetServiceCode(remote, "KAV05");
  t->Connect(remote);
  const uint8_t body[10] = {'M', 'U', 'P', '0', '1', 0, 0, 0, 0, 0};
  uint8_t* reply = nullptr;
  int32_t length = 0;
  int32_t r = t->Request(remote, body, sizeof body, &reply, &length, 1);
  uint32_t date = 0, generation = 0;
  // A negative length is passed as 0, which ReadDateReply refuses as too short.
  if (r == RA_OK && !ReadDateReply(reply, length > 0 ? static_cast<size_t>(length) : 0, &date, &generation)) {
    r = RA_MALFORMED_REPLY;
  }
  if (r != RA_OK) {
    DebugPrint(u"{DAL} get mapdate RA failed [%d]\n", r);
  } else {
    // Stored before the date, because RequestParcel takes a nonzero date as the sign that the
    // generation is valid as well.
    serverGeneration.store(generation);
    serverDate.store(date);
    // The larger units sit in the higher bits, so stamps can be compared as plain integers.
    // 101494392, for example, prints as 24/03/05 14:30.
    DebugPrint(u"{DAL} get mapdate [%02d/%02d/%02d %02d:%02d]\n", static_cast<int>(date >> 22),
               static_cast<int>(date >> 18 & 0xF), static_cast<int>(date >> 13 & 0x1F),
               static_cast<int>(date >> 8 & 0x1F), static_cast<int>(date >> 2 & 0x3F));
  }
  // Reached after a failed request too: nothing returns between Connect and here, so the
  // connection is closed in either case.
  t->FreeBuffer(remote, reply);
  t->Disconnect(remote);
}

// Fills `files` from disk with the parcel files whose first four bytes equal the server date.
// Files of another date stay on disk but are not listed, so they neither count towards a trim nor
// stop a new download.
void MapUpdateThread::State::LoadFileList(const std::u16string& folder) {
  const uint32_t date = serverDate.load();
  const std::u16string dir = folder + u"map\\";
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((dir + u"*.pc").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    FileRecord record;
    // Names that ParcelName could not have produced, such as one with a number above 255, are
    // passed over.
    if (!IdFromName(data.cFileName, &record.id)) continue;
    mFile* f = mFile::Open((dir + data.cFileName).c_str(), MFILE_READ_ONLY);
    uint8_t head[4];
    const bool read = f && mFile::Read(f, head, 4) == 4;
    mFile::Close(f);
    if (!read) continue;
    record.stamp = static_cast<uint32_t>(head[0]) | static_cast<uint32_t>(head[1]) << 8 |
                   static_cast<uint32_t>(head[2]) << 16 | static_cast<uint32_t>(head[3]) << 24;
    if (record.stamp == date) files.push_back(record);
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

// Writes "<id>.tmp", syncs it and moves it over "<id>.pc" in one step, so that a
// parcel file is either the old one or the whole new one.
bool MapUpdateThread::State::WriteParcelFile(const std::u16string& folder, const ReceivedParcel& p, uint32_t date,
                                             uint32_t generation) {
  const std::u16string tmp = ParcelName(folder, p.id, u".tmp");
  const std::u16string pc = ParcelName(folder, p.id, u".pc");
  // Clears a leftover from a run that ended halfway.
  DeleteFileW(tmp.c_str());
  mFile* f = mFile::Create(tmp.c_str(), MFILE_CREATE_ALWAYS);
  if (!f) return false;
  uint8_t head[8];
  // The file starts with 8 bytes, date then generation, and the block follows: a block of 100
  // bytes makes a file of 108.
  Put32(head, date);
  Put32(head + 4, generation);
  // The flush has to succeed before the file is moved into place; otherwise a crash could leave
  // the new name on incomplete data.
  const bool written = mFile::Write(f, head, 8) == 8 && mFile::Write(f, p.data, p.size) == p.size && mFile::Flush(f);
  mFile::Close(f);
  const bool replaced = written && ceplat::ReplaceFile(tmp.c_str(), pc.c_str());
  // Called whether or not the move worked, since the folder has changed either way.
  UpdateFolderView::NoteWrite();
  if (!replaced) {
    DeleteFileW(tmp.c_str());
    DebugPrint(u"{DAL} map update parcel file not written [%s]\n", pc.c_str());
    return false;
  }
  return true;
}

// One exchange for the waiting parcels: take a batch, leave out those already on disk, ask for the
// rest, write the files, then hand the ids over. `requestLock` is taken for short steps only, so
// readers calling RequestParcel do not wait for the network or the disk.
void MapUpdateThread::State::Download() {
  std::u16string dir;
  {
    std::lock_guard<std::mutex> lock(requestLock);
    if (requested.empty()) return;
    dir = folder;
  }
  const int vertexSize = VertexSize();
  bool handOver = false;
  bool failed = false;
  {
    std::lock_guard<std::timed_mutex> exchange(exchangeLock);
    ModuleInterface* remote;
    {
      std::shared_lock<std::shared_mutex> lock(raLock);
      remote = ra;
    }
    // Leaving here or at the link test keeps `requested` as it is, so the next download item tries
    // the same ids again.
    if (!remote || stop.load()) return;
    const RaOps* t = RaTable(remote);
    const int32_t link = t->GetLinkStatus(remote);
    if (link != LINK_UP) {
      DebugPrint(u"{DAL} net error [%d]\n", link);
      return;
    }
    {
      std::lock_guard<std::mutex> lock(requestLock);
      // Ids beyond the limit stay in `requested`.
      const size_t n = std::min(requested.size(), kMaxPerRequest);
      sending.assign(requested.begin(), requested.begin() + static_cast<std::ptrdiff_t>(n));
    }
    // Parcels that already have a file at the server date are not asked again.
    if (files.empty()) LoadFileList(dir);
    std::vector<ParcelId> ask;
    {
      std::lock_guard<std::mutex> lock(requestLock);
      for (const ParcelId& id : sending) {
        const bool have =
            std::any_of(files.begin(), files.end(), [&id](const FileRecord& f) { return SameId(f.id, id); });
        if (!have) {
          ask.push_back(id);
        } else {
          // An id that already has its file leaves `requested` without being put in `downloaded`.
          requested.erase(
              std::remove_if(requested.begin(), requested.end(), [&id](const ParcelId& x) { return SameId(x, id); }),
              requested.end());
        }
      }
      sending = ask;
    }
    if (ask.empty()) return;
    // Only queued here; it runs after this download because the worker handles one item at a time.
    if (files.size() >= kTrimAt) Push(UP_TRIM, nullptr);

    // A head of 12 bytes and 7 per parcel, with the count in bytes 6 and 7, low byte first. 300
    // parcels give 0x2C, 0x01 and a body of 2112 bytes.
    std::vector<uint8_t> body(12 + 7 * ask.size(), 0);
    std::memcpy(body.data(), "MUP02", 5);
    body[6] = static_cast<uint8_t>(ask.size());
    body[7] = static_cast<uint8_t>(ask.size() >> 8);
    for (size_t i = 0; i < ask.size(); ++i) {
      uint8_t* e = body.data() + 12 + 7 * i;
      const ParcelId& id = ask[i];
      e[0] = static_cast<uint8_t>(id.level);
      e[1] = id.col1;
      e[2] = id.row1;
      e[3] = id.col2;
      e[4] = id.row2;
      e[5] = id.col3;
      e[6] = id.row3;
    }
    t->SetServiceCode(remote, "KAV05");
    t->Connect(remote);
    uint8_t* reply = nullptr;
    int32_t length = 0;
    const int32_t r = t->Request(remote, body.data(), static_cast<int32_t>(body.size()), &reply, &length, 1);
    if (r == RA_OK) {
      ParcelReply parsed;
      if (!ReadParcelReply(reply, length > 0 ? static_cast<size_t>(length) : 0, &parsed)) {
        DebugPrint(u"{DAL} map update reply refused [%d bytes]\n", static_cast<int>(length));
        failed = true;
      } else {
        const std::vector<ReceivedParcel> keep = SelectParcels(parsed, ask, vertexSize);
        {
          std::lock_guard<std::mutex> lock(requestLock);
          // Compares with everything the server listed, not with `keep`: a parcel that was listed
          // but dropped by SelectParcels must not be taken for unchanged.
          for (const ParcelId& id : ask) {
            const bool listed = std::any_of(parsed.parcels.begin(), parsed.parcels.end(),
                                            [&id](const ReceivedParcel& p) { return SameId(p.id, id); });
            if (!listed) unchanged.insert(IdKey(id));
          }
        }
        // CreateDirectoryW fails when the folder already exists, which is the usual case and no
        // error here; the write is noted only when the folder is new.
        if (!keep.empty() && CreateDirectoryW((dir + u"map").c_str(), nullptr)) UpdateFolderView::NoteWrite();
        for (const ReceivedParcel& p : keep) {
          // Stopping between two files is harmless, as each file is moved into place whole.
          if (stop.load()) break;
          if (!WriteParcelFile(dir, p, parsed.date, parsed.generation)) continue;
          // Removes the older record first, so that an id has one record and Trim does not count
          // it twice.
          files.erase(
              std::remove_if(files.begin(), files.end(), [&p](const FileRecord& f) { return SameId(f.id, p.id); }),
              files.end());
          files.push_back(FileRecord{p.id, parsed.date, LocalFileTimeNow()});
        }
      }
    } else {
      DebugPrint(u"{DAL} map update request failed [%d]\n", r);
      failed = true;
    }
    t->FreeBuffer(remote, reply);
    t->Disconnect(remote);
    // Set after a failed exchange as well. The ids are then handed over without new files, and
    // `heldBack` keeps them from being requested again at once.
    handOver = true;
  }
  if (!handOver) return;
  const DWORD now = GetTickCount();
  {
    std::lock_guard<std::mutex> lock(requestLock);
    if (failed) {
      // Pauses that have run out are forgotten; this request's ids wait a new one.
      for (auto it = heldBack.begin(); it != heldBack.end();) {
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
        // gives 32 ms.
        it = now - it->second >= kRetryPauseMs ? heldBack.erase(it) : std::next(it);
      }
      for (const ParcelId& id : sending) heldBack[IdKey(id)] = now;
    }
    for (const ParcelId& id : sending) {
      if (!Holds(downloaded, id)) downloaded.push_back(id);
      // Removes the ids of this batch alone; those added during the exchange keep waiting.
      requested.erase(
          std::remove_if(requested.begin(), requested.end(), [&id](const ParcelId& x) { return SameId(x, id); }),
          requested.end());
    }
    sending.clear();
  }
  // Called with `requestLock` released, since Take needs that lock.
  Notify();
}

// Deletes the oldest files until kTrimKeep are left. The size test comes first because the
// subtraction below would wrap on a shorter list.
void MapUpdateThread::State::Trim() {
  if (files.size() < kTrimAt) return;
  std::vector<FileRecord> all;
  all.swap(files);
  // Compares the upper half of the file time, which advances about every 429 seconds. Files
  // written within the same step count as equal, and the stable sort keeps them in list order.
  std::stable_sort(all.begin(), all.end(),
                   [](const FileRecord& a, const FileRecord& b) { return (a.written >> 32) < (b.written >> 32); });
  std::u16string dir;
  {
    std::lock_guard<std::mutex> lock(requestLock);
    dir = folder;
  }
  // With 104 files, 34 are deleted and the last 70 stay.
  const size_t drop = all.size() - kTrimKeep;
  for (size_t i = 0; i < drop; ++i) DeleteFileW(ParcelName(dir, all[i].id, u".pc").c_str());
  UpdateFolderView::NoteWrite();
  DebugPrint(u"===4===\n");
  files.assign(all.begin() + static_cast<std::ptrdiff_t>(drop), all.end());
}

// ---- the object the module holds

MapUpdateThread::MapUpdateThread() : state_(std::make_shared<State>()) {}

MapUpdateThread::~MapUpdateThread() { Stop(); }

void MapUpdateThread::SetOwner(ModuleInterface* owner) {
  if (state_->owner.load() == owner) return;
  std::lock_guard<std::mutex> lock(state_->ownerLock);
  // Stop sets its flag before it clears the owner under this lock, so an owner cannot be put back
  // after that.
  if (!state_->stop.load()) state_->owner = owner;
}

// Swaps first, then waits, so an exchange that starts later already uses the new object. It must
// not be called from within an exchange: the loop waits for `exchangeLock`, which that thread
// would be holding.
void MapUpdateThread::SetRemoteAccess(ModuleInterface* remoteAccess) {
  State& s = *state_;
  ModuleInterface* previous;
  {
    std::unique_lock<std::shared_mutex> lock(s.raLock);
    previous = s.ra;
    s.ra = remoteAccess;
  }
  if (!previous || previous == remoteAccess) return;
  // An exchange that took the previous object before the swap ends (cancelled) before
  // this returns; a cancel given between two of its requests is given again.
  for (;;) {
    RaTable(previous)->Cancel(previous);
    if (s.exchangeLock.try_lock_for(kCancelRetry)) break;
  }
  // The lock was needed only as proof that the old exchange is over.
  s.exchangeLock.unlock();
}

int32_t MapUpdateThread::LinkState() const {
  std::shared_lock<std::shared_mutex> lock(state_->raLock);
  return state_->LinkOf(state_->ra);
}

uint32_t MapUpdateThread::ServerDate() const { return state_->serverDate.load(); }

// `startLock_` makes sure that concurrent first pushes start a single worker. The item is queued
// before the thread exists, so its first turn finds work.
void MapUpdateThread::Push(int type) {
  std::lock_guard<std::mutex> lock(startLock_);
  bool start = !started_ && !state_->stop.load();
  state_->Push(type, &start);
  if (start) {
    started_ = true;
    // The thread's own reference keeps the state alive if Stop has to detach it.
    std::shared_ptr<State> s = state_;
    worker_ = std::thread([s] { s->Run(); });
  }
}

// Decides whether a parcel is worth asking for. While the server date is unknown the id is not
// kept; only a date check is queued, and a later read of the parcel has to bring it here again.
void MapUpdateThread::RequestParcel(const ParcelId& id, uint32_t stamp, uint32_t generation, int requestFlag,
                                    const std::u16string& folder) {
  (void)requestFlag;  // every request is queued: no exchange on the reader's thread
  if (!enabled.load()) return;
  State& s = *state_;
  const uint32_t date = s.serverDate.load();
  if (date != 0) {
    const uint32_t serverGeneration = s.serverGeneration.load();
    if (serverGeneration == 0) return;
    // Compares generations without their last two digits: with the server at 10250, a parcel of
    // 10199 is skipped (101 against 102) and one of 10230 goes on. Generation 0 skips this test.
    if (generation != 0 && generation / 100 < serverGeneration / 100) return;
    if (stamp >= date) return;
    const DWORD now = GetTickCount();
    bool waiting;
    {
      std::lock_guard<std::mutex> lock(s.requestLock);
      if (s.folder != folder) s.folder = folder;
      if (s.unchanged.count(IdKey(id))) return;
      const auto held = s.heldBack.find(IdKey(id));
      if (held != s.heldBack.end()) {
        if (now - held->second < kRetryPauseMs) return;
        s.heldBack.erase(held);
      }
      if (!Holds(s.requested, id)) s.requested.push_back(id);
      waiting = !s.requested.empty();
    }
    // Pushed even if the id was already waiting, so ids left over from a run without a link get
    // another try. `requestLock` is released by then.
    if (waiting) Push(UP_PCDOWN);
    return;
  }
  if (LinkState() == LINK_UP) Push(UP_DATECHK);
}

// `out9` needs room for nine ids; with null they are removed without being copied. Of 12 waiting
// ids the first call returns 9 with `more` true, the second 3 with `more` false.
int MapUpdateThread::Take(ParcelId* out9, bool* more) {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.requestLock);
  const size_t n = std::min<size_t>(9, s.downloaded.size());
  if (out9) std::copy(s.downloaded.begin(), s.downloaded.begin() + static_cast<std::ptrdiff_t>(n), out9);
  s.downloaded.erase(s.downloaded.begin(), s.downloaded.begin() + static_cast<std::ptrdiff_t>(n));
  if (more) *more = !s.downloaded.empty();
  return static_cast<int>(n);
}

void MapUpdateThread::Stop() {
  State& s = *state_;
  // Set before `startLock_` is taken: a push that comes later starts no worker, and one already
  // under way has stored its thread by the time the lock is free.
  s.stop.store(1);
  std::thread worker;
  {
    std::lock_guard<std::mutex> startLock(startLock_);
    // Moving the thread out lets a second Stop, such as the destructor's, return at once.
    worker = std::move(worker_);
  }
  if (!worker.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(s.queueLock);
    s.woken = true;
    s.wake.notify_one();
  }
  const auto deadline = std::chrono::steady_clock::now() + kStopWait;
  bool finished = false;
  for (;;) {
    {
      std::shared_lock<std::shared_mutex> lock(s.raLock);
      // Repeated on each turn, about every 100 ms, because a cancel that falls just before a
      // request starts may not stop it.
      if (s.ra) RaTable(s.ra)->Cancel(s.ra);
    }
    std::unique_lock<std::mutex> lock(s.doneLock);
    const auto now = std::chrono::steady_clock::now();
    if (s.doneSignal.wait_for(lock, std::min<std::chrono::steady_clock::duration>(kCancelRetry, deadline - now),
                              [&s] { return s.done; })) {
      finished = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
  if (finished) {
    worker.join();
    return;
  }
  DebugPrint(u"{Dal} ThreadRun stop timed out: the worker is left to end alone\n");
  {
    std::lock_guard<std::mutex> lock(s.ownerLock);
    // Waits for `ownerLock`, so a call into the owner that is still running ends first; from then
    // on the worker finds null and skips its calls.
    s.owner = nullptr;
  }
  worker.detach();
}

}  // namespace tessel
