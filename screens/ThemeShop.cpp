/*
 * Lists the server's themes as rows and downloads the chosen one, with the network requests run in
 * threads that ThemeWorkers keeps. OnEnter starts the list request; its worker fills themes and
 * count, and FillRows turns them into rows. A row's button leads through AskThemeDownload, whose
 * pending question stays in popupContext until OnPopupButton reads it and calls StartDownload.
 * Workers and screen meet under the UI lock, where a worker checks stop before it touches a field,
 * so the workers must be stopped before the list layer is let go.
 */
#include "screens/ThemeShop.h"

#include <cstring>
#include <new>

#include "app/AppHelpers.h"
#include "app/ProfileStore.h"
#include "base/jpeg/mJpeg.h"
#include "ceplat/Text.h"
#include "include/AppMessages.h"
#include "screens/ThemeDownload.h"
#include "ui/DrawHelpers.h"
#include "ui/LayoutDocument.h"
#include "ui/ListLayer.h"
#include "ui/Widget.h"

namespace {

constexpr char16_t kPage[] = u"ThemeShop";
constexpr uint8_t kBack = 1;
constexpr uint32_t kCountText = 3;
constexpr int32_t kRatingNone = 3;  // a rating kind that draws nothing
constexpr uint32_t kPreviewSide = 4096;

// Carries the closure and a reference to the shared flags into the thread. The reference keeps the
// flags alive for a worker that outlives the join in Stop, after which the screen holds a new
// Shared.
struct WorkerStart {
  std::function<void(ThemeWorkers::Shared&)> work;
  std::shared_ptr<ThemeWorkers::Shared> shared;
};

DWORD WorkerThread(void* param) {
  WorkerStart* start = static_cast<WorkerStart*>(param);
  start->work(*start->shared);
  // The thread owns start once CreateThread has succeeded; until then Start deletes it on failure.
  delete start;
  return 0;
}

HWND FrameWindow(const ScreenContext& ctx, HWND fallback) { return ctx.frame ? ctx.frame->GetWindow() : fallback; }

const char16_t* UserFolder(const ScreenContext& ctx) { return ctx.profile ? ctx.profile->userDataFolder : u""; }

}  // namespace

bool ThemeWorkers::Start(std::function<void(Shared&)> work) {
  // Handles of workers that ended go first.
  for (auto it = threads_.begin(); it != threads_.end();) {
    DWORD code = 0;
    // WorkerThread returns 0, so an ended worker is not mistaken for STILL_ACTIVE, and threads_
    // does not grow with every download.
    if (GetExitCodeThread(*it, &code) && code != STILL_ACTIVE) {
      CloseHandle(*it);
      it = threads_.erase(it);
    } else {
      ++it;
    }
  }
  auto* start = new (std::nothrow) WorkerStart{std::move(work), shared_};
  if (!start) return false;
  HANDLE thread = CreateThread(nullptr, 0, WorkerThread, start, 0, nullptr);
  if (!thread) {
    delete start;
    return false;
  }
  threads_.push_back(thread);
  return true;
}

bool ThemeWorkers::Running() const {
  for (HANDLE thread : threads_) {
    DWORD code = 0;
    if (GetExitCodeThread(thread, &code) && code == STILL_ACTIVE) return true;
  }
  return false;
}

void ThemeWorkers::Stop() {
  {
    ceplat::UiLockGuard lock;
    // Set under the UI lock: a worker has either finished its locked update or finds stop set at
    // its next check and leaves the screen alone.
    shared_->stop = true;
  }
  if (!threads_.empty()) {
    // A worker may wait for the UI lock, its turn on the instance or a sent redraw:
    // all are let go while it is joined. Its request is cancelled (the instance's turn
    // is the worker's while it asks, so the cancel is its own).
    const int released = ceplat::UiLockReleaseAll();
    if (shared_->inRequest.load()) remote_.CancelExchange();
    for (HANDLE& thread : threads_) WaitThreadEnd(&thread);
    ceplat::UiLockRestore(released);
    threads_.clear();
  }
  {
    ceplat::UiLockGuard lock;
    if (shared_->busyShown && layout_) layout_->ClosePopup(POPUP_BUSY);
    shared_->busyShown = false;
  }
  // The old flags stay set for a worker that still holds them. Later workers need fresh ones, or
  // they would quit at their first check.
  shared_ = std::make_shared<Shared>();
}

