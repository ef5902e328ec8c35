// libFuzzer target: the memo store file "Memo.bin" through the search library's
// table. The input is the file; the store is opened, both views are built and walked,
// every memo is read whole and as a summary, a memo is added, updated and one deleted,
// and after a reopen every memo must read back as it did before the store was closed.
#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz/ContentFuzzSupport.h"
#include "include/ZefApi.h"

using contentfuzz::Require;

namespace {

constexpr const char16_t* kMemoPath = u"\\UserData\\Memo\\Memo.bin";
constexpr size_t kMaxMemos = 128;  // memos looked at per run

mModule* g_module = nullptr;
ZefModule* g_zef = nullptr;
std::string g_folder;

const ZefOps* Z() { return g_zef->ops; }

// What one memo reads as: the slot head bytes and its pictures.
struct Memo {
  std::string head;
  std::string pictures[10];
  bool operator==(const Memo& o) const {
    if (head != o.head) return false;
    for (int i = 0; i < 10; ++i)
      if (pictures[i] != o.pictures[i]) return false;
    return true;
  }
};

bool ReadWhole(ZefMemoStore* store, uint32_t id, Memo* memo) {
  MemoRecordBuffer out;
  std::memset(&out, 0, sizeof out);
  if (Z()->ReadMemo(g_zef, store, id, &out) != 1) {
    for (int i = 0; i < 5; ++i)
      Require(out.images[i] == nullptr && out.thumbs[i] == nullptr, "nothing kept on failure");
    return false;
  }
  const MemoRecord& r = out.record;
  Require(r.memoId == id, "the memo asked for");
  Require(r.pictureCount <= kMemoMaxPictures, "at most five pictures");
  memo->head.assign(reinterpret_cast<const char*>(&out), sizeof(MemoRecord) + 4);
  for (int i = 0; i < 5; ++i) {
    // Each buffer holds the size the record gives: a short one shows under ASan.
    Require((out.images[i] != nullptr) == (r.imageSize[i] != 0), "an image buffer for each image size");
    Require((out.thumbs[i] != nullptr) == (r.thumbSize[i] != 0), "a thumbnail buffer for each size");
    if (out.images[i]) memo->pictures[2 * i].assign(reinterpret_cast<char*>(out.images[i]), r.imageSize[i]);
    if (out.thumbs[i]) memo->pictures[2 * i + 1].assign(reinterpret_cast<char*>(out.thumbs[i]), r.thumbSize[i]);
    delete[] out.images[i];
    delete[] out.thumbs[i];
  }
  return true;
}

// The memo ids of a view, walked with its cursor.
std::vector<uint32_t> WalkView(ZefMemoStore* store, int type, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  std::vector<uint32_t> ids;
  const int n = Z()->BuildMemoView(g_zef, store, x1, y1, x2, y2, type);
  Require(n >= 0, "a view's size");
  for (int ok = Z()->MemoViewFirst(g_zef, store, type); ok && ids.size() < kMaxMemos;
       ok = Z()->MemoViewNext(g_zef, store, type)) {
    uint8_t item[sizeof(MemoSummary)] = {};
    Require(Z()->GetMemoViewItem(g_zef, store, item, type) == 1, "an item under the cursor");
    uint32_t id;
    std::memcpy(&id, item + 4, 4);
    ids.push_back(id);
  }
  if (ids.size() < kMaxMemos) Require(ids.size() == static_cast<size_t>(n), "the walk sees the view's size");
  Z()->MemoViewLast(g_zef, store, type);
  Z()->MemoViewPrev(g_zef, store, type);
  Z()->MemoViewGo(g_zef, store, n / 2, type);
  uint8_t item[sizeof(MemoSummary)];
  Z()->GetMemoViewItem(g_zef, store, item, type);
  return ids;
}

// Removes what the previous run left in the memo folder.
void ClearFolder() {
  DIR* dir = opendir(g_folder.c_str());
  if (!dir) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  }
  closedir(dir);
  for (const std::string& n : names) unlink((g_folder + "/" + n).c_str());
}

