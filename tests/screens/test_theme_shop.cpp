// The theme exchanges and the theme shop and details screens: the request bodies, the
// three reply readers on sound and damaged replies, the details text, and the screens
// in-process against the test server on 127.0.0.1 through the real remote access
// module: the list, downloads (with hostile names, cut replies and a fault at the
// rename, the device tree compared), the details and where back goes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/ModuleManager.h"
#include "app/ProfileStore.h"
#include "base/jpeg/mJpeg.h"
#include "ceplat/Fault.h"
#include "ceplat/Text.h"
#include "include/AppMessages.h"
#include "screens/ThemeDownload.h"
#include "screens/ThemeFileInfo.h"
#include "screens/ThemeShop.h"
#include "tests/remote/RaTestSupport.h"
#include "tests/screens/ScreenFixture.h"
#include "tools/testserver/TestServer.h"
#include "ui/ListLayer.h"

namespace {

using tovira_test::Reply;
using tovira_test::ThemeDetailItem;
using tovira_test::ThemeListItem;

// Checks the theme exchanges from single bytes up to the screens. The first tests build bodies and
// replies in memory and call the body builders, reply readers and name helpers directly.
// ThemeShopTest then scripts replies on a local server by service and message code, taps through
// the shop, and compares the message box, the recorded requests and the files on disk. A reply has
// to be scripted before the step that sends its request, and the list's before the shop opens.
// Requests run on workers, so the helpers pump messages until these end before anything is
// checked; back_ gathers the values that the screens hand back on leaving.
constexpr char16_t kShop[] = u"ThemeShop";
constexpr char16_t kInfo[] = u"ThemeFileInfo";
constexpr char16_t kFailed[] = u"다운로드에 실패하였습니다.";
constexpr char16_t kDone[] = u"테마 파일 다운로드가\n 완료되었습니다.";
constexpr char16_t kReplace[] = u"단말기에 해당 테마와 동일 이름의\n 테마 파일이 존재합니다.\n새로 받으시겠습니까?";

std::string Jpeg(int w, int h, uint8_t grey) {
  const std::vector<uint8_t> jpeg = GreyJpeg(w, h, grey);
  return std::string(jpeg.begin(), jpeg.end());
}

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
std::string Name(const char* utf8) { return tovira_test::ThemeNameBytes(utf8); }

// ---- bodies and readers

TEST(ThemeExchangeBodies, CodesBytesAndNumbers) {
  uint8_t body[kThemeBodySize];
  BuildThemeListBody(body, -1);
  // The bodies hold zero bytes, so the length 14 is given on both sides; without it the comparison
  // would stop after the code. An id of -1, meaning no session, is sent as 0.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(body), 14), std::string("MTH01\0\0\0\0\0\0\0\0\0", 14));
  BuildThemeListBody(body, 7001);
  // The number stands at bytes 6 to 9, lowest byte first: 7001 is 0x1B59, so the bytes are 59 1B
  // 00 00.
  EXPECT_EQ(body[6] | body[7] << 8 | body[8] << 16 | body[9] << 24, 7001);
  BuildThemeDownloadBody(body, 0x01020304);
  // Four different bytes show the order: 0x01020304 goes out as 04 03 02 01.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(body), 14), std::string("MTH02\0\x04\x03\x02\x01\0\0\0\0", 14));
  BuildThemeDetailBody(body, -1);
  // The detail request differs from the other two by a 1 at byte 5; the number keeps its place at
  // 6.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(body), 14), std::string("MTH03\x01\0\0\0\0\0\0\0\0", 14));
  BuildThemeDetailBody(body, 102);
  EXPECT_EQ(body[6], 102);
}

TEST(ThemeExchangeReaders, ListEntriesStopWhereTheReplyEnds) {
  const std::string picture = Jpeg(8, 6, 0x40);
  // Three entries declared, the second without a preview, the third cut in its preview.
  std::string reply = tovira_test::ThemeListReplyBody(
      {{11, Name("가"), picture, -1}, {12, Name("나"), "", -1}, {13, Name("다"), picture, -1}});
  // Takes the last byte off the third preview. That entry must vanish as a whole, while the two
  // before it stay usable.
  reply.resize(reply.size() - 1);
  uint16_t count = 0;
  std::vector<ThemeListEntry> entries;
  ASSERT_EQ(ReadThemeListReply(Bytes(reply), reply.size(), &count, &entries), 1);
  // The declared number is handed out as it stands in the head, apart from the entries that could
  // be read. The shop shows the former as its count text.
  EXPECT_EQ(count, 3);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].id, 11);
  EXPECT_EQ(entries[0].name, u"가");
  EXPECT_EQ(entries[0].previewLength, picture.size());
  EXPECT_EQ(std::memcmp(entries[0].preview, picture.data(), picture.size()), 0);
  EXPECT_EQ(entries[1].name, u"나");
  EXPECT_EQ(entries[1].previewLength, 0);

  // N beyond the entries present; a head only; a short head.
  reply = tovira_test::ThemeListReplyBody({{1, "a", "", -1}}, 40);
  // The reader stops at the end of the data even though the head promises 40 entries, and still
  // reports success.
  ASSERT_EQ(ReadThemeListReply(Bytes(reply), reply.size(), &count, &entries), 1);
  EXPECT_EQ(count, 40);
  EXPECT_EQ(entries.size(), 1u);
  reply = tovira_test::ThemeListReplyBody({}, 0);
  ASSERT_EQ(ReadThemeListReply(Bytes(reply), reply.size(), &count, &entries), 1);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(entries.empty());
  // A reply too short for the head is the failing case of this reader. Damage after the head just
  // shortens the list.
  EXPECT_EQ(ReadThemeListReply(Bytes(reply), 11, &count, &entries), -1);
  // A record cut before its end, and a preview length past the end.
  reply = tovira_test::ThemeListReplyBody({{1, "a", "", -1}});
  // The entry has no preview, so the missing byte belongs to the record itself. It is left out,
  // and the result is still 1.
  EXPECT_EQ(ReadThemeListReply(Bytes(reply), reply.size() - 1, &count, &entries), 1);
  EXPECT_TRUE(entries.empty());
  // The entry claims 65535 preview bytes while 3 follow, so taking the length on trust would read
  // far past the buffer.
  reply = tovira_test::ThemeListReplyBody({{1, "a", "xyz", 0xFFFF}});
  EXPECT_EQ(ReadThemeListReply(Bytes(reply), reply.size(), &count, &entries), 1);
  EXPECT_TRUE(entries.empty());
  // An unterminated name: 200 bytes read, at most 100 units kept.
  reply = tovira_test::ThemeListReplyBody({{1, std::string(200, 'x'), "", -1}});
  ASSERT_EQ(ReadThemeListReply(Bytes(reply), reply.size(), &count, &entries), 1);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, std::u16string(100, u'x'));
}

