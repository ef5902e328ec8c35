// Administrative areas: the area tree's lookups, the point queries on a point's
// level-7 parcel, address texts, distances and the fixed name tables.
#include <cmath>
#include <cstring>

#include "base/Lock.h"
#include "ceplat/Text.h"
#include "parceldata/DalInternal.h"

namespace tessel {

namespace {

// Answers questions about a map point from the level-7 parcel under it, and turns area codes into
// names and offsets into distances. A point query finds the parcel, borrows its block from the
// cache, scales the point into 16-bit parcel units and tests it against the polygons of the chosen
// layers; the block is released before the answer goes back. The code found, or one given by the
// caller, is split into three keys that are followed down the area tree. Exported functions that
// use the manager enter through a SharedGuard, and the helpers rely on it being held.
constexpr int kAreaLevel = 7;
constexpr uint16_t kLayer56Type = 4768;

// Area and Named look at area layers and differ in that Named needs a polygon carrying a name;
// Class56 looks at layers of class 56 and yields only 1 or 0.
enum class Test { Area, Named, Class56 };

// Filled only on an Area or Named match; the name stays empty for Area.
struct Hit {
  uint32_t code = 0;
  char16_t name[128] = {};  // the polygon's name (at most 254 bytes)
};

// The point-in-polygon walk. Returns true for a match.
bool PolygonHolds(const parcelblock::Span& s, const parcelblock::Feature& f, int vertexSize, int32_t px, int32_t py,
                  bool class56) {
  // Casts a ray from the point towards smaller x and counts the edges it meets; an odd count means
  // inside. A point found on an edge or on a tested vertex returns true at once. For class56 a
  // crossing more than 2000 units left of the point ends the walk with false.
  const uint32_t n = f.vertexCount;
  if (n < 2) return false;
  int32_t xp, yp;
  parcelblock::Vertex(s, f, vertexSize, 0, &xp, &yp);
  int crossings = 0;
  for (uint32_t l = 1; l < n; ++l) {
    int32_t xc, yc;
    parcelblock::Vertex(s, f, vertexSize, l, &xc, &yc);
    const bool hasNext = l < n - 1;
    int32_t xn = 0, yn = 0;
    if (hasNext) parcelblock::Vertex(s, f, vertexSize, l + 1, &xn, &yn);
    // A level edge has no slope to intersect, so it gets its own case: the point lies on it, left
    // of it (no effect) or right of it (may count as a crossing).
    if (yp == yc) {
      if (py == yc) {
        const int32_t lo = xp < xc ? xp : xc, hi = xp < xc ? xc : xp;
        if (px >= lo && px <= hi) return true;
        if (px > hi) {
          if (!class56) {
            ++crossings;
          } else if (hasNext && xn >= px && yn >= py) {
            if (hi < px - 2000) return false;
            ++crossings;
          }
        }
      }
    } else {
      if (px == xc && py == yc) return true;
      // The plain tests leave both end heights out of an edge's span, so a vertex level with the
      // point is counted here, once, if the outline passes through it. With py 20, neighbours at
      // 10 and 30 count; neighbours both at 10 form a tip and do not.
      if (py == yc && xc < px && hasNext && ((yp < py && py < yn) || (yn < py && py < yp))) {
        if (class56 && xc < px - 2000) return false;
        ++crossings;
      }
      const bool span = class56 && yp < yc ? (yp <= py && py < yc) : ((yp < py && py < yc) || (yc < py && py < yp));
      if (span) {
        // The product is taken in 64 bits so that it cannot overflow. Edge (100,0) to (300,400)
        // with py 100 gives 100 + 200 * 100 / 400 = 150: px 150 is on the edge, px 200 counts a
        // crossing, px 120 does not.
        const int64_t x = xp + (static_cast<int64_t>(xc - xp) * (py - yp)) / (yc - yp);
        if (x == px) return true;
        if (x < px) {
          if (class56 && x < static_cast<int64_t>(px) - 2000) return false;
          ++crossings;
        }
      }
    }
    xp = xc;
    yp = yc;
  }
  return (crossings & 1) != 0;
}

// Copies a polygon's name (length rounded down to even, at most 254 bytes) as UTF-16.
void CopyName(const parcelblock::Span& s, const parcelblock::Feature& f, bool utf16, char16_t (&out)[128]) {
  // The limit of 254 bytes is 127 UTF-16 units, which leaves room for the terminator in the 128
  // places of the output. Both encodings stop early at a zero character.
  out[0] = 0;
  uint32_t length = f.extraLength & ~1u;
  if (length > 254) length = 254;
  const uint8_t* p = s.data + f.extraPos;
  if (utf16) {
    uint32_t k = 0;
    for (uint32_t i = 0; i < length; i += 2) {
      // Units are stored low byte first: bytes 1C C1 become 0xC11C.
      const char16_t c = static_cast<char16_t>(p[i] | p[i + 1] << 8);
      if (!c) break;
      out[k++] = c;
    }
    out[k] = 0;
  } else {
    size_t n = 0;
    while (n < length && p[n]) ++n;
    std::u16string wide = ceplat::FromCp949(std::string(reinterpret_cast<const char*>(p), n));
    // One undecodable character drops the whole name, so callers see an empty name rather than a
    // damaged one.
    if (wide.find(u'\uFFFD') != std::u16string::npos) wide.clear();
    ceplat::CopyText(out, 128, wide.c_str());
  }
}

// Runs one test over a layer table of a block: the code (or 1) of the first match, 0 none.
int32_t RunTest(const parcelblock::Span& s, uint32_t tablePos, int vertexSize, bool utf16, uint32_t packed, Test test,
                Hit* hit) {
  // Undoes Pack: x is in the low half and y in the high half, so 0x00020005 is x 5, y 2.
  const int32_t px = static_cast<int32_t>(packed & 0xFFFF);
  const int32_t py = static_cast<int32_t>(packed >> 16);
  parcelblock::LayerTable table;
  if (!parcelblock::ReadLayerTable(s, tablePos, &table)) return 0;
  for (uint32_t l = 0; l < table.count; ++l) {
    parcelblock::Layer layer;
    if (!parcelblock::ReadLayer(s, table, l, &layer) || !layer.present) continue;
    // Layers are chosen before any geometry is read: by class number for Class56, by the area flag
    // for the other tests.
    if (test == Test::Class56 ? layer.layerClass != 56 : !layer.area) continue;
    for (uint32_t g = 0; g < layer.groupCount; ++g) {
      parcelblock::Group group;
      if (!parcelblock::ReadGroup(s, layer, g, &group) || group.kind != parcelblock::kGroupPolygons) continue;
      // Features have no index; each one is reached by adding the length of the one before. The
      // 64-bit position cannot wrap before it is compared with the block size, and an unreadable
      // feature ends only its own group.
      uint64_t pos = group.firstFeature;
      for (uint32_t k = 0; k < group.count; ++k) {
        parcelblock::Feature f;
        if (pos > s.size || !parcelblock::ReadFeature(s, static_cast<uint32_t>(pos), vertexSize, &f)) break;
        pos += f.length;
        if (test == Test::Class56 && f.type != kLayer56Type) continue;
        if (!PolygonHolds(s, f, vertexSize, px, py, test == Test::Class56)) continue;
        // An unnamed polygon around the point does not end a Named search; a later one with a name
        // can still match.
        if (test == Test::Named && !f.hasExtra) continue;
        if (test == Test::Class56) return 1;
        if (hit) {
          hit->code = f.code;
          if (test == Test::Named) CopyName(s, f, utf16, hit->name);
        }
        return static_cast<int32_t>(f.code);
      }
    }
  }
  return 0;
}

// NaN fails both comparisons and so gives 0 as well. A negative value wraps: -1.5 is cut to -1 and
// becomes 0xFFFFFFFF.
uint32_t ToUnsigned(double v) {
  // Truncation to an integer, taken modulo 2^32 (no undefined conversion).
  if (!(v > -9.2e18 && v < 9.2e18)) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(v)));
}

