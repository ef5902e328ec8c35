// One fake module library: the real typed table of one of the five libraries, every
// slot logging its arguments and answering what the script says. Built five times,
// once per library, with FAKE_LIB (log name), FAKE_OPS (table type), FAKE_HEADER and
// FAKE_SLOTS (the generated list of the table's slot names).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "ceplat/Text.h"
#include "include/MapTypes.h"
#include "tools/fakemods/fakemod_common.h"
#include FAKE_HEADER

namespace {

// Wraps a string literal so it can be a template argument. N includes the terminator, so text
// stays a usable C string. Two slots of the same type still get separate Thunk functions because
// their names differ.
template <size_t N>
struct SlotName {
  char text[N];
  constexpr SlotName(const char (&v)[N]) {
    for (size_t i = 0; i < N; ++i) text[i] = v[i];
  }
};

// A large zeroed area handed out as the "object" of pointer results, so callers that
// write through them stay inside memory.
alignas(16) char g_area[4u << 20];

// Registered objects log as "<lib>#<n>" and other non-null pointers as "ptr", so no raw address,
// which would change from run to run, reaches the log.
std::string PointerName(const void* p) {
  if (!p) return "null";
  char name[64];
  fakemod_name(p, name, sizeof name);
  return name[0] ? name : "ptr";
}

std::string Text(const char16_t* s) { return s ? "\"" + ceplat::ToUtf8(s) + "\"" : "null"; }

// The loader record's first word is the module object.
[[maybe_unused]] std::string RecordName(const void* record) {
  if (!record) return "null";
  return "rec(" + PointerName(*static_cast<const void* const*>(record)) + ")";
}

[[maybe_unused]] void Put(std::string& s, const char16_t* v) { s += Text(v); }
// Needed beside the const overload: for a plain char16_t* the generic template would be the better
// match and log the pointer, not the string.
[[maybe_unused]] void Put(std::string& s, char16_t* v) { s += Text(v); }
[[maybe_unused]] void Put(std::string& s, const char* v) { s += v ? std::string("\"") + v + "\"" : "null"; }
#ifdef FAKE_HAS_PIXOVA_TYPES
[[maybe_unused]] void Put(std::string& s, PixovaColour c) {
  char b[96];
  // Nine significant digits are enough to tell any two 32-bit floats apart.
  std::snprintf(b, sizeof b, "rgba(%.9g,%.9g,%.9g,%.9g)", c.r, c.g, c.b, c.a);
  s += b;
}
[[maybe_unused]] void Put(std::string& s, const PixovaInitParams* p) {
  if (!p) {
    s += "null";
    return;
  }
  s += "{" + std::to_string(p->structBits) + "," + std::to_string(p->width) + "," + std::to_string(p->height) + "," +
       std::to_string(p->bitsPerPixel) + "," + (p->window ? "win" : "null") + "," + Text(p->fontPath) + "}";
}
#endif
#if 1  // map points and rectangles
[[maybe_unused]] void Put(std::string& s, MapPoint p) {
  s += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
}
// Applies to const pointers only. A writable MapPoint* matches the generic template exactly and is
// logged as a pointer, so the target of an output argument is not read.
[[maybe_unused]] void Put(std::string& s, const MapPoint* p) {
  if (!p) s += "null";
  else Put(s, *p);
}
[[maybe_unused]] void Put(std::string& s, const MapRect* r) {
  if (!r) {
    s += "null";
    return;
  }
  s += "[" + std::to_string(r->left) + "," + std::to_string(r->top) + "," + std::to_string(r->right) + "," +
       std::to_string(r->bottom) + "]";
}
#endif
#ifdef FAKE_HAS_DAL_TYPES
[[maybe_unused]] void Put(std::string& s, const DalOpenParams* p) {
  if (!p) {
    s += "null";
    return;
  }
  // A non-null remoteAccessHolder is dereferenced by RecordName, so it must point to a readable
  // record.
  s += "{" + Text(p->archivePath) + "," + (p->notifyWindow ? "win" : "null") + "," +
       (p->remoteAccessHolder ? RecordName(p->remoteAccessHolder) : "null") + "," + std::to_string(p->useHeap) + "," +
       std::to_string(p->keptFlag) + "," + std::to_string(p->updatesEnabled) + "," + std::to_string(p->reserve) + "," +
       std::to_string(p->limit) + "}";
}
#endif
#ifdef FAKE_HAS_DISP_TYPES
[[maybe_unused]] void Put(std::string& s, const DispInitParams* p) {
  if (!p) {
    s += "null";
    return;
  }
  s += "{" + std::to_string(p->blockSize) + "," + std::to_string(p->resX) + "," + std::to_string(p->resY) + "," +
       std::to_string(p->dimX) + "," + std::to_string(p->dimY) + "," + std::to_string(p->fontAdjust) + "," +
       (p->window ? "win" : "null") + "," + std::to_string(p->levelCount) + "," + (p->dalLevels ? "ptr" : "null") +
       "," + (p->scales ? "ptr" : "null") + "," + Text(p->themePath) + "," + RecordName(p->dalModule) + "," +
       RecordName(p->pixovaModule) + "}";
}
#endif

// Fallback for types without an overload of their own. The bool test has to come before the
// integral one, since bool is integral too. Characters print as numbers, and a structure passed by
// value prints as "{..}".
template <typename T>
[[maybe_unused]] void Put(std::string& s, T v) {
  if constexpr (std::is_same_v<T, bool>) {
    s += v ? "1" : "0";
  } else if constexpr (std::is_enum_v<T>) {
    s += std::to_string(static_cast<long long>(v));
  } else if constexpr (std::is_integral_v<T>) {
    if constexpr (std::is_signed_v<T>) s += std::to_string(static_cast<long long>(v));
    else s += std::to_string(static_cast<unsigned long long>(v));
  } else if constexpr (std::is_floating_point_v<T>) {
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", static_cast<double>(v));
    s += b;
  } else if constexpr (std::is_pointer_v<T>) {
    // The C-style cast also takes function pointers and volatile targets, which a static_cast to
    // const void* would refuse.
    s += PointerName((const void*)(v));
  } else {
    s += "{..}";
  }
}

// Drops the module object and joins the rest. The comma fold runs left to right, so 3, true and a
// null pointer become "3, 1, null". The Put overloads must be declared above this template,
// because pointers to built-in types get no later lookup by argument.
template <typename Self, typename... Rest>
std::string Arguments(Self, Rest... rest) {
  std::string s;
  bool first = true;
  ((s += first ? "" : ", ", first = false, Put(s, rest)), ...);
  return s;
}

// The scripted text goes to the first writable UTF-16 argument.
template <typename... A>
void WriteText(const FakeRule& rule, A... args) {
  if (!rule.hasText) return;
  bool done = false;
  // Runs for each argument in turn. The exact type test skips const char16_t* inputs at compile
  // time, and done stops the writing after the first non-null match.
  auto one = [&](auto v) {
    if constexpr (std::is_same_v<decltype(v), char16_t*>) {
      if (!done && v) {
        const std::u16string text = ceplat::FromUtf8(rule.text);
        std::memcpy(v, text.c_str(), (text.size() + 1) * sizeof(char16_t));
        done = true;
      }
    }
  };
  (one(args), ...);
}

// Picks the answer by return type at compile time. A scripted ret comes first, then the default
// for that type.
template <typename R>
R Answer(const FakeRule& rule) {
  if constexpr (std::is_void_v<R>) {
    return;
  } else if constexpr (std::is_pointer_v<R>) {
    if (rule.hasRet) return rule.retNull ? nullptr : reinterpret_cast<R>(static_cast<intptr_t>(rule.ret));
    // String results need their own default, since g_area read as text would be an empty string.
    if constexpr (std::is_same_v<std::remove_cv_t<std::remove_pointer_t<R>>, char16_t>) return u"fake";
    return reinterpret_cast<R>(g_area);
  } else if constexpr (std::is_arithmetic_v<R> || std::is_enum_v<R>) {
    // With ret=null, rule.ret keeps its 0, so a slot that returns a number answers 0.
    if (rule.hasRet) return static_cast<R>(rule.ret);
    if constexpr (std::is_floating_point_v<R>) return R{0};
    return static_cast<R>(1);
  } else {
    return R{};
  }
}

// Declared only. The specialisations below take a slot's function pointer type apart, so that Call
// has exactly the slot's signature and its address fits the table without a cast.
template <SlotName name, typename F>
struct Thunk;
template <SlotName name, typename R, typename... A>
struct Thunk<name, R (*)(A...)> {
  static R Call(A... args) {
    // Logged before the script is read and before any delay, so a call still held in its sleep can
    // already be seen in the log.
    fakemod_log((std::string(FAKE_LIB) + "." + name.text + "(" + Arguments(args...) + ")").c_str());
    FakeRule rule;
    fakemod_rule(FAKE_LIB, name.text, &rule);
    if (rule.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(rule.delayMs));
    // The text is written after the delay, so a caller's buffer stays unchanged until the slot is
    // about to return.
    WriteText(rule, args...);
    return Answer<R>(rule);
  }
};

// Slots with C variable arguments: the fixed arguments are logged.
template <SlotName name, typename R, typename... A>
struct Thunk<name, R (*)(A..., ...)> {
  static R Call(A... args, ...) {
    // The variable part is marked by "..." only, as nothing here tells its types. This form has no
    // WriteText step, so a text= rule has no effect on it.
    fakemod_log((std::string(FAKE_LIB) + "." + name.text + "(" + Arguments(args...) + ", ...)").c_str());
    FakeRule rule;
    fakemod_rule(FAKE_LIB, name.text, &rule);
    if (rule.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(rule.delayMs));
    return Answer<R>(rule);
  }
};

#ifdef FAKE_HAS_ZEF_LISTS
// ZEF's result lists, scripted: the rule "Zef.Results text=X,Y[,ICON];X,Y[,ICON];..." puts
// a list behind the place result cursor (every kind) and the server post list of type 1,
// one cursor for both as the module has. Without the rule these slots answer as the others
// do. "Zef.ReadMemoSummary text=TITLE" fills the preview with the asked id and that title.
namespace zeflists {

// One list entry, parsed afresh from the script on each call. Only the cursor lives on between
// calls.
struct Item {
  int32_t x, y, icon;
};

std::mutex g_lock;
// Guarded by g_lock. -1 means not yet placed: next and previous then answer 0 until first, last or
// go sets it.
int32_t g_cursor = -1;

// False means there is no list rule and the slot should answer in the ordinary way. An empty text=
// gives true with no items, so every move then answers 0. The text "5,6;7,8,3" gives {5,6,2} and
// {7,8,3}, the icon being 2 when left out.
bool Items(std::vector<Item>* out) {
  FakeRule rule;
  fakemod_rule(FAKE_LIB, "Results", &rule);
  if (!rule.found || !rule.hasText) return false;
  for (const char* p = rule.text; *p;) {
    char* end = nullptr;
    Item item{0, 0, 2};
    item.x = static_cast<int32_t>(std::strtol(p, &end, 10));
    if (*end == ',') item.y = static_cast<int32_t>(std::strtol(end + 1, &end, 10));
    if (*end == ',') item.icon = static_cast<int32_t>(std::strtol(end + 1, &end, 10));
    out->push_back(item);
    // Skips anything between the last number read and the next semicolon. After a trailing
    // semicolon the loop ends without adding an item.
    p = std::strchr(end, ';');
    if (!p) break;
    ++p;
  }
  return true;
}

enum class Move { kFirst, kLast, kNext, kPrevious, kGo };

// Moves the cursor over `count` items: 1 when it moved or was set, 0 when the list is
// empty or the move would leave it.
int32_t Step(Move move, int32_t index, int32_t count) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (count <= 0) return 0;
  switch (move) {
    case Move::kFirst: g_cursor = 0; return 1;
    case Move::kLast: g_cursor = count - 1; return 1;
    case Move::kNext:
      // With three items and the cursor at 2, 2 + 1 >= 3 answers 0 and the cursor stays on the
      // last item.
      if (g_cursor < 0 || g_cursor + 1 >= count) return 0;
      ++g_cursor;
      return 1;
    case Move::kPrevious:
      // The upper test catches a cursor left over from a longer list, as the script can change
      // between two calls.
      if (g_cursor <= 0 || g_cursor >= count) return 0;
      --g_cursor;
      return 1;
    case Move::kGo:
      if (index < 0 || index >= count) return 0;
      g_cursor = index;
      return 1;
  }
  return 0;
}

// The item under the cursor and its index; false when the cursor is off the list.
bool Current(const std::vector<Item>& items, Item* item, int32_t* index) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (g_cursor < 0 || g_cursor >= static_cast<int32_t>(items.size())) return false;
  *item = items[static_cast<size_t>(g_cursor)];
  *index = g_cursor;
  return true;
}

