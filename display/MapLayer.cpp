/*
 * Draws the map part of one frame, back to front: parcel ground, background layers, route, then
 * name symbols and labels. Render drives it: it refreshes the map extent and the route's screen
 * points, lets the parcel set update itself for that extent, then runs the draw steps over the
 * parcels it reports. The steps share the frame level copied from the transform and the graphics
 * module's origin, which some of them move, so Render sets it again between them. Without parcels
 * only a plain background is drawn and the previous frame's state stays.
 */
#include "display/MapLayer.h"

#include <algorithm>
#include <new>

#include "base/DebugPrint.h"
#include "display/BgLayer.h"
#include "display/Device.h"
#include "display/DispParcel.h"
#include "display/LevelTable.h"
#include "display/MapPainter.h"
#include "display/NameLayer.h"
#include "display/ParcelSet.h"
#include "display/RouteStore.h"
#include "display/ThemeStyle.h"
#include "display/ViewTransform.h"
#include "include/MirelApi.h"

namespace {
const PixovaOps* Ops(PixovaModule* p) { return p->ops; }

// True when the quadrilateral holds every pixel of `rect` wholly: each corner of the
// rectangle lies on the inner side of every edge (or on it), and the quadrilateral is
// no smaller than the rectangle (a degenerate one holds nothing).
bool QuadCoversRect(const PixovaPoint (&quad)[4], const PixovaRect& rect) {
  // An empty rectangle is reported as not covered, so a surface of size 0 does not lead to a
  // dropped canvas.
  if (rect.right <= rect.left || rect.bottom <= rect.top) return false;
  // Shoelace sum: twice the signed area, whose sign gives the winding. The corners (0,0), (100,0),
  // (100,50), (0,50) give 10000, twice 100 * 50, and the reverse order gives -10000.
  int64_t twiceArea = 0;
  for (int k = 0; k < 4; ++k) {
    const PixovaPoint& a = quad[k];
    const PixovaPoint& b = quad[(k + 1) % 4];
    twiceArea += static_cast<int64_t>(a.x) * b.y - static_cast<int64_t>(b.x) * a.y;
  }
  const int64_t sign = twiceArea > 0 ? 1 : -1;
  // Needed before the edge tests: a quadrilateral collapsed to a point has only zero cross
  // products and would pass all of them.
  if (twiceArea * sign < 2 * static_cast<int64_t>(rect.right - rect.left) * (rect.bottom - rect.top)) return false;
  const PixovaPoint corners[4] = {
      {rect.left, rect.top}, {rect.right, rect.top}, {rect.right, rect.bottom}, {rect.left, rect.bottom}};
  for (int k = 0; k < 4; ++k) {
    const PixovaPoint& a = quad[k];
    const PixovaPoint& b = quad[(k + 1) % 4];
    for (const PixovaPoint& c : corners) {
      // Multiplied by the winding's sign, a negative product means the corner lies outside this
      // edge, and 0 means on it, which still counts as held. For the edge (0,0) to (100,0) and the
      // corner (50,10) it is 100 * 10 - 0 * 50 = 1000.
      const int64_t cross = (static_cast<int64_t>(b.x) - a.x) * (static_cast<int64_t>(c.y) - a.y) -
                            (static_cast<int64_t>(b.y) - a.y) * (static_cast<int64_t>(c.x) - a.x);
      if (cross * sign < 0) return false;
    }
  }
  return true;
}

// The part of `bounds` inside the quadrilateral when it is a rectangle with sides along
// the screen's axes, in `box`, and its area (0 when it is not such a rectangle or lies
// outside).
int64_t ScreenRectangleOf(const PixovaPoint (&quad)[4], const PixovaRect& bounds, PixovaRect* box) {
  const bool upright =
      quad[0].x == quad[3].x && quad[1].x == quad[2].x && quad[0].y == quad[1].y && quad[2].y == quad[3].y;
  // The same rectangle after a quarter turn: the first side runs along y instead of x. In both
  // cases points 0 and 2 are opposite corners, so their minimum and maximum give the box below.
  const bool turned =
      quad[0].y == quad[3].y && quad[1].y == quad[2].y && quad[0].x == quad[1].x && quad[2].x == quad[3].x;
  if (!upright && !turned) return 0;
  const int32_t l = std::max(std::min(quad[0].x, quad[2].x), bounds.left);
  const int32_t r = std::min(std::max(quad[0].x, quad[2].x), bounds.right);
  const int32_t t = std::max(std::min(quad[0].y, quad[2].y), bounds.top);
  const int32_t b = std::min(std::max(quad[0].y, quad[2].y), bounds.bottom);
  if (l >= r || t >= b) return 0;
  *box = PixovaRect{l, t, r, b};
  return static_cast<int64_t>(r - l) * (b - t);
}
}  // namespace

