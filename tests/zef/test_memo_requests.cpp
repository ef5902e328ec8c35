// The memo server requests through ZEF.so's table, on a store whose remote-access
// object is Relavo.so talking to the scripted test server on 127.0.0.1: the bodies
// sent, the lists, previews, downloads and comments read from the replies, and
// damaged replies.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/MapMath.h"
#include "ceplat/Text.h"
#include "tests/remote/RaTestSupport.h"
#include "tests/zef/ZefTestSupport.h"

namespace {

using tovira_test::Reply;

// The store file path as the module receives it, with device-style backslashes. SetUp creates the
// matching folder through env_ before it opens the store with this path.
constexpr const char16_t* kMemoPath = u"\\UserData\\Memo\\Memo.bin";
// The result the tests expect for a reply that arrived but is too short or has lengths that don't
// fit. It differs from -2000 (no store or no remote-access object) and from 0 (a missing caller
// buffer or an unsupported list type).
constexpr int32_t kBadReply = -17;

// ---- little-endian reply writers

void Put16(std::string& s, uint16_t v) {
  // Low byte first: 0x1234 becomes 34 12. The cast keeps the low eight bits, so the first byte
  // needs no mask.
  s.push_back(static_cast<char>(v));
  s.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}
// `text` in a field of `size` bytes, zero-padded (cut when longer).
void PutField(std::string& s, const std::string& text, size_t size) {
  // Text of `size` bytes or more fills the field and leaves no terminating zero. A 23-byte name in
  // a 21-byte field therefore ends in its 21st text byte, and the reader has to stop at the
  // field's end rather than at a zero.
  std::string field = text.substr(0, size);
  field.resize(size, '\0');
  s += field;
}
std::string Cp949(const std::u16string& text) { return ceplat::ToCp949(text); }

// The distance a list item should carry, from the same MapDistance the expected values rely on, in
// thousandths of its result. Negative results give 0, and the integer division also turns anything
// below 1000 into 0, so a test that wants a real value needs points far enough apart.
uint32_t Distance(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  MapPoint a{x1, y1}, b{x2, y2};
  int32_t d = MapDistance(&a, &b);
  return d > 0 ? static_cast<uint32_t>(d / 1000) : 0;
}

// A reply head: code, status, then zeros up to `size` bytes.
std::string Head(const char* code, size_t size, uint8_t status = 0) {
  // Takes exactly five code characters. The resize can also shrink: a size of 0 drops even the
  // code and status, which the minimum-length test uses to make an empty reply.
  std::string s(code, 5);
  s.push_back(static_cast<char>(status));
  s.resize(size, '\0');
  return s;
}
// Overwrites two bytes in place and doesn't grow the string, so the head must already have its
// full size when a count or total is set.
void Set16(std::string& s, size_t at, uint16_t v) {
  s[at] = static_cast<char>(v);
  s[at + 1] = static_cast<char>(v >> 8);
}

// One memo list item: the 51-byte part and the title bytes (length as given).
struct ListItem {
  // The defaults make a valid item, so a test changes just the field it is about. The user number
  // 7, revision 1234 and the other values are the ones the field-by-field checks of the map list
  // expect back.
  uint32_t user = 7;
  uint32_t id = 1;
  int32_t x = 45700000;
  int32_t y = 13500000;
  std::string name = "writer";
  uint32_t area = 11110000;
  uint8_t icon = 4;
  uint32_t revision = 1234;
  uint8_t counter1 = 2, counter2 = 3, kind = 2;
  std::string title = "title";
  int titleLength = -1;  // -1: the title's size

  // Writes the fields in wire order without padding: four words (16), name (21), area (4), icon
  // (1), revision (4), three single bytes (3) and the title length (2) make 51 bytes before the
  // title.
  std::string Bytes() const {
    std::string s;
    Put32(s, user);
    Put32(s, id);
    Put32(s, static_cast<uint32_t>(x));
    Put32(s, static_cast<uint32_t>(y));
    PutField(s, name, 21);
    Put32(s, area);
    s.push_back(static_cast<char>(icon));
    Put32(s, revision);
    s.push_back(static_cast<char>(counter1));
    s.push_back(static_cast<char>(counter2));
    s.push_back(static_cast<char>(kind));
    // The length is written apart from the title bytes, so the two can disagree. With titleLength
    // 0xFFFF the item claims 65535 title bytes while just those of `title` follow.
    Put16(s, static_cast<uint16_t>(titleLength < 0 ? title.size() : titleLength));
    return s + title;
  }
};

// Items with ids first, first + 1, ... spread east of (x, y).
std::string Items(uint32_t first, int count, int32_t x = 45700000, int32_t y = 13500000) {
  // Items differ in id, x and title, so a test can tell which one it got and whether an index
  // slipped. With a one-digit id the title "post 1" has 6 bytes and the whole item 57, a size the
  // cut-item cases build on.
  std::string s;
  for (int i = 0; i < count; ++i) {
    ListItem item;
    item.id = first + i;
    item.x = x + 100 * i;
    item.y = y;
    item.title = "post " + std::to_string(first + i);
    s += item.Bytes();
  }
  return s;
}

// A list reply: head of `headSize` bytes with total and count at their offsets.
std::string ListReply(const char* code, size_t headSize, size_t totalAt, size_t countAt, uint16_t total, uint16_t count,
                      const std::string& items, uint8_t status = 0) {
  // The offsets are parameters because the replies differ: MME14 and MME12 hold the total at 6 and
  // the count at 8, MME01 has them the other way round, and MME18 uses 35 and 37. The count is not
  // derived from `items`, so a reply can claim more or fewer items than it carries.
  std::string s = Head(code, headSize, status);
  Set16(s, totalAt, total);
  Set16(s, countAt, count);
  return s + items;
}
std::string MapReply(uint16_t total, uint16_t count, const std::string& items, uint8_t status = 0) {
  return ListReply("MME14", 15, 6, 8, total, count, items, status);
}

// One comment item: 35-byte part, text bytes, blob bytes.
std::string Comment(uint32_t id1, uint32_t id2, const std::string& name, const std::string& text,
                    const std::string& blob, int textLength = -1, int64_t blobSize = -1) {
  // The fixed part is two ids (8), name (21), text length (2) and blob size (4), 35 bytes in all.
  // `blobSize` is 64 bits wide so that 0xFFFFFFFF can be passed as a real wire value and stays
  // distinct from -1, which means the blob's own size.
  std::string s;
  Put32(s, id1);
  Put32(s, id2);
  PutField(s, name, 21);
  Put16(s, static_cast<uint16_t>(textLength < 0 ? text.size() : textLength));
  Put32(s, static_cast<uint32_t>(blobSize < 0 ? blob.size() : blobSize));
  return s + text + blob;
}

// One downloaded memo: the 91-byte wire record, texts, size pairs, pictures.
struct WireMemo {
  uint32_t id = 501;
  int32_t x = 45710000, y = 13510000;
  uint32_t area = 11140000, revision = 777;
  uint8_t icon = 6, period = 2, visibility = 1;
  std::string phone = "010-1234-5678";
  std::string title = "title", body = "body", address = "address";
  std::vector<std::pair<std::string, std::string>> pictures;  // image, thumbnail
  int pictureCount = -1;                                      // -1: the pictures' count

