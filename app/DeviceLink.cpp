#include "app/DeviceLink.h"

#include <cstdint>
#include <cstring>

#include "ceplat/DevIo.h"
#include "ceplat/FileIo.h"
#include "ceplat/Serial.h"
#include "ceplat/Thread.h"

namespace {

constexpr uint32_t kLinkUp = 224;

HANDLE OpenKeyDriver() {
  return CreateFileW(u"KEY1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

int IsLinkUp() {
  HANDLE driver = OpenKeyDriver();
  if (driver == INVALID_HANDLE_VALUE) return 0;
  uint32_t in = 0, out = 0;
  DWORD returned = 0;
  DeviceIoControl(driver, IOCTL_KEY_LINK_STATE, &in, sizeof in, &out, sizeof out, &returned, nullptr);
  CloseHandle(driver);
  return out == kLinkUp ? 1 : 0;
}

size_t ReadDeviceIdentifier(char (&out)[50]) {
  std::memset(out, 0, sizeof out);
  HANDLE driver = OpenKeyDriver();
  if (driver == INVALID_HANDLE_VALUE) return 0;
  uint32_t in = 0;
  DWORD returned = 0;
  // The driver takes the output size as 4 and writes the whole text: the buffer is
  // the driver's full answer size of 50 bytes.
  DeviceIoControl(driver, IOCTL_KEY_DEVICE_ID, &in, sizeof in, out, 4, &returned, nullptr);
  CloseHandle(driver);
  out[sizeof out - 1] = '\0';
  return std::strlen(out);
}
