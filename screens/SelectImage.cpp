/*
 * Browses folders and keeps one selected JPEG. OnEnter and OpenEntry empty the list with FreeList
 * and refill it from currentFolder with FillList; row values point into entries_, so the items are
 * cleared before the entries are freed. A tapped row either changes currentFolder or becomes the
 * selection, and Step moves the selection to a neighbouring file. Choose checks the picture's
 * size, gives its path to the screen below and leaves. Redraw first matches the previous and next
 * buttons to the selection.
 */
#include "screens/SelectImage.h"

#include <algorithm>

#include "app/AppHelpers.h"
#include "base/DebugPrint.h"
#include "base/jpeg/mJpeg.h"
#include "ceplat/FileIo.h"
#include "ceplat/NetLink.h"
#include "ceplat/Registry.h"
#include "ceplat/Text.h"
#include "ceplat/Thread.h"
#include "ceplat/Window.h"
#include "include/AppMessages.h"
#include "ui/DrawHelpers.h"
#include "ui/LayoutDocument.h"
#include "ui/ListLayer.h"
#include "ui/Widget.h"

namespace {

// The folders the platform keeps under the device root for the device's own services:
// its devices, its registry and the folder of the network interface table its settings
// name. A device shows none of them, so the picker leaves them out at the root.
bool IsServiceFolder(const std::u16string& name) {
  auto lower = [](std::u16string t) {
    for (char16_t& c : t)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return t;
  };
  const std::u16string n = lower(name);
  if (n == u"dev" || n == u"registry") return true;
  HKEY key = nullptr;
  // When the settings cannot be read, only the two fixed names above count as service folders and
  // the folder is listed.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kNetworkSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  char16_t text[261] = {};
  // One character less than the buffer: registry text may come without a terminator, and the
  // zeroed last character then ends it.
  DWORD size = sizeof text - sizeof(char16_t), type = 0;
  const bool read =
      RegQueryValueExW(key, u"InterfaceFile", nullptr, &type, reinterpret_cast<BYTE*>(text), &size) == ERROR_SUCCESS;
  RegCloseKey(key);
  if (!read || type != REG_SZ) return false;
  std::u16string file(text, ::wcsnlen(text, 260));
  while (!file.empty() && file[0] == u'\\') file.erase(0, 1);
  // Takes the first folder of the path: \A\b.xml gives "a". A file directly in the root has no
  // separator left, so it hides no folder.
  const size_t cut = file.find(u'\\');
  return cut != std::u16string::npos && cut > 0 && lower(file.substr(0, cut)) == n;
}

constexpr char16_t kPage[] = u"SelectImage";
constexpr char16_t kParentRow[] = u"상위폴더";
constexpr char16_t kNoFile[] = u"이미지 파일 이름";
constexpr char16_t kTooSmall[] =
    u"선택하신 이미지의 사이즈가\n너무 작습니다.\n64x58 (가로x세로) 이상의\n이미지를 선택해 주십시오.";
constexpr int32_t kMinWidth = 64;
constexpr int32_t kMinHeight = 58;
// The longest path in characters; with its terminator it fills the platform's 260 (MAX_PATH).
constexpr size_t kPathMax = 259;
// A listed JPEG's preview is decoded to at most the bytes of a 4096 x 4096 picture.
constexpr uint32_t kPictureLimit = 4096u * 3u * 4096u;

enum : uint8_t { kTitle = 0, kCancel = 1, kChoose = 3, kFileName = 4 };                         // layer 1
enum : uint8_t { kChooseFrame = 1, kPlaceholder = 2, kPreview = 3, kPrevious = 4, kNext = 5 };  // layer 2

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// At least one character must stand before the ending: "a.JPG" passes, while ".jpg" alone and
// "a.jpeg" do not.
bool IsJpegName(const std::u16string& name) {
  if (name.size() <= 4) return false;
  const std::u16string tail = name.substr(name.size() - 4);
  return Lower(tail[0]) == u'.' && Lower(tail[1]) == u'j' && Lower(tail[2]) == u'p' && Lower(tail[3]) == u'g';
}

// The folder form of a start folder: a leading and a trailing '\\' ("\\" the root).
std::u16string FolderForm(const char16_t* text) {
  std::u16string folder = text ? std::u16string(text) : std::u16string();
  if (folder.size() > kPathMax) folder.resize(kPathMax);
  if (folder.empty() || folder[0] != u'\\') folder.insert(folder.begin(), u'\\');
  if (folder.back() != u'\\') folder.push_back(u'\\');
  return folder;
}

}  // namespace

