// CLayoutPage and CLayer: pages of the skin archive, their layer blocks and layers.
#include <cstring>

#include "base/DebugPrint.h"
#include "base/mFile.h"
#include "ui/LayoutDocument.h"
#include "ui/ListLayer.h"
#include "ui/ListRowWidget.h"
#include "ui/RecordReader.h"

// The page loader's construction table: layer type -> class; null for a type without one.
CLayer* CreateLayerOfType(uint8_t type) {
  // Null makes LoadLayers give up the whole page: a layer record holds no length, so an unknown
  // type cannot be skipped.
  switch (type) {
    case 0: return new CLayer();
    case 1: return new CListLayer();
    default: return nullptr;
  }
}

// ---------------- CLayer ----------------

CLayer::CLayer() = default;

// The layer owns its widgets. The loop covers the whole table rather than widgetCount, so slots
// beyond the count are freed too.
CLayer::~CLayer() {
  for (auto& w : widgets) {
    delete w;
    w = nullptr;
  }
  widgetCount = 0;
}

IWidgetPage* CLayer::GetHostPage() { return page; }

// Both flags are needed: CLayoutPage::Show cancels presses only when the page's flag is set, and
// CancelPress returns at once when the layer's own is clear.
void CLayer::SetAnimating() {
  animating = 1;
  if (page) page->animating = 1;
}

// Widgets are asked from last to first, the reverse of the drawing order, so the one drawn on top
// gets the press. The page keeps the returned widget as its hitWidget.
CWidget* CLayer::OnPenDown(int32_t x, int32_t y) {
  if (!visible || inactive) return nullptr;
  for (int i = widgetCount - 1; i >= 0; --i) {
    if (!widgets[i]) return nullptr;
    if (widgets[i]->OnPenDown(x, y) != -1) return widgets[i];
  }
  return nullptr;
}

int CLayer::OnPenMove(int32_t x, int32_t y) {
  if (!visible || inactive) return -1;
  for (int i = widgetCount - 1; i >= 0; --i) {
    if (!widgets[i]) continue;
    if (widgets[i]->OnPenMove(x, y) != -1) return i;
  }
  return -1;
}

// Only widgets still carrying WF_PRESSED are offered the release. A widget whose press the page
// turned into a scroll has lost that flag and so gets no pen-up.
int CLayer::OnPenUp(int32_t x, int32_t y) {
  if (!visible || inactive) return -1;
  for (int i = widgetCount - 1; i >= 0; --i) {
    if (!widgets[i] || !(widgets[i]->GetFlags() & WF_PRESSED)) continue;
    if (widgets[i]->OnPenUp(x, y) != -1) return i;
  }
  return -1;
}

void CLayer::Draw(HDC windowDc, HDC memoryDc, int32_t a, int32_t b) {
  if (!visible || inactive || widgetCount == 0) return;
  for (int i = 0; i < widgetCount; ++i)
    if (widgets[i]) widgets[i]->Draw(windowDc, memoryDc, static_cast<uint8_t>(a), static_cast<uint8_t>(b));
}

// Writes 13 bytes of its own, then the widgets in table order. On loading, the page consumes the
// first two bytes, id and type, and ReadRecord takes the other 11.
uint32_t CLayer::Save(mFile* stream) {
  ui::RecordWriter w(stream);
  w.Put<uint8_t>(id);
  w.Put<uint8_t>(type);
  w.Put<uint8_t>(widgetCount);
  w.Put<uint8_t>(flagA);
  w.Put<uint8_t>(inactive);
  const uint8_t zero[8] = {};
  w.Bytes(zero, 8);
  uint32_t n = w.written;
  for (int i = 0; i < widgetCount; ++i)
    if (widgets[i]) n += widgets[i]->Save(stream);
  return n;
}

int CLayer::Load(CLayoutDocument* doc, IFrameServices* frm, mFile* stream) {
  return ReadRecord(doc, frm, stream, false);
}
int CLayer::Reload(CLayoutDocument* doc, IFrameServices* frm, mFile* stream) {
  return ReadRecord(doc, frm, stream, true);
}