  // Builds the record in wire order. The lengths sit near its end: title at byte 86, body at 87
  // and 88, address at 89 and the picture count at 90, which gives 91 bytes. The damaged-reply
  // test patches these offsets directly, so a change in the order here must be carried over there.
  std::string Bytes() const {
    std::string s(1, '\0');
    Put32(s, id);
    s.append(21, '\0');
    Put32(s, static_cast<uint32_t>(x));
    Put32(s, static_cast<uint32_t>(y));
    Put32(s, area);
    Put32(s, revision);
    s.push_back(static_cast<char>(icon));
    PutField(s, phone, 41);
    s.push_back(static_cast<char>(period));
    s.push_back(static_cast<char>(visibility));
    // Each text length counts the terminating zero, so "title" is sent as 6. Title and address
    // have one length byte and the body has two; a title or address of more than 254 bytes would
    // wrap its length.
    s.push_back(static_cast<char>(title.size() + 1));
    Put16(s, static_cast<uint16_t>(body.size() + 1));
    s.push_back(static_cast<char>(address.size() + 1));
    s.push_back(static_cast<char>(pictureCount < 0 ? pictures.size() : pictureCount));
    s += title + '\0' + body + '\0' + address + '\0';
    // The size pairs of all pictures come first and the picture bytes follow in a second pass,
    // image then thumbnail. A reader thus knows every size before the first picture byte, and one
    // wrong size shifts everything behind it.
    for (const auto& p : pictures) {
      Put32(s, static_cast<uint32_t>(p.first.size()));
      Put32(s, static_cast<uint32_t>(p.second.size()));
    }
    for (const auto& p : pictures) s += p.first + p.second;
    return s;
  }
};
std::string DownloadReply(const std::vector<WireMemo>& memos, int count = -1) {
  // The count sits at offset 6 of a 12-byte head. Passing `count` explicitly makes it disagree
  // with the records that follow, as in a count of 1 without any record.
  std::string s = Head("MME13", 12);
  Set16(s, 6, static_cast<uint16_t>(count < 0 ? memos.size() : count));
  for (const WireMemo& m : memos) s += m.Bytes();
  return s;
}

// The preview reply: 63-byte head, title, blob.
std::string PreviewReply(const std::string& name, const std::string& title, const std::string& blob) {
  // After the 6-byte code and status come four words, the name, area, icon, revision and two
  // counters, which puts the title length at byte 54, the blob size at 55 to 58 and four zero
  // bytes up to 63. Unlike in the download record, the title length doesn't count a terminating
  // zero, and none is sent.
  std::string s = Head("MME17", 6);
  Put32(s, 7);
  Put32(s, 501);
  Put32(s, 45700000);
  Put32(s, 13500000);
  PutField(s, name, 21);
  Put32(s, 11110000);
  s.push_back(5);
  Put32(s, 999);
  s.push_back(8);
  s.push_back(9);
  s.push_back(static_cast<char>(title.size()));
  Put32(s, static_cast<uint32_t>(blob.size()));
  s.append(4, '\0');
  return s + title + blob;
}

// Each test gets its own device tree, module, remote-access object and local server. The usual
// pattern is to script a reply with Answer, make the request through the table, then check the
// result, the outputs and the list walked back through the store. The store keeps its lists
// between requests, so a test can show that a later failure left them alone.
class MemoRequestTest : public ::testing::Test {
 protected:
  // The order matters: the folder exists before the store is opened, and the server is started
  // before its port is handed to the remote-access object. The attach comes last, as it needs both
  // the object and the open store; from then on the store's requests go to the test server.
  void SetUp() override {
    SetInterfaces(env_, "1 24 5\n2 6 5\n");
    ASSERT_TRUE(lib_.ok());
    ASSERT_NE(ra_.object(), nullptr);
    ASSERT_EQ(ra_.Init(RA_MODE_PROGRAM, 0), 1);
    std::filesystem::create_directories(env_.Native("UserData/Memo"));
    store_ = z()->OpenMemoStore(m(), kMemoPath);
    ASSERT_NE(store_, nullptr);
    tovira_test::ServerOptions options;
    options.lifetimeMs = 90000;
    options.idleMs = 20000;
    server_ = std::make_unique<tovira_test::TestServer>(options);
    ASSERT_TRUE(server_->Start());
    ASSERT_EQ(ra_.SetServer(u"127.0.0.1", server_->port()), 1);
    z()->AttachRemoteAccessToContent(m(), ra_.object(), store_, nullptr);
  }
  // Runs even when an ASSERT in SetUp stopped before the store was opened, hence the null check.
  // The store is closed here while lib_ is still alive, since closing it goes through the module's
  // table.
  void TearDown() override {
    if (store_ != nullptr) z()->CloseMemoStore(m(), store_);
  }

  ZefModule* m() { return lib_.module(); }
  const ZefOps* z() { return lib_.ops(); }
  // Scripts the reply for one message code of the service KAV01. It must be called before the
  // request it is meant for; it sends nothing itself.
  void Answer(const char* code, const std::string& body) {
    Reply r;
    r.body = body;
    server_->Script("KAV01", code, r);
  }
  void AnswerWith(const char* code, const Reply& r) { server_->Script("KAV01", code, r); }
  // The EXPECT doesn't end the function, so the empty case needs its own return value: back() on
  // an empty vector is undefined. The test then fails on the comparison instead of crashing.
  tovira_test::RecordedRequest Last() {
    auto requests = server_->Requests();
    EXPECT_FALSE(requests.empty());
    return requests.empty() ? tovira_test::RecordedRequest{} : requests.back();
  }
  // Memo ids of a server list (1 map/search, 3 user) walked by index through slot 245.
  std::vector<uint32_t> ListIds(int type) {
    std::vector<uint32_t> ids;
    // Go selects the entry and Get reads the selected one. The loop ends at the first index Go
    // doesn't accept, so the result also shows the list's length. Type 2 can't be read this way,
    // since its entries are MemoAreaItem records.
    for (int32_t i = 0; z()->ServerMemoListGo(m(), store_, i, type) == 1; ++i) {
      MemoSummary s;
      EXPECT_EQ(z()->GetServerMemoListItem(m(), store_, &s, type), 1);
      ids.push_back(s.memoId);
    }
    return ids;
  }
  MemoSummary ListItemAt(int type, int32_t index) {
    MemoSummary s{};
    EXPECT_EQ(z()->ServerMemoListGo(m(), store_, index, type), 1);
    EXPECT_EQ(z()->GetServerMemoListItem(m(), store_, &s, type), 1);
    return s;
  }
  // A map request buffer around (x, y) with page size and page number.
  static std::vector<uint8_t> MapRequest(int32_t x, int32_t y, uint8_t pageSize, uint8_t page) {
    // Bytes 0 to 5 stay zero because the request writes its code and byte 5 there. The query point
    // lies at offsets 10 and 14, which are not aligned for a 32-bit value, hence memcpy. The other
    // bytes get recognisable values.
    std::vector<uint8_t> b(41, 0);
    std::memcpy(&b[6], "\x11\x22\x33\x44", 4);
    std::memcpy(&b[10], &x, 4);
    std::memcpy(&b[14], &y, 4);
    for (int i = 18; i < 34; ++i) b[i] = static_cast<uint8_t>(i);
    b[34] = 0x5A;
    b[35] = pageSize;
    b[36] = page;
    for (int i = 37; i < 41; ++i) b[i] = 0xEE;  // set to zero in the body
    return b;
  }
  // A first page of list type 1. The bounds 1 to 4 and 0x99 don't appear in this type's body,
  // which comes from `request`; they are sent for type 2. The buffer is not const because the call
  // writes the code and byte 5 into it.
  int32_t MapMemos(std::vector<uint8_t>& request, int32_t* count, int32_t* total) {
    return z()->RequestMapMemos(m(), store_, 1, 2, 3, 4, 0x99, 1, request.data(), count, total);
  }
  // A following page is appended to the list, and `count` then gives the length of the whole list
  // rather than of the page. There is no total output here.
  int32_t MoreMapMemos(std::vector<uint8_t>& request, int32_t* count) {
    return z()->RequestMoreMapMemos(m(), store_, 0, 0, 0, 0, 0, 1, request.data(), count);
  }

