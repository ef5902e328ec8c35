// The debug log as the tests read it: an in-process debug console whose texts come
// back without the memory figures DebugPrint writes in front ("[p3.500M v2.000M] ").
#pragma once
#include <string>
#include <vector>

#include "tests/support/TestConsole.h"

// The message of one console text: the "[p... ] " memory prefix taken off when the
// text has one, otherwise the text as it is.
std::u16string WithoutMemoryPrefix(const std::u16string& text);

// The texts in UTF-8, each followed by '|' (for failure messages).
std::string JoinTexts(const std::vector<std::u16string>& texts);

class LogCapture : public TestConsole {
 public:
  // The texts taken since the last Clear, without their memory prefix.
  std::vector<std::u16string> Logged() const;
  // How many of them equal `text`.
  size_t Count(const std::u16string& text) const;
  // Waits up to timeoutMs for a text containing `text`, then tells whether one equal
  // to it has arrived.
  bool Saw(const std::u16string& text, int timeoutMs = 2000);
  std::string Dump() const { return JoinTexts(Logged()); }
  // Everything logged up to now: writes a marker through DebugPrint, waits for it,
  // and returns the texts before it (the marker left out); then clears.
  std::vector<std::u16string> Drain();
};
