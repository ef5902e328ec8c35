/*
 * Holds one grid cell of the map for the display: its layer tables, the pieces of the route inside
 * the cell, and the integer projection that places it on screen. The constructor cuts the route
 * into runs against the cell and then parses the block into tables that point back at the parcel.
 * UpdateProjection later refreshes matrix and offset from the view transform, and Draw paints the
 * runs from the route store's screen points. Runs borrow the store's arrays, so they must be
 * dropped before those arrays are freed or moved, and dropped again before a rebuild.
 */
#include "display/DispParcel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "display/BgLayer.h"
#include "display/LevelTable.h"
#include "display/MapPainter.h"
#include "display/NameLayer.h"
#include "display/RouteStore.h"
#include "display/ViewTransform.h"
#include "graphics/IntTrig.h"
#include "parceldata/ParcelBlock.h"

namespace {

// The parcel data module checked the block against the display's walk before it
// handed it out; the display reads it through the same bounds-checked reader.
parcelblock::Span ValidatedBlock(const uint8_t* block) { return parcelblock::Span{block, 0xFFFFFFFFu}; }

// The part of the segment from a to b that lies in r (edges included), as the fractions
// t0 <= t1 of the segment where it begins and ends; false when none does.
bool ClipSegment(const MapPoint& a, const MapPoint& b, const MapRect& r, double* t0, double* t1) {
  // Widening to double before subtracting keeps far-apart int32 coordinates from overflowing.
  const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
  // Each index k stands for one edge (left, right, top, bottom): p is the movement towards the
  // outside of that edge, q the room left before reaching it.
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {static_cast<double>(a.x) - r.left, static_cast<double>(r.right) - a.x,
                       static_cast<double>(a.y) - r.top, static_cast<double>(r.bottom) - a.y};
  double lo = 0, hi = 1;
  for (int k = 0; k < 4; ++k) {
    if (p[k] == 0) {
      if (q[k] < 0) return false;  // parallel to this edge and outside it
      continue;
    }
    // The crossing fraction raises the start when the segment moves inward (p < 0) and lowers the
    // end when it moves outward. From (0,5) to (10,5) with left 4 and right 20, the left edge
    // gives -4 / -10 = 0.4 and the right edge gives 2, so the result is 0.4 to 1.
    const double t = q[k] / p[k];
    if (p[k] < 0) lo = std::max(lo, t);
    else hi = std::min(hi, t);
    // Equal fractions still pass, so a segment touching the rectangle at one point returns true
    // with t0 == t1.
    if (lo > hi) return false;
  }
  *t0 = lo;
  *t1 = hi;
  return true;
}

}  // namespace

// ---- DispParcelData

DispParcelData::DispParcelData(const uint8_t* block, DispInfo* info, DispParcel* parcel) {
  const parcelblock::Span span = ValidatedBlock(block);
  parcelblock::Header h;
  // When the header cannot be read or reports no tables, both pointers stay null, as does the
  // pointer of a single table that is absent or cannot be allocated. Users of background() and
  // names() must expect null.
  if (!parcelblock::DisplayHeader(span, &h) || !h.tables) return;
  if (h.layerTable != parcelblock::kNone)
    background_ = new (std::nothrow) BgLayerTable(span, h.layerTable, info, parcel);
  if (h.nameTable != parcelblock::kNone) names_ = new (std::nothrow) NameLayerTable(span, h.nameTable, info, parcel);
}

DispParcelData::~DispParcelData() {
  delete background_;
  delete names_;
}

// ---- route runs

