// Dial-up (RAS) connections. The device keeps its phone book in a backend: the
// production backend has no entries (every entry is missing, nothing is
// connected); tests install a scripted backend with SetRasBackendForTest.
#pragma once
#include <memory>
#include "ceplat/Types.h"

struct HRASCONN__;
using HRASCONN = HRASCONN__*;

enum : DWORD {
  RAS_MaxEntryName = 20,
  RAS_MaxPhoneNumber = 128,
  RAS_MaxCallbackNumber = 48,
  RAS_MaxDeviceType = 16,
  RAS_MaxDeviceName = 128,
  UNLEN = 256,
  PWLEN = 256,
  DNLEN = 15,
};

enum : DWORD {
  ERROR_CANNOT_FIND_PHONEBOOK_ENTRY = 623,
  ERROR_NO_CONNECTION = 668,
};

struct RASDIALPARAMS {
  DWORD dwSize;
  char16_t szEntryName[RAS_MaxEntryName + 1];
  char16_t szPhoneNumber[RAS_MaxPhoneNumber + 1];
  char16_t szCallbackNumber[RAS_MaxCallbackNumber + 1];
  char16_t szUserName[UNLEN + 1];
  char16_t szPassword[PWLEN + 1];
  char16_t szDomain[DNLEN + 1];
};
static_assert(sizeof(RASDIALPARAMS) == 1464);

enum RASCONNSTATE : DWORD { RASCS_OpenPort = 0, RASCS_Connected = 0x2000, RASCS_Disconnected = 0x2001 };

struct RASCONNSTATUS {
  DWORD dwSize;
  RASCONNSTATE rasconnstate;
  DWORD dwError;
  char16_t szDeviceType[RAS_MaxDeviceType + 1];
  char16_t szDeviceName[RAS_MaxDeviceName + 1];
};

struct RASCONN {
  DWORD dwSize;
  HRASCONN hrasconn;
  char16_t szEntryName[RAS_MaxEntryName + 1];
};

namespace ceplat {

// The phone book and the dialler. Results are 0 or a Windows/RAS error code.
class CEPLAT_API RasBackend {
 public:
  virtual ~RasBackend();
  // ERROR_ALREADY_EXISTS (183) for an entry that exists; another code otherwise.
  virtual DWORD ValidateEntryName(const char16_t* entry) = 0;
  // Fills the stored parameters of params->szEntryName.
  virtual DWORD GetEntryDialParams(RASDIALPARAMS* params, BOOL* passwordStored) = 0;
  // Dials synchronously; a handle may come back even on failure.
  virtual DWORD Dial(const RASDIALPARAMS* params, HRASCONN* connection) = 0;
  virtual DWORD HangUp(HRASCONN connection) = 0;
  // ERROR_INVALID_HANDLE (6) once the connection is gone.
  virtual DWORD GetConnectStatus(HRASCONN connection, RASCONNSTATUS* status) = 0;
  // Fills up to *count connections; *count becomes the number filled.
  virtual DWORD EnumConnections(RASCONN* connections, DWORD* count) = 0;
};

// Installs a backend for this process; null restores the production backend.
CEPLAT_API void SetRasBackendForTest(std::shared_ptr<RasBackend> backend);

}  // namespace ceplat

// The calls of the dial-up code, served by the installed backend.
CEPLAT_API DWORD RasValidateEntryName(const char16_t* phoneBook, const char16_t* entry);
CEPLAT_API DWORD RasGetEntryDialParams(const char16_t* phoneBook, RASDIALPARAMS* params, BOOL* passwordStored);
CEPLAT_API DWORD RasDial(void* extensions, const char16_t* phoneBook, RASDIALPARAMS* params, DWORD notifierType,
                         void* notifier, HRASCONN* connection);
CEPLAT_API DWORD RasHangUp(HRASCONN connection);
CEPLAT_API DWORD RasGetConnectStatus(HRASCONN connection, RASCONNSTATUS* status);
// *size in bytes of the caller's array; *count receives the connections filled.
CEPLAT_API DWORD RasEnumConnections(RASCONN* connections, DWORD* size, DWORD* count);
