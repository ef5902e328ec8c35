// TestFrame: the application core's part of the user interface, for tests.
#include "ui/testing/TestFrame.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/mFile.h"
#include "base/mModule.h"

namespace {
const char16_t kClassName[] = u"ToviraUiTestFrame";

// Handles both posted and sent messages. Anything from WM_USER up is recorded and answered with 0,
// so it never reaches DefWindowProcW; lower ids get the default handling.
LRESULT CALLBACK_Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Null until the constructor stores the frame, so messages sent while CreateWindowExW is still
  // running take the default path.
  auto* self = reinterpret_cast<TestFrame*>(GetWindowLongPtrW(hwnd, GWL_USERDATA));
  if (self && msg >= WM_USER) {
    self->messages.push_back(RecordedMessage{msg, wParam, lParam});
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// An unset TOVIRA_ROOT gives an empty string, because building a std::string from a null pointer
// is undefined.
std::string Root() {
  const char* r = getenv("TOVIRA_ROOT");
  return r ? r : "";
}

LPARAM Pack(uint16_t high, uint16_t low) {
  // lParam carries 32 bits: (high << 16) | low, without sign extension.
  return static_cast<LPARAM>((static_cast<uint32_t>(high) << 16) | low);
}
}  // namespace

// The page is ignored. wParam holds the layer above bit 16 and the widget below it: layer 3,
// widget 5 gives 0x00030005. The message is only queued here and is recorded once Pump dispatches
// it.
void PostWidgetPressed(const char16_t*, uint8_t layerId, uint8_t widgetId, uint16_t c1, uint16_t c2) {
  if (!g_pMainFrame) return;
  PostMessageW(g_pMainFrame->GetWindow(), WM_WIDGET_PRESSED, (static_cast<WPARAM>(layerId) << 16) | widgetId,
               Pack(c1, c2));
}

void PostWidgetClicked(const char16_t* page, uint8_t layerId, uint8_t widgetId, uint16_t c1, uint16_t c2) {
  if (!g_pMainFrame) return;
  // A null page counts as an ordinary one; the test also keeps std::u16string from being built
  // from null.
  const bool system = page && std::u16string(page) == u"System";
  if (!system) {
    PostMessageW(g_pMainFrame->GetWindow(), WM_WIDGET_CLICKED, (static_cast<WPARAM>(layerId) << 16) | widgetId,
                 Pack(c1, c2));
  } else if (widgetId >= 2 && widgetId <= 7) {
    // Widgets 2 to 7 of the System page become button indices 0 to 5, so widget 4 posts 2. The
    // layer is not passed on, and other widgets of that page post nothing.
    PostMessageW(g_pMainFrame->GetWindow(), WM_POPUP_BUTTON, widgetId - 2, Pack(c1, c2));
  }
}

TestFrame::TestFrame(int32_t w, int32_t h) : width(w), height(h) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = CALLBACK_Proc;
  wc.lpszClassName = kClassName;
  RegisterClassW(&wc);
  window_ = CreateWindowExW(0, kClassName, u"Atlavo", WS_VISIBLE, 0, 0, w, h, nullptr, nullptr, nullptr, nullptr);
  if (window_) SetWindowLongPtrW(window_, GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));
  backDc_ = CreateCompatibleDC(nullptr);
  BITMAPINFO info{};
  info.bmiHeader.biSize = 40;
  info.bmiHeader.biWidth = w;
  // A positive height makes the bitmap bottom-up: backBits_ points at the lowest row of the
  // picture.
  info.bmiHeader.biHeight = h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  backBitmap_ = CreateDIBSection(backDc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  backBits_ = static_cast<uint8_t*>(bits);
  // The DC's original bitmap is kept so the destructor can select it back; GDI does not delete a
  // bitmap that is still selected into a DC.
  if (backBitmap_) previous_ = SelectObject(backDc_, backBitmap_);
  g_ScreenWidth = w;
  g_ScreenHeight = h;
  // The frame constructed last becomes the target of the Post functions.
  g_pMainFrame = this;
}

TestFrame::~TestFrame() {
  // The document's content goes first, while the graphics module is still loaded and the archive
  // still open.
  g_LayoutDocument.Destroy();
  g_LayoutDocument.frame = nullptr;
  g_LayoutDocument.onWidgetPressed = nullptr;
  g_LayoutDocument.onWidgetClicked = nullptr;
  g_LayoutDocument.onWidgetReleased = nullptr;
  g_LayoutDocument.onWidgetDragged = nullptr;
  g_LayoutDocument.onWidgetDrawn = nullptr;
  // The document must lose its interface pointer before the module behind it is unloaded.
  SetPixovaInterface(nullptr);
  CloseSkin();
  if (module_) mModule::Unload(module_);
  module_ = nullptr;
  pixova_ = nullptr;
  if (backDc_) {
    if (previous_) SelectObject(backDc_, previous_);
    DeleteDC(backDc_);
  }
  if (backBitmap_) DeleteObject(backBitmap_);
  if (window_) DestroyWindow(window_);
  // A newer frame may have taken over the global, so it is cleared only if it still points here.
  if (g_pMainFrame == this) g_pMainFrame = nullptr;
}

