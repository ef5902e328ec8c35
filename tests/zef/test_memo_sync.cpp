// The memo synchronisation through ZEF.so and Relavo.so against a scripted memo
// service: the round trip, then one table of faults from the same start (network
// faults per request, a failing file step at every step, the process ended after
// every step). After each fault Memo.bin still holds every live post it held before.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ceplat/Text.h"
#include "tests/remote/RaTestSupport.h"
#include "tests/zef/ZefTestSupport.h"

namespace {

using tovira_test::Reply;
using tovira_test::TestServer;

constexpr uint32_t kSession = 7001;
constexpr char kFolder[] = "UserData/Memo";
constexpr char kMemoFile[] = "UserData/Memo/Memo.bin";
constexpr char kTempFile[] = "UserData/Memo/tmpMemo.bin";
// The record stands at the start of its slot, so this offset can be added directly to a slot's
// position in the file.
constexpr size_t kChangedAt = offsetof(MemoRecord, changed);
// Used where a request fails on the network and the exact code is not part of what is being
// checked.
constexpr int kAnyFailure = INT_MIN;  // any result but 1

// A CP949 text with its zero byte.
std::string Cp949z(const char16_t* text) { return ceplat::ToCp949(text) + std::string(1, '\0'); }

// The memo layout both directions share: the 91-byte record, title, body and address
// with their zero bytes, the size pairs and the pictures.
std::string WireMemo(uint8_t first, const MemoRecord& r, const std::vector<std::string>& pictures) {
  std::string title = Cp949z(r.title), body = Cp949z(r.body), address = Cp949z(r.address);
  // Starts from zeros, so the places not set below, such as bytes 5 to 25, are sent as 0.
  std::string w(91, '\0');
  w[0] = static_cast<char>(first);
  w.replace(1, 4, Le32(r.memoId));
  w.replace(26, 4, Le32(static_cast<uint32_t>(r.x)));
  w.replace(30, 4, Le32(static_cast<uint32_t>(r.y)));
  w.replace(34, 4, Le32(r.areaCode));
  w.replace(38, 4, Le32(r.revision));
  w[42] = static_cast<char>(r.icon);
  std::string phone = ceplat::ToCp949(r.phone);
  // The phone text is copied without a terminator; the zeros already in the field up to byte 84
  // end it.
  w.replace(43, phone.size(), phone);
  w[84] = static_cast<char>(r.period);
  w[85] = static_cast<char>(r.visibility);
  // The three text lengths include the zero byte. One byte is enough for title and address, at
  // most 50 characters of two bytes each plus the zero, but a body of up to 300 characters needs
  // two.
  w[86] = static_cast<char>(title.size());
  w.replace(87, 2, Le16(static_cast<uint16_t>(body.size())));
  w[89] = static_cast<char>(address.size());
  // The list holds an image and a thumbnail per picture, so the picture count is half its length.
  w[90] = static_cast<char>(pictures.size() / 2);
  w += title + body + address;
  // The sizes of all the pictures come before the first picture byte, so a reader knows where each
  // one ends.
  for (size_t i = 0; i < pictures.size(); i += 2) w += Le32(pictures[i].size()) + Le32(pictures[i + 1].size());
  for (const std::string& p : pictures) w += p;
  return w;
}

// Lists image then thumbnail for each picture, the order that WireMemo and PostOf expect.
std::vector<std::string> PicturesOf(const TestMemo& m) {
  std::vector<std::string> out;
  for (int i = 0; i < m.buffer.record.pictureCount; ++i) {
    out.push_back(Bytes(m.images[i].data(), m.images[i].size()));
    out.push_back(Bytes(m.thumbs[i].data(), m.thumbs[i].size()));
  }
  return out;
}

// A post as the test compares it: the record (changed flag apart) and every picture.
struct Post {
  std::string bytes;
  uint8_t changed = 0;
  // The flag is left out of the comparison because an upload clears it without changing the post;
  // tests that care look at it separately.
  bool operator==(const Post& o) const { return bytes == o.bytes; }
};

Post PostOf(const MemoRecord& record, const std::vector<std::string>& pictures) {
  MemoRecord r = record;
  // Cleared in a copy, so that the compared bytes do not depend on the flag while its real value
  // is still kept beside them.
  r.changed = 0;
  Post p{Bytes(&r, sizeof(r)), record.changed};
  // Ten places are written whatever the number of pictures, each closed by a bar. A memo without
  // pictures ends in ten bars, and a picture that moved to another place changes the text.
  for (size_t i = 0; i < 10; ++i) p.bytes += (i < pictures.size() ? pictures[i] : std::string()) + "|";
  return p;
}

// What the scripted memo service answers, chosen per test case.
struct Service {
  std::mutex mu;
  std::string report;                           // the "MME04" reply
  std::map<uint32_t, std::string> downloads;    // "MME13" reply per memo id
  std::map<uint32_t, std::string> uploadReply;  // "MME11" reply per memo id (default: accepted)
  std::map<uint32_t, std::string> uploaded;     // what the server holds from "MME11", by id
};

class MemoSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetInterfaces(env_, "1 24 5\n2 6 5\n");
    ASSERT_TRUE(lib_.ok());
    ASSERT_NE(ra_.object(), nullptr);
    ASSERT_EQ(ra_.Init(RA_MODE_PROGRAM, 0), 1);
    // The server must be up and known to the client before a synchronisation, and BuildStart fills
    // the replies that its handlers will look up.
    StartServer();
    BuildStart();
  }
  // Takes the file fault hook out even if a test stopped early, so it cannot reach the next test.
  void TearDown() override { FaultPlan::Remove(); }

  ZefModule* m() { return lib_.module(); }
  const ZefOps* z() { return lib_.ops(); }

  // Called again for each fault case. The new server has its own port, an empty request log and
  // none of the faults scripted for the previous one, while the replies in service_ carry over.
  void StartServer() {
    tovira_test::ServerOptions options;
    options.lifetimeMs = 600000;
    options.idleMs = 20000;
    options.maxConnections = 1 << 20;
    server_ = std::make_unique<TestServer>(options);
    ASSERT_TRUE(server_->Start());
    // Has to come after Start, since the port is not known before. It also undoes a case that
    // pointed the client at another port.
    ASSERT_EQ(ra_.SetServer(u"127.0.0.1", server_->port()), 1);
    // Closing after each reply spares the client's wait for more of it.
    Reply close;
    close.useHandlerBody = true;
    close.closeAfterReply = true;
    server_->Script("KAV01", "*", close);
    // The handlers hold a shared pointer of their own, so the replies live as long as any server
    // that uses them.
    auto service = service_;
    server_->Handle("KAV01", "MME04", [service](const tovira_test::RecordedRequest&, tovira_test::SampleState&) {
      std::lock_guard<std::mutex> lock(service->mu);
      return service->report;
    });
    server_->Handle("KAV01", "MME11", [service](const tovira_test::RecordedRequest& rq, tovira_test::SampleState&) {
      std::lock_guard<std::mutex> lock(service->mu);
      // The upload body has a 16-byte head (code and mode 6, session 4, count 2, four zeros) and
      // then the memo, whose first byte comes before the id. The id is therefore at 17.
      uint32_t id = Word(rq.body, 17);
      // A scripted answer is returned without recording the upload, so uploaded lists just the
      // memos that the service accepted.
      auto custom = service->uploadReply.find(id);
      if (custom != service->uploadReply.end()) return custom->second;
      service->uploaded[id] = rq.body;
      return std::string("MME11\0", 6);
    });
    server_->Handle("KAV01", "MME13", [service](const tovira_test::RecordedRequest& rq, tovira_test::SampleState&) {
      std::lock_guard<std::mutex> lock(service->mu);
      // In a download request the id is the last word of a 20-byte body and starts at 16.
      auto it = service->downloads.find(Word(rq.body, 16));
      // For an id without a reply the answer is a bare 12-byte head with status 0 and an item
      // count of 0.
      return it != service->downloads.end() ? it->second : std::string("MME13\0\0\0\0\0\0\0", 12);
    });
  }

  // The start of every case: a new post with two pictures (101), a changed post
  // (102), a deleted slot (103), an unchanged post (104) and a post the server holds
  // a newer version of (105). The server lists 101 and 102 for upload, 105 and the
  // user's post written elsewhere (201) for download, and 103 for removal.
  void BuildStart() {
    std::filesystem::create_directories(env_.Native(kFolder));
    ZefMemoStore* store = Open();
    ASSERT_NE(store, nullptr);
    for (TestMemo* memo : {&m101_, &m102_, &m103_, &m104_, &m105_})
      ASSERT_EQ(z()->AddMemo(m(), store, &memo->buffer), 1);
    // The deleted slot stays in the file with state 2, so the report can tell the server about it.
    ASSERT_EQ(z()->DeleteMemo(m(), store, 103), 1);
    // Closed before the file is edited from outside, so no open store holds an index or a copy of
    // the old bytes.
    z()->CloseMemoStore(m(), store);
    // 104 and 105 were uploaded by an earlier synchronisation.
    std::string file = env_.ReadFile(kMemoFile);
    // AddMemo marks each memo as changed, so the flags of the two uploaded ones are cleared
    // directly in the file.
    for (uint32_t id : {104u, 105u}) file[SlotStart(file, id) + kChangedAt] = 0;
    m104_.buffer.record.changed = 0;
    m105_.buffer.record.changed = 0;
    env_.WriteFile(kMemoFile, file);
    // The bytes every run starts from; Sync writes them back before it opens the store.
    start_ = file;
    // 103 is left out because it is already deleted and nothing has to preserve it.
    for (TestMemo* memo : {&m101_, &m102_, &m104_, &m105_})
      before_[memo->buffer.record.memoId] = PostOf(memo->buffer.record, PicturesOf(*memo));

    server105_ = ServerVersion(105, u"고친 제목", 1);
    server201_ = ServerVersion(201, u"다른 기기의 글", 2);
    std::lock_guard<std::mutex> lock(service_->mu);
    // The five lists are new posts to upload, changed posts to upload, held posts to download,
    // unheld posts to download, and posts to remove. The upload of the changed post 102 travels in
    // the first list here, and the second is empty.
    service_->report = ReportReply({101, 102}, {}, {105}, {201}, {103});
    service_->downloads[105] = DownloadReply({server105_.wire});
    service_->downloads[201] = DownloadReply({server201_.wire});
  }

  // Walks the slots by their picture sizes until the id matches. There is no check for the end of
  // the file, so the id must be present.
  static size_t SlotStart(const std::string& file, uint32_t id) {
    size_t pos = 12;
    for (;;) {
      MemoSlotHead head;
      std::memcpy(&head, file.data() + pos, sizeof(head));
      if (head.record.memoId == id) return pos;
      pos += sizeof(head);
      for (int i = 0; i < 5; ++i) pos += head.record.imageSize[i] + head.record.thumbSize[i];
    }
  }

  struct ServerMemo {
    std::string wire;
    Post post;  // as the device stores it
  };
  // Builds the reply bytes and the expected stored post from one record, so a field lost between
  // the wire and the file shows up as a difference.
  static ServerMemo ServerVersion(uint32_t id, const char16_t* title, int pictures) {
    MemoRecord r;
    // Zeroing the whole structure also sets any gaps between fields, which matters because posts
    // are compared as raw bytes.
    std::memset(&r, 0, sizeof(r));
    r.memoId = id;
    r.x = 4500000 + static_cast<int32_t>(id);
    r.y = 1950000;
    r.areaCode = 11680000;
    r.revision = 5000 + id;
    r.icon = 7;
    r.period = 2;
    r.visibility = 1;
    TestMemo::SetText(r.title, 51, title);
    TestMemo::SetText(r.body, 301, u"서버에서 고친 본문 text");
    TestMemo::SetText(r.address, 51, u"서울 강남구");
    TestMemo::SetText(r.phone, 16, u"0212345678");
    std::vector<std::string> pics;
    for (int i = 0; i < pictures; ++i) {
      // Image i and its thumbnail use pattern numbers 2i and 2i + 1, so no two pictures of a memo
      // share their content.
      std::vector<uint8_t> image = TestMemo::Pattern(id, 2 * i, 300 + i), thumb = TestMemo::Pattern(id, 2 * i + 1, 40);
      pics.push_back(Bytes(image.data(), image.size()));
      pics.push_back(Bytes(thumb.data(), thumb.size()));
      r.imageSize[i] = static_cast<uint32_t>(image.size());
      r.thumbSize[i] = static_cast<uint32_t>(thumb.size());
    }
    r.pictureCount = static_cast<uint8_t>(pictures);
    // The leading byte of a downloaded memo is 0 here, whereas an uploaded one carries 3.
    return ServerMemo{WireMemo(0, r, pics), PostOf(r, pics)};
  }

  // The head holds five 16-bit counts and four zeros, 6 + 10 + 4 = 20 bytes, and then the ids in
  // one run. With the five ids of the start the reply has 40 bytes.
  static std::string ReportReply(std::vector<uint32_t> a, std::vector<uint32_t> b, std::vector<uint32_t> c,
                                 std::vector<uint32_t> d, std::vector<uint32_t> e) {
    std::string reply = std::string("MME04\0", 6);
    std::string ids;
    // The counts and the ids are collected in the same pass, so both follow the same list order
    // and a reader can split the run by the counts.
    for (auto* list : {&a, &b, &c, &d, &e}) {
      reply += Le16(static_cast<uint16_t>(list->size()));
      for (uint32_t id : *list) ids += Le32(id);
    }
    return reply + std::string(4, '\0') + ids;
  }
  // A 12-byte head, made of code and status, item count and four zeros, comes before the memos.
  static std::string DownloadReply(const std::vector<std::string>& items) {
    std::string reply = std::string("MME13\0", 6) + Le16(static_cast<uint16_t>(items.size())) + std::string(4, '\0');
    for (const std::string& item : items) reply += item;
    return reply;
  }

  ZefMemoStore* Open() {
    ZefMemoStore* store = z()->OpenMemoStore(m(), u"\\UserData\\Memo\\Memo.bin");
    // Without this step the store has no connection and the sync calls answer -2000, which
    // UploadAnswers checks with a store opened directly.
    if (store != nullptr) z()->AttachRemoteAccessToContent(m(), ra_.object(), store, nullptr);
    return store;
  }

  // Every live post of a store by id.
  std::map<uint32_t, Post> Posts(ZefMemoStore* store) {
    std::map<uint32_t, Post> out;
    int n = z()->BuildMemoView(m(), store, 0, 0, 0, 0, 2);
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(z()->MemoViewGo(m(), store, i, 2), 1);
      MemoAreaItem item{};
      EXPECT_EQ(z()->GetMemoViewItem(m(), store, &item, 2), 1);
      // Starts zeroed, so the later free finds null pointers if the read failed.
      MemoRecordBuffer b{};
      EXPECT_EQ(z()->ReadMemo(m(), store, item.memoId, &b), 1);
      std::vector<std::string> pictures;
      for (int p = 0; p < b.record.pictureCount; ++p) {
        pictures.push_back(Bytes(b.images[p], b.record.imageSize[p]));
        pictures.push_back(Bytes(b.thumbs[p], b.record.thumbSize[p]));
      }
      out[item.memoId] = PostOf(b.record, pictures);
      FreeReadPictures(&b);
    }
    return out;
  }

  // Runs one synchronisation on a store opened on the start file.
  int Sync(uint8_t* done, const std::function<void()>& around = nullptr) {
    // Restores the start file, which makes each run independent of what the previous one left
    // behind.
    env_.WriteFile(kMemoFile, start_);
    ZefMemoStore* store = Open();
    EXPECT_NE(store, nullptr);
    // Runs after the open, so a fault plan installed here counts the steps of the synchronisation
    // and not those of loading the file.
    if (around) around();
    int result = z()->SyncMemos(m(), store, kSession, done);
    // Removed before the close and the checks, which need working file steps.
    FaultPlan::Remove();
    z()->CloseMemoStore(m(), store);
    return result;
  }

  // What every fault must leave: the file whole, every live post of the start (the
  // server's version where that download completed), and the done flag only on success.
  std::map<uint32_t, Post> CheckKept(int result, uint8_t done, bool inProcess) {
    std::vector<uint32_t> ids;
    // In the same process the file must consist of whole slots even before it is opened again.
    // After an ended process a partial slot at the end is allowed, and the open below has to deal
    // with it.
    if (inProcess) EXPECT_TRUE(SlotIds(env_.ReadFile(kMemoFile), &ids)) << "partial slot in Memo.bin";
    // The flag must agree with the result; a run that failed half way may not report itself as
    // done.
    EXPECT_EQ(done, result == 1 ? 1 : 0);
    // The check goes through a normal reopen, as the next start of the program would, and this
    // also has to clear away a leftover work file.
    ZefMemoStore* store = Open();
    EXPECT_NE(store, nullptr);
    if (store == nullptr) return {};
    std::map<uint32_t, Post> now = Posts(store);
    z()->CloseMemoStore(m(), store);
    EXPECT_FALSE(FileExists(env_, kTempFile));
    EXPECT_TRUE(SlotIds(env_.ReadFile(kMemoFile), &ids));
    for (uint32_t id : {101u, 102u, 104u, 105u}) {
      EXPECT_TRUE(now.count(id)) << "post " << id << " lost";
      if (now.count(id) == 0) continue;
      // Post 105 may be the old or the new version depending on how far the run got, but not a
      // mixture. The other three must be exactly as they were.
      EXPECT_TRUE(now[id] == before_[id] || (id == 105 && now[id] == server105_.post)) << "post " << id << " changed";
    }
    // The downloaded post may be missing after a fault, but if it is there it must be complete.
    if (now.count(201)) EXPECT_TRUE(now[201] == server201_.post);
    if (result == 1) {
      EXPECT_TRUE(now[105] == server105_.post);
      // After success the removed post must have left the file entirely; a slot with state 2 would
      // still be counted here.
      EXPECT_EQ(std::count(ids.begin(), ids.end(), 103u), 0);
    }
    return now;
  }

  // The expected upload: a head for one memo, then the memo itself with the leading byte 3.
  std::string UploadBody(const TestMemo& memo) {
    MemoRecord r = memo.buffer.record;
    return std::string("MME11\1", 6) + Le32(kSession) + Le16(1) + std::string(4, '\0') +
           WireMemo(3, r, PicturesOf(memo));
  }

  // ra_ and lib_ are built from env_, so it stands first and is destroyed after them.
  DeviceTree env_;
  Ra ra_{env_};
  ZefLibrary lib_{env_};
  std::unique_ptr<TestServer> server_;
  std::shared_ptr<Service> service_ = std::make_shared<Service>();
  TestMemo m101_{101, 4500100, 1950100, u"새 글 사진 둘", 2, 200, 30};
  TestMemo m102_{102, 4500200, 1950200, u"changed post"};
  TestMemo m103_{103, 4500300, 1950300, u"deleted here and there"};
  TestMemo m104_{104, 4500400, 1950400, u"unchanged"};
  TestMemo m105_{105, 4500500, 1950500, u"old version", 1};
  std::string start_;
  std::map<uint32_t, Post> before_;
  ServerMemo server105_, server201_;
};

