// The map screen's place and result display: the place a screen handed back, the
// markers of the search results around it with the label over the shown one, the result
// bar (close, show all, previous, next), the label's command and a result chosen by
// pressing its marker. The results live in the search module; the result screen (id 2)
// that made them is found on the stack at each use and gives its cursor.
#include <algorithm>

#include "app/PlaceRecord_fill.h"
#include "app/ProfileStore.h"
#include "base/MapMath.h"
#include "include/ZefRecords.h"
#include "screens/MapScreen.h"
#include "screens/SearchResultSource.h"
#include "ui/LayoutDocument.h"
#include "ui/Widget.h"

namespace {

constexpr const char16_t* kPage = u"MapScreen";
// The place search result screen.
constexpr int32_t kResultScreenId = 2;
// Screens the label opens or returns from.
constexpr int32_t kSearchEntryScreenId = 1;
constexpr int32_t kPlaceDetailScreenId = 3;
constexpr int32_t kPostEditorScreenId = 4;
constexpr int32_t kThemePlaceInfoScreenId = 23;
// Map units the show-all rectangle is widened by on every side.
constexpr int32_t kShowAllMargin = 6000;
// Post icons the skin has marker images for.
constexpr uint8_t kFirstPostIcon = 2, kLastPostIcon = 11;

// One result as the map screen needs it: where it lies and, for posts, its icon.
struct ResultPoint {
  MapPoint at;
  uint8_t icon;
};

bool ReadResult(const SearchResultSource* source, ResultPoint* out) {
  if (source->IsPostSearch()) {
    MemoSummary summary{};
    if (source->GetPostResult(&summary) != 1) return false;
    *out = ResultPoint{MapPoint{summary.x, summary.y}, summary.icon};
    return true;
  }
  PoiRecord poi{};
  poi.detailFlag = 2;
  if (source->GetPlaceResult(&poi) != 1) return false;
  *out = ResultPoint{MapPoint{poi.x, poi.y}, 0};
  return true;
}

// A post whose icon the skin has no marker for is neither drawn nor hit.
bool Shown(const SearchResultSource* source, const ResultPoint& r) {
  return !source->IsPostSearch() || (r.icon >= kFirstPostIcon && r.icon <= kLastPostIcon);
}

// Visits the results in cursor order, at most the loaded count of them; `f`(index,
// result) answers false to stop. Results the module cannot read are passed over.
template <typename F>
void VisitResults(const SearchResultSource* source, F&& f) {
  const int32_t count = source->loadedCount;
  if (count <= 0 || source->FirstResult() != 1) return;
  for (int32_t index = 0; index < count; ++index) {
    if (index > 0 && source->NextResult() != 1) return;
    ResultPoint r{};
    if (ReadResult(source, &r) && !f(index, r)) return;
  }
}

}  // namespace

SearchResultSource* MapScreen::FindResultSource() {
  if (resultSourceId < 0 || !ctx.frame) return nullptr;
  const int32_t depth = ctx.frame->GetStackDepth();
  for (int32_t i = 0; i < depth; ++i) {
    CScreen* screen = ctx.frame->GetStackScreen(i);
    if (screen && screen->GetId() == resultSourceId) return dynamic_cast<SearchResultSource*>(screen);
  }
  return nullptr;
}

CScreen* MapScreen::ScreenBelowTop() {
  const int32_t depth = ctx.frame ? ctx.frame->GetStackDepth() : 0;
  return depth >= 2 ? ctx.frame->GetStackScreen(depth - 2) : nullptr;
}

void MapScreen::ShowPlace(const PlaceRecord* place) {
  if (!place) return;
  shownPlace = *place;
  request.x = place->x;
  request.y = place->y;
  centre = MapPoint{place->x, place->y};
  if (ctx.disp) ctx.disp.SetCenter(place->x, place->y, 8);
  followGps = 0;
  resultCount = 1;
}

void MapScreen::ShowResults() {
  resultSourceId = -1;
  // An empty rectangle until results widen it: show-all has nothing to fit then.
  resultBounds = MapRect{99999999, 99999999, 1, 1};
  SearchResultSource* source = nullptr;
  // Theme places (kind 6) are browsed with the theme list's cursor, not the result screen's.
  if (request.mode == 1 && shownPlace.sourceKind != 6) {
    resultSourceId = kResultScreenId;
    source = FindResultSource();
    if (!source || !source->Browsable()) {
      source = nullptr;
      resultSourceId = -1;
    }
  }
  if (source) {
    resultCount = source->loadedCount;
    currentIndex = shownPlace.listIndex;
    VisitResults(source, [this](int32_t, const ResultPoint& r) {
      resultBounds.left = std::min(resultBounds.left, r.at.x);
      resultBounds.top = std::min(resultBounds.top, r.at.y);
      resultBounds.right = std::max(resultBounds.right, r.at.x);
      resultBounds.bottom = std::max(resultBounds.bottom, r.at.y);
      return true;
    });
    if (ctx.disp) ctx.disp.SetDistanceRingCentre(source->searchCentre.x, source->searchCentre.y);
    resultBounds.left -= kShowAllMargin;
    resultBounds.top -= kShowAllMargin;
    resultBounds.right += kShowAllMargin;
    resultBounds.bottom += kShowAllMargin;
  } else if (ctx.disp) {
    ctx.disp.SetDistanceRingCentre(shownPlace.x, shownPlace.y);
  }
  for (uint32_t w = 6; w <= 8; ++w) ctx.layout->SetWidgetEnabled(kPage, 3, w, resultCount >= 2);
  labelShown = 1;
  if (placeLabel) placeLabel->SetVisible(1);
}

