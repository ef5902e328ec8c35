// The graphics module through its table: binding, Init and Release, the object
// tables, the drawing state and the surface with its blits.
#include <cstring>
#include <filesystem>
#include <vector>

#include "ceplat/Gdi.h"
#include "ceplat/Text.h"
#include "tests/graphics/PixovaFixture.h"
#include "tools/imgwriters/ImgWriters.h"

namespace {

// Drives the graphics module through its function table `ops_` on the module object `m_`, then
// judges each call by its return value, the getters, the object's own fields, the surface bytes or
// the console text. Nearly every test begins with Init, because that call makes the surface and
// resets the pen, font and pixel-map tables. Log checks compare the whole list of messages in
// order, so tests clear the console between steps that both write to it. The later SurfaceBlits
// tests add GDI bitmaps as sources and targets for the blits.
PixovaColour Colour(float r, float g, float b, float a) { return PixovaColour{r, g, b, a}; }

// EXPECT_FLOAT_EQ allows a few units of rounding, which lets callers pass quotients such as 0x20 /
// 255.0f. A mismatch does not stop the test, so one run reports all four components.
void ExpectColour(const PixovaColour& c, float r, float g, float b, float a) {
  EXPECT_FLOAT_EQ(c.r, r);
  EXPECT_FLOAT_EQ(c.g, g);
  EXPECT_FLOAT_EQ(c.b, b);
  EXPECT_FLOAT_EQ(c.a, a);
}

// A 32-bit TGA image in memory, every pixel `argb`.
std::string Tga32(int width, int height, uint32_t argb) {
  imgw::TgaOptions o;
  o.depth = 32;
  o.alphaBits = 8;
  // The cast comes before the multiplication, so the pixel count is worked out in size_t and not
  // in int.
  return imgw::WriteTga(o, width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height, argb));
}

TEST_F(PixovaTest, BindingAnswersTheCommonSlots) {
  EXPECT_EQ(ops_->GetVersion(m_), 0x30000u);
  EXPECT_EQ(std::u16string(ops_->GetDescription(m_)), u"Anti-Alias rasterizer module for Orvane Korea");
  for (int code : {-2, -1, 0, 7}) EXPECT_EQ(ops_->Query(m_, code), 0);
  EXPECT_EQ(ops_->Reserved(m_, 7), 7);
  EXPECT_EQ(ops_->EmptyOperation(m_), 0);
  // The library handle travels as an integer, so both sides are compared as uintptr_t.
  EXPECT_EQ(m_->createValue, reinterpret_cast<uintptr_t>(module_->library));
  // Before Init: no surface, nothing selected.
  EXPECT_EQ(m_->dc, nullptr);
  EXPECT_EQ(m_->surface, nullptr);

  // Reads the table as a plain array of pointers, which holds only while its entries are all
  // pointer-sized. The 153 has to follow the table's length: a smaller number leaves the last
  // slots untested, a larger one reads past the end.
  const void* const* slots = reinterpret_cast<const void* const*>(ops_);
  for (int slot = 0; slot < 153; ++slot) EXPECT_NE(slots[slot], nullptr) << "slot " << slot;
}

TEST_F(PixovaTest, InitMakesAWhiteSurfaceWithTheDefaults) {
  ASSERT_EQ(Init(480, 272), 1);
  EXPECT_TRUE(Logged().empty());
  EXPECT_EQ(ops_->GetWidth(m_), 480);
  EXPECT_EQ(ops_->GetHeight(m_), 272);
  // 480 pixels of 3 bytes make 1440, already a multiple of 4, so these rows carry no padding; 1440
  // * 272 gives the 391680 bytes below.
  EXPECT_EQ(ops_->GetStride(m_), 1440);
  EXPECT_EQ(ops_->GetBufferSize(m_), 391680);
  EXPECT_EQ(ops_->GetBitsPerPixel(m_), 24);
  const uint8_t* bits = ops_->GetBuffer(m_);
  ASSERT_NE(bits, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(bits, bits + 391680), std::vector<uint8_t>(391680, 255));
  const BITMAPINFO* info = ops_->GetBitmapInfo(m_);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->bmiHeader.biWidth, 480);
  EXPECT_EQ(info->bmiHeader.biHeight, 272);
  EXPECT_EQ(info->bmiHeader.biBitCount, 24);
  // The target addresses the same memory from the top row down.
  EXPECT_EQ(m_->target->buffer, bits);
  // The positive biHeight means rows are stored bottom up, so the top row is the last one in
  // memory, at 1440 * 271. Each step down the picture then goes back 1440 bytes, hence the
  // negative stride.
  EXPECT_EQ(m_->target->stride, -1440);
  EXPECT_EQ(m_->target->firstRow, bits + 1440 * 271);

  PixovaRect clip{};
  ops_->GetClipRect(m_, &clip);
  EXPECT_EQ(std::vector<int>({clip.left, clip.top, clip.right, clip.bottom}), std::vector<int>({0, 0, 480, 272}));
  // Starts away from zero so that reading 0, 0 proves GetOrigin wrote both fields.
  PixovaPoint origin{5, 5};
  ops_->GetOrigin(m_, &origin);
  EXPECT_EQ(origin.x, 0);
  EXPECT_EQ(origin.y, 0);
  EXPECT_EQ(m_->textSize, 10);
  EXPECT_EQ(m_->textEffect, 3);
  EXPECT_EQ(m_->edgeWeight, 1);
  EXPECT_EQ(m_->bold, 0);
  EXPECT_EQ(m_->textAngle, 0);
  EXPECT_FLOAT_EQ(m_->lineWidth, 1.0f);
  EXPECT_EQ(m_->dashLength, 2);
  EXPECT_EQ(std::vector<int>({m_->hinting, m_->kerning, m_->flipY}), std::vector<int>({0, 1, 1}));
  PixovaColour c{};
  ExpectColour(*ops_->GetColour(m_, &c), 0.5f, 0.5f, 0.5f, 1.0f);
  ExpectColour(m_->textColour, 0, 0, 0, 1);
  ExpectColour(m_->edgeColour, 1, 1, 1, 1);

  // GDI through the module's DC draws into the same bits.
  ASSERT_NE(ops_->GetDeviceContext(m_), nullptr);
  // This is the GDI function, not the module's slot of the same name. At() numbers the bytes as
  // stored, blue first, so RGB(10, 20, 30) reads back as 30, 20, 10.
  SetPixel(ops_->GetDeviceContext(m_), 3, 4, RGB(10, 20, 30));
  EXPECT_EQ(std::vector<int>({At(3, 4, 0), At(3, 4, 1), At(3, 4, 2)}), std::vector<int>({30, 20, 10}));
}

