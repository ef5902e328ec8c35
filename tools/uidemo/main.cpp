// uidemo: the UI runtime on a demo skin, for a look and for the windowed checks.
//   uidemo [--root DIR] [--screen WxH] [--window | --headless] [--skin DEVICE_PATH]
// Page "Demo" (tools/uidemo/demo.json, built with skinc into Data\uidemo.skn):
// layer 0 (fixed widgets: they do not scroll with the list) holds a push button (kind 1), a toggle (kind 2), an
// animation (kind 6), a draggable pin, a button that opens a message box closing after 5 s, and the place of a text
// field (an edit control); layer 1 is a list of 100 items. Prints one line per widget event, popup button, text change
// and change of the list's first item; exits when its window is closed.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/mFile.h"
#include "base/mModule.h"
#include "ceplat/ceplat.h"
#include "include/PixovaApi.h"
#include "ui/FrameServices.h"
#include "ui/LayoutDocument.h"
#include "ui/ListLayer.h"
#include "ui/Widget.h"

namespace {

constexpr const char16_t* kPage = u"Demo";
constexpr uint32_t kEditId = 101;

void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Flushes after every line, so a program reading the output through a pipe sees each event as it
// happens.
void Say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Handle takes the pair apart again with HIWORD and LOWORD: Pack(3, 7) is 0x00030007. The cast
// before the shift keeps a high value of 0x8000 or more out of signed arithmetic.
LPARAM Pack(uint16_t high, uint16_t low) { return static_cast<LPARAM>((static_cast<uint32_t>(high) << 16) | low); }

// The edit field: prints its text after every change.
class DemoEdit : public CEdit {
 public:
  void OnChange() override { Say("text changed: \"%s\"", ceplat::ToUtf8(GetText()).c_str()); }
};

// The window, its back buffer and the loaded skin in one object. Create, LoadPixova, LoadSkin and
// ShowDemo must run in this order, each only after the one before succeeded; Close follows in
// either case. The document's callbacks reach the frame through g_pMainFrame, so only one frame
// can be in use at a time.
class DemoFrame : public IFrameServices {
 public:
  bool Create(int width, int height) {
    width_ = width;
    height_ = height;
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = u"UiDemoFrame";
    RegisterClassW(&wc);
    // The last argument carries this object to Proc, which picks it up in WM_CREATE, before
    // window_ has been assigned.
    window_ =
        CreateWindowExW(0, u"UiDemoFrame", u"uidemo", WS_VISIBLE, 0, 0, width, height, nullptr, nullptr, nullptr, this);
    if (!window_) return false;
    backDc_ = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    backBitmap_ = CreateDIBSection(backDc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!backBitmap_) return false;
    backBits_ = static_cast<uint8_t*>(bits);
    // The bitmap that was selected before is kept, because Close has to put it back before it can
    // delete the DC and this bitmap.
    previous_ = SelectObject(backDc_, backBitmap_);
    g_ScreenWidth = width;
    g_ScreenHeight = height;
    g_pMainFrame = this;
    return true;
  }

  // Needs the window and the size set by Create. The interface is published to the rest of the UI
  // only once Init has returned 1.
  bool LoadPixova() {
    module_ = mModule::Load(u"\\Tovira\\PixovaU.dll");
    if (!module_) {
      Say("PixovaU cannot be loaded from the program folder");
      return false;
    }
    pixova_ = reinterpret_cast<PixovaModule*>(module_->interface);
    PixovaInitParams params{24, width_, height_, 24, window_, u"\\Data\\font\\Quellant_GTB.ttf"};
    if (pixova_->ops->Init(pixova_, &params) != 1) {
      Say("PixovaU did not start");
      return false;
    }
    SetPixovaInterface(pixova_);
    return true;
  }

