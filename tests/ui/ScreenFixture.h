// Shared set-up of the touch, popup, list, image and screen tests: a private device
// root, the virtual clock, a TestFrame of 800 x 480 with PixovaU loaded through its
// module binding, and skins built with the skin writer.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ceplat/Thread.h"
#include "ceplat/Window.h"
#include "tests/support/DeviceTree.h"
#include "tools/skinc/SkinWriter.h"
#include "ui/LayoutDocument.h"
#include "ui/testing/TestFrame.h"

namespace iutest {

inline skinw::Widget Box(uint8_t id, uint16_t l, uint16_t t, uint16_t r, uint16_t b, uint8_t kind = 1) {
  skinw::Widget w = skinw::BoxWidget();
  w.id = id;
  w.kind = kind;
  w.style.left = l, w.style.top = t, w.style.right = r, w.style.bottom = b;
  w.command[0] = static_cast<uint16_t>(0x100 + id);
  w.command[1] = static_cast<uint16_t>(0x200 + id);
  return w;
}

// A box that paints its rectangle in one colour (frame off).
inline skinw::Widget FilledBox(uint8_t id, uint16_t l, uint16_t t, uint16_t r, uint16_t b, uint32_t colour,
                               uint8_t kind = 1) {
  skinw::Widget w = Box(id, l, t, r, b, kind);
  w.style.frameWidth = 0;
  w.style.hasFill = 1;
  w.style.fillColour = colour;
  w.style.pressedColour = colour ^ 0xFFFFFF;
  return w;
}

inline skinw::Picture Solid(int w, int h, uint32_t argb) {
  skinw::Fill f;
  f.width = w;
  f.height = h;
  f.colour = argb;
  return skinw::MakeFill(f);
}

// Page "System" as the popups need it: layer 0 (message box: background, text,
// buttons 2..7), layer 1 (busy: a kind-6 box animating at 10 frames a second, the
// progress text).
inline skinw::Page SystemPage() {
  skinw::Page page;
  page.name = u"System";
  skinw::Layer box;
  box.id = 0;
  box.widgets.push_back(Box(0, 200, 100, 600, 380));
  box.widgets.back().touchable = 0;
  box.widgets.push_back(Box(1, 220, 120, 580, 250));
  box.widgets.back().touchable = 0;
  for (uint8_t i = 2; i <= 7; ++i) box.widgets.push_back(Box(i, 100 + 80 * (i - 2), 300, 170 + 80 * (i - 2), 360));
  skinw::Layer busy;
  busy.id = 1;
  skinw::Widget anim = Box(0, 370, 210, 430, 270, 6);
  anim.animationRate = 10;
  busy.widgets.push_back(anim);
  busy.widgets.push_back(Box(1, 300, 280, 500, 320, 0));
  page.layers = {box, busy};
  return page;
}

// Image directory entry "icon_loading": a 4-frame TGA strip of 60 x 60 frames.
inline skinw::DirectoryImage LoadingImage() {
  skinw::DirectoryImage img;
  img.name = u"icon_loading";
  img.format = skinw::kTga;
  img.frameCount = 4;
  img.bytes = skinw::EncodeTga32(skinw::SideBySide(
      {Solid(60, 60, 0xFF0000FF), Solid(60, 60, 0xFF00FF00), Solid(60, 60, 0xFFFF0000), Solid(60, 60, 0xFF000000)}));
  return img;
}

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ceplat::UseVirtualClock(100000);
    ASSERT_TRUE(env.AddLibraries({"PixovaU.so"}));
    ASSERT_TRUE(env.AddFont());
    frame = std::make_unique<TestFrame>(800, 480);
    ASSERT_TRUE(frame->LoadPixova());
  }
  void TearDown() override {
    frame.reset();
    ceplat::UseRealClock();
  }

  // Builds and loads the skin; fails the test when either step fails.
  void LoadSkin(const skinw::Skin& skin) {
    std::string bytes, error;
    ASSERT_TRUE(skinw::Build(skin, &bytes, &error)) << error;
    ASSERT_EQ(1, frame->LoadSkinBytes(bytes));
  }

  CLayoutDocument& doc() { return g_LayoutDocument; }

  // Shows the page and all of its layers.
  CLayoutPage* Show(const char16_t* name) {
    if (!doc().ShowPage(name)) return nullptr;
    CLayoutPage* page = doc().currentPage;
    for (uint32_t i = 0; i < page->loadedLayerCount; ++i) page->ShowLayer(i, 1);
    return page;
  }

  // Paints the document onto the graphics surface (as the screen's back-buffer paint does).
  void DrawDocument() {
    HDC back = frame->GetBackBufferDC();
    HDC memory = CreateCompatibleDC(back);
    doc().Draw(back, memory);
    DeleteDC(memory);
  }

  // The window surface's pixel at (x, y) from the top, 0x00BBGGRR.
  uint32_t WindowPixel(int x, int y) {
    ceplat::SurfaceView view{};
    if (!ceplat::GetWindowSurface(frame->GetWindow(), &view)) return 0xFFFFFFFFu;
    const uint8_t* p = view.bits + static_cast<size_t>(view.height - 1 - y) * view.stride + 3 * x;
    return static_cast<uint32_t>(p[2]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[0]) << 16);
  }

  size_t Count(UINT message) const { return frame->MessagesOf(message).size(); }

  DeviceTree env;
  std::unique_ptr<TestFrame> frame;
};

}  // namespace iutest
