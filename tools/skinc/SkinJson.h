// skinjson: the JSON description of a skin archive (documented in main.cpp) read into
// the writer's structs.
#pragma once
#include <string>

#include <nlohmann/json.hpp>

#include "tools/skinc/SkinWriter.h"

namespace skinw {

// Reads a description; PNG paths are relative to `baseDir`. False with "<json path>:
// <problem>" in *error. Raw byte patches and the truncation are resolved against the
// layout, so they can name anchors (Layout) as well as offsets.
bool FromJson(const nlohmann::json& j, const std::string& baseDir, Skin* out, std::string* error);

// Parses, builds and returns the archive bytes (the whole of skinc apart from files).
bool CompileJson(const nlohmann::json& j, const std::string& baseDir, std::string* bytes, std::string* error);

}  // namespace skinw
