// Shared fixtures of the renderer tests: a theme whose every selection shows in the
// recording PixovaU's log as a colour made of its class and pass, display parcels
// built straight from writer blocks, and a small level-7 map for the parcel set on
// the real parcel data module.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "ceplat/Text.h"
#include "display/BgLayer.h"
#include "display/LevelTable.h"
#include "display/MapLayer.h"
#include "display/MapPainter.h"
#include "display/NameLayer.h"
#include "display/ParcelSet.h"
#include "display/ThemeStyle.h"
#include "display/ViewTransform.h"
#include "include/MirelApi.h"
#include "tests/parceldata/DalFixture.h"
#include "tests/support/RecordingPixova.h"
#include "tests/support/TestEnv.h"
#include "tools/themewriter/ThemeWriter.h"
#include "tools/vmatool/VmaWriter.h"

namespace renderfix {

using dalfix::json;

// Colours of the test theme, 0x00BBGGRR: blue 0x40 + section, green = pass + 1, red = class.
inline uint32_t Rgb(int section, int cls, int pass) {
  return static_cast<uint32_t>(cls & 0xFF) | static_cast<uint32_t>(pass + 1) << 8 |
         static_cast<uint32_t>(0x40 + section) << 16;
}
// The recorder's text of that colour as SetColour receives it.
inline std::string ColourText(int section, int cls, int pass) {
  return recfmt::Colour(ThemeColourFromRgb(Rgb(section, cls, pass)));
}

// Theme: background classes `bg` (pens for passes 0, 1 and a brush), canvas classes
// 0..31, font classes 0..19 (size 12 + class, text colour = class), route class 0,
// all at every level.
inline themewriter::Theme MakeTheme(const std::vector<int>& bg) {
  themewriter::Theme t;
  themewriter::Block bgBlock, canvas, font, route;
  auto pen = [&t](uint32_t colour) {
    themewriter::Pen p;
    p.colour = colour;
    p.width = 3;
    t.pens.push_back(p);
    return static_cast<uint16_t>(t.pens.size());
  };
  auto brush = [&t](uint32_t colour) {
    themewriter::Brush b;
    b.colour = colour;
    t.brushes.push_back(b);
    return static_cast<uint16_t>(t.brushes.size());
  };
  for (int c : bg) {
    themewriter::ClassRecord r;
    r.cls = static_cast<uint16_t>(c);
    r.entries = {pen(Rgb(2, c, 0)), pen(Rgb(2, c, 1)), brush(Rgb(2, c, 2))};
    bgBlock.records.push_back(r);
  }
  for (int c = 0; c < 32; ++c) {
    themewriter::ClassRecord r;
    r.cls = static_cast<uint16_t>(c);
    r.entries = {brush(Rgb(6, c, 0))};
    canvas.records.push_back(r);
  }
  for (int c = 0; c < 20; ++c) {
    themewriter::Font f;
    f.size = static_cast<uint16_t>(12 + c);
    f.textColour = static_cast<uint32_t>(c);
    t.fonts.push_back(f);
    themewriter::ClassRecord r;
    r.cls = static_cast<uint16_t>(c);
    r.entries = {static_cast<uint16_t>(t.fonts.size())};
    font.records.push_back(r);
  }
  themewriter::ClassRecord rr;
  rr.cls = 0;
  rr.entries = {pen(Rgb(3, 0, 0)), pen(Rgb(3, 0, 1))};
  route.records.push_back(rr);
  t.sections[themewriter::kBackground] = {bgBlock};
  t.sections[themewriter::kCanvas] = {canvas};
  t.sections[themewriter::kFont] = {font};
  t.sections[themewriter::kRoute] = {route};
  return t;
}

// Writes the theme under the test's device root and loads it into `style`.
inline void LoadTheme(const TestEnv& env, ThemeStyle* style, const themewriter::Theme& theme) {
  std::string bytes, error;
  ASSERT_TRUE(themewriter::Build(theme, &bytes, &error)) << error;
  std::filesystem::create_directories(env.Native("Data"));
  ASSERT_TRUE(themewriter::SaveFile(env.Native("Data/TestTheme.bin"), bytes));
  style->Load(u"\\Data\\TestTheme.bin");
  ASSERT_GT(style->levelCount(), 0);
}

inline std::vector<uint8_t> BlockBytes(const json& block) {
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_TRUE(vmawriter::BuildBlock(block, 0, &out, &error)) << error;
  return out;
}

// One display parcel built straight from a writer block, projected by a 480 x 272 view
// centred on its cell at a display level, drawn through the recording PixovaU.
class ParcelHarness {
 public:
  // The cell of the default level-7 geometry (11250 x 7500 map units, one parcel unit
  // per map unit) at the map's south-west corner.
  static constexpr int32_t kCellX = 45720000;
  static constexpr int32_t kCellY = 13500000;
  static constexpr int32_t kCellW = 11250;
  static constexpr int32_t kCellH = 7500;

