// CLayoutDocument: reading the skin archive (header, page headers, image directory,
// global widgets, text table), re-layout, lookups, drawing and widget animations.
#include "ui/LayoutDocument.h"

#include <cstring>
#include <memory>

#include "base/DebugPrint.h"
#include "base/mFile.h"
#include "ui/ImageWidget.h"
#include "ui/ListRowWidget.h"
#include "ui/RecordReader.h"

// Reads a skin archive into one in-memory document and serves its pages, images and texts from
// there. Load clears the document, reads the header and page headers, then the image directory,
// global widgets and text table; if one of those three steps fails, Destroy empties the document
// again. The mFile stays in use afterwards, because ReadImageBytes fetches picture data on demand.
// Draw and the Notify methods pass work on to pages and callbacks. Animations share a small slot
// table: StartAnimation fills a slot, AnimationTimerProc ticks its widget through
// g_pLayoutDocument, and StopAnimation or Destroy clears it.
CLayoutDocument g_LayoutDocument;
// A constant initialiser takes effect before constructors of globals run, so this null cannot
// overwrite the pointer that the constructor of g_LayoutDocument stores here.
CLayoutDocument* g_pLayoutDocument = nullptr;
PixovaModule* g_PixovaInterface = nullptr;
HDC g_DisplayHandle = nullptr;

void SetPixovaInterface(PixovaModule* module) { g_PixovaInterface = module; }
void SetDisplayHandle(HDC dc) { g_DisplayHandle = dc; }

// ======== The loaders' construction table: widget type -> class ========
// Types without a class are refused like unknown types. The layer types are the page
// loader's.
CWidget* CreateWidgetOfType(uint8_t type, const SkinHeader& header, bool layerWidget) {
  // The caller owns the new widget and must still attach the document and load the record, as
  // LoadGlobals does.
  switch (type) {
    case WIDGET_BOX: return new CBoxWidget();
    case WIDGET_PATH: {
      auto* w = new CPathWidget();
      w->SetOutlineMode(0);
      return w;
    }
    case WIDGET_LINE: {
      auto* w = new CLineWidget();
      w->SetOutlineMode(0);
      return w;
    }
    case WIDGET_IMAGE: return new CImageWidget();
    case WIDGET_LIST_ROW: {
      auto* w = new CListRowWidget();
      // Only widgets of a layer get the header's list-row text sizes.
      if (layerWidget)
        for (int i = 0; i < 3; ++i) w->SetRowTextSize(i, header.rowTextSizes[i]);
      return w;
    }
    default: return nullptr;
  }
}
// ======== end of the construction table ========

CLayoutDocument::CLayoutDocument() {
  ResetHeader();
  // Only the global instance registers itself. Another CLayoutDocument leaves the pointer alone,
  // so AnimationTimerProc does not serve its animations.
  if (this == &g_LayoutDocument) {
    g_pLayoutDocument = this;
    g_PixovaInterface = nullptr;
  }
}

CLayoutDocument::~CLayoutDocument() {
  // At exit the frame may be gone already: nothing of it is touched any more.
  frame = nullptr;
  Destroy();
}

void CLayoutDocument::ResetHeader() {
  memset(&header, 0, sizeof(header));
  header.format = 5;
  header.rowTextSizes[0] = header.rowTextSizes[1] = header.rowTextSizes[2] = 12;
  header.reserved75 = 12;
}

const char16_t* CLayoutDocument::CurrentPageName() const { return currentPage ? currentPage->name : u""; }

uint32_t CLayoutDocument::ArchiveSize() const { return archive ? mFile::GetSize(archive) : 0; }

bool CLayoutDocument::ReadExact(void* buffer, uint32_t count) {
  // A zero count succeeds without touching the file; a short read counts as failure even though
  // part of the buffer may be filled.
  return count == 0 || mFile::Read(archive, buffer, count) == count;
}

// Returns a new[] buffer that the caller must delete[], or null. Each call that gets as far as the
// seek moves the archive's read position, so a loader reading in sequence must seek again
// afterwards.
uint8_t* CLayoutDocument::ReadImageBytes(uint64_t offset, uint32_t size) {
  if (!archive || size == 0) return nullptr;
  // The sum is made in 64 bits: offset 0xFFFFFFF0 plus size 0x20 would wrap to 0x10 in 32 bits and
  // pass. Once the check holds, the offset fits the 32-bit seek.
  if (offset + size > ArchiveSize()) {
    DebugPrint(u"{UI} image bytes at offset %u (+%u) lie outside the archive\n", static_cast<uint32_t>(offset), size);
    return nullptr;
  }
  if (!mFile::Seek(archive, static_cast<uint32_t>(offset))) return nullptr;
  uint8_t* bytes = new (std::nothrow) uint8_t[size];
  if (!bytes) return nullptr;
  if (!ReadExact(bytes, size)) {
    delete[] bytes;
    return nullptr;
  }
  ++imageReads;
  return bytes;
}

