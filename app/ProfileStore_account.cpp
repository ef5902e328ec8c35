// The account requests of the profile store: the two logins, the two account checks
// and the position report, each over one connection of the first remote access
// module object under the user service's code. Passwords go out only inside the
// request bodies, which are wiped after use; they are never logged nor shown.
#include <string>

#include "app/AccountRequests.h"
#include "app/AppHelpers.h"
#include "app/DeviceLink.h"
#include "app/ExchangeTurn.h"
#include "app/GpsReceiver.h"
#include "app/ProfileStore.h"
#include "app/ServerSettings.h"
#include "base/DebugPrint.h"
#include "ceplat/Thread.h"
#include "ui/LayoutDocument.h"

namespace {

// The device type code the typed login sends in byte 5.
constexpr uint8_t kDeviceTypeCode = 1;

constexpr char16_t kNotConnected[] = u"인터넷에 연결 되어 있지 않습니다.";
constexpr char16_t kAuthFailed[] = u"인증에 실패하였습니다.";
constexpr char16_t kIdOrPasswordWrong[] = u"입력하신 아이디 혹은 비밀번호가 일치하지 않습니다.";
constexpr char16_t kIdOrPasswordWrongCheck[] = u"입력하신 아이디 혹은 비밀번호가\n 일치하지 않습니다.";
constexpr char16_t kNotRegistered[] = u"등록된 사용자가 아닙니다.";

const RaOps* Ops(RaObject* ra) { return reinterpret_cast<const RaOps*>(ra->ops); }

bool LinkUp(RaObject* ra) { return ra && Ops(ra)->GetLinkStatus(ra) == LINK_UP; }

// A message box; workers call this too, so the UI lock is held while it is set up.
void ShowMessage(const char16_t* text) {
  ceplat::UiLockGuard lock;
  g_LayoutDocument.ShowPopup(POPUP_MESSAGE, text, 0, 0);
}

// One exchange: service code, connect and request, then disconnect and free the reply
// whatever happened. The reply is read by `read` before it is freed. With `checkSteps`
// the first step that does not answer 1 ends the exchange with its result; otherwise
// only the request's result counts. It waits for its turn on the instance (another
// user's exchange, such as the map overlay's); without the turn it is busy (-7).
template <typename Read>
int32_t Exchange(RaObject* ra, void* body, size_t length, bool checkSteps, Read read) {
  const RaOps* ops = Ops(ra);
  ExchangeTurn turn(ExchangeTurn::kWaitMs);
  if (!turn.held()) {
    WipeBody(body, length);
    return RA_BUSY;
  }
  uint8_t* reply = nullptr;
  int32_t replyLength = 0;
  int32_t r = ops->SetServiceCode(ra, kAccountService);
  if (r == 1 || !checkSteps) r = ops->Connect(ra);
  if (r == 1 || !checkSteps) r = ops->Request(ra, body, static_cast<int32_t>(length), &reply, &replyLength, 1);
  WipeBody(body, length);
  if (r == 1) read(reply, replyLength);
  ops->Disconnect(ra);
  ops->FreeBuffer(ra, reply);
  return r;
}

// A login or account check reply that grants a session: status 1 with a number that
// names one. -1 is the number of no session at all, so a reply that accepts with it
// gives none and counts as a failed login.
bool GrantsSession(const AccountReply& reply) { return reply.status == 1 && reply.number != -1; }

// The stored id and password, as far as the fields hold them.
std::u16string_view StoredId(const ProfileStore& store) { return FieldText(store.image.user.userId, 41); }
std::u16string_view StoredPassword(const ProfileStore& store) { return FieldText(store.image.user.password, 13); }

}  // namespace

void ProfileStore::AutoLogin() {
  RaObject* ra = AccountRemoteAccess();
  if (!LinkUp(ra)) return;
  if (StoredId(*this).empty()) {
    DebugPrint(u"[profile] 저장된 유저 아이디 없음!\n");
    return;
  }
  if (StoredPassword(*this).empty()) {
    DebugPrint(u"[profile] 저장된 비밀번호 없음!\n");
    return;
  }
  uint8_t body[kLoginBodyMax];
  const size_t length =
      BuildLoginBody(body, StoredId(*this), StoredPassword(*this), 1, kStoredPasswordBytes, nullptr, 0);
  AccountReply reply;
  const int32_t r = Exchange(ra, body, length, true, [&](const uint8_t* data, int32_t size) {
    reply = ReadAccountReply(data, size, kLoginReplySize);
  });
  if (r != 1) {
    DebugPrint(u"[profile]인증 실패\n");
    return;
  }
  if (GrantsSession(reply)) {
    sessionNumber = reply.number;
    loginNumber = reply.number;
  } else {
    DebugPrint(u"[profile]사용자 정보 오류\n");
  }
}

