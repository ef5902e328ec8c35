// The pictures of a post (screen 7, page "Photo"): five slots with the 64 x 58 images
// and one large preview of the current picture. The post editor opens it on its post;
// in the editor's edit mode pictures are added (from the image picker, screen 29, or
// handed over by other programs, which the device launcher is asked to start) and
// deleted; otherwise the screen only shows them. The pictures belong to the post, so
// adding and deleting change it at once; back writes the picture count.
#pragma once
#include <cstdint>
#include <string>

#include "include/ZefRecords.h"
#include "screens/ScreenContext.h"
#include "ui/OpenRequests.h"
#include "ui/Screen.h"

// Launcher requests of the photo screen (sent to the launcher's window; lParam names
// the main frame's window by its published handle number).
enum : uint32_t {
  kLauncherFindPicture = WM_USER + 2,  // wParam kLauncherPictureCode
  kLauncherPictureCode = 1030,
  kLauncherFindMemo = WM_USER + 4,  // wParam kLauncherMemoCode
  kLauncherMemoCode = 4,
};

// The size of the large picture of a w x h JPEG: fitted into 464 x 348, smaller ones kept.
void PhotoPreviewSize(int32_t width, int32_t height, int32_t* outWidth, int32_t* outHeight);
// Whether a path ends in the extension `ext` (".jpg", ".png"; any case) after at least
// one more character.
bool PathHasExtension(const std::u16string& path, const char16_t* ext);

class Photo : public CScreen {
 public:
  explicit Photo(const ScreenContext& context);
  ~Photo() override;

  void Open(intptr_t parameter, int32_t flag) override;
  void Activate(int32_t show) override;
  void OnEnter(intptr_t parameter) override;
  int32_t OnCommand(uint8_t layer, uint8_t widget, uint16_t command1, uint16_t command2) override;
  int32_t OnResult(const ScreenResult& result) override;
  void OnPopupButton(WPARAM button, LPARAM values) override { StandardPopupButton(button, values); }
  void OnRelayout() override { StandardRelayout(); }

  // Adds the JPEG at `path` as the next picture; `shownName` (default: the path's last
  // name) goes under the preview. 1 when added; 0 when five pictures are there or the
  // file gives no picture (nothing changes).
  int32_t AddPicture(const char16_t* path, const char16_t* shownName = nullptr);
  // A PNG (by its extension) encoded as a JPEG into a private temporary file of the
  // user-data folder's "Temp" folder, whose path goes to *jpegPath: 1. 0 for a path that
  // is no PNG, -1 when the PNG cannot be read or the JPEG not written (no file left).
  int32_t ConvertPngToJpeg(const char16_t* path, std::u16string* jpegPath);
  // A path ending in ".jpg" (any case) makes its folder (with the last '\\') the
  // current folder; anything else changes nothing.
  void SetFolderFromPath(const char16_t* path);
  // Takes a picture path handed to the screen (the picker or another program).
  int32_t ReceivePicture(const char16_t* path);
  // Deletes the current picture; the later ones move one slot down.
  void DeleteCurrent();

  ScreenContext ctx;
  PhotoRequest request;
  uint8_t pictureCount = 0;
  uint8_t current = 0;
  std::u16string fileNames[5];  // the names of pictures added in this visit
  std::u16string currentFolder = u"\\";

 private:
  bool Editing() const { return request.editMode != 0 && request.post != nullptr; }
  void MarkChanged();
  // Decodes thumbnail i into the preview (widget 2) and shows the placeholder when
  // that fails; the file name goes under it.
  void ShowPreview(int32_t i);
  // Decodes image i into its slot (widget 7 + 3i), cut to the slot; placeholder
  // 6 + 3i shown when there is none.
  void ShowSlot(int32_t i);
  void AskLauncher(uint8_t widget);
  void ShowMessage(const char16_t* text);
  void OpenPicker();
  std::u16string pickerFolder_;  // the picker's start folder (its open parameter)
};
