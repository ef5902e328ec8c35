// ThemeStyle's symbol files and symbols: the two symbol file handles with their indexes, raw
// text symbols, bitmap symbols with their 6-entry cache, pixel-map symbols (car
// kinds), the sky image and ThemeStyle::DrawSymbol.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/DebugPrint.h"
#include "base/mFile.h"
#include "ceplat/FileIo.h"
#include "display/ThemeStyle.h"
#include "include/MirelApi.h"

namespace {

// Resetting the whole struct nulls the file and index pointers, so closing the same handle twice
// does no harm.
void CloseHandle(SymbolFileHandle& h) {
  if (h.file) std::fclose(h.file);
  delete[] h.index;
  h = SymbolFileHandle{};
}

// Opens a symbol file and reads its index. The index must lie inside the file.
bool OpenHandle(SymbolFileHandle& h, const char16_t* path) {
  if (!path || !mFile::Exists(path)) return false;
  std::string native;
  if (!ceplat::ResolvePath(path, native)) return false;
  FILE* file = std::fopen(native.c_str(), "rb");
  if (!file) return false;
  uint8_t head[4];
  uint64_t fileSize = 0;
  bool ok = std::fseek(file, 0, SEEK_END) == 0;
  if (ok) {
    const long end = std::ftell(file);
    // ftell reports failure as -1, which would turn into a huge file size if it were cast
    // unchecked.
    ok = end >= 0;
    fileSize = ok ? static_cast<uint64_t>(end) : 0;
  }
  ok = ok && std::fseek(file, 0, SEEK_SET) == 0 && std::fread(head, 1, 4, file) == 4;
  const uint32_t count = ok ? (head[0] | (head[1] << 8) | (head[2] << 16) | (static_cast<uint32_t>(head[3]) << 24)) : 0;
  // The 12ull factor makes the product 64-bit, so a huge count from a damaged header cannot wrap
  // round and pass the size test.
  ok = ok && kSymbolIndexOffset + 12ull * count <= fileSize;
  SymbolIndexEntry* index = nullptr;
  // A file with no entries still opens; its index pointer stays null.
  if (ok && count) {
    index = new SymbolIndexEntry[count];
    ok = std::fseek(file, kSymbolIndexOffset, SEEK_SET) == 0 &&
         std::fread(index, sizeof(SymbolIndexEntry), count, file) == count;
  }
  if (!ok) {
    delete[] index;
    std::fclose(file);
    return false;
  }
  // The old file is closed only now, after the new one has been read completely, so a failed open
  // leaves the previous symbols usable.
  CloseHandle(h);
  h.file = file;
  h.count = count;
  h.index = index;
  h.fileSize = fileSize;
  return true;
}

// Car symbol identifiers of handles 4..7 by car kind: 0 = none, UINT32_MAX = unchanged.
constexpr uint32_t kKeep = UINT32_MAX;
struct CarSet {
  int32_t kind;
  uint32_t ids[4];
};
// Kinds 100, 110 and 120 replace only handles 4 and 5 and keep whatever 6 and 7 hold from an
// earlier kind.
constexpr CarSet kCarSets[] = {
    {0, {50001, 0, 50003, 0}},       {1, {50001, 0, 50003, 0}},       {2, {50011, 0, 50013, 0}},
    {100, {50021, 0, kKeep, kKeep}}, {110, {50031, 0, kKeep, kKeep}}, {120, {50041, 0, kKeep, kKeep}},
};

// Pixel-map symbols 100..107: handle slot, frames in the strip, placement.
enum Place { kCentre, kTopLeft, kRightOfX, kLeftOfX };
// The frame count divides the strip width in DrawSymbol, so it must not be 0.
struct PixelSymbol {
  int handle;
  int frames;
  Place place;
};
constexpr PixelSymbol kPixelSymbols[8] = {
    {1, 3, kCentre},  {3, 3, kTopLeft}, {2, 2, kRightOfX}, {0, 2, kLeftOfX},
    {4, 32, kCentre}, {5, 5, kCentre},  {6, 32, kCentre},  {7, 5, kCentre},
};

// An empty slot can hold either of two values: 0 after a failed load or DeleteSymbolHandles,
// kPixovaNoObject where a car set has no symbol or DeleteCarHandles ran.
bool HandleSet(PixovaHandle h) { return h != 0 && h != kPixovaNoObject; }

// The top byte is cast before shifting because a promoted int would shift into its sign bit.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

}  // namespace

