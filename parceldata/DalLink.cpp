// Link search: the road links of the nine parcels around a point that pass within
// a radius of it, one per call.
#include <cstdlib>
#include <cstring>
#include <new>

#include "parceldata/DalInternal.h"
#include "parceldata/MapSegment.h"

// Finds map features near a point as a search that can be resumed call by call. CreateLinkSearch
// fixes the point, the filters and nine parcel identifiers; Next then resumes the nested walk of
// parcel, layer, group and feature from the state kept here and returns one match as a new point
// array. The search holds at most one block of the manager's cache at a time, given back when
// NextParcel moves on or DeleteLinkSearch runs. The manager's address and serial are compared
// before that block is touched, because a manager frees its whole cache when it is destroyed.
struct DalLinkSearch {
  tessel::DalMgr* mgr;
  // A new manager may be allocated at the address of the old one, so the pointer alone does not
  // identify it; the constructor gives each manager a fresh serial.
  uint64_t mgrSerial;
  MapPoint point;
  int32_t radius;
  uint32_t filter[2];
  uint16_t level;
  uint8_t lines;
  uint8_t polygons;
  ParcelId ids[9];
  // Iteration state.
  int parcel;  // index of the parcel being walked, -1 before the first, 9 done
  const uint8_t* block;
  uint32_t blockSize;
  MapRect bounds;
  bool walking;  // a layer table is being walked
  parcelblock::LayerTable table;
  uint32_t layerIndex;
  parcelblock::Layer layer;
  bool inLayer;
  uint32_t groupIndex;
  parcelblock::Group group;
  bool inGroup;
  uint32_t featureIndex;
  uint32_t featurePos;
};

