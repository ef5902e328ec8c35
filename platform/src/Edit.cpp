// The edit control: buffer, caret, limit, styles, scrolling, notifications, its
// drawing over the top-level window's surface with FreeType, the CEdit wrapper,
// fonts and the input panel flag.
#include "ceplat/Edit.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "ceplat/FileIo.h"
#include "ceplat/System.h"
#include "ceplat/Text.h"
#include "ceplat/Thread.h"
#include "platform/src/Internal.h"

using namespace ceplat::internal;

namespace {

// Counted in UTF-16 units. Only Replace checks the limit, so text given at creation or by
// WM_SETTEXT goes in whole even when it is longer.
constexpr size_t kDefaultLimit = 30000;
constexpr size_t kMaxLimit = 0x7FFFFFFE;
constexpr int kDefaultPixels = 16;
constexpr int kPad = 2;  // inner margin on every side, pixels
constexpr const char16_t* kFontPath = u"\\Data\\font\\Quellant_GTB.ttf";

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// ---- fonts -------------------------------------------------------------------

struct Font {
  LOGFONTW log{};
};
// Maps handle values to the LOGFONTW copies they stand for. `next` only grows, so the value of a
// deleted font is not handed out again.
struct FontTable {
  std::mutex mutex;
  std::map<uintptr_t, std::unique_ptr<Font>> fonts;
  uintptr_t next = 1;
};
// Allocated once and not freed, so the table still exists while static objects are being destroyed
// at exit.
FontTable& Fonts() {
  static auto* t = new FontTable;
  return *t;
}
// Font handles carry their own tag so that no other handle kind is taken for one.
constexpr uintptr_t kFontTag = 0x6F000000u, kFontTagMask = 0xFF000000u;

// The pixel size used for layout and drawing. The sign of lfHeight is ignored: -20 and 20 both
// give 20. The result is held to 4..256, so 300 gives 256. A null, unknown or already deleted
// handle, or a height of 0, gives kDefaultPixels.
int FontPixels(HFONT font) {
  if (!font) return kDefaultPixels;
  FontTable& t = Fonts();
  std::lock_guard lk(t.mutex);
  auto it = t.fonts.find(reinterpret_cast<uintptr_t>(font));
  if (it == t.fonts.end()) return kDefaultPixels;
  LONG h = it->second->log.lfHeight;
  if (h < 0) h = -h;
  if (h == 0) return kDefaultPixels;
  return std::clamp<LONG>(h, 4, 256);
}

// ---- glyphs ------------------------------------------------------------------

struct Glyph {
  // Pixels to move right for the next character; it is valid even when there is no bitmap to draw.
  int advance = 0;
  // `left` and `top` place the bitmap relative to the pen position on the baseline, with `top`
  // counted upwards.
  int left = 0, top = 0, width = 0, rows = 0;
  // One byte per pixel, 0 for clear to 255 for solid, width * rows of them with the top row first
  // and no padding between rows.
  std::vector<uint8_t> coverage;
};

// One FreeType face for the process, opened on first use; every edit control
// draws with it. Without the file, text is measured with half-size cells and not
// drawn (logged once).
class GlyphCache {
 public:
  static GlyphCache& Get() {
    static auto* c = new GlyphCache;
    return *c;
  }
  // Returns a copy: the cache may be used from several threads.
  Glyph Load(char32_t cp, int pixels) {
    // The lock covers the whole load, because the pixel size and the glyph slot belong to the one
    // shared face and the next load overwrites them.
    std::lock_guard lk(mutex_);
    // Pixel size in the upper 32 bits and code point in the lower, so one character at two sizes
    // makes two entries.
    auto key = (static_cast<uint64_t>(pixels) << 32) | cp;
    auto it = glyphs_.find(key);
    if (it != glyphs_.end()) return it->second;
    Glyph g;
    // The half-size cell used if anything below fails: 16 pixels give an advance of 8. The max
    // keeps it from being 0.
    g.advance = std::max(1, pixels / 2);
    if (EnsureFaceLocked() && FT_Set_Pixel_Sizes(face_, 0, pixels) == 0 &&
        FT_Load_Char(face_, cp, FT_LOAD_RENDER) == 0) {
      FT_GlyphSlot s = face_->glyph;
      // FreeType gives the advance in 1/64 pixel: 640 becomes 10.
      g.advance = static_cast<int>(s->advance.x >> 6);
      g.left = s->bitmap_left;
      g.top = s->bitmap_top;
      g.width = static_cast<int>(s->bitmap.width);
      g.rows = static_cast<int>(s->bitmap.rows);
      if (s->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && g.width > 0 && g.rows > 0) {
        // Copied row by row, because the bitmap's pitch (bytes from one row to the next) may
        // differ from its width.
        g.coverage.resize(static_cast<size_t>(g.width) * g.rows);
        for (int y = 0; y < g.rows; ++y)
          std::memcpy(&g.coverage[static_cast<size_t>(y) * g.width], s->bitmap.buffer + y * s->bitmap.pitch,
                      static_cast<size_t>(g.width));
      } else {
        // A space, for example, has no bitmap. Its advance stays, and the zero size makes the
        // drawing loops skip it.
        g.width = g.rows = 0;
      }
    }
    // Past 4096 entries the cache starts again from nothing. Callers hold copies, so no glyph in
    // use is lost.
    if (glyphs_.size() > 4096) glyphs_.clear();
    glyphs_.emplace(key, g);
    return g;
  }
  // Distance from the top of a line to its baseline. The size is set again here because the last
  // Load may have left the face at another one. Without a face it is four fifths of the size: 16
  // gives 12.
  int Ascent(int pixels) {
    std::lock_guard lk(mutex_);
    if (EnsureFaceLocked() && FT_Set_Pixel_Sizes(face_, 0, pixels) == 0)
      return static_cast<int>(face_->size->metrics.ascender >> 6);
    return pixels * 4 / 5;
  }
  bool HasFace() {
    std::lock_guard lk(mutex_);
    return EnsureFaceLocked();
  }

