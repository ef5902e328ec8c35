#include "screens/Profile.h"

#include <atomic>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

#include "app/AppHelpers.h"
#include "app/ExchangeTurn.h"
#include "base/MapMath.h"
#include "base/jpeg/mJpeg.h"
#include "ceplat/Text.h"
#include "ceplat/Thread.h"
#include "include/ZefApi.h"
#include "screens/ScreenWorker.h"
#include "ui/DrawHelpers.h"
#include "ui/ImageWidget.h"
#include "ui/LayoutDocument.h"
#include "ui/Widget.h"

// The worker's side: filled by the worker under the UI lock, taken by the screen on the
// UI thread. Whoever lets go last frees what is still held.
struct ProfileFetch {
  enum State : uint8_t { kRunning, kFetched, kFailed, kTaken };
  std::atomic<bool> stop{false};
  std::atomic<bool> inRequest{false};  // the worker holds the instance's turn
  State state = kRunning;
  bool busyShown = false;
  alignas(8) UserDetail record{};  // a packed record: aligned, its texts are too
  // What the worker asks with (copied at its start).
  int32_t kind = -1;
  int32_t session = -1;
  uint32_t userNumber = 0;
  ZefClient zef;
  RelavoClient remote;  // the exchange's turn and its cancel
  ZefFriendClient* client = nullptr;
  CLayoutDocument* layout = nullptr;
  HWND window = nullptr;

  ~ProfileFetch() { FreeUserDetail(&record); }
};

namespace {

constexpr char16_t kPage[] = u"Profile";
constexpr uint32_t kPictureLimit = 16u << 20;  // decoded bytes of a profile picture at most
constexpr int32_t kAreaWidth = 230;            // pixels the area name may take

enum : uint32_t { kPicture = 2, kName = 3, kLocation = 5, kCounter = 13, kSecondText = 15, kPosts = 16 };
constexpr uint32_t kDetailWidgets[3] = {6, 8, 10};
enum : uint32_t { kBack = 1, kShowOnMap = 3 };

// A fixed text field up to its terminator or its end.
template <size_t N>
std::u16string Field(const char16_t (&text)[N]) {
  return std::u16string(text, ::wcsnlen(text, N));
}

// A JPEG as a bitmap of the picture widget's size, the picture fitted into it and
// centred on a light ground; null when the data is no picture.
HBITMAP PictureBitmap(const uint8_t* data, uint32_t size, int32_t width, int32_t height) {
  if (!data || size == 0 || width <= 0 || height <= 0) return nullptr;
  BITMAPINFOHEADER header{};
  uint8_t* pixels = mJpeg::DecodeToDib(data, size, &header, 24, 0, kPictureLimit);
  if (!pixels) return nullptr;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap && bits) {
    const size_t stride = ((static_cast<size_t>(width) * 24 + 31) / 32) * 4;
    std::memset(bits, 0xF0, stride * static_cast<size_t>(height));
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc) {
      HGDIOBJ old = SelectObject(dc, bitmap);
      const int32_t sh = header.biHeight < 0 ? -header.biHeight : header.biHeight;
      DrawImageFit(dc, 24, &header, pixels, 0, 0, width, height, 0, 0, header.biWidth, sh, 0);
      SelectObject(dc, old);
      DeleteDC(dc);
    }
  }
  delete[] pixels;
  return bitmap;
}

DWORD FetchThread(void* param) {
  std::shared_ptr<ProfileFetch> f = screenworker::Begin<ProfileFetch>(param);
  if (!f) return 0;
  PostMessageW(f->window, WM_FRAME_REDRAW, 0, 0);
  // Only kinds 0 and 1 ask the server.
  int32_t result = 1;
  alignas(8) UserDetail fetched{};
  const bool asked = f->kind == 0 || f->kind == 1;
  if (asked) {
    uint8_t request[18] = {};
    PutLittleEndian32(request + 6, static_cast<uint32_t>(f->session));
    PutLittleEndian32(request + 10, f->userNumber);
    // The first remote-access instance serves one exchange at a time (the map's
    // overlay uses it too): the request waits for its turn, or is busy (-7).
    ExchangeTurn turn = f->remote.TakeTurn(ExchangeTurn::kWaitMs, &f->stop);
    if (!turn.held()) {
      result = -7;
    } else if (!f->zef) {
      result = -2000;  // without the search module, as the module's own requests fail
    } else {
      f->inRequest = true;
      result = f->zef.RequestUserDetail(f->client, request, &fetched);
      f->inRequest = false;
    }
  }
  {
    ceplat::UiLockGuard ui;
    if (f->stop.load()) {
      FreeUserDetail(&fetched);
      return 0;
    }
    if (f->busyShown) f->layout->ClosePopup(POPUP_BUSY);
    f->busyShown = false;
    if (!asked) {
      f->state = ProfileFetch::kTaken;
    } else if (result == 1) {
      f->record = fetched;
      f->state = ProfileFetch::kFetched;
    } else {
      f->state = ProfileFetch::kFailed;
      if (const char16_t* text = NetworkErrorText(result)) f->layout->ShowPopup(POPUP_MESSAGE, text, 0, 0);
    }
  }
  // The UI thread fills the page (or takes the failure) at this redraw.
  SendMessageW(f->window, WM_FRAME_REDRAW, 0, 0);
  return 0;
}

}  // namespace

