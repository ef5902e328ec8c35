// memo1_writer: writes a memo store file of the older format 1 for tests.
//
//   memo1_writer [--root DIR] PATH [--time T] [--third W] [--cut N] RECORD...
//
// PATH is a device path. RECORD is "id:x:y:imageBytes:thumbBytes:title[:state]";
// the picture bytes follow the record: image byte k = (id + k) & 0xFF, thumbnail
// byte k = (id + k) & 0xFF ^ 0x5A. --cut N drops the last N bytes of the file (an
// interrupted append). Exit code 0 on success, 2 for bad arguments, 1 when the file
// cannot be written.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/mFile.h"
#include "ceplat/System.h"
#include "ceplat/Text.h"
#include "include/ZefRecords.h"

namespace {

bool ParseNumber(const std::string& text, long long* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  *value = std::strtoll(text.c_str(), &end, 0);
  return end != nullptr && *end == 0;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t cut = text.find(separator, start);
    parts.push_back(text.substr(start, cut == std::string::npos ? std::string::npos : cut - start));
    if (cut == std::string::npos) return parts;
    start = cut + 1;
  }
}

int Usage() {
  std::fprintf(stderr,
               "usage: memo1_writer PATH [--time T] [--third W] [--cut N] id:x:y:image:thumb:title[:state]...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (!ceplat::ParseArgs(argc, argv)) return 2;
  if (argc < 2) return Usage();
  std::u16string path = ceplat::FromUtf8(argv[1]);
  uint32_t header[3] = {1, 1234567890u, 0};
  long long cut = 0;
  std::vector<uint8_t> bytes;
  std::vector<std::string> records;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    long long value = 0;
    if ((arg == "--time" || arg == "--third" || arg == "--cut") && i + 1 < argc) {
      if (!ParseNumber(argv[++i], &value) || value < 0) return Usage();
      if (arg == "--time") header[1] = static_cast<uint32_t>(value);
      if (arg == "--third") header[2] = static_cast<uint32_t>(value);
      if (arg == "--cut") cut = value;
      continue;
    }
    records.push_back(arg);
  }
  bytes.resize(sizeof(header));
  std::memcpy(bytes.data(), header, sizeof(header));
  for (const std::string& record : records) {
    std::vector<std::string> f = Split(record, ':');
    long long id, x, y, image, thumb, state = 1;
    if (f.size() < 6 || f.size() > 7 || !ParseNumber(f[0], &id) || !ParseNumber(f[1], &x) || !ParseNumber(f[2], &y) ||
        !ParseNumber(f[3], &image) || !ParseNumber(f[4], &thumb) || image < 0 || thumb < 0 ||
        image + thumb > (1 << 24) || (f.size() == 7 && !ParseNumber(f[6], &state)))
      return Usage();
    MemoRecordV1 r{};
    r.memoId = static_cast<uint32_t>(id);
    r.x = static_cast<int32_t>(x);
    r.y = static_cast<int32_t>(y);
    r.areaCode = 11000000;
    r.revision = static_cast<uint32_t>(id) + 1;
    r.imageSize = static_cast<uint32_t>(image);
    r.thumbSize = static_cast<uint32_t>(thumb);
    std::u16string title = ceplat::FromUtf8(f[5]);
    ceplat::CopyText(r.title, 21, title.c_str());
    ceplat::CopyText(r.writer, 11, u"writer");
    ceplat::CopyText(r.body, 101, u"body text");
    ceplat::CopyText(r.phone, 21, u"010-1234-56789012345");  // 20 characters: cut to 15 on conversion
    r.period = 1;
    r.visibility = 2;
    r.changed = 1;
    r.icon = 4;
    r.slotTail[0] = static_cast<uint8_t>(state);
    r.slotTail[1] = 0xA1;
    r.slotTail[2] = 0xB2;
    r.slotTail[3] = 0xC3;
    size_t at = bytes.size();
    bytes.resize(at + sizeof(r));
    std::memcpy(bytes.data() + at, &r, sizeof(r));
    for (long long k = 0; k < image; ++k) bytes.push_back(static_cast<uint8_t>((id + k) & 0xFF));
    for (long long k = 0; k < thumb; ++k) bytes.push_back(static_cast<uint8_t>(((id + k) & 0xFF) ^ 0x5A));
  }
  if (cut > static_cast<long long>(bytes.size())) return Usage();
  bytes.resize(bytes.size() - static_cast<size_t>(cut));
  mFile* f = mFile::Create(path.c_str(), MFILE_CREATE_ALWAYS);
  if (f == nullptr) {
    std::fprintf(stderr, "memo1_writer: cannot create %s\n", argv[1]);
    return 1;
  }
  bool ok = mFile::Write(f, bytes.data(), static_cast<uint32_t>(bytes.size())) == bytes.size() && mFile::Flush(f);
  mFile::Close(f);
  return ok ? 0 : 1;
}