 private:
  // Opens the face on demand; the caller holds mutex_. A path that cannot be resolved is tried
  // again on the next call, while a file that failed to open is not.
  bool EnsureFaceLocked() {
    if (face_) return true;
    std::string path;
    if (!ceplat::ResolvePath(kFontPath, path)) return false;
    // Keeps a bad file from being opened and reported for each glyph. If the path later resolves
    // to another file, that one gets its chance.
    if (path == failedPath_) return false;
    if (!library_ && FT_Init_FreeType(&library_) != 0) return false;
    if (FT_New_Face(library_, path.c_str(), 0, &face_) != 0) {
      face_ = nullptr;
      failedPath_ = path;
      std::fprintf(stderr, "ceplat: edit control font %s cannot be opened; its text is not drawn\n", path.c_str());
      return false;
    }
    // Glyphs cached before the face opened have only the half-size advance; without this they
    // would stay blank.
    glyphs_.clear();
    return true;
  }
  std::mutex mutex_;
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  std::string failedPath_;
  std::map<uint64_t, Glyph> glyphs_;
};

// ---- edit state ----------------------------------------------------------------

struct Cell {
  size_t start;  // first unit in the text
  size_t units;  // 1, or 2 for a surrogate pair
  // The code point to measure and draw: the text's own, or the password character in its place.
  char32_t shown;
};

struct Edit {
  HWND hwnd = nullptr;
  // Copied from the creation parameters at WM_CREATE and not refreshed afterwards.
  DWORD style = 0;
  std::u16string text;
  size_t anchor = 0, caret = 0;  // selection anchor..caret, in units, on code point boundaries
  size_t limit = kDefaultLimit;
  // WM_CHAR brings one unit at a time, so the first half of a surrogate pair waits here for the
  // second.
  char16_t pendingHigh = 0;
  HFONT font = nullptr;
  char16_t passwordChar = 0;
  bool readOnly = false;
  bool modified = false;
  // Follows WM_SETFOCUS and WM_KILLFOCUS. The selection and the caret are drawn, and composition
  // units accepted, only while it is set.
  bool focused = false;
  int scroll = 0;              // pixels: sideways (single line) or down (multi-line)
  std::u16string composition;  // what an input method composes, shown at the caret, not in the text
  CEdit* object = nullptr;
};

// Holds a shared_ptr for each live control, so a handler that is still running keeps its Edit even
// when a notification it sent destroys the window and WM_DESTROY erases the entry.
struct EditTable {
  std::recursive_mutex mutex;
  std::map<HWND, std::shared_ptr<Edit>> edits;
};
EditTable& Edits() {
  static auto* t = new EditTable;
  return *t;
}
// Returns a share in the state, or null when the window has no entry, as before WM_CREATE and
// after WM_DESTROY.
std::shared_ptr<Edit> FindEdit(HWND h) {
  EditTable& t = Edits();
  std::lock_guard lk(t.mutex);
  auto it = t.edits.find(h);
  return it == t.edits.end() ? nullptr : it->second;
}

std::atomic<bool> g_sipVisible{false};

// Splits the text into code points, one cell each. An unpaired surrogate becomes a cell of its
// own, so no unit is lost and the cells cover the text without gaps.
std::vector<Cell> Cells(const Edit& e) {
  std::vector<Cell> cells;
  cells.reserve(e.text.size());
  const std::u16string& s = e.text;
  for (size_t i = 0; i < s.size();) {
    char32_t cp = s[i];
    size_t n = 1;
    if (IsHigh(s[i]) && i + 1 < s.size() && IsLow(s[i + 1])) {
      // D83D DE00, for example: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      cp = 0x10000 + ((static_cast<char32_t>(s[i]) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      n = 2;
    }
    char32_t shown = cp;
    // Line breaks are not masked, because MakeLayout recognises them by the shown character.
    if (e.passwordChar && cp != u'\r' && cp != u'\n') shown = e.passwordChar;
    cells.push_back(Cell{i, n, shown});
    i += n;
  }
  return cells;
}

// A unit index moved onto the code point boundary at or before it.
size_t Snap(const Edit& e, size_t pos) {
  // Past the end means the end. Only surrogate pairs are respected here; a position between "\r"
  // and "\n" is left as it is.
  pos = std::min(pos, e.text.size());
  if (pos > 0 && pos < e.text.size() && IsLow(e.text[pos]) && IsHigh(e.text[pos - 1])) --pos;
  return pos;
}
// One step left for the arrow key and backspace. In a multi-line control "\r\n" counts as one
// step: in "a\r\n", position 3 goes to 1.
size_t PrevBoundary(const Edit& e, size_t pos) {
  if (pos == 0) return 0;
  --pos;
  if (pos > 0 && IsLow(e.text[pos]) && IsHigh(e.text[pos - 1])) --pos;
  if (!(e.style & ES_MULTILINE)) return pos;
  if (pos > 0 && e.text[pos] == u'\n' && e.text[pos - 1] == u'\r') --pos;
  return pos;
}
// The mirror of PrevBoundary; a pair, or "\r\n" in a multi-line control, is passed in one step.
size_t NextBoundary(const Edit& e, size_t pos) {
  if (pos >= e.text.size()) return e.text.size();
  if (IsHigh(e.text[pos]) && pos + 1 < e.text.size() && IsLow(e.text[pos + 1])) return pos + 2;
  if ((e.style & ES_MULTILINE) && e.text[pos] == u'\r' && pos + 1 < e.text.size() && e.text[pos + 1] == u'\n')
    return pos + 2;
  return pos + 1;
}

// ---- layout --------------------------------------------------------------------

struct Placed {
  size_t start, units;
  char32_t shown;
  // Without the margin and the scroll offset, which drawing and hit testing add themselves.
  int x, line;  // x from the text's left, line index
  int advance;
};
struct Layout {
  std::vector<Placed> cells;
  int lines = 1;
  int lineHeight = 0;
  int pixels = 0;
};

// Places each cell for a control of this client width. Nothing is cached: drawing, scrolling and
// hit testing each compute it afresh, so it cannot be out of step with the text, but it costs a
// pass over the whole text.
Layout MakeLayout(const Edit& e, int width) {
  Layout out;
  out.pixels = FontPixels(e.font);
  // A quarter of the size is added as line spacing: 16 pixels make lines of 20.
  out.lineHeight = out.pixels + out.pixels / 4;
  bool multi = (e.style & ES_MULTILINE) != 0;
  bool wrap = multi && !(e.style & ES_AUTOHSCROLL);
  int usable = std::max(1, width - 2 * kPad);
  GlyphCache& g = GlyphCache::Get();
  int x = 0, line = 0;
  for (const Cell& c : Cells(e)) {
    if (multi && (c.shown == u'\r' || c.shown == u'\n')) {
      // Break characters get a cell of zero width, so that the caret and the pen can still find
      // their position.
      out.cells.push_back(Placed{c.start, c.units, c.shown, x, line, 0});
      // "\r\n" ends the line at its "\n"; a lone "\n" or "\r" ends it too.
      if (c.shown == u'\n' || !(c.start + 1 < e.text.size() && e.text[c.start + 1] == u'\n')) {
        ++line;
        x = 0;
      }
      continue;
    }
    int adv = g.Load(c.shown, out.pixels).advance;
    // Lines wrap between any two characters, not at words. The x > 0 test lets a character wider
    // than the control stand alone on its line instead of leaving an empty line before it.
    if (wrap && x > 0 && x + adv > usable) {
      ++line;
      x = 0;
    }
    out.cells.push_back(Placed{c.start, c.units, c.shown, x, line, adv});
    x += adv;
  }
  out.lines = line + 1;
  return out;
}

// Position of the caret: x from the text's left and its line.
void CaretPoint(const Edit& e, const Layout& l, int* x, int* line) {
  *x = 0;
  *line = 0;
  // The first cell at or after the caret decides. A caret at a wrap point is therefore shown at
  // the start of the next line, not at the end of the previous one.
  for (const Placed& p : l.cells) {
    if (p.start >= e.caret) {
      *x = p.x;
      *line = p.line;
      return;
    }
    *x = p.x + p.advance;
    *line = p.line;
    if ((e.style & ES_MULTILINE) && p.shown == u'\n') {
      *x = 0;
      *line = p.line + 1;
    }
  }
  if (!l.cells.empty()) {
    const Placed& last = l.cells.back();
    if ((e.style & ES_MULTILINE) && (last.shown == u'\n' || last.shown == u'\r')) {
      *x = 0;
      *line = last.line + 1;
    }
  }
}

struct Geometry {
  int width = 0, height = 0;
};
Geometry SizeOf(HWND h) {
  RECT r{};
  GetClientRect(h, &r);
  return Geometry{r.right - r.left, r.bottom - r.top};
}

// The control as shown while an input method composes: the composition stands in
// place of the selection with the caret after it. `*at` gets its first unit.
Edit WithComposition(const Edit& e, size_t* at) {
  // Works on a copy, so the real text and selection stay untouched until something is committed.
  // With "abcd", units 1 to 3 selected and "X" composed, the copy reads "aXd" with the caret at 2
  // and `*at` at 1.
  Edit shown = e;
  const size_t lo = std::min(e.anchor, e.caret), hi = std::max(e.anchor, e.caret);
  shown.text.replace(lo, hi - lo, e.composition);
  shown.anchor = shown.caret = lo + e.composition.size();
  // An empty composition also ends the recursion in ScrollToCaret, which calls itself with this
  // copy.
  shown.composition.clear();
  *at = lo;
  return shown;
}

// Keeps the caret inside the visible part.
void ScrollToCaret(Edit& e) {
  // The offset is worked out for the text as shown with the composition in it, and only that
  // offset is taken back.
  if (!e.composition.empty()) {
    size_t at = 0;
    Edit shown = WithComposition(e, &at);
    ScrollToCaret(shown);
    e.scroll = shown.scroll;
    return;
  }
  Geometry g = SizeOf(e.hwnd);
  Layout l = MakeLayout(e, g.width);
  int cx, cline;
  CaretPoint(e, l, &cx, &cline);
  if (e.style & ES_MULTILINE) {
    int visible = std::max(1, (g.height - 2 * kPad) / std::max(1, l.lineHeight));
    int first = e.scroll / std::max(1, l.lineHeight);
    if (cline < first) first = cline;
    if (cline >= first + visible) first = cline - visible + 1;
    // After a deletion the old first line may lie beyond the text; this pulls it back.
    first = std::clamp(first, 0, std::max(0, l.lines - 1));
    // Kept to a multiple of the line height, so the top line is not cut through.
    e.scroll = first * l.lineHeight;
    return;
  }
  int usable = std::max(1, g.width - 2 * kPad - 1);  // room for the caret
  int total = l.cells.empty() ? 0 : l.cells.back().x + l.cells.back().advance;
  if (cx < e.scroll) e.scroll = cx;
  // With room for 100 pixels and the caret at 130, the scroll becomes 30 and the caret sits at the
  // right edge.
  if (cx - e.scroll > usable) e.scroll = cx - usable;
  // When the text has become shorter, it slides back right to fill the control; text that fits
  // entirely gets scroll 0.
  if (total - e.scroll < usable) e.scroll = std::max(0, total - usable);
  e.scroll = std::max(0, e.scroll);
}

// ---- drawing -------------------------------------------------------------------

void Blend(uint8_t* px, uint32_t rgb, int alpha) {
  // The low byte of `rgb` comes first, matching the surface's byte order.
  uint8_t c[3] = {static_cast<uint8_t>(rgb & 0xFF), static_cast<uint8_t>((rgb >> 8) & 0xFF),
                  static_cast<uint8_t>((rgb >> 16) & 0xFF)};  // B, G, R
  // The 127 rounds to the nearest value instead of down. Alpha 255 gives exactly the ink and alpha
  // 0 leaves the pixel as it was.
  for (int i = 0; i < 3; ++i) px[i] = static_cast<uint8_t>((c[i] * alpha + px[i] * (255 - alpha) + 127) / 255);
}

// Draws the control at (ox, oy) of a 24-bit bottom-up surface, clipped to it; the
// units [underlineFrom, underlineTo) are underlined.
void DrawEditAs(const Edit& e, Surface& s, int ox, int oy, bool enabled, size_t underlineFrom, size_t underlineTo) {
  // Paints in layers: background, then for each cell its selection, underline and glyph, and last
  // the caret. Each pixel goes through `pixel`, which does the clipping, so the loops may run past
  // the edges.
  Geometry g = SizeOf(e.hwnd);
  if (g.width <= 0 || g.height <= 0) return;
  auto pixel = [&](int x, int y) -> uint8_t* {
    // (x, y) in the control; null outside the control or the surface.
    if (x < 0 || y < 0 || x >= g.width || y >= g.height) return nullptr;
    int sx = ox + x, sy = oy + y;
    if (sx < 0 || sy < 0 || sx >= s.width || sy >= s.height) return nullptr;
    // The bottom row is stored first: in a surface 100 high, y 0 is row 99. Each pixel takes three
    // bytes.
    return &s.bits[static_cast<size_t>(s.height - 1 - sy) * s.stride + static_cast<size_t>(sx) * 3];
  };
  uint8_t back = enabled ? 0xFF : 0xD4;
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x)
      if (uint8_t* p = pixel(x, y)) p[0] = p[1] = p[2] = back;
  Layout l = MakeLayout(e, g.width);
  GlyphCache& cache = GlyphCache::Get();
  int ascent = cache.Ascent(l.pixels);
  bool multi = (e.style & ES_MULTILINE) != 0;
  uint32_t ink = enabled ? 0x000000 : 0x808080;
  size_t selLo = std::min(e.anchor, e.caret), selHi = std::max(e.anchor, e.caret);
  for (const Placed& p : l.cells) {
    if (multi && (p.shown == u'\r' || p.shown == u'\n')) continue;
    // Scroll moves a single-line control sideways and a multi-line one down, so each axis uses it
    // in only one of the two cases.
    int left = kPad + p.x - (multi ? 0 : e.scroll);
    int top = kPad + p.line * l.lineHeight - (multi ? e.scroll : 0);
    // Skips cells wholly outside the control, which `pixel` would reject one pixel at a time.
    if (left + p.advance < 0 || left > g.width || top + l.lineHeight < 0 || top > g.height) continue;
    bool selected = e.focused && p.start >= selLo && p.start < selHi;
    uint32_t colour = ink;
    if (selected) {
      for (int y = top; y < top + l.lineHeight; ++y)
        for (int x = left; x < left + p.advance; ++x)
          if (uint8_t* px = pixel(x, y)) px[0] = 0x80, px[1] = 0x00, px[2] = 0x00;  // navy (B, G, R)
      colour = 0xFFFFFF;
    }
    if (p.start >= underlineFrom && p.start < underlineTo)
      for (int x = left; x < left + p.advance; ++x)
        if (uint8_t* px = pixel(x, top + l.lineHeight - 1)) Blend(px, colour, 255);
    Glyph gl = cache.Load(p.shown, l.pixels);
    for (int y = 0; y < gl.rows; ++y)
      for (int x = 0; x < gl.width; ++x) {
        int a = gl.coverage[static_cast<size_t>(y) * gl.width + x];
        if (!a) continue;
        // The baseline lies `ascent` below the line's top, and the bitmap starts gl.top above it:
        // with ascent 12 and top 10, the first row is 2 pixels down.
        if (uint8_t* px = pixel(left + gl.left + x, top + ascent - gl.top + y)) Blend(px, colour, a);
      }
  }
  if (e.focused && enabled) {
    int cx, cline;
    CaretPoint(e, l, &cx, &cline);
    int x = kPad + cx - (multi ? 0 : e.scroll);
    int top = kPad + cline * l.lineHeight - (multi ? e.scroll : 0);
    for (int y = top; y < top + l.lineHeight; ++y)
      if (uint8_t* px = pixel(x, y)) px[0] = px[1] = px[2] = 0;
  }
}