// Logs in the same form as Thunk and fetches the slot's own rule, but applies neither its delay
// nor its text.
template <SlotName name, typename... A>
FakeRule Logged(A... args) {
  fakemod_log((std::string(FAKE_LIB) + "." + name.text + "(" + Arguments(args...) + ")").c_str());
  FakeRule rule;
  fakemod_rule(FAKE_LIB, name.text, &rule);
  return rule;
}

// Backs four slots that differ only in name and move. The slot's own rule counts only while no
// Results rule exists. The -1 is a filler, since Step reads the index for kGo alone.
template <SlotName name, Move move>
int32_t PoiMove(ZefModule* m, ZefPoiDb* db, int32_t kind) {
  const FakeRule rule = Logged<name>(m, db, kind);
  std::vector<Item> items;
  if (!Items(&items)) return Answer<int32_t>(rule);
  return Step(move, -1, static_cast<int32_t>(items.size()));
}

int32_t PoiGo(ZefModule* m, ZefPoiDb* db, int32_t index, int32_t kind) {
  const FakeRule rule = Logged<"MoveToPoiResult">(m, db, index, kind);
  std::vector<Item> items;
  if (!Items(&items)) return Answer<int32_t>(rule);
  return Step(Move::kGo, index, static_cast<int32_t>(items.size()));
}