// When one name begins the other, the shorter comes first. Digits compare as characters, so
// "img10" precedes "IMG2". Names that differ only in case are equal here, false both ways, as the
// sort requires.
bool CompareImageEntries(const ImageFileEntry& a, const ImageFileEntry& b) {
  const size_t n = std::min(a.name.size(), b.name.size());
  for (size_t i = 0; i < n; ++i) {
    const char16_t x = Lower(a.name[i]), y = Lower(b.name[i]);
    if (x != y) return x < y;
  }
  return a.name.size() < b.name.size();
}

SelectImage::SelectImage(const ScreenContext& context) : ctx(context) {}

SelectImage::~SelectImage() {
  // The rows' values point into the entries: the rows go first while the page is ours.
  if (list && ctx.layout && ctx.layout->GetLayer(kPage, 0) == list) {
    ceplat::UiLockGuard lock;
    list->ClearItems();
  }
  entries_.clear();
}

void SelectImage::Open(intptr_t parameter, int32_t flag) {
  SetPageName(kPage);
  // Without the flag the folder last shown is kept, which is the root for a new picker.
  if (flag) currentFolder = FolderForm(reinterpret_cast<const char16_t*>(parameter));
  Activate(1);
  page = ctx.layout->currentPage;
}

void SelectImage::OnEnter(intptr_t parameter) {
  CScreen::OnEnter(parameter);
  // A relayout keeps the folder, the rows, the selection and the preview.
  if (ctx.frame && ctx.frame->IsRelayoutActive()) return;
  ceplat::UiLockGuard lock;
  if (CLayoutPage* p = ctx.layout->FindPage(kPage)) p->ResetScroll();
  list = dynamic_cast<CListLayer*>(ctx.layout->GetLayer(kPage, 0));
  if (list) {
    list->SetItemIcon(u"icon_folder", 1);
    list->SetRowButtonMode(0);
    list->SetRowButtonsVisible(0);
    InstallScrollCallbacks(list);
  }
  selectedPath.clear();
  selectedRow = -1;
  ctx.layout->SetWidgetText(kPage, 1, kFileName, kNoFile);
  ShowPreview(nullptr);
  FreeList();
  FillList();
  // Runs after FillList because it looks at the rows; with no selection both buttons are disabled.
  UpdateSteps();
}

// Clears the items before the entries their values point to. Afterwards any ImageFileEntry pointer
// taken from a row is invalid.
void SelectImage::FreeList() {
  if (list) {
    list->ClearItems();
    list->ResetScroll();
    list->FirstItem = 0;
    list->SetItemCount(0);
  }
  entries_.clear();
}

ImageFileEntry* SelectImage::EntryAt(int32_t row) {
  // The range check lets Step and UpdateSteps ask for the row before the first or after the last
  // and get null.
  if (!list || row < 0 || row >= list->GetStoredCount()) return nullptr;
  return reinterpret_cast<ImageFileEntry*>(list->GetItemValue(row));
}