CMapLayer::CMapLayer(DispInfo* info, LevelTable* levels, ViewTransform* transform)
    : transform_(transform), info_(info), levels_(levels) {
  // Gives the frame fields a valid level before any parcel has been drawn, since a frame without
  // parcels picks its background style by frameLevel_.
  if (transform_) {
    frameLevel_ = transform_->level();
    frameFraction_ = transform_->fraction();
    frameRotation_ = transform_->rotation();
    frameCentre_ = transform_->GetCentre();
  }
}

CMapLayer::~CMapLayer() { delete labels_; }

// May be called again: the old label list is freed first. If the new one cannot be allocated,
// labels_ is null and the label pass runs without a list.
void CMapLayer::Attach(Device* device, int32_t width, int32_t height) {
  device_ = device;
  delete labels_;
  labels_ = new (std::nothrow) LabelRectList;
  SetViewSize(0, 0, width, height);
}

// The position is ignored. The transform's screen rectangle starts at 0, 0, so width and height
// serve as its right and bottom edges.
void CMapLayer::SetViewSize(int32_t, int32_t, int32_t width, int32_t height) {
  width_ = width;
  height_ = height;
  if (transform_) transform_->SetScreenRect(0, 0, width, height);
}

// Maps the four screen corners back to the map and takes their bounding box, so a rotated view
// gets an extent larger than what is visible. Corners at x 100, 180, 160 and 80 give left 80 and
// right 180. top is the smallest y.
void CMapLayer::UpdateViewExtent() {
  if (!transform_) return;
  const MapPoint c = transform_->GetCentre();
  MapRect e{c.x, c.y, c.x, c.y};
  const int32_t corners[4][2] = {{0, 0}, {width_, 0}, {width_, height_}, {0, height_}};
  for (const auto& k : corners) {
    MapPoint p{};
    transform_->ScreenToMap(k[0], k[1], &p);
    if (p.x < e.left) e.left = p.x;
    if (p.x > e.right) e.right = p.x;
    if (p.y < e.top) e.top = p.y;
    if (p.y > e.bottom) e.bottom = p.y;
  }
  extent_ = e;
}

void CMapLayer::SetPassedRoute(const MapPoint& position, int32_t index, uint8_t kind) {
  passedRoute_.position = position;
  passedRoute_.index = index;
  passedRoute_.kind = kind;
}

uint8_t CMapLayer::Render(ParcelSet* parcels, RouteStore* route) {
  if (rendering_) {
    DebugPrint(u"{DISP} Warning: [CMapLayer] Map Rendering unfinished \n");
    return 0;
  }
  // Tested before the flag is raised, so a refused call returns 0 and does not block later frames.
  if (!parcels || !transform_ || !info_ || !info_->pixova || !device_) return 0;
  // Stays 1 until one of the two exits below clears it; an exit added in between must clear it
  // too, or no further frame is drawn.
  rendering_ = 1;
  UpdateViewExtent();
  // Screen points are valid for one view only, so they are recomputed here for the transform that
  // DrawRoute's runs will be drawn with.
  if (route && route->count() > 0 && route->points() && route->screenPoints()) route->ToScreen(*transform_);

  MapPainter painter(device_->style(), info_->pixova, info_);
  painter.SetSize(width_, height_);
  painter.MoveOrigin(0, 0);

  // The count indexes the arrays of kParcelSlots entries below and must not exceed that number.
  const int32_t n = parcels->Update(this, transform_, extent_, route);
  if (n == 0) {
    rendering_ = 0;
    // No parcel ground will hide any of the canvas, so the pending fill is settled without a hole.
    device_->SettleCanvas(nullptr);
    // Still the previous frame's level: the frame fields are copied below only.
    painter.SelectStyle(frameLevel_, THEME_BACKGROUND, 2, 6, 1);
    const PixovaPoint quad[4] = {{0, 0}, {width_, 0}, {width_, height_}, {0, height_}};
    painter.FillPolygon(quad, 4);
    return 1;
  }
  // Must come before the draw steps, which select their styles by frameLevel_.
  frameLevel_ = transform_->level();
  frameRotation_ = transform_->rotation();
  frameFraction_ = transform_->fraction();
  frameCentre_ = transform_->GetCentre();

  // Slots whose parcel or data is absent keep a null table, which the draw loops skip.
  BgLayerTable* backgrounds[kParcelSlots] = {};
  NameLayerTable* names[kParcelSlots] = {};
  for (int32_t i = 0; i < n; ++i) {
    DispParcel* p = parcels->GetParcel(i);
    if (!p || !p->data()) continue;
    backgrounds[i] = p->data()->background();
    names[i] = p->data()->names();
  }
  const int32_t cx = transform_->screenCentreX(), cy = transform_->screenCentreY();
  painter.MoveOrigin(cx, cy);
  DrawCanvas(parcels, painter);
  // DrawCanvas leaves the origin at 0, 0, while the background is drawn relative to the screen
  // centre.
  painter.MoveOrigin(cx, cy);
  DrawBackground(n, backgrounds, painter);
  if (info_->switch3) DrawRoute(n, parcels, route, painter);
  // DrawRoute moved the origin to 0, 0 as well. PrepareNames reads the origin back from the
  // graphics module, so it has to be set before that call.
  painter.MoveOrigin(cx, cy);
  PrepareNames(n, names);
  if (frameLevel_ > 6) DrawNameSymbols(n, names, painter);
  if (info_->switch2) DrawNameLabels(n, names, painter);
  rendering_ = 0;
  // The painter ends with this call but the module's origin would persist, so it is put back to 0,
  // 0.
  Ops(info_->pixova)->SetOrigin(info_->pixova, 0, 0);
  return 1;
}