namespace {
void Refuse(uint64_t offset, const char16_t* rule) {
  DebugPrint(u"{UI} skin archive refused at offset %u: %s\n", static_cast<uint32_t>(offset), rule);
}
}  // namespace

int CLayoutDocument::Load(mFile* file) {
  // The old content goes first, so a refused archive leaves an empty document and not the previous
  // skin.
  Destroy();
  archive = file;
  const uint32_t size = ArchiveSize();
  if (!file || size < sizeof(SkinHeader) || !mFile::Seek(file, 0) || !ReadExact(&header, sizeof(header))) {
    Refuse(0, u"the header needs 88 bytes");
    ResetHeader();
    return 0;
  }
  // The page headers follow the 88-byte header directly: with 3 pages they end at 88 + 3 * 66 =
  // 286, and the file must be at least that long.
  const uint64_t pagesEnd = sizeof(SkinHeader) + static_cast<uint64_t>(header.pageCount) * kSkinPageHeaderSize;
  if (pagesEnd > size) {
    Refuse(sizeof(SkinHeader), u"the page headers run past the end");
    Destroy();
    return 0;
  }
  for (uint32_t i = 0; i < header.pageCount; ++i) {
    auto* page = new CLayoutPage();
    page->width = header.pageWidth;
    page->height = header.designHeight;
    page->document = this;
    page->frame = frame;
    // Headers are read one after another from the position the previous read left, so nothing in
    // this loop may seek the file elsewhere.
    page->LoadHeader(file);
    pages[pageCount++] = page;
    // The band's bottom edge follows the real window height: a design height of 400 in a 480
    // window moves it down by 80. This comes after LoadHeader so that it adjusts the loaded page.
    if (windowHeight != header.designHeight) page->contentBand.bottom += windowHeight - header.designHeight;
  }
  if (!LoadDirectory() || !LoadGlobals() || !LoadTexts()) {
    Destroy();
    return 0;
  }
  return 1;
}

int CLayoutDocument::LoadDirectory() {
  const uint32_t size = ArchiveSize();
  const uint32_t count = header.directoryCount;
  if (count == 0) return 1;
  // Each entry takes at least 11 bytes.
  if (header.directoryOffset > size || static_cast<uint64_t>(count) * 11 > size - header.directoryOffset) {
    // 24 is the position of directoryOffset within the header, as 56 and 64 below are those of
    // globalWidgetOffset and textTableOffset. Refusals inside a list name the entry's own position
    // instead.
    Refuse(24, u"the image directory does not fit the archive");
    return 0;
  }
  mFile::Seek(archive, header.directoryOffset);
  imageDirectory = new ImageEntry[count];
  imageCount = count;
  ui::RecordReader r(archive);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t at = mFile::Tell(archive);
    const uint8_t n = r.U8();
    // The length is one byte, so at most 255 characters (510 bytes) arrive and the buffer cannot
    // overflow.
    char16_t buf[256];
    r.Bytes(buf, 2u * n);
    ImageEntry& e = imageDirectory[i];
    e.offset = r.U32();
    e.size = r.U32();
    e.format = r.U8();
    e.frameCount = r.U8();
    if (!r.ok) {
      Refuse(at, u"an image directory entry runs past the end");
      return 0;
    }
    if (n) e.name = ui::Copy16(buf, n);
  }
  return 1;
}

int CLayoutDocument::LoadGlobals() {
  const uint32_t size = ArchiveSize();
  const uint32_t count = header.globalWidgetCount;
  if (count == 0) return 1;
  if (header.globalWidgetOffset > size || count > size - header.globalWidgetOffset) {
    Refuse(56, u"the global widget list does not fit the archive");
    return 0;
  }
  mFile::Seek(archive, header.globalWidgetOffset);
  ui::RecordReader r(archive);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t at = mFile::Tell(archive);
    const uint8_t type = r.U8();
    if (!r.ok) {
      Refuse(at, u"the global widget list runs past the end");
      return 0;
    }
    // Image widgets are not accepted as globals. For a type outside this list only the type byte
    // is consumed, and the next round takes the following byte as a type.
    if (type != WIDGET_BOX && type != WIDGET_PATH && type != WIDGET_LINE && type != WIDGET_LIST_ROW) continue;
    // The limit applies to widgets actually stored, not to the header's count, which also includes
    // skipped entries.
    if (globalWidgetCount >= kMaxGlobalWidgets) {
      Refuse(at, u"more than 60 global widgets");
      return 0;
    }
    CWidget* w = CreateWidgetOfType(type, header, false);
    if (!w) {
      Refuse(at, u"a global widget type without a class");
      return 0;
    }
    w->SetDocument(this);
    w->Load(archive);
    w->SetOwnerFrame(frame);
    if (w->loadFailed) {
      // The widget is not in globalWidgets yet, so Destroy could not reach it and it has to be
      // deleted here.
      delete w;
      Refuse(at, u"a global widget record runs past the end");
      return 0;
    }
    globalWidgets[globalWidgetCount++] = w;
  }
  return 1;
}

