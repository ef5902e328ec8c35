// The search results in-process on the sample skin and the real search module, opened
// on the sample POI and address databases, asking the sample server on 127.0.0.1
// through the real remote access library: keyword results in pages of 30 behind the
// row window, the more-results row, sorting local and online results, the search that
// finds nothing moving through the four types, the post search without a session, a row
// opened on the map (and as a route point), and the rows' records freed with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/ModuleManager.h"
#include "app/ProfileStore.h"
#include "ceplat/Text.h"
#include "include/ZefApi.h"
#include "screens/RoutePlanner.h"
#include "screens/Search1.h"
#include "tests/remote/RaTestSupport.h"
#include "tests/screens/ScreenFixture.h"
#include "tools/testserver/TestServer.h"
#include "ui/ListLayer.h"

namespace {

constexpr char16_t kPage[] = u"Search1";
// Link tables handed to SetInterfaces. With the first one the searches below reach the sample
// server; with the second a keyword search is answered from the local databases and the post tab
// asks whether to connect.
constexpr const char* kLinkUp = "1 24 5\n2 6 5\n";
constexpr const char* kLinkDown = "1 24 2\n";

// Each address is a layer, then a widget index. Layer 0 has two widgets per list row: 2 * row
// opens the place on the map and 2 * row + 1 opens its details, so indexes 0 to 11 cover six rows.
TEST(Search1Skin, BothSkinsHoldEveryAddressedWidget) {
  std::vector<AddressedWidget> addressed;
  for (uint32_t w = 0; w < 12; ++w) addressed.push_back({0, w, false});
  for (uint32_t w : {0u, 1u, 3u, 4u, 5u}) addressed.push_back({1, w, false});
  for (uint32_t w : {1u, 2u, 3u, 4u, 5u}) addressed.push_back({2, w, false});
  ExpectBothSkinsHold(kPage, addressed);
  ExpectBothSkinsHold(
      u"Search2",
      {{0, 0, false}, {0, 1, false}, {0, 3, false}, {0, 5, false}, {0, 7, false}, {1, 1, false}, {1, 3, false}});
}

// Starts the sample server and the real modules for each test, then opens the screen through
// OpenResults. The tests compare what the screen shows with the requests the server received, so
// the screen and the wire are checked together.
class Search1Test : public ScreenFixture {
 protected:
  // The order matters: libraries, data files, the link table and the server are in place before
  // the modules are loaded and opened. HasFatalFailure is checked after the calls that can fail,
  // because an ASSERT inside a helper returns only from that helper.
  void SetUp() override {
    ScreenFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(env_.AddLibraries({"Relavo.so", "ZEF.so"}));
    ASSERT_TRUE(env_.AddData({"Korea.vpi", "Korea.vpd", "Korea.vad"}));
    SetInterfaces(env_, kLinkUp);
    StartSampleServer(env_, &server_);
    if (HasFatalFailure()) return;
    ASSERT_EQ(g_ModuleManager.Load(MODULE_REMOTE | MODULE_ZEF), 1);
    ASSERT_EQ(g_ModuleManager.Open(MODULE_REMOTE, 0), 1);
    ASSERT_EQ(g_ModuleManager.Open(MODULE_ZEF | MODULE_SEARCH_DATA, 1), 1);
    ASSERT_NE(g_ModuleManager.poiDb, nullptr);
    // This planner is global and outlives a test, so a flag left at 1 would make the next test's
    // row tap choose a route point. TearDown clears it for the same reason.
    g_RoutePlanner.pointSearch = 0;
  }
  void TearDown() override {
    g_RoutePlanner.pointSearch = 0;
    ScreenFixture::TearDown();
    // The server is released after the base teardown, so it is still there while the screens are
    // taken down.
    server_.reset();
  }

