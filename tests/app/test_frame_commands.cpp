// The main frame's commands and messages without start-up: parcel refreshes,
// keys, WM_COPYDATA, picture hand-overs, the popup page's buttons, place records,
// the send-location countdown, the skin and font tables and the network error box.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/AppHelpers.h"
#include "app/GpsReceiver.h"
#include "app/MainFrame.h"
#include "app/MapApp.h"
#include "app/ModuleManager.h"
#include "app/ProfileStore.h"
#include "app/UiFonts.h"
#include "base/DebugPrint.h"
#include "ceplat/Text.h"
#include "ceplat/Window.h"
#include "screens/ScreenFactory.h"
#include "tests/support/DeviceTree.h"
#include "tests/support/TestConsole.h"
#include "tests/support/TestEnv.h"
#include "ui/LayoutDocument.h"
#include "ui/PlaceRecord.h"
#include "ui/Screen.h"
#include "ui/Widget.h"

namespace fs = std::filesystem;

namespace {

class TestScreen : public CScreen {
 public:
  explicit TestScreen(int32_t id) { screenId = id; }
  void Redraw() override { ++redraws; }
  void Open(intptr_t, int32_t) override {}
  void OnEnter(intptr_t) override { ++enters; }
  void Show(intptr_t) override {}
  void Hide(intptr_t) override {}
  void UnloadPage() override {}
  void OnRelayout() override { ++relayouts; }
  void PaintToBackBuffer() override {}
  int32_t OnPenMove(uint32_t, int32_t, int32_t) override {
    ++moves;
    return 0;
  }
  int32_t OnResult(const ScreenResult& result) override {
    if (result.kind == ScreenResult::kPicturePath) results.push_back(result.text);
    return 1;
  }
  int redraws = 0, enters = 0, relayouts = 0, moves = 0;
  std::vector<std::u16string> results;
};

CScreen* Factory(int32_t id) { return id <= 30 ? new TestScreen(id) : nullptr; }

class FrameCommands : public ::testing::Test {
 protected:
  // The program's globals as a fresh program has them, with the test screens' factory.
  static void FreshGlobals() {
    g_ScreenWidth = 800;
    g_ScreenHeight = 480;
    g_ModuleManager.Init();
    g_ProfileStore = ProfileStore();
    g_ProfileStore.CreateAppFoldersFrom(u"\\Tovira");
    SetScreenFactory(Factory);
  }
  void SetUp() override {
    FreshGlobals();
    frame_ = new CMainFrame();
    ASSERT_TRUE(frame_->Create());
    MSG m;  // no start-up here: the posted CMD_STARTUP is taken away
    while (PeekMessageW(&m, frame_->hwnd, WM_FRAME_COMMAND, WM_FRAME_COMMAND, PM_REMOVE)) {
    }
    frame_->CreateBackBuffer();
    frame_->started = 1;
    g_pMainFrame = frame_;
    frame_->ChangeScreen(0, 0, -1);
  }
  void TearDown() override {
    frame_->Shutdown(100);
    if (IsWindow(frame_->hwnd)) DestroyWindow(frame_->hwnd);
    delete frame_;
    SetScreenFactory(nullptr);
    g_ModuleManager.Close(31);
    g_ModuleManager.Unload(31);
    unsetenv("FAKEMOD_LOG");
    unsetenv("FAKEMOD_SCRIPT");
  }
  TestScreen* Map() { return static_cast<TestScreen*>(frame_->stack[0]); }
  TestScreen* Current() { return static_cast<TestScreen*>(frame_->currentScreen); }
  void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }
  // Takes the frame's queued messages of one kind away: (wParam, lParam) pairs.
  std::vector<std::pair<WPARAM, LPARAM>> Take(UINT msg) {
    std::vector<std::pair<WPARAM, LPARAM>> out;
    MSG m;
    while (PeekMessageW(&m, frame_->hwnd, msg, msg, PM_REMOVE)) out.emplace_back(m.wParam, m.lParam);
    return out;
  }
  // The sample skin of 800x480 under `name` in the data folder.
  void PutSkin(const char16_t* name) {
    ASSERT_TRUE(env_.AddFile(TOVIRA_DATA_DIR "/ToviraR61.skn", "Data/" + ceplat::ToUtf8(name)));
  }
  // The sample skin loaded into the layout document, as start-up does.
  void LoadSkin() {
    PutSkin(u"ToviraR61.skn");
    frame_->InitUi();
    ASSERT_NE(g_LayoutDocument.FindPage(u"System"), nullptr);
  }
  std::u16string MessageBoxText() {
    CWidget* w = g_LayoutDocument.GetWidget(u"System", 0, 1);
    const char16_t* t = w ? w->GetTextPointer() : nullptr;
    return t ? t : u"";
  }
  // The fake libraries in the program folder, their calls logged.
  void UseFakeLibraries(const std::string& script) {
    // Laid out on a test's first call; its later cases keep them.
    if (!fs::exists(fs::symlink_status(env_.Native("Tovira/Tessel.so")))) {
      ASSERT_TRUE(env_.AddFakeLibraries());
    }
    log_ = env_.Native("calls.log");
    setenv("FAKEMOD_LOG", log_.c_str(), 1);
    const std::string scriptPath = env_.Native("script.txt");
    std::ofstream(scriptPath) << script;
    setenv("FAKEMOD_SCRIPT", scriptPath.c_str(), 1);
  }
  int CallCount(const std::string& prefix) {
    int n = 0;
    std::ifstream in(log_);
    for (std::string l; std::getline(in, l);) n += l.rfind(prefix, 0) == 0;
    return n;
  }
  DeviceTree env_;
  CMainFrame* frame_ = nullptr;
  std::string log_;
};

