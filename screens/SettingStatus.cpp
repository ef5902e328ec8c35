#include "screens/SettingStatus.h"

#include "app/AccountRequests.h"
#include "app/AppHelpers.h"
#include "app/ExchangeTurn.h"
#include "app/ModuleManager.h"
#include "ui/LayoutDocument.h"

namespace {

bool LinkUp(RaObject* ra) { return ra && ModuleManager::raOps(ra)->GetLinkStatus(ra) == LINK_UP; }

}  // namespace

int GetStatusMessage(ISettingStatus& screen, int32_t session) {
  g_LayoutDocument.ShowPopup(POPUP_BUSY, nullptr, 0, 0);
  screen.Redraw();
  RaObject* ra = g_ModuleManager.RA1;
  if (!LinkUp(ra)) {
    g_LayoutDocument.ClosePopup(POPUP_BUSY);
    screen.PendingQuestion() = 0;
    ShowNetworkError(kNetLinkDown, 1);
    return 0;
  }
  const RaOps* ops = ModuleManager::raOps(ra);
  uint8_t body[kStatusQueryBodySize];
  BuildStatusQueryBody(body, session);
  uint8_t* reply = nullptr;
  int32_t length = 0;
  // The instance serves one exchange at a time; the map's overlay may hold it.
  ExchangeTurn turn(ExchangeTurn::kWaitMs);
  int32_t r = turn.held() ? ops->SetServiceCode(ra, kAccountService) : RA_BUSY;
  if (r == 1) r = ops->Connect(ra);
  if (r == 1) r = ops->Request(ra, body, static_cast<int32_t>(sizeof body), &reply, &length, 1);
  g_LayoutDocument.ClosePopup(POPUP_BUSY);
  bool read = false;
  if (r == 1) {
    uint32_t time = 0;
    read = ReadStatusReply(reply, length, &time, screen.ReceivedText(), kStatusTextUnits);
    if (read) screen.ReceivedTime() = time;
  }
  if (turn.held()) {
    ops->Disconnect(ra);
    ops->FreeBuffer(ra, reply);
  }
  if (read) return 1;
  screen.PendingQuestion() = 0;
  ShowNetworkError(r == kNetLinkDown ? kNetLinkDown : kNetStatusFailed, 1);
  return 0;
}

int SetStatusMessage(ISettingStatus& screen, int32_t session) {
  RaObject* ra = g_ModuleManager.RA1;
  if (!LinkUp(ra)) return kNetLinkDown;
  const RaOps* ops = ModuleManager::raOps(ra);
  uint8_t body[kStatusSetBodySize];
  BuildStatusSetBody(body, session, GetUnixTime(nullptr), FieldText(screen.NewText(), kStatusNewTextChars));
  uint8_t* reply = nullptr;
  int32_t length = 0;
  ExchangeTurn turn(ExchangeTurn::kWaitMs);
  if (!turn.held()) return RA_BUSY;
  int32_t r = ops->SetServiceCode(ra, kAccountService);
  if (r == 1) r = ops->Connect(ra);
  if (r == 1) r = ops->Request(ra, body, static_cast<int32_t>(sizeof body), &reply, &length, 1);
  ops->Disconnect(ra);
  ops->FreeBuffer(ra, reply);
  return r;
}
