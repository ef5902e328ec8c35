// The graphics module PixovaU: its module object, its init block and its table of
// 153 operations. Every operation takes the module object first. Text is UTF-16,
// colours travel by value, graphics objects are 16-bit handles.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "ceplat/Gdi.h"
#include "include/ModuleInterface.h"

// Red, green, blue, alpha, each 0..1.
struct PixovaColour {
  // The structure travels by value in calls such as CreatePen and SetColour, so the number, type
  // and order of its four floats are part of the calling contract. Adding a field or changing a
  // float to a double changes how both sides pass the arguments after it.
  float r;
  float g;
  float b;
  float a;
};
// Polyline and polygon calls receive arrays of this structure with a count of points, so the
// callee steps 8 bytes per point. The program and the module must agree on that size.
struct PixovaPoint {
  int32_t x;
  int32_t y;
};
// The signed 16-bit pairs some polyline operations take.
struct PixovaPoint16 {
  // An array of these steps 4 bytes per point, half of PixovaPoint, which is why the 16-bit calls
  // have slots of their own. Coordinates must lie in -32768..32767 before they are narrowed: 40000
  // stored here wraps to -25536 and lands on the other side of the origin.
  int16_t x;
  int16_t y;
};
// The four values are edges, not a corner with a width and height. The order left, top, right,
// bottom is also the order in which calls such as SetClipBox and DrawRect take separate edges, so
// a rectangle can be unpacked field by field.
struct PixovaRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};
// Type in the high byte (1 pen, 2 font, 3 pixel map), table index 0..63 in the low byte.
using PixovaHandle = uint16_t;
// A pen at index 5 has the handle 0x0105, the first font 0x0200 and the last pixel map 0x033F.
// 0xFFFF cannot collide with these, because its type byte is above 3 and its index byte above 63.
// Compare against this constant, not against zero, to recognise a missing object.
inline constexpr PixovaHandle kPixovaNoObject = 0xFFFF;
// The underlying type is fixed to int32_t, so a value converts without a cast to the int32_t
// parameters of CreateFont and SetTextEffect and to PixovaFont::effect, which carry the effect as
// a plain integer.
enum PixovaTextEffect : int32_t {
  PIXOVA_EFFECT_NONE = 0,
  PIXOVA_EFFECT_SHADOW = 1,       // edge colour copy at (+1, +1)
  PIXOVA_EFFECT_SHADOW_BACK = 2,  // edge colour copy at (-1, -1)
  // The weight is a separate setting, from SetTextEdgeWeight or the font's edgeWeight, so choosing
  // this effect alone is not enough when the weight is still 0.
  PIXOVA_EFFECT_OUTLINE = 3,      // outline, when the edge weight is not 0
};

// The block handed to Init. The window handle and the font path are pointer-sized.
struct PixovaInitParams {
  // The block carries neither its own size nor a version, so the module cannot notice that a
  // caller was built with another layout. Both sides need rebuilding when a field is added or
  // moved.
  int32_t structBits;  // 24 (filled by the program, not read)
  int32_t width;       // surface size in pixels
  int32_t height;
  int32_t bitsPerPixel;      // 24
  HWND window;               // main window (not used by the module)
  const char16_t* fontPath;  // device path of the TrueType font
};

// The two fields match the width and colour arguments of CreatePen. The module object has the same
// pair as current state, in lineWidth and colour.
struct PixovaPen {
  float width;
  PixovaColour colour;
};
// Ten signed 32-bit fields, in this order.
struct PixovaFont {
  // The first six fields follow the argument order of CreateFont, but the last four do not: here
  // they are edgeColour, scale, angle, effect. Fill the record by field name, not by copying the
  // argument list.
  int32_t size;
  int32_t bold;
  int32_t edgeWeight;
  int32_t flag1;
  int32_t flag2;
  // Red is in the low byte, so pure red is 0x000000FF and pure blue is 0x00FF0000. The packed form
  // has no place for alpha, unlike PixovaColour.
  uint32_t textColour;  // 0x00BBGGRR
  uint32_t edgeColour;  // 0x00BBGGRR
  int32_t scale;
  int32_t angle;
  int32_t effect;
};

// The drawing target: a rendering buffer over the surface bits. `buffer` is the
// first byte of the memory (the bottom row); with a negative stride `firstRow` is
// the top row, so target row 0 is the top of the picture.
struct PixovaTarget {
  // For walking the memory as one block, as in a copy of the whole surface, start here. For
  // addressing a picture row with the stride, start at firstRow, because adding a negative stride
  // to this pointer leaves the buffer at once.
  uint8_t* buffer;
  uint8_t* firstRow;
  // The size is unsigned while coordinates elsewhere are signed. In a comparison such as x <
  // width, an x of -1 converts to 4294967295 and fails the test, so compare as signed values
  // wherever negative coordinates have a meaning of their own.
  uint32_t width;
  uint32_t height;
  // Row y starts at firstRow + y * stride, in bytes. For 800 by 480 pixels at 24 bits the stride
  // is -2400 and firstRow is buffer + 479 * 2400, so row 479 comes back to buffer. Keep y signed
  // in the product: an unsigned 1 times -2400 gives 4294964896, which on a 64-bit device moves the
  // pointer far forward instead of one row back.
  int32_t stride;
};

// This type and the pixel map are only declared here, so a user of the header can hold and pass on
// their pointers but cannot read fields, take the size or make a copy. Their layout can change
// inside the module without touching the program.
struct PixovaSurface;   // the surface record (pixel format, bits per pixel, pixel map)
struct PixovaPixelMap;  // a 32-bit bottom-up image owned by the pixel-map table