TEST_F(FrameCommands, DownloadedParcelsAreDroppedAndOnlyTheMapRedraws) {
  struct Case {
    int32_t current;  // id of the screen on top
    const char* script;
    int invalidates;
    int mapRedraws;
  } cases[] = {
      {0, "Dal.TakeDownloadedParcels ret=3\n", 1, 1},
      {5, "Dal.TakeDownloadedParcels ret=3\n", 1, 0},
      {0, "Dal.TakeDownloadedParcels ret=3\nDisp.DropParcel ret=0\n", 0, 1},
      // A count above nine never reads past the nine ids.
      {0, "Dal.TakeDownloadedParcels ret=40\n", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    UseFakeLibraries(c.script);
    ASSERT_EQ(g_ModuleManager.Load(MODULE_DAL | MODULE_DISP), 1);
    if (c.current != 0) frame_->ChangeScreen(c.current, 0, 1);
    const int redraws = Map()->redraws;
    const int currentRedraws = Current()->redraws;
    fs::remove(log_);
    PostMessageW(frame_->hwnd, WM_FRAME_COMMAND, CMD_REFRESH_UPDATEDMAP, 0);
    Pump();
    const int taken = std::min(atoi(std::strstr(c.script, "ret=") + 4), 9);
    EXPECT_EQ(CallCount("Dal.DropCachedParcel("), taken);
    EXPECT_EQ(CallCount("Disp.DropParcel("), taken);
    EXPECT_EQ(CallCount("Disp.Invalidate("), c.invalidates);
    EXPECT_EQ(Map()->redraws - redraws, c.mapRedraws);
    if (c.current != 0) {
      EXPECT_EQ(Current()->redraws, currentRedraws);
    }
    frame_->BackToMap(0, 0);
    g_ModuleManager.Unload(31);
  }
}

TEST_F(FrameCommands, CtrlQQuitsWithCodeZero) {
  MSG q{frame_->hwnd, WM_KEYDOWN, 'Q', 0, 0, {}};
  EXPECT_FALSE(frame_->PreTranslateMessage(&q));  // without Control: an ordinary key
  ceplat::InjectKey(frame_->hwnd, VK_CONTROL, true);
  Take(WM_KEYDOWN);
  ASSERT_LT(GetKeyState(VK_CONTROL), 0);
  EXPECT_TRUE(frame_->PreTranslateMessage(&q));
  auto quits = Take(WM_FRAME_COMMAND);
  ASSERT_EQ(quits.size(), 1u);
  EXPECT_EQ(quits[0].first & 0xFFFF, CMD_QUIT);
  EXPECT_EQ(quits[0].second, 0);
  PostMessageW(frame_->hwnd, WM_FRAME_COMMAND, quits[0].first, quits[0].second);
  Pump();
  EXPECT_TRUE(frame_->shutDown);
  EXPECT_EQ(frame_->exitCode, 0);
  EXPECT_FALSE(IsWindow(frame_->hwnd));
  ceplat::InjectKey(nullptr, VK_CONTROL, false);
}

TEST_F(FrameCommands, ShortcutsAlsoApplyWhileAChildWindowHasTheKeys) {
  HWND edit = CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 30, frame_->hwnd,
                              reinterpret_cast<void*>(101), nullptr, nullptr);
  ASSERT_NE(edit, nullptr);
  HWND other = CreateWindowExW(0, u"edit", u"", WS_VISIBLE, 0, 0, 100, 30, nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(IsFrameOrChild(frame_->hwnd, frame_->hwnd));
  EXPECT_TRUE(IsFrameOrChild(frame_->hwnd, edit));
  EXPECT_FALSE(IsFrameOrChild(frame_->hwnd, other));
  EXPECT_FALSE(IsFrameOrChild(frame_->hwnd, nullptr));
  DestroyWindow(other);
  DestroyWindow(edit);
}

TEST_F(FrameCommands, CtrlRightOnASquareScreenDoesNothing) {
  g_ScreenWidth = g_ScreenHeight = 480;
  ceplat::InjectKey(frame_->hwnd, VK_CONTROL, true);
  Take(WM_KEYDOWN);
  MSG right{frame_->hwnd, WM_KEYDOWN, VK_RIGHT, 0, 0, {}};
  EXPECT_TRUE(frame_->PreTranslateMessage(&right));
  Pump();  // the paint re-lays out: nothing to exchange (and no skin of that size is opened)
  EXPECT_EQ(g_ScreenWidth, 480);
  EXPECT_EQ(frame_->relayoutActive.load(), 0);
  EXPECT_EQ(Map()->relayouts, 0);
  EXPECT_EQ(Map()->enters, 1);
  EXPECT_EQ(frame_->skinArchive, nullptr);
  ceplat::InjectKey(frame_->hwnd, VK_CONTROL, false);
}

TEST_F(FrameCommands, CtrlRightExchangesWidthAndHeightAtTheNextPaint) {
  LoadSkin();
  PutSkin(u"ToviraR62.skn");  // the 480x800 name
  frame_->ChangeScreen(3, 0, 1);
  // Before start-up finished a request is only remembered.
  frame_->started = 0;
  frame_->Relayout();
  EXPECT_EQ(frame_->relayoutPending.load(), 1);
  EXPECT_EQ(g_ScreenWidth, 800);
  frame_->relayoutPending = 0;
  frame_->started = 1;

  ceplat::InjectKey(frame_->hwnd, VK_CONTROL, true);
  Take(WM_KEYDOWN);
  MSG right{frame_->hwnd, WM_KEYDOWN, VK_RIGHT, 0, 0, {}};
  EXPECT_TRUE(frame_->PreTranslateMessage(&right));
  EXPECT_EQ(frame_->relayoutActive.load(), 1);
  EXPECT_EQ(g_ScreenWidth, 800);  // not yet: the paint does it
  Pump();
  ceplat::InjectKey(frame_->hwnd, VK_CONTROL, false);
  EXPECT_EQ(g_ScreenWidth, 480);
  EXPECT_EQ(g_ScreenHeight, 800);
  EXPECT_EQ(frame_->relayoutActive.load(), 0);
  EXPECT_EQ(frame_->backHeader.biWidth, 480);
  EXPECT_EQ(frame_->backHeader.biHeight, 800);
  EXPECT_EQ(g_LayoutDocument.windowWidth, 480);
  RECT r{};
  ASSERT_TRUE(GetWindowRect(frame_->hwnd, &r));
  EXPECT_EQ(r.right - r.left, 480);
  EXPECT_EQ(r.bottom - r.top, 800);
  // Every stacked screen enters again; only the current one re-lays out.
  EXPECT_EQ(Map()->enters, 2);
  EXPECT_EQ(Map()->relayouts, 0);
  EXPECT_EQ(Current()->enters, 2);
  EXPECT_EQ(Current()->relayouts, 1);
  EXPECT_EQ(Current()->width, 480);
}

TEST_F(FrameCommands, CopyDataIsSizeCheckedAndBounded) {
  TestConsole console;
  struct Case {
    ULONG_PTR code;
    std::vector<char> data;
    const char16_t* log;  // null: nothing is logged
  } cases[] = {
      {COPYDATA_GPS_POSITION, {1, 2, 3, 4}, u"WM_COPYDATA GPS position: 4 bytes, ignored\n"},
      {COPYDATA_GPS_POSITION, {}, u"WM_COPYDATA GPS position: 0 bytes, ignored\n"},
      {COPYDATA_GPS_POSITION, std::vector<char>(8, 0), nullptr},
      // Text without a terminator stops at the data's end.
      {COPYDATA_NMEA, {'$', 'G', 'P', 'G', 'G'}, nullptr},
      {COPYDATA_NMEA, {'$', 'G', 0, 'X', 'Y'}, nullptr},
      {999, {1, 2, 3}, nullptr},
  };
  for (const Case& c : cases) {
    console.Clear();
    // An exact-size heap block, so that reading past it is caught.
    std::unique_ptr<char[]> block(c.data.empty() ? nullptr : new char[c.data.size()]);
    if (block) std::memcpy(block.get(), c.data.data(), c.data.size());
    COPYDATASTRUCT cds{c.code, static_cast<DWORD>(c.data.size()), block.get()};
    SendMessageW(frame_->hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
    DebugPrint(u"end\n");
    ASSERT_TRUE(console.WaitForPart(u"] end\n"));
    std::vector<std::u16string> expected, logged;
    if (c.log) expected.push_back(c.log);
    expected.push_back(u"end\n");
    for (const std::u16string& t : console.Texts()) logged.push_back(t.substr(t.find(u"] ") + 2));  // no memory figures
    EXPECT_EQ(logged, expected) << c.code;
  }

  // A whole position is stored as it came; a sentence of exactly its byte count (no
  // terminator) is taken.
  const int32_t xy[2] = {45700000, 13500000};
  COPYDATASTRUCT position{COPYDATA_GPS_POSITION, sizeof xy, const_cast<int32_t*>(xy)};
  SendMessageW(frame_->hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&position));
  EXPECT_EQ(g_GpsReceiver.LastPosition().x, 45700000);
  EXPECT_EQ(g_GpsReceiver.LastPosition().y, 13500000);
  // (The leading line end closes the partial text the cases above left in the feed.)
  const std::string sentence = "\r\n$GPRMC,123519.000,A,3730.0000,N,12700.0000,E,0.0,0.0,050109,,A*41\r\n";
  std::unique_ptr<char[]> exact(new char[sentence.size()]);
  std::memcpy(exact.get(), sentence.data(), sentence.size());
  COPYDATASTRUCT nmea{COPYDATA_NMEA, static_cast<DWORD>(sentence.size()), exact.get()};
  SendMessageW(frame_->hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&nmea));
  EXPECT_EQ(g_GpsReceiver.LastPosition().x, 45720767);
  EXPECT_EQ(g_GpsReceiver.LastPosition().y, 13498996);
}