TEST_F(MemoSyncTest, RoundTripThenNothingLeftToDo) {
  uint8_t done = 0;
  ASSERT_EQ(Sync(&done), 1);
  EXPECT_EQ(done, 1);

  std::vector<tovira_test::RecordedRequest> requests = server_->Requests();
  std::vector<std::string> codes;
  for (const auto& rq : requests) codes.push_back(rq.message);
  // The report comes first because its answer decides the rest. The uploads follow, then the
  // downloads, with one request per memo.
  EXPECT_EQ(codes, (std::vector<std::string>{"MME04", "MME11", "MME11", "MME13", "MME13"}));
  // The report: every slot in file order, the deleted one with state 2.
  const std::string& report = requests[0].body;
  // A 16-byte head and five entries of 9 bytes, namely id, revision and state, make 61 bytes.
  ASSERT_EQ(report.size(), 16u + 9 * 5);
  EXPECT_EQ(report.substr(0, 16), std::string("MME04\1", 6) + Le32(kSession) + Le16(5) + std::string(4, '\0'));
  for (uint32_t i = 0; i < 5; ++i) {
    // The memos in the order they were added, which is the slot order; index 2 is the deleted post
    // 103.
    const TestMemo& memo = *std::vector<const TestMemo*>{&m101_, &m102_, &m103_, &m104_, &m105_}[i];
    EXPECT_EQ(report.substr(16 + 9 * i, 9),
              Le32(memo.buffer.record.memoId) + Le32(memo.buffer.record.revision) + std::string(1, i == 2 ? 2 : 1));
  }
  // The server holds the new and the changed post byte for byte.
  EXPECT_EQ(service_->uploaded[101], UploadBody(m101_));
  EXPECT_EQ(service_->uploaded[102], UploadBody(m102_));
  // Requests 3 and 4 are the two downloads. Each asks for a single memo, so a fault in one leaves
  // the other usable.
  for (int i : {3, 4}) {
    EXPECT_EQ(requests[i].body.size(), 20u);
    EXPECT_EQ(requests[i].body.substr(6, 7), Le32(kSession) + Le16(1) + std::string(1, '\1'));
  }
  EXPECT_EQ(Word(requests[3].body, 16), 105u);
  EXPECT_EQ(Word(requests[4].body, 16), 201u);

  // Memo.bin: 105 replaced in place, 201 appended, 103 gone, every changed flag 0.
  const std::string after = env_.ReadFile(kMemoFile);
  std::vector<uint32_t> ids;
  ASSERT_TRUE(SlotIds(after, &ids));
  EXPECT_EQ(ids, (std::vector<uint32_t>{101, 102, 104, 105, 201}));
  ZefMemoStore* store = Open();
  std::map<uint32_t, Post> posts = Posts(store);
  EXPECT_TRUE(posts[101] == before_[101]);
  EXPECT_TRUE(posts[102] == before_[102]);
  EXPECT_TRUE(posts[104] == before_[104]);
  EXPECT_TRUE(posts[105] == server105_.post);
  EXPECT_TRUE(posts[201] == server201_.post);
  // The uploaded posts had their flag cleared and the downloaded ones are stored without it, so
  // none would be taken for a local change.
  for (const auto& [id, post] : posts) EXPECT_EQ(post.changed, 0) << id;

  // In step now: a second synchronisation sends only the report and changes nothing.
  {
    std::lock_guard<std::mutex> lock(service_->mu);
    service_->report = ReportReply({}, {}, {}, {}, {});
  }
  // Reset first, because it still holds 1 from the first run and would otherwise prove nothing.
  done = 0;
  EXPECT_EQ(z()->SyncMemos(m(), store, kSession, &done), 1);
  EXPECT_EQ(done, 1);
  z()->CloseMemoStore(m(), store);
  EXPECT_EQ(server_->Requests().size(), requests.size() + 1);
  EXPECT_EQ(server_->Requests().back().message, "MME04");
  // Nothing to transfer means nothing to write, so the file stays the same byte for byte.
  EXPECT_EQ(env_.ReadFile(kMemoFile), after);
}