TEST_F(PixovaTest, RowsArePaddedToFourBytes) {
  ASSERT_EQ(Init(250, 10), 1);
  // 250 * 3 = 750 is rounded up to 752, and ten such rows take 7520 bytes. For the one-pixel
  // surface below, 3 bytes become 4.
  EXPECT_EQ(ops_->GetStride(m_), 752);
  EXPECT_EQ(ops_->GetBufferSize(m_), 7520);
  ASSERT_EQ(Init(1, 1), 1);  // a second Init replaces the surface
  EXPECT_EQ(ops_->GetStride(m_), 4);
  EXPECT_EQ(ops_->GetWidth(m_), 1);
}

TEST_F(PixovaTest, MissingFontFailsInitButKeepsTheSurface) {
  // The surface is made before the font is looked up, so a return of 0 does not mean the object is
  // empty: the DC and the size are already in place and Release still has work to do.
  EXPECT_EQ(Init(480, 272, u"\\Data\\font\\none.ttf"), 0);
  ExpectLogged({u"{Pixova}[\\Data\\font\\none.ttf]파일을 찾을 수 없습니다. \n", u"{Pixova}폰트 초기화 실패. \n"});
  EXPECT_EQ(ops_->GetWidth(m_), 480);
  EXPECT_NE(m_->dc, nullptr);
  EXPECT_NE(ops_->Release(m_), 0);
  EXPECT_EQ(m_->dc, nullptr);
  EXPECT_EQ(m_->dib, nullptr);
  EXPECT_EQ(m_->surface, nullptr);
  EXPECT_EQ(m_->target, nullptr);
  ops_->Release(m_);  // a second release frees nothing twice; TearDown destroys the object
}

TEST_F(PixovaTest, UnloadableFontOpensButDoesNotLoad) {
  env_.WriteFile("Data/font/text.ttf", "this is not a font\n");
  // The file exists, and that is enough for Init to return 1; the failed parse shows only in the
  // log. A missing file, by contrast, makes Init return 0.
  EXPECT_EQ(Init(64, 32, u"\\Data\\font\\text.ttf"), 1);
  ExpectLogged({u"{Pixova} Open Font Failed\n"});
  console_.Clear();
  // LoadFont and OpenFont log the same message for this file but differ in their result: LoadFont
  // reports the failure with 0, OpenFont still returns 1.
  EXPECT_EQ(ops_->LoadFont(m_, u"\\Data\\font\\text.ttf", 0), 0);
  EXPECT_EQ(ops_->OpenFont(m_, 0, u"\\Data\\font\\text.ttf"), 1);
  ExpectLogged({u"{Pixova} Open Font Failed\n", u"{Pixova} Open Font Failed\n"});
  console_.Clear();
  EXPECT_EQ(ops_->LoadFont(m_, kFontPath, 0), 1);
  // A null path is reported as "(null)" and refused. The good LoadFont just before adds no
  // message, which is why the list holds a single entry.
  EXPECT_EQ(ops_->LoadFont(m_, nullptr, 0), 0);
  ExpectLogged({u"{Pixova}[(null)]파일을 찾을 수 없습니다. \n"});
}

TEST_F(PixovaTest, LongKoreanFontPathOpensWhole) {
  // Three folders of 30 Hangul syllables: well over 260 bytes in UTF-8.
  std::u16string folder;
  // Each of these syllables is one UTF-16 unit but three bytes in UTF-8, so a folder name is 30
  // units or 90 bytes. The whole module path comes to 105 units and 289 bytes, so only a limit
  // counted in bytes would cut it.
  for (int i = 0; i < 30; ++i) folder += u"가";
  const std::u16string relative = u"Data\\" + folder + u"\\" + folder + u"\\" + folder;
  // The same place spelled for the host: forward slashes below the environment's root, where the
  // module is given backslashes and a path that starts at \Data.
  const std::string native =
      env_.root() + "/Data/" + ceplat::ToUtf8(folder) + "/" + ceplat::ToUtf8(folder) + "/" + ceplat::ToUtf8(folder);
  std::filesystem::create_directories(native);
  std::filesystem::copy_file(TOVIRA_DATA_DIR "/font/Quellant_GTB.ttf", native + "/글꼴.ttf");
  const std::u16string path = u"\\" + relative + u"\\글꼴.ttf";
  // Guards the premise of the test: with shorter names the checks below would pass without
  // reaching the long-path case.
  ASSERT_GT(ceplat::ToUtf8(path).size(), 260u);
  EXPECT_EQ(Init(32, 32, path.c_str()), 1);
  EXPECT_EQ(ops_->LoadFont(m_, path.c_str(), 0), 1);
  EXPECT_TRUE(Logged().empty());
}

