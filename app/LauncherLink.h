// The link to the device's launcher program, which brings the data link up.
#pragma once
#include <cstdint>
#include <string_view>

#include "ceplat/Window.h"

// The launcher's window handle from the text of its handle file: the first line's
// decimal number (at most 259 characters; spaces and tabs around it are allowed).
// False for a missing, empty, negative, zero or too long number, any other
// character, or a text over 4 KB.
bool ParseLauncherHandle(std::string_view text, long long* handle);

class LauncherLink {
 public:
  // Event 3 asks the launcher to connect (RequestConnect); other events do
  // nothing. The value is not used. Returns 1, or the connect request's result.
  int Request(int32_t event, int32_t value);
  // Sends WM_LAUNCHER_CONNECT to the launcher's window named in the handle file,
  // waiting at most 10 s for the launcher to take it. Nothing is sent when the file
  // is missing or names no window of this user. Returns 1.
  int RequestConnect();
  // Sends a message to the launcher's window named in the handle file, waiting at
  // most 10 s for the launcher to take it. False when the file is missing or names no
  // window of this user, or the launcher did not answer in time.
  bool Send(UINT message, WPARAM wParam, LPARAM lParam);
};
