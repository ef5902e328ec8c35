// The image widget: record, frame selection, picture drawing (GDI bitmaps and
// graphics-module pixel maps), mirroring and the frame-strip accessors.
#include "ui/ImageWidget.h"

#include <cstring>
#include <string>

#include "base/DebugPrint.h"
#include "base/mFile.h"
#include "ui/RecordReader.h"
#include "ui/WidgetHost.h"

using ui::Copy16;
using ui::Length16;

namespace {

// An absolute archive offset; false when it leaves the 32-bit archive range.
bool AbsoluteOffset(uint64_t sum, uint32_t* out) {
  // The sum must arrive in 64 bits for this test to see an overflow; *out is written only on
  // success.
  if (sum > 0xFFFFFFFFull) return false;
  *out = static_cast<uint32_t>(sum);
  return true;
}

bool Equal16(const char16_t* a, const char16_t* b) { return ui::Compare16(a, b) == 0; }

}  // namespace

CImageWidget::CImageWidget() {
  typeCode = WIDGET_IMAGE;
  // Frame 0 is the normal look. With transparency 1, key-coloured pixels are left out unless a
  // caller changes it.
  stateFrames[0] = 0;
  transparency = 1;
}

CImageWidget::~CImageWidget() {
  delete[] fileName;
  fileName = nullptr;
  FreeMirror();
  // A bitmap or pixel map the widget took over is its own; copies only borrow them.
  if (ownsImage) ReleaseImage();
}

// The three fields are reset together, which makes the next mirrored draw build a new copy. Needed
// whenever the picture behind the copy changes.
void CImageWidget::FreeMirror() {
  if (mirrorBitmap) DeleteObject(mirrorBitmap);
  mirrorBitmap = nullptr;
  mirrorFrame = -1;
  mirrorSource = nullptr;
}

// Takes ownership of the bitmap: the previous one is deleted if it was owned, and passing the same
// handle again keeps it alive.
void CImageWidget::SetImageBitmap(HBITMAP bitmap) {
  if (ownsImage && imageBitmap && imageBitmap != bitmap) DeleteObject(imageBitmap);
  imageBitmap = bitmap;
  ownsImage = 1;
}

// Same ownership rule as SetImageBitmap, with the old map deleted through the graphics module.
// Both share the one ownsImage flag.
void CImageWidget::SetPixelMap(PixovaHandle handle) {
  if (ownsImage && pixelMap != kPixovaNoObject && pixelMap != handle && Pix())
    Pix()->DeleteObject(g_PixovaInterface, pixelMap);
  pixelMap = handle;
  ownsImage = 1;
}

// Reads no pixels. It only tests that the file can be opened, and if so clears the archive
// reference, after which the draw methods use imageBitmap or pixelMap. If the file is missing, the
// archive reference stays.
void CImageWidget::LoadFiles(const char16_t* folder) {
  if (!folder || !fileName) return;
  std::u16string path(folder);
  path += u"\\";
  path += fileName;
  path += isTga == 1 ? u".tga" : u".bmp";
  if (path.size() > 259) return;  // longer than any device path
  mFile* f = mFile::Open(path.c_str(), MFILE_READ_ONLY);
  if (!f) return;
  mFile::Close(f);
  archiveOffset = 0;
  archiveSize = 0;
}

// Adds the state's frame to the running one: state 0 with a pressed frame of 2 shows frame 2 while
// the pen is down.
uint8_t CImageWidget::CurrentFrame() { return static_cast<uint8_t>(state + StateFrameOffset()); }

// Draws the picture, calls the document's hook for a widget with text, then flushes the buffer to
// dc if asked. The hook comes before the flush, so what it draws into the buffer is copied too.
void CImageWidget::Draw(HDC dc, HDC memoryDc, uint8_t direct, uint8_t flush) {
  if (flags & (WF_HIDDEN | WF_SUPPRESSED)) return;
  if (isTga == 0) DrawImageBitmap(dc, memoryDc, direct);
  else if (isTga == 1) DrawImagePixelMap(dc, memoryDc, direct);
  if (text && text[0] && document) {
    RECT r;
    GetRect(&r);
    document->NotifyDrawHook(ownerLayer ? ownerLayer->GetLayerId() : 0, id, r.left, r.top, r.right, r.bottom, text,
                             normalTextColour);
  }
  if (dc && flush && Pix()) {
    RECT r;
    GetRect(&r);
    ToScreenRect(&r);
    RECT clipped = r;
    // Limits the flush to the page's content band, so a partly scrolled-out picture does not
    // overwrite what lies beyond it.
    if (ownerPage) ownerPage->ClipToContentBand(r.left, r.top, r.right, r.bottom, &clipped);
    Pix()->BitBltTo(g_PixovaInterface, dc, clipped.left, clipped.top, clipped.right - clipped.left,
                    clipped.bottom - clipped.top, clipped.left, clipped.top, SRCCOPY);
  }
}