// Draws the control as shown: an input method's composition underlined at the caret.
void DrawEdit(const Edit& e, Surface& s, int ox, int oy, bool enabled) {
  if (e.composition.empty()) {
    // The empty range 0..0 underlines nothing.
    DrawEditAs(e, s, ox, oy, enabled, 0, 0);
    return;
  }
  size_t at = 0;
  const Edit shown = WithComposition(e, &at);
  DrawEditAs(shown, s, ox, oy, enabled, at, at + e.composition.size());
}

// Repaints all visible edit controls of the same top-level window, not just this one.
void Redraw(HWND h) { DrawEditOverlays(TopLevelOf(h)); }

// ---- behaviour -------------------------------------------------------------------

void NotifyParent(const Edit& e, WORD code) {
  // Tells the parent first, then sends the same command back to the control as OCM_COMMAND, which
  // is how ObjectProc gets to CEdit::OnChange. Without a parent neither message goes out.
  HWND parent = GetParent(e.hwnd);
  if (!parent) return;
  int id = static_cast<int>(GetWindowLongPtrW(e.hwnd, GWL_ID));
  WPARAM wp = MAKELONG(static_cast<WORD>(id), code);
  SendMessageW(parent, WM_COMMAND, wp, reinterpret_cast<LPARAM>(e.hwnd));
  // The parent's handler may have destroyed the control.
  if (IsWindow(e.hwnd)) SendMessageW(e.hwnd, OCM_COMMAND, wp, reinterpret_cast<LPARAM>(e.hwnd));
}

