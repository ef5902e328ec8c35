/*
 * Copies the names of a parcel block's name table into owned arrays and draws them over the map in
 * two passes, one for turn arrows and rotated texts, one for upright labels. Construction runs
 * from table to layer to group, each owning the next. Within a group the entries and one packed
 * text buffer run in parallel, so both passes carry a byte offset along with the entry index.
 * Prepare must run after the parcel is projected and before the passes: it stores the level,
 * rotation and screen bounds they use, while positions are projected through the parcel at drawing
 * time.
 */
#include "display/NameLayer.h"

#include <cstring>
#include <new>

#include "base/DebugPrint.h"
#include "display/LevelTable.h"
#include "display/MapPainter.h"
#include "display/ParcelProjection.h"
#include "display/ThemeStyle.h"
#include "display/ViewTransform.h"
#include "include/MirelApi.h"

// ---- NameData

NameData::NameData(const parcelblock::Span& block, const parcelblock::NameGroup& group, uint16_t layerClass,
                   DispInfo* info, const ParcelProjection* parcel)
    : layerClass_(layerClass), info_(info), parcel_(parcel) {
  if (group.count == 0) return;  // a group without names holds and draws nothing
  entries_ = new (std::nothrow) NameEntry[group.count];
  capacity_ = 12u * group.count;
  texts_ = new (std::nothrow) uint8_t[capacity_];
  // If either array is missing, count_ stays 0, so the passes never touch the null pointer, and
  // the destructor frees whichever one was obtained.
  if (!entries_ || !texts_) {
    capacity_ = 0;
    return;
  }
  // Held in 64 bits so that adding a record length cannot wrap; a position past 32 bits ends the
  // loop instead of restarting at a low offset.
  uint64_t pos = group.firstRecord;
  for (uint32_t i = 0; i < group.count; ++i) {
    parcelblock::NameRecord r;
    if (pos > 0xFFFFFFFFu || !parcelblock::ReadNameRecord(block, static_cast<uint32_t>(pos), &r)) break;
    // Grow by half until the text and its terminator fit.
    const uint32_t need = used_ + r.textBytes + 2;
    if (need > capacity_) {
      // A group of one name starts with 12 bytes; a 30-byte text needs 32, so this goes 12, 18,
      // 27, 40. Starting from at least 12, the half added is never zero.
      uint32_t grown = capacity_;
      while (grown < need) grown += grown / 2;
      uint8_t* bigger = new (std::nothrow) uint8_t[grown];
      // The old buffer is still in place, so the names read so far stay drawable.
      if (!bigger) break;
      std::memcpy(bigger, texts_, used_);
      delete[] texts_;
      texts_ = bigger;
      capacity_ = grown;
    }
    NameEntry& e = entries_[i];
    e.group = static_cast<int16_t>(r.value);
    e.x = r.x;
    e.y = r.y;
    e.code = r.code;
    // The low byte counts steps of two degrees: 200 gives 400, which wraps to 40.
    e.angle = r.hasAngle ? ((r.angleWord & 0xFF) * 2) % 360 : 0;
    e.length = static_cast<int16_t>(r.textBytes + 1);
    std::memcpy(texts_ + used_, block.data + r.textPos, r.textBytes);
    texts_[used_ + r.textBytes] = 0;
    texts_[used_ + r.textBytes + 1] = 0;
    used_ += r.textBytes + 2;
    // Raised only once entry and text are both complete, so leaving the loop early never exposes a
    // half-filled name.
    count_ = static_cast<uint16_t>(i + 1);
    pos += r.length;
  }
}

NameData::~NameData() {
  delete[] entries_;
  delete[] texts_;
}

const char16_t* NameData::text(int i) const {
  if (i < 0 || i >= count_) return nullptr;
  uint32_t offset = 0;
  // Taking the extra 1 off the stored length and adding the two terminator bytes gives the step:
  // an 8-byte text is stored as 9 and occupies 10.
  for (int k = 0; k < i; ++k) offset += static_cast<uint32_t>(entries_[k].length - 1) + 2;
  return reinterpret_cast<const char16_t*>(texts_ + offset);
}

void NameData::Prepare(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  level_ = parcel_->level();
  int32_t r = parcel_->rotation() % 360;
  // The remainder keeps its sign in C++, so a rotation of -90 arrives here as -90 and becomes 270.
  if (r < 0) r += 360;
  rotation_ = static_cast<int16_t>(r);
  bounds_[0] = left;
  bounds_[1] = top;
  bounds_[2] = right;
  bounds_[3] = bottom;
}