// Reads the item under the cursor without moving it. Answers 0 for a null out or a cursor off the
// list. At index 1 the record is named "place 2" with distance 200, and fields not set here are
// zero.
int32_t PoiGet(ZefModule* m, ZefPoiDb* db, PoiRecord* out, int32_t kind) {
  const FakeRule rule = Logged<"GetPoiResult">(m, db, out, kind);
  std::vector<Item> items;
  if (!Items(&items)) return Answer<int32_t>(rule);
  Item item{};
  int32_t index = 0;
  if (!out || !Current(items, &item, &index)) return 0;
  std::memset(out, 0, sizeof *out);
  const std::u16string name = ceplat::FromUtf8("place " + std::to_string(index + 1));
  std::memcpy(out->name, name.c_str(), (name.size() + 1) * sizeof(char16_t));
  out->x = item.x;
  out->y = item.y;
  out->distance = static_cast<uint32_t>(100 * (index + 1));
  out->phoneArea = 0xFFFF;
  return 1;
}

template <SlotName name, Move move>
int32_t PostMove(ZefModule* m, ZefMemoStore* store, int32_t type) {
  const FakeRule rule = Logged<name>(m, store, type);
  std::vector<Item> items;
  // The type is tested first, so any type other than 1 gets the slot's own answer even while a
  // list is scripted.
  if (type != 1 || !Items(&items)) return Answer<int32_t>(rule);
  return Step(move, -1, static_cast<int32_t>(items.size()));
}

