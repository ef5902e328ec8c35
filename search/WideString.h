// WideString: an owned, zero-terminated UTF-16 text (the paths handed to DataFile).
#pragma once
#include <cstddef>
#include <cstdint>

namespace zef {

class WideString {
 public:
  WideString() = default;
  WideString(const char16_t* text);  // copies up to the terminator; null = empty
  WideString(const WideString& other);
  WideString(WideString&& other) noexcept;
  WideString& operator=(const WideString& other);
  WideString& operator=(WideString&& other) noexcept;
  ~WideString() { Free(); }

  // Takes `length` characters of the text; a negative length takes it up to its
  // terminator. The buffer is reallocated only when it is too small.
  void Assign(const char16_t* text, int32_t length);
  // Releases the buffer; the object is empty afterwards.
  void Free();

  // The character at i, or 0 when i is negative or not below the length.
  char16_t CharAt(int32_t i) const;
  int32_t length() const { return length_; }
  // Bytes needed for the current text and its terminator (0 when empty).
  uint32_t capacity() const { return capacity_; }
  // The text; an empty string without a buffer gives u"".
  const char16_t* c_str() const { return buffer_ != nullptr ? buffer_ : u""; }
  bool hasBuffer() const { return buffer_ != nullptr; }

 private:
  char16_t* buffer_ = nullptr;
  int32_t length_ = 0;
  uint32_t capacity_ = 0;
};

}  // namespace zef
