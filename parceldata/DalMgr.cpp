// The manager's open of the map archive, the area tree and the parcel index.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/DebugPrint.h"
#include "base/Lock.h"
#include "ceplat/Text.h"
#include "parceldata/DalInternal.h"

namespace tessel {

namespace {

// Opens a map archive and turns a point or a cell identifier into the place of a parcel's bytes.
// Open reads the header, the descriptor, the area table and the index in that order, and
// CheckIndex verifies the index tables, so that AddressByPoint, AddressById and ListAll can follow
// them without bounds tests of their own. A cell is reached through three nested grids: the first
// two tiers lie in the index in memory, the third in directory blocks read from the file. Those
// later reads share one file position and one buffer, and therefore run under fileLock.
constexpr uint32_t kHeaderSize = 408;
constexpr uint32_t kDescriptorSize = 60;
// The area table follows the header and the descriptor directly: 408 + 60 = 468.
constexpr uint32_t kAreaTableOffset = 468;
// Limits the recursion of TreeBuilder::Children: the root is level 0, and a node at level 16 may
// not have children.
constexpr int kMaxAreaDepth = 16;

// The constructor increments before taking the value, so the first manager has serial 1; being
// atomic, it gives different numbers to managers made on different threads.
std::atomic<uint64_t> g_serial{0};

// Little-endian and built from single bytes, so the pointer needs no alignment: the bytes 0x34
// 0x12 give 0x1234.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | static_cast<uint32_t>(Get16(p + 2)) << 16; }

// A text field of the header terminated within its width before it is scanned.
std::string Field(const uint8_t* p, size_t width) {
  size_t n = 0;
  while (n < width && p[n]) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// The data date "year/month/day/hour". The fields are scanned wide, so that a number
// that does not fit an int is refused rather than wrapped. A date that cannot be is
// refused; the years end at 2147, the last whose data version (year * 1000000 +
// month * 10000 + day * 100 + hour) fits an int32.
bool ReadDataDate(const std::string& text, int* year, int* month, int* day, int* hour) {
  // Fields that the scan does not reach stay 0. A text with three fields therefore passes with
  // hour 0, while one with two is refused because day 0 is out of range.
  long long y = 0, m = 0, d = 0, h = 0;
  std::sscanf(text.c_str(), "%lld/%lld/%lld/%lld", &y, &m, &d, &h);
  if (y < 1 || y > 2147 || m < 1 || m > 12 || d < 1 || d > 31 || h < 0 || h > 23) return false;
  *year = static_cast<int>(y);
  *month = static_cast<int>(m);
  *day = static_cast<int>(d);
  *hour = static_cast<int>(h);
  return true;
}

// The format version "major.minor.patch": fields that are missing stay 0; fields whose
// version number (major * 10000 + minor * 100 + patch) does not fit 32 bits are refused.
bool ReadFormatVersion(const std::string& text, int* major, int* minor, int* patch) {
  long long a = 0, b = 0, c = 0;
  std::sscanf(text.c_str(), "%lld.%lld.%lld", &a, &b, &c);
  const long long lo = INT32_MIN, hi = INT32_MAX;
  // Each field is limited by itself first, which keeps the 64-bit sum below from overflowing. The
  // sum still needs its own test: 214748.36.48 passes field by field but makes 2147483648, one
  // more than INT32_MAX.
  if (a < lo / 10000 || a > hi / 10000 || b < lo / 100 || b > hi / 100 || c < lo || c > hi) return false;
  const long long version = a * 10000 + b * 100 + c;
  if (version < lo || version > hi) return false;
  *major = static_cast<int>(a);
  *minor = static_cast<int>(b);
  *patch = static_cast<int>(c);
  return true;
}

}  // namespace

DalMgr::DalMgr() {
  serial = ++g_serial;
  LockInit(&fileLock);
  LockInit(&cacheLock);
}

// Frees the cached blocks whatever their lock counts and takes no lock itself, so no other thread
// may still be using the manager.
DalMgr::~DalMgr() {
  CacheNode* n = head;
  while (n) {
    CacheNode* next = n->next;
    delete[] n->block;
    delete n;
    n = next;
  }
  head = tail = nullptr;
  mFile::Close(file);
  LockDelete(&cacheLock);
  LockDelete(&fileLock);
}

// Later steps depend on values set by earlier ones, so their order matters. After an error the
// file is closed, but fields read before it keep their values.
int DalMgr::Open(const char16_t* path, bool mapped) {
  const char16_t* slash = nullptr;
  for (const char16_t* p = path; *p; ++p) {
    if (*p == u'\\' || *p == u'/') slash = p;
  }
  folder = slash ? std::u16string(path, static_cast<size_t>(slash - path + 1)) : std::u16string();

  file = mFile::Open(path, MFILE_READ_ONLY | (mapped ? static_cast<uint32_t>(MFILE_MAPPED) : 0u));
  if (!file) return DAL_ERR_OPEN;
  // Failures after the file is open go through here; the cleared pointer keeps the destructor from
  // closing the same file a second time.
  const auto fail = [this](int error) {
    mFile::Close(file);
    file = nullptr;
    return error;
  };
  fileSize = mFile::GetSize(file);
  uint8_t header[kHeaderSize];
  if (mFile::Read(file, header, kHeaderSize) != kHeaderSize) return fail(DAL_ERR_HEADER);
  if (std::memcmp(header, "FORMAT_VERSION_", 15) != 0) return fail(DAL_ERR_FORMAT);
  if (!ReadFormatVersion(Field(header + 15, 49), &fmtMajor, &fmtMinor, &fmtPatch)) return fail(DAL_ERR_FORMAT);
  if (std::memcmp(header + 64, "DATA_VERSION_", 13) != 0) return fail(DAL_ERR_DATA);
  if (!ReadDataDate(Field(header + 77, 35), &year, &month, &day, &fourth)) return fail(DAL_ERR_DATA);
  protection = Get32(header + 112);
  const int version = fmtMajor * 10000 + fmtMinor * 100 + fmtPatch;
  // Version 1.4.5 gives 10405, the first for which the low byte of the protection word is heeded.
  // The upper 24 bits must then match the tie made from the date, which is why the date is parsed
  // earlier.
  const bool enciphered = version >= 10405 && (protection & 0xFF) != 0;
  vmacipher::KeyBase base{};
  if (enciphered) {
    if ((protection >> 8) != vmacipher::DateTie(year, month, day, fourth)) return fail(DAL_ERR_DATA);
    // Only a malformed setting refuses the archive here; other states go on with what the call
    // left in base.
    if (vmacipher::ReadKeyBaseSetting(&base) == vmacipher::SettingState::Malformed) {
      DebugPrint(u"{DAL} MapIndexKeyBase is not 32 hex digits\n");
      return fail(DAL_ERR_DATA);
    }
  }
  word116 = Get32(header + 116);
  bounds = MapRect{static_cast<int32_t>(Get32(header + 128)), static_cast<int32_t>(Get32(header + 132)),
                   static_cast<int32_t>(Get32(header + 136)), static_cast<int32_t>(Get32(header + 140))};
  // Widened before subtracting, since the distance between two int32 edges can exceed an int32.
  width = static_cast<int64_t>(bounds.right) - bounds.left;
  height = static_cast<int64_t>(bounds.bottom) - bounds.top;
  word144 = Get32(header + 144);
  flags = Get16(header + 148);
  utf16 = (flags & 1) == 0;
  vertexSize = (flags & 4) ? 3 : 4;

  uint8_t descriptor[kDescriptorSize];
  // No seek is needed: the header read has left the file position at 408, where the descriptor
  // starts.
  if (mFile::Read(file, descriptor, kDescriptorSize) != kDescriptorSize) return fail(DAL_ERR_DATA);
  // Deciphered in place, and before the index offset and size are taken from it.
  if (enciphered) vmacipher::MapHeaderDecrypt(descriptor, 3, descriptor, protection, base);
  const uint32_t indexOffset = Get32(descriptor);
  const uint32_t indexSize = Get16(descriptor + 4);
  // Added in 64 bits, because an offset near 4 GB plus the size would wrap in 32 bits and pass the
  // test.
  if (static_cast<uint64_t>(indexOffset) + indexSize > fileSize) return fail(DAL_ERR_DATA);

  uint8_t areaWord[4];
  if (!mFile::Seek(file, kAreaTableOffset) || mFile::Read(file, areaWord, 4) != 4) return fail(DAL_ERR_AREA);
  // The upper 24 bits are the table's size and the low byte is its number of top-level entries:
  // 0x00012C11 means 300 bytes and 17 entries.
  const uint32_t areaSize = Get32(areaWord) >> 8;
  // A size outside this range leaves the archive without an area tree but does not fail the open.
  // A short read of the table does fail it, while a table that was read but is malformed costs
  // only the tree.
  if (areaSize >= 4 && areaSize <= 0xFFFFF) {
    std::vector<uint8_t> table(areaSize);
    // These four bytes were already taken from the file; they are put back in front because
    // offsets in the table count from its start.
    std::memcpy(table.data(), areaWord, 4);
    if (mFile::Read(file, table.data() + 4, areaSize - 4) != areaSize - 4) return fail(DAL_ERR_AREA);
    if (!BuildAreaTree(table)) {
      DebugPrint(u"{DAL} area table refused: broken name table\n");
      areaRoot.reset();
    }
  }

  if (!mFile::Seek(file, indexOffset)) return fail(DAL_ERR_INDEX_READ);
  index.assign(indexSize, 0);
  if (indexSize && mFile::Read(file, index.data(), indexSize) != indexSize) return fail(DAL_ERR_INDEX_READ);
  if (!CheckIndex()) return fail(DAL_ERR_INDEX);
  return 0;
}

// The lookups rely on what is proved here, so a new access to the index tables needs its check
// added in this method.
bool DalMgr::CheckIndex() {
  const parcelblock::Span s{index.data(), static_cast<uint32_t>(index.size())};
  uint16_t count = 0;
  if (!s.U16(4, &entry1) || !s.U16(6, &entry2) || !s.U16(8, &count)) return false;
  // The smallest strides follow from the bytes used: a first-tier entry is read up to byte 7, a
  // second-tier entry up to byte 5. Longer entries are accepted and their other bytes skipped.
  if (count > 8 || entry1 < 8 || entry2 < 6 || !s.Has(12, 20ull * count)) return false;
  for (auto& l : levels) l = nullptr;
  for (auto& g : geo) g = LevelGeometry{};
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* d = index.data() + 12 + 20 * i;
    // The level is the top five bits and can reach 31, while the arrays hold levels 0 to 8.
    const uint32_t level = Get16(d) >> 11;
    if (level > 8) return false;
    LevelGeometry g;
    g.present = true;
    // Counts are stored less one: a byte of 15 means 16 columns, and no grid can be empty.
    g.cols1 = d[2] + 1u;
    g.rows1 = d[3] + 1u;
    g.cols2 = d[4] + 1u;
    g.rows2 = d[5] + 1u;
    g.cols3 = d[6] + 1u;
    g.rows3 = d[7] + 1u;
    g.extentA[0] = Get16(d + 10);
    g.extentA[1] = Get16(d + 12);
    g.extentB[0] = Get16(d + 14);
    g.extentB[1] = Get16(d + 16);
    g.tier1Offset = Get16(d + 18);
    // Whole divisions leave a remainder at the far edges: a width of 1000 in 3 columns gives 333
    // each and covers 999. AddressByPoint clamps for this.
    g.w1 = width / g.cols1;
    g.h1 = height / g.rows1;
    g.w2 = g.w1 / g.cols2;
    g.h2 = g.h1 / g.rows2;
    g.w3 = g.w2 / g.cols3;
    g.h3 = g.h2 / g.rows3;
    // Each size is a quotient of the one before, so positive w3 and h3 imply that the larger ones
    // are positive too. This one test covers the divisors in AddressByPoint and also refuses empty
    // or reversed bounds.
    if (g.w3 <= 0 || g.h3 <= 0) return false;
    if (!s.Has(g.tier1Offset, static_cast<uint64_t>(entry1) * g.cols1 * g.rows1)) return false;
    for (uint32_t k = 0; k < g.cols1 * g.rows1; ++k) {
      const uint8_t* e = index.data() + g.tier1Offset + static_cast<size_t>(entry1) * k;
      // Zero in bytes 6 and 7 marks an entry without a second tier, whose offset is left
      // unchecked. Lookups must make the same test before following the offset.
      if (Get16(e + 6) && !s.Has(Get32(e + 2), static_cast<uint64_t>(entry2) * g.cols2 * g.rows2)) return false;
    }
    // The scale is extent units per map unit, and the inverse is map units per extent unit: a cell
    // 500 wide with extent 1000 has 2 and 0.5. A zero extent gives an inverse of 0 instead of a
    // division by zero.
    g.scaleA[0] = g.extentA[0] / static_cast<double>(g.w3);
    g.scaleA[1] = g.extentA[1] / static_cast<double>(g.h3);
    g.inverseA[0] = g.extentA[0] ? g.w3 / static_cast<double>(g.extentA[0]) : 0;
    g.inverseA[1] = g.extentA[1] ? g.h3 / static_cast<double>(g.extentA[1]) : 0;
    g.scaleB[0] = g.extentB[0] / static_cast<double>(g.w3);
    g.scaleB[1] = g.extentB[1] / static_cast<double>(g.h3);
    g.inverseB[0] = g.extentB[0] ? g.w3 / static_cast<double>(g.extentB[0]) : 0;
    g.inverseB[1] = g.extentB[1] ? g.h3 / static_cast<double>(g.extentB[1]) : 0;
    // Points into the index, which must therefore not be reallocated afterwards. A second
    // descriptor for the same level replaces the first.
    levels[level] = d;
    geo[level] = g;
  }
  return true;
}

// ---- area tree

namespace {

// Turns the flat 12-byte entries into nested nodes by recursion. It refers to the table without
// copying it, so the table must outlive the builder.
struct TreeBuilder {
  const std::vector<uint8_t>& table;
  bool utf16;
  // Marks the entries already placed. Using each at most once rules out cycles and keeps the
  // number of placed nodes within the number of entries.
  std::vector<bool> used;

