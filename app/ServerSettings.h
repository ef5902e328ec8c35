// The application server's address and the service's web address, from the program's
// settings key.
#pragma once
#include <cstdint>
#include <string>

// The application server's port when the setting "ServerPort" is not there.
inline constexpr int32_t kServerPort = 10600;

// The application server's host name: the setting "ServerHost" under
// HKLM "SOFTWARE\\Tovira" ("localhost" when it is not set).
std::u16string ServerHostSetting();
// The application server's port: the DWORD setting "ServerPort" beside it (kServerPort
// when it is not set or not 1..65535).
int32_t ServerPortSetting();
// The service's web address named to users who still have to agree to the joint
// account: the text setting "ServiceWebAddress" beside it (the server host when it is
// not set).
std::u16string ServiceWebAddressSetting();
