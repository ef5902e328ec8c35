#include "content/MemoStore.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <new>

#include "base/DebugPrint.h"
#include "ceplat/FileIo.h"
#include "ceplat/Text.h"
#include "search/FileOps.h"
#include "search/ZefUtil.h"

namespace zef {
namespace {

constexpr uint32_t kCopyChunk = 100000;
constexpr uint64_t kMaxFileSize = 0xFFFFFFFFull;

bool ReadAt(mFile* f, uint32_t offset, void* buffer, uint32_t count) {
  return mFile::Seek(f, offset) && mFile::Read(f, buffer, count) == count;
}

bool WriteAll(mFile* f, const void* buffer, uint32_t count) {
  return count == 0 || mFile::Write(f, buffer, count) == count;
}

bool WriteAt(mFile* f, uint32_t offset, const void* buffer, uint32_t count) {
  return mFile::Seek(f, offset) && WriteAll(f, buffer, count);
}

// Copies [from, to) of `source` to the current position of `target`, checking
// every seek, read and write.
bool CopyRange(mFile* source, mFile* target, uint32_t from, uint32_t to) {
  if (to <= from) return true;
  if (!mFile::Seek(source, from)) return false;
  uint32_t chunk = to - from < kCopyChunk ? to - from : kCopyChunk;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[chunk]);
  if (!buffer) return false;
  for (uint32_t pos = from; pos < to;) {
    uint32_t n = to - pos < chunk ? to - pos : chunk;
    if (mFile::Read(source, buffer.get(), n) != n) return false;
    if (!WriteAll(target, buffer.get(), n)) return false;
    pos += n;
  }
  return true;
}

uint32_t Now() { return static_cast<uint32_t>(std::time(nullptr)); }

template <size_t N>
void Terminate(char16_t (&text)[N]) {
  text[N - 1] = 0;
}

template <size_t N, size_t M>
void CopyText(char16_t (&to)[N], const char16_t (&from)[M]) {
  size_t i = 0;
  for (; i + 1 < N && i < M && from[i] != 0; ++i) to[i] = from[i];
  for (; i < N; ++i) to[i] = 0;
}

// The slot's pictures are consistent: at most five, no sizes at or past the count,
// and the slot fits a 32-bit file.
bool SlotHeadValid(const MemoRecord& r, uint64_t* pictureBytes) {
  if (r.pictureCount > kMemoMaxPictures) return false;
  uint64_t total = 0;
  for (uint32_t i = 0; i < kMemoMaxPictures; ++i) {
    if (i >= r.pictureCount && (r.imageSize[i] != 0 || r.thumbSize[i] != 0)) return false;
    total += static_cast<uint64_t>(r.imageSize[i]) + r.thumbSize[i];
  }
  *pictureBytes = total;
  return true;
}

// A caller's record buffer that may be written: consistent pictures and a buffer
// behind every non-zero size.
bool BufferValid(const MemoRecordBuffer* b, uint64_t* pictureBytes) {
  if (!SlotHeadValid(b->record, pictureBytes)) return false;
  for (uint32_t i = 0; i < b->record.pictureCount; ++i) {
    if (b->record.imageSize[i] != 0 && b->images[i] == nullptr) return false;
    if (b->record.thumbSize[i] != 0 && b->thumbs[i] == nullptr) return false;
  }
  return true;
}

MemoSlotHead SlotHeadOf(const MemoRecordBuffer* b) {
  MemoSlotHead head;
  head.record = b->record;
  Terminate(head.record.writer);
  Terminate(head.record.title);
  Terminate(head.record.body);
  Terminate(head.record.address);
  Terminate(head.record.phone);
  head.state = kMemoSlotLive;
  std::memcpy(head.tail, b->tail + 1, sizeof(head.tail));
  return head;
}

bool WriteSlot(mFile* f, const MemoSlotHead& head, const MemoRecordBuffer* b) {
  if (!WriteAll(f, &head, sizeof(head))) return false;
  for (uint32_t i = 0; i < head.record.pictureCount; ++i) {
    if (!WriteAll(f, b->images[i], head.record.imageSize[i])) return false;
    if (!WriteAll(f, b->thumbs[i], head.record.thumbSize[i])) return false;
  }
  return true;
}

// The head fields a summary and a preview both take from the stored record.
template <typename Out>
void CopyHeadFields(Out* out, const MemoRecord& r) {
  out->userNumber = 0;
  out->memoId = r.memoId;
  out->areaCode = r.areaCode;
  out->revision = r.revision;
  out->x = r.x;
  out->y = r.y;
  CopyText(out->writer, r.writer);
  CopyText(out->title, r.title);
  out->icon = r.icon;
}

void FillSummary(MemoSummary* s, const MemoRecord& r) {
  ClearMemoSummary(s);
  CopyHeadFields(s, r);
  s->changed = r.changed;
  s->pictureKind = r.pictureCount != 0 ? 2 : 1;
}

MemoIndexEntry EntryOf(const MemoRecord& r, uint32_t slotStart) {
  MemoIndexEntry e{};
  FillSummary(&e.summary, r);
  e.pictureCount = r.pictureCount;
  e.slotStart = slotStart;
  uint32_t offset = slotStart + sizeof(MemoSlotHead);
  for (uint32_t i = 0; i < kMemoMaxPictures; ++i) {
    e.imageOffset[i] = offset;
    e.imageSize[i] = i < r.pictureCount ? r.imageSize[i] : 0;
    offset += e.imageSize[i];
    e.thumbOffset[i] = offset;
    e.thumbSize[i] = i < r.pictureCount ? r.thumbSize[i] : 0;
    offset += e.thumbSize[i];
  }
  return e;
}

}  // namespace

