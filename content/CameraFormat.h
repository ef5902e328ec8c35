// The user camera file (".ucf"): its head, its record layout and its limits, shared by
// the reader in content/ and the writer of test files. All integers little-endian.
//
// Head (24 bytes): version, creation date YYMMDD, end of data (just past the last
// record), bytes taken by deleted records, live record count, last record id.
// Record of the current version: id (4), state (1: 0 live, 1 deleted), name length n
// (1), text length t (1), data length d (4), name (2n, UTF-16), text (2t, UTF-16),
// data (d), x (4), y (4), kind byte (1), second byte (1): 21 + 2n + 2t + d bytes.
// The older version 0x10000 has no data length and no data: 17 + 2n + 2t bytes.
#pragma once
#include <cstdint>

namespace zef {

constexpr uint32_t kCameraVersion = 0x20000;
constexpr uint32_t kCameraVersionOld = 0x10000;
constexpr uint32_t kCameraHeadSize = 24;
constexpr uint32_t kCameraMaxRecords = 1000;
// Names and texts of 256 characters or more cannot be stored (their length is a byte).
constexpr uint32_t kCameraMaxTextLength = 255;
// What a record keeps in memory: 31 name characters and 15 text characters.
constexpr uint32_t kCameraNameUnits = 32;
constexpr uint32_t kCameraTextUnits = 16;
// A short file name (the file name without ".ucf") holds at most 31 characters.
constexpr uint32_t kCameraFileNameMax = 31;

constexpr uint8_t kCameraRecordLive = 0;
constexpr uint8_t kCameraRecordDeleted = 1;

#pragma pack(push, 1)
struct CameraFileHead {
  uint32_t version;
  uint32_t date;
  uint32_t endOfData;
  uint32_t deletedBytes;
  uint32_t count;
  uint32_t lastId;
};
// The fixed start of a record; the older version stops before dataLength.
struct CameraRecordHead {
  uint32_t id;
  uint8_t state;
  uint8_t nameLength;
  uint8_t textLength;
  uint32_t dataLength;
};
// The fixed end of a record.
struct CameraRecordTail {
  int32_t x;
  int32_t y;
  uint8_t kind;
  uint8_t second;
};
#pragma pack(pop)
static_assert(sizeof(CameraFileHead) == kCameraHeadSize);
static_assert(sizeof(CameraRecordHead) == 11);
static_assert(sizeof(CameraRecordTail) == 10);

constexpr uint32_t kCameraRecordHeadOld = 7;
constexpr uint32_t kCameraRecordFixed = sizeof(CameraRecordHead) + sizeof(CameraRecordTail);  // 21
constexpr uint32_t kCameraRecordFixedOld = kCameraRecordHeadOld + sizeof(CameraRecordTail);   // 17

// Offsets of the head fields that change after creation.
constexpr uint32_t kCameraEndOffset = 8;
constexpr uint32_t kCameraDeletedOffset = 12;
constexpr uint32_t kCameraCountOffset = 16;
constexpr uint32_t kCameraLastIdOffset = 20;

// The size of a record of the current version.
constexpr uint64_t CameraRecordSize(uint32_t nameLength, uint32_t textLength, uint32_t dataLength) {
  return uint64_t{kCameraRecordFixed} + 2ull * nameLength + 2ull * textLength + dataLength;
}

}  // namespace zef
