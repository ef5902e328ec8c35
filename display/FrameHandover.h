// The map view's hand-over points to the frame renderer (CMapLayer) and the parcel set
// (ParcelSet). The view owns one FrameParts: its renderer and its parcel set.
#pragma once
#include <cstdint>

#include "include/MapTypes.h"
#include "include/TesselApi.h"

struct DispInfo;
class LevelTable;
class ViewTransform;
class Device;
class RouteStore;
struct FrameParts;

// Creates the renderer on (info, levels, transform), attaches it to the device with the
// view size, and creates the parcel set on (info, levels). Null when they cannot be made.
FrameParts* CreateFrameParts(DispInfo* info, LevelTable* levels, ViewTransform* transform, Device* device,
                             int32_t width, int32_t height);
// Drops route runs slot 0 of every display parcel, then deletes the renderer (with its
// label list) and the parcel set. Null is ignored.
void DestroyFrameParts(FrameParts* parts);
// CMapLayer::SetViewSize, then CMapLayer::UpdateViewExtent.
void FrameSetViewSize(FrameParts* parts, int32_t left, int32_t top, int32_t width, int32_t height);
// The renderer's view extent; 1, or 0 when there is none.
int32_t FrameGetViewExtent(FrameParts* parts, MapRect* out);
// CMapLayer::SetPassedRoute.
void FrameSetPassedRoute(FrameParts* parts, MapPoint position, int32_t index, uint8_t kind);
// Locks the parcel set, CMapLayer::Render(parcel set, route store), unlocks; the
// renderer's result (1 drawn, 0 not).
uint8_t FrameDrawMap(FrameParts* parts, RouteStore* route);
// ParcelSet::DropRouteRuns / RebuildRouteRuns / Drop / ClearAll.
void FrameDropRouteRuns(FrameParts* parts, int32_t slot);
void FrameRebuildRouteRuns(FrameParts* parts, uint8_t flag);
uint8_t FrameDropParcel(FrameParts* parts, ParcelId id);
uint8_t FrameClearParcels(FrameParts* parts);