  bool Name(uint32_t offset, std::u16string* out) {
    if (static_cast<uint64_t>(offset) + 2 > table.size()) return false;
    const uint32_t length = Get16(&table[offset]);
    if (length >= 256 || static_cast<uint64_t>(offset) + 2 + length > table.size()) return false;
    const uint8_t* p = &table[offset + 2];
    out->clear();
    if (utf16) {
      // Stops at the last whole pair: a length of 5 bytes gives two characters.
      for (uint32_t i = 0; i + 1 < length; i += 2) out->push_back(static_cast<char16_t>(p[i] | p[i + 1] << 8));
    } else {
      std::u16string wide = ceplat::FromCp949(std::string(reinterpret_cast<const char*>(p), length));
      // A name that does not convert is left empty.
      if (wide.find(u'\uFFFD') != std::u16string::npos) wide.clear();
      if (wide.size() > 255) wide.resize(255);
      *out = wide;
    }
    return true;
  }

  bool Children(AreaNode* parent, uint32_t first, uint32_t count) {
    if (parent->level >= kMaxAreaDepth) return false;
    // Sized once before the loop, so the reference to a child stays valid while the recursion
    // fills that child's own vector.
    parent->children.resize(count);
    for (uint32_t k = 0; k < count; ++k) {
      const uint64_t entry = first + static_cast<uint64_t>(k);
      // Tested before the marks are grown, so a wild entry number cannot enlarge them beyond the
      // table.
      if (4 + 12 * entry + 12 > table.size()) return false;
      if (entry >= used.size()) used.resize(entry + 1, false);
      if (used[entry]) return false;  // shared or cyclic entries
      used[entry] = true;
      const uint8_t* e = &table[4 + 12 * entry];
      AreaNode& child = parent->children[k];
      child.level = parent->level + 1;
      const uint32_t code = Get32(e);
      // Each level takes its own part of the code: 12345678 gives key 12 at level 1, 345 at level
      // 2 and 678 at level 3. Deeper nodes have key 0.
      child.key = child.level == 1   ? static_cast<uint16_t>(code / 1000000)
                  : child.level == 2 ? static_cast<uint16_t>(code / 1000 % 1000)
                  : child.level == 3 ? static_cast<uint16_t>(code % 1000)
                                     : 0;
      if (!Name(Get32(e + 4), &child.name)) return false;
      const uint32_t childFirst = Get16(e + 8);
      // 0xFFFF marks a leaf. Otherwise the children are a run of consecutive entries, numbered
      // from the start of the table and not from the parent.
      if (childFirst != 0xFFFF && !Children(&child, childFirst, Get16(e + 10))) return false;
    }
    return true;
  }
};

}  // namespace

bool DalMgr::BuildAreaTree(const std::vector<uint8_t>& table) {
  auto root = std::make_unique<AreaNode>();
  TreeBuilder builder{table, utf16, {}};
  // The top level starts at entry 0 and its count is the table's first byte. The root itself is
  // not in the table, and areaRoot is set only after the whole tree has been built.
  if (!builder.Children(root.get(), 0, table[0])) return false;
  areaRoot = std::move(root);
  return true;
}

// ---- grid

bool DalMgr::CellBounds(const ParcelId& id, MapRect* out) const {
  if (id.level > 8 || !geo[id.level].present) return false;
  const LevelGeometry& g = geo[id.level];
  // With left edge 0 and widths 1600, 400 and 100, columns 2, 1 and 3 start at 3200 + 400 + 300 =
  // 3900. The columns and rows are not range-checked here.
  const int64_t x0 = bounds.left + g.w1 * id.col1 + g.w2 * id.col2 + g.w3 * id.col3;
  const int64_t y0 = bounds.top + g.h1 * id.row1 + g.h2 * id.row2 + g.h3 * id.row3;
  *out = MapRect{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x0 + g.w3),
                 static_cast<int32_t>(y0 + g.h3)};
  return true;
}

