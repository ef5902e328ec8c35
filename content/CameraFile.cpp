/*
 * Reads, appends to and rewrites one camera file while keeping a decoded copy of its live records.
 * Open leads to LoadFile, which checks the head, walks the records and fills entries_. Add writes
 * straight to the open file, whereas Delete and Update change entries_ and queue work by slot
 * until Save merges it into a fresh image. Save, Compact, Convert and CreateEmpty share
 * ReplaceWith, which swaps the new image in and reopens the handle. The slot numbers in entries_,
 * changes_ and deletions_ must match the order in which Walk meets the records, so code that
 * reorders or drops records has to renumber all three.
 */
#include "content/CameraFile.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>

#include "base/DebugPrint.h"
#include "ceplat/FileIo.h"
#include "search/ZefUtil.h"

namespace zef {
namespace {

// The head stores the end of data in 32 bits, so an image longer than this could not be described
// by its own head.
constexpr uint64_t kMaxFileSize = 0xFFFFFFFFull;

// Seek and transfer count as one step: a short write is a failure too, so callers need to test
// only one result.
bool WriteAt(mFile* f, uint32_t offset, const void* buffer, uint32_t count) {
  return mFile::Seek(f, offset) && mFile::Write(f, buffer, count) == count;
}

bool ReadAt(mFile* f, uint32_t offset, void* buffer, uint32_t count) {
  return mFile::Seek(f, offset) && mFile::Read(f, buffer, count) == count;
}

// Stops one past `limit`, so a result above `limit` means "too long" without reading further. With
// limit 255, a text of 300 characters gives 256 and one of 255 gives 255. A null text counts as
// empty.
uint32_t TextLength(const char16_t* text, uint32_t limit) {
  uint32_t n = 0;
  if (text != nullptr) {
    while (n <= limit && text[n] != 0) ++n;
  }
  return n;
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// One record of a file image, as parsed in place.
struct RecordView {
  // The name, text and data pointers refer into the image that was parsed, so a view is usable
  // only while that vector lives and is not resized.
  uint32_t offset = 0;
  uint32_t size = 0;
  CameraRecordHead head{};  // dataLength 0 for the older version
  const uint8_t* name = nullptr;
  const uint8_t* text = nullptr;
  const uint8_t* data = nullptr;
  CameraRecordTail tail{};
  bool live() const { return head.state != kCameraRecordDeleted; }
};

// The record at `pos` of image[0, end); false when it does not fit before `end`.
bool ParseAt(const std::vector<uint8_t>& image, uint32_t end, uint32_t pos, bool old, RecordView* r) {
  // The two versions differ only in the fixed start, 7 bytes against 11. An old record with 3 name
  // and 2 text characters takes 7 + 6 + 4 + 10 = 27 bytes; in the current version, with no data,
  // it takes 31.
  const uint32_t headSize = old ? kCameraRecordHeadOld : sizeof(CameraRecordHead);
  if (static_cast<uint64_t>(pos) + headSize > end) return false;
  const uint8_t* p = image.data() + pos;
  std::memcpy(&r->head, p, headSize);
  if (old) r->head.dataLength = 0;
  // Summed in 64 bits because dataLength comes from the file and can be close to 4 GB; a 32-bit
  // sum could wrap to a small size and pass the test below.
  const uint64_t size = uint64_t{headSize} + 2ull * r->head.nameLength + 2ull * r->head.textLength +
                        r->head.dataLength + sizeof(CameraRecordTail);
  if (pos + size > end) return false;
  r->offset = pos;
  r->size = static_cast<uint32_t>(size);
  r->name = p + headSize;
  r->text = r->name + 2 * r->head.nameLength;
  r->data = r->text + 2 * r->head.textLength;
  std::memcpy(&r->tail, r->data + r->head.dataLength, sizeof(CameraRecordTail));
  return true;
}

// Visits the records from offset 24 up to `end`; the walk stops early at a record that
// does not fit before `end` and at a live record beyond the first `count`. Returns the
// offset where the walk stopped and the number of live records seen.
template <typename Visit>
uint32_t Walk(const std::vector<uint8_t>& image, uint32_t end, uint32_t count, bool old, uint32_t* live,
              Visit&& visit) {
  // Deleted records are visited as well, since callers count slots over both kinds.
  uint32_t pos = kCameraHeadSize;
  *live = 0;
  RecordView r;
  while (pos < end && ParseAt(image, end, pos, old, &r)) {
    if (r.live()) {
      // Tested before the visit and before `pos` moves, so the returned offset is the start of the
      // surplus record. With a count of 2 and three live records, the walk ends where the third
      // begins, and that offset becomes the end of data.
      if (*live == count) break;
      ++*live;
    }
    visit(r);
    pos += r.size;
  }
  return pos;
}

// Cuts to units - 1 characters and zeroes the rest, so the field is terminated whatever the
// length: 20 characters into 16 units keep 15. The characters are put together from bytes because
// a name inside an image may start at an odd address.
void PutText(char16_t* field, size_t units, const uint8_t* bytes, size_t length) {
  size_t n = std::min(length, units - 1);
  for (size_t i = 0; i < n; ++i) field[i] = Le16(bytes + 2 * i);
  for (size_t i = n; i < units; ++i) field[i] = 0;
}

void PutText(char16_t* field, size_t units, const char16_t* text, size_t length) {
  size_t n = std::min(length, units - 1);
  for (size_t i = 0; i < n; ++i) field[i] = text[i];
  for (size_t i = n; i < units; ++i) field[i] = 0;
}

void Append(std::vector<uint8_t>* out, const void* bytes, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  out->insert(out->end(), p, p + size);
}

// Low byte first, the order in which Le16 reads them back: 0x1234 becomes 34 12.
void AppendUtf16(std::vector<uint8_t>* out, const char16_t* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    out->push_back(static_cast<uint8_t>(text[i] & 0xFF));
    out->push_back(static_cast<uint8_t>(text[i] >> 8));
  }
}

// Appends a record of the current version.
void AppendRecord(std::vector<uint8_t>* out, uint32_t id, uint8_t state, const char16_t* name, size_t n,
                  const char16_t* text, size_t t, const uint8_t* data, uint32_t d, const CameraRecordTail& tail) {
  CameraRecordHead head{id, state, static_cast<uint8_t>(n), static_cast<uint8_t>(t), d};
  Append(out, &head, sizeof(head));
  AppendUtf16(out, name, n);
  AppendUtf16(out, text, t);
  if (d != 0) Append(out, data, d);
  Append(out, &tail, sizeof(tail));
}

// Appends a parsed record in the current version with another id and state.
void AppendParsed(std::vector<uint8_t>* out, const RecordView& r, uint32_t id, uint8_t state) {
  CameraRecordHead head = r.head;
  head.id = id;
  head.state = state;
  Append(out, &head, sizeof(head));
  // Name, text and data lie side by side in the image, so one copy takes them all. The head is
  // written apart because a record of the older version has no dataLength in its image; its parsed
  // value of 0 supplies the field.
  Append(out, r.name, 2u * r.head.nameLength + 2u * r.head.textLength + r.head.dataLength);
  Append(out, &r.tail, sizeof(r.tail));
}

void PutHead(std::vector<uint8_t>* image, const CameraFileHead& head) {
  std::memcpy(image->data(), &head, sizeof(head));
}

CameraEntry EntryOf(const RecordView& r) {
  CameraEntry e;
  e.record.recordId = r.head.id;
  e.record.x = r.tail.x;
  e.record.y = r.tail.y;
  // Only the copy in memory is cut to 31 and 15 characters. The file keeps up to 255 of each,
  // which is why Save copies unchanged records from the image and not from entries_.
  PutText(e.record.name, kCameraNameUnits, r.name, r.head.nameLength);
  PutText(e.record.text, kCameraTextUnits, r.text, r.head.textLength);
  e.record.kind = r.tail.kind;
  e.record.second = r.tail.second;
  e.record.dataSize = r.head.dataLength;
  e.data.assign(r.data, r.data + r.head.dataLength);
  return e;
}

}  // namespace

CCameraFile::CCameraFile(const std::u16string& path, const std::u16string& shortName)
    // A file is never handed out on its own: it carries the tag of the set it belongs to.
    : DataFile(ObjectKind::CameraSet), shortName_(shortName), path_(path) {
  versionConstant_ = kCameraVersion;
}

CCameraFile::~CCameraFile() = default;

// The order matters: a leftover work file goes first, a missing file is created next, and only
// then is it opened and loaded. loaded_ is tested apart from the result of OpenWritable because
// Load has no return value to report a failed read or conversion.
std::unique_ptr<CCameraFile> CCameraFile::Open(const std::u16string& path, const std::u16string& shortName) {
  if (path.empty()) return nullptr;
  std::unique_ptr<CCameraFile> file(new (std::nothrow) CCameraFile(path, shortName));
  if (!file) return nullptr;
  try {
    // A work file left by an interrupted rewrite: the file itself is still the old one.
    const std::u16string temp = file->TempPath();
    if (mFile::Exists(temp.c_str())) mFile::Delete(temp.c_str());
    if (!mFile::Exists(path.c_str()) && !file->CreateEmpty()) return nullptr;
    if (!file->OpenWritable(WideString(path.c_str()), 0, 1) || !file->loaded_) return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return file;
}

void CCameraFile::Load() { loaded_ = LoadFile(); }

mFile* CCameraFile::Handle() {
  if (primary_ == nullptr) primary_ = mFile::Open(path_.c_str(), 0);
  return primary_;
}

// `end` is the end of data, not the file size, so bytes left behind it by an interrupted Add stay
// out of the image.
bool CCameraFile::ReadImage(std::vector<uint8_t>* image, uint32_t end) {
  mFile* f = Handle();
  if (f == nullptr || end < kCameraHeadSize) return false;
  image->assign(end, 0);
  return ReadAt(f, 0, image->data(), end);
}

// Clears the queues along with the entries, because slots queued against an earlier reading would
// name the wrong records after this one.
bool CCameraFile::LoadFile() {
  entries_.clear();
  changes_.clear();
  deletions_.clear();
  const uint32_t size = mFile::GetSize(primary_);
  CameraFileHead head{};
  if (size == 0) {
    // A file that was never written: give it its head.
    mFile::Close(primary_);
    primary_ = nullptr;
    return CreateEmpty() && Handle() != nullptr;
  }
  // A failed read ends the load here, and is not taken for a damaged head: the file stays in place
  // and is not moved aside over a passing device error.
  if (size >= kCameraHeadSize && !ReadAt(primary_, 0, &head, sizeof(head))) return false;
  if (size < kCameraHeadSize || head.endOfData < kCameraHeadSize || head.endOfData > size ||
      head.count > kCameraMaxRecords || (head.version != kCameraVersion && head.version != kCameraVersionOld)) {
    // Not a camera file we can read: keep it aside and start an empty one.
    mFile::Close(primary_);
    primary_ = nullptr;
    return MoveAside() && CreateEmpty() && Handle() != nullptr;
  }
  std::vector<uint8_t> image;
  if (!ReadImage(&image, head.endOfData)) return false;

  const bool old = head.version == kCameraVersionOld;
  uint32_t live = 0, deleted = 0, largestId = 0, slot = 0;
  const uint32_t stop = Walk(image, head.endOfData, head.count, old, &live, [&](const RecordView& r) {
    largestId = std::max(largestId, r.head.id);
    // Ids of deleted records count towards largestId too, so a later Add does not hand out an id
    // that a deleted record still carries.
    if (!r.live()) {
      deleted += r.size;
      // The conversion of an older file leaves its deleted records out.
      if (!old) ++slot;
      return;
    }
    CameraEntry e = EntryOf(r);
    // The slot is taken before the grid test. A record whose position has no cell is left out of
    // entries_ but still holds its slot and is counted as live, so count() can be larger than
    // entries_.size().
    e.slot = slot++;
    if (PointToGridCell(e.record.x, e.record.y, &e.cell)) entries_.push_back(std::move(e));
  });
  records_ = slot;
  if (live != head.count) {
    DebugPrint(u"{Zef} %s: the head counts %u records, %u could be read\n", path_.c_str(), head.count, live);
  }
  // The file as read: its end is where the last readable record ends.
  version_ = head.version;
  date_ = head.date;
  // Taking `stop` rather than the head's figure makes the next Add write directly behind the last
  // readable record, where a later walk will reach it.
  endOfData_ = stop;
  deletedBytes_ = deleted;
  counter_ = static_cast<int32_t>(live);
  // Guards against a head that lags behind its records: with 7 in the head and a record numbered
  // 9, lastId_ becomes 9 and the next Add uses 10.
  lastId_ = std::max(head.lastId, largestId);
  if (stop != head.endOfData) {
    DebugPrint(u"{Zef} %s: records end at %u, the head says %u\n", path_.c_str(), stop, head.endOfData);
  }
  // Comes last because Convert takes counter_ and lastId_ from the members set above.
  if (old) return Convert(image);
  return true;
}

bool CCameraFile::CreateEmpty() {
  std::vector<uint8_t> image(kCameraHeadSize, 0);
  // The date is left 0 here; ReplaceWith stamps it and copies the stamped bytes back into the
  // image, from which date_ is then taken at offset 4.
  PutHead(&image, CameraFileHead{kCameraVersion, 0, kCameraHeadSize, 0, 0, 0});
  if (!ReplaceWith(&image, true)) return false;
  version_ = kCameraVersion;
  std::memcpy(&date_, image.data() + 4, 4);
  endOfData_ = kCameraHeadSize;
  deletedBytes_ = 0;
  counter_ = 0;
  lastId_ = 0;
  records_ = 0;
  entries_.clear();
  return true;
}

// Moves the file aside as "<file>.bad" (or "<file>.bad1" ... when that exists).
bool CCameraFile::MoveAside() {
  // Tries ".bad", then ".bad1" to ".bad9". When all ten exist nothing is moved and the load fails,
  // so earlier copies are not overwritten.
  for (int i = 0; i < 10; ++i) {
    std::u16string target = path_ + u".bad";
    if (i > 0) target += static_cast<char16_t>(u'0' + i);
    if (mFile::Exists(target.c_str())) continue;
    if (!mFile::Move(path_.c_str(), target.c_str())) return false;
    DebugPrint(u"{Zef} %s is not a camera file we can read: moved aside as %s\n", path_.c_str(), target.c_str());
    return true;
  }
  return false;
}

// On failure the work file is deleted and primary_ still refers to the untouched old file. Success
// means that the file was replaced, even if reopening it failed; primary_ is then null and Handle
// tries again at the next use.
bool CCameraFile::ReplaceWith(std::vector<uint8_t>* image, bool stampDate) {
  if (image->size() > kMaxFileSize) return false;
  const std::u16string temp = TempPath();
  mFile* tmp = mFile::Create(temp.c_str(), MFILE_CREATE_ALWAYS);
  if (tmp == nullptr) return false;
  const uint32_t size = static_cast<uint32_t>(image->size());
  bool ok = mFile::Write(tmp, image->data(), size) == size;
  if (ok && stampDate) {
    // The head's version and date as DataFile writes them for a new file.
    mFile* own = primary_;
    // WriteHeader works on primary_, so the work file stands in for it during the call. The old
    // handle must be put back whether or not the write succeeded, because it is closed further
    // down.
    primary_ = tmp;
    ok = WriteHeader() != 0 && ReadAt(tmp, 0, image->data(), sizeof(DataFileHeader));
    primary_ = own;
  }
  // The contents have to be on the device before the replacement; otherwise a power loss could
  // leave the new name on incomplete data.
  ok = ok && mFile::Flush(tmp);
  mFile::Close(tmp);
  if (ok) ok = ceplat::ReplaceFile(temp.c_str(), path_.c_str());
  if (!ok) {
    mFile::Delete(temp.c_str());
    return false;
  }
  // The open handle names the old file: open the new one (or on the next write).
  mFile::Close(primary_);
  primary_ = mFile::Open(path_.c_str(), 0);
  return true;
}

// Writes an older file anew in the current version, with every record keeping its id.
bool CCameraFile::Convert(const std::vector<uint8_t>& image) {
  std::vector<uint8_t> out(kCameraHeadSize, 0);
  uint32_t live = 0;
  // Deleted records are dropped, so the live ones take places 0, 1, 2 and so on, the same slots
  // LoadFile has just given them. entries_ therefore needs no renumbering.
  Walk(image, static_cast<uint32_t>(image.size()), static_cast<uint32_t>(counter_), true, &live,
       [&](const RecordView& r) {
         if (r.live()) AppendParsed(&out, r, r.head.id, kCameraRecordLive);
       });
  // Each record grows by 4 bytes for its data length, so a file that fitted before may not fit
  // now.
  if (out.size() > kMaxFileSize) return false;
  const uint32_t end = static_cast<uint32_t>(out.size());
  PutHead(&out, CameraFileHead{kCameraVersion, 0, end, 0, live, lastId_});
  if (!ReplaceWith(&out, true)) {
    DebugPrint(u"{Zef} %s: the older camera file could not be converted\n", path_.c_str());
    return false;
  }
  version_ = kCameraVersion;
  std::memcpy(&date_, out.data() + 4, 4);
  endOfData_ = end;
  deletedBytes_ = 0;
  counter_ = static_cast<int32_t>(live);
  return true;
}

// Gives the first match when a damaged file holds one id twice. The pointer is good only until
// entries_ next grows or shrinks.
CameraEntry* CCameraFile::Find(uint32_t id, size_t* position) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].record.recordId == id) {
      if (position != nullptr) *position = i;
      return &entries_[i];
    }
  }
  return nullptr;
}

