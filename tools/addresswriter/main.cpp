// addresswriter: writes the address database "Korea.vad" from a JSON model (see
// AddressWriter.h).
//   addresswriter model.json -o Korea.vad
// Exit code 0; 1 for a model that cannot be read or built, or a file that cannot be
// written; 2 for a wrong command line.
#include "tools/addresswriter/AddressWriter.h"
#include "tools/common/JsonWriterCli.h"

int main(int argc, char** argv) {
  return RunJsonWriter(
      argc, argv, "addresswriter", "Korea.vad",
      [](const nlohmann::json& model, std::string* bytes, std::string* error) {
        addresswriter::AddressFile file;
        if (!addresswriter::Build(model, &file, error)) return false;
        *bytes = std::move(file.bytes);
        return true;
      },
      addresswriter::SaveFile);
}
