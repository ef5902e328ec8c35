// libFuzzer target: the two small device files the program reads, on any bytes: the
// key driver's "name=value" text and the launcher's handle file. Checks: the link
// value and the identifier come only from the text (an identifier is a run of its bytes
// without control bytes), garbage gives nothing, and a handle taken is a positive
// number spelled on the first line.
// The same bytes are then put where the program reads them, the key device's file and
// the launcher's handle file (on a device root in memory), and read through the calls
// the program makes: the link state and the device identifier through the key device,
// a message to the launcher through its handle file. Checks: the link is up exactly
// when the text's link value is 224; the identifier is the text's, cut to 49 bytes; a
// handle naming no window of this process sends nothing.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "app/DeviceLink.h"
#include "app/LauncherLink.h"
#include "ceplat/DevIo.h"
#include "fuzz/ContentFuzzSupport.h"
#include "fuzz/MemoryRoot.h"

using contentfuzz::Require;

namespace {

void ReadAsDeviceFiles(const uint8_t* data, size_t size, const ceplat::KeyDeviceInfo& info) {
  if (!contentfuzz::WriteFile(contentfuzz::Native("dev/KEY1"), data, size) ||
      !contentfuzz::WriteFile(contentfuzz::Native("tabrix/temp/launcher_handle"), data, size)) {
    return;
  }
  Require(IsLinkUp() == (info.link == 224 ? 1 : 0), "the link is up exactly for the value 224");
  char identifier[50];
  std::memset(identifier, '#', sizeof identifier);
  const size_t n = ReadDeviceIdentifier(identifier);
  Require(n < sizeof identifier && identifier[n] == '\0', "the identifier is terminated in its buffer");
  Require(std::string(identifier, n) == info.deviceId.substr(0, 49), "the identifier is the text's, cut to 49");
  Require(!LauncherLink().Send(WM_USER, 0, 0), "no window of this process is named");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  contentfuzz::SetUpMemoryRoot("devicefiles");
  contentfuzz::MakeFolders("dev");
  contentfuzz::MakeFolders("tabrix/temp");
  return 0;
}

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
  ReadAsDeviceFiles(data, size, info);
  return 0;
}