int CCameraFile::Add(const CameraValues& v) {
  const uint32_t n = TextLength(v.name, kCameraMaxTextLength);
  const uint32_t t = TextLength(v.text, kCameraMaxTextLength);
  if (n > kCameraMaxTextLength || t > kCameraMaxTextLength) return 0;
  // An id of 0xFFFFFFFF is the last one: adding 1 would wrap to 0 and start the numbering over.
  if (count() >= kCameraMaxRecords || lastId_ == 0xFFFFFFFFu) return 0;
  uint16_t cell = 0;
  if (!PointToGridCell(v.x, v.y, &cell)) return 0;
  try {
    std::vector<uint8_t> record;
    const uint32_t id = lastId_ + 1;
    // A new record is written with a data length of 0; data reaches a record through Update.
    AppendRecord(&record, id, kCameraRecordLive, v.name, n, v.text, t, nullptr, 0,
                 CameraRecordTail{v.x, v.y, v.kind, v.second});
    const uint64_t end = uint64_t{endOfData_} + record.size();
    if (end > kMaxFileSize) return 0;
    mFile* f = Handle();
    if (f == nullptr) return 0;
    // The record first: until the head names it, readers do not see it.
    if (!WriteAt(f, endOfData_, record.data(), static_cast<uint32_t>(record.size())) || !mFile::Flush(f)) return 0;
    // These four values lie in the order of the head fields from offset 8 to 23, so one write
    // covers them and leaves version and date alone. For an end of 100 and a name of 4 characters
    // without text, the record takes 21 + 8 = 29 bytes and the new end is 129.
    const uint32_t fields[4] = {static_cast<uint32_t>(end), deletedBytes_, count() + 1, id};
    if (!WriteAt(f, kCameraEndOffset, fields, sizeof(fields)) || !mFile::Flush(f)) return 0;

    CameraEntry e;
    e.slot = records_;
    e.cell = cell;
    e.record.recordId = id;
    e.record.x = v.x;
    e.record.y = v.y;
    PutText(e.record.name, kCameraNameUnits, v.name, n);
    PutText(e.record.text, kCameraTextUnits, v.text, t);
    e.record.kind = v.kind;
    e.record.second = v.second;
    // endOfData_ moves only after both flushes. If the record itself could not be written, the
    // next Add starts at the same offset and overwrites the partial bytes.
    endOfData_ = static_cast<uint32_t>(end);
    counter_ += 1;
    lastId_ = id;
    ++records_;
    entries_.push_back(std::move(e));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

int CCameraFile::Delete(uint32_t id) {
  size_t at = 0;
  CameraEntry* e = Find(id, &at);
  if (e == nullptr) return 0;
  const uint32_t slot = e->slot;
  try {
    // Queued before the entry is erased, so running out of memory here leaves both the list and
    // the queue unchanged. The other slots do not shift: the record keeps its place in the file,
    // marked as deleted, until Compact.
    deletions_.push_back(slot);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
  // A change queued for the record would bring it back.
  changes_.erase(std::remove_if(changes_.begin(), changes_.end(), [slot](const Change& c) { return c.slot == slot; }),
                 changes_.end());
  return 1;
}

int CCameraFile::Update(uint32_t id, const CameraValues& v) {
  const uint32_t n = TextLength(v.name, kCameraMaxTextLength);
  const uint32_t t = TextLength(v.text, kCameraMaxTextLength);
  if (n > kCameraMaxTextLength || t > kCameraMaxTextLength) return 0;
  if (v.dataSize != 0 && v.data == nullptr) return 0;
  // Keeps a record that could not fit even into an otherwise empty file out of the queue, where it
  // would make every later Save fail.
  if (CameraRecordSize(n, t, v.dataSize) > kMaxFileSize - kCameraHeadSize) return 0;
  uint16_t cell = 0;
  if (!PointToGridCell(v.x, v.y, &cell)) return 0;
  CameraEntry* e = Find(id);
  if (e == nullptr) return 0;
  try {
    const uint8_t* bytes = static_cast<const uint8_t*>(v.data);
    Change c;
    c.slot = e->slot;
    c.name.assign(v.name != nullptr ? v.name : u"", n);
    c.text.assign(v.text != nullptr ? v.text : u"", t);
    c.kind = v.kind;
    c.second = v.second;
    c.x = v.x;
    c.y = v.y;
    if (v.dataSize != 0) c.data.assign(bytes, bytes + v.dataSize);
    // This second copy is made before the queue is touched. Once the change is queued, the steps
    // below need no memory, so the queue and the entry cannot end up disagreeing.
    std::vector<uint8_t> data = c.data;
    const uint32_t slot = e->slot;
    // One change per slot: a later update replaces the queued one whole and is not merged with it,
    // so values the caller leaves out are stored as empty or 0.
    auto queued = std::find_if(changes_.begin(), changes_.end(), [slot](const Change& q) { return q.slot == slot; });
    if (queued != changes_.end()) {
      *queued = std::move(c);
    } else {
      changes_.push_back(std::move(c));
    }
    e->cell = cell;
    e->record.x = v.x;
    e->record.y = v.y;
    PutText(e->record.name, kCameraNameUnits, v.name, n);
    PutText(e->record.text, kCameraTextUnits, v.text, t);
    e->record.kind = v.kind;
    e->record.second = v.second;
    e->record.dataSize = v.dataSize;
    e->data = std::move(data);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

// Rebuilds the file record by record, each one written at its old place, so slots, ids and
// records_ stay valid. With three live records of 29 bytes and the second one queued for deletion,
// the end stays at 24 + 87 = 111, the count drops to 2 and the deleted bytes rise by 29.
int CCameraFile::Save() {
  if (deletions_.empty() && changes_.empty()) return 1;
  try {
    std::vector<uint8_t> image;
    if (!ReadImage(&image, endOfData_)) return 0;
    std::vector<uint8_t> out(kCameraHeadSize, 0);
    uint32_t count = this->count(), deleted = deletedBytes_, live = 0, slot = 0;
    Walk(image, endOfData_, this->count(), false, &live, [&](const RecordView& r) {
      const uint32_t id = r.head.id;
      // Counted for deleted records too, as in LoadFile; skipping them would apply queued work to
      // the wrong record.
      const uint32_t at = slot++;
      if (!r.live()) {
        Append(&out, image.data() + r.offset, r.size);
        return;
      }
      if (std::find(deletions_.begin(), deletions_.end(), at) != deletions_.end()) {
        AppendParsed(&out, r, id, kCameraRecordDeleted);
        deleted += r.size;
        --count;
        return;
      }
      auto c = std::find_if(changes_.begin(), changes_.end(), [at](const Change& q) { return q.slot == at; });
      if (c == changes_.end()) {
        Append(&out, image.data() + r.offset, r.size);
      } else {
        AppendRecord(&out, id, kCameraRecordLive, c->name.data(), c->name.size(), c->text.data(), c->text.size(),
                     c->data.data(), static_cast<uint32_t>(c->data.size()),
                     CameraRecordTail{c->x, c->y, c->kind, c->second});
      }
    });
    if (out.size() > kMaxFileSize) return 0;
    const uint32_t end = static_cast<uint32_t>(out.size());
    // The head is filled in last, because the end, count and deleted bytes are known only after
    // the walk; until then its 24 bytes only reserve the space.
    PutHead(&out, CameraFileHead{version_, date_, end, deleted, count, lastId_});
    if (!ReplaceWith(&out, false)) return 0;
    endOfData_ = end;
    deletedBytes_ = deleted;
    counter_ = static_cast<int32_t>(count);
    // The queues are emptied only once the file has been replaced, so a failed Save can simply be
    // repeated.
    deletions_.clear();
    changes_.clear();
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

// Changes the ids of records, so ids a caller kept from before no longer fit. Slots 0 live, 1
// deleted, 2 live become ids 1 and 2, and old slot 2 becomes slot 1. A deletion still queued is
// not carried out here: its record is live in the file, so it is kept and the queued slot is moved
// along.
int CCameraFile::Compact() {
  if (deletedBytes_ == 0) return 1;
  try {
    std::vector<uint8_t> image;
    if (!ReadImage(&image, endOfData_)) return 0;
    std::vector<uint8_t> out(kCameraHeadSize, 0);
    // Each live record's new id; its new slot is that id less one.
    std::unordered_map<uint32_t, uint32_t> renumbered;
    uint32_t next = 0, live = 0, slot = 0;
    Walk(image, endOfData_, count(), false, &live, [&](const RecordView& r) {
      const uint32_t at = slot++;
      if (r.live()) {
        AppendParsed(&out, r, ++next, kCameraRecordLive);
        // Keyed by the old slot, as two records of a damaged file may share an id.
        renumbered.emplace(at, next);
      }
    });
    // No size test is needed: live records are copied at their old size, so the result is no
    // longer than the image it came from.
    const uint32_t end = static_cast<uint32_t>(out.size());
    PutHead(&out, CameraFileHead{version_, date_, end, 0, next, next});
    if (!ReplaceWith(&out, false)) return 0;
    // The records in memory and the queued work follow the new ids.
    auto follow = [&renumbered](uint32_t& slot) {
      auto found = renumbered.find(slot);
      if (found != renumbered.end()) slot = found->second - 1;
    };
    for (CameraEntry& e : entries_) {
      follow(e.slot);
      e.record.recordId = e.slot + 1;
    }
    for (uint32_t& s : deletions_) follow(s);
    for (Change& c : changes_) follow(c.slot);
    endOfData_ = end;
    deletedBytes_ = 0;
    counter_ = static_cast<int32_t>(next);
    lastId_ = next;
    records_ = next;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

// The handle is closed before the move because it belongs to the old path. When the move fails it
// is opened again there, and the path and short name stay as they were.
int CCameraFile::Rename(const std::u16string& newPath, const std::u16string& newShortName) {
  mFile::Close(primary_);
  primary_ = nullptr;
  if (!mFile::Move(path_.c_str(), newPath.c_str())) {
    Handle();
    return 0;
  }
  path_ = newPath;
  shortName_ = newShortName;
  CameraFileHead head{};
  mFile* f = Handle();
  // Reads the head through the new path to prove that the file can really be used there; the
  // caller treats -1 as a file it has lost.
  if (f == nullptr || !ReadAt(f, 0, &head, sizeof(head)) || head.version != kCameraVersion) return -1;
  return 1;
}

bool CCameraFile::Remove() {
  mFile::Close(primary_);
  primary_ = nullptr;
  if (mFile::Delete(path_.c_str())) return true;
  Handle();
  return false;
}

}  // namespace zef
