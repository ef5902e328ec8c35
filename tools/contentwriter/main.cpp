// contentwriter: writes one user content file (a history list, a camera file or a theme
// place file) from a JSON model whose "format" names its kind.
//   contentwriter model.json -o FILE
// Exit code 0; 1 for a model that cannot be read or built, or a file that cannot be
// written; 2 for a wrong command line.
#include "tools/common/JsonWriterCli.h"
#include "tools/contentwriter/ContentWriter.h"

int main(int argc, char** argv) {
  return RunJsonWriter(argc, argv, "contentwriter", "FILE", contentwriter::Build, contentwriter::SaveFile);
}
