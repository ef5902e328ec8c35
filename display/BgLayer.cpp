/*
 * Copies the background features of a parcel block into memory of their own and draws them slot by
 * slot. The table makes one BgLayer per present slot, which holds one BgGraphicData for lines and
 * one for polygons. The block is not needed after construction, but the ParcelProjection is kept
 * by pointer and must outlive these objects. DrawLayer hands the painter and pass down to the
 * feature sets, which project their vertices, test each box against the painter and draw. Apart
 * from a few classes, drawing uses the style already set in the painter.
 */
#include "display/BgLayer.h"

#include <cstring>
#include <new>

#include "base/DebugPrint.h"
#include "display/MapPainter.h"
#include "display/ParcelProjection.h"
#include "display/ThemeStyle.h"
#include "include/MirelApi.h"

namespace {

// The module-wide point buffer every feature is projected into just before it is drawn.
PixovaPoint g_bgPoints[kBgPointBuffer];

const PixovaOps* Ops(const MapPainter& p) { return p.pixova->ops; }

}  // namespace

// ---- BgGraphicData

BgGraphicData::BgGraphicData(const parcelblock::Span& block, uint32_t firstFeature, uint16_t layerClass, uint16_t kind,
                             uint16_t count, DispInfo* info, const ParcelProjection* parcel)
    : layerClass_(layerClass), kind_(kind), info_(info), parcel_(parcel) {
  if (count == 0) return;
  features_ = new (std::nothrow) BgFeature[count];
  if (!features_) AssertFailedAt("BgGraphicData", 50);
  uint64_t pos = firstFeature;
  for (uint16_t i = 0; i < count; ++i) {
    parcelblock::DisplayFeature f;
    // Features have varying lengths, so each one's position is known only after reading the one
    // before. The 64-bit position cannot wrap on the addition, and one beyond 32 bits ends the
    // loop just as a failed read does; the features copied so far stay usable.
    if (pos > 0xFFFFFFFFu || !parcelblock::ReadDisplayFeature(block, static_cast<uint32_t>(pos), &f)) break;
    BgFeature& out = features_[i];
    const uint32_t n = f.vertexCount;
    if (n > 0) {
      out.vertices = new (std::nothrow) uint16_t[2 * n];
      if (!out.vertices) AssertFailedAt("BgGraphicData", 50);
      for (uint32_t v = 0; v < n; ++v)
        parcelblock::DisplayVertex(block, f, v, &out.vertices[2 * v], &out.vertices[2 * v + 1]);
    }
    // Bit 15 carries the outline flag, so users of count must mask with 0x7FFF: five vertices with
    // the flag set are stored as 0x8005.
    out.count = static_cast<uint16_t>(n | ((f.H & 0x0040) ? 0x8000u : 0u));
    out.type = f.type;
    // Raised only once the feature is complete, so that drawing and the destructor see no
    // half-filled entry.
    count_ = static_cast<uint16_t>(i + 1);
    pos += f.length;
  }
}

BgGraphicData::~BgGraphicData() {
  for (uint16_t i = 0; i < count_; ++i) delete[] features_[i].vertices;
  delete[] features_;
  delete[] points_;
  delete[] firstPoint_;
  delete[] boxes_;
}

bool BgGraphicData::Project() {
  const int32_t* matrix = parcel_->matrix();
  const int32_t* offset = parcel_->offset();
  // The six values the screen points are cached under. While they stay the same, later passes and
  // frames reuse the points; a change in one of them projects all features again.
  const int32_t key[6] = {matrix[0], matrix[1], matrix[2], matrix[3], offset[0], offset[1]};
  if (projected_ && std::memcmp(key, projectedFor_, sizeof key) == 0) return true;
  // The room is taken once and kept, because the features do not change after construction. Later
  // projections overwrite the same arrays.
  if (!points_) {
    uint32_t total = 0;
    for (uint16_t i = 0; i < count_; ++i) total += features_[i].vertices ? (features_[i].count & 0x7FFFu) : 0u;
    points_ = new (std::nothrow) PixovaPoint[total ? total : 1];
    firstPoint_ = new (std::nothrow) uint32_t[count_];
    boxes_ = new (std::nothrow) PixovaRect[count_];
    // All three arrays or none: a null points_ then means that nothing is allocated, and the next
    // call tries again.
    if (!points_ || !firstPoint_ || !boxes_) {
      delete[] points_;
      delete[] firstPoint_;
      delete[] boxes_;
      points_ = nullptr;
      firstPoint_ = nullptr;
      boxes_ = nullptr;
      return false;
    }
    // Running sum of the vertex counts: features with 4, 0 and 3 vertices start at points 0, 4 and
    // 4.
    uint32_t next = 0;
    for (uint16_t i = 0; i < count_; ++i) {
      firstPoint_[i] = next;
      next += features_[i].vertices ? (features_[i].count & 0x7FFFu) : 0u;
    }
  }
  for (uint16_t i = 0; i < count_; ++i) {
    const BgFeature& f = features_[i];
    const int32_t n = f.vertices ? (f.count & 0x7FFF) : 0;
    // Starts inside out so that the first vertex sets all four edges. A feature without vertices
    // keeps this box, but Draw skips it before testing the box.
    PixovaRect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    PixovaPoint* pts = points_ + firstPoint_[i];
    for (int32_t v = 0; v < n; ++v) {
      PixovaPoint& p = pts[v];
      parcel_->Project(f.vertices[2 * v], f.vertices[2 * v + 1], &p.x, &p.y);
      if (p.x < box.left) box.left = p.x;
      if (p.x > box.right) box.right = p.x;
      if (p.y < box.top) box.top = p.y;
      if (p.y > box.bottom) box.bottom = p.y;
    }
    boxes_[i] = box;
  }
  std::memcpy(projectedFor_, key, sizeof key);
  projected_ = true;
  return true;
}