// Unlike the list, a download or detail reply is taken whole or refused with -1000, because half a
// theme file is of no use. The lengths inside the reply must fit into the bytes that arrived.
TEST(ThemeExchangeReaders, DownloadAndDetailLengthsAreChecked) {
  const std::string preview = "PREVIEW", file = "THEMEFILE";
  ThemeDownloadData data;
  std::string reply = tovira_test::ThemeDownloadReplyBody(Name("남산"), preview, file);
  ASSERT_EQ(ReadThemeDownloadReply(Bytes(reply), reply.size(), &data), 1);
  EXPECT_EQ(data.name, u"남산");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.preview), data.previewLength), preview);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.file), data.fileLength), file);
  struct Bad {
    const char* what;
    std::string reply;
  } bad[] = {
      {"one byte short", reply.substr(0, reply.size() - 1)},
      {"head only, short", reply.substr(0, 219)},
      {"P past the end", tovira_test::ThemeDownloadReplyBody("a", preview, file, 0xFFFF)},
      {"S = 0xFFFFFFFF", tovira_test::ThemeDownloadReplyBody("a", preview, file, -1, 0xFFFFFFFFll)},
  };
  for (const Bad& b : bad) EXPECT_EQ(ReadThemeDownloadReply(Bytes(b.reply), b.reply.size(), &data), -1000) << b.what;

  ThemeDetailItem d;
  d.name = Name("서울 야경");
  d.places = 12;
  d.size = 1024;
  d.date = "20091117";
  d.description = Name("밤에 가 볼 곳");
  ThemeDetail detail;
  reply = tovira_test::ThemeDetailReplyBody(d);
  ASSERT_EQ(ReadThemeDetailReply(Bytes(reply), reply.size(), &detail), 1);
  EXPECT_EQ(ThemeDetailText(detail),
            u"파일이름: 서울 야경\n장소갯수: 12개\n파일크기: 1.0KB\n작성일: 2009년 11월 17일\n설명: 밤에 가 볼 곳");
  EXPECT_EQ(ReadThemeDetailReply(Bytes(reply), reply.size() - 1, &detail), -1000) << "D past the end";
  EXPECT_EQ(ReadThemeDetailReply(Bytes(reply), 70, &detail), -1000) << "short head";
  // The server answers a request for an unknown theme with an empty name, and the reader turns
  // that into the same failure as a damaged reply.
  d.name = "";
  reply = tovira_test::ThemeDetailReplyBody(d);
  EXPECT_EQ(ReadThemeDetailReply(Bytes(reply), reply.size(), &detail), -1000) << "unknown theme";
  // No description and a date of four digits: empty parts, nothing read past the reply.
  d.name = "t";
  d.description = "";
  // A date short of eight digits is not used in part: even the year, which is present, is left
  // blank, and the fixed words remain.
  d.date = "2009";
  reply = tovira_test::ThemeDetailReplyBody(d);
  ASSERT_EQ(ReadThemeDetailReply(Bytes(reply), reply.size(), &detail), 1);
  EXPECT_EQ(ThemeDetailText(detail), u"파일이름: t\n장소갯수: 12개\n파일크기: 1.0KB\n작성일: 년 월 일\n설명: ");
}

