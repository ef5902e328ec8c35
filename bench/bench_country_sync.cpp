// The synchronisation of the memo store (ZEF's slot 256) at each size of the country-sized
// data that was made (1, 10 and 100 %: 100, 1,000 and 10,000 posts), with 100 posts edited
// since the last synchronisation: ZEF and Relavo loaded as the program loads them, a
// session from the account service's login, and the test server's sample mode
// (tovira-testserver, a child process on 127.0.0.1) holding the user's posts.
//
// Each size's store is a copy of bigdata's, made "in step" through its slot heads: every
// post synchronised (changed flag 0) except 100 spread over the file, whose revision is an
// hour later and whose changed flag is 1. The server's folder holds the sample's accounts
// and every post of the store at its synchronised revision, so that a synchronisation
// reports every slot and uploads exactly those 100 (the server holds them older), with
// nothing to download or remove. Between iterations, untimed: the 100 slot heads written
// back as they were (and on the disk), a server started anew (an upload changes what it
// holds), the login and the store opened with Relavo attached, as the program holds it.
//
// Timed: the synchronisation, with its peak heap ("peak_heap", bytes above what was held
// before it). The reference, timed in the same iteration against a server started the
// same way: the same requests (the report and the 100 uploads, the bytes one
// synchronisation sent, taken from the server's log once) sent by a plain client, each
// framed as Relavo frames it on a connection of its own (the sample server closes a
// connection after its reply), its reply read whole. "ratio_vs_socket" is the
// synchronisation's time over the plain client's; the ratio table gives the growth from
// the smallest size to the larger ones. "unflagged_ms" and "unflagged_ratio_vs_socket":
// the same synchronisation, timed in the same iteration, from the store with the 100
// posts' changed flags already 0: the same requests, but the store clears no flag, and
// so does not write the posts again after their uploads. The difference is what those
// writes cost.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/mModule.h"
#include "bench/BenchBigdata.h"
#include "bench/BenchHeap.h"
#include "bench/BenchRatio.h"
#include "bench/BenchVokl.h"
#include "ceplat/NetLink.h"
#include "ceplat/Registry.h"
#include "ceplat/Text.h"
#include "include/RelavoApi.h"
#include "include/ZefApi.h"
#include "tests/support/ServerProcess.h"

namespace {

using benchvokl::ConnectTo;
using benchvokl::ReadExactly;
using benchvokl::SendAll;
using Clock = std::chrono::steady_clock;

constexpr size_t kMarked = 100;          // posts edited since the last synchronisation
constexpr uint32_t kEditedLater = 3600;  // seconds between a marked post's two revisions
constexpr char kAccount[] = "hong";      // the sample server's account and its password
constexpr char kPassword[] = "hong1234";

struct SyncSize {
  int percent;
  std::string tree;       // bigdata's tree
  std::string file;       // native path of the store copy
  std::u16string path;    // its device path
  std::string serverDir;  // the sample server's folder with the posts
  uint32_t posts = 0;
  // The marked slots' heads as they are before a synchronisation: (offset, head).
  std::vector<std::pair<uint64_t, MemoSlotHead>> marked;
  std::vector<std::string> requests;  // one synchronisation's request bodies, in order
};

std::string g_root;
mModule* g_zefModule = nullptr;
mModule* g_raModule = nullptr;
ZefModule* g_zef = nullptr;
RaObject* g_ra = nullptr;
std::vector<SyncSize> g_sizes;

const ZefOps* Z() { return g_zef->ops; }
const RaOps* R() { return RaTable(g_ra); }

// ---- the sample server as a child process ----

// Started anew by each Start (the last one stopped first), through the tests' server
// process.
class ServerProcess {
 public:
  // Starts tovira-testserver over `dir` (with its request log in `log` when given) and
  // reads the port it prints.
  bool Start(const std::string& dir, const std::string& log = {}) {
    Stop();
    std::vector<std::string> args = {"--sample",  dir,     "--lifetime-ms",     "0",
                                     "--idle-ms", "20000", "--max-connections", "0"};
    if (!log.empty()) args.insert(args.end(), {"--log", log});
    process_ = std::make_unique<tovira_test::ServerProcess>(args);
    port_ = process_->Port();
    return port_ > 0;
  }
  void Stop() {
    process_.reset();
    port_ = 0;
  }
  int port() const { return port_; }

