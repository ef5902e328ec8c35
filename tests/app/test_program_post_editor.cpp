// The post editor in the program against the sample server, driven through the test
// control: a new post written through the icon, choice and text entry screens, saved
// on the device (read back through the search module) and uploaded ("MME11"); an empty
// title, no session and the link down; a server post ("MME13") and a server that does
// not answer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ceplat/Text.h"
#include "include/ZefApi.h"
#include "include/ZefRecords.h"
#include "tests/app/ProgramTestSupport.h"
#include "tests/support/DeviceTree.h"
#include "tests/support/ModuleLibrary.h"
#include "tools/testserver/TestServer.h"
#include "tools/toviractl/ControlClient.h"

namespace {

constexpr char kPage[] = "MemoScreen";

using programtest::Le32At;

class ProgramPostEditor : public programtest::ProgramTest<> {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(LayDeviceWithUser()); }
  void TearDown() override { CloseIfRunning(); }

  void OpenEditor(const std::string& words) {
    ASSERT_EQ(Ask("open 4 " + words), "ok");
    ASSERT_EQ(WaitFor("screen", "id 4 "), "id 4 page MemoScreen");
  }
  void WaitScreen(int id) { ASSERT_TRUE(OnScreen(id)) << Ask("screen"); }
  // A text typed into the text entry that a tap on `widget` opened.
  void TypeInto(int widget, const std::string& text) {
    ASSERT_EQ(Tap(0, widget), "ok");
    ASSERT_NO_FATAL_FAILURE(WaitScreen(6));
    ASSERT_EQ(Ask("type " + text), "ok");
    ASSERT_EQ(Tap(1, 3), "ok");
    ASSERT_NO_FATAL_FAILURE(WaitScreen(4));
  }
  // The message box's text once one is shown ("" when none came).
  std::string Message(int seconds = 30) {
    const std::string popup = WaitFor("popup", "shown 1 kind 0", seconds);
    const size_t at = popup.find(" text ");
    return popup.rfind("shown 1 kind 0", 0) == 0 && at != std::string::npos ? popup.substr(at + 6) : "";
  }
  bool Enabled(int layer, int widget) { return Widget(kPage, layer, widget).find(" enabled 1 ") != std::string::npos; }
  std::vector<tovira_test::RecordedRequest> Requests(const std::string& message) const {
    return programtest::RequestsOf(*server_, "KAV01", message);
  }
  // The post of the device's memo store with an id in [first, last], read through the
  // search module; false when there is none.
  bool StoredPost(uint32_t first, uint32_t last, MemoRecord* out) {
    ModuleLibrary<ZefModule, ZefOps> zef(env_, "ZEF.so");
    if (!zef.ok()) return false;
    ZefMemoStore* store = zef.ops()->OpenMemoStore(zef.module(), u"\\UserData\\Memo\\Memo.bin");
    if (!store) return false;
    bool found = false;
    for (uint32_t id = first; id <= last && !found; ++id) {
      MemoRecordBuffer b{};
      if (zef.ops()->ReadMemo(zef.module(), store, id, &b) == 1) {
        *out = b.record;
        found = true;
      }
      for (int i = 0; i < 5; ++i) {
        delete[] b.images[i];
        delete[] b.thumbs[i];
      }
    }
    zef.ops()->CloseMemoStore(zef.module(), store);
    return found;
  }
  static uint32_t Now() {
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  }
};

