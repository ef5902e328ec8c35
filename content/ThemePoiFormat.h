// The theme place file: a downloaded file of places on one subject. Layouts and limits
// shared by the reader (content/ThemePoiFile.h) and the writer of test and sample files
// (tools/contentwriter/ThemePoiWriter.h). Every number is little-endian and unaligned;
// texts are UTF-16 with a length in characters before them.
//
// Head, at offset 0:
//   0  version word (32)        4  date word (32, YYMMDD)     8  a byte (kept, not used)
//   9  number of places (16)   11  first place record (32)   15  detail base (32)
//   19 theme name length n (8), 20 name (2n), 20 + 2n data block length L (16),
//   22 + 2n the data block (L bytes)
// Place record, back to back from the first record:
//   0 kind value (16; its low byte is the kind byte), 2 code (10 ASCII digits, the first
//   five the area number), 12 x (32), 16 y (32), 20 name length n (8), 21 name (2n),
//   21 + 2n detail offset (32, from the detail base)
// Detail block, at detail base + detail offset:
//   0 phone prefix index (8; '?' for none), 1 exchange (16), 3 line (16), 5 address
//   length a (8), 6 address (2a), 6 + 2a description length d (16), 8 + 2a description
//   (2d), 8 + 2a + 2d four attachments of {size (16), offset (32) from the detail base;
//   offset 0: none}
#pragma once
#include <cstdint>

namespace zef::themepoi {

constexpr uint32_t kHeadSize = 19;  // the fixed head, up to the theme name's length byte
constexpr uint32_t kVersionOffset = 0;
constexpr uint32_t kDateOffset = 4;
constexpr uint32_t kFlagOffset = 8;
constexpr uint32_t kCountOffset = 9;
constexpr uint32_t kFirstRecordOffset = 11;
constexpr uint32_t kDetailBaseOffset = 15;
constexpr uint32_t kThemeNameOffset = 19;  // the length byte; the name follows

constexpr uint32_t kCodeDigits = 10;
constexpr uint32_t kAreaDigits = 5;
// A place record before its name: kind, code, x, y and the name length byte.
constexpr uint32_t kRecordFixed = 2 + kCodeDigits + 4 + 4 + 1;
constexpr uint32_t kRecordNameOffset = kRecordFixed;  // 21
// A detail block before its address: prefix, exchange, line and the length byte.
constexpr uint32_t kDetailFixed = 1 + 2 + 2 + 1;  // 6
constexpr int kAttachments = 4;
constexpr uint32_t kAttachmentSize = 2 + 4;
constexpr uint32_t kAttachmentBlock = kAttachments * kAttachmentSize;  // 24

constexpr uint8_t kNoPrefix = '?';
constexpr int kPrefixCount = 22;
inline constexpr const char* kPhonePrefixes[kPrefixCount] = {"02",  "031", "032", "033", "041", "042", "043", "051",
                                                             "052", "053", "054", "055", "061", "062", "063", "064",
                                                             "010", "011", "016", "017", "018", "019"};

// What the reader hands out: names keep 31 characters, the address 63, the phone text
// 14; the description is whole (its length is 16 bits).
constexpr int kNameKept = 31;
constexpr int kAddressKept = 63;
constexpr int kPhoneKept = 14;
constexpr uint32_t kMaxTextLength = 255;  // name, theme name and address length bytes
constexpr uint32_t kMaxDescription = 0xFFFF;

constexpr uint16_t kNoArea = 0xFFFF;

}  // namespace zef::themepoi