 private:
  std::unique_ptr<tovira_test::ServerProcess> process_;
  int port_ = 0;
};

// ---- Relavo as the program drives it ----

// One exchange of `service` on its own connection: the reply, empty when it failed.
std::string Exchange(const char* service, const std::string& body) {
  R()->SetServiceCode(g_ra, service);
  if (R()->Connect(g_ra) != 1) return {};
  uint8_t* reply = nullptr;
  int32_t length = 0;
  std::string out;
  if (R()->Request(g_ra, body.data(), static_cast<int32_t>(body.size()), &reply, &length, 1) == 1 && reply)
    out.assign(reinterpret_cast<const char*>(reply), static_cast<size_t>(length));
  R()->FreeBuffer(g_ra, reply);
  R()->Disconnect(g_ra);
  return out;
}

// The account service's login ("ZEF06": the id and password in their fields): the
// session number, 0 when refused.
uint32_t LogIn(int port) {
  if (R()->SetServer(g_ra, u"127.0.0.1", port) != 1) return 0;
  auto field = [](const std::string& text, size_t size) {
    std::string f = text.substr(0, size - 1);
    f.resize(size, '\0');
    return f;
  };
  const std::string reply =
      Exchange("KAV07", std::string("ZEF06\1", 6) + field(kAccount, 81) + field(kPassword, 51) + std::string(5, '\0'));
  if (reply.size() < 11 || reply[6] != 1) return 0;
  uint32_t session = 0;
  std::memcpy(&session, reply.data() + 7, 4);
  return session;
}

// ---- the plain client of the reference ----

// One request on a connection of its own, its reply read chunk by chunk: true when the
// reply came whole with status 0.
bool PlainExchange(int port, const std::string& request, std::string* reply) {
  const int s = ConnectTo(static_cast<uint16_t>(port), false);
  if (s < 0) return false;
  bool ok = SendAll(s, request.data(), request.size());
  reply->clear();
  for (VOKLHeader h{}; ok;) {
    ok = ReadExactly(s, &h, sizeof h) && h.length >= 0 && h.length <= kVoklChunk;
    if (!ok) break;
    const size_t at = reply->size();
    reply->resize(at + static_cast<size_t>(h.length));
    ok = ReadExactly(s, reply->data() + at, static_cast<size_t>(h.length));
    if (h.follow == 0) break;
  }
  ::close(s);
  return ok && reply->size() > 5 && (*reply)[5] == 0;
}

// ---- the store and the server's folder ----

// Every slot head of a store file with its offset, in file order.
bool ReadSlotHeads(const std::string& file, std::vector<std::pair<uint64_t, MemoSlotHead>>* out) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(0, std::ios::end);
  const uint64_t size = static_cast<uint64_t>(in.tellg());
  out->clear();
  for (uint64_t pos = kMemoFileHeaderSize; pos < size;) {
    MemoSlotHead head;
    in.seekg(static_cast<std::streamoff>(pos));
    if (!in.read(reinterpret_cast<char*>(&head), sizeof head)) return false;
    out->push_back({pos, head});
    pos += sizeof head;
    for (int i = 0; i < 5; ++i) pos += static_cast<uint64_t>(head.record.imageSize[i]) + head.record.thumbSize[i];
    if (pos > size) return false;
  }
  return true;
}

bool WriteHeads(const std::string& file, const std::vector<std::pair<uint64_t, MemoSlotHead>>& heads) {
  const int fd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = true;
  for (const auto& [at, head] : heads)
    ok = ok && pwrite(fd, &head, sizeof head, static_cast<off_t>(at)) == static_cast<ssize_t>(sizeof head);
  // On the disk before the timed synchronisation, whose flushes would write them too.
  ok = fsync(fd) == 0 && ok;
  close(fd);
  return ok;
}

template <size_t N>
std::string Utf8(const char16_t (&text)[N]) {
  return ceplat::ToUtf8(std::u16string(text, std::find(text, text + N, u'\0')));
}

