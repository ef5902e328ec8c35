// libFuzzer target: the two small device files the program reads, on any bytes: the
// key driver's "name=value" text and the launcher's handle file. Checks: the link
// value and the identifier come only from the text (an identifier is a run of its bytes
// without control bytes), garbage gives nothing, and a handle taken is a positive
// number spelled on the first line.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/LauncherLink.h"
#include "ceplat/devio.h"
#include "fuzz/content_fuzz_support.h"

using contentfuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const ceplat::KeyDeviceInfo info = ceplat::ParseKeyDeviceText(text);
  const bool garbage = size > ceplat::kKeyDeviceMaxBytes || text.find('\0') != std::string_view::npos;
  if (garbage) Require(info.link == 0 && info.deviceId.empty(), "garbage reads as nothing");
  if (info.link != 0) Require(text.find("link=") != std::string_view::npos, "link from the text");
  if (!info.deviceId.empty()) {
    Require(text.find("device_id=" + info.deviceId) != std::string_view::npos, "identifier from the text");
    for (char c : info.deviceId) Require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "no control bytes");
  }

  long long handle = 0;
  if (ParseLauncherHandle(text, &handle)) {
    Require(handle > 0, "positive handle");
    const std::string_view line = text.substr(0, text.find('\n'));
    Require(line.size() <= 260, "first line bounded");
    Require(line.find(std::to_string(handle)) != std::string_view::npos, "handle spelled on the first line");
  }
  return 0;
}