// The declaration breaks a circle: the module object points to the table, and the table's
// functions take the module object.
struct PixovaOps;

// The module object. The first two fields are those of ModuleInterface.
struct PixovaModule {
  // The pointer is typed here, where ModuleInterface has a const void pointer, so operations can
  // be called without a cast. It has to stay the first field, since code that knows just
  // ModuleInterface finds the table in the object's first word.
  const PixovaOps* ops;
  uintptr_t createValue;
  HDC dc;                  // memory DC of the surface; null before Init and after Release
  HBITMAP dib;             // the surface's DIB section
  // GDI does not delete a bitmap that is still selected into a DC. This handle is what makes an
  // orderly teardown possible: select it back, delete the DIB section, then delete the DC.
  HBITMAP previousBitmap;  // selected into the DC before the DIB section
  PixovaSurface* surface;
  PixovaTarget* target;
  // From here to flipY the fields hold drawing state that belongs to the module object, not to a
  // single call. A value set for one drawing stays for the next, so code that depends on a width,
  // colour, clip or origin has to set it before it draws.
  int32_t originX;
  int32_t originY;
  PixovaRect clip;
  float lineWidth;
  int32_t dashLength;
  PixovaColour colour;
  // Current colours are floats while PixovaFont keeps packed ones, so going from a font to this
  // state needs unpacking and scaling by 255: 0x000080FF becomes red 1.0, green 128 / 255 = about
  // 0.502 and blue 0.
  PixovaColour textColour;
  PixovaColour edgeColour;
  int32_t textSize;
  int32_t textAngle;
  int32_t bold;
  int32_t edgeWeight;
  int32_t textEffect;
  uint8_t hinting;
  uint8_t kerning;
  uint8_t flipY;
  // Each kind of object has its own numbering, so index 0 can be a pen, a font and a pixel map at
  // once, with the type byte telling them apart. The index byte could hold up to 255 but the
  // arrays end at 63: index 64, as in 0x0140, would read past the pens into the next field. Check
  // the low byte before using it.
  PixovaPen* pens[64];
  PixovaFont* fonts[64];
  PixovaPixelMap* pixelMaps[64];
};
// These two checks let a PixovaModule pointer be used where a ModuleInterface pointer is expected.
// New fields belong after createValue; one placed before it stops the build here.
static_assert(offsetof(PixovaModule, ops) == offsetof(ModuleInterface, ops));
static_assert(offsetof(PixovaModule, createValue) == offsetof(ModuleInterface, createValue));

using PixovaText = const char16_t*;
using PixovaSelf = PixovaModule*;