void MapScreen::DrawResultMarker(int32_t x, int32_t y, uint8_t state) {
  HDC back = ctx.frame ? ctx.frame->GetBackBufferDC() : nullptr;
  if (!resultMarker || !back) return;
  resultMarker->SetState(state);
  resultMarker->MoveAnchorTo(x, y);
  HDC memory = CreateCompatibleDC(back);
  resultMarker->Draw(back, memory, 0, 0);
  if (memory) DeleteDC(memory);
}

void MapScreen::DrawResultMarkers() {
  if (!labelShown || !ctx.disp) return;
  if (resultMarker) resultMarker->SetVisible(1);
  int32_t sx = 0, sy = 0;
  if (SearchResultSource* source = FindResultSource()) {
    const bool posts = source->IsPostSearch();
    VisitResults(source, [&](int32_t index, const ResultPoint& r) {
      if (!Shown(source, r) || ctx.disp.MapToScreenChecked(r.at.x, r.at.y, &sx, &sy) != 1) return true;
      const uint8_t current = index == currentIndex ? 1 : 0;
      DrawResultMarker(sx, sy, static_cast<uint8_t>(posts ? (r.icon - kFirstPostIcon) * 4 + current : current));
      return true;
    });
  } else if (ctx.disp.MapToScreenChecked(shownPlace.x, shownPlace.y, &sx, &sy) == 1) {
    DrawResultMarker(sx, sy, 0);
  }
  if (resultMarker) resultMarker->SetVisible(0);
  // The label stands over the shown place's marker.
  if (placeLabel && ctx.disp.MapToScreen(shownPlace.x, shownPlace.y, &sx, &sy)) {
    placeLabel->MoveAnchorTo(static_cast<int16_t>(sx), static_cast<int16_t>(sy - (markerHeight + 2)));
  }
}

int32_t MapScreen::HitTestResult(int32_t x, int32_t y, int32_t testOnly) {
  // A place whose detail screen the label opened is not browsed by its marker.
  if (shownPlace.sourceKind == 3) shownPlace.sourceKind = 4;
  if (shownPlace.sourceKind == 4) return 0;
  if (testOnly) {
    const RECT& r = pressedRect;
    return pressedIndex != -1 && r.left < x && x < r.right && r.top < y && y < r.bottom ? 1 : 0;
  }
  pressedIndex = -1;
  SearchResultSource* source = FindResultSource();
  if (!source || !ctx.disp) return 0;
  const int32_t w = markerWidth, h = markerHeight;
  VisitResults(source, [&](int32_t index, const ResultPoint& r) {
    int32_t sx = 0, sy = 0;
    if (!Shown(source, r) || ctx.disp.MapToScreenChecked(r.at.x, r.at.y, &sx, &sy) != 1) return true;
    const int32_t cy = sy - h;
    const RECT marker{sx - w / 2, cy - h / 2, sx + w / 2, cy + h / 2};
    if (!(marker.left < x && x < marker.right && marker.top < y && y < marker.bottom)) return true;
    pressedRect = marker;
    pressedIndex = index;
    return false;
  });
  return pressedIndex != -1 ? 1 : 0;
}

void MapScreen::SelectPressedResult() {
  SearchResultSource* source = FindResultSource();
  if (!source || source->MoveToResult(pressedIndex) != 1) {
    Redraw();
    return;
  }
  currentIndex = pressedIndex;
  ShowResult(1);
}

