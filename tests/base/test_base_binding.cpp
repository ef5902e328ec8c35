// Module binding through the fixture libraries, in this process and in a child.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/mModule.h"
#include "ceplat/Gdi.h"
#include "ceplat/System.h"
#include "ceplat/Text.h"
#include "ceplat/Window.h"
#include "tests/support/DeviceTree.h"
#include "tests/support/TestConsole.h"
#include "tools/fixtures/mod_good.h"

namespace {

class Binding : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program folder of the private device root holds the fixtures (and the
    // platform library, which has no module exports).
    ASSERT_TRUE(env_.AddFixtureLibraries({"mod_good.so", "mod_nullcreate.so", "mod_nodestroy.so"}));
  }

  DeviceTree env_;
  TestConsole console_;
};

TEST_F(Binding, LibrariesThatCannotBeBoundGiveNullQuietly) {
  const int before = ceplat::OpenLibraryCount();
  EXPECT_EQ(mModule::Load(u"\\Tovira\\missing.dll"), nullptr);
  EXPECT_EQ(ceplat::OpenLibraryCount(), before);
  // Create returns null: the library is freed again.
  EXPECT_EQ(mModule::Load(u"\\Tovira\\mod_nullcreate.dll"), nullptr);
  EXPECT_EQ(ceplat::OpenLibraryCount(), before);
  EXPECT_TRUE(console_.Texts().empty());
}

TEST_F(Binding, TwoLoadsGiveTwoObjectsOfOneLibrary) {
  const int before = ceplat::OpenLibraryCount();
  mModule* a = mModule::Load(u"\\Tovira\\mod_good.dll");
  mModule* b = mModule::Load(u"\\Tovira\\mod_good.dll");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_NE(a->interface, b->interface);
  EXPECT_EQ(a->library, b->library);

  for (mModule* m : {a, b}) {
    ModuleInterface* obj = m->interface;
    const ModuleInterfaceOps* ops = ModuleOps(obj);
    EXPECT_EQ(obj->createValue, reinterpret_cast<uintptr_t>(m->library));
    EXPECT_EQ(ops->GetVersion(obj), kGoodModuleVersion);
    EXPECT_EQ(std::u16string(ops->GetDescription(obj)), u"Module binding test fixture");
    for (int32_t code : {-2, -1, 0, 1, 5}) EXPECT_EQ(ops->Query(obj, code), 0) << code;
    ops->Reserved(obj);
  }
  EXPECT_TRUE(console_.Texts().empty());

  // Each unload destroys its own object through slot 4 with flags exactly 1.
  mModule::Unload(a);
  ASSERT_TRUE(console_.WaitForCount(1));
  mModule::Unload(b);
  ASSERT_TRUE(console_.WaitForCount(2));
  EXPECT_EQ(console_.Texts(),
            (std::vector<std::u16string>{u"mod_good DeleteModule 1\n", u"mod_good DeleteModule 1\n"}));
  EXPECT_EQ(ceplat::OpenLibraryCount(), before);
}

TEST_F(Binding, DestroyExportIgnoresNull) {
  mModule* m = mModule::Load(u"\\Tovira\\mod_good.dll");
  ASSERT_NE(m, nullptr);
  auto destroy = reinterpret_cast<mModuleDestroyFn>(GetProcAddressW(m->library, u"mModuleDestroy"));
  ASSERT_NE(destroy, nullptr);
  destroy(nullptr);
  EXPECT_TRUE(console_.Texts().empty());
  mModule::Unload(m);
  ASSERT_TRUE(console_.WaitForCount(1));
}

