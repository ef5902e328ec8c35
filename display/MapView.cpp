/*
 * Keeps the state of one map view and draws it. Setters for centre, zoom, rotation and size pass
 * their values to a ViewTransform owned here and mark the view dirty; DrawMap has the frame parts
 * draw the map and clears the mark. DrawOverlays then adds distance rings, scale bar, marks and
 * car, projected through the same transform, so it belongs after DrawMap. Rings take two calls in
 * order: SetDistanceRings stores the radii, and SetDistanceRingCentre builds the outlines that are
 * drawn.
 */
#include "display/MapView.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "base/DebugPrint.h"
#include "base/MapMath.h"
#include "ceplat/Text.h"
#include "display/CarMark.h"
#include "display/Device.h"
#include "display/FrameHandover.h"
#include "display/LevelTable.h"
#include "display/MapPainter.h"
#include "display/MarkSet.h"
#include "display/RouteStore.h"
#include "display/ThemeStyle.h"
#include "display/ViewTransform.h"
#include "graphics/IntTrig.h"
#include "include/MirelApi.h"

namespace {

constexpr int32_t kDefaultCentreX = 45727800;
constexpr int32_t kDefaultCentreY = 13504800;
// Scale bar length in metres by the whole part of the zoom.
constexpr int32_t kScaleBarMetres[13] = {0, 40000, 20000, 10000, 5000, 2000, 1000, 500, 200, 100, 50, 25, 10};

// 10 * floor(sqrt(metres^2 / 6)) map units: the squares in 64 bits.
int32_t MetresToMapUnits(int32_t metres) {
  // For 500 metres: 250000 / 6 = 41666, whose whole root is 204, giving 2040 map units. Squaring
  // drops the sign of a negative length.
  const uint64_t sq = static_cast<uint64_t>(static_cast<int64_t>(metres) * metres) / 6;
  uint64_t root;
  if (sq <= 0xFFFFFFFFull) {
    root = ISqrt(static_cast<uint32_t>(sq));
  } else {
    // Reached from 160530 metres up, where the quotient no longer fits 32 bits. The floating-point
    // root may be off by one, so the two loops bring it to the exact floor.
    root = static_cast<uint64_t>(std::sqrt(static_cast<long double>(sq)));
    while (root * root > sq) --root;
    while ((root + 1) * (root + 1) <= sq) ++root;
  }
  const uint64_t r = root * 10;
  // Ten times the root can exceed the 32-bit range for very long distances and is capped.
  return r > 0x7FFFFFFFull ? 0x7FFFFFFF : static_cast<int32_t>(r);
}

}  // namespace

MapView::MapView(Device* device, int32_t left, int32_t top, int32_t right, int32_t bottom, DispInfo* info,
                 LevelTable* levels, int32_t centreX, int32_t centreY, int16_t level)
    : info_(info), device_(device), levels_(levels) {
  transform_ = new ViewTransform(info, levels);
  left_ = left;
  top_ = top;
  right_ = right;
  bottom_ = bottom;
  width_ = right - left;
  height_ = bottom - top;
  transform_->SetScreenRect(left, top, right, bottom);
  // One coordinate of 0 is enough for both to be replaced by the default.
  if (centreX == 0 || centreY == 0) {
    centreX = kDefaultCentreX;
    centreY = kDefaultCentreY;
  }
  // The default centre is checked as well. Outside the map bounds the view starts at their middle
  // on level 1, whatever level was asked for; level 0 becomes 9 only for a centre inside.
  if (!PointInMapRect(centreX, centreY, info->mapBounds)) {
    const MapRect& b = info->mapBounds;
    centreX = static_cast<int32_t>((static_cast<int64_t>(b.left) + b.right) / 2);
    centreY = static_cast<int32_t>((static_cast<int64_t>(b.top) + b.bottom) / 2);
    level = 1;
  } else if (level == 0) {
    level = 9;
  }
  transform_->SetLevel(level);
  transform_->SetCentre(centreX, centreY);
  requested_ = {centreX, centreY};
  followCar_ = 1;
  transform_->setFollowCar(1);
  frame_ = CreateFrameParts(info, levels, transform_, device, width_, height_);
  cornerX_ = left;
  cornerY_ = top;
  transform_->Recompute(0);
  info->transform = transform_;
}

MapView::~MapView() {
  // The frame parts were given transform_, so they go before it is deleted.
  DestroyFrameParts(frame_);
  frame_ = nullptr;
  // Another view may have registered its own transform since, and that one must stay.
  if (info_ && info_->transform == transform_) info_->transform = nullptr;
  delete transform_;
  FreeRings();
  delete[] ringRadii_;
}

