// The recording graphics module: every slot of the table logs its name and
// arguments; the slots that set drawing state keep it so that callers reading it
// back see what they set.
#include "tests/support/RecordingPixova.h"

#include <cstdio>
#include <sstream>

namespace recfmt {
// %g keeps six significant digits and drops trailing zeros: 1.0 becomes "1", 0.5 stays "0.5" and
// 1234567 becomes "1.23457e+06". Expected arguments in tests have to be written in this form.
// Float arguments are widened to double on the way in, and the rounding hides the widening, so
// 0.1f still reads "0.1".
std::string Num(double v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}
// The four components go through Num, so opaque red reads "(1,0,0,1)". A colour is one argument in
// the log, however many components it has.
std::string Colour(const PixovaColour& c) {
  return "(" + Num(c.r) + "," + Num(c.g) + "," + Num(c.b) + "," + Num(c.a) + ")";
}
// Commas without spaces, as in "(3,-4)"; Dump puts ", " between arguments, so the two levels stay
// apart.
std::string Point(const PixovaPoint& p) { return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")"; }
// The order is left, top, right, bottom, and the edges are printed as held: no width or height is
// worked out.
std::string Rect(const PixovaRect& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}
// Converts UTF-16 to quoted UTF-8. A null pointer gives null without quotes, which keeps it apart
// from an empty text, logged as two quotes, and from the word "null" in quotes. Quotes and line
// breaks inside the text are copied as they are, not escaped.
std::string Text(const char16_t* text) {
  if (!text) return "null";
  std::string out = "\"";
  for (const char16_t* p = text; *p; ++p) {
    uint32_t c = *p;
    // A high surrogate followed by a low one is joined to one code point. Reading p[1] stays
    // inside the text, since *p is not the terminator and p[1] is at worst the terminator itself.
    // A surrogate without its partner falls through to the three-byte form below.
    if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      // For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
      // Skips the low surrogate just used; without it the loop would encode it a second time on
      // its own.
      ++p;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // Two bytes, five bits and then six: U+00E9 becomes C3 A9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // Three bytes, split four, six and six bits: U+AC00 becomes EA B0 80. Korean syllables take
      // this branch.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // Four bytes, reached just by joined surrogate pairs: U+1F600 becomes F0 9F 98 80.
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out + "\"";
}
}  // namespace recfmt

namespace {

// Reduces an address to whether it was given. Addresses change from run to run, so logging them
// would make the recorded arguments impossible to compare with fixed text.
std::string Ptr(const void* p) { return p ? "ptr" : "null"; }
// Prints the points as one argument, "[(1,2),(3,4)]". It reads `count` elements, so the array must
// hold that many; a count of zero or less gives "[]", and a null array gives null whatever the
// count.
std::string Points(const PixovaPoint* points, int32_t count) {
  if (!points) return "null";
  std::string out = "[";
  for (int32_t i = 0; i < count; ++i) out += (i ? "," : "") + recfmt::Point(points[i]);
  return out + "]";
}
// Writes the same shape as Points, so an expected point list reads alike for both point types.
std::string Points16(const PixovaPoint16* points, int32_t count) {
  if (!points) return "null";
  std::string out = "[";
  for (int32_t i = 0; i < count; ++i)
    out += (i ? ",(" : "(") + std::to_string(points[i].x) + "," + std::to_string(points[i].y) + ")";
  return out + "]";
}

// The version is fixed: this slot does not look in `answers`, so an entry under its name has no
// effect.
uint32_t RecGetVersion(PixovaSelf self) {
  // From takes the recorder out of the module that the caller passed as self. The slot functions
  // open with this and with the log entry, so a call is on record before an early return or a
  // change of state.
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("GetVersion", {});
  return 0x10000;
}

// Returns a string literal, so the pointer stays valid after the recorder is gone.
const char16_t* RecGetDescription(PixovaSelf self) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("GetDescription", {});
  return u"recording graphics module";
}

// The one slot that names its fallback, 0; the others that call Answer use its default argument.
// The answer depends on the slot name alone, so different codes get the same reply unless the test
// changes the entry between calls.
int32_t RecQuery(PixovaSelf self, int32_t code) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("Query", {std::to_string(code)});
  return static_cast<int32_t>(rec.Answer("Query", 0));
}

// The logged value has no influence on the reply. As in the other scripted slots, the 64-bit
// answer is cut to the return type, so entries should fit it.
int32_t RecReserved(PixovaSelf self, int32_t value) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("Reserved", {std::to_string(value)});
  return static_cast<int32_t>(rec.Answer("Reserved"));
}

// Deletes nothing: the module is a member of the recorder and lives as long as it does, so the log
// can still be read after this call. The null return tells the caller that no module is left to
// use.
PixovaModule* RecDeleteModule(PixovaSelf self, uint32_t flags) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DeleteModule", {std::to_string(flags)});
  return nullptr;
}

// The parameters are not read, just logged as given or null. The width and height reported later
// come from the recorder's own fields, not from here.
int32_t RecInit(PixovaSelf self, const PixovaInitParams* params) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("Init", {Ptr(params)});
  return static_cast<int32_t>(rec.Answer("Init"));
}

// The pixel map table is left alone, so handles made earlier still answer GetPixelMapInfo.
int32_t RecClearObjectTables(PixovaSelf self) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("ClearObjectTables", {});
  return static_cast<int32_t>(rec.Answer("ClearObjectTables"));
}

// The entries in pixelMaps stay here too; among the slots, DeleteObject is the one that removes
// them, one handle at a time.
int32_t RecDeleteAllObjects(PixovaSelf self) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DeleteAllObjects", {});
  return static_cast<int32_t>(rec.Answer("DeleteAllObjects"));
}

// No file is opened, so the path need not exist. It is the second logged argument, after the
// unused number.
int32_t RecOpenFont(PixovaSelf self, int32_t unused, PixovaText path) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("OpenFont", {std::to_string(unused), recfmt::Text(path)});
  return static_cast<int32_t>(rec.Answer("OpenFont"));
}

// There is no reference count behind this: the module goes on working and recording afterwards,
// however often it is called.
int32_t RecRelease(PixovaSelf self) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("Release", {});
  return static_cast<int32_t>(rec.Answer("Release"));
}

// No second module is made. Code under test that asks for an instance gets null and has to take
// its path for that case.
PixovaModule* RecCreateInstance(PixovaSelf self) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("CreateInstance", {});
  return nullptr;
}

// `other` is not followed, and the log tells just whether it was null, not which module it was.
int32_t RecDestroyInstance(PixovaSelf self, PixovaModule* other) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DestroyInstance", {Ptr(other)});
  return static_cast<int32_t>(rec.Answer("DestroyInstance"));
}

// No pixels are held, so the call's place in the log is its whole effect.
void RecClearSurface(PixovaSelf self) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("ClearSurface", {});
}

// Returns n as if the whole buffer had been taken, even for a null pointer. The reply does not go
// through Answer, so a test cannot script a short copy.
int32_t RecCopyToSurface(PixovaSelf self, const uint8_t* bytes, int32_t n) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("CopyToSurface", {Ptr(bytes), std::to_string(n)});
  return n;
}

// The value is not kept; a test finds it as the first argument of the log entry.
void RecSetGamma(PixovaSelf self, float g) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("SetGamma", {recfmt::Num(g)});
}

// The edges replace the clip as they come, neither sorted nor cut to the surface. SetClipRect
// writes the same field and GetClipRect reads it, so the two ways of setting can be mixed.
PixovaRect* RecSetClipBox(PixovaSelf self, PixovaRect* out, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("SetClipBox",
          {Ptr(out), std::to_string(left), std::to_string(top), std::to_string(right), std::to_string(bottom)});
  rec.clip = PixovaRect{left, top, right, bottom};
  // Filled after the change, so the caller receives the new clip, not the one before it. A null
  // `out` is allowed and is also what comes back then.
  if (out) *out = rec.clip;
  return out;
}

// Does the same as SetClipBox but logs the rectangle as one argument: two arguments here, five
// there. A test must match the slot that the code really calls.
PixovaRect* RecSetClipRect(PixovaSelf self, PixovaRect* out, PixovaRect rect) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("SetClipRect", {Ptr(out), recfmt::Rect(rect)});
  rec.clip = rect;
  if (out) *out = rec.clip;
  return out;
}

// Replaces the origin and does not add to it: (5,5) followed by (2,0) leaves (2,0). Coordinates of
// later drawing calls are logged as passed, without the origin applied.
void RecSetOrigin(PixovaSelf self, int32_t x, int32_t y) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("SetOrigin", {std::to_string(x), std::to_string(y)});
  rec.origin = PixovaPoint{x, y};
}

// Here the path is the first logged argument and the unused number the second, the reverse of
// OpenFont.
int32_t RecLoadFont(PixovaSelf self, PixovaText path, int32_t unused) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("LoadFont", {recfmt::Text(path), std::to_string(unused)});
  return static_cast<int32_t>(rec.Answer("LoadFont"));
}

// The recorder's text size, effect and angle keep the values they had; the reset shows in the log
// alone.
void RecResetTextAttributes(PixovaSelf self) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("ResetTextAttributes", {});
}

// The recorder's width and height are not exchanged, so GetWidth and GetHeight report the same
// values after the call. The byte is logged as a number.
int32_t RecSwapSurfaceSize(PixovaSelf self, uint8_t swap) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("SwapSurfaceSize", {std::to_string(static_cast<int>(swap))});
  return static_cast<int32_t>(rec.Answer("SwapSurfaceSize"));
}

