/*
 * Shows one place of a theme file and hands it on to the map or the route planner. Open copies the
 * place block, OnEnter has ReadDetail fetch the texts and the raw picture bytes, and ShowDetail
 * fills the widgets and uses those bytes up. The text comes from `detail`, while the record passed
 * on is block.place. The description is a heap array this screen owns, released before each new
 * read and at destruction.
 */
#include "screens/ThemeInfo.h"

#include <cstring>

#include "app/AppHelpers.h"
#include "app/GpsReceiver.h"
#include "app/ProfileStore.h"
#include "base/jpeg/mJpeg.h"
#include "base/mFile.h"
#include "ceplat/Text.h"
#include "ceplat/Thread.h"
#include "include/ZefApi.h"
#include "screens/RoutePlanner.h"
#include "ui/DrawHelpers.h"
#include "ui/LayoutDocument.h"
#include "ui/Widget.h"

namespace {

constexpr char16_t kPage[] = u"ThemeInfo";
constexpr uint32_t kPictureLimit = 4096u * 4096u * 3u;  // decoded bytes of a place picture at most
// Widget numbers count within a layer: this list and the next belong to layer 0, the last one to
// layer 1, so kPicture and kShowOnMap can both be 3.
enum : uint8_t { kName = 0, kNoName = 2, kPicture = 3, kDescription = 4, kAddress = 5, kPhone = 7 };
enum : uint8_t { kRouteHere = 9 };
enum : uint8_t { kBack = 1, kShowOnMap = 3 };

// The text of a fixed array up to its terminator. An array filled to its last unit has no
// terminator, and N then ends the text: a full array of 4 gives 4 units.
template <size_t N>
std::u16string Field(const char16_t (&text)[N]) {
  size_t n = 0;
  while (n < N && text[n]) ++n;
  return std::u16string(text, n);
}

}  // namespace

// True means only that the file could be opened: a zero size, an offset past the end or a failed
// seek also return true, with `out` empty.
bool ReadThemePicture(const char16_t* path, uint32_t offset, uint32_t size, std::vector<uint8_t>* out) {
  out->clear();
  mFile* f = mFile::Open(path, MFILE_READ_ONLY);
  if (!f) return false;
  const uint32_t fileSize = mFile::GetSize(f);
  if (size != 0 && offset < fileSize && mFile::Seek(f, offset)) {
    // Never more than the file holds behind the offset.
    const uint32_t wanted = size < fileSize - offset ? size : fileSize - offset;
    out->resize(wanted);
    const uint32_t got = mFile::Read(f, out->data(), wanted);
    // A short read trims the buffer to what arrived; a count above `wanted` cannot be a real
    // length and empties it.
    out->resize(got <= wanted ? got : 0);
  }
  mFile::Close(f);
  return true;
}

ThemeInfo::ThemeInfo(const ScreenContext& context) : ctx(context) { PlaceRecord::Clear(&block.place); }

ThemeInfo::~ThemeInfo() { FreeDetail(); }

// Zeroing the struct also clears the description pointer, so a later call, such as the
// destructor's, does not free the same array again.
void ThemeInfo::FreeDetail() {
  delete[] detail.description;
  std::memset(static_cast<void*>(&detail), 0, sizeof detail);
}

void ThemeInfo::Open(intptr_t parameter, int32_t flag) {
  SetPageName(kPage);
  // Copied because the parameter points at the caller's block; without the flag the block from the
  // previous opening stays in use.
  if (flag && parameter) block = *reinterpret_cast<const ThemePlaceBlock*>(parameter);
  Activate(1);
  page = ctx.layout->currentPage;
  if (CLayoutPage* p = ctx.layout->FindPage(kPage)) p->ResetScroll();
}

void ThemeInfo::OnEnter(intptr_t parameter) {
  CScreen::OnEnter(parameter);
  ceplat::UiLockGuard lock;
  if (CLayoutPage* p = ctx.layout->FindPage(kPage)) p->ResetScroll();
  if (ctx.frame && ctx.frame->IsRelayoutActive()) {
    // The page is new: the detail read before is shown again.
    if (pictureShown || detail.name[0] || detail.description) ShowDetail();
    return;
  }
  // Zero still shows the page: with no open theme file the placeholder texts appear, and with an
  // unreadable picture file only the picture is lacking. A negative result leaves the widgets
  // untouched.
  if (ReadDetail() >= 0) ShowDetail();
}

int32_t ThemeInfo::ReadDetail() {
  FreeDetail();
  picture.clear();
  pictureSize = 0;
  pictureOffset = 0;
  uint32_t sizes[4] = {};
  uint32_t offsets[4] = {};
  const ZefClient& zef = ctx.zef;
  int32_t result = 0;
  // Reads from the theme file already open in the module, which the theme list's worker opens and
  // its destructor closes; listIndex is the number that worker gave the place.
  if (zef && zef.ThemeFile())
    result =
        zef.GetThemePoiDetail(zef.ThemeFile(), &detail, static_cast<int16_t>(block.place.listIndex), sizes, offsets);
  pictureSize = sizes[0];
  pictureOffset = offsets[0];
  const char16_t* folder = ctx.profile ? ctx.profile->userDataFolder : u"";
  // The %s below reads up to a terminator, so one is forced into the last of the 260 units.
  block.fileName[259] = 0;
  const std::u16string path = ceplat::FormatString(u"%s\\Theme\\%s", folder, block.fileName);
  if (!ReadThemePicture(path.c_str(), pictureOffset, pictureSize, &picture)) return 0;
  return result;
}