int CLayoutDocument::LoadTexts() {
  // Offset 0 means the archive has no text table, which is not an error; GetText then returns
  // null.
  if (header.textTableOffset == 0) return 1;
  const uint32_t size = ArchiveSize();
  const uint32_t count = header.textCount;
  if (header.textTableOffset > size || static_cast<uint64_t>(count) * 4 > size - header.textTableOffset) {
    Refuse(64, u"the text table does not fit the archive");
    return 0;
  }
  mFile::Seek(archive, header.textTableOffset);
  textTable = new TextEntry[count ? count : 1];
  ui::RecordReader r(archive);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t at = mFile::Tell(archive);
    textTable[i].id = r.U16();
    const uint16_t n = r.U16();
    // The length counts characters, not bytes, and the stored text has no terminator, hence the
    // extra element. An empty text keeps a null pointer.
    if (n && r.ok) {
      char16_t* t = new char16_t[n + 1u];
      r.Bytes(t, 2u * n);
      t[n] = 0;
      textTable[i].text = t;
    }
    if (!r.ok) {
      // textCount is otherwise set only after the whole table is read. Here it must include the
      // current entry, whose text may already be allocated, so that FreeTexts releases it.
      textCount = static_cast<int32_t>(i + 1);
      Refuse(at, u"a text table entry runs past the end");
      return 0;
    }
  }
  textCount = static_cast<int32_t>(count);
  return 1;
}

void CLayoutDocument::FreeTexts() {
  if (textTable)
    for (int32_t i = 0; i < textCount; ++i) delete[] textTable[i].text;
  delete[] textTable;
  textTable = nullptr;
  textCount = 0;
}

// Timers stop and widget pointers are cleared before the pages are deleted, since the slots and
// pressedWidget may point at widgets the pages own. The frame, window size and callbacks are kept,
// so the same document can be loaded again.
void CLayoutDocument::Destroy() {
  for (int i = 0; i < kAnimationSlots; ++i) {
    KillTimer(FrameWindow(frame), ANIMATION_TIMER_BASE + i);
    // 0xFF is also what StartAnimation returns for no slot, so the widget no longer refers to a
    // timer.
    if (animations[i]) animations[i]->animationTimer = 0xFF;
    animations[i] = nullptr;
  }
  currentPage = nullptr;
  popupPage = nullptr;
  popupState = -1;
  pressedWidget = nullptr;
  for (auto& p : pages) {
    delete p;
    p = nullptr;
  }
  pageCount = 0;
  ReleaseImages();
  if (imageDirectory)
    for (uint32_t i = 0; i < imageCount; ++i) delete[] imageDirectory[i].name;
  delete[] imageDirectory;
  imageDirectory = nullptr;
  imageCount = 0;
  FreeTexts();
  for (auto& w : globalWidgets) {
    delete w;
    w = nullptr;
  }
  globalWidgetCount = 0;
  imageReads = 0;
  ResetHeader();
}

CLayoutPage* CLayoutDocument::FindPage(const char16_t* name) {
  if (!name) return nullptr;
  for (uint32_t i = 0; i < pageCount; ++i)
    if (pages[i] && ui::Compare16(pages[i]->name, name) == 0) return pages[i];
  return nullptr;
}

// Binary search that needs the directory sorted by Compare16 order. Each round also gives up when
// the name lies outside the remaining range or the range's ends are out of order.
ImageEntry* CLayoutDocument::FindImage(const char16_t* name) {
  if (!name || imageCount == 0) return nullptr;
  int64_t low = 0, high = static_cast<int64_t>(imageCount) - 1;
  while (low <= high) {
    if (ui::Compare16(name, imageDirectory[low].name) < 0 || ui::Compare16(name, imageDirectory[high].name) > 0 ||
        ui::Compare16(imageDirectory[low].name, imageDirectory[high].name) > 0)
      return nullptr;
    const int64_t mid = (low + high) / 2;
    const int c = ui::Compare16(name, imageDirectory[mid].name);
    if (c == 0) return imageDirectory[mid].name ? &imageDirectory[mid] : nullptr;  // unnamed entries are never found
    if (c > 0) low = mid + 1;
    else high = mid - 1;
  }
  return nullptr;
}