// The store copy with 100 posts marked and the rest synchronised, and the server's
// folder holding every post at its synchronised revision.
bool PrepareStore(SyncSize& s) {
  const std::string p = "p" + std::to_string(s.percent);
  std::filesystem::create_directories(g_root + "/UserData/" + p);
  s.file = g_root + "/UserData/" + p + "/Memo.bin";
  s.path = u"\\UserData\\" + ceplat::FromUtf8(p) + u"\\Memo.bin";
  std::error_code ec;
  std::filesystem::copy_file(s.tree + "/UserData/Memo/Memo.bin", s.file, ec);
  std::vector<std::pair<uint64_t, MemoSlotHead>> heads, live;
  if (ec || !ReadSlotHeads(s.file, &heads)) return false;
  for (const auto& h : heads)
    if (h.second.state == kMemoSlotLive) live.push_back(h);
  if (live.size() < kMarked) {
    std::fprintf(stderr, "bench_country_sync: %d %%: %zu posts, fewer than %zu\n", s.percent, live.size(), kMarked);
    return false;
  }
  s.posts = static_cast<uint32_t>(live.size());

  // The server's copy: every post at the revision the store holds now.
  nlohmann::json users;
  {
    std::ifstream in(SAMPLE_SERVER_DIR "/memos.json");
    const nlohmann::json sample = nlohmann::json::parse(in, nullptr, false);
    if (sample.is_discarded() || !sample.contains("users") || !sample["users"].contains(kAccount)) return false;
    users[kAccount] = sample["users"][kAccount];
  }
  nlohmann::json posts = nlohmann::json::array();
  for (const auto& [at, head] : live) {
    const MemoRecord& r = head.record;
    posts.push_back({{"id", r.memoId},
                     {"writer_no", users[kAccount]},
                     {"writer", Utf8(r.writer)},
                     {"at", {r.x / 360000.0, r.y / 360000.0}},
                     {"area", r.areaCode},
                     {"revision", r.revision},
                     {"icon", r.icon},
                     {"title", Utf8(r.title)},
                     {"body", Utf8(r.body)},
                     {"address", Utf8(r.address)}});
  }
  s.serverDir = g_root + "/server/" + p;
  std::filesystem::create_directories(s.serverDir);
  for (const auto& entry : std::filesystem::directory_iterator(SAMPLE_SERVER_DIR)) {
    // Its own posts; the map update's parcels are not asked for.
    if (entry.path().filename() == "memos.json" || entry.path().filename() == "mapupdate") continue;
    std::filesystem::create_symlink(entry.path(), s.serverDir + "/" + entry.path().filename().string(), ec);
    if (ec) return false;
  }
  std::ofstream(s.serverDir + "/memos.json") << nlohmann::json{{"users", users}, {"posts", posts}}.dump();

  // Every post synchronised; 100 spread over the file edited an hour later.
  for (auto& [at, head] : live) head.record.changed = 0;
  for (size_t i = 0; i < kMarked; ++i) {
    MemoSlotHead& head = live[i * live.size() / kMarked].second;
    head.record.changed = 1;
    head.record.revision += kEditedLater;
    s.marked.push_back(live[i * live.size() / kMarked]);
  }
  return WriteHeads(s.file, live);
}

// The store's posts: how many there are and how many are marked as changed.
void CountPosts(ZefMemoStore* store, uint32_t* posts, uint32_t* changed) {
  *posts = *changed = 0;
  // The distance view: every post, with its whole summary.
  const int32_t n = Z()->BuildMemoView(g_zef, store, 0, 0, 0, 0, 1);
  for (int32_t i = 0; i < n; ++i) {
    MemoSummary item{};
    if (Z()->MemoViewGo(g_zef, store, i, 1) != 1 || Z()->GetMemoViewItem(g_zef, store, &item, 1) != 1) continue;
    ++*posts;
    *changed += item.changed != 0;
  }
}

ZefMemoStore* OpenStore(const SyncSize& s) {
  ZefMemoStore* store = Z()->OpenMemoStore(g_zef, s.path.c_str());
  if (store != nullptr) Z()->AttachRemoteAccessToContent(g_zef, g_ra, store, nullptr);
  return store;
}

// A synchronisation that did what the data sets up: every post still there and none
// left to upload.
bool InStep(const SyncSize& s, ZefMemoStore* store) {
  uint32_t posts = 0, changed = 0;
  CountPosts(store, &posts, &changed);
  if (posts == s.posts && changed == 0) return true;
  std::fprintf(stderr, "bench_country_sync: %d %%: %u of %u posts after the synchronisation, %u still changed\n",
               s.percent, posts, s.posts, changed);
  return false;
}

std::string FromHex(const std::string& hex) {
  std::string out(hex.size() / 2, '\0');
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return out;
}

