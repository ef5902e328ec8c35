// The map view through the display module's table on the real libraries: creation,
// centre, zoom, fitting a rectangle, the checked conversion, routes and marks.
#include "tests/display/DispFixture.h"

#include <cmath>
#include <limits>

namespace {

class ViewTest : public dispfix::DispTest {
 protected:
  void SetUp() override {
    DispTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Start(480, 272), 1);
  }
  double Zoom() {
    double z = -1;
    EXPECT_EQ(ops_->GetZoom(disp_, &z), 1);
    return z;
  }
  MapPoint Centre() {
    MapPoint c{};
    EXPECT_EQ(ops_->GetCenter(disp_, &c.x, &c.y), 1);
    return c;
  }
};

constexpr int32_t kMaxX = dalfix::kMinX + dalfix::kSpan;
constexpr int32_t kMaxY = dalfix::kMinY + dalfix::kSpan;

TEST_F(ViewTest, CreateViewCentreAndLevel) {
  ASSERT_EQ(ops_->CreateView(disp_, 0, 0, 480, 272, 0, 0, 0), 1);
  EXPECT_EQ(Centre().x, 45727800);
  EXPECT_EQ(Centre().y, 13504800);
  EXPECT_EQ(Zoom(), 9.0);
  EXPECT_EQ(ops_->IsDirty(disp_), 1);
  int32_t x = -1, y = -1, w = -1, h = -1;
  EXPECT_EQ(ops_->GetViewRect(disp_, &x, &y, &w, &h), 1);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(w, 480);
  EXPECT_EQ(h, 272);
  EXPECT_EQ(ops_->GetViewRect(disp_, nullptr, nullptr, nullptr, nullptr), 1);
  int16_t dal = -1;
  EXPECT_EQ(ops_->GetDalLevel(disp_, &dal), 1);
  EXPECT_EQ(dal, 7);
  // A centre outside the map: the map's middle at level 1.
  ASSERT_EQ(ops_->CreateView(disp_, 0, 0, 480, 272, 1000, 1000, 5), 1);
  EXPECT_EQ(Centre().x, (dalfix::kMinX + kMaxX) / 2);
  EXPECT_EQ(Centre().y, (dalfix::kMinY + kMaxY) / 2);
  // Disp::CreateView then applies the requested level as a zoom.
  EXPECT_EQ(Zoom(), 5.0);
}

TEST_F(ViewTest, SetCenter) {
  ASSERT_EQ(ops_->CreateView(disp_, 0, 0, 480, 272, 45727800, 13504800, 9), 1);
  EXPECT_EQ(ops_->SetCenter(disp_, 45727800, 13504800, 0), 0);  // the current centre
  // One map unit is far less than a pixel at level 9.
  EXPECT_EQ(ops_->SetCenter(disp_, 45727801, 13504800, 0), -1);
  EXPECT_EQ(ops_->SetCenter(disp_, 45727802, 13504800, 8), 1);
  EXPECT_EQ(Centre().x, 45727802);
  EXPECT_EQ(Centre().y, 13504800);
  // A point far away moves the view and marks it dirty.
  ASSERT_EQ(ops_->CreateView(disp_, 0, 0, 480, 272, 45727800, 13504800, 9), 1);
  EXPECT_EQ(ops_->SetCenter(disp_, 45730000, 13506000, 0), 1);
  EXPECT_EQ(Centre().x, 45730000);
  EXPECT_EQ(Centre().y, 13506000);
  EXPECT_EQ(ops_->IsDirty(disp_), 1);
  // Clamped to the bounds.
  EXPECT_EQ(ops_->SetCenter(disp_, kMaxX + 500, kMaxY + 500, 4), 1);
  EXPECT_EQ(Centre().x, kMaxX - 1);
  EXPECT_EQ(Centre().y, kMaxY - 1);
}

TEST_F(ViewTest, SetZoomRange) {
  ASSERT_EQ(ops_->CreateView(disp_, 0, 0, 480, 272, 0, 0, 9), 1);
  struct Case {
    double zoom;
    int32_t result;
  };
  const Case cases[] = {{0.99, 0},
                        {12.0005, 1},
                        {12.002, 0},
                        {1.0, 1},
                        {std::numeric_limits<double>::quiet_NaN(), 0},
                        {std::numeric_limits<double>::infinity(), 0},
                        {-std::numeric_limits<double>::infinity(), 0},
                        {-3.0, 0}};
  for (const Case& c : cases) EXPECT_EQ(ops_->SetZoom(disp_, c.zoom), c.result) << c.zoom;
  ASSERT_EQ(ops_->SetZoom(disp_, 9.5), 1);
  EXPECT_DOUBLE_EQ(Zoom(), 9.5);
  EXPECT_EQ(ops_->ZoomBySteps(disp_, 2), 1);
  EXPECT_DOUBLE_EQ(Zoom(), 11.0);
  EXPECT_EQ(ops_->ZoomBySteps(disp_, 5), 0);  // 16 is past the last level
  EXPECT_DOUBLE_EQ(Zoom(), 11.0);
  EXPECT_EQ(ops_->ZoomBySteps(disp_, -10), 1);
  EXPECT_DOUBLE_EQ(Zoom(), 1.0);
  EXPECT_EQ(ops_->GetZoom(disp_, nullptr), 0);
}

