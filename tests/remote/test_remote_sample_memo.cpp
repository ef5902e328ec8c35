// The test server's memo service in sample mode, spoken to through Relavo.so as the
// program does (one connection per request): the sample posts by area, distance,
// keyword and writer; previews, downloads and comments; uploads, commands and the
// synchronisation list kept in step with what clients send; faults laid over the
// answers per request; and the server program with such a script.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <set>

#include "ceplat/Text.h"
#include "tests/remote/RaTestSupport.h"

// Checks the memo service byte by byte: builders lay out each request at fixed offsets, Ask sends
// it on its own connection, and the tests read the reply with the matching little-endian readers,
// ListItems or ParseWire. Uploads and downloads share one record layout, so WireRecord and
// ParseWire have to change together. Uploads, comments, commands and synchronisation need the
// session number of an earlier LogIn, while lists also work with session 0. Expected ids, names
// and totals come from the sample folder and move with its data. The last two tests leave the
// fixture aside: one only loads unusable files, the other starts the server as a child process.
extern char** environ;

namespace {

using tovira_test::Reply;

// Anchored to the source directory fixed at build time, so the sample data is found whatever
// directory the tests run from.
const std::string kSampleDir = std::string(TOVIRA_SOURCE_DIR) + "/data/sample/server";
constexpr int32_t kCentreX = 45728050;  // the program's default map centre
constexpr int32_t kCentreY = 13504710;
constexpr uint32_t kHong = 1001;  // hong's user number
// The ids of hong's two sample posts and the revision of the second; the synchronisation test
// reports that revision minus one to play an outdated device.
constexpr uint32_t kHongFirst = 1767000001;
constexpr uint32_t kHongSecond = 1767000002;
constexpr uint32_t kHongSecondRevision = 1767200000;

std::string Cp949(const std::u16string& text) { return ceplat::ToCp949(text); }

// Least significant byte first: 0x01020304 gives 04 03 02 01. Signed coordinates convert to
// uint32_t without losing bits, so a cast back after reading restores a negative value.
std::string Le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}
// Keeps the low two bytes, so a value above 65535 loses its upper part: 0x12345 gives 45 23.
std::string Le16(uint32_t v) { return Le32(v).substr(0, 2); }
// Each byte passes through uint8_t before it is widened; where char is signed, a byte such as 0xFF
// would otherwise set all the higher bits. at() throws on a reply that is too short instead of
// reading past its end.
uint32_t Le32At(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= uint32_t{static_cast<uint8_t>(b.at(at + i))} << (8 * i);
  return v;
}
uint32_t Le16At(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b.at(at)) | static_cast<uint32_t>(static_cast<uint8_t>(b.at(at + 1))) << 8;
}
// Cuts or zero-fills to exactly `size` bytes: "abc" in 5 becomes abc and two zeros, and a text of
// `size` bytes or more leaves no terminator.
std::string Field(const std::string& text, size_t size) {
  std::string f = text.substr(0, size);
  f.resize(size, '\0');
  return f;
}
// Without a zero in the field, find gives npos and the second substr returns the whole field.
std::string TextAt(const std::string& b, size_t at, size_t size) {
  const std::string f = b.substr(at, size);
  return f.substr(0, f.find('\0'));
}
bool IsJpeg(const std::string& bytes) { return bytes.size() > 4 && bytes.compare(0, 2, "\xFF\xD8") == 0; }

// Five characters and the byte 1 make a six-byte prefix, so the fields of each body start at
// offset 6. In the replies checked here byte 5 is the status instead, 0 when the request was
// accepted.
std::string Code(const char* code) { return std::string(code, 5) + '\1'; }

// ---- request bodies, laid out by hand

