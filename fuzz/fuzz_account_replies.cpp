// libFuzzer target: the readers of the user service's replies and the text fields of
// its request bodies, called directly. Every reader gets the input from an allocation
// of exactly its size. Checks: a login or check reply shorter than what is read gives
// the unknown status; a longer one gives its byte 6 and bytes 7-10; a status message
// reply of fewer than 79 bytes writes nothing, a longer one a terminated text of at
// most 62 characters. The input read as UTF-16 goes into a text field of a limit the
// first byte chooses: the field holds whole CP949 characters, fits the limit with its
// terminator and is zero behind it.
// The input is then the reply of the account requests themselves, on a stand-in remote
// access object with the link up: byte 5 (read by no reader) chooses the request (bits
// 0-1: the typed login, the start-up login, the session check, the typed account check)
// and whether this device has logged in before (bit 2). Checks: each request makes one
// exchange of a body of its size under the user service's code; a typed login or check
// answers 1 exactly when the reply is whole with status 1 and a number other than -1
// (-1 names no session), and then holds that session;
// on any other answer no session is held; the start-up login changes the numbers only
// on such a reply.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/AccountRequests.h"
#include "app/ModuleManager.h"
#include "app/ProfileStore.h"
#include "fuzz/ContentFuzzSupport.h"
#include "fuzz/MemoryRoot.h"
#include "fuzz/RemoteStandin.h"

using contentfuzz::Require;

