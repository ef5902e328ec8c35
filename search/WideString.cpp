/*
 * Keeps a privately owned UTF-16 buffer. Copies and constructions from text go through Assign,
 * moves take over the other object's buffer and leave it empty, and empty text holds no buffer at
 * all.
 */
#include "search/WideString.h"

#include <cstring>
#include <utility>

namespace zef {
namespace {

int32_t TextLength(const char16_t* text) {
  int32_t n = 0;
  if (text != nullptr) {
    while (text[n] != 0) ++n;
  }
  return n;
}

}  // namespace

WideString::WideString(const char16_t* text) { Assign(text, -1); }

WideString::WideString(const WideString& other) { Assign(other.buffer_, other.length_); }

WideString::WideString(WideString&& other) noexcept
    : buffer_(std::exchange(other.buffer_, nullptr)),
      length_(std::exchange(other.length_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

WideString& WideString::operator=(const WideString& other) {
  if (this != &other) Assign(other.buffer_, other.length_);
  return *this;
}

WideString& WideString::operator=(WideString&& other) noexcept {
  if (this != &other) {
    Free();
    buffer_ = std::exchange(other.buffer_, nullptr);
    length_ = std::exchange(other.length_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

void WideString::Assign(const char16_t* text, int32_t length) {
  // Null counts as empty text, whatever length came with it.
  if (text == nullptr) length = 0;
  if (length < 0) length = TextLength(text);
  if (length == 0) {
    Free();
    return;
  }
  // Counted in bytes with the terminator: 3 characters need (3 + 1) * 2 = 8. The stored capacity
  // stays at 22 when 10 characters are followed by 3.
  uint32_t needed = static_cast<uint32_t>(length + 1) * sizeof(char16_t);
  // The source may lie inside our own buffer; copy before releasing it.
  char16_t* target = buffer_;
  bool fresh = false;
  if (buffer_ == nullptr || capacity_ < needed) {
    target = new char16_t[length + 1];
    fresh = true;
  }
  // With a reused buffer, source and target may overlap, which memcpy does not allow.
  std::memmove(target, text, static_cast<size_t>(length) * sizeof(char16_t));
  target[length] = 0;
  if (fresh) {
    delete[] buffer_;
    buffer_ = target;
    capacity_ = needed;
  }
  length_ = length;
}

void WideString::Free() {
  delete[] buffer_;
  buffer_ = nullptr;
  length_ = 0;
  capacity_ = 0;
}

char16_t WideString::CharAt(int32_t i) const {
  if (i < 0 || i >= length_) return 0;
  return buffer_[i];
}

}  // namespace zef
