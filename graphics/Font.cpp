// Opening the TrueType font into the process-wide font engines.
#include <string>

#include "ceplat/FileIo.h"
#include "graphics/PixovaInternal.h"

namespace pixova {

bool LoadFace(FontSet& fonts, const std::string& native) {
  fonts.files.insert(native);
  return fonts.outlineEngine.load_font(native.c_str(), 0, agg::glyph_ren_outline) &&
         fonts.coverageEngine.load_font(native.c_str(), 0, agg::glyph_ren_agg_gray8);
}

namespace {

// 1 when the face loaded, 0 when the engines refused it, -1 when the file is missing.
int Load(const char16_t* path) {
  if (!path || GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) {
    Log(u"{Pixova}[%s]파일을 찾을 수 없습니다. \n", path);
    return -1;
  }
  // The whole path in the file system's encoding; nothing is cut.
  std::string native;
  SharedState& s = Shared();
  s.enginesPrepared = false;
  s.textCoverage.clear();
  if (ceplat::ResolvePath(path, native)) {
    // A new file when every face slot is taken: start over with fresh engines (the
    // caches of the old faces go with them).
    if (s.fonts->files.size() >= FontSet::kMaxFaces - 1 && !s.fonts->files.count(native)) {
      s.fonts = std::make_unique<FontSet>();
    }
    s.fontFile = native;
    if (LoadFace(*s.fonts, native)) return 1;
  }
  Log(u"{Pixova} Open Font Failed\n");
  return 0;
}

}  // namespace

int32_t OpenFont(PixovaModule*, int32_t, const char16_t* path) { return Load(path) >= 0 ? 1 : 0; }

int32_t LoadFont(PixovaModule*, const char16_t* path, int32_t) { return Load(path) > 0 ? 1 : 0; }

}  // namespace pixova
