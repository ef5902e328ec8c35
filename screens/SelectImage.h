// The image picker (screen 29, page "SelectImage"): browses the folders under the
// device root, lists sub-folders and ".jpg" files (any case), previews the chosen file
// and hands its path to the screen below it. Pictures smaller than 64 x 58 are
// refused. Its open parameter is the start folder (a terminated text, copied).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "screens/ScreenContext.h"
#include "ui/Screen.h"

class CListLayer;

// The data of one list row (owned by the screen; the row's value points to it).
struct ImageFileEntry {
  enum Kind : int32_t { kParent = 0, kFolder = 1, kJpeg = 2, kUnfilled = 4 };
  std::u16string name;
  std::u16string path;
  int32_t row = -1;  // the row it was last opened from
  int32_t kind = kUnfilled;
};

// The list's order within folders and within files: both names lower-cased (A-Z),
// then compared by UTF-16 code units. True when `a` comes before `b`.
bool CompareImageEntries(const ImageFileEntry& a, const ImageFileEntry& b);

class SelectImage : public CScreen {
 public:
  explicit SelectImage(const ScreenContext& context);
  ~SelectImage() override;

  void Open(intptr_t parameter, int32_t flag) override;
  void Activate(int32_t show) override { StandardActivate3(show); }
  void OnEnter(intptr_t parameter) override;
  void Redraw() override;
  int32_t OnCommand(uint8_t layer, uint8_t widget, uint16_t command1, uint16_t command2) override;
  void OnPopupButton(WPARAM button, LPARAM values) override { StandardPopupButton(button, values); }
  void OnRelayout() override { StandardRelayout(); }

  // Lists the current folder into the list layer (rows from 0).
  void FillList();
  // Opens a row's entry: a folder (or the parent) is listed, a JPEG file selected.
  void OpenEntry(ImageFileEntry* entry);
  // The preview of a JPEG file in layer 2 widget 3; the placeholder when none is made.
  void ShowPreview(const char16_t* path);
  // Empties the list and frees the rows' entries.
  void FreeList();
  // The entry of a stored row, or null.
  ImageFileEntry* EntryAt(int32_t row);

  ScreenContext ctx;
  CListLayer* list = nullptr;
  std::u16string currentFolder = u"\\";  // ends with '\\'; the root is "\\"
  std::u16string parentFolder = u"\\";
  int32_t depth = 0;
  std::unique_ptr<uint8_t[]> preview;  // the preview's JPEG
  uint32_t previewSize = 0;
  std::u16string selectedPath;  // empty: none
  int32_t selectedRow = -1;

 private:
  void Choose();
  void Leave();
  void Step(int32_t direction);
  // Previous and next are enabled when the row before or after the selection is a JPEG file.
  void UpdateSteps();
  std::vector<std::unique_ptr<ImageFileEntry>> entries_;
};
