/*
 * Shows one post as a page and lets its owner edit, save and upload it. Open copies the request
 * and picks the mode, OnEnter starts a load or gives a new post its id, and ShowPost copies the
 * record into the widgets. In edit mode a tap opens another screen with a request kept in a
 * member, and editing remembers the field until OnResult stores the answer. changedInVisit marks
 * unsaved input and savedInVisit a stored post; together they decide how SaveLocal stores, what
 * Back asks and what the frame is told. Popup answers are told apart by popupState, which is set
 * before the popup is shown.
 */
#include "screens/MemoScreen.h"

#include <cstring>
#include <new>
#include <string>

#include "app/AppHelpers.h"
#include "app/GpsReceiver.h"
#include "app/ProfileStore.h"
#include "base/DebugPrint.h"
#include "base/jpeg/mJpeg.h"
#include "ceplat/Thread.h"
#include "include/ZefApi.h"
#include "screens/RoutePlanner.h"
#include "ui/LayoutDocument.h"
#include "ui/Widget.h"

namespace {

constexpr char16_t kPage[] = u"MemoScreen";

// Layer 0.
enum : uint32_t {
  kIconButton = 0,
  kIconImage = 1,
  kTitleText = 2,
  kPictureArea = 4,
  kNoPicture = 5,
  kPicture = 6,
  kBodyText = 7,
  kPhoneText = 9,
  kAddressText = 12,
  kVisibilityBox = 15,
  kVisibilityText = 16,
  kPeriodBox = 18,
  kPeriodText = 19,
  kProfileButton = 21,
  kMapButton = 22,
  kRouteButton = 23,
  kUploadButton = 24,
};
// Visible in edit mode and hidden in view mode; SetEditMode switches them together.
constexpr uint32_t kEditIndicators[] = {3, 8, 11, 14, 17, 20};
// Layer 1.
enum : uint32_t { kBackButton = 1, kEditButton = 3, kCommentsButton = 4 };

// Counted in char16_t units without the terminator. They serve both as the entry screen's maximum
// and as the cut in CopyLimited, so an overlong answer is shortened.
constexpr size_t kTitleMax = 20, kBodyMax = 300, kPhoneMax = 15, kAddressMax = 50;
// Decoded bytes of the shown picture at most: a 4096 x 4096 picture of 24 bits.
constexpr uint32_t kPictureLimit = 4096u * 4096u * 3u;

// The record stores these choices from 1, so the index is the value less one: visibility 3 shows
// the third text. The same tables fill the choice screens.
constexpr const char16_t* kVisibilityTexts[] = {u"비공개", u"친구공개", u"전체공개"};
constexpr const char16_t* kPeriodTexts[] = {u"1일", u"1주", u"1개월", u"영구"};

constexpr char16_t kAskConnectText[] = u"인터넷 접속이 가능하지 않습니다.\n연결하시겠습니까?";
constexpr char16_t kNoSessionText[] = u"로그인되어 있지 않습니다.";

// Copies at most `limit` units of `text` into `out` (capacity N), terminated.
template <size_t N>
void CopyLimited(char16_t (&out)[N], const char16_t* text, size_t limit) {
  // A null text gives an empty string. The test on n + 1 keeps one unit for the terminator even
  // when limit is larger than the array.
  size_t n = 0;
  if (text)
    while (n < limit && n + 1 < N && text[n]) {
      out[n] = text[n];
      ++n;
    }
  out[n] = 0;
}

template <size_t N>
void CopyText(char16_t (&out)[N], const char16_t* text) {
  CopyLimited(out, text, N - 1);
}

}  // namespace

// ---------------------------------------------------------------- phone numbers

int IsValidPhoneNumber(const char16_t* text) {
  // Accepts digits and hyphens wherever the hyphens stand: "02-1234-5678" has 12 units and 10
  // digits and passes. Null and empty texts fail.
  if (!text) return 0;
  size_t length = 0, digits = 0;
  for (; text[length]; ++length) {
    // Reaching index 14 means a fifteenth unit, so 14 units are the longest text accepted.
    if (length >= 14) return 0;
    const char16_t c = text[length];
    if (c >= u'0' && c <= u'9') ++digits;
    else if (c != u'-') return 0;
  }
  if (length == 0 || digits < 7 || digits > 11) return 0;
  // Numbers of 9 to 11 digits must begin with 0; the shorter ones, of 7 or 8, may begin with
  // something else.
  if (digits >= 9 && text[0] != u'0') return 0;
  return 1;
}

