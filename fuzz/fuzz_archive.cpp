// libFuzzer target over the map archive, read by the parcel data module Tessel.so
// through its operation table as the program reads Korea.vma: open, every header and
// area getter, address texts, the parcel list, every parcel by id and by point with its
// neighbours, and the link search on every level, then close.
#include <algorithm>
#include <cstring>

#include "fuzz/MapFuzzSupport.h"
#include "include/TesselApi.h"

namespace {

mModule* g_tessel = nullptr;  // loaded once, for the whole run
ModuleInterface* g_dal = nullptr;
const DalOps* g_ops = nullptr;

// A parcel data level holds at most this many parcels worth visiting per input.
constexpr int kMaxParcels = 48;
constexpr int kMaxLinks = 4096;

// An address text ends inside the buffer and its length is what the call said.
void CheckText(const char16_t* text, int32_t length) {
  const char16_t* end = std::find(text, text + kDalAddressTextMax, u'\0');
  MAPFUZZ_CHECK(end != text + kDalAddressTextMax);
  if (length >= 0) MAPFUZZ_CHECK(static_cast<size_t>(length) == static_cast<size_t>(end - text));
}

void Addresses(const MapPoint& p) {
  char16_t text[kDalAddressTextMax];
  std::fill(std::begin(text), std::end(text), u'\x5A5A');
  const int32_t code = g_ops->GetAreaCode(g_dal, &p);
  text[0] = 0;
  const int32_t textCode = g_ops->GetAddressText(g_dal, &p, text);
  CheckText(text, -1);
  // The text needs the province and city names too: without them it answers 0.
  MAPFUZZ_CHECK(textCode == code || textCode == 0);
  for (int32_t c : {code, textCode / 100 * 100, textCode / 100000 * 100000}) {
    std::fill(std::begin(text), std::end(text), u'\x5A5A');
    text[0] = 0;
    CheckText(text, g_ops->GetAddressByCode(g_dal, c, text));
    std::fill(std::begin(text), std::end(text), u'\x5A5A');
    text[0] = 0;
    CheckText(text, g_ops->GetFullAddressByCode(g_dal, c, text));
  }
  g_ops->IsInLayer56Area(g_dal, &p);
}

void LinkSearch(int32_t level, const MapPoint& p, int32_t radius) {
  DalLinkSearch* s = g_ops->CreateLinkSearch(g_dal, level, &p, radius, 0, 0xFFFFFFFFu, 1, 1);
  if (!s) return;
  for (int i = 0; i < kMaxLinks; ++i) {
    int32_t layerClass = -1, type = -1, count = -1, copyFlag = -1, attributeCount = -1;
    DalVertex* copy = nullptr;
    const uint16_t* attributes = nullptr;
    MapPoint* points =
        g_ops->NextLinkEx(g_dal, s, &layerClass, &type, &count, &copyFlag, &copy, &attributeCount, &attributes);
    if (!points) break;
    // A feature holds 1..2047 vertices; the copy comes exactly with the head's flag.
    MAPFUZZ_CHECK(count >= 1 && count <= 2047);
    MAPFUZZ_CHECK(layerClass >= 0 && layerClass <= 255);
    MAPFUZZ_CHECK((copy != nullptr) == (copyFlag == 1));
    MAPFUZZ_CHECK((attributes != nullptr) == (attributeCount > 0));
    // Every point and attribute handed out is readable (ASan checks the reads).
    int64_t sum = 0;
    for (int32_t k = 0; k < count; ++k) sum += points[k].x ^ points[k].y;
    if (copy)
      for (int32_t k = 0; k < count; ++k) sum += copy[k].x ^ copy[k].y;
    for (int32_t k = 0; k < attributeCount; ++k) {
      uint16_t v;
      std::memcpy(&v, attributes + k, 2);
      sum += v;
    }
    (void)sum;
    g_ops->FreeBlock(g_dal, points);
    g_ops->FreeBlock(g_dal, copy);
  }
  g_ops->DeleteLinkSearch(g_dal, s);
}

MapPoint Centre(const MapRect& r) {
  return MapPoint{static_cast<int32_t>((static_cast<int64_t>(r.left) + r.right) / 2),
                  static_cast<int32_t>((static_cast<int64_t>(r.top) + r.bottom) / 2)};
}

// The parcel and its surroundings; false when the module does not hand it out, else
// its centre in `centre`.
bool Parcel(const ParcelId& id, MapPoint* centreOut) {
  MapRect bounds{};
  const uint8_t* block = g_ops->GetParcelById(g_dal, &id, &bounds, 1);
  if (!block) return false;
  const MapPoint centre = Centre(bounds);
  g_ops->GetAreaCodeInParcel(g_dal, id.level, block, bounds, &centre);
  g_ops->IsInLayer56AreaInParcel(g_dal, id.level, block, bounds, &centre);
  for (int32_t direction = 0; direction < 9; ++direction) {
    MapRect nb{};
    ParcelId nid{};
    const uint8_t* neighbour = g_ops->GetNeighbourParcel(g_dal, block, direction, &nb, &nid, 1);
    if (neighbour) g_ops->ReleaseParcel(g_dal, neighbour);
    ParcelId step{};
    g_ops->StepParcelId(g_dal, &id, direction, &step);
    g_ops->StepParcelIdWithBounds(g_dal, &id, direction, &step, &nb);
  }
  g_ops->ReleaseParcel(g_dal, block);

  MapRect atBounds{};
  ParcelId atId{};
  const uint8_t* at = g_ops->GetParcelAt(g_dal, id.level, &centre, &atBounds, &atId, 1);
  if (at) g_ops->ReleaseParcel(g_dal, at);
  g_ops->LocateParcel(g_dal, id.level, &centre, &atBounds, &atId);
  g_ops->HasParcelData(g_dal, id.level, &centre);
  uint8_t address[32];
  g_ops->GetParcelAddress(g_dal, id.level, &centre, address, &atId);
  ParcelId rings[1 + 8 * 2];  // the centre and the ring around it
  MAPFUZZ_CHECK(g_ops->GetParcelRings(g_dal, &id, 1, rings) <= 9);
  Addresses(centre);
  *centreOut = centre;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  mapfuzz::SetUp({"Tessel.so"});
  g_tessel = mapfuzz::Load(u"\\Tovira\\Tessel.dll");
  g_dal = g_tessel->interface;
  g_ops = DalTable(g_dal);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!mapfuzz::WriteInput("Data/Korea.vma", data, size)) return 0;
  DalOpenParams params{};
  params.archivePath = u"\\Data\\Korea.vma";
  params.keptFlag = 1;
  params.limit = 0x200000;
  if (g_ops->Open(g_dal, &params) != 1) {
    g_ops->Close(g_dal);
    return 0;
  }
  g_ops->SetCacheLimit(g_dal, 0x200000);

