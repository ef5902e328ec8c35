// libFuzzer target over the parcel block reader: both header walks, the layers,
// groups, features and vertices this module walks, the name table, and both block
// checks; a block that passes the checks is then built into a display parcel and its
// background and name layers are drawn, as the map display does with every block the
// parcel data module hands out. Drawing goes to a recording graphics table.
// The input is a parcel file as vmatool writes it: stamp and generation (4 bytes
// each), then the block.
#include <cstring>
#include <new>

#include "display/BgLayer.h"
#include "display/LevelTable.h"
#include "display/MapLayer.h"
#include "display/MapPainter.h"
#include "display/NameLayer.h"
#include "display/ParcelSet.h"
#include "display/ThemeStyle.h"
#include "display/ViewTransform.h"
#include "fuzz/MapFuzzSupport.h"
#include "include/MirelApi.h"
#include "parceldata/ParcelBlock.h"
#include "tests/support/RecordingPixova.h"

namespace pb = parcelblock;

namespace {

// The module's walk over everything it reads; every position it reports lies inside.
void ModuleWalk(const pb::Span& span, int vertexSize) {
  pb::Header h;
  if (!pb::ModuleHeader(span, &h) || !h.tables || h.layerTable == pb::kNone) return;
  pb::LayerTable table;
  if (!pb::ReadLayerTable(span, h.layerTable, &table)) return;
  for (uint32_t l = 0; l < table.count; ++l) {
    pb::Layer layer;
    if (!pb::ReadLayer(span, table, l, &layer) || !layer.present) continue;
    for (uint32_t g = 0; g < layer.groupCount; ++g) {
      pb::Group group;
      if (!pb::ReadGroup(span, layer, g, &group)) continue;
      uint32_t pos = group.firstFeature;
      for (uint32_t k = 0; k < group.count; ++k) {
        pb::Feature f;
        if (!pb::ReadFeature(span, pos, vertexSize, &f)) break;
        // The step rounds the feature up to an even length (the padding byte may be missing at the end).
        MAPFUZZ_CHECK(static_cast<uint64_t>(f.pos) + f.length <= static_cast<uint64_t>(span.size) + 1);
        MAPFUZZ_CHECK(span.Has(f.vertexPos, static_cast<uint64_t>(f.vertexCount) * f.vertexStride));
        for (uint32_t i = 0; i < f.vertexCount; ++i) {
          int32_t x, y;
          pb::Vertex(span, f, vertexSize, i, &x, &y);
        }
        if (f.length == 0) break;
        pos += f.length;
      }
    }
  }
}

// The display's walk: header, background features with its step, name records.
void DisplayWalk(const pb::Span& span) {
  pb::Header h;
  if (!pb::DisplayHeader(span, &h) || !h.tables) return;
  if (h.nameTable == pb::kNone) return;
  pb::NameTable names;
  if (!pb::ReadNameTable(span, h.nameTable, &names)) return;
  for (uint32_t l = 0; l < names.count && l < pb::kDisplayNameLayers; ++l) {
    pb::NameLayer layer;
    if (!pb::ReadNameLayer(span, names, l, &layer) || !layer.present) continue;
    for (uint32_t g = 0; g < layer.groupCount; ++g) {
      pb::NameGroup group;
      if (!pb::ReadNameGroup(span, layer, g, &group)) continue;
      uint32_t pos = group.firstRecord;
      for (uint32_t k = 0; k < group.count; ++k) {
        pb::NameRecord r;
        if (!pb::ReadNameRecord(span, pos, &r)) break;
        MAPFUZZ_CHECK(span.Has(r.textPos, r.textBytes) && r.textBytes % 2 == 0);
        if (r.length == 0) break;
        pos += r.length;
      }
    }
  }
}

// The display's objects as the frame uses them, over the sample theme.
struct Display {
  RecordingPixova rec;
  DispInfo info{};
  LevelTable levels{12, nullptr};
  ViewTransform transform{&info, &levels};
  ThemeStyle style{&info};

  Display() {
    info.levelCount = 12;
    info.resX = 480;
    info.resY = 272;
    info.switch1 = info.switch2 = info.switch3 = 1;
    info.coordSize = 4;
    info.mapBounds = {45620000, 13400000, 45820000, 13600000};
    info.pixova = rec.module();
    style.Load(u"\\Data\\MapThemeStyle.bin");
    transform.SetScreenRect(0, 0, 480, 272);
  }

  void Draw(const uint8_t* block, int level, int rotation) {
    transform.SetLevel(level);
    transform.Recompute(rotation);
    transform.SetCentre(45720000 + 1200, 13500000 + 1200);
    DispParcel* parcel =
        new (std::nothrow) DispParcel(ParcelId{7, 0, 0, 0, 0, 0, 0}, block, &info, &levels,
                                      MapRect{45720000, 13500000, 45722400, 13502400}, nullptr, &transform, 0xFFFF);
    if (!parcel) return;
    parcel->UpdateProjection(&transform);
    MapPainter painter(&style, rec.module(), &info);
    painter.SetSize(480, 272);
    painter.MoveOrigin(transform.screenCentreX(), transform.screenCentreY());
    if (BgLayerTable* bg = parcel->data() ? parcel->data()->background() : nullptr) {
      for (int32_t slot = 0; slot < bg->count() && slot < kBgLayerSlots; ++slot) {
        for (int32_t pass : {2, 0, 1}) {
          painter.SelectStyle(level, THEME_BACKGROUND, pass, bg->GetLayerClass(slot), 1);
          bg->DrawLayer(slot, painter, pass);
        }
      }
    }
    if (NameLayerTable* names = parcel->data() ? parcel->data()->names() : nullptr) {
      names->Prepare(-240, -136, 240, 136);
      names->DrawSymbols(painter);
      LabelRectList labels;
      labels.Reset(-240, -136, 240, 136);
      names->DrawLabels(painter, &labels);
      MAPFUZZ_CHECK(labels.count <= kMaxLabelRects);
    }
    delete parcel;
    rec.Clear();
  }
};

Display* g_display = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  mapfuzz::SetUp({}, {"MapThemeStyle.bin"});
  g_display = new Display;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 || size > 0x100000) return 0;
  // The block in a buffer of its own size, so that any read past it is caught.
  const size_t bytes = size - 8;
  uint8_t* block = new uint8_t[bytes ? bytes : 1];
  std::memcpy(block, data + 8, bytes);
  const pb::Span span{block, static_cast<uint32_t>(bytes)};
  for (int vertexSize : {3, 4}) ModuleWalk(span, vertexSize);
  DisplayWalk(span);
  pb::ValidateDisplay(span, false);
  pb::ValidateDisplay(span, true);
  pb::Validate(span, 3);
  // The display draws blocks of maps with 4-byte vertices that passed the check; it
  // reads them without a bound of its own, so any read past the input is a fault.
  if (pb::Validate(span, 4)) {
    g_display->Draw(block, 12, 0);
    g_display->Draw(block, 9, 45);
  }
  delete[] block;
  return 0;
}