// Returns 1 for a usable record, 0 for an empty one and a negative value for a failure. The idForm
// flag picks the codes: a failed read is -4 for AddressById and -2 for AddressByPoint, and a cell
// beyond the block's end is -4 for the first but 0 for the second.
int DalMgr::ReadDirectoryRecord(uint32_t dirOffset, uint32_t dirSize, uint32_t cell, ParcelAddress* address,
                                bool idForm) {
  LockEnter(&fileLock);
  auto kept = dirBlocks.find(dirOffset);
  // A kept block of another size than the one asked for is read again and replaced.
  if (kept == dirBlocks.end() || kept->second.size() != dirSize) {
    if (dirBuffer.size() < dirSize) dirBuffer.resize(dirSize);
    if (!mFile::Seek(file, dirOffset)) {
      LockLeave(&fileLock);
      if (idForm) DebugPrint(u"{DAL} GetParcelAddressInfo: FileSeek Error\n");
      return idForm ? -4 : -2;
    }
    if (mFile::Read(file, dirBuffer.data(), dirSize) != dirSize) {
      // Taken before LockLeave, which could change the thread's last error.
      const DWORD error = GetLastError();
      LockLeave(&fileLock);
      if (idForm) DebugPrint(u"{DAL} GetParcelAddressInfo: FileRead(%d) at %d\n", static_cast<int>(error), dirOffset);
      return idForm ? -4 : -2;
    }
    // Only a block read whole is kept: a failed read is tried again next time.
    kept = dirBlocks.insert_or_assign(dirOffset, std::vector<uint8_t>(dirBuffer.begin(), dirBuffer.begin() + dirSize))
               .first;
  }
  // The record is read where it lies in dirBlocks, so the lock is held until it has been copied:
  // an insertion by another thread could replace the bytes or invalidate the iterator.
  const parcelblock::Span dir{kept->second.data(), dirSize};
  // Records follow a 4-byte head, so cell 5 is at 4 + 16 * 5 = 84.
  const uint64_t record = 4 + 16ull * cell;
  if (!dir.Has(record, 16)) {
    LockLeave(&fileLock);
    return idForm ? -4 : 0;
  }
  *address = ParcelAddress{};
  address->offset = Get32(dir.data + record);
  address->size = Get32(dir.data + record + 4);
  address->stamp = Get32(dir.data + record + 8);
  address->generation = Get32(dir.data + record + 12);
  uint16_t extra = 0xFFFF;
  dir.U16(2, &extra);
  // 0xFFFF means that there are no extra records. They start right at their offset with no head,
  // so cell 5 is at extra + 80; one that does not fit leaves the sixteen bytes zero.
  if (extra != 0xFFFF) {
    const uint64_t e = extra + 16ull * cell;
    if (dir.Has(e, 16)) std::memcpy(address->extra, dir.data + e, 16);
  }
  LockLeave(&fileLock);
  // The address is already filled in, even for an empty record, so callers must go by the result
  // and not by the fields.
  if (address->offset == 0xFFFFFFFFu || address->size == 0) return 0;
  return 1;
}