// Shared by Load and Reload; the stream must stand just behind the id and type bytes. A reload
// reads into the existing widgets by position, so pointers to them stay valid, and creates only
// those past the previous count. On failure it returns 0 and leaves the widgets read so far in the
// table for the caller.
int CLayer::ReadRecord(CLayoutDocument* doc, IFrameServices* frm, mFile* stream, bool reload) {
  ui::RecordReader r(stream);
  const uint32_t recordStart = mFile::Tell(stream);
  const uint8_t count = r.U8();
  flagA = r.U8();
  inactive = r.U8();
  uint8_t reserved[8];
  r.Bytes(reserved, 8);
  if (!r.ok) {
    DebugPrint(u"{UI} layer %d at offset %u: record past the end of the archive\n", id, recordStart);
    return 0;
  }
  // The count is a byte and may say up to 255. It is refused before widgetCount changes, so a
  // failed reload keeps its old widgets.
  if (count > kMaxLayerWidgets) {
    DebugPrint(u"{UI} layer %d at offset %u: %d widgets, at most 60\n", id, recordStart, count);
    return 0;
  }
  // The box starts inverted so that the first widget replaces all four sides: one at {10, 20, 110,
  // 60} yields exactly that box. Without widgets the bottom stays 0 and asks for no scrolling.
  boundingBox = RECT{100000, 100000, 0, 0};
  const uint8_t previousCount = widgetCount;
  widgetCount = 0;
  const int32_t designHeight = doc->header.designHeight;
  // Positive when the window is taller than the design: 800 against 480 gives 320. The 64-bit
  // subtraction cannot wrap before it is saturated.
  const int32_t difference = ui::Saturate(static_cast<int64_t>(doc->windowHeight) - designHeight);
  for (int i = 0; i < count; ++i) {
    const uint32_t at = mFile::Tell(stream);
    const uint8_t wtype = r.U8();
    if (!r.ok) {
      DebugPrint(u"{UI} layer %d widget %d at offset %u: record past the end of the archive\n", id, i, at);
      // The larger count is restored so that widgets loaded earlier remain counted after the
      // failure.
      widgetCount = previousCount > widgetCount ? previousCount : widgetCount;
      return 0;
    }
    CWidget* w = reload && i < previousCount ? widgets[i] : nullptr;
    // An existing object can read only a record of its own type, so a differing type ends the
    // reload with the old count restored.
    if (w && w->GetType() != wtype) {
      DebugPrint(u"{UI} layer %d widget %d at offset %u: type %d differs from the loaded widget\n", id, i, at, wtype);
      widgetCount = previousCount;
      return 0;
    }
    bool created = false;
    if (!w) {
      w = CreateWidgetOfType(wtype, doc->header, true);
      created = true;
      if (!w) {
        DebugPrint(u"{UI} layer %d widget %d at offset %u: widget type %d has no class\n", id, i, at, wtype);
        widgetCount = reload && previousCount > widgetCount ? previousCount : widgetCount;
        return 0;
      }
    }
    w->SetDocument(doc);
    // Load and Reload return nothing and report a short record through this flag. A reused widget
    // may still carry it from an earlier attempt.
    w->loadFailed = 0;
    if (reload && !created) {
      w->Reload(stream);
      // List rows receive the header's text sizes again.
      if (auto* row = dynamic_cast<CListRowWidget*>(w))
        for (int k = 0; k < 3; ++k) row->SetRowTextSize(k, doc->header.rowTextSizes[k]);
    } else {
      w->Load(stream);
    }
    if (w->loadFailed) {
      DebugPrint(u"{UI} layer %d widget %d at offset %u: record past the end of the archive\n", id, i, at);
      // A new widget is not in the table yet, so nobody else would free it; a reused one stays
      // where it is.
      if (created) delete w;
      widgetCount = reload && previousCount > widgetCount ? previousCount : widgetCount;
      return 0;
    }
    w->SetOwnerFrame(frm);
    w->Attach(this);
    widgets[i] = w;
    widgetCount = static_cast<uint8_t>(i + 1);
    // Parent links are made on the first load only. A parent must have a lower index, because only
    // those slots are filled by now: widget 5 may name 0 to 4, and 255 means none.
    if (!reload) {
      const uint8_t parent = w->GetParentId();
      if (parent != 255) {
        if (parent < i && widgets[parent]) widgets[parent]->AddChild(w);
        else DebugPrint(u"{UI} layer %d widget %d: parent %d is not an earlier widget; ignored\n", id, i, parent);
      }
    }
    // Anchor 3 keeps the distance to the bottom edge: with a difference of 320 a top of 400
    // becomes 720. This must come before GetRect so that the bounding box holds the final
    // position.
    if (w->GetEdgeAnchor() == 3 && difference != 0) w->Offset(0, difference);
    RECT rc = {0, 0, 0, 0};
    w->GetRect(&rc);
    if (rc.left < boundingBox.left) boundingBox.left = rc.left;
    if (rc.top < boundingBox.top) boundingBox.top = rc.top;
    if (rc.right > boundingBox.right) boundingBox.right = rc.right;
    if (rc.bottom > boundingBox.bottom) boundingBox.bottom = rc.bottom;
  }
  // Widgets a reload does not name any more stay owned by the layer but are not counted.
  if (reload && previousCount > count) {
    // The slots past the new count are deleted and cleared: going from 8 widgets to 5 frees 5, 6
    // and 7.
    for (int i = count; i < previousCount; ++i) {
      delete widgets[i];
      widgets[i] = nullptr;
    }
  }
  const int32_t taskBar = frm ? frm->GetTaskBarHeight() : 0;
  // The scroll range covers what lies below the window, plus 30 pixels. With a bottom of 700, a
  // design height of 480 and a window of 600, the extent is 700 - 480 - 120 + 30 = 130. The
  // maximum is only raised here, so the tallest layer of the page decides it.
  if (page && boundingBox.bottom > designHeight - taskBar) {
    const int32_t extent = ui::Saturate(static_cast<int64_t>(boundingBox.bottom) - designHeight - difference + 30);
    if (page->scrollMin > 0) page->scrollMin = 0;
    if (page->scrollMax < extent) page->scrollMax = extent;
    page->scrollingAllowed = 1;
  }
  return 1;
}

