// The map display module Mirel.so as the program runs it, for the theme style and
// symbol file targets: Tessel.so with the sample map and PixovaU.so with a 480 x 272
// surface are set up once; each input is written as one of the display's files, then
// the display is initialised, a small view is made and drawn turned and with adjusted
// theme colours, and the display exits.
#pragma once
#include <vector>

#include "fuzz/MapFuzzSupport.h"
#include "include/MirelApi.h"
#include "include/PixovaApi.h"
#include "include/TesselApi.h"

namespace dispfuzz {

inline constexpr int32_t kWidth = 480;
inline constexpr int32_t kHeight = 272;
inline constexpr int32_t kViewWidth = 160;
inline constexpr int32_t kViewHeight = 96;

struct Modules {
  mModule* tessel = nullptr;
  mModule* pixova = nullptr;
  mModule* mirel = nullptr;
  ModuleInterface* disp = nullptr;
  const DispOps* ops = nullptr;
  MapRect bounds{};
};

inline Modules& Get() {
  static Modules m;
  return m;
}

// `data`: the sample files the display reads besides the input.
inline void SetUp(std::initializer_list<const char*> data) {
  mapfuzz::SetUp({"Tessel.so", "PixovaU.so", "Mirel.so"}, data);
  Modules& m = Get();
  m.tessel = mapfuzz::Load(u"\\Tovira\\Tessel.dll");
  m.pixova = mapfuzz::Load(u"\\Tovira\\PixovaU.dll");
  m.mirel = mapfuzz::Load(u"\\Tovira\\Mirel.dll");
  ModuleInterface* dal = m.tessel->interface;
  DalOpenParams open{};
  open.archivePath = u"\\Data\\Korea.vma";
  open.keptFlag = 1;
  open.limit = 0x200000;
  if (DalTable(dal)->Open(dal, &open) != 1) abort();
  DalTable(dal)->GetMapBounds(dal, &m.bounds);
  PixovaModule* pixova = reinterpret_cast<PixovaModule*>(m.pixova->interface);
  PixovaInitParams params{24, kWidth, kHeight, 24, nullptr, u"\\Data\\font\\Quellant_GTB.ttf"};
  if (pixova->ops->Init(pixova, &params) != 1) abort();
  m.disp = m.mirel->interface;
  m.ops = DispTable(m.disp);
}

// Initialises the display over the files under Data, draws, exits.
inline void Run() {
  Modules& m = Get();
  DispInitParams p{};
  p.blockSize = sizeof(DispInitParams);
  p.resX = kWidth;
  p.resY = kHeight;
  p.dimX = kWidth / 8;
  p.dimY = kHeight / 8;
  p.fontAdjust = 2;
  p.levelCount = 12;
  p.themePath = u"\\Data\\MapThemeStyle.bin";
  p.dalModule = m.tessel;
  p.pixovaModule = m.pixova;
  if (m.ops->Init(m.disp, &p) != 1) {
    m.ops->Exit(m.disp);
    return;
  }
  // The sample map at the Sinsa-dong community centre: every layer class and a POI with
  // its text symbol lie in the view (the map's own centre holds no parcel).
  const int32_t cx = 45728100, cy = 13504968;
  static std::vector<uint8_t> target(kWidth * 3 * kHeight);
  // A small view keeps each input quick; it still draws every class near the centre.
  if (m.ops->CreateView(m.disp, 0, 0, kViewWidth, kViewHeight, cx, cy, 11) == 1) {
    m.ops->SetCarPosition(m.disp, cx, cy, 30, 0, -1, 0);
    m.ops->SetThemeOption(m.disp, 1, 0);
    m.ops->GetThemeOption(m.disp, 0, 0);
    m.ops->AdjustThemeColours(m.disp, 2, -1);
    m.ops->SetRotation(m.disp, 45, 0);
    m.ops->Render(m.disp, 1, target.data());
  }
  m.ops->Exit(m.disp);
}

}  // namespace dispfuzz
