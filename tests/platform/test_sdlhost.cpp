// The windowed host on SDL's "dummy" video driver (no display needed): the
// choice of host, the surface shown after each dispatch and timer procedure, and
// the desktop's events turned into pen, key, character and close messages.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "ceplat/Gdi.h"
#include "ceplat/System.h"
#include "ceplat/Thread.h"
#include "ceplat/Window.h"
#include "tests/support/TestEnv.h"

namespace {

// SDL is linked by the platform library only: its entry points are looked up.
int PushEvent(SDL_Event* ev) {
  using Fn = int (*)(SDL_Event*);
  // Looked up once, on the first call. If the symbol cannot be found the pointer is null and
  // PushEvent returns -1, which fails the callers' check for 1.
  static auto fn = reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, "SDL_PushEvent"));
  return fn ? fn(ev) : -1;
}

// A main-style argc and argv that ParseArgs may change. ptrs points into the strings of items, so
// the object must outlive its use and should not be copied: a copy's pointers would still lead to
// the first object's strings.
struct Argv {
  std::vector<std::string> items;
  std::vector<char*> ptrs;
  int argc = 0;
  explicit Argv(std::vector<std::string> a) : items(std::move(a)) {
    for (auto& s : items) ptrs.push_back(s.data());
    // argv ends with a null pointer that argc does not count, as main receives it.
    ptrs.push_back(nullptr);
    argc = static_cast<int>(items.size());
  }
};

// Checks the environment first, then the command line options, which win over it in both
// directions. Environment and parsed options are process-wide, so each step sets everything it
// depends on.
TEST(WindowHostChoice, WindowOptionOrDisplayUnlessHeadlessIsAsked) {
  struct Case {
    const char* display;
    const char* headless;
    bool expect;
  } envCases[] = {
      {nullptr, nullptr, false}, {":99", nullptr, true}, {":99", "1", false}, {"", nullptr, false}, {":99", "0", true}};
  for (const Case& c : envCases) {
    SCOPED_TRACE(std::string("DISPLAY=") + (c.display ? c.display : "(unset)") +
                 " TOVIRA_HEADLESS=" + (c.headless ? c.headless : "(unset)"));
    // Null removes the variable, while an empty string leaves it set but empty. For DISPLAY both
    // mean that there is no display. TOVIRA_HEADLESS set to "0" counts as not asked.
    c.display ? setenv("DISPLAY", c.display, 1) : unsetenv("DISPLAY");
    c.headless ? setenv("TOVIRA_HEADLESS", c.headless, 1) : unsetenv("TOVIRA_HEADLESS");
    EXPECT_EQ(ceplat::WindowHostRequested(), c.expect);
  }
  // The environment alone would now choose the window, so the false result below can only come
  // from --headless.
  setenv("DISPLAY", ":99", 1);
  unsetenv("TOVIRA_HEADLESS");
  Argv headless({"prog", "--headless", "x"});
  ASSERT_TRUE(ceplat::ParseArgs(headless.argc, headless.ptrs.data()));
  EXPECT_EQ(headless.argc, 2) << "the option is taken out";
  EXPECT_FALSE(ceplat::WindowHostRequested());
  // With no display only --window can give true, and it must also replace the choice left by the
  // earlier --headless.
  unsetenv("DISPLAY");
  Argv window({"prog", "--window"});
  ASSERT_TRUE(ceplat::ParseArgs(window.argc, window.ptrs.data()));
  EXPECT_EQ(window.argc, 1);
  EXPECT_TRUE(ceplat::WindowHostRequested());
  EXPECT_FALSE(ceplat::WindowHostActive()) << "asking is not starting";
}

// A window procedure is a plain function and cannot capture anything, so Proc reaches the running
// fixture's handler through this pointer. It is null outside a fixture, and Proc then falls back
// to DefWindowProcW.
std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>* g_fn = nullptr;
LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (g_fn && *g_fn) return (*g_fn)(h, m, w, l);
  return DefWindowProcW(h, m, w, l);
}

// Paints a 20 by 20 square through GetDC, outside any WM_PAINT. The right and bottom edges are
// excluded: from (10, 10) it covers 10 to 29, so (15, 15) is coloured and (5, 5) is not.
void Fill(HWND h, COLORREF c, int x, int y) {
  HDC dc = GetDC(h);
  HBRUSH b = CreateSolidBrush(c);
  RECT r{x, y, x + 20, y + 20};
  FillRect(dc, &r, b);
  DeleteObject(b);
  ReleaseDC(h, dc);
}

