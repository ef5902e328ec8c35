// The memo requests and the synchronisation through ZEF.so and Relavo.so against the
// test server's sample mode, with user "hong" logged in: the map list around the
// program's default centre and its second page, a Korean keyword search, a long
// Korean comment posted and listed, a sample post with three pictures downloaded,
// and a synchronisation round trip between a device store and the server's posts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/MapMath.h"
#include "ceplat/Text.h"
#include "tests/remote/RaTestSupport.h"
#include "tests/zef/ZefTestSupport.h"

namespace {

const std::string kSampleServer = std::string(TOVIRA_TESTBIN_DIR) + "/../sample/server";
constexpr char kMemoFile[] = "UserData/Memo/Memo.bin";
constexpr int32_t kCentreX = 45728050;  // the program's default map centre
constexpr int32_t kCentreY = 13504710;
// A rectangle as the lists screen sends (smaller) whose posts fill more than one page
// and less than two.
constexpr int32_t kHalf = 1500;
constexpr uint32_t kHongFirst = 1767000001;  // hong's sample posts on the server
constexpr uint32_t kHongSecond = 1767000002;
constexpr uint32_t kHongSecondRevision = 1767200000;
constexpr size_t kChangedAt = offsetof(MemoRecord, changed);

std::string Cp949(const std::u16string& text) { return ceplat::ToCp949(text); }
std::string Field(const std::string& text, size_t size) {
  std::string f = text.substr(0, size);
  f.resize(size, '\0');
  return f;
}
bool IsJpeg(const uint8_t* bytes, size_t size) { return size > 4 && bytes[0] == 0xFF && bytes[1] == 0xD8; }

// Metres between two map points (1/360000 degree) on a local flat approximation.
double Metres(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const double latitude = (static_cast<double>(y1) + y2) / 2 / 360000.0 * M_PI / 180.0;
  const double dx = (static_cast<double>(x2) - x1) / 360000.0 * 111320.0 * std::cos(latitude);
  const double dy = (static_cast<double>(y2) - y1) / 360000.0 * 110940.0;
  return std::sqrt(dx * dx + dy * dy);
}

// The memo as both directions carry it: the 91-byte record (name field left zero),
// title, body and address with their zero bytes, the size pairs and the pictures.
std::string WireMemo(const MemoRecord& r, const std::vector<std::string>& pictures) {
  const std::string title = Cp949(r.title) + '\0', body = Cp949(r.body) + '\0', address = Cp949(r.address) + '\0';
  std::string w(91, '\0');
  w[0] = 3;
  w.replace(1, 4, Le32(r.memoId));
  w.replace(26, 4, Le32(static_cast<uint32_t>(r.x)));
  w.replace(30, 4, Le32(static_cast<uint32_t>(r.y)));
  w.replace(34, 4, Le32(r.areaCode));
  w.replace(38, 4, Le32(r.revision));
  w[42] = static_cast<char>(r.icon);
  const std::string phone = Cp949(r.phone);
  w.replace(43, phone.size(), phone);
  w[84] = static_cast<char>(r.period);
  w[85] = static_cast<char>(r.visibility);
  w[86] = static_cast<char>(title.size());
  w.replace(87, 2, Le16(static_cast<uint16_t>(body.size())));
  w[89] = static_cast<char>(address.size());
  w[90] = static_cast<char>(pictures.size() / 2);
  w += title + body + address;
  for (size_t i = 0; i < pictures.size(); i += 2) w += Le32(pictures[i].size()) + Le32(pictures[i + 1].size());
  for (const std::string& p : pictures) w += p;
  return w;
}

std::vector<std::string> PicturesOf(const MemoRecordBuffer& b) {
  std::vector<std::string> out;
  for (int i = 0; i < b.record.pictureCount; ++i) {
    out.push_back(Bytes(b.images[i], b.record.imageSize[i]));
    out.push_back(Bytes(b.thumbs[i], b.record.thumbSize[i]));
  }
  return out;
}

size_t SlotStart(const std::string& file, uint32_t id) {
  size_t pos = 12;
  while (pos + sizeof(MemoSlotHead) <= file.size()) {
    MemoSlotHead head;
    std::memcpy(&head, file.data() + pos, sizeof(head));
    if (head.record.memoId == id) return pos;
    pos += sizeof(head);
    for (int i = 0; i < 5; ++i) pos += head.record.imageSize[i] + head.record.thumbSize[i];
  }
  ADD_FAILURE() << "no slot " << id;
  return 0;
}

class MemoSampleTest : public RaTest {
 protected:
  void SetUp() override {
    RaTest::SetUp();
    ASSERT_TRUE(zef_.ok());
    ServeSample(kSampleServer, {"KAV01", "KAV07"});
    session_ = LogIn("hong", "hong1234");
    ASSERT_NE(session_, 0u);
    std::filesystem::create_directories(env_.Native("UserData/Memo"));
    store_ = Open();
    ASSERT_NE(store_, nullptr);
  }
  void TearDown() override {
    if (store_ != nullptr) z()->CloseMemoStore(m(), store_);
  }

