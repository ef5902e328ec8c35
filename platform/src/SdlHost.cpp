// The windowed host: an SDL2 window that shows the window surface of the shown
// top-level window at its size (following it when a re-layout resizes the window)
// and turns the desktop's mouse, keys, text, input method composition and close
// button into the platform's injected input.
//
// SDL is used only on the thread that started the host (the UI thread): the
// dispatch presents after every message and timer procedure on that thread, and
// that thread's GetMessageW/PeekMessageW read the desktop's events.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "ceplat/Gdi.h"
#include "ceplat/System.h"
#include "ceplat/Text.h"
#include "ceplat/Thread.h"
#include "ceplat/Window.h"
#include "platform/src/Internal.h"

using namespace ceplat::internal;

namespace {

std::atomic<int> g_option{0};  // 1: --window, -1: --headless, 0: neither

// The host's SDL objects, used only on the thread whose id `thread` holds. That id doubles as the
// running flag: other threads may read it, so it is atomic, while the remaining fields are plain
// because calls on the wrong thread are turned away before they touch them.
struct Host {
  std::atomic<DWORD> thread{0};  // 0: no windowed host
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int textureWidth = 0, textureHeight = 0;
  HWND penWindow = nullptr;
};
// The object is created on first use and never destroyed, so a call made late in process exit
// still finds it.
Host& H() {
  static auto* h = new Host;
  return *h;
}

// Maps by position within runs that are contiguous in both key sets, so SDLK_c becomes 'A' + 2 =
// 'C' and SDLK_F3 becomes VK_F1 + 2. The left and right variants of Shift and Control fold into
// one code. A result of 0 means no mapping, and HostPump drops such a key.
int VirtualKey(SDL_Keycode k) {
  if (k >= SDLK_a && k <= SDLK_z) return 'A' + (k - SDLK_a);
  if (k >= SDLK_0 && k <= SDLK_9) return '0' + (k - SDLK_0);
  if (k >= SDLK_F1 && k <= SDLK_F12) return VK_F1 + (k - SDLK_F1);
  switch (k) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_HOME: return VK_HOME;
    case SDLK_END: return VK_END;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_KP_PLUS: return VK_ADD;
    case SDLK_KP_MINUS: return VK_SUBTRACT;
    default: return 0;
  }
}

// Keeps one streaming texture and rebuilds it only when the size changes. If creation fails the
// stored size goes back to 0 by 0, so the next present tries again.
bool EnsureTexture(Host& h, int width, int height) {
  if (h.texture && h.textureWidth == width && h.textureHeight == height) return true;
  if (h.texture) SDL_DestroyTexture(h.texture);
  h.texture = SDL_CreateTexture(h.renderer, SDL_PIXELFORMAT_BGR24, SDL_TEXTUREACCESS_STREAMING, width, height);
  h.textureWidth = h.texture ? width : 0;
  h.textureHeight = h.texture ? height : 0;
  return h.texture != nullptr;
}

}  // namespace

