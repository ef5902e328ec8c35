// Screen id -> a new screen object. This version builds the map screen (id 0); the
// other screens of the table are later parts, and their ids have no class yet.
#pragma once
#include <cstdint>

class CScreen;

// A new screen for the id, or null when the id has no class.
CScreen* CreateScreen(int32_t id);

// Tests replace the table with their own screens (null restores it).
using ScreenFactoryFn = CScreen* (*)(int32_t id);
void SetScreenFactory(ScreenFactoryFn factory);