  // Declared first because lib_ and ra_ are built from it. Members are destroyed in reverse order,
  // so the server goes before the remote-access object, and the device tree goes last.
  DeviceTree env_;
  ZefLibrary lib_{env_};
  Ra ra_{env_};
  std::unique_ptr<tovira_test::TestServer> server_;
  ZefMemoStore* store_ = nullptr;
};

// ---------------------------------------------------------------- bodies

TEST_F(MemoRequestTest, EachRequestSendsItsBodyToTheMemoService) {
  const std::string keyword = Cp949(u"서울 맛집");
  struct Case {
    const char* code;
    std::function<void()> call;
    std::string expected;
  };
  // Caller buffers on the heap at their exact sizes, so a read or write past them shows
  // under AddressSanitizer.
  auto filled = [](size_t size) {
    // Byte i holds 0x40 + i, so a byte in a sent body tells which offset of the caller's buffer it
    // came from. Byte 6, for example, is 0x46.
    auto b = std::make_unique<uint8_t[]>(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(0x40 + i);
    return b;
  };
  // The same pattern as `filled`, for the offsets from `from` up to but not including `size`.
  // counting(37, 6) is what a 41-byte buffer contributes to the map body: its bytes 6 to 36.
  auto counting = [](size_t size, size_t from) {
    std::string s;
    for (size_t i = from; i < size; ++i) s.push_back(static_cast<char>(0x40 + i));
    return s;
  };
  std::unique_ptr<uint8_t[]> map = filled(41), search = filled(24), searchKorean = filled(24), user = filled(20),
                             comments = filled(24), command = filled(26);
  std::u16string commentText = u"좋은 곳이네요";
  CommentPostRequest post{};
  post.writer = 0x01020304;
  post.memoId = 0x0A0B0C0D;
  post.sessionNumber = 7001;
  post.time = 1700000000;
  post.text = commentText.c_str();
  post.last = 0x55;
  int32_t count = 0, total = 0;
  uint8_t head[21];
  MemoPreview preview{};
  MemoRecordBuffer record{};
  // User number 7 and memo id 501 as two little-endian words: 0xF5 + 1 * 256 = 501.
  const uint8_t key[8] = {7, 0, 0, 0, 0xF5, 1, 0, 0};

  // 6 + 31 + 4 = 41 bytes. The last four are zero in the body although the caller's buffer holds
  // the pattern there, so the body has to be built in a copy.
  std::string mapBody = "MME14\x01" + counting(37, 6) + std::string(4, '\0');
  // The words don't follow the argument order: 0x99, the fifth of the numbers passed, goes out
  // first, then 1 to 4, then a zero word.
  std::string areaBody = "MME01\x01";
  for (uint32_t v : {0x99u, 1u, 2u, 3u, 4u, 0u}) Put32(areaBody, v);
  // Byte 23 is the keyword length, followed by four zero bytes, which makes a 28-byte head. An
  // empty keyword sends length 0 and no text, not even a terminating zero. The Korean keyword is 9
  // bytes in CP949, so its length byte is 10 and the zero is sent too.
  std::string searchBody = "MME12\x01" + counting(23, 6) + std::string(5, '\0');
  std::string searchKoreanBody =
      "MME12\x01" + counting(23, 6) + static_cast<char>(keyword.size() + 1) + std::string(4, '\0') + keyword + '\0';
  std::string userBody = "MME18\x01" + counting(16, 6) + std::string(4, '\0');
  std::string commentsBody = "MME16\x01" + counting(24, 6);
  // The key contains zero bytes, so its length of 8 is given explicitly; built as a C string it
  // would end after the 7.
  std::string previewBody = "MME17\x01" + std::string(reinterpret_cast<const char*>(key), 8) + std::string(4, '\0');
  std::string downloadBody = "MME13\x01";
  Put32(downloadBody, 7);
  Put16(downloadBody, 1);
  downloadBody.append(4, '\0');
  Put32(downloadBody, 501);
  const std::string text = Cp949(commentText);
  // The text length lands at bytes 22 and 23 and the `last` word at 24 to 27, ahead of the text
  // itself, which starts at 28. The length counts the terminating zero: 13 text bytes give 14.
  std::string postBody = "MME15\x01";
  for (uint32_t v : {0x01020304u, 0x0A0B0C0Du, 7001u, 1700000000u}) Put32(postBody, v);
  Put16(postBody, static_cast<uint16_t>(text.size() + 1));
  Put32(postBody, 0x55);
  postBody += text + '\0';
  std::string commandBody = "MME07\x01" + counting(26, 6);

  const Case cases[] = {
      {"MME14", [&] { z()->RequestMapMemos(m(), store_, 1, 2, 3, 4, 0x99, 1, map.get(), &count, &total); }, mapBody},
      {"MME01", [&] { z()->RequestMapMemos(m(), store_, 1, 2, 3, 4, 0x99, 2, nullptr, &count, &total); }, areaBody},
      {"MME12", [&] { z()->SearchServerMemos(m(), store_, u"", search.get(), &count, &total); }, searchBody},
      {"MME12", [&] { z()->SearchServerMemos(m(), store_, u"서울 맛집", searchKorean.get(), &count, &total); },
       searchKoreanBody},
      {"MME18", [&] { z()->RequestUserMemos(m(), store_, user.get(), 0, 0, &count, &total); }, userBody},
      {"MME16", [&] { z()->RequestComments(m(), store_, comments.get(), head, &count); }, commentsBody},
      {"MME17", [&] { z()->FetchMemoSummary(m(), store_, key, &preview); }, previewBody},
      {"MME13", [&] { z()->DownloadMemo(m(), store_, 7, 501, &record); }, downloadBody},
      {"MME15", [&] { z()->SendMemoText(m(), store_, &post); }, postBody},
      {"MME07", [&] { z()->SendMemoCommand(m(), store_, command.get()); }, commandBody},
  };
  // No replies are scripted and the results are ignored, because just the recorded request counts
  // here. Comparing the number of requests before and after shows that each call sent exactly one;
  // the ASSERT is needed because back() would otherwise show the previous case's request.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    size_t before = server_->Requests().size();
    c.call();
    auto requests = server_->Requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().service, "KAV01");
    EXPECT_EQ(requests.back().message, c.code);
    EXPECT_EQ(requests.back().body, c.expected);
  }
  // The caller's buffers get the code and byte 5 only.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(map.get()), 6), "MME14\x01");
  EXPECT_EQ(map[37], 0x40 + 37);
  EXPECT_EQ(search[23], 0x40 + 23);
  // Every exchange closed its connection.
  EXPECT_TRUE(server_->WaitForClosed(static_cast<int>(std::size(cases)), 10000));
}

