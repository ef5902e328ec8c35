// The edit control through the window API: typed input, limit, styles, surrogate
// pairs, caret keys, scrolling, notifications to the parent and the reflected one,
// the CEdit wrapper, fonts, and its drawing over the window surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ceplat/Edit.h"
#include "ceplat/Gdi.h"
#include "ceplat/System.h"
#include "ceplat/Thread.h"
#include "ceplat/Window.h"
#include "tests/support/TestEnv.h"

namespace {

// Drives the edit control through the window API and checks its text, caret, notifications and
// pixels. A test makes a control inside the fixture's parent window, injects input, and then pumps
// the message queue so that the input takes effect before anything is checked. ParentProc stores
// the parent's WM_COMMAND messages as Notice records in the running test's list, which it reaches
// through g_notices. Drawing is judged on the parent's surface, where Pixel and Block read the
// control together with the page behind it.
struct Notice {
  UINT msg;
  WORD code;
  WORD id;
  HWND from;
};
// A window procedure is a plain function and cannot see the fixture, so this points to the running
// test's list. It is null between tests, and ParentProc then records nothing.
std::vector<Notice>* g_notices = nullptr;

// In WM_COMMAND the high half of wParam is the notification code, the low half the control's id,
// and lParam the control's handle. The message still goes on to the default procedure.
LRESULT ParentProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND && g_notices) g_notices->push_back(Notice{m, HIWORD(w), LOWORD(w), reinterpret_cast<HWND>(l)});
  return DefWindowProcW(h, m, w, l);
}

// A visible 240x120 top-level parent; its surface is painted red by Page().
class EditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_notices = &notices;
    WNDCLASSW wc{};
    wc.lpfnWndProc = ParentProc;
    wc.lpszClassName = u"EditParent";
    // The result is not checked here; the assertion on the created window shows whether the class
    // can be used.
    RegisterClassW(&wc);
    parent = CreateWindowExW(0, u"EditParent", u"p", WS_VISIBLE, 0, 0, 240, 120, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
  }
  void TearDown() override {
    // Destroyed while g_notices is still set, so a notification sent during destruction lands in a
    // live list. The pointer must then be cleared, since the list ends with the fixture.
    DestroyWindow(parent);
    g_notices = nullptr;
  }
  // Creates the control with id 101, which a child window takes through the menu argument. Tests
  // add only the styles they are about.
  HWND MakeEdit(DWORD style, int x = 10, int y = 10, int w = 200, int h = 30) {
    return CreateWindowExW(0x40000, u"edit", u"", 0x50000080 | style, x, y, w, h, parent,
                           reinterpret_cast<void*>(static_cast<uintptr_t>(101)), nullptr, nullptr);
  }
  // Handles what is queued and returns as soon as the queue is empty; it never waits for more.
  static void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }
  static void Type(HWND edit, const std::u16string& text) {
    ceplat::InjectText(edit, text.c_str());
    Pump();
  }
  static std::u16string Text(HWND edit) {
    // One unit goes to the closing zero, so at most 511 come back. Longer texts have to be checked
    // with GetWindowTextLengthW.
    char16_t buf[512];
    int n = GetWindowTextW(edit, buf, 512);
    return std::u16string(buf, static_cast<size_t>(n));
  }
  int Count(WORD code) const {
    int n = 0;
    for (const Notice& x : notices) n += x.code == code;
    return n;
  }
  // Repaints the whole parent area, controls included. The field comes back on top once the DC is
  // released, as the drawing test checks.
  void Page(COLORREF colour) {
    HDC dc = GetDC(parent);
    HBRUSH b = CreateSolidBrush(colour);
    RECT r{0, 0, 240, 120};
    FillRect(dc, &r, b);
    DeleteObject(b);
    ReleaseDC(parent, dc);
  }
  // RGB of a surface pixel (top-down coordinates).
  uint32_t Pixel(int x, int y) {
    ceplat::SurfaceView v{};
    EXPECT_TRUE(ceplat::GetWindowSurface(parent, &v));
    // Rows are stored bottom-up, so y is turned over: in a surface 120 rows high, y = 21 is row
    // 98. A pixel is three bytes in the order blue, green, red and is returned as 0xRRGGBB, so
    // RGB(255, 0, 0) reads as 0xFF0000.
    const uint8_t* p = v.bits + static_cast<size_t>(v.height - 1 - y) * v.stride + x * 3;
    return (p[2] << 16) | (p[1] << 8) | p[0];
  }
  // Pixels come row by row, so the one at column x and row y of the block is at index y * w + x.
  // The composition test relies on this to compare single rows.
  std::vector<uint32_t> Block(int x0, int y0, int w, int h) {
    std::vector<uint32_t> out;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) out.push_back(Pixel(x, y));
    return out;
  }
  // Copies the font into the test's own data folder. The tests that measure or compare glyphs call
  // it before they make a control.
  void InstallFont() {
    std::filesystem::create_directories(env.Native("Data/font"));
    std::filesystem::copy_file(TOVIRA_DATA_DIR "/font/Quellant_GTB.ttf", env.Native("Data/font/Quellant_GTB.ttf"),
                               std::filesystem::copy_options::overwrite_existing);
  }

  TestEnv env;
  std::vector<Notice> notices;
  HWND parent = nullptr;
};

