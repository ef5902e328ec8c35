// The friend client's requests through ZEF.so and Relavo.so, against the test server's
// sample mode with user "hong" logged in: the bodies sent, the friend list with its
// pictures and sorts, the nearby list with a position another user reported, the three
// user records, and damaged replies laid over the sample answers by scripts.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "ceplat/Text.h"
#include "include/RelavoApi.h"
#include "include/ZefRecords.h"
#include "tests/remote/RaTestSupport.h"
#include "tests/zef/ZefTestSupport.h"

namespace {

using tovira_test::Reply;

// The directory is built from the source path, so the tests find the sample data whatever
// directory they run in.
const std::string kSampleDir = std::string(TOVIRA_SOURCE_DIR) + "/data/sample/server";

// Map units of the sample positions (1/360000 degree).
int32_t Units(double degrees) { return static_cast<int32_t>(degrees * 360000.0); }

// Shifting writes the low byte first whatever the host's byte order: 1002 (0x3EA) becomes EA 03 00
// 00. Callers cast signed coordinates to uint32_t, which keeps their bit pattern.
std::string Le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}

// The result has exactly `size` bytes. Shorter text is padded with zeros, while text that fills
// the field gets no terminator. The cut counts bytes, so it can split a double-byte character.
std::string Field(const std::string& text, size_t size) {
  std::string f = text.substr(0, size);
  f.resize(size, '\0');
  return f;
}

std::string Cp949(const std::u16string& text) { return ceplat::ToCp949(text); }

