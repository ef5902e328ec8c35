// The pen, font and pixel-map tables and their 16-bit handles.
#include "graphics/PixovaInternal.h"

namespace pixova {
namespace {

// Keeps up to 64 pens, 64 fonts and 64 pixel maps per module and names each by a handle with the
// type in the high byte and the table slot in the low byte. Creating puts a new object into the
// lowest free slot, and deleting empties the slot again. Selecting a pen or font passes its stored
// values to the module's setters, while pixel maps are looked up for drawing instead. A slot can
// be reused after a delete, so an old handle may then name a newer object.
constexpr int kEntries = 64;
// These numbers are part of every handle; StoreNewMap builds its handles from the value 3
// directly, so the two must agree.
enum : int { kPen = 1, kFont = 2, kPixelMap = 3 };

int TypeOf(PixovaHandle h) { return h >> 8; }
int IndexOf(PixovaHandle h) { return h & 0xFF; }
// Font slot 5 gives 2 * 256 + 5 = 517 (0x0205), which TypeOf and IndexOf split back into 2 and 5.
PixovaHandle HandleOf(int type, int index) { return static_cast<PixovaHandle>(type * 256 + index); }

// The parameter is a reference to an array of exactly kEntries pointers, so a table of another
// size does not compile. A full table gives -1.
template <typename T>
int FreeIndex(T* const (&table)[kEntries]) {
  for (int i = 0; i < kEntries; ++i) {
    if (!table[i]) return i;
  }
  return -1;
}

}  // namespace

// Only sets the pointers to null. The tables must not own objects at this point, as those would be
// lost; DeleteAllObjects is the call that frees them.
int32_t ClearObjectTables(PixovaModule* m) {
  for (int i = 0; i < kEntries; ++i) {
    m->pens[i] = nullptr;
    m->fonts[i] = nullptr;
    m->pixelMaps[i] = nullptr;
  }
  return 1;
}

// Each slot is set to null after its delete, so a second call does no harm and the slots can be
// filled again.
int32_t DeleteAllObjects(PixovaModule* m) {
  for (int i = 0; i < kEntries; ++i) {
    delete m->pens[i];
    m->pens[i] = nullptr;
    delete m->fonts[i];
    m->fonts[i] = nullptr;
    delete m->pixelMaps[i];
    m->pixelMaps[i] = nullptr;
  }
  return 1;
}

PixovaHandle CreatePen(PixovaModule* m, float width, PixovaColour colour) {
  const int index = FreeIndex(m->pens);
  if (index < 0) {
    Log(u"{Pixova} Pixova Pen object overflow\n");
    return kPixovaNoObject;
  }
  // The slot is filled only after the allocation has succeeded, so a failure leaves it free.
  auto* pen = new (std::nothrow) PixovaPen{};
  if (!pen) return kPixovaNoObject;
  pen->width = width;
  pen->colour = colour;
  m->pens[index] = pen;
  return HandleOf(kPen, index);
}

PixovaHandle CreateFont(PixovaModule* m, int32_t size, int32_t bold, int32_t edgeWeight, int32_t flag1, int32_t flag2,
                        uint32_t textColour, int32_t effect, uint32_t edgeColour, int32_t angle, int32_t scale) {
  const int index = FreeIndex(m->fonts);
  if (index < 0) {
    Log(u"{Pixova} Pixova Font object overflow\n");
    return kPixovaNoObject;
  }
  auto* font = new (std::nothrow) PixovaFont{};
  if (!font) return kPixovaNoObject;
  font->size = size;
  font->bold = bold;
  font->edgeWeight = edgeWeight;
  font->flag1 = flag1;
  font->flag2 = flag2;
  font->textColour = textColour;
  font->edgeColour = edgeColour;
  font->scale = scale;
  font->angle = angle;
  font->effect = effect;
  m->fonts[index] = font;
  return HandleOf(kFont, index);
}

// Finds a slot but does not reserve it: the caller has to store its map there before anyone
// searches again.
int FreePixelMapIndex(PixovaModule* m) {
  const int index = FreeIndex(m->pixelMaps);
  if (index < 0) Log(u"{Pixova} Pixova Pixel map object overflow\n");
  return index;
}

// Gives null for a handle of another type and for an empty slot. The low byte can reach 255 while
// the table ends at 63, hence the range check.
PixovaPixelMap* LookupPixelMap(PixovaModule* m, PixovaHandle handle) {
  if (handle == kPixovaNoObject || TypeOf(handle) != kPixelMap || IndexOf(handle) >= kEntries) return nullptr;
  return m->pixelMaps[IndexOf(handle)];
}

// Takes a table slot, not a handle; an empty slot or one out of range returns 0 and leaves the
// settings alone.
int32_t ApplyPen(PixovaModule* m, int32_t index) {
  if (index < 0 || index >= kEntries || !m->pens[index]) return 0;
  const PixovaPen* pen = m->pens[index];
  SetColour(m, pen->colour);
  SetLineWidth(m, pen->width);
  return 1;
}

int32_t ApplyFont(PixovaModule* m, int32_t index) {
  if (index < 0 || index >= kEntries || !m->fonts[index]) return 0;
  const PixovaFont* font = m->fonts[index];
  SetTextSize(m, font->size);
  SetTextBold(m, font->bold);
  // Any nonzero stored flag is passed on as 1.
  SetTextFlag1(m, font->flag1 ? 1 : 0);
  SetTextFlag2(m, font->flag2 ? 1 : 0);
  SetTextColourRgb(m, font->textColour);
  SetTextEffect(m, font->effect);
  SetEdgeColourRgb(m, font->edgeColour);
  SetTextEdgeWeight(m, font->edgeWeight);
  SetTextAngle(m, font->angle);
  SetTextScale(m, font->scale);
  return 1;
}

int32_t SelectObject(PixovaModule* m, PixovaHandle handle) {
  const int type = TypeOf(handle);
  if (handle == kPixovaNoObject || IndexOf(handle) >= kEntries || type < kPen || type > kPixelMap) {
    Log(u"{Pixova} Invalidate object.(SelectPixovaObject)\n");
    return 0;
  }
  if (type == kPen) return ApplyPen(m, IndexOf(handle));
  if (type == kFont) return ApplyFont(m, IndexOf(handle));
  Log(u"{Pixova} Can not select pixel map, use 'DrawPixelmap()' function \n");
  return 0;
}

// Returns 0 for a malformed handle, which is logged, and for a slot that is already empty, which
// is not.
int32_t DeleteObject(PixovaModule* m, PixovaHandle handle) {
  const int type = TypeOf(handle);
  const int index = IndexOf(handle);
  if (handle == kPixovaNoObject || index >= kEntries || type < kPen || type > kPixelMap) {
    Log(u"{Pixova} Invalidate object.(DeletePixovaObject)\n");
    return 0;
  }
  switch (type) {
    case kPen:
      if (!m->pens[index]) return 0;
      delete m->pens[index];
      m->pens[index] = nullptr;
      return 1;
    case kFont:
      if (!m->fonts[index]) return 0;
      delete m->fonts[index];
      m->fonts[index] = nullptr;
      return 1;
    // The type check above leaves only pixel maps for this case.
    default:
      if (!m->pixelMaps[index]) return 0;
      delete m->pixelMaps[index];
      m->pixelMaps[index] = nullptr;
      return 1;
  }
}

// Either output pointer may be null, and on failure neither output is written.
int32_t GetPixelMapInfo(PixovaModule* m, PixovaHandle handle, int32_t* width, int32_t* height) {
  PixovaPixelMap* map = LookupPixelMap(m, handle);
  if (!map) {
    Log(u"{Pixova} Invalidate object.(GetPixovaPixelMapInfo)\n");
    return 0;
  }
  if (width) *width = map->map.Width();
  if (height) *height = map->map.Height();
  return 1;
}

}  // namespace pixova
