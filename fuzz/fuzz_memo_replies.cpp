// libFuzzer target: memo server replies through the search library's table. The store's
// remote-access object is an in-process stand-in whose request answers with the input's
// reply bytes in a buffer of exactly their size, so a read past the reply shows.
//
// Input: byte 0 picks the request (modulo 11: map list, its next page, area items,
// keyword search, its next page, user memos, comments, preview, download); the rest is
// the reply. Checks beyond "no crash": every request is followed by the reply's release
// and a disconnect, the outputs agree with the lists, every copied-out buffer holds the
// size it is given with (ASan), and nothing leaks (LeakSanitizer).
//
// Choices 9 and 10 run the synchronisations (slots 256 and 257) on a store of their
// own, made anew in a folder in memory for each input: the next bytes choose the memos
// it starts with (ids, pictures, a deleted slot) and one to three synchronisations or
// single uploads; the rest is the script of the server's replies (a 16-bit length and
// the bytes, in request order). The store is then closed and opened again: every memo
// it held is still there, byte for byte (its changed mark apart), unless a reply named
// its id; every memo it lists can be read; a finished synchronisation says so.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fuzz/ContentFuzzSupport.h"
#include "fuzz/RemoteStandin.h"
#include "fuzz/ScriptedStandin.h"
#include "fuzz/ShmFolder.h"
#include "include/RelavoApi.h"
#include "include/ZefApi.h"

using contentfuzz::Require;

namespace {

constexpr const char16_t* kMemoPath = u"\\UserData\\Memo\\Memo.bin";

mModule* g_module = nullptr;
ZefModule* g_zef = nullptr;
ZefMemoStore* g_store = nullptr;

const ZefOps* Z() { return g_zef->ops; }

contentfuzz::StandInRa g_ra;

constexpr const char16_t* kSyncPath = u"\\UserData\\Sync\\Memo.bin";
ZefMemoStore* g_sync = nullptr;
contentfuzz::ScriptedRa g_script;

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

// A stored memo as the checks compare it: the record without its changed mark, then
// every picture. Empty when the store cannot read it.
std::string StoredMemo(ZefMemoStore* store, uint32_t memoId) {
  MemoRecordBuffer b;
  std::memset(&b, 0, sizeof b);
  if (Z()->ReadMemo(g_zef, store, memoId, &b) != 1) return {};
  MemoRecord r = b.record;
  r.changed = 0;
  std::string bytes(reinterpret_cast<const char*>(&r), sizeof r);
  for (int i = 0; i < 5; ++i) {
    if (b.images[i]) bytes.append(reinterpret_cast<const char*>(b.images[i]), b.record.imageSize[i]);
    if (b.thumbs[i]) bytes.append(reinterpret_cast<const char*>(b.thumbs[i]), b.record.thumbSize[i]);
    delete[] b.images[i];
    delete[] b.thumbs[i];
  }
  return bytes;
}

// The ids of the memos the store lists.
std::vector<uint32_t> ListedMemos(ZefMemoStore* store) {
  std::vector<uint32_t> ids;
  Z()->BuildMemoView(g_zef, store, 0, 0, 0, 0, 1);
  for (int ok = Z()->MemoViewFirst(g_zef, store, 1); ok && ids.size() < 4096; ok = Z()->MemoViewNext(g_zef, store, 1)) {
    MemoSummary s;
    Require(Z()->GetMemoViewItem(g_zef, store, &s, 1) == 1, "a listed memo's summary");
    ids.push_back(s.memoId);
  }
  return ids;
}

bool Mentioned(uint32_t memoId) {
  const char le[4] = {static_cast<char>(memoId), static_cast<char>(memoId >> 8), static_cast<char>(memoId >> 16),
                      static_cast<char>(memoId >> 24)};
  for (const std::string& r : g_script.replies)
    if (r.find(std::string(le, 4)) != std::string::npos) return true;
  return false;
}

// A new, empty store in the memory folder, with the scripted remote attached.
void FreshSyncStore() {
  if (g_sync) Z()->CloseMemoStore(g_zef, g_sync);
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(contentfuzz::Native("UserData/Sync"), ignored))
    std::filesystem::remove_all(entry.path(), ignored);
  g_sync = Z()->OpenMemoStore(g_zef, kSyncPath);
  Require(g_sync != nullptr, "open the store");
  Z()->AttachRemoteAccessToContent(g_zef, &g_script.base, g_sync, nullptr);
}

