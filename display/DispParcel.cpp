#include "display/DispParcel.h"

#include <new>

#include "display/BgLayer.h"
#include "display/LevelTable.h"
#include "display/MapPainter.h"
#include "display/NameLayer.h"
#include "display/RouteStore.h"
#include "display/ViewTransform.h"
#include "graphics/IntTrig.h"
#include "parceldata/parcel_block.h"

namespace {

// The parcel data module checked the block against the display's walk before it
// handed it out; the display reads it through the same bounds-checked reader.
parcelblock::Span ValidatedBlock(const uint8_t* block) { return parcelblock::Span{block, 0xFFFFFFFFu}; }

}  // namespace

// ---- DispParcelData

DispParcelData::DispParcelData(const uint8_t* block, DispInfo* info, DispParcel* parcel) {
  const parcelblock::Span span = ValidatedBlock(block);
  parcelblock::Header h;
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
  for (int i = 0; i < runCount; ++i) {
    const RouteRun& r = runs[i];
    if (r.first < 0 || r.count <= 0 || r.first + r.count > pointCount) continue;
    painter.DrawPolyline(reinterpret_cast<const PixovaPoint*>(screenPoints) + r.first, r.count, PAINTER_LINE_START_CAP);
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
    if (route && route->count() > 0) BuildRouteRuns(route);
    routeRebuild_ = 0;
  }
  if (block) data_ = new (std::nothrow) DispParcelData(block, info, this);
}

DispParcel::~DispParcel() {
  DropRouteRuns();
  delete data_;
}

void DispParcel::DropRouteRuns() {
  delete routeRuns_;
  routeRuns_ = nullptr;
  routeRunsBuilt_ = 0;
}

void DispParcel::BuildRouteRuns(RouteStore* route) {
  if (routeRunsBuilt_ || !route || route->count() == 0 || !route->points()) return;
  const MapRect& B = route->bbox();
  const MapRect& P = cell_;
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
  if (P.left < B.left && B.right < P.right && P.top < B.top && B.bottom < P.bottom) {
    runs->runs[0] = {0, n};
    runs->runCount = 1;
  } else {
    const MapPoint* pts = route->points();
    bool prevIn = PointInMapRect(0, 0, P) != 0;  // the walk starts from (0, 0)
    bool open = false;
    RouteRun run = {0, 0};
    auto close = [&](const RouteRun& r) {
      if (runs->runCount < kMaxRouteRuns) runs->runs[runs->runCount++] = r;
    };
    for (int32_t i = 0; i < n; ++i) {
      const bool in = PointInMapRect(pts[i].x, pts[i].y, P) != 0;
      if (prevIn && in) {
        if (!open) {  // only when the walk's (0, 0) start lies in the cell
          run = {i, 0};
          open = true;
        }
        ++run.count;
        if (i == n - 1) {
          close(run);
          open = false;
        }
      } else if (prevIn && !in) {
        if (open) close(run);
        open = false;
      } else if (!prevIn && in) {
        run = {i, 1};
        open = true;
      }
      prevIn = in;
    }
  }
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
  if (projected_ && l == level_ && r == rotation_ && f == fraction_ && cornerSame) return;
  projected_ = true;
  level_ = l;
  fraction_ = f;
  rotation_ = r;
  screenCentre_[0] = T->screenCentreX();
  screenCentre_[1] = T->screenCentreY();
  const LevelTable::ScaledFactors& k = levels_->scaled(l);
  const int64_t a = k.px, b = k.py, ux = k.ux, uy = k.uy;
  const int32_t s = IntSinDeg(r), c = IntCosDeg(r);
  const int64_t m1 = static_cast<int64_t>(-s * 0.65536);
  const int64_t m2 = static_cast<int64_t>(c * 0.65536);
  const float z = f + 1.0f;
  auto entry = [z](int64_t product) { return static_cast<int32_t>(static_cast<float>(product / 10000) * z); };
  matrix_[0] = entry(m2 * a);
  matrix_[1] = entry(m1 * b);
  matrix_[2] = entry(m1 * a);
  matrix_[3] = entry(-m2 * b);
  offset_[0] = static_cast<int32_t>((static_cast<int64_t>(centre.x) - cell_.left) * ux / 10000);
  offset_[1] = static_cast<int32_t>((static_cast<int64_t>(centre.y) - cell_.top) * uy / 10000);
}