void MapView::SetViewRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  left_ = left;
  top_ = top;
  right_ = right;
  bottom_ = bottom;
  dirty_ = 1;
  width_ = right - left;
  height_ = bottom - top;
  transform_->SetScreenRect(left, top, right, bottom);
  if (frame_) FrameSetViewSize(frame_, left, top, width_, height_);
  cornerX_ = left;
  cornerY_ = top;
}

int32_t MapView::SetCenter(int32_t x, int32_t y, uint8_t flags) {
  const MapPoint now = transform_->GetCentre();
  if (now.x == x && now.y == y) return 0;
  const MapPoint p = {x, y};
  int32_t ax, ay, bx, by;
  // Both points are projected before the centre changes, so the comparison tells whether the move
  // is at least one pixel in the current view.
  transform_->MapToScreen(requested_, &ax, &ay);
  transform_->MapToScreen(p, &bx, &by);
  transform_->SetCentre(x, y);
  if (ax != bx || ay != by) {
    requested_ = p;
    dirty_ = 1;
  } else if (!(flags & 8)) {
    // The centre has moved by less than a pixel and no redraw is requested. requested_ keeps its
    // old value, so a series of tiny moves adds up until it shows.
    return -1;
  }
  if (flags & 4) {
    transform_->SetCentre(x, y);
    return 1;
  }
  // Pans by whatever whole pixels still separate the point from the screen centre after the centre
  // was set. Flag 4 skips this step.
  int32_t sx, sy;
  transform_->MapToScreen(p, &sx, &sy);
  return MoveBy(sx - transform_->screenCentreX(), sy - transform_->screenCentreY());
}

MapPoint MapView::GetCenter() const { return transform_->GetCentre(); }

int32_t MapView::SetZoom(int32_t level, float fraction) {
  const int32_t a = transform_->SetLevel(level);
  // Called whether or not the level changed; joining both calls in one condition could leave the
  // fraction unset.
  const int32_t b = transform_->SetFraction(fraction);
  if (!a && !b) return 0;
  transform_->Recompute(transform_->rotation());
  dirty_ = 1;
  return 1;
}

float MapView::GetZoom() const { return static_cast<float>(transform_->level()) + transform_->fraction(); }

int16_t MapView::GetDalLevel() const {
  return static_cast<int16_t>(levels_ ? levels_->GetDalLevel(transform_->level()) : -1);
}

int32_t MapView::SetRotation(int32_t degrees) {
  // The remainder keeps the sign of the input: -90 becomes 270, and 725 becomes 5.
  int32_t r = degrees % 360;
  if (r < 0) r += 360;
  if (r != transform_->rotation()) {
    dirty_ = 1;
    transform_->SetRotation(r);
  }
  return 0;
}

int32_t MapView::MoveBy(int32_t dx, int32_t dy) {
  transform_->Pan(dx, dy);
  if (dx != 0 || dy != 0) {
    dirty_ = 1;
    // The next SetCenter measures its pixel distance from here, not from the place before the pan.
    requested_ = transform_->GetCentre();
  }
  return 1;
}

namespace {

// The level whose extent holds a size: 1 when the size exceeds level 1's extent, the
// count when it fits the count's, else l with ex(l+1) < size <= ex(l).
int32_t PickLevel(const int64_t* ex, int32_t count, int64_t size) {
  // With extents 1000, 500 and 200 for levels 1 to 3, a size of 1200 gives 1, 150 gives 3, and 300
  // gives 2, because 200 < 300 <= 500.
  if (ex[1] < size) return 1;
  if (size <= ex[count]) return count;
  // After the two checks above, the extents go from at least size to below it somewhere, so the
  // loop finds a level; the first such step is taken.
  for (int32_t l = 1; l < count; ++l)
    if (ex[l + 1] < size && size <= ex[l]) return l;
  return count;
}

int32_t FitLevel(const LevelTable* levels, int32_t vw, int32_t vh, const MapRect& r, bool halve) {
  const int32_t count = levels ? levels->levelCount() : 0;
  if (count < 1) return 0;
  int64_t ex[kMaxDisplayLevels + 1] = {}, ey[kMaxDisplayLevels + 1] = {};
  for (int32_t l = 1; l <= count; ++l) {
    // Scale 10000 and a width of 800 pixels give an extent of about 865000 map units, or about
    // 432500 when halved. Halving picks a wider view, which leaves room around the rectangle.
    ex[l] = static_cast<int64_t>(levels->GetScale(l) * static_cast<double>(vw) * 0.108125);
    ey[l] = static_cast<int64_t>(levels->GetScale(l) * static_cast<double>(vh) * 0.0878);
    if (halve) {
      ex[l] /= 2;
      ey[l] /= 2;
    }
  }
  const int64_t w = static_cast<int64_t>(r.right) - r.left;
  const int64_t h = static_cast<int64_t>(r.bottom) - r.top;
  // Each axis picks its own level; the lower one shows more of the map, so both sides fit.
  return std::min(PickLevel(ex, count, w), PickLevel(ey, count, h));
}

MapPoint Middle(const MapRect& r) {
  return {static_cast<int32_t>((static_cast<int64_t>(r.left) + r.right) / 2),
          static_cast<int32_t>((static_cast<int64_t>(r.top) + r.bottom) / 2)};
}

}  // namespace

