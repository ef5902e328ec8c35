// The text entry in-process on the sample skin: the edit control it makes from the
// request (one line or several, digits only, hidden text, the length limit), typed
// text handed to the screen below on confirm, the entry that stays when the screen
// below refuses the text, cancel, and requests that would overrun its buffer.
#include <gtest/gtest.h>

#include <string>

#include "ceplat/Edit.h"
#include "screens/InputScreen.h"
#include "screens/ScreenRequests.h"
#include "tests/screens/ScreenFixture.h"

namespace {

constexpr char16_t kPage[] = u"InputScreen";

InputRequest Request(const char16_t* title, const char16_t* text = u"") {
  InputRequest r;
  std::u16string(title).copy(r.title, 29);
  std::u16string(text).copy(r.text, 300);
  return r;
}

class InputScreenTest : public ScreenFixture {
 protected:
  InputScreen* Entry() { return dynamic_cast<InputScreen*>(Top()); }
  HWND Control() { return Entry() ? Entry()->edit.GetSafeHwnd() : nullptr; }
  void Type(const std::u16string& text) {
    ceplat::InjectText(Control(), text.c_str());
    Pump();
  }
  DWORD Style() { return static_cast<DWORD>(GetWindowLongPtrW(Control(), GWL_STYLE)); }
};

TEST_F(InputScreenTest, TypedTextGoesToTheScreenBelowOnConfirm) {
  InputRequest r = Request(u"아이디", u"ho");
  Open(6, &r);
  ASSERT_NE(Entry(), nullptr);
  ASSERT_NE(Control(), nullptr);
  EXPECT_EQ(Text(kPage, 1, 0), u"아이디");
  EXPECT_TRUE(Widget(kPage, 0, 0)->IsVisible());
  EXPECT_FALSE(Widget(kPage, 0, 2)->IsVisible());
  EXPECT_EQ(GetWindowLongPtrW(Control(), GWL_ID), InputScreen::kControlId);
  EXPECT_EQ(Style() & (ES_AUTOHSCROLL | ES_MULTILINE | ES_PASSWORD | ES_NUMBER), static_cast<DWORD>(ES_AUTOHSCROLL));
  EXPECT_TRUE(IsWindowVisible(Control()));
  RECT field{}, control{};
  Widget(kPage, 0, 1)->GetRect(&field);
  GetWindowRect(Control(), &control);
  EXPECT_EQ(control.right - control.left, field.right - field.left);
  EXPECT_EQ(Entry()->edit.GetText(), u"ho");

  Entry()->edit.SetSel(-1, -1);
  Type(u"ng길동");
  Tap(kPage, 1, 3);
  ASSERT_EQ(recorder_->texts.size(), 1u);
  EXPECT_EQ(recorder_->kinds[0], ScreenResult::kText);
  EXPECT_EQ(recorder_->texts[0], u"hong길동");
  EXPECT_EQ(Top(), recorder_);
}

TEST_F(InputScreenTest, TheRequestShapesTheControl) {
  struct Case {
    const char* what;
    uint8_t oneLine, digitsOnly, password;
    int32_t maxLength;
    std::u16string typed, kept;
    DWORD style;
  } cases[] = {
      {"a 12-character password takes no 13th", 1, 0, 1, 12, u"abcdefghijklm", u"abcdefghijkl",
       ES_AUTOHSCROLL | ES_PASSWORD},
      {"digits only", 1, 1, 0, 20, u"12ab3", u"123", ES_AUTOHSCROLL | ES_NUMBER},
      {"several lines", 0, 0, 0, 40, u"첫 줄", u"첫 줄", ES_MULTILINE | ES_AUTOVSCROLL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InputRequest r = Request(u"입력");
    r.oneLine = c.oneLine;
    r.digitsOnly = c.digitsOnly;
    r.password = c.password;
    r.maxLength = c.maxLength;
    Open(6, &r);
    ASSERT_NE(Control(), nullptr);
    EXPECT_EQ(Style() & (ES_AUTOHSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_PASSWORD | ES_NUMBER), c.style);
    EXPECT_EQ(Widget(kPage, 0, 0)->IsVisible() != 0, c.oneLine == 1);
    EXPECT_EQ(Widget(kPage, 0, 2)->IsVisible() != 0, c.oneLine == 0);
    Type(c.typed);
    EXPECT_EQ(Entry()->edit.GetText(), c.kept);
    Tap(kPage, 1, 3);
    ASSERT_FALSE(recorder_->texts.empty());
    EXPECT_EQ(recorder_->texts.back(), c.kept);
    ASSERT_EQ(Top(), recorder_);
  }
}

TEST_F(InputScreenTest, TheEntryStaysWhenTheScreenBelowRefusesAndCancelReportsNothing) {
  InputRequest r = Request(u"상태 메시지", u"안녕");
  Open(6, &r);
  recorder_->answer = 0;
  Tap(kPage, 1, 3);
  EXPECT_EQ(recorder_->texts.size(), 1u);
  ASSERT_NE(Entry(), nullptr) << "refused: the entry stays";
  Tap(kPage, 1, 1);
  EXPECT_EQ(recorder_->texts.size(), 1u) << "cancel hands nothing over";
  EXPECT_EQ(Top(), recorder_);
}

// A maximum length the buffer cannot hold, or none, and an initial text without a
// terminator: the control takes at most 300 units and so does the text handed over.
TEST_F(InputScreenTest, NoRequestOverrunsTheTextBuffer) {
  for (int32_t max : {0, -5, 300, 1000}) {
    SCOPED_TRACE(max);
    InputRequest r = Request(u"긴 글");
    r.oneLine = 0;
    r.maxLength = max;
    for (char16_t& u : r.text) u = u'가';
    Open(6, &r);
    ASSERT_NE(Entry(), nullptr);
    EXPECT_EQ(Entry()->edit.GetText(), std::u16string(300, u'가'));
    Type(u"나");
    Tap(kPage, 1, 3);
    ASSERT_FALSE(recorder_->texts.empty());
    EXPECT_EQ(recorder_->texts.back(), std::u16string(300, u'가'));
    ASSERT_EQ(Top(), recorder_);
  }
}

TEST(InputScreenSkin, BothSampleSkinsHoldEveryAddressedWidget) {
  ExpectBothSkinsHold(
      kPage, {{0, 0, false}, {0, 1, false}, {0, 2, false}, {0, 3, false}, {1, 0, false}, {1, 1, false}, {1, 3, false}});
}

}  // namespace
