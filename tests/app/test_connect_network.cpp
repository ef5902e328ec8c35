// The frame's network connection on the real remote-access library: the key driver
// file, the interface table the library reads, and the fake launcher program that
// may bring the link up.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "app/MainFrame.h"
#include "app/ModuleManager.h"
#include "app/ProfileStore.h"
#include "ceplat/ceplat.h"
#include "screens/ScreenFactory.h"
#include "tests/support/DeviceTree.h"
#include "tests/support/LogCapture.h"
#include "ui/LayoutDocument.h"
#include "ui/Screen.h"
#include "ui/Widget.h"

namespace {

// Runs the frame's ConnectNetwork on a simulated device and checks how it ends: the interface
// states logged, what the launcher was told and the message box text. The fixture builds the
// device tree, a frame whose only screen counts redraws, and the loaded remote module. A test then
// writes the driver file or the interface table, may start the fake launcher, and calls Connect,
// which empties the log first so that the returned texts belong to that run alone. LauncherOutput
// kills the launcher, so it comes last for each one started.
const std::u16string kSuccess = u"통신연결이 성공했습니다.";
const std::u16string kFailure = u"통신연결을 실패했습니다.\n네트워크 환경을 확인해 주세요.";
// One of these texts is logged per interface check, so counting them counts the checks.
const std::u16string kLanUp = u"{RA}IF_OPER_STATUS_OPERATIONAL\n";
const std::u16string kLanDown = u"{RA}IF_OPER_STATUS_DISCONNECTED\n";

// The other overrides do nothing, so redraws changes through Redraw alone and Connect can compare
// it before and after.
class CountingScreen : public CScreen {
 public:
  explicit CountingScreen(int32_t id) { screenId = id; }
  void Redraw() override { ++redraws; }
  void Open(intptr_t, int32_t) override {}
  void OnEnter(intptr_t) override {}
  void Show(intptr_t) override {}
  void Hide(intptr_t) override {}
  void UnloadPage() override {}
  void OnRelayout() override {}
  void PaintToBackBuffer() override {}
  int redraws = 0;
};

CScreen* Factory(int32_t id) { return id == 0 ? new CountingScreen(id) : nullptr; }

class ConnectNetwork : public ::testing::Test {
 protected:
  // The order matters: globals are reset before the frame is created, and the library is put in
  // the device tree before the module manager loads it.
  void SetUp() override {
    g_ScreenWidth = 800;
    g_ScreenHeight = 480;
    g_ModuleManager.Init();
    g_ProfileStore = ProfileStore();
    g_ProfileStore.CreateAppFoldersFrom(u"\\Tovira");
    SetScreenFactory(Factory);
    ASSERT_TRUE(env_.AddLibraries({"Relavo.so"}));
    ASSERT_TRUE(env_.AddFile(TOVIRA_DATA_DIR "/ToviraR61.skn", "Data/ToviraR61.skn"));
    SetInterfaces("2 6 2\n");
    frame_ = new CMainFrame();
    ASSERT_TRUE(frame_->Create());
    MSG m;  // no start-up here: the posted CMD_STARTUP is taken away
    // The filter takes only this window's WM_FRAME_COMMAND messages; others stay queued.
    while (PeekMessageW(&m, frame_->hwnd, WM_FRAME_COMMAND, WM_FRAME_COMMAND, PM_REMOVE)) {
    }
    frame_->CreateBackBuffer();
    // Set by hand, because the start-up command was just removed and will not run.
    frame_->started = 1;
    g_pMainFrame = frame_;
    frame_->ChangeScreen(0, 0, -1);
    frame_->InitUi();
    // The message box text is read from this page; without it MessageBoxText would return an empty
    // string.
    ASSERT_NE(g_LayoutDocument.FindPage(u"System"), nullptr);
    ASSERT_EQ(g_ModuleManager.Load(MODULE_REMOTE), 1);
    g_ModuleManager.Open(MODULE_REMOTE, 0);
  }
  void TearDown() override {
    launcher_.reset();
    frame_->Shutdown(100);
    // Shutdown may already have destroyed the window, hence the check before destroying it here.
    if (IsWindow(frame_->hwnd)) DestroyWindow(frame_->hwnd);
    delete frame_;
    SetScreenFactory(nullptr);
    g_ModuleManager.Close(31);
    g_ModuleManager.Unload(31);
  }
  // The interface table the remote-access library reads.
  void SetInterfaces(const std::string& rows) {
    // The row's last number decides the state in these tests: 5 logs kLanUp, 2 logs kLanDown.
    env_.WriteFile("net/interfaces.txt", rows);
    HKEY key = nullptr;
    // An existing key is opened rather than refused, so a test can call this again after SetUp.
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, kNetworkSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    const std::u16string value = u"\\net\\interfaces.txt";
    // The size is in bytes and includes the terminator: 19 characters give (19 + 1) * 2 = 40.
    ASSERT_EQ(RegSetValueExW(key, u"InterfaceFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * 2)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  // Returns once the ready line is read, so the launcher can be reached before Connect runs. A
  // launcher from an earlier call is replaced.
  void StartLauncher(std::vector<std::string> options = {}) {
    options.insert(options.begin(), TOVIRA_TESTBIN_DIR "/tovira-fakelauncher");
    launcher_ = std::make_unique<ChildProcess>(options);
    std::string line;
    ASSERT_TRUE(launcher_->ReadLine(&line));
    ASSERT_EQ(line.rfind("ready ", 0), 0u) << line;
  }
  // What the launcher printed after "ready" (it is stopped).
  std::string LauncherOutput() {
    // SIGKILL cannot be caught or ignored, so a launcher started with --hang ends too.
    launcher_->Signal(SIGKILL);
    return launcher_->ReadRest();
  }
  // Runs the connection; returns the texts logged meanwhile.
  std::vector<std::u16string> Connect() {
    log_.Drain();
    const int redraws = Map()->redraws;
    frame_->ConnectNetwork(3);
    // The busy popup was shown with a redraw, and closed with another.
    EXPECT_EQ(Map()->redraws - redraws, 2);
    return log_.Drain();
  }
  CountingScreen* Map() { return static_cast<CountingScreen*>(frame_->stack[0]); }
  std::u16string MessageBoxText() {
    CWidget* w = g_LayoutDocument.GetWidget(u"System", 0, 1);
    const char16_t* t = w ? w->GetTextPointer() : nullptr;
    return t ? t : u"";
  }
  static size_t Count(const std::vector<std::u16string>& texts, const std::u16string& text) {
    return static_cast<size_t>(std::count(texts.begin(), texts.end(), text));
  }

  // Members are destroyed in reverse order, so the device tree outlives the log capture and the
  // launcher.
  DeviceTree env_;
  LogCapture log_;
  CMainFrame* frame_ = nullptr;
  std::unique_ptr<ChildProcess> launcher_;
};

// The launcher runs here only to prove that it is not asked: its output must stay empty.
TEST_F(ConnectNetwork, LinkAlreadyUpSucceedsAtTheFirstCheckWithoutTheLauncher) {
  env_.WriteFile("dev/KEY1", "link=224\n");
  SetInterfaces("2 6 5\n");
  StartLauncher();
  auto logged = Connect();
  EXPECT_EQ(Count(logged, kLanUp), 1u) << JoinTexts(logged);
  EXPECT_EQ(g_LayoutDocument.popupState, POPUP_MESSAGE);
  EXPECT_EQ(MessageBoxText(), kSuccess);
  EXPECT_EQ(LauncherOutput(), "");
}

TEST_F(ConnectNetwork, TheLauncherBringsTheLinkUp) {
  env_.WriteFile("dev/KEY1", "link=0\n");
  StartLauncher({"--raise-after", "1000"});
  auto logged = Connect();
  EXPECT_EQ(MessageBoxText(), kSuccess) << JoinTexts(logged);
  // The number of checks before the link is up depends on timing, so only a lower bound is tested.
  EXPECT_GE(Count(logged, kLanUp), 1u);
  EXPECT_EQ(LauncherOutput(), "connect 0 0\nraised\n");
}

// The driver decides whether the launcher is asked, the interface decides success. With link=224
// the launcher is skipped, yet the table still says 2, so five checks fail as in the other cases.
// The case without a driver must run first, because the later ones leave dev/KEY1 behind.
TEST_F(ConnectNetwork, ALinkThatNeverComesUpFailsAfterFiveChecks) {
  struct Case {
    const char* key;  // the driver file, null: none
    bool launcherAsked;
  } cases[] = {
      {nullptr, true}, {"link=1\n", true}, {"link=224\n", false},  // the driver says up, the interface does not
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key ? c.key : "no driver");
    if (c.key) env_.WriteFile("dev/KEY1", c.key);
    StartLauncher();
    auto logged = Connect();
    EXPECT_EQ(Count(logged, kLanDown), 5u) << JoinTexts(logged);
    EXPECT_EQ(g_LayoutDocument.popupState, POPUP_MESSAGE);
    EXPECT_EQ(MessageBoxText(), kFailure);
    EXPECT_EQ(LauncherOutput(), c.launcherAsked ? "connect 0 0\n" : "");
  }
}

TEST_F(ConnectNetwork, NoLauncherOrAHungOneStillEndsWithTheFailure) {
  // No handle file: nothing is sent.
  auto logged = Connect();
  EXPECT_EQ(Count(logged, u"Launcher: no handle\n"), 1u) << JoinTexts(logged);
  EXPECT_EQ(Count(logged, kLanDown), 5u);
  EXPECT_EQ(MessageBoxText(), kFailure);

  // A launcher that takes the message and never answers: the send gives up.
  StartLauncher({"--hang"});
  // Clears the first run's failure text, so that the check below can only pass on a text set by
  // the second run.
  g_LayoutDocument.SetWidgetText(u"System", 0, 1, u"");
  logged = Connect();
  EXPECT_EQ(Count(logged, u"Launcher: no answer\n"), 1u) << JoinTexts(logged);
  EXPECT_EQ(MessageBoxText(), kFailure);
  EXPECT_EQ(LauncherOutput(), "connect 0 0\n");
}

}  // namespace