TEST_F(FrameCommands, PictureHandOversReachTheTopScreenOrNobody) {
  LoadSkin();
  const std::string longLine(300, 'p');
  struct Case {
    UINT msg;
    const char* file;  // content of the hand-over text file; null: no file
    bool emptyStack;
    std::vector<std::u16string> results;
  } cases[] = {
      {WM_REPLY_PICTURE_READY, nullptr, false, {u"\\TABRIX\\temp\\blog_reply.png"}},
      {WM_WRITE_PICTURE_READY, "\\My Pictures\\a.jpg\r\nsecond line", false, {u"\\My Pictures\\a.jpg"}},
      {WM_WRITE_PICTURE_READY, longLine.c_str(), false, {std::u16string(259, u'p')}},
      {WM_WRITE_PICTURE_READY, nullptr, false, {}},
      {WM_REPLY_PICTURE_READY, nullptr, true, {}},
      {WM_WRITE_PICTURE_READY, "\\a.jpg", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.msg) + (c.file ? c.file : "(no file)") + (c.emptyStack ? " empty" : ""));
    fs::remove(env_.Native("tabrix/temp/blog_write_picture.txt"));
    if (c.file) env_.WriteFile("tabrix/temp/blog_write_picture.txt", c.file);
    frame_->ChangeScreen(7, 0, 1);
    TestScreen* top = static_cast<TestScreen*>(frame_->stack[frame_->topIndex]);
    CScreen* saved[kScreenStackSize];
    const int32_t savedTop = frame_->topIndex;
    if (c.emptyStack) {
      std::copy(std::begin(frame_->stack), std::end(frame_->stack), saved);
      std::fill(std::begin(frame_->stack), std::end(frame_->stack), nullptr);
      frame_->topIndex = -1;
      frame_->currentScreen = nullptr;
    }
    SendMessageW(frame_->hwnd, c.msg, 0, 0);
    EXPECT_EQ(top->results, c.results);
    EXPECT_EQ(g_LayoutDocument.popupState, -1);  // the busy popup is closed again
    EXPECT_EQ(Take(WM_FRAME_REDRAW).size(), 1u);
    if (c.emptyStack) {
      std::copy(saved, saved + kScreenStackSize, frame_->stack);
      frame_->topIndex = savedTop;
      frame_->currentScreen = frame_->stack[savedTop];
    }
    frame_->BackToMap(0, 0);
  }
}

