/*
 * Keeps a front-ordered cache of map parcels and brings it in line with the view on each call of
 * Update. Update locates the centre cell, then walks its eight neighbours; a parcel already held
 * moves to slot 0, a missing one is built there from module data. The last neighbour taken
 * therefore ends in slot 0 and the centre in slot n-1, and slots from n on are freed. The methods
 * nest on one lock, so it must allow re-entry by the same thread.
 */
#include "display/ParcelSet.h"

#include <cmath>
#include <new>

#include "base/DebugPrint.h"
#include "base/Lock.h"
#include "display/LevelTable.h"
#include "display/ViewTransform.h"
#include "include/MirelApi.h"

namespace {

const DalOps* OpsOf(ModuleInterface* dal) { return reinterpret_cast<const DalOps*>(dal->ops); }

bool SameId(const ParcelId& a, const ParcelId& b) {
  return a.level == b.level && a.col1 == b.col1 && a.row1 == b.row1 && a.col2 == b.col2 && a.row2 == b.row2 &&
         a.col3 == b.col3 && a.row3 == b.row3;
}

}  // namespace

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

// The pointer stays owned by the set and is null for an empty slot. A later Update, Drop or
// ClearAll may delete it, so hold Lock() while using it.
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

// Slot 8 is deleted before the move overwrites its pointer; slot 0 is cleared because its old
// pointer now also sits in slot 1.
void ParcelSet::ShiftBack() {
  LockEnter(&lock_);
  delete slots_[kParcelSlots - 1];
  for (int i = kParcelSlots - 1; i > 0; --i) slots_[i] = slots_[i - 1];
  slots_[0] = nullptr;
  LockLeave(&lock_);
}

// Slots 0 to i-1 move back by one and those behind i stay put, so nothing is deleted.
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
  // The scan goes on after a match and leaves a null gap, which the other loops tolerate.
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
  // This makes the next completed Update replace the parcels it visits, even those already held.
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
  // Leaving here keeps the held parcels and a pending rebuild_ for the next call.
  if (d < 0 || !ops->LocateParcel(dal, d, &c, &cell, &centreId)) {
    LockLeave(&lock_);
    return 0;
  }
  // A failed fetch is only logged: the parcel is still built with null data, and its slot counts
  // in n.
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
    // The raw data is released only after the parcel built from it is in its slot. Doing this
    // before the two continue statements covers skipped neighbours too.
    if (held) {
      ops->ReleaseParcel(dal, held);
      held = nullptr;
    }
    ParcelId nid{};
    if (!ops->StepParcelId(dal, &centreId, k, &nid)) continue;
    // The module's direction k must mean the same step as row k of kDirections. The sums use 64
    // bits so that cells near the int32 limits do not wrap.
    const int64_t dx = static_cast<int64_t>(kDirections[k][0]) * sizeX;
    const int64_t dy = static_cast<int64_t>(kDirections[k][1]) * sizeY;
    const int64_t nl = R.left + dx, nr = R.right + dx, nt = R.top + dy, nb = R.bottom + dy;
    // Touching edges do not count as overlap: with a centre cell from x 0 to 100, the neighbour at
    // 100 to 200 is skipped for a view ending at 100 and taken for one ending at 101.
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