void FreeUserDetail(UserDetail* detail) {
  if (!detail) return;
  delete[] detail->longText1;
  delete[] detail->longText2;
  delete[] detail->data;
  std::memset(static_cast<void*>(detail), 0, sizeof *detail);
}

std::u16string ProfileDistanceText(uint32_t metres) {
  if (metres < 1000) return ceplat::FormatString(u"%dm", static_cast<int>(metres));
  return ceplat::FormatString(u"%0.1fKm", metres * 0.001);
}

std::u16string LastSeenText(uint32_t seen, uint32_t now) {
  std::u16string out;
  if (now > seen) {
    const uint32_t elapsed = now - seen;
    if (elapsed / 86400 >= 1) out = ceplat::FormatString(u"%d일", static_cast<int>(elapsed / 86400));
    else if (elapsed / 3600 >= 1) out = ceplat::FormatString(u"%d시간", static_cast<int>(elapsed / 3600));
    else if (elapsed / 60 > 0) out = ceplat::FormatString(u"%d분", static_cast<int>(elapsed / 60));
  }
  return out + u" 전";
}

Profile::Profile(const ScreenContext& context) : ctx(context) {}

Profile::~Profile() {
  closing_ = true;
  StopWorker();
  FreeUserDetail(&record);
}

void Profile::Open(intptr_t parameter, int32_t flag) {
  SetPageName(kPage);
  if (flag) {
    // The opener keeps the block alive; its three words are all the screen reads.
    const int32_t* words = reinterpret_cast<const int32_t*>(parameter);
    kind = words ? words[0] : -1;
    session = words ? words[1] : -1;
    userNumber = words ? static_cast<uint32_t>(words[2]) : 0;
  }
  Activate(1);
  page = ctx.layout->currentPage;
  if (CLayoutPage* p = ctx.layout->FindPage(kPage)) p->ResetScroll();
}

void Profile::OnEnter(intptr_t parameter) {
  CScreen::OnEnter(parameter);
  if (ctx.frame && ctx.frame->IsRelayoutActive()) {
    ceplat::UiLockGuard lock;
    TakeFetched();
    if (record.userNumber != 0 || record.name[0]) FillPage();
    return;
  }
  StartWorker();
}

int32_t Profile::StartWorker() {
  StopWorker();
  auto f = std::make_shared<ProfileFetch>();
  f->kind = kind;
  f->session = session;
  f->userNumber = userNumber;
  f->zef = ctx.zef;
  f->remote = ctx.remote;
  f->client = ctx.frame ? ctx.frame->GetFriendClient() : nullptr;
  f->layout = ctx.layout;
  f->window = ctx.frame ? ctx.frame->GetWindow() : ownerWindow;
  worker = screenworker::Start(FetchThread, f);
  if (!worker) return 0;
  fetch_ = std::move(f);
  return 1;
}

void Profile::StopWorker() {
  std::shared_ptr<ProfileFetch> f = std::move(fetch_);
  fetch_.reset();
  if (f) f->stop = true;
  if (worker) screenworker::Join(&worker, f.get(), ctx.remote);
  // A busy popup the worker raised goes with it.
  screenworker::CloseBusy(ctx.layout, f.get());
}

void Profile::TakeFetched() {
  if (!fetch_) return;
  if (fetch_->state == ProfileFetch::kFetched) {
    FreeUserDetail(&record);
    record = fetch_->record;
    std::memset(static_cast<void*>(&fetch_->record), 0, sizeof fetch_->record);
    fetch_->state = ProfileFetch::kTaken;
    FillPage();
  } else if (fetch_->state == ProfileFetch::kFailed) {
    fetch_->state = ProfileFetch::kTaken;
    popupState = kFetchFailed;
  }
}