// One synchronisation against a server that logs its requests, which keeps the memo
// service's requests (the report and the 100 uploads) for the reference. Its store holds
// the marked posts at their newer revision but with the changed flag already 0: an
// upload body does not carry the flag, and the store leaves a flag that is 0 as it is,
// so this synchronisation sends the same bytes without rewriting the file for each
// upload.
bool CaptureRequests(SyncSize& s) {
  const std::string log = s.serverDir + ".log";
  std::vector<std::pair<uint64_t, MemoSlotHead>> unmarked = s.marked;
  for (auto& [at, head] : unmarked) head.record.changed = 0;
  ServerProcess server;
  uint32_t session = 0;
  if (!WriteHeads(s.file, unmarked) || !server.Start(s.serverDir, log) || (session = LogIn(server.port())) == 0)
    return false;
  ZefMemoStore* store = OpenStore(s);
  if (store == nullptr) return false;
  uint32_t posts = 0, changed = 0;
  CountPosts(store, &posts, &changed);
  uint8_t done = 0;
  const int32_t result = posts == s.posts && changed == 0 ? Z()->SyncMemos(g_zef, store, session, &done) : 0;
  const bool inStep = result == 1 && done == 1 && InStep(s, store);
  Z()->CloseMemoStore(g_zef, store);
  server.Stop();
  if (!inStep) {
    std::fprintf(stderr, "bench_country_sync: %d %%: %u posts, %u changed; synchronisation %d\n", s.percent, posts,
                 changed, result);
    return false;
  }
  std::ifstream in(log);
  size_t uploads = 0;
  for (std::string line; std::getline(in, line);) {
    const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded() || j.value("service", "") != "KAV01") continue;
    const std::string message = j.value("message", "");
    if (message != "MME04" && message != "MME11") {
      std::fprintf(stderr, "bench_country_sync: %d %%: the synchronisation sent %s\n", s.percent, message.c_str());
      return false;
    }
    uploads += message == "MME11";
    s.requests.push_back(FromHex(j.value("body_hex", "")));
  }
  if (uploads != kMarked || s.requests.size() != kMarked + 1) {
    std::fprintf(stderr, "bench_country_sync: %d %%: %zu uploads in %zu requests\n", s.percent, uploads,
                 s.requests.size());
    return false;
  }
  return true;
}

void Fail(benchmark::State& state, const char* what) {
  state.SkipWithError(what);
  std::fprintf(stderr, "bench_country_sync: %s\n", what);
}

// One synchronisation from the store with `heads` written in (`changed` posts marked)
// against a server started anew: its seconds, and its peak heap into *peak; negative,
// with the reason in *error, when it could not run or did not bring the store in step.
double TimedSync(SyncSize& s, ServerProcess& server, const std::vector<std::pair<uint64_t, MemoSlotHead>>& heads,
                 uint32_t changed, int64_t* peak, const char** error) {
  uint32_t session = 0;
  if (!WriteHeads(s.file, heads) || !server.Start(s.serverDir) || (session = LogIn(server.port())) == 0) {
    *error = "the server did not start or refused the login";
    return -1;
  }
  ZefMemoStore* store = OpenStore(s);
  if (store == nullptr) {
    *error = "the memo store does not open";
    return -1;
  }
  uint32_t posts = 0, marked = 0;
  CountPosts(store, &posts, &marked);
  if (posts != s.posts || marked != changed) {
    Z()->CloseMemoStore(g_zef, store);
    *error = "the store does not hold its posts with the marks set";
    return -1;
  }
  uint8_t done = 0;
  const int64_t before = g_heap.load();
  g_peak = before;
  const auto t0 = Clock::now();
  const int32_t result = Z()->SyncMemos(g_zef, store, session, &done);
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  *peak = std::max<int64_t>(*peak, g_peak.load() - before);
  const bool inStep = result == 1 && done == 1 && InStep(s, store);
  Z()->CloseMemoStore(g_zef, store);
  if (!inStep) {
    *error = "the synchronisation failed or left posts out of step";
    return -1;
  }
  return seconds;
}