  // The document gets its size and frame before Load, and its callbacks after it. The archive
  // stays open for as long as the document is in use; Close shuts it after destroying the
  // document.
  bool LoadSkin(const char16_t* path) {
    archive_ = mFile::Open(path, MFILE_READ_ONLY);
    if (!archive_) {
      Say("the skin %s cannot be opened", ceplat::ToUtf8(path).c_str());
      return false;
    }
    CLayoutDocument& doc = g_LayoutDocument;
    doc.windowWidth = width_;
    doc.windowHeight = height_;
    doc.frame = this;
    if (doc.Load(archive_) != 1) {
      Say("the skin %s is damaged", ceplat::ToUtf8(path).c_str());
      return false;
    }
    // Posting defers the work to the message loop, so the reaction runs after the document's own
    // call has returned. The layer goes into the high word and the widget into the low one: layer
    // 1, widget 2 is 0x10002.
    doc.onWidgetPressed = [](const char16_t*, uint8_t layer, uint8_t widget, uint16_t c1, uint16_t c2) {
      PostMessageW(FrameWindow(g_pMainFrame), WM_WIDGET_PRESSED, (static_cast<WPARAM>(layer) << 16) | widget,
                   Pack(c1, c2));
    };
    // Clicks on the page "System" are popup buttons: widgets 2 to 7 become buttons 0 to 5, and
    // other widgets there are dropped. A null page counts as an ordinary one.
    doc.onWidgetClicked = [](const char16_t* page, uint8_t layer, uint8_t widget, uint16_t c1, uint16_t c2) {
      const bool system = page && std::u16string(page) == u"System";
      if (!system)
        PostMessageW(FrameWindow(g_pMainFrame), WM_WIDGET_CLICKED, (static_cast<WPARAM>(layer) << 16) | widget,
                     Pack(c1, c2));
      else if (widget >= 2 && widget <= 7)
        PostMessageW(FrameWindow(g_pMainFrame), WM_POPUP_BUTTON, widget - 2, Pack(c1, c2));
    };
    doc.onWidgetReleased = [](const char16_t*, uint8_t, uint8_t, uint16_t, uint16_t) {};
    // Printed at once, not posted, so this line can appear ahead of press or click messages still
    // waiting in the queue.
    doc.onWidgetDragged = [](const char16_t*, uint8_t layer, uint8_t widget, uint16_t, uint16_t, int32_t l, int32_t t,
                             int32_t r, int32_t b) {
      Say("dragged layer=%d widget=%d to %d,%d,%d,%d", layer, widget, l, t, r, b);
    };
    return true;
  }

  // The layer and widget numbers here and in Handle must match the skin. Only a missing page is an
  // error; a widget, list or field that is not found is skipped and the demo runs without it.
  bool ShowDemo() {
    CLayoutDocument& doc = g_LayoutDocument;
    if (!doc.ShowPage(kPage)) {
      Say("the skin has no page Demo");
      return false;
    }
    doc.ShowLayer(kPage, 0, 1);
    doc.ShowLayer(kPage, 1, 1);
    if (CWidget* pin = doc.GetWidget(kPage, 0, 4)) pin->SetDraggable(1);
    if (CWidget* spinner = doc.GetWidget(kPage, 0, 3)) {
      spinner->SetStripImage(doc.FindImage(u"icon_loading"));
      spinner->SetVisible(1);  // starts its animation
    }
    // The cast gives null when layer 1 is not a list, and ReportFirstItem then stays silent.
    list_ = dynamic_cast<CListLayer*>(doc.GetLayer(kPage, 1));
    if (list_) {
      list_->SetItemCount(100);
      for (int i = 0; i < 100; ++i) {
        std::u16string text = ceplat::FormatString(u"Item %d", i + 1);
        // Labels count from 1 and the attached values from 0, so "Item 1" carries 0.
        list_->AddItem(text.c_str(), static_cast<uint32_t>(i));
      }
      // Taken as the starting point, so filling the list does not count as a change.
      lastFirstItem_ = list_->FirstItem;
    }
    RECT field{};
    // Widget 6 only marks the place: the edit control is laid over its rectangle, and a click on
    // that widget moves the focus into the control.
    if (doc.GetWidgetRect(kPage, 0, 6, &field)) {
      edit_.CreateEx(0x40000, 0x50000080, field, window_, kEditId);
      edit_.SetLimitText(50);
      LOGFONTW lf{};
      lf.lfHeight = 20;
      lf.lfWeight = FW_BOLD;
      // Setting a font does not hand over its ownership, so the handle is kept and deleted in
      // Close once the control is gone.
      font_ = CreateFontIndirectW(&lf);
      edit_.SetFont(font_);
    }
    Redraw();
    return true;
  }

