/*
 * Implements the display object as a coordinator. Init builds the shared info record, the level
 * table, the drawing device and the route, mark and car objects from the caller's parameters;
 * CreateView then puts a MapView on top of them, so it needs an Init that got as far as the
 * device. The remaining calls test that the object they need exists, pass the request on and,
 * where the picture changes, invalidate the view. The view works on borrowed pointers to the other
 * objects, which is why Exit deletes it first.
 */
#include "display/Disp.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "base/DebugPrint.h"
#include "base/mFile.h"
#include "display/CarMark.h"
#include "display/Device.h"
#include "display/LevelTable.h"
#include "display/MapView.h"
#include "display/MarkSet.h"
#include "display/RouteStore.h"
#include "display/ThemeStyle.h"
#include "display/ViewTransform.h"

namespace {

// Paths hold at most this many UTF-16 units, terminator included.
constexpr size_t kMaxPath = 260;

// The symbol file beside the theme style file; empty when the result does not fit.
std::u16string SymbolPath(const char16_t* themePath, int32_t resX, int32_t resY) {
  if (!themePath) return {};
  std::u16string path(themePath);
  // Cuts the file name together with its backslash, since the appended name brings its own:
  // \Map\Style.dat at 320 by 240 becomes \Map\MapSymbols_320.brs.
  const size_t slash = path.rfind(u'\\');
  if (slash != std::u16string::npos) path.erase(slash);
  // Both sides must be within 400 for the small set, so 480 by 272 takes the full one.
  path += (resX <= 400 && resY <= 400) ? u"\\MapSymbols_320.brs" : u"\\MapSymbols.brs";
  // size() leaves out the terminator, so 259 units is the longest path that fits.
  if (path.size() >= kMaxPath) return {};
  return path;
}

// The first word of a binding record.
template <typename T>
T* FirstWord(const void* record) {
  if (!record) return nullptr;
  T* value;
  // The record is untyped; copying the bytes of its first pointer avoids alignment and aliasing
  // trouble that a cast could bring.
  std::memcpy(&value, record, sizeof value);
  return value;
}

}  // namespace

