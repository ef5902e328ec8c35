// Command-line and environment settings, the runtime folder and the library loader.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ceplat/FileIo.h"
#include "ceplat/System.h"
#include "ceplat/Text.h"
#include "tests/support/TestEnv.h"

namespace {

namespace fs = std::filesystem;

// argv for ParseArgs: writable copies, terminated by a null pointer.
struct Args {
  // The pointers are taken after the move into `store`, so they refer to the strings this object
  // keeps. Copying an Args would leave the copy's `ptrs` aimed at the first object's strings.
  explicit Args(std::vector<std::string> a) : store(std::move(a)) {
    for (auto& s : store) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
    argc = static_cast<int>(store.size());
  }
  // ParseArgs takes argc by reference and closes the gaps in the array, so the first argc pointers
  // are what it left over.
  std::vector<std::string> Left() const { return std::vector<std::string>(ptrs.begin(), ptrs.begin() + argc); }
  std::vector<std::string> store;
  std::vector<char*> ptrs;
  int argc;
};

// Covers both spellings, "--root value" and "--screen=value", mixed with plain arguments. Six
// entries go in; the two options use up three of them, and the program name and two plain
// arguments stay in order.
TEST(Settings, ParseArgsTakesItsOptionsOut) {
  TestEnv env;
  // With no inherited value, the size read back below can only come from the option.
  unsetenv("TOVIRA_SCREEN");
  Args a({"prog", "--root", "/opt/device", "first", "--screen=1024x600", "second"});
  ASSERT_TRUE(ceplat::ParseArgs(a.argc, a.ptrs.data()));
  EXPECT_EQ(a.Left(), (std::vector<std::string>{"prog", "first", "second"}));
  // The shortened array must still end in a null pointer at the new argc, as argv does.
  EXPECT_EQ(a.ptrs[a.argc], nullptr);
  EXPECT_EQ(ceplat::DeviceRoot(), "/opt/device");
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 600);

  // Options win over the environment; the environment fills in the rest.
  setenv("TOVIRA_ROOT", "/env/root", 1);
  // Both variables are set but only --root is on the command line, so the root must come from the
  // option and the size from the environment.
  setenv("TOVIRA_SCREEN", "320x240", 1);
  Args b({"prog", "--root=/opt/other"});
  ASSERT_TRUE(ceplat::ParseArgs(b.argc, b.ptrs.data()));
  EXPECT_EQ(b.argc, 1);
  EXPECT_EQ(ceplat::DeviceRoot(), "/opt/other");
  EXPECT_EQ(ceplat::ScreenWidth(), 320);
  EXPECT_EQ(ceplat::ScreenHeight(), 240);
  // Neither source names a runtime folder here, so the one belonging to the test environment must
  // still be in use.
  EXPECT_EQ(ceplat::RuntimeDir(), env.runtime());
  // The variable belongs to the whole process and would otherwise feed later ParseArgs calls.
  unsetenv("TOVIRA_SCREEN");
}

TEST(Settings, MalformedValuesAreRefused) {
  TestEnv env;
  unsetenv("TOVIRA_SCREEN");
  // In order: a zero width, a missing height, text after the height, a negative width, a width
  // that is too large, --root with nothing after it, and --root with an empty value.
  const std::vector<std::string> bad[] = {
      {"prog", "--screen", "0x480"}, {"prog", "--screen", "800"},  {"prog", "--screen=800x480x"},
      {"prog", "--screen=-800x480"}, {"prog", "--screen=99999x1"}, {"prog", "--root"},
      {"prog", "--root="},
  };
  // Each case gets a fresh Args because ParseArgs edits the array and the count.
  for (const auto& args : bad) {
    Args a(args);
    EXPECT_FALSE(ceplat::ParseArgs(a.argc, a.ptrs.data())) << args.back();
  }
  // A bad value is refused from the environment too, even when the command line holds no options.
  setenv("TOVIRA_SCREEN", "wide", 1);
  Args a({"prog"});
  EXPECT_FALSE(ceplat::ParseArgs(a.argc, a.ptrs.data()));
  unsetenv("TOVIRA_SCREEN");
}

TEST(Settings, RuntimeFolderMustBePrivate) {
  TestEnv env;
  std::string dir = env.runtime() + "/sub";
  ceplat::SetRuntimeDir(dir);
  ASSERT_TRUE(ceplat::EnsureRuntimeDir());  // created when missing
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  // The mask 07777 keeps the set-id and sticky bits in the comparison, so the mode must be exactly
  // 0700.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_TRUE(ceplat::EnsureRuntimeDir());

  // Two degrees of openness are tried: full access for everybody, then only read and search for
  // the group. Either one is enough for a refusal.
  chmod(dir.c_str(), 0777);
  EXPECT_FALSE(ceplat::EnsureRuntimeDir());
  chmod(dir.c_str(), 0750);
  EXPECT_FALSE(ceplat::EnsureRuntimeDir());
  // The folder is made acceptable again so that the symlink case below can fail only because of
  // the link.
  chmod(dir.c_str(), 0700);

  std::string link = env.runtime() + "/link";
  fs::create_directory_symlink(dir, link);
  ceplat::SetRuntimeDir(link);
  EXPECT_FALSE(ceplat::EnsureRuntimeDir());

  // Giving a folder to another user needs root, so this case runs only then. The mode is 0700,
  // which leaves the owner as the sole reason for refusal.
  if (geteuid() == 0) {
    std::string foreign = env.runtime() + "/foreign";
    mkdir(foreign.c_str(), 0700);
    ASSERT_EQ(chown(foreign.c_str(), 12345, 12345), 0);
    ceplat::SetRuntimeDir(foreign);
    EXPECT_FALSE(ceplat::EnsureRuntimeDir());
  }
}

