// End to end on the sample data: the real Tessel.so, PixovaU.so (800 x 480, the
// install tree's font) and Mirel.so draw the sample Korea.vma with the sample theme
// and symbols as the program sets them up (rings, scale bar), and the probe points of
// data/sample/map/probes.json show their classes' colours. Every frame is kept as a
// PNG next to the test program (sample_frames/). A map without the view's parcel
// level shows background class 6's fill everywhere.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/display/DispFixture.h"
#include "tools/imgwriters/ImgWriters.h"

namespace {

using nlohmann::json;

// A row of 800 pixels takes 2400 bytes, a multiple of 4, so the frame's rows carry no padding and
// the offsets below can be plain products. Another width may need the row length rounded up, as
// 250 pixels take 752 bytes.
constexpr int32_t kW = 800, kH = 480;
// Map units are 1/360000 of a degree, as in FromDegrees: 45727800 is about 127.0217 east and
// 13504800 about 37.5133 north.
constexpr int32_t kCentreX = 45727800, kCentreY = 13504800;

json ReadSource(const std::string& relative) {
  std::ifstream in(std::string(TOVIRA_SOURCE_DIR "/") + relative);
  EXPECT_TRUE(in.good()) << relative;
  return json::parse(in, nullptr, true, true);
}

struct Rgb {
  int r, g, b;
};

// Drops the leading sign and reads six hex digits, red first: #1565C0 gives 21, 101, 192. Text
// that does not start with a hex digit after the sign makes stoul throw.
Rgb Hex(const std::string& text) {
  const unsigned v = static_cast<unsigned>(std::stoul(text.substr(1), nullptr, 16));
  return {static_cast<int>(v >> 16 & 0xFF), static_cast<int>(v >> 8 & 0xFF), static_cast<int>(v & 0xFF)};
}

std::string Text(Rgb c) {
  char s[16];
  std::snprintf(s, sizeof s, "#%02X%02X%02X", c.r, c.g, c.b);
  return s;
}

// Each channel has its own allowance, so with 2 a grey of 100 matches 102 but not 103, and a pixel
// may be off by 2 in all three at once.
bool Near(Rgb a, Rgb b, int tolerance = 2) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// Returns a reference into style, which must therefore outlive its use. For a missing class it
// records a failure and returns a static null, so the reference stays valid; the at() the callers
// then apply to it throws.
const json& ClassStyle(const json& style, const char* section, int cls) {
  for (const json& s : style.at(section)) {
    if (s.at("class").get<int>() == cls) return s;
  }
  ADD_FAILURE() << "class " << cls << " missing from the " << section << " styles";
  static const json none;
  return none;
}

// The colour an expectation names in the sample theme.
Rgb Expected(const json& style, const json& e) {
  if (e.contains("colour")) return Hex(e["colour"]);
  if (e.contains("canvas")) return Hex(ClassStyle(style, "canvas", e["canvas"]).at("colour"));
  if (e.contains("font")) return Hex(ClassStyle(style, "fonts", e["font"]).at("text"));
  // What lies under a blend is itself an expectation, so the function calls itself and blends can
  // be stacked. Alpha is the share of the upper colour: 200 over 100 with 0.25 gives 50 + 75 =
  // 125.
  if (e.contains("blend")) {
    const Rgb top = Hex(ClassStyle(style, "background", e["blend"]).at("fill"));
    const Rgb under = Expected(style, e.at("over"));
    const double a = e.at("alpha");
    auto mix = [a](int t, int u) { return static_cast<int>(std::lround(t * a + u * (1 - a))); };
    return {mix(top.r, under.r), mix(top.g, under.g), mix(top.b, under.b)};
  }
  const json& s = ClassStyle(style, "background", e.at("background"));
  const int pass = e.at("pass");
  return Hex(pass == 2 ? s.at("fill") : s.at(pass == 0 ? "pass0" : "pass1").at("colour"));
}

// Takes x first, then y. Rounding matters because a product such as 127.0225 * 360000 may come out
// a hair below 45728100, and a plain cast would then lose one unit.
MapPoint FromDegrees(const json& at) {
  return {static_cast<int32_t>(std::lround(at.at(0).get<double>() * 360000.0)),
          static_cast<int32_t>(std::lround(at.at(1).get<double>() * 360000.0))};
}

// Folder of this test program: the frames stay in the test output folder.
std::string FrameFolder() {
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  const std::string exe = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string(".");
  const std::string dir = std::filesystem::path(exe).parent_path().string() + "/sample_frames";
  std::filesystem::create_directories(dir);
  return dir;
}

// The usual course is to open an archive, start the display, render into frame_ and read it
// through Pixel. frame_ holds one 800 x 480 picture of 3 bytes a pixel and is overwritten by the
// next Render into it, so a test that needs two pictures must copy the first.
class SampleRender : public dispfix::DispTest {
 protected:
  void SetUp() override {
    dispfix::DispTest::SetUp();
    // A failed ASSERT in the base SetUp only leaves that function, so this check is what stops the
    // set-up here.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(env_.AddData({"MapThemeStyle.bin", "MapSymbols.brs"}));
    frame_.assign(static_cast<size_t>(kW) * kH * 3, 0);
  }