int DalMgr::AddressByPoint(int level, int32_t x, int32_t y, MapRect* outBounds, ParcelId* outId,
                           ParcelAddress* address) {
  if (level < 0 || level > 8 || !geo[level].present) return -1;
  if (x < bounds.left || y < bounds.top || x >= bounds.right || y >= bounds.bottom) return -1;
  const LevelGeometry& g = geo[level];
  // Takes in the remainder of the whole divisions: with 3 columns of 333 in a width of 1000, dx =
  // 999 gives 3 and is put in column 2. The rectangle returned then ends before the point.
  const auto clampTo = [](int64_t v, uint32_t count) { return static_cast<uint32_t>(v >= count ? count - 1 : v); };
  const int64_t dx = static_cast<int64_t>(x) - bounds.left, dy = static_cast<int64_t>(y) - bounds.top;
  const uint32_t c1 = clampTo(dx / g.w1, g.cols1), r1 = clampTo(dy / g.h1, g.rows1);
  const int64_t x1 = dx - g.w1 * c1, y1 = dy - g.h1 * r1;
  const uint32_t c2 = clampTo(x1 / g.w2, g.cols2), r2 = clampTo(y1 / g.h2, g.rows2);
  const int64_t x2 = x1 - g.w2 * c2, y2 = y1 - g.h2 * r2;
  const uint32_t c3 = clampTo(x2 / g.w3, g.cols3), r3 = clampTo(y2 / g.h3, g.rows3);
  ParcelId id{static_cast<uint16_t>(level), static_cast<uint8_t>(c1), static_cast<uint8_t>(r1),
              static_cast<uint8_t>(c2),     static_cast<uint8_t>(r2), static_cast<uint8_t>(c3),
              static_cast<uint8_t>(r3)};
  MapRect cell;
  CellBounds(id, &cell);
  // Written before the index is consulted, so for a point on the grid the caller gets the cell
  // even when the result is 0 or negative; CreateLinkSearch relies on this.
  if (outBounds) *outBounds = cell;
  if (outId) *outId = id;
  // Entries lie row by row: with 16 columns, column 3 of row 2 is entry 3 + 16 * 2 = 35.
  const uint8_t* t1 = index.data() + g.tier1Offset + static_cast<size_t>(entry1) * (c1 + g.cols1 * r1);
  if (!Get16(t1 + 6)) return -1;
  const uint8_t* t2 = index.data() + Get32(t1 + 2) + static_cast<size_t>(entry2) * (c2 + g.cols2 * r2);
  const uint32_t dirSize = Get16(t2 + 4);
  if (!dirSize) return 0;
  ParcelAddress local;
  return ReadDirectoryRecord(Get32(t2), dirSize, c3 + g.cols3 * r3, address ? address : &local, false);
}