// Returns a new[] buffer that the caller must free, or null on failure. The sum is taken in 64
// bits so offset plus size cannot wrap below fileSize.
uint8_t* ThemeStyle::ReadEntry(SymbolFileHandle& h, uint32_t size, uint32_t offset) {
  if (!h.file || static_cast<uint64_t>(offset) + size > h.fileSize) return nullptr;
  // An empty entry still gets one byte, so a successful read of size 0 is distinct from the null
  // that means failure.
  uint8_t* buffer = new uint8_t[size ? size : 1];
  // Seek and read share the file position, so both must happen under one lock; another ReadEntry
  // between them would move it.
  EnterCriticalSection(&lock_);
  const bool ok =
      std::fseek(h.file, static_cast<long>(offset), SEEK_SET) == 0 && std::fread(buffer, 1, size, h.file) == size;
  LeaveCriticalSection(&lock_);
  if (!ok) {
    delete[] buffer;
    return nullptr;
  }
  return buffer;
}

// Repeated calls keep the existing DC. DrawSymbol needs it for symbol 0 and returns 0 without it.
void ThemeStyle::CreateSymbolDC() {
  if (!symbolDC_) symbolDC_ = ::CreateCompatibleDC(nullptr);
}

void ThemeStyle::Unused6() {}

// Releases the sky image as well as the DC, so the sky needs both CreateSymbolDC and LoadSkyImage
// again before it can be drawn.
void ThemeStyle::FreeSymbolDC() {
  if (symbolDC_) {
    ::DeleteDC(symbolDC_);
    symbolDC_ = nullptr;
  }
  FreeBitmapEntry(0);
}

void ThemeStyle::DeleteSymbolHandles() {
  PixovaModule* pixova = Pixova();
  for (PixovaHandle& h : symbolHandles_) {
    if (HandleSet(h) && pixova) pixova->ops->DeleteObject(pixova, h);
    h = 0;
  }
}

// The previous sky image is freed before the new one is read, so a failed load leaves no sky; an
// identifier out of range changes nothing.
int32_t ThemeStyle::LoadSkyImage(uint32_t id) {
  if (id < kSkyFirstId || id > kSkyLastId) return 0;
  FreeBitmapEntry(0);
  BITMAPINFOHEADER header{};
  HBITMAP bitmap = GetResImgInfoSized(id, &header);
  if (!bitmap) return 0;
  // GetResImgInfoSized deletes the bitmap in lastBitmap_ on its next success. Clearing the pointer
  // stops it from deleting the sky.
  lastBitmap_ = nullptr;  // the sky entry owns it now
  bitmapEntry_.frameWidth = kSkyFrameWidth;
  // A negative biHeight marks a top-down bitmap, so -240 is stored as 240.
  bitmapEntry_.height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  bitmapEntry_.totalWidth = header.biWidth;
  bitmapEntry_.frameCount = header.biWidth / kSkyFrameWidth;
  bitmapEntry_.transparent = -1;
  bitmapEntry_.bitmap = bitmap;
  return 1;
}

// A kind missing from kCarSets leaves all handles alone. Otherwise each old object is deleted
// before its replacement loads, and a failed load stores 0, which DrawSymbol refuses to draw.
void ThemeStyle::LoadCarSymbols(int32_t carKind) {
  for (const CarSet& set : kCarSets) {
    if (set.kind != carKind) continue;
    PixovaModule* pixova = Pixova();
    for (int i = 0; i < 4; ++i) {
      if (set.ids[i] == kKeep) continue;
      PixovaHandle& h = symbolHandles_[4 + i];
      if (HandleSet(h) && pixova) pixova->ops->DeleteObject(pixova, h);
      h = set.ids[i] ? LoadPixelMapSymbol(set.ids[i]) : kPixovaNoObject;
    }
    return;
  }
}

// There is a single entry, index 0, and a nonzero frameWidth marks it as loaded. Returns 1 only
// when something was released.
int32_t ThemeStyle::FreeBitmapEntry(int32_t index) {
  if (index != 0 || bitmapEntry_.frameWidth == 0) return 0;
  if (bitmapEntry_.bitmap) ::DeleteObject(bitmapEntry_.bitmap);
  bitmapEntry_ = SymbolBitmapEntry{};
  return 1;
}

