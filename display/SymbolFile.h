// Symbol files (".brs"): an archive of small images addressed by numeric
// identifiers. Layout, little-endian: u32 count at 0, 12 unused bytes, then at 16
// count index entries {u32 identifier, u32 size, u32 offset from the file start}
// sorted by identifier, then the entries' bytes. An entry is a BMP file (bitmap
// symbols), a 32-bit TGA (pixel-map symbols) or a raw text symbol (width u16 at 12,
// height u16 at 14, width x height 4-byte pixels from 18).
#pragma once
#include <cstdint>
#include <cstdio>

#include "ceplat/Gdi.h"

struct SymbolIndexEntry {
  uint32_t id;
  uint32_t size;
  uint32_t offset;
};
static_assert(sizeof(SymbolIndexEntry) == 12);

// One open symbol file with its index (both owned).
struct SymbolFileHandle {
  FILE* file = nullptr;
  uint32_t count = 0;
  SymbolIndexEntry* index = nullptr;
  uint64_t fileSize = 0;  // bytes of the file when it was opened
};

// A symbol bitmap entry (entry 0 is the sky image strip).
struct SymbolBitmapEntry {
  int32_t frameWidth = 0;
  int32_t height = 0;
  int32_t frameCount = 0;
  int32_t totalWidth = 0;
  int32_t transparent = -1;
  HBITMAP bitmap = nullptr;
};

// One slot of the bitmap cache.
struct SymbolCacheEntry {
  HBITMAP bitmap = nullptr;
  uint32_t id = 0;
};

// Size of the fixed file header before the index.
inline constexpr uint32_t kSymbolIndexOffset = 16;
// Identifier range of the sky image strips and the width of one sky frame.
inline constexpr uint32_t kSkyFirstId = 10000;
inline constexpr uint32_t kSkyLastId = 19999;
inline constexpr int32_t kSkyFrameWidth = 1200;
// The raw text symbol / TGA header size before the pixels.
inline constexpr uint32_t kTgaHeaderSize = 18;

// Binary search of a sorted symbol index, as the display has always searched it.
// True with the entry's size and offset when `id` is found.
bool SymbolIndexLookup(const SymbolIndexEntry* index, uint32_t count, uint32_t id, uint32_t* size, uint32_t* offset);
