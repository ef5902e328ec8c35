// Device control requests, and the link-state device "KEY1:".
//
// "KEY1:" (opened by CreateFileW, ceplat/Serial.h) stands for the device's key
// driver: the text file <root>/dev/KEY1 of "name=value" lines, read afresh on each
// request:
//   link=224             the link state the driver reports (224: up)
//   device_id=<text>     the device identifier (8-bit text)
// A missing file fails the open (ERROR_FILE_NOT_FOUND). A file over 4 KB, or one
// holding NUL bytes, is garbage: link 0 and an empty identifier. A value that is not
// a decimal number up to 2^32-1 reads as link 0; an identifier with control bytes
// reads as empty. Unknown names are ignored; the first line of a name counts.
// CloseHandle closes the device.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "ceplat/Types.h"

enum : DWORD {
  IOCTL_KEY_LINK_STATE = 0x22350C,  // in: 4 bytes, out: 4 bytes (the link value)
  IOCTL_KEY_DEVICE_ID = 0x223524,   // out: the identifier, terminated (see DeviceIoControl)
};

// A request to a device opened by CreateFileW. Only "KEY1:" answers requests:
//   IOCTL_KEY_LINK_STATE needs 4 bytes of input and of output; it writes the link
//     value as a 32-bit number (*returned = 4).
//   IOCTL_KEY_DEVICE_ID writes the identifier, at most 49 bytes and a terminating
//     NUL, and sets *returned to the bytes written with the NUL. The one caller hands
//     a 50-byte buffer while giving its size as 4, so the size given is not used: the
//     output must hold 50 bytes.
// Other codes: FALSE with ERROR_NOT_SUPPORTED; another handle: ERROR_INVALID_HANDLE;
// a short or null buffer: ERROR_INVALID_PARAMETER. `overlapped` must be null.
CEPLAT_API BOOL DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                                DWORD* returned, void* overlapped);

namespace ceplat {

inline constexpr size_t kKeyDeviceMaxBytes = 4096;
inline constexpr size_t kDeviceIdBufferBytes = 50;

// What the key device's file says.
struct KeyDeviceInfo {
  uint32_t link = 0;
  std::string deviceId;
};
// Parses the whole text of the key device's file by the rules above.
CEPLAT_API KeyDeviceInfo ParseKeyDeviceText(std::string_view text);

}  // namespace ceplat