// Puts a map point into the parcel's own units, measured from the cell's left and top, as one
// word. Scaled values 300 and 2 give 2 * 65536 + 300 = 131372. Only the low 16 bits of each axis
// survive.
uint32_t Pack(const DalMgr& m, const MapRect& cell, const MapPoint& p) {
  const LevelGeometry& g = m.geo[kAreaLevel];
  const uint32_t ux = ToUnsigned((static_cast<double>(p.x) - cell.left) * g.scaleA[0]);
  const uint32_t uy = ToUnsigned((static_cast<double>(p.y) - cell.top) * g.scaleA[1]);
  return uy * 65536u + (ux % 65536u);
}

// Steps 1-5 of the point queries on the point's level-7 parcel.
int32_t PointQuery(ModuleInterface* self, const MapPoint* point, Test test, Hit* hit) {
  // Gives -1 when there is no manager and 0 for a bad point, an unavailable parcel or no match, so
  // callers can tell a closed archive from an empty answer.
  Dal* dal = AsDal(self);
  DalMgr* m = dal->mgr;
  if (!m) return -1;
  if (!point || PointForm(dal, kAreaLevel, point, nullptr, nullptr, nullptr) != 1) return 0;
  MapRect cell{};
  ParcelId id{};
  ParcelAddress a;
  if (PointForm(dal, kAreaLevel, point, &cell, &id, &a) != 1) return 0;
  // Request 0 means that falling back to the archive's parcel does not ask for a newer one. From
  // here on the block is locked in the cache and must reach the Release below on every path.
  const uint8_t* block = m->ReadParcel(a, cell, id, 0);
  if (!block) return 0;
  CacheNode node;
  int32_t result = 0;
  // The node copy supplies the block's size, which bounds every read made through the span.
  if (m->NodeOf(block, &node)) {
    const parcelblock::Span s{block, node.size};
    parcelblock::Header h;
    if (parcelblock::ModuleHeader(s, &h) && h.tables && h.layerTable != parcelblock::kNone) {
      result = RunTest(s, h.layerTable, m->vertexSize, m->utf16, Pack(*m, cell, *point), test, hit);
    }
  }
  m->Release(block);
  return result;
}