// ---------------------------------------------------------------- cursors

int ListCursor::First(size_t count) {
  if (count == 0) return 0;
  position = 0;
  return 1;
}
int ListCursor::Next(size_t count) {
  if (count == 0 || position < 0 || static_cast<size_t>(position) + 1 >= count) return 0;
  ++position;
  return 1;
}
int ListCursor::Prev(size_t count) {
  if (count == 0 || position <= 0) return 0;
  if (static_cast<size_t>(position) > count) return 0;
  --position;
  return 1;
}
int ListCursor::Go(size_t count, int32_t index) {
  if (count == 0 || index < 0 || static_cast<size_t>(index) > count - 1) return 0;
  position = index;
  return 1;
}
int ListCursor::Last(size_t count) {
  if (count == 0) return 0;
  position = static_cast<int32_t>(count - 1);
  return 1;
}

// ---------------------------------------------------------------- record helpers

void ClearMemoRecord(MemoRecord* record) {
  if (record == nullptr) return;
  std::memset(record, 0, sizeof(*record));
  record->period = 3;
  record->visibility = 3;
  record->icon = 3;
}

void ClearMemoBuffer(MemoRecordBuffer* buffer) {
  if (buffer == nullptr) return;
  ClearMemoRecord(&buffer->record);
  std::memset(buffer->tail, 0, sizeof(buffer->tail));
  for (int i = 0; i < 5; ++i) buffer->images[i] = buffer->thumbs[i] = nullptr;
}

uint8_t* AllocMemoImage(MemoRecordBuffer* buffer, int index, uint32_t size) {
  if (buffer == nullptr || index < 0 || index >= 5) return nullptr;
  uint8_t* p = new (std::nothrow) uint8_t[size == 0 ? 1 : size]();
  if (p == nullptr) return nullptr;
  delete[] buffer->images[index];
  buffer->images[index] = p;
  buffer->record.imageSize[index] = size;
  return p;
}

uint8_t* AllocMemoThumb(MemoRecordBuffer* buffer, int index, uint32_t size) {
  if (buffer == nullptr || index < 0 || index >= 5) return nullptr;
  uint8_t* p = new (std::nothrow) uint8_t[size == 0 ? 1 : size]();
  if (p == nullptr) return nullptr;
  delete[] buffer->thumbs[index];
  buffer->thumbs[index] = p;
  buffer->record.thumbSize[index] = size;
  return p;
}

void FreeMemoPictures(MemoRecordBuffer* buffer) {
  if (buffer == nullptr) return;
  for (int i = 0; i < 5; ++i) {
    delete[] buffer->images[i];
    buffer->images[i] = nullptr;
    buffer->record.imageSize[i] = 0;
    delete[] buffer->thumbs[i];
    buffer->thumbs[i] = nullptr;
    buffer->record.thumbSize[i] = 0;
  }
}

void ClearMemoSummary(MemoSummary* summary) {
  if (summary == nullptr) return;
  std::memset(summary, 0, sizeof(*summary));
  summary->icon = 3;
  summary->pictureKind = 1;
}

// ---------------------------------------------------------------- open and close