std::string AreaBody(uint32_t session, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // The edges go west, north, east, south; y grows northwards, so y1 is the larger of the two.
  return Code("MME01") + Le32(session) + Le32(x1) + Le32(y1) + Le32(x2) + Le32(y2) + Le32(0);
}
// The lists screen's block: the centre, then the rectangle of `half` units around it
// (west, north, east, south), then the list's order byte as the posts-nearby tab sends it
// (1 by distance, 2 by name).
std::string MapListBody(uint32_t session, int32_t half, uint8_t pageSize, uint8_t page, uint8_t order = 1) {
  // The northern edge is the centre plus `half`. The casts to char make + append single bytes to
  // the string; page numbers start at 1.
  std::string b = Code("MME14") + Le32(session) + Le32(kCentreX) + Le32(kCentreY) + Le32(kCentreX - half) +
                  Le32(kCentreY + half) + Le32(kCentreX + half) + Le32(kCentreY - half) + static_cast<char>(order) +
                  static_cast<char>(pageSize) + static_cast<char>(page);
  return b + Le32(0);
}
// The length byte counts the terminator: a four-byte keyword sends 5 and then five bytes, an empty
// one sends 0 and nothing after the 28 fixed bytes. Being one byte, it limits a keyword to 254
// bytes.
std::string SearchBody(const std::string& word, uint8_t pageSize, uint8_t page) {
  std::string b = Code("MME12") + Le32(0) + Le32(kCentreX) + Le32(kCentreY) + Le16(2000) + '\0' +
                  static_cast<char>(pageSize) + static_cast<char>(page) +
                  static_cast<char>(word.empty() ? 0 : word.size() + 1) + Le32(0);
  return word.empty() ? b : b + word + '\0';
}
std::string UserPostsBody(uint32_t writer, uint8_t pageSize, uint8_t page) {
  return Code("MME18") + Le32(writer) + Le32(0) + static_cast<char>(pageSize) + static_cast<char>(page) + Le32(0);
}
// Code, writer and id take 14 bytes; the rest up to `size` is zeros, four of them in the 18-byte
// preview request.
std::string KeyBody(const char* code, uint32_t writer, uint32_t id, size_t size) {
  return Field(Code(code) + Le32(writer) + Le32(id), size);
}
// Byte 12 tells the server how to take `user`: 1 as a session number, 0 as a user number. The
// post's id follows at 16.
std::string DownloadBody(uint32_t user, uint32_t id, bool ownBySession) {
  return Code("MME13") + Le32(user) + Le16(1) + static_cast<char>(ownBySession ? 1 : 0) + std::string(3, '\0') +
         Le32(id);
}
// The text length at 22 is two bytes wide and counts the terminator; the text itself starts at 28.
std::string CommentBody(uint32_t writer, uint32_t id, uint32_t session, const std::string& text) {
  std::string b = Code("MME15") + Le32(writer) + Le32(id) + Le32(session) + Le32(1767400000) +
                  Le16(text.empty() ? 0 : text.size() + 1) + Le32(0);
  return text.empty() ? b : b + text + '\0';
}
// The command is the byte at 18, with zeros after it up to 26. The tests send 1 and 2 to raise a
// post's counters and 3 to remove a post.
std::string CommandBody(uint32_t session, uint32_t writer, uint32_t id, uint8_t command) {
  return Field(Code("MME07") + Le32(session) + Le32(writer) + Le32(id) + static_cast<char>(command), 26);
}
// One post as the device reports it: state 1 for a post it holds, 2 for one deleted there.
struct Slot {
  uint32_t id;
  uint32_t revision;
  uint8_t state;
};
// A 16-byte head and 9 bytes for each slot, so three slots make 43 bytes. The server refuses a
// report whose length and slot count disagree.
std::string SyncBody(uint32_t session, const std::vector<Slot>& slots) {
  std::string b = Code("MME04") + Le32(session) + Le16(static_cast<uint32_t>(slots.size())) + Le32(0);
  for (const Slot& s : slots) b += Le32(s.id) + Le32(s.revision) + static_cast<char>(s.state);
  return b;
}

// A memo as it travels in uploads and downloads.
struct WireMemo {
  // The server refuses an upload with id 0, so a test has to set an id before it sends this memo.
  uint32_t id = 0;
  int32_t x = kCentreX;
  int32_t y = kCentreY;
  uint32_t area = 11680107;
  uint32_t revision = 0;
  uint8_t icon = 5;
  std::string phone;
  std::string title, body, address;  // CP949
  // Image first, thumbnail second, the order in which both their sizes and their bytes are
  // written.
  std::vector<std::pair<std::string, std::string>> pictures;
};
// The fixed part is 91 bytes: id at 1, the writer's name at 5, x at 26, phone at 43, the three
// text lengths from 86 and the picture count at 90. The name stays zero because the server fills
// it in. Each length counts the terminator, so an empty text has length 1.
std::string WireRecord(const WireMemo& m) {
  std::string w = std::string(1, 3) + Le32(m.id) + std::string(21, '\0') + Le32(m.x) + Le32(m.y) + Le32(m.area) +
                  Le32(m.revision) + static_cast<char>(m.icon) + Field(m.phone, 41) + '\3' + '\2' +
                  static_cast<char>(m.title.size() + 1) + Le16(m.body.size() + 1) +
                  static_cast<char>(m.address.size() + 1) + static_cast<char>(m.pictures.size());
  w += m.title + '\0' + m.body + '\0' + m.address + '\0';
  // The sizes of every picture come before the first picture's bytes, so the two loops cannot be
  // joined. With two pictures, 16 bytes of sizes precede the first image.
  for (const auto& [image, thumbnail] : m.pictures) w += Le32(image.size()) + Le32(thumbnail.size());
  for (const auto& [image, thumbnail] : m.pictures) w += image + thumbnail;
  return w;
}
// The record starts at offset 16; the upload test adds record offsets to this base to patch single
// fields.
std::string UploadBody(uint32_t session, const WireMemo& m) {
  return Code("MME11") + Le32(session) + Le16(1) + Le32(0) + WireRecord(m);
}

// Reads a download's memo back; false when the bytes do not add up exactly.
bool ParseWire(const std::string& b, size_t at, WireMemo* m, std::string* name) {
  // The 91 fixed bytes have to be present before any of their offsets is read; each variable part
  // below gets its own size check in turn.
  if (b.size() < at + 91) return false;
  m->id = Le32At(b, at + 1);
  *name = TextAt(b, at + 5, 21);
  m->x = static_cast<int32_t>(Le32At(b, at + 26));
  m->y = static_cast<int32_t>(Le32At(b, at + 30));
  m->area = Le32At(b, at + 34);
  m->revision = Le32At(b, at + 38);
  m->icon = static_cast<uint8_t>(b[at + 42]);
  m->phone = TextAt(b, at + 43, 41);
  size_t pos = at + 91;
  const size_t lengths[3] = {static_cast<uint8_t>(b[at + 86]), Le16At(b, at + 87), static_cast<uint8_t>(b[at + 89])};
  std::string* texts[3] = {&m->title, &m->body, &m->address};
  for (int i = 0; i < 3; ++i) {
    // Length 0 is refused first, because the terminator is counted and `lengths[i] - 1` would wrap
    // around. The size check has to come before the look at the last byte, which must be the
    // terminator.
    if (lengths[i] == 0 || b.size() < pos + lengths[i] || b[pos + lengths[i] - 1] != '\0') return false;
    *texts[i] = b.substr(pos, lengths[i] - 1);
    pos += lengths[i];
  }
  const size_t count = static_cast<uint8_t>(b[at + 90]);
  if (b.size() < pos + 8 * count) return false;
  std::vector<std::pair<size_t, size_t>> sizes;
  // The whole table of sizes is read first, which leaves pos on the first image.
  for (size_t i = 0; i < count; ++i, pos += 8) sizes.emplace_back(Le32At(b, pos), Le32At(b, pos + 4));
  m->pictures.clear();
  for (const auto& [image, thumbnail] : sizes) {
    if (b.size() < pos + image + thumbnail) return false;
    m->pictures.emplace_back(b.substr(pos, image), b.substr(pos + image, thumbnail));
    pos += image + thumbnail;
  }
  // Bytes left over after the last picture make the record invalid too.
  return pos == b.size();
}