// Returns -1 for a level above 8, -2 for a level the archive lacks and -3 for a first-tier cell
// that is out of range or empty; lower coordinates out of range count as no parcel, 0. The bounds
// are written only once the coordinates have passed.
int DalMgr::AddressById(const ParcelId& id, MapRect* outBounds, ParcelAddress* address) {
  if (id.level > 8) return -1;
  if (!geo[id.level].present) return -2;
  const LevelGeometry& g = geo[id.level];
  if (id.col1 >= g.cols1 || id.row1 >= g.rows1) return -3;
  if (id.col2 >= g.cols2 || id.row2 >= g.rows2 || id.col3 >= g.cols3 || id.row3 >= g.rows3) return 0;
  if (outBounds) CellBounds(id, outBounds);
  const uint8_t* t1 = index.data() + g.tier1Offset + static_cast<size_t>(entry1) * (id.col1 + g.cols1 * id.row1);
  if (!Get16(t1 + 6)) return -3;
  const uint8_t* t2 = index.data() + Get32(t1 + 2) + static_cast<size_t>(entry2) * (id.col2 + g.cols2 * id.row2);
  const uint32_t dirSize = Get16(t2 + 4);
  if (!dirSize) return 0;
  ParcelAddress local;
  return ReadDirectoryRecord(Get32(t2), dirSize, id.col3 + g.cols3 * id.row3, address ? address : &local, true);
}

