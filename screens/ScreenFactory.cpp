#include "screens/ScreenFactory.h"

#include <new>

#include "app/ModuleClients.h"

#include "screens/CommentList.h"
#include "screens/Help.h"
#include "screens/InputScreen.h"
#include "screens/LoadRoute.h"
#include "screens/Login.h"
#include "screens/MapInfo.h"
#include "screens/MapScreen.h"
#include "screens/MemoScreen.h"
#include "screens/NewComment.h"
#include "screens/Option.h"
#include "screens/Photo.h"
#include "screens/PostIconScreen.h"
#include "screens/Profile.h"
#include "screens/RouteInfo.h"
#include "screens/RoutePlanner.h"
#include "screens/ScreenContext.h"
#include "screens/ScreenFMList.h"
#include "screens/ScreenList.h"
#include "screens/Search0.h"
#include "screens/Search1.h"
#include "screens/Search2.h"
#include "screens/SearchRecent.h"
#include "screens/SelectImage.h"
#include "screens/Setting.h"
#include "screens/ThemeFileInfo.h"
#include "screens/ThemeInfo.h"
#include "screens/ThemeList.h"
#include "screens/ThemeShop.h"

namespace {

template <class S>
CScreen* Make(const ScreenContext& context) {
  return new (std::nothrow) S(context);
}

struct ScreenEntry {
  int32_t id;
  CScreen* (*create)(const ScreenContext& context);
};

// Every screen of the program, by id.
constexpr ScreenEntry kScreens[] = {
    {0, Make<MapScreen>},       // the map
    {1, Make<Search0>},         // search entry
    {2, Make<Search1>},         // search results
    {3, Make<Search2>},         // a place's details
    {4, Make<MemoScreen>},      // the post editor
    {5, Make<PostIconScreen>},  // a post's icon
    {6, Make<InputScreen>},     // text entry
    {7, Make<Photo>},           // a post's pictures
    {8, Make<Option>},          // choice popup
    {11, Make<ScreenList>},     // own posts, posts nearby, friends, themes
    {12, Make<SearchRecent>},   // recent places
    {13, Make<CommentList>},    // a post's comments
    {14, Make<NewComment>},     // one comment
    {15, Make<Profile>},        // a user's profile
    {16, Make<Setting>},        // settings
    {17, Make<RouteInfo>},      // the held route's summary
    {18, Make<MapInfo>},        // map information
    {19, Make<Help>},           // help
    {20, Make<LoadRoute>},      // saved routes
    {21, Make<ThemeShop>},      // the server's themes
    {22, Make<ThemeList>},      // the places of a theme file
    {23, Make<ThemeInfo>},      // one place of a theme file
    {24, Make<Login>},          // the account, from the settings
    {28, Make<ThemeFileInfo>},  // one theme's details
    {29, Make<SelectImage>},    // the image picker
    {31, Make<ScreenFMList>},   // one user's posts
    {32, Make<LoginScreen>},    // the login of a fresh device
};

ScreenFactoryFn factoryOverride = nullptr;

}  // namespace

void SetScreenFactory(ScreenFactoryFn factory) { factoryOverride = factory; }

void TakeMapUpdateProgress(IFrameServices* frame, int32_t value) { MapInfo::OnProgress(frame, value); }

CScreen* CreateScreen(int32_t id, IFrameServices* frame) {
  if (factoryOverride) return factoryOverride(id);
  for (const ScreenEntry& e : kScreens) {
    if (e.id != id) continue;
    const ProgramServices program = TheProgramServices();
    ScreenContext context;
    context.frame = frame;
    context.disp = program.disp;
    context.pixova = program.pixova;
    context.dal = program.dal;
    context.zef = program.zef;
    context.remote = program.remote;
    context.profile = program.profile;
    context.fonts = program.fonts;
    context.layout = program.layout;
    context.gps = program.gps;
    context.route = program.route;
    context.mapDataVersion = program.mapDataVersion;
    context.searchDataDate = program.searchDataDate;
    context.screenWidth = program.screenWidth;
    context.screenHeight = program.screenHeight;
    return e.create(context);
  }
  return nullptr;
}