TEST_F(FrameCommands, OnlyPopupButtonsTwoToSevenPostAButtonIndex) {
  for (uint8_t widget = 0; widget < 10; ++widget) {
    PostWidgetClicked(u"System", 0, widget, 0x1234, 0x5678);
    auto buttons = Take(WM_POPUP_BUTTON);
    EXPECT_TRUE(Take(WM_WIDGET_CLICKED).empty()) << int(widget);
    if (widget >= 2 && widget <= 7) {
      ASSERT_EQ(buttons.size(), 1u) << int(widget);
      EXPECT_EQ(buttons[0].first, static_cast<WPARAM>(widget - 2));
      EXPECT_EQ(static_cast<uint32_t>(buttons[0].second), 0x12345678u);
    } else {
      EXPECT_TRUE(buttons.empty()) << int(widget);
    }
  }
  // Any other page (the name compared exactly) gives a click with layer and widget.
  for (const char16_t* page : {u"MapScreen", u"system", u"System2"}) {
    PostWidgetClicked(page, 3, 2, 1, 0xFFFF);
    EXPECT_TRUE(Take(WM_POPUP_BUTTON).empty());
    auto clicks = Take(WM_WIDGET_CLICKED);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].first, static_cast<WPARAM>(3 << 16 | 2));
    EXPECT_EQ(static_cast<uint32_t>(clicks[0].second), 0x0001FFFFu);
  }
}