  // Also runs after a setup that stopped halfway, hence the null tests. Users go before what they
  // use: the edit control before its font, the document before its archive, and the published
  // interface before the module behind it.
  void Close() {
    edit_.DestroyWindow();
    if (font_) DeleteObject(font_);
    g_LayoutDocument.Destroy();
    g_LayoutDocument.frame = nullptr;
    SetPixovaInterface(nullptr);
    if (archive_) mFile::Close(archive_);
    if (module_) mModule::Unload(module_);
    if (backDc_) {
      // A bitmap cannot be deleted while it is selected into a DC, so the original one goes back
      // first.
      SelectObject(backDc_, previous_);
      DeleteDC(backDc_);
    }
    if (backBitmap_) DeleteObject(backBitmap_);
    g_pMainFrame = nullptr;
  }

  // The document into the back buffer, then onto the window.
  void Redraw() {
    // A scratch DC for the document, created and deleted on each redraw. The window gets its copy
    // last, when the back buffer is complete.
    HDC memory = CreateCompatibleDC(backDc_);
    g_LayoutDocument.Draw(backDc_, memory);
    if (pixova_) pixova_->ops->LoadSurface(pixova_, backBits_, pixova_->ops->GetBufferSize(pixova_));
    DeleteDC(memory);
    HDC dc = GetDC(window_);
    BitBlt(dc, 0, 0, width_, height_, backDc_, 0, 0, SRCCOPY);
    ReleaseDC(window_, dc);
  }

  HWND GetWindow() override { return window_; }
  HDC GetBackBufferDC() override { return backDc_; }
  uint8_t* GetBackBufferBits() override { return backBits_; }
  CScreen* GetCurrentScreen() override { return nullptr; }
  int32_t GetTaskBarHeight() override { return 0; }
  void RedrawCurrentScreen() override { Redraw(); }

