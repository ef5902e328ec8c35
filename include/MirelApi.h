// The map display module Mirel: its init block, its shared map information record and
// its table of 65 operations.
//
// Mirel.so exports mModuleCreate and mModuleDestroy only. The module object's first
// word points to DispOps; every operation takes the module object first. Operations on
// the map view answer 0 (or do nothing) before CreateView made one.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ceplat/Gdi.h"
#include "include/MapTypes.h"
#include "include/ModuleInterface.h"
#include "include/PixovaApi.h"
#include "include/TesselApi.h"

class ViewTransform;

// The block with which the program initialises the display (field order is fixed;
// pointer and handle fields are pointer-sized, blockSize = sizeof(DispInitParams)).
struct DispInitParams {
  uint32_t blockSize;         // size of the block in bytes (not read)
  int32_t (*callback)();      // a function of the program (not read)
  uint32_t reserved;          // 0 (not read)
  int32_t resX;               // screen width in pixels (required)
  int32_t resY;               // screen height in pixels (required)
  int32_t dimX;               // screen width in millimetres (with dimY: the level table's pixels per metre)
  int32_t dimY;               // screen height in millimetres
  int32_t fontAdjust;         // font size adjustment of the theme style
  HWND window;                // main frame window (kept by the device)
  uint16_t levelCount;        // display levels; 0 = 12, above 12 = 12
  const uint8_t* dalLevels;   // one parcel data level per display level (first = level 1); null = defaults
  const int32_t* scales;      // one scale per display level (first = level 1); null = defaults
  const char16_t* themePath;  // theme style file; its folder holds the symbol file
  const void* dalModule;      // record whose first word is the Tessel module object (required)
  const void* pixovaModule;   // record whose first word is the PixovaU module object
};

// The map information record shared by the display's objects.
struct DispInfo {
  uint16_t levelCount;
  int32_t resX;
  int32_t resY;
  uint8_t switch1;      // display switch 1 (1 at creation)
  uint8_t switch2;      // display switch 2: labels (1 at creation)
  uint8_t symbolFrame;  // set by nothing; read as the car symbol's frame
  uint8_t switch3;      // display switch 3: route (1 at creation)
  uint8_t coordSize;    // coordinate size of the map archive (4)
  MapRect mapBounds;    // left = minimum x, top = minimum y, right = maximum x, bottom = maximum y
  uint32_t headerValue;
  ModuleInterface* dal;
  PixovaModule* pixova;
  ViewTransform* transform;  // the map view's transform, null before a view exists
  uint32_t spare[8];
};

