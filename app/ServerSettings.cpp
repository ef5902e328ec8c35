/*
 * Every call opens the settings key, reads one value and closes the key again, so a changed
 * setting counts from the next call. Failures are never reported: the caller gets a default
 * instead.
 */
#include "app/ServerSettings.h"

#include "ceplat/Registry.h"

namespace {

constexpr const char16_t* kSettingsKey = u"SOFTWARE\\Tovira";

// A text value of the program's settings key (at most 255 units); empty when missing.
std::u16string TextSetting(const char16_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  char16_t text[256] = {};
  DWORD type = 0;
  // One unit is held back from the query, so 510 bytes at most arrive and text[255] stays free for
  // the terminator.
  DWORD size = sizeof text - sizeof(char16_t);
  std::u16string value;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) == ERROR_SUCCESS &&
      type == REG_SZ) {
    // Registry text may lack its terminator: 6 bytes for three letters put the 0 at index 3.
    text[size / sizeof(char16_t) < 255 ? size / sizeof(char16_t) : 255] = 0;
    value = text;
  }
  RegCloseKey(key);
  return value;
}

}  // namespace

std::u16string ServerHostSetting() {
  std::u16string host = TextSetting(u"ServerHost");
  return host.empty() ? u"localhost" : host;
}

int32_t ServerPortSetting() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return kServerPort;
  DWORD value = 0;
  DWORD type = 0;
  DWORD size = sizeof value;
  int32_t port = kServerPort;
  if (RegQueryValueExW(key, u"ServerPort", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
      type == REG_DWORD && size == sizeof value && value >= 1 && value <= 65535)
    port = static_cast<int32_t>(value);
  RegCloseKey(key);
  return port;
}

std::u16string ServiceWebAddressSetting() {
  std::u16string address = TextSetting(u"ServiceWebAddress");
  // With neither setting present this ends at "localhost".
  return address.empty() ? ServerHostSetting() : address;
}