 private:
  static LRESULT Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_CREATE) {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
      SetWindowLongPtrW(h, GWL_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<DemoFrame*>(GetWindowLongPtrW(h, GWL_USERDATA));
    // Messages that arrive before WM_CREATE has stored the pointer get default handling.
    if (!self) return DefWindowProcW(h, msg, wp, lp);
    LRESULT r = self->Handle(h, msg, wp, lp);
    // Checked after every message, since several kinds can move the list. A scroll step made by a
    // timer with its own procedure does not pass through here and shows up with the next window
    // message.
    self->ReportFirstItem();
    return r;
  }

  LRESULT Handle(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    CLayoutDocument& doc = g_LayoutDocument;
    const int x = GET_X_LPARAM(lp), y = GET_Y_LPARAM(lp);
    switch (msg) {
      case WM_LBUTTONDOWN:
        // Pressing on the frame takes the keyboard away from the edit field; a click on widget 6
        // gives it back.
        if (GetFocus() == edit_.m_hWnd) SetFocus(h);
        doc.OnPenDown(x, y);
        return 0;
      case WM_MOUSEMOVE: doc.OnPenMove(x, y); return 0;
      case WM_LBUTTONUP: doc.OnPenUp(x, y); return 0;
      case WM_PAINT: {
        // The pair marks the window as painted, without which WM_PAINT would keep coming. Redraw
        // then uses its own DC and covers the whole window, not just the invalid part.
        PAINTSTRUCT ps;
        BeginPaint(h, &ps);
        EndPaint(h, &ps);
        Redraw();
        return 0;
      }
      case WM_FRAME_REDRAW: Redraw(); return 0;
      case WM_WIDGET_PRESSED:
        Say("WM_WIDGET_PRESSED layer=%u widget=%u cmd=%u,%u", HIWORD(wp), LOWORD(wp), HIWORD(lp), LOWORD(lp));
        return 0;
      case WM_WIDGET_CLICKED:
        Say("WM_WIDGET_CLICKED layer=%u widget=%u cmd=%u,%u", HIWORD(wp), LOWORD(wp), HIWORD(lp), LOWORD(lp));
        // The button arrives here as a posted message and opens the popup; 5000 is in milliseconds
        // and has to agree with the text.
        if (HIWORD(wp) == 0 && LOWORD(wp) == 5) doc.ShowPopup(POPUP_MESSAGE, u"Message box\nclosing in 5 s", 0, 5000);
        if (HIWORD(wp) == 0 && LOWORD(wp) == 6) edit_.SetFocus();
        Redraw();
        return 0;
      case WM_POPUP_BUTTON:
        Say("WM_POPUP_BUTTON %d", static_cast<int>(wp));
        doc.ClosePopup(0);
        Redraw();
        return 0;
      case WM_CLOSE:
        Say("closing");
        // The message does not go on to DefWindowProcW, so the window still exists when the loop
        // ends and Run calls Close.
        PostQuitMessage(0);
        return 0;
      default: return DefWindowProcW(h, msg, wp, lp);
    }
  }

  void ReportFirstItem() {
    if (!list_ || list_->FirstItem == lastFirstItem_) return;
    lastFirstItem_ = list_->FirstItem;
    Say("FirstItem %d", lastFirstItem_);
  }

  int width_ = 0, height_ = 0;
  HWND window_ = nullptr;
  HDC backDc_ = nullptr;
  HBITMAP backBitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  // Points into the memory of backBitmap_ and is valid only as long as that bitmap exists.
  uint8_t* backBits_ = nullptr;
  mModule* module_ = nullptr;
  PixovaModule* pixova_ = nullptr;
  mFile* archive_ = nullptr;
  CListLayer* list_ = nullptr;
  int32_t lastFirstItem_ = 0;
  DemoEdit edit_;
  HFONT font_ = nullptr;
};

// Flick and animation timers of the document have procedures; everything else is
// dispatched to the frame.
int Run(int argc, char** argv) {
  std::u16string skin = u"\\Data\\uidemo.skn";
  for (int i = 1; i < argc; ++i) {
    // A "--skin" without a value falls through to the usage text, as does any other argument that
    // is still present after ParseArgs.
    if (std::strcmp(argv[i], "--skin") == 0 && i + 1 < argc) {
      skin = ceplat::FromUtf8(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: uidemo [--root DIR] [--screen WxH] [--window | --headless] [--skin DEVICE_PATH]\n");
      return 2;
    }
  }
  if (ceplat::WindowHostRequested() && !ceplat::StartWindowHost()) return 1;
  DemoFrame frame;
  int rc = 1;
  // The chain stops at the first step that fails, leaving rc at 1, and Close below clears up
  // whatever was made.
  if (frame.Create(ceplat::ScreenWidth(), ceplat::ScreenHeight()) && frame.LoadPixova() &&
      frame.LoadSkin(skin.c_str()) && frame.ShowDemo()) {
    Say("ready");
    MSG msg;
    // GetMessageW returns 0 for the quit message and -1 for an error; comparing with 0 ends the
    // loop in both cases.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    rc = 0;
  }
  frame.Close();
  // Comes after Close, which still makes window and drawing calls.
  ceplat::StopWindowHost();
  return rc;
}

}  // namespace

// Exit codes: 2 for bad arguments, 1 when the setup fails, 0 once the message loop has ended.
int main(int argc, char** argv) {
  if (!ceplat::ParseArgs(argc, argv)) return 2;
  return Run(argc, argv);
}
