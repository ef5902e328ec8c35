// The style check's rule for screens, run as CI runs it on a file: a screen that names a
// program global or calls through an operation table is refused, one that goes through
// its context and typed clients passes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The exit status of `style.sh --screen-rules` on a file holding `text`.
int ScreenRules(const std::string& text) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("tovira-screen-rules-" + std::to_string(::getpid()) + ".cpp");
  std::ofstream(file) << text;
  const std::string command =
      std::string("bash ") + TOVIRA_SOURCE_DIR + "/tools/ci/style.sh --screen-rules " + file.string() + " >/dev/null";
  const int status = std::system(command.c_str());
  std::filesystem::remove(file);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StyleScreenRules, GlobalsAndOperationTablesAreRefused) {
  const struct {
    const char* text;
    int status;
  } cases[] = {
      {"void F() { g_LayoutDocument.ClosePopup(0); }\n", 1},
      {"int F() { return (g_ScreenWidth); }\n", 1},
      {"int F(ZefModule* z) { return z->ops->GetVersion(z); }\n", 1},
      {"int F(const ScreenContext& ctx) { return ctx.zef.HistoryNext(list); }\n", 0},
      {"#include <string_view>\nstd::string_view v; int long_name = 0;\n", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ScreenRules(c.text), c.status) << c.text;
}

}  // namespace