// The table of operations; every slot is filled.
struct PixovaOps {
  // The first five slots stand at the same positions as those of ModuleInterfaceOps, which every
  // module library shares. The graphics operations may grow at the end, but nothing may be
  // inserted here.
  uint32_t (*GetVersion)(PixovaSelf);                                     // 0
  const char16_t* (*GetDescription)(PixovaSelf);                          // 1
  int32_t (*Query)(PixovaSelf, int32_t code);                             // 2
  // This slot takes a value and returns one, and slot 4 returns a pointer, which differs from
  // their types in ModuleInterfaceOps. Calls that know this module should go through PixovaOps so
  // that the function type matches.
  int32_t (*Reserved)(PixovaSelf, int32_t value);                         // 3
  // By the common contract bit 0 of the flags frees the object, so with that bit set the returned
  // pointer must not be dereferenced.
  PixovaModule* (*DeleteModule)(PixovaSelf, uint32_t flags);              // 4
  // Comes before drawing: the module's DC is null until this has run, and Release makes it null
  // again.
  int32_t (*Init)(PixovaSelf, const PixovaInitParams* params);            // 5
  int32_t (*ClearObjectTables)(PixovaSelf);                               // 6
  int32_t (*DeleteAllObjects)(PixovaSelf);                                // 7
  int32_t (*OpenFont)(PixovaSelf, int32_t unused, PixovaText path);       // 8
  int32_t (*Release)(PixovaSelf);                                         // 9
  // Yields a further module object with state and object tables of its own; it is handed back
  // through DestroyInstance, called on one object with the other as argument. A handle is an index
  // into the tables of the object that created it, so do not carry handles from one instance to
  // another.
  PixovaModule* (*CreateInstance)(PixovaSelf);                            // 10
  int32_t (*DestroyInstance)(PixovaSelf, PixovaModule* other);            // 11
  void (*ClearSurface)(PixovaSelf);                                       // 12
  int32_t (*CopyToSurface)(PixovaSelf, const uint8_t* bytes, int32_t n);  // 13
  void (*SetGamma)(PixovaSelf, float g);                                  // 14
  // The result goes into storage that the caller supplies as the first argument after the module,
  // ahead of the edges. GetOrigin, GetClipRect and GetColour return their structures in the same
  // way.
  PixovaRect* (*SetClipBox)(PixovaSelf, PixovaRect* out, int32_t left, int32_t top, int32_t right,
                            int32_t bottom);                                 // 15
  PixovaRect* (*SetClipRect)(PixovaSelf, PixovaRect* out, PixovaRect rect);  // 16
  void (*SetOrigin)(PixovaSelf, int32_t x, int32_t y);                       // 17
  int32_t (*LoadFont)(PixovaSelf, PixovaText path, int32_t unused);          // 18
  void (*ResetTextAttributes)(PixovaSelf);                                   // 19
  int32_t (*SwapSurfaceSize)(PixovaSelf, uint8_t swap);                      // 20
  // The pen occupies one of 64 places, so code that creates pens repeatedly has to give them back
  // with DeleteObject or keep and reuse the handles.
  PixovaHandle (*CreatePen)(PixovaSelf, float width, PixovaColour colour);   // 21
  // After textColour the order is effect, edgeColour, angle, scale, while PixovaFont has
  // edgeColour, scale, angle, effect. These are all 32-bit integers, so a call written in the
  // order of the record compiles and mixes up the values without a warning one can count on.
  PixovaHandle (*CreateFont)(PixovaSelf, int32_t size, int32_t bold, int32_t edgeWeight, int32_t flag1, int32_t flag2,
                             uint32_t textColour, int32_t effect, uint32_t edgeColour, int32_t angle,
                             int32_t scale);                                          // 22
  // A FILE pointer crosses the library boundary here, which works only when the program and the
  // module use the same C runtime.
  PixovaHandle (*CreatePixelMapFromTgaFile)(PixovaSelf, FILE* file, int32_t format);  // 23
  // `byteCount` is the size of the image in memory (0 = unknown).
  PixovaHandle (*CreatePixelMapFromTga)(PixovaSelf, const uint8_t* image, int32_t byteCount);                 // 24
  int32_t (*SaveTgaToFile)(PixovaSelf, FILE* file, int32_t width, int32_t height, const uint8_t* bytes);      // 25
  // The file name is 8-bit text, whereas OpenFont and LoadFont take UTF-16 paths. The length of
  // the pixel memory is not passed either, so the caller must make sure that it covers the given
  // width and height.
  int32_t (*SaveTga)(PixovaSelf, const char* fileName, int32_t width, int32_t height, const uint8_t* bytes);  // 26
  // Takes a full handle whose high byte names the table, so one slot serves pens, fonts and pixel
  // maps. ApplyPen and ApplyFont take the bare table index instead: the pen with handle 0x0105 is
  // index 5 there.
  int32_t (*SelectObject)(PixovaSelf, PixovaHandle handle);                                                   // 27
  int32_t (*DeleteObject)(PixovaSelf, PixovaHandle handle);                                                   // 28
  int32_t (*GetPixelMapInfo)(PixovaSelf, PixovaHandle handle, int32_t* width, int32_t* height);               // 29
  int32_t (*DrawPixelmapList)(PixovaSelf, int32_t x, int32_t y, PixovaHandle handle, int32_t first, int32_t count,
                              uint8_t mirrored);                                   // 30
  int32_t (*DrawPixelmap)(PixovaSelf, int32_t x, int32_t y, PixovaHandle handle);  // 31
  int32_t (*ApplyPen)(PixovaSelf, int32_t index);                                  // 32
  int32_t (*ApplyFont)(PixovaSelf, int32_t index);                                 // 33
  void (*SetColour)(PixovaSelf, PixovaColour colour);                              // 34
  void (*SetColourComponents)(PixovaSelf, float r, float g, float b, float a);     // 35
  // SetColour and SetColourComponents bring an alpha of their own, so a separate alpha has to be
  // set after them or it is replaced.
  void (*SetAlpha)(PixovaSelf, float a);                                           // 36
  void (*SetLineWidth)(PixovaSelf, float width);                                   // 37
  void (*SetDashLength)(PixovaSelf, int32_t length);                               // 38
  void (*SetStrokeOption)(PixovaSelf, int32_t option);                             // 39
  void (*SetTextSize)(PixovaSelf, int32_t size);                                   // 40
  void (*SetTextBold)(PixovaSelf, int32_t bold);                                   // 41
  int32_t (*SetTextFlag1)(PixovaSelf, int32_t flag);                               // 42
  int32_t (*SetTextFlag2)(PixovaSelf, int32_t flag);                               // 43
  void (*SetTextColour)(PixovaSelf, PixovaColour colour);                          // 44
  void (*SetTextColourRgb)(PixovaSelf, uint32_t rgb);                              // 45
  void (*SetEdgeColour)(PixovaSelf, PixovaColour colour);                          // 46
  void (*SetEdgeColourRgb)(PixovaSelf, uint32_t rgb);                              // 47
  void (*SetTextEffect)(PixovaSelf, int32_t effect);                               // 48
  void (*SetTextEdgeWeight)(PixovaSelf, int32_t weight);                           // 49
  void (*SetTextAngle)(PixovaSelf, int32_t degrees);                               // 50
  int32_t (*SetTextScale)(PixovaSelf, int32_t percent);                            // 51
  int32_t (*GetBitsPerPixel)(PixovaSelf);                                          // 52
  int32_t (*GetWidth)(PixovaSelf);                                                 // 53
  int32_t (*GetHeight)(PixovaSelf);                                                // 54
  // Rows of a DIB section are padded to a multiple of 4 bytes, so use this value and not width
  // times 3. A 24-bit row of 801 pixels holds 2403 bytes of colour but occupies 2404; ignoring the
  // padding shears the picture a little more with each row.
  int32_t (*GetStride)(PixovaSelf);                                                // 55
  int32_t (*GetBufferSize)(PixovaSelf);                                            // 56
  // Despite the name, the argument is a PixovaTarget, that is memory with size and stride, and not
  // a pixel map or its handle.
  PixovaTarget* (*SetTargetPixelMap)(PixovaSelf, PixovaTarget* target);            // 57
  BITMAPINFO* (*GetBitmapInfo)(PixovaSelf);                                        // 58
  PixovaPoint* (*GetOrigin)(PixovaSelf, PixovaPoint* out);                         // 59
  PixovaRect* (*GetClipRect)(PixovaSelf, PixovaRect* out);                         // 60
  // There is no font or size argument, so the width depends on the text settings in force. Apply
  // the font that will draw the text before measuring it.
  int32_t (*GetTextWidth)(PixovaSelf, PixovaText text);                            // 61
  int32_t (*GetTextHeight)(PixovaSelf);                                            // 62
  // Takes the same box edges and gap as DrawParagraph. Pass identical values to both, or the
  // measured wrapping will not describe what is drawn.
  int32_t (*MeasureWrappedText)(PixovaSelf, PixovaText text, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                int32_t gap);                                                         // 63
  // The surface's DIB section has to stay selected in the module's DC for GDI drawing to reach the
  // surface. A caller that selects other objects into it should select the former ones back
  // afterwards.
  HDC (*GetDeviceContext)(PixovaSelf);                                                                // 64
  PixovaColour* (*GetColour)(PixovaSelf, PixovaColour* out);                                          // 65
  uint8_t (*PointInRect)(PixovaSelf, int32_t x1, int32_t y1, int32_t x2, int32_t y2, PixovaPoint p);  // 66
  uint8_t (*SegmentsIntersect)(PixovaSelf, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                               int32_t x4, int32_t y4);  // 67
  uint8_t (*SegmentIntersectsRect)(PixovaSelf, int32_t left, int32_t top, int32_t right, int32_t bottom, PixovaPoint p0,
                                   PixovaPoint p1, PixovaPoint* out0, PixovaPoint* out1);  // 68
  uint8_t (*LineIntersection)(PixovaSelf, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                              int32_t x4, int32_t y4, PixovaPoint* out);  // 69
  uint8_t (*ClipSegment)(PixovaSelf, int32_t left, int32_t top, int32_t right, int32_t bottom, PixovaPoint p0,
                         PixovaPoint p1, PixovaPoint* out0, PixovaPoint* out1);  // 70
  // The caller cannot size the result in advance, because clipping can add corners: a triangle cut
  // by all four edges can end with 7 points. The array is therefore delivered through a pointer
  // with its count, and goes back through FreePoints, not through the caller's own delete or free.
  void (*ClipPolygon)(PixovaSelf, int32_t left, int32_t top, int32_t right, int32_t bottom, const PixovaPoint* points,
                      int32_t count, PixovaPoint** out, int32_t* outCount);                                   // 71
  void (*FreePoints)(PixovaSelf, PixovaPoint* points);                                                        // 72
  void (*BlendImage)(PixovaSelf, int32_t x, int32_t y, const uint8_t* bytes, int32_t width, int32_t height);  // 73
  void (*DrawPixelLine)(PixovaSelf, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const uint8_t* rgb);      // 74
  void (*SetPixel)(PixovaSelf, int32_t x, int32_t row, const uint8_t* rgb);                                   // 75
  // This and the next two slots take a pixel map pointer, while DrawPixelmapList and DrawPixelmap
  // take a handle that must first be looked up in the table.
  void (*DrawPixelmapSlice)(PixovaSelf, int32_t x, int32_t y, PixovaPixelMap* map, int32_t first,
                            int32_t count);                                       // 76
  void (*DrawPixelmapAt)(PixovaSelf, int32_t x, int32_t y, PixovaPixelMap* map);  // 77
  void (*DrawPixelmapSliceMirrored)(PixovaSelf, int32_t x, int32_t y, PixovaPixelMap* map, int32_t first,
                                    int32_t count);  // 78
  void (*BlendPixel4)(PixovaSelf, uint8_t* d0, uint8_t* d1, uint8_t* d2, uint8_t* d3, int32_t s0, int32_t s1,
                      int32_t s2, int32_t alpha);  // 79
  // The source values come as s2, s1, s0 here but as s0, s1, s2 in BlendPixel4. All are int32_t,
  // so copying the argument order from one call to the other compiles and exchanges the first and
  // last channel.
  void (*BlendPixel)(PixovaSelf, uint8_t* d0, uint8_t* d1, uint8_t* d2, int32_t s2, int32_t s1, int32_t s0,
                     int32_t alpha);                                                                               // 80
  // In the polyline and polygon family a name ending in Colour takes the colour with the call; its
  // partner without that ending has no such argument and relies on the current colour. The count
  // is in points, not bytes or segments: 5 points make 4 segments.
  void (*DrawDashedPolylineColour)(PixovaSelf, const PixovaPoint* points, int32_t count, PixovaColour colour);     // 81
  void (*DrawDashedPolyline)(PixovaSelf, const PixovaPoint* points, int32_t count);                                // 82
  void (*DrawThickPolyline16Colour)(PixovaSelf, const PixovaPoint16* points, int32_t count, PixovaColour colour);  // 83
  void (*DrawThickPolyline16)(PixovaSelf, const PixovaPoint16* points, int32_t count);                             // 84
  void (*DrawThickPolylineColour)(PixovaSelf, const PixovaPoint* points, int32_t count, PixovaColour colour);      // 85
  void (*DrawThickPolyline)(PixovaSelf, const PixovaPoint* points, int32_t count);                                 // 86
  void (*DrawCappedPolylineColour)(PixovaSelf, const PixovaPoint* points, int32_t count, PixovaColour colour,
                                   uint8_t startCap, uint8_t endCap);  // 87
  void (*DrawCappedPolyline)(PixovaSelf, const PixovaPoint* points, int32_t count, uint8_t startCap,
                             uint8_t endCap);                                                                      // 88
  void (*DrawCappedPolylineBoth)(PixovaSelf, const PixovaPoint* points, int32_t count, uint8_t caps);              // 89
  void (*DrawPixelPolyline16Colour)(PixovaSelf, const PixovaPoint16* points, int32_t count, PixovaColour colour);  // 90
  void (*DrawPixelPolyline16)(PixovaSelf, const PixovaPoint16* points, int32_t count);                             // 91
  void (*DrawPixelPolylineColour)(PixovaSelf, const PixovaPoint* points, int32_t count, PixovaColour colour);      // 92
  void (*DrawPixelPolyline)(PixovaSelf, const PixovaPoint* points, int32_t count);                                 // 93
  void (*FillPolygon16Colour)(PixovaSelf, const PixovaPoint16* points, int32_t count, PixovaColour colour);        // 94
  void (*FillPolygon16)(PixovaSelf, const PixovaPoint16* points, int32_t count);                                   // 95
  void (*FillPolygonColour)(PixovaSelf, const PixovaPoint* points, int32_t count, PixovaColour colour);            // 96
  void (*FillPolygon)(PixovaSelf, const PixovaPoint* points, int32_t count);                                       // 97
  void (*StrokePolylineColour)(PixovaSelf, const PixovaPoint* points, int32_t count, PixovaColour colour);         // 98
  void (*StrokePolyline)(PixovaSelf, const PixovaPoint* points, int32_t count);                                    // 99
  void (*DrawCrossTicksColour)(PixovaSelf, const PixovaPoint* points, int32_t count, int32_t spacing,
                               int32_t halfLength, PixovaColour colour);  // 100
  void (*DrawCrossTicks)(PixovaSelf, const PixovaPoint* points, int32_t count, int32_t spacing,
                         int32_t halfLength);  // 101
  uint8_t (*DrawEllipseInBox)(PixovaSelf, int32_t left, int32_t top, int32_t right, int32_t bottom,
                              uint8_t fill);  // 102
  uint8_t (*DrawEllipse)(PixovaSelf, int32_t cx, int32_t cy, int32_t width, int32_t height, int32_t steps,
                         uint8_t fill);  // 103
  uint8_t (*DrawEllipseInBoxColour)(PixovaSelf, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                    PixovaColour colour, uint8_t fill);  // 104
  uint8_t (*DrawEllipseColour)(PixovaSelf, int32_t cx, int32_t cy, int32_t width, int32_t height, PixovaColour colour,
                               int32_t steps, uint8_t fill);                                                     // 105
  // DrawRect in the next slot has the same signature and nearly the same name, so a mix-up of the
  // two compiles. The same holds for the slot checks below, which compare positions only.
  int32_t (*DrawRectangle)(PixovaSelf, int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t fill);  // 106
  int32_t (*DrawRect)(PixovaSelf, int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t fill);       // 107
  // The upper and lower corners have separate radii, each with a horizontal and a vertical part,
  // so a shape can be round above and square below. DrawRoundRect takes a single radius instead.
  int32_t (*DrawRoundRectCorners)(PixovaSelf, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t rxTop,
                                  int32_t ryTop, int32_t rxBottom, int32_t ryBottom,
                                  uint8_t fill);  // 108
  int32_t (*DrawRoundRect)(PixovaSelf, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t radius,
                           uint8_t fill);  // 109
  int32_t (*EmptyOperation)(PixovaSelf);   // 110
  void (*FillPolygonGradient)(PixovaSelf, const PixovaPoint* points, int32_t count, int32_t start, int32_t end,
                              PixovaColour startColour, PixovaColour endColour);  // 111
  void (*FillRectGradient)(PixovaSelf, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t start,
                           int32_t end, PixovaColour startColour, PixovaColour endColour);  // 112
  void (*FillRoundRectGradientCorners)(PixovaSelf, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                       int32_t start, int32_t end, PixovaColour startColour, PixovaColour endColour,
                                       int32_t rxTop, int32_t ryTop, int32_t rxBottom, int32_t ryBottom);  // 113
  void (*FillRoundRectGradient)(PixovaSelf, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t start,
                                int32_t end, PixovaColour startColour, PixovaColour endColour,
                                int32_t radius);  // 114
  void (*FillEllipseGradientInBox)(PixovaSelf, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t start,
                                   int32_t end, PixovaColour startColour,
                                   PixovaColour endColour);  // 115
  void (*FillEllipseGradient)(PixovaSelf, int32_t cx, int32_t cy, int32_t width, int32_t height, int32_t steps,
                              int32_t start, int32_t end, PixovaColour startColour, PixovaColour endColour);  // 116
  int32_t (*DrawText)(PixovaSelf, int32_t x, int32_t y, PixovaText text, uint8_t centred);                    // 117
  int32_t (*DrawTextAlpha)(PixovaSelf, int32_t x, int32_t y, PixovaText text, float alpha, uint8_t centred);  // 118
  int32_t (*DrawTextBoxValues)(PixovaSelf, PixovaText text, int32_t left, int32_t top, int32_t right, int32_t bottom,
                               int32_t flags, int32_t spare);                                         // 119
  int32_t (*DrawTextBox)(PixovaSelf, PixovaText text, PixovaRect box, int32_t flags, int32_t spare);  // 120
  // The style comes with the call. Note that edgeWeight stands between the two colours and that
  // all of these are 32-bit integers, so swapped arguments are not caught by the compiler.
  int32_t (*DrawTextBoxStyled)(PixovaSelf, PixovaText text, int32_t left, int32_t top, int32_t right, int32_t bottom,
                               int32_t flags, int32_t size, int32_t bold, uint32_t textColour, int32_t edgeWeight,
                               uint32_t edgeColour);  // 121
  int32_t (*DrawParagraph)(PixovaSelf, PixovaText text, int32_t left, int32_t top, int32_t right, int32_t bottom,
                           int32_t gap, int32_t offset);  // 122
  int32_t (*DrawTextWrapped)(PixovaSelf, PixovaText text, int32_t left, int32_t top, int32_t right, int32_t bottom,
                             int32_t flags, int32_t spare);  // 123
  int32_t (*TransparentBlt)(PixovaSelf, int32_t x, int32_t y, int32_t width, int32_t height, HANDLE source, int32_t sx,
                            int32_t sy, int32_t sw, int32_t sh, uint32_t transparent);  // 124
  // The operations named From bring pixels from a foreign DC into the surface; BitBltTo goes the
  // other way and takes the foreign DC as its first argument. In both, x and y belong to the
  // destination and sx and sy to the source.
  int32_t (*BitBltFrom)(PixovaSelf, int32_t x, int32_t y, int32_t width, int32_t height, HDC source, int32_t sx,
                        int32_t sy, uint32_t rop);  // 125
  int32_t (*StretchBltFrom)(PixovaSelf, int32_t x, int32_t y, int32_t width, int32_t height, HDC source, int32_t sx,
                            int32_t sy, int32_t sw, int32_t sh, uint32_t rop);  // 126
  // The depth is given both here and in the header, so the two must agree. By the DIB convention a
  // positive height in the header means that the bottom row comes first in memory, and a negative
  // one the top row.
  int32_t (*StretchDIBitsFrom)(PixovaSelf, const uint8_t* bytes, int32_t bitsPerPixel, BITMAPINFOHEADER* header,
                               int32_t x, int32_t y, int32_t width, int32_t height, int32_t sx, int32_t sy, int32_t sw,
                               int32_t sh);  // 127
  int32_t (*BitBltTo)(PixovaSelf, HDC target, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sx,
                      int32_t sy, uint32_t rop);               // 128
  void (*DisplaySurface)(PixovaSelf, HDC dc);                  // 129
  void (*LoadSurface)(PixovaSelf, uint8_t* bytes, int32_t n);  // 130
  uint8_t* (*GetBuffer)(PixovaSelf);                           // 131
  int32_t (*ReadTgaFile)(PixovaSelf, FILE* file, int32_t* width, int32_t* height, int32_t* bytesPerPixel,
                         uint8_t** pixels);  // 132
  // The depth comes back in bits here but in bytes from ReadTgaFile: a 24-bit image reports 24 in
  // one and 3 in the other. Code that handles both must convert before it computes a row size, or
  // it is wrong by a factor of 8.
  int32_t (*ReadPngFile)(PixovaSelf, FILE* file, int32_t* width, int32_t* height, int32_t* bitsPerPixel,
                         uint8_t** pixels, uint8_t keepAlpha);                                       // 133
  void (*ClearRect)(PixovaSelf, int32_t left, int32_t top, int32_t right, int32_t bottom);           // 134
  int32_t (*DrawTextSample)(PixovaSelf, PixovaText text);                                            // 135
  int32_t (*DrawTextTransformed)(PixovaSelf, PixovaText text);                                       // 136
  int32_t (*DrawTextUnclipped)(PixovaSelf, int32_t x, int32_t y, PixovaText text, uint8_t centred);  // 137
  int32_t (*DrawTextClipped)(PixovaSelf, int32_t x, int32_t y, PixovaText text, uint8_t centred);    // 138
  // The position is passed through non-const pointers, unlike the x and y of the text calls, so
  // the callee can change it. Hand over working copies when the starting position is still needed.
  int32_t (*DrawGlyphWithEdge)(PixovaSelf, int32_t ch, double* x, double* y, int32_t weight, PixovaColour colour,
                               uint8_t fill);                                                               // 139
  int32_t (*DrawGlyph)(PixovaSelf, int32_t ch, double* x, double* y, int32_t weight, PixovaColour colour);  // 140
  // There is no angle argument, so the angle has to be set beforehand as text state;
  // DrawTextRotatedColour takes it with the call.
  int32_t (*DrawTextRotated)(PixovaSelf, int32_t x, int32_t y, PixovaText text, uint8_t centred);           // 141
  int32_t (*DrawTextRotatedColour)(PixovaSelf, int32_t x, int32_t y, PixovaText text, int32_t angle, int32_t weight,
                                   PixovaColour colour, uint8_t centred);                             // 142
  // The path calls build on each other: begin, add points, shift if needed, then stroke.
  // StrokePath has no points of its own and depends on what the earlier calls gathered.
  void (*BeginPath)(PixovaSelf);                                                                      // 143
  // The close flag adds the segment from the last point back to the first: 4 points give 3
  // segments when open and 4 when closed.
  void (*AddPathPoints)(PixovaSelf, const PixovaPoint* points, int32_t count, uint8_t close);         // 144
  void (*TranslatePath)(PixovaSelf, int32_t dx, int32_t dy);                                          // 145
  void (*StrokePath)(PixovaSelf);                                                                     // 146
  void (*StrokePathTest)(PixovaSelf);                                                                 // 147
  void (*StrokePathDashedTest)(PixovaSelf, int32_t width);                                            // 148
  void (*DrawPixelmapTransformed)(PixovaSelf, PixovaHandle handle, uint8_t filtered, int32_t scale);  // 149
  void (*FillPathTest)(PixovaSelf);                                                                   // 150
  void (*DrawPathCrossTicks)(PixovaSelf, int32_t spacing);                                            // 151
  void (*DrawCrossTick)(PixovaSelf, int32_t x, int32_t y, float angle, int32_t halfLength);           // 152
};

