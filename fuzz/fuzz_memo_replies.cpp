// libFuzzer target: memo server replies through the search library's table. The store's
// remote-access object is an in-process stand-in whose request answers with the input's
// reply bytes in a buffer of exactly their size, so a read past the reply shows.
//
// Input: byte 0 picks the request (modulo 9: map list, its next page, area items,
// keyword search, its next page, user memos, comments, preview, download); the rest is
// the reply. Checks beyond "no crash": every request is followed by the reply's release
// and a disconnect, the outputs agree with the lists, every copied-out buffer holds the
// size it is given with (ASan), and nothing leaks (LeakSanitizer).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/content_fuzz_support.h"
#include "fuzz/remote_standin.h"
#include "include/relavo_api.h"
#include "include/zef_api.h"

using contentfuzz::Require;

namespace {

constexpr const char16_t* kMemoPath = u"\\UserData\\Memo\\Memo.bin";

mModule* g_module = nullptr;
ZefModule* g_zef = nullptr;
ZefMemoStore* g_store = nullptr;

const ZefOps* Z() { return g_zef->ops; }

contentfuzz::StandInRa g_ra;

bool MemoBody(const void*, int32_t length) { return length >= 6; }

// The items of a server list, walked by index; each must be readable.
size_t WalkList(int type) {
  size_t n = 0;
  for (int32_t i = 0; Z()->ServerMemoListGo(g_zef, g_store, i, type) == 1; ++i, ++n) {
    uint8_t item[sizeof(MemoSummary)];
    Require(Z()->GetServerMemoListItem(g_zef, g_store, item, type) == 1, "every listed item readable");
  }
  return n;
}

void CheckComments(int32_t count) {
  int32_t n = 0;
  for (int ok = Z()->CommentListFirst(g_zef, g_store); ok; ok = Z()->CommentListNext(g_zef, g_store), ++n) {
    CommentRecord c;
    Require(Z()->GetComment(g_zef, g_store, &c) == 1, "every comment readable");
    Require((c.blob != nullptr) == (c.blobSize != 0), "a blob for each blob size");
    if (c.blobSize != 0) {
      volatile uint8_t last = c.blob[c.blobSize - 1];
      (void)last;
    }
    delete[] c.blob;
  }
  Require(n == count, "the comment count is the list's");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  contentfuzz::SetUpRoot("memoreplies");
  g_module = contentfuzz::LoadModule("ZEF", u"\\Tovira\\ZEF.dll");
  g_zef = reinterpret_cast<ZefModule*>(g_module->interface);
  contentfuzz::MakeFolders("UserData/Memo");
  g_store = Z()->OpenMemoStore(g_zef, kMemoPath);
  Require(g_store != nullptr, "open the store");
  g_ra.service = nullptr;
  g_ra.bodyOk = MemoBody;
  g_ra.bodyRule = "a body with its head, a reply wanted";
  Z()->AttachRemoteAccessToContent(g_zef, &g_ra.base, g_store, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int kind = data[0] % 9;
  g_ra.reply = data + 1;
  g_ra.replySize = size - 1;
  g_ra.connects = g_ra.disconnects = g_ra.requests = g_ra.frees = 0;

  // A list reply with a status other than 0 leaves the lists and gives counts of 0.
  const bool listFilled = size - 1 > 5 && data[1 + 5] == 0;
  std::vector<uint8_t> request(41, 0);
  request[35] = 30;
  request[36] = 1;
  int32_t count = -1, total = -1;
  int32_t result = 0;
  switch (kind) {
    case 0:
    case 1:
      if (kind == 0) {
        result = Z()->RequestMapMemos(g_zef, g_store, 0, 0, 0, 0, 1, 1, request.data(), &count, &total);
      } else {
        result = Z()->RequestMoreMapMemos(g_zef, g_store, 0, 0, 0, 0, 0, 1, request.data(), &count);
      }
      if (result == 1 && listFilled) Require(static_cast<size_t>(count) == WalkList(1), "the count is the list's");
      break;
    case 2:
      result = Z()->RequestMapMemos(g_zef, g_store, 0, 0, 0, 0, 1, 2, nullptr, &count, &total);
      for (int ok = Z()->ServerMemoListFirst(g_zef, g_store, 2); ok; ok = Z()->ServerMemoListNext(g_zef, g_store, 2)) {
        MemoAreaItem item;
        Require(Z()->GetServerMemoListItem(g_zef, g_store, &item, 2) == 1, "every area item readable");
      }
      break;
    case 3:
      result = Z()->SearchServerMemos(g_zef, g_store, u"검색", request.data(), &count, &total);
      WalkList(1);
      break;
    case 4:
      result = Z()->SearchMoreServerMemos(g_zef, g_store, u"검색", request.data(), &count);
      if (result == 1 && listFilled) Require(static_cast<size_t>(count) == WalkList(1), "the count is the list's");
      break;
    case 5:
      result = Z()->RequestUserMemos(g_zef, g_store, request.data(), 1, 1, &count, &total);
      WalkList(3);
      break;
    case 6: {
      uint8_t head[21];
      result = Z()->RequestComments(g_zef, g_store, request.data(), head, &count);
      if (result == 1 && listFilled) CheckComments(count);
      break;
    }
    case 7: {
      const uint8_t key[8] = {};
      MemoPreview preview{};
      result = Z()->FetchMemoSummary(g_zef, g_store, key, &preview);
      if (result == 1) {
        Require((preview.blob != nullptr) == (preview.blobSize != 0), "a blob for each blob size");
        Require(size - 1 >= 63 + preview.blobSize, "the blob came from the reply");
        if (preview.blobSize != 0) {
          volatile uint8_t last = preview.blob[preview.blobSize - 1];
          (void)last;
        }
      } else {
        Require(preview.blob == nullptr, "nothing copied on failure");
      }
      delete[] preview.blob;
      break;
    }
    default: {
      MemoRecordBuffer out;
      std::memset(&out, 0, sizeof out);
      result = Z()->DownloadMemo(g_zef, g_store, 7, 1, &out);
      uint64_t pictureBytes = 0;
      for (int i = 0; i < 5; ++i) {
        const uint32_t sizes[2] = {out.record.imageSize[i], out.record.thumbSize[i]};
        uint8_t* buffers[2] = {out.images[i], out.thumbs[i]};
        for (int k = 0; k < 2; ++k) {
          Require((buffers[k] != nullptr) == (sizes[k] != 0), "a picture buffer for each size");
          if (sizes[k] != 0) {
            volatile uint8_t last = buffers[k][sizes[k] - 1];
            (void)last;
          }
          pictureBytes += sizes[k];
          delete[] buffers[k];
        }
      }
      Require(result == 1 || pictureBytes == 0, "nothing allocated on failure");
      Require(pictureBytes <= size, "no picture beyond the reply");
      Require(out.record.pictureCount <= kMemoMaxPictures, "at most five pictures");
      break;
    }
  }
  Require(result == 1 || result == -17, "a reply gives 1 or -17");
  Require(g_ra.requests == 1 && g_ra.frees == 1, "the reply is released");
  Require(g_ra.connects == 1 && g_ra.disconnects == 1, "the connection is closed");
  return 0;
}
