// The lists screen in-process on the sample data, with the real search and remote
// access libraries against the test server on 127.0.0.1 (sample mode on a sample folder
// whose posts are 45 around the map centre): own posts of the device's store inside the
// area, sorted without a request, deleted in edit mode; the posts-nearby block and its
// second page; the friends' rows from a scripted reply (pictures, the default picture,
// private and unplaced friends); the theme files listed and deleted by their listed
// names; the synchronisation; the link down.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/AppHelpers.h"
#include "app/MainFrame.h"
#include "app/ModuleManager.h"
#include "app/ProfileStore.h"
#include "base/jpeg/mJpeg.h"
#include "ceplat/Text.h"
#include "ceplat/Thread.h"
#include "ceplat/Window.h"
#include "include/ZefApi.h"
#include "screens/ScreenFactory.h"
#include "screens/ScreenList.h"
#include "screens/ThemeDownload.h"
#include "tests/app/SampleMapFrame.h"
#include "tests/screens/ScreenFixture.h"
#include "tests/support/DeviceTree.h"
#include "tools/testserver/TestServer.h"
#include "ui/LayoutDocument.h"
#include "ui/ListLayer.h"
#include "ui/Widget.h"

namespace {

using tovira_test::RecordedRequest;
using tovira_test::Reply;

// Drives the list page through a real frame, the loaded modules and a local test server, then
// checks rows, messages, stored posts, files and sent requests. The suite starts these shared
// parts once; before each test the link file, the session number and the scripted replies are
// reset and leftover screens are closed. A test opens the page with OpenList and acts through
// Command, Row and Button, which pump messages and wait for the screen's threads, so results can
// be read from the global layout document on return. Tests that count requests note the length of
// the server's log first and look only past it.
constexpr char16_t kPage[] = u"ScreenList";
constexpr int32_t kSession = 5001;
// The two link states differ only in the last number of the second line, 5 for up and 2 for down.
// The program finds the file through the InterfaceFile registry value that SetUpTestSuite writes,
// so rewriting net/if.txt changes the link while a screen is open.
constexpr const char* kLinkUp = "1 24 5\n2 6 5\n";
constexpr const char* kLinkDown = "1 24 5\n2 6 2\n";
constexpr char16_t kAskConnect[] = u"인터넷 접속이 가능하지 않습니다.\n연결하시겠습니까?";

// Takes the bytes by shifting, so the result does not depend on the host's byte order: 5001 is
// 0x1389 and gives 89 13 00 00.
std::string Le32(uint32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

// A small JPEG of one colour.
std::string Jpeg(int w, int h) {
  const std::vector<uint8_t> jpeg = GreyJpeg(w, h);
  return std::string(jpeg.begin(), jpeg.end());
}

// The same JPEG with its frame header claiming `w` x `h` pixels.
std::string ClaimingSize(std::string jpeg, uint16_t w, uint16_t h) {
  // Looks for the baseline frame marker FF C0. Two length bytes and one precision byte follow it,
  // so height starts at i + 5 and width at i + 7, both high byte first: 5000 is written as 13 88.
  // The bound i + 8 keeps the last written byte inside the string, and a picture without this
  // marker comes back unchanged.
  for (size_t i = 0; i + 8 < jpeg.size(); ++i) {
    if (static_cast<uint8_t>(jpeg[i]) == 0xFF && static_cast<uint8_t>(jpeg[i + 1]) == 0xC0) {
      jpeg[i + 5] = static_cast<char>(h >> 8);
      jpeg[i + 6] = static_cast<char>(h & 0xFF);
      jpeg[i + 7] = static_cast<char>(w >> 8);
      jpeg[i + 8] = static_cast<char>(w & 0xFF);
      break;
    }
  }
  return jpeg;
}

// One "MPS02" item as the friend service sends it (ASCII texts read the same in CP949).
std::string FriendItem(uint32_t number, uint8_t locationPrivate, int32_t x, int32_t y, const std::string& name,
                       const std::string& status, const std::string& picture) {
  // The fixed part is 107 bytes, zeroed so that shorter texts end in NUL. The name has bytes 13 to
  // 33 and the status 34 to 102; a name over 21 bytes would run into the status, and a longer
  // status into the picture length.
  std::string item(107, '\0');
  item.replace(0, 4, Le32(number));
  item[4] = static_cast<char>(locationPrivate);
  item.replace(5, 4, Le32(static_cast<uint32_t>(x)));
  item.replace(9, 4, Le32(static_cast<uint32_t>(y)));
  item.replace(13, name.size(), name);
  item.replace(34, status.size(), status);
  // The length tells the reader where the next item starts; with 0 the next item follows the fixed
  // part directly.
  item.replace(103, 4, Le32(static_cast<uint32_t>(picture.size())));
  return item + picture;
}

// Frame, server, device tree, message store and theme folder outlive a single test, so a test that
// adds posts must delete them, and one that needs a certain set of theme files must empty the
// folder first. Only words_ belongs to one test.
class ScreenListTest : public ::testing::Test {
 protected:
  // The device tree comes first because the frame, the libraries and the sample folder are built
  // on it. The link file and the server's address are in place before the modules are loaded and
  // opened. A failed ASSERT returns early, so the teardown has to cope with members that are still
  // null or empty.
  static void SetUpTestSuite() {
    env_ = new DeviceTree();
    StartSampleMapFrame(*env_, 800, 480, &frame_, &map_);
    ASSERT_TRUE(env_->AddLibraries({"Relavo.so", "ZEF.so"}));
    ASSERT_TRUE(MakeSampleFolder());
    env_->WriteFile("net/if.txt", kLinkUp);
    env_->WriteFile("registry/HKEY_LOCAL_MACHINE/SOFTWARE/Quellant/Network.reg", "InterfaceFile=sz:\\net\\if.txt\n");
    tovira_test::ServerOptions options;
    options.lifetimeMs = 600000;
    server_ = new tovira_test::TestServer(options);
    std::string error;
    ASSERT_TRUE(server_->LoadSample(sampleDir_, &error)) << error;
    ASSERT_TRUE(server_->Start());
    PointProgramAtServer(*env_, server_->port());
    // Registers the same session number that SetUp puts into the profile store, so the requests of
    // the screen belong to a known user.
    server_->WithState([](tovira_test::SampleState& state) { state.sessions[kSession] = "hong"; });
    ASSERT_EQ(g_ModuleManager.Load(MODULE_REMOTE | MODULE_ZEF), 1);
    ASSERT_EQ(g_ModuleManager.Open(MODULE_REMOTE | MODULE_ZEF, 0), 1);
    SetScreenFactory(RecorderOrProgramScreen);
  }
  static void TearDownTestSuite() {
    SetScreenFactory(nullptr);
    // The frame stops before the server and the device tree it works with are deleted.
    if (frame_) StopSampleMapFrame(frame_, map_);
    delete server_;
    delete env_;
    std::error_code ec;
    if (!sampleDir_.empty()) std::filesystem::remove_all(sampleDir_, ec);
  }
  // The sample folder with the posts of the user whose 45 posts lie around the centre.
  static bool MakeSampleFolder() {
    // Works on a copy, so the filtered posts never touch the sample data in the source tree.
    sampleDir_ = env_->Native("sample-server");
    std::filesystem::create_directories(sampleDir_);
    const std::string source = TOVIRA_SOURCE_DIR "/data/sample/server";
    for (const auto& e : std::filesystem::directory_iterator(source))
      std::filesystem::copy(
          e.path(), sampleDir_ + "/" + e.path().filename().string(),
          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    std::ifstream in(source + "/memos.json");
    nlohmann::json memos = nlohmann::json::parse(in);
    nlohmann::json kept = nlohmann::json::array();
    for (const auto& p : memos["posts"])
      if (p.value("writer_no", 0) == 2201) kept.push_back(p);
    // The paging test relies on exactly 45 posts: a full page of 30 and a rest of 15. Changed
    // sample data therefore stops the suite here instead of failing later with puzzling row
    // counts.
    if (kept.size() != 45) return false;
    memos["posts"] = kept;
    memos["comments"] = nlohmann::json::array();
    // The temporary stream closes at the end of this statement, so the file is complete before
    // LoadSample reads it.
    std::ofstream(sampleDir_ + "/memos.json") << memos.dump();
    return true;
  }

  void SetUp() override {
    ASSERT_NE(g_ModuleManager.Zef, nullptr);
    env_->WriteFile("net/if.txt", kLinkUp);
    g_ProfileStore.sessionNumber = kSession;
    Reply asHandled;
    // Replaces what an earlier test scripted for these codes, such as a fixed friend list, a cut
    // reply or silence, with the answer of the server's own handler.
    asHandled.useHandlerBody = true;
    for (const char* code : {"MPS02"}) server_->Script("KAV02", code, asHandled);
    for (const char* code : {"MME04", "MME14"}) server_->Script("KAV01", code, asHandled);
    Close();
  }
  void TearDown() override {
    // Screens go before the message is cleared, so a text they leave behind cannot be read by the
    // next test.
    Close();
    ClearMessage();
  }

  // Opens the screen with the map centre and lets its first load end.
  ScreenList* OpenList() {
    // The screen receives the address of this array, so it is a member that lasts for the whole
    // test and not a local of this function.
    words_[0] = kSampleCentreX;
    words_[1] = kSampleCentreY;
    words_[2] = 0;
    frame_->ChangeScreen(11, reinterpret_cast<intptr_t>(words_), -1);
    Pump();
    auto* s = dynamic_cast<ScreenList*>(frame_->currentScreen);
    if (s) Settle(s);
    return s;
  }
  void Close() {
    // Leaves the bottom screen in place. Each back command has to lower topIndex, otherwise this
    // loop does not end.
    while (frame_ && frame_->topIndex > 0) {
      PostMessageW(frame_->hwnd, WM_FRAME_COMMAND, CMD_BACK, 0);
      Pump();
    }
  }
  static void Pump() {
    MSG m;
    // The further rounds pick up messages that other threads post just after the queue ran empty.
    // Nothing here waits, so the result of a worker needs Settle.
    for (int round = 0; round < 3; ++round)
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }
  // A wait of 0 ms only polls. A null handle, meaning no thread was started, counts as not
  // running.
  static bool Running(HANDLE h) { return h && WaitForSingleObject(h, 0) != WAIT_OBJECT_0; }
  // Lets the screen's threads end, handling what they send meanwhile.
  static void Settle(ScreenList* s) {
    // Gives up after 2000 rounds of 10 ms, about 20 seconds, without reporting a failure; the
    // caller's next expectation has to show it. Pumping inside the loop matters because a worker
    // that sends a message to the window would block until this thread handles it.
    for (int i = 0; i < 2000 && (Running(s->worker) || Running(s->syncThread)); ++i) {
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Handles what a thread posted right before it ended, after the last round had looked.
    Pump();
  }
  static void ClearMessage() {
    g_LayoutDocument.ClosePopup(POPUP_MESSAGE);
    g_LayoutDocument.ClosePopup(POPUP_BUSY);
    // Closing a popup is not relied on to empty its text, so the widget that Message reads is
    // blanked too.
    g_LayoutDocument.SetWidgetText(u"System", 0, 1, u"");
  }
  static std::u16string Message() {
    // State 0 is the message popup. In any other state the widget may still hold an old text,
    // which must not pass for a shown message.
    if (g_LayoutDocument.popupState != 0) return u"";
    CWidget* w = g_LayoutDocument.GetWidget(u"System", 0, 1);
    const char16_t* t = w ? w->GetTextPointer() : nullptr;
    return t ? t : u"";
  }
  // A missing widget and one without text both give an empty string, so an expectation of empty
  // text does not prove that the widget exists.
  static std::u16string Text(uint32_t layer, uint32_t widget) {
    CWidget* w = g_LayoutDocument.GetWidget(kPage, layer, widget);
    return w && w->GetTextPointer() ? std::u16string(w->GetTextPointer()) : std::u16string();
  }
  static CListLayer* List() { return dynamic_cast<CListLayer*>(g_LayoutDocument.GetLayer(kPage, 0)); }
  // A row without the chosen text still adds an empty string, so indices in the result match row
  // numbers. Without the layer the result is empty.
  static std::vector<std::u16string> Column(int which) {
    std::vector<std::u16string> out;
    if (CListLayer* l = List())
      for (const ListLayerItem& item : l->Items) {
        const auto& t = which == 1 ? item.Text1 : which == 2 ? item.Text2 : item.Text3;
        out.push_back(t ? std::u16string(t.get()) : std::u16string());
      }
    return out;
  }
  // `from` is an index into the whole log, not into the matching requests; pass the log's size
  // taken before the action to leave out earlier traffic.
  static std::vector<RecordedRequest> Sent(const std::string& message, size_t from = 0) {
    std::vector<RecordedRequest> out;
    const auto all = server_->Requests();
    for (size_t i = from; i < all.size(); ++i)
      if (all[i].message == message) out.push_back(all[i]);
    return out;
  }
  // A command of the page, and the threads it starts let end.
  static void Command(ScreenList* s, uint8_t layer, uint8_t widget) {
    // Calls the handler directly, without a touch. As it returns only after the threads have
    // ended, a test that must look at a state in between calls OnCommand itself.
    s->OnCommand(layer, widget, 0, 0);
    Pump();
    Settle(s);
  }
  static void Button(ScreenList* s, WPARAM button) {
    // In these tests 1 confirms a question, 0 dismisses a notice and 2 declines the offer to
    // connect.
    s->OnPopupButton(button, 0);
    Pump();
    Settle(s);
  }
  // The row at list index `row`, scrolled so that it is the first visible one.
  static void Row(ScreenList* s, int32_t row, bool button) {
    // Widget numbers count from the first visible row, so scrolling lets widget 0 (the row) and
    // widget 1 (its delete button) stand for any list index.
    List()->FirstItem = row;
    Command(s, 0, static_cast<uint8_t>(button ? 1 : 0));
  }
  static std::string ThemeDir() { return env_->root() + "/UserData/Theme"; }
  static void Touch(const std::string& name, const std::string& bytes = "x") {
    // Replaces an existing file of that name; the theme folder must already exist.
    std::ofstream(ThemeDir() + "/" + name, std::ios::binary) << bytes;
  }
  static bool Exists(const std::string& name) { return std::filesystem::exists(ThemeDir() + "/" + name); }
  ZefModule* Zef() { return g_ModuleManager.Zef; }
  ZefMemoStore* Store() { return g_ModuleManager.memoStore; }

  static inline DeviceTree* env_ = nullptr;
  static inline CMainFrame* frame_ = nullptr;
  static inline MapScreen* map_ = nullptr;
  static inline tovira_test::TestServer* server_ = nullptr;
  static inline std::string sampleDir_;
  int32_t words_[3] = {};
};

TEST(ScreenListBlocks, PostsNearbyBlockAndThemeNames) {
  // Left uninitialised on purpose of the comparison below: all 41 bytes are checked against a
  // zero-filled string, so a byte the builder does not set shows up as well. The area is given as
  // two corners, 3000 units from the centre on each axis: smaller x with larger y first, then
  // larger x with smaller y.
  uint8_t block[41];
  BuildNearbyRequest(block, kSession, 45728050, 13504710, 0, 0);
  std::string expected(41, '\0');
  expected.replace(6, 4, Le32(kSession));
  expected.replace(10, 4, Le32(45728050));
  expected.replace(14, 4, Le32(13504710));
  expected.replace(18, 4, Le32(45728050 - 3000));
  expected.replace(22, 4, Le32(13504710 + 3000));
  expected.replace(26, 4, Le32(45728050 + 3000));
  expected.replace(30, 4, Le32(13504710 - 3000));
  // Order, rows per page and page number. The page follows from the rows already listed: 0 rows
  // ask for page 1, 30 rows for page 2.
  expected[34] = 1;
  expected[35] = 30;
  expected[36] = 1;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), 41), expected);
  // By name, after 30 rows, without a session: order 2, page 2, session 0.
  BuildNearbyRequest(block, -1, 45728050, 13504710, 1, 30);
  EXPECT_EQ(block[34], 2);
  EXPECT_EQ(block[36], 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block) + 6, 4), Le32(0));

  // Only the last extension is cut, so a.b.bin keeps its inner dot. A name that is nothing but an
  // extension stays whole, since its row would otherwise be blank.
  struct Name {
    const char16_t* file;
    const char16_t* row;
  } names[] = {{u"a.b.bin", u"a.b"}, {u"seoul.bin", u"seoul"}, {u"noext", u"noext"}, {u".bin", u".bin"}};
  for (const Name& n : names) EXPECT_EQ(ThemeRowText(n.file), n.row);
}