void ThemeStyle::DeleteCarHandles() {
  PixovaModule* pixova = Pixova();
  for (int i = 4; i < 8; ++i) {
    if (HandleSet(symbolHandles_[i]) && pixova) pixova->ops->DeleteObject(pixova, symbolHandles_[i]);
    symbolHandles_[i] = kPixovaNoObject;
  }
}

int32_t ThemeStyle::GetBitmapEntryHeight(int32_t index) { return index == 0 ? bitmapEntry_.height : 0; }
int32_t ThemeStyle::GetBitmapEntryFrameWidth(int32_t index) { return index == 0 ? bitmapEntry_.frameWidth : 0; }
int32_t ThemeStyle::IsBitmapEntryLoaded(int32_t index) { return index == 0 && bitmapEntry_.frameWidth != 0; }

// Symbol 0 copies a frame of the sky bitmap through symbolDC_; 100..107 draw a frame of a
// horizontal strip held by the graphics module. Returns 0 when the symbol is unknown or its image
// is not loaded.
int32_t ThemeStyle::DrawSymbol(PixovaPoint point, int32_t symbol, int32_t frame, PixovaModule* pixova) {
  if (!pixova) return 0;
  if (symbol == 0) {
    if (!bitmapEntry_.bitmap) {
      DebugPrint(u"{Disp} No Sky Image\n");
      return 0;
    }
    if (!symbolDC_) return 0;
    HGDIOBJ previous = ::SelectObject(symbolDC_, bitmapEntry_.bitmap);
    // Only a negative x is passed on: -40 stays -40, while 25 becomes 0.
    pixova->ops->BitBltFrom(pixova, point.x < 0 ? point.x : 0, point.y, bitmapEntry_.frameWidth, bitmapEntry_.height,
                            symbolDC_, frame * bitmapEntry_.frameWidth, 0, 0x00CC0020);
    // The bitmap must not stay selected, since GDI does not delete a bitmap that is selected into
    // a DC.
    if (previous) ::SelectObject(symbolDC_, previous);
    return 1;
  }
  if (symbol < 100 || symbol > 107) return 0;
  const PixelSymbol& s = kPixelSymbols[symbol - 100];
  const PixovaHandle handle = symbolHandles_[s.handle];
  int32_t width = 0, height = 0;
  if (!HandleSet(handle) || !pixova->ops->GetPixelMapInfo(pixova, handle, &width, &height)) return 0;
  // A strip 96 wide with 3 frames has frames of 32. Centred at x = 200, it is drawn from 184, and
  // frame 2 starts at source column 64.
  const int32_t frameWidth = width / s.frames;
  int32_t x = point.x, y = point.y;
  switch (s.place) {
    case kCentre:
      x -= frameWidth / 2;
      y -= height / 2;
      break;
    case kTopLeft: break;
    case kRightOfX: x += frameWidth / 2; break;
    // With a frame 20 wide and x = 100, this case draws from 92, the one above from 110; both
    // leave y as given.
    case kLeftOfX: x = x + 2 - frameWidth / 2; break;
  }
  pixova->ops->DrawPixelmapList(pixova, x, y, handle, frame * frameWidth, frameWidth, 0);
  return 1;
}

// When the open fails, the former file and its kept entries both remain in place.
int32_t ThemeStyle::OpenTextSymbols(const char16_t* path) {
  if (!OpenHandle(textSymbols_, path)) return 0;
  EnterCriticalSection(&lock_);
  keptTextSymbols_.clear();  // the entries of the file that was open before
  LeaveCriticalSection(&lock_);
  return 1;
}

// Returns bytes owned by keptTextSymbols_, so the caller must not release them. OpenTextSymbols
// and CloseSymbolFiles clear the container and end the pointer's life.
const uint8_t* ThemeStyle::KeptTextSymbol(uint32_t id, uint32_t* sizeOut) {
  EnterCriticalSection(&lock_);
  const auto kept = keptTextSymbols_.find(id);
  const bool found = kept != keptTextSymbols_.end();
  const uint8_t* bytes = found ? kept->second.data() : nullptr;
  const uint32_t size = found ? static_cast<uint32_t>(kept->second.size()) : 0;
  LeaveCriticalSection(&lock_);
  if (found) {
    if (sizeOut) *sizeOut = size;
    return bytes;
  }
  // The lock is released before this read because ReadEntry takes it itself.
  uint32_t read = 0;
  uint8_t* buffer = GetTextSymbol(id, &read);
  if (!buffer) return nullptr;
  EnterCriticalSection(&lock_);
  std::vector<uint8_t>& entry = keptTextSymbols_[id];
  entry.assign(buffer, buffer + read);
  bytes = entry.data();
  LeaveCriticalSection(&lock_);
  ReleaseTextSymbol(buffer);
  if (sizeOut) *sizeOut = read;
  return bytes;
}

