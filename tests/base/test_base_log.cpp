// The debug log as the console receives it.
#include <gtest/gtest.h>

#include <string>

#include "base/DebugPrint.h"
#include "base/mFile.h"
#include "ceplat/System.h"
#include "tests/support/TestConsole.h"
#include "tests/support/TestEnv.h"

namespace {

const std::u16string kPrefix = u"[p3.500M v2.000M] ";

class DebugLog : public ::testing::Test {
 protected:
  void SetUp() override { ceplat::SetMemoryStatusForTest(3670016, 2097152); }
  void TearDown() override { ceplat::SetMemoryStatusForTest(-1, -1); }
  TestEnv env_;
};

// A text of `n` units that shows where it was cut.
std::u16string Numbered(size_t n) {
  std::u16string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char16_t>(u'0' + i % 10));
  return s;
}

TEST_F(DebugLog, MemoryPrefixAndArguments) {
  TestConsole console;
  DebugPrint(u"%d [%hs] [%s] %u\n", -42, "narrow", u"넓은", 7u);
  DebugPrintPlain(u"plain %d\n", 5);
  ASSERT_TRUE(console.WaitForCount(2));
  const std::vector<std::u16string> expected = {kPrefix + u"-42 [narrow] [넓은] 7\n", u"plain 5\n"};
  EXPECT_EQ(console.Texts(), expected);
}

TEST_F(DebugLog, MappedSeekPastTheEndWarnsWithTheMemoryStatus) {
  TestConsole console;
  env_.WriteFile("UserData/seek.bin", std::string(1000, 'a'));
  mFile* f = mFile::Open(u"\\UserData\\seek.bin", MFILE_READ_ONLY | MFILE_MAPPED);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(mFile::Seek(f, 1001), 0);
  mFile::Close(f);
  ASSERT_TRUE(console.WaitForCount(1));
  EXPECT_EQ(console.Texts(),
            std::vector<std::u16string>{
                u"[p3.500M v2.000M] {Warnning} mFile::Seek Failed [\\UserData\\seek.bin][1001]!!!!\n"});
}

// Messages are cut to 1023 units before the prefix is put in front.
TEST_F(DebugLog, LongMessagesAreCutTo1023Units) {
  TestConsole console;
  const std::u16string text = Numbered(1500);
  DebugPrint(u"%s", text.c_str());
  DebugPrintPlain(u"%s", text.c_str());
  // Cut inside the format itself as well as inside an argument.
  const std::u16string longFormat = Numbered(1100);
  DebugPrintPlain(longFormat.c_str());
  ASSERT_TRUE(console.WaitForCount(3));
  const std::vector<std::u16string> expected = {kPrefix + text.substr(0, 1023), text.substr(0, 1023),
                                                longFormat.substr(0, 1023)};
  EXPECT_EQ(console.Texts(), expected);
}

// Without a console nothing is formatted: an argument that cannot be read is never
// touched, and no text waits anywhere for a console started later.
TEST_F(DebugLog, NoConsoleMeansNothingFormattedOrSent) {
  const auto* unreadable = reinterpret_cast<const char16_t*>(uintptr_t{16});
  DebugPrint(u"%s\n", unreadable);
  DebugPrintPlain(u"%s\n", unreadable);
  TestConsole console;
  DebugPrintPlain(u"after\n");
  ASSERT_TRUE(console.WaitForCount(1));
  EXPECT_EQ(console.Texts(), std::vector<std::u16string>{u"after\n"});
}

// A console that stops answering holds the caller only for the send's bound; the
// text is dropped and later texts arrive as usual.
TEST_F(DebugLog, SilentConsoleDropsTheText) {
  TestConsole console;
  console.Hang();
  DebugPrint(u"lost\n");
  console.Resume();
  DebugPrintPlain(u"after\n");
  ASSERT_TRUE(console.WaitForCount(1));
  EXPECT_EQ(console.Texts(), std::vector<std::u16string>{u"after\n"});
}

}  // namespace