void Profile::Redraw() {
  if (closing_) return;
  {
    ceplat::UiLockGuard lock;
    TakeFetched();
  }
  CScreen::Redraw();
}

void Profile::FillPage() {
  CLayoutDocument* doc = ctx.layout;
  const bool own = static_cast<int64_t>(record.userNumber) == static_cast<int64_t>(session);

  // 1. Who may see what.
  if (own) {
    locationVisible = 1;
    detailsVisible = 1;
    doc->SetWidgetEnabled(kPage, 1, kShowOnMap, 0);
  } else {
    if (record.byteB == 1) locationVisible = 0;
    else if (record.byteB == 2) locationVisible = 1;
    if (record.byteA == 1) detailsVisible = 0;
    else if (record.byteA == 2 || record.byteA == 3) detailsVisible = 1;
  }

  // 2. The picture; without one (or one that does not decode) the widget is cleared.
  if (auto* picture = dynamic_cast<CImageWidget*>(doc->GetWidget(kPage, 0, kPicture))) {
    RECT r{};
    picture->GetRect(&r);
    HBITMAP bitmap = record.dataSize != 0 && record.data
                         ? PictureBitmap(record.data, record.dataSize, r.right - r.left, r.bottom - r.top)
                         : nullptr;
    picture->SetImageBitmap(bitmap);
  }

  // 3. Name and introduction.
  const std::u16string name = Field(record.name);
  const std::u16string intro = record.longText1 ? std::u16string(record.longText1) : std::u16string();
  std::u16string text;
  if (name.empty() && intro.empty()) text = u"메세지";
  else if (intro.empty()) text = name + u"\n";
  else text = name + u"\n " + intro;
  doc->SetWidgetText(kPage, 0, kName, text.c_str());

  // 4. The counter: two bytes read as one little-endian count.
  const int count = record.bytes[0] | (record.bytes[1] << 8);
  doc->SetWidgetText(kPage, 0, kCounter, count == 0 ? u"없음" : ceplat::FormatString(u"%d개", count).c_str());

  // 5. The second long text.
  doc->SetWidgetText(
      kPage, 0, kSecondText,
      record.length2 == 0 || !record.longText2 ? u"없음" : static_cast<const char16_t*>(record.longText2));

  // 6. The posts button.
  if (own) {
    doc->SetWidgetText(kPage, 0, kPosts, u"작성한 포스트 보기");
    doc->SetWidgetEnabled(kPage, 0, kPosts, 0);
  } else if (name.empty()) {
    doc->SetWidgetText(kPage, 0, kPosts, u"작성자가 작성한 포스트 보기");
  } else {
    std::u16string fitted = name;
    CWidget* button = doc->GetWidget(kPage, 0, kPosts);
    if (button && ctx.pixova) {
      RECT r{};
      button->GetRect(&r);
      ctx.pixova.SetTextSize(button->GetFontSize());
      FitText(ctx.pixova.module(), r.right - r.left, name.c_str(), &fitted);
    }
    doc->SetWidgetText(kPage, 0, kPosts, (fitted + u"님이 작성한 포스트 보기").c_str());
  }

  // 7. Where and when the user was last seen.
  std::u16string where;
  if (record.value4 == 0 || !locationVisible || !detailsVisible) {
    where = u"위치정보 비공개";
  } else {
    const MapPoint seen{static_cast<int32_t>(record.value2), static_cast<int32_t>(record.value3)};
    MapPoint centre{0, 0};
    if (ctx.disp) ctx.disp.GetCenter(&centre.x, &centre.y);
    const int32_t millimetres = MapDistance(&seen, &centre);
    const uint32_t metres = millimetres > 0 ? static_cast<uint32_t>(millimetres / 1000) : 0;
    char16_t area[64] = {};
    if (ctx.dal.GetAreaName(seen, area, 64) == 1) {
      std::u16string fitted = area;
      CWidget* line = doc->GetWidget(kPage, 0, kLocation);
      if (line && ctx.pixova) {
        ctx.pixova.SetTextSize(line->GetFontSize());
        FitText(ctx.pixova.module(), kAreaWidth, area, &fitted);
      }
      where = fitted + u" / ";
    }
    where += ProfileDistanceText(metres) + u" / " + LastSeenText(record.value5, GetUnixTime(nullptr));
  }
  doc->SetWidgetText(kPage, 0, kLocation, where.c_str());

  // 8. The detail texts: hidden with the location, else each text the record has.
  const std::u16string details[3] = {Field(record.text4), Field(record.text2), Field(record.text3)};
  for (int i = 0; i < 3; ++i) {
    if (!locationVisible) doc->SetWidgetText(kPage, 0, kDetailWidgets[i], u"비공개");
    else if (!details[i].empty()) doc->SetWidgetText(kPage, 0, kDetailWidgets[i], details[i].c_str());
  }
}

