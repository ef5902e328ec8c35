// The sample skins' texts fit the widgets that show them, at both screen sizes: every
// label the skins carry, and the texts the sample data puts into the screens' fields
// and the friends' list rows, measured with the data folder's font at each widget's
// size and weight against its rectangle less its margins.
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ceplat/Text.h"
#include "tests/ui/LayoutFixture.h"
#include "ui/DrawHelpers.h"

namespace {

std::u16string Device(const std::string& name) { return u"\\Data\\" + std::u16string(name.begin(), name.end()); }

nlohmann::json SampleServer(const std::string& file) {
  std::ifstream in(std::string(TOVIRA_SOURCE_DIR) + "/data/sample/server/" + file);
  return nlohmann::json::parse(in, nullptr, false);
}

int32_t Width(const std::u16string& text) { return Pix()->GetTextWidth(g_PixovaInterface, text.c_str()); }

// The lines a wrapped text takes in `width`, broken as the text box breaks them.
int WrappedLines(const std::u16string& text, int32_t width) {
  int lines = 1;
  std::u16string line;
  for (char16_t c : text) {
    if (c == u'\n') {
      ++lines;
      line.clear();
      continue;
    }
    line += c;
    if (line.size() > 1 && Width(line) > width) {
      ++lines;
      line.assign(1, c);
    }
  }
  return lines;
}

// Empty when `text` fits the widget's text box, else what overflows.
std::string Overflow(CWidget* w, const std::u16string& text) {
  WidgetFont f;
  w->GetFont(&f);
  if (text.empty() || f.size == 0 || f.paragraph) return "";  // paragraphs scroll
  RECT r{};
  w->GetRect(&r);
  const int32_t boxWidth = r.right - r.left - f.marginLeft - f.marginRight;
  const int32_t boxHeight = r.bottom - r.top - f.marginTop - f.marginBottom;
  Pix()->SetTextSize(g_PixovaInterface, f.size);
  Pix()->SetTextBold(g_PixovaInterface, f.bold);
  int32_t height = Pix()->GetTextHeight(g_PixovaInterface);
  if (f.wrap & 0x100) {
    const int lines = WrappedLines(text, boxWidth);
    if (lines > 1) height = lines * f.size;
  } else if (!f.abbreviate && Width(text) > boxWidth) {
    return "\"" + ceplat::ToUtf8(text) + "\" is " + std::to_string(Width(text)) + " px wide in " +
           std::to_string(boxWidth);
  }
  if (height > boxHeight)
    return "\"" + ceplat::ToUtf8(text) + "\" is " + std::to_string(height) + " px high in " + std::to_string(boxHeight);
  return "";
}

class SampleSkinTexts : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    for (const char* n : {"ToviraR61.skn", "ToviraR62.skn"}) {
      if (!std::filesystem::exists(std::string(TOVIRA_DATA_DIR) + "/" + n)) GTEST_SKIP() << "sample skins not built";
      ASSERT_TRUE(env_.AddData({n}, DeviceTree::Mode::kCopy));
    }
  }
  // Loads each skin with its screen size and calls `check` with its name.
  template <typename Check>
  void EachSkin(Check check) {
    for (auto [name, w, h] : {std::tuple{"ToviraR61.skn", 800, 480}, std::tuple{"ToviraR62.skn", 480, 800}}) {
      SCOPED_TRACE(name);
      MakeFrame(w, h);
      ASSERT_EQ(frame_->LoadSkin(Device(name).c_str()), 1);
      check();
    }
  }
  CWidget* Widget(const char16_t* page, uint32_t layer, uint32_t index) {
    EXPECT_EQ(doc().ShowPage(page), 1) << ceplat::ToUtf8(page);
    CWidget* w = doc().GetWidget(page, layer, index);
    EXPECT_NE(w, nullptr) << ceplat::ToUtf8(page) << " " << layer << " " << index;
    return w;
  }
};

TEST_F(SampleSkinTexts, EveryLabelFitsItsWidget) {
  EachSkin([&] {
    for (uint32_t p = 0; p < doc().pageCount; ++p) {
      const char16_t* name = doc().pages[p]->name;
      ASSERT_EQ(doc().ShowPage(name), 1);
      CLayoutPage* page = doc().FindPage(name);
      for (uint32_t l = 0; l < page->layerCount; ++l) {
        CLayer* layer = page->layers[l];
        for (uint32_t i = 0; layer && i < layer->widgetCount; ++i) {
          CWidget* w = layer->widgets[i];
          if (!w || w->GetType() != WIDGET_BOX || !w->GetTextPointer()) continue;
          EXPECT_EQ(Overflow(w, w->GetTextPointer()), "") << ceplat::ToUtf8(name) << " " << l << " " << i;
        }
      }
    }
  });
}