  ZefModule* m() { return zef_.module(); }
  const ZefOps* z() { return zef_.ops(); }

  ZefMemoStore* Open() {
    ZefMemoStore* store = z()->OpenMemoStore(m(), u"\\UserData\\Memo\\Memo.bin");
    if (store != nullptr) z()->AttachRemoteAccessToContent(m(), ra_.object(), store, nullptr);
    return store;
  }

  // The server's copy of one of hong's posts as "MME13" answers it, the memo after
  // the 12-byte head; empty when refused.
  std::string ServerCopy(uint32_t id) {
    const std::string reply = Ask(
        std::string("MME13\1", 6) + Le32(session_) + Le16(1) + std::string(1, '\1') + std::string(3, '\0') + Le32(id),
        "KAV01");
    if (reply.size() < 12 || reply[5] != 0) return {};
    return reply.substr(12);
  }

  std::vector<MemoSummary> ServerList(int type) {
    std::vector<MemoSummary> out;
    for (int32_t i = 0; z()->ServerMemoListGo(m(), store_, i, type) == 1; ++i) {
      MemoSummary s{};
      EXPECT_EQ(z()->GetServerMemoListItem(m(), store_, &s, type), 1);
      out.push_back(s);
    }
    return out;
  }

  // Reads a stored memo; pictures copied out and freed.
  bool Read(ZefMemoStore* store, uint32_t id, MemoRecord* record, std::vector<std::string>* pictures) {
    MemoRecordBuffer b{};
    if (z()->ReadMemo(m(), store, id, &b) != 1) return false;
    *record = b.record;
    *pictures = PicturesOf(b);
    FreeReadPictures(&b);
    return true;
  }