void NameData::DrawSymbols(MapPainter& painter) {
  if (level_ < 10 || count_ == 0) return;
  const ViewTransform* t = parcel_->transform();
  const float fraction = t ? t->fraction() : 0.0f;
  // Grows with both level and fraction: level 10 at fraction 0 gives 2 * 0.4 * 1 * 100 = 80, and
  // fraction 1 doubles that to 160.
  const int32_t scale = static_cast<int32_t>((level_ - 8) * 0.4 * (fraction + 1.0) * 100);
  const MapRect bounds{bounds_[0], bounds_[1], bounds_[2], bounds_[3]};
  uint32_t offset = 0;
  for (uint16_t i = 0; i < count_; ++i) {
    const NameEntry& e = entries_[i];
    const char16_t* text = reinterpret_cast<const char16_t*>(texts_ + offset);
    // Must advance before any test that skips the entry, or every later name would get the wrong
    // text.
    offset += static_cast<uint32_t>(e.length - 1) + 2;
    int32_t x = 0, y = 0;
    parcel_->Project(e.x, e.y, &x, &y);
    if (!PointInMapRect(x, y, bounds)) continue;
    // Turns the symbol with the map; the result may be negative, as 40 - 270 = -230.
    const int32_t angle = e.angle - rotation_;
    if (e.code == 2001) {
      // A set switch1 hides the turn arrows; without a DispInfo they are drawn.
      if (!info_ || !info_->switch1) painter.DrawTurnArrow(x, y, 0, angle, scale);
    } else if (e.code == 2501) {
      if (painter.SelectStyle(level_, THEME_FONT, 0, 5, 1)) {
        painter.SetTextAngle(angle + 90);
        painter.DrawText(x, y, text, 1);
        // The angle is painter state, so it is put back to keep later texts from being tilted.
        painter.SetTextAngle(0);
      }
    }
  }
}

void NameData::DrawLabels(MapPainter& painter, LabelRectList* labels, bool layerClass256) {
  (void)labels;  // labels do not avoid each other: the list is handed on, never consulted
  const int32_t minimum = LevelTable::MinNameGroup(level_);
  painter.SetTextAngle(0);
  const MapRect bounds{bounds_[0], bounds_[1], bounds_[2], bounds_[3]};
  uint32_t offset = 0;
  for (uint16_t i = 0; i < count_; ++i) {
    const NameEntry& e = entries_[i];
    const char16_t* text = reinterpret_cast<const char16_t*>(texts_ + offset);
    offset += static_cast<uint32_t>(e.length - 1) + 2;
    // Names whose priority group is below the level's minimum are dropped before the cost of
    // projecting them.
    if (e.group < minimum) continue;
    int32_t x = 0, y = 0;
    parcel_->Project(e.x, e.y, &x, &y);
    if (!PointInMapRect(x, y, bounds)) continue;
    DrawLabel(painter, e, x, y, text, layerClass256);
  }
}

void NameData::DrawLabel(MapPainter& painter, const NameEntry& e, int32_t x, int32_t y, const char16_t* text,
                         bool layerClass256) {
  const int32_t c = e.code;
  // A style that cannot be selected returns false, and the callers below then leave out the label
  // or only its background.
  auto font = [&](int32_t cls) { return painter.SelectStyle(level_, THEME_FONT, 0, cls, 1) != 0; };
  auto canvas = [&](int32_t cls) { return painter.SelectStyle(level_, THEME_CANVAS, 0, cls, 1) != 0; };
  auto plain = [&](int32_t cls, uint8_t centre) {
    if (font(cls)) painter.DrawText(x, y, text, centre);
  };
  if (c <= 999) {
    if (!font(1)) return;
    int32_t hh = 0;
    painter.DrawTextSymbol(PixovaPoint{x, y}, static_cast<uint32_t>(c), nullptr, &hh);
    // The symbol reports its height in hh, which places the text 2 beyond it; an empty text leaves
    // the symbol alone.
    if (text[0] != 0) painter.DrawText(x, y + hh + 2, text, 1);
  } else if (c >= 2001 && c <= 2199) {
    // turn arrows: the point-symbol pass
  } else if (c >= 2201 && c <= 2203) {
    if (!font(c == 2203 ? 12 : 0)) return;
    if (!layerClass256) return;  // a layer class is one byte: never 256
    int32_t hh = 0;
    painter.DrawTextSymbol(PixovaPoint{x, y}, static_cast<uint32_t>(c), nullptr, &hh);
    painter.DrawText(x, y - hh / 2, text, 1);
  } else if (c == 2301) {
    if (!font(4)) return;
    // The box is measured while the label's font is selected, and the highlight is drawn before
    // the text so that it lies underneath.
    const PixovaRect box = painter.GetTextBox(x, y, text, 1);
    if (canvas(1)) painter.HighlightRoundRect(box.left, box.top, box.right, box.bottom, 1);
    painter.DrawText(x, y, text, 1);
  } else if (c == 2302 || c == 2304 || c == 2305) {
    // Of the three codes sharing this branch, 2304 needs level 11, 2305 needs level 10 and 2302
    // has no level limit.
    if (c == 2304 && level_ < 11) return;
    if (c == 2305 && level_ < 10) return;
    if (!font(2)) return;
    const PixovaRect box = painter.GetTextBox(x, y, text, 0);
    painter.DrawText(x, y - (box.bottom - box.top) / 2, text, 1);
  } else if (c == 2303) {
    if (!font(3)) return;
    painter.SetColourAndWidth(PixovaColour{0.5f, 0.5f, 0.5f, 1.0f}, 1.0);
    painter.DrawCircle(x, y, 22, 0);  // step count 0: the graphics module picks it
    if (canvas(2)) painter.DrawCircle(x, y, 21, 0);
    const PixovaRect box = painter.GetTextBox(x, y, text, 1);
    // Shifts the text by half its box height: a box from 100 to 120 moves it by 10.
    painter.DrawText(x, y - (box.bottom - box.top) / 2, text, 1);
  } else if (c == 2401) {
    plain(10, 1);
  } else if (c == 2402) {
    plain(8, 1);
  } else if (c == 2403) {
    plain(6, 0);
  } else if (c == 2411 || c == 2414 || c == 2415) {
    plain(19, 1);
  } else if (c == 2418) {
    plain(18, 0);
  } else if (c == 2421) {
    plain(1, 1);
  } else if (c == 2412 || c == 2413 || c == 2416 || c == 2419 || c == 2420) {
    plain(17, 1);
  } else if (c == 2501) {
    // rotated road names: the point-symbol pass
  } else if (c >= 5001 && c <= 5999) {
    if (!font(15)) return;
    const PixovaRect box = painter.GetTextBox(x, y, text, 1);
    if (canvas(6)) painter.HighlightRect(box.left, box.top, box.right, box.bottom, 1);
    painter.DrawText(x, y, text, 1);
  } else {
    // Codes without a branch, such as 1000 or 2200, draw nothing and are logged. The empty
    // branches above keep the codes of the symbol pass out of this log.
    DebugPrint(u"{Disp} Out of Name Data drawing range [%d]\n", c);
  }
}