void ParcelRouteRuns::Draw(MapPainter& painter) const {
  const auto* screen = reinterpret_cast<const PixovaPoint*>(screenPoints);
  if (!screen) return;
  // The point at fraction t of the screen segment from point i to point i + 1.
  auto along = [screen](int32_t i, double t) {
    const PixovaPoint& a = screen[i];
    const PixovaPoint& b = screen[i + 1];
    // Rounds to the nearest pixel: from x 100 to 200 at t = 0.4 this gives 140.
    return PixovaPoint{static_cast<int32_t>(std::llround(a.x + t * (static_cast<double>(b.x) - a.x))),
                       static_cast<int32_t>(std::llround(a.y + t * (static_cast<double>(b.y) - a.y)))};
  };
  for (int i = 0; i < runCount; ++i) {
    const RouteRun& r = runs[i];
    // The sum is taken in 64 bits so it cannot overflow. For a run of no whole point, last is
    // first - 1, which makes the entry and exit below fall on the same segment.
    const int64_t last = static_cast<int64_t>(r.first) + r.count - 1;
    if (r.first < 0 || r.count < 0 || last >= pointCount) continue;
    if (!r.enters && !r.leaves) {
      if (r.count > 0) painter.DrawPolyline(screen + r.first, r.count, PAINTER_LINE_START_CAP);
      continue;
    }
    // A border point is interpolated from the neighbour outside the run, so that neighbour must
    // exist in the array.
    if ((r.enters && r.first < 1) || (r.leaves && last + 1 >= pointCount)) continue;
    // If the scratch array could not be allocated, only runs with border points are skipped; the
    // others are drawn straight from the store's array above.
    if (!scratch || r.count + 2 > scratchSize) continue;
    int32_t k = 0;
    if (r.enters) scratch[k++] = along(r.first - 1, r.entry);
    if (r.count > 0) std::memcpy(scratch + k, screen + r.first, sizeof(PixovaPoint) * r.count);
    k += r.count;
    if (r.leaves) scratch[k++] = along(static_cast<int32_t>(last), r.exit);
    painter.DrawPolyline(scratch, k, PAINTER_LINE_START_CAP);
  }
}

// ---- DispParcel

DispParcel::DispParcel(const ParcelId& id, const uint8_t* block, DispInfo* info, LevelTable* levels,
                       const MapRect& cell, RouteStore* route, ViewTransform* transform, uint16_t direction)
    : ParcelProjection(transform), direction_(direction), cell_(cell), info_(info), levels_(levels), id_(id) {
  routeRebuild_ = 1;
  if (routeRebuild_) {
    if (transform) {
      screenCentre_[0] = transform->screenCentreX();
      screenCentre_[1] = transform->screenCentreY();
    }
    // This relies on cell_ from the initializer list, since the runs are clipped to it.
    if (route && route->count() > 0) BuildRouteRuns(route);
    routeRebuild_ = 0;
  }
  // The tables receive this parcel while data() still returns null, because data_ is assigned only
  // after their construction ends. Without a block data_ stays null and UpdateProjection does
  // nothing.
  if (block) data_ = new (std::nothrow) DispParcelData(block, info, this);
}

DispParcel::~DispParcel() {
  DropRouteRuns();
  delete data_;
}

// Clearing the built flag together with the pointer is what lets BuildRouteRuns work again; it
// returns at once while the flag is set.
void DispParcel::DropRouteRuns() {
  delete routeRuns_;
  routeRuns_ = nullptr;
  routeRunsBuilt_ = 0;
}

void DispParcel::BuildRouteRuns(RouteStore* route) {
  if (routeRunsBuilt_ || !route || route->count() == 0 || !route->points()) return;
  const MapRect& B = route->bbox();
  const MapRect& P = cell_;
  // Boxes that merely touch count as overlapping. A miss leaves the flag at 0, so a later call
  // tests the route again.
  if (B.right < P.left || P.right < B.left || B.bottom < P.top || P.bottom < B.top) {
    routeRunsBuilt_ = 0;
    return;
  }
  ParcelRouteRuns* runs = new (std::nothrow) ParcelRouteRuns;
  if (!runs) return;
  runs->points = route->points();
  runs->screenPoints = route->screenPoints();
  runs->pointCount = route->count();
  const int32_t n = route->count();
  // With the route's box strictly inside the cell no segment can meet the border, so one run
  // covers all points and needs no scratch space.
  if (P.left < B.left && B.right < P.right && P.top < B.top && B.bottom < P.bottom) {
    runs->runs[0] = {0, n};
    runs->runCount = 1;
  } else {
    // Every segment is clipped to the cell (edges included): a run begins where the
    // route enters the cell and ends where it leaves it, so a segment across a border is
    // drawn in both cells up to the border.
    const MapPoint* pts = route->points();
    bool open = false;
    RouteRun run = {0, 0};
    int32_t longest = 0;
    // Runs beyond kMaxRouteRuns are dropped. Only stored runs with a border point count towards
    // the scratch size, with two places added for the entry and exit points.
    auto close = [&](const RouteRun& r) {
      if (runs->runCount >= kMaxRouteRuns) return;
      runs->runs[runs->runCount++] = r;
      if ((r.enters || r.leaves) && r.count + 2 > longest) longest = r.count + 2;
    };
    bool prevIn = false;
    for (int32_t i = 0; i < n; ++i) {
      const bool in = PointInMapRect(pts[i].x, pts[i].y, P) != 0;
      // A rectangle is convex, so a segment with both ends inside needs no clipping.
      if (i > 0 && prevIn && in) {
        ++run.count;
      } else if (i > 0) {
        double t0 = 0, t1 = 0;
        const bool cut = ClipSegment(pts[i - 1], pts[i], P, &t0, &t1);
        if (prevIn) {  // leaves the cell
          // An exit fraction of 0 means the last inside point already lies on the border, and a
          // border point would only duplicate it. Going from x = 80 to 120 with the right edge at
          // 100 gives an exit of 0.5.
          if (cut && t1 > 0) {
            run.leaves = 1;
            run.exit = t1;
          }
          close(run);
          open = false;
        } else if (in) {  // enters the cell
          run = {i, 1};
          // A fraction of 1 means the new point itself is the border point, so none is added.
          if (cut && t0 < 1) {
            run.enters = 1;
            run.entry = t0;
          }
          open = true;
        } else if (cut && t0 < t1) {  // passes through with neither end inside
          RouteRun through{i, 0};
          through.enters = through.leaves = 1;
          through.entry = t0;
          through.exit = t1;
          close(through);
        }
      } else if (in) {
        run = {0, 1};
        open = true;
      }
      prevIn = in;
    }
    // A route that ends inside the cell has no leaving segment to close its last run.
    if (open) close(run);
    if (longest > 0) {
      runs->scratch = new (std::nothrow) PixovaPoint[longest];
      if (runs->scratch) runs->scratchSize = longest;
    }
  }
  // A cell crossed by the route's box but not by the route still gets an object with zero runs and
  // counts as built, so the scan is not repeated.
  routeRuns_ = runs;
  routeRunsBuilt_ = 1;
}