// The memos the store starts with: ids, pictures and a deleted slot from the input.
void AddStartMemos(contentfuzz::Input& in) {
  const int memos = in.Byte() % 5;
  for (int i = 0; i < memos; ++i) {
    MemoRecordBuffer b;
    std::memset(&b, 0, sizeof b);
    MemoRecord& r = b.record;
    r.memoId = 1 + in.Byte();
    r.x = 45727308 + 100 * i;
    r.y = 13498668 - 100 * i;
    r.areaCode = 11680000;
    r.revision = 1000 + i;
    std::memcpy(r.title, u"메모", 3 * sizeof(char16_t));
    std::memcpy(r.body, u"본문 내용", 6 * sizeof(char16_t));
    r.icon = static_cast<uint8_t>(i);
    r.pictureCount = in.Byte() % 3;
    for (uint32_t p = 0; p < r.pictureCount; ++p) {
      r.imageSize[p] = 3 + p * 5 + i;
      r.thumbSize[p] = 1 + p;
      b.images[p] = new uint8_t[r.imageSize[p]];
      b.thumbs[p] = new uint8_t[r.thumbSize[p]];
      std::memset(b.images[p], 0x40 + i, r.imageSize[p]);
      std::memset(b.thumbs[p], 0x60 + i, r.thumbSize[p]);
    }
    Z()->AddMemo(g_zef, g_sync, &b);
    for (int p = 0; p < 5; ++p) {
      delete[] b.images[p];
      delete[] b.thumbs[p];
    }
  }
  const uint8_t deleted = in.Byte();
  if (deleted & 1) Z()->DeleteMemo(g_zef, g_sync, 1 + (deleted >> 1));
}

// Choices 9 and 10: the synchronisations on the store of their own.
void SyncInput(contentfuzz::Input in) {
  FreshSyncStore();
  AddStartMemos(in);
  std::map<uint32_t, std::string> before;
  for (uint32_t id : ListedMemos(g_sync)) before[id] = StoredMemo(g_sync, id);
  std::vector<uint8_t> steps;
  for (int n = 1 + in.Byte() % 3; n > 0; --n) steps.push_back(in.Byte());
  g_script.Reset();
  g_script.ScriptFrom(in, 64);

  for (uint8_t step : steps) {
    if (step & 1) {
      uint32_t memoId = 1 + (step >> 1);
      if (!before.empty() && (step & 2)) {
        auto it = before.begin();
        std::advance(it, (step >> 2) % before.size());
        memoId = it->first;
      }
      const int32_t result = Z()->UploadMemo(g_zef, g_sync, 7001, memoId);
      Require(result == 1 || result <= 0, "an upload's result");
    } else {
      uint8_t done = 0;
      const int32_t result = Z()->SyncMemos(g_zef, g_sync, 7001, &done);
      Require(done == (result == 1 ? 1 : 0), "a finished synchronisation, and only that, says so");
    }
  }
  Require(g_script.connects.load() == g_script.disconnects.load(), "every connection is closed");
  const size_t answered = std::min(g_script.Bodies().size(), g_script.replies.size());
  Require(static_cast<size_t>(g_script.frees) == answered, "every reply is released");

  Z()->CloseMemoStore(g_zef, g_sync);
  g_sync = Z()->OpenMemoStore(g_zef, kSyncPath);
  Require(g_sync != nullptr, "the store opens again");
  Z()->AttachRemoteAccessToContent(g_zef, &g_script.base, g_sync, nullptr);
  const std::vector<uint32_t> after = ListedMemos(g_sync);
  for (uint32_t id : after) Require(!StoredMemo(g_sync, id).empty(), "every listed memo reads back");
  for (const auto& [id, bytes] : before) {
    if (Mentioned(id)) continue;
    Require(StoredMemo(g_sync, id) == bytes, "a memo no reply named is kept as it was");
  }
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
  contentfuzz::MakeShmFolder("UserData/Sync", "memosync");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int kind = data[0] % 11;
  if (kind >= 9) {
    SyncInput(contentfuzz::Input{data + 1, size - 1});
    return 0;
  }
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