TEST(ScreenListSkins, BothSkinsHoldEveryWidgetTheScreenAddresses) {
  // The pairs are layer and widget numbers. The list is kept by hand, so a widget the screen newly
  // addresses has to be added here to be checked in both skins.
  ExpectBothSkinsHold(kPage, {{0, 0, false},
                              {0, 1, true},
                              {0, 2, false},
                              {0, 3, true},
                              {1, 1, false},
                              {1, 3, false},
                              {1, 4, false},
                              {1, 5, false},
                              {1, 6, false},
                              {2, 1, false},
                              {2, 2, false},
                              {2, 3, false},
                              {2, 4, false},
                              {2, 5, false},
                              {2, 6, false}});
}

TEST_F(ScreenListTest, OwnPostsInsideTheAreaSortWithoutARequestAndDeleteInEditMode) {
  const int32_t x = kSampleCentreX, y = kSampleCentreY;
  // Post 74 lies 3500 units out, beyond the 3000 of the area. In raw units post 73 (about 1749)
  // would be nearer than post 71 (2000), yet 71 is expected first: the order goes by ground
  // distance, where a unit of x is shorter than a unit of y.
  struct Post {
    uint32_t id;
    int32_t dx, dy;
    const char16_t* title;
  } posts[] = {{71, 2000, 0, u"가나"}, {72, 100, 100, u"다라"}, {73, -900, 1500, u"마바"}, {74, 3500, 0, u"밖"}};
  for (const Post& p : posts) {
    MemoRecordBuffer b{};
    b.record.memoId = p.id;
    b.record.x = x + p.dx;
    b.record.y = y + p.dy;
    b.record.icon = 3;
    // copy() writes no terminator; the title ends properly because the record was zeroed above.
    std::u16string(p.title).copy(b.record.title, 50);
    ASSERT_EQ(Zef()->ops->AddMemo(Zef(), Store(), &b), 1) << p.id;
  }
  // Taken before the screen opens, so the check after sorting also proves that the first load of
  // own posts sent nothing.
  const size_t before = server_->Requests().size();
  ScreenList* s = OpenList();
  ASSERT_NE(s, nullptr);
  // The one outside the area is left out; nearest first.
  EXPECT_EQ(Column(1), (std::vector<std::u16string>{u"다라", u"가나", u"마바"}));
  EXPECT_EQ(Text(1, 6), u"1 / 3");
  // The button names the order the next press gives, not the current one: it reads "by name" while
  // the list is sorted by distance.
  EXPECT_EQ(Text(2, 6), u"명칭순");

  Command(s, 2, 6);  // by name
  EXPECT_EQ(Column(1), (std::vector<std::u16string>{u"가나", u"다라", u"마바"}));
  EXPECT_EQ(Text(2, 6), u"거리순");
  EXPECT_EQ(server_->Requests().size(), before) << "sorting own posts asks nothing";

  Command(s, 1, 3);  // edit mode
  EXPECT_EQ(s->editMode, 1);
  EXPECT_EQ(Text(1, 3), u"완료");
  // Row 1 is post 72 only in the name order; by distance it would be post 71. The question and the
  // deletion must both follow the list as shown.
  Row(s, 1, true);
  EXPECT_EQ(Message(), u"[다라]를\n삭제하시겠습니까?");
  Button(s, 1);
  EXPECT_EQ(Column(1), (std::vector<std::u16string>{u"가나", u"마바"}));
  MemoRecordBuffer out{};
  EXPECT_NE(Zef()->ops->ReadMemo(Zef(), Store(), 72, &out), 1) << "gone from the store";
  // The store is shared with the other tests, so the remaining posts go too, including 74, which
  // was never listed.
  for (uint32_t id : {71u, 73u, 74u}) Zef()->ops->DeleteMemo(Zef(), Store(), id);
}