// Accepts a null node, so lookups can be chained and checked once at the end.
const AreaNode* Child(const AreaNode* node, int64_t key) {
  if (!node) return nullptr;
  for (const AreaNode& c : node->children) {
    if (c.key == key) return &c;
  }
  return nullptr;
}

struct ShortName {
  const char16_t* shortName;
  const char16_t* fullName;
};
// Matched against the tree's province name by exact text; a name not listed here is used
// unchanged.
const ShortName kProvinces[] = {
    {u"서울", u"서울특별시"}, {u"부산", u"부산광역시"}, {u"대구", u"대구광역시"}, {u"인천", u"인천광역시"},
    {u"광주", u"광주광역시"}, {u"대전", u"대전광역시"}, {u"울산", u"울산광역시"}, {u"경기", u"경기도"},
    {u"강원", u"강원도"},     {u"충북", u"충청북도"},   {u"충남", u"충청남도"},   {u"전북", u"전라북도"},
    {u"전남", u"전라남도"},   {u"경북", u"경상북도"},   {u"경남", u"경상남도"},   {u"제주", u"제주도"},
};

int32_t WriteText(char16_t* out, const std::u16string& text) {
  if (!out) return 0;
  return static_cast<int32_t>(ceplat::CopyText(out, kDalAddressTextMax, text.c_str()));
}

// Splits the code into province, city and town keys: 11230045 gives 11, 230 and 45. All three must
// exist in the tree. With a manager present the output is emptied first, so a failed lookup leaves
// an empty text.
int32_t AddressByCode(ModuleInterface* self, int32_t code, char16_t* out, bool full) {
  SharedGuard guard;
  DalMgr* m = AsDal(self)->mgr;
  if (!m) return 0;
  if (out) out[0] = 0;
  if (code < 0 || !m->areaRoot) return 0;
  const AreaNode* province = Child(m->areaRoot.get(), code / 1000000);
  const AreaNode* city = Child(province, code / 1000 % 1000);
  const AreaNode* town = Child(city, code % 1000);
  if (!province || !city || !town) return 0;
  std::u16string first = province->name;
  if (full) {
    for (const ShortName& s : kProvinces) {
      if (first == s.shortName) {
        first = s.fullName;
        break;
      }
    }
  }
  return WriteText(out, first + u" " + city->name + u" " + town->name);
}

}  // namespace

