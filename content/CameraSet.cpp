/*
 * Holds the camera files of one folder and answers queries over all their records. Open scans the
 * folder and creates the two required files if they are missing; the file operations then work on
 * files_ by short name. The queries pass a test to Collect, which copies matching entries into a
 * new CameraList owned by the caller, so a list stays valid when the files change later. Because
 * the copies come from the entries in memory, queued deletions and changes show in new lists
 * before they are saved.
 */
#include "content/CameraSet.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "base/DebugPrint.h"
#include "ceplat/FileIo.h"
#include "search/ZefUtil.h"

namespace zef {
namespace {

constexpr char16_t kExtension[] = u".ucf";
constexpr char16_t kDefaultFile[] = u"기본";
constexpr char16_t kUserFile[] = u"사용자카메라";

// Returns limit + 1 for a longer text, so callers detect excess length without reading on. The
// text must not be null.
size_t BoundedLength(const char16_t* text, size_t limit) {
  size_t n = 0;
  while (n <= limit && text[n] != 0) ++n;
  return n;
}

}  // namespace

// ---------------------------------------------------------------- camera list

int CameraList::GetItem(CameraRecord* out) const {
  // Clears `out` first, so each failure past the null test leaves a zeroed record and not a
  // half-filled one. The data bytes go into a new array that the list keeps no pointer to;
  // releasing it falls to the caller.
  if (out == nullptr) return 0;
  std::memset(out, 0, sizeof(*out));
  if (cursor_.position < 0 || static_cast<size_t>(cursor_.position) >= items_.size()) return 0;
  const CameraEntry& e = items_[static_cast<size_t>(cursor_.position)];
  uint8_t* data = nullptr;
  if (!e.data.empty()) {
    data = new (std::nothrow) uint8_t[e.data.size()];
    if (data == nullptr) return 0;
    std::memcpy(data, e.data.data(), e.data.size());
  }
  *out = e.record;
  out->dataSize = static_cast<uint32_t>(e.data.size());
  out->data = data;
  return 1;
}

// Order 1 sorts by name and 2 by id; another value keeps the order of collection, file by file.
// The sort is stable, so records of different files with the same id stay in file order.
void CameraList::Sort(int32_t order) {
  if (order == 1) {
    std::stable_sort(items_.begin(), items_.end(), [](const CameraEntry& a, const CameraEntry& b) {
      return CompareTexts(a.record.name, b.record.name) < 0;
    });
  } else if (order == 2) {
    std::stable_sort(items_.begin(), items_.end(),
                     [](const CameraEntry& a, const CameraEntry& b) { return a.record.recordId < b.record.recordId; });
  }
}

void CameraList::SortByDistance() {
  std::stable_sort(items_.begin(), items_.end(),
                   [](const CameraEntry& a, const CameraEntry& b) { return a.record.distance < b.record.distance; });
}

// ---------------------------------------------------------------- set

CCameraSet::~CCameraSet() = default;

// The name becomes part of a path, so separators, colons and two dots in a row are refused: they
// could make it point outside the folder. A single dot is accepted, as in "a.b".
bool CCameraSet::IsFileNameAllowed(const char16_t* name) {
  if (name == nullptr) return false;
  const size_t n = BoundedLength(name, kCameraFileNameMax);
  if (n == 0 || n > kCameraFileNameMax) return false;
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = name[i];
    if (c < 0x20 || c == 0x7F || c == u'/' || c == u'\\' || c == u':') return false;
    if (c == u'.' && i + 1 < n && name[i + 1] == u'.') return false;
  }
  return true;
}

std::u16string CCameraSet::PathOf(const std::u16string& fileName) const {
  std::u16string path = folder_;
  // back() needs a non-empty folder, which Open ensures by refusing an empty one.
  if (path.back() != u'\\' && path.back() != u'/') path += u'\\';
  return path + fileName;
}

// A file that cannot be opened is logged and left out, so one damaged file does not keep the rest
// of the set from opening.
bool CCameraSet::OpenFile(const std::u16string& fileName, const std::u16string& shortName) {
  std::unique_ptr<CCameraFile> file = CCameraFile::Open(PathOf(fileName), shortName);
  if (!file) {
    DebugPrint(u"{Zef} camera file %s left out\n", PathOf(fileName).c_str());
    return false;
  }
  files_.push_back(std::move(file));
  return true;
}