// Replaces the selection with `s`; refused whole past the limit (EN_MAXTEXT).
bool Replace(const std::shared_ptr<Edit>& e, const std::u16string& s) {
  // With a limit of 5 and 5 units of text, 2 of them selected, inserting 2 is accepted (5) and
  // inserting 3 is refused (6).
  size_t lo = std::min(e->anchor, e->caret), hi = std::max(e->anchor, e->caret);
  size_t newLength = e->text.size() - (hi - lo) + s.size();
  // Deleting is allowed even when the text is already over the limit.
  if (!s.empty() && newLength > e->limit) {
    NotifyParent(*e, EN_MAXTEXT);
    return false;
  }
  // Nothing to remove and nothing to insert, as with backspace at the start: no redraw, no
  // EN_CHANGE and no modified flag.
  if (s.empty() && lo == hi) return false;
  e->text.replace(lo, hi - lo, s);
  e->anchor = e->caret = lo + s.size();
  e->modified = true;
  ScrollToCaret(*e);
  Redraw(e->hwnd);
  // Sent last, so the handler sees the finished state and may change or destroy the control.
  NotifyParent(*e, EN_CHANGE);
  return true;
}

// Turns one WM_CHAR unit into an edit. Read-only, numeric and single-line restrictions are applied
// here and not in Replace, so EM_REPLACESEL is not bound by them.
void TypeChar(const std::shared_ptr<Edit>& e, char16_t c) {
  if (IsHigh(c)) {
    e->pendingHigh = c;
    return;
  }
  // Whatever comes next uses up the waiting half; if it is not the matching low half, the high one
  // is dropped.
  char16_t high = e->pendingHigh;
  e->pendingHigh = 0;
  if (IsLow(c)) {
    if (!high || e->readOnly || (e->style & ES_NUMBER)) return;
    Replace(e, std::u16string{high, c});
    return;
  }
  if (c == 0x08) {  // backspace
    if (e->readOnly) return;
    // With no selection, the character before the caret is selected first and then deleted like
    // any selection.
    if (e->anchor == e->caret) e->anchor = PrevBoundary(*e, e->caret);
    Replace(e, u"");
    return;
  }
  if (e->readOnly) return;
  // Enter is stored as "\r\n" in a multi-line control and ignored in a single-line or numeric one.
  if (c == u'\r') {
    if ((e->style & ES_MULTILINE) && !(e->style & ES_NUMBER)) Replace(e, u"\r\n");
    return;
  }
  if (c < 0x20 || c == 0x7F) return;
  if ((e->style & ES_NUMBER) && (c < u'0' || c > u'9')) return;
  Replace(e, std::u16string(1, c));
}

