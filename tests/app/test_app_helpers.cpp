// The program's small helpers: texts, code pages, files, JPEG loading and thread ends.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "app/AppHelpers.h"
#include "ceplat/Text.h"
#include "ceplat/Thread.h"
#include "tests/support/TestConsole.h"
#include "tests/support/TestEnv.h"
#include "tools/imgwriters/ImgWriters.h"

namespace {

TEST(AppHelpers, DistanceTextsAndErrorMessages) {
  struct Case {
    uint32_t metres;
    const char16_t* want;
  } cases[] = {{0, u"0m"}, {999, u"999m"}, {1000, u"1.0km"}, {2500, u"2.5km"}, {4294967295u, u"4294967.3km"}};
  // Below 1000 the text is in whole metres, from there in kilometres with one rounded decimal:
  // 4294967295 m is 4294967.295 km and shows as 4294967.3km.
  for (const Case& c : cases) {
    char16_t out[16];
    FormatDistance(c.metres, out, 16);
    EXPECT_EQ(std::u16string(out), c.want);
  }
  char16_t small[4];
  // Four units hold three characters and the terminator, so the unit is cut off and only the
  // number remains.
  FormatDistance(2500, small, 4);
  EXPECT_EQ(std::u16string(small), u"2.5");

  // A result of 1 is no error and has no text, so callers must expect a null pointer.
  EXPECT_EQ(NetworkErrorText(1), nullptr);
  EXPECT_EQ(std::u16string(NetworkErrorText(-5)), u"인터넷에 연결되어 있지 않습니다.");
  EXPECT_EQ(std::u16string(NetworkErrorText(-17)), u"서버 응답이 정상적이지 않습니다.");
  EXPECT_EQ(std::u16string(NetworkErrorText(-2100)),
            u"사용자 정보가 유효하지 않습니다.\n설정 화면에서 다시 로그인해 주십시오.");
  EXPECT_EQ(std::u16string(NetworkErrorText(-7)), u"인터넷 연결에 실패하였습니다.");
}

TEST(AppHelpers, WideFromMultiByteCutsWholeCharacters) {
  const std::string cp949 = ceplat::ToCp949(u"서울특별시 강남구");
  char16_t out[100];
  // The size is given in bytes, not characters: 200 for 100 units.
  WideFromMultiByte(cp949.c_str(), out, 200);
  EXPECT_EQ(std::u16string(out), u"서울특별시 강남구");
  char16_t small[4] = {u'x', u'x', u'x', u'x'};
  // 8 bytes are four units, which leaves three characters and the terminator.
  WideFromMultiByte(cp949.c_str(), small, 8);
  EXPECT_EQ(std::u16string(small), u"서울특");
  // A null source gives an empty text instead of leaving the old one.
  WideFromMultiByte(nullptr, small, 8);
  EXPECT_EQ(small[0], 0);
  // The cut leaves room for the terminator.
  const std::string ascii = ceplat::ToCp949(u"ab");
  char16_t one[2] = {u'x', u'x'};
  WideFromMultiByte(ascii.c_str(), one, 4);
  EXPECT_EQ(std::u16string(one), u"a");
  WideFromMultiByte("abc", one, 1);  // room for nothing: left untouched
  EXPECT_EQ(one[0], u'a');
}

TEST(AppHelpers, BitmapInfoAndUnixTime) {
  uint8_t* block = NewBitmapInfo(10, 5, 24);
  ASSERT_NE(block, nullptr);
  BITMAPINFOHEADER h;
  // Copied out because the block is a plain byte array, not a header object.
  std::memcpy(&h, block, sizeof h);
  EXPECT_EQ(h.biSize, 40u);
  EXPECT_EQ(h.biWidth, 10);
  EXPECT_EQ(h.biHeight, 5);
  EXPECT_EQ(h.biPlanes, 1);
  EXPECT_EQ(h.biBitCount, 24);
  EXPECT_EQ(h.biSizeImage, 32u * 5);  // (10 + 1) x 3 = 33, rounded down to 32
  // The four bytes straight after the 40-byte header are zero as well.
  EXPECT_EQ(block[40] | block[41] | block[42] | block[43], 0);
  delete[] block;

  uint32_t out = 0;
  const uint32_t t = GetUnixTime(&out);
  EXPECT_EQ(t, out);
  EXPECT_NEAR(static_cast<double>(t), static_cast<double>(time(nullptr)), 2.0);
}

TEST(AppHelpers, WholeFilesAndJpegs) {
  TestEnv env;
  env.WriteFile("Data/a.bin", std::string("\x01\x02\x03", 3));
  uint8_t* buf = nullptr;
  uint32_t size = 0;
  // The buffer passes to the caller, who frees it with delete[].
  ASSERT_EQ(ReadWholeFile(u"\\Data\\a.bin", &buf, &size), 1);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(buf[2], 3);
  delete[] buf;
  EXPECT_EQ(ReadWholeFile(u"\\Data\\missing.bin", &buf, &size), 0);

  std::vector<uint8_t> rgb(64 * 48 * 3, 200);
  env.WriteFile("Data/p.jpg", imgw::WriteJpeg({}, 64, 48, rgb));
  uint8_t* pixels = nullptr;
  BITMAPINFOHEADER h{};
  ASSERT_EQ(LoadJpegFile(u"\\Data\\p.jpg", &pixels, &h), 1);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(h.biWidth, 64);
  EXPECT_EQ(h.biHeight, 48);
  EXPECT_EQ(h.biBitCount, 24);
  // JPEG is lossy, so the even grey of 200 may come back slightly changed.
  EXPECT_NEAR(pixels[0], 200, 3);
  delete[] pixels;
  // A damaged JPEG reads but gives no pixels.
  env.WriteFile("Data/bad.jpg", "\xFF\xD8garbage");
  pixels = nullptr;
  // A result of 1 says only that the file could be read; a caller must also check the pixel
  // pointer.
  EXPECT_EQ(LoadJpegFile(u"\\Data\\bad.jpg", &pixels, &h), 1);
  EXPECT_EQ(pixels, nullptr);
  EXPECT_EQ(LoadJpegFile(u"\\Data\\none.jpg", &pixels, &h), 0);

  uint8_t* thumb = nullptr;
  uint32_t count = 0;
  EXPECT_EQ(LoadJpegThumbnail(u"\\Data\\p.jpg", &thumb, &count, 16, 16, 1), 1);
  ASSERT_NE(thumb, nullptr);
  EXPECT_GT(count, 0u);
  delete[] thumb;
  // The thumbnail call returns 1 even for a missing file. The pointer still holds the freed
  // address from before, so the null below shows that the call clears it.
  EXPECT_EQ(LoadJpegThumbnail(u"\\Data\\none.jpg", &thumb, &count, 16, 16, 1), 1);
  EXPECT_EQ(thumb, nullptr);
  EXPECT_EQ(count, 0u);
}

// Atomic because the test sets it while StuckThread reads it from another thread.
std::atomic<bool> g_release{false};

DWORD QuickThread(void*) {
  // Long enough for WaitThreadEnd to find the thread still running, so that it really has to wait.
  Sleep(250);
  return 0;
}
DWORD StuckThread(void*) {
  while (!g_release.load()) Sleep(10);
  return 0;
}

TEST(AppHelpers, WaitThreadEndNeverForces) {
  TestEnv env;
  TestConsole console;
  HANDLE quick = CreateThread(nullptr, 0, QuickThread, nullptr, 0, nullptr);
  ASSERT_NE(quick, nullptr);
  EXPECT_EQ(WaitThreadEnd(&quick), 1);
  EXPECT_EQ(quick, nullptr);
  EXPECT_TRUE(console.WaitForPart(u"___Thread 정상종료\n"));

  HANDLE stuck = CreateThread(nullptr, 0, StuckThread, nullptr, 0, nullptr);
  ASSERT_NE(stuck, nullptr);
  // The wait gives up and returns 0. The handle is set to null in both outcomes, so the caller
  // can't use it again.
  EXPECT_EQ(WaitThreadEnd(&stuck), 0);
  EXPECT_EQ(stuck, nullptr);
  EXPECT_TRUE(console.WaitForPart(u"___Thread 비정상종료\n"));
  g_release = true;  // the thread was left running, not killed: it ends on its own
  Sleep(50);
  HANDLE none = nullptr;
  // With no thread to wait for, the result is the same as for a normal end.
  EXPECT_EQ(WaitThreadEnd(&none), 1);
}

TEST(AppHelpers, UnixTimeToLocalTimeFollowsTheZone) {
  const char* saved = getenv("TZ");
  // Copied because the pointer from getenv may no longer be valid after setenv.
  const std::string savedTz = saved ? saved : "";
  struct Case {
    const char* tz;
    uint32_t seconds;
    WORD year, month, day, dayOfWeek, hour, minute, second;
  } cases[] = {
      {"UTC0", 0, 1970, 1, 1, 4, 0, 0, 0},
      {"KST-9", 0, 1970, 1, 1, 4, 9, 0, 0},
      {"KST-9", 1700000000, 2023, 11, 15, 3, 7, 13, 20},
      {"KST-9", 1704067199, 2024, 1, 1, 1, 8, 59, 59},  // the local date is already the next year's
      {"UTC0", 4294967295u, 2106, 2, 7, 0, 6, 28, 15},  // the last stamp of 32 bits
      // Summer time applies by the stamp's own date.
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1720000000, 2024, 7, 3, 3, 11, 46, 40},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1704067200, 2024, 1, 1, 1, 1, 0, 0},
  };
  // KST-9 means nine hours ahead of UTC: 1704067199 is 23:59:59 on 31 December 2023 in UTC and
  // 08:59:59 on 1 January 2024 in that zone. Weekdays count from Sunday as 0.
  for (const Case& c : cases) {
    setenv("TZ", c.tz, 1);
    // Makes the C library take up the new TZ before the conversion.
    tzset();
    SYSTEMTIME t{};
    // Set to a value that must be gone afterwards, as a stamp in whole seconds gives 0
    // milliseconds.
    t.wMilliseconds = 77;
    UnixTimeToLocalTime(c.seconds, &t);
    const std::vector<WORD> got = {t.wYear, t.wMonth,  t.wDay,    t.wDayOfWeek,
                                   t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
    const std::vector<WORD> want = {c.year, c.month, c.day, c.dayOfWeek, c.hour, c.minute, c.second, 0};
    EXPECT_EQ(got, want) << c.tz << " " << c.seconds;
  }
  // A null output must be accepted without a write.
  UnixTimeToLocalTime(0, nullptr);
  // A stamp outside the calendar converts to nothing and leaves the output as it was.
  const FILETIME outside{0, 0x80000000u};
  SYSTEMTIME kept{};
  kept.wYear = 1234;
  EXPECT_FALSE(FileTimeToSystemTime(&outside, &kept));
  EXPECT_EQ(kept.wYear, 1234);
  FILETIME local{};
  EXPECT_FALSE(FileTimeToLocalFileTime(&outside, &local));
  // An unset variable is removed again instead of being set to an empty text, as the two don't
  // mean the same zone.
  if (saved) setenv("TZ", savedTz.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

}  // namespace
