// The name layer of a display parcel: place, POI, road and district names with their
// positions, class codes, priority groups and angles, copied out of the parcel block's
// name table, and the point-symbol and label passes of the frame.
#pragma once
#include <cstdint>

#include "parceldata/ParcelBlock.h"

struct DispInfo;
struct MapPainter;
class ParcelProjection;
struct LabelRectList;

inline constexpr int kNameLayerSlots = 9;
inline constexpr int kNameGroups = 3;

struct NameEntry {
  int16_t group;   // bits 13-14 of the record's first word
  uint16_t x, y;   // parcel units
  int32_t code;    // class code
  int32_t angle;   // degrees
  int16_t length;  // text length in bytes + 1
};

class NameData {
 public:
  NameData(const parcelblock::Span& block, const parcelblock::NameGroup& group, uint16_t layerClass, DispInfo* info,
           const ParcelProjection* parcel);
  ~NameData();
  NameData(const NameData&) = delete;
  NameData& operator=(const NameData&) = delete;

  // Stores the display parcel's level and rotation (0..360) and the screen bounds.
  void Prepare(int32_t left, int32_t top, int32_t right, int32_t bottom);
  void DrawSymbols(MapPainter& painter);
  void DrawLabels(MapPainter& painter, LabelRectList* labels, bool layerClass256);

  uint16_t count() const { return count_; }
  const NameEntry& entry(int i) const { return entries_[i]; }
  const char16_t* text(int i) const;  // the i-th text (walks the buffer)
  uint32_t capacity() const { return capacity_; }
  int16_t level() const { return level_; }
  int16_t rotation() const { return rotation_; }

 private:
  void DrawLabel(MapPainter& painter, const NameEntry& e, int32_t x, int32_t y, const char16_t* text,
                 bool layerClass256);

  uint16_t reserved_ = 0;
  uint16_t layerClass_;
  uint16_t count_ = 0;
  NameEntry* entries_ = nullptr;
  uint8_t* texts_ = nullptr;  // each text followed by two zero bytes
  uint32_t capacity_ = 0;
  uint32_t used_ = 0;
  DispInfo* info_;
  const ParcelProjection* parcel_;
  int16_t level_ = 0;
  int16_t rotation_ = 0;
  int32_t bounds_[4] = {};
};

class NameLayer {
 public:
  NameLayer(const parcelblock::Span& block, const parcelblock::NameLayer& layer, DispInfo* info,
            const ParcelProjection* parcel);
  ~NameLayer();
  NameLayer(const NameLayer&) = delete;
  NameLayer& operator=(const NameLayer&) = delete;

  int16_t layerClass() const { return layerClass_; }
  NameData* group(int g) const { return (g >= 0 && g < kNameGroups) ? groups_[g] : nullptr; }

 private:
  int16_t layerClass_;
  NameData* groups_[kNameGroups] = {};
  DispInfo* info_;
  const ParcelProjection* parcel_;
};

class NameLayerTable {
 public:
  NameLayerTable(const parcelblock::Span& block, uint32_t tablePos, DispInfo* info, const ParcelProjection* parcel);
  ~NameLayerTable();
  NameLayerTable(const NameLayerTable&) = delete;
  NameLayerTable& operator=(const NameLayerTable&) = delete;

  void Prepare(int32_t left, int32_t top, int32_t right, int32_t bottom);
  void DrawSymbols(MapPainter& painter);
  void DrawLabels(MapPainter& painter, LabelRectList* labels);

  uint16_t count() const { return count_; }
  NameLayer* layer(int i) const { return (i >= 0 && i < kNameLayerSlots) ? layers_[i] : nullptr; }

 private:
  uint16_t count_ = 0;
  NameLayer* layers_[kNameLayerSlots] = {};
  DispInfo* info_;
  const ParcelProjection* parcel_;
};
