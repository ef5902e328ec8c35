// The search entry screen in-process on the sample skin and the real search module: the
// title of each mode, the two-character rule with the control disabled until the message
// is answered, Enter searching once, completions from the input history (at most 20, read
// within their 31 units), a touched completion, back and the recent places.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ceplat/Edit.h"
#include "ceplat/Text.h"
#include "ceplat/Window.h"
#include "screens/RoutePlanner.h"
#include "screens/Search0.h"
#include "tests/screens/SearchEntryFixture.h"
#include "ui/ListLayer.h"

namespace {

constexpr char16_t kPage[] = u"Search0";

class Search0Test : public SearchEntryFixture {
 protected:
  void TearDown() override {
    g_RoutePlanner.pointSearch = 0;
    SearchEntryFixture::TearDown();
  }
  void OpenEntry(int32_t mode) {
    block_[0] = kSampleCentreX;
    block_[1] = kSampleCentreY;
    block_[2] = mode;
    Open(1, block_);
    entry_ = dynamic_cast<Search0*>(Top());
    ASSERT_NE(entry_, nullptr);
    ASSERT_NE(entry_->edit.GetSafeHwnd(), nullptr);
  }
  HWND Edit() { return entry_->edit.GetSafeHwnd(); }
  void Type(const char16_t* text) {
    ceplat::InjectText(Edit(), text);
    Pump();
  }
  // Enter as the keyboard gives it: the press, its character and the release.
  void Enter() {
    ceplat::InjectKey(Edit(), VK_RETURN, true);
    ceplat::InjectText(Edit(), u"\r");
    ceplat::InjectKey(Edit(), VK_RETURN, false);
    Pump();
  }
  CListLayer* List() { return dynamic_cast<CListLayer*>(g_LayoutDocument.GetLayer(kPage, 0)); }
  std::vector<std::u16string> Rows() { return ListRows(kPage, 0); }
  std::u16string PopupText() {
    CWidget* w = g_LayoutDocument.GetWidget(u"System", 0, 1);
    const bool shown = g_LayoutDocument.popupState == 0 && LayerShown(u"System", 0);
    return shown && w && w->GetTextPointer() ? std::u16string(w->GetTextPointer()) : std::u16string();
  }
  ParameterScreen* Result() { return dynamic_cast<ParameterScreen*>(Top()); }
  void AddKeyword(const char16_t* keyword) {
    ASSERT_EQ(RealOps()->AddInputHistory(Zef(), g_ModuleManager.inputHistory, 0, nullptr, keyword), 1);
  }

