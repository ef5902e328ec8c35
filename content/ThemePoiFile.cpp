// CThemePoiFile: opening, the search by name prefix with each place's area lookup, the
// listing by name and its cursor.
#include "content/ThemePoiFile.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "base/DebugPrint.h"
#include "content/ThemePoiFormat.h"
#include "search/PoiDatabase.h"

namespace zef {
namespace {

using namespace themepoi;

// Bytes read ahead at a time: a search walks the place records front to back.
constexpr uint32_t kWindowSize = 16 * 1024;

// Copying the bytes allows a field to start at any address, where reading through a cast pointer
// could be misaligned. The value is taken in the machine's own byte order.
template <typename T>
T Take(const uint8_t* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof(value));
  return value;
}

}  // namespace

CThemePoiFile::CThemePoiFile() : DataFile(ObjectKind::ThemeFile) {}

CThemePoiFile::~CThemePoiFile() = default;

// The unique_ptr frees the reader on every early return; on success the caller owns it. The
// database is only borrowed, so it must outlive the searches and listings that use it.
CThemePoiFile* CThemePoiFile::Open(const char16_t* path, PoiDatabase* db) {
  if (path == nullptr || path[0] == 0) return nullptr;
  std::unique_ptr<CThemePoiFile> file(new (std::nothrow) CThemePoiFile);
  if (!file) return nullptr;
  file->db_ = db;
  if (!file->OpenWritable(WideString(path), 1, 0)) return nullptr;
  // The size must be known before Load, because ReadAt checks every range against it.
  file->fileSize_ = mFile::GetSize(file->primary_);
  if (file->fileSize_ < kHeadSize) {
    DebugPrint(u"{Zef} theme file %s: %d bytes, shorter than its head\n", path, static_cast<int>(file->fileSize_));
    return nullptr;
  }
  file->Load();
  // Load returns nothing and reports a failed read by clearing isOpen_.
  if (!file->isOpen()) {
    DebugPrint(u"{Zef} theme file %s: the head cannot be read\n", path);
    return nullptr;
  }
  return file.release();
}

// The kind asked for is the one the constructor passes to DataFile.
CThemePoiFile* CThemePoiFile::FromHandle(const void* handle) {
  return ObjectOf<CThemePoiFile>(handle, ObjectKind::ThemeFile);
}

void CThemePoiFile::Load() {
  uint8_t head[kHeadSize];
  if (!ReadAt(0, head, kHeadSize)) {
    isOpen_ = 0;
    return;
  }
  version_ = Take<uint32_t>(head + kVersionOffset);
  date_ = Take<uint32_t>(head + kDateOffset);
  flag_ = head[kFlagOffset];
  placeCount_ = Take<uint16_t>(head + kCountOffset);
  firstRecord_ = Take<uint32_t>(head + kFirstRecordOffset);
  detailBase_ = Take<uint32_t>(head + kDetailBaseOffset);
}

// Serves small reads from a window of the file and refills it when the range is not wholly inside.
bool CThemePoiFile::ReadAt(uint64_t offset, void* out, uint32_t size) const {
  // The offset is tested first so that the subtraction cannot wrap. In a file of 1000 bytes, 20
  // bytes at 990 are refused because only 10 remain.
  if (offset > fileSize_ || size > fileSize_ - offset) return false;
  if (size == 0) return true;
  // An empty window never matches, since size is at least 1 here.
  if (offset >= windowStart_ && offset + size <= windowStart_ + window_.size()) {
    std::memcpy(out, window_.data() + (offset - windowStart_), size);
    return true;
  }
  // A read larger than the window goes straight to the caller and leaves the window as it was.
  if (size > kWindowSize) {
    return mFile::Seek(primary_, static_cast<uint32_t>(offset)) && mFile::Read(primary_, out, size) == size;
  }
  // Near the end the window shrinks to what is left, but never below size, which has passed both
  // limits.
  const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kWindowSize, fileSize_ - offset));
  window_.resize(want);
  if (!mFile::Seek(primary_, static_cast<uint32_t>(offset)) || mFile::Read(primary_, window_.data(), want) != want) {
    // The old bytes may be partly overwritten by now, so the window is emptied and cannot serve a
    // later read.
    window_.clear();
    return false;
  }
  windowStart_ = offset;
  std::memcpy(out, window_.data(), size);
  return true;
}

// Adds up a block of variable length: the fixed part, whose last byte counts the address
// characters, then a 2-byte text length, the text and the attachment block. Counts of 5 and 20
// characters add 10 and 40 bytes. A valid block is never empty, so 0 can mean failure.
uint64_t CThemePoiFile::DetailBlockSize(uint32_t detailOffset) const {
  // The sum is made in 64 bits, as two 32-bit offsets could wrap to a small one that looks valid.
  const uint64_t at = uint64_t{detailBase_} + detailOffset;
  uint8_t fixed[kDetailFixed];
  if (!ReadAt(at, fixed, kDetailFixed)) return 0;
  const uint64_t addressBytes = 2u * fixed[kDetailFixed - 1];
  uint8_t length[2];
  if (!ReadAt(at + kDetailFixed + addressBytes, length, 2)) return 0;
  const uint64_t size = kDetailFixed + addressBytes + 2 + 2u * Take<uint16_t>(length) + kAttachmentBlock;
  return at + size <= fileSize_ ? size : 0;
}

