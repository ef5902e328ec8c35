// The screen base class through a TestFrame: its standard bodies, painting through
// the back buffer, requests to the frame, OpenDetail with the recent-place list, the
// list thunks, and the screens' edit control.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ceplat/Edit.h"
#include "include/ZefApi.h"
#include "tests/ui/ScreenFixture.h"
#include "ui/ListLayer.h"
#include "ui/Screen.h"
#include "ui/ScreenEdit.h"

using namespace iutest;

namespace {

// The three colour bytes all differ, so a mix-up of their order on the way to the window would
// fail the pixel check.
constexpr uint32_t kFill = 0x2040C0;

// A screen that uses the standard activation and counts or records what reaches its overrides.
// Keys are noted first and then passed on, so the base class's answer is unchanged.
class TestScreen : public CScreen {
 public:
  explicit TestScreen(const char16_t* name) { SetPageName(name); }
  void Activate(int32_t show) override { StandardActivate(show); }
  void PaintToBackBuffer() override {
    // Counted before the nested request, so a second paint started from inside would raise the
    // count. Without the guard in Redraw, the two would call each other without end.
    ++paints;
    if (nest) Redraw();  // drawing that asks for a redraw again
    CScreen::PaintToBackBuffer();
  }
  void OnTextChanged() override { ++changes; }
  int32_t OnKeyDown(WPARAM key) override {
    keysDown.push_back(key);
    return CScreen::OnKeyDown(key);
  }
  int32_t OnKeyUp(WPARAM key) override {
    keysUp.push_back(key);
    return CScreen::OnKeyUp(key);
  }
  int32_t OnListScrollForward() override { return ++forward; }
  int32_t OnListScrollBack() override { return ++back; }

  int paints = 0;
  bool nest = false;
  int changes = 0;
  int forward = 0;
  int back = 0;
  std::vector<WPARAM> keysDown, keysUp;
};

// Fixture with two alike pages, "Home" and "Other", each with three plain layers and a list layer.
// The tests activate screens on them and check the document, the window's pixels and the frame's
// messages.
class ScreenTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    skinw::Skin skin;
    for (const char16_t* name : {u"Home", u"Other"}) {
      skinw::Page page;
      page.name = name;
      for (uint8_t l = 0; l < 3; ++l) {
        skinw::Layer layer;
        layer.id = l;
        // The boxes stand side by side at x 100, 200 and 300, all at y 100 to 180, so the point
        // (140, 140) lies in layer 0's box.
        layer.widgets.push_back(FilledBox(0, 100 + 100 * l, 100, 180 + 100 * l, 180, kFill));
        page.layers.push_back(layer);
      }
      skinw::Layer list;
      list.id = 3;
      list.type = 1;
      for (uint8_t i = 0; i < 4; ++i) list.widgets.push_back(Box(i, 0, 300 + 20 * i, 100, 320 + 20 * i, 9));
      page.layers.push_back(list);
      skin.pages.push_back(page);
    }
    LoadSkin(skin);
  }
  std::vector<bool> LayersShown() {
    std::vector<bool> out;
    CLayoutPage* p = doc().currentPage;
    // Stops before index 3, the list layer, so the results cover only the three plain layers.
    for (int i = 0; i < 3; ++i) out.push_back(p->layers[i]->visible != 0);
    return out;
  }
};

TEST_F(ScreenTest, BaseSlotsAnswerAsTheFrameExpects) {
  CScreen screen;
  EXPECT_EQ(-1, screen.OnKeyDown(VK_LEFT));
  EXPECT_EQ(-1, screen.OnKeyUp(VK_LEFT));
  EXPECT_EQ(1, screen.OnWidgetPressed(0, 0, 0, 0));
  EXPECT_EQ(1, screen.OnCommand(0, 0, 0, 0));
  EXPECT_EQ(1, screen.OnResult(ScreenResult::Choice(1)));
  EXPECT_EQ(0, screen.ShowsMap());
  EXPECT_EQ(0, screen.StartWorker());
  EXPECT_EQ(nullptr, screen.GetEdit());
  // A new screen starts with a count of 0; AddRef and Release both return the count after the
  // change.
  EXPECT_EQ(1, screen.AddRef());
  EXPECT_EQ(2, screen.AddRef());
  EXPECT_EQ(1, screen.Release());
  EXPECT_EQ(1, screen.GetRefCount());
  screen.SetId(12);
  EXPECT_EQ(12, screen.GetId());
  screen.SetPageName(u"A name longer than nineteen units");
  // The name is cut to 19 units, the space after "than" being the last, and is still terminated,
  // as the conversion to a string needs.
  EXPECT_EQ(std::u16string(u"A name longer than "), std::u16string(screen.pageName));
}