// Builds everything except the view and stops with 0 at the first step that fails. Objects made
// before a failure stay owned by this object until the next Init, Exit or the destructor frees
// them.
int32_t Disp::Init(const DispInitParams* params) {
  Exit();  // a second Init starts from nothing instead of leaking the first one's objects
  initialised = 0;
  if (!params) {
    DebugPrint(u"{DISP} ParcelDal not specified\n");
    return 0;
  }
  // A null record gives a null pointer here. The dal is required below, while pixova may stay null
  // and is tested where this class calls it.
  dal = FirstWord<ModuleInterface>(params->dalModule);
  pixova = FirstWord<PixovaModule>(params->pixovaModule);
  if (!params->dalModule || !dal) {
    DebugPrint(u"{DISP} ParcelDal not specified\n");
    return 0;
  }
  info = new (std::nothrow) DispInfo;
  if (!info) return 0;
  // DispInfo has to remain plain data for this memset. The switches are turned on afterwards
  // because it would clear them.
  std::memset(info, 0, sizeof *info);
  info->switch1 = 1;
  info->switch2 = 1;
  info->switch3 = 1;
  initialised = 1;

  const DalOps* dt = DalTable(dal);
  info->headerValue = dt->GetHeaderField116(dal);
  dt->GetMapBounds(dal, &info->mapBounds);
  info->dal = dal;
  info->pixova = pixova;
  const int32_t coordSize = dt->GetCoordSize(dal);
  info->coordSize = static_cast<uint8_t>(coordSize);
  // The full value is tested, not the byte kept in info: a size of 260 would be cut to 4 there and
  // pass.
  if (coordSize != 4) {
    DebugPrint(u"{Disp} Mobile display does not suport this 'coord size'(*.vma)\n");
    return 0;
  }
  if (dt->GetMapFlags(dal) & 1) {
    DebugPrint(u"{Disp} Mobile display does not suport MBCS text data(*.vma)\n");
    return 0;
  }

  // A count of 0 asks for the maximum and a larger one is cut to it. The arrays, where given, must
  // hold as many entries as the count that results, so with 0 they need kMaxDisplayLevels entries.
  uint16_t count = params->levelCount ? params->levelCount : kMaxDisplayLevels;
  if (count > kMaxDisplayLevels) {
    DebugPrint(u"{Disp} level count %d: %d levels are used\n", count, kMaxDisplayLevels);
    count = kMaxDisplayLevels;
  }
  info->levelCount = count;
  levels = new (std::nothrow) LevelTable(count, dal);
  if (!levels) return 0;
  // Levels count from 1 and the caller's arrays from 0: level 1 takes entry 0. Either array may be
  // null.
  for (int32_t i = 1; i <= count; ++i) {
    if (params->dalLevels) levels->SetDalLevel(i, params->dalLevels[i - 1]);
    if (params->scales) levels->SetScale(i, params->scales[i - 1]);
  }

  if (params->resX <= 0 || params->resY <= 0) {
    DebugPrint(u"{Disp} display resolution init fail\n");
    return 0;
  }
  info->resX = params->resX;
  info->resY = params->resY;
  // The screen dimensions are optional; with either at 0 the level table is not told about the
  // screen and Init goes on.
  if (params->dimX != 0 && params->dimY != 0) {
    levels->SetScreen(params->resX, params->resY, params->dimX, params->dimY);
    DebugPrint(u"ResX%4d:ResY%4d:DimX%4d:DimY%4d\n", params->resX, params->resY, params->dimX, params->dimY);
  }
  levels->ReadParcelGeometry();

  device = new (std::nothrow) Device(info, createValue);
  if (!device) return 0;
  // A missing theme file does not fail Init: mode 1 makes the device keep its empty style. The
  // symbol path is still derived from the theme path, and null is passed when there is none.
  const bool themeExists = params->themePath && mFile::Exists(params->themePath);
  const std::u16string symbols = SymbolPath(params->themePath, params->resX, params->resY);
  if (!device->Initialise(params->resX, params->resY, params->window, params->themePath, 0,
                          symbols.empty() ? nullptr : symbols.c_str(), themeExists ? 0 : 1)) {
    DebugPrint(u"{Disp} display device init fail\n");
    return 0;
  }
  device->style()->SetFontAdjust(params->fontAdjust);

  // A failed allocation here does not fail Init; the methods below test route, marks and car
  // before calling through them.
  route = new (std::nothrow) RouteStore(dal);
  marks = new (std::nothrow) MarkSet;
  car = new (std::nothrow) CarMark(info);
  initialised = 1;
  return 1;
}

// Frees users before what they use: the view first, the car and the device before the info record
// they were given. Each pointer is nulled, so Exit can run again from Init or the destructor. The
// dal and pixova are borrowed and stay untouched.
void Disp::Exit() {
  delete view;
  view = nullptr;
  delete car;
  car = nullptr;
  delete marks;
  marks = nullptr;
  if (device) {
    // The Device destructor takes care of the theme style, so the frame has to be released by its
    // own call before the delete.
    device->FreeFrame();
    delete device;
    device = nullptr;
  }
  delete route;
  route = nullptr;
  delete info;
  info = nullptr;
  delete levels;
  levels = nullptr;
}

uint8_t Disp::IsDirty() { return view ? view->IsDirty() : 0; }

void Disp::SetCarTarget(int32_t x, int32_t y) {
  if (car) car->SetTarget(x, y);
}

// The kind is handed to the view and not kept here, so a call before CreateView has no effect.
void Disp::SetCarKind(int16_t kind) {
  if (!view) return;
  view->Invalidate();
  view->SetCarKind(static_cast<uint16_t>(kind));
}

void Disp::LoadThemeStyle(const char16_t* path) {
  if (!device) return;
  // A path that cannot be opened is logged by the theme loader, which then keeps the
  // empty style; no path at all is the same failure.
  if (!path) DebugPrint(u"{Disp} ThemeFile load fail");
  // The device stays the same object, so the view's pointer to it remains valid and a redraw is
  // enough.
  device->ReloadTheme(path);
  if (view) view->Invalidate();
}

