// Popups on the shared page "System": the message box (layer 0), the busy animation
// and the progress display (layer 1). The operations are the layout document's.
#pragma once
#include "ui/LayoutDocument.h"

// Closes the message box after its time-out and has the frame redraw.
void PopupTimerProc(HWND window, UINT message, UINT_PTR timerId, DWORD time);