bool DecodeThemePreview(const uint8_t* data, size_t size, std::vector<uint8_t>* pixels, uint32_t header[10]) {
  if (!data || size == 0 || size > 0xFFFFFFFFu) return false;
  BITMAPINFOHEADER info{};
  // The limit refuses a picture claiming more than 4096 x 4096 pixels before it is decoded.
  uint8_t* bits = mJpeg::DecodeToDib(data, static_cast<uint32_t>(size), &info, 24, 0, kPreviewSide * kPreviewSide * 3);
  if (!bits) return false;
  const int64_t height = info.biHeight < 0 ? -static_cast<int64_t>(info.biHeight) : info.biHeight;
  // Rows of a DIB are padded to 4 bytes: a width of 5 has 120 bits, and (120 + 31) / 32 is 4
  // words, or 16 bytes.
  const int64_t stride = ((static_cast<int64_t>(info.biWidth) * 24 + 31) / 32) * 4;
  pixels->assign(bits, bits + stride * height);
  delete[] bits;
  static_assert(sizeof(BITMAPINFOHEADER) == 40);
  std::memcpy(header, &info, sizeof info);
  // Element 5 is biSizeImage, at byte 20 of the header; it is set to the number of bytes really
  // copied.
  header[5] = static_cast<uint32_t>(pixels->size());
  return true;
}

void AskThemeDownload(const ScreenContext& ctx, const std::u16string& name, uint8_t* action) {
  if (ThemeFileExists(UserFolder(ctx), name)) {
    *action = ThemeShop::kDownload;
    ctx.layout->ShowPopup(POPUP_MESSAGE,
                          u"단말기에 해당 테마와 동일 이름의\n 테마 파일이 존재합니다.\n새로 받으시겠습니까?", 1, 0);
    return;
  }
  *action = ThemeShop::kNewDownload;
  std::u16string fitted = name;
  CWidget* frame = ctx.layout->GetWidget(u"System", 0, 0);
  CWidget* text = ctx.layout->GetWidget(u"System", 0, 1);
  // The message text's font size is set before the name is fitted. A frame 300 wide leaves 150 for
  // the name; without the frame or pixova the name is shown whole.
  if (frame && ctx.pixova) {
    RECT r{};
    frame->GetRect(&r);
    if (text) ctx.pixova.SetTextSize(text->GetFontSize());
    FitText(ctx.pixova.module(), (r.right - r.left) / 2, name.c_str(), &fitted);
  }
  ctx.layout->ShowPopup(POPUP_MESSAGE, (u"[" + fitted + u"]\n테마파일을 다운로드\n 받으시겠습니까?").c_str(), 1, 0);
}

void ShowThemeDownloadOutcome(CLayoutDocument* layout, int result) {
  if (result == 1) {
    layout->ShowPopup(POPUP_MESSAGE, u"테마 파일 다운로드가\n 완료되었습니다.", 0, 0);
  } else if (const char16_t* text = NetworkErrorText(result == kNetLinkDown ? kNetLinkDown : kNetDownloadFailed)) {
    layout->ShowPopup(POPUP_MESSAGE, text, 0, 0);
  }
}

ThemeShop::ThemeShop(const ScreenContext& context) : ctx(context) {}

// Joins the workers while the fields their closures write still exist.
ThemeShop::~ThemeShop() { StopWorkers(); }

void ThemeShop::StopWorkers() { workers_.Stop(); }

void ThemeShop::Open(intptr_t, int32_t) {
  SetPageName(kPage);
  Activate(1);
  page = ctx.layout->currentPage;
}