  g_ops->GetFormatVersion(g_dal);
  g_ops->GetDataVersion(g_dal);
  g_ops->GetHeaderField144(g_dal);
  g_ops->GetHeaderField112(g_dal);
  g_ops->GetHeaderField116(g_dal);
  MapRect map{};
  g_ops->GetMapBounds(g_dal, &map);
  const int32_t coordSize = g_ops->GetCoordSize(g_dal);
  MAPFUZZ_CHECK(coordSize == 3 || coordSize == 4);
  g_ops->GetMapFlags(g_dal);
  for (int32_t level = -1; level <= 9; ++level) {
    g_ops->GetLevelDescriptor(g_dal, level);
    int32_t two[2] = {}, a[2] = {}, b[2] = {};
    g_ops->GetParcelSize(g_dal, level, two);
    g_ops->GetLevelCellSizes(g_dal, level, a, b);
  }

  // The area table's size is the stored word as it stands; a table the open took
  // (4 to 0xFFFFF bytes) lies inside the file, and reading it gives all or nothing.
  const uint32_t areaBytes = g_ops->GetAreaTableSize(g_dal);
  if (areaBytes >= 4 && areaBytes <= 0xFFFFF) {
    MAPFUZZ_CHECK(468ull + areaBytes <= size);
    uint8_t* table = new uint8_t[areaBytes];
    const uint32_t read = g_ops->ReadAreaTable(g_dal, table, areaBytes);
    MAPFUZZ_CHECK(read == areaBytes || read == 0);
    delete[] table;
  }
  Addresses(Centre(map));
  Addresses(MapPoint{map.left, map.top});

  // The parcel list: as many entries as it says. The list reports the directory's
  // records as they stand; a record whose bytes do not lie inside the file is never
  // handed out as a parcel.
  DalParcelList list{};
  const int32_t listed = g_ops->ListAllParcels(g_dal, &list);
  uint32_t walked = 0;
  ParcelId ids[kMaxParcels];
  bool inside[kMaxParcels] = {};
  uint32_t offsets[kMaxParcels] = {};
  int idCount = 0;
  for (DalParcelEntry* e = list.head; e; e = e->next) {
    MAPFUZZ_CHECK(e->next || e == list.tail);
    if (idCount < kMaxParcels) {
      inside[idCount] = static_cast<uint64_t>(e->offset) + e->size <= size;
      offsets[idCount] = e->offset;
      ids[idCount++] = e->id;
    }
    ++walked;
  }
  MAPFUZZ_CHECK(walked == list.count);
  MAPFUZZ_CHECK(listed == static_cast<int32_t>(list.count));
  g_ops->FreeParcelList(g_dal, &list);

  MapPoint centres[kMaxParcels];
  bool handed[kMaxParcels] = {};
  for (int i = 0; i < idCount; ++i) {
    handed[i] = Parcel(ids[i], &centres[i]);
    // Identifiers hold each grid position in 8 bits, and the cache knows a block by its
    // file offset: a parcel handed out comes from a record inside the file that shares
    // its identifier or its offset.
    bool anyInside = false;
    for (int j = 0; j < idCount; ++j) {
      const bool same = std::memcmp(&ids[j], &ids[i], sizeof(ParcelId)) == 0 || offsets[j] == offsets[i];
      anyInside = anyInside || (inside[j] && same);
    }
    MAPFUZZ_CHECK(anyInside || !handed[i]);
  }
  for (int32_t level = 0; level <= 8; ++level) {
    LinkSearch(level, Centre(map), 5000);
    for (int i = 0; i < idCount; ++i) {
      if (handed[i] && ids[i].level == level) LinkSearch(level, centres[i], 2000);
    }
  }
  g_ops->ClearCache(g_dal);
  g_ops->Close(g_dal);
  return 0;
}
