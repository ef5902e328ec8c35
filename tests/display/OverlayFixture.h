// In-process display on the real parcel data module and the recording graphics
// module: the overlay and car tests look at the graphics calls of one frame's
// overlays.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/mModule.h"
#include "ceplat/Text.h"
#include "display/CarMark.h"
#include "display/Disp.h"
#include "display/MapView.h"
#include "display/MarkSet.h"
#include "graphics/IntTrig.h"
#include "tests/parceldata/DalFixture.h"
#include "tests/support/DeviceTree.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingPixova.h"

namespace overlayfix {

// "(x,y)" points of a recorded point array "[(x,y),(x,y)]".
inline std::vector<PixovaPoint> ParsePoints(const std::string& text) {
  std::vector<PixovaPoint> out;
  size_t at = 0;
  while ((at = text.find('(', at)) != std::string::npos) {
    PixovaPoint p{};
    if (std::sscanf(text.c_str() + at, "(%d,%d)", &p.x, &p.y) == 2) out.push_back(p);
    ++at;
  }
  return out;
}

class OverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(env_.AddLibraries({"Tessel.so"}));
    tessel_ = mModule::Load(u"\\Tovira\\Tessel.dll");
    ASSERT_NE(tessel_, nullptr);
    const vmawriter::Archive archive = dalfix::BuildOrDie(dalfix::BaseMap());
    ASSERT_TRUE(vmawriter::WriteFile(env_.Native("Data/Korea.vma"), archive.bytes));
    ASSERT_EQ(dalfix::OpenArchive(tessel_->interface, u"\\Data\\Korea.vma"), 1);
    pixovaRecord_ = rec_.module();
    DispInitParams p{};
    p.blockSize = sizeof p;
    p.resX = 480;
    p.resY = 272;
    p.levelCount = 12;
    p.themePath = u"\\Data\\MapThemeStyle.bin";  // absent: the empty style
    p.dalModule = tessel_;
    p.pixovaModule = &pixovaRecord_;
    ASSERT_EQ(disp_.Init(&p), 1);
    ASSERT_EQ(disp_.CreateView(0, 0, 480, 272, 45727800, 13504800, 9), 1);
    rec_.Clear();
  }
  void TearDown() override {
    disp_.Exit();
    if (tessel_) mModule::Unload(tessel_);
  }

  // Draws one frame's overlays and returns the recorded calls.
  void DrawOverlays() {
    rec_.Clear();
    disp_.view->DrawOverlays();
  }
  std::vector<std::u16string> Logged() const { return console_.Logged(); }
  bool SawLogged(const std::u16string& text) { return console_.Saw(text); }

  DeviceTree env_;
  LogCapture console_;
  mModule* tessel_ = nullptr;
  RecordingPixova rec_;
  PixovaModule* pixovaRecord_ = nullptr;  // the binding record: its first word is the module object
  Disp disp_{nullptr, 0};
};

}  // namespace overlayfix