int ProfileStore::Login(const char16_t* id, const char16_t* password) {
  RaObject* ra = AccountRemoteAccess();
  if (!LinkUp(ra)) {
    ShowMessage(kNotConnected);
    sessionNumber = -1;
    return 0;
  }
  uint8_t body[kLoginBodyMax];
  size_t length;
  const std::u16string_view idText = FieldText(id, 1024), passwordText = FieldText(password, 1024);
  if (loginNumber == -1) {
    // The first login on this device registers it with its identifier.
    char identifier[kDeviceIdCapacity] = {};
    const size_t n = ReadDeviceIdentifier(identifier);
    length = BuildLoginBody(body, idText, passwordText, kDeviceTypeCode, kTypedPasswordBytes, identifier, n);
  } else {
    length = BuildLoginBody(body, idText, passwordText, kDeviceTypeCode, kTypedPasswordBytes, nullptr, 0);
  }
  AccountReply reply;
  const int32_t r = Exchange(ra, body, length, true, [&](const uint8_t* data, int32_t size) {
    reply = ReadAccountReply(data, size, kLoginReplySize);
  });
  if (r != 1) {
    if (r == RA_NO_REPLY) ShowMessage(u"응답 시간을 초과하였습니다.");
    else if (r < 1) ShowMessage(u"서버에 연결할 수 없습니다.");
    else ShowMessage(u"로그인에 실패하였습니다.");
    sessionNumber = -1;
    return 0;
  }
  if (GrantsSession(reply)) {
    sessionNumber = reply.number;
    loginNumber = reply.number;
    return 1;
  }
  switch (reply.status) {
    case 2: ShowMessage(u"인증 대기중입니다.\n가입시 입력하신 email을 통해 인증해 주세요."); break;
    case 3:
    case 4:
    case 5:
    case 6: ShowMessage(kIdOrPasswordWrong); break;
    case 7: ShowMessage(u"입력하신 아이디로 인증된 단말기가 너무 많습니다."); break;
    default: ShowMessage(kAuthFailed); break;
  }
  sessionNumber = -1;
  return 0;
}

int32_t ProfileStore::EnsureSession(int32_t /*unused*/) {
  RaObject* ra = AccountRemoteAccess();
  if (!LinkUp(ra)) {
    ShowNetworkError(kNetLinkDown, 1);
    return -1;
  }
  if (sessionNumber != -1) return sessionNumber;
  if (StoredId(*this).empty()) {
    ShowMessage(u"설정 화면에서 로그인 정보를 \n입력하십시오. \n");
    return -1;
  }
  if (StoredPassword(*this).empty()) {
    ShowMessage(u"비밀번호가 입력되지 않았습니다. \n");
    return -1;
  }
  uint8_t body[kCheckBodySize];
  BuildCheckBody(body, StoredId(*this), StoredPassword(*this), kStoredPasswordBytes);
  AccountReply reply;
  const int32_t r = Exchange(ra, body, sizeof body, false, [&](const uint8_t* data, int32_t size) {
    reply = ReadAccountReply(data, size, kCheckReplySize);
  });
  if (r != 1) {
    ShowNetworkError(r, 1);
    return sessionNumber;
  }
  if (GrantsSession(reply)) sessionNumber = reply.number;
  switch (reply.status) {
    case 2: ShowMessage(u"사용자 인증 대기중 입니다. \n"); break;
    case 3: ShowMessage(u"탈퇴한 회원입니다 \n"); break;
    case 4: ShowMessage(kIdOrPasswordWrongCheck); break;
    case 5: ShowMessage(kNotRegistered); break;
    default: break;
  }
  return sessionNumber;
}

int ProfileStore::VerifyAccount(const char16_t* id, const char16_t* password) {
  RaObject* ra = AccountRemoteAccess();
  if (!LinkUp(ra)) {
    ShowMessage(kNotConnected);
    sessionNumber = -1;
    return 0;
  }
  uint8_t body[kCheckBodySize];
  BuildCheckBody(body, FieldText(id, 1024), FieldText(password, 1024), kTypedPasswordBytes);
  AccountReply reply;
  const int32_t r = Exchange(ra, body, sizeof body, false, [&](const uint8_t* data, int32_t size) {
    reply = ReadAccountReply(data, size, kCheckReplySize);
  });
  if (r != 1) {
    ShowNetworkError(r, 1);
    sessionNumber = -1;
    return 0;
  }
  if (GrantsSession(reply)) {
    sessionNumber = reply.number;
    return 1;
  }
  g_LayoutDocument.ClosePopup(POPUP_BUSY);
  switch (reply.status) {
    case 2: ShowMessage(u"인증대기 중인 아이디입니다."); break;
    case 3: ShowMessage(u"탈퇴된 아이디입니다."); break;
    case 4: ShowMessage(kIdOrPasswordWrongCheck); break;
    case 5: ShowMessage(kNotRegistered); break;
    case 6: {
      const std::u16string text = ServiceWebAddressSetting() + u"에서\n통합 아이디 사용 동의를\n하시기 바랍니다.";
      ShowMessage(text.c_str());
      break;
    }
    default: ShowMessage(kAuthFailed); break;
  }
  sessionNumber = -1;
  return 0;
}

int32_t ProfileStore::SendMyLocation(int32_t session) {
  MapPoint position{};
  if (!g_GpsReceiver.GetPosition(&position)) return kNetNoGpsFix;
  RaObject* ra = AccountRemoteAccess();
  if (!LinkUp(ra)) return kNetLinkDown;
  const int32_t areaCode = ViewCentreAreaCode();
  uint8_t body[kLocationBodySize];
  BuildLocationBody(body, session, position, areaCode);
  return Exchange(ra, body, sizeof body, false, [](const uint8_t*, int32_t) {});
}
