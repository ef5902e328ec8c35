// PoiDatabase's place search on the application server: the keyword and name requests
// over the attached remote-access object, their records appended to the grid
// section's result page behind the ones held.
#include <string>

#include "search/OnlinePlaceSearch.h"
#include "search/PoiDatabase.h"
#include "search/ZefUtil.h"

namespace zef {
namespace {

// Also what the table's slots answer for a missing database, so a caller sees one code for both
// cases.
constexpr int32_t kNoRemote = -2000;

}  // namespace

int32_t PoiDatabase::KeywordOnline(const char16_t* keyword, int32_t x, int32_t y, int32_t radius, int32_t sortFlag,
                                   int32_t pageSize, int32_t page, bool fromSearch, int32_t* countOut,
                                   int32_t* totalOut) {
  *countOut = 0;
  *totalOut = 0;
  if (remote_ == nullptr) return kNoRemote;
  // The query holds a pointer into this string, so it must live until the request body is built.
  const std::u16string text = NormalisedConsonants(keyword);
  KeywordQuery q;
  q.keyword = text.c_str();
  q.x = x;
  q.y = y;
  q.radius = radius;
  q.pageSize = pageSize;
  q.page = page;
  q.sort = sortFlag;
  PlaceReply reply;
  bool sent = false;
  const int32_t status =
      PlaceExchange(remote_, KeywordRequestBody(q), fromSearch ? kPlaceReplyHead : kKeywordBodySize, &reply, &sent);
  // Set once the request has gone out, even when the exchange then fails.
  if (sent) lastKind_ = 22;
  if (status <= 0) return status;
  // Records are taken over only at status 1 with a grid section. A status of 2, for instance,
  // still answers 1, but with both counts left at 0.
  if (status == 1 && grid_) {
    current_ = Section::Grid;
    *countOut = grid_->AppendRecords(reply.records);
    *totalOut = static_cast<int32_t>(reply.total);
  }
  return 1;
}

int32_t PoiDatabase::NameOnline(int32_t wordMode, const char16_t* keyword, int32_t pageSize, int32_t page,
                                bool fromSearch, int32_t* kindOut, int32_t* countOut, int32_t* totalOut) {
  *countOut = 0;
  *totalOut = 0;
  if (remote_ == nullptr) return kNoRemote;
  const std::u16string text = NormalisedConsonants(keyword);
  NameQuery q;
  q.keyword = text.c_str();
  q.pageSize = pageSize;
  q.page = page;
  q.wordMode = wordMode;
  PlaceReply reply;
  bool sent = false;
  const int32_t status =
      PlaceExchange(remote_, NameRequestBody(q), fromSearch ? kPlaceReplyHead : kNameBodySize, &reply, &sent);
  // Comes before the status test, so a failed exchange can still report a kind. Without one in the
  // reply the caller's value stays.
  if (reply.hasKind) *kindOut = reply.kind;
  if (status <= 0) return status;
  if (status == 1 && grid_) {
    // Unlike KeywordOnline, which notes its kind after sending, this changes only when records are
    // appended.
    lastKind_ = reply.kind;
    current_ = Section::Grid;
    *countOut = grid_->AppendRecords(reply.records);
    *totalOut = static_cast<int32_t>(reply.total);
  }
  return 1;
}

}  // namespace zef