namespace ceplat::internal {

// Only WindowHostRequested reads this option, so setting it neither starts nor stops a host that
// is already running.
void SetHostOption(int option) { g_option.store(option); }

// The gate for the SDL calls below: true only if a host runs and the caller is its thread. The
// zero test keeps "no host" from matching any thread id.
bool HostActiveOnThisThread() {
  DWORD t = H().thread.load();
  return t != 0 && t == GetCurrentThreadId();
}

// Does nothing off the host's thread. With no shown window or no surface it still clears and
// presents, which leaves the desktop window black.
void HostPresent() {
  Host& h = H();
  if (!HostActiveOnThisThread()) return;
  HWND shown = ShownTopLevel();
  auto surface = shown ? WindowSurface(shown) : nullptr;
  if (surface) {
    // The desktop window takes the size of what it shows: a re-layout that turns
    // the screen gives the window a new surface of the turned size.
    int width = 0, height = 0;
    SDL_GetWindowSize(h.window, &width, &height);
    if (width != surface->width || height != surface->height) {
      // It turns about its centre and stays on its display where the display has
      // the room.
      int x = 0, y = 0;
      SDL_GetWindowPosition(h.window, &x, &y);
      // Half the size difference moves the corner so that the centre stays put: a 240x320 window
      // at (100, 100) that becomes 320x240 moves to (60, 140), and its centre remains (220, 260).
      x += (width - surface->width) / 2;
      y += (height - surface->height) / 2;
      SDL_Rect usable{};
      const int display = SDL_GetWindowDisplayIndex(h.window);
      if (display >= 0 && SDL_GetDisplayUsableBounds(display, &usable) == 0) {
        // The outer max wins when the surface is larger than the usable area, so the left and top
        // edges stay visible and the overflow goes right and down. With usable.x 0, usable.w 1024
        // and a width of 320, x is held between 0 and 704.
        x = std::max(usable.x, std::min(x, usable.x + usable.w - surface->width));
        y = std::max(usable.y, std::min(y, usable.y + usable.h - surface->height));
      }
      SDL_SetWindowSize(h.window, surface->width, surface->height);
      SDL_SetWindowPosition(h.window, x, y);
    }
  }
  SDL_SetRenderDrawColor(h.renderer, 0, 0, 0, 255);
  SDL_RenderClear(h.renderer);
  // The texture must match the surface exactly, because the copy below writes whole surface rows
  // into it.
  if (surface && EnsureTexture(h, surface->width, surface->height)) {
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(h.texture, nullptr, &pixels, &pitch) == 0) {
      // The surface is bottom-up; the texture is top-down.
      size_t row = static_cast<size_t>(surface->width) * 3;
      // Rows are copied one at a time because the surface's stride and the texture's pitch may
      // differ, and only the width * 3 pixel bytes of each are taken. For a height of 240, texture
      // row 0 comes from surface row 239.
      for (int y = 0; y < surface->height; ++y)
        std::memcpy(static_cast<uint8_t*>(pixels) + static_cast<size_t>(y) * pitch,
                    &surface->bits[static_cast<size_t>(surface->height - 1 - y) * surface->stride], row);
      SDL_UnlockTexture(h.texture);
      SDL_Rect dst{0, 0, surface->width, surface->height};
      SDL_RenderCopy(h.renderer, h.texture, nullptr, &dst);
    }
  }
  SDL_RenderPresent(h.renderer);
}

// Drains the event queue without waiting and returns how many events it took, including those it
// ignores. Off the host's thread it returns 0 and leaves the queue alone.
int HostPump() {
  Host& h = H();
  if (!HostActiveOnThisThread()) return 0;
  int handled = 0;
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    ++handled;
    // Looked up again for each event, since handling the previous one may have changed which
    // window is shown.
    HWND shown = ShownTopLevel();
    switch (ev.type) {
      case SDL_MOUSEBUTTONDOWN:
        if (ev.button.button == SDL_BUTTON_LEFT && shown)
          ceplat::InjectPen(shown, ceplat::PenAction::Down, ev.button.x, ev.button.y);
        break;
      case SDL_MOUSEMOTION:
        // Motion counts only while the left button is held: the pen has a position only when it
        // touches, so plain hovering is dropped.
        if ((ev.motion.state & SDL_BUTTON_LMASK) && shown)
          ceplat::InjectPen(shown, ceplat::PenAction::Move, ev.motion.x, ev.motion.y);
        break;
      case SDL_MOUSEBUTTONUP:
        if (ev.button.button == SDL_BUTTON_LEFT && shown)
          ceplat::InjectPen(shown, ceplat::PenAction::Up, ev.button.x, ev.button.y);
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        int vk = VirtualKey(ev.key.keysym.sym);
        // Keys without a mapping are not lost as text: the characters they type arrive separately
        // as SDL_TEXTINPUT.
        if (!vk) break;
        bool down = ev.type == SDL_KEYDOWN;
        ceplat::InjectKey(nullptr, vk, down);
        // Backspace and Enter also type their character, as the device's keyboard does.
        if (down && vk == VK_BACK) ceplat::InjectText(nullptr, u"\b");
        // SDL sends no SDL_TEXTINPUT for Backspace or Enter, so the character is not typed twice.
        // The key goes down first and its character follows.
        if (down && vk == VK_RETURN) ceplat::InjectText(nullptr, u"\r");
        break;
      }
      case SDL_TEXTINPUT: {
        std::u16string text = ceplat::FromUtf8(ev.text.text);
        if (!text.empty()) ceplat::InjectText(nullptr, text.c_str());
        break;
      }
      case SDL_TEXTEDITING: {
        // The input method's composition as a whole (an empty one ends it).
        std::u16string text = ceplat::FromUtf8(ev.edit.text);
        ceplat::InjectComposition(nullptr, text.c_str());
        break;
      }
      case SDL_QUIT:  // the desktop closed the (only) window
        // Posted rather than acted on here, so the window's own procedure decides what closing
        // means. The desktop window stays until StopWindowHost.
        if (shown) PostMessageW(shown, WM_CLOSE, 0, 0);
        break;
      case SDL_WINDOWEVENT:
        // The desktop may have discarded the uncovered pixels, so the current surface is drawn
        // again.
        if (ev.window.event == SDL_WINDOWEVENT_EXPOSED) HostPresent();
        break;
      default: break;
    }
  }
  (void)h;
  return handled;
}

