// One skin archive through the layout document, as the libFuzzer target and the corpus
// replay test run it: Load, then ShowPage of every page, FindImage of every directory
// name, GetBitmap of the BMP entries and GetText of every id, then Destroy. The bytes
// go to a file under a private device root because the document reads through mFile.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/mFile.h"
#include "ceplat/System.h"
#include "ui/LayoutDocument.h"

namespace skinfuzz {

// The folder (the device root) in which the input file is written.
inline std::string& Folder() {
  static std::string folder;
  return folder;
}
// Uses `root` as the device root (a test's own), or a new private folder when empty.
inline void SetUp(const std::string& root) {
  if (root.empty()) {
    char pattern[] = "/tmp/tovira-skinfuzz-XXXXXX";
    const char* dir = mkdtemp(pattern);
    Folder() = dir ? dir : "/tmp";
  } else {
    Folder() = root;
  }
  ceplat::SetDeviceRoot(Folder());
}

struct Outcome {
  int loaded = 0;           // Load's result
  uint32_t pages = 0;       // pages built
  uint32_t pagesShown = 0;  // ShowPage gave 1
};

inline Outcome RunArchive(const uint8_t* data, size_t size) {
  Outcome outcome;
  if (Folder().empty()) SetUp("");
  const std::string native = Folder() + "/input.skn";
  FILE* out = std::fopen(native.c_str(), "wb");
  if (!out) return outcome;
  const bool written = size == 0 || std::fwrite(data, 1, size, out) == size;
  std::fclose(out);
  if (!written) return outcome;

  mFile* archive = mFile::Open(u"\\input.skn", MFILE_READ_ONLY);
  if (!archive) return outcome;
  CLayoutDocument& doc = g_LayoutDocument;
  doc.windowWidth = 800;
  doc.windowHeight = 520;  // 40 pixels taller than the samples' design height
  outcome.loaded = doc.Load(archive);
  if (outcome.loaded) {
    outcome.pages = doc.pageCount;
    for (uint32_t i = 0; i < doc.pageCount; ++i) {
      char16_t name[21] = {};
      for (int k = 0; k < 20; ++k) name[k] = doc.pages[i]->name[k];
      outcome.pagesShown += doc.ShowPage(name) == 1;
      doc.GetWidget(name, 0, 0);
    }
    for (uint32_t i = 0; i < doc.imageCount; ++i) {
      const char16_t* name = doc.imageDirectory[i].name ? doc.imageDirectory[i].name : u"";
      ImageEntry* entry = doc.FindImage(name);
      if (entry && entry->format == 0) doc.GetBitmap(entry->name, doc.DirectoryImageOffset(entry), entry->size);
    }
    for (int32_t i = 0; i < doc.textCount; ++i) doc.GetText(doc.textTable[i].id);
    doc.GetText(0);
    doc.GetText(0xFFFFFFFFu);
  }
  doc.Destroy();
  mFile::Close(archive);
  return outcome;
}

}  // namespace skinfuzz