// Four int32: left, top, right, bottom.
struct DispRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// Slot comments: arguments after the module object, then "-> result".
struct DispOps {
  ModuleInterfaceOps common;  // 0 version 0x10000, 1 description, 2 query (0), 3 reserved, 4 delete
  int32_t (*Init)(ModuleInterface* self, const DispInitParams* params);              // 5  1 / 0
  void (*Exit)(ModuleInterface* self);                                               // 6
  uint8_t (*IsDirty)(ModuleInterface* self);                                         // 7
  uint8_t (*IsInitialised)(ModuleInterface* self);                                   // 8
  void (*SetCarTarget)(ModuleInterface* self, int32_t x, int32_t y);                 // 9
  void (*SetCarKind)(ModuleInterface* self, int16_t kind);                           // 10
  void (*LoadThemeStyle)(ModuleInterface* self, const char16_t* path);               // 11
  uint8_t (*DropParcel)(ModuleInterface* self, ParcelId id);                         // 12
  uint8_t (*ClearParcels)(ModuleInterface* self, int32_t unused1, int32_t unused2);  // 13
  int32_t (*CreateView)(ModuleInterface* self, int32_t x, int32_t y, int32_t width, int32_t height, int32_t centreX,
                        int32_t centreY, int16_t level);                                            // 14 1
  void (*SetViewRect)(ModuleInterface* self, int32_t x, int32_t y, int32_t width, int32_t height);  // 15
  void (*SwapViewSize)(ModuleInterface* self, uint8_t swap);                                        // 16
  int32_t (*GetViewRect)(ModuleInterface* self, int32_t* x, int32_t* y, int32_t* width,
                         int32_t* height);                                                // 17 1 / 0
  int32_t (*SetCenter)(ModuleInterface* self, int32_t x, int32_t y, uint8_t flags);       // 18
  int32_t (*GetCenter)(ModuleInterface* self, int32_t* x, int32_t* y);                    // 19 1 / 0
  int32_t (*SetZoom)(ModuleInterface* self, double zoom);                                 // 20 1 / 0
  int32_t (*ZoomBySteps)(ModuleInterface* self, int32_t steps);                           // 21 1 / 0
  int32_t (*ReservedTrue)(ModuleInterface* self, uintptr_t a, uintptr_t b, uintptr_t c);  // 22 1
  int32_t (*GetZoom)(ModuleInterface* self, double* zoom);                                // 23 1 / 0
  int32_t (*GetDalLevel)(ModuleInterface* self, int16_t* level);                          // 24 1 / 0
  int32_t (*GetLevelScale)(ModuleInterface* self, uint16_t level);                        // 25
  int32_t (*SetRotation)(ModuleInterface* self, int32_t degrees, uint8_t flag);           // 26
  int32_t (*GetRotation)(ModuleInterface* self, int16_t* degrees);                        // 27 1 / 0
  int32_t (*MoveBy)(ModuleInterface* self, int32_t dx, int32_t dy);                       // 28
  int32_t (*FitToRect)(ModuleInterface* self, int32_t minLevel, const MapRect* rect, int32_t unused1,
                       int32_t unused2);  // 29 level / 0
  int32_t (*FitToRectEx)(ModuleInterface* self, int32_t minLevel, const MapRect* rect, int32_t width, int32_t height,
                         int32_t* level, MapPoint* centre);                         // 30 1 / 0
  void (*GetViewExtent)(ModuleInterface* self, uintptr_t unused, MapRect* extent);  // 31
  int32_t (*SetRoute)(ModuleInterface* self, uintptr_t unused, const MapPoint* points, int32_t count,
                      MapRect* bbox);                                                 // 32 1
  uint8_t (*SetPassedRoute)(ModuleInterface* self, int16_t index);                    // 33 0
  void (*SetRouteAttribute)(ModuleInterface* self, uintptr_t unused, int32_t value);  // 34
  int32_t (*ShowRoute)(ModuleInterface* self);                                        // 35
  int32_t (*ClearRoute)(ModuleInterface* self, int32_t slot);                         // 36
  void (*ResetPassedRoute)(ModuleInterface* self);                                    // 37
  int32_t (*ReservedFalse)(ModuleInterface* self);                                    // 38 0
  int32_t (*SetCarPosition)(ModuleInterface* self, int32_t x, int32_t y, int16_t heading, uint8_t centreFlags,
                            int32_t routeIndex, uint8_t routeValue);                                     // 39 1 / 0
  int32_t (*GetCarPosition)(ModuleInterface* self, int32_t* x, int32_t* y, int16_t* heading);            // 40 1
  int32_t (*SetFollowCar)(ModuleInterface* self, uint8_t on);                                            // 41
  uint8_t (*GetFollowCar)(ModuleInterface* self);                                                        // 42
  int32_t (*GetCarRect)(ModuleInterface* self, DispRect* rect);                                          // 43 1
  void (*SetMark)(ModuleInterface* self, int32_t index, int32_t x, int32_t y);                           // 44
  void (*GetMark)(ModuleInterface* self, int32_t index, int32_t* x, int32_t* y);                         // 45
  void (*ClearMarks)(ModuleInterface* self);                                                             // 46
  void (*SetSecondMark)(ModuleInterface* self, int32_t index, int32_t x, int32_t y);                     // 47
  uint8_t (*Render)(ModuleInterface* self, uint8_t force, uint8_t* target);                              // 48
  void (*CopyFrame)(ModuleInterface* self, uint8_t* target);                                             // 49
  int32_t (*MapToScreenChecked)(ModuleInterface* self, int32_t x, int32_t y, int32_t* sx, int32_t* sy);  // 50
  int32_t (*MapToScreen)(ModuleInterface* self, int32_t x, int32_t y, int32_t* sx, int32_t* sy);         // 51
  int32_t (*ScreenToMap)(ModuleInterface* self, int32_t sx, int32_t sy, int32_t* x, int32_t* y);         // 52
  int32_t (*GetThemeOption)(ModuleInterface* self, uintptr_t unused1, uintptr_t unused2);                // 53
  void (*SetThemeOption)(ModuleInterface* self, int32_t value, uintptr_t unused);                        // 54
  void (*AdjustThemeColours)(ModuleInterface* self, int32_t brightness, int32_t saturation);             // 55
  int32_t (*SetDisplayOption)(ModuleInterface* self, int32_t which, int32_t on);                         // 56 1 / 0
  int32_t (*GetDisplayOption)(ModuleInterface* self, int32_t which, int32_t* value);                     // 57 1 / 0
  HDC (*GetFrameDC)(ModuleInterface* self);                                                              // 58
  uint8_t* (*GetFrameBits)(ModuleInterface* self);                                                       // 59
  void (*Invalidate)(ModuleInterface* self);                                                             // 60
  uint8_t (*GetSymbolFrame)(ModuleInterface* self);                                                      // 61
  void (*SetDistanceRings)(ModuleInterface* self, int32_t count, const int32_t* radii, PixovaColour colour,
                           double width);                                      // 62
  void (*SetDistanceRingCentre)(ModuleInterface* self, int32_t x, int32_t y);  // 63
  void (*SetScaleBarPosition)(ModuleInterface* self, int32_t x, int32_t y, int32_t textSize,
                              int32_t halfHeight);  // 64
};
#define DISP_SLOT(name, n) static_assert(offsetof(DispOps, name) == (n) * sizeof(void*))
DISP_SLOT(Init, 5);
DISP_SLOT(Exit, 6);
DISP_SLOT(IsDirty, 7);
DISP_SLOT(IsInitialised, 8);
DISP_SLOT(SetCarTarget, 9);
DISP_SLOT(SetCarKind, 10);
DISP_SLOT(LoadThemeStyle, 11);
DISP_SLOT(DropParcel, 12);
DISP_SLOT(ClearParcels, 13);
DISP_SLOT(CreateView, 14);
DISP_SLOT(SetViewRect, 15);
DISP_SLOT(SwapViewSize, 16);
DISP_SLOT(GetViewRect, 17);
DISP_SLOT(SetCenter, 18);
DISP_SLOT(GetCenter, 19);
DISP_SLOT(SetZoom, 20);
DISP_SLOT(ZoomBySteps, 21);
DISP_SLOT(ReservedTrue, 22);
DISP_SLOT(GetZoom, 23);
DISP_SLOT(GetDalLevel, 24);
DISP_SLOT(GetLevelScale, 25);
DISP_SLOT(SetRotation, 26);
DISP_SLOT(GetRotation, 27);
DISP_SLOT(MoveBy, 28);
DISP_SLOT(FitToRect, 29);
DISP_SLOT(FitToRectEx, 30);
DISP_SLOT(GetViewExtent, 31);
DISP_SLOT(SetRoute, 32);
DISP_SLOT(SetPassedRoute, 33);
DISP_SLOT(SetRouteAttribute, 34);
DISP_SLOT(ShowRoute, 35);
DISP_SLOT(ClearRoute, 36);
DISP_SLOT(ResetPassedRoute, 37);
DISP_SLOT(ReservedFalse, 38);
DISP_SLOT(SetCarPosition, 39);
DISP_SLOT(GetCarPosition, 40);
DISP_SLOT(SetFollowCar, 41);
DISP_SLOT(GetFollowCar, 42);
DISP_SLOT(GetCarRect, 43);
DISP_SLOT(SetMark, 44);
DISP_SLOT(GetMark, 45);
DISP_SLOT(ClearMarks, 46);
DISP_SLOT(SetSecondMark, 47);
DISP_SLOT(Render, 48);
DISP_SLOT(CopyFrame, 49);
DISP_SLOT(MapToScreenChecked, 50);
DISP_SLOT(MapToScreen, 51);
DISP_SLOT(ScreenToMap, 52);
DISP_SLOT(GetThemeOption, 53);
DISP_SLOT(SetThemeOption, 54);
DISP_SLOT(AdjustThemeColours, 55);
DISP_SLOT(SetDisplayOption, 56);
DISP_SLOT(GetDisplayOption, 57);
DISP_SLOT(GetFrameDC, 58);
DISP_SLOT(GetFrameBits, 59);
DISP_SLOT(Invalidate, 60);
DISP_SLOT(GetSymbolFrame, 61);
DISP_SLOT(SetDistanceRings, 62);
DISP_SLOT(SetDistanceRingCentre, 63);
DISP_SLOT(SetScaleBarPosition, 64);
#undef DISP_SLOT
static_assert(sizeof(DispOps) == 65 * sizeof(void*));

inline const DispOps* DispTable(ModuleInterface* m) { return static_cast<const DispOps*>(m->ops); }

// Module version (slot 0).
inline constexpr uint32_t kDispVersion = 0x10000;