int32_t MapView::FitToRect(int32_t minLevel, const MapRect& rect) {
  const int32_t L = FitLevel(levels_, width_, height_, rect, true);
  if (L < 1 || L < minLevel) return 0;
  // Zoom goes first, because SetCenter works in screen pixels and needs the final scale. A level
  // below minLevel has already returned 0 with the view unchanged.
  SetZoom(L, 0.0f);
  const MapPoint c = Middle(rect);
  SetCenter(c.x, c.y, 2);
  return L;
}

// Only calculates and leaves the view as it is. It uses the full extents, so it can give a higher
// level than FitToRect for the same rectangle.
int32_t MapView::FitToRectEx(int32_t minLevel, const MapRect& rect, int32_t* level, MapPoint* centre) {
  const int32_t L = FitLevel(levels_, width_, height_, rect, false);
  if (L < 1 || L < minLevel) return 0;
  if (level) *level = L;
  if (centre) *centre = Middle(rect);
  return 1;
}

int32_t MapView::GetViewExtent(MapRect* out) const { return frame_ ? FrameGetViewExtent(frame_, out) : 0; }

uint8_t MapView::SetFollowCar(uint8_t on) {
  followCar_ = on;
  transform_->setFollowCar(on);
  return on;
}

void MapView::SetCarKind(int32_t kind) {
  if (!car_ || car_->kind() == static_cast<uint16_t>(kind)) return;
  car_->setKind(static_cast<uint16_t>(kind));
  car_->setBlink(0);
  if (device_ && device_->style()) {
    // The handles of the previous kind are released before those of the new one are loaded.
    device_->style()->DeleteCarHandles();
    device_->style()->LoadCarSymbols(kind);
  }
}

// Kinds 0 to 4 are stored with the car's position, or -1, -1 without a car. Kinds 5 to 11, and
// index 0xFFFFF with any kind outside 0 to 4, are stored as 11 and keep the earlier position.
// Other input is logged and changes nothing.
void MapView::SetPassedRoute(int32_t index, int32_t kind) {
  if (kind >= 0 && kind <= 4) {
    passedIndex_ = index;
    passedKind_ = static_cast<uint8_t>(kind);
    passedPosition_ = car_ ? car_->position() : MapPoint{-1, -1};
  } else if ((kind >= 5 && kind <= 11) || index == 0xFFFFF) {
    passedIndex_ = index;
    passedKind_ = 11;
  } else {
    DebugPrint(u"{Disp} 지난 경로 설정 오류[%d][%d]\n", kind, index);
    return;
  }
  if (frame_) FrameSetPassedRoute(frame_, passedPosition_, passedIndex_, passedKind_);
}

void MapView::DropRouteRuns(int32_t slot) {
  if (slot == 0 && frame_) FrameDropRouteRuns(frame_, slot);
}

void MapView::RebuildRouteRuns(uint8_t flag) {
  if (frame_) FrameRebuildRouteRuns(frame_, flag);
  dirty_ = 1;
}

uint8_t MapView::DrawMap() {
  uint8_t result = frame_ ? FrameDrawMap(frame_, route_) : 0;
  dirty_ = 0;
  return result;
}

void MapView::FreeRings() {
  if (!ringOutlines_) return;
  for (int32_t i = 0; i < ringCount_; ++i) delete[] ringOutlines_[i];
  delete[] ringOutlines_;
  ringOutlines_ = nullptr;
}

void MapView::SetDistanceRings(int32_t count, const int32_t* radii, PixovaColour colour, double width) {
  // FreeRings walks the outlines by ringCount_, so it must run before the count changes.
  FreeRings();
  delete[] ringRadii_;
  ringRadii_ = nullptr;
  ringCount_ = 0;
  ringColour_ = colour;
  ringWidth_ = width;
  if (count <= 0 || !radii) return;
  ringRadii_ = new (std::nothrow) int32_t[count];
  if (!ringRadii_) return;
  std::memcpy(ringRadii_, radii, sizeof(int32_t) * count);
  // Set only once the radii are copied, so a failed allocation leaves no rings.
  ringCount_ = count;
}