TEST_F(PixovaTest, InitRefusesASurfaceThatCannotBeMade) {
  // A width of 0 fails before anything is kept, so there is no DC either, unlike the missing-font
  // case. The object stays usable, and the next Init on it succeeds.
  EXPECT_EQ(Init(0, 10), 0);
  EXPECT_EQ(m_->dc, nullptr);
  EXPECT_EQ(m_->surface, nullptr);
  EXPECT_EQ(Init(10, 10), 1);
  EXPECT_EQ(ops_->GetWidth(m_), 10);
}

TEST_F(PixovaTest, InstancesAreIndependentObjects) {
  // The new object shares the function table but starts without a surface, so it needs its own
  // Init, and it is given back through DestroyInstance.
  PixovaModule* other = ops_->CreateInstance(m_);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, m_);
  EXPECT_EQ(other->ops, ops_);
  EXPECT_EQ(other->dc, nullptr);
  PixovaInitParams params{24, 20, 10, 24, nullptr, kFontPath};
  ASSERT_EQ(ops_->Init(other, &params), 1);
  ASSERT_EQ(Init(30, 10), 1);
  EXPECT_EQ(ops_->GetWidth(other), 20);
  EXPECT_EQ(ops_->GetWidth(m_), 30);
  // Both objects have been through Init, yet this is pen 0 of `other`, since handles count within
  // one object's tables. A handle therefore means something only together with the object that
  // issued it.
  EXPECT_EQ(ops_->CreatePen(other, 1, Colour(0, 0, 0, 1)), 0x0100);
  EXPECT_EQ(ops_->DestroyInstance(m_, other), 1);
  EXPECT_EQ(ops_->DestroyInstance(m_, nullptr), 0);
}

// ---- object tables

TEST_F(PixovaTest, PenTableHandsOutIndicesAndReusesFreedOnes) {
  ASSERT_EQ(Init(16, 16), 1);
  // A handle carries its type in the high byte (1 pen, 2 font, 3 pixel map) and its table index in
  // the low byte. The 64 pens run from 0x0100 to 0x013F, and the next request gets 0xFFFF.
  for (int i = 0; i < 64; ++i) ASSERT_EQ(ops_->CreatePen(m_, 1.0f + i, Colour(0, 0, 0, 1)), 0x0100 + i);
  EXPECT_TRUE(Logged().empty());
  EXPECT_EQ(ops_->CreatePen(m_, 1, Colour(0, 0, 0, 1)), 0xFFFF);
  ExpectLogged({u"{Pixova} Pixova Pen object overflow\n"});
  // The pen table is full, the font table is not.
  EXPECT_EQ(ops_->CreateFont(m_, 10, 0, 0, 0, 0, 0, 0, 0, 0, 100), 0x0200);
  // Index 5 is now the only hole in a full table, so the next pen has to land there and gets the
  // same handle value. An old copy of 0x0105 would then name the new pen.
  EXPECT_EQ(ops_->DeleteObject(m_, 0x0105), 1);
  EXPECT_EQ(ops_->CreatePen(m_, 3, Colour(0, 0, 0, 1)), 0x0105);
  // A second Init releases every object.
  ASSERT_EQ(Init(16, 16), 1);
  EXPECT_EQ(ops_->CreatePen(m_, 1, Colour(0, 0, 0, 1)), 0x0100);
  for (int i = 0; i < 64; ++i) ops_->CreateFont(m_, 10, 0, 0, 0, 0, 0, 0, 0, 0, 100);
  console_.Clear();
  EXPECT_EQ(ops_->CreateFont(m_, 10, 0, 0, 0, 0, 0, 0, 0, 0, 100), 0xFFFF);
  ExpectLogged({u"{Pixova} Pixova Font object overflow\n"});
}