// A plain C library (zlib) placed in the device tree under another spelling.
class Loader : public testing::Test {
 protected:
  // The system's zlib, found before any copy of it is loaded into this process.
  static std::string SystemZlib() {
    // The lookup runs once per process and its result is kept. The loader searches for the bare
    // name, and the link map then gives the full path. The path is copied into `p` before dlclose,
    // because the map may go away with the library. Any failed step gives an empty string.
    static const std::string path = [] {
      void* z = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
      link_map* lm = nullptr;
      std::string p = (z && dlinfo(z, RTLD_DI_LINKMAP, &lm) == 0 && lm) ? lm->l_name : "";
      if (z) dlclose(z);
      return p;
    }();
    return path;
  }
  // Skipping in SetUp also skips the test body. The copy has mixed case and a ".so" ending, so the
  // tests can ask for it by a different spelling.
  void SetUp() override {
    std::string lib = SystemZlib();
    if (lib.empty()) GTEST_SKIP() << "zlib is not installed";
    fs::create_directories(env.Native("Tovira"));
    fs::copy_file(lib, env.Native("Tovira/libLoadMe.so"));
  }
  TestEnv env;
};

TEST_F(Loader, LoadFindFreeBalance) {
  // The count is compared with its starting value, so the test needs no assumption about what is
  // already open.
  int before = ceplat::OpenLibraryCount();
  // The request differs from the file in letter case as well as in the extension.
  HMODULE h = LoadLibraryW(u"\\tovira\\LIBLOADME.DLL");  // ".dll" names the ".so"
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(ceplat::OpenLibraryCount(), before + 1);
  EXPECT_NE(GetProcAddressW(h, u"zlibVersion"), nullptr);
  EXPECT_EQ(GetProcAddressW(h, u"NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

  char16_t name[MAX_PATH];
  DWORD n = GetModuleFileNameW(h, name, MAX_PATH);
  ASSERT_GT(n, 0u);
  // The name reported is the spelling on disk, not the one passed to LoadLibraryW.
  EXPECT_EQ(std::u16string(name, n), u"\\Tovira\\libLoadMe.so");
  // The path has 20 characters, so a capacity of 5 must fail rather than return a shortened name.
  EXPECT_EQ(GetModuleFileNameW(h, name, 5), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_EQ(ceplat::OpenLibraryCount(), before);
  // A freed handle is refused, never followed.
  EXPECT_FALSE(FreeLibrary(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetProcAddressW(h, u"zlibVersion"), nullptr);
  EXPECT_EQ(ceplat::OpenLibraryCount(), before);
}

TEST_F(Loader, FailuresReportModuleNotFound) {
  // A file that does not exist, a path that climbs above the device root, and a folder. All three
  // must give the same error.
  const char16_t* missing[] = {u"\\Tovira\\Missing.dll", u"\\Tovira\\..\\..\\lib\\libc.so.6", u"\\Tovira"};
  for (const char16_t* path : missing) {
    // Clearing the error first keeps a code from the previous round from satisfying the check.
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(path), nullptr) << ceplat::ToUtf8(path);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND) << ceplat::ToUtf8(path);
  }
  // This is an absolute zero, so it also relies on earlier tests in the process having freed what
  // they loaded.
  EXPECT_EQ(ceplat::OpenLibraryCount(), 0);
}

TEST(Settings, ProgramFileNameInDeviceForm) {
  TestEnv env;
  char exe[PATH_MAX];
  ASSERT_NE(realpath("/proc/self/exe", exe), nullptr);
  fs::path program(exe);
  char16_t name[MAX_PATH];

  // Outside the device root: the native path.
  DWORD n = GetModuleFileNameW(nullptr, name, MAX_PATH);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(ceplat::ToUtf8(std::u16string(name, n)), program.string());

  // Under it: "\\<folder>\\<program>".
  ceplat::SetDeviceRoot(program.parent_path().parent_path().string());
  n = GetModuleFileNameW(nullptr, name, MAX_PATH);
  EXPECT_EQ(ceplat::ToUtf8(std::u16string(name, n)),
            "\\" + program.parent_path().filename().string() + "\\" + program.filename().string());
  // ProgramDir stays a native path even when the program lies under the device root.
  EXPECT_EQ(ceplat::ProgramDir(), program.parent_path().string());
}

}  // namespace
