// The graphics module loaded from the device tree of a private TestEnv, with the
// debug console that collects its texts.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/mModule.h"
#include "pixova_api.h"
#include "support/test_console.h"
#include "support/test_env.h"

// Refused allocations return null under the sanitizer as in the plain build.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

inline constexpr const char16_t* kFontPath = u"\\Data\\font\\Quellant_GTB.ttf";

class PixovaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string folder = env_.Native("Tovira");
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(env_.Native("Data/font"));
    ASSERT_EQ(symlink(TOVIRA_PROGRAM_DIR "/PixovaU.so", (folder + "/PixovaU.so").c_str()), 0);
    ASSERT_EQ(symlink(TOVIRA_PROGRAM_DIR "/libceplat.so", (folder + "/libceplat.so").c_str()), 0);
    ASSERT_EQ(symlink(TOVIRA_DATA_DIR "/font/Quellant_GTB.ttf", env_.Native("Data/font/Quellant_GTB.ttf").c_str()),
              0);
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
  std::vector<std::u16string> Logged() const {
    std::vector<std::u16string> out;
    for (const std::u16string& t : console_.Texts()) {
      const size_t end = t.find(u"] ");
      out.push_back(t.rfind(u"[p", 0) == 0 && end != std::u16string::npos ? t.substr(end + 2) : t);
    }
    return out;
  }
  // True when exactly these texts were logged since the last Clear.
  void ExpectLogged(const std::vector<std::u16string>& texts) { EXPECT_EQ(Logged(), texts); }

  // The surface byte of colour channel k at (x, y), y from the top.
  uint8_t At(int x, int y, int k) const {
    const uint8_t* bits = ops_->GetBuffer(m_);
    const int stride = ops_->GetStride(m_);
    const int height = ops_->GetHeight(m_);
    return bits[static_cast<size_t>(height - 1 - y) * stride + x * 3 + k];
  }

  TestEnv env_;
  TestConsole console_;
  mModule* module_ = nullptr;
  PixovaModule* m_ = nullptr;
  const PixovaOps* ops_ = nullptr;
};