TEST_F(EditTest, TypingNotifiesTheParentAndReflectsToTheControl) {
  HWND e = MakeEdit(0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(GetDlgCtrlID(e), 101);
  EXPECT_EQ(GetDlgItem(parent, 101), e);
  std::vector<WPARAM> reflected;
  // Static, because the replacement procedure below must convert to a plain function pointer and
  // so cannot capture locals.
  static std::vector<WPARAM>* s_reflected;
  static WNDPROC s_old;
  s_reflected = &reflected;
  // Puts a procedure in front of the control's own and keeps the old one. Messages must be passed
  // on to it, or the control would stop working as an edit field.
  s_old = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(e, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                          if (m == OCM_COMMAND) s_reflected->push_back(w);
                          return CallWindowProcW(s_old, h, m, w, l);
                        })));
  ASSERT_NE(s_old, nullptr);
  Type(e, u"abc");
  EXPECT_EQ(Text(e), u"abc");
  // Typing notifies once per character, so three letters give three EN_CHANGE codes.
  ASSERT_EQ(Count(EN_CHANGE), 3);
  for (const Notice& n : notices) {
    EXPECT_EQ(n.id, 101);
    EXPECT_EQ(n.from, e);
  }
  // The reflected message carries the same wParam as the parent's: id 101 in the low half and the
  // code in the high half.
  EXPECT_EQ(reflected, (std::vector<WPARAM>(3, MAKELONG(101, EN_CHANGE))));
  EXPECT_EQ(GetWindowTextLengthW(e), 3);
}

// One row of typed input with the text that must remain and the number of EN_CHANGE and EN_MAXTEXT
// notifications it must cause.
struct TypeCase {
  const char* name;
  DWORD style;
  WPARAM limit;  // 0: the default
  std::u16string typed;
  std::u16string expect;
  int changes;
  int maxText;
};