TEST_F(ScreenListTest, PostsNearbyThirtyAPageThenTheSecondPage) {
  ScreenList* s = OpenList();
  ASSERT_NE(s, nullptr);
  const size_t from = server_->Requests().size();
  Command(s, 2, 2);
  auto sent = Sent("MME14", from);
  ASSERT_EQ(sent.size(), 1u);
  uint8_t block[41];
  BuildNearbyRequest(block, kSession, kSampleCentreX, kSampleCentreY, 0, 0);
  ASSERT_EQ(sent[0].body.size(), 41u);
  // The builder leaves the first six bytes zero, so the comparison starts at byte 6 and covers the
  // remaining 35.
  EXPECT_EQ(sent[0].body.substr(6), std::string(reinterpret_cast<const char*>(block) + 6, 35));
  std::vector<std::u16string> titles = Column(1);
  // 30 posts and the more-results row, which is an ordinary item and so counts in ItemCount. The
  // counter in the next check shows the server's total of 45, not the rows loaded so far.
  ASSERT_EQ(titles.size(), 31u);
  EXPECT_EQ(titles.back(), u"검색결과 더 보기..");
  EXPECT_EQ(List()->Items.back().Centred, 1);
  EXPECT_EQ(List()->ItemCount, 31);
  EXPECT_EQ(Text(1, 6), u"1 / 45");
  const std::u16string second = Column(2)[0];
  EXPECT_EQ(second.rfind(u"한가람 / [", 0), 0u) << std::string(second.begin(), second.end());

  // Posts take indices 0 to 29, so the extra row is index 30.
  Row(s, 30, false);  // the more-results row
  sent = Sent("MME14", from);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(static_cast<uint8_t>(sent[1].body[36]), 2);
  titles = Column(1);
  // 30 + 15 posts: the second page is appended where the extra row stood, and with all 45 loaded
  // no new one is added.
  EXPECT_EQ(titles.size(), 45u);
  EXPECT_EQ(std::count(titles.begin(), titles.end(), u"검색결과 더 보기.."), 0);
}