TEST(ThemeTexts, SizesAndNames) {
  // The unit changes at powers of 1024 and is chosen before rounding: 1048575 bytes is still in KB
  // and rounds up to 1024.0KB, while one byte more gives 1.0MB. The largest value, just under 4
  // GB, rounds to 4.0GB.
  const std::pair<uint32_t, const char16_t*> sizes[] = {
      {0, u"0Bytes"},      {1023, u"1023Bytes"},   {1024, u"1.0KB"},       {1048575, u"1024.0KB"},
      {1048576, u"1.0MB"}, {1073741824, u"1.0GB"}, {0xFFFFFFFFu, u"4.0GB"}};
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(ThemeSizeText(bytes), text) << bytes;
  // The name becomes part of a file path, so separators, the colon, control characters, 0x7F, the
  // empty name and the two folder names are refused.
  for (const char16_t* bad : {u"", u".", u"..", u"../evil", u"a/b", u"c:d", u"a\\b", u"a\x01", u"\x7F"})
    EXPECT_FALSE(IsValidThemeName(bad)) << std::string(bad, bad + std::char_traits<char16_t>::length(bad));
  // Dots are refused just as "." and ".."; three dots, a leading dot or one in the middle are
  // ordinary names.
  for (const char16_t* good : {u"서울 야경", u"a.b", u"...", u".hidden", u"x"}) EXPECT_TRUE(IsValidThemeName(good));
}

// ---- the screens against the test server

class ThemeShopTest : public ScreenFixture {
 protected:
  // The server must be running before the program is pointed at its port, and both come before the
  // remote module is loaded and opened. The lifetime of 300000 ms gives a test five minutes, well
  // above the 30 s that one wait may take.
  void SetUp() override {
    ASSERT_TRUE(env_.AddLibraries({"Relavo.so"}));
    ScreenFixture::SetUp();
    if (HasFatalFailure()) return;
    SetInterfaces(env_, "1 24 5\n2 6 5\n");
    tovira_test::ServerOptions options;
    options.lifetimeMs = 300000;
    server_ = std::make_unique<tovira_test::TestServer>(options);
    ASSERT_TRUE(server_->Start());
    server_->CloseAfterReplies(true);
    PointProgramAtServer(env_, server_->port());
    ASSERT_EQ(g_ModuleManager.Load(MODULE_REMOTE), 1);
    ASSERT_EQ(g_ModuleManager.Open(MODULE_REMOTE, 0), 1);
    ASSERT_NE(g_ModuleManager.RA1, nullptr);
    picture_ = Jpeg(32, 24, 0x50);
  }
  void TearDown() override {
    // The hook is set through a free function and outlives the fixture object, so it is cleared
    // here however the test ended; left in place it would break file writes in later tests.
    ceplat::SetFileFaultHook(nullptr, nullptr);
    ScreenFixture::TearDown();
    server_.reset();
  }