std::string Hex(const std::string& bytes) {
  std::string out;
  char two[3];
  // The unsigned loop variable matters: a byte such as 0xFF held in a signed char would be passed
  // as a negative int and no longer print as two digits.
  for (unsigned char c : bytes) {
    snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out;
}

// One "MPS02" item with its picture.
std::string FriendItem(uint32_t number, int32_t x, int32_t y, const std::u16string& name, const std::string& blob,
                       uint32_t declaredBlob = 0xFFFFFFFEu, uint8_t privateFlag = 0) {
  // The fixed part is 4 + 1 + 4 + 4 + 21 + 61 + 4 + 4 + 4 = 107 bytes, followed by the blob.
  // 0xFFFFFFFE in `declaredBlob` means "use the real blob size"; any other value is written as it
  // is, so a test can declare more bytes than it sends.
  return Le32(number) + std::string(1, static_cast<char>(privateFlag)) + Le32(static_cast<uint32_t>(x)) +
         Le32(static_cast<uint32_t>(y)) + Field(Cp949(name), 21) + Field(Cp949(u"상태"), 61) + Le32(11) + Le32(22) +
         Le32(declaredBlob == 0xFFFFFFFEu ? static_cast<uint32_t>(blob.size()) : declaredBlob) + blob;
}

// The head is 12 bytes: five of code, the status, the count with its low byte first, and four
// zeros. The count is not checked against `items`, which lets the damaged cases make the two
// disagree.
std::string ListReply(const char* code, uint16_t count, const std::string& items, uint8_t status = 0) {
  return std::string(code, 5) + std::string(1, static_cast<char>(status)) + static_cast<char>(count & 0xFF) +
         static_cast<char>(count >> 8) + std::string(4, '\0') + items;
}

// Reads up to the first zero unit, so it needs a terminated array and a pointer that is not null.
std::u16string Text(const char16_t* units) { return std::u16string(units); }

// Each test gets its own login and a friend client attached to the remote access object of the
// base class. The helpers fill only the caller's part of a request and leave the rest to the
// library.
class FriendRequestTest : public RaTest {
 protected:
  // The order counts: the sample data must be served before the login can succeed, and the client
  // must exist before remote access is attached to it. A failed ASSERT leaves SetUp early.
  void SetUp() override {
    RaTest::SetUp();
    ServeSample(kSampleDir);
    session_ = LogIn("hong", "hong1234");
    ASSERT_NE(session_, 0u);
    ASSERT_TRUE(zef_.ok());
    client_ = ops()->CreateFriendClient(module());
    ASSERT_NE(client_, nullptr);
    ops()->AttachRemoteAccessToContent(module(), reinterpret_cast<ModuleInterface*>(ra_.object()), nullptr, client_);
  }
  void TearDown() override {
    // The client is still null when SetUp stopped before creating it.
    if (client_) ops()->DestroyFriendClient(module(), client_);
  }

  ZefModule* module() const { return zef_.module(); }
  const ZefOps* ops() const { return zef_.ops(); }

  void ReportPosition(uint32_t session, int32_t x, int32_t y) {
    // This goes to the server directly and not through the friend client, so any session can
    // report a position, not just the fixture's own. The body is 6 + 5 * 4 = 26 bytes.
    const std::string reply = Ask(std::string("ZEF04\1", 6) + Le32(session) + Le32(static_cast<uint32_t>(x)) +
                                      Le32(static_cast<uint32_t>(y)) + Le32(11680000) + std::string(4, '\0'),
                                  "KAV07");
    // Byte 6 is read next, so the reply needs at least seven bytes. A failed ASSERT here leaves
    // only this helper; the calling test goes on, marked as failed.
    ASSERT_GE(reply.size(), 7u);
    ASSERT_EQ(reply[6], 1);
  }

  int32_t Friends(int32_t x, int32_t y, int32_t* count) {
    uint8_t request[14];
    // The 0xEE fill makes every byte the library has to write visible: if it left the code, byte 5
    // or the four tail bytes alone, 0xEE would appear in the body sent. The caller supplies only
    // the session at bytes 6 to 9.
    std::memset(request, 0xEE, sizeof request);
    std::memcpy(request + 6, Le32(session_).data(), 4);
    return ops()->RequestFriends(module(), client_, request, x, y, 1, count);
  }
  int32_t Nearby(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t* count) {
    // Six head bytes, five 32-bit fields and a four-byte tail make 30. The point arguments are
    // passed as 0 for type 2; the tests expect distances from the middle of the rectangle.
    uint8_t request[30];
    std::memset(request, 0xEE, sizeof request);
    const std::string fields = Le32(session_) + Le32(x1) + Le32(y1) + Le32(x2) + Le32(y2);
    std::memcpy(request + 6, fields.data(), fields.size());
    return ops()->RequestFriends(module(), client_, request, 0, 0, 2, count);
  }
  // Taking the array by reference keeps its size in the type, so `sizeof request` is 18 and not
  // the size of a pointer. The session lands at bytes 6 to 9 and the user number at 10 to 13.
  void UserRequest(uint8_t (&request)[18], uint32_t user) {
    std::memset(request, 0xEE, sizeof request);
    std::memcpy(request + 6, Le32(session_).data(), 4);
    std::memcpy(request + 10, Le32(user).data(), 4);
  }

  // The friend list in display order; blobs freed.
  std::vector<FriendRecord> FriendList() {
    std::vector<FriendRecord> out;
    // An empty list has no first item, so the loop below, which reads before it moves on, must not
    // be entered.
    if (ops()->FriendListFirst(module(), client_, 1) != 1) return out;
    do {
      FriendRecord f{};
      EXPECT_EQ(ops()->GetFriendListItem(module(), client_, &f, 1), 1);
      // The picture is copied before its buffer is freed, because the caller owns the blob that
      // GetFriendListItem hands out.
      blobs_.emplace_back(f.blob, f.blob + f.blobSize);
      delete[] f.blob;
      // The returned records carry no dangling pointer. `blobSize` keeps its value, so tests can
      // still compare it with the copied bytes.
      f.blob = nullptr;
      out.push_back(f);
    } while (ops()->FriendListNext(module(), client_, 1) == 1);
    return out;
  }
  // The nearby list, its packed records copied into plain fields.
  struct User {
    uint32_t userNumber;
    int32_t x, y;
    uint32_t distance;
    std::u16string name;
  };
  std::vector<User> NearbyList() {
    std::vector<User> out;
    if (ops()->FriendListFirst(module(), client_, 2) != 1) return out;
    do {
      alignas(8) FriendPosition p{};
      EXPECT_EQ(ops()->GetFriendListItem(module(), client_, &p, 2), 1);
      // The fields are copied by value because the EXPECT macros bind their arguments to
      // references, which packed fields do not allow.
      out.push_back({p.userNumber, p.x, p.y, p.distance, p.name});
    } while (ops()->FriendListNext(module(), client_, 2) == 1);
    return out;
  }

  // The base class is constructed first, so `env_` is ready when this member uses it.
  ZefLibrary zef_{env_};
  ZefFriendClient* client_ = nullptr;
  uint32_t session_ = 0;
  std::vector<std::vector<uint8_t>> blobs_;  // of the last FriendList, in its order
};

// Checks the exact bytes of all five requests as the server received them, and that the caller's
// own buffer was completed in place.
TEST_F(FriendRequestTest, BodiesCarryTheCodeTheCallersFieldsAndZeroTails) {
  int32_t count = -1;
  ASSERT_EQ(Friends(0, 0, &count), 1);
  // Four different small values, so that swapped corners or coordinates would show in the body.
  ASSERT_EQ(Nearby(1, 2, 3, 4, &count), 1);
  alignas(8) UserProfile profile{};
  alignas(8) UserSummary summary{};
  alignas(8) UserDetail detail{};
  uint8_t request[18];
  UserRequest(request, 1002);
  ASSERT_EQ(ops()->RequestUserProfile(module(), client_, request, &profile), 1);
  // The caller's buffer takes the code, byte 5 and the zero tail too.
  EXPECT_EQ(Bytes(request, 18), std::string("MPS03\1", 6) + Le32(session_) + Le32(1002) + std::string(4, '\0'));
  // The buffer is filled again before each call, since the previous one wrote its own code and
  // tail into it.
  UserRequest(request, 1002);
  ASSERT_EQ(ops()->RequestUserSummary(module(), client_, request, &summary), 1);
  UserRequest(request, 1002);
  ASSERT_EQ(ops()->RequestUserDetail(module(), client_, request, &detail), 1);
  // The record calls allocate these buffers with new[] and leave them to the caller. Freeing a
  // null one does no harm.
  delete[] profile.tail;
  delete[] summary.blob;
  delete[] detail.longText1;
  delete[] detail.longText2;
  delete[] detail.data;

  const std::string s = Le32(session_);
  const std::map<std::string, std::string> expected = {
      {"MPS02", std::string("MPS02\1", 6) + s + std::string(4, '\0')},
      {"MPS01", std::string("MPS01\1", 6) + s + Le32(1) + Le32(2) + Le32(3) + Le32(4) + std::string(4, '\0')},
      {"MPS03", std::string("MPS03\1", 6) + s + Le32(1002) + std::string(4, '\0')},
      {"MPS04", std::string("MPS04\1", 6) + s + Le32(1002) + std::string(4, '\0')},
      {"MPS05", std::string("MPS05\1", 6) + s + Le32(1002) + std::string(4, '\0')},
  };
  std::map<std::string, std::string> seen;
  // Only the friend service counts here, as the login also talks to the server. A code sent more
  // than once keeps its last body.
  for (const auto& rq : server_->Requests()) {
    if (rq.service == "KAV02") seen[rq.message] = rq.body;
  }
  // A request that was never sent gives an empty string from `seen[code]` and so fails the
  // comparison. Hex keeps the zero and control bytes readable in the failure message.
  for (const auto& [code, body] : expected) EXPECT_EQ(Hex(seen[code]), Hex(body)) << code;
}

// The list arrives sorted by distance from the point given to the request; sorting by name
// afterwards works on the list already held, without a new request.
TEST_F(FriendRequestTest, SampleFriendListWithPicturesSortsByDistanceThenByName) {
  const int32_t x = Units(127.0210), y = Units(37.5105);  // hong's sample position
  int32_t count = -1;
  ASSERT_EQ(Friends(x, y, &count), 1);
  ASSERT_EQ(count, 4);
  std::vector<FriendRecord> list = FriendList();
  ASSERT_EQ(list.size(), 4u);
  // The friend who keeps the location private comes without one, first by distance.
  EXPECT_EQ(Text(list[0].name), u"최수원");
  EXPECT_EQ(list[0].locationPrivate, 1);
  EXPECT_EQ(list[0].x, 0);
  EXPECT_EQ(list[0].distance, 0u);
  // Entry 0 has neither position nor picture, so the checks start at 1. Equal distances are
  // accepted.
  for (size_t i = 1; i < list.size(); ++i) {
    EXPECT_EQ(list[i].locationPrivate, 0);
    EXPECT_GT(list[i].distance, 0u);
    EXPECT_LE(list[i - 1].distance, list[i].distance);
    // The sample pictures are JPEGs: the blob arrived whole.
    ASSERT_GT(blobs_[i].size(), 4u) << i;
    EXPECT_EQ(blobs_[i][0], 0xFF);
    EXPECT_EQ(blobs_[i][1], 0xD8);
    EXPECT_EQ(list[i].blobSize, blobs_[i].size());
  }
  EXPECT_EQ(list[0].blobSize, 0u);
  // Looked up by number, since the place in the list depends on the distances in the sample data.
  const auto kim = std::find_if(list.begin(), list.end(), [](const FriendRecord& f) { return f.userNumber == 1002; });
  ASSERT_NE(kim, list.end());
  EXPECT_EQ(Text(kim->name), u"김철수");
  EXPECT_EQ(Text(kim->status), u"강남역 근처에 있어요");
  EXPECT_EQ(kim->value2, 1767232800);  // the message's time

  ASSERT_EQ(ops()->SortFriendList(module(), client_, 2), 1);
  std::vector<std::u16string> names;
  for (const FriendRecord& f : FriendList()) names.push_back(f.name);
  // Hangul syllables stand in dictionary order in Unicode, so comparing code units gives 김, 박, 이,
  // 최.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"김철수", u"박지민", u"이영희", u"최수원"}));
}

TEST_F(FriendRequestTest, PositionReportedByAnotherUserShowsInTheNearbyList) {
  const int32_t cx = Units(127.0210), cy = Units(37.5105);
  // 0.02 degree is 7200 map units, so the rectangle reaches that far from the centre on each side.
  const int32_t d = Units(0.02);
  int32_t count = -1;
  ASSERT_EQ(Nearby(cx - d, cy - d, cx + d, cy + d, &count), 1);
  std::map<uint32_t, User> before;
  for (const User& p : NearbyList()) before[p.userNumber] = p;
  // The map would merge a repeated number, so equal sizes show both that the count is right and
  // that no user is listed twice.
  EXPECT_EQ(static_cast<size_t>(count), before.size());
  EXPECT_EQ(before.count(1001), 0u);  // not the asking user
  EXPECT_EQ(before.count(1005), 0u);  // keeps the location private
  ASSERT_EQ(before.count(1003), 1u);
  EXPECT_EQ(before[1003].name, u"이영희");

  // Kim reports a position 0.01 degree east of the centre (about 880 m there).
  const uint32_t kim = LogIn("kimcs", "kim1234");
  // This is a second session beside `session_`. Nearby still asks as hong, while the report below
  // is made as Kim.
  ASSERT_NE(kim, 0u);
  ReportPosition(kim, cx + Units(0.01), cy);
  ASSERT_EQ(Nearby(cx - d, cy - d, cx + d, cy + d, &count), 1);
  std::map<uint32_t, User> after;
  for (const User& p : NearbyList()) after[p.userNumber] = p;
  ASSERT_EQ(after.count(1002), 1u);
  EXPECT_EQ(after[1002].x, cx + Units(0.01));
  EXPECT_EQ(after[1002].y, cy);
  // The bounds leave nearly ten percent around the expected 880 m, so the test does not depend on
  // the exact distance formula.
  EXPECT_GT(after[1002].distance, 800u);
  EXPECT_LT(after[1002].distance, 960u);

  // Moved out of the rectangle, the user leaves the list.
  ReportPosition(kim, cx + 3 * d, cy);
  ASSERT_EQ(Nearby(cx - d, cy - d, cx + d, cy + d, &count), 1);
  for (const User& p : NearbyList()) EXPECT_NE(p.userNumber, 1002u);
}

// All three records of one user are fetched and compared with each other: the same name and the
// same picture must arrive through three different layouts.
TEST_F(FriendRequestTest, UserRecordsDecodeKoreanTextsAndOwnTheirBuffers) {
  uint8_t request[18];
  alignas(8) UserProfile profile{};
  UserRequest(request, 1002);
  ASSERT_EQ(ops()->RequestUserProfile(module(), client_, request, &profile), 1);
  EXPECT_EQ(profile.value1, 1002u);
  EXPECT_EQ(Text(profile.name), u"김철수");
  EXPECT_EQ(Text(profile.text2), u"강남역 근처에 있어요");
  EXPECT_EQ(Text(profile.text3), u"서울 서초구");
  EXPECT_EQ(Text(profile.text4), u"강남역 근처 회사에 다닙니다. 점심 같이 드실 분 환영해요.");
  EXPECT_EQ(profile.bytes[2], 1);
  ASSERT_GT(profile.tailSize, 4u);
  EXPECT_EQ(profile.tail[0], 0xFF);
  // A copy outlives the delete[] below and serves as the reference for the summary's blob and the
  // detail's data.
  const std::vector<uint8_t> picture(profile.tail, profile.tail + profile.tailSize);
  delete[] profile.tail;

  alignas(8) UserSummary summary{};
  UserRequest(request, 1002);
  ASSERT_EQ(ops()->RequestUserSummary(module(), client_, request, &summary), 1);
  EXPECT_EQ(summary.userNumber, 1002u);
  EXPECT_EQ(summary.value2, static_cast<uint32_t>(Units(127.0245)));
  EXPECT_EQ(summary.value5, 1u);  // a friend of hong
  EXPECT_EQ(Text(summary.name), u"김철수");
  EXPECT_EQ(Text(summary.status), u"강남역 근처에 있어요");
  EXPECT_EQ(std::vector<uint8_t>(summary.blob, summary.blob + summary.blobSize), picture);
  delete[] summary.blob;

  alignas(8) UserDetail detail{};
  UserRequest(request, 1002);
  ASSERT_EQ(ops()->RequestUserDetail(module(), client_, request, &detail), 1);
  EXPECT_EQ(detail.userNumber, 1002u);
  EXPECT_EQ(detail.byteB, 2);  // location shared
  EXPECT_EQ(detail.byteA, 2);  // details shared with a friend
  EXPECT_EQ(Text(detail.name), u"김철수");
  EXPECT_EQ(Text(detail.text4), u"서울 서초구");
  EXPECT_EQ(Text(detail.text3), u"커피, 자전거");
  const std::u16string intro = u"강남역 근처 회사에 다닙니다. 점심 같이 드실 분 환영해요.";
  ASSERT_NE(detail.longText1, nullptr);
  EXPECT_EQ(Text(detail.longText1), intro);
  // The length counts CP949 bytes, not UTF-16 units. This text has 23 Hangul syllables of two
  // bytes and 10 spaces and full stops of one, so 33 units but 56 bytes.
  EXPECT_EQ(detail.length1, Cp949(intro).size());
  EXPECT_EQ(Text(detail.longText2), u"강남역 근처에 있어요");
  EXPECT_EQ(std::vector<uint8_t>(detail.data, detail.data + detail.dataSize), picture);
  delete[] detail.longText1;
  delete[] detail.longText2;
  delete[] detail.data;

  // A user who keeps the location private, asked about by number.
  UserRequest(request, 1005);
  ASSERT_EQ(ops()->RequestUserDetail(module(), client_, request, &detail), 1);
  EXPECT_EQ(detail.byteB, 1);
  EXPECT_EQ(detail.value2, 0u);
  EXPECT_EQ(detail.dataSize, 0u);
  // `detail` still held the pointer freed above, so null here shows that the call wrote the field
  // itself even without a picture.
  EXPECT_EQ(detail.data, nullptr);
  delete[] detail.longText1;
  delete[] detail.longText2;
}

// Damaged user record replies: -17 and the output exactly as it was.
TEST_F(FriendRequestTest, DamagedUserRecordRepliesLeaveTheOutputUntouched) {
  struct Case {
    const char* what;
    const char* code;
    Reply reply;
  };
  // Keeps the server's sample answer and changes only its length by `delta` or its status; the
  // default of -1 is for the cases that do not alter the status.
  auto handler = [](int delta, int status = -1) {
    Reply r;
    r.useHandlerBody = true;
    r.bodyLengthDelta = delta;
    r.bodyStatus = status;
    return r;
  };
  auto body = [](std::string b) {
    Reply r;
    r.body = std::move(b);
    return r;
  };
  // "MPS05" with both long texts 255 bytes long and only a short tail.
  std::string longTexts(304, '\0');
  std::memcpy(longTexts.data(), "MPS05", 5);
  // The two length bytes promise 255 + 255 = 510 bytes of text, but only 100 follow the 304 bytes
  // of the head.
  longTexts[294] = static_cast<char>(255);
  longTexts[295] = static_cast<char>(255);
  longTexts += std::string(100, 'a');
  std::string hugeBlob(120, '\0');
  std::memcpy(hugeBlob.data(), "MPS04", 5);
  // Added in 32 bits, 120 + 0xFFFFFFFF wraps to 119, so a plain sum would seem to fit the reply.
  // The size has to be refused without such a wrap.
  std::memcpy(hugeBlob.data() + 112, "\xFF\xFF\xFF\xFF", 4);
  std::string hugeTail(359, '\0');
  std::memcpy(hugeTail.data(), "MPS03", 5);
  // The same trap for the profile: 359 + 0xFFFFFFFF wraps to 358.
  std::memcpy(hugeTail.data() + 351, "\xFF\xFF\xFF\xFF", 4);
  const Case cases[] = {
      {"profile one byte longer", "MPS03", handler(1)},
      {"profile one byte shorter", "MPS03", handler(-1)},
      {"profile status 1", "MPS03", handler(0, 1)},
      {"profile tail size 0xFFFFFFFF", "MPS03", body(hugeTail)},
      {"profile empty", "MPS03", body("")},
      {"summary one byte longer", "MPS04", handler(1)},
      {"summary one byte shorter", "MPS04", handler(-1)},
      {"summary status 3", "MPS04", handler(0, 3)},
      {"summary blob size 0xFFFFFFFF", "MPS04", body(hugeBlob)},
      {"summary fixed part less one byte", "MPS04", body(hugeBlob.substr(0, 119))},
      {"detail one byte longer", "MPS05", handler(1)},
      {"detail one byte shorter", "MPS05", handler(-1)},
      {"detail long texts 255 + 255, short tail", "MPS05", body(longTexts)},
      {"detail head only", "MPS05", body(std::string("MPS05\0", 6))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_->Script("KAV02", c.code, c.reply);
    uint8_t request[18];
    UserRequest(request, 1002);
    // One buffer serves all three record types. The `bytes` member makes it larger than a profile
    // or a detail alone, so a write past the end of either is caught as well.
    union alignas(8) {
      UserProfile profile;
      UserSummary summary;
      UserDetail detail;
      uint8_t bytes[sizeof(UserProfile) + sizeof(UserDetail)];
    } out;
    std::memset(&out, 0xA5, sizeof out);
    // Starting at 0 makes a case whose code matches none of the three branches fail instead of
    // passing unnoticed.
    int32_t r = 0;
    if (std::string(c.code) == "MPS03") r = ops()->RequestUserProfile(module(), client_, request, &out.profile);
    if (std::string(c.code) == "MPS04") r = ops()->RequestUserSummary(module(), client_, request, &out.summary);
    if (std::string(c.code) == "MPS05") r = ops()->RequestUserDetail(module(), client_, request, &out.detail);
    EXPECT_EQ(r, -17);
    // The pointers in the record are still the 0xA5 pattern here, so nothing may be freed after a
    // failed call.
    EXPECT_EQ(Bytes(&out, sizeof out), std::string(sizeof out, static_cast<char>(0xA5)));
  }
}

// Friend list replies by hand: sorts, the stop at the first item that does not fit,
// and replies that leave the list as it was.
TEST_F(FriendRequestTest, FriendListRepliesKeepWhatFitsAndSortAsDecided) {
  // From the reference point (45720000, 13500000): about 800 m, none, about 3 km.
  const std::string items = FriendItem(1, 45723600, 13500000, u"AB", "pic-1") +
                            FriendItem(2, 0, 13500000, u"B", "") +  // no position: distance 0
                            FriendItem(3, 45730000, 13510000, u"A", std::string(300, 'p'));
  Reply r;
  r.body = ListReply("MPS02", 3, items);
  server_->Script("KAV02", "MPS02", r);
  int32_t count = -1;
  ASSERT_EQ(Friends(45720000, 13500000, &count), 1);
  ASSERT_EQ(count, 3);
  std::vector<FriendRecord> list = FriendList();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].userNumber, 2u);  // x = 0 first by distance
  EXPECT_EQ(list[1].userNumber, 1u);
  EXPECT_EQ(list[2].userNumber, 3u);
  EXPECT_EQ(std::string(blobs_[1].begin(), blobs_[1].end()), "pic-1");
  EXPECT_EQ(blobs_[2].size(), 300u);
  EXPECT_EQ(list[0].value1, 11);
  // Order 0 gives names ascending here, as order 2 does in the sample test. The list stood by
  // distance as B, AB, A before it.
  ASSERT_EQ(ops()->SortFriendList(module(), client_, 0), 1);
  std::vector<std::u16string> names;
  for (const FriendRecord& f : FriendList()) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"A", u"AB", u"B"}));  // a prefix sorts first

  struct Case {
    const char* what;
    std::string body;
    int32_t result;
    int32_t count;  // the out count; the list then holds it (or stays at 3)
    // Tells an emptied list from an untouched one, as the count is 0 in both: a first item that
    // does not fit leaves an empty list, while status 1 returns 1 but keeps the three old items.
    bool replaced;
  } cases[] = {
      {"last blob past the end keeps the earlier items",
       ListReply(
           "MPS02", 3,
           FriendItem(7, 1, 1, u"x", "ab") + FriendItem(8, 1, 1, u"y", "cd") + FriendItem(9, 1, 1, u"z", "ef", 100)),
       1, 2, true},
      {"blob size 0xFFFFFFFF", ListReply("MPS02", 2, FriendItem(7, 1, 1, u"x", "ab", 0xFFFFFFFFu)), 1, 0, true},
      {"count above the items", ListReply("MPS02", 9, FriendItem(7, 1, 1, u"x", "ab")), 1, 1, true},
      {"count 65535 without items", ListReply("MPS02", 65535, ""), 1, 0, true},
      {"item cut in its fixed part", ListReply("MPS02", 1, FriendItem(7, 1, 1, u"x", "").substr(0, 100)), 1, 0, true},
      {"trailing bytes after the counted items", ListReply("MPS02", 1, FriendItem(7, 1, 1, u"x", "ab") + "junk"), 1, 1,
       true},
      {"status 1: list unchanged", ListReply("MPS02", 1, FriendItem(7, 1, 1, u"x", "ab"), 1), 1, 0, false},
      {"one byte under the head", ListReply("MPS02", 0, "").substr(0, 11), -17, 0, false},
      {"empty reply", "", -17, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Start each case from the three-item list.
    server_->Script("KAV02", "MPS02", r);
    ASSERT_EQ(Friends(45720000, 13500000, &count), 1);
    Reply damaged;
    damaged.body = c.body;
    server_->Script("KAV02", "MPS02", damaged);
    // Reset so that an expected count of 0 proves the call wrote it, even when it returns -17.
    count = -1;
    EXPECT_EQ(Friends(1, 1, &count), c.result);
    EXPECT_EQ(count, c.count);
    // The list is read back on its own, because the result and the count do not show whether the
    // old items survived.
    EXPECT_EQ(FriendList().size(), c.replaced ? static_cast<size_t>(c.count) : 3u);
  }
}

