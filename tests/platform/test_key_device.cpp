// The link-state device "KEY1:": opening, its two requests on files of every shape,
// and the identifier request's bound on the caller's buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "ceplat/Serial.h"
#include "ceplat/ceplat.h"
#include "tests/support/TestEnv.h"

namespace {

HANDLE OpenKey() {
  return CreateFileW(u"KEY1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The link value as the driver answers it; UINT32_MAX when the request fails.
uint32_t Link(HANDLE h) {
  uint32_t in = 0, out = 0;
  DWORD returned = 0;
  if (!DeviceIoControl(h, IOCTL_KEY_LINK_STATE, &in, 4, &out, 4, &returned, nullptr)) return UINT32_MAX;
  EXPECT_EQ(returned, 4u);
  return out;
}

// The identifier through a 50-byte buffer claimed as 4 bytes, as the program asks;
// bytes past the 50 are guarded.
std::string DeviceId(HANDLE h) {
  char buffer[64];
  std::memset(buffer, 0x5A, sizeof buffer);
  std::memset(buffer, 0, 50);
  uint32_t in = 0;
  DWORD returned = 0;
  EXPECT_TRUE(DeviceIoControl(h, IOCTL_KEY_DEVICE_ID, &in, 4, buffer, 4, &returned, nullptr));
  for (size_t i = 50; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 0x5A) << "written past the buffer at " << i;
  const size_t len = strnlen(buffer, 50);
  EXPECT_LT(len, 50u) << "not terminated";
  EXPECT_EQ(returned, len + 1);
  return std::string(buffer, len);
}

TEST(KeyDevice, MissingFileFailsTheOpen) {
  TestEnv env;
  SetLastError(0);
  EXPECT_EQ(OpenKey(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // A folder in its place is no device either.
  env.WriteFile("dev/KEY1/x", "");
  EXPECT_EQ(OpenKey(), INVALID_HANDLE_VALUE);
}

TEST(KeyDevice, AnswersFromTheFileAndGarbageReadsAsNothing) {
  TestEnv env;
  const std::string id60(60, 'k');
  struct Case {
    std::string text;
    uint32_t link;
    std::string id;
  } cases[] = {
      {"link=224\ndevice_id=TVR-0042\n", 224, "TVR-0042"},
      {"device_id=A1\r\nlink=224\r\n", 224, "A1"},
      {"link=225\n", 225, ""},
      {"link=4294967295\n", 4294967295u, ""},
      {"", 0, ""},
      {"link=\ndevice_id=\n", 0, ""},
      {"link=abc\n", 0, ""},
      {"link=-224\n", 0, ""},
      {"link= 224\n", 0, ""},
      {"link=4294967296\n", 0, ""},
      {"link=99999999999999999999\n", 0, ""},
      {"link=224\nlink=1\n", 224, ""},                      // the first line of a name counts
      {"device_id=" + id60 + "\n", 0, id60.substr(0, 49)},  // cut to 49 bytes and the terminator
      {"device_id=bad\x01id\nlink=224\n", 224, ""},
      {"junk\nlink=224\nother=1\n", 224, ""},
      {std::string("link=224\ndevice_id=ab\0cd\n", 25), 0, ""},  // NUL bytes: garbage
      {"link=224\n" + std::string(5000, '#'), 0, ""},            // over 4 KB: garbage
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    env.WriteFile("dev/KEY1", c.text);
    HANDLE h = OpenKey();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Link(h), c.link);
    EXPECT_EQ(DeviceId(h), c.id);
    EXPECT_TRUE(CloseHandle(h));
    // The parser the device uses says the same of the text.
    ceplat::KeyDeviceInfo info = ceplat::ParseKeyDeviceText(c.text);
    EXPECT_EQ(info.link, c.link);
    EXPECT_EQ(info.deviceId.substr(0, 49), c.id);
  }
}

TEST(KeyDevice, AnOpenDeviceFollowsTheFile) {
  TestEnv env;
  env.WriteFile("dev/KEY1", "link=1\n");
  HANDLE h = OpenKey();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Link(h), 1u);
  env.WriteFile("dev/KEY1", "link=224\n");
  EXPECT_EQ(Link(h), 224u);
  EXPECT_TRUE(CloseHandle(h));
}

TEST(KeyDevice, RefusesOtherCodesShortBuffersAndClosedHandles) {
  TestEnv env;
  env.WriteFile("dev/KEY1", "link=224\ndevice_id=X\n");
  HANDLE h = OpenKey();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  uint32_t in = 0, out = 7;
  DWORD returned = 9;
  struct Case {
    DWORD code;
    void* in;
    DWORD inSize;
    void* out;
    DWORD outSize;
    DWORD error;
  } cases[] = {
      {0x223510, &in, 4, &out, 4, ERROR_NOT_SUPPORTED},
      {0, &in, 4, &out, 4, ERROR_NOT_SUPPORTED},
      {IOCTL_KEY_LINK_STATE, &in, 4, &out, 2, ERROR_INVALID_PARAMETER},
      {IOCTL_KEY_LINK_STATE, nullptr, 0, &out, 4, ERROR_INVALID_PARAMETER},
      {IOCTL_KEY_LINK_STATE, &in, 4, nullptr, 4, ERROR_INVALID_PARAMETER},
      {IOCTL_KEY_DEVICE_ID, &in, 4, nullptr, 4, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    SetLastError(0);
    EXPECT_FALSE(DeviceIoControl(h, c.code, c.in, c.inSize, c.out, c.outSize, &returned, nullptr));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(out, 7u);
  }
  EXPECT_TRUE(CloseHandle(h));
  SetLastError(0);
  EXPECT_FALSE(DeviceIoControl(h, IOCTL_KEY_LINK_STATE, &in, 4, &out, 4, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(CloseHandle(h));
  // Names that only look like the device are not it.
  for (const char16_t* name : {u"KEY1", u"KEY2:", u"KEY1:x", u"KEY10:"}) {
    EXPECT_EQ(CreateFileW(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  }
  HANDLE lower = CreateFileW(u"key1:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(lower, INVALID_HANDLE_VALUE);
  CloseHandle(lower);
}

}  // namespace
