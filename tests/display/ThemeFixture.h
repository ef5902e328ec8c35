// Shared set-up of the theme style, selection, symbol and colour tests: a private
// device root with a debug console, a ThemeStyle on a DispInfo whose graphics module
// is the recording PixovaU, and theme / symbol files made by the writers.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/DebugPrint.h"
#include "ceplat/Text.h"
#include "display/ThemeStyle.h"
#include "include/MirelApi.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingPixova.h"
#include "tests/support/TestEnv.h"
#include "tools/symwriter/SymWriter.h"
#include "tools/themewriter/ThemeWriter.h"

namespace themefix {

// A small valid theme: 3 pens, 2 brushes, 2 fonts, one record per section on every
// level (12 levels).
inline themewriter::Theme SmallTheme() {
  themewriter::Theme t;
  t.levelCount = 12;
  t.pens = {{0x0000FF, 9, 0}, {0x00FF00, 6, 2}, {0xFF0000, 3, 0}};
  t.brushes = {{0xC0C0C0, 0}, {0x336699, 0}};
  t.fonts = {{0x000000, 0xFFFFFF, 14, themewriter::FontFlags(2, 1, 3)}, {0x102030, 0x405060, 10, 0}};
  t.description = "small theme";
  using themewriter::Block;
  t.sections[themewriter::kRoad] = {Block{{{0, {1, 2, 1}, "road"}, {3, {2, 0, 2}, ""}}}};
  t.sections[themewriter::kBackground] = {Block{{{5, {3, 3, 2}, "bg"}}}};
  t.sections[themewriter::kRoute] = {Block{{{0, {1, 2}, ""}, {7, {3, 1}, "guide"}}}};
  t.sections[themewriter::kTraffic] = {Block{{{1, {1, 0}, ""}}}};
  t.sections[themewriter::kFont] = {Block{{{2, {1}, ""}, {3, {2}, ""}}}};
  t.sections[themewriter::kCanvas] = {Block{{{0, {1}, ""}, {8, {2}, ""}, {9, {1}, ""}}}};
  t.sections[themewriter::kBuilding] = {Block{{{4, {1, 2, 2}, ""}}}};
  return t;
}

class ThemeTest : public ::testing::Test {
 protected:
  ThemeTest() {
    info_.levelCount = 12;
    info_.resX = 480;
    info_.resY = 272;
    info_.pixova = rec_.module();
    style_ = std::make_unique<ThemeStyle>(&info_);
  }

  // Writes bytes as <root>/Data/<name> and returns its device path.
  std::u16string Put(const std::string& name, const std::string& bytes) {
    env_.WriteFile("Data/" + name, bytes);
    return u"\\Data\\" + ceplat::FromUtf8(name);
  }
  std::u16string PutTheme(const themewriter::Theme& theme, const std::string& name = "MapThemeStyle.bin") {
    std::string bytes, error;
    EXPECT_TRUE(themewriter::Build(theme, &bytes, &error)) << error;
    return Put(name, bytes);
  }
  std::u16string PutSymbols(const symwriter::SymbolFile& file, const std::string& name = "MapSymbols.brs") {
    std::string bytes, error;
    EXPECT_TRUE(symwriter::Build(file, &bytes, &error)) << error;
    return Put(name, bytes);
  }

  // Loads a theme file and returns the log lines it produced (without the memory
  // prefix of the debug log).
  std::vector<std::u16string> LoadLogged(const std::u16string& path) {
    console_.Clear();
    style_->Load(path.empty() ? nullptr : path.c_str());
    return Logs();
  }
  // The log lines since the last Clear, up to a marker written now.
  std::vector<std::u16string> Logs() { return console_.Drain(); }
  static bool Has(const std::vector<std::u16string>& logs, const std::u16string& line) {
    for (const auto& l : logs)
      if (l == line) return true;
    return false;
  }
  static std::string Join(const std::vector<std::u16string>& logs) { return JoinTexts(logs); }

  TestEnv env_;
  LogCapture console_;
  RecordingPixova rec_;
  DispInfo info_{};
  std::unique_ptr<ThemeStyle> style_;
};

inline void ExpectColour(const PixovaColour& c, float r, float g, float b, float a, float eps = 1e-5f) {
  EXPECT_NEAR(c.r, r, eps);
  EXPECT_NEAR(c.g, g, eps);
  EXPECT_NEAR(c.b, b, eps);
  EXPECT_NEAR(c.a, a, eps);
}

}  // namespace themefix