TEST_F(ScreenTest, StandardActivateShowsThePageAndItsLayers) {
  TestScreen screen(u"Home");
  screen.Activate(1);
  ASSERT_NE(nullptr, doc().currentPage);
  EXPECT_EQ(std::u16string(u"Home"), std::u16string(doc().currentPage->name));
  // StandardActivate leaves the third layer hidden; StandardActivate3, used below, shows it as
  // well.
  EXPECT_EQ((std::vector<bool>{true, true, false}), LayersShown());
  screen.Activate(0);
  EXPECT_EQ(nullptr, doc().currentPage);
  screen.StandardActivate3(1);
  EXPECT_EQ((std::vector<bool>{true, true, true}), LayersShown());
}

TEST_F(ScreenTest, RedrawPaintsTheWindowOnceEvenWhenAskedAgainInside) {
  TestScreen screen(u"Home");
  screen.Activate(1);
  screen.nest = true;
  screen.Redraw();
  EXPECT_EQ(1, screen.paints);
  EXPECT_EQ(kFill, WindowPixel(140, 140));
  // The guard must be back at 0 after the paint, or the second Redraw below would be taken for a
  // nested one and draw nothing.
  EXPECT_EQ(0, screen.redrawGuard);
  screen.Redraw();
  EXPECT_EQ(2, screen.paints);
}

TEST_F(ScreenTest, RequestScreenPostsTheCommandAndLeavesNoCurrentPage) {
  TestScreen screen(u"Home");
  screen.SetOwnerWindow(frame->GetWindow());
  screen.Activate(1);
  CLayoutPage* page = doc().currentPage;
  page->flickRunning = 1;  // a flick of the page that goes stops with it
  screen.RequestScreen(12, 0);
  // Checked before Pump: the page is let go at once, while the command itself waits in the queue.
  EXPECT_EQ(nullptr, doc().currentPage);
  EXPECT_FALSE(page->flickRunning);
  frame->Pump();
  auto commands = frame->MessagesOf(WM_FRAME_COMMAND);
  ASSERT_EQ(1u, commands.size());
  // The high word is the requested screen: 0x000C is 12. The low word is 0x0065.
  EXPECT_EQ(0x000C0065u, commands[0].wParam);
  EXPECT_EQ(0, commands[0].lParam);
}

// Holds the texts as strings of its own, because the pointers passed to the call may not outlive
// it.
struct RecentCall {
  std::u16string phone, name;
  int32_t x, y, category, area, kind;
  ZefHistoryList* list;
};
// A global, since the operation table takes a plain function that cannot capture a test's
// variables. Clear it before each case.
std::vector<RecentCall> g_recent;

int32_t AddRecentPlace(ZefModule*, ZefHistoryList* list, const char16_t* phone, int32_t x, int32_t y, int32_t category,
                       int32_t area, int32_t kind, const char16_t* name) {
  g_recent.push_back(RecentCall{phone, name, x, y, category, area, kind, list});
  return 1;
}

TEST_F(ScreenTest, OpenDetailRecordsThePlaceAndPostsACopyThatOutlivesTheScreen) {
  // Zero-initialised with one entry set, so OpenDetail may use no other operation of the table in
  // this test.
  static ZefOps ops{};
  ops.AddRecentPlace = AddRecentPlace;
  ZefModule zef{&ops, 0};
  int listObject = 0;
  // Only the address matters: it is passed through and compared, and the recorder never looks
  // inside it.
  auto* recent = reinterpret_cast<ZefHistoryList*>(&listObject);

  PlaceRecord place{};
  place.x = 45000000;
  place.y = 13000000;
  std::memcpy(place.name, u"Seoul Station", sizeof(u"Seoul Station"));
  // A phone field filled to its end, without a terminator.
  for (int i = 0; i < 14; ++i) place.phone[i] = static_cast<char16_t>(u'0' + i % 10);
  place.categoryCode = 7;
  place.areaCode = 1100;

  struct Case {
    bool withList;
    size_t recorded;
  } cases[] = {{false, 0}, {true, 1}};
  // Without a recent-place list nothing is recorded, but the detail command must still be posted.
  for (const Case& c : cases) {
    g_recent.clear();
    frame->messages.clear();
    frame->zefModule = &zef;
    frame->recentList = c.withList ? recent : nullptr;
    auto* screen = new TestScreen(u"Home");
    screen->SetOwnerWindow(frame->GetWindow());
    screen->Activate(1);
    screen->OpenDetail(&place, 1);
    EXPECT_EQ(nullptr, doc().currentPage);  // the screen hid itself
    // Deleted before the queue is pumped, so the posted record cannot point into the screen.
    delete screen;
    frame->Pump();
    ASSERT_EQ(c.recorded, g_recent.size());
    if (c.recorded) {
      // All 14 units arrive and nothing after them, so OpenDetail must add the terminator that the
      // full field lacks.
      EXPECT_EQ(u"01234567890123", g_recent[0].phone);
      EXPECT_EQ(u"Seoul Station", g_recent[0].name);
      EXPECT_EQ(45000000, g_recent[0].x);
      EXPECT_EQ(13000000, g_recent[0].y);
      EXPECT_EQ(7, g_recent[0].category);
      EXPECT_EQ(1100, g_recent[0].area);
      EXPECT_EQ(0, g_recent[0].kind);
      EXPECT_EQ(recent, g_recent[0].list);
    }
    auto commands = frame->MessagesOf(WM_FRAME_COMMAND);
    ASSERT_EQ(1u, commands.size());
    // The high word 1 equals the second argument of OpenDetail.
    EXPECT_EQ(0x0001006Au, commands[0].wParam);
    auto* copy = reinterpret_cast<PlaceRecord*>(commands[0].lParam);
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(&place, copy);
    EXPECT_EQ(0, std::memcmp(&place, copy, sizeof(place)));
    delete copy;  // the frame's part
  }
  // Both point at locals of this test, so the frame must not keep them past its end.
  frame->zefModule = nullptr;
  frame->recentList = nullptr;
}

