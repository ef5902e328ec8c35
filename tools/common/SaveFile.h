// Saving the bytes a file writer built.
#pragma once
#include <fstream>
#include <string>

namespace writerfile {

// Writes `bytes` as the file `path`, replacing what was there; false when the file
// cannot be opened or written whole.
inline bool SaveFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace writerfile
