/*
 * Reads and replaces the user's status message over the shared remote instance, reaching the
 * screen only through ISettingStatus. Both calls check the link first, take the instance's turn,
 * and then go through service code, connect and request, where a result other than 1 skips the
 * steps after it. Reading shows its own error messages and hands text and time to the screen;
 * sending shows nothing and leaves the result to its caller.
 */
#include "screens/SettingStatus.h"

#include "app/AccountRequests.h"
#include "app/AppHelpers.h"
#include "ui/LayoutDocument.h"

namespace {

bool LinkUp(const RelavoClient& remote) { return remote && remote.GetLinkStatus() == LINK_UP; }

}  // namespace

int GetStatusMessage(ISettingStatus& screen, int32_t session) {
  CLayoutDocument* layout = screen.StatusLayout();
  const RelavoClient remote = screen.StatusRemote();
  layout->ShowPopup(POPUP_BUSY, nullptr, 0, 0);
  screen.Redraw();
  if (!LinkUp(remote)) {
    layout->ClosePopup(POPUP_BUSY);
    screen.PendingQuestion() = 0;
    ShowNetworkError(kNetLinkDown, 1);
    return 0;
  }
  uint8_t body[kStatusQueryBodySize];
  BuildStatusQueryBody(body, session);
  uint8_t* reply = nullptr;
  int32_t length = 0;
  // The instance serves one exchange at a time; the map's overlay may hold it.
  ExchangeTurn turn = remote.TakeTurn();
  int32_t r = turn.held() ? remote.SetServiceCode(kAccountService) : RA_BUSY;
  if (r == 1) r = remote.Connect();
  if (r == 1) r = remote.Request(body, static_cast<int32_t>(sizeof body), &reply, &length, 1);
  layout->ClosePopup(POPUP_BUSY);
  bool read = false;
  if (r == 1) {
    uint32_t time = 0;
    // Parsed while the reply buffer is still there, since FreeBuffer below gives it back.
    read = ReadStatusReply(reply, length, &time, screen.ReceivedText(), kStatusTextUnits);
    if (read) screen.ReceivedTime() = time;
  }
  // Without the turn, the connection may be serving another exchange and must not be closed here.
  if (turn.held()) {
    remote.Disconnect();
    remote.FreeBuffer(reply);
  }
  if (read) return 1;
  screen.PendingQuestion() = 0;
  // A reply that arrived but could not be read also ends here, with r still 1.
  ShowNetworkError(r == kNetLinkDown ? kNetLinkDown : kNetStatusFailed, 1);
  return 0;
}

int SetStatusMessage(ISettingStatus& screen, int32_t session) {
  const RelavoClient remote = screen.StatusRemote();
  if (!LinkUp(remote)) return kNetLinkDown;
  uint8_t body[kStatusSetBodySize];
  BuildStatusSetBody(body, session, GetUnixTime(nullptr), FieldText(screen.NewText(), kStatusNewTextChars));
  uint8_t* reply = nullptr;
  int32_t length = 0;
  ExchangeTurn turn = remote.TakeTurn();
  if (!turn.held()) return RA_BUSY;
  int32_t r = remote.SetServiceCode(kAccountService);
  if (r == 1) r = remote.Connect();
  if (r == 1) r = remote.Request(body, static_cast<int32_t>(sizeof body), &reply, &length, 1);
  remote.Disconnect();
  remote.FreeBuffer(reply);
  return r;
}