void CMapLayer::DrawCanvas(ParcelSet* parcels, MapPainter& painter) {
  PixovaModule* px = info_->pixova;
  const PixovaOps* ops = Ops(px);
  painter.MoveOrigin(0, 0);
  // Parcel ground: each parcel's cell filled with the canvas colour over the watermark
  // and grid, which show only where no parcel lies.
  PixovaPoint ground[kParcelSlots][4];
  int32_t grounds = 0;
  for (int32_t i = 0; i < kParcelSlots; ++i) {
    DispParcel* p = parcels->GetParcel(i);
    if (!p || !p->data()) continue;
    const MapRect& r = p->cell();
    // The corners go round the cell one after another; both quadrilateral tests rely on that
    // order, as they treat neighbouring entries as sides.
    const MapPoint corners[4] = {{r.left, r.bottom}, {r.right, r.bottom}, {r.right, r.top}, {r.left, r.top}};
    for (int k = 0; k < 4; ++k) transform_->MapToScreen(corners[k], &ground[grounds][k].x, &ground[grounds][k].y);
    ++grounds;
  }
  // A pending canvas fill leaves out what an opaque ground covers: all of it (with the
  // watermark and grid) when one cell covers the surface, else the largest cell that is
  // a rectangle on the screen.
  bool covered = false;
  if (device_->canvasPending()) {
    const PixovaRect surface{0, 0, ops->GetWidth(px), ops->GetHeight(px)};
    PixovaRect hole{};
    int64_t holeArea = 0;
    PixovaColour colour{};
    // The style is selected before the colour is read back. A ground with opacity below 1 lets the
    // canvas show through, so then nothing is left out of the fill.
    if (grounds > 0 && painter.SelectStyle(frameLevel_, THEME_CANVAS, 0, 0, 1) && ops->GetColour(px, &colour) &&
        colour.a >= 1.0f) {
      for (int32_t g = 0; g < grounds && !covered; ++g) {
        covered = QuadCoversRect(ground[g], surface);
        PixovaRect box{};
        const int64_t area = ScreenRectangleOf(ground[g], surface, &box);
        // Keeps the largest box: areas of 20000 and 15000 leave the first as the hole. Cells that
        // are not upright rectangles have area 0 and are never chosen.
        if (area > holeArea) {
          holeArea = area;
          hole = box;
        }
      }
    }
    if (covered) {
      device_->DropCanvas();
    } else {
      device_->SettleCanvas(holeArea > 0 ? &hole : nullptr);
    }
  }
  PixovaRect old{};
  ops->SetClipRect(px, &old, PixovaRect{0, 0, info_->resX, info_->resY});
  ops->SetTextAngle(px, 0);
  ops->SetTextColourRgb(px, 0x808080);
  ops->SetTextSize(px, 15);
  ops->SetTextEffect(px, 0);
  ops->SetTextBold(px, 0);
  if (covered) {
    // The texts are not drawn; their colours' opacity is left as drawing them leaves it.
    PixovaColour edge = px->edgeColour;
    edge.a = 1.0f;
    ops->SetEdgeColour(px, edge);
  } else {
    for (int32_t x = 0; x < info_->resX; x += 200) {
      for (int32_t y = 0; y < info_->resY; y += 200) ops->DrawTextAlpha(px, x, y, u"tovira", 0.5f, 1);
    }
  }
  ops->SetColourComponents(px, 0.5f, 0.5f, 0.5f, 0.5f);
  ops->SetLineWidth(px, 0.3f);
  // Lines fall halfway between the text columns at 0, 200, 400: a width of 800 gives 100, 300, 500
  // and 700. The covered test sits in the loop condition, so a covered surface gets none.
  for (int32_t x = 100; x < info_->resX && !covered; x += 200) {
    const PixovaPoint line[2] = {{x, 0}, {x, info_->resY}};
    ops->DrawThickPolyline(px, line, 2);
  }
  for (int32_t y = 100; y < info_->resY && !covered; y += 200) {
    const PixovaPoint line[2] = {{0, y}, {info_->resX, y}};
    ops->DrawThickPolyline(px, line, 2);
  }
  // Filled last so that the ground hides the texts and lines; the style is selected again because
  // the grid has set its own colour.
  for (int32_t g = 0; g < grounds; ++g) {
    painter.SelectStyle(frameLevel_, THEME_CANVAS, 0, 0, 1);
    ops->FillPolygon(px, ground[g], 4);
  }
}

