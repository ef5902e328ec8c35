// The ZEF module's outer interface: the module object and its table of 275
// operations. Slot numbers are fixed; a slot keeps its number even where two slots
// run the same operation (the table then holds the same entry twice).
//
// Every operation takes the module object first and ignores it. Operations on an
// object check it first: without it they return -2000 (server requests), 255
// (GetAddressLevel) or 0 / null, after setting their out-parameters to their empty
// values. Objects of the wrong kind are treated as no object.
#pragma once
#include <cstddef>
#include <cstdint>
#include "include/ModuleInterface.h"
#include "include/ZefRecords.h"

// Opaque handles handed out by the open and create slots.
struct ZefPoiDb;
// These handle types stay incomplete here, so a caller can hold and pass the pointer but cannot
// copy the object, take its size or read a member. The distinct names let the compiler reject, for
// example, a ZefAddressDb* given to a slot that takes a ZefPoiDb*. The slots that take void* give
// up that check.
struct ZefAddressDb;
struct ZefDetailDb;
// A set and the lists made from it are separate handles with separate ends. OpenCameraSet pairs
// with CloseCameraSet, while each list returned by slots 89 to 94 goes to FreeCameraList.
struct ZefCameraSet;
struct ZefCameraList;
// One handle type serves three families of lists: slots 120 to 131, 132 to 143 and 144 to 155. The
// compiler therefore accepts a list from any of the three open slots in any of the three families,
// and the caller has to remember which slot opened it.
struct ZefHistoryList;
// Slots 205 and 206 both produce this type, and CloseThemeFile is the one close slot that takes
// it.
struct ZefThemeFile;
struct ZefMemoStore;
struct ZefFriendClient;

// Declared ahead because the two structs refer to each other: ZefModule holds a pointer to the
// table, and the table's signatures take a ZefModule*.
struct ZefOps;

// The module object: the table pointer, then the value given to mModuleCreate.
struct ZefModule {
  // An operation is reached through this pointer and is then handed the module again, as in
  // module->ops->GetVersion(module). The table is const through this pointer, so callers cannot
  // replace an entry by way of the module.
  const ZefOps* ops;
  // An integer wide enough to hold a pointer, which keeps the struct at two pointer-sized words
  // whatever the target. The type itself says nothing about ownership.
  uintptr_t createValue;
};
// This gives 8 bytes with 32-bit pointers and 16 with 64-bit ones. Adding a field to ZefModule
// stops compilation here, since code built against the two-word layout would disagree about the
// object's size.
static_assert(sizeof(ZefModule) == 2 * sizeof(void*));

constexpr uint32_t kZefVersion = 0x50001;
// The value is negative, so it fits the int32_t results but not the uint32_t ones. A caller that
// only tests a result for nonzero would take it for success, so compare against it or test the
// sign first.
constexpr int32_t kZefNoObject = -2000;
// This is a count, so the highest slot number is 274. It has to change together with the member
// list of ZefOps, or the size assertion after the table fails.
constexpr int kZefSlotCount = 275;

// Exports, found by name: mModuleCreate and mModuleDestroy with the types of
// ModuleInterface.h (mModuleCreate returns a ZefModule).

