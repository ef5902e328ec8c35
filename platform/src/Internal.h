// Hooks between the parts of the platform layer. Not installed, not for callers.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include "ceplat/Types.h"

namespace ceplat::internal {

// A 24-bit bottom-up pixel surface (a window's screen memory).
struct Surface {
  int width = 0;
  int height = 0;
  int stride = 0;  // bytes per row, multiple of 4
  std::vector<uint8_t> bits;
};
inline std::shared_ptr<Surface> NewSurface(int width, int height) {
  auto s = std::make_shared<Surface>();
  s->width = width > 0 ? width : 1;
  s->height = height > 0 ? height : 1;
  s->stride = (s->width * 3 + 3) & ~3;
  s->bits.assign(static_cast<size_t>(s->stride) * s->height, 0);
  return s;
}

// Thread.cpp: one mutex and condition variable guard all kernel objects and queues.
std::mutex& KernelMutex();
std::condition_variable& KernelCv();
bool ClockIsVirtual();
int UiReleaseAll();
void UiRestore(int count);
DWORD WaitCore(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds, bool wakeOnMessage);

// Window.cpp, for the waits of Thread.cpp; the *Locked hooks expect KernelMutex held.
bool ThreadHasQueueLocked();
bool HandleOneSentLocked(std::unique_lock<std::mutex>& lock);
bool MessageAvailableLocked();
long long MsUntilNextTimerLocked();  // -1: no timer, or the clock is virtual
void RetireCurrentThreadQueue();

// Window.cpp
std::shared_ptr<Surface> WindowSurface(HWND hwnd);                              // null for stale or remote windows
bool WindowNames(HWND hwnd, std::u16string* className, std::u16string* title);  // local windows only
HWND RemoteWindowHandle(const std::string& endpointPath);  // makes or reuses the handle of a peer's window
bool RemoteWindowPath(HWND hwnd, std::string* endpointPath);
// The oldest live window of this process with the class and title (null: any), or null.
HWND FindLocalWindow(const char16_t* className, const char16_t* title);

// Endpoint.cpp
// Finds a live endpoint published by another process (or this one) for class/title.
bool FindEndpoint(const char16_t* className, const char16_t* title, std::string* endpointPath);
// The live endpoint whose entry carries the handle number.
bool FindEndpointByNumber(long long number, std::string* endpointPath);
// The window this process published under the handle number, or null.
HWND LocalWindowForNumber(long long number);
// Sends one record to a peer's endpoint. For WM_COPYDATA lParam points to the
// caller's COPYDATASTRUCT and its data travels with the record. With `wait` the
// peer's result is awaited up to timeoutMs.
bool EndpointSend(const std::string& endpointPath, UINT msg, WPARAM wParam, LPARAM lParam, bool wait, DWORD timeoutMs,
                  LRESULT* result);
// Called by DestroyWindow: removes the window's endpoint, if any.
void UnpublishWindow(HWND hwnd);
// True when this process published an endpoint at the path (FindWindowW then
// returns the local window instead of a remote handle).
HWND LocalWindowForEndpoint(const std::string& endpointPath);

}  // namespace ceplat::internal

namespace ceplat::internal {

// Edit.cpp: the "edit" class procedure, the overlay drawing of edit controls
// onto their top-level window's surface, and fonts.
LRESULT EditClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Draws the visible edit controls that lie on `topLevel` (all of them when null).
void DrawEditOverlays(HWND topLevel);
bool IsFontHandle(const void* handle);
bool DeleteFontHandle(const void* handle);
int GetFontObject(const void* handle, int size, void* out);
long FontCount();  // fonts created and not deleted

// Window.cpp
HWND TopLevelOf(HWND hwnd);
// The top-level window the host shows: the active window when it is a visible
// top-level window, else the most recently created visible top-level window.
HWND ShownTopLevel();  // the window itself when it has no parent; null for stale handles
// After a dispatched message or timer procedure: edit overlays, then the host.
void AfterDispatch(HWND hwnd);

// SdlHost.cpp: the windowed host. All calls are cheap no-ops without it.
void SetHostOption(int option);  // ParseArgs: 1 "--window", -1 "--headless"
bool HostActiveOnThisThread();
void HostPresent();
int HostPump();  // desktop events -> injected input
bool HostMessageBox(const char16_t* text, const char16_t* caption, UINT type, int* answer);

// Serial.cpp: closes a serial port's handle; false when the handle is no port.
bool CloseSerialPort(HANDLE handle);

// KeyDevice.cpp: the link-state device "KEY1:" (any case).
bool IsKeyDeviceName(const char16_t* name);
HANDLE OpenKeyDevice();
// Closes a key device's handle; false when the handle is none.
bool CloseKeyDevice(HANDLE handle);

}  // namespace ceplat::internal