void MapView::SetDistanceRingCentre(int32_t x, int32_t y) {
  dirty_ = 1;
  FreeRings();
  // The old outlines are already gone here, so a negative coordinate removes the rings from view
  // while their radii stay.
  if (x < 0 || y < 0 || ringCount_ <= 0 || !ringRadii_) return;
  // Entries start as null, so a ring whose allocation fails is skipped when drawing and harmless
  // when freed.
  ringOutlines_ = new (std::nothrow) MapPoint*[ringCount_]();
  if (!ringOutlines_) return;
  for (int32_t i = 0; i < ringCount_; ++i) {
    MapPoint* outline = new (std::nothrow) MapPoint[kRingPoints];
    ringOutlines_[i] = outline;
    if (!outline) continue;
    const int32_t R = MetresToMapUnits(ringRadii_[i]);
    for (int32_t j = 0; j < kRingPoints; ++j) {
      // 10.285714 is 360 / 35. Angles are cut to whole degrees: point 1 lies at 10, point 9 at 92.
      const int32_t a = static_cast<int32_t>(static_cast<float>(j) * 10.285714f);
      const float c = static_cast<float>(IntCosDeg(a)) / 100000.0f;
      const float s = static_cast<float>(IntSinDeg(a)) / 100000.0f;
      outline[j].x = static_cast<int32_t>(static_cast<float>(R) * c + static_cast<float>(x));
      // The ring is flattened along y in map units: a radius of 2040 reaches 2040 along x but only
      // about 1713 along y.
      outline[j].y = static_cast<int32_t>(static_cast<double>(R) * s * 0.84 + y);
    }
  }
}

const MapPoint* MapView::ringOutline(int32_t i) const {
  if (!ringOutlines_ || i < 0 || i >= ringCount_) return nullptr;
  return ringOutlines_[i];
}

void MapView::SetScaleBar(int32_t x, int32_t y, int32_t textSize, int32_t halfHeight) {
  scaleX_ = x;
  scaleY_ = y;
  scaleTextSize_ = textSize;
  scaleHalfHeight_ = halfHeight;
}

int32_t MapView::ScaleBarMetres(int32_t level) { return (level >= 0 && level <= 12) ? kScaleBarMetres[level] : 0; }

// 999 gives "999 m", 1000 gives "1.0 km" and 40000 gives "40.0 km".
void MapView::FormatDistanceLabel(int32_t metres, char16_t* out, size_t capacity) {
  if (metres < 1000) ceplat::Format(out, capacity, u"%d m", metres);
  else ceplat::Format(out, capacity, u"%.1f km", metres / 1000.0);
}

int32_t MapView::MapToScreenChecked(int32_t x, int32_t y, int32_t* sx, int32_t* sy) const {
  int32_t px, py;
  transform_->MapToScreen({x, y}, &px, &py);
  // Points on the edges count as inside. Outside, 0 is returned and the outputs are left
  // unwritten.
  if (px < left_ || px > right_ || py < top_ || py > bottom_) return 0;
  if (sx) *sx = px;
  if (sy) *sy = py;
  return 1;
}

void MapView::DrawRings(MapPainter& painter) {
  PixovaModule* px = painter.pixova;
  const PixovaOps* o = px->ops;
  o->SetColour(px, ringColour_);
  o->SetLineWidth(px, static_cast<float>(ringWidth_));
  o->SetTextSize(px, 18);
  o->SetTextEdgeWeight(px, 1);
  o->SetTextColourRgb(px, 0xFFFFFF);
  o->SetEdgeColourRgb(px, 0x000000);
  o->SetTextEffect(px, PIXOVA_EFFECT_OUTLINE);
  for (int32_t i = 0; i < ringCount_; ++i) {
    const MapPoint* outline = ringOutlines_[i];
    if (!outline) continue;
    PixovaPoint pts[kRingPoints + 1];
    for (int32_t j = 0; j < kRingPoints; ++j) transform_->MapToScreen(outline[j], &pts[j].x, &pts[j].y);
    // Repeats the first point so that the line closes.
    pts[kRingPoints] = pts[0];
    o->DrawThickPolyline(px, pts, kRingPoints + 1);
    char16_t label[32];
    FormatDistanceLabel(ringRadii_[i], label, 32);
    // Point 9 is at 92 degrees, almost straight along y from the centre, so the labels of all
    // rings line up.
    painter.DrawText(pts[9].x, pts[9].y, label, 1);
  }
}