TEST_F(EditTest, TypedInputTable) {
  const std::u16string pair = u"\U0001F600";  // two units
  // Limits count UTF-16 units, while changes count accepted edits. With limit 3, x and the pair
  // fill all three units in two changes, and y is refused with one EN_MAXTEXT. A character refused
  // by the number style sends no EN_MAXTEXT. Some literals are split in two because a following b
  // would be read as part of the hex escape.
  const TypeCase cases[] = {
      {"number style refuses non-digits", ES_NUMBER, 0, u"1a2-3 ", u"123", 3, 0},
      {"over the limit refused", 0, 3, u"abcd", u"abc", 3, 1},
      {"pair fits the limit", 0, 3, u"x" + pair + u"y", u"x" + pair, 2, 1},
      {"pair refused whole, never half", 0, 2, u"x" + pair, u"x", 1, 1},
      {"backspace removes the whole pair", 0, 0, u"a" + pair + u"\b", u"a", 3, 0},
      {"lone low half dropped", 0, 0,
       u"a\xDC00"
       u"b",
       u"ab", 2, 0},
      {"high half without its low dropped", 0, 0,
       u"\xD83D"
       u"b",
       u"b", 1, 0},
      {"controls ignored, Enter on one line", 0, 0,
       u"a\r\t\x01"
       u"b",
       u"ab", 2, 0},
      {"Enter breaks lines when multi-line", ES_MULTILINE, 0, u"a\rb", u"a\r\nb", 3, 0},
      {"password keeps the real text", ES_PASSWORD, 0, u"pw", u"pw", 2, 0},
      {"backspace on empty: no change", 0, 0, u"\b", u"", 0, 0},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The list belongs to the whole test, so it is emptied before each row to keep the counts
    // apart.
    notices.clear();
    HWND e = MakeEdit(c.style);
    ASSERT_NE(e, nullptr);
    // Zero must not be sent for "default" rows by habit: EM_LIMITTEXT with 0 is itself a command
    // that sets the largest limit.
    if (c.limit) SendMessageW(e, EM_LIMITTEXT, c.limit, 0);
    Type(e, c.typed);
    EXPECT_EQ(Text(e), c.expect);
    EXPECT_EQ(Count(EN_CHANGE), c.changes);
    EXPECT_EQ(Count(EN_MAXTEXT), c.maxText);
    DestroyWindow(e);
  }
}

TEST_F(EditTest, CaretMovesAndDeletesWholeCodePoints) {
  HWND e = MakeEdit(0);
  Type(e, u"a\U0001F600b");  // units: a, hi, lo, b
  DWORD lo = 0, hi = 0;
  SendMessageW(e, EM_GETSEL, reinterpret_cast<WPARAM>(&lo), reinterpret_cast<LPARAM>(&hi));
  // Positions are in units, so one letter, a pair and another letter put the caret at 4.
  EXPECT_EQ(lo, 4u);
  struct Step {
    int key;
    DWORD caret;
  } steps[] = {{VK_LEFT, 3},  {VK_LEFT, 1},  {VK_LEFT, 0}, {VK_LEFT, 0},
               {VK_RIGHT, 1}, {VK_RIGHT, 3}, {VK_END, 4},  {VK_HOME, 0}};
  // Going left, the caret steps from 3 to 1 and never rests at 2, inside the pair; at 0 a further
  // step stays put. The steps share one control, so their order matters.
  for (const Step& s : steps) {
    ceplat::InjectKey(e, s.key, true);
    ceplat::InjectKey(e, s.key, false);
    Pump();
    SendMessageW(e, EM_GETSEL, reinterpret_cast<WPARAM>(&lo), reinterpret_cast<LPARAM>(&hi));
    EXPECT_EQ(lo, s.caret) << "key " << s.key;
  }
  // The last step left the caret at 0, so this puts it at 1, just before the pair.
  ceplat::InjectKey(e, VK_RIGHT, true);
  ceplat::InjectKey(e, VK_DELETE, true);
  Pump();
  EXPECT_EQ(Text(e), u"ab") << "delete after the caret takes the pair";
  // The range 0 to -1 selects the whole text.
  SendMessageW(e, EM_SETSEL, 0, -1);
  Type(e, u"z");
  EXPECT_EQ(Text(e), u"z") << "typing replaces the selection";
}

