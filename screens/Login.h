// The two account screens: `LoginScreen` (screen 32, page "LoginScreen"), which a fresh
// device starts with and which logs in with the device identifier, and `Login` (screen
// 24, page "Login"), which the settings screen opens to change the stored account. Both
// take the id and the password through the text entry and keep what was typed.
#pragma once
#include "screens/ScreenContext.h"
#include "screens/ScreenRequests.h"
#include "ui/Screen.h"

// What both screens hold and how they take a typed text back.
class LoginFields : public CScreen {
 public:
  LoginFields(const ScreenContext& context, const char16_t* pageName, uint32_t idText, uint32_t passwordText);

  void OnEnter(intptr_t parameter) override {}
  void Open(intptr_t parameter, int32_t flag) override;
  void Show(intptr_t parameter) override;
  void Hide(intptr_t parameter) override;
  void Activate(int32_t show) override;
  int32_t OnResult(const ScreenResult& result) override;

  enum : uint8_t { kNoPopup = 0, kSuccessShown = 1, kConnectAsked = 2, kConnecting3 = 3, kConnecting4 = 4 };

  ScreenContext ctx;
  uint8_t popupState = kNoPopup;
  int32_t pendingField = 0;  // 0 the user id, 1 the password
  LoginCredentials* credentials = nullptr;
  InputRequest input;
  char16_t typedId[41] = {};
  char16_t typedPassword[13] = {};

 protected:
  // Opens the text entry for the id (0) or the password (1).
  void AskField(int32_t field);
  void ResetInput();
  // Hands the stored user id to the screen below.
  void ReportIdBelow();
  // The stored id and password become the typed ones; false (with its message) when
  // one of them is empty.
  bool StoreTyped();
  void Message(const char16_t* text, int32_t buttons);
  void Post(uint32_t command);

  const char16_t* page;
  uint32_t idTextWidget, passwordTextWidget;
};

class Login : public LoginFields {
 public:
  explicit Login(const ScreenContext& context);
  int32_t OnCommand(uint8_t layer, uint8_t widget, uint16_t command1, uint16_t command2) override;
  void OnPopupButton(WPARAM button, LPARAM values) override;
};

class LoginScreen : public LoginFields {
 public:
  explicit LoginScreen(const ScreenContext& context);
  int32_t OnCommand(uint8_t layer, uint8_t widget, uint16_t command1, uint16_t command2) override;
  void OnPopupButton(WPARAM button, LPARAM values) override;
};

// The question asked before an exchange while the data link is down.
inline constexpr char16_t kConnectQuestion[] = u"인터넷 접속이 가능하지 않습니다.\n연결하시겠습니까?";