uint16_t CThemePoiFile::AreaIndexOf(const uint8_t* code) {
  if (db_ == nullptr) return kNoArea;
  int32_t number = 0;
  // The digits are characters, read from the left: "12345" grows as 1, 12, 123, 1234, 12345, and
  // is looked up below as 12345000.
  for (uint32_t k = 0; k < kAreaDigits; ++k) number = number * 10 + (code[k] - '0');
  const auto area = static_cast<uint16_t>(number);
  if (const auto known = areaCache_.find(area); known != areaCache_.end()) return known->second;
  // The five digits name a sigungu; its first leaf is the place's area.
  db_->AreaLeavesOf(int32_t{area} * 1000, &leaves_, 1);
  const uint16_t index = leaves_.empty() ? kNoArea : leaves_.front();
  // An area without leaves is remembered as well, so its other places do not ask the database
  // again.
  areaCache_.emplace(area, index);
  return index;
}

// Resets the count but not the hits, so Clear must come first when earlier results are not wanted.
int32_t CThemePoiFile::Find(const char16_t* text) {
  found_ = 0;
  areaCache_.clear();
  // A text longer than any name matches nothing; counting stops there.
  uint32_t length = 0;
  // The count can reach one more than kMaxTextLength, which marks the text as too long without
  // reading further. A null text keeps length 0 and matches every name.
  if (text != nullptr)
    while (length <= kMaxTextLength && text[length] != 0) ++length;

  uint64_t at = firstRecord_;
  uint8_t fixed[kRecordFixed];
  char16_t name[kMaxTextLength];
  // A record's start is known only from the length of the one before it, so a record that cannot
  // be read ends the search.
  for (uint32_t i = 0; i < placeCount_; ++i) {
    uint8_t offsetBytes[4];
    if (!ReadAt(at, fixed, kRecordFixed)) break;
    const uint32_t nameLength = fixed[kRecordFixed - 1];
    if (!ReadAt(at + kRecordNameOffset, name, 2 * nameLength) ||
        !ReadAt(at + kRecordNameOffset + 2 * nameLength, offsetBytes, 4)) {
      break;
    }
    // The step is made before the name is compared, so a place that does not match is passed over
    // as well. A name of 4 characters takes 8 bytes, followed by the 4-byte detail offset.
    at += kRecordNameOffset + 2 * nameLength + 4;
    // The length test comes first and keeps the comparison within the name just read.
    if (length > nameLength || !std::equal(text, text + length, name)) continue;

    const uint32_t detailOffset = Take<uint32_t>(offsetBytes);
    if (DetailBlockSize(detailOffset) == 0) {
      DebugPrint(u"{Zef} theme place %d: its detail runs past the end of the file\n", static_cast<int>(i));
      break;
    }
    Hit hit;
    hit.kind = fixed[0];
    hit.x = Take<int32_t>(fixed + 2 + kCodeDigits);
    hit.y = Take<int32_t>(fixed + 2 + kCodeDigits + 4);
    hit.detailOffset = detailOffset;
    // The match used the full name, but only its first kNameKept characters are stored; the rest
    // of hit.name stays zero.
    std::copy_n(name, std::min<uint32_t>(nameLength, kNameKept), hit.name);
    hit.areaIndex = AreaIndexOf(fixed + 2);
    hits_.push_back(hit);
    ++found_;
  }
  return found_;
}

int32_t CThemePoiFile::ListAll() {
  // Sorting moves the hits, so positions in the old listing no longer hold and it is rebuilt
  // below. Equal names keep the order in which they were found.
  std::stable_sort(hits_.begin(), hits_.end(), [](const Hit& a, const Hit& b) {
    // The view ends at the zero character, and names compare by character code, not by the rules
    // of a language.
    return std::u16string_view(a.name) < std::u16string_view(b.name);
  });
  listing_.clear();
  const size_t listed = std::min(static_cast<size_t>(found_), hits_.size());
  const bool filtered = db_ != nullptr && db_->areaFilterOn();
  for (size_t i = 0; i < listed; ++i) {
    if (!filtered || db_->AreaListed(hits_[i].areaIndex)) listing_.push_back(static_cast<uint32_t>(i));
  }
  cursor_ = 0;
  return count();
}

// The listing holds positions in the hits, so both are emptied together.
void CThemePoiFile::Clear() {
  hits_.clear();
  listing_.clear();
  found_ = 0;
  cursor_ = 0;
}

int32_t CThemePoiFile::First() {
  if (listing_.empty()) return 0;
  cursor_ = 0;
  return 1;
}

int32_t CThemePoiFile::Next() {
  // On the last of three places 2 + 1 reaches the count and the cursor stays; an empty listing
  // fails the same way.
  if (cursor_ + 1 >= count()) return 0;
  ++cursor_;
  return 1;
}

int32_t CThemePoiFile::Previous() {
  if (listing_.empty() || cursor_ <= 0) return 0;
  --cursor_;
  return 1;
}

int32_t CThemePoiFile::Last() {
  if (listing_.empty()) return 0;
  cursor_ = count() - 1;
  return 1;
}

int32_t CThemePoiFile::Go(int32_t index) {
  // An index outside the listing is refused, not clamped, and the cursor stays where it was.
  if (index < 0 || index >= count()) return 0;
  cursor_ = index;
  return 1;
}

int32_t CThemePoiFile::GetItem(ThemePoiItem* out) const {
  if (out == nullptr || cursor_ < 0 || cursor_ >= count()) return 0;
  // The cursor leads to the listing and the listing to the hit, so places left out by the area
  // filter are never reached.
  const Hit& hit = hits_[listing_[static_cast<size_t>(cursor_)]];
  out->kind = hit.kind;
  out->areaIndex = hit.areaIndex;
  out->x = hit.x;
  out->y = hit.y;
  std::memset(out->name, 0, sizeof(out->name));
  std::copy_n(hit.name, kNameKept, out->name);
  return 1;
}

}  // namespace zef