  explicit ParcelHarness(const std::vector<int>& bgClasses = {5, 6, 40, 61, 70, 71, 105, 106, 107, 115})
      : levels_(12, nullptr), transform_(&info_, &levels_), style_(&info_) {
    info_.levelCount = 12;
    info_.resX = 480;
    info_.resY = 272;
    info_.switch1 = info_.switch2 = info_.switch3 = 1;
    info_.coordSize = 4;
    info_.mapBounds = {kCellX - 100000, kCellY - 100000, kCellX + 100000, kCellY + 100000};
    info_.pixova = rec_.module();
    LoadTheme(env_, &style_, MakeTheme(bgClasses));
    transform_.SetScreenRect(0, 0, 480, 272);
    SetView(12, 0);
  }
  ~ParcelHarness() { delete parcel_; }

  // Level and rotation of the view (centre: the cell's middle unless moved).
  void SetView(int level, int rotation, double fraction = 0) {
    transform_.SetLevel(level);
    transform_.SetFraction(static_cast<float>(fraction));
    transform_.Recompute(rotation);
    transform_.SetCentre(centreX_, centreY_);
    if (parcel_) parcel_->UpdateProjection(&transform_);
  }
  void SetCentre(int32_t x, int32_t y) {
    centreX_ = x;
    centreY_ = y;
    transform_.SetCentre(x, y);
    if (parcel_) parcel_->UpdateProjection(&transform_);
  }

  DispParcel* Build(const json& block, RouteStore* route = nullptr) {
    delete parcel_;
    bytes_ = BlockBytes(block);
    parcel_ = new DispParcel(ParcelId{7, 0, 0, 0, 0, 0, 0}, bytes_.data(), &info_, &levels_,
                             MapRect{kCellX, kCellY, kCellX + kCellW, kCellY + kCellH}, route, &transform_, 0xFFFF);
    parcel_->UpdateProjection(&transform_);
    return parcel_;
  }

  // A painter as the frame builds it, origin at the view's centre.
  MapPainter Painter() {
    MapPainter p(&style_, rec_.module(), &info_);
    p.SetSize(480, 272);
    p.MoveOrigin(transform_.screenCentreX(), transform_.screenCentreY());
    return p;
  }

  TestEnv env_;
  RecordingPixova rec_;
  DispInfo info_{};
  LevelTable levels_;
  ViewTransform transform_;
  ThemeStyle style_;
  DispParcel* parcel_ = nullptr;
  std::vector<uint8_t> bytes_;
  int32_t centreX_ = kCellX + kCellW / 2;
  int32_t centreY_ = kCellY + kCellH / 2;
};

// A polygon (closed) or line feature in parcel units.
inline json Feature(const json& vertices, uint32_t type = 0, bool outlineRuns = false) {
  json f = {{"type", type}, {"code", 0}, {"vertices", vertices}};
  if (outlineRuns) f["copy"] = true;  // head bit 6
  return f;
}
inline json BgLayerJson(int cls, const char* kind, const json& features) {
  return {{"class", cls}, {"groups", json::array({json{{"kind", kind}, {"features", features}}})}};
}
// A square of side 2s around the cell's middle (parcel units).
inline json MiddleSquare(int32_t s) {
  const int32_t mx = ParcelHarness::kCellW / 2, my = ParcelHarness::kCellH / 2;
  return json::array({{mx - s, my - s}, {mx + s, my - s}, {mx + s, my + s}, {mx - s, my + s}, {mx - s, my - s}});
}

}  // namespace renderfix