// The wire length has 16 bits and counts the terminating zero, so at most 65534 text bytes fit.
// That is an even number, 32767 two-byte characters, so the cut of the 80000-byte text falls
// between characters. 150 characters give 300 + 1 = 301, and an empty text sends length 0 without
// a zero byte.
TEST_F(MemoRequestTest, LongCommentTextIsCutAtAWholeCharacterToFitItsLength) {
  struct Case {
    std::u16string text;
    std::string sent;  // after the 28-byte head
    uint16_t length;
  };
  const std::u16string korean150(150, u'가');
  const std::u16string huge(40000, u'가');  // 80000 bytes
  std::string hugeCut = Cp949(huge).substr(0, 65534);
  const Case cases[] = {
      {u"", "", 0},
      {korean150, Cp949(korean150) + '\0', 301},
      {huge, hugeCut + '\0', 65535},
  };
  for (const Case& c : cases) {
    CommentPostRequest post{};
    post.text = c.text.c_str();
    EXPECT_EQ(z()->SendMemoText(m(), store_, &post), 1);
    std::string body = Last().body;
    ASSERT_GE(body.size(), 28u);
    // The casts stop a byte of 0x80 or more from being sign-extended. The shift binds tighter than
    // the `|`, so this is low byte plus high byte times 256.
    EXPECT_EQ(static_cast<uint8_t>(body[22]) | static_cast<uint8_t>(body[23]) << 8, c.length);
    EXPECT_EQ(body.substr(28), c.sent);
  }
}

// ---------------------------------------------------------------- exchange

TEST_F(MemoRequestTest, ExchangeResultsWithoutObjectRefusedConnectAndClosedConnection) {
  int32_t count = 5, total = 5;
  auto request = MapRequest(45700000, 13500000, 30, 1);
  // A first page fills the list; failed requests must leave it.
  Answer("MME14", MapReply(3, 3, Items(1, 3)));
  ASSERT_EQ(MapMemos(request, &count, &total), 1);

  // The server closes the connection before sending any byte of the reply. The exact error isn't
  // fixed, only that it is negative. The count output is still set to 0 while the stored list
  // keeps its three entries, so a caller can't take the output for the list's length after a
  // failure.
  Reply closed;
  closed.closeAfterBytes = 0;
  AnswerWith("MME14", closed);
  int32_t r = MapMemos(request, &count, &total);
  EXPECT_LT(r, 0);
  EXPECT_NE(r, 1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ListIds(1), (std::vector<uint32_t>{1, 2, 3}));

  // Without a remote-access object nothing is sent.
  size_t sent = server_->Requests().size();
  z()->AttachRemoteAccessToContent(m(), nullptr, store_, nullptr);
  EXPECT_EQ(MapMemos(request, &count, &total), -2000);
  MemoPreview preview{};
  const uint8_t key[8] = {};
  EXPECT_EQ(z()->FetchMemoSummary(m(), store_, key, &preview), -2000);
  // A server that is gone refuses the connect: its result, nothing sent.
  z()->AttachRemoteAccessToContent(m(), ra_.object(), store_, nullptr);
  // The remote-access object keeps the address and port it was given, so the next request really
  // tries to connect and nothing listens there.
  server_->Stop();
  r = MapMemos(request, &count, &total);
  EXPECT_LT(r, 0);
  EXPECT_EQ(server_->Requests().size(), sent);
  EXPECT_EQ(ListIds(1), (std::vector<uint32_t>{1, 2, 3}));
  // No store: -2000.
  EXPECT_EQ(z()->RequestMapMemos(m(), nullptr, 0, 0, 0, 0, 0, 1, request.data(), &count, &total), -2000);
}

// These calls answer 0, which is neither success (1) nor an exchange error (negative). The
// remote-access object is attached and the server is running, so the empty request record shows
// that the arguments were turned down before any exchange.
TEST_F(MemoRequestTest, MissingCallerBuffersAndOtherListTypesSendNothing) {
  int32_t count = 9, total = 9;
  MemoPreview preview{};
  const uint8_t key[8] = {};
  const std::pair<const char*, std::function<int32_t()>> cases[] = {
      {"map list without a buffer",
       [&] { return z()->RequestMapMemos(m(), store_, 0, 0, 0, 0, 0, 1, nullptr, &count, &total); }},
      {"list type 3", [&] { return z()->RequestMapMemos(m(), store_, 0, 0, 0, 0, 0, 3, nullptr, &count, &total); }},
      {"next page of type 2",
       [&] {
         // The buffer is valid here, so it is the type that is turned down: the area list of type
         // 2 has no following pages.
         auto request = MapRequest(0, 0, 30, 2);
         return z()->RequestMoreMapMemos(m(), store_, 0, 0, 0, 0, 0, 2, request.data(), &count);
       }},
      {"search", [&] { return z()->SearchServerMemos(m(), store_, u"a", nullptr, &count, &total); }},
      {"user memos", [&] { return z()->RequestUserMemos(m(), store_, nullptr, 0, 0, &count, &total); }},
      {"comments", [&] { return z()->RequestComments(m(), store_, nullptr, nullptr, &count); }},
      {"preview without a key", [&] { return z()->FetchMemoSummary(m(), store_, nullptr, &preview); }},
      {"preview without a record", [&] { return z()->FetchMemoSummary(m(), store_, key, nullptr); }},
      {"download", [&] { return z()->DownloadMemo(m(), store_, 7, 501, nullptr); }},
      {"comment post", [&] { return z()->SendMemoText(m(), store_, nullptr); }},
      {"command", [&] { return z()->SendMemoCommand(m(), store_, nullptr); }},
  };
  for (const auto& [what, call] : cases) {
    SCOPED_TRACE(what);
    EXPECT_EQ(call(), 0);
  }
  // The list requests set their outputs to 0 first.
  EXPECT_EQ(count, 0);
  EXPECT_EQ(total, 0);
  EXPECT_TRUE(server_->Requests().empty());
}

// ---------------------------------------------------------------- lists