// A non-zero archiveSize means the picture lives in the archive and the document supplies it. If
// that fails the result is null, with no fallback to imageBitmap.
HBITMAP CImageWidget::GetPictureBitmap() {
  if (archiveSize != 0) {
    uint32_t offset;
    if (!document || !AbsoluteOffset(document->WidgetImageOffset(archiveOffset), &offset)) return nullptr;
    return document->GetBitmap(fileName, offset, archiveSize);
  }
  return imageBitmap;
}

void CImageWidget::DrawImageBitmap(HDC dc, HDC memoryDc, uint8_t direct) {
  HBITMAP bitmap = nullptr;
  // A strip image takes precedence over the widget's own picture; when it cannot be loaded nothing
  // is drawn.
  if (stripImage && stripImage->size != 0) {
    uint32_t offset;
    if (document && AbsoluteOffset(document->DirectoryImageOffset(stripImage), &offset))
      bitmap = document->GetBitmap(stripImage->name, offset, stripImage->size);
  } else {
    bitmap = GetPictureBitmap();
  }
  if (!bitmap) return;
  // DrawWidget hands no memory DC: make one for the copy.
  HDC ownMemoryDc = nullptr;
  if (!memoryDc) memoryDc = ownMemoryDc = CreateCompatibleDC(dc);
  if (!memoryDc) return;

  RECT r;
  GetRect(&r);
  ToScreenRect(&r);
  const int32_t w = r.right - r.left;
  const int32_t h = r.bottom - r.top;
  HGDIOBJ previous = SelectObject(memoryDc, bitmap);
  const uint8_t frame = CurrentFrame();
  // Frames lie side by side: frame 2 of width 32 starts at column 64.
  int32_t sourceX = frame * frameWidth;

  if (mirrored && !noMirror && frameWidth > 0 && frameHeight > 0) {
    // The mirrored copy holds the current frame; it is made again when the frame or
    // the picture changes.
    if (!mirrorBitmap || mirrorFrame != frame || mirrorSource != bitmap) {
      FreeMirror();
      HDC temp = CreateCompatibleDC(dc);
      // Made compatible with dc and not with temp: a fresh memory DC holds a monochrome bitmap,
      // and the copy would lose its colours.
      HBITMAP copy = temp ? CreateCompatibleBitmap(dc, frameWidth, frameHeight) : nullptr;
      if (copy) {
        HGDIOBJ old = SelectObject(temp, copy);
        // A negative source extent mirrors: origin (frame + 1) x width, extent -width
        // covers exactly the frame's columns.
        StretchBlt(temp, 0, 0, frameWidth, frameHeight, memoryDc, (frame + 1) * frameWidth, 0, -frameWidth, frameHeight,
                   SRCCOPY);
        // A bitmap can be selected into one DC at a time, so the copy has to leave temp before
        // memoryDc takes it below.
        SelectObject(temp, old);
        mirrorBitmap = copy;
        mirrorFrame = frame;
        mirrorSource = bitmap;
      }
      if (temp) DeleteDC(temp);
    }
    // If the copy could not be made, the picture is drawn unmirrored.
    if (mirrorBitmap) {
      SelectObject(memoryDc, mirrorBitmap);
      // The copy holds a single frame, which starts at column 0.
      sourceX = 0;
    }
  }

  if (direct) {
    if (dc) {
      // The transparent copy stretches the frame to the box; the plain BitBlt copies box-sized
      // pixels without scaling.
      if (transparency == 1)
        TransparentImage(dc, r.left, r.top, w, h, memoryDc, sourceX, 0, frameWidth, frameHeight, kWidgetKeyColour);
      else BitBlt(dc, r.left, r.top, w, h, memoryDc, sourceX, 0, SRCCOPY);
    }
  } else if (Pix()) {
    // The box is first filled in the graphics module's current colour.
    Pix()->DrawRect(g_PixovaInterface, r.left, r.top, r.right, r.bottom, 1);
    if (transparency == 1)
      Pix()->TransparentBlt(g_PixovaInterface, r.left, r.top, w, h, memoryDc, sourceX, 0, frameWidth, frameHeight,
                            kWidgetKeyColour);
    else Pix()->BitBltFrom(g_PixovaInterface, r.left, r.top, w, h, memoryDc, sourceX, 0, SRCCOPY);
  }
  // previous was taken before either bitmap was selected, so this is right for the mirrored case
  // too.
  SelectObject(memoryDc, previous);
  if (ownMemoryDc) DeleteDC(ownMemoryDc);
}

