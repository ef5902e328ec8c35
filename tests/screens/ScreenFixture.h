// The program's screens in-process on the real libraries and the sample data (800 x 480
// unless a test says otherwise), over a recording screen (id 30) that stands for the
// screen that opens them and keeps what they hand back. Touches go through the frame's
// window and message queue as the user's do.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/MainFrame.h"
#include "base/jpeg/mJpeg.h"
#include "base/mFile.h"
#include "ceplat/Thread.h"
#include "ceplat/Window.h"
#include "screens/ScreenFactory.h"
#include "tests/app/SampleMapFrame.h"
#include "tests/support/DeviceTree.h"
#include "tools/testserver/TestServer.h"
#include "ui/ImageWidget.h"
#include "ui/LayoutDocument.h"
#include "ui/ListLayer.h"
#include "ui/Screen.h"
#include "ui/Widget.h"

// Stands for the opening screen: records every result and answers with `answer`.
class RecordingScreen : public CScreen {
 public:
  int32_t OnResult(const ScreenResult& r) override {
    kinds.push_back(r.kind);
    choices.push_back(r.choice);
    texts.push_back(r.text ? std::u16string(r.text) : std::u16string());
    return answer;
  }
  int32_t answer = 1;
  std::vector<int> kinds;
  std::vector<int32_t> choices;
  std::vector<std::u16string> texts;
};

inline constexpr int32_t kRecorderId = 30;

inline CScreen* RecorderOrProgramScreen(int32_t id) {
  if (id == kRecorderId) return new RecordingScreen();
  SetScreenFactory(nullptr);
  CScreen* s = CreateScreen(id, g_pMainFrame);
  SetScreenFactory(RecorderOrProgramScreen);
  return s;
}

class ScreenFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    StartSampleMapFrame(env_, 800, 480, &frame_, &map_);
    if (HasFatalFailure()) return;
    SetScreenFactory(RecorderOrProgramScreen);
    frame_->ChangeScreen(kRecorderId, 0, -1);
    recorder_ = static_cast<RecordingScreen*>(frame_->currentScreen);
  }
  void TearDown() override {
    SetScreenFactory(nullptr);
    StopSampleMapFrame(frame_, map_);
  }
  void Pump() {
    MSG m;
    for (int round = 0; round < 3; ++round)
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }
  void Open(int32_t id, const void* parameter) {
    frame_->ChangeScreen(id, reinterpret_cast<intptr_t>(parameter), -1);
    Pump();
  }
  CScreen* Top() { return frame_->currentScreen; }
  CWidget* Widget(const char16_t* page, uint32_t layer, uint32_t index) {
    return g_LayoutDocument.GetWidget(page, layer, index);
  }
  std::u16string Text(const char16_t* page, uint32_t layer, uint32_t index) {
    CWidget* w = Widget(page, layer, index);
    return w && w->GetTextPointer() ? std::u16string(w->GetTextPointer()) : std::u16string();
  }
  bool LayerShown(const char16_t* page, uint32_t layer) {
    CLayer* l = g_LayoutDocument.GetLayer(page, layer);
    return l && l->visible;
  }
  // Pen down and up at the widget's centre through the frame's window, then the
  // messages that follow. The frame takes a press within 300 ms of the last one for a
  // double tap: taps keep their distance.
  void Tap(const char16_t* page, uint32_t layer, uint32_t index) {
    CWidget* w = Widget(page, layer, index);
    ASSERT_NE(w, nullptr) << layer << "," << index;
    RECT r{};
    w->GetRect(&r);
    const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    std::this_thread::sleep_for(std::chrono::milliseconds(320));
    ceplat::InjectPen(frame_->hwnd, ceplat::PenAction::Down, x, y);
    Pump();
    ceplat::InjectPen(frame_->hwnd, ceplat::PenAction::Up, x, y);
    Pump();
  }

  DeviceTree env_;
  CMainFrame* frame_ = nullptr;
  MapScreen* map_ = nullptr;
  RecordingScreen* recorder_ = nullptr;
};