// Rewrites the text in place. The digits are gathered first and the old hyphens dropped, so
// formatting a number twice gives the same result. A text that does not qualify, or whose result
// does not fit, stays as it was.
void FormatPhoneNumber(char16_t* text, size_t capacity) {
  if (!text) return;
  std::u16string digits;
  for (const char16_t* p = text; *p; ++p)
    if (*p >= u'0' && *p <= u'9') digits += *p;
  const size_t n = digits.size();
  if (n < 7 || n > 11 || (n >= 9 && digits[0] != u'0')) return;
  // Group lengths from left to right; a zero ends the list, as for 7 digits (3 and 4) and 8 digits
  // (4 and 4).
  size_t groups[3] = {0, 0, 0};
  switch (n) {
    case 7: groups[0] = 3, groups[1] = 4; break;
    case 8: groups[0] = 4, groups[1] = 4; break;
    case 9: groups[0] = 2, groups[1] = 3, groups[2] = 4; break;
    case 10:
      // A second digit of 2 means a two-digit prefix: 0212345678 becomes 02-1234-5678, while
      // 0311234567 becomes 031-123-4567.
      if (digits[1] == u'2') groups[0] = 2, groups[1] = 4, groups[2] = 4;
      else groups[0] = 3, groups[1] = 3, groups[2] = 4;
      break;
    default: groups[0] = 3, groups[1] = 4, groups[2] = 4; break;
  }
  std::u16string out;
  size_t at = 0;
  for (size_t g : groups) {
    if (g == 0) break;
    if (!out.empty()) out += u'-';
    out += digits.substr(at, g);
    at += g;
  }
  // The terminator needs room too: 11 digits with two hyphens take 14 units.
  if (out.size() + 1 > capacity) return;
  std::memcpy(text, out.c_str(), (out.size() + 1) * sizeof(char16_t));
}

// ---------------------------------------------------------------- the post record

void FreeMemoPostPictures(MemoRecordBuffer* post) {
  if (!post) return;
  // The buffers must come from new[], as they are released with delete[]. Pointers and sizes are
  // reset together, so a second call does nothing more. pictureCount is not touched.
  for (int i = 0; i < 5; ++i) {
    delete[] post->images[i];
    post->images[i] = nullptr;
    post->record.imageSize[i] = 0;
    delete[] post->thumbs[i];
    post->thumbs[i] = nullptr;
    post->record.thumbSize[i] = 0;
  }
}

void ClearMemoPost(MemoRecordBuffer* post) {
  if (!post) return;
  // The pictures go first because the memset would wipe the only pointers to them. The pointers
  // must therefore be null or owned by the post on entry.
  FreeMemoPostPictures(post);
  std::memset(static_cast<void*>(post), 0, sizeof *post);
  // Defaults of an empty post: by the tables above, period 3 is one month and visibility 3 is open
  // to everyone.
  post->record.period = 3;
  post->record.visibility = 3;
  post->record.icon = 3;
}

// ---------------------------------------------------------------- the screen

MemoScreen::MemoScreen(const ScreenContext& context) : ctx(context) {
  ClearMemoPost(&post);
  ResetInputRequest();
  ResetOptionRequest();
}

MemoScreen::~MemoScreen() {
  // Set first, so that a Redraw during the shutdown returns at once. The workers are stopped
  // before the pictures are released.
  closing_ = true;
  StopWorkers();
  FreeMemoPostPictures(&post);
}

void MemoScreen::UnloadPage() {
  // The workers are stopped while the page still exists, before the base class unloads it.
  StopWorkers();
  CScreen::UnloadPage();
}

HWND MemoScreen::Window() const { return ctx.frame ? ctx.frame->GetWindow() : ownerWindow; }

bool MemoScreen::LinkUp() const { return ctx.frame && ctx.frame->IsNetworkUp(); }

// Gives -1 without a profile, the value OpenProfile treats as not logged in.
int32_t MemoScreen::Session() const { return ctx.profile ? ctx.profile->sessionNumber : -1; }

void MemoScreen::ResetInputRequest() {
  inputRequest = InputRequest();
  inputRequest.oneLine = 1;
  inputRequest.digitsOnly = 0;
  inputRequest.password = 0;
}