// One item of the memo lists.
struct ListItem {
  uint32_t writer, id;
  int32_t x, y;
  std::string name;
  uint32_t area;
  uint8_t icon;
  uint32_t revision;
  uint8_t pictureKind;
  std::string title;
};
// The items of a list reply from `at`; fails the test when they do not fill it exactly.
std::vector<ListItem> ListItems(const std::string& b, size_t at, size_t count) {
  std::vector<ListItem> out;
  for (size_t i = 0; i < count; ++i) {
    // An item has 51 fixed bytes with the title length at 49, so the first condition has to hold
    // before that length is read. A short reply fails the test and returns the items read so far.
    if (b.size() < at + 51 || b.size() < at + 51 + Le16At(b, at + 49)) {
      ADD_FAILURE() << "item " << i << " runs past the reply";
      return out;
    }
    ListItem it{Le32At(b, at),
                Le32At(b, at + 4),
                static_cast<int32_t>(Le32At(b, at + 8)),
                static_cast<int32_t>(Le32At(b, at + 12)),
                TextAt(b, at + 16, 21),
                Le32At(b, at + 37),
                static_cast<uint8_t>(b[at + 41]),
                Le32At(b, at + 42),
                static_cast<uint8_t>(b[at + 48]),
                b.substr(at + 51, Le16At(b, at + 49))};
    // List titles carry no terminator: a ten-byte title makes the item 61 bytes long.
    at += 51 + it.title.size();
    out.push_back(std::move(it));
  }
  EXPECT_EQ(at, b.size());
  return out;
}

// Coordinates count 360000 to a degree. One unit is about 0.245 m in x, where the cosine of the
// latitude shrinks a degree of longitude, and 0.308 m in y; a `half` of 1500 thus reaches about
// 368 m east and 462 m north.
double Metres(int32_t x, int32_t y) {
  const double dx = (x - kCentreX) / 360000.0 * 111320.0 * std::cos(37.513 * M_PI / 180);
  const double dy = (y - kCentreY) / 360000.0 * 110940.0;
  return std::sqrt(dx * dx + dy * dy);
}

class SampleMemoTest : public RaTest {
 protected:
  // Runs before each test, so ServeSample is called anew for every one of them.
  void SetUp() override {
    RaTest::SetUp();
    ServeSample(kSampleDir);
  }

  using RaTest::Ask;
  // Declaring this overload hides those of the base class, so the using line above is needed for
  // calls that name a service or ask for the result.
  std::string Ask(const std::string& body) { return RaTest::Ask(body, "KAV01"); }

  // The download of a post: its memo, or nothing when the server refuses it.
  std::optional<WireMemo> Download(uint32_t user, uint32_t id, bool ownBySession = false) {
    const std::string reply = Ask(DownloadBody(user, id, ownBySession));
    // Anything under 12 bytes cannot hold the head, and the status and count below would be read
    // past its end.
    if (reply.size() < 12) {
      ADD_FAILURE() << "short download reply";
      return std::nullopt;
    }
    EXPECT_EQ(reply.substr(0, 5), "MME13");
    // A refusal is the bare 12-byte head with a count of 0. It returns nothing without failing the
    // test, so callers can expect it with EXPECT_FALSE.
    if (reply[5] != 0) {
      EXPECT_EQ(reply.size(), 12u);
      EXPECT_EQ(Le16At(reply, 6), 0u);
      return std::nullopt;
    }
    EXPECT_EQ(Le16At(reply, 6), 1u);
    WireMemo m;
    std::string name;
    EXPECT_TRUE(ParseWire(reply, 12, &m, &name));
    return m;
  }

  // The five id lists of a synchronisation reply (status 0 expected).
  std::vector<std::vector<uint32_t>> Sync(uint32_t session, const std::vector<Slot>& slots) {
    const std::string reply = Ask(SyncBody(session, slots));
    // Five lists exist even after a refusal, so callers can index them while the failure is
    // reported.
    std::vector<std::vector<uint32_t>> lists(5);
    if (reply.size() < 20 || reply[5] != 0) {
      ADD_FAILURE() << "sync refused";
      return lists;
    }
    size_t at = 20;
    for (int i = 0; i < 5; ++i) {
      // The five counts are 16-bit values at 6, 8, 10, 12 and 14, and the ids follow from 20 in
      // the same order. The size check ends the loop when a count promises more ids than the reply
      // holds.
      for (uint32_t n = Le16At(reply, 6 + 2 * i); n > 0 && at + 4 <= reply.size(); --n, at += 4)
        lists[i].push_back(Le32At(reply, at));
    }
    EXPECT_EQ(at, reply.size());
    return lists;
  }
};

