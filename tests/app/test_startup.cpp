// The program started as a process on the fake libraries: the start-up and shut-down
// sequences as the libraries see them, the settings file, and the fatal exits.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/ProfileStore.h"
#include "ceplat/Text.h"
#include "ceplat/Window.h"
#include "include/AppMessages.h"
#include "tests/support/DeviceTree.h"
#include "tests/support/TestConsole.h"
#include "ui/FrameServices.h"

namespace fs = std::filesystem;

namespace {

// Runs the copied program as a child process in a private device tree and judges it by what it
// leaves behind. The fake libraries append each call to a log file, the child's console texts
// reach this process, and settings are checked on disk. SetUp lays out the tree and an empty
// script for the fakes; a test may then rewrite the script or add a settings file, but must do so
// before Start. Tests wait for a marker call in the log, inspect a snapshot of it, end the child
// through its frame window or test control, and check the exit code.
class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program is copied: it finds its folder (and the libraries) through its own path.
    ASSERT_TRUE(env_.AddLibraries({"Tovira"}, DeviceTree::Mode::kCopy));
    ASSERT_TRUE(env_.AddFakeLibraries());
    Skin("ToviraR61.skn");
    ASSERT_TRUE(env_.AddFont());
    log_ = env_.Native("calls.log");
    script_ = env_.Native("script.txt");
    // Creates the script empty, so the fakes have a file to read even when a test sets no
    // behaviour. The temporary stream closes at the end of the statement, so the content is on
    // disk before any child starts.
    std::ofstream(script_) << "";
  }
  // The sample skin under the name a screen size looks for.
  void Skin(const std::string& name) { ASSERT_TRUE(env_.AddFile(TOVIRA_DATA_DIR "/ToviraR61.skn", "Data/" + name)); }
  // Writes the settings as the raw bytes of a ProfileImage, so the layout must match the one the
  // program reads. Clearing the image first keeps padding and unset fields at zero. The map
  // position 45727800, 13504800 and zoom 10 come back in the first test as arguments of
  // Disp.CreateView.
  void SettingsWithUser() {
    ProfileImage img;
    std::memset(&img, 0, sizeof img);
    img.head.valid = 1;
    img.map.x = 45727800;
    img.map.y = 13504800;
    img.map.zoom = 10.0;
    ceplat::CopyText(img.user.userId, 41, u"hong");
    ceplat::CopyText(img.user.password, 13, u"pw");
    img.screen.postDisplay = 3;
    img.screen.friendPosition = 1;
    img.gps.follow = 1;
    img.misc.locationInterval = 4;
    env_.WriteFile("UserData/ToviraConfig.bin", std::string(reinterpret_cast<char*>(&img), sizeof img));
  }
  // The child inherits the environment set here, so the variables must be in place before the
  // ChildProcess is made. The log is not emptied: a test that starts the program twice removes it
  // itself when old lines would mislead it.
  std::unique_ptr<ChildProcess> Start(const std::string& screen = "800x480",
                                      const std::vector<std::string>& extra = {}) {
    setenv("FAKEMOD_LOG", log_.c_str(), 1);
    setenv("FAKEMOD_SCRIPT", script_.c_str(), 1);
    setenv("TOVIRA_HEADLESS", "1", 1);
    std::vector<std::string> argv{
        env_.Native("Tovira/Tovira"), "--root", env_.root(), "--screen", screen, "--headless"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return std::make_unique<ChildProcess>(argv);
  }
  // One line to the program's test control and its one-line answer ("" when none came).
  static std::string Ask(const std::string& socketPath, const std::string& line) {
    // Each question uses its own connection. Any failing step, such as a socket that does not
    // exist yet, leaves the reply empty, so callers can simply ask again until the program
    // listens.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address was zeroed and one byte is held back, so the path stays terminated; a longer
    // path would be cut.
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    std::string reply;
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      const std::string out = line + "\n";
      if (write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size())) {
        char c;
        while (read(fd, &c, 1) == 1 && c != '\n') reply += c;
      }
    }
    if (fd >= 0) close(fd);
    return reply;
  }
  // Reads the whole log again on each call, so a result is a snapshot that does not grow. A log
  // that does not exist yet gives an empty list.
  std::vector<std::string> Calls() {
    std::vector<std::string> lines;
    std::ifstream in(log_);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  bool WaitForCall(const std::string& prefix, int timeoutMs = 20000) {
    // Only the sleeps count towards the timeout: the default 20000 ms means 1000 polls, and the
    // time spent reading the log comes on top.
    for (int waited = 0; waited < timeoutMs; waited += 20) {
      for (const auto& l : Calls())
        if (l.rfind(prefix, 0) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // Finds the child's window from this process by class and title, trying for about 10 s because
  // the window may not exist yet.
  static HWND Frame() {
    for (int i = 0; i < 500; ++i) {
      if (HWND w = FindWindowW(u"AtlavoFrame", u"Atlavo")) return w;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
  }
  // Index of the first call starting with `prefix` at or after `from`, or -1.
  static int Find(const std::vector<std::string>& calls, const std::string& prefix, int from = 0) {
    for (int i = from; i < static_cast<int>(calls.size()); ++i)
      if (calls[i].rfind(prefix, 0) == 0) return i;
    return -1;
  }
  bool Exists(const std::string& rel) { return fs::exists(env_.Native(rel)); }

  DeviceTree env_;
  TestConsole console_;
  std::string log_, script_;
};

TEST_F(Startup, StepsInOrderThenAnOrderlyShutDown) {
  SettingsWithUser();
  auto child = Start();
  // This call serves as the sign that start-up has gone through its library steps. The snapshot
  // below is taken after it, so a step still absent there counts as missing.
  ASSERT_TRUE(WaitForCall("Zef.AttachModulesToPoiDatabase")) << child->ReadRest(1000);
  EXPECT_TRUE(console_.WaitForPart(u"CMD_STARTUP\n"));
  EXPECT_TRUE(console_.WaitForPart(u"hor 800 ver 480\n"));
  std::vector<std::string> calls = Calls();
  // Each step after the one before it.
  const std::vector<std::string> order = {
      "Dal.create",
      "Pixova.create",
      "Disp.create",
      "Dal.Open({\"\\Data\\Korea.vma\",win,null,0,1,0,3145728,2097152})",
      "Dal.RemoveUpdateFiles(1)",
      "Pixova.Init({24,800,480,24,win,\"\\Data\\font\\Quellant_GTB.ttf\"})",
      "Disp.Init({",
      "Disp.CreateView(0, 0, 800, 480, 45727800, 13504800, 10)",
      "Disp.SetDistanceRings(7, ptr, rgba(0.5,0.5,0.5,0.5), 0.30000001192092896)",
      "Disp.SetScaleBarPosition(10, 330, 16, 4)",
      "Disp.Render(",
      "RA.create",
      "RA.create",
      "Zef.create",
      "RA.Init(1025, 0)",
      "RA.SetServer(",
      "RA.Init(1025, 0)",
      "RA.SetServer(",
      "Dal.AttachRemoteAccess(RA#2)",
      "Zef.OpenMemoStore(",
      "Zef.CreateFriendClient()",
      "Zef.AttachRemoteAccessToContent(RA#1",
      "Zef.OpenPoiDatabase(",
  };
  // Each search resumes one past the previous hit. Two equal entries therefore need two separate
  // calls: with the first RA.create at index 11, the second is sought from 12. Other calls may
  // stand in between.
  int at = 0;
  for (const auto& step : order) {
    const int found = Find(calls, step, at);
    ASSERT_GE(found, 0) << "missing or out of order: " << step;
    at = found + 1;
  }
  // The index is valid because the loop above has already asserted a Disp.Init call. The pointer
  // arguments vary from run to run, so only the part after them is compared.
  EXPECT_NE(calls[Find(calls, "Disp.Init(")].find(",800,480,100,60,2,win,12,null,null,\"\\Data\\MapThemeStyle.bin\""),
            std::string::npos);
  // Instance 2 reached the parcel data module only after it was loaded.
  EXPECT_LT(Find(calls, "RA.create"), Find(calls, "Dal.AttachRemoteAccess"));

  // Marks where the log stood before closing, so the shut-down list is matched against later calls
  // only.
  const size_t before = Calls().size();
  HWND frame = Frame();
  ASSERT_NE(frame, nullptr);
  PostMessageW(frame, WM_CLOSE, 0, 0);
  EXPECT_EQ(child->Wait(20000), 0);
  calls = Calls();
  std::vector<std::string> tail(calls.begin() + static_cast<long>(before), calls.end());
  // The paired RA lines stand for its two instances. Both are cancelled before the display exits,
  // and both are terminated before the first library is unloaded.
  const std::vector<std::string> closing = {
      "RA.Cancel()",
      "RA.Cancel()",
      "Disp.Exit()",
      "Pixova.Release()",
      "Dal.Close()",
      "Zef.ClosePoiDatabase(",
      "Zef.CloseAddressDatabase(",
      "Zef.CloseRecentList(",
      "Zef.CloseInputHistory(",
      "Zef.CloseMemoStore(",
      "Zef.DestroyFriendClient(",
      "RA.Term()",
      "RA.Term()",
      "Disp.DeleteModule(1)",
      "Pixova.DeleteModule(1)",
      "Dal.DeleteModule(1)",
      "Zef.DeleteModule(1)",
      "RA.DeleteModule(1)",
      "RA.DeleteModule(1)",
  };
  at = 0;
  for (const auto& step : closing) {
    const int found = Find(tail, step, at);
    ASSERT_GE(found, 0) << "missing or out of order: " << step;
    at = found + 1;
  }
  // `at` is one past the last matched call, so equality means the final RA.DeleteModule is the
  // last line of the log.
  EXPECT_EQ(at, static_cast<int>(tail.size())) << "calls after the libraries were unloaded";
  EXPECT_TRUE(console_.WaitForPart(u"MainFrm Destroy End\n"));
  struct stat st;
  ASSERT_EQ(stat(env_.Native("UserData/ToviraConfig.bin").c_str(), &st), 0);
  // The mask drops the file type bits; what remains must be read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 1434);
}

TEST_F(Startup, SmallScreens) {
  struct Case {
    std::string screen, skin, init, bar;
  } cases[] = {
      {"320x240", "ToviraR31.skn", ",320,240,60,45,-2,win,12,null,null,\"\\Data\\MapThemeStyle_320.bin\"",
       "Disp.SetScaleBarPosition(10, 187, 16, 4)"},
      {"240x400", "ToviraR42.skn", ",240,400,45,75,-2,win,12,null,null,\"\\Data\\MapThemeStyle_320.bin\"",
       "Disp.SetScaleBarPosition(10, 310, 16, 4)"},
  };
  for (const Case& c : cases) {
    Skin(c.skin);
    // Without this the second round would find the first round's marker at once and check the
    // 320x240 calls against the 240x400 values.
    fs::remove(log_);
    auto child = Start(c.screen);
    ASSERT_TRUE(WaitForCall("Zef.AttachModulesToPoiDatabase")) << c.screen;
    const auto calls = Calls();
    const int init = Find(calls, "Disp.Init(");
    ASSERT_GE(init, 0);
    EXPECT_NE(calls[init].find(c.init), std::string::npos) << calls[init];
    EXPECT_GE(Find(calls, c.bar), 0) << c.screen;
    PostMessageW(Frame(), WM_FRAME_COMMAND, CMD_QUIT, 0);
    EXPECT_EQ(child->Wait(20000), 0) << c.screen;
  }
}

TEST_F(Startup, ServerRefusedForTheSecondInstance) {
  std::ofstream(script_) << "RA.SetServer ret=0\n";
  auto child = Start();
  ASSERT_TRUE(WaitForCall("Zef.AttachModulesToPoiDatabase"));
  const auto calls = Calls();
  // The snapshot was taken after the marker call, by which time a normal start has attached the
  // remote access, so its absence here is a result and not a matter of timing.
  EXPECT_EQ(Find(calls, "Dal.AttachRemoteAccess"), -1);
  // Searching from the first RA.SetServer accepts only a termination that follows the refused
  // call.
  EXPECT_GE(Find(calls, "RA.Term()", Find(calls, "RA.SetServer")), 0);
  PostMessageW(Frame(), WM_FRAME_COMMAND, CMD_QUIT, 0);
  EXPECT_EQ(child->Wait(20000), 0);
}

TEST_F(Startup, NoSettingsFileAsksForALoginAndSavesNothing) {
  const std::string sock = env_.runtime() + "/control.sock";
  auto child = Start("800x480", {"--test-control", sock});
  ASSERT_TRUE(WaitForCall("Zef.AttachModulesToPoiDatabase"));
  // The login screen is requested (0x00200065) and comes on top of the map.
  std::string top;
  // The condition stores each answer in `top`, so after about 10 s without success the check below
  // reports the last screen seen.
  for (int i = 0; i < 500 && (top = Ask(sock, "screen")).rfind("id 32 ", 0) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(top, "id 32 page LoginScreen");
  PostMessageW(Frame(), WM_CLOSE, 0, 0);
  EXPECT_EQ(child->Wait(20000), 0);
  EXPECT_FALSE(Exists("UserData/ToviraConfig.bin"));
}

TEST_F(Startup, FatalExits) {
  // The parcel data library missing: its text, the groups unloaded, exit 3.
  fs::remove(env_.Native("Tovira/Tessel.so"));
  {
    auto child = Start();
    EXPECT_EQ(child->Wait(20000), 3);
    EXPECT_TRUE(console_.WaitForPart(u"[msgbox] Dal Load Failed\n"));
    // Dal comes first in the start-up order, so its failure must stop the program before Pixova is
    // created.
    EXPECT_EQ(Find(Calls(), "Pixova.create"), -1);
  }
  // Puts the library back so that the second case can fail on the skin alone.
  ASSERT_TRUE(env_.AddFile(TOVIRA_TESTBIN_DIR "/fakemods/Tessel.so", "Tovira/Tessel.so"));
  // No skin archive for the screen: the message, exit 3 at once.
  fs::remove(env_.Native("Data/ToviraR61.skn"));
  fs::remove(log_);
  {
    auto child = Start();
    EXPECT_EQ(child->Wait(20000), 3);
    EXPECT_TRUE(console_.WaitForPart(u"[msgbox] SKN파일을 찾을 수 없습니다\n프로그램을 종료합니다\n"));
  }
}

TEST_F(Startup, QuitWhileTheDisplayStillStarts) {
  // The delay is there to have the quit command arrive while Disp.Init is still running.
  std::ofstream(script_) << "Disp.Init delay=2000\n";
  auto child = Start();
  ASSERT_TRUE(WaitForCall("Disp.Init("));
  PostMessageW(Frame(), WM_FRAME_COMMAND, CMD_QUIT, 0);
  EXPECT_EQ(child->Wait(20000), 0);
  const auto calls = Calls();
  // The display is the first library unloaded, so from this index on the log may hold nothing but
  // other DeleteModule calls.
  const int unloaded = Find(calls, "Disp.DeleteModule(1)");
  ASSERT_GE(unloaded, 0);
  // Nothing reached a library after its unloading began.
  for (int i = unloaded + 1; i < static_cast<int>(calls.size()); ++i)
    EXPECT_NE(calls[i].find("DeleteModule"), std::string::npos) << calls[i];
}

TEST_F(Startup, ASecondInstanceWakesTheFirst) {
  SettingsWithUser();
  auto first = Start();
  ASSERT_TRUE(WaitForCall("Zef.AttachModulesToPoiDatabase"));
  // The first instance may have printed WA_ACTIVE during its own start; clearing makes the later
  // match depend on the second start.
  console_.Clear();
  auto second = Start();
  EXPECT_EQ(second->Wait(20000), 0);
  EXPECT_TRUE(console_.WaitForPart(u"WA_ACTIVE\n"));
  // The second process has ended by now, so the window found belongs to the first.
  PostMessageW(Frame(), WM_CLOSE, 0, 0);
  EXPECT_EQ(first->Wait(20000), 0);
}

// Frame commands that carry a heap record are refused with a number from outside.
TEST_F(Startup, TestControlTakesNoNumberForARecord) {
  SettingsWithUser();
  const std::string sock = env_.runtime() + "/control.sock";
  auto child = Start("800x480", {"--test-control", sock});
  ASSERT_TRUE(WaitForCall("Zef.AttachModulesToPoiDatabase")) << child->ReadRest(1000);
  // The library marker does not prove that the program reports itself started, so the control is
  // asked until it answers "1".
  for (int i = 0; i < 500 && Ask(sock, "started") != "1"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(Ask(sock, "started"), "1");
  for (const char* code : {"106", "107", "108", "300"})
    EXPECT_EQ(Ask(sock, std::string("command ") + code + " 0 4660").rfind("error command ", 0), 0u) << code;
  // A command without a record is accepted, which shows that the refusals above depend on the code
  // and not on the control rejecting every command.
  EXPECT_EQ(Ask(sock, "command " + std::to_string(CMD_REFRESH_UPDATEDMAP) + " 0 0"), "ok");
  EXPECT_EQ(Ask(sock, "close"), "ok");
  EXPECT_EQ(child->Wait(20000), 0);
}

}  // namespace