// The caller owns the returned buffer and hands it to ReleaseTextSymbol. A failure is logged
// except for identifier 999; sizeOut is written only on success.
uint8_t* ThemeStyle::GetTextSymbol(uint32_t id, uint32_t* sizeOut) {
  uint32_t size = 0, offset = 0;
  uint8_t* buffer = nullptr;
  if (FindTextSymbol(id, &size, &offset)) buffer = ReadEntry(textSymbols_, size, offset);
  if (!buffer) {
    if (id != 999) DebugPrint(u"GetTextSymbol_bin실패(%d)\n", static_cast<int>(id));
    return nullptr;
  }
  if (sizeOut) *sizeOut = size;
  return buffer;
}

void ThemeStyle::ReleaseTextSymbol(uint8_t* buffer) { delete[] buffer; }

int32_t ThemeStyle::FindTextSymbol(uint32_t id, uint32_t* size, uint32_t* offset) {
  return SymbolIndexLookup(textSymbols_.index, textSymbols_.count, id, size, offset) ? 1 : 0;
}

int32_t ThemeStyle::OpenBitmapSymbols(const char16_t* path) { return OpenHandle(bitmapSymbols_, path) ? 1 : 0; }

int32_t ThemeStyle::FindBitmapSymbol(uint32_t id, uint32_t* size, uint32_t* offset) {
  return SymbolIndexLookup(bitmapSymbols_.index, bitmapSymbols_.count, id, size, offset) ? 1 : 0;
}

// Reads a BMP entry of the bitmap symbol handle into a new DIB section. Headers
// that do not fit the entry make nothing.
HBITMAP ThemeStyle::MakeBitmap(uint32_t id, bool logMissing, BITMAPINFOHEADER* headerOut) {
  uint32_t size = 0, offset = 0;
  if (!FindBitmapSymbol(id, &size, &offset)) {
    if (logMissing) DebugPrint(u"GetResImgInfo실패(%d)\n", static_cast<int>(id));
    return nullptr;
  }
  std::unique_ptr<uint8_t[]> entry(ReadEntry(bitmapSymbols_, size, offset));
  // 54 bytes are the 14-byte BMP file header plus the 40-byte info header, the least that the
  // reads below need.
  if (!entry || size < 54) return nullptr;
  const uint8_t* e = entry.get();
  const uint32_t fileSizeField = Le32(e + 2);
  const uint32_t bitsOffset = Le32(e + 10);
  // The colour table lies between the headers and the pixels; 1024 bytes is 256 entries of 4,
  // exactly the room in infoBytes.
  if (bitsOffset < 54 || bitsOffset > size || bitsOffset - 54 > 1024) return nullptr;
  // BITMAPINFO with room for 256 colours, zeroed.
  alignas(BITMAPINFO) uint8_t infoBytes[sizeof(BITMAPINFOHEADER) + 256 * 4] = {};
  std::memcpy(infoBytes, e + 14, sizeof(BITMAPINFOHEADER));
  std::memcpy(infoBytes + sizeof(BITMAPINFOHEADER), e + 54, bitsOffset - 54);
  BITMAPINFO* info = reinterpret_cast<BITMAPINFO*>(infoBytes);
  BITMAPINFOHEADER& h = info->bmiHeader;
  h.biSize = sizeof(BITMAPINFOHEADER);  // the colour table follows the 40-byte header here
  const int64_t width = h.biWidth, height = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
  // These limits also keep the stride and section size far from 64-bit overflow.
  if (width <= 0 || width > 65535 || height <= 0 || height > 65535) return nullptr;
  // Rows are padded to 4 bytes: 10 pixels at 24 bits are 240 bits, which gives 32 bytes.
  const uint64_t stride = ((static_cast<uint64_t>(width) * h.biBitCount + 31) / 32) * 4;
  const uint64_t sectionBytes = stride * static_cast<uint64_t>(height);
  // BMP allows biSizeImage to be 0 for uncompressed images, so the size then comes from the file
  // header.
  uint64_t pixelBytes = h.biSizeImage ? h.biSizeImage : (fileSizeField >= bitsOffset ? fileSizeField - bitsOffset : 0);
  // A length that is no multiple of 4 loses two bytes: 1442 becomes 1440.
  if (pixelBytes % 4 != 0) pixelBytes = pixelBytes >= 2 ? pixelBytes - 2 : 0;
  // The first test bounds the read from the entry, the second the write into the DIB section.
  if (pixelBytes > size - bitsOffset || pixelBytes > sectionBytes) return nullptr;
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap || !bits) {
    if (bitmap) ::DeleteObject(bitmap);
    return nullptr;
  }
  std::memcpy(bits, e + bitsOffset, static_cast<size_t>(pixelBytes));
  if (headerOut) *headerOut = h;
  return bitmap;
}

