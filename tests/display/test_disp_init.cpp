// The display module through its exports and table, on the real parcel data and
// graphics modules: the common slots, Init's refusals and limits, the symbol file
// choice, the theme check and the device's frame.
#include "tests/display/DispFixture.h"

#include "ceplat/Gdi.h"

namespace {

using dispfix::DispTest;

TEST_F(DispTest, CommonSlots) {
  EXPECT_EQ(ops_->common.GetVersion(disp_), 0x10000u);
  ASSERT_NE(ops_->common.GetDescription(disp_), nullptr);
  EXPECT_GT(std::char_traits<char16_t>::length(ops_->common.GetDescription(disp_)), 0u);
  for (int32_t code : {-1, -2, 0, 7}) EXPECT_EQ(ops_->common.Query(disp_, code), 0) << code;
  ops_->common.Reserved(disp_);
  EXPECT_EQ(ops_->ReservedTrue(disp_, 1, 2, 3), 1);
  EXPECT_EQ(ops_->ReservedFalse(disp_), 0);
  EXPECT_EQ(ops_->IsInitialised(disp_), 1);  // set at creation
  EXPECT_EQ(ops_->GetSymbolFrame(disp_), 0);
  // Without a view the view operations answer 0.
  int32_t x = 5, y = 6;
  double zoom = 0;
  EXPECT_EQ(ops_->IsDirty(disp_), 0);
  EXPECT_EQ(ops_->GetCenter(disp_, &x, &y), 0);
  EXPECT_EQ(ops_->SetZoom(disp_, 5.0), 0);
  EXPECT_EQ(ops_->ZoomBySteps(disp_, 1), 0);
  EXPECT_EQ(ops_->GetZoom(disp_, &zoom), 0);
  EXPECT_EQ(ops_->MapToScreen(disp_, 1, 2, &x, &y), 0);
  // A refused conversion leaves the caller's variables as they were.
  EXPECT_EQ(x, 5);
  EXPECT_EQ(ops_->GetFrameDC(disp_), nullptr);
}

// This refusal clears the flag that creation set, unlike the later failures tested below, which
// leave it at 1. IsInitialised therefore does not tell whether Init succeeded.
TEST_F(DispTest, InitWithoutParcelDataModule) {
  ASSERT_EQ(InitPixova(480, 272), 1);
  DispInitParams p = Params(480, 272);
  p.dalModule = nullptr;
  EXPECT_EQ(ops_->Init(disp_, &p), 0);
  EXPECT_TRUE(SawLogged(u"{DISP} ParcelDal not specified\n")) << Dump();
  EXPECT_EQ(ops_->IsInitialised(disp_), 0);
  EXPECT_EQ(ops_->Init(disp_, nullptr), 0);
}

TEST_F(DispTest, ArchivesTheDisplayCannotShow) {
  struct Case {
    uint32_t flags;
    const char16_t* text;
  };
  const Case cases[] = {
      {4, u"{Disp} Mobile display does not suport this 'coord size'(*.vma)\n"},
      {1, u"{Disp} Mobile display does not suport MBCS text data(*.vma)\n"},
  };
  ASSERT_EQ(InitPixova(480, 272), 1);
  for (const Case& c : cases) {
    nlohmann::json map = dalfix::BaseMap();
    map["flags"] = c.flags;
    // The map's flags are fixed when it is opened, so each pass closes the current map before
    // opening one with other flags.
    DalTable(tessel_->interface)->Close(tessel_->interface);
    ASSERT_EQ(OpenMap(map), 1) << c.flags;
    DispInitParams p = Params(480, 272);
    EXPECT_EQ(ops_->Init(disp_, &p), 0) << c.flags;
    EXPECT_TRUE(SawLogged(c.text)) << Dump();
    EXPECT_EQ(ops_->IsInitialised(disp_), 1);  // stays set after a later failure
    // Exit also has to work on a display whose Init failed; the next pass calls Init again on the
    // same object.
    ops_->Exit(disp_);
  }
}

TEST_F(DispTest, ZeroResolutionIsRefused) {
  ASSERT_EQ(OpenMap(), 1);
  ASSERT_EQ(InitPixova(480, 272), 1);
  // A negative size is refused like a zero one. The console is cleared on each pass so that the
  // message found belongs to this size and not to the one before.
  for (auto [w, h] : {std::pair{0, 272}, std::pair{480, 0}, std::pair{-480, 272}}) {
    console_.Clear();
    DispInitParams p = Params(480, 272);
    p.resX = w;
    p.resY = h;
    EXPECT_EQ(ops_->Init(disp_, &p), 0);
    EXPECT_TRUE(SawLogged(u"{Disp} display resolution init fail\n")) << Dump();
    EXPECT_EQ(ops_->GetFrameDC(disp_), nullptr);
  }
}

// A count of 0 selects the default of 12 levels and 20 is cut down to 12. Both the scale table and
// the zoom limit must follow: level 12 works, level 13 has scale 0 and cannot be zoomed to.
TEST_F(DispTest, LevelCountDefaultsAndLimit) {
  ASSERT_EQ(OpenMap(), 1);
  ASSERT_EQ(InitPixova(480, 272), 1);
  for (uint16_t count : {uint16_t{0}, uint16_t{20}}) {
    DispInitParams p = Params(480, 272);
    p.levelCount = count;
    ASSERT_EQ(ops_->Init(disp_, &p), 1) << count;
    EXPECT_EQ(ops_->GetLevelScale(disp_, 12), 17) << count;
    EXPECT_EQ(ops_->GetLevelScale(disp_, 13), 0) << count;
    ASSERT_EQ(ops_->CreateView(disp_, 0, 0, 480, 272, 0, 0, 9), 1);
    EXPECT_EQ(ops_->SetZoom(disp_, 12.0), 1);
    EXPECT_EQ(ops_->SetZoom(disp_, 13.0), 0);
    ops_->Exit(disp_);
  }
}

TEST_F(DispTest, LevelAndScaleArraysOfTheInitBlock) {
  ASSERT_EQ(OpenMap(), 1);
  ASSERT_EQ(InitPixova(480, 272), 1);
  const uint8_t dal[12] = {2, 3, 3, 4, 5, 6, 6, 7, 7, 7, 7, 7};
  // The arrays start at index 0 while levels start at 1, so scales[0] is the scale of level 1 and
  // scales[1] that of level 2.
  int32_t scales[12] = {67200, 25200, 8400, 4200, 2100, 1050, 560, 280, 140, 70, 35, 17};
  scales[0] = 50000;
  scales[1] = 0;  // ignored: keeps the default
  DispInitParams p = Params(480, 272);
  p.dalLevels = dal;
  p.scales = scales;
  ASSERT_EQ(ops_->Init(disp_, &p), 1);
  EXPECT_EQ(ops_->GetLevelScale(disp_, 1), 50000);
  EXPECT_EQ(ops_->GetLevelScale(disp_, 2), 25200);
}

// The _320 file is chosen when both sides are at most 400. No other symbol file is written here,
// so a screen with one side of 401 looks for a different name and logs the failure.
TEST_F(DispTest, SymbolFileChosenByScreenSize) {
  WriteData("MapThemeStyle.bin", dispfix::SmallTheme());
  WriteData("MapSymbols_320.brs", dispfix::SmallSymbols());
  ASSERT_EQ(OpenMap(), 1);
  struct Case {
    int32_t w, h;
    bool loads;
  };
  for (const Case& c : {Case{320, 240, true}, Case{400, 400, true}, Case{401, 240, false}, Case{240, 401, false}}) {
    ASSERT_EQ(InitPixova(c.w, c.h), 1);
    console_.Clear();
    DispInitParams p = Params(c.w, c.h);
    // A symbol file that cannot be loaded is logged but does not make Init fail.
    ASSERT_EQ(ops_->Init(disp_, &p), 1);
    const std::u16string failure = u"{Disp} 지도 심볼 파일 로딩 실패";
    if (c.loads) {
      EXPECT_EQ(CountLogged(failure), 0u) << c.w << "x" << c.h << " " << Dump();
    } else {
      EXPECT_TRUE(SawLogged(failure)) << c.w << "x" << c.h << " " << Dump();
    }
    ops_->Exit(disp_);
  }
}

TEST_F(DispTest, OverlongSymbolPathOpensNothing) {
  // A folder deep enough that the symbol file's path passes 260 units.
  const std::string folder = "Data/" + std::string(200, 'd') + "/" + std::string(50, 'e');
  env_.WriteFile(folder + "/MapThemeStyle.bin", dispfix::SmallTheme());
  env_.WriteFile(folder + "/MapSymbols.brs", dispfix::SmallSymbols());
  // The same folder is written with slashes for the test environment and with backslashes for the
  // display, so the slashes are converted here.
  std::u16string theme = u"\\" + ceplat::FromUtf8(folder) + u"\\MapThemeStyle.bin";
  for (char16_t& c : theme)
    if (c == u'/') c = u'\\';
  ASSERT_EQ(OpenMap(), 1);
  ASSERT_EQ(InitPixova(480, 272), 1);
  DispInitParams p = Params(480, 272);
  p.themePath = theme.c_str();
  ASSERT_EQ(ops_->Init(disp_, &p), 1);
  EXPECT_TRUE(SawLogged(u"{Disp} 지도 심볼 파일 로딩 실패")) << Dump();
  // The theme's own path is longer still, at 275 units, yet it opens. The limit applies to the
  // path built for the symbol file, not to the path the caller passes in.
  EXPECT_EQ(CountLogged(u"{Disp} 테마스타일 파일이 존재하지 않습니다.\n"), 0u);  // the theme itself loads
}

TEST_F(DispTest, FrameThatCannotBeMade) {
  ASSERT_EQ(OpenMap(), 1);
  ASSERT_EQ(InitPixova(480, 272), 1);
  // A row takes 60000 x 3 = 180000 bytes, so the section would need 10,800,000,000 bytes, more
  // than a 32-bit size can hold.
  DispInitParams p = Params(60000, 60000);  // far past the largest bitmap section
  EXPECT_EQ(ops_->Init(disp_, &p), 0);
  EXPECT_TRUE(SawLogged(u"{Disp} display device init fail\n")) << Dump();
  // After the failure neither a DC nor a bits pointer may be left behind, so callers can test
  // either for null.
  EXPECT_EQ(ops_->GetFrameDC(disp_), nullptr);
  EXPECT_EQ(ops_->GetFrameBits(disp_), nullptr);
  EXPECT_EQ(ops_->IsInitialised(disp_), 1);
}

// A missing theme is not an error for Init: it succeeds and logs the message a single time.
TEST_F(DispTest, MissingThemeFileIsLoggedOnce) {
  ASSERT_EQ(Start(), 1);
  const std::u16string text = u"{Disp} 테마스타일 파일이 존재하지 않습니다.\n";
  EXPECT_TRUE(SawLogged(text)) << Dump();
  EXPECT_EQ(CountLogged(text), 1u);
  EXPECT_TRUE(SawLogged(u"ResX 480:ResY 272:DimX  60:DimY  34\n")) << Dump();
}

TEST_F(DispTest, LoadThemeStyleWithAMissingPath) {
  WriteData("MapThemeStyle.bin", dispfix::SmallTheme());
  ASSERT_EQ(Start(), 1);
  ASSERT_EQ(ops_->CreateView(disp_, 0, 0, 480, 272, 0, 0, 9), 1);
  ops_->LoadThemeStyle(disp_, u"\\Data\\none.bin");
  EXPECT_TRUE(SawLogged(u"{Disp} ThemeFile load fail")) << Dump();
  ops_->LoadThemeStyle(disp_, nullptr);
  // A null path is handled as a failed load, with the same message as a file that does not exist.
  EXPECT_EQ(CountLogged(u"{Disp} ThemeFile load fail"), 2u);
  EXPECT_EQ(ops_->IsDirty(disp_), 1);
  // The result of a load shows only in the log here, so success is recognised by the failure count
  // staying at 2.
  ops_->LoadThemeStyle(disp_, dispfix::kThemePath);
  EXPECT_EQ(CountLogged(u"{Disp} ThemeFile load fail"), 2u);
}

// The frame's bitmap section as the system describes it.
DIBSECTION SectionOf(HDC dc) {
  DIBSECTION ds{};
  HGDIOBJ bitmap = GetCurrentObject(dc, OBJ_BITMAP);
  // GetObjectW fills a whole DIBSECTION only for a bitmap made by CreateDIBSection. For an
  // ordinary bitmap it returns the smaller size of BITMAP, so this check also proves the kind of
  // bitmap.
  EXPECT_EQ(GetObjectW(bitmap, sizeof ds, &ds), static_cast<int>(sizeof ds));
  return ds;
}

// Rows are padded to a multiple of 4 bytes. 480 x 3 = 1440 needs no padding, and 1440 x 272 =
// 391680; 321 x 3 = 963 is rounded up to 964. Code that walks the frame must step by this row
// size, not by width x 3.
TEST_F(DispTest, FrameSectionLayout) {
  struct Case {
    int32_t w, h;
    LONG row;
    DWORD size;
  };
  for (const Case& c : {Case{480, 272, 1440, 391680}, Case{321, 240, 964, 964 * 240}}) {
    ASSERT_EQ(Start(c.w, c.h), 1);
    HDC dc = ops_->GetFrameDC(disp_);
    ASSERT_NE(dc, nullptr);
    const DIBSECTION ds = SectionOf(dc);
    EXPECT_EQ(ds.dsBm.bmWidthBytes, c.row);
    EXPECT_EQ(ds.dsBmih.biSizeImage, c.size);
    EXPECT_EQ(ds.dsBmih.biBitCount, 24);
    EXPECT_GT(ds.dsBmih.biHeight, 0);  // bottom-up
    // GetFrameBits points into the very bitmap selected in the DC, so bytes written there are seen
    // by GDI without a copy.
    EXPECT_EQ(ds.dsBm.bmBits, ops_->GetFrameBits(disp_));
    ops_->Exit(disp_);
    DalTable(tessel_->interface)->Close(tessel_->interface);
  }
}

TEST_F(DispTest, BlitFromTheFrameDC) {
  ASSERT_EQ(Start(64, 32), 1);
  uint8_t* bits = ops_->GetFrameBits(disp_);
  ASSERT_NE(bits, nullptr);
  // 64 x 3 = 192 is already a multiple of 4, so the rows have no padding and whole rows can be
  // compared.
  const uint32_t row = 64 * 3;
  // Each row starts 7 higher than the one before, so a flipped image or one moved by a row would
  // not compare equal.
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t i = 0; i < row; ++i) bits[y * row + i] = static_cast<uint8_t>(y * 7 + i);
  HDC target = CreateCompatibleDC(nullptr);
  BITMAPINFO bmi{};
  // The target has the frame's size, depth and bottom-up order, so BitBlt needs no conversion and
  // the bytes must match exactly.
  bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), 64, 32, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* targetBits = nullptr;
  HBITMAP section = CreateDIBSection(target, &bmi, DIB_RGB_COLORS, &targetBits, nullptr, 0);
  ASSERT_NE(section, nullptr);
  HGDIOBJ old = SelectObject(target, section);
  ASSERT_TRUE(BitBlt(target, 0, 0, 64, 32, ops_->GetFrameDC(disp_), 0, 0, SRCCOPY));
  EXPECT_EQ(std::memcmp(targetBits, bits, row * 32), 0);
  // CopyFrame hands the same bytes to a buffer of the graphics surface's size.
  std::vector<uint8_t> copy(pixova_->ops->GetBufferSize(pixova_));
  ops_->CopyFrame(disp_, copy.data());
  EXPECT_EQ(std::memcmp(copy.data(), bits, row * 32), 0);
  ops_->CopyFrame(disp_, nullptr);
  // GDI does not delete a bitmap that is still selected into a DC, so the old one is selected back
  // first.
  SelectObject(target, old);
  DeleteObject(section);
  DeleteDC(target);
}

