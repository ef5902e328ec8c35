// The document's three image caches: DIB sections of BMP images, graphics-module
// pixel maps of TGA images and decoded JPEG pictures, each searched by name and
// filled from the end (newest in the last slot).
#include <cstring>
#include <memory>
#include <new>

#include "base/DebugPrint.h"
#include "base/jpeg/mJpeg.h"
#include "base/mFile.h"
#include "ui/LayoutDocument.h"
#include "ui/RecordReader.h"

namespace {
// Returns images by name from three fixed arrays and decodes them on a miss. ReadImageBytes
// supplies the raw bytes, which are freed once converted. The filled slots of an array stay
// together at its end: a new entry pushes out slot 0, ShiftDown moves the rest and the entry goes
// last. The caches own what they return, so a bitmap, handle or pixel pointer is valid only until
// its entry is pushed out or released.
template <class Entry, size_t N>
Entry* Lookup(Entry* (&cache)[N], const char16_t* name) {
  for (int i = static_cast<int>(N) - 1; i >= 0; --i) {
    // An empty slot ends the search, since all slots before it are empty too. With two images in
    // four slots, only slots 3 and 2 are compared.
    if (!cache[i]) break;
    if (ui::Compare16(cache[i]->name, name) == 0) return cache[i];
  }
  return nullptr;
}
// Slot i + 1 to slot i for every slot; the last slot becomes empty.
template <class Entry, size_t N>
void ShiftDown(Entry* (&cache)[N]) {
  // Slot 0 is overwritten, so the caller must have freed or saved its entry first.
  for (size_t i = 0; i + 1 < N; ++i) cache[i] = cache[i + 1];
  cache[N - 1] = nullptr;
}

// The 54 bytes are the file header of 14 plus the info header of 40. The pixels are copied into a
// section that the caller has to delete.
HBITMAP BitmapFromBmp(const uint8_t* bytes, uint32_t size) {
  if (size < 54) return nullptr;
  BITMAPFILEHEADER fh;
  BITMAPINFOHEADER ih;
  memcpy(&fh, bytes, 14);
  memcpy(&ih, bytes + 14, 40);
  // Keeping the pixel offset between 54 and size stops the subtractions below from wrapping. A
  // negative height, meaning rows stored top down, is accepted.
  if (fh.bfOffBits < 54 || fh.bfOffBits > size || ih.biSize != 40 || ih.biWidth <= 0 || ih.biHeight == 0 ||
      ih.biClrUsed > 256)
    return nullptr;
  uint32_t colourBytes = fh.bfOffBits - 54;
  // The cap of 1036 bytes fits the buffer below: 40 + 1036 = 1076 of its 1080 bytes.
  if (colourBytes > 256 * 4 + 12) colourBytes = 256 * 4 + 12;
  // A palette of more than 256 entries cannot be held by the section.
  if (ih.biBitCount <= 8 && ih.biClrUsed == 0 && colourBytes > 256u * 4) return nullptr;
  // Zero-filled, so palette entries the file does not supply are black rather than random.
  std::unique_ptr<uint8_t[]> info(new uint8_t[40 + 256 * 4 + 16]());
  memcpy(info.get(), &ih, 40);
  memcpy(info.get() + 40, bytes + 54, colourBytes);
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(info.get()), DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bmp || !bits) {
    if (bmp) DeleteObject(bmp);
    return nullptr;
  }
  DIBSECTION ds{};
  GetObjectW(bmp, sizeof(ds), &ds);
  const uint64_t sectionSize = static_cast<uint64_t>(ds.dsBm.bmWidthBytes) *
                               static_cast<uint64_t>(ds.dsBm.bmHeight < 0 ? -ds.dsBm.bmHeight : ds.dsBm.bmHeight);
  uint64_t length = ih.biSizeImage ? ih.biSizeImage : (fh.bfSize >= fh.bfOffBits ? fh.bfSize - fh.bfOffBits : 0);
  // Rows of a DIB are padded to 4 bytes, so a length of 30002 is taken to carry two extra bytes
  // and becomes 30000.
  if (length % 4 != 0) length = length >= 2 ? length - 2 : 0;
  const uint64_t present = size - fh.bfOffBits;
  // The copy must fit both the section and the bytes actually present, whatever the headers claim.
  if (length > sectionSize) length = sectionSize;
  if (length > present) length = present;
  memcpy(bits, bytes + fh.bfOffBits, static_cast<size_t>(length));
  return bmp;
}
}  // namespace

// A failure is not cached, so the next call for the same name reads and converts the image again.
HBITMAP CLayoutDocument::GetBitmap(const char16_t* name, uint64_t offset, uint32_t size) {
  if (BitmapCacheEntry* hit = Lookup(bitmapCache, name)) return hit->bitmap;
  uint8_t* bytes = ReadImageBytes(offset, size);
  if (!bytes) return nullptr;
  HBITMAP bmp = BitmapFromBmp(bytes, size);
  delete[] bytes;
  if (!bmp) {
    DebugPrint(u"{UI} image %s: not a bitmap the runtime can hold\n", name ? name : u"");
    return nullptr;
  }
  // Slot 0 is filled only when the cache is full; then the oldest bitmap makes room.
  if (bitmapCache[0]) {
    if (bitmapCache[0]->bitmap) DeleteObject(bitmapCache[0]->bitmap);
    delete[] bitmapCache[0]->name;
    delete bitmapCache[0];
    bitmapCache[0] = nullptr;
  }
  ShiftDown(bitmapCache);
  bitmapCache[kBitmapCacheSlots - 1] = new BitmapCacheEntry{bmp, ui::Copy16(name)};
  return bmp;
}