// Derives depth, parent and title from currentFolder, then lists it. It relies on the folder form
// with a leading and a trailing backslash, and on FreeList having run, since it only adds rows.
void SelectImage::FillList() {
  // 1. Depth, title and parent.
  depth = 0;
  for (size_t i = 1; i < currentFolder.size(); ++i)
    if (currentFolder[i] == u'\\') ++depth;
  const std::u16string inner = currentFolder.substr(0, currentFolder.size() - 1);  // without the last '\\'
  const size_t cut = inner.rfind(u'\\');
  parentFolder = cut == std::u16string::npos ? u"\\" : inner.substr(0, cut + 1);
  std::u16string title = u"Root";
  if (currentFolder.size() >= 2) {
    const std::u16string last = inner.substr(cut == std::u16string::npos ? 0 : cut + 1);
    title = last;
    CWidget* w = ctx.layout->GetWidget(kPage, 1, kTitle);
    if (w && ctx.pixova) {
      RECT r{};
      w->GetRect(&r);
      // The text size is set before FitText, which shortens the name to three fifths of the
      // title's width. Without the widget or the module the full name is used.
      ctx.pixova.SetTextSize(w->GetFontSize());
      FitText(ctx.pixova.module(), 3 * (r.right - r.left) / 5, last.c_str(), &title);
    }
  }
  ctx.layout->SetWidgetText(kPage, 1, kTitle, title.c_str());

  // Takes ownership of the entry and keeps it only if the list accepted the row, so entries_ holds
  // no entry without a row. Otherwise the entry is freed on return.
  auto addRow = [this](std::unique_ptr<ImageFileEntry> entry) {
    if (!list) return;
    const int32_t index =
        list->AddItem(uint16_t{0}, entry->name.c_str(), nullptr, nullptr, reinterpret_cast<uintptr_t>(entry.get()));
    if (index < 0) return;
    // The kind doubles as the icon's frame number, so the values of ImageFileEntry::Kind and the
    // frames of icon_folder must change together.
    list->SetItemIconFrame(index, entry->kind);
    entries_.push_back(std::move(entry));
  };
  auto parentRow = [this]() {
    auto e = std::make_unique<ImageFileEntry>();
    e->name = kParentRow;
    e->path = parentFolder;
    e->kind = ImageFileEntry::kParent;
    return e;
  };

  // 2. A folder that lists nothing (or cannot be listed): only the way back.
  WIN32_FIND_DATAW data{};
  // The pattern *.* also matches names without a dot, which folders usually have.
  HANDLE find = FindFirstFileW(ceplat::FormatString(u"%s*.*", currentFolder.c_str()).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE || !find) {
    DebugPrint(u"[picker] nothing listed in %s\n", currentFolder.c_str());
    // Added even in the root, where the row leads to the root again and a tap lists it anew.
    addRow(parentRow());
  } else {
    // 3. Below the root the first row goes up.
    if (depth != 0) addRow(parentRow());
    // 4. Folders and JPEG files; names no path can carry are left out.
    std::vector<std::unique_ptr<ImageFileEntry>> folders, files;
    do {
      const std::u16string name(data.cFileName);
      if (name.empty() || name == u"." || name == u"..") continue;
      if (name.find_first_of(u"\\/") != std::u16string::npos) continue;
      const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      if (!folder && !IsJpegName(name)) continue;
      // The service names are hidden in the root only; a folder of the same name deeper down is
      // listed.
      if (folder && depth == 0 && IsServiceFolder(name)) continue;
      const std::u16string path = ceplat::FormatString(u"%s%s", currentFolder.c_str(), name.c_str());
      // A folder needs room for the backslash OpenEntry appends: a path of 259 characters is
      // accepted for a file but not for a folder.
      if (path.size() + (folder ? 1 : 0) > kPathMax) {
        DebugPrint(u"[picker] path too long: %s\n", name.c_str());
        continue;
      }
      auto e = std::make_unique<ImageFileEntry>();
      e->name = name;
      e->path = path;
      e->kind = folder ? ImageFileEntry::kFolder : ImageFileEntry::kJpeg;
      (folder ? folders : files).push_back(std::move(e));
    } while (FindNextFileW(find, &data));
    FindClose(find);
    // 5. Folders first, then files, each sorted.
    auto less = [](const std::unique_ptr<ImageFileEntry>& a, const std::unique_ptr<ImageFileEntry>& b) {
      return CompareImageEntries(*a, *b);
    };
    // Folders and files are sorted apart and added in turn, so the files form one unbroken run at
    // the end, which Step depends on.
    std::stable_sort(folders.begin(), folders.end(), less);
    std::stable_sort(files.begin(), files.end(), less);
    for (auto& e : folders) addRow(std::move(e));
    for (auto& e : files) addRow(std::move(e));
  }
  // 6. The count for the scroll range.
  if (list) list->SetItemCount(list->GetStoredCount());
}

// Drops the old preview, then loads a thumbnail for the widget's size and decodes it to 24 bits. A
// null path or a failure in either step ends with the placeholder.
void SelectImage::ShowPreview(const char16_t* path) {
  preview.reset();
  previewSize = 0;
  CWidget* widget = ctx.layout->GetWidget(kPage, 2, kPreview);
  bool shown = false;
  if (widget && path) {
    RECT r{};
    widget->GetRect(&r);
    uint8_t* jpeg = nullptr;
    uint32_t count = 0;
    LoadJpegThumbnail(path, &jpeg, &count, r.right - r.left, r.bottom - r.top, 0);
    // Takes ownership of the thumbnail's bytes, which are freed by the next preview or with the
    // screen.
    preview.reset(jpeg);
    previewSize = jpeg ? count : 0;
    if (jpeg) {
      BITMAPINFOHEADER header{};
      uint8_t* pixels = mJpeg::DecodeToDib(jpeg, count, &header, 24, 0, kPictureLimit);
      if (pixels) {
        widget->SetBitmap(pixels, &header, 0);
        delete[] pixels;
        shown = true;
      }
    }
  }
  // Removes the earlier picture, so that it does not stay on show for a file that has no preview.
  if (widget && !shown) widget->SetBitmap(nullptr, nullptr, 0);
  ctx.layout->SetWidgetVisible(kPage, 2, kPlaceholder, shown ? 0 : 1);
}

void SelectImage::OpenEntry(ImageFileEntry* entry) {
  if (!entry) return;
  if (entry->kind == ImageFileEntry::kJpeg) {
    ctx.layout->SetWidgetText(kPage, 1, kFileName, entry->name.c_str());
    selectedPath = entry->path;
    ShowPreview(entry->path.c_str());
    // The caller must have stored the row in the entry before, because the selection, and with it
    // Step, starts from this value.
    selectedRow = entry->row;
    ctx.layout->ClosePopup(POPUP_BUSY);
    return;
  }
  ctx.layout->SetWidgetText(kPage, 1, kFileName, kNoFile);
  // Copied first: the entry goes with the list.
  const std::u16string next = entry->kind == ImageFileEntry::kFolder ? entry->path + u"\\" : entry->path;
  // A folder's path has no closing backslash and got one above; a parent's path already ends with
  // one.
  currentFolder = FolderForm(next.c_str());
  selectedRow = -1;
  selectedPath.clear();
  ShowPreview(nullptr);
  // This frees the entry passed in, so nothing after this line may use it.
  FreeList();
  FillList();
}