int32_t PostGo(ZefModule* m, ZefMemoStore* store, int32_t index, int32_t type) {
  const FakeRule rule = Logged<"ServerMemoListGo">(m, store, index, type);
  std::vector<Item> items;
  if (type != 1 || !Items(&items)) return Answer<int32_t>(rule);
  return Step(Move::kGo, index, static_cast<int32_t>(items.size()));
}

// Builds the summary locally and copies it over out, which arrives untyped, so no alignment is
// asked of it and the whole structure is overwritten. Index 1 gives user number 1001, memo id 2
// and distance 200.
int32_t PostGet(ZefModule* m, ZefMemoStore* store, void* out, int32_t type) {
  const FakeRule rule = Logged<"GetServerMemoListItem">(m, store, out, type);
  std::vector<Item> items;
  if (type != 1 || !Items(&items)) return Answer<int32_t>(rule);
  Item item{};
  int32_t index = 0;
  if (!out || !Current(items, &item, &index)) return 0;
  MemoSummary summary{};
  summary.userNumber = static_cast<uint32_t>(1000 + index);
  summary.memoId = static_cast<uint32_t>(index + 1);
  summary.x = item.x;
  summary.y = item.y;
  summary.distance = static_cast<uint32_t>(100 * (index + 1));
  const std::u16string title = ceplat::FromUtf8("post " + std::to_string(index + 1));
  std::memcpy(summary.title, title.c_str(), (title.size() + 1) * sizeof(char16_t));
  // Only the low eight bits are kept, so a scripted icon of 258 becomes 2.
  summary.icon = static_cast<uint8_t>(item.icon);
  summary.pictureKind = 1;
  std::memcpy(out, &summary, sizeof summary);
  return 1;
}