// Calls `check(doc, w, h)` with each sample skin loaded at its screen size (800 x 480,
// 480 x 800) and the page `pageName` shown.
template <typename Check>
inline void ForEachSampleSkin(const char16_t* pageName, Check check) {
  DeviceTree env;
  ASSERT_TRUE(env.AddData({"ToviraR61.skn", "ToviraR62.skn"}));
  struct Skin {
    const char16_t* path;
    int32_t w, h;
  } skins[] = {{u"\\Data\\ToviraR61.skn", 800, 480}, {u"\\Data\\ToviraR62.skn", 480, 800}};
  for (const Skin& s : skins) {
    SCOPED_TRACE(s.w);
    mFile* archive = mFile::Open(s.path, MFILE_READ_ONLY);
    ASSERT_NE(archive, nullptr);
    {
      CLayoutDocument doc;
      doc.windowWidth = s.w;
      doc.windowHeight = s.h;
      const bool loaded = doc.Load(archive) == 1;
      EXPECT_TRUE(loaded) << "the skin loads";
      const bool shown = loaded && doc.ShowPage(pageName) == 1;
      EXPECT_TRUE(!loaded || shown) << "the skin shows the page";
      if (shown) check(doc, s.w, s.h);
      doc.Destroy();
    }
    mFile::Close(archive);
  }
}

// Every (layer, widget) a screen addresses exists in both sample skins, inside the
// screen, an image widget where the screen shows a picture and a box elsewhere.
struct AddressedWidget {
  uint32_t layer, index;
  bool image;
};
inline void ExpectBothSkinsHold(const char16_t* pageName, const std::vector<AddressedWidget>& addressed) {
  ForEachSampleSkin(pageName, [&](CLayoutDocument& doc, int32_t w, int32_t) {
    for (const AddressedWidget& a : addressed) {
      CWidget* widget = doc.GetWidget(pageName, a.layer, a.index);
      ASSERT_NE(widget, nullptr) << a.layer << "," << a.index;
      RECT r{};
      widget->GetRect(&r);
      EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= w && r.left < r.right)
          << a.layer << "," << a.index << " lies outside the screen";
      EXPECT_EQ(dynamic_cast<CImageWidget*>(widget) != nullptr, a.image) << a.layer << "," << a.index;
    }
  });
}

// A w x h JPEG of one grey, made by the program's JPEG layer.
inline std::vector<uint8_t> GreyJpeg(int w, int h, uint8_t grey = 0x60) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = w;
  header.biHeight = h;
  header.biPlanes = 1;
  header.biBitCount = 24;
  const size_t stride = ((static_cast<size_t>(w) * 24 + 31) / 32) * 4;
  std::vector<uint8_t> pixels(stride * h, grey);
  uint32_t count = 0;
  uint8_t* jpeg = mJpeg::EncodeDib(&header, pixels.data(), &count, 90);
  std::vector<uint8_t> out(jpeg, jpeg + count);
  delete[] jpeg;
  return out;
}

// Points the program's settings at a test server on 127.0.0.1:`port`.
inline void PointProgramAtServer(DeviceTree& env, uint16_t port) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08x", port);
  env.WriteFile("registry/HKEY_LOCAL_MACHINE/SOFTWARE/Tovira.reg",
                std::string("ServerHost=sz:127.0.0.1\nServerPort=dword:0x") + hex + "\n");
}

// Starts the sample server (data/sample/server) for the test's length and points the
// program's settings at it; the caller checks HasFatalFailure() after.
inline void StartSampleServer(DeviceTree& env, std::unique_ptr<tovira_test::TestServer>* server) {
  tovira_test::ServerOptions options;
  options.lifetimeMs = 300000;
  *server = std::make_unique<tovira_test::TestServer>(options);
  std::string error;
  ASSERT_TRUE((*server)->LoadSample(TOVIRA_SOURCE_DIR "/data/sample/server", &error)) << error;
  ASSERT_TRUE((*server)->Start());
  PointProgramAtServer(env, (*server)->port());
}

// The text of every stored row of a page's list layer (none where that layer is no list).
inline std::vector<std::u16string> ListRows(const char16_t* page, uint32_t layer) {
  std::vector<std::u16string> rows;
  CListLayer* list = dynamic_cast<CListLayer*>(g_LayoutDocument.GetLayer(page, layer));
  for (int32_t i = 0; list && i < list->GetStoredCount(); ++i) {
    char16_t text[64] = {};
    list->GetItemText(i, text, 64);
    rows.emplace_back(text);
  }
  return rows;
}