  // Sets the answer to the list request. The shop asks for its list on opening, so this comes
  // before OpenShop. declared replaces the number of entries in the head.
  void List(const std::vector<ThemeListItem>& items, int declared = -1) {
    Reply r;
    r.body = tovira_test::ThemeListReplyBody(items, declared);
    server_->Script("KAV06", "MTH01", r);
  }
  // Sets the answer to the next download. The name given here is the one in the reply and may
  // differ from the one in the list. The last reply set also answers further downloads.
  void Download(const std::string& name, const std::string& preview, const std::string& file) {
    Reply r;
    r.body = tovira_test::ThemeDownloadReplyBody(name, preview, file);
    server_->Script("KAV06", "MTH02", r);
  }
  // Handles the frame's messages, noting the parameter of a CMD_BACK.
  void PumpNoting() {
    MSG m;
    // PeekMessageW doesn't wait, so a round ends as soon as the queue is empty. The further rounds
    // pick up messages that arrived in the meantime.
    for (int round = 0; round < 3; ++round) {
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        // The command is in the low 16 bits of wParam, so the rest is masked off. The value is
        // noted before the dispatch, while the screen that sent it is still on top.
        if (m.message == WM_FRAME_COMMAND && (m.wParam & 0xFFFF) == CMD_BACK) back_.push_back(m.lParam);
        DispatchMessageW(&m);
      }
    }
  }
  template <class S>
  void WaitIdle(S* screen) {
    // Waits up to 3000 times 10 ms, about 30 s, which leaves room for the module's own wait of
    // about 10 s for a reply. Pumping goes on meanwhile so that messages from the workers are
    // handled; the call after the loop takes those posted just before the last one ended.
    for (int i = 0; i < 3000 && screen->WorkersRunning(); ++i) {
      PumpNoting();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(screen->WorkersRunning());
    PumpNoting();
  }
  // Returns the shop with its list request finished, whether it worked or not, or null if another
  // screen is on top.
  ThemeShop* OpenShop() {
    Open(21, nullptr);
    auto* shop = dynamic_cast<ThemeShop*>(Top());
    if (shop) WaitIdle(shop);
    return shop;
  }
  CListLayer* Rows() { return dynamic_cast<CListLayer*>(g_LayoutDocument.GetLayer(kShop, 0)); }
  // An empty string means that no message box is open. The busy popup has state 1 and so isn't
  // taken for a message.
  std::u16string Message() {
    if (g_LayoutDocument.popupState != 0 || !LayerShown(u"System", 0)) return u"";
    return Text(u"System", 0, 1);
  }
  // A tap as the fixture's, its messages handled by PumpNoting; then the workers end.
  void TapAndWait(const char16_t* page, uint32_t layer, uint32_t widget) {
    // Taps the middle of the widget's rectangle, so the press goes through the window's own hit
    // test rather than straight to a command.
    CWidget* w = Widget(page, layer, widget);
    ASSERT_NE(w, nullptr) << layer << "," << widget;
    RECT r{};
    w->GetRect(&r);
    const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    std::this_thread::sleep_for(std::chrono::milliseconds(320));
    ceplat::InjectPen(frame_->hwnd, ceplat::PenAction::Down, x, y);
    PumpNoting();
    ceplat::InjectPen(frame_->hwnd, ceplat::PenAction::Up, x, y);
    PumpNoting();
    // The top screen is looked up after the tap, since the tap may have opened or closed one: a
    // row tap puts the details on top, and it is their worker that has to end. The second lookup
    // covers a change made while waiting for the shop.
    if (auto* shop = dynamic_cast<ThemeShop*>(Top())) WaitIdle(shop);
    if (auto* info = dynamic_cast<ThemeFileInfo*>(Top())) WaitIdle(info);
    PumpNoting();
  }
  // The row button of the first row, then the first button of the question.
  void DownloadFirstRow() {
    TapAndWait(kShop, 0, 1);
    ASSERT_FALSE(Message().empty());
    TapAndWait(u"System", 0, 3);
  }
  std::string ThemeDir() { return env_.Native("UserData/Theme"); }
  // A missing file reads as an empty string, so a match with some text also proves that the file
  // exists.
  std::string Read(const std::string& native) {
    std::ifstream in(native, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Every file and folder under the device root: the user's files with their bytes,
  // the others (libraries, map data) with their sizes.
  std::map<std::string, std::string> Tree() {
    // Paths are the keys, so a file or folder that appears or disappears changes the map just as
    // changed contents do. Two of these compared show that a step left the disk as it was.
    std::map<std::string, std::string> out;
    const std::string user = env_.Native("UserData");
    for (const auto& e : std::filesystem::recursive_directory_iterator(env_.root())) {
      const std::string path = e.path().string();
      if (!e.is_regular_file()) out[path] = "folder";
      else if (path.compare(0, user.size(), user) == 0) out[path] = Read(path);
      else out[path] = std::to_string(e.file_size());
    }
    return out;
  }
  std::vector<std::string> ThemeFolder() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(ThemeDir())) names.push_back(e.path().filename());
    // The directory is read in no fixed order, so the names are sorted to be comparable with a
    // literal list.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<tovira_test::RecordedRequest> Sent(const std::string& message) {
    std::vector<tovira_test::RecordedRequest> out;
    for (const auto& r : server_->Requests())
      if (r.message == message) out.push_back(r);
    return out;
  }

  std::unique_ptr<tovira_test::TestServer> server_;
  std::string picture_;
  std::vector<LPARAM> back_;
};