void MemoScreen::ResetOptionRequest() {
  optionRequest = OptionRequest();
  // A starting value; AskChoice replaces it with the real number of choices.
  optionRequest.count = 2;
}

// With flag 0 the earlier request and mode stay in force and the page is just shown again.
// Otherwise the request is copied, and later code reads the copy.
void MemoScreen::Open(intptr_t parameter, int32_t flag) {
  SetPageName(kPage);
  if (flag) {
    openRequest = reinterpret_cast<const MemoOpenRequest*>(parameter);
    // Without a request the editor writes a new post of the device.
    openCopy = openRequest ? *openRequest : MemoOpenRequest{0, 1, 0, 0};
    // Kind 0 is a new post and starts in edit mode; other kinds start in view mode.
    editMode = openCopy.kind == 0 ? 1 : 0;
  }
  Activate(1);
  page = ctx.layout->currentPage;
  if (CLayoutPage* p = ctx.layout->FindPage(kPage)) p->ResetScroll();
}

void MemoScreen::OnEnter(intptr_t parameter) {
  CScreen::OnEnter(parameter);
  if (ctx.frame && ctx.frame->IsRelayoutActive()) {
    // A relayout is not a new visit: the visit flags, the awaited field and the post are kept, and
    // nothing is loaded again.
    SetIconState();
    return;
  }
  savedInVisit = 0;
  popupState = kNoPopup;
  editing = kNone;
  if (openCopy.kind != 0) {
    StartLoad();
    return;
  }
  // A new post's id is the current second, raised past every id the store holds: two
  // posts written within one second keep their own ids.
  uint32_t id = GetUnixTime(nullptr);
  // With the clock at 1000 and the store holding 1000 and 1001, the search ends at 1002. Without a
  // client or a store the plain second is used.
  const ZefClient& zef = ctx.zef;
  ZefMemoStore* store = ctx.frame ? ctx.frame->GetMemoStore() : nullptr;
  if (zef && store) {
    for (int tries = 0; tries < 100000; ++tries) {
      MemoPreview preview{};
      const int32_t held = zef.ReadMemoSummary(store, id, &preview);
      // preview is new in each round, so its blob has to be released before the next one.
      delete[] preview.blob;
      // Any answer but 1 ends the search, so an id that could not be read counts as free.
      if (held != 1) break;
      ++id;
    }
  }
  post.record.memoId = id;
  ShowPost();
}

void MemoScreen::Show(intptr_t parameter) {
  CScreen::Show(parameter);
  // One lock covers both calls, and TakeLoaded comes first so that ShowPost works on the record it
  // leaves behind.
  ceplat::UiLockGuard lock;
  TakeLoaded();
  ShowPost();
}

void MemoScreen::Activate(int32_t show) {
  CLayoutDocument* doc = ctx.layout;
  if (!doc) return;
  ceplat::UiLockGuard lock;
  // Values other than 1 hide the screen through the base class and leave the mode alone.
  if (show != 1) {
    StandardActivate(0);
    return;
  }
  doc->ShowPage(kPage);
  doc->ShowLayer(kPage, 0, 1);
  doc->ShowLayer(kPage, 1, 1);
  // The icon stays hidden until ShowPost turns it on and sets its state.
  doc->SetWidgetVisible(kPage, 0, kIconImage, 0);
  if (CWidget* icon = doc->GetWidget(kPage, 0, kIconImage))
    if (ImageEntry* strip = doc->FindImage(u"icon_post2")) icon->SetStripImage(strip);
  // A post that is not the user's own is shown in view mode whatever editMode says.
  SetEditMode(openCopy.ownPost == 1 ? editMode : 0);
  if (openCopy.kind == 0) PrefillAddress();
}

void MemoScreen::PrefillAddress() {
  // An address already present is kept, so showing the page again does not overwrite what was
  // typed. The prefill leaves changedInVisit alone: by itself it does not make Back ask before
  // leaving.
  if (post.record.address[0] || !ctx.disp) return;
  MapPoint centre{0, 0};
  ctx.disp.GetCenter(&centre.x, &centre.y);
  char16_t area[64] = {};
  ctx.dal.GetAreaName(centre, area, 64);
  CopyLimited(post.record.address, area, kAddressMax);
}

void MemoScreen::Redraw() {
  // Once closing has begun neither the record nor the page is touched.
  if (closing_) return;
  {
    // The lock is held for TakeLoaded and given back before the base class redraws.
    ceplat::UiLockGuard lock;
    TakeLoaded();
  }
  CScreen::Redraw();
}