TEST_F(SampleMemoTest, MapListPagesThroughThePostsOfTheRectangleNearestFirst) {
  constexpr int32_t kHalf = 1500;  // more than one page of posts, less than two
  std::string reply = Ask(MapListBody(0, kHalf, 30, 1));
  ASSERT_GE(reply.size(), 15u);
  EXPECT_EQ(reply.substr(0, 6), std::string("MME14\0", 6));
  // Bytes 6 and 7 hold the total in the rectangle, 8 and 9 the number on this page; the items
  // start at 15.
  const uint32_t total = Le16At(reply, 6);
  ASSERT_GT(total, 30u);  // a second page is needed
  ASSERT_LT(total, 60u);  // and the posts outside the rectangle are left out
  ASSERT_EQ(Le16At(reply, 8), 30u);
  auto items = ListItems(reply, 15, 30);

  reply = Ask(MapListBody(0, kHalf, 30, 2));
  ASSERT_EQ(Le16At(reply, 6), total);
  ASSERT_EQ(Le16At(reply, 8), total - 30);
  for (auto& it : ListItems(reply, 15, total - 30)) items.push_back(std::move(it));
  ASSERT_EQ(items.size(), total);

  std::set<uint32_t> ids;
  double last = 0;
  for (const ListItem& it : items) {
    SCOPED_TRACE(it.id);
    // insert reports false for an id seen before, so a post that appears on both pages fails here.
    EXPECT_TRUE(ids.insert(it.id).second);
    const double d = Metres(it.x, it.y);
    EXPECT_LE(std::abs(it.x - kCentreX), kHalf);
    EXPECT_LE(std::abs(it.y - kCentreY), kHalf);
    // One metre of slack allows for a distance worked out differently on the server: 200.0 after
    // 200.6 passes, 200.0 after 201.5 does not.
    EXPECT_GE(d + 1, last);
    last = d;
    EXPECT_GE(it.icon, 2);
    EXPECT_LE(it.icon, 9);
    EXPECT_TRUE(it.pictureKind == 1 || it.pictureKind == 2);
    EXPECT_EQ(it.area / 100000, 116u);  // a Gangnam or Seocho town
    EXPECT_FALSE(it.name.empty());
    EXPECT_FALSE(it.title.empty());
  }

  // A page past the end holds nothing; a smaller rectangle fewer posts.
  reply = Ask(MapListBody(0, kHalf, 30, 3));
  // Only the 15-byte head comes back, since two pages of 30 already hold every post.
  EXPECT_EQ(reply.size(), 15u);
  EXPECT_EQ(Le16At(reply, 8), 0u);
  EXPECT_LT(Le16At(Ask(MapListBody(0, 1000, 30, 1)), 6), total);
}

// The order the list asks for: by name, the titles ascend over both pages in UTF-16
// code units; by distance (1), the nearest come first as without an order.
TEST_F(SampleMemoTest, MapListFollowsTheOrderAsked) {
  constexpr int32_t kHalf = 1500;  // more than one page of posts
  std::vector<ListItem> byName;
  for (uint8_t page : {1, 2}) {
    const std::string reply = Ask(MapListBody(0, kHalf, 30, page, 2));
    ASSERT_GE(reply.size(), 15u);
    for (auto& it : ListItems(reply, 15, Le16At(reply, 8))) byName.push_back(std::move(it));
  }
  ASSERT_GT(byName.size(), 30u);
  std::vector<std::u16string> titles;
  // The comparison is made in UTF-16 because CP949 bytes sort differently: 갂 is 81 41 and comes
  // before 가, B0 A1, although its code unit is the higher one.
  for (const ListItem& it : byName) titles.push_back(ceplat::FromCp949(it.title));
  EXPECT_TRUE(std::is_sorted(titles.begin(), titles.end()));
  const auto nearest = ListItems(Ask(MapListBody(0, kHalf, 30, 1)), 15, 30);
  // Were the two first posts the same, a server that ignored the order byte would be harder to
  // tell apart.
  EXPECT_NE(nearest[0].id, byName[0].id) << "the sample's nearest post is not the first by name";
  const auto byDistance = ListItems(Ask(MapListBody(0, kHalf, 30, 1, 1)), 15, 30);
  for (size_t i = 0; i < nearest.size(); ++i) EXPECT_EQ(byDistance[i].id, nearest[i].id);
}