// The cache owns the returned bitmap, so callers must not delete it. A bitmap enters at slot 5 and
// is still found after four further loads; the fifth moves it to slot 0, and the sixth deletes it.
HBITMAP ThemeStyle::GetResImgInfo(uint32_t id) {
  if (bitmapSymbols_.count == 0) return nullptr;
  // Newest first, down to the second oldest; the oldest entry is not searched.
  for (int i = 5; i >= 1; --i)
    if (cache_[i].bitmap && cache_[i].id == id) return cache_[i].bitmap;
  HBITMAP bitmap = MakeBitmap(id, true, nullptr);
  if (!bitmap) return nullptr;
  if (cache_[0].bitmap) ::DeleteObject(cache_[0].bitmap);
  for (int i = 0; i < 5; ++i) cache_[i] = cache_[i + 1];
  cache_[5] = SymbolCacheEntry{bitmap, id};
  return bitmap;
}

// The bitmap stays owned by lastBitmap_ and lives until the next successful call or
// CloseSymbolFiles, unless the caller takes it over as LoadSkyImage does.
HBITMAP ThemeStyle::GetResImgInfoSized(uint32_t id, BITMAPINFOHEADER* out) {
  HBITMAP bitmap = MakeBitmap(id, true, out);
  if (!bitmap) return nullptr;
  if (lastBitmap_) ::DeleteObject(lastBitmap_);
  lastBitmap_ = bitmap;
  return bitmap;
}

PixovaHandle ThemeStyle::LoadPixelMapSymbol(uint32_t id) {
  uint32_t size = 0, offset = 0;
  if (!FindBitmapSymbol(id, &size, &offset)) {
    DebugPrint(u"GetResImgInfo실패(%d)\n", static_cast<int>(id));
    return 0;
  }
  PixovaModule* pixova = Pixova();
  std::unique_ptr<uint8_t[]> entry(ReadEntry(bitmapSymbols_, size, offset));
  // The size test must precede the header reads below.
  if (!entry || !pixova || size < kTgaHeaderSize) return 0;
  const uint8_t* e = entry.get();
  // TGA stores both dimensions as little-endian 16-bit values. In 64 bits the product cannot
  // overflow; a 64 x 32 image needs 8192 bytes after the header.
  const uint64_t width = e[12] | (e[13] << 8), height = e[14] | (e[15] << 8);
  // Only an uncompressed 32-bit image whose pixels fit the entry reaches the graphics module.
  if (e[2] != 2 || e[16] != 32 || kTgaHeaderSize + width * height * 4 > size) return 0;
  return pixova->ops->CreatePixelMapFromTga(pixova, e, static_cast<int32_t>(size));
}

// Invalidates bitmaps from GetResImgInfo and GetResImgInfoSized and pointers from KeptTextSymbol.
// The sky image and pixel-map handles have their own release methods.
void ThemeStyle::CloseSymbolFiles() {
  CloseHandle(bitmapSymbols_);
  for (SymbolCacheEntry& c : cache_) {
    if (c.bitmap) ::DeleteObject(c.bitmap);
    c = SymbolCacheEntry{};
  }
  if (lastBitmap_) ::DeleteObject(lastBitmap_);
  lastBitmap_ = nullptr;
  CloseHandle(textSymbols_);
  EnterCriticalSection(&lock_);
  keptTextSymbols_.clear();
  LeaveCriticalSection(&lock_);
}