void MemoScreen::SetIconState() {
  uint8_t icon = post.record.icon;
  // An icon from outside 2..9 (a server's) shows as the nearest one.
  if (icon < 2) icon = 2;
  if (icon > 9) icon = 9;
  // The strip holds two states per icon, plain and changed. Icon 5 on a changed own post gives 2 *
  // (5 - 2) + 1 = 7; the range is 0 to 15.
  const uint8_t changed = openCopy.ownPost == 1 && post.record.changed == 1 ? 1 : 0;
  ctx.layout->SetWidgetState(kPage, 0, kIconImage, static_cast<uint8_t>(2 * (icon - 2) + changed));
}

// Sets the widgets for a mode but does not store it: editMode is the caller's to change. The
// buttons also depend on the changed flags, so those must be up to date before the call.
void MemoScreen::SetEditMode(uint8_t edit) {
  CLayoutDocument* doc = ctx.layout;
  const uint8_t view = edit ? 0 : 1;
  for (uint32_t w : kEditIndicators) doc->SetWidgetVisible(kPage, 0, w, edit ? 1 : 0);
  doc->SetWidgetEnabled(kPage, 0, kProfileButton, view && openCopy.kind != 2 ? 1 : 0);
  doc->SetWidgetEnabled(kPage, 0, kMapButton, view);
  doc->SetWidgetEnabled(kPage, 0, kRouteButton, view);
  const uint8_t changed = post.record.changed == 1;
  bool upload;
  // A loaded post can be uploaded when the device's own copy (userNumber 0) carries a change, or
  // when it was changed in this edit. A new post needs just one of the two change flags.
  if (openCopy.kind != 0) upload = (changed && openCopy.userNumber == 0) || (edit && changedInVisit);
  else upload = changedInVisit || changed;
  doc->SetWidgetEnabled(kPage, 0, kUploadButton, upload ? 1 : 0);
  doc->SetWidgetText(kPage, 1, kEditButton, edit ? u"저장" : u"편집");
  doc->SetWidgetEnabled(kPage, 1, kEditButton, edit || openCopy.ownPost == 1 ? 1 : 0);
  // Comments are open in view mode and for a post without a pending change; OnCommand tests the
  // changed flag again.
  doc->SetWidgetEnabled(kPage, 1, kCommentsButton, view && !changed ? 1 : 0);
}

void MemoScreen::ShowPost() {
  CLayoutDocument* doc = ctx.layout;
  // The placeholder texts below go to the widgets alone. An empty field stays empty in the record,
  // which is how SaveLocal still notices a missing title. The formatted phone number, by contrast,
  // is written back.
  MemoRecord& r = post.record;
  // 1. The icon.
  doc->SetWidgetVisible(kPage, 0, kIconImage, 1);
  SetIconState();
  // 2. The title.
  doc->SetWidgetText(kPage, 0, kTitleText, r.title[0] ? r.title : u"포스트제목");
  // 3. The first picture.
  CWidget* picture = doc->GetWidget(kPage, 0, kPicture);
  // Stays false when the picture has no data or does not decode; the widget is then emptied and
  // the no-picture sign appears.
  bool shown = false;
  if (r.pictureCount != 0) {
    if (post.images[0] && r.imageSize[0] != 0) {
      BITMAPINFOHEADER header{};
      uint8_t* pixels = mJpeg::DecodeToDib(post.images[0], r.imageSize[0], &header, 24, 0, kPictureLimit);
      if (pixels) {
        if (picture) picture->SetBitmap(pixels, &header, 0);
        // The decoded pixels belong to this block and are released here, after the widget has been
        // given them.
        delete[] pixels;
        shown = true;
      }
    }
  } else {
    // A count of zero means that buffers still held are left over, so they are released.
    FreeMemoPostPictures(&post);
  }
  if (!shown && picture) picture->SetBitmap(nullptr, nullptr, 0);
  doc->SetWidgetVisible(kPage, 0, kNoPicture, shown ? 0 : 1);
  // 4. The details.
  doc->SetWidgetText(kPage, 0, kBodyText, r.body[0] ? r.body : u"설명");
  // 5. The phone number, formatted when it is a valid one.
  if (IsValidPhoneNumber(r.phone)) FormatPhoneNumber(r.phone, sizeof r.phone / sizeof r.phone[0]);
  doc->SetWidgetText(kPage, 0, kPhoneText, r.phone[0] ? r.phone : u"전화번호");
  // 6. Address, visibility and period.
  doc->SetWidgetText(kPage, 0, kAddressText, r.address[0] ? r.address : u"주소");
  // The range test guards the table: a stored 0 would otherwise index before its start.
  doc->SetWidgetText(kPage, 0, kVisibilityText,
                     r.visibility >= 1 && r.visibility <= 3 ? kVisibilityTexts[r.visibility - 1] : u"공개모드");
  doc->SetWidgetText(kPage, 0, kPeriodText, r.period >= 1 && r.period <= 4 ? kPeriodTexts[r.period - 1] : u"게시기간");
  // 7. The device's own post.
  if (openCopy.userNumber == 0) doc->SetWidgetText(kPage, 0, kProfileButton, u"내 프로필 보기");
}

