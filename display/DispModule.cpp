// The module binding of Mirel.so: the two exports and the 65-slot table, each slot
// bound to the Disp member of the same name.
#include <new>

#include "display/Disp.h"

namespace {

// The cast is unchecked: self must be an object made by mModuleCreate. A static_cast is used so
// that the compiler applies any offset between the base and Disp.
Disp* D(ModuleInterface* self) { return static_cast<Disp*>(self); }

// This and the next three functions ignore the object, so they give the same answer before Init
// and after Exit.
uint32_t GetVersion(ModuleInterface*) { return kDispVersion; }
const char16_t* GetDescription(ModuleInterface*) { return u"Map display module for Tovira Korea"; }
int32_t Query(ModuleInterface*, int32_t) { return 0; }
void Reserved(ModuleInterface*) {}
// Bit 0 of flags decides the object's fate: with 1 or 3 it is deleted and self is dangling
// afterwards, with 0 or 2 its contents are released and it can take another Init.
void DeleteModule(ModuleInterface* self, uint32_t flags) {
  Disp* d = D(self);
  if (flags & 1) {
    // Deleted as a Disp, so that ~Disp runs and calls Exit. No separate Exit is needed on this
    // path.
    delete d;
  } else {
    d->Exit();
  }
}

// From here on each forwarder turns a table call into a member call. The table needs plain
// functions with the object as an explicit first argument, which a member function pointer is not.
// The anonymous namespace keeps short names such as Init and Exit from clashing with other files
// at link time.
int32_t Init(ModuleInterface* s, const DispInitParams* p) { return D(s)->Init(p); }
void Exit(ModuleInterface* s) { D(s)->Exit(); }
uint8_t IsDirty(ModuleInterface* s) { return D(s)->IsDirty(); }
uint8_t IsInitialised(ModuleInterface* s) { return D(s)->IsInitialised(); }
void SetCarTarget(ModuleInterface* s, int32_t x, int32_t y) { D(s)->SetCarTarget(x, y); }
void SetCarKind(ModuleInterface* s, int16_t kind) { D(s)->SetCarKind(kind); }
void LoadThemeStyle(ModuleInterface* s, const char16_t* path) { D(s)->LoadThemeStyle(path); }
uint8_t DropParcel(ModuleInterface* s, ParcelId id) { return D(s)->DropParcel(id); }
uint8_t ClearParcels(ModuleInterface* s, int32_t a, int32_t b) { return D(s)->ClearParcels(a, b); }
int32_t CreateView(ModuleInterface* s, int32_t x, int32_t y, int32_t w, int32_t h, int32_t cx, int32_t cy,
                   int16_t level) {
  return D(s)->CreateView(x, y, w, h, cx, cy, level);
}
void SetViewRect(ModuleInterface* s, int32_t x, int32_t y, int32_t w, int32_t h) { D(s)->SetViewRect(x, y, w, h); }
void SwapViewSize(ModuleInterface* s, uint8_t swap) { D(s)->SwapViewSize(swap); }
int32_t GetViewRect(ModuleInterface* s, int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
  return D(s)->GetViewRect(x, y, w, h);
}
int32_t SetCenter(ModuleInterface* s, int32_t x, int32_t y, uint8_t flags) { return D(s)->SetCenter(x, y, flags); }
int32_t GetCenter(ModuleInterface* s, int32_t* x, int32_t* y) { return D(s)->GetCenter(x, y); }
int32_t SetZoom(ModuleInterface* s, double zoom) { return D(s)->SetZoom(zoom); }
int32_t ZoomBySteps(ModuleInterface* s, int32_t steps) { return D(s)->ZoomBySteps(steps); }
// Fills slot 22. It takes three word-sized arguments, ignores them and reports 1.
int32_t ReservedTrue(ModuleInterface*, uintptr_t, uintptr_t, uintptr_t) { return 1; }
int32_t GetZoom(ModuleInterface* s, double* zoom) { return D(s)->GetZoom(zoom); }
int32_t GetDalLevel(ModuleInterface* s, int16_t* level) { return D(s)->GetDalLevel(level); }
int32_t GetLevelScale(ModuleInterface* s, uint16_t level) { return D(s)->GetLevelScale(level); }
int32_t SetRotation(ModuleInterface* s, int32_t degrees, uint8_t flag) { return D(s)->SetRotation(degrees, flag); }
int32_t GetRotation(ModuleInterface* s, int16_t* degrees) { return D(s)->GetRotation(degrees); }
int32_t MoveBy(ModuleInterface* s, int32_t dx, int32_t dy) { return D(s)->MoveBy(dx, dy); }
// The two trailing integers belong to the slot's signature and stop here; the member gets the
// level and the rectangle.
int32_t FitToRect(ModuleInterface* s, int32_t minLevel, const MapRect* rect, int32_t, int32_t) {
  return D(s)->FitToRect(minLevel, rect);
}
// The two unnamed integers sit between the rectangle and the outputs. They must stay in the list
// although unused: without them level and centre would be read from the places of the two
// integers.
int32_t FitToRectEx(ModuleInterface* s, int32_t minLevel, const MapRect* rect, int32_t, int32_t, int32_t* level,
                    MapPoint* centre) {
  return D(s)->FitToRectEx(minLevel, rect, level, centre);
}
// The unnamed word precedes the output pointer, so it holds the place that keeps extent the third
// argument.
void GetViewExtent(ModuleInterface* s, uintptr_t, MapRect* extent) { D(s)->GetViewExtent(extent); }
// Skips one unused word after the object; SetRouteAttribute does the same. Leaving it out would
// shift points, count and bbox by one argument.
int32_t SetRoute(ModuleInterface* s, uintptr_t, const MapPoint* points, int32_t count, MapRect* bbox) {
  return D(s)->SetRoute(points, count, bbox);
}
// The index is handed on, but the member ignores it and just has the view rebuild its route runs.
uint8_t SetPassedRoute(ModuleInterface* s, int16_t index) { return D(s)->SetPassedRoute(index); }
void SetRouteAttribute(ModuleInterface* s, uintptr_t, int32_t value) { D(s)->SetRouteAttribute(value); }
int32_t ShowRoute(ModuleInterface* s) { return D(s)->ShowRoute(); }
int32_t ClearRoute(ModuleInterface* s, int32_t slot) { return D(s)->ClearRoute(slot); }
void ResetPassedRoute(ModuleInterface* s) { D(s)->ResetPassedRoute(); }
// Fills slot 38, between ResetPassedRoute and SetCarPosition, and reports 0.
int32_t ReservedFalse(ModuleInterface*) { return 0; }
int32_t SetCarPosition(ModuleInterface* s, int32_t x, int32_t y, int16_t heading, uint8_t flags, int32_t index,
                       uint8_t value) {
  return D(s)->SetCarPosition(x, y, heading, flags, index, value);
}
int32_t GetCarPosition(ModuleInterface* s, int32_t* x, int32_t* y, int16_t* heading) {
  return D(s)->GetCarPosition(x, y, heading);
}
int32_t SetFollowCar(ModuleInterface* s, uint8_t on) { return D(s)->SetFollowCar(on); }
uint8_t GetFollowCar(ModuleInterface* s) { return D(s)->GetFollowCar(); }
int32_t GetCarRect(ModuleInterface* s, DispRect* rect) { return D(s)->GetCarRect(rect); }
void SetMark(ModuleInterface* s, int32_t i, int32_t x, int32_t y) { D(s)->SetMark(i, x, y); }
void GetMark(ModuleInterface* s, int32_t i, int32_t* x, int32_t* y) { D(s)->GetMark(i, x, y); }
void ClearMarks(ModuleInterface* s) { D(s)->ClearMarks(); }
void SetSecondMark(ModuleInterface* s, int32_t i, int32_t x, int32_t y) { D(s)->SetSecondMark(i, x, y); }
uint8_t Render(ModuleInterface* s, uint8_t force, uint8_t* target) { return D(s)->Render(force, target); }
void CopyFrame(ModuleInterface* s, uint8_t* target) { D(s)->CopyFrame(target); }
int32_t MapToScreenChecked(ModuleInterface* s, int32_t x, int32_t y, int32_t* sx, int32_t* sy) {
  return D(s)->MapToScreenChecked(x, y, sx, sy);
}
int32_t MapToScreen(ModuleInterface* s, int32_t x, int32_t y, int32_t* sx, int32_t* sy) {
  return D(s)->MapToScreen(x, y, sx, sy);
}
int32_t ScreenToMap(ModuleInterface* s, int32_t sx, int32_t sy, int32_t* x, int32_t* y) {
  return D(s)->ScreenToMap(sx, sy, x, y);
}
// Both extra words are ignored. The setter below has its unused word after the value, so the two
// signatures are not interchangeable.
int32_t GetThemeOption(ModuleInterface* s, uintptr_t, uintptr_t) { return D(s)->GetThemeOption(); }
void SetThemeOption(ModuleInterface* s, int32_t value, uintptr_t) { D(s)->SetThemeOption(value); }
void AdjustThemeColours(ModuleInterface* s, int32_t b, int32_t sat) { D(s)->AdjustThemeColours(b, sat); }
int32_t SetDisplayOption(ModuleInterface* s, int32_t which, int32_t on) { return D(s)->SetDisplayOption(which, on); }
int32_t GetDisplayOption(ModuleInterface* s, int32_t which, int32_t* value) {
  return D(s)->GetDisplayOption(which, value);
}
HDC GetFrameDC(ModuleInterface* s) { return D(s)->GetFrameDC(); }
uint8_t* GetFrameBits(ModuleInterface* s) { return D(s)->GetFrameBits(); }
void Invalidate(ModuleInterface* s) { D(s)->Invalidate(); }
uint8_t GetSymbolFrame(ModuleInterface* s) { return D(s)->GetSymbolFrame(); }
void SetDistanceRings(ModuleInterface* s, int32_t count, const int32_t* radii, PixovaColour colour, double width) {
  D(s)->SetDistanceRings(count, radii, colour, width);
}
void SetDistanceRingCentre(ModuleInterface* s, int32_t x, int32_t y) { D(s)->SetDistanceRingCentre(x, y); }
void SetScaleBarPosition(ModuleInterface* s, int32_t x, int32_t y, int32_t t, int32_t h) {
  D(s)->SetScaleBarPosition(x, y, t, h);
}

}  // namespace

