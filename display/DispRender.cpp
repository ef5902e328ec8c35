// Frame drawing and the display parcels: Disp::Render, Disp::DropParcel,
// Disp::ClearParcels, Disp::GetViewExtent and the map view's renderer and parcel set.
#include <new>

#include "Device.h"
#include "Disp.h"
#include "FrameHandover.h"
#include "MapLayer.h"
#include "MapView.h"
#include "ParcelSet.h"
#include "base/DebugPrint.h"

// Owns both objects. CreateFrameParts returns it only when both exist, which is why the functions
// below test parts but not its members.
struct FrameParts {
  CMapLayer* layer = nullptr;
  ParcelSet* parcels = nullptr;
};

// Loads the stored frame onto the surface, redraws if needed, stores the surface again and copies
// the frame to the target. A clean view without force skips the drawing but still delivers the
// stored frame, since result starts at 1.
uint8_t Disp::Render(uint8_t force, uint8_t* target) {
  if (!view || !device || !info || !info->pixova) return 0;  // no view: nothing drawn, nothing copied
  PixovaModule* px = info->pixova;
  uint8_t result = 1;
  PixovaRect old{};
  px->ops->SetClipRect(px, &old, PixovaRect{view->left(), view->top(), view->right(), view->bottom()});
  // This must precede the drawing, because the surface is written back below even when nothing was
  // drawn.
  device->FrameToSurface(device->bits());
  if (view->IsDirty() || force) {
    device->FillCanvas(static_cast<int32_t>(view->GetZoom()), 0);
    result = view->DrawMap();
    // Overlays go on top of the map, so they follow DrawMap, and they are drawn whatever it
    // returned.
    view->DrawOverlays();
  }
  device->SurfaceToFrame(device->bits());
  // After a failed map draw the target keeps its earlier content, although the frame bits have
  // already been replaced.
  if (result == 1) device->CopyFrame(target, device->bits());
  px->ops->SetOrigin(px, 0, 0);
  // The clip is widened to the full resolution rather than put back to `old`, so later drawing is
  // not confined to the view.
  px->ops->SetClipRect(px, &old, PixovaRect{0, 0, info->resX, info->resY});
  px->ops->ResetTextAttributes(px);
  return result;
}

uint8_t Disp::DropParcel(ParcelId id) { return view ? FrameDropParcel(view->frame(), id) : 0; }

// Both arguments are ignored: the whole parcel set is cleared.
uint8_t Disp::ClearParcels(int32_t, int32_t) { return view ? FrameClearParcels(view->frame()) : 0; }

// Without a view the caller's rectangle is left as it was.
void Disp::GetViewExtent(MapRect* extent) {
  if (!view || !extent) return;
  view->GetViewExtent(extent);
}

FrameParts* CreateFrameParts(DispInfo* info, LevelTable* levels, ViewTransform* transform, Device* device,
                             int32_t width, int32_t height) {
  FrameParts* parts = new (std::nothrow) FrameParts;
  if (!parts) return nullptr;
  parts->layer = new (std::nothrow) CMapLayer(info, levels, transform);
  parts->parcels = new (std::nothrow) ParcelSet(info, levels);
  // One of the two may exist here; DestroyFrameParts copes with the null one.
  if (!parts->layer || !parts->parcels) {
    DestroyFrameParts(parts);
    return nullptr;
  }
  parts->layer->Attach(device, width, height);
  return parts;
}

void DestroyFrameParts(FrameParts* parts) {
  if (!parts) return;
  // Runs while the set is still alive, and the test covers a set that could not be created.
  if (parts->parcels) parts->parcels->DropRouteRuns(0);
  delete parts->layer;
  delete parts->parcels;
  delete parts;
}

void FrameSetViewSize(FrameParts* parts, int32_t left, int32_t top, int32_t width, int32_t height) {
  if (!parts) return;
  parts->layer->SetViewSize(left, top, width, height);
  parts->layer->UpdateViewExtent();
}

int32_t FrameGetViewExtent(FrameParts* parts, MapRect* out) {
  if (!parts || !out) return 0;
  *out = parts->layer->GetViewExtent();
  return 1;
}

void FrameSetPassedRoute(FrameParts* parts, MapPoint position, int32_t index, uint8_t kind) {
  if (parts) parts->layer->SetPassedRoute(position, index, kind);
}

// The set stays locked for the whole render, and nothing returns between Lock and Unlock.
uint8_t FrameDrawMap(FrameParts* parts, RouteStore* route) {
  if (!parts) return 0;
  parts->parcels->Lock();
  const uint8_t result = parts->layer->Render(parts->parcels, route);
  parts->parcels->Unlock();
  return result;
}

void FrameDropRouteRuns(FrameParts* parts, int32_t slot) {
  if (parts) parts->parcels->DropRouteRuns(slot);
}

void FrameRebuildRouteRuns(FrameParts* parts, uint8_t flag) {
  if (parts) parts->parcels->RebuildRouteRuns(flag);
}

// A missing frame reports 0, the same value Disp::DropParcel gives without a view.
uint8_t FrameDropParcel(FrameParts* parts, ParcelId id) { return parts ? parts->parcels->Drop(id) : 0; }

uint8_t FrameClearParcels(FrameParts* parts) { return parts ? parts->parcels->ClearAll() : 0; }