TEST_F(ThemeShopTest, ListRowsWithAndWithoutPictureNoneFromACutRecord) {
  std::string cut = tovira_test::ThemeListReplyBody({{101, Name("강남 카페"), picture_, -1},
                                                     {102, Name("한강 자전거"), "", -1},
                                                     {103, Name("잘린 테마"), picture_, -1}});
  // Ten bytes fewer cut into the third theme's preview, so two complete records remain behind a
  // head that declares three.
  cut.resize(cut.size() - 10);
  Reply r;
  r.body = cut;
  server_->Script("KAV06", "MTH01", r);
  ThemeShop* shop = OpenShop();
  ASSERT_NE(shop, nullptr);
  const auto sent = Sent("MTH01");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].service, "KAV06");
  EXPECT_EQ(sent[0].body, std::string("MTH01\0\0\0\0\0\0\0\0\0", 14)) << "no session: 0 at 6-9";
  CListLayer* rows = Rows();
  ASSERT_NE(rows, nullptr);
  ASSERT_EQ(rows->GetStoredCount(), 2);
  EXPECT_NE(rows->GetItem(0)->Pixels, nullptr);
  // Word 1 of the header is the width; 32 is that of picture_, which shows that the preview was
  // decoded.
  EXPECT_EQ(rows->GetItem(0)->PixelHeader[1], 32u);
  EXPECT_EQ(rows->GetItem(1)->Pixels, nullptr);
  // The row's value is the theme id from the reply, which later goes into the download and detail
  // requests.
  EXPECT_EQ(rows->GetItemValue(1), 102u);
  EXPECT_EQ(std::u16string(rows->GetItem(0)->Text1.get()), u"강남 카페");
  EXPECT_EQ(rows->GetItem(0)->RatingKind, 3);
  EXPECT_EQ(rows->RowButtonMode, 3);
  EXPECT_EQ(Widget(kShop, 0, 1)->state, 6) << "mode 3 shows frame 6 of the row button strip";
  // The text follows the number declared by the server, so it says 3 although two rows are shown.
  EXPECT_EQ(Text(kShop, 1, 3), u"3 건");
  EXPECT_TRUE(Message().empty());

  // A touch beyond the last item does nothing.
  TapAndWait(kShop, 0, 5);
  EXPECT_TRUE(Message().empty());
  EXPECT_EQ(Top()->GetId(), 21);
}

TEST_F(ThemeShopTest, AnEmptyListAndAFailedOne) {
  List({}, 0);
  ThemeShop* shop = OpenShop();
  ASSERT_NE(shop, nullptr);
  EXPECT_EQ(Rows()->GetStoredCount(), 0);
  // A list that worked but is empty shows the plain label, not a 0, and no message box. The failed
  // list below has the same label and differs by its message.
  EXPECT_EQ(Text(kShop, 1, 3), u"검색건수");
  EXPECT_TRUE(Message().empty());
  EXPECT_EQ(Sent("MTH02").size() + Sent("MTH03").size(), 0u);
  PostMessageW(frame_->hwnd, WM_FRAME_COMMAND, CMD_BACK, 0);
  PumpNoting();

  // The server closes without a reply: the message, and its button leaves with 0.
  Reply closing;
  // Closing after 0 bytes ends the connection before the reply starts.
  closing.closeAfterBytes = 0;
  server_->Script("KAV06", "MTH01", closing);
  // The back just sent was noted too; without this the count of 1 below would not hold.
  back_.clear();
  shop = OpenShop();
  ASSERT_NE(shop, nullptr);
  EXPECT_EQ(Message(), u"인터넷 연결에 실패하였습니다.");
  EXPECT_EQ(Text(kShop, 1, 3), u"검색건수");
  TapAndWait(u"System", 0, 2);
  ASSERT_EQ(back_.size(), 1u);
  EXPECT_EQ(back_[0], 0);
  // The recorder is the fixture's own screen below the shop.
  EXPECT_EQ(Top()->GetId(), kRecorderId);
}

TEST_F(ThemeShopTest, DownloadWritesBothFilesThenKeepsThePreviewAndReplacesTheFile) {
  List({{101, Name("강남 카페"), picture_, -1}});
  Download(Name("강남 카페"), "JPEG-ONE", "THEME-ONE");
  ThemeShop* shop = OpenShop();
  ASSERT_NE(shop, nullptr);
  TapAndWait(kShop, 0, 1);
  EXPECT_EQ(Message(), u"[강남 카페]\n테마파일을 다운로드\n 받으시겠습니까?");
  TapAndWait(u"System", 0, 3);
  EXPECT_EQ(Message(), kDone);
  const auto sent = Sent("MTH02");
  ASSERT_EQ(sent.size(), 1u);
  // 0x65 is 101, the id of the tapped row.
  EXPECT_EQ(sent[0].body, std::string("MTH02\0\x65\0\0\0\0\0\0\0", 14));
  EXPECT_EQ(Read(ThemeDir() + "/강남 카페.bin"), "THEME-ONE");
  EXPECT_EQ(Read(ThemeDir() + "/강남 카페.jpg"), "JPEG-ONE");
  TapAndWait(u"System", 0, 2);  // the completion box only closes
  EXPECT_EQ(Top()->GetId(), 21);

  // Again, with a new preview: the question is the replace one; the old preview stays.
  Download(Name("강남 카페"), "JPEG-TWO", "THEME-TWO-LONGER");
  TapAndWait(kShop, 0, 1);
  EXPECT_EQ(Message(), kReplace);
  TapAndWait(u"System", 0, 3);
  EXPECT_EQ(Message(), kDone);
  EXPECT_EQ(Read(ThemeDir() + "/강남 카페.bin"), "THEME-TWO-LONGER");
  EXPECT_EQ(Read(ThemeDir() + "/강남 카페.jpg"), "JPEG-ONE");
  // The exact folder content also shows that no work file is left after the replacement.
  EXPECT_EQ(ThemeFolder(), (std::vector<std::string>{"강남 카페.bin", "강남 카페.jpg"}));
  TapAndWait(u"System", 0, 2);

  // Answering the question with its second button downloads nothing.
  TapAndWait(kShop, 0, 1);
  TapAndWait(u"System", 0, 4);
  // Both requests come from the two downloads above; declining sent no third one.
  EXPECT_EQ(Sent("MTH02").size(), 2u);

  back_.clear();
  TapAndWait(kShop, 1, 1);
  ASSERT_EQ(back_.size(), 1u);
  // The shop hands back 3 once a download has succeeded and 0 otherwise, and the last answer, a
  // refusal, doesn't undo that.
  EXPECT_EQ(back_[0], 3) << "a download happened";
}