  ZefLibrary zef_{env_};
  ZefMemoStore* store_ = nullptr;
  uint32_t session_ = 0;
};

TEST_F(MemoSampleTest, MapListAroundTheDefaultCentreFillsAPageThenAppendsTheRest) {
  auto request = std::make_unique<uint8_t[]>(41);
  std::memset(request.get(), 0, 41);
  std::memcpy(&request[6], &session_, 4);
  std::memcpy(&request[10], &kCentreX, 4);
  std::memcpy(&request[14], &kCentreY, 4);
  // The rectangle: west, north, east, south.
  const int32_t area[4] = {kCentreX - kHalf, kCentreY + kHalf, kCentreX + kHalf, kCentreY - kHalf};
  std::memcpy(&request[18], area, sizeof area);
  request[35] = 30;
  request[36] = 1;
  int32_t count = -1, total = -1;
  ASSERT_EQ(z()->RequestMapMemos(m(), store_, 0, 0, 0, 0, session_, 1, request.get(), &count, &total), 1);
  EXPECT_EQ(count, 30);
  ASSERT_GT(total, 30);  // the sample puts more posts than one page in the rectangle
  ASSERT_EQ(ServerList(1).size(), 30u);

  request[36] = 2;
  ASSERT_EQ(z()->RequestMoreMapMemos(m(), store_, 0, 0, 0, 0, 0, 1, request.get(), &count), 1);
  EXPECT_EQ(count, total);
  const std::vector<MemoSummary> list = ServerList(1);
  ASSERT_EQ(static_cast<int32_t>(list.size()), total);
  std::set<uint32_t> ids;
  for (size_t i = 0; i < list.size(); ++i) {
    const MemoSummary& s = list[i];  // packed: its fields are read by value
    const uint32_t id = s.memoId, distance = s.distance;
    SCOPED_TRACE(id);
    EXPECT_TRUE(ids.insert(id).second);
    // The server chooses and orders by its flat approximation; the device measures with
    // the map's own distance, which differs from it by a few per cent.
    const double metres = Metres(kCentreX, kCentreY, s.x, s.y);
    EXPECT_LE(std::abs(s.x - kCentreX), kHalf);
    EXPECT_LE(std::abs(s.y - kCentreY), kHalf);
    MapPoint centre{kCentreX, kCentreY}, at{s.x, s.y};
    EXPECT_EQ(distance, static_cast<uint32_t>(MapDistance(&centre, &at) / 1000));
    EXPECT_NEAR(distance, metres, 5 + metres * 0.03);
    if (i > 0) {
      EXPECT_GE(metres + 1, Metres(kCentreX, kCentreY, list[i - 1].x, list[i - 1].y));  // nearest first
    }
    EXPECT_NE(s.title[0], 0);
    EXPECT_NE(s.writer[0], 0);
  }
}

TEST_F(MemoSampleTest, KoreanTitleWordFindsThePostsHoldingIt) {
  auto request = std::make_unique<uint8_t[]>(24);
  std::memset(request.get(), 0, 24);
  std::memcpy(&request[6], &session_, 4);
  std::memcpy(&request[10], &kCentreX, 4);
  std::memcpy(&request[14], &kCentreY, 4);
  request[21] = 30;
  request[22] = 1;
  int32_t count = -1, total = -1;
  ASSERT_EQ(z()->SearchServerMemos(m(), store_, u"도산공원", request.get(), &count, &total), 1);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(total, 4);
  std::set<uint32_t> ids;
  for (const MemoSummary& s : ServerList(1)) {
    const uint32_t id = s.memoId;  // packed: read by value
    ids.insert(id);
    EXPECT_EQ(std::u16string(s.title).rfind(u"도산공원", 0), 0u) << id;
  }
  EXPECT_EQ(ids, (std::set<uint32_t>{3000007, 3000022, 3000037, 3000052}));

  // A word no post holds empties the list.
  ASSERT_EQ(z()->SearchServerMemos(m(), store_, u"없는말", request.get(), &count, &total), 1);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(ServerList(1).empty());
}

TEST_F(MemoSampleTest, LongKoreanCommentIsPostedAndListedWhole) {
  constexpr uint32_t kWriter = 1005, kId = 3000004;
  const std::u16string text(150, u'댓');
  CommentPostRequest post{};
  post.writer = kWriter;
  post.memoId = kId;
  post.sessionNumber = session_;
  post.time = 1767400000;
  post.text = text.c_str();
  ASSERT_EQ(z()->SendMemoText(m(), store_, &post), 1);

  auto request = std::make_unique<uint8_t[]>(24);
  std::memset(request.get(), 0, 24);
  // The comment request: 6 session, 10 writer, 14 memo id.
  std::memcpy(&request[6], &session_, 4);
  std::memcpy(&request[10], &kWriter, 4);
  std::memcpy(&request[14], &kId, 4);
  uint8_t head[21];
  int32_t count = -1;
  ASSERT_EQ(z()->RequestComments(m(), store_, request.get(), head, &count), 1);
  ASSERT_GE(count, 1);
  EXPECT_EQ(Word(Bytes(head, 21), 10), kId);
  ASSERT_EQ(z()->CommentListLast(m(), store_), 1);
  CommentRecord c{};
  ASSERT_EQ(z()->GetComment(m(), store_, &c), 1);
  EXPECT_EQ(std::u16string(c.text), text);
  EXPECT_EQ(std::u16string(c.writer), u"홍길동");
  EXPECT_EQ(c.id2, 1001u);  // hong's user number
  EXPECT_EQ(c.blobSize, 0u);
  delete[] c.blob;
}

TEST_F(MemoSampleTest, DownloadOfASamplePostFillsRecordAndThreePictures) {
  constexpr uint32_t kWriter = 1005, kId = 3000004;  // the sample post with three pictures
  MemoRecordBuffer b{};
  ASSERT_EQ(z()->DownloadMemo(m(), store_, kWriter, kId, &b), 1);
  EXPECT_EQ(b.record.memoId, kId);
  EXPECT_EQ(std::u16string(b.record.title), u"압구정로데오 공사");
  ASSERT_EQ(b.record.pictureCount, 3);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    if (i < 3) {
      ASSERT_NE(b.images[i], nullptr);
      ASSERT_NE(b.thumbs[i], nullptr);
      EXPECT_TRUE(IsJpeg(b.images[i], b.record.imageSize[i]));
      EXPECT_TRUE(IsJpeg(b.thumbs[i], b.record.thumbSize[i]));
    } else {
      EXPECT_EQ(b.images[i], nullptr);
      EXPECT_EQ(b.record.imageSize[i], 0u);
    }
  }
  EXPECT_NE(Bytes(b.images[0], b.record.imageSize[0]), Bytes(b.images[1], b.record.imageSize[1]));
  FreeReadPictures(&b);
}