// The handle comes from `answers`, not from a counter, so two pens get the same handle unless the
// test changes the entry between the calls. Pens are not entered in pixelMaps.
PixovaHandle RecCreatePen(PixovaSelf self, float width, PixovaColour colour) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("CreatePen", {recfmt::Num(width), recfmt::Colour(colour)});
  return static_cast<PixovaHandle>(rec.Answer("CreatePen"));
}

// The ten arguments are logged in parameter order. Both colours are packed numbers and appear in
// decimal: 0x00FF00 reads 65280. As with pens, the handle is whatever the test has scripted.
PixovaHandle RecCreateFont(PixovaSelf self, int32_t size, int32_t bold, int32_t edgeWeight, int32_t flag1,
                           int32_t flag2, uint32_t textColour, int32_t effect, uint32_t edgeColour, int32_t angle,
                           int32_t scale) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("CreateFont", {std::to_string(size), std::to_string(bold), std::to_string(edgeWeight), std::to_string(flag1),
                         std::to_string(flag2), std::to_string(textColour), std::to_string(effect),
                         std::to_string(edgeColour), std::to_string(angle), std::to_string(scale)});
  return static_cast<PixovaHandle>(rec.Answer("CreateFont"));
}

// The file is neither read nor moved, so no size is known and the new map is 0 by 0.
// GetPixelMapInfo then succeeds for the handle with zero sizes. With failPixelMaps set, the caller
// gets kPixovaNoObject and no entry is made.
PixovaHandle RecCreatePixelMapFromTgaFile(PixovaSelf self, FILE* file, int32_t format) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("CreatePixelMapFromTgaFile", {Ptr(file), std::to_string(format)});
  return rec.failPixelMaps ? kPixovaNoObject : rec.AddPixelMap(0, 0);
}

// Takes the size from the image header so that GetPixelMapInfo can give it back later; the pixels
// are not decoded or kept.
PixovaHandle RecCreatePixelMapFromTga(PixovaSelf self, const uint8_t* image, int32_t byteCount) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("CreatePixelMapFromTga", {Ptr(image), std::to_string(byteCount)});
  // Tested after logging, so a failed attempt is still on record, and before AddPixelMap, so it
  // uses up no handle.
  if (rec.failPixelMaps) return kPixovaNoObject;
  int32_t w = 0, h = 0;
  // A TGA header is 18 bytes long; a shorter or null image still yields a valid handle, with size
  // 0 by 0.
  if (image && byteCount >= 18) {
    // Width and height are little-endian 16-bit values: bytes 0x40 0x01 give 0x40 + 0x100 = 320.
    w = image[12] | (image[13] << 8);
    h = image[14] | (image[15] << 8);
  }
  return rec.AddPixelMap(w, h);
}

// Nothing is written to the stream. Both the stream and the pixel pointer are logged as given or
// null.
int32_t RecSaveTgaToFile(PixovaSelf self, FILE* file, int32_t width, int32_t height, const uint8_t* bytes) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("SaveTgaToFile", {Ptr(file), std::to_string(width), std::to_string(height), Ptr(bytes)});
  return static_cast<int32_t>(rec.Answer("SaveTgaToFile"));
}

// The file name goes through Ptr, so the log shows that a name was given but not which. No file
// appears on disk.
int32_t RecSaveTga(PixovaSelf self, const char* fileName, int32_t width, int32_t height, const uint8_t* bytes) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("SaveTga", {Ptr(fileName), std::to_string(width), std::to_string(height), Ptr(bytes)});
  return static_cast<int32_t>(rec.Answer("SaveTga"));
}

// The handle is logged in decimal, so 0x0305 reads 773. No current object is kept, and selecting a
// pixel map does not change what GetPixelMapInfo reports.
int32_t RecSelectObject(PixovaSelf self, PixovaHandle handle) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("SelectObject", {std::to_string(handle)});
  return static_cast<int32_t>(rec.Answer("SelectObject"));
}

// Deleting a known pixel map returns 1. Other handles, such as pens, fonts or a map already
// deleted, get the scripted answer, so a second delete of the same map can reply differently from
// the first.
int32_t RecDeleteObject(PixovaSelf self, PixovaHandle handle) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DeleteObject", {std::to_string(handle)});
  return rec.pixelMaps.erase(handle) ? 1 : static_cast<int32_t>(rec.Answer("DeleteObject"));
}

// Looks up the size stored when the map was made. Either output pointer may be null, for a caller
// that wants one dimension.
int32_t RecGetPixelMapInfo(PixovaSelf self, PixovaHandle handle, int32_t* width, int32_t* height) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("GetPixelMapInfo", {std::to_string(handle), Ptr(width), Ptr(height)});
  auto it = rec.pixelMaps.find(handle);
  // For an unknown or deleted handle the outputs are left untouched, so the caller must look at
  // the return value before using them.
  if (it == rec.pixelMaps.end()) return 0;
  if (width) *width = it->second.width;
  if (height) *height = it->second.height;
  return 1;
}

// The handle is not looked up in pixelMaps, and first and count are not checked against a size, so
// the log shows what the caller computed, out of range or not.
int32_t RecDrawPixelmapList(PixovaSelf self, int32_t x, int32_t y, PixovaHandle handle, int32_t first, int32_t count,
                            uint8_t mirrored) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawPixelmapList", {std::to_string(x), std::to_string(y), std::to_string(handle), std::to_string(first),
                               std::to_string(count), std::to_string(static_cast<int>(mirrored))});
  return static_cast<int32_t>(rec.Answer("DrawPixelmapList"));
}

// A deleted handle is answered like a live one. To catch drawing after deletion, a test compares
// the order of the log entries.
int32_t RecDrawPixelmap(PixovaSelf self, int32_t x, int32_t y, PixovaHandle handle) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawPixelmap", {std::to_string(x), std::to_string(y), std::to_string(handle)});
  return static_cast<int32_t>(rec.Answer("DrawPixelmap"));
}

// Takes an index rather than a handle. The pen's colour and width do not reach the recorder's
// colour and lineWidth, so GetColour still gives the colour set before.
int32_t RecApplyPen(PixovaSelf self, int32_t index) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("ApplyPen", {std::to_string(index)});
  return static_cast<int32_t>(rec.Answer("ApplyPen"));
}

// The recorder's textSize and textHeight do not follow the font, so text measures the same before
// and after this call.
int32_t RecApplyFont(PixovaSelf self, int32_t index) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("ApplyFont", {std::to_string(index)});
  return static_cast<int32_t>(rec.Answer("ApplyFont"));
}

// Replaces the whole colour, alpha included. SetColourComponents and SetAlpha write to the same
// field, and GetColour reads it.
void RecSetColour(PixovaSelf self, PixovaColour colour) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("SetColour", {recfmt::Colour(colour)});
  rec.colour = colour;
}

// Leaves the same state as SetColour but logs four separate arguments where SetColour logs one in
// brackets.
void RecSetColourComponents(PixovaSelf self, float r, float g, float b, float a) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("SetColourComponents", {recfmt::Num(r), recfmt::Num(g), recfmt::Num(b), recfmt::Num(a)});
  rec.colour = PixovaColour{r, g, b, a};
}

// Changes one component and keeps the rest: after (1,0,0,1), an alpha of 0.5 makes GetColour
// return (1,0,0,0.5). The value is not clamped.
void RecSetAlpha(PixovaSelf self, float a) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("SetAlpha", {recfmt::Num(a)});
  rec.colour.a = a;
}

// No slot in the table reads lineWidth back; the field lets a test look at the width in force
// without searching the log.
void RecSetLineWidth(PixovaSelf self, float width) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("SetLineWidth", {recfmt::Num(width)});
  rec.lineWidth = width;
}

// Kept as given, zero and negative lengths included; dashed drawing calls do not log it, so a test
// reads it from the field or from this entry.
void RecSetDashLength(PixovaSelf self, int32_t length) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("SetDashLength", {std::to_string(length)});
  rec.dashLength = length;
}

// The option is not stored in a field; Last with this slot's name gives the latest value.
void RecSetStrokeOption(PixovaSelf self, int32_t option) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("SetStrokeOption", {std::to_string(option)});
}

// The size is stored but has no bearing on measuring: GetTextWidth and GetTextHeight give the same
// results at 10 as at 40.
void RecSetTextSize(PixovaSelf self, int32_t size) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("SetTextSize", {std::to_string(size)});
  rec.textSize = size;
}

// Logged without being kept, so the state in force has to be worked out from the last entry.
void RecSetTextBold(PixovaSelf self, int32_t bold) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("SetTextBold", {std::to_string(bold)});
}

// Unlike the size and bold setters this one returns a value, which the test can script; the flag
// itself is not stored, so the reply is not the earlier flag unless the test says so.
int32_t RecSetTextFlag1(PixovaSelf self, int32_t flag) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("SetTextFlag1", {std::to_string(flag)});
  return static_cast<int32_t>(rec.Answer("SetTextFlag1"));
}

// Has its own key in `answers`, so the two flags can be given different replies.
int32_t RecSetTextFlag2(PixovaSelf self, int32_t flag) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("SetTextFlag2", {std::to_string(flag)});
  return static_cast<int32_t>(rec.Answer("SetTextFlag2"));
}

// The recorder's `colour` is not touched: GetColour goes on reporting the drawing colour, not the
// text colour.
void RecSetTextColour(PixovaSelf self, PixovaColour colour) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("SetTextColour", {recfmt::Colour(colour)});
}

