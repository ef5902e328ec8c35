// Frame drawing: Disp::Render and the slots that reach the map view's display parcels
// (Disp::DropParcel, Disp::ClearParcels, Disp::GetViewExtent).
#include "display/Device.h"
#include "display/Disp.h"
#include "display/FrameHandover.h"
#include "display/MapView.h"

uint8_t Disp::Render(uint8_t force, uint8_t* target) {
  if (!view || !device || !info || !info->pixova) return 0;  // no view: nothing drawn, nothing copied
  PixovaModule* px = info->pixova;
  uint8_t result = 1;
  bool copied = false;  // the target already holds the frame
  PixovaRect old{};
  const PixovaRect viewRect{view->left(), view->top(), view->right(), view->bottom()};
  px->ops->SetClipRect(px, &old, viewRect);
  const bool draw = view->IsDirty() || force;
  const int32_t level = static_cast<int32_t>(view->GetZoom());
  // The frame goes to the surface first unless the canvas about to be filled covers
  // every pixel of it; the surface comes back to the frame only when something was
  // drawn on it (otherwise it holds the frame's own bytes and just the drawing state
  // is reset).
  const bool canvasCovers = draw && device->CanvasCoversSurface(level, viewRect);
  if (!canvasCovers) device->FrameToSurface(device->bits());
  if (draw) {
    // A canvas over the whole surface is filled by the map layer once it knows which of
    // its pixels the parcels' ground covers anyway (or here, when it drew nothing).
    if (canvasCovers) {
      device->DeferCanvas(level);
    } else {
      device->FillCanvas(level, 0);
    }
    result = view->DrawMap();
    device->SettleCanvas(nullptr);
    view->DrawOverlays();
    // A drawn frame goes to the frame bits and to the caller's target in one pass.
    if (result == 1 && device->SurfaceToFrameAndTarget(target)) {
      copied = true;
    } else {
      device->SurfaceToFrame(device->bits());
    }
  } else {
    device->SurfaceToFrame(nullptr);
  }
  if (result == 1 && !copied) device->CopyFrame(target, device->bits());
  px->ops->SetOrigin(px, 0, 0);
  px->ops->SetClipRect(px, &old, PixovaRect{0, 0, info->resX, info->resY});
  px->ops->ResetTextAttributes(px);
  return result;
}

uint8_t Disp::DropParcel(ParcelId id) { return view ? FrameDropParcel(view->frame(), id) : 0; }

uint8_t Disp::ClearParcels(int32_t, int32_t) { return view ? FrameClearParcels(view->frame()) : 0; }

void Disp::GetViewExtent(MapRect* extent) {
  if (!view || !extent) return;
  view->GetViewExtent(extent);
}