TEST_F(SampleMemoTest, AreaSearchAndWriterListsSelectTheirPosts) {
  // A rectangle north-east of the centre (y1 is its northern edge).
  const int32_t x1 = kCentreX, y1 = kCentreY + 360000 / 100, x2 = kCentreX + 360000 / 100, y2 = kCentreY;
  std::string reply = Ask(AreaBody(0, x1, y1, x2, y2));
  ASSERT_GE(reply.size(), 12u);
  const uint32_t inArea = Le16At(reply, 6);
  EXPECT_GT(inArea, 0u);
  // Each post takes 18 bytes after the 12-byte head, so three posts make a reply of 66 bytes.
  ASSERT_EQ(reply.size(), 12 + 18 * inArea);
  for (uint32_t i = 0; i < inArea; ++i) {
    const size_t at = 12 + 18 * i;
    const int32_t x = static_cast<int32_t>(Le32At(reply, at + 8)), y = static_cast<int32_t>(Le32At(reply, at + 12));
    EXPECT_TRUE(x >= x1 && x <= x2 && y >= y2 && y <= y1) << Le32At(reply, at + 4);
  }

  const std::string cafe = Cp949(u"카페");
  reply = Ask(SearchBody(cafe, 50, 1));
  ASSERT_GE(reply.size(), 18u);
  const uint32_t found = Le16At(reply, 8);
  EXPECT_GT(found, 0u);
  // Total and page count agree because one page of 50 holds every match.
  EXPECT_EQ(Le16At(reply, 6), found);
  for (const ListItem& it : ListItems(reply, 18, found)) EXPECT_NE(it.title.find(cafe), std::string::npos) << it.id;
  // The empty keyword lists every post, in pages.
  reply = Ask(SearchBody("", 20, 1));
  // The number of posts in the sample data; adding or removing one there changes it.
  EXPECT_EQ(Le16At(reply, 6), 107u);
  EXPECT_EQ(Le16At(reply, 8), 20u);
  // A keyword without matches gives the 18-byte head alone.
  EXPECT_EQ(Ask(SearchBody(Cp949(u"없는낱말"), 20, 1)).size(), 18u);

  reply = Ask(UserPostsBody(kHong, 10, 1));
  ASSERT_GE(reply.size(), 44u);
  EXPECT_EQ(Le32At(reply, 6), kHong);
  EXPECT_EQ(TextAt(reply, 10, 21), Cp949(u"홍길동"));
  // In this reply the total is at 35 and the page count at 37, after the writer's number and name;
  // the items start at 44.
  ASSERT_EQ(Le16At(reply, 35), 2u);
  ASSERT_EQ(Le16At(reply, 37), 2u);
  const auto own = ListItems(reply, 44, 2);
  EXPECT_EQ(own[0].id, kHongSecond);  // newest first
  EXPECT_EQ(own[0].revision, kHongSecondRevision);
  EXPECT_EQ(own[1].id, kHongFirst);
  EXPECT_EQ(own[0].title, Cp949(u"주말 드라이브"));
}

TEST_F(SampleMemoTest, PreviewAndDownloadCarryTheSamePictures) {
  // The fourth sample post has three pictures.
  constexpr uint32_t kWriter = 1005, kId = 3000004;
  const auto m = Download(kWriter, kId);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->id, kId);
  ASSERT_EQ(m->pictures.size(), 3u);
  for (const auto& [image, thumbnail] : m->pictures) {
    EXPECT_TRUE(IsJpeg(image));
    EXPECT_TRUE(IsJpeg(thumbnail));
    // The second picture of a pair, called thumbnail, is the larger one in this post.
    EXPECT_GT(thumbnail.size(), image.size());
  }
  EXPECT_NE(m->pictures[0].first, m->pictures[1].first);

  const std::string reply = Ask(KeyBody("MME17", kWriter, kId, 18));
  ASSERT_GE(reply.size(), 63u);
  EXPECT_EQ(reply[5], 0);
  const size_t title = static_cast<uint8_t>(reply[54]);
  const size_t blob = Le32At(reply, 55);
  // The title starts at 63 without a terminator and the picture follows it directly; the lengths
  // at 54 and 55 have to account for every remaining byte.
  ASSERT_EQ(reply.size(), 63 + title + blob);  // exactly
  EXPECT_EQ(Le32At(reply, 6), kWriter);
  EXPECT_EQ(Le32At(reply, 10), kId);
  EXPECT_EQ(static_cast<int32_t>(Le32At(reply, 14)), m->x);
  EXPECT_EQ(Le32At(reply, 48), m->revision);
  EXPECT_EQ(TextAt(reply, 22, 21), Cp949(u"최수원"));
  EXPECT_EQ(reply.substr(63, title), m->title);
  // The preview carries the second picture of the post's first pair, byte for byte as the download
  // has it.
  EXPECT_EQ(reply.substr(63 + title), m->pictures[0].second);

  // Unknown posts and the wrong writer are refused.
  EXPECT_FALSE(Download(kWriter, 12345));
  EXPECT_FALSE(Download(kWriter + 1, kId));
  const std::string none = Ask(KeyBody("MME17", kWriter, 12345, 18));
  // A refused preview keeps its full 63-byte head with status 1, unlike a refused download with
  // its 12 bytes.
  EXPECT_EQ(none.size(), 63u);
  EXPECT_EQ(none[5], 1);
}

TEST_F(SampleMemoTest, CommentsPostedAreListedAfterTheSampleOnes) {
  const uint32_t session = LogIn("hong", "hong1234");
  constexpr uint32_t kWriter = 1002, kId = 3000001;  // the first sample post has one comment
  // The comment request: 6 session, 10 writer, 14 memo id.
  const std::string comments = Field(Code("MME16") + Le32(session) + Le32(kWriter) + Le32(kId), 24);
  std::string reply = Ask(comments);
  ASSERT_GE(reply.size(), 21u);
  ASSERT_EQ(Le16At(reply, 14), 1u);
  size_t at = 21;
  // Each comment has 35 fixed bytes, with the text length at 29 and the picture size at 31. Both
  // values are needed again below to find where the second comment starts.
  const size_t text = Le16At(reply, at + 29), blob = Le32At(reply, at + 31);
  ASSERT_EQ(reply.size(), at + 35 + text + blob);
  EXPECT_TRUE(IsJpeg(reply.substr(at + 35 + text)));

  // Two bytes a character make 300, which is more than one length byte could count.
  const std::string mine = Cp949(std::u16string(150, u'좋'));
  ASSERT_EQ(mine.size(), 300u);
  reply = Ask(CommentBody(kWriter, kId, session, mine));
  ASSERT_EQ(reply.size(), 10u);
  EXPECT_EQ(reply[5], 0);
  // Refused: an unknown session or post, a text past the body.
  for (const std::string& bad : {CommentBody(kWriter, kId, session + 100, "x"), CommentBody(kWriter, 1, session, "x"),
                                 CommentBody(kWriter, kId, session, "abc").substr(0, 30)})
    EXPECT_EQ(Ask(bad)[5], 1);

  reply = Ask(comments);
  ASSERT_EQ(Le16At(reply, 14), 2u);
  // Skips the 21-byte head and the whole first comment, text and picture included.
  at = 21 + 35 + text + blob;
  EXPECT_EQ(Le32At(reply, at + 4), kHong);
  EXPECT_EQ(TextAt(reply, at + 8, 21), Cp949(u"홍길동"));
  // 300 bytes of text and the terminator; the zero below says that this comment has no picture.
  ASSERT_EQ(Le16At(reply, at + 29), 301u);
  EXPECT_EQ(Le32At(reply, at + 31), 0u);
  EXPECT_EQ(reply.substr(at + 35), mine + '\0');
}