// The packed value is logged in decimal, so 0xFF0000 reads 16711680 and is not split into
// components.
void RecSetTextColourRgb(PixovaSelf self, uint32_t rgb) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("SetTextColourRgb", {std::to_string(rgb)});
}

// Nothing is kept besides the entry, whose single argument has the bracketed form of
// recfmt::Colour.
void RecSetEdgeColour(PixovaSelf self, PixovaColour colour) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("SetEdgeColour", {recfmt::Colour(colour)});
}

// Names are compared whole, so Count of "SetEdgeColour" leaves these calls out; a test that
// accepts either form has to add both counts.
void RecSetEdgeColourRgb(PixovaSelf self, uint32_t rgb) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("SetEdgeColourRgb", {std::to_string(rgb)});
}

// The number is stored unchecked in textEffect and stays there until the next call, through font
// changes too.
void RecSetTextEffect(PixovaSelf self, int32_t effect) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("SetTextEffect", {std::to_string(effect)});
  rec.textEffect = effect;
}

// The weight is not stored, although the effect set beside it is; look for it in the log.
void RecSetTextEdgeWeight(PixovaSelf self, int32_t weight) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("SetTextEdgeWeight", {std::to_string(weight)});
}

// The angle is not brought into one turn: 450 stays 450, in the field and in the log.
void RecSetTextAngle(PixovaSelf self, int32_t degrees) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("SetTextAngle", {std::to_string(degrees)});
  rec.textAngle = degrees;
}

// The percentage does not scale GetTextWidth; a test that needs narrower text supplies its own
// textWidth function.
int32_t RecSetTextScale(PixovaSelf self, int32_t percent) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("SetTextScale", {std::to_string(percent)});
  return static_cast<int32_t>(rec.Answer("SetTextScale"));
}

// Fixed at 24, in step with the three bytes a pixel that GetStride and GetBufferSize reckon with.
// Changing one means changing the others.
int32_t RecGetBitsPerPixel(PixovaSelf self) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("GetBitsPerPixel", {});
  return 24;
}

// Read from the field at the time of the call, so a test may change the width between calls.
int32_t RecGetWidth(PixovaSelf self) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("GetWidth", {});
  return rec.width;
}

// Independent of the width: the recorder does not check that the two make a sensible surface.
int32_t RecGetHeight(PixovaSelf self) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("GetHeight", {});
  return rec.height;
}

int32_t RecGetStride(PixovaSelf self) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("GetStride", {});
  // Rounds the row up to a multiple of four bytes: 321 pixels give 963, plus 3 is 966, with the
  // low two bits cleared 964. A width of 320 gives 960, which is already a multiple and stays.
  return (rec.width * 3 + 3) & ~3;
}

int32_t RecGetBufferSize(PixovaSelf self) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("GetBufferSize", {});
  // The stride times the height: 321 by 240 gives 964 * 240 = 231360. The stride is worked out
  // again here because calling RecGetStride would put a second entry in the log.
  return ((rec.width * 3 + 3) & ~3) * rec.height;
}

// Hands back the target it was given, not the one before it, and does not remember it. The sizes
// and the clip stay those of the recorder whatever the target is.
PixovaTarget* RecSetTargetPixelMap(PixovaSelf self, PixovaTarget* target) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("SetTargetPixelMap", {Ptr(target)});
  return target;
}

// There is no bitmap behind the recorder, so callers get null and must be able to go on without
// the header.
BITMAPINFO* RecGetBitmapInfo(PixovaSelf self) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("GetBitmapInfo", {});
  return nullptr;
}

// Writes the origin last given to SetOrigin, or the recorder's starting value. A null `out` is
// logged and returned as null.
PixovaPoint* RecGetOrigin(PixovaSelf self, PixovaPoint* out) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("GetOrigin", {Ptr(out)});
  if (out) *out = rec.origin;
  return out;
}

// Gives the clip exactly as it was set, so a caller that saves it, sets another and restores it
// ends with the same values.
PixovaRect* RecGetClipRect(PixovaSelf self, PixovaRect* out) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("GetClipRect", {Ptr(out)});
  if (out) *out = rec.clip;
  return out;
}

// A null text counts as empty. The test's textWidth function decides when there is one; otherwise
// the width is 8 for each UTF-16 unit, so "abc" is 24 wide and a character stored as a surrogate
// pair counts 16.
int32_t RecGetTextWidth(PixovaSelf self, PixovaText text) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("GetTextWidth", {recfmt::Text(text)});
  std::u16string s = text ? std::u16string(text) : std::u16string();
  return rec.textWidth ? rec.textWidth(s) : static_cast<int32_t>(8 * s.size());
}

// One fixed height for whatever text follows, taken from the recorder's field; code that lays out
// lines can be tested with round numbers by setting it.
int32_t RecGetTextHeight(PixovaSelf self) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("GetTextHeight", {});
  return rec.textHeight;
}

// Nothing is wrapped or measured, and the textWidth function is not asked. A test whose code
// depends on the result puts it in `answers`.
int32_t RecMeasureWrappedText(PixovaSelf self, PixovaText text, int32_t left, int32_t top, int32_t right,
                              int32_t bottom, int32_t gap) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("MeasureWrappedText", {recfmt::Text(text), std::to_string(left), std::to_string(top), std::to_string(right),
                                 std::to_string(bottom), std::to_string(gap)});
  return static_cast<int32_t>(rec.Answer("MeasureWrappedText"));
}

// Returns the handle that stands in the recorder's field; none is created here, so there is none
// to release on this call's account.
HDC RecGetDeviceContext(PixovaSelf self) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("GetDeviceContext", {});
  return rec.deviceContext;
}

// Returns the drawing colour, alpha included, as left by the latest of the three colour setters.
// Drawing calls with a colour of their own do not alter it.
PixovaColour* RecGetColour(PixovaSelf self, PixovaColour* out) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("GetColour", {Ptr(out)});
  if (out) *out = rec.colour;
  return out;
}

// No geometry is done: the test scripts the reply. The answer is cut to one byte, so 256 would
// turn into 0; use 0 or 1. The point is a single argument after the four edges.
uint8_t RecPointInRect(PixovaSelf self, int32_t x1, int32_t y1, int32_t x2, int32_t y2, PixovaPoint p) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("PointInRect",
          {std::to_string(x1), std::to_string(y1), std::to_string(x2), std::to_string(y2), recfmt::Point(p)});
  return static_cast<uint8_t>(rec.Answer("PointInRect"));
}

// The eight coordinates are logged one by one, x before y, first segment first. The same scripted
// reply serves all segments until the entry is changed.
uint8_t RecSegmentsIntersect(PixovaSelf self, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                             int32_t x4, int32_t y4) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("SegmentsIntersect", {std::to_string(x1), std::to_string(y1), std::to_string(x2), std::to_string(y2),
                                std::to_string(x3), std::to_string(y3), std::to_string(x4), std::to_string(y4)});
  return static_cast<uint8_t>(rec.Answer("SegmentsIntersect"));
}

// The points are not computed: out0 and out1 keep what the caller had in them, even when the
// scripted reply is nonzero. The log shows whether they were given.
uint8_t RecSegmentIntersectsRect(PixovaSelf self, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                 PixovaPoint p0, PixovaPoint p1, PixovaPoint* out0, PixovaPoint* out1) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("SegmentIntersectsRect",
          {std::to_string(left), std::to_string(top), std::to_string(right), std::to_string(bottom), recfmt::Point(p0),
           recfmt::Point(p1), Ptr(out0), Ptr(out1)});
  return static_cast<uint8_t>(rec.Answer("SegmentIntersectsRect"));
}

// As with the other geometry tests the reply is scripted and `out` is not written, so a test
// should not expect a crossing point from it.
uint8_t RecLineIntersection(PixovaSelf self, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                            int32_t x4, int32_t y4, PixovaPoint* out) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("LineIntersection",
          {std::to_string(x1), std::to_string(y1), std::to_string(x2), std::to_string(y2), std::to_string(x3),
           std::to_string(y3), std::to_string(x4), std::to_string(y4), Ptr(out)});
  return static_cast<uint8_t>(rec.Answer("LineIntersection"));
}

// The segment is not shortened and the output points stay as they were. The end points are logged
// in bracketed form, after the four edges.
uint8_t RecClipSegment(PixovaSelf self, int32_t left, int32_t top, int32_t right, int32_t bottom, PixovaPoint p0,
                       PixovaPoint p1, PixovaPoint* out0, PixovaPoint* out1) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("ClipSegment", {std::to_string(left), std::to_string(top), std::to_string(right), std::to_string(bottom),
                          recfmt::Point(p0), recfmt::Point(p1), Ptr(out0), Ptr(out1)});
  return static_cast<uint8_t>(rec.Answer("ClipSegment"));
}

// Returns real data, unlike the other geometry slots: a new array with the input points,
// unclipped. The caller owns it and gives it back through FreePoints. Three points in means three
// points out, even when they lie outside the box.
void RecClipPolygon(PixovaSelf self, int32_t left, int32_t top, int32_t right, int32_t bottom,
                    const PixovaPoint* points, int32_t count, PixovaPoint** out, int32_t* outCount) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("ClipPolygon", {std::to_string(left), std::to_string(top), std::to_string(right), std::to_string(bottom),
                          Points(points, count), std::to_string(count), Ptr(out), Ptr(outCount)});
  // With either output missing, nothing is allocated, as the array or its length could not be
  // handed over.
  if (!out || !outCount) return;
  *out = nullptr;
  *outCount = 0;
  // The outputs are already null and 0 at this point, so a null or empty polygon gives a result
  // that the caller can loop over and free.
  if (!points || count <= 0) return;
  *out = new PixovaPoint[count];
  for (int32_t i = 0; i < count; ++i) (*out)[i] = points[i];
  *outCount = count;
}

