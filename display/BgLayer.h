// The background layer of a display parcel: area polygons and line features grouped by
// layer class, copied out of the parcel block's layer table when the display parcel is
// built and projected into one module-wide point buffer when drawn.
#pragma once
#include <cstdint>

#include "include/PixovaApi.h"
#include "parceldata/ParcelBlock.h"

struct DispInfo;
struct MapPainter;
class ParcelProjection;

inline constexpr int kBgLayerSlots = 128;
// The module-wide point buffer: room for the largest feature (2047 vertices).
inline constexpr int kBgPointBuffer = 2058;

// One feature: its vertices (pairs of parcel units), its vertex count (bits 0-14; bit
// 15 = the head's bit 6: outline runs only) and its type word.
struct BgFeature {
  uint16_t* vertices = nullptr;
  uint16_t count = 0;
  uint16_t type = 0;
};

class BgGraphicData {
 public:
  // kind 1 lines, 2 polygons; `count` features from `firstFeature` in the block.
  BgGraphicData(const parcelblock::Span& block, uint32_t firstFeature, uint16_t layerClass, uint16_t kind,
                uint16_t count, DispInfo* info, const ParcelProjection* parcel);
  ~BgGraphicData();
  BgGraphicData(const BgGraphicData&) = delete;
  BgGraphicData& operator=(const BgGraphicData&) = delete;

  void Draw(MapPainter& painter, int32_t pass);

  uint16_t layerClass() const { return layerClass_; }
  uint16_t kind() const { return kind_; }
  uint16_t featureCount() const { return count_; }
  const BgFeature& feature(int i) const { return features_[i]; }

 private:
  void DrawLine(MapPainter& painter, int32_t pass, const BgFeature& f, PixovaPoint* pts, int32_t n);
  void DrawPolygon(MapPainter& painter, int32_t pass, const BgFeature& f, PixovaPoint* pts, int32_t n);
  // Projects every feature for the parcel's current matrix and offset unless they were
  // projected for the same ones already; false when the room for them cannot be had.
  bool Project();

  uint16_t layerClass_;
  uint16_t kind_;
  uint16_t count_ = 0;
  BgFeature* features_ = nullptr;
  DispInfo* info_;
  const ParcelProjection* parcel_;
  // The features' screen points (feature i from firstPoint_[i]) and boxes, valid for
  // the projection in projectedFor_ when `projected_`.
  PixovaPoint* points_ = nullptr;
  uint32_t* firstPoint_ = nullptr;
  PixovaRect* boxes_ = nullptr;
  bool projected_ = false;
  int32_t projectedFor_[6] = {};
};

class BgLayer {
 public:
  BgLayer(const parcelblock::Span& block, const parcelblock::Layer& layer, DispInfo* info,
          const ParcelProjection* parcel);
  ~BgLayer();
  BgLayer(const BgLayer&) = delete;
  BgLayer& operator=(const BgLayer&) = delete;

  uint16_t layerClass() const { return layerClass_; }
  BgGraphicData* lines() const { return lines_; }
  BgGraphicData* polygons() const { return polygons_; }

 private:
  uint16_t layerClass_;
  BgGraphicData* lines_ = nullptr;
  BgGraphicData* polygons_ = nullptr;
  DispInfo* info_;
  const ParcelProjection* parcel_;
};

class BgLayerTable {
 public:
  // `tablePos`: block offset of the layer table.
  BgLayerTable(const parcelblock::Span& block, uint32_t tablePos, DispInfo* info, const ParcelProjection* parcel);
  ~BgLayerTable();
  BgLayerTable(const BgLayerTable&) = delete;
  BgLayerTable& operator=(const BgLayerTable&) = delete;

  // The class of slot i (0..127), 0 when the slot is empty.
  uint16_t GetLayerClass(int32_t i) const;
  // Draws slot i's line features, then its polygon features, in the pass.
  void DrawLayer(int32_t i, MapPainter& painter, int32_t pass);

  uint16_t count() const { return count_; }
  BgLayer* layer(int32_t i) const { return (i >= 0 && i < kBgLayerSlots) ? layers_[i] : nullptr; }

 private:
  uint16_t count_ = 0;
  BgLayer* layers_[kBgLayerSlots] = {};
  DispInfo* info_;
  const ParcelProjection* parcel_;
};