  // Opens the results for `keyword` around the sample centre and waits for the search.
  Search1* OpenResults(const char16_t* keyword) {
    // The query holds a bare pointer into this string, and Open receives the query's address. Both
    // are therefore members that outlive this call, and the pointer is set again after each new
    // keyword.
    keyword_ = keyword;
    query_.keyword = keyword_.c_str();
    query_.centre = MapPoint{kSampleCentreX, kSampleCentreY};
    Open(2, &query_);
    // The cast gives null when another screen is on top; callers check for that before they use
    // the result.
    auto* s = dynamic_cast<Search1*>(Top());
    if (s) WaitSearch(s);
    return s;
  }
  // Polls for at most 3000 rounds of 10 ms, about 30 seconds plus the pumping itself, so a search
  // that hangs fails the test instead of blocking it. The Pump after the loop handles messages
  // still queued when the search ends.
  void WaitSearch(Search1* s) {
    for (int i = 0; i < 3000 && s->Searching(); ++i) {
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Pump();
    ASSERT_FALSE(s->Searching());
  }
  CListLayer* List() { return dynamic_cast<CListLayer*>(g_LayoutDocument.GetLayer(kPage, 0)); }
  std::vector<std::u16string> Rows() { return ListRows(kPage, 0); }
  // The list scrolled one row on, as its drag does it: the screen's callback, then the
  // first visible row.
  void ScrollOn(Search1* s) {
    // The callback runs while FirstItem still has its old value, and the index moves only
    // afterwards. ScrollBack keeps the same order.
    s->OnListScrollForward();
    ++List()->FirstItem;
  }
  void ScrollBack(Search1* s) {
    s->OnListScrollBack();
    --List()->FirstItem;
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const auto& r : server_->Requests()) out.push_back(r.message);
    return out;
  }
  size_t Count(const std::string& message) {
    const std::vector<std::string> m = Messages();
    return static_cast<size_t>(std::count(m.begin(), m.end(), message));
  }
  std::u16string PopupText() {
    // The text counts only while the popup layer is shown and popupState is 0. Otherwise the
    // result is empty, so text left in a closed popup is not taken for a message.
    CWidget* w = g_LayoutDocument.GetWidget(u"System", 0, 1);
    return w && w->GetTextPointer() && g_LayoutDocument.popupState == 0 && LayerShown(u"System", 0)
               ? std::u16string(w->GetTextPointer())
               : std::u16string();
  }
  // The index counts the rows held in the window, not the results: after one scroll on, Row(0) is
  // the second result. Copy what is needed before scrolling or leaving, as a row's record goes
  // with the row.
  const ResultRow* Row(int32_t i) { return reinterpret_cast<const ResultRow*>(List()->GetItemValue(i)); }

  std::unique_ptr<tovira_test::TestServer> server_;
  std::u16string keyword_;
  SearchQuery query_;
};

TEST_F(Search1Test, KeywordResultsShowThirtyWithAMoreRowBehindTheWindow) {
  Search1* s = OpenResults(u"카페");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Messages(), std::vector<std::string>{"MPO01"});
  EXPECT_EQ(s->searchType, SearchResultSource::kKeywordSearch);
  EXPECT_EQ(s->resultKind, 20) << "online keyword results";
  EXPECT_EQ(s->loadedCount, 30);
  EXPECT_EQ(s->totalCount, 40);
  EXPECT_EQ(s->moreResults, 1);
  CListLayer* list = List();
  ASSERT_NE(list, nullptr);
  EXPECT_GE(s->visibleRows, 5);
  // ItemCount covers the whole list, 30 results and the more-results row, while GetStoredCount
  // covers only the rows held, one more than fit on the screen.
  EXPECT_EQ(list->ItemCount, 31);
  EXPECT_EQ(list->GetStoredCount(), s->visibleRows + 1);
  EXPECT_EQ(Text(kPage, 1, 0), u"카페");
  EXPECT_EQ(Text(kPage, 1, 5), u"1 / 40");
  EXPECT_TRUE(Widget(kPage, 1, 4)->IsVisible()) << "the online mark";
  EXPECT_TRUE(Widget(kPage, 2, 1)->flags & WF_SELECTED) << "the keyword tab";
  EXPECT_FALSE(Widget(kPage, 2, 2)->flags & WF_SELECTED);
  EXPECT_FALSE(LayerShown(u"System", 1)) << "the busy popup is gone";
  // Each row: the place's name, then "[distance] address".
  const ResultRow* first = Row(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Rows()[0], std::u16string(first->place.name));
  // A search backwards from position 0 can match only at the start, so this checks that the text
  // begins with the bracket.
  EXPECT_EQ(std::u16string(list->GetItem(0)->Text2.get()).rfind(u"[", 0), 0u);
  // A searched keyword goes into the input history.
  InputHistoryEntry entry{};
  // InputHistoryFirst puts the list at its first entry and the next call reads the entry there, so
  // the two must stay in this order.
  ASSERT_EQ(g_ModuleManager.zefOps()->InputHistoryFirst(g_ModuleManager.Zef, g_ModuleManager.inputHistory), 1);
  ASSERT_EQ(g_ModuleManager.zefOps()->GetInputHistoryItem(g_ModuleManager.Zef, g_ModuleManager.inputHistory, &entry),
            1);
  EXPECT_EQ(std::u16string(entry.keyword), u"카페");