void BgGraphicData::Draw(MapPainter& painter, int32_t pass) {
  // The passes of a frame share one projection of the features.
  if (count_ > 0 && Project()) {
    for (uint16_t i = 0; i < count_; ++i) {
      const BgFeature& f = features_[i];
      const int32_t n = f.count & 0x7FFF;
      if (n == 0 || !f.vertices) continue;  // a feature without vertices draws nothing
      if (!painter.RectOverlaps(boxes_[i], 0)) continue;
      PixovaPoint* pts = points_ + firstPoint_[i];
      if (kind_ == 1) {
        if (pass == 0 || pass == 1) DrawLine(painter, pass, f, pts, n);
      } else if (kind_ == 2) {
        DrawPolygon(painter, pass, f, pts, n);
      }
    }
    return;
  }
  // Reached with features only when Project found no memory. Each feature is then projected anew
  // in every pass into the shared buffer, so it must be drawn before the next one overwrites the
  // points.
  for (uint16_t i = 0; i < count_; ++i) {
    const BgFeature& f = features_[i];
    const int32_t n = f.count & 0x7FFF;
    if (n == 0 || !f.vertices) continue;  // a feature without vertices draws nothing
    PixovaRect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int32_t v = 0; v < n; ++v) {
      PixovaPoint& p = g_bgPoints[v];
      parcel_->Project(f.vertices[2 * v], f.vertices[2 * v + 1], &p.x, &p.y);
      if (p.x < box.left) box.left = p.x;
      if (p.x > box.right) box.right = p.x;
      if (p.y < box.top) box.top = p.y;
      if (p.y > box.bottom) box.bottom = p.y;
    }
    if (!painter.RectOverlaps(box, 0)) continue;
    if (kind_ == 1) {
      if (pass == 0 || pass == 1) DrawLine(painter, pass, f, g_bgPoints, n);
    } else if (kind_ == 2) {
      DrawPolygon(painter, pass, f, g_bgPoints, n);
    }
  }
}

// Chooses the line look by layer class. Classes 105 and 106 set only the dash and keep the current
// pen. Styles, widths and dashes set here are not put back on return.
void BgGraphicData::DrawLine(MapPainter& painter, int32_t pass, const BgFeature& f, PixovaPoint* pts, int32_t n) {
  const uint16_t c = layerClass_;
  if (c == 40 && f.type == 0x6410) {
    painter.SelectStyle(12, THEME_CANVAS, pass, 10, 1);
    painter.SetLineWidth(2.0);
    painter.SetDash(2);
    painter.DrawDashedPolyline(pts, n);
  } else if (c == 40) {
    painter.SelectStyle(12, THEME_BACKGROUND, pass, 40, 1);
    painter.DrawPolyline(pts, n, 0);
  } else if (c == 106) {
    painter.SetDash(4);
    painter.DrawDashedPolyline(pts, n);
  } else if (c == 105) {
    painter.SetDash(6);
    painter.DrawDashedPolyline(pts, n);
  } else if (c == 70 || c == 71) {
    // For classes 70 and 71 the thin cross ticks come first, then the line itself over them at
    // three times the width.
    painter.SetColourAndWidth(PixovaColour{0.3f, 0.3f, 0.5f, 1.0f}, 0.2);
    Ops(painter)->DrawCrossTicks(painter.pixova, pts, n, 6, 4);
    painter.SetLineWidth(0.6);
    painter.DrawPolyline(pts, n, 0);
  } else if (c >= 115 && c <= 121) {
    Ops(painter)->DrawCappedPolyline(painter.pixova, pts, n, 1, 0);
  } else {
    painter.DrawPolyline(pts, n, 0);
  }
}

