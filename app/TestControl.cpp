#include "app/TestControl.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <sstream>
#include <thread>
#include <vector>

#include "app/GpsReceiver.h"
#include "app/MainFrame.h"
#include "app/ModuleManager.h"
#include "app/PngFile.h"
#include "app/ProfileStore.h"
#include "ceplat/Gdi.h"
#include "ceplat/Text.h"
#include "ceplat/Thread.h"
#include "ceplat/Window.h"
#include "ui/LayoutDocument.h"
#include "ui/ListLayer.h"
#include "ui/MapView.h"
#include "ui/OpenRequests.h"
#include "ui/Screen.h"
#include "ui/ScreenEdit.h"
#include "ui/Widget.h"

namespace testcontrol {
namespace {

std::atomic<bool> g_stop{false};
std::thread g_thread;
int g_listen = -1;
std::string g_path;

std::string Surface(bool backBuffer, const std::string& path) {
  std::string error;
  ceplat::UiLockGuard lock;  // no frame is half drawn while it is copied
  CMainFrame* frame = TheFrame();
  if (!frame) return "error no frame";
  bool ok;
  if (backBuffer) {
    if (!frame->backBits) return "error no back buffer";
    const int w = frame->backHeader.biWidth, h = frame->backHeader.biHeight;
    ok = WritePngFile(path, frame->backBits, w, h, ((w * 3) + 3) & ~3, &error);
  } else {
    ceplat::SurfaceView v{};
    if (!ceplat::GetWindowSurface(frame->hwnd, &v)) return "error no window surface";
    ok = WritePngFile(path, v.bits, v.width, v.height, v.stride, &error);
  }
  return ok ? "ok" : "error " + error;
}

// "visible V enabled E state S rect L T R B text UTF-8" of a widget of a page.
std::string WidgetState(std::istringstream& in) {
  std::string page;
  long layer = -1, index = -1;
  if (!(in >> page >> layer >> index) || layer < 0 || index < 0 || layer > 255 || index > 255)
    return "error widget PAGE LAYER INDEX";
  const std::u16string pageName = ceplat::FromUtf8(page);
  ceplat::UiLockGuard lock;
  CWidget* w = g_LayoutDocument.GetWidget(pageName.c_str(), static_cast<uint32_t>(layer), static_cast<uint32_t>(index));
  if (!w) return "error no widget " + page + " " + std::to_string(layer) + " " + std::to_string(index);
  RECT r{};
  w->GetRect(&r);
  const char16_t* text = w->GetTextPointer();
  std::string utf8 = text ? ceplat::ToUtf8(text) : std::string();
  for (char& c : utf8)
    if (c == '\n' || c == '\r') c = ' ';  // one answer is one line
  return "visible " + std::to_string(w->IsVisible() ? 1 : 0) + " enabled " + std::to_string(w->IsEnabled() ? 1 : 0) +
         " state " + std::to_string(w->GetState()) + " rect " + std::to_string(r.left) + " " + std::to_string(r.top) +
         " " + std::to_string(r.right) + " " + std::to_string(r.bottom) + " text " + utf8;
}

// "first F count C stored S", then for each stored item of list layer L of the current
// page a tab, its three texts (absent ones empty) and its icon frame, tab-separated.
std::string ListState(std::istringstream& in) {
  long layer = -1;
  if (!(in >> layer) || layer < 0 || layer > 255) return "error list LAYER";
  ceplat::UiLockGuard lock;
  const std::u16string page = g_LayoutDocument.CurrentPageName();
  if (page.empty()) return "error no current page";
  CListLayer* list = dynamic_cast<CListLayer*>(g_LayoutDocument.GetLayer(page.c_str(), static_cast<uint32_t>(layer)));
  if (!list) return "error no list layer " + std::to_string(layer);
  auto field = [](const std::unique_ptr<char16_t[]>& t) {
    std::string utf8 = t ? ceplat::ToUtf8(t.get()) : std::string();
    for (char& c : utf8)
      if (c == '\n' || c == '\r' || c == '\t') c = ' ';  // one answer is one line
    return utf8;
  };
  std::string answer = "first " + std::to_string(list->FirstItem) + " count " + std::to_string(list->ItemCount) +
                       " stored " + std::to_string(list->Items.size());
  for (const ListLayerItem& item : list->Items)
    answer += "\t" + field(item.Text1) + "\t" + field(item.Text2) + "\t" + field(item.Text3) + "\t" +
              std::to_string(item.IconFrame);
  return answer;
}

// "centre X Y zoom Z animating A follow F", and "point PX PY" of the map point under
// the screen point X, Y when one is given ("point none" when the display refuses it).
std::string ViewState(std::istringstream& in) {
  long sx = 0, sy = 0;
  const bool withPoint = static_cast<bool>(in >> sx >> sy);
  ceplat::UiLockGuard lock;
  CMainFrame* frame = TheFrame();
  IMapView* map = frame && frame->started.load() && !frame->shutDown ? frame->BottomMap() : nullptr;
  MapViewState view;
  if (!map || !map->ReadMapView(&view)) return "error no map";
  char text[160];
  std::snprintf(text, sizeof text, "centre %d %d zoom %.1f animating %d follow %d", view.centre.x, view.centre.y,
                view.zoom, view.animating ? 1 : 0, view.followGps);
  std::string reply = text;
  if (withPoint) {
    MapPoint p{0, 0};
    if (map->MapPointAt(static_cast<int32_t>(sx), static_cast<int32_t>(sy), &p))
      reply += " point " + std::to_string(p.x) + " " + std::to_string(p.y);
    else reply += " point none";
  }
  return reply;
}

// "loaded L counts OWN WEB FRIENDS running R" of the content overlay; with "item LIST
// INDEX" the item's "rect L T R B id ID user U" as last drawn.
std::string OverlayState(std::istringstream& in) {
  std::string what;
  long list = -1, index = -1;
  const bool item = static_cast<bool>(in >> what >> list >> index);
  if (item && (what != "item" || list < 0 || list >= IMapView::kContentLists || index < 0))
    return "error overlay [item LIST INDEX]";
  ceplat::UiLockGuard lock;
  CMainFrame* frame = TheFrame();
  IMapView* map = frame && frame->started.load() && !frame->shutDown ? frame->BottomMap() : nullptr;
  if (!map) return "error no map";
  if (item) {
    MapContentItem found;
    if (!map->ReadContentItem(static_cast<int32_t>(list), static_cast<int32_t>(index), &found)) return "error no item";
    return "rect " + std::to_string(found.left) + " " + std::to_string(found.top) + " " + std::to_string(found.right) +
           " " + std::to_string(found.bottom) + " id " + std::to_string(found.id) + " user " +
           std::to_string(found.user);
  }
  uint8_t loaded = 0;
  int32_t counts[IMapView::kContentLists] = {};
  bool running = false;
  map->ReadContent(&loaded, counts, &running);
  return "loaded " + std::to_string(loaded) + " counts " + std::to_string(counts[0]) + " " + std::to_string(counts[1]) +
         " " + std::to_string(counts[2]) + " running " + std::to_string(running ? 1 : 0);
}

// Parameter blocks of "open": kept while the program runs, as an opener keeps its own.
std::list<std::vector<int32_t>> g_openBlocks;
// The posts of "open 7 edit|view" with their photo requests, kept the same way (their
// pictures too: the post owns them).
struct ControlPhotoPost {
  ControlPhotoPost() = default;
  ControlPhotoPost(const ControlPhotoPost&) = delete;
  ControlPhotoPost& operator=(const ControlPhotoPost&) = delete;
  ~ControlPhotoPost() {
    for (uint32_t i = 0; i < kMemoMaxPictures; ++i) {
      delete[] post.images[i];
      delete[] post.thumbs[i];
    }
  }
  MemoRecordBuffer post{};
  uint8_t changed = 0;
  PhotoRequest request;
};
std::list<ControlPhotoPost> g_openPhotoPosts;
// The user-posts blocks of "open 31", and the names they and "open 22" point to, kept
// the same way.
std::list<UserPostsRequest> g_openPostRequests;
std::list<std::u16string> g_openNames;
// The searches of "open 2" and their keywords, kept the same way.
struct ControlQuery {
  std::u16string keyword;
  SearchQuery query;
};
std::list<ControlQuery> g_openQueries;
// The post blocks of "open 5" and "open 13", kept the same way.
std::list<PostIconRequest> g_openIconRequests;
class ControlPost : public CommentedPost {
 public:
  const char16_t* CommentPostTitle() const override { return title.c_str(); }
  const uint8_t* CommentRequestBlock() const override { return block; }
  std::u16string title;
  uint8_t block[kCommentRequestSize] = {};
};
std::list<ControlPost> g_openPosts;

// "id N page NAME" of the top screen.
std::string ScreenState() {
  ceplat::UiLockGuard lock;
  CMainFrame* frame = TheFrame();
  CScreen* top = frame ? frame->GetCurrentScreen() : nullptr;
  if (!top) return "error no screen";
  return "id " + std::to_string(top->GetId()) + " page " + ceplat::ToUtf8(top->pageName);
}

// The centre of a widget of the current page (or of the popup page "System"), in
// window coordinates.
bool WidgetCentre(const char16_t* page, long layer, long index, int* x, int* y) {
  if (layer < 0 || index < 0 || layer > 255 || index > 255) return false;
  ceplat::UiLockGuard lock;
  CWidget* w = g_LayoutDocument.GetWidget(page, static_cast<uint32_t>(layer), static_cast<uint32_t>(index));
  if (!w || !w->IsVisible()) return false;
  RECT r{};
  w->GetRect(&r);
  *x = (r.left + r.right) / 2;
  *y = (r.top + r.bottom) / 2;
  return true;
}

std::string Tap(HWND hwnd, const char16_t* page, long layer, long index) {
  int x = 0, y = 0;
  if (!WidgetCentre(page, layer, index, &x, &y))
    return "error no visible widget " + std::to_string(layer) + " " + std::to_string(index);
  ceplat::InjectPen(hwnd, ceplat::PenAction::Down, x, y);
  ceplat::InjectPen(hwnd, ceplat::PenAction::Up, x, y);
  return "ok";
}

// "shown S kind K text T buttons B..." of the popup: kind 0 message box, 1 busy,
// 2 progress; the buttons are the message box's visible button numbers.
std::string PopupState() {
  ceplat::UiLockGuard lock;
  CLayoutPage* p = g_LayoutDocument.popupPage;
  if (!p || !p->visible || g_LayoutDocument.popupState < 0) return "shown 0";
  CLayer* box = p->loadedLayerCount > 0 ? p->layers[0] : nullptr;
  CLayer* busy = p->loadedLayerCount > 1 ? p->layers[1] : nullptr;
  std::string reply;
  if (box && box->visible) {
    CWidget* t = g_LayoutDocument.GetWidget(u"System", 0, 1);
    std::string text = t && t->GetTextPointer() ? ceplat::ToUtf8(t->GetTextPointer()) : std::string();
    for (char& c : text)
      if (c == '\n' || c == '\r') c = ' ';
    reply = "shown 1 kind 0 buttons";
    for (uint32_t b = 0; b < 6; ++b) {
      CWidget* w = g_LayoutDocument.GetWidget(u"System", 0, b + 2);
      if (w && w->IsVisible()) reply += " " + std::to_string(b);
    }
    return reply + " text " + text;
  }
  if (busy && busy->visible) {
    CWidget* progress = g_LayoutDocument.GetWidget(u"System", 1, 1);
    if (progress && progress->IsVisible())
      return "shown 1 kind 2 text " +
             (progress->GetTextPointer() ? ceplat::ToUtf8(progress->GetTextPointer()) : std::string());
    return "shown 1 kind 1";
  }
  return "shown 0";
}

std::string Handle(const std::string& line) {
  std::istringstream in(line);
  std::string word;
  in >> word;
  CMainFrame* frame = TheFrame();
  HWND hwnd = frame ? frame->hwnd : nullptr;
  if (word == "started") return frame && frame->started.load() ? "1" : "0";
  if (word == "firstframe") return std::to_string(frame ? frame->FirstFrameMilliseconds() : -1);
  if (word == "cachebytes") {
    // Only once started: the parcel data module is open and stays so until shut-down,
    // which runs under the UI lock taken here.
    ceplat::UiLockGuard lock;
    CMainFrame* now = TheFrame();
    if (!now || !now->started.load() || now->shutDown || !g_ModuleManager.Dal || !g_ModuleManager.dalOpen)
      return "error no parcel data";
    return std::to_string(g_ModuleManager.dalOps()->GetCachedBytes(g_ModuleManager.Dal));
  }
  if (word == "updatefiles") {
    // Downloaded parcel files waiting for the next rebuild (as "cachebytes": once started).
    ceplat::UiLockGuard lock;
    CMainFrame* now = TheFrame();
    if (!now || !now->started.load() || now->shutDown || !g_ModuleManager.Dal || !g_ModuleManager.dalOpen)
      return "error no parcel data";
    return std::to_string(g_ModuleManager.dalOps()->CountUpdateFiles(g_ModuleManager.Dal));
  }
  if (word == "gdi") {
    const ceplat::GdiObjectCounts c = ceplat::GdiObjects();
    return "total " + std::to_string(c.Total()) + " dcs " + std::to_string(c.dcs) + " bitmaps " +
           std::to_string(c.bitmaps) + " pens " + std::to_string(c.pens) + " brushes " + std::to_string(c.brushes) +
           " fonts " + std::to_string(c.fonts);
  }
  if (word == "gps") {
    const MapPoint p = g_GpsReceiver.LastPosition();
    return std::to_string(g_GpsReceiver.FixValid()) + " " + std::to_string(p.x) + " " + std::to_string(p.y);
  }
  // Whether a session stands; the session number itself is never given out.
  if (word == "loggedin") return g_ProfileStore.sessionNumber != -1 ? "1" : "0";
  if (word == "widget") return WidgetState(in);
  if (word == "list") return ListState(in);
  if (word == "view") return ViewState(in);
  if (word == "overlay") return OverlayState(in);
  if (word == "screen") return ScreenState();
  if (word == "popup") return PopupState();
  if (!hwnd) return "error no frame";
  if (word == "pen") {
    std::string action;
    int x = 0, y = 0;
    if (!(in >> action >> x >> y)) return "error pen down|move|up X Y";
    const ceplat::PenAction a = action == "down"   ? ceplat::PenAction::Down
                                : action == "move" ? ceplat::PenAction::Move
                                                   : ceplat::PenAction::Up;
    if (action != "down" && action != "move" && action != "up") return "error pen down|move|up X Y";
    ceplat::InjectPen(hwnd, a, x, y);
    return "ok";
  }
  if (word == "key") {
    int vk = 0;
    std::string state;
    if (!(in >> vk >> state) || (state != "down" && state != "up")) return "error key VK down|up";
    ceplat::InjectKey(hwnd, vk, state == "down");
    return "ok";
  }
  if (word == "command") {
    unsigned code = 0, high = 0;
    long long lParam = 0;
    if (!(in >> code >> high >> lParam) || code > 0xFFFF || high > 0xFFFF) return "error command CODE HIGH LPARAM";
    // These carry a heap record that the frame frees: a number from outside is no record.
    if ((code == CMD_SHOW_PLACE || code == CMD_SHOW_MEMO || code == CMD_SHOW_FRIEND || code == CMD_SHOW_MEMO_REDRAW) &&
        lParam != 0)
      return "error command " + std::to_string(code) + " takes a record, not a number";
    PostMessageW(hwnd, WM_FRAME_COMMAND, static_cast<WPARAM>((high << 16) | code), static_cast<LPARAM>(lParam));
    return "ok";
  }
  if (word == "tap") {
    long layer = -1, index = -1;
    if (!(in >> layer >> index)) return "error tap LAYER WIDGET";
    std::u16string page;
    {
      ceplat::UiLockGuard lock;
      page = g_LayoutDocument.CurrentPageName();
    }
    if (page.empty()) return "error no current page";
    return Tap(hwnd, page.c_str(), layer, index);
  }
  if (word == "popup-button") {
    long button = -1;
    if (!(in >> button) || button < 0 || button > 5) return "error popup-button 0..5";
    return Tap(hwnd, u"System", 0, button + 2);
  }
  if (word == "type") {
    std::string text;
    std::getline(in >> std::noskipws, text);
    if (!text.empty() && text[0] == ' ') text.erase(0, 1);
    HWND target = nullptr;
    {
      ceplat::UiLockGuard lock;
      CScreen* top = frame->GetCurrentScreen();
      CScreenEdit* edit = top ? top->GetEdit() : nullptr;
      target = edit ? edit->GetSafeHwnd() : nullptr;
    }
    if (!target) return "error no text entry";
    const std::u16string units = ceplat::FromUtf8(text);
    ceplat::InjectText(target, units.c_str());
    return "ok";
  }
  if (word == "open") {
    long id = -1;
    if (!(in >> id) || id < 0 || id > 0xFFFF) return "error open ID [WORD ...]";
    std::vector<std::string> tokens;
    for (std::string token; in >> token;) tokens.push_back(token);
    // "open 6 route": the text entry with the route planner's save request.
    if (id == 6 && !tokens.empty() && tokens[0] == "route") {
      if (tokens.size() != 1) return "error open 6 route";
      intptr_t request = 0;
      {
        ceplat::UiLockGuard lock;
        IMapView* map = frame->BottomMap();
        if (!map) return "error no map";
        request = map->RouteNameRequest();
      }
      PostMessageW(hwnd, WM_FRAME_COMMAND, static_cast<WPARAM>((6u << 16) | CMD_OPEN_SCREEN),
                   static_cast<LPARAM>(request));
      return "ok";
    }
    // "open 2 KEYWORD [X Y [MODE]]": the results of a search for KEYWORD (UTF-8, one
    // word) around X Y (the map's centre when not given); MODE 2 or 3 picks a route point.
    if (id == 2 && !tokens.empty()) {
      if (tokens.size() != 1 && tokens.size() != 3 && tokens.size() != 4) return "error open 2 KEYWORD [X Y [MODE]]";
      long long numbers[3] = {0, 0, 1};
      for (size_t i = 1; i < tokens.size(); ++i) {
        char* end = nullptr;
        errno = 0;
        numbers[i - 1] = std::strtoll(tokens[i].c_str(), &end, 10);
        if (errno != 0 || *end != 0 || end == tokens[i].c_str() || numbers[i - 1] < INT32_MIN ||
            numbers[i - 1] > INT32_MAX)
          return "error open 2 KEYWORD [X Y [MODE]]";
      }
      LPARAM parameter = 0;
      {
        ceplat::UiLockGuard lock;
        g_openQueries.emplace_back();
        ControlQuery& q = g_openQueries.back();
        q.keyword = ceplat::FromUtf8(tokens[0]);
        q.query.keyword = q.keyword.c_str();
        if (tokens.size() >= 3) {
          q.query.centre = MapPoint{static_cast<int32_t>(numbers[0]), static_cast<int32_t>(numbers[1])};
        } else if (g_ModuleManager.Disp) {
          g_ModuleManager.dispOps()->GetCenter(g_ModuleManager.Disp, &q.query.centre.x, &q.query.centre.y);
        }
        if (numbers[2] == 2 || numbers[2] == 3) {
          IMapView* map = frame->BottomMap();
          if (!map) return "error no map";
          map->MarkRoutePointSearch();
        }
        parameter = reinterpret_cast<LPARAM>(&q.query);
      }
      PostMessageW(hwnd, WM_FRAME_COMMAND, static_cast<WPARAM>((2u << 16) | CMD_OPEN_SCREEN), parameter);
      return "ok";
    }
    // "open 12 [X Y]": the recent places, with distances from X Y (the map's centre when
    // not given), as the search entry opens them.
    if (id == 12) {
      if (tokens.size() != 0 && tokens.size() != 2) return "error open 12 [X Y]";
      long long numbers[2] = {0, 0};
      for (size_t i = 0; i < tokens.size(); ++i) {
        char* end = nullptr;
        errno = 0;
        numbers[i] = std::strtoll(tokens[i].c_str(), &end, 10);
        if (errno != 0 || *end != 0 || end == tokens[i].c_str() || numbers[i] < INT32_MIN || numbers[i] > INT32_MAX)
          return "error open 12 [X Y]";
      }
      LPARAM parameter = 0;
      {
        ceplat::UiLockGuard lock;
        g_openQueries.emplace_back();
        ControlQuery& q = g_openQueries.back();
        q.query.keyword = q.keyword.c_str();
        if (tokens.size() == 2) {
          q.query.centre = MapPoint{static_cast<int32_t>(numbers[0]), static_cast<int32_t>(numbers[1])};
        } else if (g_ModuleManager.Disp) {
          g_ModuleManager.dispOps()->GetCenter(g_ModuleManager.Disp, &q.query.centre.x, &q.query.centre.y);
        }
        parameter = reinterpret_cast<LPARAM>(&q.query);
      }
      PostMessageW(hwnd, WM_FRAME_COMMAND, static_cast<WPARAM>((12u << 16) | CMD_OPEN_SCREEN), parameter);
      return "ok";
    }
    // "open 5 ICON": the icon choice for a post whose icon is ICON (0: none).
    if (id == 5 && tokens.size() == 1) {
      char* end = nullptr;
      const long icon = std::strtol(tokens[0].c_str(), &end, 10);
      if (*end != 0 || end == tokens[0].c_str() || icon < 0 || icon > 255) return "error open 5 ICON";
      LPARAM parameter = 0;
      {
        ceplat::UiLockGuard lock;
        g_openIconRequests.emplace_back();
        g_openIconRequests.back().icon = static_cast<uint8_t>(icon);
        parameter = reinterpret_cast<LPARAM>(&g_openIconRequests.back());
      }
      PostMessageW(hwnd, WM_FRAME_COMMAND, static_cast<WPARAM>((5u << 16) | CMD_OPEN_SCREEN), parameter);
      return "ok";
    }
    // "open 13 WRITER ID TITLE": the comments of post ID of user WRITER (0: the device's
    // own post), asked with the current session, as the post editor asks; the title as
    // text (the rest of the line).
    if (id == 13) {
      if (tokens.size() < 3) return "error open 13 WRITER ID TITLE";
      unsigned long long values[2] = {};
      for (int i = 0; i < 2; ++i) {
        char* end = nullptr;
        errno = 0;
        values[i] = std::strtoull(tokens[i].c_str(), &end, 10);
        if (errno != 0 || *end != 0 || end == tokens[i].c_str() || values[i] > 0xFFFFFFFFull)
          return "error open 13 WRITER ID TITLE";
      }
      std::string title = tokens[2];
      for (size_t i = 3; i < tokens.size(); ++i) title += " " + tokens[i];
      LPARAM parameter = 0;
      {
        ceplat::UiLockGuard lock;
        g_openPosts.emplace_back();
        ControlPost& post = g_openPosts.back();
        post.title = ceplat::FromUtf8(title);
        const uint32_t session = static_cast<uint32_t>(g_ProfileStore.sessionNumber);
        const uint32_t words[3] = {session, values[0] ? static_cast<uint32_t>(values[0]) : session,
                                   static_cast<uint32_t>(values[1])};
        for (int w = 0; w < 3; ++w)
          for (int b = 0; b < 4; ++b) post.block[6 + 4 * w + b] = static_cast<uint8_t>(words[w] >> (8 * b));
        post.block[19] = 1;
        parameter = reinterpret_cast<LPARAM>(static_cast<const CommentedPost*>(&post));
      }
      PostMessageW(hwnd, WM_FRAME_COMMAND, static_cast<WPARAM>((13u << 16) | CMD_OPEN_SCREEN), parameter);
      return "ok";
    }
    // "open 22 NAME": the places of the theme file NAME (the rest of the line).
    if (id == 22) {
      if (tokens.empty()) return "error open 22 NAME";
      std::string name = tokens[0];
      for (size_t i = 1; i < tokens.size(); ++i) name += " " + tokens[i];
      LPARAM parameter = 0;
      {
        ceplat::UiLockGuard lock;
        g_openNames.push_back(ceplat::FromUtf8(name));
        parameter = reinterpret_cast<LPARAM>(g_openNames.back().c_str());
      }
      PostMessageW(hwnd, WM_FRAME_COMMAND, static_cast<WPARAM>((22u << 16) | CMD_OPEN_SCREEN), parameter);
      return "ok";
    }
    // "open 31 USER X Y NAME": one user's posts, the name as text (the rest of the line).
    if (id == 31) {
      if (tokens.size() < 4) return "error open 31 USER X Y NAME";
      long long values[3] = {};
      for (int i = 0; i < 3; ++i) {
        char* end = nullptr;
        errno = 0;
        values[i] = std::strtoll(tokens[i].c_str(), &end, 10);
        if (errno != 0 || *end != 0 || end == tokens[i].c_str()) return "error open 31 USER X Y NAME";
      }
      std::string name = tokens[3];
      for (size_t i = 4; i < tokens.size(); ++i) name += " " + tokens[i];
      LPARAM parameter = 0;
      {
        ceplat::UiLockGuard lock;
        g_openNames.push_back(ceplat::FromUtf8(name));
        UserPostsRequest request;
        request.session = g_ProfileStore.sessionNumber;
        request.userNumber = static_cast<uint32_t>(values[0]);
        request.x = static_cast<int32_t>(values[1]);
        request.y = static_cast<int32_t>(values[2]);
        request.name = g_openNames.back().c_str();
        g_openPostRequests.push_back(request);
        parameter = reinterpret_cast<LPARAM>(&g_openPostRequests.back());
      }
      PostMessageW(hwnd, WM_FRAME_COMMAND, static_cast<WPARAM>((31u << 16) | CMD_OPEN_SCREEN), parameter);
      return "ok";
    }
    // "open 28 ID": a theme's details; the theme id is the parameter itself, as the shop
    // hands it.
    if (id == 28) {
      char* end = nullptr;
      errno = 0;
      const long long themeId = tokens.size() == 1 ? std::strtoll(tokens[0].c_str(), &end, 10) : 0;
      if (tokens.size() != 1 || errno != 0 || *end != 0 || end == tokens[0].c_str() || themeId < INT32_MIN ||
          themeId > INT32_MAX)
        return "error open 28 ID";
      PostMessageW(hwnd, WM_FRAME_COMMAND, static_cast<WPARAM>((28u << 16) | CMD_OPEN_SCREEN),
                   static_cast<LPARAM>(static_cast<int32_t>(themeId)));
      return "ok";
    }
    // "open 7 edit|view": the photo screen over an empty post of the control's own, in
    // the post editor's edit or view mode.
    if (id == 7 && !tokens.empty()) {
      if (tokens.size() != 1 || (tokens[0] != "edit" && tokens[0] != "view")) return "error open 7 edit|view";
      LPARAM parameter = 0;
      {
        ceplat::UiLockGuard lock;
        ControlPhotoPost& p = g_openPhotoPosts.emplace_back();
        p.request.post = &p.post;
        p.request.changed = &p.changed;
        p.request.editMode = tokens[0] == "edit" ? 1 : 0;
        parameter = reinterpret_cast<LPARAM>(&p.request);
      }
      PostMessageW(hwnd, WM_FRAME_COMMAND, static_cast<WPARAM>((7u << 16) | CMD_OPEN_SCREEN), parameter);
      return "ok";
    }
    // The word "session" stands for the current session number, which the
    // control hands to the screen without ever answering it.
    std::vector<int32_t> words;
    for (const std::string& token : tokens) {
      if (token == "session") {
        words.push_back(g_ProfileStore.sessionNumber);
        continue;
      }
      char* end = nullptr;
      errno = 0;
      long long w = std::strtoll(token.c_str(), &end, 10);
      if (errno != 0 || *end != 0 || end == token.c_str()) return "error open ID [WORD ...]";
      words.push_back(static_cast<int32_t>(w));
    }
    LPARAM parameter = 0;
    if (!words.empty()) {
      ceplat::UiLockGuard lock;
      // "open 1 X Y MODE": a route start (2) or goal (3) is being picked, as when the map
      // screen opens the search for it.
      if (id == 1 && words.size() >= 3 && (words[2] == 2 || words[2] == 3)) {
        IMapView* map = frame->BottomMap();
        if (!map) return "error no map";
        map->MarkRoutePointSearch();
      }
      // A screen copies the three open-parameter words: a shorter block is padded with 0.
      if (words.size() < 3) words.resize(3, 0);
      g_openBlocks.push_back(std::move(words));
      parameter = reinterpret_cast<LPARAM>(g_openBlocks.back().data());
    }
    PostMessageW(hwnd, WM_FRAME_COMMAND, static_cast<WPARAM>((static_cast<unsigned>(id) << 16) | CMD_OPEN_SCREEN),
                 parameter);
    return "ok";
  }
  if (word == "close") {
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    return "ok";
  }
  if (word == "surface" || word == "backbuffer") {
    std::string path;
    std::getline(in >> std::ws, path);
    if (path.empty()) return "error a file path is missing";
    return Surface(word == "backbuffer", path);
  }
  return "error unknown command";
}

void Serve(int client) {
  std::string buffer;
  char chunk[512];
  while (!g_stop.load()) {
    pollfd p{client, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = read(client, chunk, sizeof chunk);
    if (n <= 0) break;
    buffer.append(chunk, static_cast<size_t>(n));
    if (buffer.size() > 4096) break;  // no line is that long
    size_t nl;
    while ((nl = buffer.find('\n')) != std::string::npos) {
      const std::string reply = Handle(buffer.substr(0, nl)) + "\n";
      buffer.erase(0, nl + 1);
      if (write(client, reply.data(), reply.size()) < 0) return;
    }
  }
}

void Loop() {
  while (!g_stop.load()) {
    pollfd p{g_listen, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const int client = accept(g_listen, nullptr, nullptr);
    if (client < 0) continue;
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid()) Serve(client);
    close(client);
  }
}

}  // namespace

bool Start(const std::string& socketPath) {
  sockaddr_un addr{};
  if (socketPath.empty() || socketPath.size() >= sizeof addr.sun_path) {
    std::fprintf(stderr, "--test-control: the socket path is empty or too long\n");
    return false;
  }
  struct stat st;
  if (lstat(socketPath.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      std::fprintf(stderr, "--test-control: %s exists and is not a socket\n", socketPath.c_str());
      return false;
    }
    unlink(socketPath.c_str());
  }
  g_listen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size());
  const mode_t old = umask(0177);
  const bool bound = g_listen >= 0 && bind(g_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  umask(old);
  if (!bound || listen(g_listen, 4) != 0) {
    std::fprintf(stderr, "--test-control: cannot listen on %s\n", socketPath.c_str());
    if (g_listen >= 0) close(g_listen);
    g_listen = -1;
    return false;
  }
  g_path = socketPath;
  g_stop = false;
  g_thread = std::thread(Loop);
  return true;
}

void Stop() {
  if (g_listen < 0) return;
  g_stop = true;
  if (g_thread.joinable()) g_thread.join();
  close(g_listen);
  g_listen = -1;
  unlink(g_path.c_str());
}

}  // namespace testcontrol
