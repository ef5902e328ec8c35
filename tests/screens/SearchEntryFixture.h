// The search entry and recent places screens in-process: the sample map frame with the
// real search module opened on the sample POI and address databases, its recent places
// and input history in the device's user-data folder. The result screen (2) and the
// recent places (12, unless a test asks for the real one) are stand-ins that keep the
// parameter they were opened with.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/ModuleManager.h"
#include "include/ZefApi.h"
#include "screens/SearchResultSource.h"
#include "tests/screens/ScreenFixture.h"

// A screen opened from the search entry: keeps its open parameter.
class ParameterScreen : public CScreen {
 public:
  void Open(intptr_t parameter, int32_t flag) override {
    if (flag) {
      this->parameter = parameter;
      ++opens;
    }
  }
  intptr_t parameter = 0;
  int opens = 0;
};

inline bool g_realRecentScreen = false;

inline CScreen* SearchEntryFactory(int32_t id) {
  if (id == kRecorderId) return new RecordingScreen();
  if (id == 2 || (id == 12 && !g_realRecentScreen)) return new ParameterScreen();
  SetScreenFactory(nullptr);
  CScreen* s = CreateScreen(id, g_pMainFrame);
  SetScreenFactory(SearchEntryFactory);
  return s;
}

class SearchEntryFixture : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(env_.AddLibraries({"ZEF.so"}));
    ASSERT_TRUE(env_.AddData({"Korea.vpi", "Korea.vpd", "Korea.vad"}));
    ASSERT_EQ(g_ModuleManager.Load(MODULE_ZEF), 1);
    ASSERT_EQ(g_ModuleManager.Open(MODULE_ZEF | MODULE_SEARCH_DATA, 1), 1);
    ASSERT_NE(g_ModuleManager.poiDb, nullptr);
    ASSERT_NE(g_ModuleManager.recentList, nullptr);
    ASSERT_NE(g_ModuleManager.inputHistory, nullptr);
    SetScreenFactory(SearchEntryFactory);
  }
  void TearDown() override {
    // A wrapped operation table goes before the module does.
    if (g_ModuleManager.Zef && savedOps_) g_ModuleManager.Zef->ops = savedOps_;
    g_realRecentScreen = false;
    ScreenFixture::TearDown();
  }

  ZefModule* Zef() { return g_ModuleManager.Zef; }
  const ZefOps* RealOps() { return savedOps_ ? savedOps_ : Zef()->ops; }
  // Puts `ops` (a copy of the real table with some entries replaced) in place of the
  // module's table until the test ends.
  void WrapOps(const ZefOps* ops) {
    if (!savedOps_) savedOps_ = Zef()->ops;
    Zef()->ops = ops;
  }
  // A place added to the recent list as a shown place is.
  void AddRecent(const char16_t* name, int32_t x, int32_t y) {
    ASSERT_EQ(RealOps()->AddRecentPlace(Zef(), g_ModuleManager.recentList, u"02-123-4567", x, y, 0, 0, 0, name), 1);
  }
  // The recent list's names, newest first, read through the search module.
  std::vector<std::u16string> RecentNames() {
    std::vector<std::u16string> names;
    ZefHistoryList* list = g_ModuleManager.recentList;
    const ZefOps* ops = RealOps();
    if (!ops->RecentFirst(Zef(), list)) return names;
    do {
      PoiRecord poi;
      std::memset(&poi, 0, sizeof poi);
      if (ops->GetRecentItem(Zef(), list, &poi) == 1) names.emplace_back(poi.name);
    } while (ops->HistoryNext(Zef(), list));
    return names;
  }
  int32_t StackDepth() { return frame_->GetStackDepth(); }

 private:
  const ZefOps* savedOps_ = nullptr;
};
