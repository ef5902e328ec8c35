// Byte and text helpers the sample services share: CP949 texts in zero-filled fields
// and little-endian numbers in request and reply bodies.
#pragma once
#include <iconv.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace tovira_test::wire {

// `text` from one code page to another (iconv names); false when a character has no
// form there.
inline bool ConvertText(const char* to, const char* from, const std::string& text, std::string* out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string buf(text.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* o = buf.data();
  size_t outLeft = buf.size();
  const size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1) || inLeft != 0) return false;
  buf.resize(buf.size() - outLeft);
  *out = std::move(buf);
  return true;
}

inline bool Utf8ToCp949(const std::string& utf8, std::string* out) { return ConvertText("CP949", "UTF-8", utf8, out); }

// At most `max` bytes of CP949 text, never splitting a double-byte character.
inline std::string ClipCp949(const std::string& text, size_t max) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t step = static_cast<uint8_t>(text[at]) >= 0x81 && at + 1 < text.size() ? 2 : 1;
    if (at + step > max) break;
    at += step;
  }
  return text.substr(0, at);
}

// Little-endian numbers of a body; bytes past its end read as 0.
inline uint32_t Le32At(const std::string& body, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4 && at + i < body.size(); ++i) v |= uint32_t{static_cast<uint8_t>(body[at + i])} << (8 * i);
  return v;
}
inline uint16_t Le16At(const std::string& body, size_t at) {
  uint16_t v = 0;
  for (size_t i = 0; i < 2 && at + i < body.size(); ++i) v |= uint16_t(static_cast<uint8_t>(body[at + i]) << (8 * i));
  return v;
}

inline void PutLe32At(std::string& out, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void PutLe16At(std::string& out, size_t at, uint32_t v) {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
inline void AppendLe32(std::string& out, uint32_t v) {
  out.resize(out.size() + 4);
  PutLe32At(out, out.size() - 4, v);
}

// The text of a zero-filled field: its bytes up to the first zero within
// [at, at + size), as far as the body reaches.
inline std::string FieldText(const std::string& body, size_t at, size_t size) {
  if (at >= body.size()) return {};
  std::string field = body.substr(at, std::min(size, body.size() - at));
  return field.substr(0, field.find('\0'));
}

inline bool ReadWholeFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace tovira_test::wire
