// Device paths, files, atomic replace, moves and folder listings.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "ceplat/FileIo.h"
#include "ceplat/System.h"
#include "ceplat/Text.h"
#include "tests/support/TestEnv.h"

namespace {

namespace fs = std::filesystem;

// Sorts the names because a directory iterator gives no fixed order, so a whole folder can be
// compared with a plain list. Folders are listed too, and a leftover temporary file would show up
// as an extra name.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Keeps the low 12 bits: the permissions plus set-id and sticky. A failed stat gives -1, which
// equals no real mode, so a missing file fails the comparison instead of passing by chance.
int ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

TEST(Paths, ResolveMatchesCaseAndKeepsSpelling) {
  TestEnv env;
  env.WriteFile("TABRIX/temp/x", "x");
  // Two names that differ only in letter case. Neither is spelled like the "dup" asked for below,
  // so byte order decides: 'U' (0x55) sorts before 'u' (0x75), and DUP wins whichever file was
  // created first.
  env.WriteFile("Dup/DUP", "");
  env.WriteFile("Dup/Dup", "");
  struct {
    std::u16string device;
    // Relative to the test root; env.Native() turns it into the full path that is compared.
    std::string native;
  } cases[] = {
      {u"\\tabrix\\temp\\x", "TABRIX/temp/x"},
      {u"\\TABRIX\\temp\\x", "TABRIX/temp/x"},
      {u"/Tabrix/TEMP/x", "TABRIX/temp/x"},
      {u"tabrix\\temp\\X", "TABRIX/temp/x"},                // relative: from the root too
      {u"\\tabrix\\temp\\NewFile", "TABRIX/temp/NewFile"},  // missing last: as spelled
      {u"\\tabrix\\New\\Deep", "TABRIX/New/Deep"},          // missing middle: as spelled
      {u"\\dup\\dup", "Dup/DUP"},                           // first match in byte order
      {u"\\UserData\\메모\\없음.bin", "UserData/메모/없음.bin"},
      {u"\\tabrix\\", "TABRIX"},  // a trailing separator names the folder
  };
  for (auto& c : cases) {
    std::string native;
    ASSERT_TRUE(ceplat::ResolvePath(c.device, native)) << ceplat::ToUtf8(c.device);
    EXPECT_EQ(native, env.Native(c.native)) << ceplat::ToUtf8(c.device);
  }
  // A lone separator names the root folder itself, and the result must equal env.root() exactly,
  // with nothing added behind it.
  std::string root;
  ASSERT_TRUE(ceplat::ResolvePath(u"\\", root));
  EXPECT_EQ(root, env.root());
}

TEST(Paths, RefusedNames) {
  TestEnv env;
  env.WriteFile("Data/x", "");
  // Refused are "." and ".." parts, empty parts, an embedded NUL and unpaired surrogates. The NUL
  // case needs its explicit length of 9, because a string built from the bare literal would stop
  // at "\Data\a" and be a valid name.
  const std::u16string refused[] = {
      u"\\Data\\..\\..\\etc\\x",
      u"..\\x",
      u"\\Data\\.\\x",
      u"\\Data\\\\x",
      u"\\\\Data",
      u"\\Data\\..",
      std::u16string(u"\\Data\\a\0b", 9),
      u"\\Data\\\xD800.txt",
      u"\\Data\\\xDC00",
  };
  for (const auto& p : refused) {
    // The preset text and the cleared error show that a refusal leaves the output string alone and
    // that the error code comes from this very call.
    std::string native = "unchanged";
    SetLastError(0);
    EXPECT_FALSE(ceplat::ResolvePath(p, native)) << ceplat::ToUtf8(p);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME) << ceplat::ToUtf8(p);
    EXPECT_EQ(native, "unchanged");
  }
  // A refused name cannot be opened either.
  EXPECT_EQ(ceplat::OpenFile(u"\\Data\\..\\..\\etc\\passwd", O_RDONLY), -1);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

TEST(Paths, PatternMatching) {
  struct {
    const char16_t* pattern;
    const char16_t* name;
    bool match;
  } cases[] = {
      {u"*.PC", u"1_2_3.pc", true},     {u"*.pc", u"1_2_3.pcx", false},
      {u"?_2_3.pc", u"1_2_3.PC", true}, {u"*", u"", true},
      {u"a*b*c", u"aXXbYYc", true},     {u"a*b*c", u"aXXbYY", false},
      {u"*.*", u"noext", true},         {u"???", u"ab", false},
      {u"메*", u"메모", true},
  };
  for (auto& c : cases) {
    EXPECT_EQ(ceplat::MatchPattern(c.pattern, c.name), c.match)
        << ceplat::ToUtf8(c.pattern) << " / " << ceplat::ToUtf8(c.name);
  }
}

// A missing folder in the middle of the path still gives ERROR_FILE_NOT_FOUND;
// ERROR_PATH_NOT_FOUND here stands for a plain file used as a folder. FILE with O_EXCL collides
// with the existing "file", since names are matched without regard to case.
TEST(Files, OpenSetsWindowsErrors) {
  TestEnv env;
  env.WriteFile("UserData/file", "data");
  struct {
    const char16_t* path;
    int flags;
    DWORD error;
  } cases[] = {
      {u"\\UserData\\메모\\없음.bin", O_RDONLY, ERROR_FILE_NOT_FOUND},
      {u"\\UserData\\file\\x", O_RDONLY, ERROR_PATH_NOT_FOUND},
      {u"\\UserData\\FILE", O_WRONLY | O_CREAT | O_EXCL, ERROR_FILE_EXISTS},
      {u"\\UserData", O_WRONLY, ERROR_ACCESS_DENIED},
  };
  for (auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(ceplat::OpenFile(c.path, c.flags), -1) << ceplat::ToUtf8(c.path);
    EXPECT_EQ(GetLastError(), c.error) << ceplat::ToUtf8(c.path);
  }
  int fd = ceplat::OpenFile(u"\\userdata\\File", O_RDONLY);
  ASSERT_GE(fd, 0);
  // The caller passed just O_RDONLY, so OpenFile itself adds close-on-exec; without it, programs
  // started later would inherit the descriptor.
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
  close(fd);
}

TEST(Files, AtomicReplaceKeepsModeAndLeavesNoTemp) {
  TestEnv env;
  env.WriteFile("UserData/store.dat", "old");
  chmod(env.Native("UserData/store.dat").c_str(), 0600);
  // The other spelling must hit the existing store.dat. If the name were taken literally, a second
  // file STORE.DAT would appear and the folder listing below would fail.
  ASSERT_TRUE(ceplat::AtomicReplaceData(u"\\userdata\\STORE.DAT", "new content", 11));
  EXPECT_EQ(env.ReadFile("UserData/store.dat"), "new content");
  EXPECT_EQ(ModeOf(env.Native("UserData/store.dat")), 0600);
  EXPECT_EQ(Entries(env.Native("UserData")), std::vector<std::string>{"store.dat"});

  // A new file gets the requested mode.
  ASSERT_TRUE(ceplat::AtomicReplaceData(u"\\UserData\\fresh", "", 0, 0640));
  // There is no old file whose mode could be kept, so the fourth argument decides. Zero bytes of
  // content still create the file.
  EXPECT_EQ(ModeOf(env.Native("UserData/fresh")), 0640);
}

TEST(Files, FailedAtomicReplaceLeavesOldFile) {
  TestEnv env;
  env.WriteFile("UserData/store.dat", "old");
  bool ok = ceplat::AtomicReplace(u"\\UserData\\store.dat", [](int fd) {
    // The writer's descriptor must not be store.dat itself: these four bytes are written before
    // the failure, yet the file still reads "old" afterwards.
    EXPECT_EQ(write(fd, "half", 4), 4);
    return false;  // the writer fails half-way
  });
  EXPECT_FALSE(ok);
  // A writer that returns false is reported as a write fault, whatever its own reason was.
  EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
  EXPECT_EQ(env.ReadFile("UserData/store.dat"), "old");
  EXPECT_EQ(Entries(env.Native("UserData")), std::vector<std::string>{"store.dat"});

  // A writer that throws is cleaned up the same way.
  EXPECT_THROW(ceplat::AtomicReplace(u"\\UserData\\store.dat", [](int) -> bool { throw std::runtime_error("x"); }),
               std::runtime_error);
  EXPECT_EQ(Entries(env.Native("UserData")), std::vector<std::string>{"store.dat"});

  // A folder in the way is not replaced.
  fs::create_directories(env.Native("UserData/dir"));
  EXPECT_FALSE(ceplat::AtomicReplaceData(u"\\UserData\\dir", "x", 1));
  EXPECT_TRUE(fs::is_directory(env.Native("UserData/dir")));
}

TEST(Files, MoveNeverReplaces) {
  TestEnv env;
  env.WriteFile("UserData/a", "A");
  env.WriteFile("UserData/b", "B");
  SetLastError(0);
  // The target "B" is matched to the existing "b", so a name that differs only in case counts as
  // taken. Both files keep their content.
  EXPECT_FALSE(MoveFileW(u"\\UserData\\a", u"\\UserData\\B"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(env.ReadFile("UserData/a"), "A");
  EXPECT_EQ(env.ReadFile("UserData/b"), "B");

  EXPECT_TRUE(MoveFileW(u"\\UserData\\a", u"\\UserData\\c"));
  EXPECT_EQ(env.ReadFile("UserData/c"), "A");
  EXPECT_EQ(GetFileAttributesW(u"\\UserData\\a"), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(MoveFileW(u"\\UserData\\a", u"\\UserData\\d"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Files, MoveToAnotherFileSystemFails) {
  TestEnv env;
  struct stat rootSt, shmSt;
  ASSERT_EQ(stat(env.root().c_str(), &rootSt), 0);
  // The test needs a writable folder on a device other than the root's; comparing st_dev shows
  // whether /dev/shm is one.
  if (stat("/dev/shm", &shmSt) != 0 || shmSt.st_dev == rootSt.st_dev || access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second writable file system";
  }
  // A writable array and not a literal pointer, because mkdtemp puts the real name in place of the
  // X letters.
  char tmpl[] = "/dev/shm/tovira-move-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  // Device paths cannot climb out of the root, so a link inside it is what leads the move onto the
  // other file system.
  fs::create_symlink(tmpl, env.Native("Other"));
  env.WriteFile("a", "A");
  EXPECT_FALSE(MoveFileW(u"\\a", u"\\Other\\a"));
  // The move does not fall back to copy and delete: the source stays and nothing appears on the
  // other side.
  EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
  EXPECT_EQ(env.ReadFile("a"), "A");
  EXPECT_FALSE(fs::exists(std::string(tmpl) + "/a"));
  fs::remove_all(tmpl);
}

TEST(Files, CopyDeleteAndFolders) {
  TestEnv env;
  env.WriteFile("UserData/a", "A");
  env.WriteFile("UserData/b", "B");
  // The third argument is "fail if it exists": TRUE keeps the old b, FALSE below overwrites it.
  EXPECT_FALSE(CopyFileW(u"\\UserData\\a", u"\\UserData\\b", TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(env.ReadFile("UserData/b"), "B");
  EXPECT_TRUE(CopyFileW(u"\\UserData\\a", u"\\UserData\\b", FALSE));
  EXPECT_EQ(env.ReadFile("UserData/b"), "A");
  EXPECT_TRUE(CopyFileW(u"\\UserData\\a", u"\\UserData\\new", TRUE));
  EXPECT_EQ(env.ReadFile("UserData/new"), "A");

  EXPECT_TRUE(CreateDirectoryW(u"\\UserData\\Sub", nullptr));
  EXPECT_FALSE(CreateDirectoryW(u"\\userdata\\sub", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // One call makes one level, so a missing parent is an error; the next two calls build the same
  // path step by step.
  EXPECT_FALSE(CreateDirectoryW(u"\\UserData\\Missing\\Deep", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_TRUE(CreateDirectoryW(u"\\UserData\\Missing", nullptr));
  EXPECT_TRUE(CreateDirectoryW(u"\\UserData\\missing\\Deep", nullptr));
  EXPECT_TRUE(fs::is_directory(env.Native("UserData/Missing/Deep")));

  EXPECT_EQ(GetFileAttributesW(u"\\UserData\\Sub"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesW(u"\\UserData\\A"), FILE_ATTRIBUTE_NORMAL);
  EXPECT_FALSE(RemoveDirectoryW(u"\\UserData\\Missing"));  // not empty
  EXPECT_TRUE(RemoveDirectoryW(u"\\UserData\\Sub"));
  EXPECT_FALSE(DeleteFileW(u"\\UserData\\Missing"));  // a folder
  EXPECT_TRUE(DeleteFileW(u"\\UserData\\A"));
  EXPECT_FALSE(DeleteFileW(u"\\UserData\\a"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Files, FolderListing) {
  TestEnv env;
  for (const char* name : {"b.PC", "1_2_3.pc", "a.txt", "Z.pc", "메모.pc"})
    env.WriteFile(std::string("TABRIX/") + name, "12");
  fs::create_directories(env.Native("TABRIX/dir.pc"));

  WIN32_FIND_DATAW data{};
  HANDLE h = FindFirstFileW(u"\\tabrix\\*.PC", &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::vector<std::u16string> names{data.cFileName};
  std::vector<DWORD> attrs{data.dwFileAttributes};
  // FindFirstFileW has already delivered the first entry, which is why both lists start with one
  // element before this loop.
  while (FindNextFileW(h, &data)) {
    names.push_back(data.cFileName);
    attrs.push_back(data.dwFileAttributes);
  }
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  // Byte order of the names: '1', 'Z', 'b', 'd', then the Hangul name, whose UTF-8 bytes lie above
  // ASCII. a.txt is filtered out, and dir.pc lands at index 3, used on the next line.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"1_2_3.pc", u"Z.pc", u"b.PC", u"dir.pc", u"메모.pc"}));
  EXPECT_EQ(attrs[3], FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_TRUE(FindClose(h));
  // A closed handle is refused, never followed.
  EXPECT_FALSE(FindNextFileW(h, &data));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(FindClose(h));

  h = FindFirstFileW(u"\\TABRIX\\*", &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Starts at 1 for the entry from FindFirstFileW and grows after each successful step: five files
  // and one folder make 6.
  int count = 1;
  do {
    EXPECT_NE(std::u16string(data.cFileName), u".");
    EXPECT_NE(std::u16string(data.cFileName), u"..");
  } while (FindNextFileW(h, &data) && ++count);
  EXPECT_EQ(count, 6);
  FindClose(h);

  // Three failures that must stay distinct: a folder without a match, a folder that does not
  // exist, and a refused name.
  EXPECT_EQ(FindFirstFileW(u"\\TABRIX\\*.none", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FindFirstFileW(u"\\Nothing\\*", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(FindFirstFileW(u"\\TABRIX\\..\\*", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

TEST(Files, FreeSpaceAndMemoryStatus) {
  TestEnv env;
  ULARGE_INTEGER avail{}, total{}, free{};
  // The path does not exist yet, so free space can be asked for before the folders are made.
  ASSERT_TRUE(GetDiskFreeSpaceExW(u"\\UserData\\not\\yet\\there.bin", &avail, &total, &free));
  EXPECT_GT(total.QuadPart, 0u);
  ceplat::SetFreeSpaceForTest(12345);
  ASSERT_TRUE(GetDiskFreeSpaceExW(u"\\", &avail, &total, &free));
  EXPECT_EQ(avail.QuadPart, 12345u);
  EXPECT_EQ(free.QuadPart, 12345u);
  ceplat::SetFreeSpaceForTest(-1);
  EXPECT_FALSE(GetDiskFreeSpaceExW(u"\\..", &avail, nullptr, nullptr));

  MEMORYSTATUS ms{};
  GlobalMemoryStatus(&ms);
  EXPECT_EQ(ms.dwLength, sizeof(MEMORYSTATUS));
  EXPECT_GT(ms.dwTotalPhys, 0u);
  EXPECT_LE(ms.dwAvailPhys, ms.dwTotalPhys);
  // The first number is forced into dwAvailPhys and the second into dwAvailVirtual; passing -1 for
  // both below returns to real values.
  ceplat::SetMemoryStatusForTest(3670016, 2097152);
  GlobalMemoryStatus(&ms);
  EXPECT_EQ(ms.dwAvailPhys, 3670016u);
  EXPECT_EQ(ms.dwAvailVirtual, 2097152u);
  ceplat::SetMemoryStatusForTest(-1, -1);
  GlobalMemoryStatus(&ms);
  EXPECT_NE(ms.dwAvailPhys, 3670016u);
}

}  // namespace
