// CThemePoiFile: a place's detail (phone text, address, description, attachments) and
// the theme's data block.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "content/ThemePoiFile.h"
#include "content/ThemePoiFormat.h"

namespace zef {
namespace {

using namespace themepoi;

// The phone text and the description fall back to this spelling, the address to the spaced one
// below.
constexpr char16_t kNoInformation[] = u"정보없음";
constexpr char16_t kNoAddress[] = u"정보 없음";

// The fields are unaligned, such as the exchange at byte 1 of a detail block, so the value is
// copied out rather than read through a cast pointer. The caller must supply sizeof(T) bytes.
template <typename T>
T Take(const uint8_t* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof(value));
  return value;
}

// Copies at most `kept` units of `text` into `field` and terminates it.
void CopyText(char16_t* field, const char16_t* text, size_t length, size_t kept) {
  // The terminator comes on top of the kept units, so the field needs room for kept + 1.
  const size_t n = std::min(length, kept);
  std::copy_n(text, n, field);
  field[n] = 0;
}

// "02-345-6789", or "345-6789" without a prefix from the table; "정보없음" without an
// exchange number.
void PhoneText(char16_t* field, uint8_t prefix, uint16_t exchange, uint16_t line) {
  if (exchange == 0) {
    CopyText(field, kNoInformation, std::char_traits<char16_t>::length(kNoInformation), kPhoneKept);
    return;
  }
  char text[32];
  // The "no prefix" mark '?' is 63, past the 22 table entries, so it takes the short form. The
  // line number is padded to four digits: 42 becomes "0042".
  const int n = prefix < kPrefixCount
                    ? std::snprintf(text, sizeof(text), "%s-%d-%04d", kPhonePrefixes[prefix], exchange, line)
                    : std::snprintf(text, sizeof(text), "%d-%04d", exchange, line);
  // With 16-bit numbers the longest text, such as "031-65535-65535", has 15 characters and loses
  // its last one here.
  const size_t length = n > 0 ? std::min<size_t>(static_cast<size_t>(n), kPhoneKept) : 0;
  for (size_t i = 0; i < length; ++i) field[i] = static_cast<unsigned char>(text[i]);
  field[length] = 0;
}

}  // namespace

void CThemePoiFile::ClearDetail(ThemePoiDetail* out, uint32_t* sizes, uint32_t* offsets) {
  if (out != nullptr) *out = ThemePoiDetail{};
  if (sizes != nullptr) std::fill_n(sizes, kAttachments, 0u);
  if (offsets != nullptr) std::fill_n(offsets, kAttachments, 0u);
}

// Returns the number of attachments with a nonzero size, or -1 on failure. All reads and the
// allocation come before the first write to out, so -1 leaves out unchanged, though sizes and
// offsets may already be filled.
int32_t CThemePoiFile::GetDetail(ThemePoiDetail* out, int32_t position, uint32_t* sizes, uint32_t* offsets) const {
  if (position < 0 || position >= count()) return -1;
  const Hit& hit = hits_[listing_[static_cast<size_t>(position)]];
  if (DetailBlockSize(hit.detailOffset) == 0) return -1;

  // Widened to 64 bits so that the sum of two 32-bit offsets cannot wrap.
  const uint64_t at = uint64_t{detailBase_} + hit.detailOffset;
  uint8_t fixed[kDetailFixed];
  // The length byte cannot exceed 255, so any address fits. It is not terminated; addressLength
  // goes with it.
  char16_t address[kMaxTextLength];
  uint8_t lengthBytes[2];
  if (!ReadAt(at, fixed, kDetailFixed)) return -1;
  const uint32_t addressLength = fixed[kDetailFixed - 1];
  // The last 2 skips the description's length word: a 5-character address puts the description at
  // 6 + 10 + 2 = 18 bytes into the block.
  const uint64_t descriptionAt = at + kDetailFixed + 2 * addressLength + 2;
  if (!ReadAt(at + kDetailFixed, address, 2 * addressLength) || !ReadAt(descriptionAt - 2, lengthBytes, 2)) {
    return -1;
  }
  const uint32_t descriptionLength = Take<uint16_t>(lengthBytes);
  uint8_t attachments[kAttachmentBlock];
  if (!ReadAt(descriptionAt + 2 * descriptionLength, attachments, kAttachmentBlock)) return -1;

  int32_t counted = 0;
  for (int k = 0; k < kAttachments; ++k) {
    uint32_t size = Take<uint16_t>(attachments + k * kAttachmentSize);
    const uint32_t offset = Take<uint32_t>(attachments + k * kAttachmentSize + 2);
    uint64_t start = offset != 0 ? uint64_t{detailBase_} + offset : 0;
    // An attachment that does not lie inside the file is none.
    if (offset != 0 && start + size > fileSize_) size = 0, start = 0;
    if (sizes != nullptr) sizes[k] = size;
    if (offsets != nullptr) offsets[k] = static_cast<uint32_t>(start);
    if (size != 0) ++counted;
  }
  // Without out the caller gets just the count and the arrays, and nothing is allocated.
  if (out == nullptr) return counted;

  std::unique_ptr<char16_t[]> description;
  if (descriptionLength != 0) {
    description.reset(new (std::nothrow) char16_t[descriptionLength + 1]);
    if (!description || !ReadAt(descriptionAt, description.get(), 2 * descriptionLength)) return -1;
    description[descriptionLength] = 0;
  } else {
    // The extra unit copies the terminator too.
    const size_t units = std::char_traits<char16_t>::length(kNoInformation) + 1;
    description.reset(new (std::nothrow) char16_t[units]);
    if (!description) return -1;
    std::copy_n(kNoInformation, units, description.get());
  }

  CopyText(out->name, hit.name, std::char_traits<char16_t>::length(hit.name), kNameKept);
  if (addressLength != 0) {
    CopyText(out->address, address, addressLength, kAddressKept);
  } else {
    CopyText(out->address, kNoAddress, std::char_traits<char16_t>::length(kNoAddress), kAddressKept);
  }
  PhoneText(out->phone, fixed[0], Take<uint16_t>(fixed + 1), Take<uint16_t>(fixed + 3));
  out->x = hit.x;
  out->y = hit.y;
  // The caller now owns the buffer and must release it with delete[].
  out->description = description.release();
  return counted;
}

uint8_t* CThemePoiFile::ReadThemeData(uint16_t* length) const {
  if (length != nullptr) *length = 0;
  uint8_t nameLength = 0;
  uint8_t lengthBytes[2];
  if (!ReadAt(kThemeNameOffset, &nameLength, 1)) return nullptr;
  // The data block's length follows the theme name: a 4-character name gives 19 + 1 + 8 = 28.
  const uint64_t at = kThemeNameOffset + 1 + 2u * nameLength;
  if (!ReadAt(at, lengthBytes, 2)) return nullptr;
  const uint16_t size = Take<uint16_t>(lengthBytes);
  // Checked before allocating; a block ending exactly at the end of the file is accepted.
  if (at + 2 + size > fileSize_) return nullptr;
  // A block of 0 bytes still gets a buffer of its own for the caller to free.
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[size != 0 ? size : 1]);
  if (!block || !ReadAt(at + 2, block.get(), size)) return nullptr;
  // Set only on success, so a null result comes with length 0, while an empty block gives 0 with a
  // non-null pointer.
  if (length != nullptr) *length = size;
  return block.release();
}

}  // namespace zef