  int32_t OpenArchive(const std::string& native) {
    // The archive is put under one fixed name whatever its source, so an earlier one has to go
    // first; remove does not mind when there is none.
    std::filesystem::remove(env_.Native("Data/Korea.vma"));
    EXPECT_TRUE(env_.AddFile(native, "Data/Korea.vma"));
    return dalfix::OpenArchive(tessel_->interface, u"\\Data\\Korea.vma");
  }

  // The program's start-up of the display on an 800 x 480 screen.
  void StartDisplay(bool overlays) {
    // Graphics come up before Init, and the view is made after it. A failing ASSERT only leaves
    // this helper, which is why its callers ask HasFatalFailure before they go on.
    ASSERT_EQ(InitPixova(kW, kH), 1);
    DispInitParams p = Params(kW, kH);
    ASSERT_EQ(p.dimX, 100);
    ASSERT_EQ(p.dimY, 60);
    ASSERT_EQ(p.fontAdjust, 2);
    ASSERT_EQ(ops_->Init(disp_, &p), 1) << Dump();
    ASSERT_EQ(ops_->CreateView(disp_, 0, 0, kW, kH, kCentreX, kCentreY, 9), 1);
    if (!overlays) return;
    const int32_t radii[7] = {200, 400, 600, 800, 1000, 1500, 2000};
    // The count 7 must match the radii. The cast keeps the float's value, which is slightly above
    // 0.3, instead of the double nearest to 0.3.
    ops_->SetDistanceRings(disp_, 7, radii, PixovaColour{0.5f, 0.5f, 0.5f, 0.5f}, static_cast<double>(0.3f));
    ops_->SetDistanceRingCentre(disp_, kCentreX, kCentreY);
    ops_->SetScaleBarPosition(disp_, 10, kH - 150, 16, 4);
  }

  // Rows lie bottom-up and bytes run blue, green, red: (0, 0) is at 479 * 2400 = 1149600 and its
  // red at 1149602. There is no range check, so x and y must be inside the frame.
  Rgb Pixel(int32_t x, int32_t y) const {
    const size_t at = static_cast<size_t>(kH - 1 - y) * kW * 3 + static_cast<size_t>(x) * 3;
    return {frame_[at + 2], frame_[at + 1], frame_[at]};
  }

  void SavePng(const std::string& name) const {
    std::vector<uint8_t> rgb(frame_.size());
    for (int32_t y = 0; y < kH; ++y) {
      for (int32_t x = 0; x < kW; ++x) {
        const Rgb c = Pixel(x, y);
        uint8_t* o = &rgb[(static_cast<size_t>(y) * kW + x) * 3];
        o[0] = static_cast<uint8_t>(c.r);
        o[1] = static_cast<uint8_t>(c.g);
        o[2] = static_cast<uint8_t>(c.b);
      }
    }
    const std::string png = imgw::WritePng({}, kW, kH, rgb);
    std::ofstream(FrameFolder() + "/" + name, std::ios::binary) << png;
  }