  int32_t block_[3] = {};
  Search0* entry_ = nullptr;
};

TEST_F(Search0Test, TitleFollowsTheMode) {
  struct Case {
    int32_t mode;
    std::u16string title;
  } cases[] = {{1, u"검색"}, {2, u"출발지 검색"}, {3, u"도착지 검색"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_NO_FATAL_FAILURE(OpenEntry(c.mode));
    EXPECT_EQ(Text(kPage, 1, 0), c.title);
    EXPECT_EQ(entry_->query.centre.x, kSampleCentreX);
    EXPECT_EQ(entry_->query.centre.y, kSampleCentreY);
    EXPECT_TRUE(IsWindowVisible(Edit()));
    // The control lies on the field's rectangle.
    RECT field{}, placed{};
    Widget(kPage, 1, 7)->GetRect(&field);
    GetWindowRect(Edit(), &placed);
    EXPECT_EQ(placed.left, field.left);
    EXPECT_EQ(placed.bottom, field.bottom);
    Tap(kPage, 1, 1);
    Pump();
    EXPECT_EQ(Top(), recorder_);
  }
}

TEST_F(Search0Test, OneCharacterIsRefusedWithTheControlDisabledUntilAnswered) {
  ASSERT_NO_FATAL_FAILURE(OpenEntry(1));
  Type(u"a");
  Enter();
  EXPECT_EQ(Top(), entry_);
  EXPECT_EQ(PopupText(), u"2글자 이상\n입력하시기 바랍니다.");
  EXPECT_FALSE(IsWindowEnabled(Edit()));
  // Typing and Enter do nothing while the message waits.
  Type(u"b");
  Enter();
  Tap(kPage, 1, 8);
  EXPECT_EQ(Top(), entry_);
  EXPECT_EQ(entry_->edit.GetText(), u"a");

  Tap(u"System", 0, 2);  // the message's button
  EXPECT_TRUE(IsWindowEnabled(Edit()));
  EXPECT_EQ(entry_->popupContext, 0);
  // The search button refuses the same way.
  Tap(kPage, 1, 8);
  EXPECT_EQ(Top(), entry_);
  EXPECT_FALSE(IsWindowEnabled(Edit()));
  Tap(u"System", 0, 2);
  EXPECT_TRUE(IsWindowEnabled(Edit()));
}

TEST_F(Search0Test, TwoCharactersAndEnterOpenTheResultsOnce) {
  ASSERT_NO_FATAL_FAILURE(OpenEntry(1));
  const int32_t depth = StackDepth();
  Type(u"카페");
  Enter();
  ASSERT_NE(Result(), nullptr);
  EXPECT_EQ(StackDepth(), depth + 1);  // one result screen, not two
  EXPECT_EQ(Result()->opens, 1);
  const auto* query = reinterpret_cast<const SearchQuery*>(Result()->parameter);
  ASSERT_EQ(query, &entry_->query);
  EXPECT_EQ(std::u16string(query->keyword), u"카페");
  EXPECT_EQ(query->centre.x, kSampleCentreX);
  EXPECT_FALSE(IsWindowVisible(Edit()));

  // Back on the entry, the search button searches the same two characters.
  PostMessageW(frame_->hwnd, WM_FRAME_COMMAND, CMD_BACK, 0);
  Pump();
  ASSERT_EQ(Top(), entry_);
  EXPECT_EQ(entry_->edit.GetText(), u"카페");
  EXPECT_TRUE(IsWindowVisible(Edit()));
  Tap(kPage, 1, 8);
  ASSERT_NE(Result(), nullptr);
  EXPECT_EQ(StackDepth(), depth + 1);
}

TEST_F(Search0Test, CompletionsComeFromTheHistoryNewestFirst) {
  for (const char16_t* k : {u"ABC", u"가나다라", u"가나", u"나가"}) AddKeyword(k);
  ASSERT_NO_FATAL_FAILURE(OpenEntry(1));
  Type(u"가");
  const std::vector<std::u16string> rows = Rows();
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0], u"가나");
  EXPECT_EQ(rows[1], u"가나다라");
  EXPECT_EQ(List()->ItemCount, static_cast<int32_t>(rows.size()));
  for (const std::u16string& r : rows) EXPECT_EQ(r.compare(0, 1, u"가"), 0) << ceplat::ToUtf8(r);
  // Lower case finds the upper-cased keyword.
  ceplat::InjectKey(Edit(), VK_BACK, true);
  ceplat::InjectText(Edit(), u"\b");
  ceplat::InjectKey(Edit(), VK_BACK, false);
  Type(u"ab");
  EXPECT_EQ(Rows().front(), u"ABC");

  // Emptied: no completions, count 0.
  entry_->edit.SetWindowText(u"");
  Pump();
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(List()->ItemCount, 0);
  EXPECT_EQ(entry_->completionCount, 0);
}

TEST_F(Search0Test, AtMostTwentyCompletions) {
  // 25 keywords of 30 characters, the longest the history keeps.
  for (int i = 0; i < 25; ++i) {
    std::u16string k =
        u"ZZ" + std::u16string(26, u'Q') + static_cast<char16_t>(u'A' + i / 10) + static_cast<char16_t>(u'0' + i % 10);
    AddKeyword(k.c_str());
  }
  ASSERT_NO_FATAL_FAILURE(OpenEntry(1));
  Type(u"zz");
  const std::vector<std::u16string> rows = Rows();
  ASSERT_EQ(rows.size(), 20u);
  EXPECT_EQ(List()->ItemCount, 20);
  EXPECT_EQ(rows[0].size(), 30u);
}