// Draws into the graphics module's buffer and, for a direct draw, copies the frame from there to
// the DC. Mirroring is left to DrawPixelmapList, so no mirrored copy is kept for pixel maps.
void CImageWidget::DrawImagePixelMap(HDC dc, HDC memoryDc, uint8_t direct) {
  if (!Pix()) return;
  PixovaHandle map = pixelMap;
  if (archiveSize != 0) {
    uint32_t offset;
    if (!document || !AbsoluteOffset(document->WidgetImageOffset(archiveOffset), &offset)) return;
    map = document->GetImage(fileName, offset, archiveSize, 0, 0);
  }
  if (map == 0 || map == kPixovaNoObject) return;
  RECT r;
  GetRect(&r);
  ToScreenRect(&r);
  const uint8_t frame = CurrentFrame();
  Pix()->DrawPixelmapList(g_PixovaInterface, r.left, r.top, map, frame * frameWidth, frameWidth,
                          (mirrored && !noMirror) ? 1 : 0);
  if (direct && dc)
    Pix()->BitBltTo(g_PixovaInterface, dc, r.left, r.top, frameWidth, frameHeight, r.left, r.top, SRCCOPY);
}

// Splits the picture into count equal frames and narrows the box to one of them, with the left
// edge fixed: 128 pixels and count 4 give a width of 32. Without a picture to measure, only
// frameCount changes. 0 is refused because count is a divisor.
void CImageWidget::SetFrameCount(uint8_t count) {
  if (count == 0) return;
  frameCount = count;
  if (isTga == 0) {
    if (!imageBitmap) return;
    BITMAP bm{};
    if (!GetObjectW(imageBitmap, sizeof(bm), &bm)) return;
    frameWidth = static_cast<uint16_t>(bm.bmWidth / count);
    bounds.right = bounds.left + frameWidth;
  } else if (isTga == 1) {
    if (pixelMap == 0 || !Pix()) return;
    PixovaHandle map = pixelMap;
    if (archiveSize != 0) {
      uint32_t offset;
      if (!document || !AbsoluteOffset(document->WidgetImageOffset(archiveOffset), &offset)) return;
      map = document->GetImage(fileName, offset, archiveSize, 0, 0);
    }
    int32_t width = 0, height = 0;
    if (map == 0 || map == kPixovaNoObject || !Pix()->GetPixelMapInfo(g_PixovaInterface, map, &width, &height)) return;
    frameWidth = static_cast<uint16_t>(width / count);
    bounds.right = bounds.left + frameWidth;
  }
}

// Running past the end restarts at 0 instead of carrying the rest over: state 3 plus 2 with 4
// frames gives 0, not 1.
void CImageWidget::AdvanceFrame(uint8_t n) {
  state = static_cast<uint8_t>(state + n);
  if (state >= frameCount) state = 0;
}

void CImageWidget::SetStateFrame(int index, uint8_t frame) {
  if (index < 0 || index > 3) return;
  stateFrames[index] = frame;
  // Entry 0 is the normal look, so changing it also changes the frame now shown.
  if (index == 0) state = frame;
}

// The selected look is the frame after the leading entries in use: stateFrames {0, 1, 2, 0xFF}
// gives state 3. Deselecting returns to frame 0.
void CImageWidget::SetSelected(uint8_t flag) {
  if (flag) {
    uint8_t n = 0;
    while (n < 4 && stateFrames[n] != 0xFF) ++n;
    state = n;
    flags |= WF_SELECTED;
  } else {
    state = 0;
    flags &= ~WF_SELECTED;
  }
}

// Any other extension leaves the type as it was.
void CImageWidget::SetTypeByExtension(const char16_t* extension) {
  if (!extension) return;
  if (Equal16(extension, u"bmp")) isTga = 0;
  else if (Equal16(extension, u"tga")) isTga = 1;
}

// Deletes the handles if they are owned and merely forgets borrowed ones. The archive reference is
// dropped as well, so the widget has no picture of its own until one is set; fileName is kept.
int CImageWidget::ReleaseImage() {
  if (imageBitmap) {
    if (ownsImage) DeleteObject(imageBitmap);
    imageBitmap = nullptr;
  }
  if (pixelMap != kPixovaNoObject) {
    if (ownsImage && Pix()) Pix()->DeleteObject(g_PixovaInterface, pixelMap);
    pixelMap = kPixovaNoObject;
  }
  ownsImage = 0;
  FreeMirror();
  archiveOffset = 0;
  archiveSize = 0;
  return 0;
}

