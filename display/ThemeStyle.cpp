// ThemeStyle: construction, the theme style file loader, the style selection, the
// style colours, the canvas fill and the font size adjustment. The symbol slots live
// in ThemeStyle_symbol.cpp, the colour adjustment in ThemeStyle_colour.cpp.
#include "display/ThemeStyle.h"

#include <cstring>

#include "base/DebugPrint.h"
#include "base/mFile.h"
#include "display/ThemeStyle_colour.h"
#include "include/MirelApi.h"

// Red is the lowest byte and the top byte is ignored: 0x000080FF gives r 1.0, g 128/255 (about
// 0.502), b 0.
PixovaColour ThemeColourFromRgb(uint32_t rgb) {
  return PixovaColour{static_cast<float>(rgb & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
                      static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, 1.0f};
}

ThemeStyle::ThemeStyle(DispInfo* info) : info_(info) {
  // The handle array has no initialiser in the class, so it must be cleared here.
  for (PixovaHandle& h : symbolHandles_) h = 0;
  InitializeCriticalSection(&lock_);
  for (int i = 0; i < 11; ++i) {
    brightness_[i] = static_cast<double>(kThemeBrightnessFactors[i]);
    saturation_[i] = static_cast<double>(kThemeSaturationFactors[i]);
  }
}

ThemeStyle::~ThemeStyle() {
  // The Device frees the symbol resources first; whatever is still open goes here.
  FreeSymbolDC();
  // Files and tables go before the lock, so these calls may still take it.
  CloseSymbolFiles();
  Clear();
  DeleteCriticalSection(&lock_);
}

PixovaModule* ThemeStyle::Pixova() const { return info_ ? info_->pixova : nullptr; }

// The counts drop to 0 together with the arrays, so the range tests in SelectStyle and
// GetStyleColour turn a request away before they would index a null palette. Symbol files, frame
// height and font adjustment survive a theme change.
void ThemeStyle::Clear() {
  delete[] pens_;
  delete[] brushes_;
  delete[] fonts_;
  pens_ = brushes_ = nullptr;
  fonts_ = nullptr;
  version_ = levelCount_ = penCount_ = brushCount_ = reservedCount_ = fontCount_ = 0;
  std::memset(road_, 0, sizeof road_);
  std::memset(background_, 0, sizeof background_);
  std::memset(route_, 0, sizeof route_);
  std::memset(traffic_, 0, sizeof traffic_);
  std::memset(font_, 0, sizeof font_);
  std::memset(canvas_, 0, sizeof canvas_);
  std::memset(building_, 0, sizeof building_);
}

// Reads little-endian fields from the theme file; a failed read logs and counts as 0.
// The position counts every field the loader asked for, read or not, so that a file
// that ends early shows in the position check as well as one with extra bytes.
struct ThemeReader {
  // Null stands for the empty style: reads then give 0 and position stays where it is.
  mFile* file = nullptr;
  // 64 bits keep the sum of requested sizes from wrapping; it is clamped only when passed to Seek.
  uint64_t position = 0;

  bool Raw(void* out, uint32_t n) {
    if (file) {
      const uint32_t got = mFile::Read(file, out, n);
      position += n;
      if (got == n) return true;
      // Keep the file position in step with the fields asked for.
      if (got < n) mFile::Seek(file, static_cast<uint32_t>(position < UINT32_MAX ? position : UINT32_MAX));
    }
    // A short read throws away the bytes it did get: with two bytes left, U32 returns 0 and
    // position still grows by 4.
    std::memset(out, 0, n);
    DebugPrint(u"{DISP} Warning: ThemeFile I/O Error\n");
    return false;
  }
  uint16_t U16() {
    uint8_t b[2];
    Raw(b, 2);
    // Bytes 34 12 (hex) give 0x1234, whatever the byte order of the machine.
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
  }
  uint32_t U32() {
    uint8_t b[4];
    Raw(b, 4);
    // Each byte is widened to unsigned first, so the shift by 24 cannot reach the sign bit of an
    // int.
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
           (static_cast<uint32_t>(b[3]) << 24);
  }
  // Skipping past the end logs nothing here; it shows up later, when Load compares the position
  // with the file size.
  void Skip(uint32_t n) {
    if (!file || !n) return;
    position += n;
    mFile::Seek(file, static_cast<uint32_t>(position < UINT32_MAX ? position : UINT32_MAX));
  }
  uint32_t Position() const { return static_cast<uint32_t>(position); }
  uint32_t Size() const { return file ? mFile::GetSize(file) : 0; }
  void Close() {
    mFile::Close(file);
    // With the pointer cleared, a later read gives zeros and Size gives 0 instead of touching a
    // closed file.
    file = nullptr;
  }
};

namespace {

// What a section reads per class record and how it checks it.
struct SectionLayout {
  // Must match the last dimension of the class table it describes, since ReadSections computes
  // byte offsets from it, and must not exceed 3, the size of its entries buffer.
  int fields;       // entries after the class number
  int classes;      // class count limit = table size
  bool checkClass;  // an out-of-range class number abandons the file (else the record is skipped)
  const char16_t* countMessage;
  const char16_t* classMessage;  // cls, clsnum, clscnt, level
  const char16_t* descMessage;   // size, level, record
};

// The rows follow the order of the sections in the file and must stay in step with the tables
// array in ReadSections, which is indexed by the same number.
const SectionLayout kSectionLayouts[7] = {
    {3, kThemeRoadClasses, false, u"{Disp} Error: Theme RoadClass %d at Level %d\n",
     u"{Disp} Error: Theme RoadClass cls=%d clsnum=%d roadclscnt=%d level=%d\n",
     u"{Disp} Error: Theme RoadDesc size %d at %d,%d\n"},
    {3, kThemeBgClasses, true, u"{Disp} Error: Theme BgClass %d at Level %d\n",
     u"{Disp} Error: Theme BgClass cls=%d clsnum=%d bgclscnt=%d level=%d\n",
     u"{Disp} Error: Theme BgDesc size %d at %d,%d\n"},
    {2, kThemeRouteClasses, true, u"{Disp} Error: Theme RouteClass %d at Level %d\n",
     u"{Disp} Error: Theme RouteClass cls=%d clsnum=%d routeclscnt=%d level=%d\n",
     nullptr /* route: own order of values */},
    {2, kThemeTrafficClasses, false, u"{Disp} Error: Theme TraClass %d at Level %d\n",
     u"{Disp} Error: Theme TraClass cls=%d clsnum=%d traclscnt=%d level=%d\n",
     u"{Disp} Error: Theme TraDesc size %d at %d,%d\n"},
    {1, kThemeFontClasses, false, u"{Disp} Error: Theme FontClass %d at Level %d\n",
     u"{Disp} Error: Theme FontClass cls=%d clsnum=%d fontclscnt=%d level=%d\n",
     u"{Disp} Error: Theme FontDesc size %d at %d,%d\n"},
    {1, kThemeCanvasClasses, false, u"{Disp} Error: Theme CanvasClass %d at Level %d\n",
     u"{Disp} Error: Theme CanvasClass cls=%d clsnum=%d canvasclscnt=%d level=%d\n",
     u"{Disp} Error: Theme CanvasDesc size %d at %d,%d\n"},
    {3, kThemeBldgClasses, true, u"{Disp} Error: Theme BldgClass %d at Level %d\n",
     u"{Disp} Error: Theme BldgClass cls=%d clsnum=%d bldgclscnt=%d level=%d\n",
     u"{Disp} Error: Theme BgDesc size %d at %d,%d\n"},
};

}  // namespace

// Reads the seven sections. False when the file was abandoned or the load stopped.
bool ThemeStyle::ReadSections(ThemeReader& r) {
  // The tables have different shapes, so they are written through pointers to their first byte.
  // Load has already limited levelCount_ to kThemeMaxLevels, which keeps the level part of the
  // offset inside each table.
  uint8_t* tables[7] = {&road_[0][0][0], &background_[0][0][0], &route_[0][0][0],   &traffic_[0][0][0],
                        &font_[0][0][0], &canvas_[0][0][0],     &building_[0][0][0]};
  for (int s = 0; s < 7; ++s) {
    const SectionLayout& sect = kSectionLayouts[s];
    // For the road table the stride is 8 * 3 = 24, so level 2, class 5, pass 1 lands at 2 * 24 + 5
    // * 3 + 1 = 64, the byte of road_[2][5][1].
    const size_t levelStride = static_cast<size_t>(sect.classes) * sect.fields;
    for (int level = 0; level < levelCount_; ++level) {
      // Each level of a section starts with its own record count, and the levels of one section
      // come before the next section.
      const int count = r.U16();
      if (count > sect.classes) {
        r.Close();
        DebugPrint(sect.countMessage, count, level);
        if (s == 6) return false;  // building: keep what was read before and stop
        // This resets the object that is being filled, so the method must return at once; the
        // caller sees false and leaves too.
        Load(nullptr);
        return false;
      }
      for (int rec = 0; rec < count; ++rec) {
        const int cls = r.U16();
        uint16_t entries[3] = {0, 0, 0};
        // The entries are read before the class is checked, so a skipped record still leaves the
        // reader at its description size.
        for (int p = 0; p < sect.fields; ++p) entries[p] = r.U16();
        if (cls >= sect.classes) {
          if (sect.checkClass) {
            r.Close();
            DebugPrint(sect.classMessage, rec, cls, count, level);
            Load(nullptr);
            return false;
          }
          // The class does not fit its level's table: the record is skipped.
          DebugPrint(sect.classMessage, rec, cls, count, level);
        } else {
          uint8_t* cell = tables[s] + level * levelStride + static_cast<size_t>(cls) * sect.fields;
          // Table cells are one byte wide, so a class can refer to palette entries 1 to 255; 0
          // means there is no style.
          for (int p = 0; p < sect.fields; ++p) cell[p] = static_cast<uint8_t>(entries[p] & 0xFF);
        }
        const int desc = r.U16();
        if (desc > kThemeMaxDesc) {
          r.Close();
          if (s == 2)
            DebugPrint(u"{Disp} Error: Theme RouteDesc size=%d level=%d cls=%d clsnum=%d\n", desc, level, rec, cls);
          else DebugPrint(sect.descMessage, desc, level, rec);
          Load(nullptr);
          return false;
        }
        // The description is not used, but it has to be passed over to reach the next record.
        r.Skip(static_cast<uint32_t>(desc));
      }
    }
  }
  return true;
}

// Reads in strict file order: version, counts, pens, brushes, fonts, a description, then the class
// sections. A null path runs the same code with zeros for every field, which passes all the
// limits, so the calls to Load(nullptr) on failure go just one level deep.
void ThemeStyle::Load(const char16_t* path) {
  Clear();
  ThemeReader r;
  if (path) {
    r.file = mFile::Open(path, MFILE_READ_ONLY);
    if (!r.file) {
      // A theme that cannot be opened leaves the empty style; the display goes on.
      DebugPrint(u"{Disp} ThemeFile load fail");
      Load(nullptr);
      return;
    }
    // The version is read only from a real file; the empty style keeps the 0 set by Clear.
    version_ = r.U16();
    DebugPrint(u"{Disp} ThemeFile version ver.%d \n", static_cast<int>(version_));
  }
  levelCount_ = r.U16();
  penCount_ = r.U16();
  brushCount_ = r.U16();
  reservedCount_ = r.U16();
  fontCount_ = r.U16();
  // The palette limits are checked before any table is allocated, so a damaged count cannot cause
  // a large allocation.
  if (penCount_ > kThemeMaxPalette || brushCount_ > kThemeMaxPalette || fontCount_ > kThemeMaxPalette) {
    const int pens = penCount_, brushes = brushCount_, fonts = fontCount_;
    r.Close();
    DebugPrint(u"{Disp} Error: Theme Palette(pen=%d brush=%d font=%d)\n", pens, brushes, fonts);
    Load(nullptr);
    return;
  }
  // The class tables have a fixed number of levels, and ReadSections relies on this check for its
  // offsets.
  if (levelCount_ > kThemeMaxLevels) {
    const int levels = levelCount_;
    r.Close();
    DebugPrint(u"{Disp} Error: Theme Level(%d)\n", levels);
    Load(nullptr);
    return;
  }
  // A pen takes 8 bytes in the file: colour, width, style. With a count of 0 the pointer stays
  // null and the loop does not run.
  if (penCount_) pens_ = new ThemePaletteEntry[penCount_];
  for (int i = 0; i < penCount_; ++i) {
    const PixovaColour c = ThemeColourFromRgb(r.U32());
    const uint16_t width = r.U16();
    uint16_t style = r.U16();
    // Style 2 is stored as 1, so readers of the palette do not meet it.
    if (style == 2) style = 1;
    // Both colours start out equal; the second copy keeps the file's value when the first is
    // adjusted.
    pens_[i] = ThemePaletteEntry{style, width, c, c};
  }
  if (brushCount_) brushes_ = new ThemePaletteEntry[brushCount_];
  for (int i = 0; i < brushCount_; ++i) {
    const PixovaColour c = ThemeColourFromRgb(r.U32());
    // The value is dropped, but reading it keeps the 6-byte brush records aligned.
    r.U16();
    brushes_[i] = ThemePaletteEntry{0, 0, c, c};
  }
  if (fontCount_) fonts_ = new ThemeFont[fontCount_];
  for (int i = 0; i < fontCount_; ++i) {
    ThemeFont& f = fonts_[i];
    f.textColour = r.U32();
    f.edgeColour = r.U32();
    f.size = r.U16();
    // Flags 0x00D1 give bold 1, flag1 1 and edgeWeight 3. Bit 5 and the bits from 10 up are
    // ignored.
    const uint16_t flags = r.U16();
    f.bold = flags & 0xF;
    f.flag1 = (flags >> 4) & 1;
    f.edgeWeight = (flags >> 6) & 0xF;
    f.present = 1;
  }
  const int desc = r.U16();
  if (desc > kThemeMaxDesc) {
    r.Close();
    DebugPrint(u"{Disp} Error: Theme desc size %d\n", desc);
    Load(nullptr);
    return;
  }
  r.Skip(static_cast<uint32_t>(desc));
  // On false the file is already closed and any reset has been done, so the reader must not be
  // used again.
  if (!ReadSections(r)) return;
  // The size has to be taken while the file is open. A mismatch is only logged, and the theme
  // stays loaded.
  const uint32_t position = r.Position(), size = r.Size();
  if (position == size) DebugPrint(u"{DISP} ThemeFile successfully loaded\n");
  else DebugPrint(u"{DISP} Warning: abnormal ThemeFile(%d,%d)\n", static_cast<int>(position), static_cast<int>(size));
  r.Close();
}

void ThemeStyle::SetFrameHeight(int32_t height) { frameHeight_ = height; }

// The level is checked against the table size, not levelCount_; levels the file did not supply
// hold the zeros left by Clear. Null marks an index outside the table, which Entry turns into 0,
// the same answer as for no style.
const uint8_t* ThemeStyle::EntryPtr(int32_t section, int32_t li, int32_t cls, int32_t pass) const {
  if (li < 0 || li >= kThemeMaxLevels || cls < 0 || pass < 0) return nullptr;
  switch (section) {
    case 0:  // road table
      return cls < kThemeRoadClasses && pass < 3 ? &road_[li][cls][pass] : nullptr;
    case 1: return cls < kThemeBgClasses && pass < 3 ? &background_[li][cls][pass] : nullptr;
    case 2: return cls < kThemeRouteClasses && pass < 2 ? &route_[li][cls][pass] : nullptr;
    case 3: return cls < kThemeTrafficClasses && pass < 2 ? &traffic_[li][cls][pass] : nullptr;
    case 4: return cls < kThemeFontClasses && pass < 1 ? &font_[li][cls][pass] : nullptr;
    case 5: return cls < kThemeCanvasClasses && pass < 1 ? &canvas_[li][cls][pass] : nullptr;
    case 6: return cls < kThemeBldgClasses && pass < 3 ? &building_[li][cls][pass] : nullptr;
    default: return nullptr;
  }
}

uint8_t ThemeStyle::Entry(int32_t section, int32_t li, int32_t cls, int32_t pass) const {
  const uint8_t* p = EntryPtr(section, li, cls, pass);
  return p ? *p : 0;
}

namespace {

// Table index (0 road .. 6 building) and number of passes of a selection section;
// -1 when the section selects nothing.
int TableOf(int32_t section, int* passes) {
  // Guide and route share table 2, and both building codes share table 6. A code outside the list,
  // such as 7, gives -1 and no passes.
  switch (section) {
    case THEME_GUIDE: *passes = 2; return 2;  // the route table's class 7
    case THEME_ROAD: *passes = 3; return 0;
    case THEME_BACKGROUND: *passes = 3; return 1;
    case THEME_ROUTE: *passes = 2; return 2;
    case THEME_TRAFFIC: *passes = 2; return 3;
    case THEME_FONT: *passes = 1; return 4;
    case THEME_CANVAS: *passes = 1; return 5;
    case THEME_BUILDING:
    case THEME_BUILDING_TRANSLUCENT: *passes = 3; return 6;
    default: *passes = 0; return -1;
  }
}

}  // namespace

// Goes from section to class table, from there to a palette entry, and then passes that entry to
// the graphics module. Nothing is sent to the module until the entry has passed its range check,
// so a result of 0 leaves the module's state as it was.
uint8_t ThemeStyle::SelectStyle(int32_t level, int32_t section, int32_t pass, int32_t cls, PixovaModule* pixova,
                                uint8_t adjustFont) {
  int passes = 0;
  const int table = TableOf(section, &passes);
  // A pass the section does not have counts as nothing to select and gives 1, except for the guide
  // line, where it gives 0.
  if (table < 0 || pass < 0 || pass >= passes) return section == THEME_GUIDE ? 0 : 1;
  if (!pixova || levelCount_ == 0 || level < 1) return 0;
  // Levels count from 1, and those beyond the theme use its last one: with 10 levels loaded, level
  // 12 reads index 9.
  const int li = (level > levelCount_ ? levelCount_ : level) - 1;
  // The guide line ignores the caller's class.
  if (section == THEME_GUIDE) cls = 7;
  const uint8_t entry = Entry(table, li, cls, pass);
  if (entry == 0) return 0;
  const PixovaOps* ops = pixova->ops;
  // Decides which palette the entry refers to. The comparison with THEME_BUILDING takes in the
  // translucent code as well, so pass 2 of either is a brush, while canvas uses a brush in its
  // only pass.
  const bool brushPass =
      section == THEME_CANVAS ||
      (pass == 2 && (section == THEME_ROAD || section == THEME_BACKGROUND || section >= THEME_BUILDING));
  if (section == THEME_FONT) {
    // Entries count from 1, so entry 5 is fonts_[4]. The count is checked here because the loader
    // stores entries without comparing them with the palette.
    if (entry > fontCount_) return 0;
    const ThemeFont& f = fonts_[entry - 1];
    // The adjustment is added at each selection and the stored size stays unchanged, so changing
    // it needs no reload.
    ops->SetTextSize(pixova, f.size + (adjustFont ? fontAdjust_ : 0));
    ops->SetTextBold(pixova, f.bold);
    ops->SetTextFlag1(pixova, f.flag1);
    ops->SetTextColourRgb(pixova, f.textColour);
    if (f.edgeWeight != 0) ops->SetEdgeColourRgb(pixova, f.edgeColour);
    // The weight is sent even when it is 0, so that an outline from an earlier font does not carry
    // over.
    ops->SetTextEdgeWeight(pixova, f.edgeWeight);
    return 1;
  }
  if (brushPass) {
    if (entry > brushCount_) return 0;
    ops->SetColour(pixova, brushes_[entry - 1].colour);
    // Alpha is set after the colour because the colour passed above brings an alpha of its own.
    if (section == THEME_BUILDING_TRANSLUCENT) ops->SetAlpha(pixova, 0.5f);
    return 1;
  }
  if (entry > penCount_) return 0;
  const ThemePaletteEntry& pen = pens_[entry - 1];
  switch (section) {
    case THEME_GUIDE:
      // Width and dash are fixed for the guide line; only the colour comes from the theme.
      ops->SetLineWidth(pixova, 3.0f);
      ops->SetDashLength(pixova, 6);
      ops->SetStrokeOption(pixova, 0);
      ops->SetColour(pixova, pen.colour);
      break;
    case THEME_ROUTE:
      // Pen widths are stored in finer units than they are drawn: 12 becomes 4.0 here and 6.0 for
      // traffic. Route and traffic use baseColour, so the colour adjustment does not change them.
      ops->SetLineWidth(pixova, static_cast<float>(pen.width) / 3.0f);
      ops->SetColour(pixova, pen.baseColour);
      break;
    case THEME_TRAFFIC:
      ops->SetLineWidth(pixova, static_cast<float>(pen.width) / 2.0f);
      ops->SetColour(pixova, pen.baseColour);
      ops->SetAlpha(pixova, 0.5f);
      break;
    default:  // road, background, building
      ops->SetLineWidth(pixova, static_cast<float>(pen.width) / 3.0f);
      ops->SetColour(pixova, pen.colour);
      if (section == THEME_BUILDING_TRANSLUCENT) ops->SetAlpha(pixova, 0.5f);
      break;
  }
  return 1;
}

// Follows the same lookup as SelectStyle but writes the colour to out and leaves the graphics
// module alone. A change to how entries are chosen must be made in both methods.
int32_t ThemeStyle::GetStyleColour(int32_t level, int32_t section, int32_t pass, int32_t cls, PixovaColour* out) {
  int passes = 0;
  const int table = TableOf(section, &passes);
  // These requests return 1 without writing to out, so the caller needs a colour of its own
  // beforehand.
  if (table < 0 || pass < 0 || pass >= passes || section == THEME_GUIDE || section == THEME_FONT) return 1;
  if (!out || levelCount_ == 0 || level < 1) return 0;
  const int li = (level > levelCount_ ? levelCount_ : level) - 1;
  const uint8_t entry = Entry(table, li, cls, pass);
  if (entry == 0) return 0;
  const bool brushPass =
      section == THEME_CANVAS ||
      (pass == 2 && (section == THEME_ROAD || section == THEME_BACKGROUND || section >= THEME_BUILDING));
  if (brushPass) {
    if (entry > brushCount_) return 0;
    *out = brushes_[entry - 1].colour;
    // The alphas here are separate from those in SelectStyle: 0.6 for this brush and 0.7 for
    // traffic, where SelectStyle sets 0.5 for both.
    if (section == THEME_BUILDING_TRANSLUCENT) out->a = 0.6f;
    return 1;
  }
  if (entry > penCount_) return 0;
  const ThemePaletteEntry& pen = pens_[entry - 1];
  switch (section) {
    case THEME_ROUTE: *out = pen.baseColour; return 1;
    case THEME_TRAFFIC:
      *out = pen.baseColour;
      out->a = 0.7f;
      return 1;
    // Building pens return their width instead of 1, so the result is more than a success flag.
    case THEME_BUILDING: *out = pen.colour; return pen.width;
    case THEME_BUILDING_TRANSLUCENT:
      *out = pen.colour;
      out->a = 0.5f;
      return 1;
    default: *out = pen.colour; return 1;
  }
}

// The empty body holds slot 3, so the virtual methods after it keep their positions.
void ThemeStyle::Unused3() {}

void ThemeStyle::FillCanvas(int32_t level, uint16_t, uint16_t, PixovaModule* pixova) {
  if (!pixova) return;
  // The background is canvas class 0 of the given level; this must come before the fill, which
  // takes no colour itself.
  SelectStyle(level, THEME_CANVAS, 0, 0, pixova, 1);
  // With the origin at 0,0 the corners below span the full resolution from info_. Without info_
  // both sizes are 0 and the polygon has no area.
  pixova->ops->SetOrigin(pixova, 0, 0);
  const int32_t w = info_ ? info_->resX : 0, h = info_ ? info_->resY : 0;
  const PixovaPoint corners[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  pixova->ops->FillPolygon(pixova, corners, 4);
}

int32_t ThemeStyle::GetFontAdjust() { return fontAdjust_; }
// Takes effect at the next font selection that asks for the adjustment; text settings already sent
// to the module stay as they are.
void ThemeStyle::SetFontAdjust(int32_t value) { fontAdjust_ = value; }