CMemoStore::CMemoStore() : ZefObject(ObjectKind::MemoStore) {}

CMemoStore::~CMemoStore() {
  for (CommentRecord& c : comments_) delete[] c.blob;
}

CMemoStore* CMemoStore::Open(const char16_t* path) {
  if (path == nullptr) return nullptr;
  size_t length = wcsnlen(path, kMaxPath + 1);
  if (length > kMaxPath) return nullptr;
  CMemoStore* store = new (std::nothrow) CMemoStore;
  if (store == nullptr) return nullptr;
  store->path_.assign(path, length);
  size_t cut = store->path_.find_last_of(u"\\/");
  store->tempPath_ =
      (cut == std::u16string::npos ? std::u16string() : store->path_.substr(0, cut + 1)) + u"tmpMemo.bin";
  if (length == 0) return store;  // a store without a file

  // A work file left by an interrupted rewrite: "Memo.bin" is still the old file.
  if (mFile::Exists(store->tempPath_.c_str())) mFile::Delete(store->tempPath_.c_str());

  FileGuard file(store->OpenFile());  // loads the index
  return store;
}

void CMemoStore::SetRemoteAccess(ModuleInterface* remote) {
  std::lock_guard<std::mutex> guard(lock_);
  remote_ = remote;
}

// Opens "Memo.bin" for reading and writing, loading the index first when it is not
// loaded (the open or an earlier load failed part-way). A missing file is created
// with a new header (and the index emptied, since it described a file that is gone).
mFile* CMemoStore::OpenFile() {
  if (path_.empty()) return nullptr;
  if (!mFile::Exists(path_.c_str())) {
    ClearIndex();
    mFile* created = CreateFile();
    loaded_ = created != nullptr;
    return created;
  }
  if (!loaded_) {
    FileGuard first(mFile::Open(path_.c_str(), 0));
    if (first.get() == nullptr) return nullptr;
    LoadIndex(first.get());
    if (!loaded_) return nullptr;
  }
  return mFile::Open(path_.c_str(), 0);
}

// Room for `count` index entries; without the memory the index grows as it is filled.
void CMemoStore::ReserveEntries(uint64_t count) {
  try {
    entries_.reserve(static_cast<size_t>(count));
  } catch (const std::exception&) {
  }
}

void CMemoStore::ClearIndex() {
  entries_.clear();
  rectView_.clear();
  distanceView_.clear();
  slotCount_ = 0;
}

mFile* CMemoStore::CreateFile() {
  FileGuard f(mFile::Create(path_.c_str(), 0));
  if (f.get() == nullptr) return nullptr;
  uint32_t header[3] = {kFormat, Now(), 0};
  if (!WriteAll(f.get(), header, sizeof(header)) || !mFile::Flush(f.get())) {
    f.reset();
    mFile::Delete(path_.c_str());
    return nullptr;
  }
  return f.release();
}

// Moves an unreadable "Memo.bin" aside as "Memo.bin.bad" (or "Memo.bin.bad1" ...
// when that exists) so that a new store can start without losing it.
bool CMemoStore::MoveAside() {
  for (int i = 0; i < 10; ++i) {
    std::u16string target = path_ + u".bad";
    if (i > 0) target += static_cast<char16_t>(u'0' + i);
    if (mFile::Exists(target.c_str())) continue;
    if (!mFile::Move(path_.c_str(), target.c_str())) return false;
    DebugPrint(u"{Zef} %s is not a memo store: moved aside as %s\n", path_.c_str(), target.c_str());
    return true;
  }
  return false;
}

// Copies the bytes [from, to) of the file into a new ".bad" file beside "Memo.bin"
// ("Memo.bin.bad", or "Memo.bin.bad1" ... when that exists).
bool CMemoStore::SaveAside(mFile* file, uint32_t from, uint32_t to) {
  for (int i = 0; i < 10; ++i) {
    std::u16string target = path_ + u".bad";
    if (i > 0) target += static_cast<char16_t>(u'0' + i);
    if (mFile::Exists(target.c_str())) continue;
    FileGuard bad(mFile::Create(target.c_str(), 0));
    if (bad.get() == nullptr) return false;
    if (!CopyRange(file, bad.get(), from, to) || !mFile::Flush(bad.get())) {
      bad.reset();
      mFile::Delete(target.c_str());
      return false;
    }
    DebugPrint(u"{Zef} %s: %u damaged bytes from offset %u kept in %s\n", path_.c_str(), to - from, from,
               target.c_str());
    return true;
  }
  return false;
}