// On a hit, pin changes only if update is 1; on a miss, the new entry takes pin in any case.
PixovaHandle CLayoutDocument::GetImage(const char16_t* name, uint64_t offset, uint32_t size, uint8_t update,
                                       uint8_t pin) {
  if (PixelMapCacheEntry* hit = Lookup(pixelMapCache, name)) {
    if (update == 1) hit->pin = pin;
    return hit->handle;
  }
  const PixovaOps* ops = Pix();
  if (!ops) return 0;
  uint8_t* bytes = ReadImageBytes(offset, size);
  if (!bytes) return 0;
  // The handle is cached without a check, so a name whose conversion failed is answered from the
  // cache too; hasMap keeps such handles from being deleted.
  const PixovaHandle handle = ops->CreatePixelMapFromTga(g_PixovaInterface, bytes, static_cast<int32_t>(size));
  delete[] bytes;
  auto hasMap = [](PixelMapCacheEntry* e) { return e && e->handle != kPixovaNoObject && e->handle != 0; };
  // Pinned maps at the front move to the end instead of leaving. With A pinned, A B C becomes B C
  // A, then B leaves and the new entry follows A. The limit on turns ends the loop when everything
  // is pinned; the entry then in front leaves despite its pin.
  for (int turns = 0;
       turns < kMaxPinnedPixelMaps && pixelMapCache[0] && pixelMapCache[0]->pin && hasMap(pixelMapCache[0]); ++turns) {
    PixelMapCacheEntry* pinned = pixelMapCache[0];
    ShiftDown(pixelMapCache);
    pixelMapCache[kPixelMapCacheSlots - 1] = pinned;
  }
  if (PixelMapCacheEntry* leaving = pixelMapCache[0]) {
    if (hasMap(leaving)) ops->DeleteObject(g_PixovaInterface, leaving->handle);
    delete[] leaving->name;
    delete leaving;
    pixelMapCache[0] = nullptr;
  }
  ShiftDown(pixelMapCache);
  pixelMapCache[kPixelMapCacheSlots - 1] = new PixelMapCacheEntry{handle, ui::Copy16(name), pin};
  return handle;
}

// The pixels stay the property of the cache and must not be freed by the caller. Either output
// pointer may be null.
int CLayoutDocument::GetJpegImage(const char16_t* name, uint64_t offset, uint32_t size, uint8_t** pixels,
                                  BITMAPINFOHEADER* out) {
  if (JpegCacheEntry* hit = Lookup(jpegCache, name)) {
    if (pixels) *pixels = hit->pixels;
    if (out) *out = hit->header;
    return 1;
  }
  uint8_t* bytes = ReadImageBytes(offset, size);
  if (!bytes) return 0;
  BITMAPINFOHEADER hdr{};
  uint8_t* decoded = mJpeg::DecodeToDib(bytes, size, &hdr, 24, 1, 0xFFFFFFFFu);
  delete[] bytes;
  if (!decoded) {
    DebugPrint(u"{UI} image %s: the JPEG picture does not decode\n", name ? name : u"");
    return 0;
  }
  if (JpegCacheEntry* leaving = jpegCache[0]) {
    delete[] leaving->name;
    delete[] leaving->pixels;
    delete leaving;
    jpegCache[0] = nullptr;
  }
  ShiftDown(jpegCache);
  jpegCache[kJpegCacheSlots - 1] = new JpegCacheEntry{hdr, decoded, ui::Copy16(name)};
  if (pixels) *pixels = decoded;
  if (out) *out = hdr;
  return 1;
}

// Only the pixel map cache is searched; bitmaps and JPEG pictures of that name stay.
void CLayoutDocument::ReleaseImage(const char16_t* name) {
  for (int i = 0; i < kPixelMapCacheSlots; ++i) {
    PixelMapCacheEntry* e = pixelMapCache[i];
    if (!e || e->handle == kPixovaNoObject || ui::Compare16(e->name, name) != 0) continue;
    if (Pix() && e->handle != 0) Pix()->DeleteObject(g_PixovaInterface, e->handle);
    delete[] e->name;
    delete e;
    // Moves the older entries up to close the gap, as Lookup would stop at a hole. Releasing B
    // from (empty, A, B, C) gives (empty, empty, A, C).
    for (int k = i; k > 0; --k) pixelMapCache[k] = pixelMapCache[k - 1];
    pixelMapCache[0] = nullptr;
    return;
  }
}

// Every handle and pixel pointer given out before is invalid afterwards. The slots are set to
// null, so the caches can be filled again at once.
void CLayoutDocument::ReleaseImages() {
  for (auto& e : bitmapCache) {
    if (!e) continue;
    if (e->bitmap) DeleteObject(e->bitmap);
    delete[] e->name;
    delete e;
    e = nullptr;
  }
  for (auto& e : pixelMapCache) {
    if (!e) continue;
    if (e->handle != kPixovaNoObject && e->handle != 0 && Pix()) Pix()->DeleteObject(g_PixovaInterface, e->handle);
    delete[] e->name;
    delete e;
    e = nullptr;
  }
  for (auto& e : jpegCache) {
    if (!e) continue;
    delete[] e->name;
    delete[] e->pixels;
    delete e;
    e = nullptr;
  }
}