// The records are the frame's to free, delivered or not (LeakSanitizer checks).
TEST_F(FrameCommands, PlaceRecordsAreFreedDeliveredOrNot) {
  PostMessageW(frame_->hwnd, WM_FRAME_COMMAND, CMD_SHOW_PLACE, reinterpret_cast<LPARAM>(new PlaceRecord()));
  Pump();
  // The map is pushed again and is current (no map screen here: nothing is shown).
  EXPECT_EQ(frame_->topIndex, 1);
  EXPECT_EQ(frame_->stack[1], frame_->stack[0]);
  EXPECT_EQ(frame_->currentScreen, frame_->stack[0]);
  PostMessageW(frame_->hwnd, WM_FRAME_COMMAND, CMD_SHOW_PLACE, reinterpret_cast<LPARAM>(new PlaceRecord()));
  PostMessageW(frame_->hwnd, WM_FRAME_COMMAND, CMD_SHOW_PLACE | (1u << 16),
               reinterpret_cast<LPARAM>(new PlaceRecord()));
  frame_->Shutdown(0);  // the window goes with both still queued
  EXPECT_FALSE(IsWindow(frame_->hwnd));
}

TEST_F(FrameCommands, SendLocationCountdownByIntervalCode) {
  const int32_t kUnset = -7;
  const int32_t expected[] = {kUnset, 300, 600, 1800, 3600, -1, kUnset, kUnset};
  for (uint8_t code = 0; code < 8; ++code) {
    g_ProfileStore.image.misc.locationInterval = code;
    frame_->sendLocationCountdown = kUnset;
    frame_->ResetSendLocationCountdown();
    EXPECT_EQ(frame_->sendLocationCountdown, expected[code]) << int(code);
  }
  // The one-second timer counts down; at 0 the interval starts again.
  g_ProfileStore.image.misc.locationInterval = 1;
  frame_->sendLocationCountdown = 2;
  frame_->OnTimer(SEND_LOCATION_TIMER_ID + 1);  // another timer: nothing
  EXPECT_EQ(frame_->sendLocationCountdown, 2);
  SendMessageW(frame_->hwnd, WM_TIMER, SEND_LOCATION_TIMER_ID, 0);
  EXPECT_EQ(frame_->sendLocationCountdown, 1);
  SendMessageW(frame_->hwnd, WM_TIMER, SEND_LOCATION_TIMER_ID, 0);
  EXPECT_EQ(frame_->sendLocationCountdown, 300);
  // Off never counts.
  frame_->sendLocationCountdown = -1;
  SendMessageW(frame_->hwnd, WM_TIMER, SEND_LOCATION_TIMER_ID, 0);
  EXPECT_EQ(frame_->sendLocationCountdown, -1);
}