// Returns false, leaving *answer unset, when no host runs or SDL cannot show the box; the caller
// must then supply the answer. On true, *answer holds an ID such as IDOK or IDNO.
bool HostMessageBox(const char16_t* text, const char16_t* caption, UINT type, int* answer) {
  Host& h = H();
  if (!h.thread.load()) return false;
  std::string body = ceplat::ToUtf8(text ? text : u"");
  std::string title = ceplat::ToUtf8(caption ? caption : u"");
  SDL_MessageBoxButtonData buttons[2];
  int count = 0;
  // The low four bits select the button set and the next four the icon. The button ids are the ID
  // values themselves, so what SDL reports as pressed needs no translation.
  switch (type & 0xF) {
    case MB_OKCANCEL:
      buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDOK, "OK"};
      buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL, "Cancel"};
      count = 2;
      break;
    case MB_YESNO:
      buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, "Yes"};
      buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDNO, "No"};
      count = 2;
      break;
    default:
      // The single button takes both default keys, so Enter and Escape each dismiss the box.
      buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDOK, "OK"};
      count = 1;
      break;
  }
  Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
  if ((type & 0xF0) == MB_ICONERROR) flags = SDL_MESSAGEBOX_ERROR;
  if ((type & 0xF0) == MB_ICONWARNING) flags = SDL_MESSAGEBOX_WARNING;
  // `data` only points into title, body and buttons, so these must live until the box returns. The
  // parent window is given only on the host's own thread, the one place where h.window may be
  // read.
  SDL_MessageBoxData data{
      flags, HostActiveOnThisThread() ? h.window : nullptr, title.c_str(), body.c_str(), count, buttons, nullptr};
  int pressed = -1;
  // The UI lock is not held while the user reads the box: workers go on.
  int held = ceplat::UiLockReleaseAll();
  int rc = SDL_ShowMessageBox(&data, &pressed);
  // Restored before the result is examined, so both ways out return with the lock held as deeply
  // as on entry.
  ceplat::UiLockRestore(held);
  if (rc != 0) {
    std::fprintf(stderr, "ceplat: the message box cannot be shown (%s); answered as headless\n", SDL_GetError());
    return false;
  }
  *answer = pressed < 0 ? (count == 2 ? buttons[1].buttonid : IDOK) : pressed;
  return true;
}

}  // namespace ceplat::internal

