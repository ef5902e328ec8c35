// The network connection: the link brought up by the launcher when it is down, then
// watched on the first remote-access instance.
#include "app/DeviceLink.h"
#include "app/MainFrame.h"
#include "app/ModuleManager.h"
#include "ceplat/Thread.h"
#include "include/RelavoApi.h"
#include "ui/LayoutDocument.h"

namespace {

constexpr DWORD kLauncherWaitMs = 2000;
constexpr int kLinkChecks = 5;
constexpr DWORD kCheckPauseMs = 500;

bool LinkStatusUp() {
  RaObject* ra = g_ModuleManager.RA1;
  return ra && ModuleManager::raOps(ra)->GetLinkStatus(ra) == LINK_UP;
}

}  // namespace

bool CMainFrame::IsNetworkUp() { return LinkStatusUp(); }

void CMainFrame::ConnectNetwork(int32_t /*value*/) {
  g_LayoutDocument.ShowPopup(POPUP_BUSY, nullptr, 0, 0);
  SendMessageW(hwnd, WM_FRAME_REDRAW, 0, 0);
  if (!IsLinkUp()) {
    launcher.Request(3, 1);
    Sleep(kLauncherWaitMs);
  }
  bool up = false;
  for (int check = 0; check < kLinkChecks; ++check) {
    if (check > 0) Sleep(kCheckPauseMs);
    if ((up = LinkStatusUp())) break;
  }
  g_LayoutDocument.ClosePopup(POPUP_BUSY);
  SendMessageW(hwnd, WM_FRAME_REDRAW, 0, 0);
  g_LayoutDocument.ShowPopup(
      POPUP_MESSAGE, up ? u"통신연결이 성공했습니다." : u"통신연결을 실패했습니다.\n네트워크 환경을 확인해 주세요.", 0,
      0);
}