namespace {

uint32_t Get32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

void CheckAccountReply(const std::vector<uint8_t>& reply, size_t readSize) {
  const AccountReply r = ReadAccountReply(reply.data(), static_cast<int32_t>(reply.size()), readSize);
  if (reply.size() < readSize) {
    Require(r.status == kAccountUnknownStatus && r.number == -1, "a short reply has the unknown status");
    return;
  }
  Require(r.status == reply[6], "the status is byte 6");
  Require(static_cast<uint32_t>(r.number) == Get32(reply.data() + 7), "the number is bytes 7-10");
}

void CheckStatusReply(const std::vector<uint8_t>& reply) {
  char16_t text[kStatusTextUnits + 1];
  std::fill(std::begin(text), std::end(text), u'#');
  uint32_t time = 0xDEADBEEF;
  const bool read = ReadStatusReply(reply.data(), static_cast<int32_t>(reply.size()), &time, text, kStatusTextUnits);
  Require(text[kStatusTextUnits] == u'#', "nothing is written past the text");
  if (!read) {
    Require(reply.size() < kStatusReplySize, "a full reply is read");
    Require(time == 0xDEADBEEF && text[0] == u'#', "a short reply writes nothing");
    return;
  }
  Require(reply.size() >= kStatusReplySize, "a short reply is refused");
  Require(time == Get32(reply.data() + 10), "the time is bytes 10-13");
  size_t n = 0;
  while (n < kStatusTextUnits && text[n]) ++n;
  Require(n <= kStatusTextBytes, "at most one character a byte of the field");
  for (size_t i = n; i < kStatusTextUnits; ++i) Require(text[i] == 0, "the text is cleared behind it");
}

void CheckTextField(const uint8_t* data, size_t size) {
  if (size < 1) return;
  const size_t limit = data[0] % 64;
  std::u16string text((size - 1) / 2, u'\0');
  std::memcpy(text.data(), data + 1, text.size() * 2);
  uint8_t field[64];
  std::memset(field, 0xA5, sizeof field);
  PutCodePageText(field, sizeof field, text, limit);
  size_t n = 0;
  while (n < sizeof field && field[n]) ++n;
  Require(limit == 0 ? n == 0 : n < limit, "the text and its terminator fit the limit");
  for (size_t i = n; i < sizeof field; ++i) Require(field[i] == 0, "the field is zero behind the text");
  for (size_t i = 0; i < n; ++i) {
    if (field[i] < 0x81) continue;
    Require(i + 1 < n && field[i + 1] >= 0x41, "a lead byte has its trail byte");
    ++i;
  }
}

constexpr char kDeviceId[] = "FUZZ-DEVICE";
contentfuzz::StandInRa g_ra;
size_t g_bodyLength = 0;

int32_t LinkUp(RaObject*) { return LINK_UP; }

bool AccountBody(const void* body, int32_t length) {
  g_bodyLength = static_cast<size_t>(length);
  const char* code = static_cast<const char*>(body);
  return std::memcmp(code, "ZEF06", 5) == 0
             ? length >= static_cast<int32_t>(kLoginBodySize) && length <= static_cast<int32_t>(kLoginBodyMax)
             : std::memcmp(code, "ZEF01", 5) == 0 && length == kCheckBodySize;
}

// The account requests with the input as their reply.
void CheckRequests(const std::vector<uint8_t>& reply) {
  if (reply.size() < 6) return;
  const uint8_t choice = reply[5];
  g_ra.reply = reply.data();
  g_ra.replySize = reply.size();
  g_ra.connects = g_ra.disconnects = g_ra.requests = g_ra.frees = 0;
  ProfileStore& store = g_ProfileStore;
  store.sessionNumber = -1;
  store.loginNumber = (choice & 4) ? 7 : -1;
  // Status 1 with the number -1 names no session: not an acceptance.
  const int32_t number = reply.size() >= 11 ? static_cast<int32_t>(Get32(reply.data() + 7)) : -1;
  const bool accepted = reply.size() >= kLoginReplySize && reply[6] == 1 && number != -1;
  const bool checkAccepted = reply.size() >= kCheckReplySize && reply[6] == 1 && number != -1;
  switch (choice & 3) {
    case 0: {
      const int r = store.Login(u"hong", u"password");
      Require(r == (accepted ? 1 : 0), "a login succeeds exactly on a whole reply with status 1");
      Require(r == 0 || store.sessionNumber != -1, "a login that succeeds holds a session");
      Require(r == 1 || store.sessionNumber == -1, "a failed login holds no session");
      if (r == 1) Require(store.sessionNumber == number && store.loginNumber == number, "the reply's number is kept");
      Require(g_bodyLength == kLoginBodySize + ((choice & 4) ? 0 : sizeof kDeviceId),
              "the first login on a device sends its identifier, later ones none");
      break;
    }
    case 1: {
      const int32_t login = store.loginNumber;
      store.AutoLogin();
      if (accepted) Require(store.sessionNumber == number && store.loginNumber == number, "the reply's number is kept");
      else
        Require(store.sessionNumber == -1 && (store.loginNumber == login || number == -1),
                "a refused login changes nothing");
      break;
    }
    case 2: {
      const int32_t session = store.EnsureSession(0);
      Require(session == store.sessionNumber, "the session answered is the one held");
      Require(session == (checkAccepted ? number : -1), "a session only from a whole reply with status 1");
      break;
    }
    default: {
      const int r = store.VerifyAccount(u"hong", u"password");
      Require(r == (checkAccepted ? 1 : 0), "a check succeeds exactly on a whole reply with status 1");
      Require(r == 0 || store.sessionNumber != -1, "a check that succeeds holds a session");
      Require(r == 1 || store.sessionNumber == -1, "a failed check holds no session");
    }
  }
  Require(g_ra.connects == 1 && g_ra.requests == 1 && g_ra.frees == 1 && g_ra.disconnects == 1,
          "one exchange, its reply released and the connection closed");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  contentfuzz::SetUpMemoryRoot("accountreplies");
  // The stand-in's table with the link reported up.
  static RaOps ops = *reinterpret_cast<const RaOps*>(g_ra.base.ops);
  ops.GetLinkStatus = LinkUp;
  g_ra.base.ops = &ops;
  g_ra.service = kAccountService;
  g_ra.bodyOk = AccountBody;
  g_ra.bodyRule = "a login or check body of its size, a reply wanted";
  g_ModuleManager.RA1 = reinterpret_cast<RaObject*>(&g_ra.base);
  contentfuzz::MakeFolders("dev");
  const std::string key = std::string("device_id=") + kDeviceId + "\n";
  Require(
      contentfuzz::WriteFile(contentfuzz::Native("dev/KEY1"), reinterpret_cast<const uint8_t*>(key.data()), key.size()),
      "the key device's file");
  g_ProfileStore.SetDefaults();
  std::u16string id = u"hong", password = u"pw";
  std::copy(id.begin(), id.end(), g_ProfileStore.image.user.userId);
  std::copy(password.begin(), password.end(), g_ProfileStore.image.user.password);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> reply(data, data + size);
  CheckAccountReply(reply, kLoginReplySize);
  CheckAccountReply(reply, kCheckReplySize);
  CheckStatusReply(reply);
  CheckTextField(data, size);
  CheckRequests(reply);
  return 0;
}