void KeyDown(const std::shared_ptr<Edit>& e, int vk) {
  size_t pos = e->caret;
  switch (vk) {
    // With a selection, an arrow key only collapses it to the edge on that side; it does not move
    // any further.
    case VK_LEFT: pos = e->anchor != e->caret ? std::min(e->anchor, e->caret) : PrevBoundary(*e, pos); break;
    case VK_RIGHT: pos = e->anchor != e->caret ? std::max(e->anchor, e->caret) : NextBoundary(*e, pos); break;
    // Home and End go to the ends of the whole text, in multi-line controls too.
    case VK_HOME: pos = 0; break;
    case VK_END: pos = e->text.size(); break;
    case VK_DELETE:
      if (e->readOnly) return;
      // Selects the next character for Replace to delete; "\r\n" in a multi-line control goes as
      // one.
      if (e->anchor == e->caret) e->caret = NextBoundary(*e, e->caret);
      Replace(e, u"");
      return;
    default: return;
  }
  e->anchor = e->caret = pos;
  ScrollToCaret(*e);
  Redraw(e->hwnd);
}

void PenDown(const std::shared_ptr<Edit>& e, int x, int y) {
  if (GetFocus() != e->hwnd) SetFocus(e->hwnd);
  Geometry g = SizeOf(e->hwnd);
  Layout l = MakeLayout(*e, g.width);
  bool multi = (e->style & ES_MULTILINE) != 0;
  // From control to text coordinates: the reverse of the margin and scroll applied when drawing.
  int tx = x - kPad + (multi ? 0 : e->scroll);
  int line = multi ? (y - kPad + e->scroll) / std::max(1, l.lineHeight) : 0;
  // Stays at the end of the text when the pen is behind or below the last cell.
  size_t pos = e->text.size();
  for (const Placed& p : l.cells) {
    if (p.line > line) {  // past the wanted line: the caret goes to its end
      pos = p.start;
      break;
    }
    if (p.line < line) continue;
    if (multi && (p.shown == u'\r' || p.shown == u'\n')) {
      pos = p.start;
      break;
    }
    // The left half of a character puts the caret before it, the right half after it. For a cell
    // at x 10 with advance 8, 13 is before and 14 is after.
    if (tx < p.x + p.advance / 2) {
      pos = p.start;
      break;
    }
  }
  e->anchor = e->caret = Snap(*e, pos);
  ScrollToCaret(*e);
  Redraw(e->hwnd);
}

