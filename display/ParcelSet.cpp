#include "display/ParcelSet.h"

#include <cmath>
#include <new>

#include "base/DebugPrint.h"
#include "base/Lock.h"
#include "display/BgLayer.h"
#include "display/LevelTable.h"
#include "display/MapLayer.h"
#include "display/MapPainter.h"
#include "display/NameLayer.h"
#include "display/RouteStore.h"
#include "display/ViewTransform.h"
#include "graphics/IntTrig.h"
#include "include/mirel_api.h"
#include "parceldata/parcel_block.h"

namespace {

const DalOps* OpsOf(ModuleInterface* dal) { return reinterpret_cast<const DalOps*>(dal->ops); }

bool SameId(const ParcelId& a, const ParcelId& b) {
  return a.level == b.level && a.col1 == b.col1 && a.row1 == b.row1 && a.col2 == b.col2 && a.row2 == b.row2 &&
         a.col3 == b.col3 && a.row3 == b.row3;
}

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
    : direction_(direction), cell_(cell), info_(info), transform_(transform), levels_(levels), id_(id) {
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

// ---- ParcelSet

const int32_t ParcelSet::kDirections[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};

ParcelSet::ParcelSet(DispInfo* info, LevelTable* levels) : info_(info), levels_(levels) { LockInit(&lock_); }

ParcelSet::~ParcelSet() {
  LockEnter(&lock_);
  for (DispParcel*& p : slots_) {
    delete p;
    p = nullptr;
  }
  LockLeave(&lock_);
  LockDelete(&lock_);
}

void ParcelSet::Lock() { LockEnter(&lock_); }
void ParcelSet::Unlock() { LockLeave(&lock_); }

DispParcel* ParcelSet::GetParcel(int32_t index) {
  if (index < 0 || index >= kParcelSlots) AssertFailedAt("ParcelSet", 255);
  return slots_[index];
}

int32_t ParcelSet::Find(const ParcelId& id) {
  LockEnter(&lock_);
  int32_t found = -1;
  for (int32_t i = 0; i < kParcelSlots; ++i) {
    if (slots_[i] && SameId(slots_[i]->id(), id)) {
      found = i;
      break;
    }
  }
  LockLeave(&lock_);
  return found;
}

void ParcelSet::ShiftBack() {
  LockEnter(&lock_);
  delete slots_[kParcelSlots - 1];
  for (int i = kParcelSlots - 1; i > 0; --i) slots_[i] = slots_[i - 1];
  slots_[0] = nullptr;
  LockLeave(&lock_);
}

void ParcelSet::MoveToFront(int32_t i) {
  LockEnter(&lock_);
  DispParcel* p = slots_[i];
  for (int k = i; k > 0; --k) slots_[k] = slots_[k - 1];
  slots_[0] = p;
  LockLeave(&lock_);
}

uint8_t ParcelSet::ClearAll() {
  LockEnter(&lock_);
  DebugPrint(u"{Disp} Clear all disp parcel\n");
  uint8_t deleted = 0;
  for (DispParcel*& p : slots_) {
    if (p) deleted = 1;
    delete p;
    p = nullptr;
  }
  LockLeave(&lock_);
  return deleted;
}

uint8_t ParcelSet::Drop(ParcelId id) {
  LockEnter(&lock_);
  uint8_t deleted = 0;
  for (DispParcel*& p : slots_) {
    if (p && SameId(p->id(), id)) {
      delete p;
      p = nullptr;
      deleted = 1;
    }
  }
  LockLeave(&lock_);
  return deleted;
}

void ParcelSet::DropRouteRuns(int32_t slot) {
  if (slot != 0) return;
  LockEnter(&lock_);
  for (DispParcel* p : slots_) {
    if (p) p->DropRouteRuns();
  }
  LockLeave(&lock_);
}

void ParcelSet::RebuildRouteRuns(uint8_t flag) {
  for (DispParcel* p : slots_) {
    if (p) p->setRouteRebuild(flag);
  }
  rebuild_ = 1;
}

int32_t ParcelSet::Update(CMapLayer*, ViewTransform* transform, MapRect E, RouteStore* route) {
  if (!transform || !info_ || !info_->dal) return 0;
  LockEnter(&lock_);
  ModuleInterface* dal = info_->dal;
  const DalOps* ops = OpsOf(dal);
  const int32_t d = levels_->GetDalLevel(transform->level());
  const MapPoint c = transform->GetCentre();
  MapRect cell{};
  ParcelId centreId{};
  if (d < 0 || !ops->LocateParcel(dal, d, &c, &cell, &centreId)) {
    LockLeave(&lock_);
    return 0;
  }
  const uint8_t* held = ops->GetParcelById(dal, &centreId, &cell, 1);
  if (!held) DebugPrint(u"{Disp} WARNING: Center Parcel Loading fail\n");
  int32_t i = Find(centreId);
  if (i == -1 || rebuild_) {
    if (i != -1) {  // the rebuilt parcel replaces the one held for the same cell
      delete slots_[i];
      slots_[i] = nullptr;
    }
    ShiftBack();
    slots_[0] = new (std::nothrow) DispParcel(centreId, held, info_, levels_, cell, route, transform, kCentreDirection);
  } else {
    MoveToFront(i);
  }
  if (!slots_[0]) AssertFailedAt("ParcelSet", 118);
  slots_[0]->UpdateProjection(transform);
  const MapRect R = slots_[0]->cell();
  int32_t sizeX = 0, sizeY = 0;
  levels_->GetParcelSize(d, &sizeX, &sizeY);
  int32_t n = 1;
  for (int k = 0; k < 8; ++k) {
    if (held) {
      ops->ReleaseParcel(dal, held);
      held = nullptr;
    }
    ParcelId nid{};
    if (!ops->StepParcelId(dal, &centreId, k, &nid)) continue;
    const int64_t dx = static_cast<int64_t>(kDirections[k][0]) * sizeX;
    const int64_t dy = static_cast<int64_t>(kDirections[k][1]) * sizeY;
    const int64_t nl = R.left + dx, nr = R.right + dx, nt = R.top + dy, nb = R.bottom + dy;
    if (nr <= E.left || E.right <= nl || nb <= E.top || E.bottom <= nt) continue;
    MapRect N{static_cast<int32_t>(nl), static_cast<int32_t>(nt), static_cast<int32_t>(nr), static_cast<int32_t>(nb)};
    i = Find(nid);
    if (i == -1 || rebuild_) {
      if (i != -1) {
        delete slots_[i];
        slots_[i] = nullptr;
      }
      held = ops->GetParcelById(dal, &nid, &N, 1);
      if (!held) DebugPrint(u"{Disp} parcel loading fail\n");
      ShiftBack();
      slots_[0] =
          new (std::nothrow) DispParcel(nid, held, info_, levels_, N, route, transform, static_cast<uint16_t>(k));
    } else {
      MoveToFront(i);
    }
    if (!slots_[0]) AssertFailedAt("ParcelSet", 196);
    ++n;
  }
  if (held) ops->ReleaseParcel(dal, held);
  for (int32_t s = 0; s < n; ++s) slots_[s]->UpdateProjection(transform);
  for (int32_t s = n; s < kParcelSlots; ++s) {
    delete slots_[s];
    slots_[s] = nullptr;
  }
  rebuild_ = 0;
  LockLeave(&lock_);
  return n;
}
