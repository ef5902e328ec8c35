// Sample mode of the test server: sample accounts and the account service
// ("KAV07") answered from them, and the map update service when the sample folder
// holds its parcel files (folder "mapupdate"), and the memo service when it holds
// "memos.json" (TestServer_memo.cpp).
//
// Replies begin with the request's message code and its sixth byte. Login (ZEF06,
// 21 bytes) and account check (ZEF01, 15 bytes): byte 6 the status, bytes 7-10 the
// new session number (0 unless accepted). Status message (ZEF02, 79 bytes): bytes
// 6-9 the session number asked for, 10-13 the message's time, 14-75 the message,
// terminated. Position and new status message (ZEF04, ZEF03): 7 bytes, byte 6 is 1
// when stored and 0 when the session is unknown or the body too short.
#include <iconv.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tools/testserver/SampleWire.h"
#include "tools/testserver/TestServer.h"
#include "tools/testserver/TestServer_memo.h"

namespace tovira_test {

// The route search service from DIR/roads.json (TestServer_routes.cpp).
bool ServeSampleRoutes(TestServer& server, const std::string& dir, std::string* error);

namespace {

using namespace wire;

// LoadSample registers five messages under this service, all working on one SampleState. Login and
// Check look an account up by its CP949 id and hand out a session number. The other three take
// that number back and reach the account through UserOfSession, so a client has to pass one of the
// first two before its position or message is accepted. Sessions refer to accounts by id, not by
// pointer.
constexpr char kAccountService[] = "KAV07";

// Login and check statuses.
constexpr uint8_t kAccepted = 1;
constexpr uint8_t kPending = 2;
constexpr uint8_t kLoginUnknownId = 3;
constexpr uint8_t kWrongPassword = 4;
constexpr uint8_t kLoginWithdrawn = 5;
constexpr uint8_t kNeedsConsent = 6;
constexpr uint8_t kTooManyDevices = 7;
// The check has its own numbering for two outcomes: 3 means withdrawn here but unknown id in a
// login reply, and 5 the reverse. Each handler must use its own pair; the remaining statuses are
// shared.
constexpr uint8_t kCheckWithdrawn = 3;
constexpr uint8_t kCheckUnknownId = 5;
constexpr uint8_t kMalformed = 0;

// 62 bytes cover offsets 14-75 in both message bodies, leaving 61 for text. Stored messages are
// clipped to that, both from the file and from clients.
constexpr size_t kMessageField = 62;  // status message with its terminator

// A reply of `size` bytes that begins like the request.
std::string ReplyHead(const RecordedRequest& rq, size_t size) {
  // A body shorter than six bytes gives what it has; the resize then pads with zeros, so the reply
  // has its fixed size whatever came in.
  std::string out = rq.body.substr(0, std::min<size_t>(6, rq.body.size()));
  out.resize(size, '\0');
  return out;
}

std::string StatusReply(const RecordedRequest& rq, size_t size, uint8_t status, int32_t session = 0) {
  std::string out = ReplyHead(rq, size);
  out[6] = static_cast<char>(status);
  PutLe32At(out, 7, static_cast<uint32_t>(session));
  return out;
}

// ZEF06: 6-86 id, 87-137 password, 138 device id length + 1 (0 = none), 143 device id.
std::string Login(const RecordedRequest& rq, SampleState& state) {
  constexpr size_t kReply = 21;
  const std::string& b = rq.body;
  // Byte 138 may be read only once the body is known to hold the fixed part, hence two length
  // checks. With 9 at byte 138, the body needs 143 + 9 = 152 bytes; with 0, 143 are enough.
  if (b.size() < 143) return StatusReply(rq, kReply, kMalformed);
  // The cast to uint8_t keeps a length of 128 or more from turning negative and then into a huge
  // size_t.
  const size_t deviceBytes = static_cast<uint8_t>(b[138]);
  if (b.size() < 143 + deviceBytes) return StatusReply(rq, kReply, kMalformed);
  SampleAccount* account = state.FindByWireId(FieldText(b, 6, 81));
  if (!account) return StatusReply(rq, kReply, kLoginUnknownId);
  // The password is compared before the account's status, so a client with a wrong password gets 4
  // and does not learn that the account is pending or withdrawn.
  if (FieldText(b, 87, 51) != account->passwordCp949) return StatusReply(rq, kReply, kWrongPassword);
  switch (account->status) {
    case AccountStatus::Pending: return StatusReply(rq, kReply, kPending);
    case AccountStatus::Withdrawn: return StatusReply(rq, kReply, kLoginWithdrawn);
    case AccountStatus::NeedsConsent: return StatusReply(rq, kReply, kNeedsConsent);
    case AccountStatus::Active: break;
  }
  // A login without a device id skips the device limit altogether.
  if (deviceBytes > 0) {
    const std::string device = FieldText(b, 143, deviceBytes);
    // A device already listed gets in even when the list is full; only a new one counts against
    // the limit. With a limit of 2 and one device listed, one more is added and the next new one
    // is answered with 7.
    if (!account->devices.count(device)) {
      if (static_cast<int>(account->devices.size()) >= account->deviceLimit)
        return StatusReply(rq, kReply, kTooManyDevices);
      // The device stays in the in-memory account, so later logins from it pass; nothing is
      // written back to accounts.json.
      account->devices.insert(device);
    }
  }
  return StatusReply(rq, kReply, kAccepted, state.NewSession(account->id));
}

// ZEF01: 6-56 id, 57-107 password.
std::string Check(const RecordedRequest& rq, SampleState& state) {
  constexpr size_t kReply = 15;
  if (rq.body.size() < 112) return StatusReply(rq, kReply, kMalformed);
  SampleAccount* account = state.FindByWireId(FieldText(rq.body, 6, 51));
  if (!account) return StatusReply(rq, kReply, kCheckUnknownId);
  if (FieldText(rq.body, 57, 51) != account->passwordCp949) return StatusReply(rq, kReply, kWrongPassword);
  switch (account->status) {
    case AccountStatus::Pending: return StatusReply(rq, kReply, kPending);
    case AccountStatus::Withdrawn: return StatusReply(rq, kReply, kCheckWithdrawn);
    case AccountStatus::NeedsConsent: return StatusReply(rq, kReply, kNeedsConsent);
    case AccountStatus::Active: break;
  }
  // An accepted check opens a session just as a login does, but without looking at devices.
  return StatusReply(rq, kReply, kAccepted, state.NewSession(account->id));
}

// ZEF04: 6-9 session, 10-13 x, 14-17 y, 18-21 area code.
std::string MyPosition(const RecordedRequest& rq, SampleState& state) {
  constexpr size_t kReply = 7;
  if (rq.body.size() < 26) return StatusReply(rq, kReply, 0);
  SampleAccount* user = state.UserOfSession(static_cast<int32_t>(Le32At(rq.body, 6)));
  if (!user) return StatusReply(rq, kReply, 0);
  // Positions are kept by account id, so the first report creates the entry and later ones
  // overwrite it, whichever of the user's sessions sends them.
  SamplePosition& p = state.positions[user->id];
  p.x = static_cast<int32_t>(Le32At(rq.body, 10));
  p.y = static_cast<int32_t>(Le32At(rq.body, 14));
  p.areaCode = static_cast<int32_t>(Le32At(rq.body, 18));
  return StatusReply(rq, kReply, 1);
}

// ZEF02: 6-9 session.
std::string GetStatusMessage(const RecordedRequest& rq, SampleState& state) {
  std::string out = ReplyHead(rq, 79);
  const uint32_t session = Le32At(rq.body, 6);
  PutLe32At(out, 6, session);
  // For an unknown session the reply keeps its full 79 bytes, with the number echoed and the time
  // and message left zero.
  if (const SampleAccount* user = state.UserOfSession(static_cast<int32_t>(session))) {
    PutLe32At(out, 10, user->messageTime);
    const std::string text = ClipCp949(user->message, kMessageField - 1);
    // Overwrites as many bytes as the text has, at most 61, so the reply keeps its length and byte
    // 75 stays zero as the terminator.
    out.replace(14, text.size(), text);
  }
  return out;
}

// ZEF03: 6-9 session, 10-13 time, 14-75 message.
std::string SetStatusMessage(const RecordedRequest& rq, SampleState& state) {
  constexpr size_t kReply = 7;
  if (rq.body.size() < 79) return StatusReply(rq, kReply, 0);
  SampleAccount* user = state.UserOfSession(static_cast<int32_t>(Le32At(rq.body, 6)));
  if (!user) return StatusReply(rq, kReply, 0);
  // The time is the client's own value, stored unchecked against any clock and returned as it is
  // by ZEF02.
  user->messageTime = Le32At(rq.body, 10);
  user->message = ClipCp949(FieldText(rq.body, 14, kMessageField), kMessageField - 1);
  return StatusReply(rq, kReply, 1);
}

// Names must match exactly, including case. On an unknown name `out` is left as it was.
bool ParseStatus(const std::string& text, AccountStatus* out) {
  static const std::pair<const char*, AccountStatus> kNames[] = {{"active", AccountStatus::Active},
                                                                 {"pending", AccountStatus::Pending},
                                                                 {"withdrawn", AccountStatus::Withdrawn},
                                                                 {"needs_consent", AccountStatus::NeedsConsent}};
  for (const auto& [name, status] : kNames) {
    if (text == name) {
      *out = status;
      return true;
    }
  }
  return false;
}

// One account of the sample file; the error names the field, never a password.
bool AccountFromJson(const nlohmann::json& j, SampleAccount* a, std::string* error) {
  // Only absence is tested here. A field of the wrong type makes the JSON library throw, which
  // LoadSample catches and reports.
  if (!j.is_object() || !j.contains("id") || !j.contains("password")) {
    *error = "an account needs an id and a password";
    return false;
  }
  a->id = j["id"].get<std::string>();
  a->name = j.value("name", std::string());
  // 50 bytes is what fits the 51-byte id field of ZEF01 with a terminator. The CP949 form is kept
  // because FindByWireId compares it with the request's bytes directly.
  if (!Utf8ToCp949(a->id, &a->idCp949) || a->idCp949.empty() || a->idCp949.size() > 50) {
    *error = "account " + a->id + ": the id is not 1-50 bytes of CP949 text";
    return false;
  }
  if (!Utf8ToCp949(j["password"].get<std::string>(), &a->passwordCp949) || a->passwordCp949.empty() ||
      a->passwordCp949.size() > 25) {
    *error = "account " + a->id + ": the password is not 1-25 bytes of CP949 text";
    return false;
  }
  if (!ParseStatus(j.value("status", std::string("active")), &a->status)) {
    *error = "account " + a->id + ": unknown status";
    return false;
  }
  // The account's current value serves as the default, so a file without the field keeps what
  // SampleAccount starts with.
  a->deviceLimit = j.value("device_limit", a->deviceLimit);
  if (j.contains("devices")) {
    for (const auto& d : j["devices"]) a->devices.insert(d.get<std::string>());
  }
  if (j.contains("message") && !Utf8ToCp949(j["message"].get<std::string>(), &a->message)) {
    *error = "account " + a->id + ": the message is not CP949 text";
    return false;
  }
  a->message = ClipCp949(a->message, kMessageField - 1);
  a->messageTime = j.value("message_time", a->messageTime);
  if (j.contains("friends")) a->friends = j["friends"].get<std::vector<std::string>>();
  if (j.contains("position")) {
    a->latitude = j["position"].value("lat", 0.0);
    a->longitude = j["position"].value("lon", 0.0);
  }
  return true;
}

}  // namespace

// A linear search, since the map is keyed by the UTF-8 id and requests carry CP949. The pointer
// leads into the map, so changes made through it last, and it must not be kept once the accounts
// are replaced.
SampleAccount* SampleState::FindByWireId(const std::string& idCp949) {
  for (auto& [id, account] : accounts) {
    if (account.idCp949 == idCp949) return &account;
  }
  return nullptr;
}

SampleAccount* SampleState::UserOfSession(int32_t session) {
  auto s = sessions.find(session);
  if (s == sessions.end()) return nullptr;
  // The account is looked up anew each time, so a session whose account is no longer in the map
  // counts as unknown.
  auto a = accounts.find(s->second);
  return a == accounts.end() ? nullptr : &a->second;
}

int32_t SampleState::NewSession(const std::string& userId) {
  // Incremented first, so the number stored is the number returned. Earlier sessions of the same
  // user stay valid.
  sessions[++lastSession] = userId;
  return lastSession;
}

bool TestServer::LoadSample(const std::string& dir, std::string* error) {
  std::string ignored;
  // The loaders called below can write their reason without testing for null, even when the caller
  // passes none.
  std::string& why = error ? *error : ignored;
  const std::string path = dir + "/accounts.json";
  std::ifstream in(path);
  if (!in) {
    why = "cannot read " + path;
    return false;
  }
  // With exceptions switched off, broken JSON comes back as a discarded value, which the next test
  // turns into an error.
  const nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("accounts") || !doc["accounts"].is_array()) {
    why = path + ": not an object with an \"accounts\" array";
    return false;
  }
  std::map<std::string, SampleAccount> accounts;
  try {
    for (const auto& j : doc["accounts"]) {
      SampleAccount a;
      if (!AccountFromJson(j, &a, &why)) return false;
      // Copied before the move, because the message about a duplicate still needs the id
      // afterwards.
      const std::string id = a.id;
      if (!accounts.emplace(id, std::move(a)).second) {
        why = "account " + id + " is listed twice";
        return false;
      }
    }
  } catch (const nlohmann::json::exception&) {
    why = path + ": a field has the wrong type";
    return false;
  }
  // The accounts are collected in a local map and installed only when all of them were read, so a
  // bad entry leaves the state untouched. A failure further down returns false with the accounts
  // and the account handlers already in place.
  WithState([&](SampleState& state) { state.accounts = std::move(accounts); });
  CloseAfterReplies(true);
  Handle(kAccountService, "ZEF06", Login);
  Handle(kAccountService, "ZEF01", Check);
  Handle(kAccountService, "ZEF04", MyPosition);
  Handle(kAccountService, "ZEF02", GetStatusMessage);
  Handle(kAccountService, "ZEF03", SetStatusMessage);
  const std::string updates = dir + "/mapupdate";
  if (std::filesystem::is_directory(updates)) {
    MapUpdateService service;
    if (!MapUpdateServiceFromFolder(updates, &service, &why)) return false;
    ServeMapUpdates(service);
  }
  // A missing memos.json just leaves the memo service out, whereas one that is there but unusable
  // fails the whole load. Places, routes and themes follow the same rule.
  if (std::filesystem::exists(dir + "/memos.json")) {
    const std::string own = dir + "/pictures";
    auto memos = std::make_shared<SampleMemos>();
    // The sample folder's own pictures directory replaces the built-in one entirely; single
    // pictures are not looked up in both.
    if (!SampleMemosFromFolder(dir, std::filesystem::is_directory(own) ? own : TOVIRA_SAMPLE_PICTURES_DIR, memos.get(),
                               &why))
      return false;
    ServeMemos(std::move(memos));
  }
  const std::string ownPictures = dir + "/pictures";
  // Called without testing for a file first, unlike the services around it, so its failure always
  // fails the load.
  if (!ServeSampleFriends(*this, dir,
                          std::filesystem::is_directory(ownPictures) ? ownPictures : TOVIRA_SAMPLE_PICTURES_DIR, &why))
    return false;
  if (std::filesystem::exists(dir + "/places.json") && !ServeSamplePlaces(*this, dir, &why)) return false;
  if (std::filesystem::exists(dir + "/roads.json") && !ServeSampleRoutes(*this, dir, &why)) return false;
  if (std::filesystem::exists(dir + "/themes.json") && !ServeSampleThemes(*this, dir, TOVIRA_SAMPLE_THEMES_DIR, &why))
    return false;
  return true;
}

}  // namespace tovira_test
