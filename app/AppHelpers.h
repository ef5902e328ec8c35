// Small shared services of the program that hold no state of their own.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ceplat/Gdi.h"
#include "ceplat/SysTime.h"
#include "ceplat/Types.h"

// Network and worker error codes shown after a failed server exchange.
enum NetErrorCode : int32_t {
  kNetOk = 1,
  kNetLinkDown = -5,
  kNetBadReply = -17,
  kNetDownloadFailed = -1000,
  kNetPostKeptOnDevice = -1001,
  kNetPostFailed = -1002,
  kNetLocationFailed = -1003,
  kNetRegisterFailed = -1004,
  kNetSyncFailed = -1005,
  kNetNoGpsFix = -2000,
  kNetBadUser = -2100,
  kNetStatusFailed = -3000,
};
// The message a code shows; null for success (1).
const char16_t* NetworkErrorText(int32_t code);
// With `show` not 0: the code's message in the layout document's message box (no
// buttons but OK, no time-out; none for success), then WM_FRAME_REDRAW is sent to the
// main frame's window, also for success. With `show` 0 nothing happens. Workers call
// it as well: the sent redraw blocks them until the UI thread has redrawn.
void ShowNetworkError(int32_t code, int show);

// "%dm" below 1000 metres, else "%0.1fkm"; cut to `cap` units, terminated.
void FormatDistance(uint32_t metres, char16_t* out, size_t cap);

// A province's full name ("서울특별시") in place as its short one ("서울"); any other
// text (and null) is left as it is.
void ShortenProvince(char16_t* text);

// Waits for a thread to end: up to 30 checks 100 ms apart, handling messages sent to
// this thread meanwhile. 1 when it ended ("___Thread 정상종료\n"); 0 when it is still
// running after the last check ("___Thread 비정상종료\n"): it is left to finish on its
// own (never forced). The handle is closed and cleared in both cases.
int WaitThreadEnd(HANDLE* thread);

// Seconds since 1970-01-01 00:00 UTC, also written to *out when given.
uint32_t GetUnixTime(uint32_t* out);

// The local time (the process's time zone) of a time stamp in seconds since 1970-01-01
// 00:00 UTC; `out` is left as it was when the conversion fails.
void UnixTimeToLocalTime(uint32_t seconds, SYSTEMTIME* out);

// A whole file (device path) in new[] memory the caller frees. 1, or 0 when it cannot
// be opened or read, or no memory is left.
int ReadWholeFile(const char16_t* path, uint8_t** buffer, uint32_t* size);
// A JPEG file decoded to 24-bit bottom-up pixels (new[]; set only when it decoded) and
// its header. 0 when the file cannot be read, else 1.
int LoadJpegFile(const char16_t* path, uint8_t** pixels, BITMAPINFOHEADER* header);
// A JPEG thumbnail of a file fitted into (fill 0) or covering (fill 1) a box: *buffer is
// the JPEG in new[] memory or null, *count its length. Always 1.
int LoadJpegThumbnail(const char16_t* path, uint8_t** buffer, uint32_t* count, int width, int height, int fill);
// A new 44-byte block (new[]): a BITMAPINFOHEADER and four zero bytes.
uint8_t* NewBitmapInfo(int width, int height, int bitsPerPixel);

// System code page text (up to its terminating zero) to UTF-16 in `out`, at most
// `byteCount` bytes including the terminator. The result is always terminated and never
// ends in half a character; a null text gives an empty text (bytes that are not CP949
// become U+FFFD).
void WideFromMultiByte(const char* text, char16_t* out, size_t byteCount);

// `v` as four little-endian bytes at `at` (the request blocks' 32-bit fields).
inline void PutLittleEndian32(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
  at[2] = static_cast<uint8_t>(v >> 16);
  at[3] = static_cast<uint8_t>(v >> 24);
}