  std::vector<uint8_t> frame_;
};

TEST_F(SampleRender, ProbesShowTheirClassesInEveryFrame) {
  ASSERT_EQ(OpenArchive(TOVIRA_DATA_DIR "/Korea.vma"), 1);
  StartDisplay(true);
  if (HasFatalFailure()) return;
  const json style = ReadSource("data/sample/theme/style.json");
  const json probes = ReadSource("data/sample/map/probes.json");
  for (const json& frame : probes.at("frames")) {
    const std::string name = frame.at("name");
    SCOPED_TRACE(name);
    // Zoom and rotation are set before Render and stay in force for the MapToScreen calls below,
    // which must place the probes in the picture just drawn.
    ASSERT_EQ(ops_->SetZoom(disp_, frame.at("zoom").get<double>()), 1);
    ops_->SetRotation(disp_, frame.at("rotation").get<int32_t>(), 0);
    ASSERT_EQ(ops_->Render(disp_, 1, frame_.data()), 1) << Dump();
    char file[64];
    std::snprintf(file, sizeof file, "sample_zoom%d_rot%d.png", frame.at("zoom").get<int>(),
                  frame.at("rotation").get<int>());
    SavePng(file);
    int checked = 0;
    for (const json& probe : probes.at("probes")) {
      bool here = false;
      for (const json& f : probe.at("frames")) here = here || f == name;
      if (!here) continue;
      const std::string what = probe.at("what");
      const MapPoint p = FromDegrees(probe.at("at"));
      int32_t sx = -1, sy = -1;
      ASSERT_EQ(ops_->MapToScreen(disp_, p.x, p.y, &sx, &sy), 1);
      // A probe outside the picture ends the test here, before Pixel could read outside frame_.
      ASSERT_TRUE(sx >= 0 && sx < kW && sy >= 0 && sy < kH) << what << " at " << sx << "," << sy;
      const json& e = probe.at("expect");
      const Rgb want = Expected(style, e);
      if (e.contains("box")) {
        // Some pixel of the text near the point has the font's colour.
        const int r = e["box"];
        bool found = false;
        // The square is cut at the frame's edges: with r = 5 a point in row 478 searches rows 473
        // to 479. Both loops stop at the first pixel that fits.
        for (int32_t y = std::max(0, sy - r); y <= std::min(kH - 1, sy + r) && !found; ++y) {
          for (int32_t x = std::max(0, sx - r); x <= std::min(kW - 1, sx + r) && !found; ++x) {
            found = Near(Pixel(x, y), want);
          }
        }
        EXPECT_TRUE(found) << what << ": no pixel of " << Text(want) << " within " << r << " of " << sx << "," << sy;
      } else {
        EXPECT_TRUE(Near(Pixel(sx, sy), want))
            << what << " at " << sx << "," << sy << ": " << Text(Pixel(sx, sy)) << ", expected " << Text(want);
      }
      ++checked;
    }
    // A frame whose name no probe lists would otherwise pass without a single check.
    EXPECT_GT(checked, 0);
  }
  // Every sample block passed the parcel data module's checks and every name code is
  // one the display draws (the clear's log line closes what the frames logged).
  ops_->ClearParcels(disp_, 0, 0);
  ASSERT_TRUE(SawLogged(u"{Disp} Clear all disp parcel\n")) << Dump();
  for (const std::u16string& t : Logged()) {
    const std::string line = ceplat::ToUtf8(t);
    EXPECT_EQ(line.find("loading fail"), std::string::npos) << line;
    EXPECT_EQ(line.find("Out of Name Data"), std::string::npos) << line;
    EXPECT_EQ(line.find("Err"), std::string::npos) << line;
  }
}

// A frame sets every pixel whatever the graphics surface held before it: where the
// parcels' ground covers the view the canvas under it is left out, and nothing of an
// earlier picture may show through anywhere, at any zoom, turned or not.
TEST_F(SampleRender, FramesDoNotShowWhatTheSurfaceHeldBefore) {
  ASSERT_EQ(OpenArchive(TOVIRA_DATA_DIR "/Korea.vma"), 1);
  StartDisplay(true);
  if (HasFatalFailure()) return;
  const PixovaOps* px = pixova_->ops;
  // The polygon covers the whole surface, its far corners lying on the outer edges. The picture is
  // returned as a copy, since the next Render writes over frame_.
  auto renderOver = [&](PixovaColour colour) {
    const PixovaPoint corners[4] = {{0, 0}, {kW, 0}, {kW, kH}, {0, kH}};
    px->FillPolygonColour(pixova_, corners, 4, colour);
    EXPECT_EQ(ops_->Render(disp_, 1, frame_.data()), 1) << Dump();
    return frame_;
  };
  for (int32_t rotation : {0, 35}) {
    for (int32_t zoom = 1; zoom <= 12; ++zoom) {
      SCOPED_TRACE("zoom " + std::to_string(zoom) + ", turned " + std::to_string(rotation));
      ASSERT_EQ(ops_->SetZoom(disp_, zoom), 1);
      ops_->SetRotation(disp_, rotation, 0);
      // Magenta and green are opposites in all three channels, so a pixel the frame leaves alone,
      // or only partly covers, comes out different in the two pictures.
      const std::vector<uint8_t> overMagenta = renderOver(PixovaColour{1.0f, 0.0f, 1.0f, 1.0f});
      const std::vector<uint8_t> overGreen = renderOver(PixovaColour{0.0f, 1.0f, 0.0f, 1.0f});
      size_t differing = 0;
      for (size_t i = 0; i < overGreen.size(); ++i) differing += overMagenta[i] != overGreen[i];
      EXPECT_EQ(differing, 0u);
    }
  }
}

// The centre view at zoom 9 spans more than one parcel, and the sample areas answer
// the parcel data module's point queries.
TEST_F(SampleRender, SampleMapCoversTheViewWithSeveralParcels) {
  ASSERT_EQ(OpenArchive(TOVIRA_DATA_DIR "/Korea.vma"), 1);
  StartDisplay(false);
  if (HasFatalFailure()) return;
  const DalOps* dal = DalTable(tessel_->interface);
  const MapPoint centre{kCentreX, kCentreY};
  EXPECT_EQ(dal->GetAreaCode(tessel_->interface, &centre), 11680107);
  char16_t address[kDalAddressTextMax] = {};
  dal->GetFullAddressByCode(tessel_->interface, 11680107, address);
  EXPECT_EQ(std::u16string(address), u"서울특별시 강남구 신사동");
  for (int32_t level = 2; level <= 7; ++level) {
    EXPECT_EQ(dal->HasParcelData(tessel_->interface, level, &centre), 1) << level;
  }
  std::vector<ParcelId> cells;
  for (const auto& corner : {std::pair{0, 0}, std::pair{kW - 1, 0}, std::pair{0, kH - 1}, std::pair{kW - 1, kH - 1}}) {
    int32_t x = 0, y = 0;
    ASSERT_EQ(ops_->ScreenToMap(disp_, corner.first, corner.second, &x, &y), 1);
    const MapPoint p{x, y};
    MapRect bounds{};
    ParcelId id{};
    ASSERT_EQ(dal->LocateParcel(tessel_->interface, 7, &p, &bounds, &id), 1);
    EXPECT_EQ(dal->HasParcelData(tessel_->interface, 7, &p), 1);
    bool known = false;
    // Ids are compared byte for byte, each one starting zeroed. Four corners can give one to four
    // different parcels.
    for (const ParcelId& c : cells) known = known || std::memcmp(&c, &id, sizeof id) == 0;
    if (!known) cells.push_back(id);
  }
  EXPECT_GE(cells.size(), 2u);
}

// The small screens' theme and symbols load completely and draw a 320 x 240 frame.
TEST_F(SampleRender, SmallScreenFilesLoadAndDraw) {
  ASSERT_TRUE(env_.AddData({"MapThemeStyle_320.bin", "MapSymbols_320.brs"}));
  // With this file gone, the symbols put in the data folder are the small screens' ones.
  std::filesystem::remove(env_.Native("Data/MapSymbols.brs"));
  ASSERT_EQ(OpenArchive(TOVIRA_DATA_DIR "/Korea.vma"), 1);
  ASSERT_EQ(InitPixova(320, 240), 1);
  DispInitParams p = Params(320, 240);
  p.themePath = u"\\Data\\MapThemeStyle_320.bin";
  ASSERT_EQ(ops_->Init(disp_, &p), 1) << Dump();
  ASSERT_EQ(ops_->CreateView(disp_, 0, 0, 320, 240, kCentreX, kCentreY, 11), 1);
  std::vector<uint8_t> frame(320 * 240 * 3);
  ASSERT_EQ(ops_->Render(disp_, 1, frame.data()), 1);
  ops_->ClearParcels(disp_, 0, 0);
  ASSERT_TRUE(SawLogged(u"{Disp} Clear all disp parcel\n")) << Dump();
  EXPECT_EQ(CountLogged(u"{DISP} ThemeFile successfully loaded\n"), 1u) << Dump();
  for (const std::u16string& t : Logged()) {
    const std::string line = ceplat::ToUtf8(t);
    EXPECT_EQ(line.find("실패"), std::string::npos) << line;
    EXPECT_EQ(line.find("fail"), std::string::npos) << line;
    EXPECT_EQ(line.find("Err"), std::string::npos) << line;
  }
  // The POI symbol at the view's centre row shows its disc colour.
  const MapPoint poi = FromDegrees(json::array({127.0225, 37.5138}));
  int32_t sx = -1, sy = -1;
  ASSERT_EQ(ops_->MapToScreenChecked(disp_, poi.x, poi.y, &sx, &sy), 1);
  // Pixel is tied to 800 x 480, so the offset is worked out here: rows of 320 * 3 = 960 bytes,
  // which need no padding, with row 239 stored first.
  const size_t at = static_cast<size_t>(239 - sy) * 320 * 3 + static_cast<size_t>(sx) * 3;
  EXPECT_TRUE(Near({frame[at + 2], frame[at + 1], frame[at]}, Hex("#1565C0")))
      << sx << "," << sy << ": " << Text({frame[at + 2], frame[at + 1], frame[at]});
}

TEST_F(SampleRender, ArchiveWithoutTheViewsLevelShowsTheNoParcelFill) {
  // The sample's bounds, with parcels of level 6 only: the zoom-9 view reads level 7.
  json map = {
      {"date", "2026/12/01/09"},
      {"bounds", {44638350, 11884000, 47518350, 13804000}},
      {"levels",
       {{{"level", 6},
         {"tier1", {4, 4}},
         {"tier2", {4, 4}},
         {"tier3", {4, 4}},
         {"extent", {22500, 15000}},
         {"parcels",
          {{{"cell", {1, 3, 2, 1, 0, 1}},
            {"block",
             {{"layers",
               {{{"class", 1},
                 {"groups",
                  {{{"kind", "polygons"},
                    {"features",
                     {{{"type", 1}, {"vertices", {{0, 0}, {22500, 0}, {22500, 15000}, {0, 0}}}}}}}}}}}}}}}}}}}}};
  const vmawriter::Archive archive = dalfix::BuildOrDie(map);
  const std::string path = env_.Native("level6.vma");
  ASSERT_TRUE(vmawriter::WriteFile(path, archive.bytes));
  ASSERT_EQ(OpenArchive(path), 1);
  StartDisplay(false);
  if (HasFatalFailure()) return;
  ASSERT_EQ(ops_->Render(disp_, 1, frame_.data()), 1) << Dump();
  SavePng("sample_no_level.png");
  // The json read here lives to the end of the statement, and Hex returns its colour by value, so
  // the reference ClassStyle gives into it is not used too late.
  const Rgb fill = Hex(ClassStyle(ReadSource("data/sample/theme/style.json"), "background", 6).at("fill"));
  int wrong = 0;
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      // The count grows for each pixel that is off, but only the first five are reported one by
      // one: with 7 bad pixels there are five messages and the final check shows 7.
      if (!Near(Pixel(x, y), fill) && wrong++ < 5) {
        ADD_FAILURE() << x << "," << y << ": " << Text(Pixel(x, y)) << ", expected " << Text(fill);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