void SetText(char16_t* field, size_t units, const char16_t* text) {
  size_t i = 0;
  for (; i + 1 < units && text[i] != 0; ++i) field[i] = text[i];
  for (; i < units; ++i) field[i] = 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  contentfuzz::SetUpRoot("memofuzz");
  g_module = contentfuzz::LoadModule("ZEF", u"\\Tovira\\ZEF.dll");
  g_zef = reinterpret_cast<ZefModule*>(g_module->interface);
  contentfuzz::MakeFolders("UserData/Memo");
  g_folder = contentfuzz::Native("UserData/Memo");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ClearFolder();
  if (!contentfuzz::WriteFile(g_folder + "/Memo.bin", data, size)) return 0;
  ZefMemoStore* store = Z()->OpenMemoStore(g_zef, kMemoPath);
  if (!store) return 0;

  // Both views: by distance from a centre, and every memo of the rectangle view.
  const std::vector<uint32_t> byDistance = WalkView(store, 1, 45000000, 13000000, 46000000, 14000000);
  const std::vector<uint32_t> all = WalkView(store, 2, 0, 0, 0, 0);
  Require(std::multiset<uint32_t>(byDistance.begin(), byDistance.end()) ==
                  std::multiset<uint32_t>(all.begin(), all.end()) ||
              all.size() >= kMaxMemos,
          "both views hold every memo");
  std::map<uint32_t, int> seen;
  uint32_t largest = 0;
  for (uint32_t id : all) {
    ++seen[id];
    largest = std::max(largest, id);
  }

  // Every memo whole and as a summary.
  std::map<uint32_t, Memo> before;
  for (const auto& [id, count] : seen) {
    Memo memo;
    const bool whole = ReadWhole(store, id, &memo);
    MemoPreview preview;
    std::memset(&preview, 0, sizeof preview);
    if (Z()->ReadMemoSummary(g_zef, store, id, &preview) == 1) {
      Require(preview.memoId == id, "the summary asked for");
      if (whole) Require(preview.blobSize == memo.pictures[1].size(), "the summary carries thumbnail 0");
      if (preview.blob) {
        if (whole) Require(std::memcmp(preview.blob, memo.pictures[1].data(), preview.blobSize) == 0, "thumbnail 0");
        delete[] preview.blob;
      }
    }
    if (whole && count == 1 && id != 0) before[id] = memo;
  }

  // Add a memo with a picture taken from the input, then update it.
  const uint32_t added = largest < 0xFFFFFFF0u ? largest + 1 : 7;
  std::vector<uint8_t> image(data, data + std::min<size_t>(size, 300));
  std::vector<uint8_t> thumb(data, data + std::min<size_t>(size, 40));
  MemoRecordBuffer memo;
  std::memset(&memo, 0, sizeof memo);
  memo.record.memoId = added;
  memo.record.x = 45500000;
  memo.record.y = 13500000;
  SetText(memo.record.title, 51, u"added");
  SetText(memo.record.writer, 21, u"fuzz");
  memo.record.pictureCount = image.empty() ? 0 : 1;
  memo.record.imageSize[0] = static_cast<uint32_t>(image.size());
  memo.record.thumbSize[0] = static_cast<uint32_t>(thumb.size());
  memo.images[0] = image.empty() ? nullptr : image.data();
  memo.thumbs[0] = thumb.empty() ? nullptr : thumb.data();
  if (seen.count(added) == 0 && Z()->AddMemo(g_zef, store, &memo) == 1) {
    SetText(memo.record.title, 51, u"updated");
    Z()->UpdateMemo(g_zef, store, &memo);
    Memo now;
    Require(ReadWhole(store, added, &now), "an added memo reads back");
    before[added] = now;
  }
  // Delete the first memo of the view (when its id is not shared by another slot).
  uint32_t deleted = 0;
  if (!all.empty() && seen[all.front()] == 1 && all.front() != 0 && Z()->DeleteMemo(g_zef, store, all.front()) == 1) {
    deleted = all.front();
    Memo gone;
    Require(!ReadWhole(store, deleted, &gone), "a deleted memo is gone");
    before.erase(deleted);
  }
  // What the store shows now, read again before closing: the reopened store must agree.
  for (auto it = before.begin(); it != before.end();) {
    Memo now;
    if (ReadWhole(store, it->first, &now)) {
      it->second = now;
      ++it;
    } else {
      it = before.erase(it);
    }
  }
  Z()->CloseMemoStore(g_zef, store);

  store = Z()->OpenMemoStore(g_zef, kMemoPath);
  Require(store != nullptr, "the store opens again");
  for (const auto& [id, kept] : before) {
    Memo again;
    Require(ReadWhole(store, id, &again), "a memo is still there after a reopen");
    Require(again == kept, "a memo reads back as it was written");
  }
  if (deleted) {
    Memo gone;
    Require(!ReadWhole(store, deleted, &gone), "a deleted memo stays deleted");
  }
  Z()->CloseMemoStore(g_zef, store);
  return 0;
}