int32_t MemoScreen::SavePost() { return SaveLocal(true); }

// Returns 1 when the post is stored or had nothing to store; ToggleMode takes any other value as a
// failure. redraw concerns only the message about a missing title.
int32_t MemoScreen::SaveLocal(bool redraw) {
  MemoRecord& r = post.record;
  if (!r.title[0]) {
    // The message needs no action of its own: with kNoPopup its button just redraws.
    popupState = kNoPopup;
    ctx.layout->ShowPopup(POPUP_MESSAGE, u"포스트 제목을 입력하십시오.", 0, 0);
    if (redraw) Redraw();
    return 0;
  }
  if (openCopy.kind == 0) {
    // A new post lies at the map's centre at the moment of saving, or at 0, 0 without a display.
    // Posts of other kinds keep their position.
    MapPoint centre{0, 0};
    if (ctx.disp) ctx.disp.GetCenter(&centre.x, &centre.y);
    r.x = centre.x;
    r.y = centre.y;
    const int32_t code = ctx.dal ? ctx.dal.GetAreaCode(&centre) : 0;
    // Zero and negative codes are stored as 0, since the cast would turn a negative one into a
    // huge number.
    r.areaCode = code > 0 ? static_cast<uint32_t>(code) : 0;
  }
  // Stamped before the store is called, so the stored record carries the new time.
  r.revision = GetUnixTime(nullptr);
  const ZefClient& zef = ctx.zef;
  ZefMemoStore* store = ctx.frame ? ctx.frame->GetMemoStore() : nullptr;
  // The first save of a new post adds it. Once savedInVisit is set, a further save updates that
  // entry instead of adding it twice. Kind 1 goes straight to the update.
  if (openCopy.kind != 1 && !savedInVisit) {
    if (!zef || !store) return 0;
    return zef.AddMemo(store, &post);
  }
  // An unchanged post counts as saved, so edit mode can be left without a write.
  if (!changedInVisit) return 1;
  if (!zef || !store) return 0;
  return zef.UpdateMemo(store, &post);
}

void MemoScreen::AskConnect() {
  // OnPopupButton reads this state to know that button 1 means connect.
  popupState = kAskConnect;
  ctx.layout->ShowPopup(POPUP_MESSAGE, kAskConnectText, 1, 0);
  Redraw();
}

void MemoScreen::AskText(int32_t field, const char16_t* title, uint8_t oneLine, uint8_t digitsOnly, int32_t maxLength,
                         const char16_t* current) {
  // Tells OnResult which field the answer belongs to. The request is a member because the other
  // screen gets its address and may read it after this method has returned.
  editing = field;
  CopyText(inputRequest.title, title);
  inputRequest.oneLine = oneLine;
  inputRequest.digitsOnly = digitsOnly;
  inputRequest.password = 0;
  inputRequest.maxLength = maxLength;
  CopyText(inputRequest.text, current);
  RequestScreen(6, reinterpret_cast<intptr_t>(&inputRequest));
}

void MemoScreen::AskChoice(int32_t field, const char16_t* title, const char16_t* const* choices, uint8_t count,
                           uint8_t current) {
  editing = field;
  ResetOptionRequest();
  CopyText(optionRequest.title, title);
  optionRequest.count = count;
  // Counted from 1, as in the record, while choices is indexed from 0.
  optionRequest.current = current;
  // At most five texts are copied; the two calls pass 3 and 4.
  for (uint8_t i = 0; i < count && i < 5; ++i) CopyText(optionRequest.choices[i], choices[i]);
  RequestScreen(8, reinterpret_cast<intptr_t>(&optionRequest));
}

