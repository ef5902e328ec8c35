// CMemoStore: the user's memos in "Memo.bin" with their pictures, the local index
// with its two views, the lists that the memo server requests fill, and the cursors.
//
// File: a 12-byte header {format 2, creation time, slot count}, then slots of a
// 952-byte head (MemoSlotHead) followed by the pictures image 0, thumbnail 0, ...
// Whole-file rewrites go through "tmpMemo.bin" beside "Memo.bin" and replace it in
// one rename, so an interrupted rewrite leaves the old or the new file, never less.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/mFile.h"
#include "include/ZefApi.h"
#include "search/ZefObject.h"

namespace zef {

// The index entry of one live slot.
struct MemoIndexEntry {
  MemoSummary summary;
  uint8_t pictureCount;
  uint32_t slotStart;
  uint32_t imageOffset[5];
  uint32_t imageSize[5];
  uint32_t thumbOffset[5];
  uint32_t thumbSize[5];
  uint32_t SlotEnd() const { return thumbOffset[4] + thumbSize[4]; }
};

// A cursor over a list of `count` items, by the rules shared by every list of the
// module: each operation answers 1 when it moved or set the cursor, else 0.
struct ListCursor {
  int32_t position = 0;
  int First(size_t count);
  int Next(size_t count);
  int Prev(size_t count);
  int Go(size_t count, int32_t index);
  int Last(size_t count);
};

// Record helpers, with the same behaviour as the program's.
void ClearMemoRecord(MemoRecord* record);
void ClearMemoBuffer(MemoRecordBuffer* buffer);
// A zeroed picture of `size` bytes (delete[]); its size is stored in the record.
uint8_t* AllocMemoImage(MemoRecordBuffer* buffer, int index, uint32_t size);
uint8_t* AllocMemoThumb(MemoRecordBuffer* buffer, int index, uint32_t size);
void FreeMemoPictures(MemoRecordBuffer* buffer);
void ClearMemoSummary(MemoSummary* summary);

class CMemoStore : public ZefObject {
 public:
  static constexpr uint32_t kFormat = 2;
  static constexpr uint32_t kHeaderSize = kMemoFileHeaderSize;
  static constexpr size_t kMaxPath = 259;  // characters

  // Null for a null path, a path of 260 characters or more, or no memory.
  static CMemoStore* Open(const char16_t* path);
  ~CMemoStore() override;

  void SetRemoteAccess(ModuleInterface* remote);
  ModuleInterface* remoteAccess() const { return remote_; }

  int AddMemo(MemoRecordBuffer* buffer);
  int UpdateMemo(MemoRecordBuffer* buffer);
  int DeleteMemo(uint32_t memoId);
  int ReadMemo(uint32_t memoId, MemoRecordBuffer* buffer);
  int ReadMemoSummary(uint32_t memoId, MemoPreview* preview);

  int BuildView(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t type);
  int ViewFirst(int32_t type);
  int ViewNext(int32_t type);
  int ViewPrev(int32_t type);
  int ViewGo(int32_t index, int32_t type);
  int ViewLast(int32_t type);
  int GetViewItem(void* out, int32_t type);

  int ServerListFirst(int32_t type);
  int ServerListNext(int32_t type);
  int ServerListPrev(int32_t type);
  int ServerListGo(int32_t index, int32_t type);
  int ServerListLast(int32_t type);
  int GetServerListItem(void* out, int32_t type);

  int SortList(int32_t type, int32_t order);

  // For tests and the synchronisation: the number of slots in the file, live or not.
  uint32_t slotCount() const { return slotCount_; }
  size_t liveCount() const { return entries_.size(); }
  const std::u16string& path() const { return path_; }
  const std::u16string& tempPath() const { return tempPath_; }

