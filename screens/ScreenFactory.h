// Screen id -> a new screen object, from the table in ScreenFactory.cpp; an id without
// a row has no screen in this version.
#pragma once
#include <cstdint>

class CScreen;
class IFrameServices;

// A new screen for the id, made with its context on `frame` and the program's modules,
// profile store, fonts and layout document; null when the id has no screen.
CScreen* CreateScreen(int32_t id, IFrameServices* frame);

// The parcel data module's update progress as the UI thread takes it (the frame's
// WM_MAP_UPDATE_PROGRESS): the map information screen's progress and message popups.
void TakeMapUpdateProgress(IFrameServices* frame, int32_t value);

// Tests replace the table with their own screens (null restores it).
using ScreenFactoryFn = CScreen* (*)(int32_t id);
void SetScreenFactory(ScreenFactoryFn factory);