// A module reaches the loading program's windows and GDI objects: one platform
// layer per process.
LRESULT DefaultProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST_F(Binding, ModuleSharesWindowsAndBitmapsWithTheProgram) {
  mModule* m = mModule::Load(u"\\Tovira\\mod_good.dll");
  ASSERT_NE(m, nullptr);
  ModuleInterface* obj = m->interface;
  const GoodModuleOps* ops = GoodOps(obj);

  WNDCLASSW wc{};
  wc.lpfnWndProc = DefaultProc;
  wc.lpszClassName = u"BindingTestWindow";
  ASSERT_TRUE(RegisterClassW(&wc));
  HWND hwnd =
      CreateWindowExW(0, u"BindingTestWindow", u"binding", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_TRUE(ops->PostToWindow(obj, hwnd, WM_APP + 7, 1234, -5));
  MSG msg{};
  ASSERT_TRUE(PeekMessageW(&msg, hwnd, WM_APP + 7, WM_APP + 7, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, hwnd);
  EXPECT_EQ(msg.wParam, 1234u);
  EXPECT_EQ(msg.lParam, -5);
  DestroyWindow(hwnd);
  EXPECT_FALSE(ops->PostToWindow(obj, hwnd, WM_APP + 7, 0, 0));

  const COLORREF colour = RGB(10, 200, 30);
  HBITMAP dib = ops->MakeDib(obj, 4, 3, colour);
  ASSERT_NE(dib, nullptr);
  HDC src = CreateCompatibleDC(nullptr);
  HDC dst = CreateCompatibleDC(nullptr);
  HBITMAP target = CreateCompatibleBitmap(dst, 6, 5);
  HGDIOBJ oldSrc = SelectObject(src, dib);
  HGDIOBJ oldDst = SelectObject(dst, target);
  ASSERT_NE(oldSrc, nullptr);
  ASSERT_NE(oldDst, nullptr);
  ASSERT_TRUE(BitBlt(dst, 1, 1, 4, 3, src, 0, 0, SRCCOPY));
  EXPECT_EQ(GetPixel(dst, 1, 1), colour);
  EXPECT_EQ(GetPixel(dst, 4, 3), colour);
  EXPECT_EQ(GetPixel(dst, 0, 0), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dst, 5, 4), RGB(0, 0, 0));
  SelectObject(src, oldSrc);
  SelectObject(dst, oldDst);
  EXPECT_TRUE(DeleteObject(dib));
  EXPECT_TRUE(DeleteObject(target));
  DeleteDC(src);
  DeleteDC(dst);
  mModule::Unload(m);
}

// "<digits>.<three digits>M", a memory figure of the log prefix.
bool IsMebibytes(const std::u16string& s) {
  const size_t dot = s.find(u'.');
  if (dot == 0 || dot == std::u16string::npos || s.size() != dot + 5 || s.back() != u'M') return false;
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    if (i != dot && (s[i] < u'0' || s[i] > u'9')) return false;
  }
  return true;
}

// The line of "[p<phys>M v<virt>M] assertion failed at mModule.cpp:<line>\n", or -1.
int AssertionLine(const std::u16string& text) {
  const std::u16string head = u"] assertion failed at mModule.cpp:";
  const size_t at = text.find(head);
  const size_t space = text.find(u' ');
  if (text.rfind(u"[p", 0) != 0 || at == std::u16string::npos || space == std::u16string::npos || space > at) {
    return -1;
  }
  if (!IsMebibytes(text.substr(2, space - 2)) || text[space + 1] != u'v' ||
      !IsMebibytes(text.substr(space + 2, at - space - 2))) {
    return -1;
  }
  const std::u16string rest = text.substr(at + head.size());
  if (rest.size() < 2 || rest.back() != u'\n') return -1;
  int line = 0;
  for (size_t i = 0; i + 1 < rest.size(); ++i) {
    if (rest[i] < u'0' || rest[i] > u'9') return -1;
    line = line * 10 + (rest[i] - u'0');
  }
  return line;
}

// Another program binds a library; a missing export is an assertion that ends it
// with code 3 after telling the console (which lives in this process) where.
TEST_F(Binding, ChildProgramBindsAndAsserts) {
  struct Case {
    const char* library;
    int exitCode;
    const char16_t* log;  // the one console text, or null for none; "assertion" for the loader's check
  };
  const Case cases[] = {
      {"\\Tovira\\mod_good.dll", 0, u"mod_good DeleteModule 1\n"},
      {"\\Tovira\\missing.dll", 1, nullptr},
      {"\\Tovira\\mod_nodestroy.dll", 3, u"assertion"},
      {"\\Tovira\\libceplat.dll", 3, u"assertion"},
  };
  std::vector<int> lines;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    console_.Clear();
    std::string output;
    const int code = RunProgram(std::string(TOVIRA_TESTBIN_DIR "/modchild '") + c.library + "'", &output);
    EXPECT_EQ(code, c.exitCode) << output;
    const std::vector<std::u16string> texts = console_.Texts();
    if (!c.log) {
      EXPECT_TRUE(texts.empty());
      continue;
    }
    ASSERT_EQ(texts.size(), 1u);
    if (std::u16string(c.log) == u"assertion") {
      const int line = AssertionLine(texts[0]);
      EXPECT_GT(line, 0) << ceplat::ToUtf8(texts[0]);
      lines.push_back(line);
    } else {
      EXPECT_EQ(texts[0], c.log);
    }
  }
  // The load and the unload check are two different assertions.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0], lines[1]);
}

}  // namespace