// A negative value means the end of the text, so EM_SETSEL with 0 and -1 selects everything.
size_t ClampSel(const Edit& e, LPARAM v) {
  if (v < 0) return e.text.size();
  return Snap(e, static_cast<size_t>(v));
}

// Runs under the UI lock that EditClassProc takes. `e` is a share of its own, so it stays valid if
// a notification destroys the window.
LRESULT EditMessage(const std::shared_ptr<Edit>& e, HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CHAR: TypeChar(e, static_cast<char16_t>(wp)); return 0;
    case WM_KEYDOWN: KeyDown(e, static_cast<int>(wp)); return 0;
    case WM_KEYUP: return 0;
    case WM_IME_STARTCOMPOSITION: e->composition.clear(); return 0;
    // Each message adds one unit to the composition. The text is not changed, so there is no
    // EN_CHANGE and no limit check.
    case WM_IME_COMPOSITION:
      if (e->readOnly || !e->focused) return 0;
      e->composition.push_back(static_cast<char16_t>(wp));
      ScrollToCaret(*e);
      Redraw(h);
      return 0;
    // Only removes the shown composition; nothing of it is put into the text here.
    case WM_IME_ENDCOMPOSITION:
      e->composition.clear();
      ScrollToCaret(*e);
      Redraw(h);
      return 0;
    case WM_LBUTTONDOWN: PenDown(e, GET_X_LPARAM(lp), GET_Y_LPARAM(lp)); return 0;
    case WM_SETFOCUS:
      e->focused = true;
      Redraw(h);
      NotifyParent(*e, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      e->focused = false;
      e->pendingHigh = 0;
      e->composition.clear();
      Redraw(h);
      NotifyParent(*e, EN_KILLFOCUS);
      return 0;
    case WM_SETTEXT: {
      const auto* t = reinterpret_cast<const char16_t*>(lp);
      // Replaces everything without looking at the limit; null counts as empty text.
      e->text = t ? t : u"";
      e->anchor = e->caret = e->text.size();
      e->pendingHigh = 0;
      e->composition.clear();
      e->modified = false;
      e->scroll = 0;
      ScrollToCaret(*e);
      Redraw(h);
      if (!(e->style & ES_MULTILINE)) NotifyParent(*e, EN_CHANGE);
      return TRUE;
    }
    case WM_GETTEXT: {
      auto* buf = reinterpret_cast<char16_t*>(lp);
      if (!buf || wp == 0) return 0;
      // `wp` counts the terminator: a buffer of 5 receives at most 4 units and a zero.
      size_t n = std::min(e->text.size(), static_cast<size_t>(wp) - 1);
      if (n > 0 && n < e->text.size() && IsHigh(e->text[n - 1]) && IsLow(e->text[n])) --n;  // never half a pair
      std::copy_n(e->text.data(), n, buf);
      buf[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(e->text.size());
    case WM_SETFONT:
      // Only the handle is kept. If the font is deleted later, FontPixels falls back to the
      // default size.
      e->font = reinterpret_cast<HFONT>(wp);
      ScrollToCaret(*e);
      if (LOWORD(static_cast<uintptr_t>(lp))) Redraw(h);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(e->font);
    case WM_SIZE: ScrollToCaret(*e); return 0;
    case WM_ENABLE:
    case WM_SHOWWINDOW: return 0;
    // Zero stands for the largest limit. Text that is already longer is not cut.
    case EM_LIMITTEXT: e->limit = wp == 0 ? kMaxLimit : std::min<size_t>(wp, kMaxLimit); return 0;
    case EM_GETLIMITTEXT: return static_cast<LRESULT>(e->limit);
    case EM_GETSEL: {
      DWORD lo = static_cast<DWORD>(std::min(e->anchor, e->caret)),
            hi = static_cast<DWORD>(std::max(e->anchor, e->caret));
      // The full positions go through the pointers; the return value has only 16 bits for each and
      // stops at 0xFFFF.
      if (wp) *reinterpret_cast<DWORD*>(wp) = lo;
      if (lp) *reinterpret_cast<DWORD*>(lp) = hi;
      return static_cast<LRESULT>(
          MAKELONG(static_cast<WORD>(std::min<DWORD>(lo, 0xFFFF)), static_cast<WORD>(std::min<DWORD>(hi, 0xFFFF))));
    }
    case EM_SETSEL: {
      // Through int32_t, so that a -1 that arrives as 0xFFFFFFFF in a 64-bit WPARAM is still
      // negative.
      LPARAM start = static_cast<LPARAM>(static_cast<int32_t>(wp));
      if (start < 0) {  // -1: no selection, the caret stays
        e->anchor = e->caret;
      } else {
        // The end may lie before the start; the caret then stands at the lower end of the
        // selection.
        e->anchor = ClampSel(*e, start);
        e->caret = ClampSel(*e, static_cast<int32_t>(lp));
      }
      ScrollToCaret(*e);
      Redraw(h);
      return 0;
    }
    case EM_SCROLLCARET:
      ScrollToCaret(*e);
      Redraw(h);
      return TRUE;
    case EM_REPLACESEL: {
      // Null text deletes the selection, as an empty string does.
      const auto* t = reinterpret_cast<const char16_t*>(lp);
      Replace(e, t ? std::u16string(t) : std::u16string());
      return 0;
    }
    case EM_GETMODIFY: return e->modified ? TRUE : FALSE;
    case EM_SETMODIFY: e->modified = wp != 0; return 0;
    case EM_GETLINECOUNT: return MakeLayout(*e, SizeOf(h).width).lines;
    case EM_SETPASSWORDCHAR:
      e->passwordChar = static_cast<char16_t>(wp);
      Redraw(h);
      return 0;
    case EM_GETFIRSTVISIBLELINE: {
      Layout l = MakeLayout(*e, SizeOf(h).width);
      // A multi-line control answers with a line number, a single-line one with the index of the
      // first character not cut off at the left.
      if (e->style & ES_MULTILINE) return e->scroll / std::max(1, l.lineHeight);
      for (const Placed& p : l.cells)
        if (p.x >= e->scroll) return static_cast<LRESULT>(p.start);
      return static_cast<LRESULT>(e->text.size());
    }
    case EM_SETREADONLY: e->readOnly = wp != 0; return TRUE;
    default: return DefWindowProcW(h, msg, wp, lp);
  }
}

}  // namespace

namespace ceplat::internal {

// The control's state is shared with the overlay drawing, which may run on a
// worker that releases a window DC: both run under the UI lock.
LRESULT EditClassProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  ceplat::UiLockGuard ui;
  // The state is created here; messages that come earlier find no entry and go to DefWindowProcW
  // below.
  if (msg == WM_CREATE) {
    auto e = std::make_shared<Edit>();
    e->hwnd = h;
    const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
    e->style = cs ? static_cast<DWORD>(cs->style) : 0;
    e->readOnly = (e->style & ES_READONLY) != 0;
    e->passwordChar = (e->style & ES_PASSWORD) ? u'*' : 0;
    if (cs && cs->lpszName) {
      e->text = cs->lpszName;
      // Unlike WM_SETTEXT, the initial text leaves the caret at the start and sends no EN_CHANGE.
      e->anchor = e->caret = 0;
    }
    EditTable& t = Edits();
    std::lock_guard lk(t.mutex);
    t.edits[h] = std::move(e);
    return 0;
  }
  auto e = FindEdit(h);
  if (msg == WM_DESTROY) {
    EditTable& t = Edits();
    std::lock_guard lk(t.mutex);
    t.edits.erase(h);
    return 0;
  }
  if (!e) return DefWindowProcW(h, msg, wp, lp);
  return EditMessage(e, h, msg, wp, lp);
}

void DrawEditOverlays(HWND topLevel) {
  // The list is copied and the table's mutex released before the UI lock is taken. EditClassProc
  // takes the two in the order UI lock, then table; holding the table while waiting for the UI
  // lock could deadlock with it.
  std::vector<std::shared_ptr<Edit>> all;
  {
    EditTable& t = Edits();
    std::lock_guard lk(t.mutex);
    for (auto& [h, e] : t.edits) all.push_back(e);
  }
  if (all.empty()) return;  // no edit control: the UI lock is not needed
  ceplat::UiLockGuard ui;
  for (auto& e : all) {
    HWND top = TopLevelOf(e->hwnd);
    // Skips a control without a top-level window above it and, when a window was asked for, those
    // in others. A null `topLevel` draws the controls of all windows.
    if (!top || top == e->hwnd || (topLevel && top != topLevel)) continue;
    if (!IsWindowVisible(e->hwnd)) continue;
    auto surface = WindowSurface(top);
    if (!surface) continue;
    RECT er{}, tr{};
    GetWindowRect(e->hwnd, &er);
    GetWindowRect(top, &tr);
    // The surface's origin is the top-level window's corner, so the screen position is made
    // relative to that.
    DrawEdit(*e, *surface, er.left - tr.left, er.top - tr.top, IsWindowEnabled(e->hwnd) != FALSE);
  }
}

bool IsFontHandle(const void* handle) {
  auto v = reinterpret_cast<uintptr_t>(handle);
  // The tag rules out other kinds of handle before the lock is taken.
  if ((v & kFontTagMask) != kFontTag) return false;
  FontTable& t = Fonts();
  std::lock_guard lk(t.mutex);
  return t.fonts.count(v) != 0;
}

// False when the handle is not a live font. Controls that still hold it go on with the default
// size.
bool DeleteFontHandle(const void* handle) {
  FontTable& t = Fonts();
  std::lock_guard lk(t.mutex);
  return t.fonts.erase(reinterpret_cast<uintptr_t>(handle)) != 0;
}

long FontCount() {
  FontTable& t = Fonts();
  std::lock_guard lk(t.mutex);
  return static_cast<long>(t.fonts.size());
}

int GetFontObject(const void* handle, int size, void* out) {
  FontTable& t = Fonts();
  std::lock_guard lk(t.mutex);
  auto it = t.fonts.find(reinterpret_cast<uintptr_t>(handle));
  if (it == t.fonts.end()) return 0;
  // A call without a buffer asks for the size needed.
  if (!out) return static_cast<int>(sizeof(LOGFONTW));
  if (size < static_cast<int>(sizeof(LOGFONTW))) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(out, &it->second->log, sizeof(LOGFONTW));
  return static_cast<int>(sizeof(LOGFONTW));
}

}  // namespace ceplat::internal