// The picture is released even when the extension is unknown, because the old one may not suit the
// new type.
int CImageWidget::SetImageType(const char16_t* extension) {
  SetTypeByExtension(extension);
  ReleaseImage();
  return 1;
}

// Keeps the last path part without its final four characters: "icons\home.bmp" becomes "home".
// LoadFiles adds the extension again according to isTga.
void CImageWidget::SetFileNameFromPath(const char16_t* path) {
  if (!path) return;
  const char16_t* tail = path;
  for (const char16_t* p = path; *p; ++p)
    if (*p == u'\\') tail = p + 1;
  const size_t n = Length16(tail);
  // A name needs at least one character before its four-character extension.
  if (n <= 4 || n > 263) return;
  delete[] fileName;
  fileName = Copy16(tail, n - 4);
}

// Reflects the box within a layout of the given width: 10..60 in 480 becomes 420..470. A second
// call with the same width restores both the box and the mirrored flag.
void CImageWidget::Mirror(int32_t width) {
  if (!movable || (flags & WF_SUPPRESSED)) return;
  const int32_t w = bounds.right - bounds.left;
  bounds.left = width - bounds.right;
  bounds.right = bounds.left + w;
  mirrored = mirrored ? 0 : 1;
}

// Writes 25 packed bytes and then the line widget's part, so record needs room for both. memcpy is
// used because the fields are unaligned: frameWidth sits at offset 1.
void CImageWidget::ExportProperties(uint8_t* record) {
  // The count is derived again from the bitmap, 128 / 32 = 4, and also stored in the widget.
  if (imageBitmap && frameWidth) {
    BITMAP bm{};
    if (GetObjectW(imageBitmap, sizeof(bm), &bm)) frameCount = static_cast<uint8_t>(bm.bmWidth / frameWidth);
  }
  uint8_t* p = record;
  *p++ = frameCount;
  memcpy(p, &frameWidth, 2), p += 2;
  memcpy(p, &frameHeight, 2), p += 2;
  *p++ = noMirror;
  memcpy(p, stateFrames, 4), p += 4;
  *p++ = hasFill;
  memcpy(p, &fillColour, 4), p += 4;
  memcpy(p, &pressedColour, 4), p += 4;
  memcpy(p, &disabledColour, 4), p += 4;
  *p++ = animationRate;
  *p++ = alphaPercent;
  CLineWidget::ExportProperties(p);
}

void CImageWidget::CopyImageFields(CImageWidget* o) {
  imageOption = static_cast<uint8_t>(o->GetImageOption());
  noMirror = static_cast<uint8_t>(o->GetNoMirror());
  mirrored = static_cast<uint8_t>(o->GetMirrored());
  frameHeight = o->GetFrameHeight();
  frameWidth = o->GetFrameWidth();
  frameCount = o->GetFrameCount();
  archiveOffset = o->archiveOffset;
  archiveSize = o->archiveSize;
  // The handles are borrowed: the other widget keeps them.
  if (ownsImage) ReleaseImage();
  imageBitmap = o->GetImageBitmap();
  pixelMap = o->GetPixelMap();
  // Keeps ReleaseImage and the destructor from deleting handles the other widget still owns; that
  // widget must not free them while this one draws.
  ownsImage = 0;
  isTga = o->GetIsTga();
  // A source without a file name leaves this widget's name in place.
  if (o->fileName) {
    char16_t* copy = Copy16(o->fileName);
    delete[] fileName;
    fileName = copy;
  }
  FreeMirror();
}

void CImageWidget::CopyFrom(CWidget* other) {
  if (!other || other == this) return;
  CBoxWidget::CopyFrom(other);
  // A source of another widget type passes on just the fields handled by the box widget.
  if (auto* o = dynamic_cast<CImageWidget*>(other)) CopyImageFields(o);
}

void CImageWidget::CopyAppearanceFrom(CWidget* other) {
  if (!other || other == this) return;
  CBoxWidget::CopyAppearanceFrom(other);
  if (auto* o = dynamic_cast<CImageWidget*>(other)) CopyImageFields(o);
}