// Keeps the bytes from `from` to the end aside and cuts them off; false (file
// unchanged) when they cannot be kept.
bool CMemoStore::KeepDamagedTail(mFile* file, uint32_t from, uint32_t size) {
  return SaveAside(file, from, size) && TruncateFile(file, from);
}

void CMemoStore::LoadIndex(mFile* file, bool convert) {
  ClearIndex();
  loaded_ = false;
  uint32_t size = mFile::GetSize(file);
  uint32_t header[3] = {0, 0, 0};
  if (size == 0) {
    // An empty file holds nothing: give it its header.
    header[0] = kFormat;
    header[1] = Now();
    loaded_ = WriteAt(file, 0, header, sizeof(header)) && mFile::Flush(file);
    return;
  }
  if (size >= kHeaderSize && !ReadAt(file, 0, header, sizeof(header))) return;  // retried by the next operation
  if (size < kHeaderSize || (header[0] != kFormat && !(header[0] == 1 && convert))) {
    // Not a memo store we know: keep it aside and start a new one.
    if (!MoveAside()) return;
    FileGuard fresh(CreateFile());
    loaded_ = fresh.get() != nullptr;
    return;
  }
  if (header[0] == 1) {
    // Until a conversion succeeds the file stays format 1 and takes no writes.
    if (!ConvertFromFormat1(file)) return;
    FileGuard converted(mFile::Open(path_.c_str(), 0));
    if (converted.get() != nullptr) LoadIndex(converted.get(), false);
    return;
  }

  // The index is sized before the walk from the header's slot count, with a sixteenth
  // more for the posts a session adds: grown by doubling while the slots are read, it
  // would hold its old and its doubled array at once as it moves (6.5 MB for 10,000
  // posts) and keep up to twice the room it needs. The count word is informative only,
  // so it is bounded by the slots the file can hold, and the walk still decides what
  // the index holds.
  const uint64_t slots = std::min<uint64_t>(header[2], (size - kHeaderSize) / sizeof(MemoSlotHead));
  ReserveEntries(slots + slots / 16 + 16);
  uint32_t pos = kHeaderSize;
  while (pos < size) {
    MemoSlotHead head;
    uint64_t pictureBytes = 0;
    bool complete = static_cast<uint64_t>(pos) + sizeof(head) <= size;
    if (complete && !ReadAt(file, pos, &head, sizeof(head))) {
      ClearIndex();  // a read failed: the next operation loads again
      return;
    }
    if (complete && !SlotHeadValid(head.record, &pictureBytes)) {
      // A damaged slot: everything from here on is kept in a ".bad" file.
      loaded_ = KeepDamagedTail(file, pos, size);
      if (!loaded_) ClearIndex();
      return;
    }
    if (!complete || pos + sizeof(head) + pictureBytes > size) {
      // The remains of an interrupted append.
      DebugPrint(u"{Zef} %s: incomplete slot at %u cut off\n", path_.c_str(), pos);
      loaded_ = TruncateFile(file, pos);
      if (!loaded_) ClearIndex();
      return;
    }
    if (head.state != kMemoSlotDeleted) entries_.push_back(EntryOf(head.record, pos));
    ++slotCount_;
    pos += static_cast<uint32_t>(sizeof(head) + pictureBytes);
  }
  loaded_ = true;
}