int32_t Profile::OnCommand(uint8_t layer, uint8_t widget, uint16_t, uint16_t) {
  TakeFetched();
  HWND window = ctx.frame ? ctx.frame->GetWindow() : ownerWindow;
  if (layer == 1 && widget == kBack) {
    PostMessageW(window, WM_FRAME_COMMAND, CMD_BACK, 0);
    return 1;
  }
  if (layer == 1 && widget == kShowOnMap) {
    if (kind != 0 && kind != 1) return 1;
    std::memset(static_cast<void*>(&mapFriend), 0, sizeof mapFriend);
    mapFriend.userNumber = record.userNumber;
    mapFriend.value1 = static_cast<int32_t>(record.value4);
    mapFriend.x = static_cast<int32_t>(record.value2);
    mapFriend.y = static_cast<int32_t>(record.value3);
    std::memcpy(mapFriend.name, record.name, sizeof mapFriend.name);
    if (record.byteB == 1 || record.byteA == 1) {
      popupState = kMessage;
      ctx.layout->ShowPopup(POPUP_MESSAGE, u"해당 사용자의 위치가\n비공개로 설정되어 있습니다.", 0, 0);
      Redraw();
    } else if (mapFriend.x == 0 && mapFriend.y == 0) {
      popupState = kMessage;
      ctx.layout->ShowPopup(POPUP_MESSAGE, u"해당 사용자의 위치가 지정되어 있지 않습니다.", 0, 0);
      Redraw();
    } else if (FriendRecord* copy = new (std::nothrow) FriendRecord(mapFriend)) {
      // The frame frees the copy once the map has used it (it has no picture).
      if (!PostMessageW(window, WM_FRAME_COMMAND, CMD_SHOW_FRIEND, reinterpret_cast<LPARAM>(copy))) delete copy;
    }
    return 1;
  }
  if (layer == 0 && widget == kPosts) {
    if (!ctx.frame || !ctx.frame->IsNetworkUp()) {
      popupState = kAskConnect;
      ctx.layout->ShowPopup(POPUP_MESSAGE, u"인터넷 접속이 가능하지 않습니다.\n연결하시겠습니까?", 1, 0);
      Redraw();
      return 1;
    }
    postsRequest = UserPostsRequest();
    postsRequest.session = session;
    postsRequest.userNumber = userNumber;
    if (ctx.disp) ctx.disp.GetCenter(&postsRequest.x, &postsRequest.y);
    postsRequest.name = record.name;
    RequestScreen(31, reinterpret_cast<intptr_t>(&postsRequest));
  }
  return 1;
}

void Profile::OnPopupButton(WPARAM button, LPARAM) {
  TakeFetched();
  switch (popupState) {
    case kMessage:
      ctx.layout->ClosePopup(POPUP_MESSAGE);
      Redraw();
      break;
    case kFetchFailed:
      // The message goes with the screen: it would stand over the screen below.
      ctx.layout->ClosePopup(POPUP_MESSAGE);
      PostMessageW(ctx.frame ? ctx.frame->GetWindow() : ownerWindow, WM_FRAME_COMMAND, CMD_BACK, 0);
      break;
    case kAskConnect:
      ctx.layout->ClosePopup(POPUP_MESSAGE);
      Redraw();
      if (button == 1) {
        popupState = kConnecting;
        if (ctx.frame) ctx.frame->ConnectNetwork(3);
        popupState = kMessage;
        Redraw();
      }
      break;
    case kConnecting:
      ctx.layout->ClosePopup(POPUP_MESSAGE);
      Redraw();
      if (ctx.frame) ctx.frame->ConnectNetwork(static_cast<int32_t>(button));
      popupState = kMessage;
      Redraw();
      break;
    default: break;
  }
}