void MemoScreen::Back() {
  // Unsaved input is not dropped without asking. The page stays until OnPopupButton gets button 1.
  if (changedInVisit) {
    popupState = kGiveUp;
    ctx.layout->ShowPopup(POPUP_MESSAGE, u"포스트 작성을 취소하시겠습니까?", 1, 0);
    Redraw();
    return;
  }
  if (savedInVisit) FreeMemoPostPictures(&post);
  // Posted, so the frame acts on it after this handler has returned. The 3 tells it that a post
  // was saved in this visit, 0 that none was.
  PostMessageW(Window(), WM_FRAME_COMMAND, CMD_BACK, savedInVisit ? 3 : 0);
}

void MemoScreen::ToggleMode() {
  if (editMode) {
    // Edit mode is left only after a successful save; on failure the mode and changedInVisit stay,
    // so the input is kept.
    if (SavePost() != 1) {
      DebugPrint(u"나의 메모 등록 실패!!\n");
      return;
    }
    savedInVisit = 1;
    // Cleared before SetEditMode, which reads it to decide on the upload button.
    changedInVisit = 0;
    SetIconState();
  }
  editMode = editMode ? 0 : 1;
  SetEditMode(editMode);
  Redraw();
}

void MemoScreen::OpenPhotos() {
  // OnResult has no case for kPictures. The picture screen works through these pointers to the
  // post and to changedInVisit, which must therefore outlive it.
  editing = kPictures;
  photoRequest.post = &post;
  photoRequest.changed = &changedInVisit;
  photoRequest.editMode = editMode;
  RequestScreen(7, reinterpret_cast<intptr_t>(&photoRequest));
}

void MemoScreen::OpenComments() {
  if (!LinkUp()) {
    AskConnect();
    return;
  }
  // Unlike Session(), this may try to obtain a session; if there is still none, the screen is only
  // redrawn.
  const int32_t session = ctx.profile ? ctx.profile->EnsureSession(0) : -1;
  if (session == -1) {
    Redraw();
    return;
  }
  std::memset(commentRequest, 0, sizeof commentRequest);
  // Fields are written at fixed byte offsets, low byte first. userNumber 0 stands for the device's
  // own post: with session 42 both numbers become 42.
  PutLittleEndian32(commentRequest + 6, static_cast<uint32_t>(session));
  PutLittleEndian32(commentRequest + 10, openCopy.userNumber != 0 ? static_cast<uint32_t>(openCopy.userNumber)
                                                                  : static_cast<uint32_t>(session));
  PutLittleEndian32(commentRequest + 14, post.record.memoId);
  commentRequest[19] = 1;
  // The cast to the base comes first because its address may differ from that of the screen; the
  // receiver must turn the integer back into a CommentedPost pointer.
  RequestScreen(13, reinterpret_cast<intptr_t>(static_cast<const CommentedPost*>(this)));
}

void MemoScreen::OpenProfile() {
  if (!LinkUp()) {
    AskConnect();
    return;
  }
  const int32_t session = Session();
  if (session == -1) {
    popupState = kNoPopup;
    ctx.layout->ShowPopup(POPUP_MESSAGE, kNoSessionText, 0, 0);
    Redraw();
    return;
  }
  profileRequest[0] = 1;
  profileRequest[1] = session;
  // As with comments, a post of the device itself is looked up under its own session number.
  profileRequest[2] = openCopy.userNumber != 0 ? openCopy.userNumber : session;
  RequestScreen(15, reinterpret_cast<intptr_t>(profileRequest));
}

void MemoScreen::FillSummary() {
  // Cleared first, so that fields not set below are zero.
  std::memset(&summary, 0, sizeof summary);
  summary.icon = 3;
  summary.pictureKind = 1;
  summary.userNumber = static_cast<uint32_t>(openCopy.userNumber);
  summary.memoId = post.record.memoId;
  summary.x = post.record.x;
  summary.y = post.record.y;
  CopyText(summary.title, post.record.title);
  summary.icon = post.record.icon;
  summary.changed = post.record.changed;
}