void ThemeInfo::ShowDetail() {
  CLayoutDocument* doc = ctx.layout;
  // The name, centred over the place's frame (widget 1) and fitted to its own box, which
  // spans the frame.
  const std::u16string name = Field(detail.name);
  // The name and its placeholder are separate widgets; whichever is not used is set to empty, or
  // both texts would show.
  if (name.empty()) {
    doc->SetWidgetText(kPage, 0, kName, u"");
    doc->SetWidgetText(kPage, 0, kNoName, u"POI명칭");
  } else {
    std::u16string fitted = name;
    CWidget* nameWidget = doc->GetWidget(kPage, 0, kName);
    if (nameWidget && ctx.pixova) {
      RECT a{};
      nameWidget->GetRect(&a);
      const int32_t width = a.right - a.left;
      // FitText receives only the module and a width, so the widget's font size has to be set on
      // the module beforehand.
      ctx.pixova.SetTextSize(nameWidget->GetFontSize());
      FitText(ctx.pixova.module(), width, name.c_str(), &fitted);
    }
    doc->SetWidgetText(kPage, 0, kNoName, u"");
    doc->SetWidgetText(kPage, 0, kName, fitted.c_str());
  }

  // The picture: only the bytes read are decoded; without one the box is emptied.
  if (CWidget* box = doc->GetWidget(kPage, 0, kPicture)) {
    uint8_t* pixels = nullptr;
    BITMAPINFOHEADER header{};
    if (!picture.empty())
      pixels = mJpeg::DecodeToDib(picture.data(), static_cast<uint32_t>(picture.size()), &header, 24, 0, kPictureLimit);
    picture.clear();
    // No bytes or a failed decode leave `pixels` null, which empties the box. The pixel array
    // belongs to this function and is released after the call.
    box->SetBitmap(pixels, pixels ? &header : nullptr, 0);
    pictureShown = pixels != nullptr;
    delete[] pixels;
  }

  if (CWidget* description = doc->GetWidget(kPage, 0, kDescription)) {
    // The widget's own font is read first so that only `paragraph` changes.
    WidgetFont font;
    description->GetFont(&font);
    font.paragraph = 1;
    description->SetFont(font);
    description->SetText(nullptr);
  }
  const bool hasDescription = detail.description && detail.description[0];
  doc->SetWidgetText(kPage, 0, kDescription, hasDescription ? detail.description : u"설명");
  const std::u16string address = Field(detail.address);
  doc->SetWidgetText(kPage, 0, kAddress, address.empty() ? u"주소" : address.c_str());
  const std::u16string phone = Field(detail.phone);
  doc->SetWidgetText(kPage, 0, kPhone, phone.empty() ? u"전화번호" : phone.c_str());
}

int32_t ThemeInfo::OnCommand(uint8_t layer, uint8_t widget, uint16_t, uint16_t) {
  HWND window = ctx.frame ? ctx.frame->GetWindow() : ownerWindow;
  if (layer == 1 && widget == kBack) {
    PostMessageW(window, WM_FRAME_COMMAND, CMD_BACK, 0);
    return 1;
  }
  if (layer == 1 && widget == kShowOnMap) {
    const int32_t depth = ctx.frame ? ctx.frame->GetStackDepth() : 0;
    CScreen* below = depth >= 2 ? ctx.frame->GetStackScreen(depth - 2) : nullptr;
    // Above a screen with id 0 going back is enough; above another one the place is opened through
    // OpenDetail, after a theme list has been marked just as if its own row had been pressed.
    if (below && below->GetId() != 0) {
      if (auto* list = dynamic_cast<ThemeList*>(below)) {
        list->placeOpened = 1;
        list->RefreshMapOverlay();
      }
      OpenDetail(&block.place, 1);
    } else if (below) {
      PostMessageW(window, WM_FRAME_COMMAND, CMD_BACK, 0);
    }
    return 1;
  }
  if (layer == 0 && widget == kRouteHere) {
    RoutePlanner* route = ctx.route;
    if (!route) return 1;
    // A start the user has already set is kept. Otherwise the GPS position becomes the start, and
    // without a position the command ends with a message before the goal is touched.
    if (route->start.set) {
      ctx.layout->ShowPopup(POPUP_BUSY, nullptr, 0, 0);
      Redraw();
    } else {
      MapPoint position{0, 0};
      if (!ctx.gps || !ctx.gps->GetPosition(&position)) {
        popupContext = 0;
        ctx.layout->ShowPopup(POPUP_MESSAGE, u"지도 상에서 출발지를 설정해 주세요.\n(핀버튼 이용)", 0, 0);
        Redraw();
        return 1;
      }
      ctx.layout->ShowPopup(POPUP_BUSY, nullptr, 0, 0);
      Redraw();
      route->SetStart(&position);
    }
    // The record may hold the list's name, cut to 49 units; the detail's name replaces it, and
    // clearing first leaves no tail of a longer old one.
    std::memset(block.place.name, 0, sizeof block.place.name);
    const std::u16string name = Field(detail.name);
    ceplat::CopyText(block.place.name, 50, name.c_str());
    route->SetGoalPlace(&block.place);
    // The search closes the busy popup and redraws.
    if (route->SearchRoute() == 1) {
      PostMessageW(window, WM_FRAME_COMMAND, CMD_BACK_TO_MAP, 2);
    } else {
      // The goal was set before the search, so a failed search takes it back; the start remains.
      route->ClearGoal();
    }
    Redraw();
  }
  return 1;
}