void MemoSync(benchmark::State& state, SyncSize& s) {
  ServerProcess server;
  int64_t peak = 0, unflaggedPeak = 0;
  double syncSeconds = 0, unflaggedSeconds = 0, plainSeconds = 0;
  std::vector<std::pair<uint64_t, MemoSlotHead>> unflagged = s.marked;
  for (auto& [at, head] : unflagged) head.record.changed = 0;
  const char* error = nullptr;
  std::string reply;
  for (auto _ : state) {
    const double seconds = TimedSync(s, server, s.marked, kMarked, &peak, &error);
    if (seconds < 0) return Fail(state, error);
    state.SetIterationTime(seconds);
    syncSeconds += seconds;

    // The same synchronisation with the 100 changed flags already 0: the same requests,
    // and the store leaves each flag as it is instead of writing the post again.
    const double unflaggedSync = TimedSync(s, server, unflagged, 0, &unflaggedPeak, &error);
    if (unflaggedSync < 0) return Fail(state, error);
    unflaggedSeconds += unflaggedSync;

    // The reference: the same requests, the session of a new login written in.
    uint32_t session = 0;
    if (!server.Start(s.serverDir) || (session = LogIn(server.port())) == 0)
      return Fail(state, "the server did not start again");
    std::vector<std::string> requests;
    for (std::string body : s.requests) {
      std::memcpy(body.data() + 6, &session, 4);
      requests.push_back(benchvokl::VoklRequest(body, "KAV01"));
    }
    const auto t1 = Clock::now();
    bool ok = true;
    for (const std::string& request : requests) ok = ok && PlainExchange(server.port(), request, &reply);
    plainSeconds += std::chrono::duration<double>(Clock::now() - t1).count();
    if (!ok) return Fail(state, "the plain client's exchange failed");
  }
  server.Stop();
  const double n = static_cast<double>(state.iterations());
  state.counters["posts"] = s.posts;
  state.counters["uploads"] = kMarked;
  state.counters["peak_heap"] = static_cast<double>(peak);
  state.counters["plain_ms"] = plainSeconds / n * 1e3;
  state.counters["unflagged_ms"] = unflaggedSeconds / n * 1e3;
  state.counters["ratio_vs_socket"] = plainSeconds > 0 ? syncSeconds / plainSeconds : 0;
  state.counters["unflagged_ratio_vs_socket"] = plainSeconds > 0 ? unflaggedSeconds / plainSeconds : 0;
}

// The device root's folders, the program's libraries linked in, and the interface table
// showing Ethernet up.
bool PrepareDevice() {
  std::filesystem::create_directories(g_root + "/Tovira");
  std::error_code ec;
  for (const char* f : {"ZEF.so", "Relavo.so", "libceplat.so"}) {
    std::filesystem::create_symlink(std::string(TOVIRA_PROGRAM_DIR) + "/" + f, g_root + "/Tovira/" + f, ec);
    if (ec) return false;
  }
  return benchvokl::ShowInterfaces(g_root, "1 24 5\n2 6 5\n");
}

bool Prepare() {
  if (!PrepareDevice()) return false;
  g_zefModule = mModule::Load(u"\\Tovira\\ZEF.dll");
  g_raModule = mModule::Load(u"\\Tovira\\Relavo.dll");
  if (g_zefModule == nullptr || g_raModule == nullptr) return false;
  g_zef = reinterpret_cast<ZefModule*>(g_zefModule->interface);
  g_ra = g_raModule->interface;
  if (R()->Init(g_ra, RA_MODE_PROGRAM, 0) != 1) return false;
  for (const BigdataTree& t : BigdataTrees("bench_country_sync")) {
    SyncSize s{t.percent, t.tree};
    if (!PrepareStore(s) || !CaptureRequests(s)) {
      std::fprintf(stderr, "bench_country_sync: the %d %% store cannot be prepared\n", t.percent);
      return false;
    }
    g_sizes.push_back(std::move(s));
  }
  for (size_t i = 0; i < g_sizes.size(); ++i) {
    benchmark::RegisterBenchmark(("BM_MemoSync/p" + std::to_string(g_sizes[i].percent)).c_str(),
                                 [i](benchmark::State& state) { MemoSync(state, g_sizes[i]); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  return !g_sizes.empty();
}

void Finish() {
  if (g_ra != nullptr) R()->Term(g_ra);
  if (g_raModule != nullptr) mModule::Unload(g_raModule);
  if (g_zefModule != nullptr) mModule::Unload(g_zefModule);
}

}  // namespace

int main(int argc, char** argv) {
  // Growth: each larger size against the smallest.
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"BM_MemoSync/p10/manual_time", "BM_MemoSync/p1/manual_time"},
      {"BM_MemoSync/p100/manual_time", "BM_MemoSync/p1/manual_time"}};
  return RunInTemporaryDeviceRoot(&argc, argv, "bench_country_sync", &g_root, Prepare, pairs, Finish);
}