// Writes the format-2 form of a format-1 file into "tmpMemo.bin" and replaces
// "Memo.bin" by it. Records that do not fit the file (an interrupted append) end
// the conversion.
bool CMemoStore::ConvertFromFormat1(mFile* old) {
  uint32_t size = mFile::GetSize(old);
  uint32_t header[3];
  if (!ReadAt(old, 0, header, sizeof(header))) return false;
  mFile::Delete(tempPath_.c_str());
  FileGuard tmp(mFile::Create(tempPath_.c_str(), MFILE_CREATE_ALWAYS));
  if (tmp.get() == nullptr) return false;
  bool ok = true;
  uint32_t newHeader[3] = {kFormat, header[1], header[2]};
  ok = WriteAll(tmp.get(), newHeader, sizeof(newHeader));
  uint32_t pos = kHeaderSize;
  while (ok && static_cast<uint64_t>(pos) + sizeof(MemoRecordV1) <= size) {
    MemoRecordV1 v1;
    if (!ReadAt(old, pos, &v1, sizeof(v1))) {
      ok = false;
      break;
    }
    uint64_t end = static_cast<uint64_t>(pos) + sizeof(v1) + v1.imageSize + v1.thumbSize;
    if (end > size) break;
    MemoSlotHead head{};
    MemoRecord& r = head.record;
    r.memoId = v1.memoId;
    r.x = v1.x;
    r.y = v1.y;
    r.areaCode = v1.areaCode;
    r.revision = v1.revision;
    CopyText(r.writer, v1.writer);
    CopyText(r.title, v1.title);
    CopyText(r.body, v1.body);
    CopyText(r.phone, v1.phone);
    r.period = v1.period;
    r.visibility = v1.visibility;
    r.changed = v1.changed;
    r.icon = v1.icon;
    bool picture = v1.imageSize != 0;
    r.pictureCount = picture ? 1 : 0;
    r.imageSize[0] = picture ? v1.imageSize : 0;
    r.thumbSize[0] = picture ? v1.thumbSize : 0;
    head.state = v1.slotTail[0];
    std::memcpy(head.tail, v1.slotTail + 1, sizeof(head.tail));
    ok = WriteAll(tmp.get(), &head, sizeof(head));
    uint32_t pictures = pos + sizeof(v1);
    if (ok && picture) ok = CopyRange(old, tmp.get(), pictures, pictures + v1.imageSize + v1.thumbSize);
    pos = static_cast<uint32_t>(end);
  }
  // Bytes that could not be converted (a record running past the end) are kept.
  if (ok && pos < size) ok = SaveAside(old, pos, size);
  ok = ok && mFile::Flush(tmp.get());
  tmp.reset();
  if (ok) ok = ceplat::ReplaceFile(tempPath_.c_str(), path_.c_str());
  if (!ok) mFile::Delete(tempPath_.c_str());
  return ok;
}

// ---------------------------------------------------------------- memo operations

MemoIndexEntry* CMemoStore::FindEntry(uint32_t memoId, size_t* position) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].summary.memoId == memoId) {
      if (position != nullptr) *position = i;
      return &entries_[i];
    }
  }
  return nullptr;
}

int CMemoStore::AddMemo(MemoRecordBuffer* buffer) {
  if (buffer == nullptr) return 0;
  std::lock_guard<std::mutex> guard(lock_);
  uint64_t pictureBytes = 0;
  if (!BufferValid(buffer, &pictureBytes)) return 0;
  buffer->record.changed = 1;
  return AppendLocked(buffer, pictureBytes);
}

int CMemoStore::AppendLocked(const MemoRecordBuffer* buffer, uint64_t pictureBytes) {
  FileGuard file(OpenFile());
  if (file.get() == nullptr) return 0;
  uint32_t oldSize = mFile::GetSize(file.get());
  if (oldSize < kHeaderSize || oldSize + sizeof(MemoSlotHead) + pictureBytes > kMaxFileSize) return 0;
  MemoSlotHead head = SlotHeadOf(buffer);
  uint32_t newCount = slotCount_ + 1;
  bool ok = WriteAt(file.get(), 8, &newCount, sizeof(newCount)) && mFile::SeekEnd(file.get()) &&
            mFile::Tell(file.get()) == oldSize && WriteSlot(file.get(), head, buffer) && mFile::Flush(file.get());
  if (!ok) {
    // Cut the file back; the slot count word is only informative, but restore it too.
    if (TruncateFile(file.get(), oldSize)) {
      WriteAt(file.get(), 8, &slotCount_, sizeof(slotCount_));
      mFile::Flush(file.get());
    } else {
      ClearIndex();
      loaded_ = false;  // the file may end in a partial slot: the next load cuts it
    }
    return 0;
  }
  // A full index grows by an eighth rather than doubling: the move holds the old array
  // and one an eighth larger, and the room kept stays close to what is used.
  if (entries_.size() == entries_.capacity()) ReserveEntries(entries_.size() + entries_.size() / 8 + 16);
  entries_.push_back(EntryOf(head.record, oldSize));
  slotCount_ = newCount;
  return 1;
}

int CMemoStore::UpdateMemo(MemoRecordBuffer* buffer) {
  if (buffer == nullptr) return 0;
  std::lock_guard<std::mutex> guard(lock_);
  uint64_t pictureBytes = 0;
  if (!BufferValid(buffer, &pictureBytes)) return 0;
  buffer->record.changed = 1;
  return RewriteLocked(buffer, pictureBytes);
}