TEST_F(PixovaTest, FontRecordsStoreTheirArgumentsInFieldOrderAndApplyThroughTheSetters) {
  ASSERT_EQ(Init(16, 16), 1);
  // The arguments are not in the order of the list checked below: effect comes before the edge
  // colour, and angle before scale. All ten values differ, so two swapped fields would show.
  const PixovaHandle h = ops_->CreateFont(m_, 12, 9, 8, 0, 7, 0x0000FF, 1, 0x00FF00, 100, 90);
  ASSERT_EQ(h, 0x0200);
  const PixovaFont* f = m_->fonts[0];
  ASSERT_NE(f, nullptr);
  // int64_t gives the signed fields and the packed colours one common element type for the
  // comparison.
  EXPECT_EQ(std::vector<int64_t>({f->size, f->bold, f->edgeWeight, f->flag1, f->flag2, f->textColour, f->edgeColour,
                                  f->scale, f->angle, f->effect}),
            std::vector<int64_t>({12, 9, 8, 0, 7, 0x0000FF, 0x00FF00, 90, 100, 1}));
  EXPECT_TRUE(Logged().empty());  // nothing is tested on creation

  // Selecting passes the stored values through the setters, so the limits apply only now: bold 9
  // and edge weight 8 both become 5, each with its warning, bold first.
  EXPECT_EQ(ops_->SelectObject(m_, h), 1);
  ExpectLogged(
      {u"{Pixova} Warnning! text bold limit : 5 pixel\n", u"{Pixova} Warnning! text edge weight limit : 5 pixel\n"});
  EXPECT_EQ(m_->textSize, 12);
  EXPECT_EQ(m_->bold, 5);
  EXPECT_EQ(m_->edgeWeight, 5);
  EXPECT_EQ(m_->textEffect, 1);
  EXPECT_EQ(m_->textAngle, 280);  // 100 degrees turns by half a turn
  // Packed colours keep red in the lowest byte, so 0x0000FF is pure red; alpha is set to 1.
  ExpectColour(m_->textColour, 1, 0, 0, 1);
  ExpectColour(m_->edgeColour, 0, 1, 0, 1);

  const PixovaHandle pen = ops_->CreatePen(m_, 2.5f, Colour(0.1f, 0.2f, 0.3f, 0.4f));
  EXPECT_EQ(ops_->SelectObject(m_, pen), 1);
  EXPECT_FLOAT_EQ(m_->lineWidth, 2.5f);
  ExpectColour(m_->colour, 0.1f, 0.2f, 0.3f, 0.4f);
  // ApplyPen and ApplyFont take a bare table index, not a handle. -1 and 64 lie just outside the
  // valid range 0 to 63.
  EXPECT_EQ(ops_->ApplyPen(m_, -1), 0);
  EXPECT_EQ(ops_->ApplyPen(m_, 64), 0);
  EXPECT_EQ(ops_->ApplyPen(m_, 1), 0);  // empty entry
  EXPECT_EQ(ops_->ApplyFont(m_, 64), 0);
  EXPECT_EQ(ops_->ApplyFont(m_, 0), 1);
}

TEST_F(PixovaTest, InvalidHandlesAreRefusedWithTheOperationsText) {
  ASSERT_EQ(Init(16, 16), 1);
  const std::string tga = Tga32(3, 2, 0xFF102030);
  const PixovaHandle map = ops_->CreatePixelMapFromTga(m_, reinterpret_cast<const uint8_t*>(tga.data()), 0);
  ASSERT_EQ(map, 0x0300);
  const PixovaHandle pen = ops_->CreatePen(m_, 4, Colour(1, 0, 0, 1));
  ASSERT_EQ(pen, 0x0100);
  console_.Clear();

  // Selecting a pixel map changes nothing.
  const PixovaColour before = m_->colour;
  EXPECT_EQ(ops_->SelectObject(m_, map), 0);
  ExpectLogged({u"{Pixova} Can not select pixel map, use 'DrawPixelmap()' function \n"});
  // The comparison is byte for byte, so the colour must be exactly what it was. The line width
  // also stays at Init's 1, not the 4 of the pen created above, because creating a pen does not
  // select it.
  EXPECT_EQ(std::memcmp(&before, &m_->colour, sizeof before), 0);
  EXPECT_FLOAT_EQ(m_->lineWidth, 1.0f);

  // 0xFFFF, an unknown type, and indices 64-255 of known types.
  for (PixovaHandle h : {PixovaHandle{0xFFFF}, PixovaHandle{0x0400}, PixovaHandle{0x0150}, PixovaHandle{0x0250},
                         PixovaHandle{0x0380}, PixovaHandle{0x0040}}) {
    // 0x0150 splits into pen index 80 and 0x0380 into pixel-map index 128, both past the last
    // entry, 63; 0x0040 has type 0, which no table uses. The log is emptied for each handle
    // because the six messages are compared as one exact list.
    console_.Clear();
    EXPECT_EQ(ops_->SelectObject(m_, h), 0) << h;
    EXPECT_EQ(ops_->DeleteObject(m_, h), 0) << h;
    // Odd starting values show that a refused call leaves both outputs alone.
    int w = -7;
    int ht = -8;
    EXPECT_EQ(ops_->GetPixelMapInfo(m_, h, &w, &ht), 0) << h;
    EXPECT_EQ(w, -7);
    EXPECT_EQ(ht, -8);
    EXPECT_EQ(ops_->DrawPixelmap(m_, 0, 0, h), 0);
    EXPECT_EQ(ops_->DrawPixelmapList(m_, 0, 0, h, 0, 1, 0), 0);
    // Its refusal is visible only in the log, where it uses the same text as DrawPixelmap.
    ops_->DrawPixelmapTransformed(m_, h, 0, 1);
    ExpectLogged(
        {u"{Pixova} Invalidate object.(SelectPixovaObject)\n", u"{Pixova} Invalidate object.(DeletePixovaObject)\n",
         u"{Pixova} Invalidate object.(GetPixovaPixelMapInfo)\n", u"{Pixova} Invalidate object.(DrawPixelmap)\n",
         u"{Pixova} Invalidate object.(DrawPixelmap List)\n", u"{Pixova} Invalidate object.(DrawPixelmap)\n"});
  }
  // A live pen is no pixel map, nor is an empty pixel-map entry.
  console_.Clear();
  int w = -7;
  int ht = -8;
  // The pen exists, so this fails on the type alone, while 0x0301 has the right type but an empty
  // entry. Both are logged, and neither writes the sizes.
  EXPECT_EQ(ops_->GetPixelMapInfo(m_, pen, &w, &ht), 0);
  EXPECT_EQ(ops_->GetPixelMapInfo(m_, 0x0301, &w, &ht), 0);
  EXPECT_EQ(w, -7);
  EXPECT_EQ(ht, -8);
  ExpectLogged({u"{Pixova} Invalidate object.(GetPixovaPixelMapInfo)\n",
                u"{Pixova} Invalidate object.(GetPixovaPixelMapInfo)\n"});
  EXPECT_EQ(ops_->GetPixelMapInfo(m_, map, &w, &ht), 1);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(ht, 2);

  // Deleting twice: the second time is silent.
  console_.Clear();
  // An index in range whose entry is empty gives 0 without a message from DeleteObject and
  // SelectObject. Handles that match no table entry at all are logged, as the loop above shows.
  EXPECT_EQ(ops_->DeleteObject(m_, pen), 1);
  EXPECT_EQ(ops_->DeleteObject(m_, pen), 0);
  EXPECT_EQ(ops_->SelectObject(m_, pen), 0);
  EXPECT_EQ(ops_->DeleteObject(m_, map), 1);
  EXPECT_EQ(ops_->DeleteObject(m_, map), 0);
  EXPECT_TRUE(Logged().empty());
}

