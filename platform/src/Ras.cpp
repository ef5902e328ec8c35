// Dial-up connections through the installed backend.
#include "ceplat/Ras.h"

#include <cstring>
#include <mutex>

namespace ceplat {

// Dial-up calls check their arguments and then go to one replaceable backend. The backend pointer
// is copied under a mutex and used after the lock is released, so a slow call does not block
// others from fetching it, and a backend replaced meanwhile lives until its running calls return.
// If none is installed, the first call that needs one creates a backend without entries or
// connections.
RasBackend::~RasBackend() = default;

namespace {

// The device has no dial-up entries: every entry is missing and nothing is
// connected.
class NoEntryBackend final : public RasBackend {
 public:
  DWORD ValidateEntryName(const char16_t*) override { return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY; }
  DWORD GetEntryDialParams(RASDIALPARAMS*, BOOL*) override { return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY; }
  DWORD Dial(const RASDIALPARAMS*, HRASCONN* connection) override {
    if (connection) *connection = nullptr;
    return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
  }
  DWORD HangUp(HRASCONN) override { return ERROR_INVALID_HANDLE; }
  DWORD GetConnectStatus(HRASCONN, RASCONNSTATUS*) override { return ERROR_INVALID_HANDLE; }
  DWORD EnumConnections(RASCONN*, DWORD* count) override {
    if (count) *count = 0;
    return 0;
  }
};

std::mutex g_mu;
std::shared_ptr<RasBackend> g_backend;

std::shared_ptr<RasBackend> Backend() {
  std::lock_guard lock(g_mu);
  if (!g_backend) g_backend = std::make_shared<NoEntryBackend>();
  return g_backend;
}

}  // namespace

// Installing null brings the no-entry backend back at the next call.
void SetRasBackendForTest(std::shared_ptr<RasBackend> backend) {
  std::lock_guard lock(g_mu);
  g_backend = std::move(backend);
}

}  // namespace ceplat

DWORD RasValidateEntryName(const char16_t*, const char16_t* entry) {
  if (!entry) return ERROR_INVALID_PARAMETER;
  return ceplat::Backend()->ValidateEntryName(entry);
}

DWORD RasGetEntryDialParams(const char16_t*, RASDIALPARAMS* params, BOOL* passwordStored) {
  // The caller must fill in dwSize beforehand; a structure of any other size is refused before a
  // backend touches it.
  if (!params || params->dwSize != sizeof(RASDIALPARAMS)) return ERROR_INVALID_PARAMETER;
  // A local flag gives the backend a valid pointer even when the caller passes none.
  BOOL stored = FALSE;
  DWORD r = ceplat::Backend()->GetEntryDialParams(params, &stored);
  if (passwordStored) *passwordStored = stored;
  return r;
}

DWORD RasDial(void*, const char16_t*, RASDIALPARAMS* params, DWORD, void* notifier, HRASCONN* connection) {
  // The result is cleared before the remaining checks, so a refused call leaves a null connection
  // and not an old one.
  if (!connection) return ERROR_INVALID_PARAMETER;
  *connection = nullptr;
  if (!params || params->dwSize != sizeof(RASDIALPARAMS)) return ERROR_INVALID_PARAMETER;
  if (notifier) return ERROR_NOT_SUPPORTED;  // only the synchronous form is provided
  return ceplat::Backend()->Dial(params, connection);
}

DWORD RasHangUp(HRASCONN connection) {
  if (!connection) return ERROR_INVALID_HANDLE;
  return ceplat::Backend()->HangUp(connection);
}

DWORD RasGetConnectStatus(HRASCONN connection, RASCONNSTATUS* status) {
  if (!status) return ERROR_INVALID_PARAMETER;
  if (!connection) return ERROR_INVALID_HANDLE;
  return ceplat::Backend()->GetConnectStatus(connection, status);
}

DWORD RasEnumConnections(RASCONN* connections, DWORD* size, DWORD* count) {
  if (!size || !count) return ERROR_INVALID_PARAMETER;
  *count = 0;
  // Only whole records count as room, and a null buffer has none, which makes the call a size
  // query. `filled` goes in as the capacity and comes back as the number of connections: with room
  // for 2 and 3 connected, the caller gets the size of 3 records, a count of 0 and
  // ERROR_INSUFFICIENT_BUFFER.
  DWORD room = connections ? *size / static_cast<DWORD>(sizeof(RASCONN)) : 0;
  DWORD filled = room;
  DWORD r = ceplat::Backend()->EnumConnections(connections, &filled);
  if (r != 0) return r;
  if (filled > room) {
    *size = filled * static_cast<DWORD>(sizeof(RASCONN));
    return ERROR_INSUFFICIENT_BUFFER;
  }
  *count = filled;
  return 0;
}