void ThemeShop::OnEnter(intptr_t parameter) {
  CScreen::OnEnter(parameter);
  ceplat::UiLockGuard lock;
  // The rows are rebuilt from themes without a new request. A list worker still running fills
  // whatever list points to once it gets the lock.
  if (ctx.frame && ctx.frame->IsRelayoutActive()) {
    // The document was loaded anew: the rows of the last list go into its list layer.
    list = dynamic_cast<CListLayer*>(ctx.layout->GetLayer(kPage, 0));
    if (list) {
      list->SetRowButtonMode(3);
      list->SetRowButtonsVisible(1);
    }
    FillRows();
    return;
  }
  if (CLayoutPage* p = ctx.layout->FindPage(kPage)) p->ResetScroll();
  list = dynamic_cast<CListLayer*>(ctx.layout->GetLayer(kPage, 0));
  if (list) {
    list->ClearItemsAndPictures();
    list->FirstItem = 0;
    list->SetItemCount(0);
    list->SetRowButtonMode(3);
    list->SetRowButtonsVisible(1);
    InstallScrollCallbacks(list);
  }
  // Emptied before the worker starts, so a re-layout during the request does not bring old rows
  // back.
  themes.clear();
  count = 0;
  // The new worker waits at its first UI lock at least until this function returns.
  StartList();
}

void ThemeShop::UnloadPage() {
  // Must come before the clearing below, or a worker could still fill the list afterwards.
  StopWorkers();
  {
    ceplat::UiLockGuard lock;
    if (list) list->ClearItemsAndPictures();
    list = nullptr;
  }
  CScreen::UnloadPage();
}

void ThemeShop::FillRows() {
  if (!list) return;
  list->ClearItemsAndPictures();
  // The server's declared number may differ from the entries in themes; the rows come from the
  // entries alone.
  list->SetItemCount(count);
  for (const Theme& t : themes) {
    const int32_t index =
        t.pixels.empty()
            ? list->AddItem(nullptr, nullptr, t.name.c_str(), nullptr, nullptr, static_cast<uintptr_t>(t.id))
            : list->AddItem(t.pixels.data(), t.header, t.name.c_str(), nullptr, nullptr, static_cast<uintptr_t>(t.id));
    if (index >= 0) list->SetItemRating(index, kRatingNone, 0);
  }
}

void ThemeShop::StartList() {
  const int32_t session = ctx.profile ? ctx.profile->sessionNumber : -1;
  HWND window = FrameWindow(ctx, ownerWindow);
  CLayoutDocument* layout = ctx.layout;
  workers_.Start([this, session, window, layout](ThemeWorkers::Shared& shared) {
    {
      ceplat::UiLockGuard lock;
      if (shared.stop) return;
      layout->ShowPopup(POPUP_BUSY, nullptr, 0, 0);
      shared.busyShown = true;
    }
    // Posted rather than sent, so the request begins without waiting for the redraw.
    PostMessageW(window, WM_FRAME_REDRAW, 0, 0);
    uint16_t declared = 0;
    std::vector<uint8_t> reply;
    std::vector<ThemeListEntry> entries;
    const int result =
        RequestThemeListReply(ctx.remote, session, &declared, &reply, &entries, &shared.stop, &shared.inRequest);
    std::vector<Theme> read;
    for (const ThemeListEntry& e : entries) {
      Theme t;
      t.id = e.id;
      t.name = e.name;
      // Decoded outside the UI lock, so the UI thread is not held up. A preview that fails leaves
      // pixels empty, and FillRows adds its row without a picture.
      DecodeThemePreview(e.preview, e.previewLength, &t.pixels, t.header);
      read.push_back(std::move(t));
    }
    {
      ceplat::UiLockGuard lock;
      if (shared.stop) return;
      layout->ClosePopup(POPUP_BUSY);
      shared.busyShown = false;
      if (result == 1) {
        themes = std::move(read);
        count = declared;
        FillRows();
      } else {
        // Makes OnPopupButton leave the screen when this box is answered.
        popupContext = kListFailed;
        if (const char16_t* text = NetworkErrorText(-1)) layout->ShowPopup(POPUP_MESSAGE, text, 0, 0);
      }
    }
    SendMessageW(window, WM_FRAME_REDRAW, 0, 0);
  });
}