// Every name the list allows (100 units) downloads: a name whose files would pass the
// 255-byte file name limit takes a shortened file name and keeps its whole name beside
// the files, and the shop finds the theme again by its whole name.
TEST_F(ThemeShopTest, AHundredSyllableNameDownloadsUnderAShortenedFileName) {
  std::string syllables;
  // The syllable takes 3 bytes in UTF-8, so the name has 100 units but 300 bytes: within the
  // list's limit, yet too long for a file name.
  for (int i = 0; i < 100; ++i) syllables += "가";
  const std::u16string whole = ceplat::FromUtf8(syllables);
  ASSERT_EQ(whole.size(), kThemeNameUnits);
  List({{101, Name(syllables.c_str()), picture_, -1}});
  Download(Name(syllables.c_str()), "JPEG-ONE", "THEME-ONE");
  ThemeShop* shop = OpenShop();
  ASSERT_NE(shop, nullptr);
  ASSERT_EQ(std::u16string(Rows()->GetItem(0)->Text1.get()), whole);
  DownloadFirstRow();
  EXPECT_EQ(Message(), kDone);
  TapAndWait(u"System", 0, 2);

  const std::u16string base = ThemeFileBase(whole);
  const std::string baseUtf8 = ceplat::ToUtf8(base);
  EXPECT_TRUE(IsShortenedThemeBase(base));
  // The shortened name keeps at least the first 80 units, which leaves the theme recognisable in
  // the folder.
  EXPECT_EQ(base.compare(0, 80, whole, 0, 80), 0) << "the name's start, in whole syllables";
  EXPECT_EQ(ThemeFolder(), (std::vector<std::string>{baseUtf8 + ".bin", baseUtf8 + ".jpg", baseUtf8 + ".name"}))
      << "no work file left";
  for (const std::string& f : ThemeFolder()) EXPECT_LE(f.size(), 255u) << f;
  EXPECT_EQ(Read(ThemeDir() + "/" + baseUtf8 + ".bin"), "THEME-ONE");
  EXPECT_EQ(Read(ThemeDir() + "/" + baseUtf8 + ".jpg"), "JPEG-ONE");
  // The .name file holds the whole name in UTF-8. ThemeShownName gets it back from the short file
  // name, which by itself no longer contains it.
  EXPECT_EQ(Read(ThemeDir() + "/" + baseUtf8 + ".name"), syllables);
  EXPECT_EQ(ThemeShownName(g_ProfileStore.userDataFolder, base + u".bin"), whole);

  // Found again by its whole name: the replace question, and the file replaced.
  Download(Name(syllables.c_str()), "JPEG-TWO", "THEME-TWO");
  // The replace question proves that the shop derives the same short name from the same whole
  // name; otherwise it would offer a new download and leave a second set of files.
  TapAndWait(kShop, 0, 1);
  EXPECT_EQ(Message(), kReplace);
  TapAndWait(u"System", 0, 3);
  EXPECT_EQ(Message(), kDone);
  EXPECT_EQ(Read(ThemeDir() + "/" + baseUtf8 + ".bin"), "THEME-TWO");
  EXPECT_EQ(ThemeFolder().size(), 3u);
  TapAndWait(u"System", 0, 2);
}