// A module that fills every unit of its entries and reports more than it was asked for.
int32_t FullEntries(ZefModule*, ZefPoiDb*, ZefHistoryList*, const char16_t*, int32_t maximum, char16_t* out) {
  for (int32_t i = 0; i < maximum; ++i)
    for (int32_t u = 0; u < Search0::kCompletionUnits; ++u) out[i * Search0::kCompletionUnits + u] = u'A' + i % 26;
  return maximum + 5;
}

TEST_F(Search0Test, CompletionsFillingTheirEntriesAreReadWithinThem) {
  static ZefOps ops;
  ops = *RealOps();
  ops.CompleteKeyword = FullEntries;
  WrapOps(&ops);
  ASSERT_NO_FATAL_FAILURE(OpenEntry(1));
  Type(u"x");
  const std::vector<std::u16string> rows = Rows();
  ASSERT_EQ(rows.size(), 20u);
  EXPECT_EQ(rows[0], std::u16string(31, u'A'));
  EXPECT_EQ(rows[19], std::u16string(31, u'T'));
}

TEST_F(Search0Test, TouchedCompletionSearchesItAndLeavesTheListAlone) {
  AddKeyword(u"가나다");
  ASSERT_NO_FATAL_FAILURE(OpenEntry(1));
  Type(u"가");
  ASSERT_EQ(Rows().front(), u"가나다");
  Tap(kPage, 0, 0);
  ASSERT_NE(Result(), nullptr);
  EXPECT_EQ(std::u16string(entry_->keyword), u"가나다");
  EXPECT_EQ(entry_->edit.GetText(), u"가나다");
  EXPECT_EQ(entry_->choosing, 1);
  // While choosing, text changes do not refresh the completions.
  const uint8_t shown = entry_->completionCount;
  entry_->edit.SetWindowText(u"");
  Pump();
  EXPECT_EQ(entry_->completionCount, shown);
  // Shown again, the entry takes changes again.
  PostMessageW(frame_->hwnd, WM_FRAME_COMMAND, CMD_BACK, 0);
  Pump();
  ASSERT_EQ(Top(), entry_);
  EXPECT_EQ(entry_->choosing, 0);
  // A row without a completion does nothing.
  entry_->edit.SetWindowText(u"");
  Pump();
  entry_->OnCommand(0, 4, 0, 0);
  Pump();
  EXPECT_EQ(Top(), entry_);
}

TEST_F(Search0Test, BackClearsThePointSearchAndRecentPlacesGetTheQuery) {
  g_RoutePlanner.pointSearch = 1;
  ASSERT_NO_FATAL_FAILURE(OpenEntry(2));
  Tap(kPage, 1, 3);
  ASSERT_NE(Result(), nullptr);
  EXPECT_EQ(Top()->GetId(), 12);
  EXPECT_EQ(Result()->parameter, reinterpret_cast<intptr_t>(&entry_->query));
  EXPECT_EQ(g_RoutePlanner.pointSearch, 1);
  PostMessageW(frame_->hwnd, WM_FRAME_COMMAND, CMD_BACK, 0);
  Pump();
  ASSERT_EQ(Top(), entry_);
  Tap(kPage, 1, 1);
  Pump();
  EXPECT_EQ(Top(), recorder_);
  EXPECT_EQ(g_RoutePlanner.pointSearch, 0);
}

TEST(Search0Skin, BothSampleSkinsHoldEveryAddressedWidget) {
  std::vector<AddressedWidget> widgets = {{1, 0, false}, {1, 1, false}, {1, 3, false}, {1, 7, false}, {1, 8, false}};
  for (uint32_t w = 0; w < 12; ++w) widgets.push_back({0, w, false});
  ExpectBothSkinsHold(kPage, widgets);
}

}  // namespace
