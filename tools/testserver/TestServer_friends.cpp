// The friend service ("KAV02") of the test server's sample mode, answered from the
// sample accounts (names, status messages, friends, positions) and DIR/users.json (user
// numbers, texts, pictures, privacy bytes, when each user was last seen).
//
// Positions: a user's last "ZEF04" report, else the sample position (degrees, taken as
// 1/360000 degree units). A user last seen N minutes ago was seen N minutes before the
// server loaded the sample; a new report counts as seen when a friend request first
// finds it. Users who keep their location private are left out of "MPS01" and sent
// with x = y = 0 and the location flag in "MPS02".
//
// Replies begin with the request's code and byte 5 (the status, 0 = answered). List
// replies: 6-7 the count, 8-11 zero, then the items. "MPS01" items (33 bytes): number,
// x, y, name. "MPS02" items (107 bytes and the picture): number, location flag, x, y,
// name, status message, last seen (seconds since 1970), the message's time, picture
// size. User records (the session's user asks about the user number at 10):
// "MPS03" number, last seen, friend count, name, status message, the four privacy
// bytes, the message's time, region, introduction, interests, the picture;
// "MPS04" number, x, y, name, last seen, 1 when a friend, status message, the
// message's time, the picture;
// "MPS05" number, who may see the location (10: 1 nobody, 2 shared), x, y, name, last
// seen, who may see the details (44: 2 shared as with a friend, 3 shared with everyone;
// 1 would be nobody), last seen again (the time the profile counts from), region, status message,
// interests, the number of friends (16 bits), the introduction and the status message as
// long texts, the picture.
// An unknown session answers status 1, an unknown user status 2, with the fixed size.
#include <iconv.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>

#include "tools/testserver/SampleWire.h"
#include "tools/testserver/TestServer.h"