TEST_F(MemoSyncTest, UploadAnswers) {
  ZefMemoStore* store = Open();
  ASSERT_EQ(z()->UploadMemo(m(), store, kSession, 102), 1);
  // An accepted upload clears the flag in the store, and reading the post back shows it.
  EXPECT_EQ(Posts(store)[102].changed, 0);
  EXPECT_EQ(z()->UploadMemo(m(), store, kSession, 999), 0);  // not held: nothing sent
  // The one request is the upload of 102; the unknown id was turned down before anything went out.
  EXPECT_EQ(server_->Requests().size(), 1u);
  // Refused, or answered too short: -17 and the memo stays marked.
  for (const std::string& reply : {std::string("MME11\3", 6), std::string("MME11")}) {
    {
      std::lock_guard<std::mutex> lock(service_->mu);
      service_->uploadReply[101] = reply;
    }
    EXPECT_EQ(z()->UploadMemo(m(), store, kSession, 101), -17);
    EXPECT_EQ(Posts(store)[101].changed, 1);
  }
  z()->CloseMemoStore(m(), store);
  // Opened without the connection that the fixture's Open attaches.
  ZefMemoStore* bare = z()->OpenMemoStore(m(), u"\\UserData\\Memo\\Memo.bin");
  uint8_t done = 0;
  EXPECT_EQ(z()->UploadMemo(m(), bare, kSession, 101), -2000);
  EXPECT_EQ(z()->SyncMemos(m(), bare, kSession, &done), -2000);
  EXPECT_EQ(z()->SyncMemos(m(), nullptr, kSession, &done), -2000);
  z()->CloseMemoStore(m(), bare);
}