TEST_F(FriendRequestTest, NearbyRepliesStopAtTheFirstShortItem) {
  // An item is 4 + 4 + 4 + 21 = 33 bytes. The fourth one below is cut to 32, so a single missing
  // byte drops it and the count becomes 3 although the head declares 4.
  auto item = [](uint32_t n, int32_t x, int32_t y, const std::string& name) {
    return Le32(n) + Le32(static_cast<uint32_t>(x)) + Le32(static_cast<uint32_t>(y)) + Field(name, 21);
  };
  // A double-byte character across the name field's end is dropped whole; a field of
  // 21 bytes without a terminator gives its 20 characters.
  std::string longName = std::string(20, 'n') + "\xB0";
  Reply r;
  r.body = ListReply("MPS01", 4,
                     item(1, 45720000, 13500000, Cp949(u"가나")) + item(2, 0, 13500000, longName) +
                         item(3, 45720000, 13500000, std::string(19, 'k') + Cp949(u"가")) +
                         item(4, 1, 1, "cut").substr(0, 32));
  server_->Script("KAV02", "MPS01", r);
  int32_t count = -1;
  // Both corners are the same point, so the middle is that point too and an item lying on it has
  // distance 0.
  ASSERT_EQ(Nearby(45720000, 13500000, 45720000, 13500000, &count), 1);
  EXPECT_EQ(count, 3);
  const std::vector<User> list = NearbyList();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, u"가나");
  EXPECT_EQ(list[0].distance, 0u);
  EXPECT_EQ(list[1].distance, 0u);  // x = 0
  EXPECT_EQ(list[1].name, std::u16string(20, u'n'));
  // 19 + 2 bytes fill the 21-byte field exactly. There is no terminator, but the last character is
  // complete and stays.
  EXPECT_EQ(list[2].name, std::u16string(19, u'k') + u"가");
  // Moving to the count fails and keeps the cursor.
  ASSERT_EQ(ops()->FriendListGo(module(), client_, 1, 2), 1);
  // With three items the valid positions are 0 to 2. The refused move must leave the cursor on
  // position 1, which the item read next confirms.
  EXPECT_NE(ops()->FriendListGo(module(), client_, 3, 2), 1);
  alignas(8) FriendPosition p{};
  ASSERT_EQ(ops()->GetFriendListItem(module(), client_, &p, 2), 1);
  // Copied out first, since EXPECT_EQ cannot bind a reference to a packed field.
  const uint32_t number = p.userNumber;
  EXPECT_EQ(number, 2u);
}

TEST_F(FriendRequestTest, WithoutRemoteAccessOrWithAnotherTypeNothingIsSent) {
  int32_t count = -1;
  // 30 bytes is the longest request of the friend client, so the buffer is large enough for every
  // call below.
  uint8_t request[30] = {};
  // Remote access is still attached here, so it is the unknown type 3 alone that gives -2000.
  EXPECT_EQ(ops()->RequestFriends(module(), client_, request, 0, 0, 3, &count), -2000);
  // The count is set to 0 on these failures too, so a caller never reads a stale number from it.
  EXPECT_EQ(count, 0);
  ops()->AttachRemoteAccessToContent(module(), nullptr, nullptr, client_);
  count = -1;
  EXPECT_EQ(ops()->RequestFriends(module(), client_, request, 0, 0, 1, &count), -2000);
  EXPECT_EQ(count, 0);
  alignas(8) UserSummary summary{};
  EXPECT_EQ(ops()->RequestUserSummary(module(), client_, request, &summary), -2000);
  // The result codes alone would not show that a request had already gone out, so the server's own
  // record is checked.
  for (const auto& rq : server_->Requests()) EXPECT_NE(rq.service, "KAV02");
}

}  // namespace