namespace ceplat {

// An explicit option beats the environment. Without one, the headless variable counts only when it
// is exactly "1"; otherwise a non-empty DISPLAY asks for the window.
bool WindowHostRequested() {
  int option = g_option.load();
  if (option != 0) return option > 0;
  const char* headless = std::getenv("TOVIRA_HEADLESS");
  if (headless && std::strcmp(headless, "1") == 0) return false;
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

// Repeated calls do not open a second window: they return true on the host's thread and false on
// any other. A failed start undoes what it had set up, so it can be tried again.
bool StartWindowHost(const char* videoDriver) {
  Host& h = H();
  if (h.thread.load()) return HostActiveOnThisThread();
  // SDL reads this hint while the video subsystem starts, so it has to be set first.
  if (videoDriver) SDL_SetHint(SDL_HINT_VIDEODRIVER, videoDriver);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "ceplat: the window host cannot start: %s\n", SDL_GetError());
    return false;
  }
  h.window = SDL_CreateWindow("Tovira", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, ScreenWidth(), ScreenHeight(),
                              SDL_WINDOW_SHOWN);
  if (h.window) h.renderer = SDL_CreateRenderer(h.window, -1, SDL_RENDERER_SOFTWARE);
  if (!h.window || !h.renderer) {
    std::fprintf(stderr, "ceplat: the window host cannot open its window: %s\n", SDL_GetError());
    if (h.window) SDL_DestroyWindow(h.window);
    h.window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  // Enables the SDL_TEXTINPUT and SDL_TEXTEDITING events that HostPump turns into text and
  // composition.
  SDL_StartTextInput();
  // Stored only once window and renderer exist, because from here on the other functions use them.
  // HostPresent needs it too: before this store it would return without drawing.
  h.thread.store(GetCurrentThreadId());
  internal::HostPresent();
  return true;
}

void StopWindowHost() {
  Host& h = H();
  if (!HostActiveOnThisThread()) return;
  // Cleared first, so the host counts as stopped before its objects go. They are then destroyed in
  // reverse order of dependence: texture, renderer, window.
  h.thread.store(0);
  SDL_StopTextInput();
  if (h.texture) SDL_DestroyTexture(h.texture);
  if (h.renderer) SDL_DestroyRenderer(h.renderer);
  if (h.window) SDL_DestroyWindow(h.window);
  h.texture = nullptr;
  h.renderer = nullptr;
  h.window = nullptr;
  // Cleared along with the pointers, so a later StartWindowHost begins from an empty state.
  h.textureWidth = h.textureHeight = 0;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // SDL as a whole is shut down only if no other subsystem is still in use in the process.
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();  // also ends SDL's D-Bus connection
}

// Answers on any thread, unlike HostActiveOnThisThread, which also requires the caller to be the
// host's thread.
bool WindowHostActive() { return H().thread.load() != 0; }

bool PresentWindowSurface() {
  if (!internal::HostActiveOnThisThread()) return false;
  internal::HostPresent();
  return true;
}

int PumpWindowHostEvents() { return internal::HostPump(); }

// Reads back one pixel of the renderer's output. CLR_INVALID stands for a wrong thread, a point
// outside the output or a failed read.
COLORREF HostPixel(int x, int y) {
  Host& h = H();
  if (!internal::HostActiveOnThisThread()) return CLR_INVALID;
  int w = 0, hgt = 0;
  SDL_GetRendererOutputSize(h.renderer, &w, &hgt);
  if (x < 0 || y < 0 || x >= w || y >= hgt) return CLR_INVALID;
  SDL_Rect r{x, y, 1, 1};
  uint8_t px[4] = {};
  if (SDL_RenderReadPixels(h.renderer, &r, SDL_PIXELFORMAT_BGR24, px, 4) != 0) return CLR_INVALID;
  // BGR24 stores blue first, so the bytes 10, 20, 30 give RGB(30, 20, 10). The fourth byte only
  // fills the pitch of 4.
  return RGB(px[2], px[1], px[0]);
}

// On false neither output is written.
bool HostWindowSize(int* width, int* height) {
  Host& h = H();
  if (!internal::HostActiveOnThisThread() || !width || !height) return false;
  SDL_GetWindowSize(h.window, width, height);
  return true;
}

}  // namespace ceplat