TEST(ThemeFileNames, FitTheFileNameLimitAndTellLongNamesApart) {
  auto repeat = [](const char* utf8, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += utf8;
    return ceplat::FromUtf8(s);
  };
  struct Case {
    const char* what;
    std::u16string name;
    bool shortened;
  } cases[] = {
      {"ASCII, 100 units", repeat("a", 100), false},
      {"83 syllables: 249 + 4 bytes fit", repeat("가", 83), false},
      {"84 syllables: 252 + 4 bytes do not", repeat("가", 84), true},
      {"100 syllables", repeat("가", 100), true},
      {"a pair (4 bytes) is not cut in two", repeat("가", 60) + repeat("\xF0\x9F\x98\x80", 20), true},
      {"a short name that looks shortened", u"a~0123abcd", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string base = ThemeFileBase(c.name);
    EXPECT_EQ(base != c.name, c.shortened);
    // Measured with .name, the longest of the suffixes: 83 syllables then come to 254 bytes and
    // still fit.
    EXPECT_LE(ceplat::ToUtf8(base + u".name").size(), 255u);
    bool ok = false;
    // ok turns false if the text holds half a pair, which is what a cut by units could leave
    // behind.
    ceplat::ToUtf8(base, &ok);
    EXPECT_TRUE(ok) << "no pair cut in two";
    EXPECT_TRUE(IsValidThemeName(base));
    if (c.shortened) {
      EXPECT_TRUE(IsShortenedThemeBase(base));
    }
  }
  // Two long names that differ only at their end take two files.
  std::u16string a = repeat("가", 99) + u"나", b = repeat("가", 99) + u"다";
  EXPECT_NE(ThemeFileBase(a), ThemeFileBase(b));
}

TEST_F(ThemeShopTest, HostileNamesWriteNothing) {
  // The listed name is harmless, so the question appears as usual; it is the name in the download
  // reply that must be refused, as the files are named after that one.
  List({{7, "x", "", -1}});
  ThemeShop* shop = OpenShop();
  ASSERT_NE(shop, nullptr);
  // Taken once the shop is open, so that what opening it may write isn't counted against the
  // downloads.
  const std::map<std::string, std::string> before = Tree();
  const std::string hostile[] = {"../evil", "a/b", "c:d", "", ".", std::string("bad\x01name"), "..\\up"};
  for (const std::string& name : hostile) {
    SCOPED_TRACE(name);
    Download(name, "P", "S");
    DownloadFirstRow();
    EXPECT_EQ(Message(), kFailed);
    TapAndWait(u"System", 0, 2);
    // Compares the whole device tree, not just the theme folder, since a name such as "../evil"
    // would land outside it.
    EXPECT_EQ(Tree(), before);
  }
  back_.clear();
  TapAndWait(kShop, 1, 1);
  ASSERT_EQ(back_.size(), 1u);
  EXPECT_EQ(back_[0], 0) << "no download succeeded";
}

TEST_F(ThemeShopTest, CutRepliesAndAFaultAtTheRenameKeepTheOldFiles) {
  List({{9, Name("야경"), "", -1}});
  // Puts sound old files in place first, so that the failures below have something to spoil.
  Download(Name("야경"), "OLD-JPEG", "OLD-THEME");
  ThemeShop* shop = OpenShop();
  ASSERT_NE(shop, nullptr);
  DownloadFirstRow();
  ASSERT_EQ(Message(), kDone);
  TapAndWait(u"System", 0, 2);
  const std::map<std::string, std::string> before = Tree();

  const std::string full = tovira_test::ThemeDownloadReplyBody(Name("야경"), "NEW-JPEG", "NEW-THEME");
  Reply shortReply;
  // This reply arrives in full but its contents are one byte short of the declared length, so the
  // reader has to refuse it. The other one breaks off on the connection after 100 bytes.
  shortReply.body = full.substr(0, full.size() - 1);
  Reply cutByServer;
  cutByServer.body = full;
  cutByServer.closeAfterBytes = 100;
  for (const Reply* r : {&shortReply, &cutByServer}) {
    server_->Script("KAV06", "MTH02", *r);
    DownloadFirstRow();
    EXPECT_EQ(Message(), kFailed);
    TapAndWait(u"System", 0, 2);
    EXPECT_EQ(Tree(), before);
  }

  // The rename fails: the old theme file stays and no work file is left.
  server_->Script("KAV06", "MTH02", Reply{.body = full});
  // The hook answers false for the rename alone, so the new data is written in full to a work file
  // and fails at the last step. That is the moment at which the old file could be lost.
  ceplat::SetFileFaultHook([](ceplat::FileStep step, void*) { return step != ceplat::FileStep::Rename; }, nullptr);
  DownloadFirstRow();
  // Cleared at once so that the checks and the next download work with normal files.
  ceplat::SetFileFaultHook(nullptr, nullptr);
  EXPECT_EQ(Message(), kFailed);
  TapAndWait(u"System", 0, 2);
  EXPECT_EQ(Read(ThemeDir() + "/야경.bin"), "OLD-THEME");
  EXPECT_EQ(ThemeFolder(), (std::vector<std::string>{"야경.bin", "야경.jpg"}));

  // A work file an interrupted download left goes at the next download.
  std::ofstream(ThemeDir() + "/.야경.bin.tmp-1-1") << "half";
  // No new reply is set; the server answers with the last one again, so now the same data gets
  // through.
  DownloadFirstRow();
  EXPECT_EQ(Message(), kDone);
  EXPECT_EQ(Read(ThemeDir() + "/야경.bin"), "NEW-THEME");
  EXPECT_EQ(ThemeFolder(), (std::vector<std::string>{"야경.bin", "야경.jpg"}));
}

TEST_F(ThemeShopTest, DetailsAndTheirDownloadAboveTheShop) {
  List({{102, Name("서울 야경"), "", -1}});
  ThemeDetailItem d;
  d.name = Name("서울 야경");
  d.places = 12;
  d.size = 1024;
  d.date = "20091117";
  d.description = Name("남산과 한강의 밤");
  server_->Script("KAV06", "MTH03", Reply{.body = tovira_test::ThemeDetailReplyBody(d)});
  Download(Name("서울 야경"), "J", "T");
  ThemeShop* shop = OpenShop();
  ASSERT_NE(shop, nullptr);
  // Widget 0 is the body of row 0 and opens the details, while widget 1 beside it would ask about
  // the download.
  TapAndWait(kShop, 0, 0);
  ASSERT_EQ(Top()->GetId(), 28);
  const auto sent = Sent("MTH03");
  ASSERT_EQ(sent.size(), 1u);
  // 0x66 is 102, the row's id, after the 1 that marks a detail request.
  EXPECT_EQ(sent[0].body, std::string("MTH03\x01\x66\0\0\0\0\0\0\0", 14));
  EXPECT_EQ(Text(kInfo, 0, 0),
            u"파일이름: 서울 야경\n장소갯수: 12개\n파일크기: 1.0KB\n작성일: 2009년 11월 17일\n설명: 남산과 한강의 밤");
  TapAndWait(kInfo, 0, 1);
  EXPECT_EQ(Message(), u"[서울 야경]\n테마파일을 다운로드\n 받으시겠습니까?");
  TapAndWait(u"System", 0, 3);
  EXPECT_EQ(Message(), kDone);
  EXPECT_EQ(Read(ThemeDir() + "/서울 야경.bin"), "T");
  TapAndWait(u"System", 0, 2);
  back_.clear();
  TapAndWait(kInfo, 1, 1);
  ASSERT_EQ(Top()->GetId(), 21);
  TapAndWait(kShop, 1, 1);
  // The first value comes from the details, which hand back 0 even after a download; the second is
  // the shop's.
  ASSERT_EQ(back_.size(), 2u);
  EXPECT_EQ(back_[0], 0);
  EXPECT_EQ(back_[1], 3) << "the download above the shop counts for it";
}

TEST_F(ThemeShopTest, DetailsOfAnUnknownThemeLeave) {
  List({{5, "t", "", -1}});
  // A detail item left at its defaults has an empty name, which the reader refuses, so the screen
  // opens with no text and the failure message.
  server_->Script("KAV06", "MTH03", Reply{.body = tovira_test::ThemeDetailReplyBody(ThemeDetailItem())});
  ThemeShop* shop = OpenShop();
  ASSERT_NE(shop, nullptr);
  TapAndWait(kShop, 0, 0);
  ASSERT_EQ(Top()->GetId(), 28);
  EXPECT_EQ(Message(), kFailed);
  EXPECT_EQ(Text(kInfo, 0, 0), u"");
  back_.clear();
  TapAndWait(u"System", 0, 2);
  // Closing the message leaves the details as well, with one back and the value 0, and the shop is
  // on top again.
  ASSERT_EQ(back_.size(), 1u);
  EXPECT_EQ(back_[0], 0);
  EXPECT_EQ(Top()->GetId(), 21);
}

TEST_F(ThemeShopTest, LeavingDuringASilentListCancelsItsRequest) {
  Reply silent;
  silent.silent = true;
  server_->Script("KAV06", "MTH01", silent);
  // Opened directly, because OpenShop would wait for the worker to end, and here the request must
  // still be running.
  Open(21, nullptr);
  auto* shop = dynamic_cast<ThemeShop*>(Top());
  ASSERT_NE(shop, nullptr);
  // Waits until the request has reached the server; leaving earlier could end the screen before
  // there was anything to cancel.
  ASSERT_TRUE(server_->WaitForRequests(1, 10000));
  PostMessageW(frame_->hwnd, WM_FRAME_COMMAND, CMD_BACK, 0);
  PumpNoting();
  EXPECT_EQ(Top()->GetId(), kRecorderId);
  // The module would wait about 10 s for a reply: the cancel closes the connection at once.
  EXPECT_TRUE(server_->WaitForClosed(1, 5000)) << "the request was cancelled";
  EXPECT_NE(g_LayoutDocument.popupState, 1) << "the busy popup went with the screen";
  EXPECT_TRUE(Message().empty());
}

TEST(ThemeScreensSkins, BothSkinsHoldEveryAddressedWidget) {
  std::vector<AddressedWidget> shop = {{1, 1, false}, {1, 3, false}};
  // Six rows take widgets 0 to 11 in layer 0: row 5 has its body at 10 and its button at 11.
  for (uint32_t row = 0; row < 6; ++row) {
    shop.push_back({0, 2 * row, false});
    shop.push_back({0, 2 * row + 1, true});
  }
  ExpectBothSkinsHold(kShop, shop);
  ExpectBothSkinsHold(kInfo, {{0, 0, false}, {0, 1, false}, {1, 1, false}});
}

}  // namespace