TEST_F(MemoRequestTest, MapListShortFirstPageThenAppendedPageKeepsEveryIndexReadable) {
  const int32_t qx = 45700000, qy = 13500000;
  auto request = MapRequest(qx, qy, 30, 1);
  int32_t count = -1, total = -1;
  Answer("MME14", MapReply(45, 20, Items(100, 20, qx + 5000, qy)));
  ASSERT_EQ(MapMemos(request, &count, &total), 1);
  EXPECT_EQ(count, 20);
  EXPECT_EQ(total, 45);

  request = MapRequest(qx, qy, 30, 2);
  Answer("MME14", MapReply(45, 25, Items(120, 25, qx + 5000 + 2000, qy)));
  ASSERT_EQ(MoreMapMemos(request, &count), 1);
  EXPECT_EQ(count, 45);
  std::vector<uint32_t> expected;
  for (uint32_t id = 100; id < 145; ++id) expected.push_back(id);
  EXPECT_EQ(ListIds(1), expected);

  // Index 44 is entry 24 of the second page, so its x is the page's start plus 24 * 100 = 2400.
  // The distance is measured from the query point in the request buffer, since MoreMapMemos passes
  // zeros for the bounds.
  MemoSummary s = ListItemAt(1, 44);
  EXPECT_EQ(s.memoId, 144u);
  EXPECT_EQ(s.x, qx + 5000 + 2000 + 2400);
  EXPECT_EQ(s.distance, Distance(qx, qy, s.x, s.y));
  // Without this check the comparison above would also hold if both sides were 0, which Distance
  // returns for near points.
  EXPECT_GT(s.distance, 0u);
  EXPECT_EQ(std::u16string(s.title), u"post 144");
  EXPECT_EQ(std::u16string(s.writer), u"writer");
  EXPECT_EQ(s.userNumber, 7u);
  EXPECT_EQ(s.areaCode, 11110000u);
  EXPECT_EQ(s.revision, 1234u);
  EXPECT_EQ(s.icon, 4);
  EXPECT_EQ(s.counter1, 2);
  EXPECT_EQ(s.counter2, 3);
  EXPECT_EQ(s.pictureKind, 2);
  EXPECT_EQ(s.moreRow, 0);

  // A new first page replaces the list.
  request = MapRequest(qx, qy, 30, 1);
  Answer("MME14", MapReply(1, 1, Items(900, 1)));
  ASSERT_EQ(MapMemos(request, &count, &total), 1);
  EXPECT_EQ(ListIds(1), (std::vector<uint32_t>{900}));
}

// Damage inside the item list is not an error: the call answers 1 and keeps the whole items before
// the first one that doesn't fit. The count output is the number kept, not the number claimed, so
// a claimed 65535 with two items gives 2. The count is also an upper limit: with a count of 1 the
// second item is ignored.
TEST_F(MemoRequestTest, ListRepliesStopAtTheFirstItemThatDoesNotFit) {
  const std::string two = Items(1, 2);
  ListItem longTitle;
  longTitle.id = 3;
  longTitle.titleLength = 0xFFFF;  // runs past the reply
  struct Case {
    const char* what;
    std::string items;
    uint16_t count;
    std::vector<uint32_t> ids;
  } cases[] = {
      {"count above the items", two, 65535, {1, 2}},
      {"count below the items", two, 1, {1}},
      {"item cut in its fixed part", two + longTitle.Bytes().substr(0, 30), 3, {1, 2}},
      {"title length 0xFFFF", two + longTitle.Bytes(), 3, {1, 2}},
      {"item cut in its title", two + Items(3, 1).substr(0, 53), 3, {1, 2}},
      {"trailing bytes", two + "xyz", 2, {1, 2}},
      {"count 0", two, 0, {}},
  };
  // The list lives on between cases, and each first page replaces it. The case with count 0
  // therefore also shows that the entries of the case before it are cleared.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto request = MapRequest(0, 0, 30, 1);
    int32_t count = -1, total = -1;
    Answer("MME14", MapReply(99, c.count, c.items));
    EXPECT_EQ(MapMemos(request, &count, &total), 1);
    EXPECT_EQ(count, static_cast<int32_t>(c.ids.size()));
    EXPECT_EQ(ListIds(1), c.ids);
  }
}

TEST_F(MemoRequestTest, TitlesAndNamesAreCutToTheirFieldsWithoutSplittingACharacter) {
  ListItem item;
  // Eleven two-byte characters and a "z". The field keeps ten characters (20 bytes) and the first
  // byte of the eleventh; that lone byte must not show up in the converted name.
  item.name = Cp949(u"가나다라마바사아자차카") + "z";  // 23 bytes: the field keeps 21
  std::u16string longTitle(80, u'한');
  item.title = Cp949(longTitle);  // 160 bytes: 100 are taken, 50 characters
  item.id = 1;
  // Copied from `item` and then damaged, so it follows a valid entry. The bytes don't form proper
  // CP949 text, and the test fixes just two things for them: the item still counts, and the name
  // stays within 20 characters.
  ListItem bad = item;
  bad.id = 2;
  bad.name = std::string("\xFF\xFE\x81", 3);
  bad.title = std::string("\x81", 1);  // a lead byte alone
  auto request = MapRequest(0, 0, 30, 1);
  int32_t count = 0, total = 0;
  Answer("MME14", MapReply(2, 2, item.Bytes() + bad.Bytes()));
  ASSERT_EQ(MapMemos(request, &count, &total), 1);
  ASSERT_EQ(count, 2);
  MemoSummary s = ListItemAt(1, 0);
  EXPECT_EQ(std::u16string(s.writer), u"가나다라마바사아자차");
  EXPECT_EQ(std::u16string(s.title), std::u16string(50, u'한'));
  s = ListItemAt(1, 1);
  EXPECT_EQ(s.memoId, 2u);
  EXPECT_LE(std::char_traits<char16_t>::length(s.writer), 20u);
}