void MapScreen::ShowResult(int32_t animate) {
  SearchResultSource* source = FindResultSource();
  if (!source) return;
  PlaceRecord place;
  if (source->IsPostSearch()) {
    MemoSummary summary{};
    if (source->GetPostResult(&summary) != 1) return;
    PlaceRecord::Clear(&place);
    FillPlaceFromMemo(&place, &summary);
  } else {
    PoiRecord poi{};
    poi.detailFlag = 2;
    if (source->GetPlaceResult(&poi) != 1) return;
    PlaceRecord::Clear(&place);
    CScreen* below = ScreenBelowTop();
    if (below && below->GetId() == kSearchEntryScreenId && source->resultKind != 5 && source->resultKind != 20) {
      const MapPoint at{poi.x, poi.y};
      poi.distance = static_cast<uint32_t>(MapDistance(&at, &source->searchCentre) / 1000);
    }
    FillPlaceFromPoi(&place, &poi);
  }
  const int32_t sourceKind = shownPlace.sourceKind;
  shownPlace = place;
  shownPlace.sourceKind = sourceKind;
  shownPlace.listIndex = currentIndex;
  centre = MapPoint{place.x, place.y};
  UpdatePlaceLabel();
  if (animate) {
    PanToMapPoint(place.x, place.y);
    if (!animating.load()) Redraw();
  }
  if (ctx.disp) ctx.disp.SetCenter(place.x, place.y, 8);
  followGps = 0;
  if (!animate) Redraw();
}

void MapScreen::OnLabelPressed() {
  Activate(0);
  switch (shownPlace.sourceKind) {
    case 0:
      HidePlaceLabel();
      SetMode(0);
      PostFrameCommand(CMD_BACK);
      return;
    case 4:
      shownPlace.sourceKind = 3;
      RequestScreen(kPlaceDetailScreenId, reinterpret_cast<intptr_t>(&shownPlace));
      return;
    case 6: {
      // A theme place shown from its information screen goes back to it.
      CScreen* below = ScreenBelowTop();
      if (below && below->GetId() == kThemePlaceInfoScreenId) {
        HidePlaceLabel();
        SetMode(0);
        PostFrameCommand(CMD_BACK);
        return;
      }
      break;
    }
    case 7: {
      SearchResultSource* source = FindResultSource();
      MemoSummary summary{};
      if (source && source->MoveToResult(currentIndex) == 1 && source->GetPostResult(&summary) == 1) {
        const int32_t session = ctx.profile ? ctx.profile->sessionNumber : -1;
        const bool own = session != -1 && summary.userNumber == static_cast<uint32_t>(session);
        memoOpen = MemoOpenRequest{1, own ? 1 : 0, static_cast<int32_t>(summary.userNumber),
                                   static_cast<int32_t>(summary.memoId)};
        RequestScreen(kPostEditorScreenId, reinterpret_cast<intptr_t>(&memoOpen));
        return;
      }
      break;
    }
    default:
      shownPlace.sourceKind = 5;
      RequestScreen(kPlaceDetailScreenId, reinterpret_cast<intptr_t>(&shownPlace));
      return;
  }
  // Nothing to open (the post is gone from the list, or no theme screen is below): the
  // map keeps its page.
  Activate(1);
  Redraw();
}

void MapScreen::OnResultBar(uint8_t widgetId) {
  switch (widgetId) {
    case 1:
    case 3:
    case 5:
      if (ctx.disp) ctx.disp.SetDistanceRingCentre(-1, -1);
      HidePlaceLabel();
      SetMode(0);
      if (widgetId != 3) {
        PostFrameCommand(CMD_BACK);
        return;
      }
      if (SearchResultSource* source = FindResultSource()) source->FreeListItems();
      PostFrameCommand(CMD_BACK_TO_MAP);
      return;
    case 6: {  // show all results
      const MapRect& r = resultBounds;
      int32_t level = 0;
      MapPoint fit{};
      if (!ctx.disp || r.left > r.right || r.top > r.bottom ||
          ctx.disp.FitToRectEx(1, &r, ctx.ScreenWidth(), ctx.ScreenHeight(), &level, &fit) != 1) {
        Redraw();
        return;
      }
      int32_t sx = 0, sy = 0;
      ctx.disp.MapToScreen(fit.x, fit.y, &sx, &sy);
      if (AnimateView(level, sx, sy, 10)) {
        followGps = 0;
        ctx.disp.SetCenter(fit.x, fit.y, 0);
        ctx.disp.SetZoom(level);
        centre = fit;
      } else {
        Redraw();
      }
      return;
    }
    case 7:
    case 8: {  // previous and next result, wrapping round at the ends
      SearchResultSource* source = FindResultSource();
      if (!source) {
        Redraw();
        return;
      }
      const bool at = source->MoveToResult(currentIndex) == 1;
      int32_t index = 0;
      if (widgetId == 7) {
        if (at && source->PreviousResult() == 1) {
          index = currentIndex - 1;
        } else {
          source->LastResult();
          index = resultCount - 1;
        }
      } else if (at && source->NextResult() == 1) {
        index = currentIndex + 1;
      } else {
        source->FirstResult();
        index = 0;
      }
      currentIndex = index;
      ShowResult(0);
      return;
    }
    default: return;
  }
}