// ---- drawing state

TEST_F(PixovaTest, TextAngleIsNormalisedSoTextNeverStandsUpsideDown) {
  ASSERT_EQ(Init(16, 16), 1);
  // A negative angle gains 360 once and no more, so -400 stays at -40. A result strictly between
  // 90 and 270 then gains 180 and is not reduced again: 269 is stored as 449, and -180 becomes 180
  // and then 360. Code that reads textAngle must accept values outside 0 to 359.
  const std::vector<std::pair<int, int>> table = {{0, 0},     {90, 90},    {91, 271},  {180, 360},
                                                  {269, 449}, {270, 270},  {-30, 330}, {-90, 270},
                                                  {720, 0},   {-400, -40}, {359, 359}, {-180, 360}};
  for (auto [in, out] : table) {
    ops_->SetTextAngle(m_, in);
    EXPECT_EQ(m_->textAngle, out) << in;
  }
}

TEST_F(PixovaTest, BoldAndEdgeWeightAreLimitedToFive) {
  ASSERT_EQ(Init(16, 16), 1);
  struct Case {
    int in;
    int stored;
    bool warned;
  };
  // 5 is the highest value taken without a warning. There is no lower limit: -1 is stored as given
  // and nothing is logged.
  for (const Case& c : std::vector<Case>{{5, 5, false}, {6, 5, true}, {-1, -1, false}, {100, 5, true}, {0, 0, false}}) {
    console_.Clear();
    ops_->SetTextBold(m_, c.in);
    ops_->SetTextEdgeWeight(m_, c.in);
    EXPECT_EQ(m_->bold, c.stored) << c.in;
    EXPECT_EQ(m_->edgeWeight, c.stored) << c.in;
    if (c.warned) {
      ExpectLogged({u"{Pixova} Warnning! text bold limit : 5 pixel\n",
                    u"{Pixova} Warnning! text edge weight limit : 5 pixel\n"});
    } else {
      EXPECT_TRUE(Logged().empty()) << c.in;
    }
  }
}

TEST_F(PixovaTest, ColoursSettersAndTextReset) {
  ASSERT_EQ(Init(16, 16), 1);
  ops_->SetTextColourRgb(m_, 0x0000FF);
  ExpectColour(m_->textColour, 1, 0, 0, 1);
  // From the low byte up: red 0x20, green 0x40, blue 0x80.
  ops_->SetEdgeColourRgb(m_, 0x804020);
  ExpectColour(m_->edgeColour, 0x20 / 255.0f, 0x40 / 255.0f, 0x80 / 255.0f, 1);
  ops_->SetColour(m_, Colour(0.2f, 0.4f, 0.6f, 1.0f));
  // Replaces the alpha only; the three colour components set just before must survive.
  ops_->SetAlpha(m_, 0.3f);
  PixovaColour c{};
  ExpectColour(*ops_->GetColour(m_, &c), 0.2f, 0.4f, 0.6f, 0.3f);
  ops_->SetColourComponents(m_, 0.1f, 0.2f, 0.3f, 0.4f);
  ExpectColour(m_->colour, 0.1f, 0.2f, 0.3f, 0.4f);
  ops_->SetTextColour(m_, Colour(0.5f, 0.5f, 0.5f, 0.5f));
  ops_->SetEdgeColour(m_, Colour(0.25f, 0.25f, 0.25f, 0.25f));
  ExpectColour(m_->textColour, 0.5f, 0.5f, 0.5f, 0.5f);
  ExpectColour(m_->edgeColour, 0.25f, 0.25f, 0.25f, 0.25f);
  ops_->SetLineWidth(m_, 3.5f);
  ops_->SetDashLength(m_, 7);
  ops_->SetStrokeOption(m_, 9);
  EXPECT_FLOAT_EQ(m_->lineWidth, 3.5f);
  EXPECT_EQ(m_->dashLength, 7);
  // These three setters return the value they were given, not the previous one.
  EXPECT_EQ(ops_->SetTextFlag1(m_, 42), 42);
  EXPECT_EQ(ops_->SetTextFlag2(m_, -3), -3);
  EXPECT_EQ(ops_->SetTextScale(m_, 150), 150);

  ops_->SetTextSize(m_, 22);
  ops_->SetTextBold(m_, 3);
  ops_->SetTextEffect(m_, 2);
  ops_->SetTextAngle(m_, 45);
  // The reset values are not Init's defaults: size goes to 14 where Init sets 10, and effect and
  // edge weight go to 0 where Init sets 3 and 1. Black text with a white edge is the same in both.
  ops_->ResetTextAttributes(m_);
  EXPECT_EQ(std::vector<int>({m_->textSize, m_->bold, m_->textEffect, m_->edgeWeight, m_->textAngle}),
            std::vector<int>({14, 0, 0, 0, 0}));
  ExpectColour(m_->textColour, 0, 0, 0, 1);
  ExpectColour(m_->edgeColour, 1, 1, 1, 1);
}