  // Scrolling on keeps the window: the row that left is dropped, the next result comes in.
  const std::u16string second = Rows()[1];
  ScrollOn(s);
  EXPECT_EQ(Rows()[0], second);
  EXPECT_EQ(list->GetStoredCount(), s->visibleRows + 1);
  ScrollBack(s);
  EXPECT_EQ(Rows()[1], second);
  // To the end of the page: the last row is the more-results row, centred.
  while (list->FirstItem + s->visibleRows < 30) ScrollOn(s);
  // The loop stopped when FirstItem plus visibleRows reached 30. With five visible rows that is
  // FirstItem 25, holding items 25 to 30; the last sits at window index 5 and its command is 10.
  const int32_t last = list->GetStoredCount() - 1;
  EXPECT_EQ(Rows()[static_cast<size_t>(last)], u"검색결과 더 보기..");
  EXPECT_TRUE(Row(last)->moreRow);
  EXPECT_EQ(Row(last)->place.moreResults, 1);
  EXPECT_EQ(list->GetItem(last)->Centred, 1);

  // The more row loads the next page from the server.
  s->OnCommand(0, static_cast<uint8_t>(2 * last), 0, 0);
  WaitSearch(s);
  EXPECT_EQ(Count("MPO01"), 2u);
  const std::string body = server_->Requests().back().body;
  // Pages count from 0 in this request, whereas the post search sends 1 for its first page.
  EXPECT_EQ(static_cast<uint8_t>(body[87]), 1) << "the second page";
  EXPECT_EQ(s->loadedCount, 40);
  EXPECT_EQ(s->moreResults, 0);
  // The second page adds 10 results and nothing is left to load, so the extra row goes and its
  // slot now holds the 31st result.
  EXPECT_EQ(list->ItemCount, 40);
  EXPECT_NE(Rows()[static_cast<size_t>(last)], u"검색결과 더 보기..");
  // Past the last result the window only shrinks.
  while (list->FirstItem + s->visibleRows < 40) ScrollOn(s);
  // With five visible rows the window now starts at item 35 and ends at 39, the last one. A
  // further step drops item 35 and has nothing to bring in.
  const int32_t stored = list->GetStoredCount();
  ScrollOn(s);
  EXPECT_EQ(list->GetStoredCount(), stored - 1);
}

// Checks the boundary of the more-results row: a total equal to the loaded 30 must not add it, and
// a total of one more must.
TEST_F(Search1Test, ThirtyOfThirtyShowNoMoreRowThirtyOfThirtyOneDo) {
  for (const uint8_t total : {30, 31}) {
    SCOPED_TRACE(total);
    // The sample answer's total of matches (bytes 10-13) told as `total`.
    tovira_test::Reply told;
    // The server's own answer is kept and only the patched bytes change, so 30 results still
    // arrive whatever total is told.
    told.useHandlerBody = true;
    // The total goes in as four bytes, lowest first. The braces build a string of length 4 with
    // its zeros kept; a plain character pointer would end at the first zero.
    told.bodyPatches = {{10, std::string{static_cast<char>(total), 0, 0, 0}}};
    server_->Script("KAV04", "MPO01", told);
    Search1* s = OpenResults(u"카페");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->loadedCount, 30);
    EXPECT_EQ(s->totalCount, total);
    EXPECT_EQ(s->moreResults, total > 30 ? 1 : 0);
    EXPECT_EQ(List()->ItemCount, total > 30 ? 31 : 30);
    while (List()->FirstItem + s->visibleRows < 30) ScrollOn(s);
    const std::vector<std::u16string> rows = Rows();
    EXPECT_EQ(rows.back() == u"검색결과 더 보기..", total > 30);
    // Leaves the results, so the next round opens a new screen with its own search.
    Tap(kPage, 1, 1);
    Pump();
  }
}

