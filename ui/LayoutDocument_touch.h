// Touch routing, drag scrolling and flick: the pen operations of the layout document
// and its pages (declared with those classes) and the flick timer's procedure.
#pragma once
#include "ui/LayoutDocument.h"

// Drag threshold and flick constants.
inline constexpr int32_t kDragThreshold = 30;
inline constexpr int32_t kMinimumFlickSpeed = 5;
inline constexpr UINT kFlickPeriod = 100;
inline constexpr uint8_t kFlickDecayTicks = 5;

// Runs CLayoutPage::FlickTick on the document's current page; stops FLICK_TIMER_ID
// when there is none.
void FlickTimerProc(HWND window, UINT message, UINT_PTR timerId, DWORD time);