TEST_F(SampleMemoTest, UploadsAreKeptAndMalformedOnesRefused) {
  const uint32_t session = LogIn("hong", "hong1234");
  WireMemo m;
  m.id = 1767555000;
  m.revision = 1767555001;
  m.phone = "02-555-0000";
  m.title = Cp949(u"새 글");
  m.body = Cp949(u"사진 두 장");
  m.address = Cp949(u"서울 강남구 신사동 1");
  // Made-up bytes are enough because the download is compared whole. A hex escape takes in every
  // hex digit after it, so the letter following \xD8 must not be one of a to f.
  m.pictures = {{"\xFF\xD8small-0", "\xFF\xD8large-0"}, {"\xFF\xD8small-1", std::string(3000, 'T')}};
  // The valid upload that most cases below damage in a single place; it is sent itself only after
  // all of them were refused.
  const std::string good = UploadBody(session, m);

  struct Case {
    const char* what;
    std::string body;
  } bad[] = {
      {"unknown session", UploadBody(session + 100, m)},
      {"a byte short", good.substr(0, good.size() - 1)},
      {"a trailing byte", good + 'x'},
      {"picture count 6",
       [&] {
         std::string b = good;
         // Claims six pictures where the record holds two.
         b[16 + 90] = 6;
         return b;
       }()},
      {"image size past the end",
       [&] {
         std::string b = good;
         // The table of sizes follows the fixed part, the three texts and their three terminators:
         // 16 + 91 + 5 + 10 + 20 + 3 = 145 here.
         const size_t sizes = 16 + 91 + m.title.size() + m.body.size() + m.address.size() + 3;
         // Added in 32 bits to the thumbnail's 9 bytes, this size would wrap to 8 and seem to fit.
         b.replace(sizes, 4, Le32(0xFFFFFFFF));
         return b;
       }()},
      {"body length past the end",
       [&] {
         std::string b = good;
         b.replace(16 + 87, 2, Le16(0xFFFF));
         return b;
       }()},
      {"memo id 0",
       [&] {
         std::string b = good;
         // The id is at 1 in the record, hence 17 in the body.
         b.replace(17, 4, Le32(0));
         return b;
       }()},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.what);
    const std::string reply = Ask(c.body);
    ASSERT_EQ(reply.size(), 10u);
    EXPECT_EQ(reply[5], 1);
  }
  // None of the refused uploads may have left a post under this id.
  EXPECT_FALSE(Download(session, m.id, true));

  std::string reply = Ask(good);
  ASSERT_EQ(reply.size(), 10u);
  EXPECT_EQ(reply.substr(0, 6), std::string("MME11\0", 6));
  EXPECT_EQ(Le32At(reply, 6), m.id);
  // Downloaded back byte for byte, by session and by user number.
  for (const auto& [user, bySession] : {std::make_pair(session, true), std::make_pair(kHong, false)}) {
    const std::string d = Ask(DownloadBody(user, m.id, bySession));
    ASSERT_GT(d.size(), 12u);
    std::string sent = WireRecord(m);
    // The name field went out as zeros, so it is the one place where the stored record differs
    // from the sent one.
    sent.replace(5, 21, Field(Cp949(u"홍길동"), 21));  // the server names the writer
    EXPECT_EQ(d.substr(12), sent);
  }
  // Another user's session does not reach hong's posts.
  EXPECT_FALSE(Download(LogIn("kimcs", "kim1234"), m.id, true));
}