void ThemeShop::StartDownload() {
  int32_t themeId = 0;
  {
    ceplat::UiLockGuard lock;
    // OnCommand set touched before the question was asked, so it is checked against the list again
    // before its id is read.
    if (!list || touched >= list->GetStoredCount()) return;
    themeId = static_cast<int32_t>(list->GetItemValue(touched));
  }
  // Copied into a string the closure owns, so the worker does not read the profile.
  const std::u16string folder = UserFolder(ctx);
  HWND window = FrameWindow(ctx, ownerWindow);
  CLayoutDocument* layout = ctx.layout;
  workers_.Start([this, themeId, folder, window, layout](ThemeWorkers::Shared& shared) {
    {
      ceplat::UiLockGuard lock;
      if (shared.stop) return;
      layout->ShowPopup(POPUP_BUSY, nullptr, 0, 0);
      shared.busyShown = true;
    }
    PostMessageW(window, WM_FRAME_REDRAW, 0, 0);
    const int result = DownloadThemeFiles(ctx.remote, folder.c_str(), themeId, &shared.stop, &shared.inRequest);
    {
      ceplat::UiLockGuard lock;
      if (shared.stop) return;
      layout->ClosePopup(POPUP_BUSY);
      shared.busyShown = false;
      if (result == 1) {
        // From now on OnCommand sends 3 with the back command, even if a later download fails.
        downloaded = 1;
        popupContext = kDownload;
      } else {
        popupContext = kNone;
      }
      ShowThemeDownloadOutcome(ctx.layout, result);
    }
    SendMessageW(window, WM_FRAME_REDRAW, 0, 0);
  });
}

void ThemeShop::Redraw() {
  {
    ceplat::UiLockGuard lock;
    // The formatted string is a temporary that lives until this call ends, so its pointer can be
    // passed on. A count of 12 reads "12 건".
    ctx.layout->SetWidgetText(
        kPage, 1, kCountText,
        count != 0 ? ceplat::FormatString(u"%ld 건", static_cast<long>(count)).c_str() : u"검색건수");
  }
  CScreen::Redraw();
}

int32_t ThemeShop::OnCommand(uint8_t layer, uint8_t widget, uint16_t, uint16_t) {
  HWND window = FrameWindow(ctx, ownerWindow);
  if (layer == 1) {
    if (widget == kBack) PostMessageW(window, WM_FRAME_COMMAND, CMD_BACK, downloaded == 1 ? 3 : 0);
    return 1;
  }
  if (layer != 0) return 1;
  std::u16string name;
  uintptr_t value = 0;
  {
    ceplat::UiLockGuard lock;
    if (!list) return 1;
    // A row has two widgets, the even one opening the details and the odd one downloading: with
    // FirstItem 10, widget 5 is the button of item 12.
    const int32_t item = list->FirstItem + widget / 2;
    if (item < 0 || item >= list->GetStoredCount()) return 1;
    touched = static_cast<uint16_t>(item);
    value = list->GetItemValue(item);
    char16_t text[kThemeNameUnits + 1] = {};
    list->GetItemText(item, text, kThemeNameUnits + 1);
    name = text;
  }
  if (widget % 2 == 0) {
    RequestScreen(28, static_cast<intptr_t>(static_cast<int32_t>(value)));
    return 1;
  }
  AskThemeDownload(ctx, name, &popupContext);
  Redraw();
  return 1;
}

void ThemeShop::OnPopupButton(WPARAM button, LPARAM) {
  ctx.layout->ClosePopup(POPUP_MESSAGE);
  const uint8_t action = popupContext;
  // Cleared before acting, so another button event without a new question only redraws.
  popupContext = kNone;
  switch (action) {
    case kDownload:
      // A started download needs no redraw here, as its worker posts one once the busy popup is
      // up.
      if (button == 1) StartDownload();
      else Redraw();
      break;
    case kNewDownload:
      Redraw();
      if (button == 1) StartDownload();
      break;
    case kListFailed: PostMessageW(FrameWindow(ctx, ownerWindow), WM_FRAME_COMMAND, CMD_BACK, 0); break;
    default: Redraw(); break;
  }
}
