// The module manager over the fake libraries: load, open, close and unload orders,
// the parameter blocks, the screen-dependent values and the failure texts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/AppHelpers.h"
#include "app/ModuleManager.h"
#include "app/ProfileStore.h"
#include "ceplat/Text.h"
#include "tests/support/DeviceTree.h"
#include "ui/FrameServices.h"

namespace fs = std::filesystem;

namespace {

// Runs the global module manager against fake libraries that log the calls they receive and take
// forced results from a script file. A test scripts a result if it needs one, calls Load, Open,
// Close or Unload with a bit mask of modules, and then compares the log read back by Calls or
// CallsOf. The manager, the profile store and the screen size are globals shared by the tests, so
// SetUp prepares them again and TearDown closes and unloads what a test left behind. Load has to
// precede Open, and Close has to precede Unload.
class Modules : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(env_.AddFakeLibraries());
    log_ = env_.Native("calls.log");
    script_ = env_.Native("script.txt");
    // The variables are set before a test loads a library, so the fakes can find their log and
    // script. setenv copies the text, and the 1 makes it replace a value that is already there.
    setenv("FAKEMOD_LOG", log_.c_str(), 1);
    setenv("FAKEMOD_SCRIPT", script_.c_str(), 1);
    g_ModuleManager.Init();
    // A fresh store drops what an earlier test left in the global. The folders are set up before
    // Load, and the logged calls are later checked against paths below them and against the
    // default map position.
    g_ProfileStore = ProfileStore();
    g_ProfileStore.CreateAppFoldersFrom(u"\\Tovira");
    g_ProfileStore.Load();
    SetScreen(800, 480);
  }
  void TearDown() override {
    // This also runs after a failed assertion. Close goes first because closing calls into the
    // libraries that Unload releases. The mask 31 is 1+2+4+8+16.
    g_ModuleManager.Close(31);
    g_ModuleManager.Unload(31);
    unsetenv("FAKEMOD_LOG");
    unsetenv("FAKEMOD_SCRIPT");
  }
  static void SetScreen(int w, int h) {
    g_ScreenWidth = w;
    g_ScreenHeight = h;
  }
  // Opening the stream truncates the file, so a new script replaces the previous one instead of
  // adding to it. The temporary stream is closed at the end of the statement, which puts the text
  // on disk before the next manager call.
  void Script(const std::string& text) { std::ofstream(script_) << text; }
  std::vector<std::string> Calls() {
    std::vector<std::string> lines;
    // A log that does not exist fails to open and gives an empty list, so after ClearCalls "no
    // calls" and "no file" look the same.
    std::ifstream in(log_);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  void ClearCalls() { fs::remove(log_); }
  // Only the calls that start with one of the prefixes, in order.
  std::vector<std::string> CallsOf(std::initializer_list<const char*> prefixes) {
    std::vector<std::string> out;
    // rfind from position 0 can match only at the start of the line. A line that fits two of the
    // prefixes would be listed twice, so the prefixes passed in should not overlap.
    for (const auto& l : Calls())
      for (const char* p : prefixes)
        if (l.rfind(p, 0) == 0) out.push_back(l);
    return out;
  }
  // The fixture is destroyed after TearDown, so the library files and the log still exist while
  // the modules are closed and unloaded.
  DeviceTree env_;
  std::string log_, script_;
};