// Slot n must lie n pointers into the table, so DrawText at 117 is at byte 936 with 8-byte
// pointers and 468 with 4-byte ones. An operation inserted in the middle shifts all later ones and
// stops the build, with the field name as the message. The check covers position, not the
// function's arguments, so a changed signature needs care on both sides.
#define PIXOVA_SLOT(field, n) static_assert(offsetof(PixovaOps, field) == (n) * sizeof(void*), #field)
PIXOVA_SLOT(GetVersion, 0);
PIXOVA_SLOT(GetDescription, 1);
PIXOVA_SLOT(Query, 2);
PIXOVA_SLOT(Reserved, 3);
// The shared destroy routine calls slot 4 by its position in the common table, so this number is
// fixed by ModuleInterface.h and not by this header.
PIXOVA_SLOT(DeleteModule, 4);
// The module's own operations start here, after the five common slots.
PIXOVA_SLOT(Init, 5);
PIXOVA_SLOT(ClearObjectTables, 6);
PIXOVA_SLOT(DeleteAllObjects, 7);
PIXOVA_SLOT(OpenFont, 8);
PIXOVA_SLOT(Release, 9);
PIXOVA_SLOT(CreateInstance, 10);
PIXOVA_SLOT(DestroyInstance, 11);
PIXOVA_SLOT(ClearSurface, 12);
PIXOVA_SLOT(CopyToSurface, 13);
PIXOVA_SLOT(SetGamma, 14);
PIXOVA_SLOT(SetClipBox, 15);
PIXOVA_SLOT(SetClipRect, 16);
PIXOVA_SLOT(SetOrigin, 17);
PIXOVA_SLOT(LoadFont, 18);
PIXOVA_SLOT(ResetTextAttributes, 19);
PIXOVA_SLOT(SwapSurfaceSize, 20);
PIXOVA_SLOT(CreatePen, 21);
PIXOVA_SLOT(CreateFont, 22);
PIXOVA_SLOT(CreatePixelMapFromTgaFile, 23);
PIXOVA_SLOT(CreatePixelMapFromTga, 24);
PIXOVA_SLOT(SaveTgaToFile, 25);
PIXOVA_SLOT(SaveTga, 26);
PIXOVA_SLOT(SelectObject, 27);
PIXOVA_SLOT(DeleteObject, 28);
PIXOVA_SLOT(GetPixelMapInfo, 29);
PIXOVA_SLOT(DrawPixelmapList, 30);
PIXOVA_SLOT(DrawPixelmap, 31);
PIXOVA_SLOT(ApplyPen, 32);
PIXOVA_SLOT(ApplyFont, 33);
PIXOVA_SLOT(SetColour, 34);
PIXOVA_SLOT(SetColourComponents, 35);
PIXOVA_SLOT(SetAlpha, 36);
PIXOVA_SLOT(SetLineWidth, 37);
PIXOVA_SLOT(SetDashLength, 38);
PIXOVA_SLOT(SetStrokeOption, 39);
PIXOVA_SLOT(SetTextSize, 40);
PIXOVA_SLOT(SetTextBold, 41);
PIXOVA_SLOT(SetTextFlag1, 42);
PIXOVA_SLOT(SetTextFlag2, 43);
PIXOVA_SLOT(SetTextColour, 44);
PIXOVA_SLOT(SetTextColourRgb, 45);
PIXOVA_SLOT(SetEdgeColour, 46);
PIXOVA_SLOT(SetEdgeColourRgb, 47);
PIXOVA_SLOT(SetTextEffect, 48);
PIXOVA_SLOT(SetTextEdgeWeight, 49);
PIXOVA_SLOT(SetTextAngle, 50);
PIXOVA_SLOT(SetTextScale, 51);
PIXOVA_SLOT(GetBitsPerPixel, 52);
PIXOVA_SLOT(GetWidth, 53);
PIXOVA_SLOT(GetHeight, 54);
PIXOVA_SLOT(GetStride, 55);
PIXOVA_SLOT(GetBufferSize, 56);
PIXOVA_SLOT(SetTargetPixelMap, 57);
PIXOVA_SLOT(GetBitmapInfo, 58);
PIXOVA_SLOT(GetOrigin, 59);
PIXOVA_SLOT(GetClipRect, 60);
PIXOVA_SLOT(GetTextWidth, 61);
PIXOVA_SLOT(GetTextHeight, 62);
PIXOVA_SLOT(MeasureWrappedText, 63);
PIXOVA_SLOT(GetDeviceContext, 64);
PIXOVA_SLOT(GetColour, 65);
PIXOVA_SLOT(PointInRect, 66);
PIXOVA_SLOT(SegmentsIntersect, 67);
PIXOVA_SLOT(SegmentIntersectsRect, 68);
PIXOVA_SLOT(LineIntersection, 69);
PIXOVA_SLOT(ClipSegment, 70);
PIXOVA_SLOT(ClipPolygon, 71);
PIXOVA_SLOT(FreePoints, 72);
PIXOVA_SLOT(BlendImage, 73);
PIXOVA_SLOT(DrawPixelLine, 74);
PIXOVA_SLOT(SetPixel, 75);
PIXOVA_SLOT(DrawPixelmapSlice, 76);
PIXOVA_SLOT(DrawPixelmapAt, 77);
PIXOVA_SLOT(DrawPixelmapSliceMirrored, 78);
PIXOVA_SLOT(BlendPixel4, 79);
PIXOVA_SLOT(BlendPixel, 80);
PIXOVA_SLOT(DrawDashedPolylineColour, 81);
PIXOVA_SLOT(DrawDashedPolyline, 82);
PIXOVA_SLOT(DrawThickPolyline16Colour, 83);
PIXOVA_SLOT(DrawThickPolyline16, 84);
PIXOVA_SLOT(DrawThickPolylineColour, 85);
PIXOVA_SLOT(DrawThickPolyline, 86);
PIXOVA_SLOT(DrawCappedPolylineColour, 87);
PIXOVA_SLOT(DrawCappedPolyline, 88);
PIXOVA_SLOT(DrawCappedPolylineBoth, 89);
PIXOVA_SLOT(DrawPixelPolyline16Colour, 90);
PIXOVA_SLOT(DrawPixelPolyline16, 91);
PIXOVA_SLOT(DrawPixelPolylineColour, 92);
PIXOVA_SLOT(DrawPixelPolyline, 93);
PIXOVA_SLOT(FillPolygon16Colour, 94);
PIXOVA_SLOT(FillPolygon16, 95);
PIXOVA_SLOT(FillPolygonColour, 96);
PIXOVA_SLOT(FillPolygon, 97);
PIXOVA_SLOT(StrokePolylineColour, 98);
PIXOVA_SLOT(StrokePolyline, 99);
PIXOVA_SLOT(DrawCrossTicksColour, 100);
PIXOVA_SLOT(DrawCrossTicks, 101);
PIXOVA_SLOT(DrawEllipseInBox, 102);
PIXOVA_SLOT(DrawEllipse, 103);
PIXOVA_SLOT(DrawEllipseInBoxColour, 104);
PIXOVA_SLOT(DrawEllipseColour, 105);
PIXOVA_SLOT(DrawRectangle, 106);
PIXOVA_SLOT(DrawRect, 107);
PIXOVA_SLOT(DrawRoundRectCorners, 108);
PIXOVA_SLOT(DrawRoundRect, 109);
PIXOVA_SLOT(EmptyOperation, 110);
PIXOVA_SLOT(FillPolygonGradient, 111);
PIXOVA_SLOT(FillRectGradient, 112);
PIXOVA_SLOT(FillRoundRectGradientCorners, 113);
PIXOVA_SLOT(FillRoundRectGradient, 114);
PIXOVA_SLOT(FillEllipseGradientInBox, 115);
PIXOVA_SLOT(FillEllipseGradient, 116);
PIXOVA_SLOT(DrawText, 117);
PIXOVA_SLOT(DrawTextAlpha, 118);
PIXOVA_SLOT(DrawTextBoxValues, 119);
PIXOVA_SLOT(DrawTextBox, 120);
PIXOVA_SLOT(DrawTextBoxStyled, 121);
PIXOVA_SLOT(DrawParagraph, 122);
PIXOVA_SLOT(DrawTextWrapped, 123);
PIXOVA_SLOT(TransparentBlt, 124);
PIXOVA_SLOT(BitBltFrom, 125);
PIXOVA_SLOT(StretchBltFrom, 126);
PIXOVA_SLOT(StretchDIBitsFrom, 127);
PIXOVA_SLOT(BitBltTo, 128);
PIXOVA_SLOT(DisplaySurface, 129);
PIXOVA_SLOT(LoadSurface, 130);
PIXOVA_SLOT(GetBuffer, 131);
PIXOVA_SLOT(ReadTgaFile, 132);
PIXOVA_SLOT(ReadPngFile, 133);
PIXOVA_SLOT(ClearRect, 134);
PIXOVA_SLOT(DrawTextSample, 135);
PIXOVA_SLOT(DrawTextTransformed, 136);
PIXOVA_SLOT(DrawTextUnclipped, 137);
PIXOVA_SLOT(DrawTextClipped, 138);
PIXOVA_SLOT(DrawGlyphWithEdge, 139);
PIXOVA_SLOT(DrawGlyph, 140);
PIXOVA_SLOT(DrawTextRotated, 141);
PIXOVA_SLOT(DrawTextRotatedColour, 142);
PIXOVA_SLOT(BeginPath, 143);
PIXOVA_SLOT(AddPathPoints, 144);
PIXOVA_SLOT(TranslatePath, 145);
PIXOVA_SLOT(StrokePath, 146);
PIXOVA_SLOT(StrokePathTest, 147);
PIXOVA_SLOT(StrokePathDashedTest, 148);
PIXOVA_SLOT(DrawPixelmapTransformed, 149);
PIXOVA_SLOT(FillPathTest, 150);
PIXOVA_SLOT(DrawPathCrossTicks, 151);
PIXOVA_SLOT(DrawCrossTick, 152);
#undef PIXOVA_SLOT
// Catches what the offset checks cannot: an operation appended after slot 152 without a check of
// its own. When one is added on purpose, give it a PIXOVA_SLOT line and raise this count.
static_assert(sizeof(PixovaOps) == 153 * sizeof(void*));

// The module is needed twice in a call, once to find the table and once as the first argument, as
// in PixovaOpsOf(m)->SetAlpha(m, 0.5f). The pointer is read without a test, so m must not be null.
inline const PixovaOps* PixovaOpsOf(PixovaModule* m) { return m->ops; }