TEST_F(ScreenListTest, FriendsPicturesDefaultPicturePrivateAndUnplaced) {
  const int32_t x = kSampleCentreX, y = kSampleCentreY;
  const std::string picture = Jpeg(40, 30);
  // The reply's head is 12 bytes: the code with its NUL, two bytes for the count and four zero
  // bytes. The low count byte is set further down and must match the number of items appended.
  std::string body = std::string("MPS02") + '\0' + std::string(2, '\0') + std::string(4, '\0');
  body += FriendItem(1101, 0, x + 20000, y, "Ahn", "hi", picture);
  body += FriendItem(1102, 0, x, y + 100, "Baek", "", "");
  body += FriendItem(1103, 1, x, y + 200, "Cho", "", "");
  body += FriendItem(1104, 0, 0, 0, "Do", "", "");
  body += FriendItem(1105, 0, x, y + 300, "Eun", "", ClaimingSize(picture, 5000, 5000));
  body[6] = 5;
  Reply r;
  r.body = body;
  server_->Script("KAV02", "MPS02", r);

  ScreenList* s = OpenList();
  ASSERT_NE(s, nullptr);
  const size_t from = server_->Requests().size();
  Command(s, 2, 3);
  auto sent = Sent("MPS02", from);
  ASSERT_EQ(sent.size(), 1u);
  // Six bytes of head, the session number and four zero bytes.
  ASSERT_EQ(sent[0].body.size(), 14u);
  EXPECT_EQ(sent[0].body.substr(6, 4), Le32(kSession));
  EXPECT_EQ(sent[0].body.substr(10, 4), std::string(4, '\0'));

  // Nearest first (the one without a position counts as 0 m).
  ASSERT_EQ(Column(1), (std::vector<std::u16string>{u"Do", u"Baek", u"Cho", u"Eun", u"Ahn"}));
  const std::vector<std::u16string> third = Column(3);
  EXPECT_EQ(third[0], u"위치정보없음");
  // The friend is 100 units of y away, so one such unit is about 0.3 m.
  EXPECT_EQ(third[1], u"30m");
  // The private friend still sorts by real distance, 200 units between the 100 and 300 of its
  // neighbours; only the text withholds it.
  EXPECT_EQ(third[2], u"위치정보 비공개");
  EXPECT_NE(third[4].find(u"Km"), std::u16string::npos);
  EXPECT_EQ(Column(2)[4], u"hi");
  // Every row has a picture: its own, else the skin's default profile picture (also for
  // a picture claiming more than 4096 x 4096 pixels).
  const auto& items = List()->Items;
  ASSERT_EQ(items.size(), 5u);
  for (const ListLayerItem& item : items) EXPECT_NE(item.Pixels, nullptr);
  // PixelHeader[1] holds the width: 40 from the 40 x 30 picture sent, against 96 for the default
  // one.
  EXPECT_EQ(items[4].PixelHeader[1], 40u) << "the friend's own picture";
  EXPECT_EQ(items[1].PixelHeader[1], 96u) << "the default picture";
  EXPECT_EQ(items[3].PixelHeader[1], 96u) << "a huge picture is not decoded";

  Row(s, 2, false);  // the private friend
  EXPECT_EQ(Message(), u"해당 사용자의 위치가\n비공개로 설정되어 있습니다.");
  Button(s, 0);
  Row(s, 0, false);  // no position
  EXPECT_EQ(Message(), u"해당 사용자의 위치가\n지정되어 있지 않습니다.");
  Button(s, 0);
  // Neither refused row may leave the list.
  EXPECT_EQ(frame_->currentScreen, s);
}

