// The module object: creation, Init and Release, instances and the operation table.
#include <cstdarg>
#include <cstring>

#include "base/DebugPrint.h"
#include "ceplat/text.h"
#include "pixova_internal.h"

namespace pixova {

// Creates module objects, brings them to a drawable state and tears them down, and fills the
// function table through which callers reach the operations. A new module is only zeroed memory
// with a table pointer; Init must then give it a surface, default attributes and a font. Release
// undoes this and can be repeated, so Init can run again on the same object. The rasterizer, path
// and font caches returned here are built on first use and shared by the modules of the process,
// so drawing through one module touches state another also uses.
SharedState& Shared() {
  static SharedState state;
  return state;
}

void Log(const char16_t* format, ...) {
  char16_t message[1024];
  va_list ap;
  va_start(ap, format);
  // The capacity is counted in char16_t units, 1024, not in bytes.
  ceplat::FormatV(message, sizeof message / sizeof message[0], format, ap);
  va_end(ap);
  // The finished text goes in as an argument, so a percent sign inside it is not read as a format
  // again.
  DebugPrint(u"%s", message);
}

namespace {

// Declared ahead because NewModule needs the table's address, while the table needs functions
// defined further down.
extern const PixovaOps kOps;

// This and the next four functions ignore the module; the parameter is there to fit the table's
// signatures.
uint32_t GetVersion(PixovaModule*) { return 0x30000; }
const char16_t* GetDescription(PixovaModule*) { return u"Anti-Alias rasterizer module for Orvane Korea"; }
int32_t Query(PixovaModule*, int32_t) { return 0; }
int32_t Reserved(PixovaModule*, int32_t value) { return value; }
int32_t EmptyOperation(PixovaModule*) { return 0; }

// Returns null when memory runs out. The object has no surface yet.
PixovaModule* NewModule(uintptr_t createValue) {
  auto* m = new (std::nothrow) PixovaModule;
  if (!m) return nullptr;
  // Init and Release test pointers for null, so they must start as zero. This overwrites whatever
  // the constructor set, so each member must be valid as all zero bytes. The table pointer has to
  // be set afterwards.
  std::memset(static_cast<void*>(m), 0, sizeof *m);
  m->ops = &kOps;
  m->createValue = createValue;
  return m;
}

// Frees what the module holds but not the module itself. Pointers are nulled as they go, which
// makes a second call harmless to them.
int32_t Release(PixovaModule* m) {
  delete m->surface;
  m->surface = nullptr;
  delete m->target;
  m->target = nullptr;
  int32_t result = m->ops->DeleteAllObjects(m);
  if (m->dc || m->dib) {
    // GDI does not delete a bitmap while it is selected into a device context, so the earlier
    // bitmap goes back in before DeleteObject. The leading :: picks the GDI function over this
    // namespace's own SelectObject.
    if (m->dc && m->previousBitmap) ::SelectObject(m->dc, m->previousBitmap);
    if (m->dib) ::DeleteObject(m->dib);
    // Once device objects exist, this result replaces the one from DeleteAllObjects; with a bitmap
    // but no context it is 0.
    result = m->dc ? ::DeleteDC(m->dc) : 0;
    m->dc = nullptr;
    m->dib = nullptr;
    m->previousBitmap = nullptr;
  }
  return result;
}

int32_t Init(PixovaModule* m, const PixovaInitParams* params) {
  // Drops what an earlier Init left. This comes before the null test, so calling Init with null
  // parameters on a live module releases it and returns 0.
  if (m->dc || m->dib || m->surface || m->target) Release(m);
  if (!params) return 0;
  if (!CreateSurface(m, params->width, params->height)) {
    Log(u"{Pixova} surface creation failed (%d x %d)\n", params->width, params->height);
    // Removes whatever CreateSurface had made before it failed.
    Release(m);
    return 0;
  }
  m->lineWidth = 1.0f;
  m->dashLength = 2;
  m->colour = PixovaColour{0.5f, 0.5f, 0.5f, 1.0f};
  // Set directly as well as through the setters below, so these colours hold even when the font
  // fails to open and the setters are not reached.
  m->textColour = PixovaColour{0.0f, 0.0f, 0.0f, 1.0f};
  m->edgeColour = PixovaColour{1.0f, 1.0f, 1.0f, 1.0f};
  m->originX = 0;
  m->originY = 0;
  SetGamma(m, 0.4f);
  // Only receives SetClipRect's output; its value is not used. The clip rectangle starts out as
  // the whole surface.
  PixovaRect old;
  SetClipRect(m, &old, PixovaRect{0, 0, params->width, params->height});
  ClearSurface(m);
  ClearObjectTables(m);
  // A font failure returns 0 but keeps the surface; the next Init or Release frees it.
  if (!OpenFont(m, 0, params->fontPath)) {
    Log(u"{Pixova}폰트 초기화 실패. \n");
    return 0;
  }
  // Text defaults are applied only once a font is open.
  SetTextBold(m, 0);
  SetTextFlag1(m, 0);
  SetTextFlag2(m, 0);
  SetTextSize(m, 10);
  SetTextEffect(m, PIXOVA_EFFECT_OUTLINE);
  SetTextEdgeWeight(m, 1);
  SetTextColourRgb(m, 0x000000);
  SetEdgeColourRgb(m, 0xFFFFFF);
  m->hinting = 0;
  m->kerning = 1;
  m->flipY = 1;
  return 1;
}

// Bit 0 of `flags` decides whether the memory goes too: 1 frees the object, 0 or 2 only releases
// its contents. After freeing, the returned pointer is just the old address and must not be
// dereferenced.
PixovaModule* DeleteModule(PixovaModule* m, uint32_t flags) {
  Release(m);
  if (flags & 1) delete m;
  return m;
}

// The new module inherits nothing from the calling one; its create value is 0 and it needs its own
// Init.
PixovaModule* CreateInstance(PixovaModule*) { return NewModule(0); }

int32_t DestroyInstance(PixovaModule*, PixovaModule* other) {
  if (!other) return 0;
  // Goes through the other module's own table. DeleteModule calls Release once more, which then
  // finds the pointers already null.
  other->ops->Release(other);
  other->ops->DeleteModule(other, 1);
  return 1;
}

// Starts from a zeroed table, so an operation left out here is a null pointer that crashes when
// called. Fields are set by name, so their order in the struct does not matter here. A new
// operation needs its field, its declaration and a line below.
constexpr PixovaOps MakeOps() {
  PixovaOps ops{};
  ops.GetVersion = GetVersion;
  ops.GetDescription = GetDescription;
  ops.Query = Query;
  ops.Reserved = Reserved;
  // DeleteModule, Release and DeleteAllObjects are also called through the table by this file, so
  // these entries must stay filled.
  ops.DeleteModule = DeleteModule;
  ops.Init = Init;
  ops.ClearObjectTables = ClearObjectTables;
  ops.DeleteAllObjects = DeleteAllObjects;
  ops.OpenFont = OpenFont;
  ops.Release = Release;
  ops.CreateInstance = CreateInstance;
  ops.DestroyInstance = DestroyInstance;
  ops.ClearSurface = ClearSurface;
  ops.CopyToSurface = CopyToSurface;
  ops.SetGamma = SetGamma;
  ops.SetClipBox = SetClipBox;
  ops.SetClipRect = SetClipRect;
  ops.SetOrigin = SetOrigin;
  ops.LoadFont = LoadFont;
  ops.ResetTextAttributes = ResetTextAttributes;
  ops.SwapSurfaceSize = SwapSurfaceSize;
  ops.CreatePen = CreatePen;
  ops.CreateFont = CreateFont;
  ops.CreatePixelMapFromTgaFile = CreatePixelMapFromTgaFile;
  ops.CreatePixelMapFromTga = CreatePixelMapFromTga;
  // SaveTgaToFile writes to an open file and leaves it open; SaveTga opens and closes its own.
  ops.SaveTgaToFile = SaveTgaToFile;
  ops.SaveTga = SaveTga;
  ops.SelectObject = SelectObject;
  ops.DeleteObject = DeleteObject;
  ops.GetPixelMapInfo = GetPixelMapInfo;
  ops.DrawPixelmapList = DrawPixelmapList;
  ops.DrawPixelmap = DrawPixelmap;
  ops.ApplyPen = ApplyPen;
  ops.ApplyFont = ApplyFont;
  ops.SetColour = SetColour;
  ops.SetColourComponents = SetColourComponents;
  ops.SetAlpha = SetAlpha;
  ops.SetLineWidth = SetLineWidth;
  ops.SetDashLength = SetDashLength;
  ops.SetStrokeOption = SetStrokeOption;
  ops.SetTextSize = SetTextSize;
  ops.SetTextBold = SetTextBold;
  ops.SetTextFlag1 = SetTextFlag1;
  ops.SetTextFlag2 = SetTextFlag2;
  ops.SetTextColour = SetTextColour;
  ops.SetTextColourRgb = SetTextColourRgb;
  ops.SetEdgeColour = SetEdgeColour;
  ops.SetEdgeColourRgb = SetEdgeColourRgb;
  ops.SetTextEffect = SetTextEffect;
  ops.SetTextEdgeWeight = SetTextEdgeWeight;
  ops.SetTextAngle = SetTextAngle;
  ops.SetTextScale = SetTextScale;
  ops.GetBitsPerPixel = GetBitsPerPixel;
  ops.GetWidth = GetWidth;
  ops.GetHeight = GetHeight;
  ops.GetStride = GetStride;
  ops.GetBufferSize = GetBufferSize;
  ops.SetTargetPixelMap = SetTargetPixelMap;
  ops.GetBitmapInfo = GetBitmapInfo;
  ops.GetOrigin = GetOrigin;
  ops.GetClipRect = GetClipRect;
  ops.GetDeviceContext = GetDeviceContext;
  ops.GetColour = GetColour;
  ops.BlendImage = BlendImage;
  ops.DrawPixelmapSlice = DrawPixelmapSlice;
  ops.DrawPixelmapAt = DrawPixelmapAt;
  ops.DrawPixelmapSliceMirrored = DrawPixelmapSliceMirrored;
  ops.BlendPixel4 = BlendPixel4;
  ops.BlendPixel = BlendPixel;
  ops.EmptyOperation = EmptyOperation;
  ops.TransparentBlt = TransparentBlt;
  ops.BitBltFrom = BitBltFrom;
  ops.StretchBltFrom = StretchBltFrom;
  ops.StretchDIBitsFrom = StretchDIBitsFrom;
  ops.BitBltTo = BitBltTo;
  ops.DisplaySurface = DisplaySurface;
  ops.LoadSurface = LoadSurface;
  ops.GetBuffer = GetBuffer;
  // The pixels it hands out must be freed with delete[].
  ops.ReadTgaFile = ReadTgaFile;
  ops.ReadPngFile = ReadPngFile;
  ops.ClearRect = ClearRect;
  ops.DrawPixelmapTransformed = DrawPixelmapTransformed;
  ops.GetTextWidth = GetTextWidth;
  ops.GetTextHeight = GetTextHeight;
  ops.MeasureWrappedText = MeasureWrappedText;
  ops.PointInRect = PointInRect;
  ops.SegmentsIntersect = SegmentsIntersect;
  ops.SegmentIntersectsRect = SegmentIntersectsRect;
  ops.LineIntersection = LineIntersection;
  ops.ClipSegment = ClipSegment;
  ops.ClipPolygon = ClipPolygon;
  ops.FreePoints = FreePoints;
  ops.DrawPixelLine = DrawPixelLine;
  ops.SetPixel = SetPixel;
  ops.DrawDashedPolylineColour = DrawDashedPolylineColour;
  ops.DrawDashedPolyline = DrawDashedPolyline;
  ops.DrawThickPolyline16Colour = DrawThickPolyline16Colour;
  ops.DrawThickPolyline16 = DrawThickPolyline16;
  ops.DrawThickPolylineColour = DrawThickPolylineColour;
  ops.DrawThickPolyline = DrawThickPolyline;
  ops.DrawCappedPolylineColour = DrawCappedPolylineColour;
  ops.DrawCappedPolyline = DrawCappedPolyline;
  ops.DrawCappedPolylineBoth = DrawCappedPolylineBoth;
  ops.DrawPixelPolyline16Colour = DrawPixelPolyline16Colour;
  ops.DrawPixelPolyline16 = DrawPixelPolyline16;
  ops.DrawPixelPolylineColour = DrawPixelPolylineColour;
  ops.DrawPixelPolyline = DrawPixelPolyline;
  ops.FillPolygon16Colour = FillPolygon16Colour;
  ops.FillPolygon16 = FillPolygon16;
  ops.FillPolygonColour = FillPolygonColour;
  ops.FillPolygon = FillPolygon;
  ops.StrokePolylineColour = StrokePolylineColour;
  ops.StrokePolyline = StrokePolyline;
  ops.DrawCrossTicksColour = DrawCrossTicksColour;
  ops.DrawCrossTicks = DrawCrossTicks;
  ops.DrawEllipseInBox = DrawEllipseInBox;
  ops.DrawEllipse = DrawEllipse;
  ops.DrawEllipseInBoxColour = DrawEllipseInBoxColour;
  ops.DrawEllipseColour = DrawEllipseColour;
  ops.DrawRoundRectCorners = DrawRoundRectCorners;
  ops.DrawRoundRect = DrawRoundRect;
  ops.FillPolygonGradient = FillPolygonGradient;
  ops.FillRectGradient = FillRectGradient;
  ops.FillRoundRectGradientCorners = FillRoundRectGradientCorners;
  ops.FillRoundRectGradient = FillRoundRectGradient;
  ops.FillEllipseGradientInBox = FillEllipseGradientInBox;
  ops.FillEllipseGradient = FillEllipseGradient;
  ops.DrawText = DrawText;
  ops.DrawTextAlpha = DrawTextAlpha;
  ops.DrawTextBoxValues = DrawTextBoxValues;
  ops.DrawTextBox = DrawTextBox;
  ops.DrawTextBoxStyled = DrawTextBoxStyled;
  ops.DrawParagraph = DrawParagraph;
  ops.DrawTextWrapped = DrawTextWrapped;
  ops.DrawTextSample = DrawTextSample;
  ops.DrawTextTransformed = DrawTextTransformed;
  ops.DrawTextUnclipped = DrawTextUnclipped;
  ops.DrawTextClipped = DrawTextClipped;
  ops.DrawGlyphWithEdge = DrawGlyphWithEdge;
  ops.DrawGlyph = DrawGlyph;
  ops.DrawTextRotated = DrawTextRotated;
  ops.DrawTextRotatedColour = DrawTextRotatedColour;
  ops.BeginPath = BeginPath;
  ops.AddPathPoints = AddPathPoints;
  ops.TranslatePath = TranslatePath;
  ops.StrokePath = StrokePath;
  ops.StrokePathTest = StrokePathTest;
  ops.StrokePathDashedTest = StrokePathDashedTest;
  ops.FillPathTest = FillPathTest;
  ops.DrawPathCrossTicks = DrawPathCrossTicks;
  ops.DrawCrossTick = DrawCrossTick;
  // Two entries share one body, so a change to DrawRect affects both.
  ops.DrawRectangle = DrawRect;
  ops.DrawRect = DrawRect;
  return ops;
}

// One read-only table serves every module made by NewModule. As MakeOps is constexpr, it can be
// filled at compile time and be ready before other files' run-time initialisers.
const PixovaOps kOps = MakeOps();

}  // namespace
}  // namespace pixova

// The host gets an untyped pointer, null when out of memory, and must call Init through its table
// before drawing.
MMODULE_EXPORT void* mModuleCreate(uintptr_t createValue) { return pixova::NewModule(createValue); }

// Accepts null. Flag 1 makes DeleteModule release the contents and then free the object, so the
// host need not call Release first.
MMODULE_EXPORT void mModuleDestroy(void* object) {
  if (!object) return;
  auto* m = static_cast<PixovaModule*>(object);
  m->ops->DeleteModule(m, 1);
}
