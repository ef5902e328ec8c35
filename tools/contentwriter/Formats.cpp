// The table of the formats the content writer builds.
#include "tools/contentwriter/ContentWriter.h"

namespace contentwriter {

// history lists: declarations
bool BuildHistory(const nlohmann::json& model, std::string* bytes, std::string* error);

// camera files: declarations
bool BuildCameraFile(const nlohmann::json& model, std::string* bytes, std::string* error);

// theme place files: declarations
bool BuildThemePoi(const nlohmann::json& model, std::string* bytes, std::string* error);

const FormatEntry kFormats[] = {
    // history lists: entries
    {"history", BuildHistory},
    // camera files: entries
    {"camera", BuildCameraFile},
    // theme place files: entries
    {"themepoi", BuildThemePoi},
    {nullptr, nullptr},
};

}  // namespace contentwriter