int CMemoStore::RewriteLocked(const MemoRecordBuffer* buffer, uint64_t pictureBytes) {
  // The file first: opening it may load (or, for a vanished file, empty) the index.
  FileGuard file(OpenFile());
  if (file.get() == nullptr) return 0;
  size_t position = 0;
  MemoIndexEntry* entry = FindEntry(buffer->record.memoId, &position);
  if (entry == nullptr || buffer->record.memoId == 0) return 0;
  uint32_t size = mFile::GetSize(file.get());
  uint32_t slotStart = entry->slotStart;
  uint32_t oldEnd = entry->SlotEnd();
  if (oldEnd > size) return 0;
  uint64_t newSize = static_cast<uint64_t>(size) - (oldEnd - slotStart) + sizeof(MemoSlotHead) + pictureBytes;
  if (newSize > kMaxFileSize) return 0;

  MemoSlotHead head = SlotHeadOf(buffer);
  mFile::Delete(tempPath_.c_str());
  FileGuard tmp(mFile::Create(tempPath_.c_str(), MFILE_CREATE_ALWAYS));
  bool ok = tmp.get() != nullptr && CopyRange(file.get(), tmp.get(), 0, slotStart) &&
            mFile::Tell(tmp.get()) == slotStart && WriteSlot(tmp.get(), head, buffer) &&
            CopyRange(file.get(), tmp.get(), oldEnd, size) && mFile::Tell(tmp.get()) == newSize &&
            mFile::Flush(tmp.get());
  tmp.reset();
  file.reset();
  if (ok) ok = ceplat::ReplaceFile(tempPath_.c_str(), path_.c_str());
  if (!ok) {
    mFile::Delete(tempPath_.c_str());
    return 0;
  }
  MemoIndexEntry updated = EntryOf(head.record, slotStart);
  int64_t delta = static_cast<int64_t>(updated.SlotEnd()) - oldEnd;
  if (delta != 0) {
    for (MemoIndexEntry& other : entries_) {
      if (&other == entry || other.slotStart < oldEnd) continue;
      other.slotStart = static_cast<uint32_t>(other.slotStart + delta);
      for (int i = 0; i < 5; ++i) {
        other.imageOffset[i] = static_cast<uint32_t>(other.imageOffset[i] + delta);
        other.thumbOffset[i] = static_cast<uint32_t>(other.thumbOffset[i] + delta);
      }
    }
  }
  updated.summary.distance = entry->summary.distance;
  *entry = updated;
  return 1;
}

int CMemoStore::DeleteMemo(uint32_t memoId) {
  if (memoId == 0) return 0;
  std::lock_guard<std::mutex> guard(lock_);
  FileGuard file(OpenFile());
  if (file.get() == nullptr) return 0;
  size_t position = 0;
  MemoIndexEntry* entry = FindEntry(memoId, &position);
  if (entry == nullptr) return 1;
  const uint8_t state = kMemoSlotDeleted;
  if (!WriteAt(file.get(), entry->slotStart + offsetof(MemoSlotHead, state), &state, 1) || !mFile::Flush(file.get()))
    return 0;
  auto dropPosition = [position](std::vector<uint32_t>& view) {
    std::vector<uint32_t> kept;
    kept.reserve(view.size());
    for (uint32_t p : view) {
      if (p == position) continue;
      kept.push_back(p > position ? p - 1 : p);
    }
    view.swap(kept);
  };
  dropPosition(distanceView_);
  dropPosition(rectView_);
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
  return 1;
}

int CMemoStore::ReadMemo(uint32_t memoId, MemoRecordBuffer* buffer) {
  if (buffer == nullptr) return 0;
  std::lock_guard<std::mutex> guard(lock_);
  return ReadMemoLocked(memoId, buffer);
}

