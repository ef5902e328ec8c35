/*
 * Picks two bold font heights by exact screen size, creates the fonts through a filled LOGFONTW,
 * and deletes them with the UiFonts object that holds them.
 */
#include "app/UiFonts.h"

#include <cstring>

#include "ceplat/Text.h"
#include "ui/FrameServices.h"

UiFonts* g_pUiFonts = nullptr;

HFONT CreateUiFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                   BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                   BYTE pitchAndFamily, const char16_t* face) {
  LOGFONTW lf;
  // Zeroed first, so a null face leaves an empty name instead of stack garbage.
  std::memset(&lf, 0, sizeof lf);
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = italic;
  lf.lfUnderline = underline;
  lf.lfStrikeOut = strikeOut;
  lf.lfCharSet = charSet;
  lf.lfOutPrecision = outPrecision;
  lf.lfClipPrecision = clipPrecision;
  lf.lfQuality = quality;
  lf.lfPitchAndFamily = pitchAndFamily;
  if (face) ceplat::CopyText(lf.lfFaceName, 32, face);
  return CreateFontIndirectW(&lf);
}

// No control may still use the fonts here; handles left null by an unlisted screen size are
// skipped.
UiFonts::~UiFonts() {
  if (normal) DeleteObject(normal);
  if (large) DeleteObject(large);
}

void UiFonts::Create() {
  struct Row {
    int w, h, normal, large;
  };
  static const Row kRows[] = {
      {480, 800, 24, 36}, {480, 640, 18, 24}, {800, 600, 16, 32},
      {320, 240, 14, 16}, {320, 320, 14, 16}, {240, 320, 14, 16},
  };
  // Both sides must match, so g_ScreenWidth and g_ScreenHeight have to be set beforehand: 480 x
  // 800 gives heights 24 and 36, but 800 x 480 matches no row.
  for (const Row& r : kRows) {
    if (r.w == g_ScreenWidth && r.h == g_ScreenHeight) {
      normal = CreateUiFont(r.normal, 0, 0, 0, 700, 0, 0, 0, 1, 0, 0, 0, 0, u"Quellant_GTB");
      large = CreateUiFont(r.large, 0, 0, 0, 700, 0, 0, 0, 1, 0, 0, 0, 0, u"Quellant_GTB");
      return;
    }
  }
}