const char16_t* CLayoutDocument::GetText(uint32_t id) {
  if (!textTable || textCount <= 0) return nullptr;
  int64_t low = 0, high = textCount - 1;
  // Ids must ascend. With ids 10, 20, 30, 40 and a request for 30, mid is first 1 (20), then low
  // becomes 2 and mid 2 matches. The returned text stays owned by the table.
  if (id < textTable[0].id || id > textTable[high].id) return nullptr;
  while (low <= high) {
    const int64_t mid = (low + high) / 2;
    if (textTable[mid].id == id) return textTable[mid].text;
    if (id > textTable[mid].id) low = mid + 1;
    else high = mid - 1;
  }
  return nullptr;
}

void CLayoutDocument::Draw(HDC windowDc, HDC memoryDc) {
  if (currentPage) currentPage->Draw(windowDc, memoryDc);
  // Drawn second so that the popup lies over the current page.
  if (popupPage) popupPage->Draw(windowDc, memoryDc);
}

void CLayoutDocument::UpdateWindowSize() {
  RECT r = {0, 0, 0, 0};
  // If there is no active window the call fails and the previous size stays.
  if (GetWindowRect(GetActiveWindow(), &r)) {
    activeWidth = r.right - r.left;
    activeHeight = r.bottom - r.top;
  }
}

void CLayoutDocument::NotifyPressed(uint8_t layerId, uint8_t widgetId, uint16_t c1, uint16_t c2) {
  if (onWidgetPressed) onWidgetPressed(CurrentPageName(), layerId, widgetId, c1, c2);
}

void CLayoutDocument::NotifyReleased(uint8_t layerId, uint8_t widgetId, uint16_t c1, uint16_t c2) {
  if (onWidgetReleased) onWidgetReleased(CurrentPageName(), layerId, widgetId, c1, c2);
}

// The page name comes from the caller, unlike in the other notifications, so it need not be that
// of the current page.
void CLayoutDocument::NotifyClicked(const char16_t* page, uint8_t layerId, uint8_t widgetId, uint16_t c1, uint16_t c2) {
  if (onWidgetClicked) onWidgetClicked(page, layerId, widgetId, c1, c2);
}

void CLayoutDocument::NotifyDragged(uint8_t layerId, uint8_t widgetId, uint16_t c1, uint16_t c2, int32_t left,
                                    int32_t top, int32_t right, int32_t bottom) {
  if (onWidgetDragged) onWidgetDragged(CurrentPageName(), layerId, widgetId, c1, c2, left, top, right, bottom);
}

void CLayoutDocument::NotifyDrawHook(uint8_t layerId, uint8_t widgetId, int32_t left, int32_t top, int32_t right,
                                     int32_t bottom, const char16_t* text, uint32_t textColour) {
  if (onWidgetDrawn) onWidgetDrawn(CurrentPageName(), layerId, widgetId, left, top, right, bottom, text, textColour);
}

// Returns the slot number, or 255 when the widget is null, the rate is 0 or all slots are taken.
// The timer period is whole milliseconds: 30 frames a second gives 1000 / 30 = 33.
uint8_t CLayoutDocument::StartAnimation(CWidget* widget, uint8_t frameRate) {
  if (!widget || frameRate == 0) return 255;
  int slot = -1;
  for (int i = 0; i < kAnimationSlots; ++i)
    if (!animations[i]) {
      slot = i;
      break;
    }
  if (slot < 0) return 255;
  SetTimer(FrameWindow(frame), ANIMATION_TIMER_BASE + slot, 1000u / frameRate, AnimationTimerProc);
  widget->ResetState();
  if (IWidgetLayer* layer = widget->GetLayer()) layer->SetAnimating();
  animations[slot] = widget;
  return static_cast<uint8_t>(slot);
}

void CLayoutDocument::StopAnimation(uint8_t slot, CWidget* widget) {
  // Also filters out 255, the value StartAnimation returns when it refuses.
  if (slot >= kAnimationSlots) return;
  KillTimer(FrameWindow(frame), ANIMATION_TIMER_BASE + slot);
  if (animations[slot] == widget) animations[slot] = nullptr;
}

void AnimationTimerProc(HWND, UINT, UINT_PTR timerId, DWORD) {
  CLayoutDocument* doc = g_pLayoutDocument;
  const uint32_t slot = static_cast<uint32_t>(timerId - ANIMATION_TIMER_BASE) & 0xFF;
  // The slot may have been emptied after its timer message was queued, so a late tick ends here.
  if (!doc || slot >= kAnimationSlots || !doc->animations[slot]) return;
  HWND hwnd = FrameWindow(doc->frame);
  HDC dc = GetDC(hwnd);
  HDC mem = dc ? CreateCompatibleDC(dc) : nullptr;
  doc->animations[slot]->Tick(dc, mem);
  if (dc) ReleaseDC(hwnd, dc);
  if (mem) DeleteDC(mem);
}