TEST_F(ViewTest, RotationAndMoveBy) {
  ASSERT_EQ(ops_->CreateView(disp_, 0, 0, 480, 272, 45727800, 13504800, 9), 1);
  EXPECT_EQ(ops_->SetRotation(disp_, -90, 0), 0);
  int16_t r = -1;
  EXPECT_EQ(ops_->GetRotation(disp_, &r), 1);
  EXPECT_EQ(r, 270);
  ops_->SetRotation(disp_, 0, 0);
  const MapPoint before = Centre();
  EXPECT_EQ(ops_->MoveBy(disp_, 100, 0), 1);
  int32_t sx = 0, sy = 0;
  EXPECT_EQ(ops_->MapToScreen(disp_, before.x, before.y, &sx, &sy), 1);
  EXPECT_NEAR(sx, 240 - 100, 1);
  EXPECT_NEAR(sy, 136, 1);
}

// Level extents of the fit: scale x view size x factor, halved for FitToRect.
int32_t ExtentX(int32_t scale, bool halve) {
  const int32_t e = static_cast<int32_t>(scale * 480.0 * 0.108125);
  return halve ? e / 2 : e;
}

TEST_F(ViewTest, FitToRect) {
  ASSERT_EQ(ops_->CreateView(disp_, 0, 0, 480, 272, 45727800, 13504800, 9), 1);
  // Width exactly the extent of level 8 (scale 280) and a flat height: level 8.
  const int32_t w = ExtentX(280, true);
  const MapRect rect = {45725000, 13505000, 45725000 + w, 13505000 + 10};
  EXPECT_EQ(ops_->FitToRect(disp_, 9, &rect, 480, 700), 0);  // above the level found
  EXPECT_DOUBLE_EQ(Zoom(), 9.0);
  EXPECT_EQ(Centre().x, 45727800);
  EXPECT_EQ(ops_->FitToRect(disp_, 1, &rect, 480, 700), 8);
  EXPECT_DOUBLE_EQ(Zoom(), 8.0);
  EXPECT_EQ(Centre().x, 45725000 + w / 2);
  EXPECT_EQ(Centre().y, 13505005);
  // One unit wider: level 7.
  const MapRect wider = {rect.left, rect.top, rect.right + 1, rect.bottom};
  EXPECT_EQ(ops_->FitToRect(disp_, 1, &wider, 480, 700), 7);
  // Wider than level 1: level 1; a tiny rectangle: the last level.
  const MapRect huge = {dalfix::kMinX, dalfix::kMinY, dalfix::kMinX + 2000000000, dalfix::kMinY + 10};
  EXPECT_EQ(ops_->FitToRect(disp_, 1, &huge, 0, 0), 1);
  const MapRect tiny = {45727000, 13505000, 45727001, 13505001};
  EXPECT_EQ(ops_->FitToRect(disp_, 1, &tiny, 0, 0), 12);
  EXPECT_EQ(ops_->FitToRect(disp_, 1, nullptr, 0, 0), 0);
  // The extended form leaves the view alone and uses the unhalved extents.
  ops_->SetZoom(disp_, 9.0);
  int32_t level = 0;
  MapPoint centre{};
  const MapRect full = {45725000, 13505000, 45725000 + ExtentX(280, false), 13505010};
  EXPECT_EQ(ops_->FitToRectEx(disp_, 1, &full, 480, 700, &level, &centre), 1);
  EXPECT_EQ(level, 8);
  EXPECT_EQ(centre.x, 45725000 + ExtentX(280, false) / 2);
  EXPECT_DOUBLE_EQ(Zoom(), 9.0);
  EXPECT_EQ(ops_->FitToRectEx(disp_, 9, &full, 480, 700, &level, &centre), 0);
}

TEST_F(ViewTest, MapToScreenChecked) {
  ASSERT_EQ(ops_->CreateView(disp_, 0, 0, 480, 272, 45727800, 13504800, 9), 1);
  int32_t sx = -7, sy = -7;
  EXPECT_EQ(ops_->MapToScreenChecked(disp_, 45727800, 13504800, &sx, &sy), 1);
  EXPECT_EQ(sx, 240);
  EXPECT_EQ(sy, 136);
  // Far north: above the view's top edge, x inside.
  sx = sy = -7;
  EXPECT_EQ(ops_->MapToScreenChecked(disp_, 45727800, 13504800 + 20000, &sx, &sy), 0);
  EXPECT_EQ(sx, -7);
  EXPECT_EQ(sy, -7);
  EXPECT_EQ(ops_->MapToScreen(disp_, 45727800, 13504800 + 20000, &sx, &sy), 1);
  EXPECT_EQ(sx, 240);
  EXPECT_LT(sy, 0);
  MapPoint m{};
  EXPECT_EQ(ops_->ScreenToMap(disp_, 240, 136, &m.x, &m.y), 1);
  EXPECT_EQ(m.x, 45727800);
  EXPECT_EQ(m.y, 13504800);
}