int CMemoStore::ReadMemoLocked(uint32_t memoId, MemoRecordBuffer* buffer) {
  ClearMemoBuffer(buffer);
  std::memset(&buffer->record, 0, sizeof(buffer->record));
  if (memoId == 0) return 0;
  FileGuard file(OpenFile());
  if (file.get() == nullptr) return 0;
  MemoIndexEntry* entry = FindEntry(memoId, nullptr);
  if (entry == nullptr) return 0;
  MemoSlotHead head;
  bool ok = ReadAt(file.get(), entry->slotStart, &head, sizeof(head)) && head.record.memoId == memoId;
  if (ok) {
    buffer->record = head.record;
    buffer->tail[0] = head.state;
    std::memcpy(buffer->tail + 1, head.tail, sizeof(head.tail));
    for (int i = 0; i < 5; ++i) {
      buffer->record.imageSize[i] = 0;
      buffer->record.thumbSize[i] = 0;
    }
    // The index's sizes: the file's head was checked against them at load.
    for (int i = 0; ok && i < 5; ++i) {
      if (entry->imageSize[i] != 0) {
        ok = AllocMemoImage(buffer, i, entry->imageSize[i]) != nullptr &&
             ReadAt(file.get(), entry->imageOffset[i], buffer->images[i], entry->imageSize[i]);
      }
      if (ok && entry->thumbSize[i] != 0) {
        ok = AllocMemoThumb(buffer, i, entry->thumbSize[i]) != nullptr &&
             ReadAt(file.get(), entry->thumbOffset[i], buffer->thumbs[i], entry->thumbSize[i]);
      }
    }
  }
  if (!ok) {
    FreeMemoPictures(buffer);
    ClearMemoBuffer(buffer);
    return 0;
  }
  return 1;
}

int CMemoStore::ReadMemoSummary(uint32_t memoId, MemoPreview* preview) {
  if (preview == nullptr || memoId == 0) return 0;
  std::lock_guard<std::mutex> guard(lock_);
  FileGuard file(OpenFile());
  if (file.get() == nullptr) return 0;
  MemoIndexEntry* entry = FindEntry(memoId, nullptr);
  if (entry == nullptr) return 0;
  MemoSlotHead head;
  if (!ReadAt(file.get(), entry->slotStart, &head, sizeof(head)) || head.record.memoId != memoId) return 0;
  uint8_t* blob = nullptr;
  uint32_t blobSize = entry->thumbSize[0];
  if (blobSize != 0) {
    blob = new (std::nothrow) uint8_t[blobSize];
    if (blob == nullptr || !ReadAt(file.get(), entry->thumbOffset[0], blob, blobSize)) {
      delete[] blob;
      return 0;
    }
  }
  const MemoRecord& r = head.record;
  CopyHeadFields(preview, r);
  preview->blobSize = blobSize;
  if (blob != nullptr) preview->blob = blob;
  return 1;
}

// ---------------------------------------------------------------- synchronisation

namespace {

// One slot found by a walk of the file: where it starts and how long it is.
struct SlotSpan {
  uint32_t start;
  uint32_t length;
};

// Walks the slots of the file from the header on, handing each head to `visit`,
// until the end, `limit` slots, a read failure or a slot that does not fit the file.
// False on a read failure.
template <typename Visit>
bool WalkSlots(mFile* file, uint32_t limit, Visit visit) {
  uint32_t size = mFile::GetSize(file);
  uint64_t pos = CMemoStore::kHeaderSize;
  for (uint32_t n = 0; n < limit && pos + sizeof(MemoSlotHead) <= size; ++n) {
    MemoSlotHead head;
    if (!ReadAt(file, static_cast<uint32_t>(pos), &head, sizeof(head))) return false;
    uint64_t pictureBytes = 0;
    if (!SlotHeadValid(head.record, &pictureBytes)) break;
    uint64_t length = sizeof(head) + pictureBytes;
    if (pos + length > size) break;
    visit(head, SlotSpan{static_cast<uint32_t>(pos), static_cast<uint32_t>(length)});
    pos += length;
  }
  return true;
}

}  // namespace

bool CMemoStore::ReadSlotStates(std::vector<SlotState>* out) {
  std::lock_guard<std::mutex> guard(lock_);
  out->clear();
  FileGuard file(OpenFile());
  if (file.get() == nullptr) return false;
  return WalkSlots(file.get(), slotCount_, [out](const MemoSlotHead& head, SlotSpan) {
    out->push_back(SlotState{head.record.memoId, head.record.revision, head.state});
  });
}

int CMemoStore::StoreRecord(const MemoRecordBuffer* buffer) {
  if (buffer == nullptr || buffer->record.memoId == 0) return 0;
  std::lock_guard<std::mutex> guard(lock_);
  uint64_t pictureBytes = 0;
  if (!BufferValid(buffer, &pictureBytes)) return 0;
  FileGuard file(OpenFile());  // loads the index when it is not loaded
  if (file.get() == nullptr) return 0;
  file.reset();
  if (FindEntry(buffer->record.memoId, nullptr) != nullptr) return RewriteLocked(buffer, pictureBytes);
  return AppendLocked(buffer, pictureBytes);
}