  // ---- for the synchronisation with the server; each takes the store's lock itself.
  struct SlotState {
    uint32_t memoId;
    uint32_t revision;
    uint8_t state;  // kMemoSlotLive or kMemoSlotDeleted
  };
  // Every slot of the file in file order, live and deleted alike (at most slotCount()).
  // False when the file can neither be opened nor created.
  bool ReadSlotStates(std::vector<SlotState>* out);
  // Stores a whole memo with its changed flag as given: rewrites the slot of the
  // memo when the store holds its id, else appends a live slot. 1 when stored; 0
  // leaves the file holding what it held.
  int StoreRecord(const MemoRecordBuffer* buffer);
  // Reads the stored record of a memo and gives it with its index entry to `place`,
  // which answers where the pictures go (image 0, thumbnail 0, image 1, ... back to
  // back) or null to stop; the pictures are then read there. 1 when all was read.
  using PicturePlace = std::function<uint8_t*(const MemoRecord& record, const MemoIndexEntry& entry)>;
  int ReadForUpload(uint32_t memoId, const PicturePlace& place);
  // Clears the changed flag of a memo whose stored revision is still `revision`.
  // 1 when cleared, 0 otherwise (no such memo, another revision, or a file failure).
  int ClearChanged(uint32_t memoId, uint32_t revision);
  // Removes every slot whose memo id is listed from the file, through the work file
  // and one atomic replace, and reloads the index. 1 when done or nothing was listed;
  // 0 leaves the file as it was.
  int RemoveSlots(const std::vector<uint32_t>& memoIds);
  // Loads the index anew from the file.
  void ReloadIndex();

 private:
  friend class MemoRequests;  // the server requests fill the lists below
  CMemoStore();

  // A server list of summaries shown through an index list.
  struct SummaryList {
    std::vector<MemoSummary> items;
    std::vector<uint32_t> index;
    uint32_t total = 0;
    uint32_t lastReplyCount = 0;
  };

  mFile* OpenFile();
  void ClearIndex();
  void ReserveEntries(uint64_t count);
  mFile* CreateFile();
  // `convert`: a format-1 file is converted (once; the converted file is loaded as is).
  void LoadIndex(mFile* file, bool convert = true);
  bool ConvertFromFormat1(mFile* file);
  bool SaveAside(mFile* file, uint32_t from, uint32_t to);
  bool KeepDamagedTail(mFile* file, uint32_t from, uint32_t size);
  bool MoveAside();
  MemoIndexEntry* FindEntry(uint32_t memoId, size_t* position);
  // The bodies of the writing operations, with the lock held and the buffer checked;
  // the record's changed flag is written as it stands.
  int AppendLocked(const MemoRecordBuffer* buffer, uint64_t pictureBytes);
  int RewriteLocked(const MemoRecordBuffer* buffer, uint64_t pictureBytes);
  int ReadMemoLocked(uint32_t memoId, MemoRecordBuffer* buffer);
  void SortPositions(std::vector<uint32_t>& positions, const std::vector<const MemoSummary*>& items, int32_t order);
  std::vector<uint32_t>* View(int32_t type, ListCursor** cursor);
  size_t ServerListSize(int32_t type, ListCursor** cursor);

  std::mutex lock_;
  ModuleInterface* remote_ = nullptr;
  std::vector<MemoIndexEntry> entries_;  // one per live slot, in file order
  SummaryList searchList_;               // the server search / map list
  SummaryList userList_;                 // the memos of one user
  std::vector<uint32_t> rectView_;       // positions into entries_
  std::vector<uint32_t> distanceView_;
  std::vector<MemoAreaItem> areaItems_;
  std::vector<CommentRecord> comments_;  // blobs owned
  uint32_t slotCount_ = 0;
  bool loaded_ = false;  // the index describes the file; until then nothing is written
  std::u16string path_;
  std::u16string tempPath_;
  ListCursor rectCursor_, distanceCursor_, areaCursor_, searchCursor_, userCursor_, commentCursor_;
};

}  // namespace zef
