// The memo service ("KAV01") of the sample mode: posts in the sample map's area,
// their pictures and comments, the user's own posts and their synchronisation.
//
// Every reply begins with the request's message code and a status byte (offset 5:
// 0 done, 1 refused: unknown session, post or malformed request); integers are
// little-endian, texts CP949. The codes, bodies and replies:
//
// MME01 posts in a rectangle. Body 30: 6 session, 10 x1, 14 y1 (north), 18 x2, 22 y2.
//   Reply: 6 count (16-bit), 12.. items of 18 bytes (writer, memo id, x, y, icon,
//   picture kind 1 without and 2 with pictures).
// MME14 posts around a point. Body 41: 6 session, 10 x, 14 y, 18 x1, 22 y1 (north),
//   26 x2, 30 y2 of the rectangle whose posts are listed, 34 order (2 by title, else
//   nearest first), 35 page size (0 = 30), 36 page number from 1. Reply: 6 total, 8 items
//   in this reply (16-bit each), 15.. list items in that order.
// MME12 keyword search. Body 28 + keyword: 10 x, 14 y, 21 page size, 22 page, 23 the
//   keyword's length with its zero byte (0 = every post), 28 the keyword. Posts whose
//   title or body holds it, nearest first. Reply: 6 total, 8 items, 18.. list items.
// MME18 the posts of one user. Body 20: 6 the asker's session, 10 the user number (0:
//   the user number stands at 6), 14 page size, 15 page. Reply: 6 user number, 10 the
//   user's name (21), 35 total, 37 items, 44.. list items, newest revision first.
//   A list item: 0 writer, 4 memo id, 8 x, 12 y, 16 name (21), 37 area code, 41 icon,
//   42 revision, 46 first counter, 47 second counter, 48 picture kind, 49 title length
//   (16-bit), 51 title.
// MME16 comments of a post. Body 24: 6 session, 10 writer, 14 memo id. Reply: 6 writer, 10 memo
//   id, 14 count (16-bit), 21.. items: 0 comment number, 4 writer, 8 name (21), 29 text
//   length with its zero byte (16-bit), 31 picture size, 35 text, picture.
// MME15 new comment. Body 28 + text: 6 writer, 10 memo id, 14 session, 18 time, 22
//   text length with its zero byte (16-bit), 28 text. Reply 10: 6 the comment's number.
// MME17 preview. Body 18: 6 writer, 10 memo id. Reply 63 + title + picture: 6 writer,
//   10 memo id, 14 x, 18 y, 22 name (21), 43 area code, 47 icon, 48 revision, 52 and 53
//   counters, 54 title length, 55 picture size, 63 title, the first thumbnail.
// MME13 download. Body 20: 6 user number (byte 12 = 1: the session of the post's
//   writer), 16 memo id. Reply: 6 count, 12.. the memo: a 91-byte record (1 memo id, 5
//   name, 26 x, 30 y, 34 area code, 38 revision, 42 icon, 43 phone (41), 84 period, 85
//   visibility, 86 title length, 87 body length (16-bit), 89 address length, each with
//   its zero byte, 90 picture count), the three texts, the (image, thumbnail) size
//   pairs, the pictures.
// MME11 upload. Body 16 + the record as in MME13 (writer from the session at 6).
//   Reply 10: 6 memo id. The post replaces the server's copy.
// MME07 command. Body 26: 6 session, 10 writer, 14 memo id, 18 command: 1 raises the
//   first counter, 2 the second, 3 removes the post (its writer only). Reply 10: 6 memo id.
// MME04 synchronisation. Body 16 + 9 n: 6 session, 10 n, 16.. (memo id, revision,
//   state 1 live or 2 deleted). Reply 20 + 4 ids: 6..15 the five counts, then the ids
//   of the uploads of posts the server holds older (A) or not at all (B), downloads of
//   newer server versions (C) and of posts missing on the device (D), and removals (E):
//   a slot deleted on the device (the server's copy goes too) or on the server.
#include "tools/testserver/TestServer_memo.h"

#include <iconv.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "tools/testserver/SampleWire.h"
#include "tools/testserver/TestServer.h"