TEST_F(FrameCommands, SkinFileAndLayoutMetricsByScreenSize) {
  struct Case {
    int32_t w, h;
    const char16_t* file;
    int32_t lineGap, labelWidth;
  } cases[] = {
      {800, 480, u"ToviraR61.skn", 5, 200}, {800, 600, u"ToviraR71.skn", 5, 200}, {480, 800, u"ToviraR62.skn", 5, 200},
      {480, 640, u"ToviraR52.skn", 5, 200}, {240, 400, u"ToviraR42.skn", 5, 80},  {240, 320, u"ToviraR32.skn", 2, 80},
      {320, 240, u"ToviraR31.skn", 2, 200}, {320, 320, u"ToviraR33.skn", 2, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    fs::remove_all(env_.Native("Data"));
    PutSkin(c.file);  // only the size's own name exists
    g_ScreenWidth = c.w;
    g_ScreenHeight = c.h;
    EXPECT_EQ(frame_->OpenSkinFile(), 1);
    EXPECT_NE(frame_->skinArchive, nullptr);
    EXPECT_EQ(g_LayoutDocument.paragraphLineGap, c.lineGap);
    EXPECT_EQ(g_LayoutDocument.shortTextWidth, c.labelWidth);
  }
  // Reopening closes the archive it held (checked by LeakSanitizer).
  mFile::Close(frame_->skinArchive);
  frame_->skinArchive = nullptr;
}

TEST(UiFontsTable, FontsByScreenSize) {
  TestEnv env;
  struct Case {
    int32_t w, h;
    int normal, large;  // 0: no font
  } cases[] = {
      {800, 480, 0, 0},   {240, 400, 0, 0},   {480, 800, 24, 36}, {480, 640, 18, 24}, {800, 600, 16, 32},
      {320, 240, 14, 16}, {320, 320, 14, 16}, {240, 320, 14, 16}, {640, 480, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    g_ScreenWidth = c.w;
    g_ScreenHeight = c.h;
    UiFonts fonts;
    fonts.Create();
    const std::pair<HFONT, int> both[] = {{fonts.normal, c.normal}, {fonts.large, c.large}};
    for (const auto& [font, height] : both) {
      if (height == 0) {
        EXPECT_EQ(font, nullptr);
        continue;
      }
      ASSERT_NE(font, nullptr);
      LOGFONTW lf{};
      ASSERT_NE(GetObjectW(font, sizeof lf, &lf), 0);
      EXPECT_EQ(lf.lfHeight, height);
      EXPECT_EQ(lf.lfWeight, 700);
      EXPECT_EQ(lf.lfCharSet, 1);
      EXPECT_EQ(lf.lfItalic, 0);
      EXPECT_EQ(std::u16string(lf.lfFaceName), u"Quellant_GTB");
    }
  }
}

TEST_F(FrameCommands, NetworkErrorShowsItsMessageAndRedraws) {
  LoadSkin();
  struct Case {
    int32_t code;
    int show;
    const char16_t* message;  // null: no message box
    int redraws;
  } cases[] = {
      {-7, 1, u"인터넷 연결에 실패하였습니다.", 1},
      {1, 1, nullptr, 1},
      {-5, 0, nullptr, 0},
      {-5, 1, u"인터넷에 연결되어 있지 않습니다.", 1},
      {-2000, 1, u"GPS의 위치가 유효하지 않아\n전송에 실패하였습니다.\n다시 시도하여 주십시오.", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + "," + std::to_string(c.show));
    g_LayoutDocument.ClosePopup(0);
    g_LayoutDocument.SetWidgetText(u"System", 0, 1, u"");
    const int before = Map()->redraws;
    ShowNetworkError(c.code, c.show);
    EXPECT_EQ(Map()->redraws - before, c.redraws);
    if (c.message) {
      EXPECT_EQ(g_LayoutDocument.popupState, 0);
      EXPECT_EQ(MessageBoxText(), c.message);
      // Only the OK button, and no time-out closes it.
      for (uint32_t w = 2; w <= 7; ++w) {
        CWidget* button = g_LayoutDocument.GetWidget(u"System", 0, w);
        if (button) {
          EXPECT_EQ(button->IsVisible() != 0, w == 2) << w;
        }
      }
      EXPECT_FALSE(KillTimer(frame_->hwnd, POPUP_TIMER_ID));
    } else {
      EXPECT_EQ(g_LayoutDocument.popupState, -1);
      EXPECT_EQ(MessageBoxText(), u"");
    }
  }
}

TEST_F(FrameCommands, NetworkErrorFromAWorkerWaitsForTheRedraw) {
  LoadSkin();
  const int before = Map()->redraws;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    ShowNetworkError(kNetBadReply, 1);
    done = true;
  });
  while (!done.load()) {
    MSG m;
    if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    Sleep(1);
  }
  worker.join();
  // The redraw ran on this (the UI) thread before the worker went on.
  EXPECT_EQ(Map()->redraws - before, 1);
  EXPECT_EQ(MessageBoxText(), u"서버 응답이 정상적이지 않습니다.");
}

