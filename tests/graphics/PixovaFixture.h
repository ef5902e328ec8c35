// The graphics module loaded from the device tree of a private TestEnv, with the
// debug console that collects its texts.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "base/mModule.h"
#include "include/PixovaApi.h"
#include "tests/support/DeviceTree.h"
#include "tests/support/LogCapture.h"

// Refused allocations return null under the sanitizer as in the plain build.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

inline constexpr const char16_t* kFontPath = u"\\Data\\font\\Quellant_GTB.ttf";

class PixovaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(env_.AddLibraries({"PixovaU.so"}));
    ASSERT_TRUE(env_.AddFont());
    module_ = mModule::Load(u"\\Tovira\\PixovaU.dll");
    ASSERT_NE(module_, nullptr);
    m_ = reinterpret_cast<PixovaModule*>(module_->interface);
    ops_ = m_->ops;
  }
  void TearDown() override {
    if (module_) mModule::Unload(module_);
  }

  int Init(int width, int height, const char16_t* font = kFontPath) {
    PixovaInitParams params{24, width, height, 24, nullptr, font};
    return ops_->Init(m_, &params);
  }

  // The texts received so far, without the memory figures in front.
  std::vector<std::u16string> Logged() const { return console_.Logged(); }
  // True when exactly these texts were logged since the last Clear.
  void ExpectLogged(const std::vector<std::u16string>& texts) { EXPECT_EQ(Logged(), texts); }

  // The surface byte of colour channel k at (x, y), y from the top.
  uint8_t At(int x, int y, int k) const {
    const uint8_t* bits = ops_->GetBuffer(m_);
    const int stride = ops_->GetStride(m_);
    const int height = ops_->GetHeight(m_);
    return bits[static_cast<size_t>(height - 1 - y) * stride + x * 3 + k];
  }

  // Loads a system font through the device tree: the file is linked into \\Data\\font.
  int UseFont(const std::string& systemPath) {
    const std::string name = std::filesystem::path(systemPath).filename().string();
    std::error_code ignored;
    std::filesystem::remove(env_.Native("Data/font/" + name), ignored);
    if (!env_.AddFile(systemPath, "Data/font/" + name)) return -1;
    const std::u16string device = u"\\Data\\font\\" + std::u16string(name.begin(), name.end());
    return ops_->LoadFont(m_, device.c_str(), 0);
  }

  // The three bytes (blue, green, red) at (x, y), y from the top.
  std::array<uint8_t, 3> Pixel(int x, int y) const { return {At(x, y, 0), At(x, y, 1), At(x, y, 2)}; }
  bool Painted(int x, int y) const { return At(x, y, 0) != 255 || At(x, y, 1) != 255 || At(x, y, 2) != 255; }
  // Bounding box (inclusive) of the pixels that are not white; left > right when none.
  PixovaRect PaintedBox() const {
    PixovaRect r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int y = 0; y < ops_->GetHeight(m_); ++y) {
      for (int x = 0; x < ops_->GetWidth(m_); ++x) {
        if (!Painted(x, y)) continue;
        r.left = std::min(r.left, x);
        r.top = std::min(r.top, y);
        r.right = std::max(r.right, x);
        r.bottom = std::max(r.bottom, y);
      }
    }
    return r;
  }
  int PaintedCount() const {
    int n = 0;
    for (int y = 0; y < ops_->GetHeight(m_); ++y) {
      for (int x = 0; x < ops_->GetWidth(m_); ++x) n += Painted(x, y) ? 1 : 0;
    }
    return n;
  }
  // The whole surface, to compare two pictures.
  std::vector<uint8_t> Snapshot() const {
    const uint8_t* bits = ops_->GetBuffer(m_);
    return std::vector<uint8_t>(bits, bits + ops_->GetBufferSize(m_));
  }

  DeviceTree env_;
  LogCapture console_;
  mModule* module_ = nullptr;
  PixovaModule* m_ = nullptr;
  const PixovaOps* ops_ = nullptr;
};