// A memo saved again while its upload was on the way keeps its mark.
TEST_F(MemoSyncTest, MemoSavedDuringItsUploadStaysMarked) {
  ZefMemoStore* store = Open();
  TestMemo edited = m102_;
  edited.SetPictures(0, 0, 0);
  // The new revision makes the stored memo differ from the one already sent.
  edited.buffer.record.revision += 10;
  // The handler runs while UploadMemo waits for its reply, which places the edit exactly between
  // sending and the answer. If the store were locked during the wait, the update could not finish.
  server_->Handle("KAV01", "MME11", [&](const tovira_test::RecordedRequest&, tovira_test::SampleState&) {
    EXPECT_EQ(z()->UpdateMemo(m(), store, &edited.buffer), 1);  // the store is not locked meanwhile
    return std::string("MME11\0", 6);
  });
  ASSERT_EQ(z()->UploadMemo(m(), store, kSession, 102), 1);
  // The server accepted the older content, so clearing the flag would keep the edit from being
  // sent later.
  EXPECT_EQ(Posts(store)[102].changed, 1);
  z()->CloseMemoStore(m(), store);
}

// One row of the fault table: how to bring the fault about, and how far the run is expected to
// get.
struct FaultCase {
  const char* name;
  std::function<void(MemoSyncTest&, TestServer&, Service&)> set;
  int result;  // kAnyFailure: any result but 1
  // True once the report has been processed, since post 103 leaves the file before the first
  // upload is made.
  bool removed;
  bool downloaded;  // the post written elsewhere (201) arrived
};