// Replaces any earlier view, and what that view held goes with it. The size is turned into edges:
// x 10 with width 300 gives a right edge of 310.
int32_t Disp::CreateView(int32_t x, int32_t y, int32_t width, int32_t height, int32_t centreX, int32_t centreY,
                         int16_t level) {
  if (!device || !info || !levels) return 0;
  delete view;
  // Cleared before the allocation, so that a failure leaves no view instead of a dangling pointer.
  view = nullptr;
  view = new (std::nothrow) MapView(device, x, y, x + width, y + height, info, levels, centreX, centreY, level);
  if (!view) return 0;
  view->Attach(car, marks, route);
  view->Invalidate();
  // Sends the level through the range check that later zooms use, with a fraction of 0. It works
  // on the member view, so it has to follow the assignment.
  SetZoom(static_cast<double>(level));
  return 1;
}

void Disp::SetViewRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!view) return;
  view->SetViewRect(x, y, x + width, y + height);
  // The graphics clip moves along with the view rectangle; what the call writes to out is not
  // used.
  if (pixova) {
    PixovaRect clip = {x, y, x + width, y + height};
    PixovaRect out;
    pixova->ops->SetClipRect(pixova, &out, clip);
  }
}

// Exchanges the resolution, 480 by 272 becoming 272 by 480, and resizes the frame to it. The view
// rectangle is not changed here. Resize may replace the section, so frame handles and bits fetched
// earlier should be fetched again.
void Disp::SwapViewSize(uint8_t swap) {
  if (!swap || !info || !device) return;
  const int32_t w = info->resX;
  info->resX = info->resY;
  info->resY = w;
  device->Resize(info->resX, info->resY);
}

int32_t Disp::GetViewRect(int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  if (!view) return 0;
  if (x) *x = view->left();
  if (y) *y = view->top();
  if (width) *width = view->width();
  if (height) *height = view->height();
  return 1;
}

int32_t Disp::SetCenter(int32_t x, int32_t y, uint8_t flags) { return view ? view->SetCenter(x, y, flags) : 0; }

int32_t Disp::GetCenter(int32_t* x, int32_t* y) {
  if (!view) return 0;
  const MapPoint c = view->GetCenter();
  if (x) *x = c.x;
  if (y) *y = c.y;
  return 1;
}

int32_t Disp::SetZoom(double zoom) {
  if (!view || !info) return 0;
  // NaN needs its own test because it compares false with both bounds and would reach the integer
  // conversion. The slack of 0.001 admits rounding error at the top: with 10 levels, 10.0005
  // passes and 10.01 is refused.
  if (std::isnan(zoom) || zoom < 1.0 || zoom > info->levelCount + 0.001) return 0;
  const int32_t level = static_cast<int32_t>(zoom);
  // The whole part is the level and the rest the fraction: 3.25 becomes level 3 and 0.25.
  view->SetZoom(level, static_cast<float>(zoom - level));
  return 1;
}

int32_t Disp::ZoomBySteps(int32_t steps) {
  if (!view) return 0;
  view->Invalidate();
  // The fraction is dropped before stepping, so one step up from 3.75 gives 4 and one step down
  // gives 2. SetZoom refuses a result outside the levels.
  return SetZoom(std::trunc(static_cast<double>(view->GetZoom())) + steps);
}

int32_t Disp::GetZoom(double* zoom) {
  if (!view || !zoom) return 0;
  *zoom = view->GetZoom();
  return 1;
}

int32_t Disp::GetDalLevel(int16_t* level) {
  if (!view || !level) return 0;
  *level = view->GetDalLevel();
  return 1;
}

int32_t Disp::GetLevelScale(uint16_t level) { return levels ? levels->GetScale(level) : 0; }

int32_t Disp::SetRotation(int32_t degrees, uint8_t) { return view ? view->SetRotation(degrees) : 0; }

int32_t Disp::GetRotation(int16_t* degrees) {
  if (!view || !degrees) return 0;
  *degrees = view->transform()->rotation();
  return 1;
}

int32_t Disp::MoveBy(int32_t dx, int32_t dy) { return view ? view->MoveBy(dx, dy) : 0; }