TEST_F(Search1Test, SortingLocalResultsAsksNothingOnlineResultsAskAgain) {
  // Online: the sort button repeats the search in the other order.
  Search1* s = OpenResults(u"카페");
  ASSERT_NE(s, nullptr);
  // The button names the order it switches to, not the one in force: it offers the name order
  // while the results are sorted by distance.
  EXPECT_EQ(Text(kPage, 2, 4), u"명칭순");
  Tap(kPage, 2, 4);
  WaitSearch(s);
  EXPECT_EQ(Count("MPO01"), 2u);
  EXPECT_EQ(static_cast<uint8_t>(server_->Requests().back().body[91]), 2) << "by name";
  EXPECT_EQ(Text(kPage, 2, 4), u"거리순");
  EXPECT_EQ(s->loadedCount, 30);

  // Local (the link is down, the search falls back to the databases): re-ordered in place.
  Tap(kPage, 1, 1);
  Pump();
  SetInterfaces(env_, kLinkDown);
  // Counted after the link goes down and before the search, so a single request slipping through
  // to the server would show.
  const size_t before = server_->Requests().size();
  s = OpenResults(u"카페");
  ASSERT_NE(s, nullptr);
  // Kind 5 marks results from the local databases, against 20 for online keyword results. Checked
  // first, since the rest of the test means nothing if the server answered.
  ASSERT_EQ(s->resultKind, 5);
  ASSERT_GT(s->loadedCount, 0);
  const size_t asked = server_->Requests().size();
  EXPECT_EQ(asked, before) << "no request reached the server";
  const std::vector<std::u16string> byDistance = Rows();
  Tap(kPage, 2, 4);
  // No wait comes before this check: a local sort must be finished when the tap returns.
  EXPECT_FALSE(s->Searching());
  EXPECT_EQ(server_->Requests().size(), asked);
  EXPECT_EQ(Text(kPage, 2, 4), u"거리순");
  const std::vector<std::u16string> byName = Rows();
  // The two lists hold only the rows in the window. They differ because the sample places near the
  // centre are not in name order.
  EXPECT_EQ(byName.size(), byDistance.size());
  EXPECT_NE(byName, byDistance);
}

// Each empty answer moves the search on: keyword, name in match mode 0, name in match mode 1, then
// posts. The message appears only after the last, and searchType stays at the type that ran last.
TEST_F(Search1Test, NothingFoundRunsTheFourTypesThenSaysSoWithoutASession) {
  // The request block below depends on this: a session number of -1 is sent as 0.
  ASSERT_EQ(g_ProfileStore.sessionNumber, -1);
  Search1* s = OpenResults(u"없는검색어");
  ASSERT_NE(s, nullptr);
  const std::vector<std::string> messages = Messages();
  EXPECT_EQ(messages, (std::vector<std::string>{"MPO01", "MPO02", "MPO02", "MME12"}));
  EXPECT_EQ(s->searchType, SearchResultSource::kPostSearch);
  EXPECT_EQ(PopupText(), u"검색결과가 없습니다");
  EXPECT_EQ(Text(kPage, 1, 5), u"0 / 0");
  EXPECT_EQ(List()->GetStoredCount(), 0);
  // The post search's block: no session, so 0 at bytes 6-9; the centre, radius, order,
  // page size and first page.
  const std::string body = server_->Requests().back().body;
  ASSERT_GE(body.size(), 28u);
  EXPECT_EQ(body.substr(6, 4), std::string(4, '\0'));
  // The radius takes two bytes, lowest first: 2000 is 0xD0 followed by 0x07, and 0xD0 + 0x07 * 256
  // gives 2000.
  EXPECT_EQ(static_cast<uint8_t>(body[18]) | static_cast<uint8_t>(body[19]) << 8, 2000);
  EXPECT_EQ(static_cast<uint8_t>(body[20]), 1);
  EXPECT_EQ(static_cast<uint8_t>(body[21]), 30);
  EXPECT_EQ(static_cast<uint8_t>(body[22]), 1);
  // The name searches ask in match modes 0 and 1.
  std::vector<int> modes;
  for (const auto& r : server_->Requests())
    if (r.message == "MPO02") modes.push_back(static_cast<uint8_t>(r.body[79]));
  EXPECT_EQ(modes, (std::vector<int>{0, 1}));
  Tap(u"System", 0, 2);
  EXPECT_EQ(PopupText(), u"");
  EXPECT_EQ(Top(), s) << "the screen stays usable";
}

