// Disp: the map display module object. Its first word points to the 65-slot table of
// include/MirelApi.h; DispModule.cpp binds each slot to the member of the same name.
#pragma once
#include <cstdint>

#include "include/MirelApi.h"

// Pointers are all this header needs. The deletes are in Exit, in Disp.cpp, where the full types
// are known; deleting an incomplete type here could skip its destructor.
class MapView;
class Device;
class RouteStore;
class CarMark;
class MarkSet;
class LevelTable;

// The display object behind the module interface. It has no virtual functions, because a
// compiler-made table pointer could take the place of ops as the first word, which callers use to
// find their functions. The number after each member is its slot in that table, so a member's
// signature changes together with its forwarder and slot.
struct Disp : ModuleInterface {
  // Already 1 before Init runs; Init puts it to 0 at its start and back to 1 once info has been
  // made.
  uint8_t initialised = 1;
  // Null until CreateView succeeds. It borrows the device, info, levels, car, marks and route, so
  // it must be gone before any of them is deleted.
  MapView* view = nullptr;
  Device* device = nullptr;
  RouteStore* route = nullptr;
  CarMark* car = nullptr;
  MarkSet* marks = nullptr;
  // Shared record with the resolution, level count, map bounds and display switches. The device,
  // the car mark and the view are given this pointer, so it has to outlive all three.
  DispInfo* info = nullptr;
  LevelTable* levels = nullptr;
  // Borrowed, like pixova: Init takes both from the caller's binding records and Exit does not
  // free them. They must stay valid while the objects built from them are in use.
  ModuleInterface* dal = nullptr;
  PixovaModule* pixova = nullptr;

  // The fields are assigned in the body because they belong to the base, which an initialiser list
  // cannot reach into. The parameter hides the field of the same name, hence this->. The table is
  // kept by pointer and must outlive the object.
  Disp(const DispOps* table, uintptr_t createValue) {
    ops = table;
    this->createValue = createValue;
  }
  // Exit accepts null members, so destroying an object that was already exited, or had no Init,
  // frees nothing twice.
  ~Disp() { Exit(); }
  // A copy would own the same objects and delete them a second time.
  Disp(const Disp&) = delete;
  Disp& operator=(const Disp&) = delete;

  int32_t Init(const DispInitParams* params);              // 5
  void Exit();                                             // 6
  uint8_t IsDirty();                                       // 7
  uint8_t IsInitialised() { return initialised; }          // 8
  void SetCarTarget(int32_t x, int32_t y);                 // 9
  void SetCarKind(int16_t kind);                           // 10
  void LoadThemeStyle(const char16_t* path);               // 11
  uint8_t DropParcel(ParcelId id);                         // 12 (Disp_render.cpp)
  uint8_t ClearParcels(int32_t unused1, int32_t unused2);  // 13 (Disp_render.cpp)
  int32_t CreateView(int32_t x, int32_t y, int32_t width, int32_t height, int32_t centreX, int32_t centreY,
                     int16_t level);                                                             // 14
  void SetViewRect(int32_t x, int32_t y, int32_t width, int32_t height);                         // 15
  void SwapViewSize(uint8_t swap);                                                               // 16
  int32_t GetViewRect(int32_t* x, int32_t* y, int32_t* width, int32_t* height);                  // 17
  int32_t SetCenter(int32_t x, int32_t y, uint8_t flags);                                        // 18
  int32_t GetCenter(int32_t* x, int32_t* y);                                                     // 19
  // The whole part selects the level, from 1 to the level count, and the remainder is passed to
  // the view as a fraction. Returns 0 and keeps the current zoom when out of range.
  int32_t SetZoom(double zoom);                                                                  // 20
  int32_t ZoomBySteps(int32_t steps);                                                            // 21
  // Slot 22, just before this one, has no member here; the module table fills it with a function
  // that returns 1.
  int32_t GetZoom(double* zoom);                                                                 // 23
  int32_t GetDalLevel(int16_t* level);                                                           // 24
  int32_t GetLevelScale(uint16_t level);                                                         // 25
  // The flag is accepted for the slot's signature and has no effect.
  int32_t SetRotation(int32_t degrees, uint8_t flag);                                            // 26
  int32_t GetRotation(int16_t* degrees);                                                         // 27
  int32_t MoveBy(int32_t dx, int32_t dy);                                                        // 28
  int32_t FitToRect(int32_t minLevel, const MapRect* rect);                                      // 29
  int32_t FitToRectEx(int32_t minLevel, const MapRect* rect, int32_t* level, MapPoint* centre);  // 30
  void GetViewExtent(MapRect* extent);                                                           // 31 (Disp_render.cpp)
  int32_t SetRoute(const MapPoint* points, int32_t count, MapRect* bbox);                        // 32
  uint8_t SetPassedRoute(int16_t index);                                                         // 33
  void SetRouteAttribute(int32_t value);                                                         // 34
  int32_t ShowRoute();                                                                           // 35
  int32_t ClearRoute(int32_t slot);                                                              // 36
  void ResetPassedRoute();                                                                       // 37
  // Slot 38 before this one is filled in the module table by a function that returns 0.
  int32_t SetCarPosition(int32_t x, int32_t y, int16_t heading, uint8_t centreFlags, int32_t routeIndex,
                         uint8_t routeValue);                                  // 39
  int32_t GetCarPosition(int32_t* x, int32_t* y, int16_t* heading);            // 40
  int32_t SetFollowCar(uint8_t on);                                            // 41
  uint8_t GetFollowCar();                                                      // 42
  int32_t GetCarRect(DispRect* rect);                                          // 43
  // Indexes 0 to 2 are taken, others are ignored.
  void SetMark(int32_t index, int32_t x, int32_t y);                           // 44
  void GetMark(int32_t index, int32_t* x, int32_t* y);                         // 45
  void ClearMarks();                                                           // 46
  void SetSecondMark(int32_t index, int32_t x, int32_t y);                     // 47
  uint8_t Render(uint8_t force, uint8_t* target);                              // 48 (Disp_render.cpp)
  void CopyFrame(uint8_t* target);                                             // 49
  int32_t MapToScreenChecked(int32_t x, int32_t y, int32_t* sx, int32_t* sy);  // 50
  int32_t MapToScreen(int32_t x, int32_t y, int32_t* sx, int32_t* sy);         // 51
  int32_t ScreenToMap(int32_t sx, int32_t sy, int32_t* x, int32_t* y);         // 52
  int32_t GetThemeOption();                                                    // 53
  void SetThemeOption(int32_t value);                                          // 54
  void AdjustThemeColours(int32_t brightness, int32_t saturation);             // 55
  int32_t SetDisplayOption(int32_t which, int32_t on);                         // 56
  int32_t GetDisplayOption(int32_t which, int32_t* value);                     // 57
  HDC GetFrameDC();                                                            // 58
  uint8_t* GetFrameBits();                                                     // 59
  void Invalidate();                                                           // 60
  uint8_t GetSymbolFrame();                                                    // 61
  void SetDistanceRings(int32_t count, const int32_t* radii, PixovaColour colour, double width);  // 62
  void SetDistanceRingCentre(int32_t x, int32_t y);                                               // 63
  void SetScaleBarPosition(int32_t x, int32_t y, int32_t textSize, int32_t halfHeight);           // 64
};

// The module's table (DispModule.cpp).
extern const DispOps kDispOps;