void CLayer::Broadcast(double sx, double sy, int32_t oldWidth, int32_t oldHeight, int32_t newWidth, int32_t newHeight,
                       uint8_t keepSize) {
  for (int i = 0; i < widgetCount; ++i)
    if (widgets[i]) widgets[i]->Rescale(sx, sy, oldWidth, oldHeight, newWidth, newHeight, keepSize);
}

// Hiding also drops running presses, which a hidden layer could no longer finish because its
// OnPenUp returns at once.
void CLayer::SetVisible(uint8_t flag) {
  visible = flag;
  if (!flag && animating) CancelPress();
}

// Only layers of type 0 pass the cancel on to their widgets; the flag is cleared for other types
// as well.
void CLayer::CancelPress() {
  if (!animating) return;
  if (type == 0)
    for (int i = 0; i < widgetCount; ++i)
      if (widgets[i]) widgets[i]->CancelPress();
  animating = 0;
}

void CLayer::SetAllVisible(uint8_t flag) {
  for (int i = 0; i < widgetCount; ++i)
    if (widgets[i]) widgets[i]->SetVisible(flag);
}

// Both ends are included and indices past the count are skipped. The int counter matters: a
// uint8_t could never get past a last of 255.
void CLayer::SetWidgetsVisible(uint8_t first, uint8_t last, uint8_t flag) {
  for (int i = first; i <= last; ++i)
    if (i < widgetCount && widgets[i]) widgets[i]->SetVisible(flag);
}

void CLayer::SetWidgetsSelected(uint8_t first, uint8_t last, uint8_t flag) {
  for (int i = first; i <= last; ++i)
    if (i < widgetCount && widgets[i]) widgets[i]->SetSelected(flag);
}

// ---------------- CLayoutPage ----------------

CLayoutPage::CLayoutPage() = default;

// Unload looks at the document, so a document that is set must outlive its pages.
CLayoutPage::~CLayoutPage() { Unload(); }