TEST_F(Search1Test, AFailedFurtherPageShowsItsMessageAndKeepsTheResults) {
  // The second keyword request gets a reply cut short.
  tovira_test::Reply cut;
  cut.useHandlerBody = true;
  cut.bodyLengthDelta = -200;
  // Only the second keyword request is cut, so the first page loads normally and there are results
  // to keep.
  cut.nth = 2;
  server_->Script("KAV04", "MPO01", cut);
  Search1* s = OpenResults(u"카페");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->loadedCount, 30);
  CListLayer* list = List();
  while (list->FirstItem + s->visibleRows < 30) ScrollOn(s);
  const int32_t last = list->GetStoredCount() - 1;
  ASSERT_TRUE(Row(last)->moreRow);
  // Taken with the more-results row in view, so the later comparison also proves that this row is
  // still there after the failure.
  const std::vector<std::u16string> before = Rows();
  s->OnCommand(0, static_cast<uint8_t>(2 * last), 0, 0);
  WaitSearch(s);
  // The request did reach the server; what fails is the reading of its shortened reply.
  EXPECT_EQ(Count("MPO01"), 2u);
  EXPECT_EQ(PopupText(), u"서버 응답이 정상적이지 않습니다.");
  EXPECT_EQ(s->loadedCount, 30) << "the held results stay";
  EXPECT_EQ(s->moreResults, 1);
  EXPECT_EQ(Rows(), before);
  Tap(u"System", 0, 2);
  EXPECT_EQ(PopupText(), u"");
}

TEST_F(Search1Test, ARowGoesToTheMapFirstInTheRecentPlaces) {
  Search1* s = OpenResults(u"카페");
  ASSERT_NE(s, nullptr);
  const std::u16string name = Rows()[1];
  // Widget 2 is the body of the second row, which is why the name was read from index 1 and
  // listIndex must be 1.
  Tap(kPage, 0, 2);
  Pump();
  EXPECT_EQ(Top()->GetId(), 0) << "the map";
  double zoom = 0;
  map_->ctx.disp.GetZoom(&zoom);
  EXPECT_EQ(zoom, 9.0);
  EXPECT_EQ(std::u16string(map_->shownPlace.name), name);
  EXPECT_EQ(map_->shownPlace.sourceKind, 1);
  EXPECT_EQ(map_->shownPlace.listIndex, 1);
  ZefModule* zef = g_ModuleManager.Zef;
  ZefHistoryList* recent = g_ModuleManager.recentList;
  // The shown place must be the first recent entry. RecentFirst moves to it and GetRecentItem then
  // reads it.
  ASSERT_EQ(zef->ops->RecentFirst(zef, recent), 1);
  PoiRecord poi{};
  ASSERT_EQ(zef->ops->GetRecentItem(zef, recent, &poi), 1);
  EXPECT_EQ(std::u16string(poi.name), name);
}

TEST_F(Search1Test, ARowChosenAsARoutePointGoesBackToTheMapAndClearsTheFlag) {
  // Set before the screen opens, so the row tap chooses a route point. The screen must clear the
  // flag itself, or later searches would still be choosing one.
  g_RoutePlanner.pointSearch = 1;
  Search1* s = OpenResults(u"카페");
  ASSERT_NE(s, nullptr);
  Tap(kPage, 0, 0);
  Pump();
  EXPECT_EQ(g_RoutePlanner.pointSearch, 0);
  EXPECT_EQ(frame_->GetStackDepth(), 1) << "back to the root screen";
  EXPECT_EQ(Top()->GetId(), 0);
}

TEST_F(Search1Test, TheRowButtonOpensThePlaceDetails) {
  Search1* s = OpenResults(u"카페");
  ASSERT_NE(s, nullptr);
  const std::u16string name = Rows()[0];
  // Odd widgets are the row buttons, so 1 belongs to the first row.
  Tap(kPage, 0, 1);
  Pump();
  ASSERT_EQ(Top()->GetId(), 3);
  EXPECT_EQ(Text(u"Search2", 0, 0), name);
  EXPECT_EQ(Text(u"Search2", 0, 5), u"정보없음");
  // The results screen stays on the stack below the details and keeps the chosen place, so s is
  // still valid here and is the same object after going back.
  EXPECT_EQ(s->chosenPlace.sourceKind, 1);
  Tap(u"Search2", 1, 1);
  Pump();
  EXPECT_EQ(Top(), s);
}