namespace tovira_test {

namespace {

using namespace wire;

constexpr char kFriendService[] = "KAV02";

struct SampleUser {
  uint32_t number = 0;
  std::string region;  // CP949
  std::string introduction;
  std::string interests;
  std::string picture;  // bytes of the JPEG, may be empty
  uint32_t lastSeen = 0;
  bool locationPrivate = false;
  uint8_t privacy[4] = {};
};

struct FriendData {
  std::map<std::string, SampleUser> users;         // by account id
  std::map<std::string, SamplePosition> reported;  // the reports already seen
};

// A terminated text in a field of `size` bytes.
void PutText(std::string& out, size_t at, size_t size, const std::string& text) {
  const std::string t = ClipCp949(text, size - 1);
  out.replace(at, t.size(), t);
}

std::string Head(const RecordedRequest& rq, size_t size, uint8_t status) {
  std::string out = rq.body.substr(0, std::min<size_t>(5, rq.body.size()));
  out.resize(size, '\0');
  out[5] = static_cast<char>(status);
  return out;
}

int32_t Units(double degrees) { return static_cast<int32_t>(degrees * 360000.0); }

// Where a user is: the last report, else the sample position.
SamplePosition PositionOf(const SampleState& state, const SampleAccount& a) {
  auto p = state.positions.find(a.id);
  if (p != state.positions.end()) return p->second;
  SamplePosition s;
  s.x = Units(a.longitude);
  s.y = Units(a.latitude);
  return s;
}

// A report not seen before counts as the user being seen now.
void NoteReports(const SampleState& state, FriendData& data) {
  for (const auto& [id, p] : state.positions) {
    auto seen = data.reported.find(id);
    if (seen != data.reported.end() && seen->second.x == p.x && seen->second.y == p.y) continue;
    data.reported[id] = p;
    data.users[id].lastSeen = static_cast<uint32_t>(std::time(nullptr));
  }
}

const SampleAccount* ByNumber(const SampleState& state, const FriendData& data, uint32_t number) {
  for (const auto& [id, user] : data.users) {
    if (user.number != number) continue;
    auto a = state.accounts.find(id);
    return a == state.accounts.end() ? nullptr : &a->second;
  }
  return nullptr;
}

bool IsFriend(const SampleAccount& of, const std::string& id) {
  return std::find(of.friends.begin(), of.friends.end(), id) != of.friends.end();
}

std::string Name(const SampleAccount& a) {
  std::string cp;
  return Utf8ToCp949(a.name, &cp) ? cp : std::string();
}

// MPS01: 6-9 session, 10-25 the rectangle.
std::string Nearby(const RecordedRequest& rq, SampleState& state, FriendData& data) {
  SampleAccount* me = state.UserOfSession(static_cast<int32_t>(Le32At(rq.body, 6)));
  if (rq.body.size() < 26 || !me) return Head(rq, 12, 1);
  NoteReports(state, data);
  const int32_t x1 = static_cast<int32_t>(Le32At(rq.body, 10)), y1 = static_cast<int32_t>(Le32At(rq.body, 14));
  const int32_t x2 = static_cast<int32_t>(Le32At(rq.body, 18)), y2 = static_cast<int32_t>(Le32At(rq.body, 22));
  std::string out = Head(rq, 12, 0);
  uint16_t count = 0;
  for (const auto& [id, a] : state.accounts) {
    if (id == me->id || a.status != AccountStatus::Active) continue;
    const SampleUser& u = data.users[id];
    const SamplePosition p = PositionOf(state, a);
    if (u.locationPrivate || p.x == 0 || p.y == 0) continue;
    if (p.x < std::min(x1, x2) || p.x > std::max(x1, x2) || p.y < std::min(y1, y2) || p.y > std::max(y1, y2)) continue;
    std::string item(33, '\0');
    PutLe32At(item, 0, u.number);
    PutLe32At(item, 4, static_cast<uint32_t>(p.x));
    PutLe32At(item, 8, static_cast<uint32_t>(p.y));
    PutText(item, 12, 21, Name(a));
    out += item;
    ++count;
  }
  out[6] = static_cast<char>(count & 0xFF);
  out[7] = static_cast<char>(count >> 8);
  return out;
}

// MPS02: 6-9 session.
std::string Friends(const RecordedRequest& rq, SampleState& state, FriendData& data) {
  SampleAccount* me = state.UserOfSession(static_cast<int32_t>(Le32At(rq.body, 6)));
  if (rq.body.size() < 10 || !me) return Head(rq, 12, 1);
  NoteReports(state, data);
  std::string out = Head(rq, 12, 0);
  uint16_t count = 0;
  for (const std::string& id : me->friends) {
    auto a = state.accounts.find(id);
    if (a == state.accounts.end()) continue;
    const SampleUser& u = data.users[id];
    const SamplePosition p = u.locationPrivate ? SamplePosition{} : PositionOf(state, a->second);
    std::string item(107, '\0');
    PutLe32At(item, 0, u.number);
    item[4] = u.locationPrivate ? 1 : 0;
    PutLe32At(item, 5, static_cast<uint32_t>(p.x));
    PutLe32At(item, 9, static_cast<uint32_t>(p.y));
    PutText(item, 13, 21, Name(a->second));
    PutText(item, 34, 61, a->second.message);
    PutLe32At(item, 95, u.lastSeen);
    PutLe32At(item, 99, a->second.messageTime);
    PutLe32At(item, 103, static_cast<uint32_t>(u.picture.size()));
    out += item + u.picture;
    ++count;
  }
  out[6] = static_cast<char>(count & 0xFF);
  out[7] = static_cast<char>(count >> 8);
  return out;
}

// The user record requests: 6-9 session, 10-13 the user asked about. Null `who` with
// a status when the request cannot be answered.
const SampleAccount* Asked(const RecordedRequest& rq, SampleState& state, FriendData& data, const SampleAccount** me,
                           uint8_t* status) {
  *me = state.UserOfSession(static_cast<int32_t>(Le32At(rq.body, 6)));
  if (rq.body.size() < 14 || !*me) {
    *status = 1;
    return nullptr;
  }
  NoteReports(state, data);
  const SampleAccount* who = ByNumber(state, data, Le32At(rq.body, 10));
  if (!who) *status = 2;
  return who;
}

std::string Profile(const RecordedRequest& rq, SampleState& state, FriendData& data) {
  const SampleAccount* me = nullptr;
  uint8_t status = 0;
  const SampleAccount* who = Asked(rq, state, data, &me, &status);
  if (!who) return Head(rq, 359, status);
  const SampleUser& u = data.users[who->id];
  std::string out = Head(rq, 359, 0);
  PutLe32At(out, 6, u.number);
  PutLe32At(out, 10, u.lastSeen);
  PutLe32At(out, 14, static_cast<uint32_t>(who->friends.size()));
  PutText(out, 18, 21, Name(*who));
  PutText(out, 39, 61, who->message);
  std::copy(std::begin(u.privacy), std::end(u.privacy), out.begin() + 100);
  PutLe32At(out, 104, who->messageTime);
  PutText(out, 108, 41, u.region);
  PutText(out, 149, 101, u.introduction);
  PutText(out, 250, 101, u.interests);
  PutLe32At(out, 351, static_cast<uint32_t>(u.picture.size()));
  return out + u.picture;
}

std::string Summary(const RecordedRequest& rq, SampleState& state, FriendData& data) {
  const SampleAccount* me = nullptr;
  uint8_t status = 0;
  const SampleAccount* who = Asked(rq, state, data, &me, &status);
  if (!who) return Head(rq, 120, status);
  const SampleUser& u = data.users[who->id];
  const SamplePosition p = u.locationPrivate ? SamplePosition{} : PositionOf(state, *who);
  std::string out = Head(rq, 120, 0);
  PutLe32At(out, 6, u.number);
  PutLe32At(out, 10, static_cast<uint32_t>(p.x));
  PutLe32At(out, 14, static_cast<uint32_t>(p.y));
  PutText(out, 18, 21, Name(*who));
  PutLe32At(out, 39, u.lastSeen);
  PutLe32At(out, 43, IsFriend(*me, who->id) ? 1 : 0);
  PutText(out, 47, 61, who->message);
  PutLe32At(out, 108, who->messageTime);
  PutLe32At(out, 112, static_cast<uint32_t>(u.picture.size()));
  return out + u.picture;
}

std::string Detail(const RecordedRequest& rq, SampleState& state, FriendData& data) {
  const SampleAccount* me = nullptr;
  uint8_t status = 0;
  const SampleAccount* who = Asked(rq, state, data, &me, &status);
  if (!who) return Head(rq, 304, status);
  const SampleUser& u = data.users[who->id];
  const SamplePosition p = u.locationPrivate ? SamplePosition{} : PositionOf(state, *who);
  const std::string text1 = ClipCp949(u.introduction, 255);
  const std::string text2 = ClipCp949(who->message, 255);
  std::string out = Head(rq, 304, 0);
  PutLe32At(out, 6, u.number);
  out[10] = u.locationPrivate ? 1 : 2;
  PutLe32At(out, 11, static_cast<uint32_t>(p.x));
  PutLe32At(out, 15, static_cast<uint32_t>(p.y));
  PutText(out, 19, 21, Name(*who));
  PutLe32At(out, 40, u.lastSeen);
  out[44] = IsFriend(*me, who->id) ? 2 : 3;
  PutLe32At(out, 45, u.lastSeen);
  PutText(out, 49, 41, u.region);
  PutText(out, 90, 101, who->message);
  PutText(out, 191, 101, u.interests);
  out[292] = static_cast<char>(who->friends.size() & 0xFF);
  out[293] = static_cast<char>((who->friends.size() >> 8) & 0xFF);
  out[294] = static_cast<char>(text1.size());
  out[295] = static_cast<char>(text2.size());
  PutLe32At(out, 296, static_cast<uint32_t>(u.picture.size()));
  return out + text1 + text2 + u.picture;
}

bool UserFromJson(const nlohmann::json& j, const std::string& pictureDir, SampleUser* u, uint32_t start,
                  std::string* why) {
  const std::string id = j.value("id", std::string());
  u->number = j.value("number", 0u);
  for (const auto& [key, field] : {std::pair<const char*, std::string*>{"region", &u->region},
                                   {"introduction", &u->introduction},
                                   {"interests", &u->interests}}) {
    if (j.contains(key) && !Utf8ToCp949(j[key].get<std::string>(), field)) {
      *why = "user " + id + ": " + key + " is not CP949 text";
      return false;
    }
  }
  u->locationPrivate = j.value("location_private", false);
  u->lastSeen = start - 60u * j.value("seen_minutes_ago", 0u);
  if (j.contains("privacy")) {
    const auto bytes = j["privacy"].get<std::vector<uint8_t>>();
    std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), 4), u->privacy);
  }
  // A picture of the sample's picture set; without its file the user has none.
  const std::string picture = j.value("picture", std::string());
  if (!picture.empty() && !pictureDir.empty()) ReadWholeFile(pictureDir + "/" + picture + "_image.jpg", &u->picture);
  return true;
}

}  // namespace