TEST_F(SampleMemoTest, SyncListsFollowRevisionsAndRemovals) {
  const uint32_t session = LogIn("hong", "hong1234");
  WireMemo elsewhere;  // written on another device: missing on this one
  elsewhere.id = 1767600000;
  elsewhere.revision = 1767600000;
  elsewhere.title = elsewhere.body = elsewhere.address = "x";
  ASSERT_EQ(Ask(UploadBody(session, elsewhere))[5], 0);
  WireMemo known = elsewhere;
  known.id = 1767600001;
  ASSERT_EQ(Ask(UploadBody(session, known))[5], 0);

  // One slot for each outcome; `elsewhere` is left out of the report on purpose, so that the
  // server has a post the device does not mention.
  auto lists = Sync(session, {{known.id, known.revision + 1, 1},          // newer on the device
                              {4444, 5, 1},                               // unknown to the server
                              {kHongSecond, kHongSecondRevision - 1, 1},  // newer on the server
                              {kHongFirst, 1, 2},                         // deleted on the device
                              {0, 0, 1}});                                // no id: ignored
  // The lists come in a fixed order: newer on the device, unknown to the server, newer on the
  // server, missing on the device, and removed.
  EXPECT_EQ(lists[0], std::vector<uint32_t>{known.id});
  EXPECT_EQ(lists[1], std::vector<uint32_t>{4444});
  EXPECT_EQ(lists[2], std::vector<uint32_t>{kHongSecond});
  EXPECT_EQ(lists[3], std::vector<uint32_t>{elsewhere.id});
  EXPECT_EQ(lists[4], std::vector<uint32_t>{kHongFirst});
  EXPECT_FALSE(Download(kHong, kHongFirst));  // the server's copy went too

  // Removed on the server by the writer's command: listed for removal on the device.
  ASSERT_EQ(Ask(CommandBody(session, kHong, elsewhere.id, 3))[5], 0);
  EXPECT_EQ(Ask(CommandBody(LogIn("kimcs", "kim1234"), kHong, known.id, 3))[5], 1);  // not the writer
  // Equal revisions belong in no list, so only the post removed by the command may show up.
  lists = Sync(
      session,
      {{elsewhere.id, elsewhere.revision, 1}, {known.id, known.revision, 1}, {kHongSecond, kHongSecondRevision, 1}});
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(lists[i].empty()) << i;
  EXPECT_EQ(lists[4], std::vector<uint32_t>{elsewhere.id});

  // An empty device downloads everything the user has; malformed reports are refused.
  lists = Sync(session, {});
  // The inner parentheses keep the macro from splitting its arguments at the comma inside the
  // braces. Neither removed post is offered again.
  EXPECT_EQ(lists[3], (std::vector<uint32_t>{kHongSecond, known.id}));
  // Asked directly, since Sync fails the test on any status but 0. The last report is cut from 25
  // to 20 bytes, in the middle of its slot.
  for (const std::string& bad : {SyncBody(session, {{1, 1, 1}}) + 'x', SyncBody(session + 100, {}),
                                 SyncBody(session, {{1, 1, 1}}).substr(0, 20)}) {
    const std::string reply = Ask(bad);
    ASSERT_EQ(reply.size(), 20u);
    EXPECT_EQ(reply[5], 1);
  }
}

TEST_F(SampleMemoTest, CommandsRaiseTheCounters) {
  const uint32_t session = LogIn("kimcs", "kim1234");
  constexpr uint32_t kWriter = 1003, kId = 3000002;
  // Reads bytes 52 and 53 of the preview; command 1 raises the first and command 2 the second.
  auto counters = [&] {
    const std::string r = Ask(KeyBody("MME17", kWriter, kId, 18));
    return std::make_pair(static_cast<int>(static_cast<uint8_t>(r.at(52))),
                          static_cast<int>(static_cast<uint8_t>(r.at(53))));
  };
  const auto before = counters();
  EXPECT_EQ(Ask(CommandBody(session, kWriter, kId, 1))[5], 0);
  EXPECT_EQ(Ask(CommandBody(session, kWriter, kId, 2))[5], 0);
  // The same user's second command counts again, hence the plus two below.
  EXPECT_EQ(Ask(CommandBody(session, kWriter, kId, 2))[5], 0);
  EXPECT_EQ(counters(), std::make_pair(before.first + 1, before.second + 2));
  EXPECT_EQ(Ask(CommandBody(session, kWriter, kId, 9))[5], 1);
  EXPECT_EQ(Ask(CommandBody(session + 100, kWriter, kId, 1))[5], 1);
}

TEST_F(SampleMemoTest, FaultsAreLaidOverTheAnswerOfTheNthRequest) {
  const std::string plain = Ask(MapListBody(0, 3000, 30, 1));
  ASSERT_GT(plain.size(), 15u);  // the first request of its codes

  // Expected replies are built from `plain` by making the same change to it, so the handler has to
  // give the same answer every time.
  struct Case {
    const char* what;
    Reply fault;
    std::string expected;  // the reply of the faulted request; "" = the request fails
  } cases[] = {
      {"status",
       [] {
         Reply r;
         r.bodyStatus = 3;
         return r;
       }(),
       [&] {
         std::string s = plain;
         s[5] = 3;
         return s;
       }()},
      {"one byte longer",
       [] {
         Reply r;
         r.bodyLengthDelta = 1;
         return r;
       }(),
       plain + '\0'},
      {"one byte shorter",
       [] {
         Reply r;
         r.bodyLengthDelta = -1;
         return r;
       }(),
       plain.substr(0, plain.size() - 1)},
      {"counts above the items, hostile size",
       [] {
         Reply r;
         // 6 is the total in the head and 15 + 49 the title length of the first item; both become
         // 65535 while the items stay as they are.
         r.bodyPatches = {{6, "\xFF\xFF"}, {15 + 49, "\xFF\xFF"}};
         return r;
       }(),
       [&] {
         std::string s = plain;
         s.replace(6, 2, "\xFF\xFF");
         s.replace(15 + 49, 2, "\xFF\xFF");
         return s;
       }()},
      {"cut after 30 bytes",
       [] {
         Reply r;
         r.closeAfterBytes = 30;
         return r;
       }(),
       ""},
  };
  // Requests are counted from the first one, which fetched `plain`. Every case sends two, so the
  // faulted ones are the 3rd, 5th, 7th, 9th and 11th; one more request of this code anywhere above
  // would shift them all.
  int nth = 1;
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    nth += 2;
    // Keeps the handler's own answer and lays the fault over it.
    c.fault.useHandlerBody = true;
    c.fault.nth = nth;  // the request after the next one
    server_->Script("KAV01", "MME14", c.fault);
    EXPECT_EQ(Ask(MapListBody(0, 3000, 30, 1)), plain);
    int32_t result = 0;
    const std::string got = Ask(MapListBody(0, 3000, 30, 1), "KAV01", &result);
    // A closed connection shows as a negative result; the changed lengths still arrive as complete
    // replies.
    if (c.expected.empty()) EXPECT_LT(result, 0);
    else EXPECT_EQ(got, c.expected);
  }
  EXPECT_EQ(Ask(MapListBody(0, 3000, 30, 1)), plain);

  // A fault for every request stays under the ones for a single request.
  Reply always;
  always.useHandlerBody = true;
  always.bodyStatus = 7;
  server_->Script("KAV01", "MME14", always);
  EXPECT_EQ(Ask(MapListBody(0, 3000, 30, 1))[5], 7);
  // Other codes keep their answers.
  EXPECT_EQ(Ask(UserPostsBody(kHong, 10, 1))[5], 0);
}