int32_t Disp::FitToRect(int32_t minLevel, const MapRect* rect) {
  if (!view || !rect) return 0;
  return view->FitToRect(minLevel, *rect);
}

int32_t Disp::FitToRectEx(int32_t minLevel, const MapRect* rect, int32_t* level, MapPoint* centre) {
  if (!view || !rect) return 0;
  return view->FitToRectEx(minLevel, *rect, level, centre);
}

int32_t Disp::SetRoute(const MapPoint* points, int32_t count, MapRect* bbox) {
  if (!route) return 0;
  const int32_t result = route->Set(points, count, bbox);
  // The view's runs are built from the stored route, so they are rebuilt after Set. Without a view
  // the route is still stored.
  if (view) view->RebuildRouteRuns(1);
  return result;
}

// The argument is not used and the result is 0; the view gets the passed part through
// SetCarPosition.
uint8_t Disp::SetPassedRoute(int16_t) {
  if (view) view->RebuildRouteRuns(1);
  return 0;
}

void Disp::SetRouteAttribute(int32_t value) {
  // Just the low byte is kept, so 256 is stored as 0.
  if (route) route->setAttribute(static_cast<uint8_t>(value));
  if (view) view->Invalidate();
}

int32_t Disp::ShowRoute() {
  if (!route) return 0;
  route->setShown(1);
  if (view) view->RebuildRouteRuns(1);
  return 1;
}

// The route store is cleared whole; slot matters just for the runs that the view drops.
int32_t Disp::ClearRoute(int32_t slot) {
  if (!route) return 0;
  route->Clear();
  if (view) {
    view->DropRouteRuns(slot);
    view->Invalidate();
  }
  return 1;
}

void Disp::ResetPassedRoute() {
  if (view) view->SetPassedRoute(-1, 9);
}

// Returns 0 without a car, but also after a following view was recentred; 1 means the position was
// stored and the view was not moved.
int32_t Disp::SetCarPosition(int32_t x, int32_t y, int16_t heading, uint8_t centreFlags, int32_t routeIndex,
                             uint8_t routeValue) {
  if (!car) return 0;
  car->SetPosition(x, y, heading);
  // The blink state flips once per position update, so its pace is that of the updates.
  if (marks) marks->ToggleBlink();
  if (!view) return 1;
  view->SetPassedRoute(routeIndex, routeValue);
  if (view->followCar()) {
    // The position is read back from the car, so the view centres on what the car mark holds.
    const MapPoint p = car->position();
    view->SetCenter(p.x, p.y, centreFlags);
    return 0;
  }
  return 1;
}

int32_t Disp::GetCarPosition(int32_t* x, int32_t* y, int16_t* heading) {
  if (!car) return 0;
  const MapPoint p = car->position();
  if (x) *x = p.x;
  if (y) *y = p.y;
  if (heading) *heading = car->heading();
  return 1;
}

int32_t Disp::SetFollowCar(uint8_t on) {
  if (!view || !car) return 0;
  // Read before the view's own call, which may change it; the test at the end needs the earlier
  // state.
  const uint8_t was = view->followCar();
  if (view->SetFollowCar(on) == 0) return 0;
  const MapPoint before = view->GetCenter();
  const int16_t rotationBefore = view->transform()->rotation();
  const MapPoint p = car->position();
  view->SetCenter(p.x, p.y, 0);
  const int32_t result = SetRotation(car->heading(), 1);
  const MapPoint after = view->GetCenter();
  // Redraws when the centre or rotation moved, or when following was off before. Repeating the
  // call with a car at rest requests nothing here.
  if (after.x != before.x || after.y != before.y || view->transform()->rotation() != rotationBefore || !was)
    view->Invalidate();
  return result;
}

uint8_t Disp::GetFollowCar() { return view ? view->followCar() : 0; }

int32_t Disp::GetCarRect(DispRect* rect) {
  if (!rect) return 0;
  if (!view || !car) return 1;
  int32_t x, y;
  view->transform()->MapToScreen(car->position(), &x, &y);
  // The larger y comes second: a car at 100, 80 with a half size of 16 would give 84, 96, 116, 64.
  const int32_t h = CarMark::kHalfSize;
  *rect = {x - h, y + h, x + h, y - h};
  return 1;
}

