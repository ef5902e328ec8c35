// The main frame pointer and the screen size that the UI runtime reads.
#include "ui/FrameServices.h"

IFrameServices* g_pMainFrame = nullptr;
int32_t g_ScreenWidth = 0;
int32_t g_ScreenHeight = 0;