void SelectImage::Step(int32_t direction) {
  if (selectedRow < 0) return;
  ImageFileEntry* e = EntryAt(selectedRow + direction);
  // Stepping up stops at the first file, since the row before it is a folder, the parent row or
  // none.
  if (!e || e->kind != ImageFileEntry::kJpeg) return;
  e->row = selectedRow + direction;
  ctx.layout->SetWidgetText(kPage, 1, kFileName, e->name.c_str());
  selectedRow = e->row;
  selectedPath = e->path;
  ShowPreview(e->path.c_str());
}

// With the parent in row 0, a folder in row 1 and files in rows 2 and 3, selecting row 2 disables
// previous and enables next.
void SelectImage::UpdateSteps() {
  const auto jpegAt = [this](int32_t row) {
    ImageFileEntry* e = selectedRow >= 0 ? EntryAt(row) : nullptr;
    return e && e->kind == ImageFileEntry::kJpeg ? 1 : 0;
  };
  ctx.layout->SetWidgetEnabled(kPage, 2, kPrevious, static_cast<uint8_t>(jpegAt(selectedRow - 1)));
  ctx.layout->SetWidgetEnabled(kPage, 2, kNext, static_cast<uint8_t>(jpegAt(selectedRow + 1)));
}

void SelectImage::Redraw() {
  {
    ceplat::UiLockGuard lock;
    UpdateSteps();
  }
  CScreen::Redraw();
}

void SelectImage::Leave() {
  {
    ceplat::UiLockGuard lock;
    selectedPath.clear();
    selectedRow = -1;
    FreeList();
  }
  // Posted rather than called, so the command that led here finishes before the frame handles it.
  PostMessageW(ctx.frame ? ctx.frame->GetWindow() : ownerWindow, WM_FRAME_COMMAND, CMD_BACK, 0);
}

void SelectImage::Choose() {
  // With nothing selected, choosing works like cancelling.
  if (selectedPath.empty()) {
    Leave();
    return;
  }
  // Starts at zero, so a size that is not filled in is refused as too small. 64 x 58 itself
  // passes.
  mJpegSize size{};
  mJpeg::GetImageSize(&size, selectedPath.c_str());
  if (size.width < kMinWidth || size.height < kMinHeight) {
    popupContext = 0;
    ctx.layout->ShowPopup(POPUP_MESSAGE, kTooSmall, 0, 0);
    Redraw();
    return;
  }
  // The screen directly below the picker takes the path.
  CScreen* below = nullptr;
  if (ctx.frame) {
    const int32_t top = ctx.frame->GetStackDepth() - 1;
    // Looks below only when the picker is on top: with three screens it is index 2 and the
    // receiver index 1.
    if (ctx.frame->GetStackScreen(top) == this) below = ctx.frame->GetStackScreen(top - 1);
  }
  // A copy, because Leave clears selectedPath. The result is delivered before leaving, and the
  // picker leaves whatever OnResult returns.
  const std::u16string path = selectedPath;
  if (below) below->OnResult(ScreenResult::PicturePath(path.c_str()));
  Leave();
}

int32_t SelectImage::OnCommand(uint8_t layer, uint8_t widget, uint16_t, uint16_t) {
  if (layer == 1) {
    if (widget == kCancel) Leave();
    else if (widget == kChoose) Choose();
    return 1;
  }
  if (layer == 2) {
    // Widgets 1 to 3 lie together in the enum, so a tap on the frame, the placeholder or the
    // preview chooses the picture.
    if (widget >= kChooseFrame && widget <= kPreview) {
      Choose();
    } else if (widget == kPrevious || widget == kNext) {
      {
        ceplat::UiLockGuard lock;
        Step(widget == kPrevious ? -1 : 1);
      }
      Redraw();
    }
    return 1;
  }
  // Odd widgets are the row buttons, which this list hides. With FirstItem 4, widget 6 is row 7.
  if (layer != 0 || !list || widget % 2 != 0) return 1;
  {
    ceplat::UiLockGuard lock;
    const int32_t row = list->FirstItem + widget / 2;
    ImageFileEntry* entry = EntryAt(row);
    if (!entry) return 1;
    entry->row = row;
    OpenEntry(entry);
  }
  Redraw();
  return 1;
}