TEST_F(Modules, StartUpOrderAndBlocks) {
  // The mask 14 is 2+4+8 and selects Dal, Pixova and Disp, which the three create lines below show
  // in that order.
  ASSERT_EQ(g_ModuleManager.Load(14), 1);
  ASSERT_EQ(g_ModuleManager.Open(14, 0), 1);
  std::vector<std::string> calls = Calls();
  ASSERT_GE(calls.size(), 8u);
  EXPECT_EQ(calls[0], "Dal.create");
  EXPECT_EQ(calls[1], "Pixova.create");
  EXPECT_EQ(calls[2], "Disp.create");
  EXPECT_EQ(calls[3], "Dal.Open({\"\\Data\\Korea.vma\",null,null,0,1,0,3145728,2097152})");
  EXPECT_EQ(calls[4], "Dal.RemoveUpdateFiles(1)");
  EXPECT_EQ(calls[5], "Pixova.Init({24,800,480,24,null,\"\\Data\\font\\Quellant_GTB.ttf\"})");
  // The block starts with its own size. Taking it from sizeof keeps the expectation right when
  // pointer width or padding changes the struct. The last two entries show that Disp receives the
  // Dal and Pixova instances, so both must exist before it is initialised.
  EXPECT_EQ(calls[6],
            "Disp.Init({" + std::to_string(sizeof(DispInitParams)) +
                ",800,480,100,60,2,null,12,null,null,\"\\Data\\MapThemeStyle.bin\",rec(Dal#1),rec(Pixova#1)})");
  // The view covers the whole 800 by 480 screen, and its centre and zoom equal the profile store's
  // defaults of 45728050, 13504710 and 9.
  EXPECT_EQ(calls[7], "Disp.CreateView(0, 0, 800, 480, 45728050, 13504710, 9)");
  // The last number is the float nearest to 0.3 printed with double precision, so 0.3 itself would
  // not match the text.
  EXPECT_EQ(calls[8], "Disp.SetDistanceRings(7, ptr, rgba(0.5,0.5,0.5,0.5), 0.30000001192092896)");
  EXPECT_EQ(calls[9], "Disp.SetScaleBarPosition(10, 330, 16, 4)");
  EXPECT_EQ(g_ModuleManager.dalOpen, 1);
  EXPECT_EQ(std::u16string(g_ModuleManager.themeStyleName), u"MapThemeStyle.bin");

  // The network and content group: instance 2 reaches the parcel data module only now.
  ClearCalls();
  // The mask 33 is 32+1 and adds two RA instances and Zef. Dal is not created again: the attach
  // call below reaches the one opened with mask 14.
  ASSERT_EQ(g_ModuleManager.Load(33), 1);
  ASSERT_EQ(g_ModuleManager.Open(33, 0), 1);
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "RA.create",
                         "RA.create",
                         "Zef.create",
                         "RA.Init(1025, 0)",
                         "RA.SetServer(\"localhost\", 10600)",
                         "RA.Init(1025, 0)",
                         "RA.SetServer(\"localhost\", 10600)",
                         "Dal.AttachRemoteAccess(RA#2)",
                         "Zef.OpenMemoStore(\"\\UserData\\Memo\\Memo.bin\")",
                         "Zef.CreateFriendClient()",
                         "Zef.AttachRemoteAccessToContent(RA#1, ptr, ptr)",
                     }));

  // The search data group; a second open keeps the lists it holds.
  ClearCalls();
  ASSERT_EQ(g_ModuleManager.Open(16, 0), 1);
  // The last call joins the place database to the first RA instance and to Dal, so this group
  // relies on both earlier groups being open.
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "Zef.OpenPoiDatabase(\"\\Data\\Korea.vpi\", \"\\Data\\Korea.vpd\")",
                         "Zef.OpenAddressDatabase(\"\\Data\\Korea.vad\")",
                         "Zef.OpenRecentList(\"\\UserData\\RecentData.bin\")",
                         "Zef.OpenInputHistory(\"\\UserData\\InputHistory.bin\")",
                         "Zef.AttachModulesToPoiDatabase(RA#1, Dal#1, ptr)",
                     }));
  ClearCalls();
  ASSERT_EQ(g_ModuleManager.Open(16, 0), 1);
  EXPECT_EQ(CallsOf({"Zef.OpenRecentList", "Zef.OpenInputHistory"}).size(), 0u);

  // A theme place file stays open over Close(16) until it is closed itself.
  ASSERT_EQ(g_ModuleManager.OpenThemeFile(u"\\UserData\\Theme\\a.thm"), 1);
  ClearCalls();
  // The full comparison also proves what is absent: no call for the theme file appears, which is
  // why its handle is still set afterwards.
  g_ModuleManager.Close(31);
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "Disp.Exit()",
                         "Pixova.Release()",
                         "Dal.Close()",
                         "Zef.ClosePoiDatabase(ptr)",
                         "Zef.CloseAddressDatabase(ptr)",
                         "Zef.CloseRecentList(ptr)",
                         "Zef.CloseInputHistory(ptr)",
                         "Zef.CloseMemoStore(ptr)",
                         "Zef.DestroyFriendClient(ptr)",
                         "RA.Term()",
                         // The update thread lets go of the second instance before it ends.
                         "Dal.AttachRemoteAccess(null)",
                         "RA.Term()",
                     }));
  EXPECT_NE(g_ModuleManager.themeFile, nullptr);
  // The theme file is closed while Zef is still loaded, since closing it goes through that
  // library.
  g_ModuleManager.CloseThemeFile();
  ClearCalls();
  g_ModuleManager.Unload(31);
  // Disp goes before Pixova and Dal, whose instances it was given at Init. Zef likewise goes
  // before the RA instances it was attached to.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Disp.DeleteModule(1)", "Pixova.DeleteModule(1)", "Dal.DeleteModule(1)",
                                               "Zef.DeleteModule(1)", "RA.DeleteModule(1)", "RA.DeleteModule(1)"}));
  EXPECT_EQ(g_ModuleManager.Dal, nullptr);
  EXPECT_EQ(g_ModuleManager.RA2, nullptr);
}