namespace tovira_test {

namespace {

using namespace wire;

constexpr char kMemoService[] = "KAV01";
constexpr uint8_t kDone = 0;
constexpr uint8_t kRefused = 1;
constexpr size_t kNameField = 21;
constexpr size_t kListItem = 51;
constexpr size_t kWireRecord = 91;
constexpr size_t kMaxPictures = 5;

// Whether CP949 `text` holds `word` starting at a character boundary.
bool HoldsWord(const std::string& text, const std::string& word) {
  for (size_t at = 0; at + word.size() <= text.size();) {
    if (text.compare(at, word.size(), word) == 0) return true;
    at += static_cast<uint8_t>(text[at]) >= 0x81 ? 2 : 1;
  }
  return false;
}

void PutText(std::string& out, size_t at, const std::string& text, size_t field) {
  const std::string t = ClipCp949(text, field - 1);
  out.replace(at, t.size(), t);
}

std::string Head(const RecordedRequest& rq, size_t size, uint8_t status = kDone) {
  std::string out = rq.body.substr(0, std::min<size_t>(5, rq.body.size()));
  out.resize(std::max<size_t>(size, 6), '\0');
  out[5] = static_cast<char>(status);
  return out;
}

// Metres between two map points (1/360000 degree) on a local flat approximation.
uint32_t Metres(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const double latitude = (static_cast<double>(y1) + y2) / 2 / 360000.0 * M_PI / 180.0;
  const double dx = (static_cast<double>(x2) - x1) / 360000.0 * 111320.0 * std::cos(latitude);
  const double dy = (static_cast<double>(y2) - y1) / 360000.0 * 110940.0;
  return static_cast<uint32_t>(std::lround(std::sqrt(dx * dx + dy * dy)));
}

uint32_t UserNumberOfSession(SampleState& state, const SampleMemos& memos, uint32_t session) {
  const SampleAccount* user = state.UserOfSession(static_cast<int32_t>(session));
  if (!user) return 0;
  auto it = memos.userNumbers.find(user->id);
  return it == memos.userNumbers.end() ? 0 : it->second;
}

std::string ListItem(const MemoPost& p) {
  const std::string title = ClipCp949(p.title, 0xFFFF);
  std::string out(kListItem, '\0');
  PutLe32At(out, 0, p.writer);
  PutLe32At(out, 4, p.id);
  PutLe32At(out, 8, static_cast<uint32_t>(p.x));
  PutLe32At(out, 12, static_cast<uint32_t>(p.y));
  PutText(out, 16, p.name, kNameField);
  PutLe32At(out, 37, p.areaCode);
  out[41] = static_cast<char>(p.icon);
  PutLe32At(out, 42, p.revision);
  out[46] = static_cast<char>(p.counter1);
  out[47] = static_cast<char>(p.counter2);
  out[48] = static_cast<char>(p.pictures.empty() ? 1 : 2);
  PutLe16At(out, 49, static_cast<uint32_t>(title.size()));
  return out + title;
}

// One page of posts: `head` gets the total at `totalAt` and the page's count after it.
std::string Page(std::string head, size_t totalAt, const std::vector<const MemoPost*>& posts, unsigned pageSize,
                 unsigned page) {
  if (pageSize == 0) pageSize = 30;
  if (page == 0) page = 1;
  const size_t first = static_cast<size_t>(pageSize) * (page - 1);
  size_t count = 0;
  std::string items;
  for (size_t i = first; i < posts.size() && count < pageSize; ++i, ++count) items += ListItem(*posts[i]);
  PutLe16At(head, totalAt, static_cast<uint32_t>(std::min<size_t>(posts.size(), 0xFFFF)));
  PutLe16At(head, totalAt + 2, static_cast<uint32_t>(count));
  return head + items;
}

std::vector<const MemoPost*> Nearest(const SampleMemos& memos, int32_t x, int32_t y,
                                     const std::function<bool(const MemoPost&)>& take) {
  std::vector<std::pair<uint32_t, const MemoPost*>> found;
  for (const auto& [key, p] : memos.posts) {
    if (!p.deleted && take(p)) found.emplace_back(Metres(x, y, p.x, p.y), &p);
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<const MemoPost*> out;
  for (const auto& f : found) out.push_back(f.second);
  return out;
}

const MemoPost* Live(const SampleMemos& memos, uint32_t writer, uint32_t id) {
  auto it = memos.posts.find({writer, id});
  return it == memos.posts.end() || it->second.deleted ? nullptr : &it->second;
}

std::string AreaItems(const RecordedRequest& rq, const SampleMemos& memos) {
  if (rq.body.size() < 26) return Head(rq, 12, kRefused);
  const int32_t x1 = static_cast<int32_t>(Le32At(rq.body, 10)), y1 = static_cast<int32_t>(Le32At(rq.body, 14));
  const int32_t x2 = static_cast<int32_t>(Le32At(rq.body, 18)), y2 = static_cast<int32_t>(Le32At(rq.body, 22));
  std::string out = Head(rq, 12);
  uint32_t count = 0;
  for (const auto& [key, p] : memos.posts) {
    if (p.deleted || p.x < std::min(x1, x2) || p.x > std::max(x1, x2) || p.y < std::min(y1, y2) ||
        p.y > std::max(y1, y2) || count == 0xFFFF)
      continue;
    std::string item(18, '\0');
    PutLe32At(item, 0, p.writer);
    PutLe32At(item, 4, p.id);
    PutLe32At(item, 8, static_cast<uint32_t>(p.x));
    PutLe32At(item, 12, static_cast<uint32_t>(p.y));
    item[16] = static_cast<char>(p.icon);
    item[17] = static_cast<char>(p.pictures.empty() ? 1 : 2);
    out += item;
    ++count;
  }
  PutLe16At(out, 6, count);
  return out;
}

std::string MapList(const RecordedRequest& rq, const SampleMemos& memos) {
  const std::string& b = rq.body;
  if (b.size() < 37) return Head(rq, 15, kRefused);
  const int32_t x = static_cast<int32_t>(Le32At(b, 10)), y = static_cast<int32_t>(Le32At(b, 14));
  const int32_t x1 = static_cast<int32_t>(Le32At(b, 18)), y1 = static_cast<int32_t>(Le32At(b, 22));
  const int32_t x2 = static_cast<int32_t>(Le32At(b, 26)), y2 = static_cast<int32_t>(Le32At(b, 30));
  auto posts = Nearest(memos, x, y, [&](const MemoPost& p) {
    return p.x >= std::min(x1, x2) && p.x <= std::max(x1, x2) && p.y >= std::min(y1, y2) && p.y <= std::max(y1, y2);
  });
  // The list's order: 2 by title (in UTF-16 code units: big-endian bytes compare alike),
  // any other value nearest first.
  if (b[34] == 2) {
    std::map<const MemoPost*, std::string> keys;
    for (const MemoPost* p : posts) ConvertText("UTF-16BE", "CP949", p->title, &keys[p]);
    std::stable_sort(posts.begin(), posts.end(),
                     [&](const MemoPost* a, const MemoPost* c) { return keys[a] < keys[c]; });
  }
  return Page(Head(rq, 15), 6, posts, static_cast<uint8_t>(b[35]), static_cast<uint8_t>(b[36]));
}

std::string Search(const RecordedRequest& rq, const SampleMemos& memos) {
  const std::string& b = rq.body;
  if (b.size() < 28) return Head(rq, 18, kRefused);
  const size_t length = static_cast<uint8_t>(b[23]);
  if (b.size() < 28 + length) return Head(rq, 18, kRefused);
  const std::string word = length ? FieldText(b, 28, length) : std::string();
  const int32_t x = static_cast<int32_t>(Le32At(b, 10)), y = static_cast<int32_t>(Le32At(b, 14));
  auto posts =
      Nearest(memos, x, y, [&](const MemoPost& p) { return HoldsWord(p.title, word) || HoldsWord(p.body, word); });
  return Page(Head(rq, 18), 6, posts, static_cast<uint8_t>(b[21]), static_cast<uint8_t>(b[22]));
}

std::string UserPosts(const RecordedRequest& rq, const SampleMemos& memos) {
  const std::string& b = rq.body;
  if (b.size() < 16) return Head(rq, 44, kRefused);
  const uint32_t writer = Le32At(b, 10) != 0 ? Le32At(b, 10) : Le32At(b, 6);
  std::vector<const MemoPost*> posts;
  for (const auto& [key, p] : memos.posts) {
    if (!p.deleted && p.writer == writer) posts.push_back(&p);
  }
  std::stable_sort(posts.begin(), posts.end(), [](auto* a, auto* c) { return a->revision > c->revision; });
  std::string head = Head(rq, 44);
  PutLe32At(head, 6, writer);
  if (!posts.empty()) PutText(head, 10, posts.front()->name, kNameField);
  return Page(head, 35, posts, static_cast<uint8_t>(b[14]), static_cast<uint8_t>(b[15]));
}

std::string Comments(const RecordedRequest& rq, const SampleMemos& memos) {
  if (rq.body.size() < 18) return Head(rq, 21, kRefused);
  const uint32_t writer = Le32At(rq.body, 10), id = Le32At(rq.body, 14);
  if (!Live(memos, writer, id)) return Head(rq, 21, kRefused);
  std::string out = Head(rq, 21);
  PutLe32At(out, 6, writer);
  PutLe32At(out, 10, id);
  uint32_t count = 0;
  auto it = memos.comments.find({writer, id});
  if (it != memos.comments.end()) {
    for (const MemoComment& c : it->second) {
      if (count == 0xFFFF) break;
      const std::string text = ClipCp949(c.text, 0xFFFE) + '\0';
      std::string item(35, '\0');
      PutLe32At(item, 0, c.id);
      PutLe32At(item, 4, c.writer);
      PutText(item, 8, c.name, kNameField);
      PutLe16At(item, 29, static_cast<uint32_t>(text.size()));
      PutLe32At(item, 31, static_cast<uint32_t>(c.picture.size()));
      out += item + text + c.picture;
      ++count;
    }
  }
  PutLe16At(out, 14, count);
  return out;
}

std::string NewComment(const RecordedRequest& rq, SampleState& state, SampleMemos& memos) {
  const std::string& b = rq.body;
  if (b.size() < 28) return Head(rq, 10, kRefused);
  const uint32_t writer = Le32At(b, 6), id = Le32At(b, 10);
  const size_t length = Le16At(b, 22);
  const uint32_t user = UserNumberOfSession(state, memos, Le32At(b, 14));
  const SampleAccount* account = state.UserOfSession(static_cast<int32_t>(Le32At(b, 14)));
  if (!user || !account || !Live(memos, writer, id) || b.size() < 28 + length) return Head(rq, 10, kRefused);
  MemoComment c;
  c.id = ++memos.lastComment;
  c.writer = user;
  ConvertText("CP949", "UTF-8", account->name, &c.name);
  c.text = FieldText(b, 28, length);
  memos.comments[{writer, id}].push_back(std::move(c));
  std::string out = Head(rq, 10);
  PutLe32At(out, 6, memos.lastComment);
  return out;
}

std::string Preview(const RecordedRequest& rq, const SampleMemos& memos) {
  if (rq.body.size() < 14) return Head(rq, 63, kRefused);
  const MemoPost* p = Live(memos, Le32At(rq.body, 6), Le32At(rq.body, 10));
  if (!p) return Head(rq, 63, kRefused);
  const std::string title = ClipCp949(p->title, 255);
  const std::string blob = p->pictures.empty() ? std::string() : p->pictures.front().thumbnail;
  std::string out = Head(rq, 63);
  PutLe32At(out, 6, p->writer);
  PutLe32At(out, 10, p->id);
  PutLe32At(out, 14, static_cast<uint32_t>(p->x));
  PutLe32At(out, 18, static_cast<uint32_t>(p->y));
  PutText(out, 22, p->name, kNameField);
  PutLe32At(out, 43, p->areaCode);
  out[47] = static_cast<char>(p->icon);
  PutLe32At(out, 48, p->revision);
  out[52] = static_cast<char>(p->counter1);
  out[53] = static_cast<char>(p->counter2);
  out[54] = static_cast<char>(title.size());
  PutLe32At(out, 55, static_cast<uint32_t>(blob.size()));
  return out + title + blob;
}

std::string WireMemo(const MemoPost& p) {
  const std::string title = ClipCp949(p.title, 254) + '\0';
  const std::string body = ClipCp949(p.body, 0xFFFE) + '\0';
  const std::string address = ClipCp949(p.address, 254) + '\0';
  std::string out(kWireRecord, '\0');
  out[0] = 3;
  PutLe32At(out, 1, p.id);
  PutText(out, 5, p.name, kNameField);
  PutLe32At(out, 26, static_cast<uint32_t>(p.x));
  PutLe32At(out, 30, static_cast<uint32_t>(p.y));
  PutLe32At(out, 34, p.areaCode);
  PutLe32At(out, 38, p.revision);
  out[42] = static_cast<char>(p.icon);
  PutText(out, 43, p.phone, 41);
  out[84] = static_cast<char>(p.period);
  out[85] = static_cast<char>(p.visibility);
  out[86] = static_cast<char>(title.size());
  PutLe16At(out, 87, static_cast<uint32_t>(body.size()));
  out[89] = static_cast<char>(address.size());
  out[90] = static_cast<char>(p.pictures.size());
  out += title + body + address;
  for (const MemoPicture& pic : p.pictures) {
    AppendLe32(out, static_cast<uint32_t>(pic.image.size()));
    AppendLe32(out, static_cast<uint32_t>(pic.thumbnail.size()));
  }
  for (const MemoPicture& pic : p.pictures) out += pic.image + pic.thumbnail;
  return out;
}

std::string Download(const RecordedRequest& rq, SampleState& state, const SampleMemos& memos) {
  const std::string& b = rq.body;
  if (b.size() < 20) return Head(rq, 12, kRefused);
  const uint32_t writer = b[12] == 1 ? UserNumberOfSession(state, memos, Le32At(b, 6)) : Le32At(b, 6);
  const MemoPost* p = writer ? Live(memos, writer, Le32At(b, 16)) : nullptr;
  if (!p) return Head(rq, 12, kRefused);
  std::string out = Head(rq, 12);
  PutLe16At(out, 6, 1);
  return out + WireMemo(*p);
}

// The memo record of an upload at `at`, checked whole; false when it does not add up.
bool ParseWireMemo(const std::string& b, size_t at, MemoPost* p) {
  if (b.size() < at + kWireRecord) return false;
  const std::string w = b.substr(at, kWireRecord);
  p->id = Le32At(w, 1);
  p->x = static_cast<int32_t>(Le32At(w, 26));
  p->y = static_cast<int32_t>(Le32At(w, 30));
  p->areaCode = Le32At(w, 34);
  p->revision = Le32At(w, 38);
  p->icon = static_cast<uint8_t>(w[42]);
  p->phone = FieldText(w, 43, 41);
  p->period = static_cast<uint8_t>(w[84]);
  p->visibility = static_cast<uint8_t>(w[85]);
  const size_t lengths[3] = {static_cast<uint8_t>(w[86]), Le16At(w, 87), static_cast<uint8_t>(w[89])};
  const size_t count = static_cast<uint8_t>(w[90]);
  if (count > kMaxPictures) return false;
  size_t pos = at + kWireRecord;
  std::string* texts[3] = {&p->title, &p->body, &p->address};
  for (int i = 0; i < 3; ++i) {
    if (b.size() - pos < lengths[i]) return false;
    *texts[i] = FieldText(b, pos, lengths[i]);
    pos += lengths[i];
  }
  if (b.size() - pos < 8 * count) return false;
  std::vector<std::pair<uint64_t, uint64_t>> sizes;
  for (size_t i = 0; i < count; ++i, pos += 8) sizes.emplace_back(Le32At(b, pos), Le32At(b, pos + 4));
  p->pictures.clear();
  for (const auto& [image, thumbnail] : sizes) {
    if (b.size() - pos < image || b.size() - pos - image < thumbnail) return false;
    p->pictures.push_back({b.substr(pos, image), b.substr(pos + image, thumbnail)});
    pos += image + thumbnail;
  }
  return pos == b.size();
}

std::string Upload(const RecordedRequest& rq, SampleState& state, SampleMemos& memos) {
  const std::string& b = rq.body;
  const uint32_t user = b.size() >= 16 ? UserNumberOfSession(state, memos, Le32At(b, 6)) : 0;
  MemoPost p;
  if (!user || !ParseWireMemo(b, 16, &p) || p.id == 0) return Head(rq, 10, kRefused);
  p.writer = user;
  const MemoPost& old = memos.posts[{user, p.id}];
  p.counter1 = old.counter1;
  p.counter2 = old.counter2;
  if (const SampleAccount* account = state.UserOfSession(static_cast<int32_t>(Le32At(b, 6))))
    ConvertText("CP949", "UTF-8", account->name, &p.name);
  memos.posts[{user, p.id}] = std::move(p);
  std::string out = Head(rq, 10);
  PutLe32At(out, 6, Le32At(b, 17));
  return out;
}

std::string Command(const RecordedRequest& rq, SampleState& state, SampleMemos& memos) {
  const std::string& b = rq.body;
  if (b.size() < 19) return Head(rq, 10, kRefused);
  const uint32_t user = UserNumberOfSession(state, memos, Le32At(b, 6));
  auto it = memos.posts.find({Le32At(b, 10), Le32At(b, 14)});
  if (!user || it == memos.posts.end() || it->second.deleted) return Head(rq, 10, kRefused);
  MemoPost& p = it->second;
  switch (b[18]) {
    case 1: p.counter1 = static_cast<uint8_t>(std::min(p.counter1 + 1, 255)); break;
    case 2: p.counter2 = static_cast<uint8_t>(std::min(p.counter2 + 1, 255)); break;
    case 3:
      if (p.writer != user) return Head(rq, 10, kRefused);
      p.deleted = true;
      break;
    default: return Head(rq, 10, kRefused);
  }
  std::string out = Head(rq, 10);
  PutLe32At(out, 6, p.id);
  return out;
}

std::string Sync(const RecordedRequest& rq, SampleState& state, SampleMemos& memos) {
  const std::string& b = rq.body;
  const uint32_t user = b.size() >= 16 ? UserNumberOfSession(state, memos, Le32At(b, 6)) : 0;
  const size_t n = b.size() >= 16 ? Le16At(b, 10) : 0;
  if (!user || b.size() != 16 + 9 * n) return Head(rq, 20, kRefused);
  std::vector<uint32_t> lists[5];  // A, B, C, D, E
  std::set<uint32_t> seen;
  for (size_t i = 0; i < n; ++i) {
    const size_t at = 16 + 9 * i;
    const uint32_t id = Le32At(b, at), revision = Le32At(b, at + 4);
    const uint8_t slotState = static_cast<uint8_t>(b[at + 8]);
    if (id == 0 || !seen.insert(id).second) continue;
    auto it = memos.posts.find({user, id});
    MemoPost* p = it == memos.posts.end() ? nullptr : &it->second;
    if (slotState == 2 || (p && p->deleted)) {
      if (p) p->deleted = true;
      lists[4].push_back(id);
    } else if (!p) {
      lists[1].push_back(id);
    } else if (revision > p->revision) {
      lists[0].push_back(id);
    } else if (revision < p->revision) {
      lists[2].push_back(id);
    }
  }
  for (const auto& [key, p] : memos.posts) {
    if (key.first == user && !p.deleted && !seen.count(p.id)) lists[3].push_back(p.id);
  }
  std::string out = Head(rq, 20);
  for (int i = 0; i < 5; ++i) {
    PutLe16At(out, 6 + 2 * i, static_cast<uint32_t>(lists[i].size()));
    for (uint32_t id : lists[i]) AppendLe32(out, id);
  }
  return out;
}

bool Cp949Field(const nlohmann::json& j, const char* name, std::string* out) {
  return ConvertText("CP949", "UTF-8", j.value(name, std::string()), out);
}

}  // namespace

bool SampleMemosFromFolder(const std::string& dir, const std::string& pictureDir, SampleMemos* out,
                           std::string* error) {
  std::string ignored;
  std::string& why = error ? *error : ignored;
  const std::string path = dir + "/memos.json";
  std::ifstream in(path);
  const nlohmann::json doc = in ? nlohmann::json::parse(in, nullptr, false) : nlohmann::json();
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("posts") || !doc["posts"].is_array()) {
    why = path + ": not an object with a \"posts\" array";
    return false;
  }
  SampleMemos memos;
  std::map<std::string, MemoPicture> pictures;
  auto picture = [&](const std::string& name, MemoPicture* pic) {
    if (name.empty() || name.find_first_of("/.\\") != std::string::npos) return false;
    auto it = pictures.find(name);
    if (it == pictures.end()) {
      MemoPicture loaded;
      if (!ReadWholeFile(pictureDir + "/" + name + "_image.jpg", &loaded.image) ||
          !ReadWholeFile(pictureDir + "/" + name + "_thumbnail.jpg", &loaded.thumbnail))
        return false;
      it = pictures.emplace(name, std::move(loaded)).first;
    }
    *pic = it->second;
    return true;
  };
  try {
    if (doc.contains("users")) memos.userNumbers = doc["users"].get<std::map<std::string, uint32_t>>();
    for (const auto& j : doc["posts"]) {
      MemoPost p;
      p.id = j.at("id").get<uint32_t>();
      p.writer = j.at("writer_no").get<uint32_t>();
      p.x = static_cast<int32_t>(std::lround(j.at("at").at(0).get<double>() * 360000));
      p.y = static_cast<int32_t>(std::lround(j.at("at").at(1).get<double>() * 360000));
      p.areaCode = j.value("area", 0u);
      p.revision = j.value("revision", 0u);
      p.icon = j.value("icon", uint8_t{3});
      if (j.contains("counters")) {
        p.counter1 = j["counters"].at(0).get<uint8_t>();
        p.counter2 = j["counters"].at(1).get<uint8_t>();
      }
      p.period = j.value("period", p.period);
      p.visibility = j.value("visibility", p.visibility);
      if (!Cp949Field(j, "writer", &p.name) || !Cp949Field(j, "title", &p.title) || !Cp949Field(j, "body", &p.body) ||
          !Cp949Field(j, "address", &p.address) || !Cp949Field(j, "phone", &p.phone)) {
        why = "post " + std::to_string(p.id) + ": a text is not CP949";
        return false;
      }
      for (const auto& name : j.value("pictures", std::vector<std::string>())) {
        MemoPicture pic;
        if (p.pictures.size() == kMaxPictures || !picture(name, &pic)) {
          why = "post " + std::to_string(p.id) + ": picture " + name + " is not in " + pictureDir;
          return false;
        }
        p.pictures.push_back(std::move(pic));
      }
      if (p.id == 0 || !memos.posts.emplace(std::make_pair(p.writer, p.id), p).second) {
        why = "post " + std::to_string(p.id) + " is listed twice or has no id";
        return false;
      }
    }
    for (const auto& j : doc.value("comments", nlohmann::json::array())) {
      MemoComment c;
      const uint32_t memo = j.at("memo").get<uint32_t>();
      auto post = std::find_if(memos.posts.begin(), memos.posts.end(), [&](auto& e) { return e.second.id == memo; });
      MemoPicture pic;
      if (post == memos.posts.end() || !Cp949Field(j, "writer", &c.name) || !Cp949Field(j, "text", &c.text) ||
          (j.contains("picture") && !picture(j["picture"].get<std::string>(), &pic))) {
        why = "a comment on " + std::to_string(memo) + " names no post, a missing picture or no CP949 text";
        return false;
      }
      c.id = ++memos.lastComment;
      c.writer = j.at("writer_no").get<uint32_t>();
      c.picture = pic.image;
      memos.comments[post->first].push_back(std::move(c));
    }
  } catch (const nlohmann::json::exception&) {
    why = path + ": a field is missing or has the wrong type";
    return false;
  }
  *out = std::move(memos);
  return true;
}

void TestServer::ServeMemos(std::shared_ptr<SampleMemos> memos) {
  using Handler = std::string (*)(const RecordedRequest&, SampleState&, SampleMemos&);
  const std::pair<const char*, Handler> kHandlers[] = {
      {"MME01", [](const RecordedRequest& rq, SampleState&, SampleMemos& m) { return AreaItems(rq, m); }},
      {"MME04", Sync},
      {"MME07", Command},
      {"MME11", Upload},
      {"MME12", [](const RecordedRequest& rq, SampleState&, SampleMemos& m) { return Search(rq, m); }},
      {"MME13", [](const RecordedRequest& rq, SampleState& s, SampleMemos& m) { return Download(rq, s, m); }},
      {"MME14", [](const RecordedRequest& rq, SampleState&, SampleMemos& m) { return MapList(rq, m); }},
      {"MME15", NewComment},
      {"MME16", [](const RecordedRequest& rq, SampleState&, SampleMemos& m) { return Comments(rq, m); }},
      {"MME17", [](const RecordedRequest& rq, SampleState&, SampleMemos& m) { return Preview(rq, m); }},
      {"MME18", [](const RecordedRequest& rq, SampleState&, SampleMemos& m) { return UserPosts(rq, m); }},
  };
  // Handlers run one at a time with the state locked, which guards the posts too.
  for (const auto& [code, fn] : kHandlers) {
    Handle(kMemoService, code,
           [memos, fn = fn](const RecordedRequest& rq, SampleState& state) { return fn(rq, state, *memos); });
  }
}

}  // namespace tovira_test