void MemoScreen::ShowOnMap() {
  FillSummary();
  // The frame frees the summary it is handed once the map has shown it.
  auto* copy = new (std::nothrow) MemoSummary(summary);
  if (!copy) return;
  Activate(0);
  // If posting fails nobody else gets the copy, so it is deleted here.
  if (!PostMessageW(Window(), WM_FRAME_COMMAND, savedInVisit ? CMD_SHOW_MEMO_REDRAW : CMD_SHOW_MEMO,
                    reinterpret_cast<LPARAM>(copy)))
    delete copy;
}

void MemoScreen::RouteToHere() {
  // From here on each early return has to close this popup itself.
  ctx.layout->ShowPopup(POPUP_BUSY, nullptr, 0, 0);
  Redraw();
  if (!ctx.route) {
    ctx.layout->ClosePopup(POPUP_BUSY);
    Redraw();
    return;
  }
  // A start already set is kept. Otherwise the receiver's position becomes the start, and without
  // one the user is asked to set it on the map.
  if (!ctx.route->start.set) {
    MapPoint position{};
    if (!ctx.gps || !ctx.gps->GetPosition(&position)) {
      ctx.layout->ClosePopup(POPUP_BUSY);
      popupState = kNoPopup;
      ctx.layout->ShowPopup(POPUP_MESSAGE, u"지도 상에서 출발지를 설정해 주세요.\n(핀버튼 이용)", 0, 0);
      Redraw();
      return;
    }
    ctx.route->SetStart(&position);
  }
  PlaceRecord goal;
  // Clears the record before position and name are filled in, so no other field holds a random
  // value.
  PlaceRecord::Clear(&goal);
  goal.x = post.record.x;
  goal.y = post.record.y;
  CopyLimited(goal.name, post.record.title, 49);
  ctx.route->SetGoalPlace(&goal);
  // The search closes the busy popup and redraws.
  if (ctx.route->SearchRoute()) {
    if (ctx.disp) ctx.disp.SetDistanceRingCentre(-1, -1);
    PostMessageW(Window(), WM_FRAME_COMMAND, CMD_BACK_TO_MAP, 2);
    Redraw();
  } else {
    // A failed search drops the goal but keeps the start, even one just taken from the receiver.
    ctx.route->ClearGoal();
    Redraw();
  }
}

int32_t MemoScreen::OnCommand(uint8_t layer, uint8_t widget, uint16_t, uint16_t) {
  {
    // Loaded data is taken over before the tap is judged, because the tests below read the record.
    // The lock ends before the handlers run.
    ceplat::UiLockGuard lock;
    TakeLoaded();
  }
  const MemoRecord& r = post.record;
  if (layer == 1) {
    switch (widget) {
      case kBackButton: Back(); break;
      case kEditButton:
        // Leaving edit mode is possible for whatever is being edited; entering it needs an own
        // post.
        if (editMode || openCopy.ownPost == 1) ToggleMode();
        break;
      case kCommentsButton:
        if (!editMode && r.changed == 0) OpenComments();
        break;
      default: break;
    }
    return 1;
  }
  if (layer != 0) return 1;
  if (!editMode) {
    switch (widget) {
      // The three ids cover the same picture field, so a tap on any of them acts alike.
      case kPictureArea:
      case kNoPicture:
      case kPicture:
        if (r.pictureCount != 0) OpenPhotos();
        break;
      case kProfileButton:
        if (openCopy.kind != 2) OpenProfile();
        break;
      case kMapButton: ShowOnMap(); break;
      case kRouteButton: RouteToHere(); break;
      case kUploadButton:
        if (LinkUp()) StartUpload();
        else AskConnect();
        break;
      default: break;
    }
    return 1;
  }
  // Edit mode: every tap starts from a clean text-entry request.
  ResetInputRequest();
  switch (widget) {
    case kIconButton:
      editing = kIcon;
      // Built anew for each tap, so nothing from an earlier choice remains; the current icon is
      // the preselection.
      iconRequest = PostIconRequest();
      CopyText(iconRequest.title, u"아이콘");
      iconRequest.icon = r.icon;
      RequestScreen(5, reinterpret_cast<intptr_t>(&iconRequest));
      break;
    case kTitleText: AskText(kTitle, u"제목", 1, 0, kTitleMax, r.title); break;
    case kPictureArea:
    case kNoPicture:
    case kPicture: OpenPhotos(); break;
    case kBodyText: AskText(kBody, u"상세 정보", 0, 0, kBodyMax, r.body); break;
    case kPhoneText: AskText(kPhone, u"전화 번호", 1, 1, kPhoneMax, r.phone); break;
    case kAddressText: AskText(kAddress, u"주소", 1, 0, kAddressMax, r.address); break;
    case kVisibilityBox:
    case kVisibilityText: AskChoice(kVisibility, u"공개 모드", kVisibilityTexts, 3, r.visibility); break;
    case kPeriodBox:
    case kPeriodText: AskChoice(kPeriod, u"게시 기간", kPeriodTexts, 4, r.period); break;
    case kUploadButton:
      if (LinkUp()) StartUpload();
      else AskConnect();
      break;
    default: break;
  }
  return 1;
}