TEST_F(Modules, ScreenDependentValues) {
  struct Case {
    int w, h;
    std::string init, bar;
    const char16_t* theme;
  } cases[] = {
      {800, 480, ",800,480,100,60,2,", "Disp.SetScaleBarPosition(10, 330, 16, 4)", u"MapThemeStyle.bin"},
      {480, 800, ",480,800,60,100,2,", "Disp.SetScaleBarPosition(10, 650, 16, 4)", u"MapThemeStyle.bin"},
      {320, 240, ",320,240,60,45,-2,", "Disp.SetScaleBarPosition(10, 187, 16, 4)", u"MapThemeStyle_320.bin"},
      {240, 400, ",240,400,45,75,-2,", "Disp.SetScaleBarPosition(10, 310, 16, 4)", u"MapThemeStyle_320.bin"},
  };
  // The two larger screens expect an eighth of each side in the block (800 and 480 give 100 and
  // 60). The two smaller ones expect three sixteenths (320 and 240 give 60 and 45), together with
  // -2 and the _320 theme.
  for (const Case& c : cases) {
    // The size is set before Init and Open, so values taken from the globals in either step belong
    // to this case.
    SetScreen(c.w, c.h);
    ClearCalls();
    g_ModuleManager.Init();
    ASSERT_EQ(g_ModuleManager.Load(14), 1);
    ASSERT_EQ(g_ModuleManager.Open(14, 0), 1);
    const auto init = CallsOf({"Disp.Init("});
    ASSERT_EQ(init.size(), 1u);
    EXPECT_NE(init[0].find(c.init), std::string::npos) << init[0];
    EXPECT_NE(init[0].find(ceplat::ToUtf8(c.theme)), std::string::npos) << init[0];
    EXPECT_EQ(CallsOf({"Disp.SetScaleBarPosition"}), std::vector<std::string>{c.bar});
    // The modules are released in each round so that the next Load and Open start anew and log
    // exactly one Disp.Init.
    g_ModuleManager.Close(14);
    g_ModuleManager.Unload(14);
  }
}

TEST_F(Modules, Failures) {
  // The second instance's server refused: no remote access for the parcel data module.
  Script("RA.SetServer ret=0\n");
  ASSERT_EQ(g_ModuleManager.Load(14 | 33), 1);
  // Open still reports success when the server is refused. Both RA instances are ended, and the
  // missing attach line shows that Dal was not handed a terminated one.
  ASSERT_EQ(g_ModuleManager.Open(1, 0), 1);
  EXPECT_EQ(CallsOf({"RA.Term", "Dal.AttachRemoteAccess"}), (std::vector<std::string>{"RA.Term()", "RA.Term()"}));
  // The map archive refused: the text carries the result, nothing after it opens.
  Script("Dal.Open ret=-3\n");
  ClearCalls();
  EXPECT_EQ(g_ModuleManager.Open(14, 0), 0);
  EXPECT_EQ(std::u16string(g_ModuleManager.errorText), u"DAL 지도를 여는데 실패하였습니다.![-3]\n");
  EXPECT_TRUE(CallsOf({"Pixova.Init", "Dal.RemoveUpdateFiles"}).empty());
  // This script replaces the Dal refusal, so Dal opens again and the sequence gets one step
  // further before it stops. The Disp case below moves the failure on in the same way.
  Script("Pixova.Init ret=0\n");
  EXPECT_EQ(g_ModuleManager.Open(14, 0), 0);
  EXPECT_EQ(std::u16string(g_ModuleManager.errorText), u"Pixova 초기화에 실패하였습니다.!\n");
  Script("Disp.Init ret=0\n");
  EXPECT_EQ(g_ModuleManager.Open(14, 0), 0);
  EXPECT_EQ(std::u16string(g_ModuleManager.errorText), u"CreateDisplay 지도를 여는데 실패하였습니다.!\n");
  Script("Zef.OpenPoiDatabase ret=null\n");
  EXPECT_EQ(g_ModuleManager.Open(16, 0), 0);
  EXPECT_EQ(std::u16string(g_ModuleManager.errorText), u"검색 Init에 실패하였습니다.");
}