TEST_F(PixovaTest, ClipAndOrigin) {
  ASSERT_EQ(Init(100, 50), 1);
  PixovaRect old{1, 1, 1, 1};
  // The previous clip goes into `old`, and the call returns that same pointer. The new box has its
  // left edge, 10, beyond its right edge, 5, and is stored that way, so users of the clip must
  // cope with an inverted box.
  EXPECT_EQ(ops_->SetClipBox(m_, &old, 10, 20, 5, 40), &old);  // not normalised
  EXPECT_EQ(std::vector<int>({old.left, old.top, old.right, old.bottom}), std::vector<int>({0, 0, 100, 50}));
  PixovaRect now{};
  ops_->GetClipRect(m_, &now);
  EXPECT_EQ(std::vector<int>({now.left, now.top, now.right, now.bottom}), std::vector<int>({10, 20, 5, 40}));
  ops_->SetClipRect(m_, &old, PixovaRect{1, 2, 3, 4});
  EXPECT_EQ(std::vector<int>({old.left, old.top, old.right, old.bottom}), std::vector<int>({10, 20, 5, 40}));
  ops_->SetOrigin(m_, -3, 7);
  PixovaPoint o{};
  ops_->GetOrigin(m_, &o);
  EXPECT_EQ(o.x, -3);
  EXPECT_EQ(o.y, 7);
}

// ---- surface

TEST_F(PixovaTest, CopyToSurfaceAndLoadSurfaceMoveWholeFrames) {
  ASSERT_EQ(Init(5, 3), 1);  // stride 16, 48 bytes
  const int size = ops_->GetBufferSize(m_);
  ASSERT_EQ(size, 48);
  std::vector<uint8_t> frame(size + 8);
  // Stepping by 7 gives a different byte at each of the 56 positions, even after wrapping at 256,
  // so a shifted or swapped row cannot pass unnoticed.
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7 + 1);
  EXPECT_EQ(ops_->CopyToSurface(m_, frame.data(), size + 8), 1);  // clamped to the surface
  // The first three bytes are the bottom-left pixel, blue first.
  EXPECT_EQ(std::vector<int>({At(0, 2, 0), At(0, 2, 1), At(0, 2, 2)}),
            std::vector<int>({frame[0], frame[1], frame[2]}));

  // Set so that the next call has something to change: LoadSurface puts the origin back to 0, 0
  // but leaves the reported clip as it is.
  ops_->SetOrigin(m_, 4, 4);
  PixovaRect old;
  ops_->SetClipBox(m_, &old, 1, 1, 2, 2);
  std::vector<uint8_t> out(size + 8, 0xAB);
  // The copy goes from the surface into the caller's buffer. The size is again cut from 56 to 48,
  // and the eight 0xAB bytes at the end prove nothing is written beyond that.
  ops_->LoadSurface(m_, out.data(), size + 8);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + size),
            std::vector<uint8_t>(frame.begin(), frame.begin() + size));
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + size, out.end()), std::vector<uint8_t>(8, 0xAB));
  PixovaPoint o{};
  ops_->GetOrigin(m_, &o);
  EXPECT_EQ(o.x, 0);
  EXPECT_EQ(o.y, 0);
  PixovaRect clip{};
  ops_->GetClipRect(m_, &clip);
  EXPECT_EQ(std::vector<int>({clip.left, clip.top, clip.right, clip.bottom}), std::vector<int>({1, 1, 2, 2}));

  // Nothing moves for n <= 0.
  std::vector<uint8_t> untouched(size, 0x11);
  // A count of zero or less is not an error here: CopyToSurface still returns 1.
  EXPECT_EQ(ops_->CopyToSurface(m_, untouched.data(), 0), 1);
  EXPECT_EQ(ops_->CopyToSurface(m_, untouched.data(), -5), 1);
  ops_->LoadSurface(m_, untouched.data(), -1);
  EXPECT_EQ(untouched, std::vector<uint8_t>(size, 0x11));
  ops_->LoadSurface(m_, out.data(), 3);
  EXPECT_EQ(out[0], frame[0]);
}

TEST_F(PixovaTest, ClearRectWhitensOnlyTheInsideOfTheSurface) {
  ASSERT_EQ(Init(6, 4), 1);
  std::vector<uint8_t> black(ops_->GetBufferSize(m_), 0);
  ops_->CopyToSurface(m_, black.data(), static_cast<int>(black.size()));
  ops_->SetOrigin(m_, 1, 0);
  // The four numbers are edges, not a size, and right and bottom are exclusive. The origin moves
  // the right edge from 2 to 3, which gives columns 0 to 2; the left and top edges fall outside
  // and are cut at 0.
  ops_->ClearRect(m_, -6, -5, 2, 2);  // surface columns 0..2, rows 0..1
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) EXPECT_EQ(At(x, y, 1), (x < 3 && y < 2) ? 255 : 0) << x << "," << y;
  }
  // Ignores the origin and whitens whole rows: each has 18 pixel bytes and 2 of padding, and the
  // comparison expects 255 in the padding too.
  ops_->ClearSurface(m_);
  const uint8_t* bits = ops_->GetBuffer(m_);
  EXPECT_EQ(std::vector<uint8_t>(bits, bits + black.size()), std::vector<uint8_t>(black.size(), 255));
}

