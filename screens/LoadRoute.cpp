/*
 * Fills a list with saved route files and turns touches on it into loading or deleting. Entering
 * the page finds the list layer, resets its scroll and delete mode, then reads the folder into the
 * list rows and fileNames in step. OnCommand relies on that pairing: it turns the touched widget
 * into a row number and uses the same number for the visible row and for the file name. The UI
 * lock covers the list and fileNames, and is let go before a route is loaded or a file is deleted.
 */
#include "screens/LoadRoute.h"

#include <algorithm>

#include "app/ProfileStore.h"
#include "ceplat/FileIo.h"
#include "ceplat/Gdi.h"
#include "ceplat/Text.h"
#include "ceplat/Thread.h"
#include "ceplat/Window.h"
#include "include/AppMessages.h"
#include "screens/RoutePlanner.h"
#include "ui/LayoutDocument.h"
#include "ui/ListLayer.h"

namespace {

constexpr char16_t kPage[] = u"LoadRoute";
constexpr uint8_t kBack = 1;
constexpr uint8_t kDeleteMode = 3;
constexpr uint32_t kTextDeleteOff = 5;
constexpr uint32_t kTextDeleteOn = 6;

}  // namespace

std::vector<std::u16string> ListRouteFiles(const char16_t* pattern, size_t limit) {
  std::vector<std::u16string> names;
  // With a null pattern or a zero limit the folder is not searched at all; otherwise the do loop
  // would take one name before it first looked at the limit.
  if (!pattern || limit == 0) return names;
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW(pattern, &data);
  if (find == INVALID_HANDLE_VALUE || !find) return names;
  do {
    if (data.dwFileAttributes != FILE_ATTRIBUTE_DIRECTORY) names.emplace_back(data.cFileName);
  } while (names.size() < limit && FindNextFileW(find, &data));
  FindClose(find);
  return names;
}

bool CompareRouteNames(const std::u16string& a, const std::u16string& b) {
  // std::u16string compares by char16_t values, which are the code units.
  return a < b;
}

std::u16string RouteRowText(const std::u16string& fileName) {
  // The last dot decides: "a.b.rp" becomes "a.b", while ".rp" and a name without a dot stay whole.
  const size_t dot = fileName.rfind(u'.');
  if (dot == std::u16string::npos || dot == 0) return fileName;
  return fileName.substr(0, dot);
}

LoadRoute::LoadRoute(const ScreenContext& context) : ctx(context) {}

void LoadRoute::Open(intptr_t, int32_t) {
  SetPageName(kPage);
  Activate(1);
  page = ctx.layout->currentPage;
}

std::u16string LoadRoute::FilePath(const std::u16string& fileName) const {
  const char16_t* folder = ctx.profile ? ctx.profile->userDataFolder : u"";
  return ceplat::FormatString(u"%s\\Route\\%s", folder, fileName.c_str());
}

void LoadRoute::FillList() {
  fileNames.clear();
  if (!list) return;
  const char16_t* folder = ctx.profile ? ctx.profile->userDataFolder : u"";
  // The default limit of five applies before the sort, so with eight files the list shows the
  // first five the system returned, in name order, and not the first five names of the eight.
  std::vector<std::u16string> names = ListRouteFiles(ceplat::FormatString(u"%s\\Route\\*.rp", folder).c_str());
  std::sort(names.begin(), names.end(), CompareRouteNames);
  list->SetItemCount(static_cast<int32_t>(names.size()));
  for (const std::u16string& name : names) {
    // A name joins fileNames only when its row was accepted. Skipping a refused one keeps row n
    // and fileNames[n] about the same file, which loading and deleting depend on.
    if (list->AddItem(RouteRowText(name).c_str(), static_cast<uint32_t>(fileNames.size())) < 0) continue;
    fileNames.push_back(name);
  }
}

void LoadRoute::ApplyDeleteMode() {
  if (!list) return;
  // Out of delete mode the row buttons are hidden and take no touch.
  list->SetRowButtonMode(deleteMode ? 2 : 0);
  list->SetRowButtonsVisible(deleteMode);
  const char16_t* label = ctx.layout->GetText(deleteMode ? kTextDeleteOn : kTextDeleteOff);
  ctx.layout->SetWidgetText(kPage, 1, kDeleteMode, label ? label : u"");
}

void LoadRoute::FillWhite() { FillBackBufferWhite(ctx); }

void LoadRoute::OnEnter(intptr_t parameter) {
  CScreen::OnEnter(parameter);
  ceplat::UiLockGuard lock;
  // During a relayout the rows, the file names and the delete mode are kept; the row buttons and
  // the label are set again and the back buffer is cleared.
  if (ctx.frame && ctx.frame->IsRelayoutActive()) {
    ApplyDeleteMode();
    FillWhite();
    return;
  }
  if (CLayoutPage* p = ctx.layout->FindPage(kPage)) p->ResetScroll();
  list = dynamic_cast<CListLayer*>(ctx.layout->GetLayer(kPage, 0));
  if (list) {
    list->ClearItems();
    list->ResetScroll();
    list->FirstItem = 0;
    list->SetItemCount(0);
    InstallScrollCallbacks(list);
  }
  deleteMode = 0;
  ApplyDeleteMode();
  FillList();
}

int32_t LoadRoute::OnCommand(uint8_t layer, uint8_t widget, uint16_t, uint16_t) {
  HWND window = ctx.frame ? ctx.frame->GetWindow() : ownerWindow;
  if (layer == 1) {
    if (widget == kBack) {
      PostMessageW(window, WM_FRAME_COMMAND, CMD_BACK, 0);
    } else if (widget == kDeleteMode) {
      {
        ceplat::UiLockGuard lock;
        deleteMode = deleteMode ? 0 : 1;
        ApplyDeleteMode();
        FillWhite();
      }
      Redraw();
    }
    return 1;
  }
  if (layer != 0 || !list) return 1;
  int32_t row = 0;
  std::u16string fileName;
  {
    ceplat::UiLockGuard lock;
    // A row owns two widget numbers, the even one for its text and the odd one for its button.
    // With FirstItem 2, widget 5 gives row 2 + 5 / 2 = 4, and its remainder of 1 means the button.
    row = list->FirstItem + widget / 2;
    if (row < 0 || static_cast<size_t>(row) >= fileNames.size() || row >= list->GetStoredCount()) return 1;
    fileName = fileNames[static_cast<size_t>(row)];
  }
  if (widget % 2 == 0) {
    if (ctx.route && ctx.route->LoadRouteFile(FilePath(fileName).c_str()) == 1) {
      PostMessageW(window, WM_FRAME_COMMAND, CMD_BACK, 1);
    } else {
      // A file that holds no route to show: the list stays and says so.
      ctx.layout->ShowPopup(POPUP_MESSAGE, u"경로를 불러올 수 없습니다.", 0, 0);
      Redraw();
    }
    return 1;
  }
  // The row's button deletes, in delete mode only; a failed deletion still drops the row.
  if (!deleteMode) return 1;
  DeleteFileW(FilePath(fileName).c_str());
  {
    ceplat::UiLockGuard lock;
    // The list row and its file name go together under one lock; removing just one would shift
    // later rows onto the wrong files.
    list->DeleteItem(row);
    fileNames.erase(fileNames.begin() + row);
  }
  Redraw();
  return 1;
}

void LoadRoute::OnPopupButton(WPARAM, LPARAM) {
  ctx.layout->ClosePopup(POPUP_MESSAGE);
  Redraw();
}