TEST_F(ScreenListTest, ThemeFilesListedSortedAndDeletedByTheirListedNames) {
  std::filesystem::remove_all(ThemeDir());
  std::filesystem::create_directories(ThemeDir());
  // Files are created from the highest number down, so a sorted list cannot come from creation
  // order. There are 101 of them, one more than the 100 rows the list takes.
  for (int i = 100; i >= 0; --i) {
    char name[16];
    std::snprintf(name, sizeof name, "t%03d.bin", i);
    Touch(name);
  }
  ScreenList* s = OpenList();
  ASSERT_NE(s, nullptr);
  Command(s, 2, 4);
  std::vector<std::u16string> rows = Column(1);
  EXPECT_EQ(rows.size(), 100u);
  EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
  EXPECT_EQ(Text(1, 6), u"1 / 100");

  std::filesystem::remove_all(ThemeDir());
  std::filesystem::create_directories(ThemeDir() + "/x.bin");  // a folder is no theme
  Touch("a.b.bin");
  Touch("a.b.jpg", Jpeg(30, 20));
  Touch("c.bin");
  Touch("c.jpg", "no picture");
  Touch("d.bin");
  // Choosing the tab that is already open reads the folder again, which picks up the files changed
  // behind the screen's back.
  Command(s, 2, 4);
  ASSERT_EQ(Column(1), (std::vector<std::u16string>{u"a.b", u"c", u"d"}));
  EXPECT_NE(List()->Items[0].Pixels, nullptr);
  EXPECT_EQ(List()->Items[1].Pixels, nullptr) << "a preview that is no JPEG";

  Command(s, 1, 4);  // edit mode on the theme tab
  Row(s, 0, true);
  EXPECT_EQ(Message(), u"[a.b]를 삭제하시겠습니까?");
  Button(s, 1);
  EXPECT_EQ(Message(), u"성공적으로 삭제되었습니다.");
  EXPECT_FALSE(Exists("a.b.bin"));
  EXPECT_FALSE(Exists("a.b.jpg"));
  EXPECT_TRUE(Exists("c.bin") && Exists("c.jpg") && Exists("d.bin"));
  Button(s, 0);  // the tab is read again
  ASSERT_EQ(Column(1), (std::vector<std::u16string>{u"c", u"d"}));

  // Without a preview the deletion still succeeds (edit mode stays on).
  EXPECT_EQ(s->editMode, 1);
  // d.bin was written without a d.jpg, so there is no preview file to remove.
  Row(s, 1, true);
  EXPECT_EQ(Message(), u"[d]를 삭제하시겠습니까?");
  Button(s, 1);
  EXPECT_EQ(Message(), u"성공적으로 삭제되었습니다.");
  EXPECT_FALSE(Exists("d.bin"));
  Button(s, 0);
  EXPECT_EQ(Column(1), (std::vector<std::u16string>{u"c"}));

  // A row outside edit mode opens the theme's places with its listed file name.
  Command(s, 1, 4);  // edit mode off
  List()->FirstItem = 0;
  // Called directly so that themeName is read before any message is pumped, as pumping may move on
  // to the next screen. The row shows "c", but the name handed on keeps its extension.
  s->OnCommand(0, 0, 0, 0);
  EXPECT_EQ(std::u16string(s->themeName), u"c.bin");
  Pump();
}