namespace tessel {

namespace {

// The filter has a bit for each of the classes 0..63; a class above them is never
// asked for.
bool ClassWanted(const DalLinkSearch* s, uint8_t layerClass) {
  if (layerClass >= 64) return false;
  // Class 37, for example, is bit 5 of filter[1]: 37 >> 5 is 1 and 37 & 31 is 5.
  return (s->filter[layerClass >> 5] >> (layerClass & 31)) & 1u;
}

bool GroupWanted(const DalLinkSearch* s, int kind) {
  return (kind == parcelblock::kGroupLines && s->lines) || (kind == parcelblock::kGroupPolygons && s->polygons);
}

// Moves to the next parcel with a layer table; false when the nine are done.
bool NextParcel(DalLinkSearch* s) {
  DalMgr* m = s->mgr;
  for (;;) {
    if (s->block) {
      m->Release(s->block);
      s->block = nullptr;
    }
    // Held at 9, so that a finished search can be asked again and still answers null.
    if (++s->parcel >= 9) {
      s->parcel = 9;
      return false;
    }
    MapRect cell{};
    ParcelAddress address;
    if (m->AddressById(s->ids[s->parcel], &cell, &address) <= 0) continue;
    const uint8_t* block = m->ReadParcel(address, cell, s->ids[s->parcel], 0);
    if (!block) continue;
    CacheNode node;
    // The node supplies the block's size, from which the spans for reading it are built.
    if (!m->NodeOf(block, &node)) {
      m->Release(block);
      continue;
    }
    // Stored before the header is examined: when the block has no usable layer table, the release
    // at the top of the loop gives it back.
    s->block = block;
    s->blockSize = node.size;
    s->bounds = cell;
    const parcelblock::Span span{block, node.size};
    parcelblock::Header h;
    if (!parcelblock::ModuleHeader(span, &h) || !h.tables || h.layerTable == parcelblock::kNone) continue;
    if (!parcelblock::ReadLayerTable(span, h.layerTable, &s->table)) continue;
    s->walking = true;
    s->layerIndex = 0;
    s->inLayer = false;
    return true;
  }
}

// Works as a state machine: a level that runs out clears its flag, and the next pass of the loop
// resumes one level up. Indices advance before an item is examined, so neither a skipped nor a
// returned item is met again. Every output pointer may be null. A null result means the end, a
// stale search or a failed allocation of the points.
MapPoint* Next(ModuleInterface* self, DalLinkSearch* s, int32_t* layerClass, int32_t* type, int32_t* count,
               int32_t* copyFlag, DalVertex** copy, int32_t* attributeCount, const uint16_t** attributes) {
  SharedGuard guard;
  Dal* dal = AsDal(self);
  // A search that outlived its manager finds nothing and touches nothing.
  if (!s || !dal->mgr || dal->mgr != s->mgr || dal->mgr->serial != s->mgrSerial) return nullptr;
  DalMgr* m = s->mgr;
  const LevelGeometry& g = m->geo[s->level];
  for (;;) {
    if (s->parcel >= 9) return nullptr;
    if (!s->walking) {
      if (!NextParcel(s)) return nullptr;
    }
    const parcelblock::Span span{s->block, s->blockSize};
    if (!s->inLayer) {
      if (s->layerIndex >= s->table.count) {
        s->walking = false;
        continue;
      }
      const uint32_t l = s->layerIndex++;
      if (!parcelblock::ReadLayer(span, s->table, l, &s->layer) || !s->layer.present ||
          !ClassWanted(s, s->layer.layerClass)) {
        continue;
      }
      s->inLayer = true;
      s->groupIndex = 0;
      s->inGroup = false;
    }
    if (!s->inGroup) {
      if (s->groupIndex >= s->layer.groupCount) {
        s->inLayer = false;
        continue;
      }
      const uint32_t gi = s->groupIndex++;
      if (!parcelblock::ReadGroup(span, s->layer, gi, &s->group) || !GroupWanted(s, s->group.kind)) continue;
      s->inGroup = true;
      s->featureIndex = 0;
      s->featurePos = s->group.firstFeature;
    }
    if (s->featureIndex >= s->group.count) {
      s->inGroup = false;
      continue;
    }
    parcelblock::Feature f;
    if (!parcelblock::ReadFeature(span, s->featurePos, m->vertexSize, &f)) {
      s->inGroup = false;  // the rest of the group cannot be stepped to
      continue;
    }
    ++s->featureIndex;
    // Features vary in length, so the next one is found by adding this length. It is done before
    // the tests that skip a feature, or the next pass would read the same one again.
    s->featurePos += f.length;
    // A feature is matched through a segment between consecutive points: one with
    // fewer than two points has none.
    if (f.vertexCount < 2) continue;
    auto* points = static_cast<MapPoint*>(std::malloc(sizeof(MapPoint) * f.vertexCount));
    if (!points) return nullptr;
    for (uint32_t i = 0; i < f.vertexCount; ++i) {
      int32_t vx, vy;
      parcelblock::Vertex(span, f, m->vertexSize, i, &vx, &vy);
      // Vertices count in units of the cell's extentB. With a cell 4096 wide and an extent of
      // 1024, inverseB is 4, so vx = 10 lies 40 map units right of the cell's left edge.
      points[i].x = static_cast<int32_t>(s->bounds.left + static_cast<int64_t>(vx * g.inverseB[0]));
      points[i].y = static_cast<int32_t>(s->bounds.top + static_cast<int64_t>(vy * g.inverseB[1]));
    }
    bool match = false;
    for (uint32_t i = 0; i + 1 < f.vertexCount && !match; ++i) {
      match = MapSegmentDistance(&s->point, &points[i], &points[i + 1], nullptr) <= s->radius;
    }
    if (!match) {
      std::free(points);
      continue;
    }
    if (layerClass) *layerClass = s->layer.layerClass;
    if (type) *type = f.type;
    if (count) *count = static_cast<int32_t>(f.vertexCount);
    const bool wantsCopy = (f.H & 0x40) != 0;
    if (copyFlag) *copyFlag = wantsCopy ? 1 : 0;
    if (copy) {
      *copy = nullptr;
      if (wantsCopy) {
        auto* c = static_cast<DalVertex*>(std::malloc(sizeof(DalVertex) * f.vertexCount));
        // If this allocation fails, the match is still returned with copyFlag 1 and a null copy.
        if (c) {
          for (uint32_t i = 0; i < f.vertexCount; ++i) {
            int32_t vx, vy;
            parcelblock::Vertex(span, f, m->vertexSize, i, &vx, &vy);
            // The copy keeps the cell's own vertex numbers, not the map coordinates of the
            // returned points.
            c[i] = DalVertex{static_cast<uint16_t>(vx), static_cast<uint16_t>(vy)};
          }
        }
        *copy = c;
      }
    }
    if (attributeCount) *attributeCount = static_cast<int32_t>(f.items2);
    // Points into the parcel block, unlike the two allocated arrays, so it may be used only while
    // the search still holds this block.
    if (attributes) *attributes = f.items2 ? reinterpret_cast<const uint16_t*>(s->block + f.items2Pos) : nullptr;
    return points;
  }
}

}  // namespace

DalLinkSearch* CreateLinkSearch(ModuleInterface* self, int32_t level, const MapPoint* point, int32_t radius,
                                uint32_t filterLow, uint32_t filterHigh, uint8_t lines, uint8_t polygons) {
  SharedGuard guard;
  Dal* dal = AsDal(self);
  DalMgr* m = dal->mgr;
  if (!m || !point || level < 0 || level > 8) return nullptr;
  auto* s = new (std::nothrow) DalLinkSearch{};
  if (!s) return nullptr;
  s->mgr = m;
  s->mgrSerial = m->serial;
  s->point = *point;
  s->radius = radius;
  s->filter[0] = filterLow;
  s->filter[1] = filterHigh;
  s->level = static_cast<uint16_t>(level);
  s->lines = lines;
  s->polygons = polygons;
  s->parcel = -1;
  // The point's cell and the ring of eight around it; a point off the grid leaves
  // identifiers that name no parcel.
  ParcelId centre{0xFFFF, 0, 0, 0, 0, 0, 0};
  // For a cell on the grid, a negative result can also mean an empty index entry or a failed read,
  // but the identifier has been written by then. Only the untouched level 0xFFFF shows that no
  // cell was found; AddressById refuses that level, so such a search ends without a match.
  if (m->AddressByPoint(level, point->x, point->y, nullptr, &centre, nullptr) < 0 && centre.level == 0xFFFF) {
    for (ParcelId& id : s->ids) id = centre;
    return s;
  }
  s->ids[0] = centre;
  ParcelId nw = centre;
  m->Step(centre, 7, &nw);
  s->ids[1] = nw;
  int k = 2;
  // Goes once round the centre from the corner reached by direction 7. For a centre at column 5,
  // row 5 inside the grid, the ring is (4,6), (5,6), (6,6), (6,5), (6,4), (5,4), (4,4), (4,5).
  const int directions[] = {2, 2, 4, 4, 6, 6, 0};
  for (int d : directions) {
    s->ids[k] = s->ids[k - 1];
    m->Step(s->ids[k - 1], d, &s->ids[k]);
    ++k;
  }
  return s;
}

MapPoint* NextLink(ModuleInterface* self, DalLinkSearch* search, int32_t* layerClass, int32_t* type, int32_t* count,
                   int32_t* copyFlag, DalVertex** copy) {
  return Next(self, search, layerClass, type, count, copyFlag, copy, nullptr, nullptr);
}

MapPoint* NextLinkEx(ModuleInterface* self, DalLinkSearch* search, int32_t* layerClass, int32_t* type, int32_t* count,
                     int32_t* copyFlag, DalVertex** copy, int32_t* attributeCount, const uint16_t** attributes) {
  return Next(self, search, layerClass, type, count, copyFlag, copy, attributeCount, attributes);
}

// Releases the point array and the vertex copy, which come from malloc and belong to the caller.
// The attributes pointer must not be passed here.
void FreeBlock(ModuleInterface*, void* block) { std::free(block); }

void DeleteLinkSearch(ModuleInterface* self, DalLinkSearch* search) {
  if (!search) return;
  SharedGuard guard;
  Dal* dal = AsDal(self);
  // Once the module has another manager, the search's own may be gone together with its blocks, so
  // then only the search object is freed.
  if (search->block && dal->mgr && dal->mgr == search->mgr && dal->mgr->serial == search->mgrSerial) {
    search->mgr->Release(search->block);
  }
  delete search;
}

}  // namespace tessel
