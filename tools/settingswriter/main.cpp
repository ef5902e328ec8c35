// settingswriter: "settingswriter settings.json -o ToviraConfig.bin" writes the settings
// file the program reads at start (see SettingsWriter.h for the keys).
#include <cstring>
#include <string>

#include "tools/common/JsonWriterCli.h"
#include "tools/settingswriter/SettingsWriter.h"

int main(int argc, char** argv) {
  return RunJsonWriter(
      argc, argv, "settingswriter", "ToviraConfig.bin",
      [](const nlohmann::json& desc, std::string* bytes, std::string* error) {
        ProfileImage image;
        if (!settings::BuildProfile(desc, &image, error)) return false;
        bytes->assign(reinterpret_cast<const char*>(&image), sizeof image);
        return true;
      },
      [](const std::string& path, const std::string& bytes) {
        ProfileImage image;
        if (bytes.size() != sizeof image) return false;
        std::memcpy(&image, bytes.data(), sizeof image);
        std::string error;
        return settings::SaveProfile(path, image, &error);
      });
}
