#include "ScreenFactory.h"

#include <new>

#include "MapScreen.h"

namespace {
ScreenFactoryFn g_factory = nullptr;
}

void SetScreenFactory(ScreenFactoryFn factory) { g_factory = factory; }

CScreen* CreateScreen(int32_t id) {
  if (g_factory) return g_factory(id);
  switch (id) {
    case 0:
      return new (std::nothrow) MapScreen();
    default:
      return nullptr;  // the search, post, route, option and account screens come later
  }
}
