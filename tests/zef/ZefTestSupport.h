// Helpers of the ZEF tests: the library loaded through the module binding, memo record
// buffers with owned pictures, little-endian readers of file bytes and a file fault
// plan for the platform's fault hook.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ceplat/Fault.h"
#include "include/ZefApi.h"
#include "include/ZefRecords.h"
#include "tests/support/DeviceTree.h"
#include "tests/support/ModuleLibrary.h"
#include "tests/support/TestEnv.h"

// ZEF.so from the test's device tree, loaded through the module binding.
class ZefLibrary : public ModuleLibrary<ZefModule, ZefOps> {
 public:
  explicit ZefLibrary(const DeviceTree& tree) : ModuleLibrary(tree, "ZEF.so") {}
};

// A memo record buffer whose pictures are owned by the test.
struct TestMemo {
  MemoRecordBuffer buffer{};
  std::vector<std::vector<uint8_t>> images{5}, thumbs{5};

  // Memo `id` at (x, y) with `pictures` pictures; image i has imageBytes + i bytes,
  // thumbnail i thumbBytes + i bytes, each filled with a pattern of (id, i).
  TestMemo(uint32_t id, int32_t x, int32_t y, const char16_t* title, int pictures = 0, uint32_t imageBytes = 10,
           uint32_t thumbBytes = 20) {
    std::memset(&buffer, 0, sizeof(buffer));
    MemoRecord& r = buffer.record;
    r.memoId = id;
    r.x = x;
    r.y = y;
    r.areaCode = 11110000;
    r.revision = 1000 + id;
    SetText(r.title, 51, title);
    SetText(r.writer, 21, u"writer");
    SetText(r.body, 301, u"body");
    r.period = 3;
    r.visibility = 3;
    r.icon = 5;
    buffer.tail[1] = 0x11;
    buffer.tail[2] = 0x22;
    buffer.tail[3] = 0x33;
    SetPictures(pictures, imageBytes, thumbBytes);
  }
  void SetPictures(int pictures, uint32_t imageBytes, uint32_t thumbBytes) {
    MemoRecord& r = buffer.record;
    r.pictureCount = static_cast<uint8_t>(pictures);
    for (int i = 0; i < 5; ++i) {
      images[i].clear();
      thumbs[i].clear();
      if (i < pictures) {
        images[i] = Pattern(r.memoId, 2 * i, imageBytes + i);
        thumbs[i] = Pattern(r.memoId, 2 * i + 1, thumbBytes + i);
      }
      r.imageSize[i] = static_cast<uint32_t>(images[i].size());
      r.thumbSize[i] = static_cast<uint32_t>(thumbs[i].size());
      buffer.images[i] = images[i].empty() ? nullptr : images[i].data();
      buffer.thumbs[i] = thumbs[i].empty() ? nullptr : thumbs[i].data();
    }
  }
  static std::vector<uint8_t> Pattern(uint32_t id, int which, uint32_t size) {
    std::vector<uint8_t> bytes(size);
    for (uint32_t k = 0; k < size; ++k) bytes[k] = static_cast<uint8_t>(id * 31 + which * 7 + k);
    return bytes;
  }
  static void SetText(char16_t* field, size_t units, const char16_t* text) {
    size_t i = 0;
    for (; i + 1 < units && text[i] != 0; ++i) field[i] = text[i];
    for (; i < units; ++i) field[i] = 0;
  }
};

// Frees the pictures that ReadMemo allocated into a buffer.
inline void FreeReadPictures(MemoRecordBuffer* b) {
  for (int i = 0; i < 5; ++i) {
    delete[] b->images[i];
    delete[] b->thumbs[i];
    b->images[i] = b->thumbs[i] = nullptr;
  }
}

inline uint32_t Word(const std::string& bytes, size_t offset) {
  uint32_t v = 0;
  if (offset + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + offset, 4);
  return v;
}

inline std::string Bytes(const void* data, size_t size) { return std::string(static_cast<const char*>(data), size); }

inline bool FileExists(const TestEnv& env, const std::string& relative) {
  return std::filesystem::exists(env.Native(relative));
}

// The platform's fault hook driven by a plan: count every file step; fail step
// number `failAt` (1-based), or end the process with _exit(0) just before step
// `exitAfter + 1` runs.
struct FaultPlan {
  int failAt = 0;
  int exitAfter = 0;
  int steps = 0;
  static bool Hook(ceplat::FileStep, void* context) {
    auto* plan = static_cast<FaultPlan*>(context);
    ++plan->steps;
    if (plan->exitAfter > 0 && plan->steps == plan->exitAfter + 1) _exit(0);
    return plan->steps != plan->failAt;
  }
  void Install() { ceplat::SetFileFaultHook(&FaultPlan::Hook, this); }
  static void Remove() { ceplat::SetFileFaultHook(nullptr, nullptr); }
};

// The memo ids of a memo store file's slots in file order; false when the slots do not
// tile the file exactly (a partial slot, or bytes after the last one).
inline bool SlotIds(const std::string& file, std::vector<uint32_t>* ids) {
  ids->clear();
  size_t pos = 12;
  while (pos + sizeof(MemoSlotHead) <= file.size()) {
    MemoSlotHead head;
    std::memcpy(&head, file.data() + pos, sizeof(head));
    uint64_t length = sizeof(head);
    for (int i = 0; i < 5; ++i) length += static_cast<uint64_t>(head.record.imageSize[i]) + head.record.thumbSize[i];
    if (pos + length > file.size()) return false;
    ids->push_back(head.record.memoId);
    pos += length;
  }
  return pos == file.size();
}

// Little-endian bytes of a number, for reply bodies built by hand.
inline std::string Le32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
inline std::string Le16(uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); }
