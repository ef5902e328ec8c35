#include "screens/ScreenFactory.h"

#include <new>

#include "app/ModuleManager.h"
#include "app/ProfileStore.h"
#include "app/UiFonts.h"
#include "screens/MapScreen.h"
#include "screens/ScreenContext.h"
#include "ui/LayoutDocument.h"

namespace {

template <class S>
CScreen* Make(const ScreenContext& context) {
  return new (std::nothrow) S(context);
}

struct ScreenEntry {
  int32_t id;
  CScreen* (*create)(const ScreenContext& context);
};

// Every screen of the program, by id. The search, post, route, option and account
// screens come later.
constexpr ScreenEntry kScreens[] = {
    {0, Make<MapScreen>},
};

ScreenFactoryFn g_factory = nullptr;

}  // namespace

void SetScreenFactory(ScreenFactoryFn factory) { g_factory = factory; }

CScreen* CreateScreen(int32_t id, IFrameServices* frame) {
  if (g_factory) return g_factory(id);
  for (const ScreenEntry& e : kScreens) {
    if (e.id != id) continue;
    ScreenContext context;
    context.frame = frame;
    context.disp = g_ModuleManager.disp();
    context.pixova = g_ModuleManager.pixova();
    context.dal = g_ModuleManager.dal();
    context.profile = &g_ProfileStore;
    context.fonts = g_pUiFonts;
    context.layout = &g_LayoutDocument;
    return e.create(context);
  }
  return nullptr;
}