class SurfaceBlits : public PixovaTest {
 protected:
  // A 24-bit DIB section selected into its own DC; pixels by (x, y) from the top.
  struct Dib {
    // Stays null when the bitmap was made without selecting it; TearDown tests this before it
    // touches the DC.
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    uint8_t* bits = nullptr;
    int width = 0;
    int height = 0;
    // Turns a row counted from the top into the bottom-up order of the bitmap. In a 2 x 2 bitmap
    // the stride is 8, so (0, 1) is at byte 0 and (1, 0) at byte 8 + 3 = 11.
    void Set(int x, int y, COLORREF c) {
      const int stride = (width * 3 + 3) & ~3;
      uint8_t* p = bits + (height - 1 - y) * stride + x * 3;
      p[0] = GetBValue(c);
      p[1] = GetGValue(c);
      p[2] = GetRValue(c);
    }
  };
  // Pass select = false when the bitmap handle itself goes to the module, since GDI lets a bitmap
  // be selected into only one DC at a time. The returned Dib is a copy whose handles belong to
  // `dibs_` and stay valid until TearDown.
  Dib MakeDib(int width, int height, COLORREF fill, bool select = true) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // Must stay positive: Set() relies on rows being stored bottom up.
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    Dib d;
    void* bits = nullptr;
    d.bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    d.bits = static_cast<uint8_t*>(bits);
    d.width = width;
    d.height = height;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) d.Set(x, y, fill);
    }
    if (select) {
      d.dc = CreateCompatibleDC(nullptr);
      d.old = ::SelectObject(d.dc, d.bitmap);
    }
    dibs_.push_back(d);
    return d;
  }
  // The order matters: the DC gets its old bitmap back before it is deleted, and the DIB is
  // deleted last, because GDI does not delete a bitmap that is still selected into a DC.
  void TearDown() override {
    for (Dib& d : dibs_) {
      if (d.dc) {
        ::SelectObject(d.dc, d.old);
        DeleteDC(d.dc);
      }
      ::DeleteObject(d.bitmap);
    }
    PixovaTest::TearDown();
  }
  // Puts the stored blue, green, red bytes into COLORREF order, so surface pixels compare directly
  // with the constants below and with GetPixel.
  COLORREF Surface(int x, int y) const { return RGB(At(x, y, 2), At(x, y, 1), At(x, y, 0)); }

  std::vector<Dib> dibs_;
};

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);

TEST_F(SurfaceBlits, BitBltToSubtractsTheOriginFromTheSourcePoint) {
  ASSERT_EQ(Init(40, 40), 1);
  SetPixel(ops_->GetDeviceContext(m_), 0, 0, kRed);
  Dib target = MakeDib(2, 2, kBlue);
  ops_->SetOrigin(m_, 10, 20);
  // Source point (10, 20) minus the origin (10, 20) is surface pixel (0, 0), the red one. Only one
  // pixel is copied, so (1, 1) of the target keeps its blue.
  EXPECT_EQ(ops_->BitBltTo(m_, target.dc, 0, 0, 1, 1, 10, 20, SRCCOPY), 1);
  EXPECT_EQ(GetPixel(target.dc, 0, 0), kRed);
  EXPECT_EQ(GetPixel(target.dc, 1, 1), kBlue);
  EXPECT_EQ(ops_->BitBltTo(m_, target.dc, 0, 0, 1, 1, 10, 20, 0x12345), 0);  // GDI refuses the ROP
}

TEST_F(SurfaceBlits, BlitsIntoTheSurfaceAddTheOrigin) {
  ASSERT_EQ(Init(20, 10), 1);
  Dib source = MakeDib(2, 1, kRed);
  source.Set(1, 0, kBlue);
  ops_->SetOrigin(m_, 3, 2);
  EXPECT_EQ(ops_->BitBltFrom(m_, 0, 0, 2, 1, source.dc, 0, 0, SRCCOPY), 1);
  EXPECT_EQ(Surface(3, 2), kRed);
  EXPECT_EQ(Surface(4, 2), kBlue);
  EXPECT_EQ(Surface(2, 2), kWhite);
  // A negative width mirrors: x + w .. with -w draws into x .. x + w - 1.
  EXPECT_EQ(ops_->StretchBltFrom(m_, 4, 4, -4, 1, source.dc, 0, 0, 2, 1, SRCCOPY), 1);
  EXPECT_EQ(std::vector<COLORREF>({Surface(3, 6), Surface(4, 6), Surface(5, 6), Surface(6, 6)}),
            std::vector<COLORREF>({kBlue, kBlue, kRed, kRed}));
}

TEST_F(SurfaceBlits, TransparentBltSkipsTheKeyFromADcAndFromABitmap) {
  ASSERT_EQ(Init(20, 20), 1);
  Dib fromDc = MakeDib(2, 2, kRed);
  fromDc.Set(1, 0, kGreen);
  Dib fromBitmap = MakeDib(2, 2, kBlue, false);
  fromBitmap.Set(0, 1, kGreen);
  EXPECT_EQ(ops_->TransparentBlt(m_, 0, 0, 4, 4, fromDc.dc, 0, 0, 2, 2, kGreen), 1);
  ops_->SetOrigin(m_, 10, 10);
  // The same source argument takes a bitmap handle here and a DC handle above.
  EXPECT_EQ(ops_->TransparentBlt(m_, 0, 0, 4, 4, fromBitmap.bitmap, 0, 0, 2, 2, kGreen), 1);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      // Each source pixel covers 2 x 2 on the surface. The key at (1, 0) of the first source
      // leaves columns 2 and 3 of rows 0 and 1 white; the key at (0, 1) of the second leaves
      // columns 0 and 1 of rows 2 and 3.
      EXPECT_EQ(Surface(x, y), (x >= 2 && y < 2) ? kWhite : kRed) << x << "," << y;
      EXPECT_EQ(Surface(10 + x, 10 + y), (x < 2 && y >= 2) ? kWhite : kBlue) << x << "," << y;
    }
  }
}

