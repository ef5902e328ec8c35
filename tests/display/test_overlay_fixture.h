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

#include "CarMark.h"
#include "Disp.h"
#include "MapView.h"
#include "MarkSet.h"
#include "IntTrig.h"
#include "base/mModule.h"
#include "ceplat/text.h"
#include "parceldata/dal_fixture.h"
#include "support/recording_pixova.h"
#include "support/test_console.h"
#include "support/test_env.h"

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
    const std::string folder = env_.Native("Tovira");
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(env_.Native("Data"));
    for (const char* lib : {"Tessel.so", "libceplat.so"})
      ASSERT_EQ(symlink((std::string(TOVIRA_PROGRAM_DIR "/") + lib).c_str(), (folder + "/" + lib).c_str()), 0);
    tessel_ = mModule::Load(u"\\Tovira\\Tessel.dll");
    ASSERT_NE(tessel_, nullptr);
    const vmawriter::Archive archive = dalfix::BuildOrDie(dalfix::BaseMap());
    ASSERT_TRUE(vmawriter::WriteFile(env_.Native("Data/Korea.vma"), archive.bytes));
    DalOpenParams open{};
    open.archivePath = u"\\Data\\Korea.vma";
    open.keptFlag = 1;
    open.limit = 0x200000;
    ASSERT_EQ(DalTable(tessel_->interface)->Open(tessel_->interface, &open), 1);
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
  std::vector<std::u16string> Logged() const {
    std::vector<std::u16string> out;
    for (const std::u16string& t : console_.Texts()) {
      const size_t end = t.find(u"] ");
      out.push_back(t.rfind(u"[p", 0) == 0 && end != std::u16string::npos ? t.substr(end + 2) : t);
    }
    return out;
  }
  bool SawLogged(const std::u16string& text) {
    console_.WaitForPart(text, 2000);
    for (const std::u16string& t : Logged())
      if (t == text) return true;
    return false;
  }

  TestEnv env_;
  TestConsole console_;
  mModule* tessel_ = nullptr;
  RecordingPixova rec_;
  PixovaModule* pixovaRecord_ = nullptr;  // the binding record: its first word is the module object
  Disp disp_{nullptr, 0};
};

}  // namespace overlayfix
