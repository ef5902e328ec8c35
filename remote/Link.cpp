// The data link: LAN status and dial-up connections.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/DebugPrint.h"
#include "ceplat/NetLink.h"
#include "ceplat/Text.h"
#include "ceplat/Thread.h"
#include "remote/Relavo.h"

namespace relavo {

// Accepts a thread that was never started or already joined, where a bare join would throw.
// Afterwards the object can be assigned a new thread.
void JoinThread(std::thread& thread) {
  if (thread.joinable()) thread.join();
}

void CNetLink::SetEntry(const char16_t* entry) {
  if (!entry) {
    entry_[0] = 0;
    return;
  }
  ceplat::CopyText(entry_, 256, entry);
}

// Answers 1 when the first Ethernet adapter found counts as usable and 0 otherwise; failed
// allocations and table queries also read as 0.
int NetworkStatus() {
  ULONG size = 864;
  std::unique_ptr<uint8_t[]> table(new (std::nothrow) uint8_t[size]);
  if (!table) {
    DebugPrint(u"{RA}NetworkStatus1 pIfTable == NULL\n");
    return 0;
  }
  DWORD r = GetIfTable(reinterpret_cast<MIB_IFTABLE*>(table.get()), &size, FALSE);
  // When the buffer is too small, GetIfTable writes the needed size into size, which the second
  // allocation then uses. A second failure ends in 0.
  if (r == ERROR_INSUFFICIENT_BUFFER) {
    table.reset(new (std::nothrow) uint8_t[size]);
    if (!table) {
      DebugPrint(u"{RA}NetworkStatus2 pIfTable == NULL\n");
      return 0;
    }
    r = GetIfTable(reinterpret_cast<MIB_IFTABLE*>(table.get()), &size, FALSE);
  }
  if (r != 0) return 0;
  const auto* ifTable = reinterpret_cast<const MIB_IFTABLE*>(table.get());
  if (ifTable->dwNumEntries == 0) return 0;
  std::unique_ptr<MIB_IFROW> row(new (std::nothrow) MIB_IFROW());
  if (!row) {
    DebugPrint(u"{RA}NetworkStatus3 pIfRow == NULL\n");
    return 0;
  }
  bool found = false;
  const MIB_IFROW* rows = ifTable->table;
  for (DWORD i = 0; i < ifTable->dwNumEntries; ++i) {
    row->dwIndex = rows[i].dwIndex;
    // An adapter whose query fails is skipped, and the first Ethernet one ends the search.
    if (GetIfEntry(row.get()) == 0 && row->dwType == IF_TYPE_ETHERNET_CSMACD) {
      found = true;
      break;
    }
  }
  if (!found) return 0;
  switch (row->dwOperStatus) {
    case IF_OPER_STATUS_NON_OPERATIONAL: {
      // A non-operational adapter can still count as up, if the probe host resolves. An empty host
      // name skips the lookup.
      std::string probe = ceplat::NetworkProbeHost();
      uint8_t address[4];
      if (!probe.empty() && ceplat::LookupHost(probe.c_str(), address, 1000) == ceplat::LOOKUP_FOUND) return 1;
      DebugPrint(u"{RA}IF_OPER_STATUS_NON_OPERATIONAL\n");
      return 0;
    }
    case IF_OPER_STATUS_UNREACHABLE: DebugPrint(u"{RA}IF_OPER_STATUS_UNREACHABLE\n"); return 0;
    case IF_OPER_STATUS_DISCONNECTED: DebugPrint(u"{RA}IF_OPER_STATUS_DISCONNECTED\n"); return 0;
    case IF_OPER_STATUS_CONNECTING: DebugPrint(u"{RA}IF_OPER_STATUS_CONNECTING\n"); return 0;
    case IF_OPER_STATUS_CONNECTED: DebugPrint(u"{RA}IF_OPER_STATUS_CONNECTED\n"); return 1;
    case IF_OPER_STATUS_OPERATIONAL: DebugPrint(u"{RA}IF_OPER_STATUS_OPERATIONAL\n"); return 1;
    default: DebugPrint(u"{RA}NetworkStatus default\n"); return 0;
  }
}

// ---- LAN link

CNetLan::CNetLan(RaModule* owner) : CNetLink(owner) {
  WSADATA data;
  // Each successful WSAStartup needs one WSACleanup, so the flag records whether the destructor
  // owes it. A failure code is kept in lastError_.
  int r = WSAStartup(MAKEWORD(2, 2), &data);
  if (r == 0) socketsStarted_ = true;
  else lastError_ = r;
}

CNetLan::~CNetLan() {
  if (socketsStarted_) WSACleanup();
}

int32_t CNetLan::GetStatus() { return NetworkStatus() == 1 ? LINK_UP : LINK_DOWN; }

int32_t CNetLan::CheckPeer() { return socketsStarted_ ? 1 : -3; }

// ---- dial-up link

CNetRas::CNetRas(RaModule* owner, bool rasOnly) : CNetLan(owner), rasOnly_(rasOnly) {
  a_ = 0;
  b_ = 115200;
}

CNetRas::~CNetRas() {
  // Joining the dial thread first lets the state settle, so that Down sees whether there is a
  // connection to close. Down does not wait for the hang-up, so that thread is joined before its
  // members go away.
  JoinThread(dialThread_);
  Down();
  JoinThread(hangupThread_);
  // The password stays in memory only as long as the link lives.
  memset(password_, 0, sizeof password_);
  memset(&dialParams_, 0, sizeof dialParams_);
}

void CNetRas::SetDialParams(const char16_t* entry, const char16_t* user, const char16_t* password) {
  SetEntry(entry);
  std::lock_guard guard(lock_);
  if (user) ceplat::CopyText(user_, 256, user);
  else user_[0] = 0;
  // Clearing the whole buffer first removes the tail of a longer old password. After a null
  // password it stays empty, and Up keeps the one stored with the entry.
  memset(password_, 0, sizeof password_);
  if (password) ceplat::CopyText(password_, 256, password);
}

// Unless rasOnly_ is set, a working LAN alone reports LINK_UP, and Up then returns RA_OK without
// dialling. No lock is taken here, so callers may already hold lock_.
int32_t CNetRas::GetStatus() {
  if (!rasOnly_ && CNetLan::GetStatus() == LINK_UP) return LINK_UP;
  int32_t state = state_.load();
  DebugPrint(u"{RA}CNetRas::GetStatus [%d]\n", state);
  return state;
}

int32_t CNetRas::CheckPeer() {
  std::lock_guard guard(lock_);
  int32_t state = GetStatus();
  DebugPrint(u"{RA}NetRas::CheckPeer - curstate=%d\n", state);
  return (state == LINK_HANGING_UP || state == LINK_DIALLING || state == LINK_UP) ? 1 : -3;
}

void CNetRas::SetState(int32_t state) {
  bool changed;
  {
    std::lock_guard guard(lock_);
    changed = state_.exchange(state) != state;
  }
  // The listener is called after lock_ is released, so a callback that calls CheckPeer does not
  // wait on a lock its own thread holds.
  LinkListener* listener = owner_->listener.load();
  if (changed && listener && listener->ops && listener->ops->OnStateChange)
    listener->ops->OnStateChange(listener, state);
}

int32_t CNetRas::Up() {
  {
    std::lock_guard guard(lock_);
    int32_t state = GetStatus();
    if (state == LINK_HANGING_UP || state == LINK_DIALLING) {
      DebugPrint(u"{RA}NetRas in transition\n");
      return RA_BUSY;
    }
    if (state == LINK_UP) {
      DebugPrint(u"{RA}NetRas already UP\n");
      return RA_OK;
    }
    // Claiming LINK_DIALLING under the lock turns away a second Up while this one checks the entry
    // unlocked. The failure paths below must put LINK_DOWN back, or the link would stay busy.
    state_ = LINK_DIALLING;
  }
  auto entryProblem = [this](const char16_t* text) {
    DebugPrint(text);
    std::lock_guard guard(lock_);
    state_ = LINK_DOWN;
    return RA_ENTRY_INVALID;
  };
  if (entry_[0] == 0) return entryProblem(u"{RA}NetRas entry not specified\n");
  memset(&dialParams_, 0, sizeof dialParams_);
  dialParams_.dwSize = sizeof(RASDIALPARAMS);
  // ERROR_ALREADY_EXISTS is the wanted answer: the phone book holds this entry. Zero would mean a
  // valid name that is not in use.
  if (RasValidateEntryName(nullptr, entry_) != ERROR_ALREADY_EXISTS)
    return entryProblem(u"{RA}NetRas entry not exists\n");
  ceplat::CopyText(dialParams_.szEntryName, RAS_MaxEntryName + 1, entry_);
  BOOL passwordStored = FALSE;
  if (RasGetEntryDialParams(nullptr, &dialParams_, &passwordStored) != 0)
    return entryProblem(u"{RA}NetRas can't get entry param\n");
  {
    std::lock_guard guard(lock_);
    if (user_[0]) ceplat::CopyText(dialParams_.szUserName, UNLEN + 1, user_);
    if (password_[0]) ceplat::CopyText(dialParams_.szPassword, PWLEN + 1, password_);
  }
  // A finished dial thread stays joinable until joined, and assigning over it would end the
  // program. The join is done without lock_, which the thread takes to set its last state.
  JoinThread(dialThread_);
  dialThread_ = std::thread([this] { DialingThread(); });
  return RA_STARTED;
}

void CNetRas::DialingThread() {
  DebugPrint(u"{RA}DialingThread started\n");
  LinkListener* listener = owner_->listener.load();
  HRASCONN connection = nullptr;
  DWORD r = RasDial(nullptr, nullptr, &dialParams_, 0, nullptr, &connection);
  lastError_ = static_cast<int32_t>(r);
  if (r != 0) {
    DebugPrint(u"{RA}RasDial failed(%d)\n", static_cast<int>(r));
    // A failed RasDial can still leave a handle, which has to be hung up to free the port.
    if (connection) RasHangUp(connection);
    if (state_.load() != LINK_DOWN) {
      std::lock_guard guard(lock_);
      state_ = LINK_DOWN;
    }
    if (listener && listener->ops && listener->ops->OnError) listener->ops->OnError(listener, static_cast<int32_t>(r));
    DebugPrint(u"{RA}DialingThread terminated(FAIL)\n");
    return;
  }
  // The handle is stored before LINK_UP is published, so a hang-up started from that state finds
  // it.
  connection_ = connection;
  if (state_.load() != LINK_UP) {
    {
      std::lock_guard guard(lock_);
      state_ = LINK_UP;
    }
    if (listener && listener->ops && listener->ops->OnStateChange) listener->ops->OnStateChange(listener, LINK_UP);
  }
  DebugPrint(u"{RA}DialingThread terminated(SUCCESS)\n");
}

int32_t CNetRas::Down() {
  std::thread previous;
  {
    std::lock_guard guard(lock_);
    if (state_.load() == LINK_HANGING_UP) {
      DebugPrint(u"{RA}CNetRas::Down - already closing\n");
      return RA_BUSY;
    }
    previous = std::move(hangupThread_);
  }
  // An earlier hang-up thread has set its state already; it is joined outside the
  // lock so that its last steps never wait for this caller.
  JoinThread(previous);
  {
    // The state is read again because another caller may have started a hang-up while the lock was
    // free.
    std::lock_guard guard(lock_);
    int32_t state = state_.load();
    if (state == LINK_HANGING_UP) {
      DebugPrint(u"{RA}CNetRas::Down - already closing\n");
      return RA_BUSY;
    }
    if (state == LINK_DOWN) {
      DebugPrint(u"{RA}CNetRas::Down - already closed\n");
      return RA_OK;
    }
    state_ = LINK_HANGING_UP;
    hangupThread_ = std::thread([this] { HangupThread(); });
  }
  return RA_STARTED;
}

void CNetRas::HangupThread() {
  DebugPrint(u"{RA}HangupThread started\n");
  LinkListener* listener = owner_->listener.load();
  auto error = [listener](int32_t code) {
    if (listener && listener->ops && listener->ops->OnError) listener->ops->OnError(listener, code);
  };
  HRASCONN connection = connection_.load();
  DWORD r = RasHangUp(connection);
  if (r == ERROR_INVALID_HANDLE) {
    // An invalid handle means nothing is left to close, so no error is reported. On each path
    // connection_ is cleared before LINK_DOWN is published; in the other order, a new Up could
    // have its handle wiped.
    connection_ = nullptr;
    SetState(LINK_DOWN);
    DebugPrint(u"{RA}HangupThread terminated(ALREADY CLOSED)\n");
    return;
  }
  if (r != 0) {
    connection_ = nullptr;
    SetState(LINK_DOWN);
    error(2);
    DebugPrint(u"{RA}HangupThread terminated(FAIL)\n");
    return;
  }
  // RasHangUp can return before the connection is fully closed, so the handle is polled until it
  // becomes invalid. With 35 sleeps of 100 ms this takes about 3.5 seconds at most, after which
  // the link is declared down and the listener gets error 3.
  for (int poll = 0; poll < 35; ++poll) {
    RASCONNSTATUS status{};
    status.dwSize = sizeof status;
    if (RasGetConnectStatus(connection, &status) == ERROR_INVALID_HANDLE) {
      connection_ = nullptr;
      SetState(LINK_DOWN);
      DebugPrint(u"{RA}HangupThread terminated(SUCCESS)\n");
      return;
    }
    Sleep(100);
  }
  connection_ = nullptr;
  SetState(LINK_DOWN);
  error(3);
  DebugPrint(u"{RA}HangupThread terminated(PREMATURED)\n");
}

int32_t CNetRas::DeviceType() {
  RASCONN connections[10];
  memset(connections, 0, sizeof connections);
  for (auto& c : connections) c.dwSize = sizeof(RASCONN);
  DWORD size = sizeof connections, count = 0;
  // The array holds ten connections; more than that make the call fail, and the answer is then 0,
  // as it is with none.
  if (RasEnumConnections(connections, &size, &count) != 0 || count == 0) return 0;
  int32_t type = 0;
  for (DWORD i = 0; i < count && i < 10; ++i) {
    RASCONNSTATUS status{};
    status.dwSize = sizeof status;
    type = 0;
    if (RasGetConnectStatus(connections[i].hrasconn, &status) != 0) continue;
    status.szDeviceType[RAS_MaxDeviceType] = 0;
    const char16_t* t = status.szDeviceType;
    if (_wcsicmp(t, u"direct") == 0) type = RA_DEVICE_DIRECT;
    else if (_wcsicmp(t, u"modem") == 0) type = RA_DEVICE_MODEM;
    else if (_wcsicmp(t, u"isdn") == 0) type = RA_DEVICE_ISDN;
    else if (_wcsicmp(t, u"x25") == 0) type = RA_DEVICE_X25;
    else if (_wcsicmp(t, u"vpn") == 0) type = RA_DEVICE_VPN;
  }
  return type;
}

}  // namespace relavo