HFONT CreateFontIndirectW(const LOGFONTW* font) {
  if (!font) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto f = std::make_unique<Font>();
  f->log = *font;
  // Makes sure the copied face name ends, whatever the caller put in its last unit.
  f->log.lfFaceName[31] = 0;
  FontTable& t = Fonts();
  std::lock_guard lk(t.mutex);
  // The counter must stay below the tag's bits, or it would change the tag. The first handle is
  // 0x6F000001.
  if (t.next > 0x00FFFFFF) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  uintptr_t h = kFontTag | t.next++;
  t.fonts.emplace(h, std::move(f));
  return reinterpret_cast<HFONT>(h);
}

BOOL SipShowIM(DWORD flags) {
  g_sipVisible.store((flags & SIPF_ON) != 0);
  return TRUE;
}

namespace ceplat {

bool SipVisible() { return g_sipVisible.load(); }

int EditScrollPixels(HWND edit) {
  auto e = FindEdit(edit);
  return e ? e->scroll : 0;
}

}  // namespace ceplat

// ---- CEdit -------------------------------------------------------------------------

namespace {

// Plain pointers that own nothing; an entry is removed when its window or its CEdit goes.
struct ObjectTable {
  std::mutex mutex;
  std::map<HWND, CEdit*> objects;
};
ObjectTable& Objects() {
  static auto* t = new ObjectTable;
  return *t;
}

// Replaces the class procedure for windows made by CEdit::CreateEx, so that their messages pass
// through WindowProc first and reach EditClassProc from Default.
LRESULT ObjectProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  CEdit* obj = CEdit::FromHandle(h);
  if (!obj) return EditClassProc(h, msg, wp, lp);
  LRESULT r = obj->WindowProc(msg, wp, lp);
  // The object is looked up again because handling the message may have destroyed the window and
  // removed the entry.
  if (msg == OCM_COMMAND && HIWORD(wp) == EN_CHANGE && CEdit::FromHandle(h) == obj) obj->OnChange();
  // Also reached when the parent takes the control down with it. It comes after WindowProc,
  // because Default needs m_hWnd to pass WM_DESTROY on to EditClassProc.
  if (msg == WM_DESTROY) {
    ObjectTable& t = Objects();
    std::lock_guard lk(t.mutex);
    t.objects.erase(h);
    obj->m_hWnd = nullptr;
  }
  return r;
}

}  // namespace