// Returns the code of the first area polygon holding the point, 0 for none, -1 without a manager.
int32_t GetAreaCode(ModuleInterface* self, const MapPoint* point) {
  SharedGuard guard;
  return PointQuery(self, point, Test::Area, nullptr);
}

int32_t IsInLayer56Area(ModuleInterface* self, const MapPoint* point) {
  SharedGuard guard;
  return PointQuery(self, point, Test::Class56, nullptr);
}

// Province and city come from the tree by the polygon's code, but the last part is the name stored
// in the polygon itself. The output is written only on success, and the code is returned even if
// no output was given.
int32_t GetAddressText(ModuleInterface* self, const MapPoint* point, char16_t* out) {
  SharedGuard guard;
  Hit hit;
  const int32_t code = PointQuery(self, point, Test::Named, &hit);
  if (code <= 0) return code;
  DalMgr* m = AsDal(self)->mgr;
  const AreaNode* province = m->areaRoot ? Child(m->areaRoot.get(), hit.code / 1000000) : nullptr;
  const AreaNode* city = Child(province, hit.code / 1000 % 1000);
  if (!province || !city) return 0;
  WriteText(out, province->name + u" " + city->name + u" " + hit.name);
  return code;
}

int32_t GetAddressByCode(ModuleInterface* self, int32_t code, char16_t* out) {
  return AddressByCode(self, code, out, false);
}

int32_t GetFullAddressByCode(ModuleInterface* self, int32_t code, char16_t* out) {
  return AddressByCode(self, code, out, true);
}

namespace {

// Runs a test on a layer table the caller already has from a parcel block. BlockHolding adds no
// lock, so the caller must keep its own lock on that block until this returns.
int32_t InParcel(ModuleInterface* self, const uint8_t* layerTable, const MapRect& rect, const MapPoint* point,
                 Test test) {
  SharedGuard guard;
  DalMgr* m = AsDal(self)->mgr;
  if (!m) return -1;
  if (!layerTable || !point) return 0;
  // The table must lie in a block this module holds; its reads stay inside it.
  const uint8_t* start = nullptr;
  uint32_t size = 0;
  if (!m->BlockHolding(layerTable, &start, &size)) return 0;
  const parcelblock::Span s{start, size};
  // The table position is its distance from the block's start, and the rectangle must be the cell
  // of that same parcel, since the point is scaled from its corner.
  return RunTest(s, static_cast<uint32_t>(layerTable - start), m->vertexSize, m->utf16, Pack(*m, rect, *point), test,
                 nullptr);
}

}  // namespace

int32_t GetAreaCodeInParcel(ModuleInterface* self, int32_t, const uint8_t* layerTable, MapRect bounds,
                            const MapPoint* point) {
  return InParcel(self, layerTable, bounds, point, Test::Area);
}

int32_t IsInLayer56AreaInParcel(ModuleInterface* self, int32_t, const uint8_t* layerTable, MapRect bounds,
                                const MapPoint* point) {
  return InParcel(self, layerTable, bounds, point, Test::Class56);
}

uint32_t GetAreaTableSize(ModuleInterface* self) {
  SharedGuard guard;
  DalMgr* m = AsDal(self)->mgr;
  if (!m) return 0;
  uint8_t word[4];
  // Seek and read share one file position, so both must happen under the file lock or another
  // reader could move it in between.
  LockEnter(&m->fileLock);
  const bool ok = mFile::Seek(m->file, 468) && mFile::Read(m->file, word, 4) == 4;
  LockLeave(&m->fileLock);
  if (!ok) return 0;
  // The size is in the upper three bytes, low byte first; the first byte is left out. Bytes 05 10
  // 02 00 give 0x210 = 528.
  return (static_cast<uint32_t>(word[1]) | static_cast<uint32_t>(word[2]) << 8 | static_cast<uint32_t>(word[3]) << 16);
}

// Starts at the same position as GetAreaTableSize, so the word holding the size comes first in the
// buffer. A short read counts as failure and returns 0.
uint32_t ReadAreaTable(ModuleInterface* self, void* buffer, uint32_t bytes) {
  SharedGuard guard;
  DalMgr* m = AsDal(self)->mgr;
  if (!m || !buffer) return 0;
  LockEnter(&m->fileLock);
  const bool ok = mFile::Seek(m->file, 468) && mFile::Read(m->file, buffer, bytes) == bytes;
  LockLeave(&m->fileLock);
  return ok ? bytes : 0;
}