// The record is read in one piece, so a short read leaves all fields unchanged. Without withName
// the name stays as it is.
int CLayoutPage::ReadHeader(mFile* stream, bool withName) {
  uint8_t raw[kSkinPageHeaderSize];
  if (mFile::Read(stream, raw, sizeof(raw)) != sizeof(raw)) return 0;
  if (withName) {
    memcpy(name, raw, 40);
    name[19] = 0;  // a name without its NUL is cut to 19 units
  }
  backgroundFlag = raw[40];
  // The packed record puts this field at offset 41, which is not aligned for 32 bits, hence the
  // copy.
  memcpy(&backgroundColour, raw + 41, 4);
  uint16_t band[4];
  memcpy(band, raw + 45, 8);
  contentBand = RECT{band[0], band[1], band[2], band[3]};
  layerCount = raw[53];
  memcpy(&layerBlockOffset, raw + 54, 4);
  return 1;
}

int CLayoutPage::LoadHeader(mFile* stream) { return ReadHeader(stream, true); }
int CLayoutPage::ReloadHeader(mFile* stream) { return ReadHeader(stream, false); }

// Layers are read on the first call; later calls return 1 while the page stays loaded. Any failure
// unloads everything, so a page is never left half filled. layerBlockReads counts the attempts,
// failed ones included.
int CLayoutPage::LoadLayers(mFile* stream) {
  if (loaded) return 1;
  ++layerBlockReads;
  if (!stream || layerBlockOffset >= mFile::GetSize(stream) || !mFile::Seek(stream, layerBlockOffset)) {
    DebugPrint(u"{UI} page %s: layer block offset %u outside the archive\n", name, layerBlockOffset);
    return 0;
  }
  ui::RecordReader r(stream);
  for (int i = 0; i < layerCount; ++i) {
    const uint32_t at = mFile::Tell(stream);
    const uint8_t layerId = r.U8();
    const uint8_t layerType = r.U8();
    CLayer* layer = r.ok ? CreateLayerOfType(layerType) : nullptr;
    if (!layer) {
      if (r.ok) DebugPrint(u"{UI} page %s layer %d at offset %u: layer type %d has no class\n", name, i, at, layerType);
      else DebugPrint(u"{UI} page %s layer %d at offset %u: record past the end of the archive\n", name, i, at);
      Unload();
      return 0;
    }
    // These fields must be set before Load, which uses the id in its messages and the page for the
    // scroll range.
    layer->type = layerType;
    layer->frame = frame;
    layer->page = this;
    layer->id = layerId;
    layer->document = document;
    // The layer enters the table before it loads, so that Unload frees it if loading fails.
    layers[loadedLayerCount++] = layer;
    if (layerType == 1) listLayer = dynamic_cast<CListLayer*>(layer);
    if (!layer->Load(document, frame, stream)) {
      Unload();
      return 0;
    }
    // This waits until the list's widgets exist.
    if (layerType == 1) layer->AfterLoad();
  }
  loaded = 1;
  return 1;
}

// Rereads the layers into the existing objects. Layers beyond those already loaded are not
// created, so the loop ends at the smaller of both counts.
int CLayoutPage::ReloadLayers(mFile* stream) {
  if (!stream || !mFile::Seek(stream, layerBlockOffset)) return 0;
  ui::RecordReader r(stream);
  const uint8_t had = loadedLayerCount;
  loadedLayerCount = 0;
  // Cleared so that the layers' ReadRecord must ask for scrolling again; content that now fits
  // leaves it off.
  scrollingAllowed = 0;
  int ok = 1;
  for (int i = 0; i < layerCount && i < had; ++i) {
    const uint8_t layerId = r.U8();
    if (!r.ok || !layers[i]) break;
    const uint8_t layerType = r.U8();
    if (!r.ok) break;
    CLayer* layer = layers[i];
    if (layerType == 1) listLayer = dynamic_cast<CListLayer*>(layer);
    layer->type = layerType;
    layer->frame = frame;
    layer->page = this;
    layer->id = layerId;
    layer->document = document;
    ++loadedLayerCount;
    if (!layer->Reload(document, frame, stream)) {
      ok = 0;
      break;
    }
    if (layerType == 1) {
      // Two widgets make a row and one pair is left out: 20 widgets give 9 rows.
      if (auto* list = dynamic_cast<CListLayer*>(layer)) list->RowCount = layer->widgetCount / 2 - 1;
      layer->AfterLoad();
    }
  }
  if (loadedLayerCount < had) loadedLayerCount = had;
  // Content that no longer scrolls must return to its origin, since a drag could not bring it
  // back.
  if (!scrollingAllowed) {
    listPosition = 0;
    scrollOffset = 0;
  }
  return ok;
}