TEST_F(ProgramPostEditor, ANewPostIsWrittenSavedAndUploaded) {
  ASSERT_NO_FATAL_FAILURE(StartLoggedIn());
  const std::string area = Text("MapScreen", 1, 10);
  const uint32_t opened = Now();
  ASSERT_NO_FATAL_FAILURE(OpenEditor("0 1 0 0"));
  EXPECT_EQ(Text(kPage, 1, 3), "저장") << "a new post opens in edit mode";
  EXPECT_EQ(Text(kPage, 0, 12), area) << "the centre's area";

  // Period "영구" (the choice screen's four rows), then icon 6: "1개월".
  ASSERT_EQ(Tap(0, 19), "ok");
  ASSERT_NO_FATAL_FAILURE(WaitScreen(8));
  ASSERT_EQ(Tap(2, 3), "ok");
  ASSERT_NO_FATAL_FAILURE(WaitScreen(4));
  EXPECT_EQ(Text(kPage, 0, 19), "영구");
  ASSERT_EQ(Tap(0, 0), "ok");
  ASSERT_NO_FATAL_FAILURE(WaitScreen(5));
  ASSERT_EQ(Tap(0, 8), "ok");  // icon 6
  ASSERT_EQ(Tap(1, 3), "ok");
  ASSERT_NO_FATAL_FAILURE(WaitScreen(4));
  EXPECT_EQ(Text(kPage, 0, 19), "1개월");

  ASSERT_NO_FATAL_FAILURE(TypeInto(2, "한강 벤치"));
  EXPECT_EQ(Text(kPage, 0, 2), "한강 벤치");
  ASSERT_NO_FATAL_FAILURE(TypeInto(9, "0212345678"));
  EXPECT_EQ(Text(kPage, 0, 9), "02-1234-5678");
  EXPECT_TRUE(Enabled(0, 24));

  // Saved: view mode, the post in the store at the display's centre, marked changed.
  ASSERT_EQ(Tap(1, 3), "ok");
  for (int i = 0; i < 100 && Text(kPage, 1, 3) != "편집"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Text(kPage, 1, 3), "편집");
  EXPECT_FALSE(Enabled(1, 4)) << "no comments before the upload";
  MemoRecord saved{};
  ASSERT_TRUE(StoredPost(opened, Now() + 1, &saved));
  EXPECT_EQ(ceplat::ToUtf8(saved.title), "한강 벤치");
  EXPECT_EQ(ceplat::ToUtf8(saved.phone), "02-1234-5678");
  EXPECT_EQ(saved.icon, 6);
  EXPECT_EQ(saved.period, 3);
  EXPECT_EQ(saved.changed, 1);
  EXPECT_NE(saved.areaCode, 0u);
  const std::string view = Ask("view");
  EXPECT_EQ(view.rfind("centre " + std::to_string(saved.x) + " " + std::to_string(saved.y) + " ", 0), 0u) << view;

  // A picture handed to the program (1041) while the editor is on top changes nothing.
  env_.WriteFile("tabrix/temp/blog_write_picture.txt", "\\TABRIX\\temp\\x.jpg\r\n");
  ChildProcess wmsend({std::string(TOVIRA_TESTBIN_DIR) + "/wmsend", "--post", "--title", "Atlavo", "1041"});
  ASSERT_EQ(wmsend.Wait(15000), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(WaitFor("popup", "shown 0"), "shown 0");
  EXPECT_EQ(Text(kPage, 0, 2), "한강 벤치");
  EXPECT_EQ(Text(kPage, 1, 3), "편집");

  // Edit mode again, then the upload: "MME11" with the post, the message, view mode.
  ASSERT_EQ(Tap(1, 3), "ok");
  for (int i = 0; i < 100 && Text(kPage, 1, 3) != "저장"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(Tap(0, 24), "ok");
  EXPECT_EQ(Message(), "포스트가 성공적으로 업로드 되었고 단말기에도 저장 되었습니다.");
  const auto uploads = Requests("MME11");
  ASSERT_EQ(uploads.size(), 1u);
  ASSERT_GT(uploads[0].body.size(), 16u + 5u);
  EXPECT_EQ(Le32At(uploads[0].body, 16 + 1), saved.memoId);
  EXPECT_EQ(Text(kPage, 1, 3), "편집");
  MemoRecord uploaded{};
  ASSERT_TRUE(StoredPost(saved.memoId, saved.memoId, &uploaded));
  EXPECT_EQ(uploaded.changed, 0) << "the store's mark is cleared";
  ASSERT_EQ(PopupButton(0), "ok");
  EXPECT_EQ(WaitFor("popup", "shown 0"), "shown 0");
  EXPECT_TRUE(Enabled(1, 4)) << "uploaded: the comments may open";

  // The comments of the uploaded post: "MME16" asks for the device user's own post.
  int32_t session = -1;
  server_->WithState([&](tovira_test::SampleState& state) {
    for (const auto& [number, user] : state.sessions)
      if (user == "hong") session = number;
  });
  ASSERT_EQ(Tap(1, 4), "ok");
  ASSERT_NO_FATAL_FAILURE(WaitScreen(13));
  for (int i = 0; i < 100 && Requests("MME16").empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto comments = Requests("MME16");
  ASSERT_EQ(comments.size(), 1u);
  ASSERT_GE(comments[0].body.size(), 24u);
  EXPECT_EQ(Le32At(comments[0].body, 10), static_cast<uint32_t>(session)) << "the own post's writer";
  EXPECT_EQ(Le32At(comments[0].body, 14), saved.memoId);
  EXPECT_EQ(WaitFor("popup", "shown 0"), "shown 0");
  ASSERT_EQ(Tap(1, 1), "ok");
  ASSERT_NO_FATAL_FAILURE(WaitScreen(4));

  // Back without changes: the map.
  ASSERT_EQ(Tap(1, 1), "ok");
  ASSERT_NO_FATAL_FAILURE(WaitScreen(0));
  CloseProgram();
}

TEST_F(ProgramPostEditor, ARefusedUploadKeepsThePostOnTheDeviceMarkedChanged) {
  tovira_test::Reply refused;
  refused.useHandlerBody = true;
  refused.bodyPatches = {{5, std::string(1, '\1')}};
  server_->Script("KAV01", "MME11", refused);
  ASSERT_NO_FATAL_FAILURE(StartLoggedIn());
  const uint32_t opened = Now();
  ASSERT_NO_FATAL_FAILURE(OpenEditor("0 1 0 0"));
  ASSERT_NO_FATAL_FAILURE(TypeInto(2, "거절"));
  ASSERT_EQ(Tap(0, 24), "ok");
  EXPECT_EQ(Message(), "포스트 업로드에 실패하였습니다. 단말기에는 저장되었습니다.");
  EXPECT_EQ(Requests("MME11").size(), 1u);
  ASSERT_EQ(PopupButton(0), "ok");
  EXPECT_EQ(WaitFor("popup", "shown 0"), "shown 0");
  EXPECT_EQ(Text(kPage, 1, 3), "편집") << "saved on the device: view mode";
  EXPECT_FALSE(Enabled(1, 4)) << "not uploaded: no comments";
  EXPECT_TRUE(Enabled(0, 24)) << "it may be uploaded again";
  MemoRecord saved{};
  ASSERT_TRUE(StoredPost(opened, Now() + 1, &saved));
  EXPECT_EQ(ceplat::ToUtf8(saved.title), "거절");
  EXPECT_EQ(saved.changed, 1);
  CloseProgram();
}

TEST_F(ProgramPostEditor, AnEmptyTitleNoSessionAndTheLinkDown) {
  ASSERT_NO_FATAL_FAILURE(StartLoggedIn());
  ASSERT_NO_FATAL_FAILURE(OpenEditor("0 1 0 0"));
  ASSERT_EQ(Tap(1, 3), "ok");
  EXPECT_EQ(Message(), "포스트 제목을 입력하십시오.");
  ASSERT_EQ(PopupButton(0), "ok");
  EXPECT_EQ(WaitFor("popup", "shown 0"), "shown 0");
  EXPECT_EQ(Text(kPage, 1, 3), "저장") << "still editing";
  ASSERT_EQ(Tap(0, 24), "ok");  // nothing changed yet: the upload is disabled
  EXPECT_EQ(Ask("popup"), "shown 0");

  // The upload of a post with an empty title keeps that message.
  ASSERT_NO_FATAL_FAILURE(TypeInto(7, "설명만"));
  ASSERT_EQ(Tap(0, 24), "ok");
  EXPECT_EQ(Message(), "포스트 제목을 입력하십시오.");
  ASSERT_EQ(PopupButton(0), "ok");
  EXPECT_EQ(WaitFor("popup", "shown 0"), "shown 0");
  EXPECT_TRUE(Requests("MME11").empty());

  // Back with changes asks first; its second button stays.
  ASSERT_EQ(Tap(1, 1), "ok");
  EXPECT_EQ(Message(), "포스트 작성을 취소하시겠습니까?");
  ASSERT_EQ(PopupButton(2), "ok");
  EXPECT_EQ(WaitFor("popup", "shown 0"), "shown 0");
  EXPECT_EQ(Ask("screen"), "id 4 page MemoScreen");
  ASSERT_EQ(Tap(1, 1), "ok");
  EXPECT_EQ(Message(), "포스트 작성을 취소하시겠습니까?");
  ASSERT_EQ(PopupButton(1), "ok");
  ASSERT_NO_FATAL_FAILURE(WaitScreen(0));
  CloseProgram();
}

TEST_F(ProgramPostEditor, UploadWithoutASession) {
  // A stored id without its password: no start-up login.
  ProfileImage img = programtest::UserProfile(u"hong");
  img.gps.follow = 0;
  programtest::StoreProfile(env_, img);
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(Ask("loggedin"), "0");
  ASSERT_NO_FATAL_FAILURE(OpenEditor("0 1 0 0"));
  ASSERT_NO_FATAL_FAILURE(TypeInto(2, "세션 없음"));
  ASSERT_EQ(Tap(0, 24), "ok");
  EXPECT_EQ(Message(), "로그인되어 있지 않습니다.");
  EXPECT_TRUE(Requests("MME11").empty());
  CloseProgram();
}

TEST_F(ProgramPostEditor, TheLinkDownAsksToConnect) {
  server_.reset();
  ASSERT_NO_FATAL_FAILURE(StartServer(programtest::SampleServerOptions(), TOVIRA_SOURCE_DIR "/data/sample/server", ""));
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(OpenEditor("0 1 0 0"));
  ASSERT_NO_FATAL_FAILURE(TypeInto(2, "연결 없음"));
  ASSERT_EQ(Tap(0, 24), "ok");
  EXPECT_EQ(Message(), "인터넷 접속이 가능하지 않습니다. 연결하시겠습니까?");
  ASSERT_EQ(PopupButton(2), "ok");
  EXPECT_EQ(WaitFor("popup", "shown 0"), "shown 0");
  EXPECT_EQ(Ask("screen"), "id 4 page MemoScreen");
  CloseProgram();
}

TEST_F(ProgramPostEditor, AServerPostIsDownloadedAndShownViewOnly) {
  ASSERT_NO_FATAL_FAILURE(StartLoggedIn());
  ASSERT_NO_FATAL_FAILURE(OpenEditor("1 0 1004 3000003"));
  for (int i = 0; i < 200 && Text(kPage, 0, 2) != "논현역 주차"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Text(kPage, 0, 2), "논현역 주차");
  const auto downloads = Requests("MME13");
  ASSERT_EQ(downloads.size(), 1u);
  EXPECT_EQ(Le32At(downloads[0].body, 6), 1004u);
  EXPECT_EQ(Le32At(downloads[0].body, 16), 3000003u);
  EXPECT_EQ(Text(kPage, 0, 9), "02-3402-1026");
  EXPECT_FALSE(Visible(kPage, 0, 5)) << "the first picture is shown";
  EXPECT_FALSE(Enabled(1, 3)) << "not own: view only";
  EXPECT_EQ(Ask("popup"), "shown 0");
  ASSERT_EQ(Tap(1, 1), "ok");
  ASSERT_NO_FATAL_FAILURE(WaitScreen(0));
  CloseProgram();
}

TEST_F(ProgramPostEditor, ASilentServerShowsTheMessageAndAnyButtonLeaves) {
  tovira_test::Reply silent;
  silent.silent = true;
  server_->Script("KAV01", "MME13", silent);
  ASSERT_NO_FATAL_FAILURE(StartLoggedIn());
  ASSERT_NO_FATAL_FAILURE(OpenEditor("1 0 1004 3000003"));
  EXPECT_EQ(WaitFor("popup", "shown 1 kind 1"), "shown 1 kind 1") << "busy while the download runs";
  EXPECT_NE(Message(90), "");
  ASSERT_EQ(PopupButton(0), "ok");
  ASSERT_NO_FATAL_FAILURE(WaitScreen(0));
  EXPECT_EQ(WaitFor("popup", "shown 0"), "shown 0");
  CloseProgram();
}

}  // namespace