TEST_F(EditTest, TextCallsKeepPairsWholeAndLimitOnlyTyping) {
  HWND e = MakeEdit(ES_NUMBER);
  SendMessageW(e, EM_LIMITTEXT, 2, 0);
  EXPECT_EQ(SendMessageW(e, EM_GETLIMITTEXT, 0, 0), 2);
  // The text has three units and no digit, so it breaks both the number style and the limit of 2,
  // and is still accepted.
  ASSERT_TRUE(SetWindowTextW(e, u"x\U0001F600"));  // set text is not filtered
  EXPECT_EQ(Text(e), u"x\U0001F600");
  EXPECT_EQ(Count(EN_CHANGE), 1);
  // Room for two units and the zero. A plain cut would keep x and half of the pair, so the call
  // returns just x.
  char16_t buf[3];
  EXPECT_EQ(GetWindowTextW(e, buf, 3), 1) << "a buffer of 2 units + NUL would split the pair";
  EXPECT_EQ(std::u16string(buf), u"x");
  // A digit passes the number style, so only the limit can be what refuses it.
  Type(e, u"1");
  EXPECT_EQ(Text(e), u"x\U0001F600") << "already over the limit: typing refused";
  SendMessageW(e, EM_LIMITTEXT, 0, 0);
  EXPECT_EQ(SendMessageW(e, EM_GETLIMITTEXT, 0, 0), 0x7FFFFFFE);
  std::u16string longText(2000, u'7');
  Type(e, longText);
  EXPECT_EQ(Text(e).size(), 511u) << "read back through a 512-unit buffer";
  // The three units set earlier (x and the pair) plus the 2000 typed sevens.
  EXPECT_EQ(GetWindowTextLengthW(e), 3 + 2000);
}

TEST_F(EditTest, ScrollsToKeepTheCaretVisible) {
  InstallFont();
  HWND one = MakeEdit(0, 10, 10, 60, 24);
  Type(one, std::u16string(30, u'W'));
  EXPECT_GT(ceplat::EditScrollPixels(one), 0);
  // For a single-line control this message gives the first visible character instead of a line, so
  // it grows as the text scrolls sideways.
  EXPECT_GT(SendMessageW(one, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  ceplat::InjectKey(one, VK_HOME, true);
  Pump();
  EXPECT_EQ(ceplat::EditScrollPixels(one), 0);
  EXPECT_EQ(SendMessageW(one, EM_GETFIRSTVISIBLELINE, 0, 0), 0);

  HWND many = CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL, 10, 50, 100, 44,
                              parent, reinterpret_cast<void*>(static_cast<uintptr_t>(102)), nullptr, nullptr);
  Type(many, u"1\r2\r3\r4\r5");
  EXPECT_EQ(SendMessageW(many, EM_GETLINECOUNT, 0, 0), 5);
  EXPECT_GE(SendMessageW(many, EM_GETFIRSTVISIBLELINE, 0, 0), 3) << "the last line is in view";
  Type(many, std::u16string(40, u'm'));
  // The letters join the fifth line. More than six lines in total means that this one line now
  // takes at least three rows.
  EXPECT_GT(SendMessageW(many, EM_GETLINECOUNT, 0, 0), 6) << "long text wraps at the width";
}

// A CEdit-derived control as the screens make one.
class RecordingEdit : public CEdit {
 public:
  std::vector<UINT> keys;
  int changes = 0;
  // Sees messages before the control does, which lets it tie the input panel to the focus and log
  // key messages. All of them must still reach CEdit::WindowProc, which does the editing.
  LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
    if (m == WM_SETFOCUS) SipShowIM(SIPF_ON);
    if (m == WM_KILLFOCUS) SipShowIM(SIPF_OFF);
    if (m == WM_KEYDOWN || m == WM_KEYUP || m == WM_CHAR) keys.push_back(m);
    return CEdit::WindowProc(m, w, l);
  }
  void OnChange() override { ++changes; }
};