TEST_F(ScreenTest, ListThunksReachTheCurrentScreen) {
  TestScreen screen(u"Home");
  screen.Activate(1);
  CListLayer* list = doc().currentPage->listLayer;
  ASSERT_NE(nullptr, list);
  screen.InstallScrollCallbacks(list);
  list->ScrollForwardCallback();  // no current screen: nothing
  // The callbacks carry no screen of their own; they look up the frame's current one. The earlier
  // call found none, which is why forward ends at 1, not 2.
  frame->currentScreen = &screen;
  list->ScrollForwardCallback();
  list->ScrollBackCallback();
  list->ScrollBackCallback();
  frame->currentScreen = nullptr;
  EXPECT_EQ(1, screen.forward);
  EXPECT_EQ(2, screen.back);
}

TEST_F(ScreenTest, PenInputGoesToTheDocument) {
  TestScreen screen(u"Home");
  screen.Activate(1);
  EXPECT_EQ(0, screen.OnPenDown(MK_LBUTTON, 140, 140));
  // A move of one pixel reports -1, yet the release after it still makes a click.
  EXPECT_EQ(-1, screen.OnPenMove(MK_LBUTTON, 141, 141));
  EXPECT_EQ(0, screen.OnPenUp(0, 141, 141));
  EXPECT_EQ(-1, screen.OnPenDown(MK_LBUTTON, 700, 20));
  frame->Pump();
  EXPECT_EQ(1u, Count(WM_WIDGET_CLICKED));
}

TEST_F(ScreenTest, EditShowsTheInputPanelAndReportsKeysAndChanges) {
  TestScreen screen(u"Home");
  CScreenEdit edit;
  edit.owner = &screen;
  ASSERT_TRUE(edit.CreateEx(0x40000, 0x50000080, RECT{10, 10, 300, 40}, frame->GetWindow(), 101));
  // Turned off first, so that a visible panel can only come from the focus change.
  SipShowIM(SIPF_OFF);
  edit.SetFocus();
  frame->Pump();
  EXPECT_TRUE(ceplat::SipVisible());
  ceplat::InjectText(edit.m_hWnd, u"abc");
  ceplat::InjectKey(edit.m_hWnd, VK_LEFT, true);
  ceplat::InjectKey(edit.m_hWnd, VK_LEFT, false);
  frame->Pump();
  EXPECT_EQ(u"abc", edit.GetText());
  // One change per typed character.
  EXPECT_EQ(3, screen.changes);
  EXPECT_EQ((std::vector<WPARAM>{VK_LEFT}), screen.keysDown);
  // Typed characters arrive through OnKeyUp alone, while the arrow key arrives through both, so
  // keysDown holds only VK_LEFT.
  EXPECT_EQ((std::vector<WPARAM>{u'a', u'b', u'c', VK_LEFT}), screen.keysUp);
  // Moving the focus to the frame's window takes it from the edit, which hides the panel again.
  SetFocus(frame->GetWindow());
  frame->Pump();
  EXPECT_FALSE(ceplat::SipVisible());
  edit.Disable();
  EXPECT_FALSE(edit.IsWindowEnabled());
  edit.Enable();
  EXPECT_TRUE(edit.IsWindowEnabled());
}

}  // namespace