// The device holds a new post with two pictures, a changed post, a slot deleted here
// that the server also holds, an unchanged post, and an older version of hong's second
// sample post; the server holds its newer version and hong's first sample post, which
// the device never had.
TEST_F(MemoSampleTest, SyncRoundTripThenNothingLeftToDo) {
  constexpr uint32_t kNew = 900001, kChanged = 900002, kDeleted = 900003, kUnchanged = 900004;
  TestMemo older(kHongSecond, 45700000, 13500000, u"예전 드라이브", 1, 50, 20);
  older.buffer.record.revision = kHongSecondRevision - 100000;
  TestMemo changed(kChanged, 45710000, 13510000, u"고칠 글");
  TestMemo deleted(kDeleted, 45720000, 13520000, u"지울 글");
  TestMemo unchanged(kUnchanged, 45730000, 13530000, u"그대로 둘 글");
  for (TestMemo* memo : {&older, &changed, &deleted, &unchanged})
    ASSERT_EQ(z()->AddMemo(m(), store_, &memo->buffer), 1);
  // An earlier synchronisation put these three on the server.
  for (uint32_t id : {kChanged, kDeleted, kUnchanged}) ASSERT_EQ(z()->UploadMemo(m(), store_, session_, id), 1);
  changed.buffer.record.revision += 500;
  TestMemo::SetText(changed.buffer.record.title, 51, u"고친 글");
  TestMemo::SetText(changed.buffer.record.body, 301, u"본문도 고쳤어요");
  ASSERT_EQ(z()->UpdateMemo(m(), store_, &changed.buffer), 1);
  ASSERT_EQ(z()->DeleteMemo(m(), store_, kDeleted), 1);
  TestMemo fresh(kNew, 45740000, 13540000, u"새 글 사진 둘", 2, 300, 40);
  ASSERT_EQ(z()->AddMemo(m(), store_, &fresh.buffer), 1);
  z()->CloseMemoStore(m(), store_);
  store_ = nullptr;
  // The older version came down in that synchronisation too: its changed flag is 0.
  std::string file = env_.ReadFile(kMemoFile);
  file[SlotStart(file, kHongSecond) + kChangedAt] = 0;
  env_.WriteFile(kMemoFile, file);
  std::vector<uint32_t> ids;
  ASSERT_TRUE(SlotIds(file, &ids));
  ASSERT_EQ(ids, (std::vector<uint32_t>{kHongSecond, kChanged, kDeleted, kUnchanged, kNew}));

  store_ = Open();
  ASSERT_NE(store_, nullptr);
  std::map<uint32_t, std::pair<MemoRecord, std::vector<std::string>>> before;
  for (uint32_t id : {kNew, kChanged, kUnchanged}) ASSERT_TRUE(Read(store_, id, &before[id].first, &before[id].second));
  const std::string expectedServerSecond = ServerCopy(kHongSecond), expectedServerFirst = ServerCopy(kHongFirst);
  ASSERT_FALSE(expectedServerSecond.empty());
  ASSERT_FALSE(expectedServerFirst.empty());
  const size_t sentBefore = server_->Requests().size();

  uint8_t done = 0;
  ASSERT_EQ(z()->SyncMemos(m(), store_, session_, &done), 1);
  EXPECT_EQ(done, 1);
  std::vector<tovira_test::RecordedRequest> requests = server_->Requests();
  std::vector<std::string> codes;
  for (size_t i = sentBefore; i < requests.size(); ++i) codes.push_back(requests[i].message);
  EXPECT_EQ(codes, (std::vector<std::string>{"MME04", "MME11", "MME11", "MME13", "MME13"}));

  // The server holds the new and the changed post byte for byte (its copy carries the
  // writer's name in the record's name field).
  for (uint32_t id : {kNew, kChanged}) {
    SCOPED_TRACE(id);
    std::string copy = ServerCopy(id);
    ASSERT_GE(copy.size(), 91u);
    EXPECT_EQ(copy.substr(5, 21), Field(Cp949(u"홍길동"), 21));
    copy.replace(5, 21, std::string(21, '\0'));
    EXPECT_EQ(copy, WireMemo(before[id].first, before[id].second));
  }
  EXPECT_TRUE(ServerCopy(kDeleted).empty());

  // Memo.bin: the newer version in place, hong's first post appended, the deleted slot
  // gone, every changed flag 0; what was uploaded is unchanged.
  z()->CloseMemoStore(m(), store_);
  const std::string after = env_.ReadFile(kMemoFile);
  ASSERT_TRUE(SlotIds(after, &ids));
  EXPECT_EQ(ids, (std::vector<uint32_t>{kHongSecond, kChanged, kUnchanged, kNew, kHongFirst}));
  store_ = Open();
  ASSERT_NE(store_, nullptr);
  for (uint32_t id : {kHongSecond, kChanged, kUnchanged, kNew, kHongFirst}) {
    SCOPED_TRACE(id);
    MemoRecord r;
    std::vector<std::string> pictures;
    ASSERT_TRUE(Read(store_, id, &r, &pictures));
    EXPECT_EQ(r.changed, 0);
    if (before.count(id)) {
      MemoRecord was = before[id].first;
      was.changed = 0;
      EXPECT_EQ(Bytes(&r, sizeof r), Bytes(&was, sizeof was));
      EXPECT_EQ(pictures, before[id].second);
    } else {
      // A downloaded post is what the server sends, apart from the name field.
      std::string wire = id == kHongSecond ? expectedServerSecond : expectedServerFirst;
      wire.replace(5, 21, std::string(21, '\0'));
      EXPECT_EQ(WireMemo(r, pictures), wire);
    }
  }

  // In step now: a second synchronisation sends only the report and changes nothing.
  done = 0;
  const size_t sent = server_->Requests().size();
  ASSERT_EQ(z()->SyncMemos(m(), store_, session_, &done), 1);
  EXPECT_EQ(done, 1);
  requests = server_->Requests();
  ASSERT_EQ(requests.size(), sent + 1);
  EXPECT_EQ(requests.back().message, "MME04");
  z()->CloseMemoStore(m(), store_);
  store_ = nullptr;
  EXPECT_EQ(env_.ReadFile(kMemoFile), after);
}

}  // namespace
