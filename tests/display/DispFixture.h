// Shared fixture of the display module tests: a private device root with the real
// Tessel.so, PixovaU.so and Mirel.so linked into its program folder, a map archive
// from the archive writer, optional theme and symbol files from their writers, and
// the debug console that collects the display's texts.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/mModule.h"
#include "ceplat/Text.h"
#include "include/MirelApi.h"
#include "include/PixovaApi.h"
#include "tests/parceldata/DalFixture.h"
#include "tests/support/DeviceTree.h"
#include "tests/support/LogCapture.h"
#include "tools/symwriter/SymWriter.h"
#include "tools/themewriter/ThemeWriter.h"

namespace dispfix {

inline constexpr const char16_t* kThemePath = u"\\Data\\MapThemeStyle.bin";
inline constexpr const char16_t* kFontPath = u"\\Data\\font\\Quellant_GTB.ttf";

// A small valid theme: one pen, one brush, one font, 12 levels without classes.
inline std::string SmallTheme() {
  themewriter::Theme theme;
  theme.pens.push_back({0x0000FF, 9, 0});
  theme.brushes.push_back({0x00FF00, 0});
  theme.fonts.push_back({0xFFFFFF, 0, 14, 0});
  std::string bytes, error;
  EXPECT_TRUE(themewriter::Build(theme, &bytes, &error)) << error;
  return bytes;
}

// A symbol file with one 2 x 2 text symbol.
inline std::string SmallSymbols() {
  symwriter::SymbolFile file;
  file.entries.push_back({1, symwriter::WriteTga(2, 2, std::vector<uint32_t>(4, 0xFF112233))});
  std::string bytes, error;
  EXPECT_TRUE(symwriter::Build(file, &bytes, &error)) << error;
  return bytes;
}

class DispTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(env_.AddLibraries({"Tessel.so", "PixovaU.so", "Mirel.so"}));
    ASSERT_TRUE(env_.AddFont());
    tessel_ = mModule::Load(u"\\Tovira\\Tessel.dll");
    pixovaModule_ = mModule::Load(u"\\Tovira\\PixovaU.dll");
    mirel_ = mModule::Load(u"\\Tovira\\Mirel.dll");
    ASSERT_NE(tessel_, nullptr);
    ASSERT_NE(pixovaModule_, nullptr);
    ASSERT_NE(mirel_, nullptr);
    disp_ = mirel_->interface;
    ops_ = DispTable(disp_);
    pixova_ = reinterpret_cast<PixovaModule*>(pixovaModule_->interface);
  }
  void TearDown() override {
    if (mirel_) mModule::Unload(mirel_);
    if (pixovaModule_) mModule::Unload(pixovaModule_);
    if (tessel_) mModule::Unload(tessel_);
  }

  // Writes the archive as Data/Korea.vma and opens it; 1 on success.
  int32_t OpenMap(const nlohmann::json& map = dalfix::BaseMap()) {
    const vmawriter::Archive archive = dalfix::BuildOrDie(map);
    EXPECT_TRUE(vmawriter::WriteFile(env_.Native("Data/Korea.vma"), archive.bytes));
    return dalfix::OpenArchive(tessel_->interface, u"\\Data\\Korea.vma");
  }
  int32_t InitPixova(int32_t w, int32_t h) {
    PixovaInitParams params{24, w, h, 24, nullptr, kFontPath};
    return pixova_->ops->Init(pixova_, &params);
  }
  void WriteData(const std::string& name, const std::string& bytes) { env_.WriteFile("Data/" + name, bytes); }

  // The program's init block for a screen size.
  DispInitParams Params(int32_t w, int32_t h) {
    DispInitParams p{};
    p.blockSize = sizeof(DispInitParams);
    p.resX = w;
    p.resY = h;
    const bool large = w >= 480 || h >= 800;
    p.dimX = large ? w / 8 : static_cast<int32_t>((w / 8) * 1.5);
    p.dimY = large ? h / 8 : static_cast<int32_t>((h / 8) * 1.5);
    p.fontAdjust = large ? 2 : -2;
    p.levelCount = 12;
    p.themePath = kThemePath;
    p.dalModule = tessel_;
    p.pixovaModule = pixovaModule_;
    return p;
  }
  // Map, graphics surface and display at a screen size; the display's result.
  int32_t Start(int32_t w = 480, int32_t h = 272) {
    EXPECT_EQ(OpenMap(), 1);
    EXPECT_EQ(InitPixova(w, h), 1);
    DispInitParams p = Params(w, h);
    return ops_->Init(disp_, &p);
  }

  // The texts logged since the last Clear, without the memory figures in front.
  std::vector<std::u16string> Logged() const { return console_.Logged(); }
  size_t CountLogged(const std::u16string& text) const { return console_.Count(text); }
  // Waits for a text, then counts it.
  bool SawLogged(const std::u16string& text) { return console_.Saw(text); }
  std::string Dump() const { return console_.Dump(); }

  DeviceTree env_;
  LogCapture console_;
  mModule* tessel_ = nullptr;
  mModule* pixovaModule_ = nullptr;
  mModule* mirel_ = nullptr;
  ModuleInterface* disp_ = nullptr;
  const DispOps* ops_ = nullptr;
  PixovaModule* pixova_ = nullptr;
};

}  // namespace dispfix