// Pairs with the new[] in RecClipPolygon, so it must be given an array from there, once. Null is
// allowed, since delete[] ignores it. The log entry is written before the memory goes.
void RecFreePoints(PixovaSelf self, PixovaPoint* points) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("FreePoints", {Ptr(points)});
  delete[] points;
}

// The image bytes are not read, so the buffer's length need not match width and height; both are
// logged as passed.
void RecBlendImage(PixovaSelf self, int32_t x, int32_t y, const uint8_t* bytes, int32_t width, int32_t height) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("BlendImage",
          {std::to_string(x), std::to_string(y), Ptr(bytes), std::to_string(width), std::to_string(height)});
}

// The colour comes as a pointer and is logged as given or null, so its components cannot be
// checked from the log.
void RecDrawPixelLine(PixovaSelf self, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const uint8_t* rgb) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawPixelLine", {std::to_string(x1), std::to_string(y1), std::to_string(x2), std::to_string(y2), Ptr(rgb)});
}

// The row is logged as the caller passed it, without being turned over or offset by the origin.
void RecSetPixel(PixovaSelf self, int32_t x, int32_t row, const uint8_t* rgb) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("SetPixel", {std::to_string(x), std::to_string(row), Ptr(rgb)});
}

// Takes a pixel map pointer where DrawPixelmapList takes a handle. The pointer is not followed and
// not matched with the entries in pixelMaps.
void RecDrawPixelmapSlice(PixovaSelf self, int32_t x, int32_t y, PixovaPixelMap* map, int32_t first, int32_t count) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawPixelmapSlice",
          {std::to_string(x), std::to_string(y), Ptr(map), std::to_string(first), std::to_string(count)});
}

// The map's identity is lost in the log; position and order are what a test can check.
void RecDrawPixelmapAt(PixovaSelf self, int32_t x, int32_t y, PixovaPixelMap* map) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawPixelmapAt", {std::to_string(x), std::to_string(y), Ptr(map)});
}

// Mirroring is told by the slot's name here, while DrawPixelmapList passes it as its last
// argument.
void RecDrawPixelmapSliceMirrored(PixovaSelf self, int32_t x, int32_t y, PixovaPixelMap* map, int32_t first,
                                  int32_t count) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawPixelmapSliceMirrored",
          {std::to_string(x), std::to_string(y), Ptr(map), std::to_string(first), std::to_string(count)});
}

// The four destination bytes are not changed, so a buffer given by the caller looks the same
// afterwards. The source values are logged in the order s0, s1, s2.
void RecBlendPixel4(PixovaSelf self, uint8_t* d0, uint8_t* d1, uint8_t* d2, uint8_t* d3, int32_t s0, int32_t s1,
                    int32_t s2, int32_t alpha) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("BlendPixel4", {Ptr(d0), Ptr(d1), Ptr(d2), Ptr(d3), std::to_string(s0), std::to_string(s1),
                          std::to_string(s2), std::to_string(alpha)});
}

// The source values come as s2, s1, s0, the reverse of BlendPixel4, and are logged in that order;
// an expectation copied from one slot to the other has to be turned round.
void RecBlendPixel(PixovaSelf self, uint8_t* d0, uint8_t* d1, uint8_t* d2, int32_t s2, int32_t s1, int32_t s0,
                   int32_t alpha) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("BlendPixel", {Ptr(d0), Ptr(d1), Ptr(d2), std::to_string(s2), std::to_string(s1), std::to_string(s0),
                         std::to_string(alpha)});
}

// The colour is part of this call alone: the recorder's current colour stays, so a GetColour
// afterwards does not show it.
void RecDrawDashedPolylineColour(PixovaSelf self, const PixovaPoint* points, int32_t count, PixovaColour colour) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawDashedPolylineColour", {Points(points, count), std::to_string(count), recfmt::Colour(colour)});
}

// Drawn with the colour in force, which is not logged here; a test finds it in the recorder's
// `colour` or in the setter's entry before this one.
void RecDrawDashedPolyline(PixovaSelf self, const PixovaPoint* points, int32_t count) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawDashedPolyline", {Points(points, count), std::to_string(count)});
}

// Differs from the slot without "16" in its point type; the name in the log is what tells them
// apart, as the point text looks the same.
void RecDrawThickPolyline16Colour(PixovaSelf self, const PixovaPoint16* points, int32_t count, PixovaColour colour) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawThickPolyline16Colour", {Points16(points, count), std::to_string(count), recfmt::Colour(colour)});
}

// The line width is not an argument, so it is missing from the entry; read it from lineWidth at
// the moment of interest, as later calls overwrite it.
void RecDrawThickPolyline16(PixovaSelf self, const PixovaPoint16* points, int32_t count) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawThickPolyline16", {Points16(points, count), std::to_string(count)});
}

// Three arguments: the point list, the count and the colour. The count is logged on its own
// because a null list does not show it.
void RecDrawThickPolylineColour(PixovaSelf self, const PixovaPoint* points, int32_t count, PixovaColour colour) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawThickPolylineColour", {Points(points, count), std::to_string(count), recfmt::Colour(colour)});
}

// A single point or an empty list is recorded like a full one, so a test can see that the caller
// asked for a line that has no length.
void RecDrawThickPolyline(PixovaSelf self, const PixovaPoint* points, int32_t count) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawThickPolyline", {Points(points, count), std::to_string(count)});
}

// The caps follow the colour, start before end, and are logged as numbers, so a cap of 1 reads
// "1".
void RecDrawCappedPolylineColour(PixovaSelf self, const PixovaPoint* points, int32_t count, PixovaColour colour,
                                 uint8_t startCap, uint8_t endCap) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawCappedPolylineColour",
          {Points(points, count), std::to_string(count), recfmt::Colour(colour),
           std::to_string(static_cast<int>(startCap)), std::to_string(static_cast<int>(endCap))});
}

// Without the colour the caps move up one place: they are the third and fourth arguments here, the
// fourth and fifth in the colour form.
void RecDrawCappedPolyline(PixovaSelf self, const PixovaPoint* points, int32_t count, uint8_t startCap,
                           uint8_t endCap) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawCappedPolyline", {Points(points, count), std::to_string(count),
                                 std::to_string(static_cast<int>(startCap)), std::to_string(static_cast<int>(endCap))});
}

// One value covers both ends, so the entry has three arguments. It is not rewritten as a call with
// two equal caps, and Count keeps the forms apart.
void RecDrawCappedPolylineBoth(PixovaSelf self, const PixovaPoint* points, int32_t count, uint8_t caps) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawCappedPolylineBoth",
          {Points(points, count), std::to_string(count), std::to_string(static_cast<int>(caps))});
}

// The points are turned into text during the call, so the caller may reuse or free its array
// straight afterwards.
void RecDrawPixelPolyline16Colour(PixovaSelf self, const PixovaPoint16* points, int32_t count, PixovaColour colour) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawPixelPolyline16Colour", {Points16(points, count), std::to_string(count), recfmt::Colour(colour)});
}

// Names in the log are the table's slot names, without the Rec prefix of the functions.
void RecDrawPixelPolyline16(PixovaSelf self, const PixovaPoint16* points, int32_t count) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawPixelPolyline16", {Points16(points, count), std::to_string(count)});
}

// A colour passed here reaches the log unrounded except for the six digits of recfmt::Num;
// components outside 0 to 1 are kept as they are.
void RecDrawPixelPolylineColour(PixovaSelf self, const PixovaPoint* points, int32_t count, PixovaColour colour) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawPixelPolylineColour", {Points(points, count), std::to_string(count), recfmt::Colour(colour)});
}

// No pixels are produced; points beyond the clip or the surface are listed along with the rest.
void RecDrawPixelPolyline(PixovaSelf self, const PixovaPoint* points, int32_t count) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawPixelPolyline", {Points(points, count), std::to_string(count)});
}

// The polygon is logged as listed: a closing point that repeats the first one is neither added nor
// removed.
void RecFillPolygon16Colour(PixovaSelf self, const PixovaPoint16* points, int32_t count, PixovaColour colour) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("FillPolygon16Colour", {Points16(points, count), std::to_string(count), recfmt::Colour(colour)});
}

// The fill uses the colour in force, so the setter's entry has to come earlier in the log than
// this one.
void RecFillPolygon16(PixovaSelf self, const PixovaPoint16* points, int32_t count) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("FillPolygon16", {Points16(points, count), std::to_string(count)});
}

// The points keep their winding and order in the text, so two lists for the same shape with
// different starting points do not compare equal.
void RecFillPolygonColour(PixovaSelf self, const PixovaPoint* points, int32_t count, PixovaColour colour) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("FillPolygonColour", {Points(points, count), std::to_string(count), recfmt::Colour(colour)});
}

// Two arguments; for a triangle the entry in Dump reads FillPolygon([(0,0),(4,0),(0,3)], 3).
void RecFillPolygon(PixovaSelf self, const PixovaPoint* points, int32_t count) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("FillPolygon", {Points(points, count), std::to_string(count)});
}

