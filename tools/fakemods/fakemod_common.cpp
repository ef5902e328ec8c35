/*
 * Reads scripted answers, appends to the call log and keeps the names of live objects. The script
 * and log paths come from the environment at each call, so a changed script takes effect at once,
 * and a missing path turns that part off. One mutex guards the log and the name maps, while rule
 * lookup shares no state and takes no lock.
 */
#include "tools/fakemods/fakemod_common.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace {

std::mutex g_mutex;
std::map<const void*, std::string>& Names() {
  static std::map<const void*, std::string> names;
  return names;
}
// Counts only go up, so a freed object's name is not given out again.
std::map<std::string, int>& Counts() {
  static std::map<std::string, int> counts;
  return counts;
}

}  // namespace

void fakemod_rule(const char* lib, const char* slot, FakeRule* out) {
  *out = FakeRule{};
  const char* path = getenv("FAKEMOD_SCRIPT");
  if (!path || !*path) return;
  std::ifstream in(path);
  const std::string key = std::string(lib) + "." + slot;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first;
    if (!(words >> first) || first != key) continue;
    FakeRule rule;
    rule.found = true;
    std::string word;
    // The text is cut off first because it may hold spaces or words such as "ret=5" that must not
    // be read as options.
    const size_t textAt = line.find(" text=");
    if (textAt != std::string::npos) {
      std::snprintf(rule.text, sizeof rule.text, "%s", line.c_str() + textAt + 6);
      rule.hasText = true;
      line.resize(textAt);
      words.str(line);
      // Clears the end state left by the first read. The key is then read again to step over it.
      words.clear();
      words >> first;
    }
    while (words >> word) {
      if (word == "null") {
        rule.hasRet = true;
        rule.retNull = true;
      } else if (word.rfind("ret=", 0) == 0) {
        rule.hasRet = true;
        rule.retNull = word == "ret=null";
        // Base 0 also accepts hexadecimal, so ret=0x10 gives 16.
        if (!rule.retNull) rule.ret = std::strtoll(word.c_str() + 4, nullptr, 0);
      } else if (word.rfind("delay=", 0) == 0) {
        rule.delayMs = std::atoi(word.c_str() + 6);
      }
    }
    *out = rule;
  }
}

void fakemod_log(const char* line) {
  const char* path = getenv("FAKEMOD_LOG");
  if (!path || !*path) return;
  // Not recursive: callers must finish building the line, which may call fakemod_name, before this
  // lock is taken.
  std::lock_guard lk(g_mutex);
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string text = std::string(line) + "\n";
  ssize_t ignored = write(fd, text.data(), text.size());
  (void)ignored;
  close(fd);
}

int fakemod_register(const void* object, const char* lib) {
  std::lock_guard lk(g_mutex);
  int n = ++Counts()[lib];
  Names()[object] = std::string(lib) + "#" + std::to_string(n);
  return n;
}

void fakemod_unregister(const void* object) {
  std::lock_guard lk(g_mutex);
  Names().erase(object);
}

void fakemod_name(const void* object, char* out, size_t cap) {
  if (!out || cap == 0) return;
  std::lock_guard lk(g_mutex);
  auto it = Names().find(object);
  std::snprintf(out, cap, "%s", it == Names().end() ? "" : it->second.c_str());
}