TEST_F(MemoSyncTest, FaultsKeepEveryLocalPost) {
  auto script = [](TestServer& s, const char* code, Reply r) {
    // The body still comes from the normal handler; the script adds just the fault in how it is
    // delivered.
    r.useHandlerBody = true;
    s.Script("KAV01", code, r);
  };
  auto closeAt = [](int64_t bytes) {
    // Cuts the connection after this many reply bytes. 14 ends the report inside its counts, 3
    // ends an upload answer inside its code, and 0 sends nothing.
    Reply r;
    r.closeAfterBytes = bytes;
    return r;
  };
  auto statusOf = [](std::string reply, char status) {
    // Byte 5, right after the five-letter code, is the status in all three replies.
    reply[5] = status;
    return reply;
  };
  const std::string report = service_->report;
  const std::string item201 = service_->downloads[201];
  // The report must have its exact length, while an extra byte is accepted after an upload or
  // download answer. A second download with a bad status or a short item is skipped and the run
  // still gives 1, but one shorter than its head gives -17. That last literal becomes five
  // characters, because the conversion to a string stops at the zero byte.
  const FaultCase cases[] = {
      {"MME04 refused connect",
       [this](auto&, auto&, auto&) {
         // Static, so the port stays reserved and refusing after this function has returned.
         static tovira_test::RefusingPort refusing;
         ra_.SetServer(u"127.0.0.1", refusing.port());
       },
       kAnyFailure, false, false},
      {"MME04 closed before the reply", [&](auto&, auto& s, auto&) { script(s, "MME04", closeAt(0)); }, kAnyFailure,
       false},
      {"MME04 cut", [&](auto&, auto& s, auto&) { script(s, "MME04", closeAt(14)); }, kAnyFailure, false, false},
      {"MME04 status", [&](auto&, auto&, Service& v) { v.report = statusOf(report, 1); }, -17, false, false},
      {"MME04 one byte long", [&](auto&, auto&, Service& v) { v.report = report + '\0'; }, -17, false, false},
      {"MME04 one byte short", [&](auto&, auto&, Service& v) { v.report = report.substr(0, report.size() - 1); }, -17,
       false, false},
      {"MME04 silent",
       [&](auto&, TestServer& s, auto&) {
         // Shortens the client's wait for the silent server; the loop sets the count back to 1000
         // after each run.
         ra_.SetResponseWaitCount(1);
         Reply r;
         r.silent = true;
         script(s, "MME04", r);
       },
       kAnyFailure, false, false},
      {"first MME11 closed before the reply", [&](auto&, auto& s, auto&) { script(s, "MME11", closeAt(0)); },
       kAnyFailure, true, false},
      {"first MME11 cut", [&](auto&, auto& s, auto&) { script(s, "MME11", closeAt(3)); }, kAnyFailure, true, false},
      {"first MME11 short", [&](auto&, auto&, Service& v) { v.uploadReply[101] = "MME11"; }, -17, true, false},
      {"second MME11 status", [&](auto&, auto&, Service& v) { v.uploadReply[102] = std::string("MME11\2", 6); }, -17,
       true, false},
      {"second MME11 one byte long",
       [&](auto&, auto&, Service& v) { v.uploadReply[102] = std::string("MME11\0\0", 7); }, 1, true, true},
      {"first MME13 closed before the reply", [&](auto&, auto& s, auto&) { script(s, "MME13", closeAt(0)); },
       kAnyFailure, true, false},
      {"first MME13 cut", [&](auto&, auto& s, auto&) { script(s, "MME13", closeAt(200)); }, kAnyFailure, true, false},
      {"second MME13 status", [&](auto&, auto&, Service& v) { v.downloads[201] = statusOf(item201, 1); }, 1, true,
       false},
      {"second MME13 one byte short",
       [&](auto&, auto&, Service& v) { v.downloads[201] = item201.substr(0, item201.size() - 1); }, 1, true, false},
      {"second MME13 one byte long", [&](auto&, auto&, Service& v) { v.downloads[201] = item201 + '\0'; }, 1, true,
       true},
      {"second MME13 under its head", [&](auto&, auto&, Service& v) { v.downloads[201] = "MME13\0"; }, -17, true,
       false},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    StartServer();  // a fresh script for each case
    Service& v = *service_;
    {
      std::lock_guard<std::mutex> lock(v.mu);
      // Restores the replies that a case may have changed. The one for 105 is not touched by any
      // case and needs no reset.
      v.report = report;
      v.uploadReply.clear();
      v.downloads[201] = item201;
      // Comes after the reset and the new server, so the case's fault is the last setting made.
      c.set(*this, *server_, v);
    }
    uint8_t done = 0;
    int result = Sync(&done);
    ra_.SetResponseWaitCount(1000);
    if (c.result == kAnyFailure) {
      EXPECT_NE(result, 1);
    } else {
      EXPECT_EQ(result, c.result);
    }
    std::map<uint32_t, Post> now = CheckKept(result, done, true);
    std::vector<uint32_t> ids;
    // Read after CheckKept has opened and closed the store, so these are the slots that remain
    // once a reopen has tidied up.
    SlotIds(env_.ReadFile(kMemoFile), &ids);
    // A fault in the report must leave the deleted slot where it is, because the server's answer
    // has not been understood and the deletion may still have to be reported.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 103u), c.removed ? 0 : 1);
    EXPECT_EQ(now.count(201), c.downloaded ? 1u : 0u);
  }
}