// The flick stops first, so no tick meets a page being emptied. It also works midway through a
// load, because it walks all 256 slots instead of trusting the counts.
void CLayoutPage::Unload() {
  StopFlick();
  for (int i = 0; i < 256; ++i) {
    if (layers[i]) {
      // Cancel the widgets' animations before they go.
      for (int k = 0; k < layers[i]->widgetCount; ++k)
        if (layers[i]->widgets[k]) layers[i]->widgets[k]->ReleaseAnimation();
      delete layers[i];
      layers[i] = nullptr;
    }
  }
  // The document's press is dropped only if it belongs to this page's hit widget; a press held
  // elsewhere stays.
  if (document && document->pressedWidget && hitWidget == document->pressedWidget) document->pressedWidget = nullptr;
  hitWidget = nullptr;
  listLayer = nullptr;
  loadedLayerCount = 0;
  loaded = 0;
}

// Hiding cancels the presses of all loaded layers, but only if one has marked the page through
// SetAnimating.
void CLayoutPage::Show(uint8_t flag) {
  visible = flag;
  if (!flag && animating) {
    for (int i = 0; i < loadedLayerCount; ++i)
      if (layers[i]) layers[i]->CancelPress();
    animating = 0;
  }
}

int CLayoutPage::ShowLayer(uint32_t index, uint8_t flag) {
  if (index >= loadedLayerCount || !layers[index]) return 0;
  layers[index]->SetVisible(flag);
  return 1;
}

CWidget* CLayoutPage::GetWidget(uint32_t layer, uint32_t index) {
  if (layer >= loadedLayerCount || !layers[layer] || index >= layers[layer]->widgetCount) return nullptr;
  return layers[layer]->widgets[index];
}

void CLayoutPage::Draw(HDC windowDc, HDC memoryDc) {
  if (!visible) return;
  const PixovaOps* ops = Pix();
  if (backgroundFlag && ops) {
    ops->SetColour(g_PixovaInterface, ColourFromRgb(backgroundColour, 1.0));
    ops->DrawRect(g_PixovaInterface, 0, 0, width, height, 1);
  }
  // The type is checked here because a reload takes it from the record without creating a new
  // object.
  for (int i = 0; i < loadedLayerCount; ++i)
    if (layers[i] && (layers[i]->type == 0 || layers[i]->type == 1)) layers[i]->Draw(windowDc, memoryDc, 0, 0);
}

// Trims the rectangle where it crosses an edge of the band and returns 1. With a band from 50 to
// 400, rows 30 to 80 become 50 to 80 and rows 380 to 420 become 380 to 400. Otherwise it returns 0
// with the rectangle unchanged, even if it lies outside the band.
int CLayoutPage::ClipToContentBand(int32_t left, int32_t top, int32_t right, int32_t bottom, RECT* out) {
  *out = RECT{left, top, right, bottom};
  if (contentBand.top != 0 && top < contentBand.top && contentBand.top < bottom) {
    out->top = contentBand.top;
    return 1;
  }
  if (contentBand.bottom != height && top < contentBand.bottom && contentBand.bottom < bottom) {
    out->bottom = contentBand.bottom;
    return 1;
  }
  return 0;
}

void CLayoutPage::ResetScroll() {
  listPosition = 0;
  scrollOffset = 0;
}

// The range can only widen here; a narrower request changes nothing.
void CLayoutPage::ExtendScrollRange(int32_t minimum, int32_t maximum) {
  if (minimum < scrollMin) scrollMin = minimum;
  if (maximum > scrollMax) scrollMax = maximum;
}

void CLayoutPage::StopFlick() {
  if (!flickRunning) return;
  KillTimer(FrameWindow(frame), FLICK_TIMER_ID);
  flickRunning = 0;
}
