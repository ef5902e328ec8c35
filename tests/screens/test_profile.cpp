// The user profile screen in-process on the sample data: the texts of the last-seen
// line, the page filled from records a server could send (a friend, the viewer's own
// profile, a private user, damaged records), show on map through the frame, the posts
// button with the link down, and a fetch that fails. The fetch against the sample
// server is tested with the program (tests/app/test_program_profile.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/AppHelpers.h"
#include "base/jpeg/mJpeg.h"
#include "screens/Profile.h"
#include "tests/screens/ScreenFixture.h"
#include "ui/ImageWidget.h"

namespace {

constexpr char16_t kPage[] = u"Profile";
constexpr int32_t kSession = 7001;

TEST(ProfileTexts, LastSeenAndDistance) {
  const uint32_t now = 1767225600;
  struct Seen {
    uint32_t seen;
    const char16_t* text;
  } seen[] = {{now - 90 * 60, u"1시간 전"}, {now - 3 * 86400, u"3일 전"}, {now - 30, u" 전"},
              {now - 5 * 60, u"5분 전"},    {now + 600, u" 전"},          {now, u" 전"}};
  for (const Seen& s : seen) EXPECT_EQ(LastSeenText(s.seen, now), s.text) << now - s.seen;
  EXPECT_EQ(LastSeenText(0, now), u"20454일 전") << "time 0: counted from 1970";
  struct Distance {
    uint32_t metres;
    const char16_t* text;
  } distances[] = {{1500, u"1.5Km"}, {999, u"999m"}, {1000, u"1.0Km"}, {0, u"0m"}};
  for (const Distance& d : distances) EXPECT_EQ(ProfileDistanceText(d.metres), d.text) << d.metres;
}

// A small JPEG of one colour.
std::vector<uint8_t> Jpeg(int w, int h) { return GreyJpeg(w, h); }

char16_t* NewText(const std::u16string& text) {
  char16_t* out = new char16_t[text.size() + 1];
  std::memcpy(out, text.data(), text.size() * 2);
  out[text.size()] = 0;
  return out;
}

class ProfileTest : public ScreenFixture {
 protected:
  // Opens the profile with the words and lets its worker end (without the search
  // module a fetch fails: its message is closed here).
  Profile* OpenProfile(int32_t kind, int32_t session, int32_t user) {
    words_[0] = kind;
    words_[1] = session;
    words_[2] = user;
    Open(15, words_);
    auto* p = dynamic_cast<Profile*>(Top());
    if (!p) return nullptr;
    for (int i = 0; i < 500 && p->worker && WaitForSingleObject(p->worker, 0) != WAIT_OBJECT_0; ++i) {
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Pump();
    return p;
  }
  bool MessageShown() { return g_LayoutDocument.popupState == 0 && LayerShown(u"System", 0); }
  void CloseMessage() {
    g_LayoutDocument.ClosePopup(POPUP_MESSAGE);
    Pump();
  }
  // A friend 1.5 km north of the map centre, seen 90 minutes ago, with every text.
  void Friend(UserDetail* r) {
    FreeUserDetail(r);
    int32_t x = 0, y = 0;
    map_->ctx.disp.GetCenter(&x, &y);
    r->userNumber = 1007;
    r->value2 = static_cast<uint32_t>(x);
    r->value3 = static_cast<uint32_t>(y + 5000);
    r->value4 = GetUnixTime(nullptr) - 90 * 60;
    r->value5 = r->value4;
    std::u16string(u"오세진").copy(r->name, 20);
    std::u16string(u"한강 산책 중").copy(r->text2, 50);
    std::u16string(u"산책, 사진").copy(r->text3, 50);
    std::u16string(u"서울 강남구").copy(r->text4, 15);
    r->bytes[0] = 2;
    r->longText1 = NewText(u"매일 걸어요.");
    r->length1 = 12;
    r->longText2 = NewText(u"한강 산책 중");
    r->length2 = 15;
    const std::vector<uint8_t> picture = Jpeg(64, 58);
    r->data = new uint8_t[picture.size()];
    std::memcpy(r->data, picture.data(), picture.size());
    r->dataSize = static_cast<uint32_t>(picture.size());
    r->byteB = 2;  // location shared
    r->byteA = 3;  // details shared
  }
  void Fill(Profile* p) {
    p->FillPage();
    Pump();
  }
  CImageWidget* Picture() { return dynamic_cast<CImageWidget*>(Widget(kPage, 0, 2)); }
  bool Enabled(uint32_t layer, uint32_t widget) {
    CWidget* w = Widget(kPage, layer, widget);
    return w && !(w->flags & WF_DISABLED);
  }

  int32_t words_[3] = {};
};

TEST_F(ProfileTest, AFriendSeenNinetyMinutesAgoOneAndAHalfKilometresAway) {
  Profile* p = OpenProfile(2, kSession, 1007);  // kind 2: nothing is asked
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(MessageShown());
  Friend(&p->record);
  Fill(p);
  char16_t area[64] = {};
  ASSERT_EQ(p->ctx.dal.GetAreaName(
                MapPoint{static_cast<int32_t>(p->record.value2), static_cast<int32_t>(p->record.value3)}, area, 64),
            1)
      << "the sample map has an area there";
  EXPECT_EQ(Text(kPage, 0, 5), std::u16string(area) + u" / 1.5Km / 1시간 전");
  EXPECT_EQ(Text(kPage, 0, 3), u"오세진\n 매일 걸어요.");
  EXPECT_EQ(Text(kPage, 0, 6), u"서울 강남구");
  EXPECT_EQ(Text(kPage, 0, 8), u"한강 산책 중");
  EXPECT_EQ(Text(kPage, 0, 10), u"산책, 사진");
  EXPECT_EQ(Text(kPage, 0, 13), u"2개");
  EXPECT_EQ(Text(kPage, 0, 15), u"한강 산책 중");
  EXPECT_EQ(Text(kPage, 0, 16), u"오세진님이 작성한 포스트 보기");
  EXPECT_TRUE(Enabled(1, 3));
  EXPECT_TRUE(Enabled(0, 16));
  ASSERT_NE(Picture(), nullptr);
  EXPECT_NE(Picture()->imageBitmap, nullptr);

  // A picture that does not decode clears the widget; no picture clears it too.
  p->record.data[0] ^= 0xFF;
  p->record.data[1] ^= 0xFF;
  Fill(p);
  EXPECT_EQ(Picture()->imageBitmap, nullptr);
}

TEST_F(ProfileTest, TheViewersOwnProfileAndAPrivateUser) {
  Profile* p = OpenProfile(2, kSession, kSession);
  ASSERT_NE(p, nullptr);
  Friend(&p->record);
  p->record.userNumber = kSession;
  p->record.byteB = 0;  // the own profile shows everything whatever the bytes say
  p->record.byteA = 0;
  Fill(p);
  EXPECT_EQ(Text(kPage, 0, 16), u"작성한 포스트 보기");
  EXPECT_FALSE(Enabled(0, 16));
  EXPECT_FALSE(Enabled(1, 3));
  EXPECT_NE(Text(kPage, 0, 5), u"위치정보 비공개");
  EXPECT_EQ(Text(kPage, 0, 6), u"서울 강남구");

  // A private user on a new screen, of kind 0 (asked with kind 2: nothing is fetched).
  PostMessageW(frame_->hwnd, WM_FRAME_COMMAND, CMD_BACK, 0);
  Pump();
  Profile* q = OpenProfile(2, kSession, 1005);
  ASSERT_NE(q, nullptr);
  q->kind = 0;
  Friend(&q->record);
  q->record.userNumber = 1005;
  q->record.byteB = 1;  // location private
  q->record.value2 = q->record.value3 = 0;
  Fill(q);
  EXPECT_EQ(Text(kPage, 0, 5), u"위치정보 비공개");
  for (uint32_t w : {6u, 8u, 10u}) EXPECT_EQ(Text(kPage, 0, w), u"비공개") << w;
  Tap(kPage, 1, 3);
  ASSERT_TRUE(MessageShown());
  EXPECT_EQ(Text(u"System", 0, 1), u"해당 사용자의 위치가\n비공개로 설정되어 있습니다.");
  Tap(u"System", 0, 2);
  EXPECT_FALSE(MessageShown());
  EXPECT_EQ(Top()->GetId(), 15);

  // Shared, but without a position.
  q->record.byteB = 2;
  Tap(kPage, 1, 3);
  ASSERT_TRUE(MessageShown());
  EXPECT_EQ(Text(u"System", 0, 1), u"해당 사용자의 위치가 지정되어 있지 않습니다.");
  Tap(u"System", 0, 2);
  EXPECT_EQ(Top()->GetId(), 15);
}

TEST_F(ProfileTest, DamagedRecordsShowBoundedTextsAndTheFallbacks) {
  Profile* p = OpenProfile(2, kSession, 1008);
  ASSERT_NE(p, nullptr);
  UserDetail& r = p->record;
  // Full-length texts without terminators, 255-byte long texts, privacy bytes outside
  // 1..3, position (0, 0), time 0, a huge picture header.
  for (char16_t& c : r.name) c = u'가';
  for (char16_t& c : r.text2) c = u'나';
  for (char16_t& c : r.text3) c = u'다';
  for (char16_t& c : r.text4) c = u'라';
  r.userNumber = 1008;
  r.longText1 = NewText(std::u16string(255, u'x'));
  r.length1 = 255;
  r.longText2 = NewText(std::u16string(255, u'y'));
  r.length2 = 255;
  r.byteB = 7;
  r.byteA = 9;
  r.value4 = 1;
  static const uint8_t kHuge[] = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0x03};
  r.data = new uint8_t[sizeof kHuge];
  std::memcpy(r.data, kHuge, sizeof kHuge);
  r.dataSize = sizeof kHuge;
  Fill(p);
  EXPECT_EQ(Text(kPage, 0, 3), std::u16string(21, u'가') + u"\n " + std::u16string(255, u'x'));
  EXPECT_EQ(Text(kPage, 0, 15), std::u16string(255, u'y'));
  EXPECT_EQ(Text(kPage, 0, 5), u"위치정보 비공개") << "flags outside 1..3 leave the location hidden";
  for (uint32_t w : {6u, 8u, 10u}) EXPECT_EQ(Text(kPage, 0, w), u"비공개") << w;
  EXPECT_EQ(Text(kPage, 0, 13), u"없음");
  EXPECT_EQ(Picture()->imageBitmap, nullptr);