// A timer procedure receives no user data, so its colour and target window are passed in globals.
COLORREF g_timerColour = 0;
HWND g_window = nullptr;
void PaintFromTimer(HWND, UINT, UINT_PTR, DWORD) { Fill(g_window, g_timerColour, 100, 100); }

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The same size as the frame created below, so the frame fills the screen.
    ceplat::SetScreenSize(320, 240);
    ASSERT_TRUE(ceplat::StartWindowHost("dummy")) << "SDL's dummy driver";
    ASSERT_TRUE(ceplat::WindowHostActive());
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = u"HostFrame";
    RegisterClassW(&wc);
    // Set before the window is created, because creation already sends messages to Proc.
    g_fn = &fn;
    frame = CreateWindowExW(0, u"HostFrame", u"frame", WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(frame, nullptr);
    g_window = frame;
  }
  void TearDown() override {
    // A test may have destroyed the frame itself. g_fn is cleared only at the end, since
    // destroying the window still sends messages through it; left set, it would point into a dead
    // fixture.
    if (IsWindow(frame)) DestroyWindow(frame);
    ceplat::StopWindowHost();
    EXPECT_FALSE(ceplat::WindowHostActive());
    g_fn = nullptr;
  }
  // Takes every queued message (the desktop's events are read first).
  std::vector<MSG> Drain() {
    std::vector<MSG> out;
    MSG m;
    // WM_PAINT is left out of the result but still dispatched. An unhandled paint request would
    // stay pending, and this loop would not end.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message != WM_PAINT) out.push_back(m);
      DispatchMessageW(&m);
    }
    return out;
  }

  TestEnv env;
  // WM_USER carries a colour in wParam, so a posted message is enough to make the window draw.
  // WM_CLOSE must not reach DefWindowProcW, which would destroy the frame.
  std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> fn = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_USER) Fill(h, static_cast<COLORREF>(w), 10, 10);
    if (m == WM_CLOSE) return 0;  // kept open: the test looks at it
    return DefWindowProcW(h, m, w, l);
  };
  HWND frame = nullptr;
};

TEST_F(HostTest, ShowsTheSurfaceAfterEachDispatchAndTimerProcedure) {
  // With the virtual clock the 50 ms timer falls due through AdvanceClock alone, with no real
  // waiting.
  ceplat::UseVirtualClock(100);
  PostMessageW(frame, WM_USER, RGB(0, 200, 0), 0);
  Drain();
  EXPECT_EQ(ceplat::HostPixel(15, 15), RGB(0, 200, 0));
  EXPECT_EQ(ceplat::HostPixel(5, 5), RGB(0, 0, 0));
  g_timerColour = RGB(10, 20, 250);
  // Because a procedure is given, dispatching WM_TIMER calls PaintFromTimer instead of the window
  // procedure, so showing the surface cannot depend on the latter having run.
  SetTimer(frame, 3, 50, PaintFromTimer);
  ceplat::AdvanceClock(50);
  Drain();
  EXPECT_EQ(ceplat::HostPixel(110, 110), RGB(10, 20, 250)) << "a timer's drawing shows without a page redraw";
  EXPECT_EQ(ceplat::HostPixel(-1, 5), CLR_INVALID);
  // TearDown does not restore the clock, so the test has to.
  ceplat::UseRealClock();
}