TEST_F(ViewTest, LongRouteKeepsItsFirst65535Points) {
  ASSERT_EQ(ops_->CreateView(disp_, 0, 0, 480, 272, 0, 0, 9), 1);
  std::vector<MapPoint> points(70000);
  for (size_t i = 0; i < points.size(); ++i)
    points[i] = {45720000 + static_cast<int32_t>(i), 13500000 + static_cast<int32_t>(i % 100)};
  MapRect box{};
  EXPECT_EQ(ops_->SetRoute(disp_, 0, points.data(), 70000, &box), 1);
  EXPECT_EQ(box.left, 45720000);
  EXPECT_EQ(box.right, 45720000 + 65534);
  EXPECT_EQ(box.top, 13500000);
  EXPECT_EQ(box.bottom, 13500099);
  EXPECT_TRUE(SawLogged(u"{Disp} route of 70000 points: the first 65535 are kept\n")) << Dump();
  EXPECT_EQ(ops_->SetRoute(disp_, 0, nullptr, 5, &box), 0);
  EXPECT_EQ(ops_->SetRoute(disp_, 0, points.data(), 0, &box), 0);
  EXPECT_EQ(ops_->SetRoute(disp_, 0, points.data(), 3, nullptr), 1);
  EXPECT_EQ(ops_->ClearRoute(disp_, 0), 1);
}

TEST_F(ViewTest, PassedRouteKinds) {
  ASSERT_EQ(ops_->CreateView(disp_, 0, 0, 480, 272, 0, 0, 9), 1);
  ops_->SetFollowCar(disp_, 0);
  console_.Clear();
  EXPECT_EQ(ops_->SetCarPosition(disp_, 45727800, 13504800, 0, 0, 5, 12), 1);
  EXPECT_TRUE(SawLogged(u"{Disp} 지난 경로 설정 오류[12][5]\n")) << Dump();
  EXPECT_EQ(ops_->SetCarPosition(disp_, 45727800, 13504800, 0, 0, 0xFFFFF, 12), 1);  // the reset index
  EXPECT_EQ(ops_->SetCarPosition(disp_, 45727800, 13504800, 0, 0, 3, 2), 1);
  ops_->ResetPassedRoute(disp_);
  EXPECT_EQ(CountLogged(u"{Disp} 지난 경로 설정 오류[12][5]\n"), 1u);
  EXPECT_EQ(ops_->SetPassedRoute(disp_, 4), 0);
  EXPECT_EQ(ops_->IsDirty(disp_), 1);
}

TEST_F(ViewTest, MarksAndCar) {
  ASSERT_EQ(ops_->CreateView(disp_, 0, 0, 480, 272, 0, 0, 9), 1);
  ops_->SetMark(disp_, 1, 45727000, 13504000);
  int32_t x = -1, y = -1;
  ops_->GetMark(disp_, 1, &x, &y);
  EXPECT_EQ(x, 45727000);
  EXPECT_EQ(y, 13504000);
  ops_->SetMark(disp_, 3, 1, 1);  // ignored
  ops_->GetMark(disp_, 3, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  ops_->ClearMarks(disp_);
  ops_->GetMark(disp_, 1, &x, &y);
  EXPECT_EQ(x, 0);
  // Follow mode: the car position centres the view.
  EXPECT_EQ(ops_->GetFollowCar(disp_), 1);
  EXPECT_EQ(ops_->SetCarPosition(disp_, 45730000, 13506000, 45, 4, 0, 9), 0);
  EXPECT_EQ(Centre().x, 45730000);
  EXPECT_EQ(Centre().y, 13506000);
  int16_t heading = 0;
  EXPECT_EQ(ops_->GetCarPosition(disp_, &x, &y, &heading), 1);
  EXPECT_EQ(heading, 45);
  // Outside the map: logged, the old position stays.
  EXPECT_EQ(ops_->SetCarPosition(disp_, 1, 1, 90, 4, 0, 9), 0);
  EXPECT_TRUE(SawLogged(u"{DISP} WARNING: Car location out of map area\n")) << Dump();
  EXPECT_EQ(ops_->GetCarPosition(disp_, &x, &y, &heading), 1);
  EXPECT_EQ(x, 45730000);
  EXPECT_EQ(heading, 45);
  // Switching follow mode on turns the map to the car's heading.
  EXPECT_EQ(ops_->SetFollowCar(disp_, 0), 0);
  EXPECT_EQ(ops_->GetFollowCar(disp_), 0);
  ops_->SetCenter(disp_, 45727800, 13504800, 4);
  ops_->SetFollowCar(disp_, 1);
  EXPECT_EQ(Centre().x, 45730000);
  int16_t r = 0;
  ops_->GetRotation(disp_, &r);
  EXPECT_EQ(r, 45);
}

}  // namespace
