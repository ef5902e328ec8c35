/*
 * Turns codes, distances, province names and times into text or calendar fields, waits for
 * threads, and loads files and JPEGs. Blocks handed out come from new[] and belong to the caller.
 * ShowNetworkError takes its text from NetworkErrorText and reaches two global objects, the layout
 * document and the main frame. LoadJpegFile reads through ReadWholeFile and frees the file's bytes
 * once decoding is over.
 */
#include "app/AppHelpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <new>
#include <string>

#include "base/DebugPrint.h"
#include "base/jpeg/mJpeg.h"
#include "ceplat/FileIo.h"
#include "ceplat/Text.h"
#include "ceplat/Thread.h"
#include "ceplat/Window.h"
#include "ui/FrameServices.h"
#include "ui/LayoutDocument.h"

// The texts are literals and must not be freed. A code without a case of its own gets the general
// connection message.
const char16_t* NetworkErrorText(int32_t code) {
  switch (code) {
    case kNetOk: return nullptr;
    case kNetLinkDown: return u"인터넷에 연결되어 있지 않습니다.";
    case kNetBadReply: return u"서버 응답이 정상적이지 않습니다.";
    case kNetDownloadFailed: return u"다운로드에 실패하였습니다.";
    case kNetPostKeptOnDevice: return u"포스트 업로드에 실패하였습니다.\n단말기에는 저장되었습니다.";
    case kNetPostFailed: return u"포스트 업로드에 실패하였습니다.";
    case kNetLocationFailed: return u"내 위치 정보 전송에 실패하였습니다.";
    case kNetRegisterFailed: return u"등록에 실패하였습니다.";
    case kNetSyncFailed: return u"동기화에 실패하였습니다";
    case kNetNoGpsFix: return u"GPS의 위치가 유효하지 않아\n전송에 실패하였습니다.\n다시 시도하여 주십시오.";
    case kNetBadUser: return u"사용자 정보가 유효하지 않습니다.\n설정 화면에서 다시 로그인해 주십시오.";
    case kNetStatusFailed: return u"상태 메세지 수신에\n실패하였습니다. \n";
    default: return u"인터넷 연결에 실패하였습니다.";
  }
}

void ShowNetworkError(int32_t code, int show) {
  if (!show) return;
  if (const char16_t* text = NetworkErrorText(code)) g_LayoutDocument.ShowPopup(POPUP_MESSAGE, text, 0, 0);
  if (HWND frame = FrameWindow(g_pMainFrame)) SendMessageW(frame, WM_FRAME_REDRAW, 0, 0);
}

void FormatDistance(uint32_t metres, char16_t* out, size_t cap) {
  if (!out || cap == 0) return;
  // 999 gives "999m", 1000 gives "1.0km" and 1999 rounds to "2.0km".
  if (metres < 1000) ceplat::CopyText(out, cap, ceplat::FormatString(u"%dm", static_cast<int>(metres)).c_str());
  else ceplat::CopyText(out, cap, ceplat::FormatString(u"%0.1fkm", metres * 0.001).c_str());
}

namespace {

struct ProvinceName {
  const char16_t* full;
  const char16_t* shortName;
};
constexpr ProvinceName kProvinces[] = {
    {u"서울특별시", u"서울"}, {u"부산광역시", u"부산"}, {u"대구광역시", u"대구"}, {u"인천광역시", u"인천"},
    {u"광주광역시", u"광주"}, {u"대전광역시", u"대전"}, {u"울산광역시", u"울산"}, {u"경기도", u"경기"},
    {u"강원도", u"강원"},     {u"충청북도", u"충북"},   {u"충청남도", u"충남"},   {u"전라북도", u"전북"},
    {u"전라남도", u"전남"},   {u"경상북도", u"경북"},   {u"경상남도", u"경남"},   {u"제주특별자치도", u"제주"},
};

}  // namespace

void ShortenProvince(char16_t* text) {
  if (!text) return;
  for (const ProvinceName& p : kProvinces) {
    if (::wcscmp(text, p.full) == 0) {
      // The match proves there is room for the full name and its terminator, so that is the
      // capacity passed; each short name in the table is shorter.
      ceplat::CopyText(text, ::wcslen(p.full) + 1, p.shortName);
      return;
    }
  }
}

int WaitThreadEnd(HANDLE* thread) {
  if (!thread || !*thread) return 1;
  for (int check = 0; check < 30; ++check) {
    DWORD code = 0;
    // A failed query counts as still running. A thread must not end with the value STILL_ACTIVE,
    // which would look the same.
    if (GetExitCodeThread(*thread, &code) && code != STILL_ACTIVE) {
      DebugPrint(u"___Thread 정상종료\n");
      CloseHandle(*thread);
      *thread = nullptr;
      return 1;
    }
    if (check == 29) break;
    // Pause 100 ms in short steps, handling what other threads send meanwhile so a
    // worker blocked in SendMessage can finish.
    for (int step = 0; step < 10; ++step) {
      MSG msg;
      // PeekMessageW delivers sent messages as it looks; PM_NOREMOVE leaves posted ones in the
      // queue.
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
      Sleep(10);
    }
  }
  CloseHandle(*thread);  // the thread keeps running on its own
  *thread = nullptr;
  DebugPrint(u"___Thread 비정상종료\n");
  // After a 0 the thread may still be using its data, so the caller must keep that alive.
  return 0;
}

