// The theme style file loader over files made by the theme writer: every limit with
// its message and its abandon rule, damaged and cut files, and the writer's CLI.
#include <cstdlib>
#include <fstream>

#include "tests/display/ThemeFixture.h"

namespace {

using themefix::ExpectColour;
using themefix::SmallTheme;
using themewriter::Block;
using themewriter::ClassRecord;
using themewriter::Theme;

// Every test writes a theme to a file, loads it through LoadLogged and then checks two things: the
// log lines that call returned and the contents of style_. One test can load several times,
// because each load replaces what the previous one left in style_.
class ThemeLoad : public themefix::ThemeTest {
 protected:
  // Reads slot 0 for 7 tables, 12 levels and 8 classes, 672 reads in all. Entry must therefore
  // answer 0 for levels at or past a levelCount of 0. Classes from 8 up are not probed.
  void ExpectEmpty() {
    EXPECT_EQ(style_->levelCount(), 0);
    EXPECT_EQ(style_->penCount(), 0);
    EXPECT_EQ(style_->brushCount(), 0);
    EXPECT_EQ(style_->fontCount(), 0);
    EXPECT_EQ(style_->pens(), nullptr);
    for (int table = 0; table < 7; ++table)
      for (int level = 0; level < 12; ++level)
        for (int cls = 0; cls < 8; ++cls) EXPECT_EQ(style_->Entry(table, level, cls, 0), 0);
  }
};

TEST_F(ThemeLoad, ValidFileLoadsEveryPart) {
  const auto logs = LoadLogged(PutTheme(SmallTheme()));
  EXPECT_TRUE(Has(logs, u"{Disp} ThemeFile version ver.1 \n")) << Join(logs);
  EXPECT_TRUE(Has(logs, u"{DISP} ThemeFile successfully loaded\n")) << Join(logs);
  EXPECT_EQ(style_->levelCount(), 12);
  EXPECT_EQ(style_->penCount(), 3);
  EXPECT_EQ(style_->brushCount(), 2);
  EXPECT_EQ(style_->fontCount(), 2);
  // Pen 1: 0x0000FF (red in the low byte), width 9; pen 2's style 2 is stored as 1.
  ExpectColour(style_->pens()[0].colour, 1, 0, 0, 1);
  ExpectColour(style_->pens()[0].baseColour, 1, 0, 0, 1);
  EXPECT_EQ(style_->pens()[0].width, 9);
  EXPECT_EQ(style_->pens()[1].style, 1);
  EXPECT_EQ(style_->brushes()[1].style, 0);
  // Colours are compared as floats from 0 to 1, red first, so the byte 0x99 (153) becomes 0.6.
  ExpectColour(style_->brushes()[1].colour, 0x99 / 255.f, 0x66 / 255.f, 0x33 / 255.f, 1);
  const ThemeFont& f = style_->fonts()[0];
  EXPECT_EQ(f.size, 14);
  EXPECT_EQ(f.bold, 2);
  EXPECT_EQ(f.flag1, 1);
  EXPECT_EQ(f.edgeWeight, 3);
  EXPECT_EQ(f.present, 1);
  EXPECT_EQ(f.edgeColour, 0xFFFFFFu);
  // Entries on the first and the last level (the single block repeats).
  for (int level : {0, 11}) {
    // The arguments of Entry are table, level, class number and slot within the record. The class
    // number is the one stored in the record, not the record's position in its block.
    EXPECT_EQ(style_->Entry(0, level, 3, 0), 2);
    EXPECT_EQ(style_->Entry(0, level, 3, 2), 2);
    EXPECT_EQ(style_->Entry(1, level, 5, 1), 3);
    EXPECT_EQ(style_->Entry(2, level, 7, 0), 3);
    EXPECT_EQ(style_->Entry(4, level, 3, 0), 2);
    EXPECT_EQ(style_->Entry(5, level, 8, 0), 2);
    EXPECT_EQ(style_->Entry(6, level, 4, 2), 2);
  }
}

// Each limit once at its value and once just past it.
struct LimitCase {
  const char* what;
  // A plain function pointer is enough because none of the lambdas captures anything; each one
  // changes only the theme it is handed.
  void (*edit)(Theme&);
  bool accepted;
  const char16_t* message;  // the error line when refused
};

// The edits start from SmallTheme with its 3 pens, 2 brushes and 2 fonts, which is why the palette
// messages show those counts for the parts a case leaves alone.
const LimitCase kLimits[] = {
    {"1024 pens",
     [](Theme& t) {
       t.pens.assign(1024, {0x000000FF, 3, 0});
     },
     true, nullptr},
    {"1025 pens",
     [](Theme& t) {
       t.pens.assign(1025, {0x000000FF, 3, 0});
     },
     false, u"{Disp} Error: Theme Palette(pen=1025 brush=2 font=2)\n"},
    {"1025 fonts", [](Theme& t) { t.fonts.assign(1025, {}); }, false,
     u"{Disp} Error: Theme Palette(pen=3 brush=2 font=1025)\n"},
    {"12 levels", [](Theme& t) { t.levelCount = 12; }, true, nullptr},
    {"13 levels", [](Theme& t) { t.levelCount = 13; }, false, u"{Disp} Error: Theme Level(13)\n"},
    {"description 255", [](Theme& t) { t.description.assign(255, 'x'); }, true, nullptr},
    {"description 256", [](Theme& t) { t.description.assign(256, 'x'); }, false,
     u"{Disp} Error: Theme desc size 256\n"},
    {"road block of 8",
     [](Theme& t) {
       Block b;
       // Classes 0 to 7 give one record for each class a road block can hold, so both the count
       // and the class numbers sit at their limit.
       for (uint16_t c = 0; c < 8; ++c) b.records.push_back({c, {1, 1, 1}, ""});
       // The position in the list is the level, so the two empty blocks in front put the full one
       // at level 2.
       t.sections[themewriter::kRoad] = {Block{}, Block{}, b, Block{}};
     },
     true, nullptr},
    {"road block of 9",
     [](Theme& t) {
       Block b;
       // The ninth record also carries class 8, which is out of range, but the expected message
       // names the block's count of 9 and its level instead of a single record.
       for (uint16_t c = 0; c < 9; ++c) b.records.push_back({c, {1, 1, 1}, ""});
       t.sections[themewriter::kRoad] = {Block{}, Block{}, b, Block{}};
     },
     false, u"{Disp} Error: Theme RoadClass 9 at Level 2\n"},
    {"background class 127",
     [](Theme& t) {
       t.sections[themewriter::kBackground] = {Block{{{3, {1, 1, 1}, ""}, {127, {1, 1, 1}, ""}}}};
     },
     true, nullptr},
    {"background class 128",
     [](Theme& t) {
       // In the message, cls is the record's position in the block, clsnum its class number and
       // bgclscnt the number of records. The good record in front makes the position 1, so it
       // can't be confused with the level, 0.
       t.sections[themewriter::kBackground] = {Block{{{3, {1, 1, 1}, ""}, {128, {1, 1, 1}, ""}}}};
     },
     false, u"{Disp} Error: Theme BgClass cls=1 clsnum=128 bgclscnt=2 level=0\n"},
    {"route class 8",
     [](Theme& t) {
       t.sections[themewriter::kRoute] = {Block{{{8, {1, 1}, ""}}}};
     },
     false, u"{Disp} Error: Theme RouteClass cls=0 clsnum=8 routeclscnt=1 level=0\n"},
    {"route description 256",
     [](Theme& t) {
       ClassRecord r{2, {1, 1}, ""};
       // The length is set on its own while the text stays empty, so the refusal has to come from
       // the stored length.
       r.descLength = 256;
       // The bad record is the second one of the second block, hence level=1 and cls=1 in the
       // message.
       t.sections[themewriter::kRoute] = {Block{}, Block{{{0, {1, 1}, ""}, r}}};
     },
     false, u"{Disp} Error: Theme RouteDesc size=256 level=1 cls=1 clsnum=2\n"},
    {"traffic block of 5",
     [](Theme& t) {
       Block b;
       // Class 0 is repeated on purpose: every class number is valid, so only the count of 5 can
       // cause the refusal.
       for (uint16_t c = 0; c < 5; ++c) b.records.push_back({0, {1, 1}, ""});
       t.sections[themewriter::kTraffic] = {b};
     },
     false, u"{Disp} Error: Theme TraClass 5 at Level 0\n"},
    {"font description 256",
     [](Theme& t) {
       ClassRecord r{2, {1}, ""};
       r.descLength = 256;
       t.sections[themewriter::kFont] = {Block{{r}}};
     },
     false, u"{Disp} Error: Theme FontDesc size 256 at 0,0\n"},
    {"canvas block of 33",
     [](Theme& t) {
       Block b;
       // As with traffic, all 33 records use class 0, which leaves the count as the only thing to
       // refuse.
       for (uint16_t c = 0; c < 33; ++c) b.records.push_back({0, {1}, ""});
       t.sections[themewriter::kCanvas] = {b};
     },
     false, u"{Disp} Error: Theme CanvasClass 33 at Level 0\n"},
    {"building class 64",
     [](Theme& t) {
       // A building class number past 63 abandons the whole file, while too many building records
       // in a block do not; BuildingCountPastTheLimitKeepsWhatCameBefore covers that other
       // outcome.
       t.sections[themewriter::kBuilding] = {Block{{{64, {1, 1, 1}, ""}}}};
     },
     false, u"{Disp} Error: Theme BldgClass cls=0 clsnum=64 bldgclscnt=1 level=0\n"},
};

TEST_F(ThemeLoad, LimitsAcceptTheirValueAndAbandonPastIt) {
  for (const LimitCase& c : kLimits) {
    SCOPED_TRACE(c.what);
    // A fresh theme for each case keeps one edit from leaking into the next.
    Theme t = SmallTheme();
    // Without this the writer would refuse the themes that break a limit, and the loader would
    // never see them.
    t.unchecked = true;
    c.edit(t);
    const auto logs = LoadLogged(PutTheme(t));
    if (c.accepted) {
      EXPECT_TRUE(Has(logs, u"{DISP} ThemeFile successfully loaded\n")) << Join(logs);
      EXPECT_EQ(style_->levelCount(), t.levelCount);
      EXPECT_EQ(style_->penCount(), t.pens.size());
    } else {
      // The message, then the load without a file: five header reads and the
      // description length fail, and the empty style is reported as loaded.
      ASSERT_TRUE(Has(logs, c.message)) << Join(logs);
      size_t ioErrors = 0;
      // The comparison is against the whole line, so other warnings don't add to the count.
      for (const auto& l : logs) ioErrors += l == u"{DISP} Warning: ThemeFile I/O Error\n";
      EXPECT_EQ(ioErrors, 6u) << Join(logs);
      EXPECT_EQ(logs.back(), u"{DISP} ThemeFile successfully loaded\n");
      ExpectEmpty();
    }
  }
}

// This limit stops the load but does not empty the style: sections and levels stored before the
// bad block stay, and the success line is missing.
TEST_F(ThemeLoad, BuildingCountPastTheLimitKeepsWhatCameBefore) {
  Theme t = SmallTheme();
  t.unchecked = true;
  Block big;
  // The modulo keeps class numbers within 0 to 63. The 65th record (c = 64) wraps to class 0, so
  // only the count is past its limit.
  for (uint16_t c = 0; c < 65; ++c) big.records.push_back({static_cast<uint16_t>(c % 64), {1, 1, 1}, ""});
  Block first{{{9, {2, 2, 2}, ""}}};
  // Two good blocks fill levels 0 and 1, and the oversized one sits at level 2.
  t.sections[themewriter::kBuilding] = {first, first, big};
  const auto logs = LoadLogged(PutTheme(t));
  EXPECT_TRUE(Has(logs, u"{Disp} Error: Theme BldgClass 65 at Level 2\n")) << Join(logs);
  EXPECT_FALSE(Has(logs, u"{DISP} ThemeFile successfully loaded\n")) << Join(logs);
  EXPECT_EQ(style_->penCount(), 3);
  EXPECT_EQ(style_->levelCount(), 12);
  EXPECT_EQ(style_->Entry(0, 11, 3, 0), 2);  // road, last level
  EXPECT_EQ(style_->Entry(5, 11, 8, 0), 2);  // canvas, last level
  EXPECT_EQ(style_->Entry(6, 0, 9, 0), 2);   // building levels before the bad block
  EXPECT_EQ(style_->Entry(6, 1, 9, 2), 2);
  // The refused block holds class 0 with entries of 1, so a 0 here shows that none of that record
  // was stored.
  EXPECT_EQ(style_->Entry(6, 2, 0, 0), 0);
}

TEST_F(ThemeLoad, ExtraBytesLoadEverythingAndWarn) {
  Theme t = SmallTheme();
  std::string exact, error;
  // The theme is built once before the extra bytes are added, to learn the exact size. The warning
  // must name that size first and the real file size, 4 larger, second.
  ASSERT_TRUE(themewriter::Build(t, &exact, &error)) << error;
  t.unchecked = true;
  t.extra = std::string(4, '\x7F');
  const auto logs = LoadLogged(PutTheme(t));
  const std::u16string expected = u"{DISP} Warning: abnormal ThemeFile(" +
                                  ceplat::FromUtf8(std::to_string(exact.size())) + u"," +
                                  ceplat::FromUtf8(std::to_string(exact.size() + 4)) + u")\n";
  EXPECT_TRUE(Has(logs, expected)) << Join(logs);
  // The last level of the last table checked is complete, so the surplus bytes cost no data.
  EXPECT_EQ(style_->Entry(6, 11, 4, 2), 2);
}

// These class numbers are just past their tables, yet only the record is dropped and the load goes
// on. This differs from background, route and building classes, which abandon the file.
TEST_F(ThemeLoad, RecordsWhoseClassDoesNotFitAreSkippedAndLogged) {
  Theme t = SmallTheme();
  t.unchecked = true;
  // The skipped record has a description. The loader must still read past that byte, or the class
  // 2 record behind it would be read from the wrong place.
  t.sections[themewriter::kRoad] = {Block{{{8, {3, 3, 3}, "x"}, {2, {3, 3, 3}, ""}}}};
  t.sections[themewriter::kTraffic] = {Block{{{4, {1, 1}, ""}, {3, {2, 2}, ""}}}};
  t.sections[themewriter::kFont] = {Block{{{20, {1}, ""}}}};
  t.sections[themewriter::kCanvas] = {Block{{{32, {1}, ""}, {31, {2}, ""}}}};
  const auto logs = LoadLogged(PutTheme(t));
  EXPECT_TRUE(Has(logs, u"{Disp} Error: Theme RoadClass cls=0 clsnum=8 roadclscnt=2 level=0\n")) << Join(logs);
  // The sections have a single block that repeats on all 12 levels, and the same bad record is
  // reported again for later ones: here level 11, and level 5 for the font.
  EXPECT_TRUE(Has(logs, u"{Disp} Error: Theme TraClass cls=0 clsnum=4 traclscnt=2 level=11\n")) << Join(logs);
  EXPECT_TRUE(Has(logs, u"{Disp} Error: Theme FontClass cls=0 clsnum=20 fontclscnt=1 level=5\n")) << Join(logs);
  EXPECT_TRUE(Has(logs, u"{Disp} Error: Theme CanvasClass cls=0 clsnum=32 canvasclscnt=2 level=0\n")) << Join(logs);
  EXPECT_TRUE(Has(logs, u"{DISP} ThemeFile successfully loaded\n")) << Join(logs);
  EXPECT_EQ(style_->Entry(0, 0, 2, 1), 3);
  EXPECT_EQ(style_->Entry(3, 0, 3, 1), 2);
  EXPECT_EQ(style_->Entry(5, 0, 31, 0), 2);
  EXPECT_EQ(style_->Entry(6, 0, 4, 0), 1);  // the sections after them still load
}

TEST_F(ThemeLoad, EntriesKeepTheirLowByte) {
  Theme t = SmallTheme();
  t.unchecked = true;
  // The values exceed one byte: 0x0102 is 258 and is stored as 0x02, 0x01FF as 0xFF. They are also
  // past the palette, so the theme has to be written unchecked.
  t.sections[themewriter::kRoad] = {Block{{{1, {0x0102, 0x01FF, 0}, ""}}}};
  LoadLogged(PutTheme(t));
  EXPECT_EQ(style_->Entry(0, 0, 1, 0), 0x02);
  EXPECT_EQ(style_->Entry(0, 0, 1, 1), 0xFF);
}

TEST_F(ThemeLoad, CutFilesLoadPartlyAndReportThePosition) {
  Theme t = SmallTheme();
  std::string full, error;
  ASSERT_TRUE(themewriter::Build(t, &full, &error)) << error;
  // Inside the header, the palette, the description and the sections.
  for (size_t cut : {size_t{0}, size_t{1}, size_t{7}, size_t{13}, size_t{40}, size_t{75}, size_t{90}, full.size() / 2,
                     full.size() - 3, full.size() - 1}) {
    SCOPED_TRACE(cut);
    // The same file name is rewritten for every cut, from an empty file up to one that lacks only
    // its last byte.
    const auto logs = LoadLogged(Put("cut.bin", full.substr(0, cut)));
    EXPECT_TRUE(Has(logs, u"{DISP} Warning: ThemeFile I/O Error\n")) << Join(logs);
    bool abnormal = false;
    // rfind with position 0 tests whether the line starts with this text, because the numbers
    // after the bracket depend on the cut.
    for (const auto& l : logs) abnormal |= l.rfind(u"{DISP} Warning: abnormal ThemeFile(", 0) == 0;
    bool limit = false;
    for (const auto& l : logs) limit |= l.rfind(u"{Disp} Error:", 0) == 0;
    // Either outcome is accepted: the load ends with the size warning, or it stops at a limit
    // error.
    EXPECT_TRUE(abnormal || limit) << Join(logs);
    EXPECT_LE(style_->levelCount(), 12);
  }
}

TEST_F(ThemeLoad, MissingFileAndNoPathGiveTheEmptyStyle) {
  // A good theme is loaded first, so the empty style below proves that a failed load clears the
  // old contents.
  LoadLogged(PutTheme(SmallTheme()));
  ASSERT_EQ(style_->penCount(), 3);
  auto logs = LoadLogged(u"\\Data\\NoSuchTheme.bin");
  ASSERT_FALSE(logs.empty());
  EXPECT_TRUE(Has(logs, u"{Disp} ThemeFile load fail")) << Join(logs);
  EXPECT_EQ(logs.back(), u"{DISP} ThemeFile successfully loaded\n");
  ExpectEmpty();

  logs = LoadLogged(u"");
  // Six I/O warnings, as counted in the limits test, and the closing success line make seven.
  EXPECT_EQ(logs.size(), 7u) << Join(logs);
  EXPECT_EQ(logs.back(), u"{DISP} ThemeFile successfully loaded\n");
  ExpectEmpty();
}

// Each theme must fail with an error text, and the same theme must then build once unchecked is
// set. The loader tests depend on that switch to get their bad files.
TEST(ThemeWriter, RefusesWhatTheDisplayWouldRejectUnlessUnchecked) {
  const struct {
    const char* what;
    void (*edit)(Theme&);
  } cases[] = {
      {"13 levels", [](Theme& t) { t.levelCount = 13; }},
      {"pen entry past the palette",
       [](Theme& t) {
         // SmallTheme has 3 pens, so 4 is the first value past them.
         t.sections[themewriter::kRoad] = {Block{{{0, {4, 0, 0}, ""}}}};
       }},
      {"brush entry past the palette",
       [](Theme& t) {
         // The third road entry is the brush. The value 3 would be fine for a pen but is past the
         // 2 brushes.
         t.sections[themewriter::kRoad] = {Block{{{0, {1, 1, 3}, ""}}}};
       }},
      {"font entry past the fonts",
       [](Theme& t) {
         t.sections[themewriter::kFont] = {Block{{{0, {3}, ""}}}};
       }},
      {"class number out of range",
       [](Theme& t) {
         t.sections[themewriter::kCanvas] = {Block{{{32, {1}, ""}}}};
       }},
      {"wrong entry count",
       [](Theme& t) {
         // A route record takes two entries, and this one has only one.
         t.sections[themewriter::kRoute] = {Block{{{0, {1}, ""}}}};
       }},
      {"extra bytes", [](Theme& t) { t.extra = "x"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Theme t = SmallTheme();
    c.edit(t);
    std::string bytes, error;
    EXPECT_FALSE(themewriter::Build(t, &bytes, &error));
    EXPECT_FALSE(error.empty());
    t.unchecked = true;
    EXPECT_TRUE(themewriter::Build(t, &bytes, &error));
  }
}

TEST_F(ThemeLoad, CommandLineToolWritesWhatTheLoaderReads) {
  const std::string json = env_.Native("theme.json");
  // The stream is a temporary that closes at the end of this statement, so the JSON is complete on
  // disk before the tool reads it.
  std::ofstream(json) << R"({
    "version": 3, "levels": 2,
    "pens": [{"colour": "0000FF", "width": 9, "style": 2}, {"colour": 255, "width": 6, "repeat": 2}],
    "brushes": [{"colour": "C0C0C0"}],
    "fonts": [{"text": "000000", "edge": "FFFFFF", "size": 14, "bold": 1, "edgeWeight": 2}],
    "description": "sample",
    "sections": {
      "road": [[{"class": 0, "entries": [1, 2, 1], "desc": "main road"}]],
      "font": [[{"class": 1, "entries": [1]}], [{"class": 2, "entries": [1]}]],
      "canvas": [[{"class": 0, "entries": [1]}]]
    }
  })";
  Put("placeholder", "");  // makes the data folder
  const std::string out = env_.Native("Data/FromCli.bin");
  std::string output;
  ASSERT_EQ(RunProgram(std::string(TOVIRA_TESTBIN_DIR) + "/themewriter " + json + " -o " + out, &output), 0) << output;
  const auto logs = LoadLogged(u"\\Data\\FromCli.bin");
  EXPECT_TRUE(Has(logs, u"{Disp} ThemeFile version ver.3 \n")) << Join(logs);
  EXPECT_TRUE(Has(logs, u"{DISP} ThemeFile successfully loaded\n")) << Join(logs);
  EXPECT_EQ(style_->levelCount(), 2);
  // One pen plus a second with a repeat of 2 gives three.
  EXPECT_EQ(style_->penCount(), 3);
  EXPECT_EQ(style_->pens()[0].style, 1);
  EXPECT_EQ(style_->fonts()[0].edgeWeight, 2);
  // The road section has one block, which also serves level 1.
  EXPECT_EQ(style_->Entry(0, 1, 0, 1), 2);
  EXPECT_EQ(style_->Entry(4, 0, 1, 0), 1);
  EXPECT_EQ(style_->Entry(4, 1, 2, 0), 1);
  // The font section has a block for each level, so class 1 from level 0 must not show up at level
  // 1.
  EXPECT_EQ(style_->Entry(4, 1, 1, 0), 0);

  // A description the display would refuse makes the tool fail.
  std::ofstream(json) << R"({"levels": 13})";
  EXPECT_NE(RunProgram(std::string(TOVIRA_TESTBIN_DIR) + "/themewriter " + json + " -o " + out, &output), 0);
}

}  // namespace
