// The memo server requests of the memo store: the memo lists of the map, of a keyword
// search and of one user, the area items, the comments of a memo, a memo's preview, a
// whole memo, a new comment and a plain command. Each runs one exchange on the store's
// remote-access object (content/ContentExchange.h); the store's lock guards the list
// changes and the reading of a reply, never the exchange.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "content/MemoStore.h"
#include "include/ModuleInterface.h"
#include "include/ZefApi.h"

namespace zef {

// Reads the first memo of an "MME13" reply into `out`. On success `out` is cleared
// first (pictures it held are not freed: they stay the caller's) and gets the memo
// with new[] pictures; on kBadReply `out` is untouched. 1 or kBadReply.
int32_t ReadMemoDownload(const uint8_t* reply, size_t length, MemoRecordBuffer* out);

// "MME13" for (userNumber, memoId) with byte 12 = `syncFlag` (0 for the post editor,
// 1 for the synchronisation), read by ReadMemoDownload.
int32_t DownloadServerMemo(ModuleInterface* remote, uint32_t userNumber, uint32_t memoId, uint8_t syncFlag,
                           MemoRecordBuffer* out);

// The store's side of the requests; the slots below call these.
class MemoRequests {
 public:
  static int32_t MapMemos(CMemoStore* store, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t session,
                          int32_t type, uint8_t* request, int32_t* countOut, int32_t* totalOut);
  static int32_t MoreMapMemos(CMemoStore* store, int32_t type, uint8_t* request, int32_t* countOut);
  static int32_t Search(CMemoStore* store, const char16_t* keyword, uint8_t* request, bool more, int32_t* countOut,
                        int32_t* totalOut);
  static int32_t UserMemos(CMemoStore* store, uint8_t* request, int32_t x, int32_t y, bool more, int32_t* countOut,
                           int32_t* totalOut);
  static int32_t Comments(CMemoStore* store, uint8_t* request, uint8_t* replyHead, int32_t* countOut);
  static int32_t CommentCursor(CMemoStore* store, int operation, int32_t index);
  static int32_t GetComment(CMemoStore* store, CommentRecord* out);
  static int32_t Preview(CMemoStore* store, const uint8_t* key, MemoPreview* out);
  static int32_t Download(CMemoStore* store, uint32_t userNumber, uint32_t memoId, MemoRecordBuffer* out);
  static int32_t PostComment(CMemoStore* store, const CommentPostRequest* request);
  static int32_t Command(CMemoStore* store, uint8_t* body);

 private:
  // Where a list reply keeps its minimum length, total, count and first item.
  struct SummaryPage {
    size_t minimum, totalAt, countAt, itemsAt;
  };
  // Reads one page of post summaries into the store's list (appended when `more`);
  // 1, or -17 for a reply under its minimum. *total and *count are the reply's,
  // *listSize the list's size afterwards (all 0 when the reply is refused or its
  // status is not 0, when the list is left as it was).
  static int32_t TakeSummaryPage(CMemoStore* store, CMemoStore::SummaryList& list, const SummaryPage& page,
                                 const uint8_t* reply, size_t length, int32_t qx, int32_t qy, bool more,
                                 uint32_t* total, uint32_t* count, size_t* listSize);
  // Sends `body` and reads the reply's page into `list` (TakeSummaryPage). Where the
  // reply's status is 0, *countOut gets the list's size after an appended page and the
  // reply's count after a first one (the list's size when `countListed`), and *totalOut
  // the reply's total after a first page.
  static int32_t RequestSummaryPage(CMemoStore* store, CMemoStore::SummaryList& list, const SummaryPage& page,
                                    const std::vector<uint8_t>& body, int32_t qx, int32_t qy, bool more,
                                    bool countListed, int32_t* countOut, int32_t* totalOut);
  static int32_t MoreOrFirstMapMemos(CMemoStore* store, uint8_t* request, bool more, int32_t* countOut,
                                     int32_t* totalOut);
};

// ---- slots of the Zef table
int32_t DownloadMemo(ZefModule* module, ZefMemoStore* store, uint32_t userNumber, uint32_t memoId,
                     MemoRecordBuffer* out);
int32_t FetchMemoSummary(ZefModule* module, ZefMemoStore* store, const uint8_t* key, MemoPreview* out);
int32_t SendMemoText(ZefModule* module, ZefMemoStore* store, CommentPostRequest* request);
int32_t SendMemoCommand(ZefModule* module, ZefMemoStore* store, uint8_t* body);
int32_t RequestUserMemos(ZefModule* module, ZefMemoStore* store, uint8_t* request, int32_t x, int32_t y,
                         int32_t* countOut, int32_t* totalOut);
int32_t RequestMoreUserMemos(ZefModule* module, ZefMemoStore* store, uint8_t* request, int32_t x, int32_t y,
                             int32_t* countOut);
int32_t CommentListFirst(ZefModule* module, ZefMemoStore* store);
int32_t CommentListNext(ZefModule* module, ZefMemoStore* store);
int32_t CommentListPrev(ZefModule* module, ZefMemoStore* store);
int32_t CommentListGo(ZefModule* module, ZefMemoStore* store, int32_t index);
int32_t CommentListLast(ZefModule* module, ZefMemoStore* store);
int32_t GetComment(ZefModule* module, ZefMemoStore* store, CommentRecord* out);
int32_t RequestComments(ZefModule* module, ZefMemoStore* store, uint8_t* request, uint8_t* replyHead,
                        int32_t* countOut);
int32_t RequestMapMemos(ZefModule* module, ZefMemoStore* store, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        uint32_t sessionNumber, int32_t type, uint8_t* request, int32_t* countOut, int32_t* totalOut);
int32_t RequestMoreMapMemos(ZefModule* module, ZefMemoStore* store, int32_t ignored1, int32_t ignored2,
                            int32_t ignored3, int32_t ignored4, int32_t ignored5, int32_t type, uint8_t* request,
                            int32_t* countOut);
int32_t SearchServerMemos(ZefModule* module, ZefMemoStore* store, const char16_t* keyword, uint8_t* request,
                          int32_t* countOut, int32_t* totalOut);
int32_t SearchMoreServerMemos(ZefModule* module, ZefMemoStore* store, const char16_t* keyword, uint8_t* request,
                              int32_t* countOut);

}  // namespace zef
