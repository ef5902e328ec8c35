// What a screen is handed when it is made, and all it reaches the program through:
// the main frame's services, typed clients over the libraries it uses, the profile
// store, the UI fonts, the layout document, the GPS receiver, the route planner and the
// screen size. The factory fills it from the program's services (CreateScreen);
// a screen keeps its copy for its lifetime.
#pragma once
#include "app/ModuleClients.h"
#include "ui/FrameServices.h"

class CLayoutDocument;
class GpsReceiver;
class ProfileStore;
class RoutePlanner;
struct UiFonts;

struct ScreenContext {
  IFrameServices* frame = nullptr;  // null in tests without a frame
  DispClient disp;
  PixovaClient pixova;
  DalClient dal;
  ZefClient zef;
  RelavoClient remote;  // the first remote-access instance
  ProfileStore* profile = nullptr;
  UiFonts* fonts = nullptr;  // null until start-up made them
  CLayoutDocument* layout = nullptr;
  GpsReceiver* gps = nullptr;     // null in tests without one
  RoutePlanner* route = nullptr;  // the route planner's start, goal and pins
  // The map data version and the search data date as the modules reported them (0 until
  // the network-open thread read them); null in tests without them.
  const uint32_t* mapDataVersion = nullptr;
  const uint32_t* searchDataDate = nullptr;
  // The screen size, which a re-layout changes; null (0 x 0) in tests without it.
  const int32_t* screenWidth = nullptr;
  const int32_t* screenHeight = nullptr;

  int32_t ScreenWidth() const { return screenWidth ? *screenWidth : 0; }
  int32_t ScreenHeight() const { return screenHeight ? *screenHeight : 0; }
};

// Paints the frame's back buffer white over the window (a list screen redrawn after a
// re-layout starts from a blank surface); nothing without a frame or a back buffer.
inline void FillBackBufferWhite(const ScreenContext& ctx) {
  if (!ctx.frame) return;
  HDC back = ctx.frame->GetBackBufferDC();
  if (!back) return;
  RECT r{};
  if (!GetClientRect(ctx.frame->GetWindow(), &r)) return;
  FillRect(back, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
}