// A non-zero status is a valid answer without a list: the call returns 1 and sets count and total
// to 0, yet the entries from earlier requests remain. Both list types are filled first. The
// keyword search is tried as well because it shares list 1 with the map request.
TEST_F(MemoRequestTest, ListStatusOtherThanZeroKeepsTheListsAndAnswersOne) {
  auto request = MapRequest(0, 0, 30, 1);
  int32_t count = 0, total = 0;
  Answer("MME14", MapReply(2, 2, Items(1, 2)));
  ASSERT_EQ(MapMemos(request, &count, &total), 1);
  Answer("MME01", ListReply("MME01", 12, 8, 6, 0, 1, std::string(18, 'a')));
  ASSERT_EQ(z()->RequestMapMemos(m(), store_, 0, 0, 0, 0, 0, 2, nullptr, &count, &total), 1);

  Answer("MME14", MapReply(5, 5, Items(10, 5), 3));
  count = total = 9;
  EXPECT_EQ(MapMemos(request, &count, &total), 1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(total, 0);
  Answer("MME12", ListReply("MME12", 18, 6, 8, 5, 5, Items(10, 5), 1));
  auto search = std::make_unique<uint8_t[]>(24);
  EXPECT_EQ(z()->SearchServerMemos(m(), store_, u"x", search.get(), &count, &total), 1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ListIds(1), (std::vector<uint32_t>{1, 2}));
  Answer("MME01", ListReply("MME01", 12, 8, 6, 0, 2, std::string(36, 'b'), 2));
  EXPECT_EQ(z()->RequestMapMemos(m(), store_, 0, 0, 0, 0, 0, 2, nullptr, &count, &total), 1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(z()->ServerMemoListLast(m(), store_, 2), 1);
  MemoAreaItem area;
  ASSERT_EQ(z()->GetServerMemoListItem(m(), store_, &area, 2), 1);
  // An area item is 18 bytes with the memo id at offset 4. The kept item consists of 'a' bytes and
  // the refused reply of 'b' bytes, so the id tells which reply the list came from.
  EXPECT_EQ(area.memoId, Word(std::string(18, 'a'), 4));
}

TEST_F(MemoRequestTest, AreaItemsTakeWholeItemsUpToTheCount) {
  std::string items;
  for (uint32_t i = 1; i <= 3; ++i) {
    Put32(items, 7);
    Put32(items, i);
    Put32(items, 45700000 + i);
    Put32(items, 13500000);
    items.push_back(3);
    items.push_back(2);
  }
  int32_t count = -1, total = -1;
  // Count 3 with room for 2 (the third cut): two items, out count 3.
  Answer("MME01", ListReply("MME01", 12, 8, 6, 0, 3, items.substr(0, 36 + 17)));
  ASSERT_EQ(z()->RequestMapMemos(m(), store_, 0, 0, 0, 0, 0, 2, nullptr, &count, &total), 1);
  // For the area list the count output repeats the number in the reply, even though two items were
  // stored. The map and search lists report the stored number instead, so a caller has to walk
  // this list to learn its length.
  EXPECT_EQ(count, 3);
  EXPECT_EQ(total, 0);
  std::vector<uint32_t> ids;
  for (int ok = z()->ServerMemoListFirst(m(), store_, 2); ok; ok = z()->ServerMemoListNext(m(), store_, 2)) {
    MemoAreaItem item;
    ASSERT_EQ(z()->GetServerMemoListItem(m(), store_, &item, 2), 1);
    ids.push_back(item.memoId);
    // x was built as 45700000 plus the id, so a match shows that both fields were read from the
    // same item.
    EXPECT_EQ(item.x, static_cast<int32_t>(45700000 + item.memoId));
  }
  EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2}));
  // Count 65535 without items empties the list.
  Answer("MME01", ListReply("MME01", 12, 8, 6, 0, 65535, ""));
  ASSERT_EQ(z()->RequestMapMemos(m(), store_, 0, 0, 0, 0, 0, 2, nullptr, &count, &total), 1);
  EXPECT_EQ(count, 65535);
  EXPECT_EQ(z()->ServerMemoListFirst(m(), store_, 2), 0);
}

// The search uses the map list's storage (type 1) and the same query point offsets, 10 and 14. A
// first page of 1 + 29 items fills indexes 0 to 29, so the next page's item must land at index 30
// while index 0 stays the first hit.
TEST_F(MemoRequestTest, KeywordSearchFillsAndAppendsTheSearchList) {
  const int32_t qx = 45700000, qy = 13500000;
  auto request = std::make_unique<uint8_t[]>(24);
  std::memset(request.get(), 0, 24);
  std::memcpy(&request[10], &qx, 4);
  std::memcpy(&request[14], &qy, 4);
  ListItem hit;
  hit.id = 77;
  hit.x = qx + 3000;
  hit.title = Cp949(u"경복궁 산책");
  int32_t count = -1, total = -1;
  Answer("MME12", ListReply("MME12", 18, 6, 8, 31, 30, hit.Bytes() + Items(1, 29)));
  ASSERT_EQ(z()->SearchServerMemos(m(), store_, u"경복궁", request.get(), &count, &total), 1);
  EXPECT_EQ(count, 30);
  EXPECT_EQ(total, 31);
  MemoSummary s = ListItemAt(1, 0);
  EXPECT_EQ(std::u16string(s.title), u"경복궁 산책");
  EXPECT_EQ(s.distance, Distance(qx, qy, qx + 3000, qy));

  Answer("MME12", ListReply("MME12", 18, 6, 8, 31, 1, Items(500, 1)));
  ASSERT_EQ(z()->SearchMoreServerMemos(m(), store_, u"경복궁", request.get(), &count), 1);
  EXPECT_EQ(count, 31);
  EXPECT_EQ(ListItemAt(1, 30).memoId, 500u);
  EXPECT_EQ(ListItemAt(1, 0).memoId, 77u);

  // A keyword longer than 99 bytes is sent as 99 whole bytes at most, with its zero.
  std::u16string longKeyword(80, u'길');
  // 80 characters are 160 bytes. With the terminating zero inside the 99, at most 98 text bytes
  // remain, which is 49 whole characters; the length byte is then 98 + 1 = 99.
  ASSERT_EQ(z()->SearchServerMemos(m(), store_, longKeyword.c_str(), request.get(), &count, &total), 1);
  std::string body = Last().body;
  EXPECT_EQ(static_cast<uint8_t>(body[23]), 99);
  EXPECT_EQ(body.substr(28), Cp949(std::u16string(49, u'길')) + '\0');
}

// The query point comes as separate arguments here instead of in the request buffer. The entry at
// index 2 is the first of its page and lies exactly on that point. List 3 is stored apart from
// list 1, which stays empty.
TEST_F(MemoRequestTest, UserMemosFillTheUserListAndAppendedPagesFollow) {
  auto request = std::make_unique<uint8_t[]>(20);
  std::memset(request.get(), 0, 20);
  int32_t count = -1, total = -1;
  Answer("MME18", ListReply("MME18", 44, 35, 37, 3, 2, Items(40, 2)));
  ASSERT_EQ(z()->RequestUserMemos(m(), store_, request.get(), 45700000, 13500000, &count, &total), 1);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(total, 3);
  Answer("MME18", ListReply("MME18", 44, 35, 37, 3, 1, Items(42, 1)));
  ASSERT_EQ(z()->RequestMoreUserMemos(m(), store_, request.get(), 45700000, 13500000, &count), 1);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(ListIds(3), (std::vector<uint32_t>{40, 41, 42}));
  EXPECT_EQ(ListItemAt(3, 2).distance, Distance(45700000, 13500000, 45700000, 13500000));
  // The search list is another list.
  EXPECT_EQ(ListIds(1), std::vector<uint32_t>{});
}