// A theme whose name is too long for a file name is listed under its whole name, with
// its preview; it opens by its file name and is deleted with all its files.
TEST_F(ScreenListTest, ALongThemeNameIsListedWholeAndDeletedWithItsFiles) {
  std::filesystem::remove_all(ThemeDir());
  std::filesystem::create_directories(ThemeDir());
  std::string syllables;
  // Each syllable takes 3 bytes in UTF-8, so the name comes to 300 bytes, above the 255 that
  // common Linux file systems allow.
  for (int i = 0; i < 100; ++i) syllables += "가";
  const std::string jpeg = Jpeg(30, 20);
  ThemeDownloadData d;
  d.name = ceplat::FromUtf8(syllables);
  // The data only points into `jpeg`, which must live until the second WriteThemeFiles call below.
  d.preview = reinterpret_cast<const uint8_t*>(jpeg.data());
  d.previewLength = static_cast<uint32_t>(jpeg.size());
  d.file = reinterpret_cast<const uint8_t*>("theme");
  d.fileLength = 5;
  ASSERT_EQ(WriteThemeFiles(g_ProfileStore.userDataFolder, d), 1);
  // The shortened base that the files really carry; the list, in contrast, must show d.name in
  // full.
  const std::string base = ceplat::ToUtf8(ThemeFileBase(d.name));
  Touch("b.bin");
  ScreenList* s = OpenList();
  ASSERT_NE(s, nullptr);
  Command(s, 2, 4);
  ASSERT_EQ(Column(1), (std::vector<std::u16string>{u"b", d.name}));
  EXPECT_NE(List()->Items[1].Pixels, nullptr) << "the preview under the shortened name";

  Command(s, 1, 4);  // edit mode
  Row(s, 1, true);
  EXPECT_EQ(Message(), u"[" + d.name + u"]를 삭제하시겠습니까?");
  Button(s, 1);
  EXPECT_EQ(Message(), u"성공적으로 삭제되었습니다.");
  for (const char* ext : {".bin", ".jpg", ".name"}) EXPECT_FALSE(Exists(base + ext)) << ext;
  EXPECT_TRUE(Exists("b.bin"));
  Button(s, 0);
  EXPECT_EQ(Column(1), (std::vector<std::u16string>{u"b"}));

  // Written again, a row outside edit mode opens the theme by its file name.
  ASSERT_EQ(WriteThemeFiles(g_ProfileStore.userDataFolder, d), 1);
  // Edit mode is still on from the deletion, so the same command now switches it off; otherwise
  // the row would not open.
  Command(s, 1, 4);  // edit mode off
  Command(s, 2, 4);
  ASSERT_EQ(Column(1).size(), 2u);
  List()->FirstItem = 1;
  s->OnCommand(0, 0, 0, 0);
  EXPECT_EQ(ceplat::ToUtf8(s->themeName), base + ".bin");
  Pump();
}

