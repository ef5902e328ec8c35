// The comments of a post in the program against the sample server, driven through the
// test control: the list of a post with two comments ("MME16" with the post's block),
// a comment opened read-only, an empty comment that sends nothing, a comment of 150
// characters ("MME15") after which the list is fetched again with three rows, a send
// that fails (the message, the text kept for the next try) and a fetch that fails
// (its message takes the list with it); leaving during a fetch joins its worker.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/ProgramTestSupport.h"
#include "tools/testserver/TestServer.h"
#include "tools/toviractl/ControlClient.h"

namespace {

// The sample post "신사역 카페" of leeyh has two comments, the second one by a writer
// without a picture.
constexpr uint32_t kWriter = 1003, kPost = 3000002;

using programtest::Le32At;

class ProgramComments : public programtest::ProgramTest<> {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(LayDeviceWithUser()); }
  void TearDown() override { CloseIfRunning(); }

  // Starts the program, waits for the start-up login and answers the session number.
  uint32_t StartLoggedIn() {
    Start();
    EXPECT_EQ(WaitFor("loggedin", "1"), "1");
    int32_t session = -1;
    server_->WithState([&](tovira_test::SampleState& state) {
      for (const auto& [number, user] : state.sessions)
        if (user == "hong") session = number;
    });
    return static_cast<uint32_t>(session);
  }
  std::vector<tovira_test::RecordedRequest> Memo(const std::string& code) const {
    return programtest::RequestsOf(*server_, "KAV01", code);
  }
  // Waits until `n` requests of `code` were received (at most `seconds`).
  bool AwaitRequests(const std::string& code, size_t n, int seconds = 30) {
    for (int i = 0; i < seconds * 20 && Memo(code).size() < n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return Memo(code).size() >= n;
  }
  // Opens the sample post's comments and waits until the fetch has ended.
  void OpenComments() {
    ASSERT_EQ(Ask("open 13 " + std::to_string(kWriter) + " " + std::to_string(kPost) + " 신사역 카페"), "ok");
    ASSERT_EQ(WaitFor("screen", "id 13 "), "id 13 page CommentList");
  }
  // How many texts of the log hold `line`.
  int Joined(const std::u16string& line) {
    int n = 0;
    for (const std::u16string& text : console_.Texts()) n += text.find(line) != std::u16string::npos;
    return n;
  }
  std::string ListWithRows(size_t rows) {
    return WaitFor("list 0", "first 0 count " + std::to_string(rows) + " stored " + std::to_string(rows), 30);
  }
};

TEST_F(ProgramComments, ListReadWriteAndTheListFetchedAgain) {
  const uint32_t session = StartLoggedIn();
  ASSERT_NE(session, static_cast<uint32_t>(-1));

  OpenComments();
  EXPECT_EQ(ListWithRows(2),
            "first 0 count 2 stored 2\t김철수\t좋은 정보 감사합니다.\t\t0\t이영희\t주말에 가볼게요.\t\t0");
  EXPECT_EQ(Text("CommentList", 1, 11), "(댓글 2개)");
  EXPECT_EQ(Text("CommentList", 1, 5), "신사역 카페");
  EXPECT_EQ(WaitFor("popup", "shown 0"), "shown 0");
  auto asked = Memo("MME16");
  ASSERT_EQ(asked.size(), 1u);
  ASSERT_EQ(asked[0].body.size(), 24u);
  EXPECT_EQ(asked[0].byte5, 1);
  // Bytes 6 to 23 are the post's block as handed over.
  EXPECT_EQ(Le32At(asked[0].body, 6), session);
  EXPECT_EQ(Le32At(asked[0].body, 10), kWriter);
  EXPECT_EQ(Le32At(asked[0].body, 14), kPost);
  EXPECT_EQ(asked[0].body.substr(18), std::string("\0\1\0\0\0\0", 6));

  // A row opens its comment to read: send disabled.
  ASSERT_EQ(Tap(0, 2), "ok");
  ASSERT_EQ(WaitFor("screen", "id 14 "), "id 14 page NewComment");
  EXPECT_EQ(Text("NewComment", 0, 6), "주말에 가볼게요.");
  EXPECT_NE(Widget("NewComment", 1, 3).find(" enabled 0 "), std::string::npos) << Widget("NewComment", 1, 3);
  ASSERT_EQ(Tap(1, 1), "ok");
  ASSERT_EQ(WaitFor("screen", "id 13 "), "id 13 page CommentList");
  EXPECT_EQ(Memo("MME16").size(), 1u) << "back from reading fetches nothing";

  // A new comment: empty, nothing is sent; 150 characters are.
  ASSERT_EQ(Tap(1, 3), "ok");
  ASSERT_EQ(WaitFor("screen", "id 14 "), "id 14 page NewComment");
  EXPECT_NE(Widget("NewComment", 1, 3).find(" enabled 1 "), std::string::npos) << Widget("NewComment", 1, 3);
  ASSERT_EQ(Tap(1, 3), "ok");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(Memo("MME15").empty());
  EXPECT_EQ(Ask("screen"), "id 14 page NewComment");

  const std::string typed(150, 'c');
  ASSERT_EQ(Ask("type " + typed + "d"), "ok");  // the 151st is not taken
  ASSERT_EQ(Tap(1, 3), "ok");
  ASSERT_TRUE(AwaitRequests("MME15", 1));
  const auto sent = Memo("MME15");
  ASSERT_EQ(sent[0].body.size(), 28u + 151u);
  EXPECT_EQ(static_cast<uint8_t>(sent[0].body[22]) | static_cast<uint8_t>(sent[0].body[23]) << 8, 151);
  EXPECT_EQ(Le32At(sent[0].body, 6), kWriter);
  EXPECT_EQ(Le32At(sent[0].body, 10), kPost);
  EXPECT_EQ(Le32At(sent[0].body, 14), session);
  EXPECT_EQ(sent[0].body.substr(28), typed + '\0');

  // Back in the list, fetched again: the new comment is the third row.
  ASSERT_EQ(WaitFor("screen", "id 13 "), "id 13 page CommentList");
  ASSERT_TRUE(AwaitRequests("MME16", 2));
  const std::string rows = ListWithRows(3);
  EXPECT_EQ(rows.rfind("first 0 count 3 stored 3\t김철수\t", 0), 0u) << rows;
  EXPECT_NE(rows.find("\t홍길동\t" + typed + "\t\t0"), std::string::npos) << rows;
  EXPECT_EQ(WaitFor("list 0", "first 0 count 3 stored 3", 5).substr(0, 24), "first 0 count 3 stored 3");
  EXPECT_EQ(Text("CommentList", 1, 11), "(댓글 3개)");
  CloseProgram();
}

TEST_F(ProgramComments, AFailedSendKeepsTheTextAndAFailedFetchLeaves) {
  tovira_test::Reply silent;
  silent.silent = true;
  silent.nth = 1;
  server_->Script("KAV01", "MME15", silent);
  StartLoggedIn();
  OpenComments();
  ListWithRows(2);
  ASSERT_EQ(Tap(1, 3), "ok");
  ASSERT_EQ(WaitFor("screen", "id 14 "), "id 14 page NewComment");
  ASSERT_EQ(Ask("type 실패 후 다시"), "ok");
  ASSERT_EQ(Tap(1, 3), "ok");
  const std::string failed = WaitFor("popup", "shown 1 kind 0", 90);
  EXPECT_EQ(failed.rfind("shown 1 kind 0 buttons 0 text ", 0), 0u) << failed;
  ASSERT_EQ(PopupButton(0), "ok");
  EXPECT_EQ(WaitFor("popup", "shown 0"), "shown 0");
  EXPECT_EQ(Ask("screen"), "id 14 page NewComment") << "a failed send stays";

  // The text is still there: the next try sends it.
  ASSERT_EQ(Tap(1, 3), "ok");
  ASSERT_TRUE(AwaitRequests("MME15", 2));
  ASSERT_EQ(WaitFor("screen", "id 13 "), "id 13 page CommentList");
  const auto sent = Memo("MME15");
  ASSERT_GE(sent[1].body.size(), 28u);
  EXPECT_EQ(static_cast<uint8_t>(sent[1].body[22]), 13u) << "실패 후 다시: 5 two-byte characters, 2 spaces, the zero";
  ListWithRows(3);

  // A reply too short to read: the message, whose button takes the list away.
  tovira_test::Reply shortReply;
  shortReply.raw.clear();
  shortReply.body = std::string("MME16\0\0\0\0\0", 10);
  server_->Script("KAV01", "MME16", shortReply);
  ASSERT_EQ(Ask("command 104 0 0"), "ok");
  ASSERT_EQ(WaitFor("screen", "id 0 "), "id 0 page MapScreen");
  OpenComments();
  const std::string message = WaitFor("popup", "shown 1 kind 0", 30);
  EXPECT_EQ(message, "shown 1 kind 0 buttons 0 text 서버 응답이 정상적이지 않습니다.");
  ASSERT_EQ(PopupButton(0), "ok");
  EXPECT_EQ(WaitFor("screen", "id 0 "), "id 0 page MapScreen");
  EXPECT_EQ(WaitFor("popup", "shown 0"), "shown 0");
  CloseProgram();
}

// Leaving while the fetch waits for a silent server: the worker's request is cancelled
// and the worker joined before the rows go, and its busy popup goes with it.
TEST_F(ProgramComments, LeavingDuringAFetchJoinsTheWorker) {
  tovira_test::Reply silent;
  silent.silent = true;
  server_->Script("KAV01", "MME16", silent);
  StartLoggedIn();
  const int joinedBefore = Joined(u"___Thread 정상종료\n");
  OpenComments();
  EXPECT_EQ(WaitFor("popup", "shown 1 kind 1"), "shown 1 kind 1") << "busy while the fetch runs";
  ASSERT_TRUE(AwaitRequests("MME16", 1)) << "the request is out";
  ASSERT_EQ(Ask("command 104 0 0"), "ok");
  EXPECT_EQ(WaitFor("screen", "id 0 "), "id 0 page MapScreen");
  EXPECT_EQ(WaitFor("popup", "shown 0"), "shown 0");
  for (int i = 0; i < 100 && Joined(u"___Thread 정상종료\n") == joinedBefore; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Joined(u"___Thread 정상종료\n"), joinedBefore + 1);
  EXPECT_EQ(Joined(u"___Thread 비정상종료\n"), 0);
  CloseProgram();
}

}  // namespace
