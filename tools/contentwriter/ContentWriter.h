// The user content file writer: builds one file from a JSON model whose "format" names
// the kind of file. Each kind has its own builder (HistoryWriter.h, CameraWriter.h,
// ThemePoiWriter.h); this table dispatches on the name.
#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace contentwriter {

// Builds the bytes of one file from its model; false with a message naming the model's
// JSON path on a model that cannot be built.
using BuildFunction = bool (*)(const nlohmann::json& model, std::string* bytes, std::string* error);

struct FormatEntry {
  const char* name;  // the model's "format"
  BuildFunction build;
};

// The known formats, ended by an entry whose name is null.
extern const FormatEntry kFormats[];

// Builds the file the model's "format" names; false with a message otherwise.
bool Build(const nlohmann::json& model, std::string* bytes, std::string* error);

// Writes bytes to path whole; false when it cannot.
bool SaveFile(const std::string& path, const std::string& bytes);

}  // namespace contentwriter
