// The two UI fonts that text-entry screens give their edit controls.
#pragma once
#include "ceplat/Gdi.h"

struct UiFonts {
  HFONT normal = nullptr;
  HFONT large = nullptr;
  ~UiFonts();
  // Fills both fonts by screen size; sizes without a row get none.
  void Create();
};

// A font with the given fields (face at most 32 characters) or null.
HFONT CreateUiFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                   BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                   BYTE pitchAndFamily, const char16_t* face);

extern UiFonts* g_pUiFonts;