// A stroke and a fill of the same outline are two entries, in the order in which the code made
// them.
void RecStrokePolylineColour(PixovaSelf self, const PixovaPoint* points, int32_t count, PixovaColour colour) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("StrokePolylineColour", {Points(points, count), std::to_string(count), recfmt::Colour(colour)});
}

// The stroke option set before is not repeated here and is not held in a field, so it has to be
// looked up in the log.
void RecStrokePolyline(PixovaSelf self, const PixovaPoint* points, int32_t count) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("StrokePolyline", {Points(points, count), std::to_string(count)});
}

// The colour comes last, after spacing and half length. The ticks are not worked out, so a spacing
// of zero is harmless here and simply appears in the entry.
void RecDrawCrossTicksColour(PixovaSelf self, const PixovaPoint* points, int32_t count, int32_t spacing,
                             int32_t halfLength, PixovaColour colour) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawCrossTicksColour", {Points(points, count), std::to_string(count), std::to_string(spacing),
                                   std::to_string(halfLength), recfmt::Colour(colour)});
}

// The first four arguments are in the same places as in the colour form, so one check can serve
// both.
void RecDrawCrossTicks(PixovaSelf self, const PixovaPoint* points, int32_t count, int32_t spacing, int32_t halfLength) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawCrossTicks",
          {Points(points, count), std::to_string(count), std::to_string(spacing), std::to_string(halfLength)});
}

// The box edges are logged, not a centre and size. The scripted reply is cut to a byte, as in the
// geometry tests.
uint8_t RecDrawEllipseInBox(PixovaSelf self, int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t fill) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawEllipseInBox", {std::to_string(left), std::to_string(top), std::to_string(right), std::to_string(bottom),
                               std::to_string(static_cast<int>(fill))});
  return static_cast<uint8_t>(rec.Answer("DrawEllipseInBox"));
}

// Given by centre and size. The number of steps is the fifth argument and the fill flag the sixth.
uint8_t RecDrawEllipse(PixovaSelf self, int32_t cx, int32_t cy, int32_t width, int32_t height, int32_t steps,
                       uint8_t fill) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawEllipse", {std::to_string(cx), std::to_string(cy), std::to_string(width), std::to_string(height),
                          std::to_string(steps), std::to_string(static_cast<int>(fill))});
  return static_cast<uint8_t>(rec.Answer("DrawEllipse"));
}

// The colour is put in before the fill flag, which makes the flag the sixth argument instead of
// the fifth.
uint8_t RecDrawEllipseInBoxColour(PixovaSelf self, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                  PixovaColour colour, uint8_t fill) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawEllipseInBoxColour",
          {std::to_string(left), std::to_string(top), std::to_string(right), std::to_string(bottom),
           recfmt::Colour(colour), std::to_string(static_cast<int>(fill))});
  return static_cast<uint8_t>(rec.Answer("DrawEllipseInBoxColour"));
}

// The colour takes the fifth place and pushes steps to the sixth, so the indexes differ from
// DrawEllipse from there on.
uint8_t RecDrawEllipseColour(PixovaSelf self, int32_t cx, int32_t cy, int32_t width, int32_t height,
                             PixovaColour colour, int32_t steps, uint8_t fill) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawEllipseColour", {std::to_string(cx), std::to_string(cy), std::to_string(width), std::to_string(height),
                                recfmt::Colour(colour), std::to_string(steps), std::to_string(static_cast<int>(fill))});
  return static_cast<uint8_t>(rec.Answer("DrawEllipseColour"));
}

// Has the same parameters as DrawRect but its own name and its own key in `answers`; a reply
// scripted for one does not serve the other.
int32_t RecDrawRectangle(PixovaSelf self, int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t fill) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawRectangle", {std::to_string(left), std::to_string(top), std::to_string(right), std::to_string(bottom),
                            std::to_string(static_cast<int>(fill))});
  return static_cast<int32_t>(rec.Answer("DrawRectangle"));
}

// The edges are logged as passed, so a rectangle with right below left is visible to the test and
// is not put in order.
int32_t RecDrawRect(PixovaSelf self, int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t fill) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawRect", {std::to_string(left), std::to_string(top), std::to_string(right), std::to_string(bottom),
                       std::to_string(static_cast<int>(fill))});
  return static_cast<int32_t>(rec.Answer("DrawRect"));
}

// The two radii of the top corners come before those of the bottom ones, x before y, and the fill
// flag is the ninth argument.
int32_t RecDrawRoundRectCorners(PixovaSelf self, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                int32_t rxTop, int32_t ryTop, int32_t rxBottom, int32_t ryBottom, uint8_t fill) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawRoundRectCorners",
          {std::to_string(left), std::to_string(top), std::to_string(right), std::to_string(bottom),
           std::to_string(rxTop), std::to_string(ryTop), std::to_string(rxBottom), std::to_string(ryBottom),
           std::to_string(static_cast<int>(fill))});
  return static_cast<int32_t>(rec.Answer("DrawRoundRectCorners"));
}

// One radius for the four corners, logged once; it is not spread into the form with separate
// corners and not limited to half the side.
int32_t RecDrawRoundRect(PixovaSelf self, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t radius,
                         uint8_t fill) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawRoundRect", {std::to_string(left), std::to_string(top), std::to_string(right), std::to_string(bottom),
                            std::to_string(radius), std::to_string(static_cast<int>(fill))});
  return static_cast<int32_t>(rec.Answer("DrawRoundRect"));
}

// Logged like the rest, so that a call to it does not pass unseen, and scriptable although it has
// no arguments.
int32_t RecEmptyOperation(PixovaSelf self) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("EmptyOperation", {});
  return static_cast<int32_t>(rec.Answer("EmptyOperation"));
}

// The start and end positions stand before the two colours. The points are not used to limit them:
// an end before the start is recorded as it is.
void RecFillPolygonGradient(PixovaSelf self, const PixovaPoint* points, int32_t count, int32_t start, int32_t end,
                            PixovaColour startColour, PixovaColour endColour) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("FillPolygonGradient", {Points(points, count), std::to_string(count), std::to_string(start),
                                  std::to_string(end), recfmt::Colour(startColour), recfmt::Colour(endColour)});
}

// Eight arguments: edges, then the start and end of the gradient, then the colours. The colours
// are separate arguments, so the start colour is at index 6 and the end colour at 7.
void RecFillRectGradient(PixovaSelf self, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t start,
                         int32_t end, PixovaColour startColour, PixovaColour endColour) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("FillRectGradient",
          {std::to_string(left), std::to_string(top), std::to_string(right), std::to_string(bottom),
           std::to_string(start), std::to_string(end), recfmt::Colour(startColour), recfmt::Colour(endColour)});
}

// The first eight arguments match FillRectGradient; the four corner radii follow at indexes 8 to
// 11.
void RecFillRoundRectGradientCorners(PixovaSelf self, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                     int32_t start, int32_t end, PixovaColour startColour, PixovaColour endColour,
                                     int32_t rxTop, int32_t ryTop, int32_t rxBottom, int32_t ryBottom) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("FillRoundRectGradientCorners",
          {std::to_string(left), std::to_string(top), std::to_string(right), std::to_string(bottom),
           std::to_string(start), std::to_string(end), recfmt::Colour(startColour), recfmt::Colour(endColour),
           std::to_string(rxTop), std::to_string(ryTop), std::to_string(rxBottom), std::to_string(ryBottom)});
}

// Here a single radius stands at index 8, the place where the form with corners has its rxTop.
void RecFillRoundRectGradient(PixovaSelf self, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t start,
                              int32_t end, PixovaColour startColour, PixovaColour endColour, int32_t radius) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("FillRoundRectGradient", {std::to_string(left), std::to_string(top), std::to_string(right),
                                    std::to_string(bottom), std::to_string(start), std::to_string(end),
                                    recfmt::Colour(startColour), recfmt::Colour(endColour), std::to_string(radius)});
}

// Takes the same eight arguments as the rectangle form, so the slot's name is what shows that an
// ellipse was meant.
void RecFillEllipseGradientInBox(PixovaSelf self, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                 int32_t start, int32_t end, PixovaColour startColour, PixovaColour endColour) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("FillEllipseGradientInBox",
          {std::to_string(left), std::to_string(top), std::to_string(right), std::to_string(bottom),
           std::to_string(start), std::to_string(end), recfmt::Colour(startColour), recfmt::Colour(endColour)});
}

// The steps come between the size and the gradient positions, so the start colour is at index 7
// and the end colour at 8.
void RecFillEllipseGradient(PixovaSelf self, int32_t cx, int32_t cy, int32_t width, int32_t height, int32_t steps,
                            int32_t start, int32_t end, PixovaColour startColour, PixovaColour endColour) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("FillEllipseGradient",
          {std::to_string(cx), std::to_string(cy), std::to_string(width), std::to_string(height), std::to_string(steps),
           std::to_string(start), std::to_string(end), recfmt::Colour(startColour), recfmt::Colour(endColour)});
}

// The text is the third argument, in quotes and converted to UTF-8. The position is logged before
// centring is applied, so a centred text shows the point that the caller gave. The reply is
// scripted, not the text's width.
int32_t RecDrawText(PixovaSelf self, int32_t x, int32_t y, PixovaText text, uint8_t centred) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawText",
          {std::to_string(x), std::to_string(y), recfmt::Text(text), std::to_string(static_cast<int>(centred))});
  return static_cast<int32_t>(rec.Answer("DrawText"));
}