void MapView::DrawScaleBar(MapPainter& painter) {
  // Zoom 7.5 uses entry 7, a bar of 500 metres. Levels outside the table, and level 0, give 0 and
  // no bar.
  const int32_t whole = static_cast<int32_t>(GetZoom());
  const int32_t metres = ScaleBarMetres(whole);
  if (metres <= 0) return;
  PixovaModule* px = painter.pixova;
  const PixovaOps* o = px->ops;
  const int32_t R = MetresToMapUnits(metres);
  const MapPoint c = transform_->GetCentre();
  int32_t x1, y1, x2, y2;
  transform_->MapToScreen(c, &x1, &y1);
  // The bar's length on the screen is the projection of that distance from the map centre; the sum
  // is made in 64 bits and capped so it cannot wrap.
  transform_->MapToScreen({static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(c.x) + R, 0x7FFFFFFF)), c.y},
                          &x2, &y2);
  // Moves the bar from the screen centre to its set place: width 800 and scaleX_ 50 give -350,
  // taking an x of 400 to 50.
  const int32_t shiftX = (-width_) / 2 + scaleX_;
  const int32_t shiftY = (-height_) / 2 + scaleY_;
  x1 += shiftX;
  x2 += shiftX;
  y1 += shiftY;
  y2 += shiftY;
  const int32_t y = y1;
  const int32_t hh = scaleHalfHeight_;
  const int32_t mid = x1 + (x2 - x1) / 2;
  o->SetColourComponents(px, 0.0f, 0.0f, 0.0f, 0.5f);
  // Four fields in a chequered pattern: black at upper left and lower right, grey at the other
  // two, then an opaque frame round them.
  o->DrawRect(px, x1, y - hh, mid, y, 1);
  o->DrawRect(px, mid, y, x2, y + hh, 1);
  o->SetColourComponents(px, 0.7f, 0.7f, 0.7f, 0.5f);
  o->DrawRect(px, mid, y - hh, x2, y, 1);
  o->DrawRect(px, x1, y, mid, y + hh, 1);
  o->SetColourComponents(px, 0.0f, 0.0f, 0.0f, 1.0f);
  o->SetLineWidth(px, 1.0f);
  o->DrawRect(px, x1, y - hh, x2, y + hh, 0);
  o->SetTextSize(px, scaleTextSize_);
  o->SetTextEdgeWeight(px, 1);
  o->SetTextColourRgb(px, 0xFFFFFF);
  o->SetEdgeColourRgb(px, 0x000000);
  char16_t label[32];
  FormatDistanceLabel(metres, label, 32);
  painter.DrawText(mid, y2 - (scaleTextSize_ + hh), label, 1);
}

void MapView::DrawMarks(MapPainter& painter) {
  static constexpr int32_t kDx[3] = {21, 27, 18};
  for (int32_t i = 0; i < 3; ++i) {
    const MapPoint m = marks_->GetMark(i);
    // 0, 0 stands for a mark that is not set.
    if (m.x == 0 && m.y == 0) continue;
    PixovaPoint p;
    transform_->MapToScreen(m, &p.x, &p.y);
    if (!painter.PointInRect(p, 0)) continue;
    // The offsets place the symbol around the mark: mark 0 at 300, 200 is drawn at 279, 159.
    // Visibility was tested on the mark itself, not on the symbol's area.
    painter.DrawSymbol({p.x - kDx[i], p.y - 41}, 101, i);
  }
  const MapPoint s = marks_->GetSecondMark(1);
  if (s.x == 0 && s.y == 0) return;
  PixovaPoint p;
  transform_->MapToScreen(s, &p.x, &p.y);
  // The blink state picks frame 0 or 1 of the symbol.
  if (painter.PointInRect(p, 0)) painter.DrawSymbol({p.x - 22, p.y - 55}, 102, marks_->blinkA() ? 0 : 1);
}

void MapView::DrawOverlays() {
  // DrawRings and DrawScaleBar use the graphics module without a test of their own and rely on
  // this one.
  if (!device_ || !info_ || !info_->pixova) return;
  MapPainter painter(device_->style(), info_->pixova, info_);
  painter.SetViewRect(left_, top_, right_, bottom_);
  if (ringOutlines_) DrawRings(painter);
  // The scale bar is off while both its text size and half height are 0.
  if (scaleTextSize_ != 0 || scaleHalfHeight_ != 0) DrawScaleBar(painter);
  if (marks_) DrawMarks(painter);
  // Drawn last so that the car lies over the other overlays.
  if (car_) car_->Draw(painter, *transform_);
}