// Direction 0 is row + 1, 2 is column + 1, 4 is row - 1 and 6 is column - 1, with the diagonals on
// the odd numbers between them. The moves are made on a copy, so a result of 0 leaves the output
// untouched.
int DalMgr::Step(const ParcelId& from, int direction, ParcelId* out) const {
  if (from.level > 8 || !geo[from.level].present || direction < 0 || direction > 7) return 0;
  const LevelGeometry& g = geo[from.level];
  ParcelId id = from;
  // Identifiers from outside the grid are not stepped.
  if (id.col1 >= g.cols1 || id.row1 >= g.rows1 || id.col2 >= g.cols2 || id.row2 >= g.rows2 || id.col3 >= g.cols3 ||
      id.row3 >= g.rows3) {
    return 0;
  }
  const auto up = [](uint8_t* a3, uint32_t n3, uint8_t* a2, uint32_t n2, uint8_t* a1, uint32_t n1) {
    if (++*a3 < n3) return true;
    *a3 = 0;
    if (++*a2 < n2) return true;
    *a2 = 0;
    return ++*a1 < n1;
  };
  // Borrows as in subtraction by hand: with 4 third-tier columns, going down from col3 = 0 gives
  // col3 = 3 and takes one from col2. A borrow that finds the first tier at 0 has left the grid.
  const auto down = [](uint8_t* a3, uint32_t n3, uint8_t* a2, uint32_t n2, uint8_t* a1) {
    if (*a3 > 0) {
      --*a3;
      return true;
    }
    *a3 = static_cast<uint8_t>(n3 - 1);
    if (*a2 > 0) {
      --*a2;
      return true;
    }
    *a2 = static_cast<uint8_t>(n2 - 1);
    if (*a1 == 0) return false;
    --*a1;
    return true;
  };
  // A diagonal passes two of the four tests below, one for each axis, and fails if either move
  // fails.
  if ((direction == 0 || direction == 1 || direction == 7) &&
      !up(&id.row3, g.rows3, &id.row2, g.rows2, &id.row1, g.rows1)) {
    return 0;
  }
  if ((direction == 5 || direction == 6 || direction == 7) && !down(&id.col3, g.cols3, &id.col2, g.cols2, &id.col1)) {
    return 0;
  }
  if ((direction == 1 || direction == 2 || direction == 3) &&
      !up(&id.col3, g.cols3, &id.col2, g.cols2, &id.col1, g.cols1)) {
    return 0;
  }
  if ((direction == 3 || direction == 4 || direction == 5) && !down(&id.row3, g.rows3, &id.row2, g.rows2, &id.row1)) {
    return 0;
  }
  *out = id;
  return 1;
}