// The alpha belongs to this call and does not change the alpha kept in `colour`. It is logged with
// Num, so 0.5f reads "0.5".
int32_t RecDrawTextAlpha(PixovaSelf self, int32_t x, int32_t y, PixovaText text, float alpha, uint8_t centred) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawTextAlpha", {std::to_string(x), std::to_string(y), recfmt::Text(text), recfmt::Num(alpha),
                            std::to_string(static_cast<int>(centred))});
  return static_cast<int32_t>(rec.Answer("DrawTextAlpha"));
}

// Seven arguments, with the edges one by one. The spare value is logged too, so a caller that
// passes something unusual there is noticed.
int32_t RecDrawTextBoxValues(PixovaSelf self, PixovaText text, int32_t left, int32_t top, int32_t right, int32_t bottom,
                             int32_t flags, int32_t spare) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawTextBoxValues", {recfmt::Text(text), std::to_string(left), std::to_string(top), std::to_string(right),
                                std::to_string(bottom), std::to_string(flags), std::to_string(spare)});
  return static_cast<int32_t>(rec.Answer("DrawTextBoxValues"));
}

// Four arguments, the box being one of them. A call through this slot does not match an
// expectation written for DrawTextBoxValues, even for the same box.
int32_t RecDrawTextBox(PixovaSelf self, PixovaText text, PixovaRect box, int32_t flags, int32_t spare) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawTextBox", {recfmt::Text(text), recfmt::Rect(box), std::to_string(flags), std::to_string(spare)});
  return static_cast<int32_t>(rec.Answer("DrawTextBox"));
}

// Size, weights and colours are given with the call and are not stored: textSize keeps its earlier
// value. The text colour is at index 8 and the edge colour at index 10, both in decimal.
int32_t RecDrawTextBoxStyled(PixovaSelf self, PixovaText text, int32_t left, int32_t top, int32_t right, int32_t bottom,
                             int32_t flags, int32_t size, int32_t bold, uint32_t textColour, int32_t edgeWeight,
                             uint32_t edgeColour) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawTextBoxStyled",
          {recfmt::Text(text), std::to_string(left), std::to_string(top), std::to_string(right), std::to_string(bottom),
           std::to_string(flags), std::to_string(size), std::to_string(bold), std::to_string(textColour),
           std::to_string(edgeWeight), std::to_string(edgeColour)});
  return static_cast<int32_t>(rec.Answer("DrawTextBoxStyled"));
}

// The gap and then the offset follow the edges; MeasureWrappedText has the same first six
// arguments, so a test can check that the text was measured and drawn with the same box and gap.
int32_t RecDrawParagraph(PixovaSelf self, PixovaText text, int32_t left, int32_t top, int32_t right, int32_t bottom,
                         int32_t gap, int32_t offset) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawParagraph", {recfmt::Text(text), std::to_string(left), std::to_string(top), std::to_string(right),
                            std::to_string(bottom), std::to_string(gap), std::to_string(offset)});
  return static_cast<int32_t>(rec.Answer("DrawParagraph"));
}

// The text is recorded whole, in one entry, since no line breaks are worked out here.
int32_t RecDrawTextWrapped(PixovaSelf self, PixovaText text, int32_t left, int32_t top, int32_t right, int32_t bottom,
                           int32_t flags, int32_t spare) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawTextWrapped", {recfmt::Text(text), std::to_string(left), std::to_string(top), std::to_string(right),
                              std::to_string(bottom), std::to_string(flags), std::to_string(spare)});
  return static_cast<int32_t>(rec.Answer("DrawTextWrapped"));
}

// The source is a general handle and is logged as given or null at index 4, between the target box
// and the source box. The transparent colour is a decimal number at the end.
int32_t RecTransparentBlt(PixovaSelf self, int32_t x, int32_t y, int32_t width, int32_t height, HANDLE source,
                          int32_t sx, int32_t sy, int32_t sw, int32_t sh, uint32_t transparent) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("TransparentBlt", {std::to_string(x), std::to_string(y), std::to_string(width), std::to_string(height),
                             Ptr(source), std::to_string(sx), std::to_string(sy), std::to_string(sw),
                             std::to_string(sh), std::to_string(transparent)});
  return static_cast<int32_t>(rec.Answer("TransparentBlt"));
}

// Eight arguments: the target box, the source, the source's corner and the raster operation. There
// is no source size, as nothing is stretched.
int32_t RecBitBltFrom(PixovaSelf self, int32_t x, int32_t y, int32_t width, int32_t height, HDC source, int32_t sx,
                      int32_t sy, uint32_t rop) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("BitBltFrom", {std::to_string(x), std::to_string(y), std::to_string(width), std::to_string(height),
                         Ptr(source), std::to_string(sx), std::to_string(sy), std::to_string(rop)});
  return static_cast<int32_t>(rec.Answer("BitBltFrom"));
}

// Adds the source size to the arguments of BitBltFrom, which moves the raster operation from index
// 7 to 9. Negative sizes are logged with their sign.
int32_t RecStretchBltFrom(PixovaSelf self, int32_t x, int32_t y, int32_t width, int32_t height, HDC source, int32_t sx,
                          int32_t sy, int32_t sw, int32_t sh, uint32_t rop) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("StretchBltFrom",
          {std::to_string(x), std::to_string(y), std::to_string(width), std::to_string(height), Ptr(source),
           std::to_string(sx), std::to_string(sy), std::to_string(sw), std::to_string(sh), std::to_string(rop)});
  return static_cast<int32_t>(rec.Answer("StretchBltFrom"));
}

// The bytes, the depth and the header come first here, so the target box starts at index 3. The
// header is not opened: the depth shown is the one passed beside it.
int32_t RecStretchDIBitsFrom(PixovaSelf self, const uint8_t* bytes, int32_t bitsPerPixel, BITMAPINFOHEADER* header,
                             int32_t x, int32_t y, int32_t width, int32_t height, int32_t sx, int32_t sy, int32_t sw,
                             int32_t sh) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("StretchDIBitsFrom", {Ptr(bytes), std::to_string(bitsPerPixel), Ptr(header), std::to_string(x),
                                std::to_string(y), std::to_string(width), std::to_string(height), std::to_string(sx),
                                std::to_string(sy), std::to_string(sw), std::to_string(sh)});
  return static_cast<int32_t>(rec.Answer("StretchDIBitsFrom"));
}

// The device context is the target and stands first, whereas in the From slots it is the source
// and stands fifth.
int32_t RecBitBltTo(PixovaSelf self, HDC target, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sx,
                    int32_t sy, uint32_t rop) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("BitBltTo", {Ptr(target), std::to_string(x), std::to_string(y), std::to_string(width), std::to_string(height),
                       std::to_string(sx), std::to_string(sy), std::to_string(rop)});
  return static_cast<int32_t>(rec.Answer("BitBltTo"));
}

// Nothing is copied to the device context, so the entry is the sign that the code has shown its
// finished picture; drawing calls for that picture should stand before it.
void RecDisplaySurface(PixovaSelf self, HDC dc) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DisplaySurface", {Ptr(dc)});
}

// The buffer is not read or filled, in spite of the pointer not being const. Unlike CopyToSurface
// there is no return value.
void RecLoadSurface(PixovaSelf self, uint8_t* bytes, int32_t n) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("LoadSurface", {Ptr(bytes), std::to_string(n)});
}

// Returns null although GetBufferSize may give a size above zero, so the code under test must look
// at the pointer and not rely on the size.
uint8_t* RecGetBuffer(PixovaSelf self) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("GetBuffer", {});
  return nullptr;
}

// Reports failure with the outputs cleared, so a caller that skips the return value finds no stale
// size and no pointer to free. It does not use Answer and cannot be scripted to succeed.
int32_t RecReadTgaFile(PixovaSelf self, FILE* file, int32_t* width, int32_t* height, int32_t* bytesPerPixel,
                       uint8_t** pixels) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("ReadTgaFile", {Ptr(file), Ptr(width), Ptr(height), Ptr(bytesPerPixel), Ptr(pixels)});
  if (width) *width = 0;
  if (height) *height = 0;
  if (bytesPerPixel) *bytesPerPixel = 0;
  if (pixels) *pixels = nullptr;
  return 0;
}

// Behaves like ReadTgaFile, with one output for bits rather than bytes per pixel and with the
// alpha flag logged last. The outputs may be null one by one.
int32_t RecReadPngFile(PixovaSelf self, FILE* file, int32_t* width, int32_t* height, int32_t* bitsPerPixel,
                       uint8_t** pixels, uint8_t keepAlpha) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("ReadPngFile", {Ptr(file), Ptr(width), Ptr(height), Ptr(bitsPerPixel), Ptr(pixels),
                          std::to_string(static_cast<int>(keepAlpha))});
  if (width) *width = 0;
  if (height) *height = 0;
  if (bitsPerPixel) *bitsPerPixel = 0;
  if (pixels) *pixels = nullptr;
  return 0;
}

// Takes no colour, and leaves the clip and the current colour as they were.
void RecClearRect(PixovaSelf self, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("ClearRect", {std::to_string(left), std::to_string(top), std::to_string(right), std::to_string(bottom)});
}

// The text is the sole argument; no position is recorded because none is passed.
int32_t RecDrawTextSample(PixovaSelf self, PixovaText text) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawTextSample", {recfmt::Text(text)});
  return static_cast<int32_t>(rec.Answer("DrawTextSample"));
}

// The angle and scale in force are not repeated in the entry; textAngle holds the first, and the
// second is found in the log.
int32_t RecDrawTextTransformed(PixovaSelf self, PixovaText text) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawTextTransformed", {recfmt::Text(text)});
  return static_cast<int32_t>(rec.Answer("DrawTextTransformed"));
}