void DispParcel::UpdateProjection(ViewTransform* T) {
  if (!data_ || !T) return;
  transform_ = T;
  const int16_t l = T->level();
  const float f = T->fraction();
  const int16_t r = T->rotation();
  const MapPoint centre = T->GetCentre();
  mapCentre_[0] = centre.x;
  mapCentre_[1] = centre.y;
  int32_t corner[2] = {0, 0};
  T->MapToScreen(MapPoint{cell_.left, cell_.top}, &corner[0], &corner[1]);
  const bool cornerSame = corner[0] == corner_[0] && corner[1] == corner_[1];
  corner_[0] = corner[0];
  corner_[1] = corner[1];
  // Panning is detected through the screen position of the cell's corner, so a move that leaves
  // that pixel unchanged keeps the matrix and offset. The projected_ flag forces the first
  // calculation even if the corner happens to be at 0,0.
  if (projected_ && l == level_ && r == rotation_ && f == fraction_ && cornerSame) return;
  projected_ = true;
  level_ = l;
  fraction_ = f;
  rotation_ = r;
  screenCentre_[0] = T->screenCentreX();
  screenCentre_[1] = T->screenCentreY();
  // These factors are integers scaled by 10000, hence the divisions below. A level outside the
  // table yields zeros and so an all-zero matrix.
  const LevelTable::ScaledFactors& k = levels_->scaled(l);
  const int64_t a = k.px, b = k.py, ux = k.ux, uy = k.uy;
  const int32_t s = IntSinDeg(r), c = IntCosDeg(r);
  const int64_t m1 = static_cast<int64_t>(-s * 0.65536);
  const int64_t m2 = static_cast<int64_t>(c * 0.65536);
  // Fraction 0 keeps the level's own scale, and 0.5 enlarges it by 1.5.
  const float z = f + 1.0f;
  auto entry = [z](int64_t product) { return static_cast<int32_t>(static_cast<float>(product / 10000) * z); };
  matrix_[0] = entry(m2 * a);
  matrix_[1] = entry(m1 * b);
  matrix_[2] = entry(m1 * a);
  // The negated cosine term turns the y axis over between cell and screen coordinates.
  matrix_[3] = entry(-m2 * b);
  // Converts the distance from the cell's corner to the view centre into cell units, multiplying
  // in 64 bits before dividing. With ux = 5000, a distance of 1000 map units becomes 500.
  offset_[0] = static_cast<int32_t>((static_cast<int64_t>(centre.x) - cell_.left) * ux / 10000);
  offset_[1] = static_cast<int32_t>((static_cast<int64_t>(centre.y) - cell_.top) * uy / 10000);
}