// The frame with its real start-up on the fake libraries, the display's Init held back.
class FrameStartup : public FrameCommands {
 protected:
  void SetUp() override {
    FreshGlobals();
    PutSkin(u"ToviraR61.skn");
    PutSkin(u"ToviraR62.skn");  // the 480x800 name
    UseFakeLibraries("Disp.Init delay=1000\n");
    frame_ = new CMainFrame();
    ASSERT_TRUE(frame_->Create());  // CMD_STARTUP stays queued: the first pump starts up
  }
  // Pumps the frame's messages until `done` or about 20 seconds.
  template <typename F>
  bool PumpUntil(F done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
      Pump();
      Sleep(10);
    }
    Pump();
    return done();
  }
};

// Ctrl+Right while start-up still runs: the paint hands the request to start-up, which
// re-lays out at its end; then the screen is rotated and pen moves reach it.
TEST_F(FrameStartup, RotationAskedForDuringStartUpIsCarriedOutAtItsEnd) {
  ASSERT_TRUE(PumpUntil([&] { return CallCount("Disp.Init(") == 1; }));
  ASSERT_EQ(frame_->started.load(), 0);
  ceplat::InjectKey(frame_->hwnd, VK_CONTROL, true);
  Take(WM_KEYDOWN);
  MSG right{frame_->hwnd, WM_KEYDOWN, VK_RIGHT, 0, 0, {}};
  EXPECT_TRUE(frame_->PreTranslateMessage(&right));
  ceplat::InjectKey(frame_->hwnd, VK_CONTROL, false);
  Take(WM_KEYUP);
  Pump();  // the splash is painted; the request waits for start-up
  EXPECT_EQ(g_ScreenWidth, 800);
  ASSERT_TRUE(PumpUntil([&] { return WaitForSingleObject(frame_->startupThread, 0) == WAIT_OBJECT_0; }));
  EXPECT_EQ(frame_->started.load(), 1);
  EXPECT_EQ(g_ScreenWidth, 480);
  EXPECT_EQ(g_ScreenHeight, 800);
  EXPECT_EQ(frame_->backHeader.biWidth, 480);
  EXPECT_EQ(frame_->backHeader.biHeight, 800);
  EXPECT_EQ(frame_->relayoutPending.load(), 0);
  EXPECT_EQ(frame_->relayoutActive.load(), 0);
  EXPECT_EQ(CallCount("Disp.SetViewRect(0, 0, 480, 800)"), 1);
  EXPECT_EQ(CallCount("Pixova.SwapSurfaceSize(1)"), 1);
  ASSERT_NE(Current(), nullptr);
  EXPECT_EQ(Current()->relayouts, 1);
  EXPECT_EQ(Current()->width, 480);
  ceplat::InjectPen(frame_->hwnd, ceplat::PenAction::Down, 100, 100);
  ceplat::InjectPen(frame_->hwnd, ceplat::PenAction::Move, 150, 160);
  ceplat::InjectPen(frame_->hwnd, ceplat::PenAction::Up, 150, 160);
  Pump();
  EXPECT_EQ(Current()->moves, 1);
}

}  // namespace
