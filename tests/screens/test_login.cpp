// The account screens in-process on the sample skin without a data link: the id and
// password typed through the text entry, the hidden password, what log in does with
// empty fields and with the link down, and results that are no text.
#include <gtest/gtest.h>

#include <string>

#include "app/ProfileStore.h"
#include "screens/InputScreen.h"
#include "screens/Login.h"
#include "tests/screens/ScreenFixture.h"

namespace {

class LoginTest : public ScreenFixture {
 protected:
  // Taps the widget (a row or the value on it), types into the text entry it opens
  // and confirms.
  void TypeInto(const char16_t* page, uint32_t row, const std::u16string& text, const char16_t* title) {
    Tap(page, 0, row);
    InputScreen* entry = dynamic_cast<InputScreen*>(Top());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(Text(u"InputScreen", 1, 0), title);
    ceplat::InjectText(entry->edit.GetSafeHwnd(), text.c_str());
    Pump();
    Tap(u"InputScreen", 1, 3);
  }
  std::u16string PopupText() { return Text(u"System", 0, 1); }
  bool PopupShown() { return g_LayoutDocument.popupState == 0 && LayerShown(u"System", 0); }
};

TEST_F(LoginTest, TypedIdAndPasswordShowInTheRowsAndThePasswordStopsAtTwelve) {
  Open(32, nullptr);
  ASSERT_EQ(Top()->GetId(), 32);
  TypeInto(u"LoginScreen", 1, u"hong", u"아이디");
  ASSERT_EQ(Top()->GetId(), 32);
  EXPECT_EQ(Text(u"LoginScreen", 0, 2), u"hong");
  TypeInto(u"LoginScreen", 4, u"abcdefghijklm", u"비밀번호");
  ASSERT_EQ(Top()->GetId(), 32);
  EXPECT_EQ(Text(u"LoginScreen", 0, 5), std::u16string(12, u'*'));
  EXPECT_EQ(std::u16string(static_cast<LoginScreen*>(Top())->typedPassword), u"abcdefghijkl");
  // A picture path handed over is no id or password.
  Top()->OnResult(ScreenResult::PicturePath(u"\\My Pictures\\a.jpg"));
  EXPECT_EQ(std::u16string(static_cast<LoginScreen*>(Top())->typedId), u"hong");

  // The link is down: the question, whose second button only closes it.
  Tap(u"LoginScreen", 1, 1);
  ASSERT_TRUE(PopupShown());
  EXPECT_EQ(PopupText(), kConnectQuestion);
  Tap(u"System", 0, 4);  // button 2
  EXPECT_FALSE(PopupShown());
  EXPECT_EQ(Top()->GetId(), 32);
  EXPECT_EQ(Text(u"LoginScreen", 0, 2), u"hong");
}

// Log in on the settings' account screen with a field left empty: the typed values are
// stored and saved, the id goes to the screen below, the message names the empty field
// and no session stands.
TEST_F(LoginTest, LogInWithAnEmptyFieldNamesItAndEndsTheSession) {
  struct Case {
    std::u16string id, password;
    const char16_t* message;
  } cases[] = {{u"", u"pw", u"아이디를 입력하십시오"}, {u"kim", u"", u"비밀번호를 입력하십시오"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id.empty() ? "no id" : "no password"));
    g_ProfileStore.sessionNumber = 7;
    recorder_->texts.clear();
    LoginCredentials start;
    c.id.copy(start.userId, 40);
    c.password.copy(start.password, 12);
    Open(24, &start);
    ASSERT_EQ(Top()->GetId(), 24);
    EXPECT_EQ(Text(u"Login", 0, 1), c.id);
    Tap(u"Login", 1, 3);
    ASSERT_TRUE(PopupShown());
    EXPECT_EQ(PopupText(), c.message);
    EXPECT_EQ(g_ProfileStore.sessionNumber, -1);
    EXPECT_EQ(std::u16string(g_ProfileStore.image.user.userId), c.id);
    ASSERT_FALSE(recorder_->texts.empty());
    EXPECT_EQ(recorder_->texts[0], c.id);
    Tap(u"System", 0, 2);
    EXPECT_FALSE(PopupShown());
    Tap(u"Login", 1, 1);
    ASSERT_EQ(Top(), recorder_);
  }
}

// The value beside a row's label belongs to the row: a tap on the shown id or password
// opens the text entry as a tap on the label does, on both account screens.
TEST_F(LoginTest, TapOnAShownValueOpensItsEntry) {
  struct Case {
    int screen;
    const char16_t* page;
    uint32_t idValue, passwordValue;
  } cases[] = {{32, u"LoginScreen", 2, 5}, {24, u"Login", 1, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    Open(c.screen, nullptr);
    ASSERT_EQ(Top()->GetId(), c.screen);
    TypeInto(c.page, c.idValue, u"hong", u"아이디");
    ASSERT_EQ(Top()->GetId(), c.screen);
    EXPECT_EQ(Text(c.page, 0, c.idValue), u"hong");
    TypeInto(c.page, c.passwordValue, u"pw", u"비밀번호");
    ASSERT_EQ(Top()->GetId(), c.screen);
    EXPECT_EQ(Text(c.page, 0, c.passwordValue), u"**");
  }
}

TEST(LoginSkin, BothSampleSkinsHoldEveryAddressedWidget) {
  ExpectBothSkinsHold(u"Login",
                      {{0, 0, false}, {0, 1, false}, {0, 3, false}, {0, 4, false}, {1, 1, false}, {1, 3, false}});
  ExpectBothSkinsHold(u"LoginScreen",
                      {{0, 1, false}, {0, 2, false}, {0, 4, false}, {0, 5, false}, {1, 1, false}, {1, 2, false}});
}

}  // namespace
