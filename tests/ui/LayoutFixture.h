// Shared set-up of the UI runtime tests: a private device tree, a TestFrame with
// PixovaU loaded through its module binding, and skins built with the skin writer.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/DeviceTree.h"
#include "tools/skinc/SkinWriter.h"
#include "ui/LayoutDocument.h"
#include "ui/testing/TestFrame.h"

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(env_.AddLibraries({"PixovaU.so"}));
    ASSERT_TRUE(env_.AddFont());
    MakeFrame(800, 480);
  }
  void TearDown() override { frame_.reset(); }

  void MakeFrame(int32_t width, int32_t height) {
    frame_.reset();
    frame_ = std::make_unique<TestFrame>(width, height);
    ASSERT_TRUE(frame_->LoadPixova());
  }
  // Builds the skin and loads it; returns Load's result.
  int Load(const skinw::Skin& skin, skinw::Layout* layout = nullptr, std::string* bytesOut = nullptr) {
    std::string bytes, error;
    EXPECT_TRUE(skinw::Build(skin, &bytes, &error, layout)) << error;
    if (bytesOut) *bytesOut = bytes;
    return frame_->LoadSkinBytes(bytes);
  }
  CLayoutDocument& doc() { return g_LayoutDocument; }

  DeviceTree env_;
  std::unique_ptr<TestFrame> frame_;
};

// A page with one plain layer holding the given widgets.
inline skinw::Page OneLayerPage(const std::u16string& name, std::vector<skinw::Widget> widgets, uint8_t layerId = 0) {
  skinw::Page p;
  p.name = name;
  skinw::Layer l;
  l.id = layerId;
  l.widgets = std::move(widgets);
  p.layers.push_back(std::move(l));
  return p;
}

inline skinw::Widget Box(uint16_t l, uint16_t t, uint16_t r, uint16_t b, uint8_t id = 0) {
  skinw::Widget w = skinw::BoxWidget();
  w.id = id;
  w.style.left = l, w.style.top = t, w.style.right = r, w.style.bottom = b;
  return w;
}
