// The file-backed registry.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "ceplat/Registry.h"
#include "ceplat/Text.h"
#include "tests/support/TestConsole.h"
#include "tests/support/TestEnv.h"

namespace {

// The path lies under the TestEnv root. The hive and the parent keys are folders, and the last key
// name becomes the file Orvane.reg, with one NAME=type:data line per value.
const char* kKeyFile = "registry/HKEY_LOCAL_MACHINE/SOFTWARE/KDV/Orvane.reg";

// Hands back the value and puts the status in *result. The value stays 0 when the query fails, so
// a caller that must tell a missing value from a stored 0 has to look at *result. Type and size
// are checked only on success.
DWORD QueryDword(HKEY key, const char16_t* name, LONG* result) {
  DWORD value = 0, type = REG_NONE, size = sizeof value;
  *result = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  if (*result == ERROR_SUCCESS) {
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(size, 4u);
  }
  return value;
}

TEST(Registry, ReadsValuesAndSkipsBadLines) {
  TestEnv env;
  TestConsole console;
  // 5008 bytes with its name and type, well formed apart from its length; the query for LONG below
  // must still miss.
  std::string longLine = "LONG=sz:" + std::string(5000, 'x');
  // The five bad lines sit between good ones, so finding GPS_BAUD_TYPE and SERVER_HOST proves that
  // reading goes on after a bad line. GPS_Z has nine hex digits and does not fit 32 bits. Both LF
  // and CRLF endings occur, and neither may end up in a value.
  env.WriteFile(kKeyFile,
                "GPS_PORT_TYPE=dword:0x00000005\n"
                "no equals sign\n"
                "GPS_X=qword:0x1\n"
                "GPS_Y=dword:0xZZ\n"
                "GPS_Z=dword:0x123456789\n" +
                    longLine +
                    "\r\n"
                    "GPS_BAUD_TYPE=dword:0x000012C0\r\n"
                    "SERVER_HOST=sz:map.example 한\n");
  HKEY key = nullptr;
  // The key path is given in lower case while the folders and the file are not: lookup ignores
  // case.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software\\kdv\\orvane", 0, KEY_READ, &key), ERROR_SUCCESS);
  LONG r;
  EXPECT_EQ(QueryDword(key, u"GPS_PORT_TYPE", &r), 5u);
  EXPECT_EQ(r, ERROR_SUCCESS);
  EXPECT_EQ(QueryDword(key, u"gps_baud_type", &r), 4800u);
  EXPECT_EQ(r, ERROR_SUCCESS);
  // A skipped line reads as if it were absent, the same as GPS_PORT_MODE, which was never written.
  // An empty name matches nothing either.
  for (const char16_t* missing : {u"GPS_PORT_MODE", u"GPS_X", u"GPS_Y", u"GPS_Z", u"LONG", u""}) {
    QueryDword(key, missing, &r);
    EXPECT_EQ(r, ERROR_FILE_NOT_FOUND) << ceplat::ToUtf8(missing);
  }
  EXPECT_TRUE(console.WaitForPart(u"[registry]"));
  // One report for each of the five bad lines: no equals sign, qword, 0xZZ, nine digits, too long.
  EXPECT_TRUE(console.WaitForCount(5));

  // Text: the size first, too small a buffer, then the value.
  DWORD type = 0, size = 0;
  // A null data pointer asks for type and size only and succeeds.
  ASSERT_EQ(RegQueryValueExW(key, u"Server_Host", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  std::u16string expected = u"map.example 한";
  // The size counts bytes and includes the terminator: 13 UTF-16 units plus one, times 2, is 28.
  EXPECT_EQ(size, (expected.size() + 1) * 2);
  char16_t text[32];
  // Room for two UTF-16 units only. The failed call still writes the needed 28 back into the size,
  // so a caller can allocate and retry.
  DWORD small = 4;
  EXPECT_EQ(RegQueryValueExW(key, u"SERVER_HOST", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &small),
            ERROR_MORE_DATA);
  EXPECT_EQ(small, size);
  // The size is both input and output, so it is set to the full capacity of 64 bytes again before
  // the call.
  size = sizeof text;
  ASSERT_EQ(RegQueryValueExW(key, u"SERVER_HOST", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(text), expected);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST(Registry, SetRewritesAtomicallyKeepingOtherLines) {
  TestEnv env;
  env.WriteFile(kKeyFile,
                "GPS_PORT_TYPE=dword:0x00000005\n"
                "a bad line stays\n"
                "GPS_BAUD_TYPE=dword:0x000012C0\n");
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\KDV\\Orvane", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  DWORD baud = 9600;
  // The match ignores case, but the rewritten line takes the caller's spelling, so GPS_BAUD_TYPE
  // turns into gps_baud_type in the file.
  ASSERT_EQ(RegSetValueExW(key, u"gps_baud_type", 0, REG_DWORD, reinterpret_cast<BYTE*>(&baud), 4), ERROR_SUCCESS);
  const char16_t mode[] = u"USB";
  // sizeof mode is 8 bytes and counts the terminator, which must not reach the file.
  ASSERT_EQ(RegSetValueExW(key, u"GPS_PORT_MODE", 0, REG_SZ, reinterpret_cast<const BYTE*>(mode), sizeof mode),
            ERROR_SUCCESS);
  // A changed value keeps its place, a new one goes to the end, and the unreadable line is copied
  // as it is. 9600 is written as 0x00002580.
  EXPECT_EQ(env.ReadFile(kKeyFile),
            "GPS_PORT_TYPE=dword:0x00000005\n"
            "a bad line stays\n"
            "gps_baud_type=dword:0x00002580\n"
            "GPS_PORT_MODE=sz:USB\n");
  std::vector<std::string> files;
  for (auto& e : std::filesystem::directory_iterator(env.Native("registry/HKEY_LOCAL_MACHINE/SOFTWARE/KDV"))) {
    files.push_back(e.path().filename().string());
  }
  EXPECT_EQ(files, std::vector<std::string>{"Orvane.reg"});  // no temporary left

  // Values that would break the line format are refused, the file untouched.
  const char16_t broken[] = u"two\nlines";
  // A newline in the data would split the value over two lines.
  EXPECT_EQ(RegSetValueExW(key, u"X", 0, REG_SZ, reinterpret_cast<const BYTE*>(broken), sizeof broken),
            ERROR_INVALID_PARAMETER);
  // An equals sign in the name would move the point where the line is split into name and data.
  EXPECT_EQ(RegSetValueExW(key, u"A=B", 0, REG_DWORD, reinterpret_cast<BYTE*>(&baud), 4), ERROR_INVALID_PARAMETER);
  // A REG_DWORD must be exactly four bytes; two are refused.
  EXPECT_EQ(RegSetValueExW(key, u"X", 0, REG_DWORD, reinterpret_cast<BYTE*>(&baud), 2), ERROR_INVALID_PARAMETER);

  EXPECT_EQ(RegDeleteValueW(key, u"GPS_PORT_TYPE"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(key, u"GPS_PORT_TYPE"), ERROR_FILE_NOT_FOUND);
  // Neither X nor A=B appears, so the refused calls above wrote nothing, and the deletion took out
  // only its own line.
  EXPECT_EQ(env.ReadFile(kKeyFile),
            "a bad line stays\n"
            "gps_baud_type=dword:0x00002580\n"
            "GPS_PORT_MODE=sz:USB\n");
  RegCloseKey(key);
}

TEST(Registry, KeysAndHandles) {
  TestEnv env;
  HKEY key = nullptr;
  // Opening never creates a key; only RegCreateKeyExW does.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Tovira", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Tovira", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  // The file exists as soon as the key is created, before it holds a value.
  EXPECT_TRUE(std::filesystem::is_regular_file(env.Native("registry/HKEY_CURRENT_USER/Software/Tovira.reg")));
  LONG r;
  QueryDword(key, u"CLOCK", &r);
  EXPECT_EQ(r, ERROR_FILE_NOT_FOUND);

  HKEY again = nullptr;
  // The other spelling must find the same key and report it as existing, not make a second file
  // beside the first.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\tovira", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &again,
                            &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  // Opening a parent key (a folder) and a subkey relative to it.
  HKEY parent = nullptr, child = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"software", 0, KEY_READ, &parent), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExW(parent, u"TOVIRA", 0, KEY_READ, &child), ERROR_SUCCESS);
  DWORD one = 1;
  ASSERT_EQ(RegSetValueExW(again, u"CLOCK", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_SUCCESS);
  // The value was written through another handle after child was opened, so a handle must not
  // answer from a copy taken at opening.
  EXPECT_EQ(QueryDword(child, u"clock", &r), 1u);

  // Each open gave a handle to be closed once. The parent goes before the child, whose handle must
  // stay valid.
  for (HKEY k : {key, again, parent, child}) EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
  // Stale handles are refused.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  QueryDword(key, u"CLOCK", &r);
  EXPECT_EQ(r, ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegSetValueExW(key, u"CLOCK", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_INVALID_HANDLE);
  // Key names that leave the registry are refused.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"..\\..\\etc", 0, KEY_READ, &key), ERROR_INVALID_NAME);
  // This path starts inside the hive and leaves it only at the second step up: depth 1, 0, then
  // -1. Looking at the first component alone would not catch it.
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"a\\..\\..\\b", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_INVALID_NAME);
}

}  // namespace
