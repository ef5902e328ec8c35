// The debug console path: ConsoleSend, the in-process test console and the
// DebugConsole program.
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ceplat/ceplat.h"
#include "tests/support/TestConsole.h"
#include "tests/support/TestEnv.h"

namespace {

int Wmsend(const std::string& args, std::string* output) {
  return RunProgram(
      std::string("'" TOVIRA_TESTBIN_DIR "/wmsend' --class _DEBUG_CONSOLE_CLASS ") + "--title 'Debug Console' " + args,
      output);
}

// Data that reaches a console and the text it takes from it.
struct TerminatorCase {
  const char* name;
  const char* hex;
  std::u16string text;
};
const TerminatorCase kTerminatorCases[] = {
    {"terminated", "410042000000", u"AB"},   {"no terminator", "41004200", u"AB"},
    {"odd byte count", "4100420043", u"AB"}, {"stops at the first terminator", "410000004200", u"A"},
    {"single odd byte", "41", u""},          {"Hangul", "5CD5000000", u"\uD55C"},
};

// Waits (bounded) for the DebugConsole started by the test to publish its window.
bool WaitForConsoleWindow() {
  for (int i = 0; i < 500; ++i) {
    if (FindWindowW(u"_DEBUG_CONSOLE_CLASS", u"Debug Console")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

// Without a console nothing is sent: windows that match only the class or only
// the title get nothing.
TEST(ConsoleSend, NoConsoleSendsNothing) {
  TestEnv env;
  TestWindow sameClass(u"_DEBUG_CONSOLE_CLASS", u"Debug Console 2");
  TestWindow sameTitle(u"DebugConsoleClass", u"Debug Console");
  EXPECT_FALSE(ceplat::ConsoleSend(u"lost\n"));
  // A message that does arrive shows the windows were reachable all along.
  std::string out;
  ASSERT_EQ(RunProgram("'" TOVIRA_TESTBIN_DIR "/wmsend' --title 'Debug Console 2' 0x400", &out), 0) << out;
  ASSERT_TRUE(sameClass.WaitForCount(1));
  auto got = sameClass.Snapshot();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, WM_USER + 0u);
  EXPECT_TRUE(sameTitle.Snapshot().empty());
}

TEST(TestConsole, TakesTextsFromThisProcessAndOthers) {
  TestEnv env;
  TestConsole console;
  const std::u16string text = u"[p3.500M v2.000M] 한글 \u00e9 text\n";
  EXPECT_TRUE(ceplat::ConsoleSend(text.c_str()));
  ASSERT_TRUE(console.WaitFor(text));

  for (const auto& c : kTerminatorCases) {
    SCOPED_TRACE(c.name);
    console.Clear();
    std::string out;
    ASSERT_EQ(Wmsend(std::string("--copydata 0 --data-hex ") + c.hex, &out), 0) << out;
    EXPECT_EQ(out, "result 1\n");
    ASSERT_TRUE(console.WaitForCount(1));
    EXPECT_EQ(console.Texts(), std::vector<std::u16string>{c.text});
  }
}

// A console that stops answering delays the sender by the bound only; the text
// is dropped, and once the console answers again texts arrive as before.
TEST(TestConsole, SilentConsoleDropsTheTextAfterTheBound) {
  TestEnv env;
  TestConsole console;
  console.Hang();
  // Another program sending at the same time is bounded the same way.
  int remoteExit = -1;
  std::string remoteOut;
  std::thread remote([&] { remoteExit = Wmsend("--copydata 0 --data-text 'remote while silent'", &remoteOut); });
  EXPECT_FALSE(ceplat::ConsoleSend(u"while silent\n"));
  remote.join();
  EXPECT_EQ(remoteExit, 1) << remoteOut;
  console.Resume();
  EXPECT_TRUE(ceplat::ConsoleSend(u"after\n"));
  ASSERT_TRUE(console.WaitFor(u"after\n"));
  // The text whose sender gave up is never taken. The other program's record may
  // still be taken when the console resumes inside the endpoint's own delivery
  // bound (its process may start late under load), but only ahead of "after".
  std::vector<std::u16string> texts = console.Texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), u"after\n");
  texts.pop_back();
  for (const auto& t : texts) EXPECT_EQ(t, u"remote while silent");
}

// The console is looked up through a kept scan of the runtime folder: a console that
// starts after lines went unsent is found, and one killed without removing its entry
// is given up at the first send that fails, so that the next console is found.
TEST(ConsoleSend, ConsoleStartedAfterTheFirstLinesIsFound) {
  TestEnv env;
  const auto waitRunning = [] {
    for (int i = 0; i < 500; ++i) {
      if (ceplat::ConsoleRunning()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  };
  // The runtime folder settles first, so that the scan without a console is kept.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_FALSE(ceplat::ConsoleRunning());
  EXPECT_FALSE(ceplat::ConsoleSend(u"lost\n"));
  {
    ChildProcess console({TOVIRA_PROGRAM_DIR "/DebugConsole"});
    ASSERT_TRUE(waitRunning());
    EXPECT_TRUE(ceplat::ConsoleSend(u"first\n"));
    // Settled again, so that the scan that found it is kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_TRUE(ceplat::ConsoleRunning());
    console.Signal(SIGKILL);
    console.Wait();
  }
  // Its entry stays behind: the send fails, and the next look scans again.
  EXPECT_FALSE(ceplat::ConsoleSend(u"to the dead one\n"));
  EXPECT_FALSE(ceplat::ConsoleRunning());
  ChildProcess console({TOVIRA_PROGRAM_DIR "/DebugConsole"});
  ASSERT_TRUE(waitRunning());
  EXPECT_TRUE(ceplat::ConsoleSend(u"second\n"));
  console.Signal(SIGTERM);
  EXPECT_EQ(console.ReadRest(), "second\n");
  EXPECT_EQ(console.Wait(), 0);
}

// The runtime folder is watched while the last look is kept: a console is found at the
// first look once it is there, and one that ended cleanly (its entry removed) is
// missed at the first look after, without a send failing first; twice over.
TEST(ConsoleSend, ConsoleComingAndGoingIsSeenAtTheNextLook) {
  TestEnv env;
  EXPECT_FALSE(ceplat::ConsoleRunning());
  EXPECT_FALSE(ceplat::ConsoleRunning());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ChildProcess console({TOVIRA_PROGRAM_DIR "/DebugConsole"});
    ASSERT_TRUE(WaitForConsoleWindow());
    EXPECT_TRUE(ceplat::ConsoleRunning());
    EXPECT_TRUE(ceplat::ConsoleRunning());
    console.Signal(SIGTERM);
    EXPECT_EQ(console.Wait(), 0);
    EXPECT_FALSE(ceplat::ConsoleRunning());
    EXPECT_FALSE(ceplat::ConsoleRunning());
  }
}

// The DebugConsole program prints what it is sent as UTF-8 and ends cleanly on
// SIGTERM, SIGINT or WM_CLOSE.
TEST(DebugConsole, PrintsTextsAndEndsOnRequest) {
  TestEnv env;
  enum class End { Term, Int, Close };
  for (End end : {End::Term, End::Int, End::Close}) {
    SCOPED_TRACE(static_cast<int>(end));
    ChildProcess console({TOVIRA_PROGRAM_DIR "/DebugConsole"});
    ASSERT_TRUE(WaitForConsoleWindow());

    std::string expected = "안녕 console\n";
    EXPECT_TRUE(ceplat::ConsoleSend(u"안녕 console\n"));
    if (end == End::Term) {
      for (const auto& c : kTerminatorCases) {
        std::string out;
        ASSERT_EQ(Wmsend(std::string("--copydata 0 --data-hex ") + c.hex, &out), 0) << out;
        expected += ceplat::ToUtf8(c.text);
      }
    }
    switch (end) {
      case End::Term: console.Signal(SIGTERM); break;
      case End::Int: console.Signal(SIGINT); break;
      case End::Close: {
        std::string out;
        ASSERT_EQ(Wmsend("--post 0x10", &out), 0) << out;
        break;
      }
    }
    EXPECT_EQ(console.ReadRest(), expected);
    EXPECT_EQ(console.Wait(), 0);
  }
  EXPECT_EQ(FindWindowW(u"_DEBUG_CONSOLE_CLASS", u"Debug Console"), nullptr);
}