void BgGraphicData::DrawPolygon(MapPainter& painter, int32_t pass, const BgFeature& f, PixovaPoint* pts, int32_t n) {
  const uint16_t c = layerClass_;
  // Class 61 ignores the pass and leaves here in every case: only type 30000 from level 8 up is
  // filled, in red, and nothing else of the class is drawn.
  if (c == 61) {
    if (parcel_->level() >= 8 && f.type == 30000) {
      painter.SetColourAndWidth(PixovaColour{1.0f, 0.0f, 0.0f, 1.0f}, 1.0);
      painter.FillPolygon(pts, n);
    }
    return;
  }
  // Pass 2 fills the area; passes 0 and 1 draw its outline, whole or in runs.
  if (pass == 2) {
    painter.FillPolygon(pts, n);
    return;
  }
  if (pass != 0 && pass != 1) return;
  if (!(f.count & 0x8000)) {
    painter.DrawPolyline(pts, n, 0);
    return;
  }
  // Outline runs only: a repeated vertex toggles drawing.
  bool drawing = c != 6;
  // First point of the current run. With vertices A B B C D D E, the run A B is drawn, B C D is
  // left out and D E is drawn. Class 6 starts switched off, so the same vertices give only B C D.
  int32_t start = 0;
  const uint16_t* v = f.vertices;
  for (int32_t k = 0; k + 1 < n; ++k) {
    // Compares the stored parcel units, not the screen points, since different vertices can
    // project to the same pixel and would toggle by mistake.
    if (v[2 * k] != v[2 * k + 2] || v[2 * k + 1] != v[2 * k + 3]) continue;
    if (!drawing) {
      start = k + 1;
      drawing = true;
    } else {
      // The test drops a run of a single point, as when a vertex appears three times in a row.
      if (start < k) painter.DrawPolyline(pts + start, k - start + 1, 0);
      drawing = false;
    }
  }
  if (drawing) painter.DrawPolyline(pts + start, n - start, 0);
}

// ---- BgLayer

BgLayer::BgLayer(const parcelblock::Span& block, const parcelblock::Layer& layer, DispInfo* info,
                 const ParcelProjection* parcel)
    : layerClass_(layer.layerClass), info_(info), parcel_(parcel) {
  for (uint32_t g = 0; g < layer.groupCount; ++g) {
    parcelblock::Group group;
    // A group that cannot be read ends the list; the groups taken before it are kept.
    if (!parcelblock::ReadGroup(block, layer, g, &group)) break;
    if (group.kind == parcelblock::kGroupOther) continue;
    BgGraphicData* data =
        new (std::nothrow) BgGraphicData(block, group.firstFeature, layerClass_, static_cast<uint16_t>(group.kind),
                                         static_cast<uint16_t>(group.count), info, parcel);
    BgGraphicData*& slot = group.kind == parcelblock::kGroupLines ? lines_ : polygons_;
    delete slot;  // a later group of the same kind replaces the earlier one
    slot = data;
  }
}

BgLayer::~BgLayer() {
  delete lines_;
  delete polygons_;
}

// ---- BgLayerTable

BgLayerTable::BgLayerTable(const parcelblock::Span& block, uint32_t tablePos, DispInfo* info,
                           const ParcelProjection* parcel)
    : info_(info), parcel_(parcel) {
  parcelblock::LayerTable table;
  if (!parcelblock::ReadLayerTable(block, tablePos, &table)) return;
  // The count as the table states it, which can exceed the slots filled below. A slot has to be
  // checked through layer(), which returns null for an empty one.
  count_ = static_cast<uint16_t>(table.count);
  for (uint32_t i = 0; i < table.count && i < static_cast<uint32_t>(kBgLayerSlots); ++i) {
    parcelblock::Layer layer;
    if (!parcelblock::ReadLayer(block, table, i, &layer)) break;
    // Layers keep their table index, so absent ones leave a null gap instead of moving later slots
    // up.
    if (layer.present) layers_[i] = new (std::nothrow) BgLayer(block, layer, info, parcel);
  }
}

BgLayerTable::~BgLayerTable() {
  for (BgLayer*& l : layers_) {
    delete l;
    l = nullptr;
  }
}

uint16_t BgLayerTable::GetLayerClass(int32_t i) const {
  const BgLayer* l = layer(i);
  return l ? l->layerClass() : 0;
}

void BgLayerTable::DrawLayer(int32_t i, MapPainter& painter, int32_t pass) {
  // An index outside the slots gives null like an empty slot, so both draw nothing.
  BgLayer* l = layer(i);
  if (!l) return;
  if (l->lines()) l->lines()->Draw(painter, pass);
  if (l->polygons()) l->polygons()->Draw(painter, pass);
}