CCameraSet* CCameraSet::Open(const char16_t* folder) {
  if (folder == nullptr) return nullptr;
  const size_t length = BoundedLength(folder, kMaxFolder);
  if (length == 0 || length > kMaxFolder) return nullptr;
  std::unique_ptr<CCameraSet> set(new (std::nothrow) CCameraSet);
  if (!set) return nullptr;
  try {
    set->folder_.assign(folder, length);
    const std::u16string pattern = set->PathOf(std::u16string(u"*") + kExtension);
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(pattern.c_str(), &found);
    bool any = false;
    if (find != INVALID_HANDLE_VALUE) {
      do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        // Set before the name is checked, so a file left out for its name still counts as a camera
        // file in this folder.
        any = true;
        const std::u16string name(found.cFileName);
        // Cuts at the last dot, so "a.b.ucf" gives "a.b".
        const std::u16string shortName = name.substr(0, name.rfind(u'.'));
        if (shortName.empty() || shortName.size() > kCameraFileNameMax) {
          DebugPrint(u"{Zef} camera file %s: its name is too long\n", name.c_str());
          continue;
        }
        set->OpenFile(name, shortName);
      } while (FindNextFileW(find, &found));
      FindClose(find);
    }
    // The two files every set has, made when they are not there.
    for (const char16_t* required : {kDefaultFile, kUserFile}) {
      const std::u16string fileName = std::u16string(required) + kExtension;
      // A required file that exists but could not be opened in the scan is not tried again here,
      // and it is not replaced.
      if (set->Find(required) != nullptr || mFile::Exists(set->PathOf(fileName).c_str())) continue;
      // In a folder without camera files the set opens only when the first one is made.
      if (!set->OpenFile(fileName, required) && !any && required == kDefaultFile) return nullptr;
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (set->files_.empty()) return nullptr;
  return set.release();
}

// Compares exactly, upper and lower case being different. The pointer belongs to the set and ends
// with DeleteFile or with a rename that loses the file.
CCameraFile* CCameraSet::Find(const char16_t* name) const {
  if (name == nullptr) return nullptr;
  for (const auto& file : files_) {
    if (file->shortName() == name) return file.get();
  }
  return nullptr;
}

// A file the set holds already counts as success. One that lies in the folder but is not in the
// set is opened with its records, as CCameraFile::Open creates only what is missing.
int CCameraSet::AddFile(const char16_t* name) {
  if (!IsFileNameAllowed(name)) return 0;
  if (Find(name) != nullptr) return 1;
  try {
    const std::u16string fileName = std::u16string(name) + kExtension;
    // A name that differs only in case may name a file the set holds already.
    std::string wanted, held;
    if (ceplat::ResolvePath(PathOf(fileName), wanted)) {
      for (const auto& file : files_) {
        if (ceplat::ResolvePath(file->path(), held) && held == wanted) return 1;
      }
    }
    return OpenFile(fileName, name) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int CCameraSet::DeleteFile(const char16_t* name) {
  CCameraFile* file = Find(name);
  if (file == nullptr || !file->Remove()) return 0;
  // Done only after the file is gone from the device; erasing destroys the object, so `file` must
  // not be used afterwards.
  files_.erase(std::find_if(files_.begin(), files_.end(), [file](const auto& f) { return f.get() == file; }));
  return 1;
}

int CCameraSet::RenameFile(const char16_t* oldName, const char16_t* newName) {
  CCameraFile* file = Find(oldName);
  if (file == nullptr || !IsFileNameAllowed(newName) || Find(newName) != nullptr) return 0;
  try {
    const int result = file->Rename(PathOf(std::u16string(newName) + kExtension), newName);
    // Passes on 1 and 0, in both of which the file stays in the set at its old index. Only -1 goes
    // on to the removal below.
    if (result >= 0) return result;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // Moved, but it cannot be read again: it leaves the set.
  DebugPrint(u"{Zef} camera file %s cannot be opened after its rename\n", newName);
  files_.erase(std::find_if(files_.begin(), files_.end(), [file](const auto& f) { return f.get() == file; }));
  return 0;
}

// `out` needs room for 32 units: up to 31 characters and the terminator.
int CCameraSet::FileName(int32_t index, char16_t* out) const {
  if (out == nullptr || index < 0 || static_cast<size_t>(index) >= files_.size()) return 0;
  const std::u16string& name = files_[static_cast<size_t>(index)]->shortName();
  const size_t n = std::min<size_t>(name.size(), kCameraFileNameMax);
  std::memcpy(out, name.data(), n * sizeof(char16_t));
  out[n] = 0;
  return 1;
}

template <typename Keep>
CameraList* CCameraSet::Collect(Keep&& keep) const {
  std::unique_ptr<CameraList> list(new (std::nothrow) CameraList);
  if (!list) return nullptr;
  try {
    for (const auto& file : files_) {
      for (const CameraEntry& e : file->entries()) {
        CameraEntry copy;
        // `keep` writes the distance into the copy, but assigning the whole record would overwrite
        // it with the stored one. It is therefore saved before the assignment and put back after
        // it.
        if (!keep(*file, e, &copy.record.distance)) continue;
        copy.cell = e.cell;
        const uint16_t distance = copy.record.distance;
        copy.record = e.record;
        copy.record.distance = distance;
        copy.data = e.data;
        list->items().push_back(std::move(copy));
      }
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return list.release();
}

CameraList* CCameraSet::ListAll(int32_t order) const {
  CameraList* list = Collect([](const CCameraFile&, const CameraEntry&, uint16_t*) { return true; });
  if (list != nullptr) list->Sort(order);
  return list;
}

CameraList* CCameraSet::ListByKind(int32_t kind, int32_t order) const {
  const uint8_t wanted = static_cast<uint8_t>(kind);
  CameraList* list =
      Collect([wanted](const CCameraFile&, const CameraEntry& e, uint16_t*) { return e.record.kind == wanted; });
  if (list != nullptr) list->Sort(order);
  return list;
}

// `kind` is reduced to a byte, so 255 and -1 both mean any kind. Stored names have at most 31
// characters, so a longer keyword finds nothing.
CameraList* CCameraSet::FindByName(const char16_t* keyword, int32_t order, int32_t kind) const {
  const char16_t* word = keyword != nullptr ? keyword : u"";
  const size_t length = BoundedLength(word, kCameraNameUnits);
  const uint8_t wanted = static_cast<uint8_t>(kind);
  CameraList* list = Collect([&](const CCameraFile&, const CameraEntry& e, uint16_t*) {
    if (wanted != 255 && e.record.kind != wanted) return false;
    // A name shorter than the keyword cannot begin with it.
    if (BoundedLength(e.record.name, kCameraNameUnits - 1) < length) return false;
    return MatchInitialConsonants(word, e.record.name, static_cast<int32_t>(length)) == 0;
  });
  if (list != nullptr) list->Sort(order);
  return list;
}

// An unknown file gives null, while a known file without records gives an empty list.
CameraList* CCameraSet::ListOfFile(const char16_t* name, int32_t order) const {
  const CCameraFile* wanted = Find(name);
  if (wanted == nullptr) return nullptr;
  CameraList* list =
      Collect([wanted](const CCameraFile& file, const CameraEntry&, uint16_t*) { return &file == wanted; });
  if (list != nullptr) list->Sort(order);
  return list;
}

namespace {

// The sums are made in 64 bits and cut back here, so a large radius near the edge of the range
// stops at the limit and does not wrap to the other side.
int32_t Clamp(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The grid cells of a rectangle, as a set to look cells up in.
std::vector<bool> CellsOf(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // One flag for each value a 16-bit cell can take, so looking up e.cell cannot run past the end,
  // and a cell listed twice does no harm.
  std::vector<bool> cells(0x10000, false);
  ValueList list;
  RectToGridCells(&list, left, top, right, bottom);
  for (ListNode* n = list.head; n != nullptr; n = n->next) cells[n->value & 0xFFFF] = true;
  ClearList(&list);
  return cells;
}

}  // namespace

// Narrows in three steps: the cells of the enclosing rectangle, the rectangle itself, then the
// true distance. With filter 0 it stops after the first, so records somewhat outside the radius
// are returned too.
CameraList* CCameraSet::FindAround(int32_t x, int32_t y, int32_t radius, int32_t filter) const {
  if (radius < 0) return Collect([](const CCameraFile&, const CameraEntry&, uint16_t*) { return false; });
  // 4.0984 and 3.3333 map units per metre.
  const int64_t dx = static_cast<int64_t>(radius) * 250 / 61;
  const int64_t dy = static_cast<int64_t>(radius) * 10 / 3;
  // y grows upwards, so top is the larger value, and the comparisons below depend on that.
  const int32_t left = Clamp(x - dx), right = Clamp(x + dx), top = Clamp(y + dy), bottom = Clamp(y - dy);
  std::vector<bool> cells;
  try {
    cells = CellsOf(left, top, right, bottom);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  CameraList* list = Collect([&](const CCameraFile&, const CameraEntry& e, uint16_t* distance) {
    if (!cells[e.cell]) return false;
    if (filter == 0) return true;
    const int32_t ex = e.record.x, ey = e.record.y;
    if (ex < left || ex > right || ey < bottom || ey > top) return false;
    const double d = PointDistance(x, y, ex, ey);
    // Drops the corners of the rectangle, which lie farther away than the radius. The distance
    // kept is cut to a whole number and capped at 65535 to fit its 16 bits.
    if (d > radius) return false;
    *distance = static_cast<uint16_t>(std::min(d, 65535.0));
    return true;
  });
  if (list != nullptr) list->SortByDistance();
  return list;
}

// Cells reach beyond the rectangle, so the exact position is tested as well. All four edges belong
// to it, and `top` must not be below `bottom` or nothing matches. The result stays in file order.
CameraList* CCameraSet::FindInRect(int32_t left, int32_t top, int32_t right, int32_t bottom) const {
  std::vector<bool> cells;
  try {
    cells = CellsOf(left, top, right, bottom);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return Collect([&](const CCameraFile&, const CameraEntry& e, uint16_t*) {
    return cells[e.cell] && e.record.x >= left && e.record.x <= right && e.record.y >= bottom && e.record.y <= top;
  });
}

}  // namespace zef