  // Nothing at all: the fallbacks.
  FreeUserDetail(&r);
  r.byteB = 2;
  r.byteA = 2;
  Fill(p);
  EXPECT_EQ(Text(kPage, 0, 3), u"메세지");
  EXPECT_EQ(Text(kPage, 0, 15), u"없음");
  EXPECT_EQ(Text(kPage, 0, 16), u"작성자가 작성한 포스트 보기");
  EXPECT_EQ(Text(kPage, 0, 5), u"위치정보 비공개") << "no fourth value";
}

TEST_F(ProfileTest, ShowOnMapHandsTheFriendToTheMap) {
  Profile* p = OpenProfile(0, kSession, 1007);
  ASSERT_NE(p, nullptr);
  CloseMessage();
  p->popupState = Profile::kMessage;
  Friend(&p->record);
  Fill(p);
  const int32_t x = static_cast<int32_t>(p->record.value2), y = static_cast<int32_t>(p->record.value3);
  Tap(kPage, 1, 3);
  Pump();
  ASSERT_EQ(Top()->GetId(), 0);
  int32_t cx = 0, cy = 0;
  map_->ctx.disp.GetCenter(&cx, &cy);
  EXPECT_EQ(cx, x);
  EXPECT_EQ(cy, y);
}

TEST_F(ProfileTest, PostsWithTheLinkDownAskToConnectAndAFailedFetchGoesBack) {
  Profile* p = OpenProfile(2, kSession, 1007);
  ASSERT_NE(p, nullptr);
  Friend(&p->record);
  Fill(p);
  Tap(kPage, 0, 16);
  ASSERT_TRUE(MessageShown());
  EXPECT_EQ(Text(u"System", 0, 1), u"인터넷 접속이 가능하지 않습니다.\n연결하시겠습니까?");
  Tap(u"System", 0, 4);  // button 2: only closes
  EXPECT_FALSE(MessageShown());
  EXPECT_EQ(Top()->GetId(), 15);

  // Kind 0 without the search module: the fetch fails, its message's button goes back.
  PostMessageW(frame_->hwnd, WM_FRAME_COMMAND, CMD_BACK, 0);
  Pump();
  ASSERT_NE(Top()->GetId(), 15);
  OpenProfile(0, kSession, 1007);
  ASSERT_EQ(Top()->GetId(), 15);
  ASSERT_TRUE(MessageShown());
  Tap(u"System", 0, 2);
  Pump();
  EXPECT_FALSE(MessageShown());
  EXPECT_NE(Top()->GetId(), 15);
}

TEST(ProfileSkin, BothSampleSkinsHoldEveryAddressedWidget) {
  std::vector<AddressedWidget> addressed = {{0, 2, true}, {1, 1, false}, {1, 3, false}};
  for (uint32_t w : {3, 5, 6, 8, 10, 13, 15, 16}) addressed.push_back({0, w, false});
  ExpectBothSkinsHold(kPage, addressed);
}

}  // namespace