TEST(SampleMemoLoad, UnusableMemoFilesAreRefused) {
  TestEnv env;
  const std::string accounts = R"({"accounts": [{"id": "hong", "password": "pw"}]})";
  // Left without its closing brace, so that a case can add pictures before closing the object.
  const std::string post = R"({"id": 1, "writer_no": 7, "at": [127.0, 37.5], "title": "t")";
  struct Case {
    const char* what;
    std::string memos;
  } cases[] = {
      {"not JSON", "{\"posts\": ["},
      {"no posts array", R"({"posts": {}})"},
      {"a post without a position", R"({"posts": [{"id": 1, "writer_no": 7}]})"},
      {"a post listed twice", "{\"posts\": [" + post + "}, " + post + "}]}"},
      {"a missing picture", "{\"posts\": [" + post + ", \"pictures\": [\"nowhere\"]}]}"},
      {"a picture name with a path", "{\"posts\": [" + post + ", \"pictures\": [\"../sky\"]}]}"},
      {"a comment on no post", R"({"posts": [], "comments": [{"memo": 5, "writer_no": 1, "text": "x"}]})"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A folder of its own for each case, so no file of an earlier one is found; the accounts are
    // valid, which leaves memos.json as the reason for a refusal.
    const std::string dir = "sample" + std::to_string(++n);
    env.WriteFile(dir + "/accounts.json", accounts);
    env.WriteFile(dir + "/memos.json", c.memos);
    env.WriteFile(dir + "/pictures/sky_image.jpg", "\xFF\xD8");
    env.WriteFile(dir + "/pictures/sky_thumbnail.jpg", "\xFF\xD8");
    tovira_test::TestServer server;
    std::string error;
    EXPECT_FALSE(server.LoadSample(env.Native(dir), &error));
    EXPECT_FALSE(error.empty());
  }
}

// The server program with a script of faults for the n-th request.
TEST(SampleMemoProgram, ScriptFaultsApplyToTheNamedRequest) {
  DeviceTree env;
  SetInterfaces(env, "2 6 5\n");
  env.WriteFile("script.json", R"([
    {"service": "KAV01", "message": "MME17", "reply": {"handler_body": true, "nth": 2, "body_status": 4,
     "patches": [{"at": 54, "hex": "ff"}], "length_delta": 1}}
  ])");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe's writing end; the program prints its port there
  // as the first line.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<std::string> args = {std::string(TOVIRA_TESTBIN_DIR) + "/tovira-testserver",
                                   "--lifetime-ms",
                                   "60000",
                                   "--sample",
                                   kSampleDir,
                                   "--script",
                                   env.Native("script.json")};
  std::vector<char*> argv;
  // The argument array points into the strings of `args`, which must stay unchanged until the
  // spawn; the null pointer ends the list.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's copy closed, a child that ends without printing gives end of file; otherwise
  // fgets would wait forever.
  close(fds[1]);
  FILE* out = fdopen(fds[0], "r");
  char line[64] = {};
  // Stays 0 when no line arrives, and the requests are then skipped.
  const int port = out && fgets(line, sizeof line, out) ? atoi(line) : 0;

  std::vector<std::string> replies;
  if (port > 0) {
    Ra ra(env);
    EXPECT_EQ(ra.Init(RA_MODE_PROGRAM), 1);
    EXPECT_EQ(ra.SetServer(u"127.0.0.1", port), 1);
    EXPECT_EQ(ra.SetServiceCode("KAV01"), 1);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(ra.Connect(), 1);
      std::string reply;
      EXPECT_EQ(ra.Exchange(KeyBody("MME17", 1002, 3000001, 18), &reply), 1);
      replies.push_back(reply);
      ra.Disconnect();
    }
  }
  // The child is stopped and waited for before any of the ASSERTs below can leave the test, so a
  // failure does not leave it running.
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  if (out) fclose(out);
  ASSERT_GT(port, 0);
  ASSERT_EQ(replies.size(), 3u);
  // The script names request 2 only. Equal first and third replies also show that a preview does
  // not raise the counters it reports.
  EXPECT_EQ(replies[0], replies[2]);
  std::string faulted = replies[0];
  // The same three changes as in the script: status 4, byte 54 set to FF and one zero byte added.
  faulted[5] = 4;
  faulted[54] = '\xFF';
  EXPECT_EQ(replies[1], faulted + '\0');
  // The program has to answer SIGTERM by exiting with 0; ended by the signal itself, WIFEXITED
  // would be false.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
