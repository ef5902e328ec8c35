// The theme shop in the program against the sample server, driven through the test
// control: the sample themes listed, one downloaded from its row button (its theme file
// and preview written under the user's "Theme" folder as the server holds them), and
// the details of another.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tests/app/ProgramTestSupport.h"
#include "tests/support/DeviceTree.h"
#include "tools/testserver/TestServer.h"
#include "tools/toviractl/ControlClient.h"

namespace {

// The files the build made for the sample server's themes.
std::string SampleThemeFile(const std::string& name) {
  std::ifstream in(std::string(TOVIRA_TESTBIN_DIR) + "/../sample/server/themes/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ProgramThemeShop : public programtest::ProgramTest<> {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(LayDeviceWithUser()); }
  std::string ReadDevice(const std::string& relative) {
    std::ifstream in(env_.Native(relative), std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string("<absent>");
  }
  // A tap or a popup button, apart from the last one (the frame takes a press within
  // 300 ms of the last one for a double tap).
  std::string Touch(const std::string& command) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return TestControlAsk(control_, command);
  }
  // Waits until the answer to `command` contains `part`; the last answer.
  std::string WaitForPart(const std::string& command, const std::string& part) {
    std::string answer;
    for (int i = 0; i < 400; ++i) {
      answer = TestControlAsk(control_, command);
      if (answer.find(part) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return answer;
  }
};

TEST_F(ProgramThemeShop, ASampleThemeIsDownloadedIntoTheThemeFolder) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(TestControlAsk(control_, "open 21"), "ok");
  ASSERT_EQ(WaitFor("screen", "id 21 "), "id 21 page ThemeShop");
  EXPECT_EQ(WaitForPart("widget ThemeShop 1 3", "4 건").find("4 건") != std::string::npos, true);
  const std::string rows = WaitForPart("list 0", "stored 4");
  EXPECT_NE(rows.find("stored 4"), std::string::npos) << rows;
  EXPECT_NE(rows.find("서울 야경 명소"), std::string::npos) << rows;
  EXPECT_EQ(WaitForPart("popup", "shown 0"), "shown 0");

  // The second row's button: the question, its first button, the completion box.
  ASSERT_EQ(Touch("tap 0 3"), "ok");
  const std::string question = WaitForPart("popup", "받으시겠습니까");
  EXPECT_NE(question.find("[서울 야경 명소]"), std::string::npos) << question;
  ASSERT_EQ(Touch("popup-button 1"), "ok");
  const std::string done = WaitForPart("popup", "완료되었습니다");
  EXPECT_NE(done.find("다운로드가"), std::string::npos) << done;
  const std::string file = SampleThemeFile("102.bin"), preview = SampleThemeFile("102.jpg");
  ASSERT_FALSE(file.empty());
  ASSERT_FALSE(preview.empty());
  EXPECT_EQ(ReadDevice("UserData/Theme/서울 야경 명소.bin"), file);
  EXPECT_EQ(ReadDevice("UserData/Theme/서울 야경 명소.jpg"), preview);
  ASSERT_EQ(Touch("popup-button 0"), "ok");
  EXPECT_EQ(WaitForPart("popup", "shown 0"), "shown 0");

  // The details of the first theme, over the shop.
  ASSERT_EQ(Touch("tap 0 0"), "ok");
  ASSERT_EQ(WaitFor("screen", "id 28 "), "id 28 page ThemeFileInfo");
  const std::string details = WaitForPart("widget ThemeFileInfo 0 0", "파일이름");
  EXPECT_NE(details.find("파일이름: 강남 카페 거리"), std::string::npos) << details;
  EXPECT_NE(details.find("장소갯수: 3개"), std::string::npos) << details;
  EXPECT_NE(details.find("작성일: 2009년 11월 17일"), std::string::npos) << details;
  CloseProgram();
}

}  // namespace