// Scales by the smaller factor on both axes, so the picture keeps its proportions. With keepSize
// only the position is scaled.
void CImageWidget::Rescale(double sx, double sy, int32_t oldWidth, int32_t oldHeight, int32_t newWidth,
                           int32_t newHeight, uint8_t keepSize) {
  const double s = sx < sy ? sx : sy;
  int32_t w = bounds.right - bounds.left;
  int32_t h = bounds.bottom - bounds.top;
  if (!keepSize) {
    w = static_cast<int32_t>(w * s);
    h = static_cast<int32_t>(h * s);
  }
  int32_t left = static_cast<int32_t>(bounds.left * s);
  int32_t top = static_cast<int32_t>(bounds.top * s);
  int32_t right, bottom;
  // A box touching the old right edge stays on the new one. With width 240 growing to 480 and s
  // 1.5, a box at 200..240 becomes 60 wide and lands at 420..480. The bottom edge works likewise.
  if (bounds.right == oldWidth) {
    right = newWidth;
    left = newWidth - w;
  } else {
    right = left + w;
  }
  if (bounds.bottom == oldHeight) {
    bottom = newHeight;
    top = newHeight - h;
  } else {
    bottom = top + h;
  }
  bounds = RECT{left, top, right, bottom};
}

// Reads everything into locals and assigns only after r.ok, so a cut-off record sets loadFailed
// and leaves these fields as they were. The order of the reads must match Save.
void CImageWidget::ReadImagePart(mFile* stream, bool reload) {
  ui::RecordReader r(stream);
  const int32_t left = r.U16();
  const int32_t top = r.U16();
  const int32_t right = r.U16();
  const int32_t bottom = r.U16();
  const uint16_t ax = r.U16();
  const uint16_t ay = r.U16();
  const uint16_t fw = r.U16();
  const uint16_t fh = r.U16();
  const uint8_t fc = r.U8();
  uint8_t sf[4];
  r.Bytes(sf, 4);
  const uint8_t n = r.U8();
  char16_t name[256];
  bool keepName = reload && fileName;
  // The length byte counts 16-bit characters, at most 255, so name is large enough. On a reload
  // the existing name stays, but its bytes must still be skipped to reach the offset.
  if (n) {
    if (keepName) r.Skip(2u * n);
    else r.Bytes(name, 2u * n);
  }
  const uint32_t offset = r.U32();
  const uint32_t size = r.U32();
  const uint8_t tga = r.U8();
  const uint8_t noMirrorByte = r.U8();
  // The value is dropped, but the four bytes belong to the record; Save writes them as 0.
  r.U32();
  if (!r.ok) {
    loadFailed = 1;
    return;
  }
  bounds = RECT{left, top, right, bottom};
  anchor[0] = ax;
  anchor[1] = ay;
  frameWidth = fw;
  frameHeight = fh;
  frameCount = fc;
  memcpy(stateFrames, sf, 4);
  state = sf[0];
  if (n && !keepName) {
    delete[] fileName;
    fileName = Copy16(name, n);
  }
  archiveOffset = offset;
  archiveSize = size;
  isTga = tga;
  noMirror = noMirrorByte;
  // The old mirrored copy may show a different picture or frame size.
  FreeMirror();
}

// The common part precedes the image part in the stream, so the image part is not read once the
// common part has failed.
void CImageWidget::Load(mFile* stream) {
  LoadCommon(stream, false);
  if (loadFailed) return;
  ReadImagePart(stream, false);
}

// Same stream layout as Load, except that a file name already set survives.
void CImageWidget::Reload(mFile* stream) {
  LoadCommon(stream, true);
  if (loadFailed) return;
  ReadImagePart(stream, true);
}

// Writes the record that ReadImagePart reads, and returns the byte count of both parts together.
uint32_t CImageWidget::Save(mFile* stream) {
  uint32_t total = SaveCommon(stream);
  ui::RecordWriter w(stream);
  w.Put<uint16_t>(static_cast<uint16_t>(bounds.left));
  w.Put<uint16_t>(static_cast<uint16_t>(bounds.top));
  w.Put<uint16_t>(static_cast<uint16_t>(bounds.right));
  w.Put<uint16_t>(static_cast<uint16_t>(bounds.bottom));
  w.Put<uint16_t>(anchor[0]);
  w.Put<uint16_t>(anchor[1]);
  w.Put<uint16_t>(frameWidth);
  w.Put<uint16_t>(frameHeight);
  w.Put<uint8_t>(frameCount);
  w.Bytes(stateFrames, 4);
  size_t n = Length16(fileName);
  // The length has to fit one byte, so a name of 300 characters is stored as its first 255.
  if (n > 255) n = 255;
  w.Put<uint8_t>(static_cast<uint8_t>(n));
  w.Bytes(fileName, static_cast<uint32_t>(2 * n));
  w.Put<uint32_t>(archiveOffset);
  w.Put<uint32_t>(archiveSize);
  w.Put<uint8_t>(isTga);
  w.Put<uint8_t>(noMirror);
  w.Put<uint32_t>(0);
  return total + w.written;
}
