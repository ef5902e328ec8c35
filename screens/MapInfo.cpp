/*
 * Shows version, data dates and the number of waiting update files, and follows a map rebuild to
 * its end. OnEnter stores the window and layout in two atomics and then installs MapInfoProgress,
 * which posts values to that window from the update thread. OnProgress handles them on the UI
 * thread, updating the popup or replacing it with a result message. It marks whichever screen is
 * current with popupContext 2, so the next popup button there is taken as closing that message.
 */
#include "screens/MapInfo.h"

#include <atomic>
#include <cstdio>

#include "ceplat/Thread.h"
#include "include/TesselApi.h"
#include "ui/LayoutDocument.h"
#include "ui/Widget.h"

namespace {

constexpr char16_t kPage[] = u"MapInfo";
constexpr uint32_t kMapInfoId = 18;
// Where the rebuild's progress goes: the window and the layout document of the map
// information screen that handed the parcel data module its callback (the callback
// carries no context of its own).
std::atomic<HWND> progressWindow{nullptr};
// Set on entering the screen and read by OnProgress, which is static and has no screen object to
// ask.
std::atomic<CLayoutDocument*> progressLayout{nullptr};

constexpr char16_t kNotice[] = u"지도 데이터는 Tovira 프로젝트가 만든 견본 데이터입니다.";

void SetText(CLayoutDocument* doc, uint32_t widget, const char* ascii) {
  char16_t text[64];
  size_t n = 0;
  // Going through unsigned char keeps a byte above 127 from being sign-extended into a wrong unit.
  // At most 63 units are copied, leaving room for the terminator.
  for (; ascii[n] && n + 1 < 64; ++n) text[n] = static_cast<unsigned char>(ascii[n]);
  text[n] = 0;
  doc->SetWidgetText(kPage, 0, widget, text);
}

void SetCountText(CLayoutDocument* doc, int32_t count) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", count);
  std::u16string text;
  for (const char* p = digits; *p; ++p) text.push_back(static_cast<char16_t>(*p));
  text += u"개 도엽";
  doc->SetWidgetText(kPage, 0, 8, text.c_str());
}

}  // namespace

void FormatDataDate(uint32_t v, char16_t* out, size_t outSize) {
  char text[32];
  // 2011042503 gives "2011/04/25/03": dividing by 1000000 leaves 2011, by 10000 leaves 201104
  // whose last two digits are the month, and so on. Zero gives "0000/00/00/00". The output needs
  // room for at least one unit, as the terminator is written in every case.
  std::snprintf(text, sizeof text, "%04u/%02u/%02u/%02u", v / 1000000, (v / 10000) % 100, (v / 100) % 100, v % 100);
  size_t n = 0;
  for (; text[n] && n + 1 < outSize; ++n) out[n] = static_cast<char16_t>(text[n]);
  out[n] = 0;
}

MapInfo::MapInfo(const ScreenContext& context) : ctx(context) {}

void MapInfo::Open(intptr_t, int32_t) {
  SetPageName(kPage);
  Activate(1);
  page = ctx.layout->currentPage;
  FillPage();
}

void MapInfo::FillPage() {
  ceplat::UiLockGuard lock;
  SetText(ctx.layout, 2, "Tovira 1.0.5");
  char16_t date[32];
  // A missing date source is shown as number 0, so the page still fills.
  FormatDataDate(ctx.mapDataVersion ? *ctx.mapDataVersion : 0, date, 32);
  ctx.layout->SetWidgetText(kPage, 0, 4, date);
  FormatDataDate(ctx.searchDataDate ? *ctx.searchDataDate : 0, date, 32);
  ctx.layout->SetWidgetText(kPage, 0, 6, date);
  SetCountText(ctx.layout, ctx.dal ? ctx.dal.CountUpdateFiles() : 0);
  ctx.layout->SetWidgetText(kPage, 0, 9, kNotice);
}

void MapInfo::OnEnter(intptr_t parameter) {
  CScreen::OnEnter(parameter);
  updateFiles = ctx.dal ? ctx.dal.CountUpdateFiles() : 0;
  {
    ceplat::UiLockGuard lock;
    SetCountText(ctx.layout, updateFiles);
  }
  if (ctx.dal) {
    progressWindow = ctx.frame ? ctx.frame->GetWindow() : nullptr;
    progressLayout = ctx.layout;
    // Installed last, after the window and the layout are set, so the first progress call already
    // finds where to post.
    ctx.dal.SetProgressCallback(MapInfoProgress);
  }
}

int32_t MapInfo::OnCommand(uint8_t layer, uint8_t widget, uint16_t, uint16_t) {
  if (layer == 1 && widget == 1)
    PostMessageW(ctx.frame ? ctx.frame->GetWindow() : ownerWindow, WM_FRAME_COMMAND, CMD_BACK, 0);
  return 1;
}

void MapInfo::OnPopupButton(WPARAM button, LPARAM) {
  if (popupContext == 1 || popupContext == 2) {
    ctx.layout->ClosePopup(POPUP_MESSAGE);
    Redraw();
  } else if (popupContext == 3 && button == 1) {
    ctx.layout->ClosePopup(POPUP_MESSAGE);
    Redraw();
    // The progress popup must be up before the update starts, since OnProgress ignores values
    // while it is not visible.
    ctx.layout->ShowPopup(POPUP_PROGRESS, nullptr, 0, 0);
    if (ctx.dal) ctx.dal.RequestUpdate();
  } else {
    ctx.layout->ClosePopup(POPUP_MESSAGE);
  }
  popupContext = 0;
  Redraw();
}

void MapInfo::OnProgress(IFrameServices* frame, int32_t value) {
  CLayoutDocument* doc = progressLayout.load();
  if (!frame || !doc) return;
  CScreen* current = frame->GetCurrentScreen();
  // The two negative values are outcomes, not percentages: -1 is a general error and -2 a full
  // disk. They are handled before the visibility test, so they are reported even without the
  // progress popup.
  if (value == -1 || value == -2) {
    doc->ClosePopup(POPUP_BUSY);
    doc->ShowPopup(POPUP_MESSAGE, value == -1 ? u"에러가 발생하였습니다." : u"디스크 용량이 부족합니다.", 0, 0);
    if (current) {
      current->popupContext = 2;
      current->Redraw();
    }
    return;
  }
  // Progress without the progress popup shown changes nothing.
  CWidget* progress = doc->GetWidget(u"System", 1, 1);
  if (doc->popupState != 1 || !progress || !progress->IsVisible()) return;
  doc->SetPopupProgress(value);
  if (value == 100) {
    doc->ClosePopup(POPUP_BUSY);
    doc->ShowPopup(POPUP_MESSAGE, u"지도파일이 성공적으로\n생성되었습니다", 0, 0);
    if (current) {
      current->popupContext = 2;
      // Only this screen reads its page again.
      if (current->GetId() == static_cast<int32_t>(kMapInfoId)) current->Open(0, 0);
    }
  }
  if (current) current->Redraw();
}

void MapInfoProgress(int32_t value) {
  // Posting does not make the update thread wait for the UI. A value of -1 travels as 0xFFFFFFFF,
  // and the receiver gets -1 back by reading the low 32 bits as signed.
  if (HWND window = progressWindow.load())
    PostMessageW(window, WM_MAP_UPDATE_PROGRESS, static_cast<WPARAM>(static_cast<uint32_t>(value)), 0);
}
