// Handle numbers of published windows: this process's own, another program's (the
// fake launcher as that program), and numbers that name no window of this user.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "ceplat/ceplat.h"
#include "tests/support/TestConsole.h"
#include "tests/support/TestEnv.h"

namespace {

constexpr UINT kConnect = WM_USER + 6;

LRESULT PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_USER + 1) return static_cast<LRESULT>(wParam * 2);
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND MakeWindow(const char16_t* title) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = u"HandleNumberTest";
    registered = RegisterClassW(&wc) != 0;
  }
  return CreateWindowExW(0, u"HandleNumberTest", title, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

// Starts the fake launcher and reads its handle number.
long long StartLauncher(ChildProcess& child) {
  std::string line;
  if (!child.ReadLine(&line) || line.rfind("ready ", 0) != 0) return 0;
  return std::atoll(line.c_str() + 6);
}

TEST(HandleNumbers, OwnWindowsHaveDistinctNumbersWhilePublished) {
  TestEnv env;
  HWND a = MakeWindow(u"A");
  HWND b = MakeWindow(u"B");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(ceplat::PublishedHandleNumber(a), 0);
  ASSERT_TRUE(ceplat::PublishWindow(a));
  ASSERT_TRUE(ceplat::PublishWindow(b));
  const long long na = ceplat::PublishedHandleNumber(a);
  const long long nb = ceplat::PublishedHandleNumber(b);
  EXPECT_GT(na, 0);
  EXPECT_GT(nb, 0);
  EXPECT_NE(na, nb);
  // Publishing again (a new title) keeps the number.
  SetWindowTextW(a, u"A2");
  ASSERT_TRUE(ceplat::PublishWindow(a));
  EXPECT_EQ(ceplat::PublishedHandleNumber(a), na);
  EXPECT_EQ(ceplat::WindowFromHandleNumber(na), a);
  EXPECT_EQ(SendMessageW(ceplat::WindowFromHandleNumber(nb), WM_USER + 1, 21, 0), 42);
  DestroyWindow(a);
  EXPECT_EQ(ceplat::WindowFromHandleNumber(na), nullptr);
  EXPECT_EQ(ceplat::PublishedHandleNumber(a), 0);
  DestroyWindow(b);
}

TEST(HandleNumbers, AnotherProgramsWindowIsReachedByItsNumber) {
  TestEnv env;
  ChildProcess child({TOVIRA_TESTBIN_DIR "/tovira-fakelauncher"});
  const long long number = StartLauncher(child);
  ASSERT_GT(number, 0);
  // The number the launcher handed over in its file is the one it printed.
  std::ifstream in(env.Native("tabrix/temp/launcher_handle"));
  long long inFile = 0;
  in >> inFile;
  EXPECT_EQ(inFile, number);
  struct stat st {};
  ASSERT_EQ(stat(env.Native("tabrix/temp/launcher_handle").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  HWND remote = ceplat::WindowFromHandleNumber(number);
  ASSERT_NE(remote, nullptr);
  EXPECT_EQ(ceplat::WindowFromHandleNumber(number), remote);  // the same handle again
  EXPECT_EQ(SendMessageW(remote, kConnect, 7, 9), 1);
  std::string line;
  ASSERT_TRUE(child.ReadLine(&line));
  EXPECT_EQ(line, "connect 7 9");
  EXPECT_TRUE(PostMessageW(remote, kConnect, 1, 2));
  ASSERT_TRUE(child.ReadLine(&line));
  EXPECT_EQ(line, "connect 1 2");

  // A window of this process gets a number of its own.
  HWND own = MakeWindow(u"Own");
  ASSERT_TRUE(ceplat::PublishWindow(own));
  EXPECT_NE(ceplat::PublishedHandleNumber(own), number);
  DestroyWindow(own);

  // Once the launcher is gone its number names nothing.
  child.Signal(SIGKILL);
  child.Wait();
  EXPECT_EQ(ceplat::WindowFromHandleNumber(number), nullptr);
}

TEST(HandleNumbers, NumbersOfNobodyAndOfOtherUsersNameNoWindow) {
  TestEnv env;
  ChildProcess child({TOVIRA_TESTBIN_DIR "/tovira-fakelauncher"});
  const long long number = StartLauncher(child);
  ASSERT_GT(number, 0);
  for (long long n : {0LL, -1LL, -number, number + 1, 1LL, 999999999999LL}) {
    EXPECT_EQ(ceplat::WindowFromHandleNumber(n), nullptr) << n;
  }
  if (geteuid() != 0) GTEST_SKIP() << "giving an entry to another user needs root";
  // An entry of another user naming the launcher's live socket under a number of
  // its own is never taken.
  const std::string entry = env.runtime() + "/" + std::to_string(child.pid()) + "-1.win";
  std::ifstream in(entry);
  std::stringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  ASSERT_NE(s.find("handle " + std::to_string(number) + "\n"), std::string::npos) << s;
  s.replace(s.find("handle "), std::string::npos, "handle 4242\n");
  const std::string forged = env.runtime() + "/0-forged.win";
  std::ofstream(forged) << s;
  ASSERT_EQ(chown(forged.c_str(), 65534, 65534), 0);
  EXPECT_EQ(ceplat::WindowFromHandleNumber(4242), nullptr);
  ASSERT_EQ(chown(forged.c_str(), 0, 0), 0);
  EXPECT_NE(ceplat::WindowFromHandleNumber(4242), nullptr);  // the same entry of ours is taken
}

}  // namespace