int CMemoStore::ReadForUpload(uint32_t memoId, const PicturePlace& place) {
  std::lock_guard<std::mutex> guard(lock_);
  FileGuard file(OpenFile());
  if (file.get() == nullptr) return 0;
  const MemoIndexEntry* entry = FindEntry(memoId, nullptr);
  if (entry == nullptr) return 0;
  MemoSlotHead head;
  if (!ReadAt(file.get(), entry->slotStart, &head, sizeof(head)) || head.record.memoId != memoId) return 0;
  uint8_t* pictures = place(head.record, *entry);
  if (pictures == nullptr) return 0;
  for (uint32_t i = 0; i < entry->pictureCount && i < kMemoMaxPictures; ++i) {
    if (!ReadAt(file.get(), entry->imageOffset[i], pictures, entry->imageSize[i])) return 0;
    pictures += entry->imageSize[i];
    if (!ReadAt(file.get(), entry->thumbOffset[i], pictures, entry->thumbSize[i])) return 0;
    pictures += entry->thumbSize[i];
  }
  return 1;
}

int CMemoStore::ClearChanged(uint32_t memoId, uint32_t revision) {
  if (memoId == 0) return 0;
  std::lock_guard<std::mutex> guard(lock_);
  MemoRecordBuffer buffer;
  ClearMemoBuffer(&buffer);
  int result = ReadMemoLocked(memoId, &buffer);
  if (result == 1 && buffer.record.revision != revision) result = 0;  // changed again meanwhile
  if (result == 1 && buffer.record.changed != 0) {
    buffer.record.changed = 0;
    uint64_t pictureBytes = 0;
    result = BufferValid(&buffer, &pictureBytes) ? RewriteLocked(&buffer, pictureBytes) : 0;
  }
  FreeMemoPictures(&buffer);
  return result;
}

int CMemoStore::RemoveSlots(const std::vector<uint32_t>& memoIds) {
  if (memoIds.empty()) return 1;
  std::lock_guard<std::mutex> guard(lock_);
  FileGuard file(OpenFile());
  if (file.get() == nullptr) return 0;
  std::vector<SlotSpan> noted;
  bool walked = WalkSlots(file.get(), 0xFFFFFFFFu, [&](const MemoSlotHead& head, SlotSpan span) {
    if (noted.size() >= memoIds.size()) return;
    for (uint32_t id : memoIds) {
      if (id == head.record.memoId) {
        noted.push_back(span);
        break;
      }
    }
  });
  if (!walked) return 0;
  if (noted.empty()) return 1;
  std::sort(noted.begin(), noted.end(), [](const SlotSpan& a, const SlotSpan& b) { return a.start < b.start; });

  const uint32_t size = mFile::GetSize(file.get());
  uint64_t kept = size;
  for (const SlotSpan& span : noted) kept -= span.length;
  mFile::Delete(tempPath_.c_str());
  FileGuard tmp(mFile::Create(tempPath_.c_str(), MFILE_CREATE_ALWAYS));
  bool ok = tmp.get() != nullptr && CopyRange(file.get(), tmp.get(), 0, noted.front().start);
  for (size_t i = 0; ok && i < noted.size(); ++i) {
    uint32_t from = noted[i].start + noted[i].length;
    uint32_t to = i + 1 < noted.size() ? noted[i + 1].start : size;
    ok = CopyRange(file.get(), tmp.get(), from, to);
  }
  ok = ok && mFile::Tell(tmp.get()) == kept && mFile::Flush(tmp.get());
  tmp.reset();
  file.reset();
  if (ok) ok = ceplat::ReplaceFile(tempPath_.c_str(), path_.c_str());
  if (!ok) {
    mFile::Delete(tempPath_.c_str());
    return 0;
  }
  // Every offset after the first removed slot moved: the index is loaded anew.
  ClearIndex();
  loaded_ = false;
  FileGuard reloaded(OpenFile());
  return 1;
}

void CMemoStore::ReloadIndex() {
  std::lock_guard<std::mutex> guard(lock_);
  ClearIndex();
  loaded_ = false;
  FileGuard file(OpenFile());
}

}  // namespace zef