// Logs the same four arguments as DrawText. The clip is not part of the entry, and the recorder's
// clip field stays set.
int32_t RecDrawTextUnclipped(PixovaSelf self, int32_t x, int32_t y, PixovaText text, uint8_t centred) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawTextUnclipped",
          {std::to_string(x), std::to_string(y), recfmt::Text(text), std::to_string(static_cast<int>(centred))});
  return static_cast<int32_t>(rec.Answer("DrawTextUnclipped"));
}

// No clipping takes place, so text that lies outside the clip is logged as well; compare the
// position with the recorder's `clip` if that matters.
int32_t RecDrawTextClipped(PixovaSelf self, int32_t x, int32_t y, PixovaText text, uint8_t centred) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawTextClipped",
          {std::to_string(x), std::to_string(y), recfmt::Text(text), std::to_string(static_cast<int>(centred))});
  return static_cast<int32_t>(rec.Answer("DrawTextClipped"));
}

// The character is logged as its number, so 'A' reads 65. x and y are pointers to the pen
// position, which is neither printed nor moved on, so a caller drawing glyph after glyph stays at
// the same place.
int32_t RecDrawGlyphWithEdge(PixovaSelf self, int32_t ch, double* x, double* y, int32_t weight, PixovaColour colour,
                             uint8_t fill) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawGlyphWithEdge", {std::to_string(ch), Ptr(x), Ptr(y), std::to_string(weight), recfmt::Colour(colour),
                                std::to_string(static_cast<int>(fill))});
  return static_cast<int32_t>(rec.Answer("DrawGlyphWithEdge"));
}

// One argument fewer than the form with an edge, as there is no fill flag; the first five have the
// same places.
int32_t RecDrawGlyph(PixovaSelf self, int32_t ch, double* x, double* y, int32_t weight, PixovaColour colour) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawGlyph", {std::to_string(ch), Ptr(x), Ptr(y), std::to_string(weight), recfmt::Colour(colour)});
  return static_cast<int32_t>(rec.Answer("DrawGlyph"));
}

// The angle is not an argument here: it is the one from SetTextAngle, kept in textAngle.
int32_t RecDrawTextRotated(PixovaSelf self, int32_t x, int32_t y, PixovaText text, uint8_t centred) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawTextRotated",
          {std::to_string(x), std::to_string(y), recfmt::Text(text), std::to_string(static_cast<int>(centred))});
  return static_cast<int32_t>(rec.Answer("DrawTextRotated"));
}

// Brings its own angle, weight and colour, and the recorder's textAngle and colour stay as they
// were. The centring flag moves to index 6, after the colour.
int32_t RecDrawTextRotatedColour(PixovaSelf self, int32_t x, int32_t y, PixovaText text, int32_t angle, int32_t weight,
                                 PixovaColour colour, uint8_t centred) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawTextRotatedColour",
          {std::to_string(x), std::to_string(y), recfmt::Text(text), std::to_string(angle), std::to_string(weight),
           recfmt::Colour(colour), std::to_string(static_cast<int>(centred))});
  return static_cast<int32_t>(rec.Answer("DrawTextRotatedColour"));
}

// The recorder holds no path, so beginning one drops nothing; which points belong to a path
// follows from the order of the entries after this one.
void RecBeginPath(PixovaSelf self) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("BeginPath", {});
}

// The points go into the log and nowhere else. Several calls in a row stay several entries, and
// the close flag belongs to the call that carries it.
void RecAddPathPoints(PixovaSelf self, const PixovaPoint* points, int32_t count, uint8_t close) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("AddPathPoints", {Points(points, count), std::to_string(count), std::to_string(static_cast<int>(close))});
}

// Points logged before are not moved. To get final positions a test adds dx and dy itself: (10,20)
// moved by (3,-5) is (13,15).
void RecTranslatePath(PixovaSelf self, int32_t dx, int32_t dy) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("TranslatePath", {std::to_string(dx), std::to_string(dy)});
}

// Has no arguments, so what was stroked must be read from the path entries since the last
// BeginPath.
void RecStrokePath(PixovaSelf self) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("StrokePath", {});
}

// Recorded under its own name, so it is not counted among the calls to StrokePath.
void RecStrokePathTest(PixovaSelf self) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("StrokePathTest", {});
}

// The width is an argument of this call and does not replace the recorder's lineWidth.
void RecStrokePathDashedTest(PixovaSelf self, int32_t width) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("StrokePathDashedTest", {std::to_string(width)});
}

// The handle is logged in decimal and not looked up, and no position is passed. The filter flag
// comes before the scale.
void RecDrawPixelmapTransformed(PixovaSelf self, PixovaHandle handle, uint8_t filtered, int32_t scale) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawPixelmapTransformed",
          {std::to_string(handle), std::to_string(static_cast<int>(filtered)), std::to_string(scale)});
}

// Uses up no path: a stroke logged after it still refers to the same points.
void RecFillPathTest(PixovaSelf self) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("FillPathTest", {});
}

// Takes the spacing alone; there is no half length here as there is in DrawCrossTicks.
void RecDrawPathCrossTicks(PixovaSelf self, int32_t spacing) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawPathCrossTicks", {std::to_string(spacing)});
}