// Uses the scale of the parcel at the midpoint of the two points for the whole line. 0xFFFFFFFF
// means that no parcel could be used; without a manager the result is 0.
uint32_t GetDistance(ModuleInterface* self, int32_t level, const MapPoint* a, const MapPoint* b) {
  SharedGuard guard;
  Dal* dal = AsDal(self);
  DalMgr* m = dal->mgr;
  if (!m) return 0;
  if (!a || !b) return 0xFFFFFFFFu;
  // Summed in 64 bits because two large coordinates can overflow 32.
  const MapPoint mid{static_cast<int32_t>((static_cast<int64_t>(a->x) + b->x) / 2),
                     static_cast<int32_t>((static_cast<int64_t>(a->y) + b->y) / 2)};
  MapRect cell{};
  ParcelId id{};
  ParcelAddress address;
  if (PointForm(dal, level, &mid, &cell, &id, &address) <= 0) return 0xFFFFFFFFu;
  const uint8_t* block = m->ReadParcel(address, cell, id, 0);
  if (!block) return 0xFFFFFFFFu;
  CacheNode node;
  const bool found = m->NodeOf(block, &node);
  // Releasing now is fine because only the copied scale values are needed below.
  m->Release(block);
  if (!found) return 0xFFFFFFFFu;
  const double dx = static_cast<double>(b->x) - a->x, dy = static_cast<double>(b->y) - a->y;
  // kx and ky are already squared scales, so they multiply the squared differences directly. With
  // ky 9000000, dx 0 and dy 2 the result is sqrt(36000000) = 6000.
  const double d = std::sqrt(dx * dx * node.kx + dy * dy * node.ky);
  // Capped one below the failure value so that a huge distance is not taken for an error.
  return d >= 4294967295.0 ? 0xFFFFFFFEu : static_cast<uint32_t>(d);
}

// ---- name tables

namespace {

// The position in each of these tables is the numeric value being named, so entries must not be
// reordered or removed.
const char16_t* const kRoadClasses[] = {u"고속도로",  u"도시고속도로", u"국도",       u"국가지원 지방도", u"지방도",
                                        u"주요도로1", u"주요도로2",    u"주요도로3",  u"기타도로1",       u"기타도로2",
                                        u"세도로",    u"페리항로",     u"단지내 도로"};
const char16_t* const kLinkTypes[] = {u"(reserved)",        u"본선(비분리)",  u"본선(분리)",  u"연결로(JC)",
                                      u"교차로의 통로",     u"연결로(IC)",    u"(reserved)",  u"SA 레이어",
                                      u"복합교차점내 링크", u"로타리내 링크", u"P-Turn 링크", u"U-Turn 링크"};
const char16_t* const kNodeTypes[] = {u"정보없음", u"교차점 노드", u"속성 변화점",   u"부가점", u"도로 종료점",
                                      u"U턴 노드", u"철도 교차점", u"톨게이트 노드", u"건널목", u"행정계 노드"};
const char16_t* const kFacilities[] = {u"지하차도", u"교량", u"고가차도", u"터널", u"공사중"};

// An index outside the table gives entry 0; the table's length comes from its type, so added
// entries are covered without a change here.
template <size_t N>
const char16_t* Entry(const char16_t* const (&table)[N], int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < N ? table[index] : table[0];
}

}  // namespace

const char16_t* GetRoadClassName(ModuleInterface*, int32_t roadClass) { return Entry(kRoadClasses, roadClass); }
const char16_t* GetLinkTypeName(ModuleInterface*, int32_t type) { return Entry(kLinkTypes, type); }
const char16_t* GetNodeTypeName(ModuleInterface*, int32_t type) { return Entry(kNodeTypes, type); }
// Unlike the other name lookups, an unknown value gives null here, so callers must check before
// using the text.
const char16_t* GetFacilityName(ModuleInterface*, int32_t facility) {
  return facility >= 0 && facility <= 4 ? kFacilities[facility] : nullptr;
}

}  // namespace tessel