bool ServeSampleFriends(TestServer& server, const std::string& dir, const std::string& pictureDir, std::string* error) {
  std::string ignored;
  std::string& why = error ? *error : ignored;
  const std::string path = dir + "/users.json";
  std::ifstream in(path);
  if (!in) return true;  // a sample without users has no friend service
  const nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("users") || !doc["users"].is_array()) {
    why = path + ": not an object with a \"users\" array";
    return false;
  }
  auto data = std::make_shared<FriendData>();
  const uint32_t start = static_cast<uint32_t>(std::time(nullptr));
  try {
    for (const auto& j : doc["users"]) {
      SampleUser u;
      if (!UserFromJson(j, pictureDir, &u, start, &why)) return false;
      data->users[j.value("id", std::string())] = std::move(u);
    }
  } catch (const nlohmann::json::exception&) {
    why = path + ": a field has the wrong type";
    return false;
  }
  // Every account has a user; accounts the file leaves out get no number.
  server.WithState([&](SampleState& state) {
    for (const auto& [id, a] : state.accounts) data->users[id];
    for (const auto& [id, p] : state.positions) data->reported[id] = p;
  });
  using Reader = std::string (*)(const RecordedRequest&, SampleState&, FriendData&);
  const std::pair<const char*, Reader> handlers[] = {
      {"MPS01", Nearby}, {"MPS02", Friends}, {"MPS03", Profile}, {"MPS04", Summary}, {"MPS05", Detail}};
  for (const auto& [code, reader] : handlers) {
    server.Handle(kFriendService, code, [data, reader = reader](const RecordedRequest& rq, SampleState& state) {
      return reader(rq, state, *data);
    });
  }
  return true;
}

}  // namespace tovira_test