CEdit::CEdit() = default;

CEdit::~CEdit() { DestroyWindow(); }

BOOL CEdit::CreateEx(DWORD exStyle, DWORD style, const RECT& rect, HWND parent, UINT id) {
  // One window at a time; after DestroyWindow the object can be used again.
  if (m_hWnd) return FALSE;
  HWND h = CreateWindowExW(exStyle, u"edit", u"", style | WS_CHILD, rect.left, rect.top, rect.right - rect.left,
                           rect.bottom - rect.top, parent, nullptr, nullptr, nullptr);
  if (!h) return FALSE;
  SetWindowLongPtrW(h, GWL_ID, static_cast<LONG_PTR>(id));
  {
    ObjectTable& t = Objects();
    std::lock_guard lk(t.mutex);
    // Entered before the procedure is swapped below, so ObjectProc finds the object from its first
    // message on. Messages sent during creation went to the class procedure and did not reach
    // WindowProc.
    t.objects[h] = this;
  }
  classProc_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(h, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(ObjectProc)));
  m_hWnd = h;
  return TRUE;
}

BOOL CEdit::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  // Copied because ObjectProc clears m_hWnd during WM_DESTROY, and the handle is still needed for
  // the erase below.
  HWND h = m_hWnd;
  BOOL ok = ::DestroyWindow(h);
  ObjectTable& t = Objects();
  std::lock_guard lk(t.mutex);
  t.objects.erase(h);
  m_hWnd = nullptr;
  return ok;
}

CEdit* CEdit::FromHandle(HWND hwnd) {
  ObjectTable& t = Objects();
  std::lock_guard lk(t.mutex);
  auto it = t.objects.find(hwnd);
  return it == t.objects.end() ? nullptr : it->second;
}

LRESULT CEdit::Default(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!m_hWnd) return 0;
  return CallWindowProcW(classProc_ ? classProc_ : EditClassProc, m_hWnd, msg, wParam, lParam);
}

LRESULT CEdit::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) { return Default(msg, wParam, lParam); }
void CEdit::OnChange() {}
void CEdit::Disable() { EnableWindow(FALSE); }
void CEdit::Enable() { EnableWindow(TRUE); }

void CEdit::SetLimitText(UINT units) { SendMessageW(m_hWnd, EM_LIMITTEXT, units, 0); }
UINT CEdit::GetLimitText() const { return static_cast<UINT>(SendMessageW(m_hWnd, EM_GETLIMITTEXT, 0, 0)); }
BOOL CEdit::SetWindowText(const char16_t* text) { return ::SetWindowTextW(m_hWnd, text); }
int CEdit::GetWindowText(char16_t* buf, int cap) const { return ::GetWindowTextW(m_hWnd, buf, cap); }
// Reads the control's state directly, so the text comes whole without a buffer size; without a
// window it is empty.
std::u16string CEdit::GetText() const {
  auto e = FindEdit(m_hWnd);
  return e ? e->text : std::u16string();
}
void CEdit::SetFont(HFONT font, BOOL redraw) {
  SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), MAKELPARAM(redraw ? 1 : 0, 0));
}
BOOL CEdit::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
  BOOL ok = ::MoveWindow(m_hWnd, x, y, width, height, repaint);
  // WM_SIZE only adjusts the scroll offset, so the control is drawn at its new place from here.
  if (ok) Redraw(m_hWnd);
  return ok;
}
BOOL CEdit::MoveWindow(const RECT& r, BOOL repaint) {
  return MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top, repaint);
}
BOOL CEdit::ShowWindow(int cmd) {
  BOOL was = ::ShowWindow(m_hWnd, cmd);
  Redraw(m_hWnd);
  return was;
}
HWND CEdit::SetFocus() { return ::SetFocus(m_hWnd); }
void CEdit::SetSel(int start, int end) { SendMessageW(m_hWnd, EM_SETSEL, static_cast<WPARAM>(start), end); }
BOOL CEdit::EnableWindow(BOOL enable) {
  BOOL r = ::EnableWindow(m_hWnd, enable);
  // WM_ENABLE draws nothing by itself; this brings in the grey or white background.
  Redraw(m_hWnd);
  return r;
}
BOOL CEdit::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