// The layer loop is outermost, so layer i of every parcel is drawn before layer i + 1 of any. With
// the loops swapped, a low layer of one parcel could cover a higher one of its neighbour.
void CMapLayer::DrawBackground(int32_t n, BgLayerTable** tables, MapPainter& painter) {
  static const int32_t kPasses[3] = {2, 0, 1};  // the fill under its own outlines
  for (int32_t i = 0; i < kBgLayerSlots; ++i) {
    for (int32_t j = 0; j < n; ++j) {
      BgLayerTable* t = tables[j];
      if (!t || !t->layer(i)) continue;  // an empty slot draws nothing in any pass
      const int32_t c = t->GetLayerClass(i);
      for (int32_t p : kPasses) {
        if (!painter.SelectStyle(frameLevel_, THEME_BACKGROUND, p, c, 1)) continue;
        // Set after SelectStyle so that the selection cannot replace it.
        if (c == 107) Ops(info_->pixova)->SetAlpha(info_->pixova, 0.4f);
        t->DrawLayer(i, painter, p);
      }
    }
  }
}

void CMapLayer::DrawRoute(int32_t n, ParcelSet* parcels, RouteStore* route, MapPainter& painter) {
  painter.MoveOrigin(0, 0);  // route points are absolute screen points
  if (!route || route->count() == 0 || !route->points() || !route->screenPoints() || !route->shown()) return;
  // Pass 0 is drawn for all parcels before pass 1, so one parcel's first pass does not cover its
  // neighbour's second where they meet.
  for (int32_t pass = 0; pass < 2; ++pass) {
    if (!painter.SelectStyle(frameLevel_, THEME_ROUTE, pass, 0, 1)) continue;
    for (int32_t j = 0; j < n; ++j) {
      DispParcel* p = parcels->GetParcel(j);
      ParcelRouteRuns* runs = p ? p->routeRuns() : nullptr;
      if (!runs) continue;
      // The store's current arrays: the runs were built on them.
      runs->points = route->points();
      runs->screenPoints = route->screenPoints();
      runs->pointCount = route->count();
      runs->Draw(painter);
    }
  }
}

void CMapLayer::PrepareNames(int32_t n, NameLayerTable** tables) {
  PixovaModule* px = info_->pixova;
  PixovaPoint origin{};
  Ops(px)->GetOrigin(px, &origin);
  const int32_t w = Ops(px)->GetWidth(px), h = Ops(px)->GetHeight(px);
  for (int32_t j = 0; j < n; ++j) {
    // The surface expressed relative to the origin: 800 by 480 with the origin at 400, 240 gives
    // -400, -240, 400, 240.
    if (tables[j]) tables[j]->Prepare(-origin.x, -origin.y, w - origin.x, h - origin.y);
  }
}

void CMapLayer::DrawNameSymbols(int32_t n, NameLayerTable** tables, MapPainter& painter) {
  for (int32_t j = 0; j < n; ++j) {
    if (tables[j]) tables[j]->DrawSymbols(painter);
  }
}

void CMapLayer::DrawNameLabels(int32_t n, NameLayerTable** tables, MapPainter& painter) {
  // Reset once per frame, not per parcel: all tables receive the same list, so entries of one are
  // still there for the next.
  if (labels_) labels_->Reset(painter.left, painter.top, painter.right, painter.bottom);
  for (int32_t j = 0; j < n; ++j) {
    if (tables[j]) tables[j]->DrawLabels(painter, labels_);
  }
}
