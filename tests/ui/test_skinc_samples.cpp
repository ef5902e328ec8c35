// The sample skins built into the data folder: ToviraR61.skn (800 x 480) and
// ToviraR62.skn (480 x 800) share their structure, image directory and image bytes,
// and hold what the popups and screens look up (page "System", the icons, texts 0-6).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/TestEnv.h"
#include "ui/LayoutDocument.h"
#include "ui/testing/TestFrame.h"

namespace {

std::string ReadNative(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
uint32_t U32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s.at(at + i));
  return v;
}
uint32_t U16(const std::string& s, size_t at) {
  return static_cast<uint8_t>(s.at(at)) | (static_cast<uint8_t>(s.at(at + 1)) << 8);
}

const std::string kR61 = std::string(TOVIRA_DATA_DIR) + "/ToviraR61.skn";
const std::string kR62 = std::string(TOVIRA_DATA_DIR) + "/ToviraR62.skn";

TEST(SampleSkins, SameDirectoryAndImageBytesOtherGeometry) {
  const std::string a = ReadNative(kR61), b = ReadNative(kR62);
  ASSERT_GE(a.size(), 88u);
  ASSERT_GE(b.size(), 88u);
  EXPECT_EQ(U16(a, 8), 800u);
  EXPECT_EQ(U16(a, 10), 480u);
  EXPECT_EQ(U16(b, 8), 480u);
  EXPECT_EQ(U16(b, 10), 800u);
  // The directory entries (relative offsets included) are the same bytes.
  const uint32_t dirA = U32(a, 24), dirB = U32(b, 24), globalsA = U32(a, 56), globalsB = U32(b, 56);
  EXPECT_EQ(U32(a, 28), U32(b, 28));
  EXPECT_EQ(a.substr(dirA, globalsA - dirA), b.substr(dirB, globalsB - dirB));
  // And the directory's image area (up to the widget image area) too.
  const uint32_t areaA = U32(a, 32), areaB = U32(b, 32);
  EXPECT_EQ(a.substr(areaA, U32(a, 16) - areaA), b.substr(areaB, U32(b, 16) - areaB));
  // The texts are the same; the layer blocks differ only in geometry.
  EXPECT_EQ(U32(a, 68), U32(b, 68));
  EXPECT_NE(a, b);
}

class SampleSkinLoad : public ::testing::TestWithParam<std::pair<const char*, std::pair<int, int>>> {};

TEST_P(SampleSkinLoad, HoldsSystemPageImagesAndTexts) {
  TestEnv env;
  const auto [file, size] = GetParam();
  TestFrame frame(size.first, size.second);
  ASSERT_EQ(frame.LoadSkinBytes(ReadNative(std::string(TOVIRA_DATA_DIR) + "/" + file), file), 1);
  CLayoutDocument& doc = g_LayoutDocument;

  struct {
    const char16_t* name;
    uint8_t format;
    uint8_t frames;
  } images[] = {
      {u"icon_aligo", 1, 2},     {u"icon_folder", 1, 3}, {u"icon_loading", 1, 8},          {u"icon_post2", 1, 16},
      {u"icon_routeinfo", 1, 5}, {u"icon_star_s", 1, 3}, {u"image_resource_profile", 2, 1}};
  for (const auto& im : images) {
    const ImageEntry* e = doc.FindImage(im.name);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->format, im.format);
    EXPECT_EQ(e->frameCount, im.frames);
    EXPECT_GT(e->size, 18u);
  }
  for (uint32_t id = 0; id <= 6; ++id) {
    ASSERT_NE(doc.GetText(id), nullptr) << id;
    EXPECT_NE(doc.GetText(id)[0], u'\0') << id;
  }
  EXPECT_EQ(doc.GetText(7), nullptr);

  ASSERT_EQ(doc.ShowPage(u"System"), 1);
  CLayoutPage* page = doc.FindPage(u"System");
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->loadedLayerCount, 2);
  // Layer 0: the message box (background, text, buttons of the three sets).
  CLayer* box = page->layers[0];
  ASSERT_EQ(box->widgetCount, 8);
  EXPECT_EQ(box->widgets[0]->IsTouchable(), 0);
  EXPECT_EQ(box->widgets[1]->IsTouchable(), 0);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(box->widgets[i]->GetId(), i);
  for (int i = 2; i < 8; ++i) {
    EXPECT_EQ(box->widgets[i]->IsTouchable(), 1) << i;
    EXPECT_NE(box->widgets[i]->GetTextPointer(), nullptr) << i;
  }
  // Layer 1: the busy animation (a kind-6 box with a frame rate) and the progress text.
  CLayer* busy = page->layers[1];
  ASSERT_EQ(busy->widgetCount, 2);
  EXPECT_EQ(busy->widgets[0]->GetType(), 1u);
  EXPECT_EQ(busy->widgets[0]->GetKind(), 6);
  EXPECT_GT(busy->widgets[0]->GetAnimationRate(), 0);
  RECT r = {};
  busy->widgets[0]->GetRect(&r);
  // As wide as one frame of "icon_loading", inside the screen.
  EXPECT_EQ(r.right - r.left, 40);
  EXPECT_GE(r.left, 0);
  EXPECT_LE(r.right, size.first);
  EXPECT_LE(r.bottom, size.second);
  frame.CloseSkin();
}

INSTANTIATE_TEST_SUITE_P(Both, SampleSkinLoad,
                         ::testing::Values(std::make_pair("ToviraR61.skn", std::make_pair(800, 480)),
                                           std::make_pair("ToviraR62.skn", std::make_pair(480, 800))));

}  // namespace