// The post editor's fields over every sample post, the profile's and the theme
// place's fields over the sample accounts and addresses.
TEST_F(SampleSkinTexts, SampleDataFitsTheFields) {
  const nlohmann::json memos = SampleServer("memos.json");
  ASSERT_TRUE(memos.is_object());
  std::vector<std::u16string> titles, addresses, phones;
  for (const auto& post : memos["posts"]) {
    titles.push_back(ceplat::FromUtf8(post.value("title", "")));
    addresses.push_back(ceplat::FromUtf8(post.value("address", "")));
    phones.push_back(ceplat::FromUtf8(post.value("phone", "")));
  }
  ASSERT_FALSE(addresses.empty());
  struct Field {
    const char16_t* page;
    uint32_t layer, index;
    const std::vector<std::u16string>* texts;
  } fields[] = {{u"MemoScreen", 0, 2, &titles},
                {u"MemoScreen", 0, 9, &phones},
                {u"MemoScreen", 0, 12, &addresses},
                {u"ThemeInfo", 0, 5, &addresses},
                {u"ThemeInfo", 0, 7, &phones}};
  EachSkin([&] {
    for (const Field& f : fields) {
      CWidget* w = Widget(f.page, f.layer, f.index);
      ASSERT_NE(w, nullptr);
      for (const std::u16string& t : *f.texts)
        EXPECT_EQ(Overflow(w, t), "") << ceplat::ToUtf8(f.page) << " " << f.index;
    }
  });
}

// A friend's row shows the name, the status message and the distance on three lines
// whose boxes and sizes follow the row's height; each line must fit beside the
// picture and before the row's button, and the lines must stand apart.
TEST_F(SampleSkinTexts, FriendRowsHoldTheirThreeLines) {
  const nlohmann::json accounts = SampleServer("accounts.json");
  ASSERT_TRUE(accounts.is_object());
  struct Friend {
    std::u16string name, status;
  };
  std::vector<Friend> friends;
  for (const auto& a : accounts["accounts"])
    friends.push_back({ceplat::FromUtf8(a.value("name", "")), ceplat::FromUtf8(a.value("message", ""))});
  ASSERT_FALSE(friends.empty());
  const std::u16string distances[] = {u"위치정보없음", u"위치정보 비공개", u"12.5Km", u"999m"};
  EachSkin([&] {
    CWidget* row = Widget(u"ScreenList", 0, 0);
    CWidget* button = Widget(u"ScreenList", 0, 1);
    ASSERT_TRUE(row && button);
    RECT r{}, b{};
    row->GetRect(&r);
    button->GetRect(&b);
    const int32_t t = r.top, h = r.bottom - r.top;
    // The picture square beside the texts, then the right limit before the button.
    const int32_t side = h - 20;
    const int32_t left = r.left + 10 + side + side / 10;
    const int32_t right = b.left + 10 - 20;
    struct Line {
      int32_t top, bottom, size, bold;
    } lines[3];
    lines[0].top = t - h / 17;
    lines[0].bottom = lines[0].top + static_cast<int32_t>(0.6 * h);
    lines[1].top = lines[0].bottom - h / 5;
    lines[1].bottom = lines[1].top + static_cast<int32_t>(0.4 * h);
    lines[2].top = lines[1].bottom - h / 13;
    lines[2].bottom = lines[2].top + static_cast<int32_t>(0.3 * h);
    const int32_t bolds[3] = {0, 2, 1};
    int32_t drawnTop[3], drawnBottom[3];
    for (int i = 0; i < 3; ++i) {
      Line& line = lines[i];
      line.size = FontSizeForHeight(left, line.top, right, line.bottom);
      line.bold = bolds[i];
      Pix()->SetTextSize(g_PixovaInterface, line.size);
      Pix()->SetTextBold(g_PixovaInterface, line.bold);
      const int32_t th = Pix()->GetTextHeight(g_PixovaInterface);
      drawnTop[i] = line.top + (line.bottom - line.top) / 2 - th / 2;
      drawnBottom[i] = drawnTop[i] + th;
    }
    EXPECT_GE(drawnTop[0], r.top);
    EXPECT_LE(drawnBottom[2], r.bottom);
    // A few pixels between the lines, so that they read as three.
    constexpr int32_t kGap = 3;
    for (int i = 0; i + 1 < 3; ++i)
      EXPECT_LE(drawnBottom[i] + kGap, drawnTop[i + 1])
          << "line " << i << " is not apart from line " << i + 1 << " in a row of " << h;
    for (const Friend& f : friends) {
      const std::u16string* texts[3] = {&f.name, &f.status, nullptr};
      for (const std::u16string& d : distances) {
        texts[2] = &d;
        for (int i = 0; i < 3; ++i) {
          Pix()->SetTextSize(g_PixovaInterface, lines[i].size);
          Pix()->SetTextBold(g_PixovaInterface, lines[i].bold);
          EXPECT_LE(Width(*texts[i]), right - left) << ceplat::ToUtf8(*texts[i]);
        }
      }
    }
  });
}

}  // namespace