bool TestFrame::LoadPixova() {
  module_ = mModule::Load(u"\\Tovira\\PixovaU.dll");
  if (!module_) return false;
  pixova_ = reinterpret_cast<PixovaModule*>(module_->interface);
  PixovaInitParams params{24, width, height, 24, window_, u"\\Data\\font\\Quellant_GTB.ttf"};
  if (pixova_->ops->Init(pixova_, &params) != 1) return false;
  SetPixovaInterface(pixova_);
  return true;
}

int TestFrame::LoadSkin(mFile* file) {
  CLayoutDocument& doc = g_LayoutDocument;
  doc.windowWidth = width;
  doc.windowHeight = height;
  // A 240 x 320 window gets a gap of 2 and a short text width of 80; 320 x 240 gets 2 and 200; 480
  // x 640 gets 5 and 200.
  doc.paragraphLineGap = (height == 240 || height == 320) ? 2 : 5;
  doc.shortTextWidth = width == 240 ? 80 : 200;
  doc.frame = this;
  const int result = doc.Load(file);
  // The callbacks are set after Load returns, whatever its result. Releases get an empty handler,
  // so they post no message.
  doc.onWidgetPressed = PostWidgetPressed;
  doc.onWidgetClicked = PostWidgetClicked;
  doc.onWidgetReleased = [](const char16_t*, uint8_t, uint8_t, uint16_t, uint16_t) {};
  return result;
}

int TestFrame::LoadSkin(const char16_t* devicePath) {
  // The previous skin is closed first, since archive_ holds a single file. An archive passed
  // directly to the other overload is not stored there, so its caller has to close it.
  CloseSkin();
  archive_ = mFile::Open(devicePath, MFILE_READ_ONLY);
  if (!archive_) return 0;
  return LoadSkin(archive_);
}

int TestFrame::LoadSkinBytes(const std::string& bytes, const std::string& name) {
  const std::string root = Root();
  std::filesystem::create_directories(root + "/Data");
  {
    // The inner scope closes the stream, which flushes the data to disk before the file is
    // reopened through its device path.
    std::ofstream out(root + "/Data/" + name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::u16string path = u"\\Data\\";
  // Each char is widened on its own, which is right for ASCII names only.
  for (char c : name) path += static_cast<char16_t>(c);
  return LoadSkin(path.c_str());
}

void TestFrame::CloseSkin() {
  if (!archive_) return;
  // The document is emptied only if it still uses this archive; one loaded from another file keeps
  // its content. Its pointer is cleared before the file closes so that it does not dangle.
  if (g_LayoutDocument.archive == archive_) g_LayoutDocument.Destroy(), g_LayoutDocument.archive = nullptr;
  mFile::Close(archive_);
  archive_ = nullptr;
}

// Runs until the queue is empty, so messages posted by a handler during the loop are dispatched
// too.
void TestFrame::Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

uint32_t TestFrame::SurfacePixel(int32_t x, int32_t y) {
  if (!pixova_ || x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFFFFu;
  const uint8_t* bytes = pixova_->ops->GetBuffer(pixova_);
  const int32_t stride = pixova_->ops->GetStride(pixova_);
  const int32_t h = pixova_->ops->GetHeight(pixova_);
  // Rows are stored bottom-up: with a height of 320, y = 0 reads row 319.
  const uint8_t* p = bytes + static_cast<size_t>(h - 1 - y) * stride + 3 * x;
  // The first byte in memory becomes the highest colour byte: bytes 0x10, 0x20, 0x30 give
  // 0x00102030.
  return static_cast<uint32_t>(p[2]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[0]) << 16);
}

std::vector<uint8_t> TestFrame::SurfaceRows() {
  std::vector<uint8_t> out;
  if (!pixova_) return out;
  const uint8_t* bytes = pixova_->ops->GetBuffer(pixova_);
  const int32_t stride = pixova_->ops->GetStride(pixova_);
  const int32_t h = pixova_->ops->GetHeight(pixova_);
  const int32_t w = pixova_->ops->GetWidth(pixova_);
  out.reserve(static_cast<size_t>(w) * h * 3);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = bytes + static_cast<size_t>(h - 1 - y) * stride;
    // Copies only the 3 * w pixel bytes, so padding at the end of a row is left out and the result
    // is tightly packed.
    out.insert(out.end(), row, row + 3 * w);
  }
  return out;
}

void TestFrame::ClearSurface(uint32_t colour) {
  if (!pixova_) return;
  uint8_t* bytes = pixova_->ops->GetBuffer(pixova_);
  const int32_t stride = pixova_->ops->GetStride(pixova_);
  const int32_t h = pixova_->ops->GetHeight(pixova_);
  const int32_t w = pixova_->ops->GetWidth(pixova_);
  // No row flip is needed, as every row gets the same colour. Padding bytes stay untouched.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = bytes + static_cast<size_t>(y) * stride + 3 * x;
      p[0] = static_cast<uint8_t>(colour >> 16), p[1] = static_cast<uint8_t>(colour >> 8),
      p[2] = static_cast<uint8_t>(colour);
    }
}

// Returns copies in order of arrival and leaves the record as it is, so repeated calls also see
// older messages.
std::vector<RecordedMessage> TestFrame::MessagesOf(UINT message) const {
  std::vector<RecordedMessage> out;
  for (const auto& m : messages)
    if (m.message == message) out.push_back(m);
  return out;
}
