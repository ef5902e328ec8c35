// Parameter blocks that a screen fills and keeps alive while the child screen it opens
// with them is on the stack: the choice popup's and the text entry's.
#pragma once
#include <cstddef>
#include <cstdint>

// A title and two to five choices for the choice popup (screen 8); the chosen row comes
// back to the opener as a 1-based choice.
struct OptionRequest {
  char16_t title[30] = {};
  uint8_t count = 0;
  uint8_t disabled[5] = {};  // non-zero: the row is shown disabled
  uint8_t current = 0;       // 1-based, the row shown selected
  char16_t choices[5][30] = {};
};

// What the text entry (screen 6) asks for; the typed text comes back to the opener.
struct InputRequest {
  char16_t title[30] = {};
  uint8_t oneLine = 1;
  uint8_t digitsOnly = 0;
  uint8_t password = 0;
  char16_t text[301] = {};  // the initial text
  int32_t maxLength = 20;   // characters the control accepts
};

// The account a login screen starts with: the user id and the password.
struct LoginCredentials {
  char16_t userId[41] = {};
  char16_t password[13] = {};
};

// Copies a fixed-size text field into `out` (capacity `outSize`, at least 1): at most
// the field's size and outSize - 1 units, stopping at a terminator, always terminated.
template <size_t N>
void CopyField(char16_t* out, size_t outSize, const char16_t (&field)[N]) {
  size_t n = 0;
  while (n < N && n + 1 < outSize && field[n]) {
    out[n] = field[n];
    ++n;
  }
  out[n] = 0;
}