uint32_t GetUnixTime(uint32_t* out) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const uint32_t seconds = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count());
  if (out) *out = seconds;
  return seconds;
}

// The stamp is computed in 64 bits, since 32 would overflow after 429 seconds, then split into
// FILETIME's two halves.
void UnixTimeToLocalTime(uint32_t seconds, SYSTEMTIME* out) {
  if (!out) return;
  // Seconds since 1970 as a stamp of 100-nanosecond intervals since 1601.
  const uint64_t ticks = static_cast<uint64_t>(seconds) * 10000000ull + 116444736000000000ull;
  FILETIME utc{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
  FILETIME local{};
  SYSTEMTIME fields{};
  if (FileTimeToLocalFileTime(&utc, &local) && FileTimeToSystemTime(&local, &fields)) *out = fields;
}

int ReadWholeFile(const char16_t* path, uint8_t** buffer, uint32_t* size) {
  if (!path || !buffer || !size) return 0;
  int fd = ceplat::OpenFile(path, O_RDONLY);
  if (fd < 0) return 0;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 0x7FFFFFFF) {
    close(fd);
    return 0;
  }
  const uint32_t length = static_cast<uint32_t>(st.st_size);
  // An empty file still gets a block, so it succeeds with a non-null buffer and size 0.
  uint8_t* data = new (std::nothrow) uint8_t[length ? length : 1];
  if (!data) {
    close(fd);
    return 0;
  }
  uint32_t done = 0;
  while (done < length) {
    // pread may return fewer bytes than asked, so the loop goes on from `done`. An error or an
    // early end of file leaves `done` short, and the partial data is dropped below.
    ssize_t n = pread(fd, data + done, length - done, done);
    if (n <= 0) break;
    done += static_cast<uint32_t>(n);
  }
  close(fd);
  if (done != length) {
    delete[] data;
    return 0;
  }
  *buffer = data;
  *size = length;
  return 1;
}

int LoadJpegFile(const char16_t* path, uint8_t** pixels, BITMAPINFOHEADER* header) {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  if (!pixels || !header || !ReadWholeFile(path, &data, &size)) return 0;
  uint8_t* decoded = mJpeg::DecodeToDib(data, size, header, 24, 0, 0xFFFFFFFFu);
  delete[] data;
  // A failed decode still returns 1 and leaves *pixels alone, so a caller must set it to null
  // beforehand to tell the two apart.
  if (decoded) *pixels = decoded;  // new[] memory, handed to the caller as it is
  return 1;
}

int LoadJpegThumbnail(const char16_t* path, uint8_t** buffer, uint32_t* count, int width, int height, int fill) {
  uint32_t length = 0;
  uint8_t* jpeg = mJpeg::MakeThumbnail(path, width, height, &length, fill);
  // Without `buffer` nobody would own the JPEG, so it is freed; *count still gets its length.
  if (buffer) *buffer = jpeg;
  else delete[] jpeg;
  if (count) *count = jpeg ? length : 0;
  return 1;
}

uint8_t* NewBitmapInfo(int width, int height, int bitsPerPixel) {
  uint8_t* block = new (std::nothrow) uint8_t[44]();
  if (!block) return nullptr;
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bitsPerPixel);
  // Three bytes per pixel, rounded up to a multiple of four: width 5 gives 18 & ~3 = 16, width 4
  // gives 15 & ~3 = 12.
  const int64_t stride = ((static_cast<int64_t>(width) + 1) * 3) & ~int64_t{3};
  h.biSizeImage = static_cast<DWORD>(stride * height);
  std::memcpy(block, &h, sizeof h);
  return block;
}

void WideFromMultiByte(const char* text, char16_t* out, size_t byteCount) {
  const size_t cap = byteCount / sizeof(char16_t);
  if (!out || cap == 0) return;
  out[0] = 0;
  if (!text) return;
  std::u16string wide = ceplat::FromCp949(std::string_view(text));
  if (wide.empty()) return;
  // One unit stays free for the terminator: with cap 10, a text of 12 units is cut to 9.
  size_t n = wide.size() < cap - 1 ? wide.size() : cap - 1;
  // Never leave the lead half of a surrogate pair at the cut.
  if (n > 0 && n < wide.size() && wide[n - 1] >= 0xD800 && wide[n - 1] <= 0xDBFF) --n;
  std::memcpy(out, wide.data(), n * sizeof(char16_t));
  out[n] = 0;
}