TEST_F(MemoRequestTest, RepliesUnderTheirMinimumGiveBadReplyAndKeepTheLists) {
  auto map = MapRequest(0, 0, 30, 1);
  auto search = std::make_unique<uint8_t[]>(24);
  auto user = std::make_unique<uint8_t[]>(20);
  auto comments = std::make_unique<uint8_t[]>(24);
  std::memset(search.get(), 0, 24);
  std::memset(user.get(), 0, 20);
  std::memset(comments.get(), 0, 24);
  int32_t count = 0, total = 0;
  Answer("MME14", MapReply(2, 2, Items(1, 2)));
  ASSERT_EQ(MapMemos(map, &count, &total), 1);
  // `minimum` is the head size of each reply. Requests for a following page and for comments have
  // no total output, so for them `hasTotal` is false and the preset 9 is not checked.
  struct Case {
    const char* code;
    size_t minimum;
    bool hasTotal;
    std::function<int32_t(int32_t*)> call;
  } cases[] = {
      {"MME14", 15, true, [&](int32_t* t) { return MapMemos(map, &count, t); }},
      {"MME14", 15, false, [&](int32_t*) { return MoreMapMemos(map, &count); }},
      {"MME01", 12, true,
       [&](int32_t* t) { return z()->RequestMapMemos(m(), store_, 0, 0, 0, 0, 0, 2, nullptr, &count, t); }},
      {"MME12", 18, true,
       [&](int32_t* t) { return z()->SearchServerMemos(m(), store_, u"a", search.get(), &count, t); }},
      {"MME18", 44, true, [&](int32_t* t) { return z()->RequestUserMemos(m(), store_, user.get(), 0, 0, &count, t); }},
      {"MME16", 21, false,
       [&](int32_t*) { return z()->RequestComments(m(), store_, comments.get(), nullptr, &count); }},
  };
  for (const Case& c : cases) {
    // Tests an empty body and one that misses the head by a single byte. A reply of exactly the
    // minimum size is a valid one, as the empty comment list elsewhere shows for its 21 bytes.
    for (size_t size : {size_t{0}, c.minimum - 1}) {
      SCOPED_TRACE(std::string(c.code) + " " + std::to_string(size));
      Answer(c.code, Head(c.code, size).substr(0, size));
      count = 9;
      total = 9;
      EXPECT_EQ(c.call(&total), kBadReply);
      EXPECT_EQ(count, 0);
      if (c.hasTotal) {
        EXPECT_EQ(total, 0);
      }
      // The outputs are reset but the first map list survives each of these replies, including
      // those of the search, which would replace the same list on success.
      EXPECT_EQ(ListIds(1), (std::vector<uint32_t>{1, 2}));
    }
  }
}

// ---------------------------------------------------------------- comments

TEST_F(MemoRequestTest, CommentsAreListedWithTheirBlobsAndCopiedOut) {
  const std::u16string korean150(150, u'댓');
  const std::string text150 = Cp949(korean150) + '\0';  // 301 bytes
  const std::string text200(200, 'a');
  std::string replyHead = Head("MME16", 21);
  Set16(replyHead, 14, 3);
  replyHead[20] = 0x42;
  std::string reply = replyHead + Comment(1, 2, Cp949(u"홍길동"), text150, "JPEGBLOB") +
                      Comment(3, 4, "kim", text200, "after-200") + Comment(5, 6, "cut", "text", "", -1, 0xFFFFFFFF);
  Answer("MME16", reply);
  auto request = std::make_unique<uint8_t[]>(24);
  std::memset(request.get(), 0, 24);
  uint8_t head[21];
  int32_t count = -1;
  ASSERT_EQ(z()->RequestComments(m(), store_, request.get(), head, &count), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(head), 21), replyHead);
  EXPECT_EQ(count, 2);  // the third's blob runs past the reply

  ASSERT_EQ(z()->CommentListFirst(m(), store_), 1);
  CommentRecord c{};
  ASSERT_EQ(z()->GetComment(m(), store_, &c), 1);
  EXPECT_EQ(c.id1, 1u);
  EXPECT_EQ(c.id2, 2u);
  EXPECT_EQ(std::u16string(c.writer), u"홍길동");
  // A comment of 150 Korean characters comes back whole.
  EXPECT_EQ(std::u16string(c.text), korean150);
  ASSERT_EQ(c.blobSize, 8u);
  EXPECT_EQ(Bytes(c.blob, 8), "JPEGBLOB");
  // The copy owns its blob: changing and freeing it leaves the list's.
  c.blob[0] = 'X';
  delete[] c.blob;
  CommentRecord again{};
  ASSERT_EQ(z()->GetComment(m(), store_, &again), 1);
  EXPECT_EQ(Bytes(again.blob, 8), "JPEGBLOB");
  delete[] again.blob;

  ASSERT_EQ(z()->CommentListNext(m(), store_), 1);
  ASSERT_EQ(z()->GetComment(m(), store_, &c), 1);
  // 200 letters are cut to 150, but the blob starts after all 200 wire bytes. Finding it by the
  // shortened length would return letters instead of "after-200".
  EXPECT_EQ(std::u16string(c.text), std::u16string(150, u'a'));
  EXPECT_EQ(Bytes(c.blob, c.blobSize), "after-200");
  delete[] c.blob;
  // Stepping past the end fails, yet Last and Go still work afterwards. With two comments the
  // valid indexes are 0 and 1, so Go answers 0 for 2.
  EXPECT_EQ(z()->CommentListNext(m(), store_), 0);
  EXPECT_EQ(z()->CommentListLast(m(), store_), 1);
  EXPECT_EQ(z()->CommentListGo(m(), store_, 0), 1);
  EXPECT_EQ(z()->CommentListGo(m(), store_, 2), 0);

  // A new reply replaces the list (the old blobs are freed); an empty list copies nothing.
  std::string empty = Head("MME16", 21);
  Answer("MME16", empty);
  // The head output is optional, so null is passed here. When GetComment answers 0, `c` still
  // holds the pointer released earlier and must not be freed again.
  ASSERT_EQ(z()->RequestComments(m(), store_, request.get(), nullptr, &count), 1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(z()->CommentListFirst(m(), store_), 0);
  EXPECT_EQ(z()->GetComment(m(), store_, &c), 0);
}

// ---------------------------------------------------------------- preview