// Argument 0 keeps the 480 x 272 orientation and 1 turns it to 272 x 480. A bitmap section cannot
// be resized, so another one takes its place behind the same DC: callers may keep the DC handle
// but must fetch the bits pointer again.
TEST_F(DispTest, SwapViewSizeKeepsTheDC) {
  ASSERT_EQ(Start(480, 272), 1);
  HDC dc = ops_->GetFrameDC(disp_);
  ops_->SwapViewSize(disp_, 0);
  EXPECT_EQ(SectionOf(dc).dsBm.bmWidth, 480);
  ops_->SwapViewSize(disp_, 1);
  EXPECT_EQ(ops_->GetFrameDC(disp_), dc);
  const DIBSECTION ds = SectionOf(dc);
  EXPECT_EQ(ds.dsBm.bmWidth, 272);
  EXPECT_EQ(ds.dsBm.bmHeight, 480);
  EXPECT_EQ(ds.dsBm.bmBits, ops_->GetFrameBits(disp_));
  EXPECT_NE(ops_->GetFrameBits(disp_), nullptr);
}

TEST_F(DispTest, DisplayOptions) {
  ASSERT_EQ(Start(), 1);
  int32_t value = 7;
  EXPECT_EQ(ops_->GetDisplayOption(disp_, 2, &value), 1);
  EXPECT_EQ(value, 1);
  value = 7;
  // An option that cannot be read returns 0 and leaves the output at 7, so callers must check the
  // result before using the value.
  EXPECT_EQ(ops_->GetDisplayOption(disp_, 3, &value), 0);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(ops_->GetDisplayOption(disp_, 2, nullptr), 0);
  ASSERT_EQ(ops_->CreateView(disp_, 0, 0, 480, 272, 0, 0, 9), 1);
  EXPECT_EQ(ops_->SetDisplayOption(disp_, 1, 0), 1);
  EXPECT_EQ(ops_->GetDisplayOption(disp_, 1, &value), 1);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(ops_->SetDisplayOption(disp_, 1, 5), 1);  // any non-zero value stores 1
  EXPECT_EQ(ops_->GetDisplayOption(disp_, 1, &value), 1);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(ops_->SetDisplayOption(disp_, 4, 1), 0);
  EXPECT_EQ(ops_->SetDisplayOption(disp_, 0, 1), 0);
}

TEST_F(DispTest, ExitAndInitAgain) {
  ASSERT_EQ(Start(), 1);
  ASSERT_EQ(ops_->CreateView(disp_, 0, 0, 480, 272, 0, 0, 9), 1);
  ops_->Exit(disp_);
  EXPECT_EQ(ops_->GetFrameDC(disp_), nullptr);
  // Exit drops the view as well as the frame, so this answers 0 just as it does before a view is
  // created.
  EXPECT_EQ(ops_->IsDirty(disp_), 0);
  DispInitParams p = Params(480, 272);
  EXPECT_EQ(ops_->Init(disp_, &p), 1);
  EXPECT_EQ(ops_->Init(disp_, &p), 1);  // a second Init replaces the first one's objects
  EXPECT_NE(ops_->GetFrameDC(disp_), nullptr);
  EXPECT_EQ(ops_->GetThemeOption(disp_, 0, 0), 2);
}

}  // namespace