// ---- NameLayer

NameLayer::NameLayer(const parcelblock::Span& block, const parcelblock::NameLayer& layer, DispInfo* info,
                     const ParcelProjection* parcel)
    : layerClass_(layer.layerClass), info_(info), parcel_(parcel) {
  for (uint32_t g = 0; g < layer.groupCount; ++g) {
    parcelblock::NameGroup group;
    if (!parcelblock::ReadNameGroup(block, layer, g, &group)) break;
    if (group.group < 0 || group.group >= kNameGroups) {
      DebugPrint(u"{Disp} Name data display class Err[Log level:%d]\n", group.group);
      // A bad group number loses only that group, whereas a failed read above ends the layer with
      // the groups found so far.
      continue;
    }
    // The names are copied, so the block is not needed afterwards; info and parcel are kept as
    // pointers and must outlive this object.
    NameData* data = new (std::nothrow) NameData(block, group, static_cast<uint16_t>(layerClass_), info, parcel);
    delete groups_[group.group];  // a later group of the same number replaces the earlier one
    groups_[group.group] = data;
  }
}

NameLayer::~NameLayer() {
  for (NameData*& g : groups_) {
    delete g;
    g = nullptr;
  }
}

// ---- NameLayerTable

NameLayerTable::NameLayerTable(const parcelblock::Span& block, uint32_t tablePos, DispInfo* info,
                               const ParcelProjection* parcel)
    : info_(info), parcel_(parcel) {
  parcelblock::NameTable table;
  if (!parcelblock::ReadNameTable(block, tablePos, &table)) return;
  count_ = static_cast<uint16_t>(table.count);
  // count_ keeps the table's own figure while loading stops at the slots: a table of 12 reports 12
  // but fills at most 9. Absent layers leave their slot null, so a slot index equals the table
  // index.
  for (uint32_t i = 0; i < table.count && i < static_cast<uint32_t>(kNameLayerSlots); ++i) {
    parcelblock::NameLayer layer;
    if (!parcelblock::ReadNameLayer(block, table, i, &layer)) break;
    if (layer.present) layers_[i] = new (std::nothrow) NameLayer(block, layer, info, parcel);
  }
}

NameLayerTable::~NameLayerTable() {
  for (NameLayer*& l : layers_) {
    delete l;
    l = nullptr;
  }
}

void NameLayerTable::Prepare(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  for (NameLayer* l : layers_) {
    if (!l) continue;
    // Covers all groups, including those the current level will not draw.
    for (int g = 0; g < kNameGroups; ++g) {
      if (l->group(g)) l->group(g)->Prepare(left, top, right, bottom);
    }
  }
}

void NameLayerTable::DrawSymbols(MapPainter& painter) {
  const int32_t level = parcel_->level();
  if (level < 10) return;
  const int32_t groups = LevelTable::NameGroupCount(level);
  for (NameLayer* l : layers_) {
    if (!l) continue;
    // The level decides how many groups take part, counted from group 0; layers are drawn in slot
    // order, so later ones land on top.
    for (int g = 0; g < groups && g < kNameGroups; ++g) {
      if (l->group(g)) l->group(g)->DrawSymbols(painter);
    }
  }
}

void NameLayerTable::DrawLabels(MapPainter& painter, LabelRectList* labels) {
  const int32_t groups = LevelTable::NameGroupCount(parcel_->level());
  for (NameLayer* l : layers_) {
    if (!l) continue;
    for (int g = 0; g < groups && g < kNameGroups; ++g) {
      if (l->group(g)) l->group(g)->DrawLabels(painter, labels, l->layerClass() == 256);
    }
  }
}
