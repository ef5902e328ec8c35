// The application object: one instance, the frame window, the message loop.
#pragma once
#include "ceplat/Types.h"

class CMainFrame;

// True when `hwnd` is the frame or one of its child windows (which the frame's
// shortcut keys also apply to).
bool IsFrameOrChild(HWND frame, HWND hwnd);

class CMapApp {
 public:
  // False ends the program at once (another instance runs, or no frame was made).
  bool InitInstance();
  // The message loop; returns the exit code.
  int Run();
  int ExitInstance();

  CMainFrame* frame = nullptr;
};

extern CMapApp theApp;
