/*
 * Turns the console's captured texts into plain messages for tests to count, wait for and collect.
 * The readers go through Logged, which strips the memory prefix, so expected texts are written
 * without it.
 */
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/DebugPrint.h"
#include "ceplat/Text.h"

std::u16string WithoutMemoryPrefix(const std::u16string& text) {
  // "[p3.500M v2.000M] hi" gives "hi"; without a closing "] " the text stays whole.
  const size_t end = text.find(u"] ");
  return text.rfind(u"[p", 0) == 0 && end != std::u16string::npos ? text.substr(end + 2) : text;
}

std::string JoinTexts(const std::vector<std::u16string>& texts) {
  std::string out;
  for (const std::u16string& t : texts) out += ceplat::ToUtf8(t) + "|";
  return out;
}

std::vector<std::u16string> LogCapture::Logged() const {
  std::vector<std::u16string> out;
  for (const std::u16string& t : Texts()) out.push_back(WithoutMemoryPrefix(t));
  return out;
}

size_t LogCapture::Count(const std::u16string& text) const {
  const std::vector<std::u16string> all = Logged();
  return static_cast<size_t>(std::count(all.begin(), all.end(), text));
}

bool LogCapture::Saw(const std::u16string& text, int timeoutMs) {
  // The result is ignored, as a longer text may have ended the wait; Count decides.
  WaitForPart(text, timeoutMs);
  return Count(text) > 0;
}

std::vector<std::u16string> LogCapture::Drain() {
  static const std::u16string kMarker = u"--marker--";
  DebugPrint(kMarker.c_str());
  EXPECT_TRUE(WaitForPart(kMarker));
  std::vector<std::u16string> out;
  for (std::u16string& t : Logged()) {
    if (t != kMarker) out.push_back(std::move(t));
  }
  Clear();
  return out;
}