TEST_F(SurfaceBlits, StretchDIBitsCountsTheSourceRowFromTheTop) {
  ASSERT_EQ(Init(10, 10), 1);
  // 1 x 4 bottom-up source: rows from the top red, green, blue, white.
  const COLORREF rows[4] = {kRed, kGreen, kBlue, kWhite};
  std::vector<uint8_t> bits(4 * 4, 0);
  for (int top = 0; top < 4; ++top) {
    // A row is one pixel, 3 bytes padded to 4. The top row goes last, at byte 12, and the bottom
    // row at byte 0.
    uint8_t* p = &bits[(3 - top) * 4];
    p[0] = GetBValue(rows[top]);
    p[1] = GetGValue(rows[top]);
    p[2] = GetRValue(rows[top]);
  }
  BITMAPINFOHEADER header{};
  header.biSize = 40;
  header.biWidth = 1;
  header.biHeight = 4;
  // Row 1 from the top is green; counted from the bottom it would be blue, so the colour tells
  // which way the call counts. The depth is passed as the separate 24, as the header leaves
  // biBitCount at 0.
  EXPECT_EQ(ops_->StretchDIBitsFrom(m_, bits.data(), 24, &header, 2, 3, 1, 1, 0, 1, 1, 1), 1);
  EXPECT_EQ(Surface(2, 3), kGreen);
  // The result is the number of rows copied, so success is not always 1.
  EXPECT_EQ(ops_->StretchDIBitsFrom(m_, bits.data(), 24, &header, 2, 4, 1, 2, 0, 2, 1, 2), 2);
  EXPECT_EQ(Surface(2, 4), kBlue);
  EXPECT_EQ(Surface(2, 5), kWhite);
}

TEST_F(SurfaceBlits, DisplaySurfaceAndSwapSurfaceSize) {
  ASSERT_EQ(Init(480, 272), 1);
  SetPixel(ops_->GetDeviceContext(m_), 5, 6, kRed);
  Dib screen = MakeDib(480, 272, kBlue);
  ops_->DisplaySurface(m_, screen.dc);
  EXPECT_EQ(GetPixel(screen.dc, 5, 6), kRed);
  EXPECT_EQ(GetPixel(screen.dc, 479, 271), kWhite);

  // With 0 nothing happens: the size and the pixels stay and the result is 0.
  EXPECT_EQ(ops_->SwapSurfaceSize(m_, 0), 0);
  EXPECT_EQ(ops_->GetWidth(m_), 480);
  EXPECT_EQ(Surface(5, 6), kRed);
  ops_->SetOrigin(m_, 2, 3);
  // With 1 the width and height trade places. The new stride is 272 * 3 = 816, and the old picture
  // is not carried over: the red pixel is gone and every byte is white.
  EXPECT_EQ(ops_->SwapSurfaceSize(m_, 1), 1);
  EXPECT_EQ(ops_->GetWidth(m_), 272);
  EXPECT_EQ(ops_->GetHeight(m_), 480);
  EXPECT_EQ(ops_->GetStride(m_), 816);
  const uint8_t* bits = ops_->GetBuffer(m_);
  EXPECT_EQ(std::vector<uint8_t>(bits, bits + ops_->GetBufferSize(m_)),
            std::vector<uint8_t>(ops_->GetBufferSize(m_), 255));
  PixovaPoint o{};
  ops_->GetOrigin(m_, &o);
  EXPECT_EQ(o.x, 2);  // left as it was
  // The last pixel of the new size, reachable only if the DC now draws into the new bitmap.
  SetPixel(ops_->GetDeviceContext(m_), 271, 479, kBlue);
  EXPECT_EQ(Surface(271, 479), kBlue);
}

TEST_F(SurfaceBlits, SetTargetPixelMapHandsBackThePreviousTarget) {
  ASSERT_EQ(Init(8, 4), 1);
  // Must come from new, because the module takes ownership. It is passed in blank, and the call
  // fills in the surface's address, stride and size.
  auto* mine = new PixovaTarget{};
  PixovaTarget* previous = ops_->SetTargetPixelMap(m_, mine);
  ASSERT_NE(previous, nullptr);
  EXPECT_EQ(m_->target, mine);
  EXPECT_EQ(mine->buffer, previous->buffer);
  EXPECT_EQ(mine->firstRow, previous->firstRow);
  EXPECT_EQ(mine->stride, -24);
  EXPECT_EQ(mine->width, 8u);
  EXPECT_EQ(mine->height, 4u);
  // The previous target belongs to the caller once it is handed back, so it is freed here, after
  // the last comparison that reads it.
  delete previous;
  EXPECT_EQ(ops_->SetTargetPixelMap(m_, nullptr), nullptr);
  EXPECT_EQ(m_->target, mine);  // the module frees it on release
}

}  // namespace