// One tick at a given point. The angle is a float and is logged through Num, so 1.5 reads "1.5"
// and a whole number has no decimal point.
void RecDrawCrossTick(PixovaSelf self, int32_t x, int32_t y, float angle, int32_t halfLength) {
  RecordingPixova& rec = *RecordingPixova::From(self);
  rec.Log("DrawCrossTick", {std::to_string(x), std::to_string(y), recfmt::Num(angle), std::to_string(halfLength)});
}
// Builds the function table on first use and hands out the same one afterwards. The recorders can
// share it because the functions hold no state: they find their recorder through the self
// argument.
const PixovaOps* Table() {
  static const PixovaOps table = [] {
    // Starts with null in the slots. A slot added to PixovaOps therefore needs a Rec function and
    // a line here, or a call through it goes to a null pointer.
    PixovaOps ops{};
    ops.GetVersion = RecGetVersion;
    ops.GetDescription = RecGetDescription;
    ops.Query = RecQuery;
    ops.Reserved = RecReserved;
    ops.DeleteModule = RecDeleteModule;
    ops.Init = RecInit;
    ops.ClearObjectTables = RecClearObjectTables;
    ops.DeleteAllObjects = RecDeleteAllObjects;
    ops.OpenFont = RecOpenFont;
    ops.Release = RecRelease;
    ops.CreateInstance = RecCreateInstance;
    ops.DestroyInstance = RecDestroyInstance;
    ops.ClearSurface = RecClearSurface;
    ops.CopyToSurface = RecCopyToSurface;
    ops.SetGamma = RecSetGamma;
    ops.SetClipBox = RecSetClipBox;
    ops.SetClipRect = RecSetClipRect;
    ops.SetOrigin = RecSetOrigin;
    ops.LoadFont = RecLoadFont;
    ops.ResetTextAttributes = RecResetTextAttributes;
    ops.SwapSurfaceSize = RecSwapSurfaceSize;
    ops.CreatePen = RecCreatePen;
    ops.CreateFont = RecCreateFont;
    ops.CreatePixelMapFromTgaFile = RecCreatePixelMapFromTgaFile;
    ops.CreatePixelMapFromTga = RecCreatePixelMapFromTga;
    ops.SaveTgaToFile = RecSaveTgaToFile;
    ops.SaveTga = RecSaveTga;
    ops.SelectObject = RecSelectObject;
    ops.DeleteObject = RecDeleteObject;
    ops.GetPixelMapInfo = RecGetPixelMapInfo;
    ops.DrawPixelmapList = RecDrawPixelmapList;
    ops.DrawPixelmap = RecDrawPixelmap;
    ops.ApplyPen = RecApplyPen;
    ops.ApplyFont = RecApplyFont;
    ops.SetColour = RecSetColour;
    ops.SetColourComponents = RecSetColourComponents;
    ops.SetAlpha = RecSetAlpha;
    ops.SetLineWidth = RecSetLineWidth;
    ops.SetDashLength = RecSetDashLength;
    ops.SetStrokeOption = RecSetStrokeOption;
    ops.SetTextSize = RecSetTextSize;
    ops.SetTextBold = RecSetTextBold;
    ops.SetTextFlag1 = RecSetTextFlag1;
    ops.SetTextFlag2 = RecSetTextFlag2;
    ops.SetTextColour = RecSetTextColour;
    ops.SetTextColourRgb = RecSetTextColourRgb;
    ops.SetEdgeColour = RecSetEdgeColour;
    ops.SetEdgeColourRgb = RecSetEdgeColourRgb;
    ops.SetTextEffect = RecSetTextEffect;
    ops.SetTextEdgeWeight = RecSetTextEdgeWeight;
    ops.SetTextAngle = RecSetTextAngle;
    ops.SetTextScale = RecSetTextScale;
    ops.GetBitsPerPixel = RecGetBitsPerPixel;
    ops.GetWidth = RecGetWidth;
    ops.GetHeight = RecGetHeight;
    ops.GetStride = RecGetStride;
    ops.GetBufferSize = RecGetBufferSize;
    ops.SetTargetPixelMap = RecSetTargetPixelMap;
    ops.GetBitmapInfo = RecGetBitmapInfo;
    ops.GetOrigin = RecGetOrigin;
    ops.GetClipRect = RecGetClipRect;
    ops.GetTextWidth = RecGetTextWidth;
    ops.GetTextHeight = RecGetTextHeight;
    ops.MeasureWrappedText = RecMeasureWrappedText;
    ops.GetDeviceContext = RecGetDeviceContext;
    ops.GetColour = RecGetColour;
    ops.PointInRect = RecPointInRect;
    ops.SegmentsIntersect = RecSegmentsIntersect;
    ops.SegmentIntersectsRect = RecSegmentIntersectsRect;
    ops.LineIntersection = RecLineIntersection;
    ops.ClipSegment = RecClipSegment;
    ops.ClipPolygon = RecClipPolygon;
    ops.FreePoints = RecFreePoints;
    ops.BlendImage = RecBlendImage;
    ops.DrawPixelLine = RecDrawPixelLine;
    ops.SetPixel = RecSetPixel;
    ops.DrawPixelmapSlice = RecDrawPixelmapSlice;
    ops.DrawPixelmapAt = RecDrawPixelmapAt;
    ops.DrawPixelmapSliceMirrored = RecDrawPixelmapSliceMirrored;
    ops.BlendPixel4 = RecBlendPixel4;
    ops.BlendPixel = RecBlendPixel;
    ops.DrawDashedPolylineColour = RecDrawDashedPolylineColour;
    ops.DrawDashedPolyline = RecDrawDashedPolyline;
    ops.DrawThickPolyline16Colour = RecDrawThickPolyline16Colour;
    ops.DrawThickPolyline16 = RecDrawThickPolyline16;
    ops.DrawThickPolylineColour = RecDrawThickPolylineColour;
    ops.DrawThickPolyline = RecDrawThickPolyline;
    ops.DrawCappedPolylineColour = RecDrawCappedPolylineColour;
    ops.DrawCappedPolyline = RecDrawCappedPolyline;
    ops.DrawCappedPolylineBoth = RecDrawCappedPolylineBoth;
    ops.DrawPixelPolyline16Colour = RecDrawPixelPolyline16Colour;
    ops.DrawPixelPolyline16 = RecDrawPixelPolyline16;
    ops.DrawPixelPolylineColour = RecDrawPixelPolylineColour;
    ops.DrawPixelPolyline = RecDrawPixelPolyline;
    ops.FillPolygon16Colour = RecFillPolygon16Colour;
    ops.FillPolygon16 = RecFillPolygon16;
    ops.FillPolygonColour = RecFillPolygonColour;
    ops.FillPolygon = RecFillPolygon;
    ops.StrokePolylineColour = RecStrokePolylineColour;
    ops.StrokePolyline = RecStrokePolyline;
    ops.DrawCrossTicksColour = RecDrawCrossTicksColour;
    ops.DrawCrossTicks = RecDrawCrossTicks;
    ops.DrawEllipseInBox = RecDrawEllipseInBox;
    ops.DrawEllipse = RecDrawEllipse;
    ops.DrawEllipseInBoxColour = RecDrawEllipseInBoxColour;
    ops.DrawEllipseColour = RecDrawEllipseColour;
    ops.DrawRectangle = RecDrawRectangle;
    ops.DrawRect = RecDrawRect;
    ops.DrawRoundRectCorners = RecDrawRoundRectCorners;
    ops.DrawRoundRect = RecDrawRoundRect;
    ops.EmptyOperation = RecEmptyOperation;
    ops.FillPolygonGradient = RecFillPolygonGradient;
    ops.FillRectGradient = RecFillRectGradient;
    ops.FillRoundRectGradientCorners = RecFillRoundRectGradientCorners;
    ops.FillRoundRectGradient = RecFillRoundRectGradient;
    ops.FillEllipseGradientInBox = RecFillEllipseGradientInBox;
    ops.FillEllipseGradient = RecFillEllipseGradient;
    ops.DrawText = RecDrawText;
    ops.DrawTextAlpha = RecDrawTextAlpha;
    ops.DrawTextBoxValues = RecDrawTextBoxValues;
    ops.DrawTextBox = RecDrawTextBox;
    ops.DrawTextBoxStyled = RecDrawTextBoxStyled;
    ops.DrawParagraph = RecDrawParagraph;
    ops.DrawTextWrapped = RecDrawTextWrapped;
    ops.TransparentBlt = RecTransparentBlt;
    ops.BitBltFrom = RecBitBltFrom;
    ops.StretchBltFrom = RecStretchBltFrom;
    ops.StretchDIBitsFrom = RecStretchDIBitsFrom;
    ops.BitBltTo = RecBitBltTo;
    ops.DisplaySurface = RecDisplaySurface;
    ops.LoadSurface = RecLoadSurface;
    ops.GetBuffer = RecGetBuffer;
    ops.ReadTgaFile = RecReadTgaFile;
    ops.ReadPngFile = RecReadPngFile;
    ops.ClearRect = RecClearRect;
    ops.DrawTextSample = RecDrawTextSample;
    ops.DrawTextTransformed = RecDrawTextTransformed;
    ops.DrawTextUnclipped = RecDrawTextUnclipped;
    ops.DrawTextClipped = RecDrawTextClipped;
    ops.DrawGlyphWithEdge = RecDrawGlyphWithEdge;
    ops.DrawGlyph = RecDrawGlyph;
    ops.DrawTextRotated = RecDrawTextRotated;
    ops.DrawTextRotatedColour = RecDrawTextRotatedColour;
    ops.BeginPath = RecBeginPath;
    ops.AddPathPoints = RecAddPathPoints;
    ops.TranslatePath = RecTranslatePath;
    ops.StrokePath = RecStrokePath;
    ops.StrokePathTest = RecStrokePathTest;
    ops.StrokePathDashedTest = RecStrokePathDashedTest;
    ops.DrawPixelmapTransformed = RecDrawPixelmapTransformed;
    ops.FillPathTest = RecFillPathTest;
    ops.DrawPathCrossTicks = RecDrawPathCrossTicks;
    ops.DrawCrossTick = RecDrawCrossTick;
    return ops;
  }();
  return &table;
}

}  // namespace

RecordingPixova::RecordingPixova() {
  // The module keeps this object's address from here on, so the recorder must stay where it was
  // built while the code under test uses the module; a copy's module would still lead to the first
  // recorder.
  module_.ops = Table();
  // The create value carries the recorder, so the table's functions find it.
  module_.createValue = reinterpret_cast<uintptr_t>(this);
}

RecordingPixova::~RecordingPixova() = default;

// Undoes the cast made in the constructor. There is no check, so it must be given the module of a
// living RecordingPixova; another module's create value would be taken for a recorder.
RecordingPixova* RecordingPixova::From(PixovaModule* module) {
  return reinterpret_cast<RecordingPixova*>(module->createValue);
}

// Appends, so calls_ stands in call order, on which Names, Of, Last and Dump rely. The argument
// texts are moved in, not copied.
void RecordingPixova::Log(const char* name, std::vector<std::string> args) {
  calls_.push_back(Call{name, std::move(args)});
}

// Looks up the exact slot name, without the Rec prefix. The entry is not used up, so the same
// reply comes back until the test changes it. A scripted 0 counts as an answer and does not lead
// to the fallback.
int64_t RecordingPixova::Answer(const char* name, int64_t fallback) const {
  auto it = answers.find(name);
  return it == answers.end() ? fallback : it->second;
}

PixovaHandle RecordingPixova::AddPixelMap(int32_t w, int32_t h) {
  // Handles run from 0x0300 to 0x033F: the low six bits of the counter are used, so counts 5 and
  // 69 both give 0x0305.
  PixovaHandle handle = static_cast<PixovaHandle>(0x0300 | (nextPixelMap_++ & 0x3F));
  // Assigning through the index replaces an entry with the same handle, which happens once the 64
  // handles have come round.
  pixelMaps[handle] = PixelMap{w, h};
  return handle;
}

// Drops the arguments, for tests that check the order of calls alone. Repeated calls appear as
// often as they were made.
std::vector<std::string> RecordingPixova::Names() const {
  std::vector<std::string> out;
  for (const Call& c : calls_) out.push_back(c.name);
  return out;
}

size_t RecordingPixova::Count(const std::string& name) const {
  size_t n = 0;
  // The comparison adds 1 for a match and 0 otherwise. A name that was not called gives 0.
  for (const Call& c : calls_) n += c.name == name;
  return n;
}

// Returns copies in call order, so the result stays as it is when further calls are logged, and is
// empty when there was no such call.
std::vector<RecordingPixova::Call> RecordingPixova::Of(const std::string& name) const {
  std::vector<Call> out;
  for (const Call& c : calls_)
    if (c.name == name) out.push_back(c);
  return out;
}

RecordingPixova::Call RecordingPixova::Last(const std::string& name) const {
  // Searches from the newest entry back, so the first match is the latest call.
  for (auto it = calls_.rbegin(); it != calls_.rend(); ++it)
    if (it->name == name) return *it;
  // With no match the result has an empty name and no arguments; a test should check that before
  // it reads args by index.
  return Call{};
}

// One line for each call, such as "SetOrigin(5, 5)", meant for reading in a failure message. A
// call without arguments keeps its brackets, as in "GetWidth()".
std::string RecordingPixova::Dump() const {
  std::ostringstream out;
  for (const Call& c : calls_) {
    out << c.name << "(";
    // The separator is put before the arguments after the first, so there is none at the end.
    for (size_t i = 0; i < c.args.size(); ++i) out << (i ? ", " : "") << c.args[i];
    out << ")\n";
  }
  return out.str();
}