TEST_F(HostTest, DesktopEventsBecomePenKeysCharactersAndClose) {
  // SDL_Event is a union: motion events carry the held buttons in state, button events carry the
  // one that changed. Each kind fills its own member and ignores the other argument.
  auto mouse = [](Uint32 type, int x, int y, Uint8 button, Uint32 state) {
    SDL_Event ev{};
    ev.type = type;
    if (type == SDL_MOUSEMOTION) {
      ev.motion.x = x;
      ev.motion.y = y;
      ev.motion.state = state;
    } else {
      ev.button.x = x;
      ev.button.y = y;
      ev.button.button = button;
    }
    ASSERT_EQ(PushEvent(&ev), 1);
  };
  mouse(SDL_MOUSEMOTION, 1, 1, 0, 0);  // hovering: no pen
  mouse(SDL_MOUSEBUTTONDOWN, 10, 20, SDL_BUTTON_LEFT, 0);
  // The left button is marked as held, which makes this a drag. The same event without the mask,
  // before the press and after the release, yields nothing.
  mouse(SDL_MOUSEMOTION, 30, 40, 0, SDL_BUTTON_LMASK);
  mouse(SDL_MOUSEBUTTONDOWN, 50, 50, SDL_BUTTON_RIGHT, 0);  // not the pen
  mouse(SDL_MOUSEBUTTONUP, 31, 41, SDL_BUTTON_LEFT, 0);
  mouse(SDL_MOUSEMOTION, 60, 60, 0, 0);
  auto key = [](Uint32 type, SDL_Keycode k) {
    SDL_Event ev{};
    ev.type = type;
    ev.key.keysym.sym = k;
    ASSERT_EQ(PushEvent(&ev), 1);
  };
  // A letter key gives only key messages, as its character arrives separately as SDL text input.
  // Backspace has no such text, so its WM_CHAR 0x08 must come from the key press.
  key(SDL_KEYDOWN, SDLK_a);
  key(SDL_KEYUP, SDLK_a);
  key(SDL_KEYDOWN, SDLK_BACKSPACE);
  key(SDL_KEYDOWN, SDLK_KP_PLUS);
  key(SDL_KEYUP, SDLK_KP_MINUS);
  auto editing = [](const char* utf8) {
    SDL_Event ev{};
    ev.type = SDL_TEXTEDITING;
    std::strcpy(ev.edit.text, utf8);
    ASSERT_EQ(PushEvent(&ev), 1);
  };
  editing("\xea\xb0\x80");  // U+AC00 being composed
  // Empty composition text ends the composition. The pair gives start, U+AC00 and end.
  editing("");
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  // The literal is split because "\x80b" would be read as one longer hex escape. U+1F600 lies
  // beyond 16 bits and arrives as the surrogates 0xD83D and 0xDE00, so three characters make four
  // WM_CHAR messages.
  std::strcpy(text.text.text,
              "\xea\xb0\x80"
              "b\xf0\x9f\x98\x80");  // U+AC00, b, U+1F600
  ASSERT_EQ(PushEvent(&text), 1);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_EQ(PushEvent(&quit), 1);

  struct Expect {
    UINT msg;
    WPARAM w;
    LPARAM l;
  };
  // An l of -1 means that lParam is not compared. The WM_CLOSE row must stay last, because the
  // checks below leave out the final row.
  std::vector<Expect> expect = {
      {WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 20)},
      {WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(30, 40)},
      {WM_LBUTTONUP, 0, MAKELPARAM(31, 41)},
      {WM_KEYDOWN, 'A', -1},
      {WM_KEYUP, 'A', -1},
      {WM_KEYDOWN, VK_BACK, -1},
      {WM_CHAR, 0x08, -1},
      {WM_KEYDOWN, VK_ADD, -1},
      {WM_KEYUP, VK_SUBTRACT, -1},
      {WM_IME_STARTCOMPOSITION, 0, -1},
      {WM_IME_COMPOSITION, 0xAC00, -1},
      {WM_IME_ENDCOMPOSITION, 0, -1},
      {WM_CHAR, 0xAC00, -1},
      {WM_CHAR, u'b', -1},
      {WM_CHAR, 0xD83D, -1},
      {WM_CHAR, 0xDE00, -1},
      {WM_CLOSE, 0, -1},
  };
  std::vector<MSG> got = Drain();
  // Input and posted messages are separate queues: compare the input in order and
  // find the close among the rest.
  std::vector<MSG> input, other;
  for (const MSG& m : got) (m.message == WM_CLOSE ? other : input).push_back(m);
  // 16 input messages from 17 rows. It has to be an ASSERT, since the loop indexes both lists by
  // the same i.
  ASSERT_EQ(input.size(), expect.size() - 1);
  for (size_t i = 0; i < input.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(input[i].hwnd, frame);
    EXPECT_EQ(input[i].message, expect[i].msg);
    EXPECT_EQ(input[i].wParam, expect[i].w);
    if (expect[i].l != -1) EXPECT_EQ(input[i].lParam, expect[i].l);
  }
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other[0].hwnd, frame);
}

// A re-layout turns the frame: the desktop window follows its size, both ways, and
// shows the whole of it.
TEST_F(HostTest, TheDesktopWindowFollowsTheShownWindowsSize) {
  int width = 0, height = 0;
  ASSERT_TRUE(ceplat::HostWindowSize(&width, &height));
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
  struct Size {
    int width, height;
  };
  // The sizes are applied in turn, so the second step checks the way back from 240x320 to 320x240.
  for (const Size& size : {Size{240, 320}, Size{320, 240}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    MoveWindow(frame, 0, 0, size.width, size.height, TRUE);
    // The surface is shown after a dispatch, so a message is posted to bring one about after the
    // move.
    PostMessageW(frame, WM_USER, RGB(0, 200, 0), 0);
    Drain();
    ASSERT_TRUE(ceplat::HostWindowSize(&width, &height));
    EXPECT_EQ(width, size.width);
    EXPECT_EQ(height, size.height);
    EXPECT_EQ(ceplat::HostPixel(15, 15), RGB(0, 200, 0));
    // The far corner is readable and one column further is not. For 240x320 the corner is (239,
    // 319), a row the former 240-high window did not have.
    EXPECT_NE(ceplat::HostPixel(size.width - 1, size.height - 1), CLR_INVALID);
    EXPECT_EQ(ceplat::HostPixel(size.width, size.height - 1), CLR_INVALID);
  }
}

TEST_F(HostTest, MessageBoxAnswersWhenTheDesktopCannotShowOne) {
  // The offscreen driver has no message boxes (and without a display SDL's helper
  // cannot show one either): the box is logged and answered OK.
  unsetenv("DISPLAY");
  EXPECT_EQ(MessageBoxW(frame, u"text", u"caption", MB_OK), IDOK);
}

}  // namespace