TEST_F(ScreenListTest, SynchronisationAndAServerThatCloses) {
  ScreenList* s = OpenList();
  ASSERT_NE(s, nullptr);
  const size_t from = server_->Requests().size();
  Command(s, 2, 5);
  EXPECT_EQ(Message(), u"동기화를 하시겠습니까?");
  Button(s, 1);
  EXPECT_EQ(Sent("MME04", from).size(), 1u);
  EXPECT_EQ(Message(), u"동기화에 성공하였습니다.");
  Button(s, 0);

  Reply closing;
  closing.useHandlerBody = true;
  // The handler still runs, but the connection closes after four bytes, so the client sees a cut
  // reply and must report a network error instead of success.
  closing.closeAfterBytes = 4;
  server_->Script("KAV01", "MME04", closing);
  Command(s, 2, 5);
  Button(s, 1);
  EXPECT_EQ(Message(), NetworkErrorText(-1005));
  Button(s, 0);
}

TEST_F(ScreenListTest, LinkDownAsksToConnectForNearbyFriendsSyncAndShop) {
  ScreenList* s = OpenList();
  ASSERT_NE(s, nullptr);
  // The link goes down only after the page has opened, so just the commands below meet it.
  env_->WriteFile("net/if.txt", kLinkDown);
  const size_t from = server_->Requests().size();
  for (auto [layer, widget] : {std::pair<uint8_t, uint8_t>{2, 2}, {2, 3}, {2, 5}, {1, 5}}) {
    if (layer == 1) {
      // The shop button depends on the tab. Setting the field directly avoids a tab command, which
      // would load the list first.
      s->tab = 3;
    }
    Command(s, layer, widget);
    EXPECT_EQ(Message(), kAskConnect) << int(layer) << "," << int(widget);
    Button(s, 2);
    // Declining has to leave no message, or the next round could pass on the text of this one.
    EXPECT_EQ(Message(), u"");
  }
  EXPECT_EQ(server_->Requests().size(), from);
  EXPECT_EQ(frame_->currentScreen, s);
}

TEST_F(ScreenListTest, LeavingDuringASilentFetchCancelsAndJoinsTheWorker) {
  Reply silent;
  silent.silent = true;
  server_->Script("KAV01", "MME14", silent);
  ScreenList* s = OpenList();
  ASSERT_NE(s, nullptr);
  // Command would wait in Settle for a worker that gets no answer, so the handler is called
  // directly.
  s->OnCommand(2, 2, 0, 0);
  for (int i = 0; i < 100 && Sent("MME14").empty(); ++i) {
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(Running(s->worker)) << "the fetch waits for the silent server";
  const auto started = std::chrono::steady_clock::now();
  PostMessageW(frame_->hwnd, WM_FRAME_COMMAND, CMD_BACK, 0);
  Pump();
  // `s` is compared by address only; after the back command the screen may be gone and must not be
  // dereferenced.
  EXPECT_NE(frame_->currentScreen, static_cast<CScreen*>(s));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8)) << "cancelled, not waited out";
  EXPECT_NE(g_LayoutDocument.popupState, 1) << "the busy popup went with the screen";
}

}  // namespace