// A library file that is not there: its text, the groups before it stay loaded.
TEST_F(Modules, MissingLibrary) {
  // The file has to go before Load, which takes the libraries in the order Dal, Pixova, Disp and
  // so fails at the third. The first two are released by TearDown.
  fs::remove(env_.Native("Tovira/Mirel.so"));
  EXPECT_EQ(g_ModuleManager.Load(14), 0);
  EXPECT_EQ(std::u16string(g_ModuleManager.errorText), u"Disp Load Failed\n");
  EXPECT_NE(g_ModuleManager.Dal, nullptr);
  EXPECT_NE(g_ModuleManager.Pixova, nullptr);
  EXPECT_EQ(g_ModuleManager.Disp, nullptr);
}

TEST_F(Modules, AreaNames) {
  // Loading Dal is enough here; GetAreaName is called without a preceding Open.
  ASSERT_EQ(g_ModuleManager.Load(2), 1);
  struct Case {
    std::string text;
    int code, result;
    const char16_t* want;
    size_t cap;
  } cases[] = {
      {"서울특별시 강남구 역삼동", 1168064000, 1, u"서울 강남구 역삼동", 52},
      {"제주특별자치도 제주시 일도1동", 50110510, 1, u"제주 제주시 일도1동", 52},
      {"어딘가도 어느시 어느동", 99, 1, u"어딘가도 어느시 어느동", 52},
      {"서울특별시", 11, 1, u"서울 ", 52},
      {"서울특별시 강남구 역삼동", 1168064000, 1, u"서울 강", 5},
      {"", 0, 0, u"행정계", 52},
  };
  for (const Case& c : cases) {
    // The code steers the result: a nonzero code gives 1 and 0 gives 0. In the second case the
    // caller still gets a text, the fixed word in the last row.
    Script("Dal.GetAddressText ret=" + std::to_string(c.code) + " text=" + c.text + "\n");
    char16_t out[52];
    // The capacity counts the terminator: with 5, four characters remain, "서울 강". A known province
    // name on its own keeps the blank that follows its short form, and an unknown one passes
    // through unchanged.
    EXPECT_EQ(g_ModuleManager.GetAreaName(MapPoint{45727800, 13504800}, out, c.cap), c.result) << c.text;
    EXPECT_EQ(std::u16string(out), c.want) << c.text;
  }
  char16_t unknown[] = u"경기";
  ShortenProvince(unknown);
  EXPECT_EQ(std::u16string(unknown), u"경기");
}

// The search module's handles go with it: a theme file left open past Close is not
// used or closed through the unloaded library afterwards.
TEST_F(Modules, UnloadingTheSearchModuleForgetsItsHandles) {
  ASSERT_EQ(g_ModuleManager.Load(MODULE_ZEF), 1);
  ASSERT_EQ(g_ModuleManager.Open(MODULE_ZEF | MODULE_SEARCH_DATA, 0), 1);
  ASSERT_EQ(g_ModuleManager.OpenThemeFile(u"\\UserData\\Theme\\a.thm"), 1);
  g_ModuleManager.Close(MODULE_SEARCH_DATA);
  EXPECT_NE(g_ModuleManager.themeFile, nullptr);  // Close leaves the theme file open
  // Naming the search data bit alone is enough to unload Zef, and with it go the handles that came
  // from that library.
  g_ModuleManager.Unload(MODULE_SEARCH_DATA);
  EXPECT_EQ(g_ModuleManager.Zef, nullptr);
  EXPECT_EQ(g_ModuleManager.themeFile, nullptr);
  EXPECT_EQ(g_ModuleManager.poiDb, nullptr);
  ClearCalls();
  g_ModuleManager.CloseThemeFile();
  // Without Zef the open is refused with 0, and the empty log confirms that neither call reached a
  // library.
  EXPECT_EQ(g_ModuleManager.OpenThemeFile(u"\\UserData\\Theme\\b.thm"), 0);
  EXPECT_TRUE(Calls().empty());
}

}  // namespace