struct ZefOps {
  // The entries are plain function pointers and not C++ virtual functions, so nothing supplies the
  // module argument implicitly. Order is the contract: a caller compiled against this header
  // reaches an operation by its offset, and a member inserted in the middle would send existing
  // callers to the wrong function.
  uint32_t (*GetVersion)(ZefModule* module);                        // 0
  // The text is in 16-bit units. It is not interchangeable with wchar_t text, which is 32 bits
  // wide on many platforms, and the const means a caller may not edit it in place.
  const char16_t* (*GetDescription)(ZefModule* module);             // 1
  int32_t (*Query)(ZefModule* module, int32_t code);                // 2
  // This slot has to stay even if nobody calls it. Removing it would move DeleteModule from slot 4
  // to slot 3 and break the agreement with ModuleInterfaceOps that is asserted after the table.
  ZefModule* (*Reserved)(ZefModule* module);                        // 3
  ZefModule* (*DeleteModule)(ZefModule* module, uint32_t flags);    // 4
  // The object is void* because the same entry also fills slots 111 and 156, beside the address
  // and history slots. The compiler cannot catch an unsuitable pointer here, and a result of 0 may
  // simply mean that no usable object was given.
  uint32_t (*GetFileVersion)(ZefModule* module, void* object);      // 5
  uint32_t (*GetFileDate)(ZefModule* module, void* object);         // 6
  // Unlike the two slots before it, this one names its handle type, so it accepts a ZefPoiDb* and
  // no other handle without a cast.
  uint32_t (*GetPoiContentFlags)(ZefModule* module, ZefPoiDb* db);  // 7
  // The argument list is the union of the next two slots: remote, parcelData and the database as
  // in slot 9, then the store and the client as in slot 10. The first two arguments after the
  // module share the type ModuleInterface*, so exchanging them still compiles.
  void (*AttachModules)(ZefModule* module, ModuleInterface* remote, ModuleInterface* parcelData, ZefPoiDb* db,
                        ZefMemoStore* store, ZefFriendClient* client);  // 8
  // The same attachment for a database alone. Use it when there is neither a memo store nor a
  // friend client to pass, and keep remote ahead of parcelData as in slot 8.
  void (*AttachModulesToPoiDatabase)(ZefModule* module, ModuleInterface* remote, ModuleInterface* parcelData,
                                     ZefPoiDb* db);  // 9
  // This one has no parcelData and no database argument. Like slots 8 and 9 it returns void, so
  // the caller gets no sign of whether the attachment took effect.
  void (*AttachRemoteAccessToContent)(ZefModule* module, ModuleInterface* remote, ZefMemoStore* store,
                                      ZefFriendClient* client);                                          // 10
  // Two paths of the same type follow each other, the index file first and the data file second,
  // and a swap is invisible to the compiler. Check the returned handle for null before passing it
  // on.
  ZefPoiDb* (*OpenPoiDatabase)(ZefModule* module, const char16_t* indexPath, const char16_t* dataPath);  // 11
  // Gives the same handle type as OpenPoiDatabase but takes no paths. Either handle ends with
  // ClosePoiDatabase, the one close slot that takes this type.
  ZefPoiDb* (*CreatePoiDatabase)(ZefModule* module);                                                     // 12
  // Call this before GetCategoryGroupList, which receives no capacity. A count of 12, for
  // instance, means the caller must provide room for 12 CategoryRecord entries. A count of 0 can
  // also come from a missing database.
  int32_t (*GetCategoryGroupCount)(ZefModule* module, ZefPoiDb* db);                                     // 13
  // The void result tells neither how many records were written nor whether there was a database,
  // so the count from slot 13 is what the caller has to go by.
  void (*GetCategoryGroupList)(ZefModule* module, ZefPoiDb* db, CategoryRecord* out);                    // 14
  // The code narrows the count to one parent category. Pass the same code to GetCategoryClassList,
  // or the buffer may be sized for a different list.
  int32_t (*GetCategoryClassCount)(ZefModule* module, ZefPoiDb* db, int32_t code);                       // 15
  // The code comes after the output pointer here, although it directly follows the database in the
  // count call.
  void (*GetCategoryClassList)(ZefModule* module, ZefPoiDb* db, CategoryRecord* out, int32_t code);      // 16
  int32_t (*GetCategoryKindCount)(ZefModule* module, ZefPoiDb* db, int32_t code);                        // 17
  // The buffer follows the same rule as in slots 14 and 16: its size comes from the matching count
  // call, here GetCategoryKindCount with the same code.
  void (*GetCategoryKindList)(ZefModule* module, ZefPoiDb* db, CategoryRecord* out, int32_t code);       // 18
  // Fills a single record, so no count call is needed first. Look at the return value before
  // reading the record.
  int32_t (*GetCategoryByCode)(ZefModule* module, ZefPoiDb* db, CategoryRecord* out, int32_t code);      // 19
  // The result is a read-only pointer with no length beside it. A caller cannot learn the table's
  // extent from this call alone.
  const CategoryIndexSlot* (*GetGroupTable)(ZefModule* module, ZefPoiDb* db);                            // 20
  // Picks the group that the entry slots work on. GetGroupEntry and the movement slots 59 to 63
  // name no group, so they rely on state kept behind the handle and this call has to come first.
  int32_t (*SelectGroup)(ZefModule* module, ZefPoiDb* db, int32_t slot);                                 // 21
  // Takes no index: it reads at the position held behind the handle. Move with slots 59 to 63 and
  // then call this again for the next record.
  int32_t (*GetGroupEntry)(ZefModule* module, ZefPoiDb* db, CategoryRecord* out);                        // 22
  void (*SelectCategory)(ZefModule* module, ZefPoiDb* db, int32_t code);                                 // 23
  // The count precedes the pointer, and the array is read-only for the operation. The count must
  // not exceed the number of codes in the array, because nothing else tells the operation where to
  // stop.
  void (*SelectCategories)(ZefModule* module, ZefPoiDb* db, int32_t count, const int32_t* codes);        // 24
  // The filter outlives the call, which is why ClearAreaFilter exists. Code that sets it for one
  // purpose should clear it before the same handle is used for another.
  void (*SetAreaFilter)(ZefModule* module, ZefPoiDb* db, int32_t areaCode);                              // 25
  // This setter and its counterpart in slot 29 return an int32_t, while the setters and clear
  // slots for area and category return void. The value is passed as a full int32_t in spite of the
  // slot's name.
  int32_t (*SetSpareFilterByte)(ZefModule* module, ZefPoiDb* db, int32_t value);                         // 26
  void (*ClearAreaFilter)(ZefModule* module, ZefPoiDb* db);                                              // 27
  void (*ClearCategoryFilter)(ZefModule* module, ZefPoiDb* db);                                          // 28
  int32_t (*ClearSpareFilterByte)(ZefModule* module, ZefPoiDb* db);                                      // 29
  // Five int32_t arguments stand in a row, so the compiler cannot tell the radius from a flag.
  // Keep to the order x, y, radius, radiusFlag, sortFlag.
  int32_t (*SearchPoiAround)(ZefModule* module, ZefPoiDb* db, int32_t x, int32_t y, int32_t radius, int32_t radiusFlag,
                             int32_t sortFlag);  // 30
  // The rectangle is passed as right, top, left, bottom, while FindCamerasInRect takes left, top,
  // right, bottom. With left 10, top 40, right 30 and bottom 20, this call receives 30, 40, 10, 20
  // and the camera call receives 10, 40, 30, 20.
  int32_t (*SearchPoiInRect)(ZefModule* module, ZefPoiDb* db, int32_t right, int32_t top, int32_t left,
                             int32_t bottom);  // 31
  // Uses the same right, top, left, bottom order as SearchPoiInRect, so the same four values can
  // be passed to both without rearranging them.
  int32_t (*IsPoiAreaChanged)(ZefModule* module, ZefPoiDb* db, int32_t right, int32_t top, int32_t left,
                              int32_t bottom);               // 32
  // Takes no rectangle, so it can only act on what is already held behind the handle.
  int32_t (*ResetPoiArea)(ZefModule* module, ZefPoiDb* db);  // 33
  // The key symbols are bytes and not char16_t text, and come without a length. The two output
  // pointers have no capacity either, so the caller has to know the sizes the matcher expects.
  int32_t (*MatchPoiKeyword)(ZefModule* module, ZefPoiDb* db, int32_t mode, const uint8_t* keySymbols, uint8_t* tagOut,
                             uint8_t* followOut);                                                               // 34
  // The same inputs as slot 34 without the two output buffers. A caller that needs tagOut or
  // followOut has to use slot 34 instead.
  int32_t (*MatchPoiKeywordFull)(ZefModule* module, ZefPoiDb* db, int32_t mode, const uint8_t* keySymbols);     // 35
  // The trie selector stands before the keyword, as it does in slots 37 and 42. The other text
  // searches from slot 38 to slot 41 have no such argument.
  int32_t (*SearchPoiNameIncremental)(ZefModule* module, ZefPoiDb* db, int32_t trie, const char16_t* keyword);  // 36
  int32_t (*SearchPoiName)(ZefModule* module, ZefPoiDb* db, int32_t trie, const char16_t* keyword);             // 37
  int32_t (*SearchPoiByInitials)(ZefModule* module, ZefPoiDb* db, const char16_t* keyword);                     // 38
  // The searched text is the second string. Both strings have the same type, so a keyword placed
  // in the first position compiles but lands in the parameter that is named ignored.
  int32_t (*SearchPoiNameWords)(ZefModule* module, ZefPoiDb* db, const char16_t* ignored,
                                const char16_t* keyword);                                   // 39
  int32_t (*SearchPoiFirstWord)(ZefModule* module, ZefPoiDb* db, const char16_t* keyword);  // 40
  // This search also takes an address database. Keep the value written to kindOut, since the
  // result slots 52 to 58 ask for a kind. Loaded and total are reported separately, so do not use
  // the total as the number of results that can be read at once.
  int32_t (*SearchPoiByKeyword)(ZefModule* module, ZefPoiDb* db, ZefAddressDb* addressDb, const char16_t* keyword,
                                int32_t x, int32_t y, int32_t radius, int32_t sortFlag, int32_t* kindOut,
                                int32_t* loadedOut, int32_t* totalOut, int32_t pageSize);  // 41
  // The same three outputs and page size as slot 41, but without an address database, a centre or
  // a sort flag. The trie selector takes the place before the keyword.
  int32_t (*SearchPoiByName)(ZefModule* module, ZefPoiDb* db, int32_t trie, const char16_t* keyword, int32_t* kindOut,
                             int32_t* loadedOut, int32_t* totalOut, int32_t pageSize);  // 42
  // The outputs stand in the middle of the list, ahead of x and y, and the page size comes before
  // the page number. There is one count here, not the loaded and total pair of slot 41.
  int32_t (*SearchPoiOnline)(ZefModule* module, ZefPoiDb* db, const char16_t* ignored, const char16_t* keyword,
                             int32_t* kindOut, int32_t* countOut, int32_t x, int32_t y, int32_t radius,
                             int32_t sortFlag, int32_t pageSize, int32_t page);  // 43
  // Its tail matches slot 43: page size, then page. With 20 results to a page and page number 3
  // the call ends in 20, 3, and the reverse order compiles as well.
  int32_t (*SearchPoiOnlineByName)(ZefModule* module, ZefPoiDb* db, int32_t wordMode, const char16_t* keyword,
                                   int32_t* kindOut, int32_t* countOut, int32_t pageSize, int32_t page);  // 44
  // Here the kind is an input, passed by value, whereas the searches in slots 41 to 44 report it
  // through a pointer. Only the count is written back.
  int32_t (*LoadPoiResultPage)(ZefModule* module, ZefPoiDb* db, int32_t kind, int32_t* countOut, int32_t pageSize,
                               int32_t page);                                                               // 45
  // The centre is kept behind the handle until slot 47 clears it or another call replaces it, so
  // it can influence work done well after this call. It returns nothing to confirm the values.
  void (*SetSearchCentre)(ZefModule* module, ZefPoiDb* db, int32_t x, int32_t y, int32_t radius);           // 46
  void (*ClearSearchCentre)(ZefModule* module, ZefPoiDb* db);                                               // 47
  // Writes codes through a pointer that has no capacity beside it. Where one code is enough,
  // FindCategoryCode in slot 51 returns it by value and needs no buffer.
  int32_t (*FindCategoryByName)(ZefModule* module, ZefPoiDb* db, const char16_t* word, int32_t* codesOut);  // 48
  // The area code is an argument of this search and is separate from the one given to
  // SetAreaFilter.
  int32_t (*SearchPoiByCategory)(ZefModule* module, ZefPoiDb* db, int32_t code, int32_t areaCode);          // 49
  // As in slot 39, the first string is the parameter named ignored and the text to look up is the
  // last argument.
  int32_t (*SearchPoiByCategoryName)(ZefModule* module, ZefPoiDb* db, ZefAddressDb* addressDb, const char16_t* ignored,
                                     const char16_t* text);                                               // 50
  int32_t (*FindCategoryCode)(ZefModule* module, ZefPoiDb* db, const char16_t* name);                     // 51
  // Copies out the record at the current position of the list selected by kind, and takes no
  // index. A usual pass calls FirstPoiResult, then this slot, then NextPoiResult, with the same
  // kind in all three and each return value checked.
  int32_t (*GetPoiResult)(ZefModule* module, ZefPoiDb* db, PoiRecord* out, int32_t kind);                 // 52
  int32_t (*NextPoiResult)(ZefModule* module, ZefPoiDb* db, int32_t kind);                                // 53
  int32_t (*PreviousPoiResult)(ZefModule* module, ZefPoiDb* db, int32_t kind);                            // 54
  int32_t (*FirstPoiResult)(ZefModule* module, ZefPoiDb* db, int32_t kind);                               // 55
  int32_t (*LastPoiResult)(ZefModule* module, ZefPoiDb* db, int32_t kind);                                // 56
  // The index comes before the kind. To go to index 4 in a list of kind 1, pass 4, 1; the other
  // order compiles and asks for index 1 of kind 4.
  int32_t (*MoveToPoiResult)(ZefModule* module, ZefPoiDb* db, int32_t index, int32_t kind);               // 57
  // Takes no filter values, just the kind of the list to work on. The filters come from the
  // handle, so set them through slots 23 to 28 beforehand.
  int32_t (*ApplyPoiFilters)(ZefModule* module, ZefPoiDb* db, int32_t kind);                              // 58
  // Slots 59 to 63 move within the entries of the selected group. They take no kind, which sets
  // them apart from the result movement slots 53 to 57.
  int32_t (*NextGroupEntry)(ZefModule* module, ZefPoiDb* db);                                             // 59
  int32_t (*PreviousGroupEntry)(ZefModule* module, ZefPoiDb* db);                                         // 60
  int32_t (*FirstGroupEntry)(ZefModule* module, ZefPoiDb* db);                                            // 61
  int32_t (*LastGroupEntry)(ZefModule* module, ZefPoiDb* db);                                             // 62
  int32_t (*MoveToGroupEntry)(ZefModule* module, ZefPoiDb* db, int32_t index);                            // 63
  void (*ReleasePoiResults)(ZefModule* module, ZefPoiDb* db);                                             // 64
  // The handle is void* because slot 188 holds the same entry among the detail database slots. An
  // int32_t follows it, which slots 64, 67 and 68 do not take.
  void (*ReleaseNameResults)(ZefModule* module, void* db, int32_t value);                                 // 65
  // This entry appears three times in the table, here and in slots 189 and 190, so a change to its
  // behaviour reaches callers of all three.
  void (*ReleaseKeywordResults)(ZefModule* module, void* db, int32_t value);                              // 66
  void (*ReleasePoiRecordResults)(ZefModule* module, ZefPoiDb* db);                                       // 67
  void (*ReleaseCategoryResults)(ZefModule* module, ZefPoiDb* db);                                        // 68
  // The page size goes along with the kind, so a sort works on one list at a time and the caller
  // has to supply the size it pages with. The detail sorts in slots 192 and 193 take neither and
  // return void.
  int32_t (*SortPoiResultsByDistance)(ZefModule* module, ZefPoiDb* db, int32_t kind, int32_t pageSize);   // 69
  int32_t (*SortPoiResultsByIndex)(ZefModule* module, ZefPoiDb* db, int32_t kind, int32_t pageSize);      // 70
  // The caller gives the index explicitly, so the linked records can be walked without moving the
  // cursor of slots 53 to 57.
  int32_t (*GetLinkedPois)(ZefModule* module, ZefPoiDb* db, PoiRecord* out, int32_t index);               // 71
  int32_t (*GetLinkedPoints)(ZefModule* module, ZefPoiDb* db, PoiRecord* out, int32_t index);             // 72
  // Returns its status separately from the offset, so test the result before using the unsigned
  // value written through offsetOut.
  int32_t (*GetLinkedPointsOffset)(ZefModule* module, ZefPoiDb* db, uint32_t* offsetOut, int32_t index);  // 73
  // The handle is passed by value, so the caller's variable keeps the old address after this call.
  // Set it to null there and stop using it; the same holds for the other close, free and destroy
  // slots.
  void (*ClosePoiDatabase)(ZefModule* module, ZefPoiDb* db);                                              // 74
  // Takes a folder, unlike the other open slots, because a set covers several files. The
  // operations on a single file then name it through fileName.
  ZefCameraSet* (*OpenCameraSet)(ZefModule* module, const char16_t* folder);                              // 75
  int32_t (*AddCameraFile)(ZefModule* module, ZefCameraSet* set, const char16_t* fileName);               // 76
  int32_t (*DeleteCameraFile)(ZefModule* module, ZefCameraSet* set, const char16_t* fileName);            // 77
  int32_t (*RenameCameraFile)(ZefModule* module, ZefCameraSet* set, const char16_t* oldName,
                              const char16_t* newName);  // 78
  // Six int32_t values follow the three strings and the compiler cannot tell them apart, so check
  // their order against the implementation before changing a call.
  int32_t (*AddCamera)(ZefModule* module, ZefCameraSet* set, const char16_t* fileName, const char16_t* cameraName,
                       const char16_t* cameraText, int32_t v1, int32_t v2, int32_t v3, int32_t v4, int32_t v5,
                       int32_t v6);                                                                           // 79
  // The record id is signed here but unsigned in UpdateCamera. An id kept in a uint32_t needs a
  // conversion for this call, and the two types differ in how they compare with negative values.
  int32_t (*DeleteCamera)(ZefModule* module, ZefCameraSet* set, const char16_t* fileName, int32_t recordId);  // 80
  // The size of the extra data comes before its pointer, and the data is read-only for the
  // operation. The size must not exceed what the pointer really covers.
  int32_t (*UpdateCamera)(ZefModule* module, ZefCameraSet* set, const char16_t* fileName, uint32_t recordId,
                          const char16_t* name, const char16_t* text, int32_t kind, int32_t second, int32_t x,
                          int32_t y, uint32_t dataSize, const void* data);                                 // 81
  int32_t (*SaveCameraFile)(ZefModule* module, ZefCameraSet* set, const char16_t* fileName);               // 82
  int32_t (*CompactCameraFile)(ZefModule* module, ZefCameraSet* set, const char16_t* fileName);            // 83
  void (*CloseCameraSet)(ZefModule* module, ZefCameraSet* set);                                            // 84
  // Takes a file name because the handle stands for a whole set, so the general GetFileVersion in
  // slot 5 would have no way to say which file is meant.
  uint32_t (*GetCameraFileVersion)(ZefModule* module, ZefCameraSet* set, const char16_t* fileName);        // 85
  uint32_t (*GetCameraFileDate)(ZefModule* module, ZefCameraSet* set, const char16_t* fileName);           // 86
  int32_t (*GetCameraFileCount)(ZefModule* module, ZefCameraSet* set);                                     // 87
  // No capacity is passed for the name buffer, so the caller must know the longest name that can
  // be written. The index is meant to be used together with the count from slot 87.
  int32_t (*GetCameraFileName)(ZefModule* module, ZefCameraSet* set, int32_t index, char16_t* nameOut);    // 88
  // Each successful call in slots 89 to 94 hands out a list handle, so a caller that repeats a
  // query has to free the earlier list first or keep track of both.
  ZefCameraList* (*ListAllCameras)(ZefModule* module, ZefCameraSet* set, int32_t order);                   // 89
  // The kind precedes the order here, while FindCamerasByName takes the order first and the kind
  // last. For kind 2 and order 1 this call ends in 2, 1 and the name search ends in keyword, 1, 2.
  ZefCameraList* (*ListCamerasByKind)(ZefModule* module, ZefCameraSet* set, int32_t kind, int32_t order);  // 90
  ZefCameraList* (*FindCamerasByName)(ZefModule* module, ZefCameraSet* set, const char16_t* keyword, int32_t order,
                                      int32_t kind);  // 91
  ZefCameraList* (*ListCamerasOfFile)(ZefModule* module, ZefCameraSet* set, const char16_t* fileName,
                                      int32_t order);  // 92
  // The last argument is called option and not order, so do not assume it takes the values used by
  // slots 89 to 92.
  ZefCameraList* (*FindCamerasAround)(ZefModule* module, ZefCameraSet* set, int32_t x, int32_t y, int32_t radius,
                                      int32_t option);  // 93
  // Here left comes first, unlike the rectangle searches in slots 31 and 171. Values prepared for
  // those must have left and right exchanged before they are passed here.
  ZefCameraList* (*FindCamerasInRect)(ZefModule* module, ZefCameraSet* set, int32_t left, int32_t top, int32_t right,
                                      int32_t bottom);                                                            // 94
  int32_t (*GetCameraListCount)(ZefModule* module, ZefCameraList* list);                                          // 95
  // Reads the item at the list's current position. A camera list offers a step forward and a step
  // back but no slot for first, last or a given index.
  int32_t (*GetCameraListItem)(ZefModule* module, ZefCameraList* list, CameraRecord* out);                        // 96
  int32_t (*CameraListNext)(ZefModule* module, ZefCameraList* list);                                              // 97
  int32_t (*CameraListPrevious)(ZefModule* module, ZefCameraList* list);                                          // 98
  void (*FreeCameraList)(ZefModule* module, ZefCameraList* list);                                                 // 99
  ZefAddressDb* (*OpenAddressDatabase)(ZefModule* module, const char16_t* path);                                  // 100
  // Together with slots 102 to 107 this forms a browser whose level and item list live behind the
  // handle. Two users of one handle would therefore disturb each other's position.
  void (*ResetAddressBrowser)(ZefModule* module, ZefAddressDb* db);                                               // 101
  // Goes by the item's position in the current list, while FindAddressItemById takes an id. Both
  // are int32_t, so an id passed here would be read as a position.
  int32_t (*EnterAddressItem)(ZefModule* module, ZefAddressDb* db, int32_t position);                             // 102
  int32_t (*FindAddressItemById)(ZefModule* module, ZefAddressDb* db, int32_t itemId);                            // 103
  int32_t (*LeaveAddressLevel)(ZefModule* module, ZefAddressDb* db);                                              // 104
  // The value 255 stands for no database, so test for it before treating the result as a level or
  // using it as an index.
  int32_t (*GetAddressLevel)(ZefModule* module, ZefAddressDb* db);                                                // 105
  int32_t (*GetAddressItemCount)(ZefModule* module, ZefAddressDb* db);                                            // 106
  int32_t (*GetAddressItem)(ZefModule* module, ZefAddressDb* db, AddressItem* out);                               // 107
  // The output comes first and the two numbers that steer the call come after it, value and then
  // mode.
  int32_t (*GetAddressText)(ZefModule* module, ZefAddressDb* db, AddressText* out, int32_t value, int32_t mode);  // 108
  // The result is unsigned and 0 is also what a missing database gives, so 0 cannot be relied on
  // as a valid code.
  uint32_t (*GetAddressCode)(ZefModule* module, ZefAddressDb* db);                                                // 109
  void (*CloseAddressDatabase)(ZefModule* module, ZefAddressDb* db);                                              // 110
  // The slot number is part of the name because two members of a struct cannot share one. The
  // suffix keeps each duplicate reachable by a name of its own.
  uint32_t (*GetFileVersion_111)(ZefModule* module, void* object);                 // 111  // same entry as slot 5
  uint32_t (*GetFileDate_112)(ZefModule* module, void* object);                    // 112  // same entry as slot 6
  void (*SelectAddressGroup)(ZefModule* module, ZefAddressDb* db, int32_t group);  // 113
  // Gives a read-only pointer, so a selection is changed through SelectAddressGroup and not by
  // writing to the table.
  const AddressGroupTable* (*GetAddressGroupTable)(ZefModule* module, ZefAddressDb* db);  // 114
  // The five movement entries in slots 115 to 119 appear again in slots 200 to 204 next to the
  // address search. One set of functions thus moves through both browsed items and search hits,
  // and a change made for one affects the other.
  int32_t (*NextAddressItem)(ZefModule* module, ZefAddressDb* db);                        // 115
  int32_t (*PreviousAddressItem)(ZefModule* module, ZefAddressDb* db);                    // 116
  int32_t (*FirstAddressItem)(ZefModule* module, ZefAddressDb* db);                       // 117
  int32_t (*LastAddressItem)(ZefModule* module, ZefAddressDb* db);                        // 118
  int32_t (*MoveToAddressItem)(ZefModule* module, ZefAddressDb* db, int32_t index);       // 119
  ZefHistoryList* (*OpenRecentList)(ZefModule* module, const char16_t* path);             // 120
  // The phone text comes right after the list and the name comes last, with five int32_t values
  // between them. The two strings have the same type, so the compiler will not notice if they
  // trade places.
  int32_t (*AddRecentPlace)(ZefModule* module, ZefHistoryList* list, const char16_t* phone, int32_t x, int32_t y,
                            int32_t categoryCode, int32_t areaCode, int32_t kind, const char16_t* name);  // 121
  // The count works on any of the three list families and is repeated in slots 134 and 146. The
  // same sharing holds for next, previous, last and set position, but not for first, clear,
  // delete, add, read and close.
  int32_t (*GetHistoryCount)(ZefModule* module, ZefHistoryList* list);                                    // 122
  int32_t (*GetRecentItem)(ZefModule* module, ZefHistoryList* list, PoiRecord* out);                      // 123
  int32_t (*HistoryNext)(ZefModule* module, ZefHistoryList* list);                                        // 124
  int32_t (*HistoryPrev)(ZefModule* module, ZefHistoryList* list);                                        // 125
  // Going to the first entry is not shared: the families have their own slots 126, 138 and 150.
  // Use the one that belongs to the slot that opened the list.
  int32_t (*RecentFirst)(ZefModule* module, ZefHistoryList* list);                                        // 126
  int32_t (*HistoryLast)(ZefModule* module, ZefHistoryList* list);                                        // 127
  // The position is unsigned here but signed in DeleteRecentItem. A value of -1 passed to this
  // slot converts to 4294967295.
  int32_t (*HistorySetPosition)(ZefModule* module, ZefHistoryList* list, uint32_t position);              // 128
  int32_t (*ClearRecentList)(ZefModule* module, ZefHistoryList* list);                                    // 129
  // Takes a position of its own, independent of the cursor argument style of the read slot. After
  // a deletion, positions the caller has remembered may no longer match, so fetch the count again.
  int32_t (*DeleteRecentItem)(ZefModule* module, ZefHistoryList* list, int32_t position);                 // 130
  void (*CloseRecentList)(ZefModule* module, ZefHistoryList* list);                                       // 131
  ZefHistoryList* (*OpenInputHistory)(ZefModule* module, const char16_t* path);                           // 132
  // The block is a bare byte pointer with no length, so the caller must provide as many bytes as
  // the operation reads. The keyword is a separate string after it.
  int32_t (*AddInputHistory)(ZefModule* module, ZefHistoryList* list, int32_t kind, const uint8_t* block,
                             const char16_t* keyword);                      // 133
  int32_t (*GetHistoryCount_134)(ZefModule* module, ZefHistoryList* list);  // 134  // same entry as slot 122
  // This family reads into an InputHistoryEntry, while slots 123 and 147 fill a PoiRecord. The
  // output type is the one place where the compiler helps to keep the families apart.
  int32_t (*GetInputHistoryItem)(ZefModule* module, ZefHistoryList* list, InputHistoryEntry* out);  // 135
  int32_t (*HistoryNext_136)(ZefModule* module, ZefHistoryList* list);    // 136  // same entry as slot 124
  int32_t (*HistoryPrev_137)(ZefModule* module, ZefHistoryList* list);    // 137  // same entry as slot 125
  int32_t (*InputHistoryFirst)(ZefModule* module, ZefHistoryList* list);  // 138
  int32_t (*HistoryLast_139)(ZefModule* module, ZefHistoryList* list);    // 139  // same entry as slot 127
  int32_t (*HistorySetPosition_140)(ZefModule* module, ZefHistoryList* list,
                                    uint32_t position);                   // 140  // same entry as slot 128
  int32_t (*ClearInputHistory)(ZefModule* module, ZefHistoryList* list);  // 141
  int32_t (*DeleteInputHistoryItem)(ZefModule* module, ZefHistoryList* list, int32_t position);  // 142
  void (*CloseInputHistory)(ZefModule* module, ZefHistoryList* list);                            // 143
  ZefHistoryList* (*OpenPlaceList)(ZefModule* module, const char16_t* path);                     // 144
  // The name and the kind come after the five numbers, whereas AddRecentPlace ends with the name.
  // Arguments cannot be carried over from one call to the other in the same order.
  int32_t (*AddPlaceListItem)(ZefModule* module, ZefHistoryList* list, int32_t v1, int32_t v2, int32_t v3, int32_t v4,
                              int32_t v5, const char16_t* name, int32_t kind);  // 145
  int32_t (*GetHistoryCount_146)(ZefModule* module, ZefHistoryList* list);      // 146  // same entry as slot 122
  int32_t (*GetPlaceListItem)(ZefModule* module, ZefHistoryList* list, PoiRecord* out);  // 147
  int32_t (*HistoryNext_148)(ZefModule* module, ZefHistoryList* list);  // 148  // same entry as slot 124
  int32_t (*HistoryPrev_149)(ZefModule* module, ZefHistoryList* list);  // 149  // same entry as slot 125
  int32_t (*PlaceListFirst)(ZefModule* module, ZefHistoryList* list);   // 150
  int32_t (*HistoryLast_151)(ZefModule* module, ZefHistoryList* list);  // 151  // same entry as slot 127
  int32_t (*HistorySetPosition_152)(ZefModule* module, ZefHistoryList* list,
                                    uint32_t position);                // 152  // same entry as slot 128
  int32_t (*ClearPlaceList)(ZefModule* module, ZefHistoryList* list);  // 153
  int32_t (*DeletePlaceListItem)(ZefModule* module, ZefHistoryList* list, int32_t position);  // 154
  void (*ClosePlaceList)(ZefModule* module, ZefHistoryList* list);                            // 155
  uint32_t (*GetFileVersion_156)(ZefModule* module, void* object);                 // 156  // same entry as slot 5
  uint32_t (*GetFileDate_157)(ZefModule* module, void* object);                    // 157  // same entry as slot 6
  // Takes one path, where OpenPoiDatabase takes two, and gives a different handle type. The two
  // families have similar operations, but their handles are not interchangeable.
  ZefDetailDb* (*OpenPoiDetailDatabase)(ZefModule* module, const char16_t* path);  // 158
  int32_t (*GetDetailCategoryGroupCount)(ZefModule* module, ZefDetailDb* db);      // 159
  // As in slot 14 there is no capacity argument. Get the count from slot 159 first and provide
  // that many CategoryRecord entries.
  void (*GetDetailCategoryGroupList)(ZefModule* module, ZefDetailDb* db, CategoryRecord* out);                // 160
  int32_t (*GetDetailCategoryClassCount)(ZefModule* module, ZefDetailDb* db, int32_t code);                   // 161
  // Use the code that was passed to GetDetailCategoryClassCount, so that the buffer and the list
  // belong to the same parent.
  void (*GetDetailCategoryClassList)(ZefModule* module, ZefDetailDb* db, CategoryRecord* out, int32_t code);  // 162
  int32_t (*GetDetailCategoryKindCount)(ZefModule* module, ZefDetailDb* db, int32_t code);                    // 163
  void (*GetDetailCategoryKindList)(ZefModule* module, ZefDetailDb* db, CategoryRecord* out, int32_t code);   // 164
  int32_t (*GetDetailCategoryByCode)(ZefModule* module, ZefDetailDb* db, CategoryRecord* out, int32_t code);  // 165
  void (*SelectDetailCategory)(ZefModule* module, ZefDetailDb* db, int32_t code);                             // 166
  void (*SetDetailAreaFilter)(ZefModule* module, ZefDetailDb* db, int32_t areaCode);                          // 167
  void (*ClearDetailAreaFilter)(ZefModule* module, ZefDetailDb* db);                                          // 168
  void (*ClearDetailCategoryFilter)(ZefModule* module, ZefDetailDb* db);                                      // 169
  // Matches SearchPoiAround up to the sort flag and then adds a mode, so a call copied from slot
  // 30 needs one more argument.
  int32_t (*SearchDetailAround)(ZefModule* module, ZefDetailDb* db, int32_t x, int32_t y, int32_t radius,
                                int32_t radiusFlag, int32_t sortFlag, int32_t mode);  // 170
  // The order is right, top, left, bottom as in slot 31, and slot 172 takes its values in the same
  // order.
  int32_t (*SearchDetailInRect)(ZefModule* module, ZefDetailDb* db, int32_t right, int32_t top, int32_t left,
                                int32_t bottom);  // 171
  int32_t (*IsDetailAreaChanged)(ZefModule* module, ZefDetailDb* db, int32_t right, int32_t top, int32_t left,
                                 int32_t bottom);                  // 172
  int32_t (*ResetDetailArea)(ZefModule* module, ZefDetailDb* db);  // 173
  int32_t (*MatchDetailKeyword)(ZefModule* module, ZefDetailDb* db, int32_t mode, const uint8_t* keySymbols,
                                uint8_t* tagOut, uint8_t* followOut);  // 174
  int32_t (*MatchDetailKeywordFull)(ZefModule* module, ZefDetailDb* db, int32_t mode,
                                    const uint8_t* keySymbols);  // 175
  int32_t (*SearchDetailNameIncremental)(ZefModule* module, ZefDetailDb* db, int32_t mode,
                                         const char16_t* keyword);                                               // 176
  // Has a mode before the keyword, which SearchPoiByInitials in slot 38 does not take.
  int32_t (*SearchDetailByInitials)(ZefModule* module, ZefDetailDb* db, int32_t mode, const char16_t* keyword);  // 177
  int32_t (*SearchDetailByCategory)(ZefModule* module, ZefDetailDb* db, int32_t code, int32_t areaCode);         // 178
  int32_t (*GetDetailResult)(ZefModule* module, ZefDetailDb* db, PoiRecord* out, int32_t kind);                  // 179
  // One integer carries either a position or an offset, and the last argument says which. A value
  // of 7 may thus mean the item at position 7 or the data at offset 7, so set both arguments
  // together. The two extras pointers are untyped, and the compiler cannot check what they point
  // to.
  int32_t (*GetDetailText)(ZefModule* module, ZefDetailDb* db, DetailRecord* out, int32_t positionOrOffset,
                           void* extras1, void* extras2, int32_t byOffset);                        // 180
  int32_t (*NextDetailResult)(ZefModule* module, ZefDetailDb* db, int32_t kind);                   // 181
  int32_t (*PreviousDetailResult)(ZefModule* module, ZefDetailDb* db, int32_t kind);               // 182
  int32_t (*FirstDetailResult)(ZefModule* module, ZefDetailDb* db, int32_t kind);                  // 183
  int32_t (*LastDetailResult)(ZefModule* module, ZefDetailDb* db, int32_t kind);                   // 184
  // As in slot 57, the index precedes the kind and both are int32_t.
  int32_t (*MoveToDetailResult)(ZefModule* module, ZefDetailDb* db, int32_t index, int32_t kind);  // 185
  int32_t (*ApplyDetailFilters)(ZefModule* module, ZefDetailDb* db, int32_t kind);                 // 186
  // Needs an additional int32_t that ReleasePoiResults in slot 64 does not have, so the two
  // releases cannot be called through one shared signature.
  void (*ReleaseDetailResults)(ZefModule* module, ZefDetailDb* db, int32_t value);                 // 187
  void (*ReleaseNameResults_188)(ZefModule* module, void* db, int32_t value);     // 188  // same entry as slot 65
  // Slots 189 and 190 hold the same entry, so calling one after the other on a handle runs the
  // same function twice.
  void (*ReleaseKeywordResults_189)(ZefModule* module, void* db, int32_t value);  // 189  // same entry as slot 66
  void (*ReleaseKeywordResults_190)(ZefModule* module, void* db, int32_t value);  // 190  // same entry as slot 66
  void (*ReleaseDetailCategoryResults)(ZefModule* module, ZefDetailDb* db, int32_t value);               // 191
  // Neither detail sort takes a kind or page size, and neither returns a status, so a caller
  // cannot tell from the call whether there was anything to sort.
  void (*SortDetailResultsByDistance)(ZefModule* module, ZefDetailDb* db);                               // 192
  void (*SortDetailResultsByIndex)(ZefModule* module, ZefDetailDb* db);                                  // 193
  void (*ClosePoiDetailDatabase)(ZefModule* module, ZefDetailDb* db);                                    // 194
  int32_t (*SearchAddressPrefix)(ZefModule* module, ZefAddressDb* db, const char16_t* keyword);          // 195
  // Adds a mode after the keyword, which the prefix search in slot 195 does without.
  int32_t (*SearchAddress)(ZefModule* module, ZefAddressDb* db, const char16_t* keyword, int32_t mode);  // 196
  // The keyword here and in slot 198 is char text, while slots 195 and 196 take char16_t. Text
  // held in 16-bit units must be converted first; a cast of the pointer would hand over the wrong
  // bytes.
  int32_t (*SearchAddressNamePrefix)(ZefModule* module, ZefAddressDb* db, const char* keyword);          // 197
  int32_t (*SearchAddressByName)(ZefModule* module, ZefAddressDb* db, const char* keyword);              // 198
  // Hits are read into an AddressHit and not the AddressItem of slot 107. The position it reads
  // from is moved by slots 200 to 204.
  int32_t (*GetAddressSearchHit)(ZefModule* module, ZefAddressDb* db, AddressHit* out);                  // 199
  int32_t (*NextAddressItem_200)(ZefModule* module, ZefAddressDb* db);      // 200  // same entry as slot 115
  int32_t (*PreviousAddressItem_201)(ZefModule* module, ZefAddressDb* db);  // 201  // same entry as slot 116
  int32_t (*FirstAddressItem_202)(ZefModule* module, ZefAddressDb* db);     // 202  // same entry as slot 117
  int32_t (*LastAddressItem_203)(ZefModule* module, ZefAddressDb* db);      // 203  // same entry as slot 118
  int32_t (*MoveToAddressItem_204)(ZefModule* module, ZefAddressDb* db,
                                   int32_t index);  // 204  // same entry as slot 119
  // Ties the theme file to a POI database, and slot 206 opens one without it. Both results have
  // the same type, so later code cannot tell from the handle's type which way it was opened.
  ZefThemeFile* (*OpenThemeFile)(ZefModule* module, const char16_t* path, ZefPoiDb* db);     // 205
  ZefThemeFile* (*OpenThemeFileAlone)(ZefModule* module, const char16_t* path);              // 206
  int32_t (*FindThemePois)(ZefModule* module, ZefThemeFile* file, const char16_t* keyword);  // 207
  int32_t (*GetThemePoi)(ZefModule* module, ZefThemeFile* file, ThemePoiItem* out);          // 208
  // Takes an explicit position where GetThemePoi reads at the cursor. The two arrays for sizes and
  // offsets come with no capacity, so the caller must know how many elements are written.
  int32_t (*GetThemePoiDetail)(ZefModule* module, ZefThemeFile* file, ThemePoiDetail* out, int32_t position,
                               uint32_t* sizesOut, uint32_t* offsetsOut);                 // 209
  int32_t (*ThemePoiNext)(ZefModule* module, ZefThemeFile* file);                         // 210
  int32_t (*ThemePoiPrev)(ZefModule* module, ZefThemeFile* file);                         // 211
  int32_t (*ThemePoiFirst)(ZefModule* module, ZefThemeFile* file);                        // 212
  int32_t (*ThemePoiLast)(ZefModule* module, ZefThemeFile* file);                         // 213
  int32_t (*ThemePoiGo)(ZefModule* module, ZefThemeFile* file, int32_t index);            // 214
  void (*ClearThemeResults)(ZefModule* module, ZefThemeFile* file);                       // 215
  // Takes no keyword, unlike FindThemePois. Both leave their outcome behind the file handle, where
  // slots 208 and 210 to 215 work on it.
  int32_t (*ListAllThemePois)(ZefModule* module, ZefThemeFile* file);                     // 216
  void (*CloseThemeFile)(ZefModule* module, ZefThemeFile* file);                          // 217
  // Needs no theme file, so it can be called before one has been opened.
  int32_t (*GetThemeHeaderSize)(ZefModule* module);                                       // 218
  // The length is a uint16_t, so one block can be reported as at most 65535 bytes. Check the
  // returned pointer before using the length, and hand the block back through FreeThemeData and
  // not through delete or free.
  uint8_t* (*ReadThemeData)(ZefModule* module, ZefThemeFile* file, uint16_t* lengthOut);  // 219
  // Takes the owner as void* ahead of the block. Both accept a byte pointer without a cast in the
  // first position, so a mistaken order may be only partly caught by the compiler.
  int32_t (*FreeThemeData)(ZefModule* module, void* owner, uint8_t* block);               // 220
  // Draws on both a POI database and a history list, with the database first. The output is a flat
  // char16_t buffer, and its size must be agreed with maximum, since no byte or unit capacity is
  // passed.
  int32_t (*CompleteKeyword)(ZefModule* module, ZefPoiDb* db, ZefHistoryList* history, const char16_t* keyword,
                             int32_t maximum, char16_t* out);                               // 221
  ZefMemoStore* (*OpenMemoStore)(ZefModule* module, const char16_t* path);                  // 222
  void (*CloseMemoStore)(ZefModule* module, ZefMemoStore* store);                           // 223
  // The record is passed as a non-const pointer, so the operation is free to write into it. Do not
  // pass a buffer whose contents must stay unchanged without keeping a copy.
  int32_t (*AddMemo)(ZefModule* module, ZefMemoStore* store, MemoRecordBuffer* record);     // 224
  int32_t (*UpdateMemo)(ZefModule* module, ZefMemoStore* store, MemoRecordBuffer* record);  // 225
  int32_t (*DeleteMemo)(ZefModule* module, ZefMemoStore* store, uint32_t memoId);           // 226
  // The user number and the memo id are both uint32_t and stand side by side, user first.
  // Exchanging them compiles and asks for a different memo.
  int32_t (*DownloadMemo)(ZefModule* module, ZefMemoStore* store, uint32_t userNumber, uint32_t memoId,
                          MemoRecordBuffer* out);                                                             // 227
  // The key is a byte pointer with no length, unlike slot 230, which fills the same MemoPreview
  // type from a numeric memo id.
  int32_t (*FetchMemoSummary)(ZefModule* module, ZefMemoStore* store, const uint8_t* key, MemoPreview* out);  // 228
  // Needs just the memo id, while DownloadMemo also needs a user number. Both fill a
  // MemoRecordBuffer, so the caller can treat the result alike afterwards.
  int32_t (*ReadMemo)(ZefModule* module, ZefMemoStore* store, uint32_t memoId, MemoRecordBuffer* out);        // 229
  int32_t (*ReadMemoSummary)(ZefModule* module, ZefMemoStore* store, uint32_t memoId, MemoPreview* out);      // 230
  int32_t (*SendMemoText)(ZefModule* module, ZefMemoStore* store, CommentPostRequest* request);               // 231
  int32_t (*SendMemoCommand)(ZefModule* module, ZefMemoStore* store, uint8_t* body);                          // 232
  // Slots 233 to 238 take a type that selects the view. Use the same type for building, moving and
  // reading, or the cursor moved is not the one that is read.
  int32_t (*MemoViewFirst)(ZefModule* module, ZefMemoStore* store, int32_t type);                             // 233
  int32_t (*MemoViewNext)(ZefModule* module, ZefMemoStore* store, int32_t type);                              // 234
  int32_t (*MemoViewPrev)(ZefModule* module, ZefMemoStore* store, int32_t type);                              // 235
  // The index comes first and the type last, the same order as in slots 243 and 270.
  int32_t (*MemoViewGo)(ZefModule* module, ZefMemoStore* store, int32_t index, int32_t type);                 // 236
  int32_t (*MemoViewLast)(ZefModule* module, ZefMemoStore* store, int32_t type);                              // 237
  // The output is void* with the type passed beside it, so the compiler cannot check that the
  // buffer fits. The caller must supply a record that matches the type it asks for.
  int32_t (*GetMemoViewItem)(ZefModule* module, ZefMemoStore* store, void* out, int32_t type);                // 238
  // Has to run before the view slots 233 to 238 have something to show for that type. The four
  // numbers are passed as x1, y1, x2, y2, with the type last.
  int32_t (*BuildMemoView)(ZefModule* module, ZefMemoStore* store, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                           int32_t type);                                                             // 239
  // Slots 240 to 245 repeat the pattern of the memo view for a separate list. The two sets of
  // names differ only in part, so take care not to move one list and read the other.
  int32_t (*ServerMemoListFirst)(ZefModule* module, ZefMemoStore* store, int32_t type);               // 240
  int32_t (*ServerMemoListNext)(ZefModule* module, ZefMemoStore* store, int32_t type);                // 241
  int32_t (*ServerMemoListPrev)(ZefModule* module, ZefMemoStore* store, int32_t type);                // 242
  int32_t (*ServerMemoListGo)(ZefModule* module, ZefMemoStore* store, int32_t index, int32_t type);   // 243
  int32_t (*ServerMemoListLast)(ZefModule* module, ZefMemoStore* store, int32_t type);                // 244
  int32_t (*GetServerMemoListItem)(ZefModule* module, ZefMemoStore* store, void* out, int32_t type);  // 245
  // Reports both a count and a total. Keep the total, because the follow-up call in slot 247 has
  // no argument for it.
  int32_t (*RequestUserMemos)(ZefModule* module, ZefMemoStore* store, uint8_t* request, int32_t x, int32_t y,
                              int32_t* countOut, int32_t* totalOut);  // 246
  // The request buffer is passed again and is not const, so reuse the one from slot 246 and do not
  // assume that its bytes are unchanged between calls.
  int32_t (*RequestMoreUserMemos)(ZefModule* module, ZefMemoStore* store, uint8_t* request, int32_t x, int32_t y,
                                  int32_t* countOut);                                 // 247
  // The comment list has no type argument in its movement slots, and GetComment fills a typed
  // CommentRecord, so the pairing problem of slots 238 and 245 does not arise here.
  int32_t (*CommentListFirst)(ZefModule* module, ZefMemoStore* store);                // 248
  int32_t (*CommentListNext)(ZefModule* module, ZefMemoStore* store);                 // 249
  int32_t (*CommentListPrev)(ZefModule* module, ZefMemoStore* store);                 // 250
  int32_t (*CommentListGo)(ZefModule* module, ZefMemoStore* store, int32_t index);    // 251
  int32_t (*CommentListLast)(ZefModule* module, ZefMemoStore* store);                 // 252
  int32_t (*GetComment)(ZefModule* module, ZefMemoStore* store, CommentRecord* out);  // 253
  // Writes a reply head in addition to the count. That buffer comes without a size, so the caller
  // has to provide what the operation expects; the comments themselves are read through slots 248
  // to 253.
  int32_t (*RequestComments)(ZefModule* module, ZefMemoStore* store, uint8_t* request, uint8_t* replyHead,
                             int32_t* countOut);                                                            // 254
  int32_t (*SortMemoList)(ZefModule* module, ZefMemoStore* store, int32_t type, int32_t order);             // 255
  // Completion is reported through a one-byte flag apart from the return value, so look at both
  // before deciding whether another call is needed.
  int32_t (*SyncMemos)(ZefModule* module, ZefMemoStore* store, uint32_t sessionNumber, uint8_t* doneFlag);  // 256
  int32_t (*UploadMemo)(ZefModule* module, ZefMemoStore* store, uint32_t sessionNumber, uint32_t memoId);   // 257
  // The session number stands between the four area values and the type. The two outputs come
  // last, count before total.
  int32_t (*RequestMapMemos)(ZefModule* module, ZefMemoStore* store, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                             uint32_t sessionNumber, int32_t type, uint8_t* request, int32_t* countOut,
                             int32_t* totalOut);  // 258
  // The five placeholders sit where slot 258 has its four area values and the session number, so
  // type, request and countOut keep the same positions in both calls. The total is missing here
  // and must be kept from the first call.
  int32_t (*RequestMoreMapMemos)(ZefModule* module, ZefMemoStore* store, int32_t ignored1, int32_t ignored2,
                                 int32_t ignored3, int32_t ignored4, int32_t ignored5, int32_t type, uint8_t* request,
                                 int32_t* countOut);  // 259
  int32_t (*SearchServerMemos)(ZefModule* module, ZefMemoStore* store, const char16_t* keyword, uint8_t* request,
                               int32_t* countOut, int32_t* totalOut);  // 260
  // The keyword has to be supplied again, along with the request buffer. As with the other
  // follow-up calls, only the count is reported.
  int32_t (*SearchMoreServerMemos)(ZefModule* module, ZefMemoStore* store, const char16_t* keyword, uint8_t* request,
                                   int32_t* countOut);                                                            // 261
  // Takes no path, and a null result means there is no client to use. The handle ends with
  // DestroyFriendClient.
  ZefFriendClient* (*CreateFriendClient)(ZefModule* module);                                                      // 262
  void (*DestroyFriendClient)(ZefModule* module, ZefFriendClient* client);                                        // 263
  // Slots 264 to 266 share the same request type and differ in the record they fill. The request
  // is a plain byte pointer, so its contents must suit the slot being called, which the compiler
  // cannot check.
  int32_t (*RequestUserProfile)(ZefModule* module, ZefFriendClient* client, uint8_t* request, UserProfile* out);  // 264
  int32_t (*RequestUserSummary)(ZefModule* module, ZefFriendClient* client, uint8_t* request, UserSummary* out);  // 265
  int32_t (*RequestUserDetail)(ZefModule* module, ZefFriendClient* client, uint8_t* request, UserDetail* out);    // 266
  int32_t (*FriendListFirst)(ZefModule* module, ZefFriendClient* client, int32_t type);                           // 267
  int32_t (*FriendListNext)(ZefModule* module, ZefFriendClient* client, int32_t type);                            // 268
  int32_t (*FriendListPrev)(ZefModule* module, ZefFriendClient* client, int32_t type);                            // 269
  int32_t (*FriendListGo)(ZefModule* module, ZefFriendClient* client, int32_t index, int32_t type);               // 270
  int32_t (*FriendListLast)(ZefModule* module, ZefFriendClient* client, int32_t type);                            // 271
  // As in slots 238 and 245, the output is untyped and its required layout goes with the type
  // argument.
  int32_t (*GetFriendListItem)(ZefModule* module, ZefFriendClient* client, void* out, int32_t type);              // 272
  // The type comes before the output count, and one count is reported without a total. Use the
  // same type afterwards in the list slots 267 to 272.
  int32_t (*RequestFriends)(ZefModule* module, ZefFriendClient* client, uint8_t* request, int32_t x, int32_t y,
                            int32_t type, int32_t* countOut);                            // 273
  // Takes only an order, while SortMemoList takes a type first. A call modelled on slot 255 would
  // therefore have one argument too many.
  int32_t (*SortFriendList)(ZefModule* module, ZefFriendClient* client, int32_t order);  // 274
};
// With 64-bit pointers the table must be 275 times 8, or 2200 bytes; with 32-bit pointers it is
// 1100. This catches an added or dropped slot, but not two slots that have changed places, which
// the position checks below do.
static_assert(sizeof(ZefOps) == kZefSlotCount * sizeof(void*));
// The first five slots lie where every module table has them.
static_assert(offsetof(ZefOps, GetVersion) == offsetof(ModuleInterfaceOps, GetVersion));
// Code that knows only ModuleInterfaceOps can therefore find GetVersion and DeleteModule in this
// table at the offsets it expects. The three slots between them are held in place by the numbered
// checks, not by a comparison with that type.
static_assert(offsetof(ZefOps, DeleteModule) == offsetof(ModuleInterfaceOps, DeleteModule));
// From here on each member is tied to its slot number. If two members of the same type changed
// places, the table's size and every call would still compile, but callers built earlier would
// reach the wrong function, and these checks stop that.
static_assert(offsetof(ZefOps, GetVersion) == 0 * sizeof(void*));
static_assert(offsetof(ZefOps, GetDescription) == 1 * sizeof(void*));
static_assert(offsetof(ZefOps, Query) == 2 * sizeof(void*));
static_assert(offsetof(ZefOps, Reserved) == 3 * sizeof(void*));
// Slot 4 lies at byte 32 with 64-bit pointers and at byte 16 with 32-bit ones. Writing the offsets
// as multiples of sizeof(void*) lets one list of checks serve both.
static_assert(offsetof(ZefOps, DeleteModule) == 4 * sizeof(void*));
static_assert(offsetof(ZefOps, GetFileVersion) == 5 * sizeof(void*));
static_assert(offsetof(ZefOps, GetFileDate) == 6 * sizeof(void*));
static_assert(offsetof(ZefOps, GetPoiContentFlags) == 7 * sizeof(void*));
static_assert(offsetof(ZefOps, AttachModules) == 8 * sizeof(void*));
static_assert(offsetof(ZefOps, AttachModulesToPoiDatabase) == 9 * sizeof(void*));
static_assert(offsetof(ZefOps, AttachRemoteAccessToContent) == 10 * sizeof(void*));
static_assert(offsetof(ZefOps, OpenPoiDatabase) == 11 * sizeof(void*));
static_assert(offsetof(ZefOps, CreatePoiDatabase) == 12 * sizeof(void*));
static_assert(offsetof(ZefOps, GetCategoryGroupCount) == 13 * sizeof(void*));
static_assert(offsetof(ZefOps, GetCategoryGroupList) == 14 * sizeof(void*));
static_assert(offsetof(ZefOps, GetCategoryClassCount) == 15 * sizeof(void*));
static_assert(offsetof(ZefOps, GetCategoryClassList) == 16 * sizeof(void*));
static_assert(offsetof(ZefOps, GetCategoryKindCount) == 17 * sizeof(void*));
static_assert(offsetof(ZefOps, GetCategoryKindList) == 18 * sizeof(void*));
static_assert(offsetof(ZefOps, GetCategoryByCode) == 19 * sizeof(void*));
static_assert(offsetof(ZefOps, GetGroupTable) == 20 * sizeof(void*));
static_assert(offsetof(ZefOps, SelectGroup) == 21 * sizeof(void*));
static_assert(offsetof(ZefOps, GetGroupEntry) == 22 * sizeof(void*));
static_assert(offsetof(ZefOps, SelectCategory) == 23 * sizeof(void*));
static_assert(offsetof(ZefOps, SelectCategories) == 24 * sizeof(void*));
static_assert(offsetof(ZefOps, SetAreaFilter) == 25 * sizeof(void*));
static_assert(offsetof(ZefOps, SetSpareFilterByte) == 26 * sizeof(void*));
static_assert(offsetof(ZefOps, ClearAreaFilter) == 27 * sizeof(void*));
static_assert(offsetof(ZefOps, ClearCategoryFilter) == 28 * sizeof(void*));
static_assert(offsetof(ZefOps, ClearSpareFilterByte) == 29 * sizeof(void*));
static_assert(offsetof(ZefOps, SearchPoiAround) == 30 * sizeof(void*));
static_assert(offsetof(ZefOps, SearchPoiInRect) == 31 * sizeof(void*));
static_assert(offsetof(ZefOps, IsPoiAreaChanged) == 32 * sizeof(void*));
static_assert(offsetof(ZefOps, ResetPoiArea) == 33 * sizeof(void*));
static_assert(offsetof(ZefOps, MatchPoiKeyword) == 34 * sizeof(void*));
static_assert(offsetof(ZefOps, MatchPoiKeywordFull) == 35 * sizeof(void*));
static_assert(offsetof(ZefOps, SearchPoiNameIncremental) == 36 * sizeof(void*));
static_assert(offsetof(ZefOps, SearchPoiName) == 37 * sizeof(void*));
static_assert(offsetof(ZefOps, SearchPoiByInitials) == 38 * sizeof(void*));
static_assert(offsetof(ZefOps, SearchPoiNameWords) == 39 * sizeof(void*));
static_assert(offsetof(ZefOps, SearchPoiFirstWord) == 40 * sizeof(void*));
static_assert(offsetof(ZefOps, SearchPoiByKeyword) == 41 * sizeof(void*));
static_assert(offsetof(ZefOps, SearchPoiByName) == 42 * sizeof(void*));
static_assert(offsetof(ZefOps, SearchPoiOnline) == 43 * sizeof(void*));
static_assert(offsetof(ZefOps, SearchPoiOnlineByName) == 44 * sizeof(void*));
static_assert(offsetof(ZefOps, LoadPoiResultPage) == 45 * sizeof(void*));
static_assert(offsetof(ZefOps, SetSearchCentre) == 46 * sizeof(void*));
static_assert(offsetof(ZefOps, ClearSearchCentre) == 47 * sizeof(void*));
static_assert(offsetof(ZefOps, FindCategoryByName) == 48 * sizeof(void*));
static_assert(offsetof(ZefOps, SearchPoiByCategory) == 49 * sizeof(void*));
static_assert(offsetof(ZefOps, SearchPoiByCategoryName) == 50 * sizeof(void*));
static_assert(offsetof(ZefOps, FindCategoryCode) == 51 * sizeof(void*));
static_assert(offsetof(ZefOps, GetPoiResult) == 52 * sizeof(void*));
static_assert(offsetof(ZefOps, NextPoiResult) == 53 * sizeof(void*));
static_assert(offsetof(ZefOps, PreviousPoiResult) == 54 * sizeof(void*));
static_assert(offsetof(ZefOps, FirstPoiResult) == 55 * sizeof(void*));
static_assert(offsetof(ZefOps, LastPoiResult) == 56 * sizeof(void*));
static_assert(offsetof(ZefOps, MoveToPoiResult) == 57 * sizeof(void*));
static_assert(offsetof(ZefOps, ApplyPoiFilters) == 58 * sizeof(void*));
static_assert(offsetof(ZefOps, NextGroupEntry) == 59 * sizeof(void*));
static_assert(offsetof(ZefOps, PreviousGroupEntry) == 60 * sizeof(void*));
static_assert(offsetof(ZefOps, FirstGroupEntry) == 61 * sizeof(void*));
static_assert(offsetof(ZefOps, LastGroupEntry) == 62 * sizeof(void*));
static_assert(offsetof(ZefOps, MoveToGroupEntry) == 63 * sizeof(void*));
static_assert(offsetof(ZefOps, ReleasePoiResults) == 64 * sizeof(void*));
static_assert(offsetof(ZefOps, ReleaseNameResults) == 65 * sizeof(void*));
static_assert(offsetof(ZefOps, ReleaseKeywordResults) == 66 * sizeof(void*));
static_assert(offsetof(ZefOps, ReleasePoiRecordResults) == 67 * sizeof(void*));
static_assert(offsetof(ZefOps, ReleaseCategoryResults) == 68 * sizeof(void*));
static_assert(offsetof(ZefOps, SortPoiResultsByDistance) == 69 * sizeof(void*));
static_assert(offsetof(ZefOps, SortPoiResultsByIndex) == 70 * sizeof(void*));
static_assert(offsetof(ZefOps, GetLinkedPois) == 71 * sizeof(void*));
static_assert(offsetof(ZefOps, GetLinkedPoints) == 72 * sizeof(void*));
static_assert(offsetof(ZefOps, GetLinkedPointsOffset) == 73 * sizeof(void*));
static_assert(offsetof(ZefOps, ClosePoiDatabase) == 74 * sizeof(void*));
static_assert(offsetof(ZefOps, OpenCameraSet) == 75 * sizeof(void*));
static_assert(offsetof(ZefOps, AddCameraFile) == 76 * sizeof(void*));
static_assert(offsetof(ZefOps, DeleteCameraFile) == 77 * sizeof(void*));
static_assert(offsetof(ZefOps, RenameCameraFile) == 78 * sizeof(void*));
static_assert(offsetof(ZefOps, AddCamera) == 79 * sizeof(void*));
static_assert(offsetof(ZefOps, DeleteCamera) == 80 * sizeof(void*));
static_assert(offsetof(ZefOps, UpdateCamera) == 81 * sizeof(void*));
static_assert(offsetof(ZefOps, SaveCameraFile) == 82 * sizeof(void*));
static_assert(offsetof(ZefOps, CompactCameraFile) == 83 * sizeof(void*));
static_assert(offsetof(ZefOps, CloseCameraSet) == 84 * sizeof(void*));
static_assert(offsetof(ZefOps, GetCameraFileVersion) == 85 * sizeof(void*));
static_assert(offsetof(ZefOps, GetCameraFileDate) == 86 * sizeof(void*));
static_assert(offsetof(ZefOps, GetCameraFileCount) == 87 * sizeof(void*));
static_assert(offsetof(ZefOps, GetCameraFileName) == 88 * sizeof(void*));
static_assert(offsetof(ZefOps, ListAllCameras) == 89 * sizeof(void*));
static_assert(offsetof(ZefOps, ListCamerasByKind) == 90 * sizeof(void*));
static_assert(offsetof(ZefOps, FindCamerasByName) == 91 * sizeof(void*));
static_assert(offsetof(ZefOps, ListCamerasOfFile) == 92 * sizeof(void*));
static_assert(offsetof(ZefOps, FindCamerasAround) == 93 * sizeof(void*));
static_assert(offsetof(ZefOps, FindCamerasInRect) == 94 * sizeof(void*));
static_assert(offsetof(ZefOps, GetCameraListCount) == 95 * sizeof(void*));
static_assert(offsetof(ZefOps, GetCameraListItem) == 96 * sizeof(void*));
static_assert(offsetof(ZefOps, CameraListNext) == 97 * sizeof(void*));
static_assert(offsetof(ZefOps, CameraListPrevious) == 98 * sizeof(void*));
static_assert(offsetof(ZefOps, FreeCameraList) == 99 * sizeof(void*));
static_assert(offsetof(ZefOps, OpenAddressDatabase) == 100 * sizeof(void*));
static_assert(offsetof(ZefOps, ResetAddressBrowser) == 101 * sizeof(void*));
static_assert(offsetof(ZefOps, EnterAddressItem) == 102 * sizeof(void*));
static_assert(offsetof(ZefOps, FindAddressItemById) == 103 * sizeof(void*));
static_assert(offsetof(ZefOps, LeaveAddressLevel) == 104 * sizeof(void*));
static_assert(offsetof(ZefOps, GetAddressLevel) == 105 * sizeof(void*));
static_assert(offsetof(ZefOps, GetAddressItemCount) == 106 * sizeof(void*));
static_assert(offsetof(ZefOps, GetAddressItem) == 107 * sizeof(void*));
static_assert(offsetof(ZefOps, GetAddressText) == 108 * sizeof(void*));
static_assert(offsetof(ZefOps, GetAddressCode) == 109 * sizeof(void*));
static_assert(offsetof(ZefOps, CloseAddressDatabase) == 110 * sizeof(void*));
// These checks cover positions and not contents. That slot 111 runs the same function as slot 5 is
// a promise the filled-in table has to keep, and the compiler does not verify it here.
static_assert(offsetof(ZefOps, GetFileVersion_111) == 111 * sizeof(void*));
static_assert(offsetof(ZefOps, GetFileDate_112) == 112 * sizeof(void*));
static_assert(offsetof(ZefOps, SelectAddressGroup) == 113 * sizeof(void*));
static_assert(offsetof(ZefOps, GetAddressGroupTable) == 114 * sizeof(void*));
static_assert(offsetof(ZefOps, NextAddressItem) == 115 * sizeof(void*));
static_assert(offsetof(ZefOps, PreviousAddressItem) == 116 * sizeof(void*));
static_assert(offsetof(ZefOps, FirstAddressItem) == 117 * sizeof(void*));
static_assert(offsetof(ZefOps, LastAddressItem) == 118 * sizeof(void*));
static_assert(offsetof(ZefOps, MoveToAddressItem) == 119 * sizeof(void*));
static_assert(offsetof(ZefOps, OpenRecentList) == 120 * sizeof(void*));
static_assert(offsetof(ZefOps, AddRecentPlace) == 121 * sizeof(void*));
static_assert(offsetof(ZefOps, GetHistoryCount) == 122 * sizeof(void*));
static_assert(offsetof(ZefOps, GetRecentItem) == 123 * sizeof(void*));
static_assert(offsetof(ZefOps, HistoryNext) == 124 * sizeof(void*));
static_assert(offsetof(ZefOps, HistoryPrev) == 125 * sizeof(void*));
static_assert(offsetof(ZefOps, RecentFirst) == 126 * sizeof(void*));
static_assert(offsetof(ZefOps, HistoryLast) == 127 * sizeof(void*));
static_assert(offsetof(ZefOps, HistorySetPosition) == 128 * sizeof(void*));
static_assert(offsetof(ZefOps, ClearRecentList) == 129 * sizeof(void*));
static_assert(offsetof(ZefOps, DeleteRecentItem) == 130 * sizeof(void*));
static_assert(offsetof(ZefOps, CloseRecentList) == 131 * sizeof(void*));
static_assert(offsetof(ZefOps, OpenInputHistory) == 132 * sizeof(void*));
static_assert(offsetof(ZefOps, AddInputHistory) == 133 * sizeof(void*));
// A suffixed member is checked like the others, so a duplicate entry cannot be dropped as
// redundant: without slot 134 the slots behind it would move up by one.
static_assert(offsetof(ZefOps, GetHistoryCount_134) == 134 * sizeof(void*));
static_assert(offsetof(ZefOps, GetInputHistoryItem) == 135 * sizeof(void*));
static_assert(offsetof(ZefOps, HistoryNext_136) == 136 * sizeof(void*));
static_assert(offsetof(ZefOps, HistoryPrev_137) == 137 * sizeof(void*));
static_assert(offsetof(ZefOps, InputHistoryFirst) == 138 * sizeof(void*));
static_assert(offsetof(ZefOps, HistoryLast_139) == 139 * sizeof(void*));
static_assert(offsetof(ZefOps, HistorySetPosition_140) == 140 * sizeof(void*));
static_assert(offsetof(ZefOps, ClearInputHistory) == 141 * sizeof(void*));
static_assert(offsetof(ZefOps, DeleteInputHistoryItem) == 142 * sizeof(void*));
static_assert(offsetof(ZefOps, CloseInputHistory) == 143 * sizeof(void*));
static_assert(offsetof(ZefOps, OpenPlaceList) == 144 * sizeof(void*));
static_assert(offsetof(ZefOps, AddPlaceListItem) == 145 * sizeof(void*));
static_assert(offsetof(ZefOps, GetHistoryCount_146) == 146 * sizeof(void*));
static_assert(offsetof(ZefOps, GetPlaceListItem) == 147 * sizeof(void*));
static_assert(offsetof(ZefOps, HistoryNext_148) == 148 * sizeof(void*));
static_assert(offsetof(ZefOps, HistoryPrev_149) == 149 * sizeof(void*));
static_assert(offsetof(ZefOps, PlaceListFirst) == 150 * sizeof(void*));
static_assert(offsetof(ZefOps, HistoryLast_151) == 151 * sizeof(void*));
static_assert(offsetof(ZefOps, HistorySetPosition_152) == 152 * sizeof(void*));
static_assert(offsetof(ZefOps, ClearPlaceList) == 153 * sizeof(void*));
static_assert(offsetof(ZefOps, DeletePlaceListItem) == 154 * sizeof(void*));
static_assert(offsetof(ZefOps, ClosePlaceList) == 155 * sizeof(void*));
static_assert(offsetof(ZefOps, GetFileVersion_156) == 156 * sizeof(void*));
static_assert(offsetof(ZefOps, GetFileDate_157) == 157 * sizeof(void*));
static_assert(offsetof(ZefOps, OpenPoiDetailDatabase) == 158 * sizeof(void*));
static_assert(offsetof(ZefOps, GetDetailCategoryGroupCount) == 159 * sizeof(void*));
static_assert(offsetof(ZefOps, GetDetailCategoryGroupList) == 160 * sizeof(void*));
static_assert(offsetof(ZefOps, GetDetailCategoryClassCount) == 161 * sizeof(void*));
static_assert(offsetof(ZefOps, GetDetailCategoryClassList) == 162 * sizeof(void*));
static_assert(offsetof(ZefOps, GetDetailCategoryKindCount) == 163 * sizeof(void*));
static_assert(offsetof(ZefOps, GetDetailCategoryKindList) == 164 * sizeof(void*));
static_assert(offsetof(ZefOps, GetDetailCategoryByCode) == 165 * sizeof(void*));
static_assert(offsetof(ZefOps, SelectDetailCategory) == 166 * sizeof(void*));
static_assert(offsetof(ZefOps, SetDetailAreaFilter) == 167 * sizeof(void*));
static_assert(offsetof(ZefOps, ClearDetailAreaFilter) == 168 * sizeof(void*));
static_assert(offsetof(ZefOps, ClearDetailCategoryFilter) == 169 * sizeof(void*));
static_assert(offsetof(ZefOps, SearchDetailAround) == 170 * sizeof(void*));
static_assert(offsetof(ZefOps, SearchDetailInRect) == 171 * sizeof(void*));
static_assert(offsetof(ZefOps, IsDetailAreaChanged) == 172 * sizeof(void*));
static_assert(offsetof(ZefOps, ResetDetailArea) == 173 * sizeof(void*));
static_assert(offsetof(ZefOps, MatchDetailKeyword) == 174 * sizeof(void*));
static_assert(offsetof(ZefOps, MatchDetailKeywordFull) == 175 * sizeof(void*));
static_assert(offsetof(ZefOps, SearchDetailNameIncremental) == 176 * sizeof(void*));
static_assert(offsetof(ZefOps, SearchDetailByInitials) == 177 * sizeof(void*));
static_assert(offsetof(ZefOps, SearchDetailByCategory) == 178 * sizeof(void*));
static_assert(offsetof(ZefOps, GetDetailResult) == 179 * sizeof(void*));
static_assert(offsetof(ZefOps, GetDetailText) == 180 * sizeof(void*));
static_assert(offsetof(ZefOps, NextDetailResult) == 181 * sizeof(void*));
static_assert(offsetof(ZefOps, PreviousDetailResult) == 182 * sizeof(void*));
static_assert(offsetof(ZefOps, FirstDetailResult) == 183 * sizeof(void*));
static_assert(offsetof(ZefOps, LastDetailResult) == 184 * sizeof(void*));
static_assert(offsetof(ZefOps, MoveToDetailResult) == 185 * sizeof(void*));
static_assert(offsetof(ZefOps, ApplyDetailFilters) == 186 * sizeof(void*));
static_assert(offsetof(ZefOps, ReleaseDetailResults) == 187 * sizeof(void*));
static_assert(offsetof(ZefOps, ReleaseNameResults_188) == 188 * sizeof(void*));
// Two neighbouring slots hold the same entry, yet each needs its own check, because callers may
// have been built against either offset.
static_assert(offsetof(ZefOps, ReleaseKeywordResults_189) == 189 * sizeof(void*));
static_assert(offsetof(ZefOps, ReleaseKeywordResults_190) == 190 * sizeof(void*));
static_assert(offsetof(ZefOps, ReleaseDetailCategoryResults) == 191 * sizeof(void*));
static_assert(offsetof(ZefOps, SortDetailResultsByDistance) == 192 * sizeof(void*));
static_assert(offsetof(ZefOps, SortDetailResultsByIndex) == 193 * sizeof(void*));
static_assert(offsetof(ZefOps, ClosePoiDetailDatabase) == 194 * sizeof(void*));
static_assert(offsetof(ZefOps, SearchAddressPrefix) == 195 * sizeof(void*));
static_assert(offsetof(ZefOps, SearchAddress) == 196 * sizeof(void*));
static_assert(offsetof(ZefOps, SearchAddressNamePrefix) == 197 * sizeof(void*));
static_assert(offsetof(ZefOps, SearchAddressByName) == 198 * sizeof(void*));
static_assert(offsetof(ZefOps, GetAddressSearchHit) == 199 * sizeof(void*));
// The search movement slots begin here, 85 slots after their counterparts: 115 and 200, up to 119
// and 204. Keep the two runs in the same order when editing the table.
static_assert(offsetof(ZefOps, NextAddressItem_200) == 200 * sizeof(void*));
static_assert(offsetof(ZefOps, PreviousAddressItem_201) == 201 * sizeof(void*));
static_assert(offsetof(ZefOps, FirstAddressItem_202) == 202 * sizeof(void*));
static_assert(offsetof(ZefOps, LastAddressItem_203) == 203 * sizeof(void*));
static_assert(offsetof(ZefOps, MoveToAddressItem_204) == 204 * sizeof(void*));
static_assert(offsetof(ZefOps, OpenThemeFile) == 205 * sizeof(void*));
static_assert(offsetof(ZefOps, OpenThemeFileAlone) == 206 * sizeof(void*));
static_assert(offsetof(ZefOps, FindThemePois) == 207 * sizeof(void*));
static_assert(offsetof(ZefOps, GetThemePoi) == 208 * sizeof(void*));
static_assert(offsetof(ZefOps, GetThemePoiDetail) == 209 * sizeof(void*));
static_assert(offsetof(ZefOps, ThemePoiNext) == 210 * sizeof(void*));
static_assert(offsetof(ZefOps, ThemePoiPrev) == 211 * sizeof(void*));
static_assert(offsetof(ZefOps, ThemePoiFirst) == 212 * sizeof(void*));
static_assert(offsetof(ZefOps, ThemePoiLast) == 213 * sizeof(void*));
static_assert(offsetof(ZefOps, ThemePoiGo) == 214 * sizeof(void*));
static_assert(offsetof(ZefOps, ClearThemeResults) == 215 * sizeof(void*));
static_assert(offsetof(ZefOps, ListAllThemePois) == 216 * sizeof(void*));
static_assert(offsetof(ZefOps, CloseThemeFile) == 217 * sizeof(void*));
static_assert(offsetof(ZefOps, GetThemeHeaderSize) == 218 * sizeof(void*));
static_assert(offsetof(ZefOps, ReadThemeData) == 219 * sizeof(void*));
static_assert(offsetof(ZefOps, FreeThemeData) == 220 * sizeof(void*));
static_assert(offsetof(ZefOps, CompleteKeyword) == 221 * sizeof(void*));
static_assert(offsetof(ZefOps, OpenMemoStore) == 222 * sizeof(void*));
static_assert(offsetof(ZefOps, CloseMemoStore) == 223 * sizeof(void*));
static_assert(offsetof(ZefOps, AddMemo) == 224 * sizeof(void*));
static_assert(offsetof(ZefOps, UpdateMemo) == 225 * sizeof(void*));
static_assert(offsetof(ZefOps, DeleteMemo) == 226 * sizeof(void*));
static_assert(offsetof(ZefOps, DownloadMemo) == 227 * sizeof(void*));
static_assert(offsetof(ZefOps, FetchMemoSummary) == 228 * sizeof(void*));
static_assert(offsetof(ZefOps, ReadMemo) == 229 * sizeof(void*));
static_assert(offsetof(ZefOps, ReadMemoSummary) == 230 * sizeof(void*));
static_assert(offsetof(ZefOps, SendMemoText) == 231 * sizeof(void*));
static_assert(offsetof(ZefOps, SendMemoCommand) == 232 * sizeof(void*));
static_assert(offsetof(ZefOps, MemoViewFirst) == 233 * sizeof(void*));
static_assert(offsetof(ZefOps, MemoViewNext) == 234 * sizeof(void*));
static_assert(offsetof(ZefOps, MemoViewPrev) == 235 * sizeof(void*));
static_assert(offsetof(ZefOps, MemoViewGo) == 236 * sizeof(void*));
static_assert(offsetof(ZefOps, MemoViewLast) == 237 * sizeof(void*));
static_assert(offsetof(ZefOps, GetMemoViewItem) == 238 * sizeof(void*));
static_assert(offsetof(ZefOps, BuildMemoView) == 239 * sizeof(void*));
static_assert(offsetof(ZefOps, ServerMemoListFirst) == 240 * sizeof(void*));
static_assert(offsetof(ZefOps, ServerMemoListNext) == 241 * sizeof(void*));
static_assert(offsetof(ZefOps, ServerMemoListPrev) == 242 * sizeof(void*));
static_assert(offsetof(ZefOps, ServerMemoListGo) == 243 * sizeof(void*));
static_assert(offsetof(ZefOps, ServerMemoListLast) == 244 * sizeof(void*));
static_assert(offsetof(ZefOps, GetServerMemoListItem) == 245 * sizeof(void*));
static_assert(offsetof(ZefOps, RequestUserMemos) == 246 * sizeof(void*));
static_assert(offsetof(ZefOps, RequestMoreUserMemos) == 247 * sizeof(void*));
static_assert(offsetof(ZefOps, CommentListFirst) == 248 * sizeof(void*));
static_assert(offsetof(ZefOps, CommentListNext) == 249 * sizeof(void*));
static_assert(offsetof(ZefOps, CommentListPrev) == 250 * sizeof(void*));
static_assert(offsetof(ZefOps, CommentListGo) == 251 * sizeof(void*));
static_assert(offsetof(ZefOps, CommentListLast) == 252 * sizeof(void*));
static_assert(offsetof(ZefOps, GetComment) == 253 * sizeof(void*));
static_assert(offsetof(ZefOps, RequestComments) == 254 * sizeof(void*));
static_assert(offsetof(ZefOps, SortMemoList) == 255 * sizeof(void*));
static_assert(offsetof(ZefOps, SyncMemos) == 256 * sizeof(void*));
static_assert(offsetof(ZefOps, UploadMemo) == 257 * sizeof(void*));
static_assert(offsetof(ZefOps, RequestMapMemos) == 258 * sizeof(void*));
static_assert(offsetof(ZefOps, RequestMoreMapMemos) == 259 * sizeof(void*));
static_assert(offsetof(ZefOps, SearchServerMemos) == 260 * sizeof(void*));
static_assert(offsetof(ZefOps, SearchMoreServerMemos) == 261 * sizeof(void*));
static_assert(offsetof(ZefOps, CreateFriendClient) == 262 * sizeof(void*));
static_assert(offsetof(ZefOps, DestroyFriendClient) == 263 * sizeof(void*));
static_assert(offsetof(ZefOps, RequestUserProfile) == 264 * sizeof(void*));
static_assert(offsetof(ZefOps, RequestUserSummary) == 265 * sizeof(void*));
static_assert(offsetof(ZefOps, RequestUserDetail) == 266 * sizeof(void*));
static_assert(offsetof(ZefOps, FriendListFirst) == 267 * sizeof(void*));
static_assert(offsetof(ZefOps, FriendListNext) == 268 * sizeof(void*));
static_assert(offsetof(ZefOps, FriendListPrev) == 269 * sizeof(void*));
static_assert(offsetof(ZefOps, FriendListGo) == 270 * sizeof(void*));
static_assert(offsetof(ZefOps, FriendListLast) == 271 * sizeof(void*));
static_assert(offsetof(ZefOps, GetFriendListItem) == 272 * sizeof(void*));
static_assert(offsetof(ZefOps, RequestFriends) == 273 * sizeof(void*));
// The last slot starts at 274 times the pointer size, byte 2192 with 64-bit pointers, and its 8
// bytes end at 2200, the size asserted above. A new slot would go after this one, with its own
// check and a raised kZefSlotCount.
static_assert(offsetof(ZefOps, SortFriendList) == 274 * sizeof(void*));