// The one table that every object from mModuleCreate points to; it is constant and holds no object
// state. Callers reach functions by position, so entries follow the order of DispOps: the five
// common ones are slots 0 to 4, which makes Init slot 5 and SetScaleBarPosition slot 64. An entry
// left out would become a null pointer and fail when that slot is called. The extern declaration
// in Disp.h gives the table external linkage, which a namespace-scope const would otherwise lack.
const DispOps kDispOps = {
    .common =
        {
            .GetVersion = GetVersion,
            .GetDescription = GetDescription,
            .Query = Query,
            .Reserved = Reserved,
            .DeleteModule = DeleteModule,
        },
    .Init = Init,
    .Exit = Exit,
    .IsDirty = IsDirty,
    .IsInitialised = IsInitialised,
    .SetCarTarget = SetCarTarget,
    .SetCarKind = SetCarKind,
    .LoadThemeStyle = LoadThemeStyle,
    .DropParcel = DropParcel,
    .ClearParcels = ClearParcels,
    .CreateView = CreateView,
    .SetViewRect = SetViewRect,
    .SwapViewSize = SwapViewSize,
    .GetViewRect = GetViewRect,
    .SetCenter = SetCenter,
    .GetCenter = GetCenter,
    .SetZoom = SetZoom,
    .ZoomBySteps = ZoomBySteps,
    .ReservedTrue = ReservedTrue,
    .GetZoom = GetZoom,
    .GetDalLevel = GetDalLevel,
    .GetLevelScale = GetLevelScale,
    .SetRotation = SetRotation,
    .GetRotation = GetRotation,
    .MoveBy = MoveBy,
    .FitToRect = FitToRect,
    .FitToRectEx = FitToRectEx,
    .GetViewExtent = GetViewExtent,
    .SetRoute = SetRoute,
    .SetPassedRoute = SetPassedRoute,
    .SetRouteAttribute = SetRouteAttribute,
    .ShowRoute = ShowRoute,
    .ClearRoute = ClearRoute,
    .ResetPassedRoute = ResetPassedRoute,
    .ReservedFalse = ReservedFalse,
    .SetCarPosition = SetCarPosition,
    .GetCarPosition = GetCarPosition,
    .SetFollowCar = SetFollowCar,
    .GetFollowCar = GetFollowCar,
    .GetCarRect = GetCarRect,
    .SetMark = SetMark,
    .GetMark = GetMark,
    .ClearMarks = ClearMarks,
    .SetSecondMark = SetSecondMark,
    .Render = Render,
    .CopyFrame = CopyFrame,
    .MapToScreenChecked = MapToScreenChecked,
    .MapToScreen = MapToScreen,
    .ScreenToMap = ScreenToMap,
    .GetThemeOption = GetThemeOption,
    .SetThemeOption = SetThemeOption,
    .AdjustThemeColours = AdjustThemeColours,
    .SetDisplayOption = SetDisplayOption,
    .GetDisplayOption = GetDisplayOption,
    .GetFrameDC = GetFrameDC,
    .GetFrameBits = GetFrameBits,
    .Invalidate = Invalidate,
    .GetSymbolFrame = GetSymbolFrame,
    .SetDistanceRings = SetDistanceRings,
    .SetDistanceRingCentre = SetDistanceRingCentre,
    .SetScaleBarPosition = SetScaleBarPosition,
};

// Makes an object with no device or view yet; the caller goes on with Init through the table.
// Returns null when memory runs out. The conversion to ModuleInterface comes before the one to
// void because a void pointer carries no type: whoever casts it back must get the same base
// address. createValue is stored and later handed to the Device.
MMODULE_EXPORT void* mModuleCreate(uintptr_t createValue) {
  return static_cast<ModuleInterface*>(new (std::nothrow) Disp(&kDispOps, createValue));
}

// Takes the pointer as mModuleCreate returned it. An object already deleted through DeleteModule
// with bit 0 set must not be passed here, since its memory is gone.
MMODULE_EXPORT void mModuleDestroy(void* object) { ModuleDestroyObject(object); }

MMODULE_CHECK_EXPORTS();