// Filling the preview and the return value are independent: a rule with ret=0 and a text fills out
// and still answers 0.
int32_t ReadSummary(ZefModule* m, ZefMemoStore* store, uint32_t memoId, MemoPreview* out) {
  const FakeRule rule = Logged<"ReadMemoSummary">(m, store, memoId, out);
  if (rule.hasText && out) {
    *out = MemoPreview{};
    out->memoId = memoId;
    // The limit counts UTF-16 units, not characters. The copy below adds the terminator as unit
    // 51.
    const std::u16string title = ceplat::FromUtf8(rule.text).substr(0, 50);
    std::memcpy(out->title, title.c_str(), (title.size() + 1) * sizeof(char16_t));
  }
  return Answer<int32_t>(rule);
}

void Install(ZefOps& t) {
  t.FirstPoiResult = &PoiMove<"FirstPoiResult", Move::kFirst>;
  t.LastPoiResult = &PoiMove<"LastPoiResult", Move::kLast>;
  t.NextPoiResult = &PoiMove<"NextPoiResult", Move::kNext>;
  t.PreviousPoiResult = &PoiMove<"PreviousPoiResult", Move::kPrevious>;
  t.MoveToPoiResult = &PoiGo;
  t.GetPoiResult = &PoiGet;
  t.ServerMemoListFirst = &PostMove<"ServerMemoListFirst", Move::kFirst>;
  t.ServerMemoListLast = &PostMove<"ServerMemoListLast", Move::kLast>;
  t.ServerMemoListNext = &PostMove<"ServerMemoListNext", Move::kNext>;
  t.ServerMemoListPrev = &PostMove<"ServerMemoListPrev", Move::kPrevious>;
  t.ServerMemoListGo = &PostGo;
  t.GetServerMemoListItem = &PostGet;
  t.ReadMemoSummary = &ReadSummary;
}

}  // namespace zeflists
#endif

// ops must stay the first member: the address of this object is what mModuleCreate hands out, so
// its first word has to be the table pointer.
struct FakeObject {
  const void* ops;
  uintptr_t createValue;
};