TEST_F(EditTest, CEditWrapperSeesMessagesChangesAndDisable) {
  RecordingEdit edit;
  ASSERT_TRUE(edit.CreateEx(0x40000, 0x50000080, RECT{0, 0, 0, 0}, parent, 101));
  // The handle leads back to the same C++ object; after DestroyWindow the lookup must give null.
  EXPECT_EQ(CEdit::FromHandle(edit.m_hWnd), &edit);
  edit.SetLimitText(50);
  EXPECT_EQ(edit.GetLimitText(), 50u);
  edit.MoveWindow(RECT{20, 20, 120, 44});
  edit.SetFocus();
  // Checked without pumping, so the focus message must have arrived during the SetFocus call.
  EXPECT_TRUE(ceplat::SipVisible());
  Type(edit.m_hWnd, u"abc");
  EXPECT_EQ(edit.GetText(), u"abc");
  EXPECT_EQ(edit.changes, 3);
  EXPECT_EQ(Count(EN_CHANGE), 3) << "the parent is told as well";
  // Injected text arrives as WM_CHAR alone, without key-down or key-up messages.
  EXPECT_EQ(edit.keys, (std::vector<UINT>(3, WM_CHAR)));
  edit.Disable();
  EXPECT_FALSE(edit.IsWindowEnabled());
  Type(edit.m_hWnd, u"d");
  EXPECT_EQ(edit.GetText(), u"abc") << "a disabled control takes no input";
  edit.Enable();
  Type(edit.m_hWnd, u"d");
  // Only the second d appears. Input sent while the control was disabled is dropped, not held
  // back, or the text would be abcdd.
  EXPECT_EQ(edit.GetText(), u"abcd");
  SetFocus(parent);
  EXPECT_FALSE(ceplat::SipVisible());
  // Keeps the handle value for the checks that follow the window's destruction.
  HWND h = edit.m_hWnd;
  edit.DestroyWindow();
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(CEdit::FromHandle(h), nullptr);
}

TEST_F(EditTest, PenPressOnTheControlFocusesItAndPlacesTheCaret) {
  InstallFont();
  HWND e = MakeEdit(0, 40, 30, 150, 30);
  SetWindowTextW(e, u"iiii");
  // Takes the focus away first, so that only the pen press can give it to the control.
  SetFocus(parent);
  // The control starts at (40, 30), so this is its own point (1, 10), left of the first letter.
  // The event is sent to the parent and has to find its way to the child.
  ceplat::InjectPen(parent, ceplat::PenAction::Down, 41, 40);  // parent coordinates, left edge of the control
  ceplat::InjectPen(parent, ceplat::PenAction::Up, 41, 40);
  Pump();
  EXPECT_EQ(GetFocus(), e);
  // Starts at 9, so a query that fills in nothing cannot pass for a caret at 0.
  DWORD lo = 9, hi = 9;
  SendMessageW(e, EM_GETSEL, reinterpret_cast<WPARAM>(&lo), reinterpret_cast<LPARAM>(&hi));
  EXPECT_EQ(lo, 0u);
  Type(e, u"x");
  EXPECT_EQ(Text(e), u"xiiii");
}

TEST_F(EditTest, DrawnOverThePageAndHiddenWithTheControl) {
  InstallFont();
  HWND e = MakeEdit(0, 20, 20, 120, 40);
  Page(RGB(255, 0, 0));
  EXPECT_EQ(Pixel(21, 21), 0xFFFFFFu) << "the field covers the page after the page's DC is released";
  EXPECT_EQ(Pixel(5, 5), 0xFF0000u);
  Type(e, u"WW");
  Page(RGB(255, 0, 0));
  int dark = 0;
  // Compares the packed number, in which red weighs most: neither the red page (0xFF0000) nor the
  // white field counts, only dark glyph pixels.
  for (uint32_t p : Block(20, 20, 60, 40)) dark += p < 0x404040;
  EXPECT_GT(dark, 20) << "glyphs are drawn";
  ShowWindow(e, SW_HIDE);
  // The page is painted again because the check is that nothing covers it any more once the
  // control is hidden.
  Page(RGB(255, 0, 0));
  EXPECT_EQ(Pixel(21, 21), 0xFF0000u);
}

