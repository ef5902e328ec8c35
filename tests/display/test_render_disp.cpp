// Disp::Render through the real libraries: a frame without a view, a map without the
// view's parcel level, and the unchanged frame copied again.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "tests/display/DispFixture.h"

namespace {

// Background class 6 fills red (pass 2), canvas class 0 is green.
std::string Theme() {
  themewriter::Theme t;
  t.pens.push_back({0x000000, 3, 0});
  t.brushes.push_back({0x0000FF, 0});
  t.brushes.push_back({0x00FF00, 0});
  t.fonts.push_back({0xFFFFFF, 0, 14, 0});
  themewriter::Block bg, canvas;
  bg.records.push_back({6, {0, 0, 1}, ""});
  canvas.records.push_back({0, {2}, ""});
  t.sections[themewriter::kBackground] = {bg};
  t.sections[themewriter::kCanvas] = {canvas};
  std::string bytes, error;
  EXPECT_TRUE(themewriter::Build(t, &bytes, &error)) << error;
  return bytes;
}

class RenderDispTest : public dispfix::DispTest {
 protected:
  int32_t StartWith(const nlohmann::json& map, int32_t width = 480, int32_t height = 272) {
    WriteData("MapThemeStyle.bin", Theme());
    EXPECT_EQ(OpenMap(map), 1);
    EXPECT_EQ(InitPixova(width, height), 1);
    DispInitParams p = Params(width, height);
    return ops_->Init(disp_, &p);
  }
  // Blue, green, red of the target pixel (x, y), rows bottom-up.
  std::array<int, 3> Pixel(const std::vector<uint8_t>& frame, int x, int y) const {
    const size_t at = static_cast<size_t>(271 - y) * 1440 + static_cast<size_t>(x) * 3;
    return {frame[at], frame[at + 1], frame[at + 2]};
  }
  std::vector<uint8_t> target_ = std::vector<uint8_t>(1440 * 272, 0x5A);
};

TEST_F(RenderDispTest, WithoutAViewNothingIsDrawnOrCopied) {
  ASSERT_EQ(StartWith(dalfix::BaseMap()), 1);
  EXPECT_EQ(ops_->Render(disp_, 1, target_.data()), 0);
  EXPECT_EQ(std::count(target_.begin(), target_.end(), 0x5A), static_cast<long>(target_.size()));
}

TEST_F(RenderDispTest, MapWithoutTheViewsLevelIsFilledWithBackgroundClass6) {
  nlohmann::json map = dalfix::BaseMap();
  map["levels"].erase(1);  // level 7 removed: display level 9 finds no parcel
  ASSERT_EQ(StartWith(map), 1);
  ASSERT_EQ(ops_->CreateView(disp_, 0, 0, 480, 272, 45727800, 13504800, 9), 1);
  ASSERT_EQ(ops_->Render(disp_, 1, target_.data()), 1);
  for (auto [x, y] : {std::pair{0, 0}, {240, 136}, {479, 271}, {10, 260}, {470, 5}}) {
    EXPECT_EQ(Pixel(target_, x, y), (std::array<int, 3>{0, 0, 255})) << x << "," << y;
  }
}

TEST_F(RenderDispTest, UnchangedFrameIsCopiedAgainWithoutDrawing) {
  ASSERT_EQ(StartWith(dalfix::BaseMap()), 1);
  ASSERT_EQ(ops_->CreateView(disp_, 0, 0, 480, 272, 45727800, 13504800, 9), 1);
  ASSERT_EQ(ops_->Render(disp_, 1, target_.data()), 1);
  EXPECT_EQ(ops_->IsDirty(disp_), 0);
  const std::vector<uint8_t> first = target_;
  std::fill(target_.begin(), target_.end(), 0);
  EXPECT_EQ(ops_->Render(disp_, 0, target_.data()), 1);
  EXPECT_EQ(target_, first);
  // Parcels: one held for the view, dropped, cleared.
  ParcelId id{};
  MapRect r{};
  const MapPoint c{45727800, 13504800};
  ASSERT_EQ(DalTable(tessel_->interface)->LocateParcel(tessel_->interface, 7, &c, &r, &id), 1);
  EXPECT_EQ(ops_->DropParcel(disp_, id), 1);
  EXPECT_EQ(ops_->DropParcel(disp_, id), 0);
  EXPECT_EQ(ops_->Render(disp_, 1, target_.data()), 1);
  EXPECT_EQ(ops_->ClearParcels(disp_, 0, 0), 1);
  EXPECT_TRUE(SawLogged(u"{Disp} Clear all disp parcel\n"));
  EXPECT_EQ(DalTable(tessel_->interface)->GetCacheStatistics(tessel_->interface, 2), 0);
  MapRect extent{};
  ops_->GetViewExtent(disp_, 0, &extent);
  EXPECT_LT(extent.left, 45727800);
  EXPECT_GT(extent.right, 45727800);
  EXPECT_LT(extent.top, 13504800);
  EXPECT_GT(extent.bottom, 13504800);
}

// A drawn frame reaches the frame bits and the caller's target with the surface's
// bytes, whether the target is a buffer of its own, the frame bits themselves or the
// graphics surface itself; the frame drawn without a target (surface to frame only)
// is the picture each must hold. Sizes whose frames are and are not a whole number of
// 256-byte blocks.
class RenderDispSizeTest : public RenderDispTest, public ::testing::WithParamInterface<std::pair<int32_t, int32_t>> {};

TEST_P(RenderDispSizeTest, DrawnFrameReachesFrameBitsAndEveryKindOfTarget) {
  const auto [width, height] = GetParam();
  ASSERT_EQ(StartWith(dalfix::BaseMap(), width, height), 1);
  ASSERT_EQ(ops_->CreateView(disp_, 0, 0, width, height, 45727800, 13504800, 9), 1);
  const size_t n = static_cast<size_t>(pixova_->ops->GetBufferSize(pixova_));
  ASSERT_EQ(n, static_cast<size_t>((width * 3 + 3) / 4 * 4) * height);
  target_.assign(n, 0x5A);
  uint8_t* const bits = ops_->GetFrameBits(disp_);
  uint8_t* const surface = pixova_->ops->GetBuffer(pixova_);
  ASSERT_NE(bits, nullptr);
  ASSERT_NE(surface, nullptr);
  ASSERT_EQ(ops_->Render(disp_, 1, nullptr), 1);
  const std::vector<uint8_t> expected(bits, bits + n);
  ASSERT_EQ(std::vector<uint8_t>(surface, surface + n), expected);
  ASSERT_NE(std::count(expected.begin(), expected.end(), expected[0]), static_cast<long>(n));  // a picture

  const struct {
    const char* name;
    uint8_t* target;
  } cases[] = {{"own buffer", target_.data()}, {"frame bits", bits}, {"graphics surface", surface}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::fill(target_.begin(), target_.end(), 0x5A);
    std::fill(bits, bits + n, 0x5A);
    ASSERT_EQ(ops_->Render(disp_, 1, c.target), 1);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), c.target));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bits));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), surface));
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RenderDispSizeTest,
                         ::testing::Values(std::pair{480, 272}, std::pair{250, 130}, std::pair{801, 3}));

}  // namespace