FAKE_OPS MakeTable() {
  FAKE_OPS table;
  std::memset(&table, 0, sizeof table);
  // The slot list expands to 0 +1 +1 and so on, which counts its entries at compile time.
  constexpr size_t kNamed = 0
#define FAKE_SLOT(n) +1
#include FAKE_SLOTS
#undef FAKE_SLOT
      ;
#ifdef FAKE_HAS_COMMON
  // The 5 stands for the common entries: the four set below and DeleteModule, which Table fills
  // in. A slot added to the table type but not to the list stops the build instead of leaving a
  // null pointer.
  static_assert((kNamed + 5) * sizeof(void*) == sizeof(FAKE_OPS), "slot list out of date");
  table.common.GetVersion = &Thunk<"GetVersion", decltype(table.common.GetVersion)>::Call;
  table.common.GetDescription = &Thunk<"GetDescription", decltype(table.common.GetDescription)>::Call;
  table.common.Query = &Thunk<"Query", decltype(table.common.Query)>::Call;
  table.common.Reserved = &Thunk<"Reserved", decltype(table.common.Reserved)>::Call;
#else
  static_assert(kNamed * sizeof(void*) == sizeof(FAKE_OPS), "slot list out of date");
#endif
// Field and logged name come from the same token, so they cannot drift apart.
#define FAKE_SLOT(n) table.n = &Thunk<#n, decltype(table.n)>::Call;
#include FAKE_SLOTS
#undef FAKE_SLOT
  return table;
}

// Slot 4 really frees the object (flags bit 0) after logging.
template <typename R, typename Self>
R DeleteModule(Self self, uint32_t flags) {
  fakemod_log((std::string(FAKE_LIB) + ".DeleteModule(" + std::to_string(flags) + ")").c_str());
  if (flags & 1) {
    // Unregistered before the delete: once freed, the address may be handed to a new object on
    // another thread, and a later erase would remove that object's name.
    fakemod_unregister(self);
    delete reinterpret_cast<FakeObject*>(self);
  }
  if constexpr (!std::is_void_v<R>) return nullptr;
}

template <typename F>
struct FirstArg;
template <typename R, typename S, typename... A>
struct FirstArg<R (*)(S, A...)> {
  using type = S;
};

// Takes return and self type from the slot itself, so DeleteModule is instantiated with the exact
// signature the table expects.
template <typename F>
struct DeleteSlot;
template <typename R, typename Self>
struct DeleteSlot<R (*)(Self, uint32_t)> {
  static constexpr R (*fn)(Self, uint32_t) = &DeleteModule<R, Self>;
};

// Built once, on first use, and shared by all objects of this library. C++ makes the
// initialisation of a local static thread-safe.
const FAKE_OPS& Table() {
  static const FAKE_OPS table = [] {
    FAKE_OPS t = MakeTable();
#ifdef FAKE_HAS_COMMON
    t.common.DeleteModule = DeleteSlot<decltype(t.common.DeleteModule)>::fn;
#else
    // Without common entries the slot list covers the whole table, so this replaces the plain
    // thunk MakeTable put here, which would log but not free.
    t.DeleteModule = DeleteSlot<decltype(t.DeleteModule)>::fn;
#endif
#ifdef FAKE_HAS_ZEF_LISTS
    // Must follow MakeTable, which would otherwise overwrite the list functions with plain thunks.
    zeflists::Install(t);
#endif
    return t;
  }();
  return table;
}

}  // namespace

// Logs, then asks the script. A null rule returns before registration, so a refused create uses up
// no object number. Running out of memory also gives null.
FAKEMOD_API void* mModuleCreate(uintptr_t createValue) {
  fakemod_log((std::string(FAKE_LIB) + ".create").c_str());
  FakeRule rule;
  fakemod_rule(FAKE_LIB, "create", &rule);
  if (rule.retNull) return nullptr;
  FakeObject* object = new (std::nothrow) FakeObject{&Table(), createValue};
  if (object) fakemod_register(object, FAKE_LIB);
  return object;
}

// Goes through the table's delete slot with flag 1, so a destroy appears in the log as
// DeleteModule(1). A null object is ignored and not logged.
FAKEMOD_API void mModuleDestroy(void* object) {
  if (!object) return;
#ifdef FAKE_HAS_COMMON
  auto slot = Table().common.DeleteModule;
#else
  auto slot = Table().DeleteModule;
#endif
  slot(reinterpret_cast<typename FirstArg<decltype(slot)>::type>(object), 1);
}
MMODULE_CHECK_EXPORTS();