TEST_F(MemoRequestTest, PreviewIsFilledOnlyFromAReplyWhoseLengthsAddUp) {
  const uint8_t key[8] = {7, 0, 0, 0, 0xF5, 1, 0, 0};
  const std::string good = PreviewReply(Cp949(u"홍길동"), Cp949(u"남산 타워"), "THUMB");
  Answer("MME17", good);
  MemoPreview p;
  std::memset(&p, 0, sizeof(p));
  ASSERT_EQ(z()->FetchMemoSummary(m(), store_, key, &p), 1);
  EXPECT_EQ(p.userNumber, 7u);
  EXPECT_EQ(p.memoId, 501u);
  EXPECT_EQ(p.x, 45700000);
  EXPECT_EQ(p.y, 13500000);
  EXPECT_EQ(std::u16string(p.writer), u"홍길동");
  EXPECT_EQ(std::u16string(p.title), u"남산 타워");
  EXPECT_EQ(p.areaCode, 11110000u);
  EXPECT_EQ(p.icon, 5);
  EXPECT_EQ(p.revision, 999u);
  EXPECT_EQ(p.counter1, 8);
  EXPECT_EQ(p.counter2, 9);
  ASSERT_EQ(p.blobSize, 5u);
  EXPECT_EQ(Bytes(p.blob, 5), "THUMB");
  delete[] p.blob;

  std::string hugeBlob = good;
  // Bytes 55 to 58 are the blob size, now 0xFFFFFFFF while five blob bytes follow.
  hugeBlob[55] = hugeBlob[56] = hugeBlob[57] = hugeBlob[58] = '\xFF';
  std::string status = good;
  status[5] = 1;
  const std::string bad[] = {good + "x", good.substr(0, good.size() - 1), good.substr(0, 62), hugeBlob, status, ""};
  for (const std::string& reply : bad) {
    SCOPED_TRACE(reply.size());
    Answer("MME17", reply);
    // The fill pattern makes any write visible: the comparison below covers the whole record, so
    // not even a field that was read correctly may be stored before the reply has been accepted.
    // The blob pointer is then just the pattern and must not be freed.
    std::memset(&p, 0xAB, sizeof(p));
    EXPECT_EQ(z()->FetchMemoSummary(m(), store_, key, &p), kBadReply);
    MemoPreview untouched;
    std::memset(&untouched, 0xAB, sizeof(untouched));
    EXPECT_EQ(std::memcmp(&p, &untouched, sizeof(p)), 0);
  }
}

// ---------------------------------------------------------------- download

TEST_F(MemoRequestTest, DownloadFillsTheRecordAndPicturesOfTheFirstMemo) {
  WireMemo memo;
  memo.title = Cp949(u"북촌 한옥마을");
  memo.body = Cp949(std::u16string(400, u'본'));  // 800 bytes: 600 taken
  memo.address = Cp949(u"서울 종로구");
  memo.phone = "010-1234-5678-9999-0000";  // more than 15 characters
  // Nearly all sizes differ, and one image is much longer than the others, so pictures read from a
  // wrong offset or in a wrong order don't match.
  memo.pictures = {{"image-0", "t0"}, {"image-one", "thumb-1"}, {std::string(3000, 'p'), "t2"}};
  WireMemo second;
  second.id = 502;
  second.pictures = {{"other", "x"}};

  // The second round adds another memo with its own picture. The result must be the same as in the
  // first round: three pictures from memo 501 and an empty fourth slot.
  for (int items : {1, 2}) {
    SCOPED_TRACE(items);
    std::vector<WireMemo> memos{memo};
    if (items == 2) memos.push_back(second);
    Answer("MME13", DownloadReply(memos));
    MemoRecordBuffer out;
    std::memset(&out, 0, sizeof(out));
    ASSERT_EQ(z()->DownloadMemo(m(), store_, 7, 501, &out), 1);
    const MemoRecord& r = out.record;
    EXPECT_EQ(r.memoId, 501u);
    EXPECT_EQ(r.x, memo.x);
    EXPECT_EQ(r.y, memo.y);
    EXPECT_EQ(r.areaCode, memo.area);
    EXPECT_EQ(r.revision, memo.revision);
    EXPECT_EQ(r.icon, memo.icon);
    EXPECT_EQ(r.period, memo.period);
    EXPECT_EQ(r.visibility, memo.visibility);
    EXPECT_EQ(std::u16string(r.phone), u"010-1234-5678-9");
    EXPECT_EQ(std::u16string(r.title), u"북촌 한옥마을");
    EXPECT_EQ(std::u16string(r.body), std::u16string(300, u'본'));
    EXPECT_EQ(std::u16string(r.address), u"서울 종로구");
    ASSERT_EQ(r.pictureCount, 3);
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(r.imageSize[i], memo.pictures[i].first.size());
      ASSERT_EQ(r.thumbSize[i], memo.pictures[i].second.size());
      EXPECT_EQ(Bytes(out.images[i], r.imageSize[i]), memo.pictures[i].first);
      EXPECT_EQ(Bytes(out.thumbs[i], r.thumbSize[i]), memo.pictures[i].second);
    }
    EXPECT_EQ(out.images[3], nullptr);
    EXPECT_EQ(r.imageSize[3], 0u);
    // The picture arrays belong to the caller after a successful download, so each round releases
    // its own before `out` goes out of scope.
    FreeReadPictures(&out);
  }
}

TEST_F(MemoRequestTest, DamagedDownloadRepliesLeaveTheRecordUntouched) {
  WireMemo memo;
  memo.pictures = {{"image", "thumb"}, {"image2", "thumb2"}};
  const std::string good = DownloadReply({memo});
  WireMemo six = memo;
  six.pictures.assign(6, {"i", "t"});
  std::string hugeImage = good;
  // The first picture's image size: after the head, the record and the three texts.
  const size_t sizes = 12 + 91 + memo.title.size() + 1 + memo.body.size() + 1 + memo.address.size() + 1;
  hugeImage[sizes] = hugeImage[sizes + 1] = hugeImage[sizes + 2] = hugeImage[sizes + 3] = '\xFF';
  std::string longBody = good;
  longBody[12 + 87] = longBody[12 + 88] = '\xFF';  // body length 0xFFFF
  // Each case ends or lies at another stage of the reading: head, record, texts, size pairs,
  // pictures. "record cut" has 90 of the 91 bytes, "texts cut" stops inside the title, and "size
  // pairs cut" leaves 5 of 16 bytes. The reply with six pictures is complete in itself and is
  // refused for its count alone.
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"under the head", good.substr(0, 11)},
      {"count 0", DownloadReply({memo}, 0)},
      {"count without a record", DownloadReply({}, 1)},
      {"record cut", good.substr(0, 12 + 90)},
      {"texts cut", good.substr(0, 12 + 91 + 3)},
      {"size pairs cut", good.substr(0, sizes + 5)},
      {"picture cut", good.substr(0, good.size() - 1)},
      {"picture count 6", DownloadReply({six})},
      {"image size 0xFFFFFFFF", hugeImage},
      {"body length 0xFFFF", longBody},
  };
  for (const auto& [what, reply] : cases) {
    SCOPED_TRACE(what);
    Answer("MME13", reply);
    MemoRecordBuffer out;
    // As with the preview, the record must come back byte for byte as it was, even when the damage
    // lies in the last picture. FreeReadPictures isn't called here because the pointers hold the
    // fill pattern.
    std::memset(&out, 0x5C, sizeof(out));
    EXPECT_EQ(z()->DownloadMemo(m(), store_, 7, 501, &out), kBadReply);
    MemoRecordBuffer untouched;
    std::memset(&untouched, 0x5C, sizeof(untouched));
    EXPECT_EQ(std::memcmp(&out, &untouched, sizeof(out)), 0);
  }
  // The status byte is not looked at; trailing bytes are allowed.
  std::string status = good + "trailing";
  status[5] = 4;
  Answer("MME13", status);
  MemoRecordBuffer out;
  std::memset(&out, 0, sizeof(out));
  ASSERT_EQ(z()->DownloadMemo(m(), store_, 7, 501, &out), 1);
  EXPECT_EQ(out.record.pictureCount, 2);
  FreeReadPictures(&out);
}

}  // namespace