TEST_F(MemoSyncTest, FailingFileStepsKeepEveryLocalPost) {
  // A plan without a failing step only counts. This first run gives the number of file steps in a
  // successful synchronisation.
  FaultPlan counter;
  uint8_t done = 0;
  ASSERT_EQ(Sync(&done, [&] { counter.Install(); }), 1);
  const int steps = counter.steps;
  // Guards the loop: with no steps reported it would run zero times and pass without testing
  // anything.
  ASSERT_GT(steps, 20) << "the file layer reports too few steps to the fault hook";
  for (int k = 1; k <= steps; ++k) {
    SCOPED_TRACE("failing step " + std::to_string(k) + " of " + std::to_string(steps));
    FaultPlan plan;
    // Exactly one step fails per run, so each place where the file is read or written gets its
    // turn.
    plan.failAt = k;
    done = 0;
    // The run may still return 1 if the failing step was one it could do without, so the result is
    // not fixed here; CheckKept judges by whatever came back.
    int result = Sync(&done, [&] { plan.Install(); });
    std::map<uint32_t, Post> now = CheckKept(result, done, true);
    if (result == 1) EXPECT_EQ(now.count(201), 1u);  // a download that could not be stored fails the run
  }
}

TEST_F(MemoSyncTest, EndedProcessKeepsEveryLocalPost) {
  FaultPlan counter;
  uint8_t done = 0;
  ASSERT_EQ(Sync(&done, [&] { counter.Install(); }), 1);
  const int steps = counter.steps;
  for (int k = 1; k <= steps; ++k) {
    SCOPED_TRACE("stopping after step " + std::to_string(k) + " of " + std::to_string(steps));
    // Sync is not used in the child, so the start file is put back here before the fork.
    env_.WriteFile(kMemoFile, start_);
    // The child gets its own copy of the store's memory but shares the files, so ending it leaves
    // on disk just what was written by then. The server's threads remain in the parent and answer
    // the child over the connection.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ZefMemoStore* store = Open();
      // Installed after the open, so step k is the same step that the counting run saw.
      FaultPlan plan;
      plan.exitAfter = k;
      plan.Install();
      uint8_t childDone = 0;
      z()->SyncMemos(m(), store, kSession, &childDone);
      // Leaves at once without running destructors or the rest of the test program, which belong
      // to the parent. It is reached if the plan did not end the process earlier.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child that crashed would be reported here and not pass as a planned stop.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The child's result is lost with it, so 0 and 0 are passed in, which leaves out the checks
    // that hold after success.
    CheckKept(0, 0, false);
  }
}

}  // namespace