// An input method's composition is shown at the caret, underlined, and is not text:
// once committed, the field looks the same but for the underline.
TEST_F(EditTest, CompositionIsShownAtTheCaretUntilCommitted) {
  InstallFont();
  HWND e = MakeEdit(0, 10, 10, 200, 30);
  // Needed for the test: a control without the focus shows no composition, as the end of the test
  // checks.
  SetFocus(e);
  Type(e, u"ab");
  // The picture before composing, which must come back exactly when the composition ends.
  const std::vector<uint32_t> typed = Block(10, 10, 200, 30);
  const int changes = Count(EN_CHANGE);

  ceplat::InjectComposition(e, u"각");
  ceplat::InjectComposition(e, u"가");  // a later composition replaces the one before
  Pump();
  const std::vector<uint32_t> composing = Block(10, 10, 200, 30);
  EXPECT_NE(composing, typed);
  EXPECT_EQ(Text(e), u"ab");
  EXPECT_EQ(Count(EN_CHANGE), changes) << "composing changes no text";
  // An empty string ends the composition.
  ceplat::InjectComposition(e, u"");
  Pump();
  EXPECT_EQ(Block(10, 10, 200, 30), typed) << "an ended composition leaves nothing behind";

  // As an input method commits: the composition, the typed character, the end.
  ceplat::InjectComposition(e, u"가");
  ceplat::InjectText(e, u"가");
  ceplat::InjectComposition(e, u"");
  Pump();
  EXPECT_EQ(Text(e), u"ab가");
  const std::vector<uint32_t> committed = Block(10, 10, 200, 30);
  std::vector<int> rows;
  // Compares the two pictures one row of 200 pixels at a time. Both show the same syllable in the
  // same place, so a second differing row would mean that the glyph moved or changed.
  for (int y = 0; y < 30; ++y)
    if (!std::equal(committed.begin() + y * 200, committed.begin() + (y + 1) * 200, composing.begin() + y * 200))
      rows.push_back(y);
  ASSERT_EQ(rows.size(), 1u) << "only the underline row differs";

  // A control without the focus shows no composition.
  SetFocus(parent);
  Pump();
  // Taken after the focus has left, so that changes caused by losing it are not blamed on the
  // composition.
  const std::vector<uint32_t> unfocused = Block(10, 10, 200, 30);
  ceplat::InjectComposition(e, u"나");
  Pump();
  EXPECT_EQ(Block(10, 10, 200, 30), unfocused);
}

TEST_F(EditTest, PasswordDrawsStarsAndFontsSetTheSize) {
  InstallFont();
  HWND secret = MakeEdit(ES_PASSWORD, 0, 0, 100, 40);
  HWND plain = MakeEdit(0, 120, 0, 100, 40);
  SetWindowTextW(secret, u"ab");
  SetWindowTextW(plain, u"**");
  Pump();
  // Two hidden letters must look exactly like two typed stars; both controls have the same size,
  // so their blocks can be compared directly.
  EXPECT_EQ(Block(0, 0, 100, 40), Block(120, 0, 100, 40));

  LOGFONTW lf{};
  lf.lfHeight = 32;
  lf.lfWeight = FW_BOLD;
  HFONT big = CreateFontIndirectW(&lf);
  ASSERT_NE(big, nullptr);
  LOGFONTW back{};
  // On success the call returns the number of bytes copied, here the whole structure.
  EXPECT_EQ(GetObjectW(big, sizeof back, &back), static_cast<int>(sizeof back));
  EXPECT_EQ(back.lfHeight, 32);
  SendMessageW(plain, WM_SETFONT, reinterpret_cast<WPARAM>(big), TRUE);
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(plain, WM_GETFONT, 0, 0)), big);
  SetWindowTextW(secret, u"ab");  // repaint both
  Pump();
  EXPECT_NE(Block(0, 0, 100, 40), Block(120, 0, 100, 40)) << "the larger font draws larger stars";
  // The first delete succeeds and the second must fail, as the handle no longer names an object.
  EXPECT_TRUE(DeleteObject(big));
  EXPECT_FALSE(DeleteObject(big));
}

}  // namespace