// A result of the wrong kind or range returns before editing is cleared, so the expected answer
// can still arrive. An accepted one always sets changedInVisit, even if the value is the same as
// before.
int32_t MemoScreen::OnResult(const ScreenResult& result) {
  MemoRecord& r = post.record;
  // Each field takes only the kind of result it asked for: anything else (a picture
  // handed to the program while the editor is on top, say) changes nothing.
  switch (editing) {
    case kIcon:
      if (result.kind != ScreenResult::kChoice || result.choice < 2 || result.choice > 9) return 1;
      r.icon = static_cast<uint8_t>(result.choice & 0xFF);
      // Icons 6 to 8 do not go with the unlimited period: choosing one while the period is 4
      // lowers it to 3, one month.
      if (r.icon >= 6 && r.icon <= 8 && r.period == 4) r.period = 3;
      iconRequest = PostIconRequest();
      break;
    case kTitle:
    case kBody:
    case kPhone:
    case kAddress:
      // An empty text is accepted and clears the field; only a null one is refused.
      if (result.kind != ScreenResult::kText || !result.text) return 1;
      if (editing == kTitle) CopyLimited(r.title, result.text, kTitleMax);
      else if (editing == kBody) CopyLimited(r.body, result.text, kBodyMax);
      else if (editing == kAddress) CopyLimited(r.address, result.text, kAddressMax);
      else {
        CopyLimited(r.phone, result.text, kPhoneMax);
        // A number that is not valid is kept as typed, up to kPhoneMax units.
        if (IsValidPhoneNumber(r.phone)) FormatPhoneNumber(r.phone, sizeof r.phone / sizeof r.phone[0]);
      }
      ResetInputRequest();
      break;
    case kVisibility:
    case kPeriod: {
      if (result.kind != ScreenResult::kChoice) return 1;
      // The last value of each choice equals the size of its text table.
      const int32_t last = editing == kVisibility ? 3 : 4;
      if (result.choice < 1 || result.choice > last) return 1;
      if (editing == kVisibility) r.visibility = static_cast<uint8_t>(result.choice);
      else r.period = static_cast<uint8_t>(result.choice);
      ResetOptionRequest();
      break;
    }
    default: return 1;
  }
  changedInVisit = 1;
  editing = kNone;
  return 1;
}

void MemoScreen::OnPopupButton(WPARAM button, LPARAM) {
  {
    ceplat::UiLockGuard lock;
    TakeLoaded();
  }
  ctx.layout->ClosePopup(POPUP_MESSAGE);
  // Copied and cleared before acting, so that a popup opened by the action can set its own state
  // without losing it afterwards.
  const uint8_t state = popupState;
  popupState = kNoPopup;
  switch (state) {
    case kGiveUp:
      if (button == 1) {
        // The same way out as in Back, for a post that was saved earlier and then changed again.
        if (savedInVisit) FreeMemoPostPictures(&post);
        PostMessageW(Window(), WM_FRAME_COMMAND, CMD_BACK, savedInVisit ? 3 : 0);
      } else {
        Redraw();
      }
      break;
    // With nothing loaded there is nothing to show, so whichever button is pressed leads back.
    case kLoadFailed: PostMessageW(Window(), WM_FRAME_COMMAND, CMD_BACK, 0); break;
    case kAskConnect:
      Redraw();
      if (button == 1) {
        // Holds just while ConnectNetwork(3) runs: a button handled in that time lands in the
        // kConnecting case, which passes its number on to the frame.
        popupState = kConnecting;
        if (ctx.frame) ctx.frame->ConnectNetwork(3);
        popupState = kNoPopup;
        Redraw();
      }
      break;
    case kConnecting:
      if (ctx.frame) ctx.frame->ConnectNetwork(static_cast<int32_t>(button));
      Redraw();
      break;
    default: Redraw(); break;
  }
}