// Appends to whatever the list already holds and returns the number added by this call. Directory
// blocks are read from the file without using or filling dirBlocks, and one that cannot be read is
// skipped.
int DalMgr::ListAll(DalParcelList* list) {
  int added = 0;
  for (uint16_t level = 0; level <= 8; ++level) {
    const LevelGeometry& g = geo[level];
    if (!g.present) continue;
    for (uint32_t r1 = 0; r1 < g.rows1; ++r1) {
      for (uint32_t c1 = 0; c1 < g.cols1; ++c1) {
        const uint8_t* t1 = index.data() + g.tier1Offset + static_cast<size_t>(entry1) * (c1 + g.cols1 * r1);
        if (!Get16(t1 + 6)) continue;
        for (uint32_t r2 = 0; r2 < g.rows2; ++r2) {
          for (uint32_t c2 = 0; c2 < g.cols2; ++c2) {
            const uint8_t* t2 = index.data() + Get32(t1 + 2) + static_cast<size_t>(entry2) * (c2 + g.cols2 * r2);
            const uint32_t dirSize = Get16(t2 + 4);
            if (!dirSize) continue;
            LockEnter(&fileLock);
            if (dirBuffer.size() < dirSize) dirBuffer.resize(dirSize);
            const bool ok = mFile::Seek(file, Get32(t2)) && mFile::Read(file, dirBuffer.data(), dirSize) == dirSize;
            // The buffer is shared with ReadDirectoryRecord, so its bytes are copied while the
            // lock is held; the parsing below can then run without blocking other readers.
            std::vector<uint8_t> dir(dirBuffer.begin(), dirBuffer.begin() + dirSize);
            LockLeave(&fileLock);
            if (!ok) continue;
            for (uint32_t r3 = 0; r3 < g.rows3; ++r3) {
              for (uint32_t c3 = 0; c3 < g.cols3; ++c3) {
                const uint64_t rec = 4 + 16ull * (c3 + g.cols3 * r3);
                if (rec + 16 > dir.size()) continue;
                const uint32_t offset = Get32(&dir[rec]), size = Get32(&dir[rec + 4]);
                if (offset == 0xFFFFFFFFu || size == 0) continue;
                auto* e = new (std::nothrow) DalParcelEntry{};
                // Running out of memory ends the listing early; the entries linked so far stay in
                // the list and are counted in the result.
                if (!e) return added;
                e->id = ParcelId{level,
                                 static_cast<uint8_t>(c1),
                                 static_cast<uint8_t>(r1),
                                 static_cast<uint8_t>(c2),
                                 static_cast<uint8_t>(r2),
                                 static_cast<uint8_t>(c3),
                                 static_cast<uint8_t>(r3)};
                e->offset = offset;
                e->size = size;
                e->stamp = Get32(&dir[rec + 8]);
                e->prev = list->tail;
                if (list->tail) list->tail->next = e;
                else list->head = e;
                list->tail = e;
                ++list->count;
                ++added;
              }
            }
          }
        }
      }
    }
  }
  return added;
}

}  // namespace tessel
