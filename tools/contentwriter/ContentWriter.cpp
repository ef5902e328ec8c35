/*
 * Matches the model's format name against the null-ended table, hands the whole model to that
 * entry's builder, and stores finished bytes as one file.
 */
#include "tools/contentwriter/ContentWriter.h"

#include <fstream>

namespace contentwriter {

bool Build(const nlohmann::json& model, std::string* bytes, std::string* error) {
  if (!model.is_object() || !model.contains("format") || !model["format"].is_string()) {
    *error = "/format: missing or not a text";
    return false;
  }
  const std::string format = model["format"].get<std::string>();
  for (const FormatEntry* f = kFormats; f->name != nullptr; ++f) {
    if (format == f->name) return f->build(model, bytes, error);
  }
  *error = "/format: unknown format \"" + format + "\"";
  return false;
}

bool SaveFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Writes are buffered, so a full disk may show up only at this flush; testing the stream after
  // it lets that failure reach the caller.
  return static_cast<bool>(out.flush());
}

}  // namespace contentwriter
