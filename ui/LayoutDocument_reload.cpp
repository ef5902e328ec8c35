// CLayoutDocument::Reload: after a change of screen size, the archive of the new size
// replaces the old one. Its structure must match what is held; only geometry, image
// places and texts are taken from it.
#include <cstring>
#include <utility>

#include "base/DebugPrint.h"
#include "base/mFile.h"
#include "ui/LayoutDocument.h"
#include "ui/RecordReader.h"

namespace {
// Swaps in another archive without replacing the held pages, layers and widgets, so pointers to
// them stay valid. Reload first reads the new archive into a temporary document and compares the
// structure, using SameLayers for loaded pages. Up to that point a failure returns 0 with the held
// document untouched. After it, the held objects take over the new values in place.
bool SameLayers(CLayoutPage* held, CLayoutPage* fresh) {
  if (held->loadedLayerCount != fresh->loadedLayerCount) return false;
  for (int i = 0; i < held->loadedLayerCount; ++i) {
    CLayer* a = held->layers[i];
    CLayer* b = fresh->layers[i];
    if (!a || !b || a->id != b->id || a->type != b->type || a->widgetCount != b->widgetCount) return false;
    for (int k = 0; k < a->widgetCount; ++k)
      if (!a->widgets[k] || !b->widgets[k] || a->widgets[k]->GetType() != b->widgets[k]->GetType()) return false;
  }
  return true;
}
}  // namespace

int CLayoutDocument::Reload(mFile* file) {
  // Read the new archive whole first, with every check of Load.
  CLayoutDocument probe;
  probe.windowWidth = windowWidth;
  probe.windowHeight = windowHeight;
  if (!probe.Load(file)) {
    DebugPrint(u"{UI} Reload: the new skin archive cannot be read; nothing changed\n");
    return 0;
  }
  const char16_t* mismatch = nullptr;
  if (probe.pageCount != pageCount) mismatch = u"page count";
  // Stops at the first difference; the page counts are already known to be equal, so both arrays
  // can share the index.
  for (uint32_t i = 0; !mismatch && i < pageCount; ++i) {
    CLayoutPage* a = pages[i];
    CLayoutPage* b = probe.pages[i];
    // Layers are loaded and compared only for pages that are loaded here.
    if (ui::Compare16(a->name, b->name) != 0 || a->layerCount != b->layerCount) mismatch = u"page header";
    else if (a->loaded && (!b->LoadLayers(file) || !SameLayers(a, b))) mismatch = u"layers or widgets";
  }
  if (!mismatch && probe.imageCount != imageCount) mismatch = u"image directory size";
  // The separate null test makes a null name match only another null name.
  for (uint32_t i = 0; !mismatch && i < imageCount; ++i)
    if (ui::Compare16(imageDirectory[i].name, probe.imageDirectory[i].name) != 0 ||
        (imageDirectory[i].name == nullptr) != (probe.imageDirectory[i].name == nullptr))
      mismatch = u"image directory names";
  if (!mismatch && probe.globalWidgetCount != globalWidgetCount) mismatch = u"global widgets";
  for (int i = 0; !mismatch && i < globalWidgetCount; ++i)
    if (globalWidgets[i]->GetType() != probe.globalWidgets[i]->GetType()) mismatch = u"global widgets";
  if (mismatch) {
    DebugPrint(u"{UI} Reload: the new skin archive differs in %s; nothing changed\n", mismatch);
    return 0;
  }

  // The caches go by name, and the names are the same in both archives, so old pictures would
  // otherwise still be found.
  ReleaseImages();
  // The document keeps using this file after the return, so it must stay open.
  archive = file;
  header = probe.header;
  for (uint32_t i = 0; i < pageCount; ++i) {
    CLayoutPage* page = pages[i];
    page->width = header.pageWidth;
    page->height = header.designHeight;
    // Page headers follow the skin header at a fixed distance, so page i is reached directly.
    mFile::Seek(file, static_cast<uint32_t>(sizeof(SkinHeader) + i * kSkinPageHeaderSize));
    page->ReloadHeader(file);
    // Fits the band to the real window: a design height of 480 in a window of 460 moves the bottom
    // by -20.
    if (windowHeight != header.designHeight) page->contentBand.bottom += windowHeight - header.designHeight;
  }
  for (uint32_t i = 0; i < pageCount; ++i) pages[i]->ReloadLayers(file);
  // Widgets keep their ImageEntry pointers: the held entries take the new places.
  for (uint32_t i = 0; i < imageCount; ++i) {
    // The name is not copied, since it was found equal above.
    imageDirectory[i].offset = probe.imageDirectory[i].offset;
    imageDirectory[i].size = probe.imageDirectory[i].size;
    imageDirectory[i].format = probe.imageDirectory[i].format;
    imageDirectory[i].frameCount = probe.imageDirectory[i].frameCount;
  }
  // Without a text table in the new archive the held texts stay. Swapping leaves the new table
  // with one owner, this document, when the temporary one is destroyed.
  if (header.textTableOffset != 0) {
    FreeTexts();
    std::swap(textTable, probe.textTable);
    std::swap(textCount, probe.textCount);
  }
  return 1;
}
