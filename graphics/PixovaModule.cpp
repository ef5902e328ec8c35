// The module object: creation, Init and Release, instances and the operation table.
#include <cstdarg>
#include <cstring>

#include "base/DebugPrint.h"
#include "ceplat/Text.h"
#include "graphics/PixovaInternal.h"

namespace pixova {

// Creates, initialises and tears down module objects, and gives each one the table through which
// callers reach the drawing operations. A new object is only zeroed memory with that table
// attached; Init then builds its surface, opens the font and sets the default drawing state.
// Release gives the surface, objects and device context back but keeps the object, so Init can run
// on it again, while DeleteModule releases and can also free it. The rasterizer, font engines and
// text coverage belong to the process instead: they are built on the first call of Shared, and
// modules use the same copy, so one module's font or engine settings reach the others.
SharedState& Shared() {
  static SharedState state;
  return state;
}

// The text is formatted here first and then passed on as an argument to "%s", so a percent sign in
// the finished message is not read as a format again. The capacity given to FormatV counts
// characters (1024), not bytes (2048).
void Log(const char16_t* format, ...) {
  char16_t message[1024];
  va_list ap;
  va_start(ap, format);
  ceplat::FormatV(message, sizeof message / sizeof message[0], format, ap);
  va_end(ap);
  DebugPrint(u"%s", message);
}

namespace {

// Declared ahead of its definition because NewModule needs the table's address, while the table
// itself names functions defined further down.
extern const PixovaOps kOps;

uint32_t GetVersion(PixovaModule*) { return 0x30000; }
const char16_t* GetDescription(PixovaModule*) { return u"Anti-Alias rasterizer module for Orvane Korea"; }
int32_t Query(PixovaModule*, int32_t) { return 0; }
int32_t Reserved(PixovaModule*, int32_t value) { return value; }
int32_t EmptyOperation(PixovaModule*) { return 0; }

// Returns null when memory runs out. The object has no surface or device context until Init
// succeeds.
PixovaModule* NewModule(uintptr_t createValue) {
  auto* m = new (std::nothrow) PixovaModule;
  if (!m) return nullptr;
  // The clear must come before the two assignments below, which it would otherwise wipe. The null
  // pointers it leaves are what Init and Release test to tell a fresh module from one in use.
  std::memset(static_cast<void*>(m), 0, sizeof *m);
  m->ops = &kOps;
  m->createValue = createValue;
  return m;
}

// Can run repeatedly: the pointers are nulled as they are freed, so a second call comes down to
// another DeleteAllObjects. The result is that of DeleteAllObjects when there was no device
// context or DIB, otherwise that of DeleteDC, or 0 when only the DIB existed.
int32_t Release(PixovaModule* m) {
  delete m->surface;
  m->surface = nullptr;
  delete m->target;
  m->target = nullptr;
  int32_t result = m->ops->DeleteAllObjects(m);
  if (m->dc || m->dib) {
    // GDI does not delete a bitmap while it is selected into a device context, so the earlier
    // bitmap goes back in before the DIB is deleted. The leading :: picks the Windows functions
    // over the pixova operations of the same names.
    if (m->dc && m->previousBitmap) ::SelectObject(m->dc, m->previousBitmap);
    if (m->dib) ::DeleteObject(m->dib);
    result = m->dc ? ::DeleteDC(m->dc) : 0;
    m->dc = nullptr;
    m->dib = nullptr;
    m->previousBitmap = nullptr;
  }
  return result;
}

// Returns 1 on success and 0 on failure.
int32_t Init(PixovaModule* m, const PixovaInitParams* params) {
  // A repeated Init starts by freeing what the last one built. This comes before the check of
  // params, so a call with null params still drops the old surface.
  if (m->dc || m->dib || m->surface || m->target) Release(m);
  if (!params) return 0;
  if (!CreateSurface(m, params->width, params->height)) {
    Log(u"{Pixova} surface creation failed (%d x %d)\n", params->width, params->height);
    // Frees whatever part of the surface was already set up before the failure.
    Release(m);
    return 0;
  }
  // The values from here to the font are in place even if OpenFont fails; the text setters after
  // it run only on success.
  m->lineWidth = 1.0f;
  m->dashLength = 2;
  m->colour = PixovaColour{0.5f, 0.5f, 0.5f, 1.0f};
  m->textColour = PixovaColour{0.0f, 0.0f, 0.0f, 1.0f};
  m->edgeColour = PixovaColour{1.0f, 1.0f, 1.0f, 1.0f};
  m->originX = 0;
  m->originY = 0;
  SetGamma(m, 0.4f);
  PixovaRect old;
  // The clip starts as the whole surface, for example {0, 0, 800, 600} for 800 x 600. The
  // rectangle written to old is not used.
  SetClipRect(m, &old, PixovaRect{0, 0, params->width, params->height});
  ClearSurface(m);
  ClearObjectTables(m);
  // On failure the surface stays allocated, until the next Init or Release frees it.
  if (!OpenFont(m, 0, params->fontPath)) {
    Log(u"{Pixova}폰트 초기화 실패. \n");
    return 0;
  }
  SetTextBold(m, 0);
  SetTextFlag1(m, 0);
  SetTextFlag2(m, 0);
  SetTextSize(m, 10);
  SetTextEffect(m, PIXOVA_EFFECT_OUTLINE);
  SetTextEdgeWeight(m, 1);
  SetTextColourRgb(m, 0x000000);
  SetEdgeColourRgb(m, 0xFFFFFF);
  // Kept per module, whereas the font engines are shared; PrepareFontEngines applies hinting and
  // flip-y to the engines for text operations.
  m->hinting = 0;
  m->kerning = 1;
  m->flipY = 1;
  return 1;
}

// Bit 0 of flags decides whether the object itself is freed. When it is set, the returned pointer
// no longer refers to a live object and must not be dereferenced.
PixovaModule* DeleteModule(PixovaModule* m, uint32_t flags) {
  Release(m);
  if (flags & 1) delete m;
  return m;
}

// The calling module passes nothing on: the new one starts zeroed, with a create value of 0, and
// needs its own Init.
PixovaModule* CreateInstance(PixovaModule*) { return NewModule(0); }

// Works through the other module's own table and returns 0 for null. DeleteModule releases once
// more, which by then finds the pointers null.
int32_t DestroyInstance(PixovaModule*, PixovaModule* other) {
  if (!other) return 0;
  other->ops->Release(other);
  other->ops->DeleteModule(other, 1);
  return 1;
}

// One constant table serves all modules made here. C++ wants the designators in the order
// PixovaOps declares its members, so a new entry must go in at the matching place. DrawRectangle
// and DrawRect lead to the same function.
const PixovaOps kOps = {
    .GetVersion = GetVersion,
    .GetDescription = GetDescription,
    .Query = Query,
    .Reserved = Reserved,
    .DeleteModule = DeleteModule,
    .Init = Init,
    .ClearObjectTables = ClearObjectTables,
    .DeleteAllObjects = DeleteAllObjects,
    .OpenFont = OpenFont,
    .Release = Release,
    .CreateInstance = CreateInstance,
    .DestroyInstance = DestroyInstance,
    .ClearSurface = ClearSurface,
    .CopyToSurface = CopyToSurface,
    .SetGamma = SetGamma,
    .SetClipBox = SetClipBox,
    .SetClipRect = SetClipRect,
    .SetOrigin = SetOrigin,
    .LoadFont = LoadFont,
    .ResetTextAttributes = ResetTextAttributes,
    .SwapSurfaceSize = SwapSurfaceSize,
    .CreatePen = CreatePen,
    .CreateFont = CreateFont,
    .CreatePixelMapFromTgaFile = CreatePixelMapFromTgaFile,
    .CreatePixelMapFromTga = CreatePixelMapFromTga,
    .SaveTgaToFile = SaveTgaToFile,
    .SaveTga = SaveTga,
    .SelectObject = SelectObject,
    .DeleteObject = DeleteObject,
    .GetPixelMapInfo = GetPixelMapInfo,
    .DrawPixelmapList = DrawPixelmapList,
    .DrawPixelmap = DrawPixelmap,
    .ApplyPen = ApplyPen,
    .ApplyFont = ApplyFont,
    .SetColour = SetColour,
    .SetColourComponents = SetColourComponents,
    .SetAlpha = SetAlpha,
    .SetLineWidth = SetLineWidth,
    .SetDashLength = SetDashLength,
    .SetStrokeOption = SetStrokeOption,
    .SetTextSize = SetTextSize,
    .SetTextBold = SetTextBold,
    .SetTextFlag1 = SetTextFlag1,
    .SetTextFlag2 = SetTextFlag2,
    .SetTextColour = SetTextColour,
    .SetTextColourRgb = SetTextColourRgb,
    .SetEdgeColour = SetEdgeColour,
    .SetEdgeColourRgb = SetEdgeColourRgb,
    .SetTextEffect = SetTextEffect,
    .SetTextEdgeWeight = SetTextEdgeWeight,
    .SetTextAngle = SetTextAngle,
    .SetTextScale = SetTextScale,
    .GetBitsPerPixel = GetBitsPerPixel,
    .GetWidth = GetWidth,
    .GetHeight = GetHeight,
    .GetStride = GetStride,
    .GetBufferSize = GetBufferSize,
    .SetTargetPixelMap = SetTargetPixelMap,
    .GetBitmapInfo = GetBitmapInfo,
    .GetOrigin = GetOrigin,
    .GetClipRect = GetClipRect,
    .GetTextWidth = GetTextWidth,
    .GetTextHeight = GetTextHeight,
    .MeasureWrappedText = MeasureWrappedText,
    .GetDeviceContext = GetDeviceContext,
    .GetColour = GetColour,
    .PointInRect = PointInRect,
    .SegmentsIntersect = SegmentsIntersect,
    .SegmentIntersectsRect = SegmentIntersectsRect,
    .LineIntersection = LineIntersection,
    .ClipSegment = ClipSegment,
    .ClipPolygon = ClipPolygon,
    .FreePoints = FreePoints,
    .BlendImage = BlendImage,
    .DrawPixelLine = DrawPixelLine,
    .SetPixel = SetPixel,
    .DrawPixelmapSlice = DrawPixelmapSlice,
    .DrawPixelmapAt = DrawPixelmapAt,
    .DrawPixelmapSliceMirrored = DrawPixelmapSliceMirrored,
    .BlendPixel4 = BlendPixel4,
    .BlendPixel = BlendPixel,
    .DrawDashedPolylineColour = DrawDashedPolylineColour,
    .DrawDashedPolyline = DrawDashedPolyline,
    .DrawThickPolyline16Colour = DrawThickPolyline16Colour,
    .DrawThickPolyline16 = DrawThickPolyline16,
    .DrawThickPolylineColour = DrawThickPolylineColour,
    .DrawThickPolyline = DrawThickPolyline,
    .DrawCappedPolylineColour = DrawCappedPolylineColour,
    .DrawCappedPolyline = DrawCappedPolyline,
    .DrawCappedPolylineBoth = DrawCappedPolylineBoth,
    .DrawPixelPolyline16Colour = DrawPixelPolyline16Colour,
    .DrawPixelPolyline16 = DrawPixelPolyline16,
    .DrawPixelPolylineColour = DrawPixelPolylineColour,
    .DrawPixelPolyline = DrawPixelPolyline,
    .FillPolygon16Colour = FillPolygon16Colour,
    .FillPolygon16 = FillPolygon16,
    .FillPolygonColour = FillPolygonColour,
    .FillPolygon = FillPolygon,
    .StrokePolylineColour = StrokePolylineColour,
    .StrokePolyline = StrokePolyline,
    .DrawCrossTicksColour = DrawCrossTicksColour,
    .DrawCrossTicks = DrawCrossTicks,
    .DrawEllipseInBox = DrawEllipseInBox,
    .DrawEllipse = DrawEllipse,
    .DrawEllipseInBoxColour = DrawEllipseInBoxColour,
    .DrawEllipseColour = DrawEllipseColour,
    .DrawRectangle = DrawRect,
    .DrawRect = DrawRect,
    .DrawRoundRectCorners = DrawRoundRectCorners,
    .DrawRoundRect = DrawRoundRect,
    .EmptyOperation = EmptyOperation,
    .FillPolygonGradient = FillPolygonGradient,
    .FillRectGradient = FillRectGradient,
    .FillRoundRectGradientCorners = FillRoundRectGradientCorners,
    .FillRoundRectGradient = FillRoundRectGradient,
    .FillEllipseGradientInBox = FillEllipseGradientInBox,
    .FillEllipseGradient = FillEllipseGradient,
    .DrawText = DrawText,
    .DrawTextAlpha = DrawTextAlpha,
    .DrawTextBoxValues = DrawTextBoxValues,
    .DrawTextBox = DrawTextBox,
    .DrawTextBoxStyled = DrawTextBoxStyled,
    .DrawParagraph = DrawParagraph,
    .DrawTextWrapped = DrawTextWrapped,
    .TransparentBlt = TransparentBlt,
    .BitBltFrom = BitBltFrom,
    .StretchBltFrom = StretchBltFrom,
    .StretchDIBitsFrom = StretchDIBitsFrom,
    .BitBltTo = BitBltTo,
    .DisplaySurface = DisplaySurface,
    .LoadSurface = LoadSurface,
    .GetBuffer = GetBuffer,
    .ReadTgaFile = ReadTgaFile,
    .ReadPngFile = ReadPngFile,
    .ClearRect = ClearRect,
    .DrawTextSample = DrawTextSample,
    .DrawTextTransformed = DrawTextTransformed,
    .DrawTextUnclipped = DrawTextUnclipped,
    .DrawTextClipped = DrawTextClipped,
    .DrawGlyphWithEdge = DrawGlyphWithEdge,
    .DrawGlyph = DrawGlyph,
    .DrawTextRotated = DrawTextRotated,
    .DrawTextRotatedColour = DrawTextRotatedColour,
    .BeginPath = BeginPath,
    .AddPathPoints = AddPathPoints,
    .TranslatePath = TranslatePath,
    .StrokePath = StrokePath,
    .StrokePathTest = StrokePathTest,
    .StrokePathDashedTest = StrokePathDashedTest,
    .DrawPixelmapTransformed = DrawPixelmapTransformed,
    .FillPathTest = FillPathTest,
    .DrawPathCrossTicks = DrawPathCrossTicks,
    .DrawCrossTick = DrawCrossTick,
};

}  // namespace
}  // namespace pixova

// The caller gets an opaque pointer, null when allocation fails, and gives it back to
// mModuleDestroy.
MMODULE_EXPORT void* mModuleCreate(uintptr_t createValue) { return pixova::NewModule(createValue); }

MMODULE_EXPORT void mModuleDestroy(void* object) {
  if (!object) return;
  auto* m = static_cast<PixovaModule*>(object);
  // DeleteModule runs Release itself, so the caller need not release first; the 1 makes it free
  // the object too.
  m->ops->DeleteModule(m, 1);
}

MMODULE_CHECK_EXPORTS();