TEST_F(Search1Test, PostResultsShowWriterCountersDistanceAndTheirIcon) {
  Search1* s = OpenResults(u"카페");
  ASSERT_NE(s, nullptr);
  Tap(kPage, 2, 5);
  WaitSearch(s);
  ASSERT_EQ(s->searchType, SearchResultSource::kPostSearch);
  EXPECT_EQ(Messages().back(), "MME12");
  EXPECT_EQ(s->resultKind, SearchResultSource::kPostSearch);
  ASSERT_GT(s->loadedCount, 0);
  EXPECT_TRUE(Widget(kPage, 2, 5)->flags & WF_SELECTED);
  EXPECT_TRUE(Widget(kPage, 2, 4)->IsEnabled()) << "posts sort";
  CListLayer* list = List();
  // Checks the rows held in the window, not all the loaded posts.
  for (int32_t i = 0; i < list->GetStoredCount(); ++i) {
    SCOPED_TRACE(i);
    const ResultRow* row = Row(i);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->post);
    const ListLayerItem* item = list->GetItem(i);
    EXPECT_EQ(std::u16string(item->Text1.get()), std::u16string(row->summary.title));
    const std::u16string second = item->Text2.get();
    EXPECT_EQ(second.rfind(std::u16string(row->summary.writer) + u" / [", 0), 0u) << ceplat::ToUtf8(second);
    const uint32_t metres = row->summary.distance;
    // Below 1000 the distance is in whole metres, from there on in kilometres with one decimal:
    // 999 gives "999m" and 1500 gives "1.5Km".
    const std::u16string distance = metres < 1000 ? ceplat::FormatString(u"%dm", static_cast<int>(metres))
                                                  : ceplat::FormatString(u"%0.1fKm", metres / 1000.0);
    EXPECT_EQ(second.substr(second.size() - distance.size()), distance);
    // Each icon has two frames, plain and changed, and numbering starts at icon 2: icon 2
    // unchanged is frame 0, and icon 3 changed is (3 - 2) * 2 + 1 = 3.
    EXPECT_EQ(item->IconFrame, static_cast<uint8_t>((row->summary.icon - 2) * 2 + row->summary.changed));
  }
  // A post chosen for the map becomes a place of origin 7 at its position.
  const ResultRow* first = Row(0);
  // Copied before the tap, because the row's record does not outlast the list that holds it.
  const std::u16string title = first->summary.title;
  Tap(kPage, 0, 0);
  Pump();
  EXPECT_EQ(Top()->GetId(), 0);
  EXPECT_EQ(map_->shownPlace.sourceKind, 7);
  EXPECT_EQ(std::u16string(map_->shownPlace.name), title);
}

TEST_F(Search1Test, TabsSearchAgainAndThePostTabAsksForTheLinkWhenDown) {
  Search1* s = OpenResults(u"카페");
  ASSERT_NE(s, nullptr);
  Tap(kPage, 2, 2);  // by name, match mode 0
  WaitSearch(s);
  EXPECT_EQ(s->searchType, Search1::kNameSearch);
  EXPECT_EQ(Messages().back(), "MPO02");
  EXPECT_FALSE(Widget(kPage, 2, 4)->IsEnabled()) << "name results do not sort";
  EXPECT_FALSE(Widget(kPage, 1, 3)->IsEnabled());

  SetInterfaces(env_, kLinkDown);
  // The name search has already asked the server, so the check below compares with this count
  // rather than with zero.
  const size_t asked = server_->Requests().size();
  Tap(kPage, 2, 5);
  EXPECT_EQ(PopupText(), u"인터넷 접속이 가능하지 않습니다.\n연결하시겠습니까?");
  EXPECT_EQ(s->popupContext, Search1::kAskConnect);
  Tap(u"System", 0, 3);  // the second button: no
  EXPECT_EQ(s->popupContext, Search1::kMessage);
  EXPECT_EQ(server_->Requests().size(), asked);
  // The question comes before the switch of type, so after a refusal the screen is still on the
  // name search.
  EXPECT_EQ(s->searchType, Search1::kNameSearch);
}

}  // namespace