void Disp::SetMark(int32_t index, int32_t x, int32_t y) {
  if (!marks || index < 0 || index > 2) return;
  marks->SetMark(index, x, y);
  if (view) view->Invalidate();
}

void Disp::GetMark(int32_t index, int32_t* x, int32_t* y) {
  const MapPoint m = marks ? marks->GetMark(index) : MapPoint{0, 0};
  if (x) *x = m.x;
  if (y) *y = m.y;
}

void Disp::ClearMarks() {
  for (int32_t i = 0; i <= 4; ++i) SetMark(i, 0, 0);
}

void Disp::SetSecondMark(int32_t index, int32_t x, int32_t y) {
  if (marks) marks->SetSecondMark(index, x, y);
}

void Disp::CopyFrame(uint8_t* target) {
  if (device) device->CopyFrame(target, device->bits());
}

int32_t Disp::MapToScreenChecked(int32_t x, int32_t y, int32_t* sx, int32_t* sy) {
  return view ? view->MapToScreenChecked(x, y, sx, sy) : 0;
}

int32_t Disp::MapToScreen(int32_t x, int32_t y, int32_t* sx, int32_t* sy) {
  if (!view) return 0;
  return view->transform()->MapToScreen({x, y}, sx, sy);
}

int32_t Disp::ScreenToMap(int32_t sx, int32_t sy, int32_t* x, int32_t* y) {
  if (!view) return 0;
  MapPoint p;
  view->transform()->ScreenToMap(sx, sy, &p);
  if (x) *x = p.x;
  if (y) *y = p.y;
  return 1;
}

// The theme option is the style's font adjustment, first set from fontAdjust in Init.
int32_t Disp::GetThemeOption() { return device ? device->style()->GetFontAdjust() : 0; }

void Disp::SetThemeOption(int32_t value) {
  if (!device) return;
  device->style()->SetFontAdjust(value);
  if (view) view->Invalidate();
}

void Disp::AdjustThemeColours(int32_t brightness, int32_t saturation) {
  if (!device) return;
  device->style()->AdjustColours(brightness, saturation);
  if (view) view->Invalidate();
}

int32_t Disp::SetDisplayOption(int32_t which, int32_t on) {
  if (!info) return 0;
  uint8_t* sw = which == 1 ? &info->switch1 : which == 2 ? &info->switch2 : which == 3 ? &info->switch3 : nullptr;
  if (!sw) return 0;
  const uint8_t value = on ? 1 : 0;
  // The old value is compared before it is overwritten, so setting an option to what it already is
  // costs no redraw. Any nonzero input counts as 1.
  if (*sw != value && view) view->Invalidate();
  *sw = value;
  return 1;
}

int32_t Disp::GetDisplayOption(int32_t which, int32_t* value) {
  if (!info || !value) return 0;
  if (which == 1) {
    *value = info->switch1;
  } else if (which == 2) {
    *value = info->switch2;
  } else {
    return 0;
  }
  return 1;
}

// The device keeps ownership of the context and the bits. Both must be dropped by the caller
// before Exit or another Init.
HDC Disp::GetFrameDC() { return device ? device->dc() : nullptr; }

uint8_t* Disp::GetFrameBits() { return device ? device->bits() : nullptr; }

void Disp::Invalidate() {
  if (view) view->Invalidate();
}

uint8_t Disp::GetSymbolFrame() { return info ? info->symbolFrame : 0; }

void Disp::SetDistanceRings(int32_t count, const int32_t* radii, PixovaColour colour, double width) {
  if (view) view->SetDistanceRings(count, radii, colour, width);
}

void Disp::SetDistanceRingCentre(int32_t x, int32_t y) {
  if (view) view->SetDistanceRingCentre(x, y);
}

void Disp::SetScaleBarPosition(int32_t x, int32_t y, int32_t textSize, int32_t halfHeight) {
  if (view) view->SetScaleBar(x, y, textSize, halfHeight);
}
