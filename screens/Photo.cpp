/*
 * Shows up to five pictures of a post and, in edit mode, adds and deletes them directly in the
 * post's record. OnEnter copies the picture count and draws the slots and the preview; after that
 * pictureCount and current steer every draw. A new picture arrives as a path through OnResult and
 * ReceivePicture, which turns a PNG into a temporary JPEG, and AddPicture then stores two encoded
 * sizes in the post. Deleting closes the gap so that the used slots stay contiguous from 0.
 * Changes to the count must come before the draws, because the draw methods reject an index at or
 * past it.
 */
#include "screens/Photo.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/AppHelpers.h"
#include "app/LauncherLink.h"
#include "app/ProfileStore.h"
#include "base/DebugPrint.h"
#include "base/jpeg/mJpeg.h"
#include "ceplat/FileIo.h"
#include "ceplat/Text.h"
#include "ceplat/Thread.h"
#include "ceplat/Window.h"
#include "include/AppMessages.h"
#include "ui/LayoutDocument.h"
#include "ui/Widget.h"

namespace {

constexpr char16_t kPage[] = u"Photo";
constexpr int32_t kMaxPictures = 5;
constexpr int32_t kPreviewWidth = 464;
constexpr int32_t kPreviewHeight = 348;
constexpr int32_t kImageWidth = 64;
constexpr int32_t kImageHeight = 58;
// Pictures of a post may come from the server: their headers are not trusted beyond
// the decoded bytes of a 4096 x 4096 picture.
constexpr uint32_t kPictureLimit = 4096u * 3u * 4096u;
constexpr size_t kPathMax = 259;
constexpr size_t kNameMax = 255;

// Widgets of layer 0. Each slot takes three numbers in a row from 5, the second its placeholder
// and the third its image, so five slots end at 5 + 3 * 5 - 1 = 19.
enum : uint8_t {
  kAskPicture = 0,
  kPreviewPlaceholder = 1,
  kPreview = 2,
  kFindPicture = 3,
  kDelete = 4,
  kFirstSlot = 5,
  kLastSlotWidget = 19,
  kFindMemo = 20,
};
// Widgets of layer 1. The numbers overlap those of layer 0, so the layer must be tested before the
// widget.
enum : uint8_t { kBack = 1, kFileName = 3 };

constexpr char16_t kFiveMessage[] = u"사진은 5장까지 입력가능합니다.";

uint8_t SlotImage(int32_t i) { return static_cast<uint8_t>(7 + 3 * i); }
uint8_t SlotPlaceholder(int32_t i) { return static_cast<uint8_t>(6 + 3 * i); }

// The part of a path after its last '\\'.
std::u16string LastName(const std::u16string& path) {
  // "\a\b.jpg" gives "b.jpg"; a path without a backslash comes back whole, and one ending in a
  // backslash gives an empty name.
  const size_t slash = path.rfind(u'\\');
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// Numbers the temporary JPEGs of this process. Being atomic, it gives two callers different
// numbers even at the same time.
std::atomic<uint32_t> tempCounter{0};

}  // namespace

// The width is fitted first, then the height if it is still too large: 1000 x 1000 becomes 464 x
// 464 and then 348 x 348. Doubles keep the products from overflowing, and the results are cut to
// whole pixels: 1000 x 700 gives 464 x 324.
void PhotoPreviewSize(int32_t width, int32_t height, int32_t* outWidth, int32_t* outHeight) {
  double w = width, h = height;
  if (width > kPreviewWidth) {
    w = kPreviewWidth;
    h = static_cast<double>(height) * kPreviewWidth / width;
    if (h > kPreviewHeight) {
      h = kPreviewHeight;
      w = static_cast<double>(kPreviewHeight) * width / height;
    }
  } else if (height > kPreviewHeight) {
    h = kPreviewHeight;
    w = static_cast<double>(kPreviewHeight) * width / height;
  }
  *outWidth = static_cast<int32_t>(w);
  *outHeight = static_cast<int32_t>(h);
}

bool PathHasExtension(const std::u16string& path, const char16_t* ext) {
  const std::u16string e(ext);
  // The path must be longer than the extension, so ".jpg" alone fails; this also keeps the index
  // below from going under zero.
  if (path.size() <= e.size()) return false;
  for (size_t i = 0; i < e.size(); ++i) {
    char16_t c = path[path.size() - e.size() + i];
    // Only the path's letters A to Z are lowered, so callers must pass the extension in lower
    // case.
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != e[i]) return false;
  }
  return true;
}

Photo::Photo(const ScreenContext& context) : ctx(context) {}

Photo::~Photo() = default;

void Photo::Open(intptr_t parameter, int32_t flag) {
  SetPageName(kPage);
  // The request is copied, but the post and the changed flag it points to remain the opener's and
  // must outlive their use here.
  if (flag && parameter) request = *reinterpret_cast<const PhotoRequest*>(parameter);
  Activate(1);
  page = ctx.layout->currentPage;
}

void Photo::Activate(int32_t show) {
  StandardActivate(show);
  if (show != 1) return;
  CLayoutDocument* doc = ctx.layout;
  doc->SetWidgetText(kPage, 0, kFindMemo, u"메모 찾기");
  doc->SetWidgetText(kPage, 0, kFindPicture, u"사진 찾기");
  const uint8_t edit = Editing() ? 1 : 0;
  doc->SetWidgetEnabled(kPage, 0, kFindPicture, edit);
  doc->SetWidgetEnabled(kPage, 0, kDelete, edit);
  doc->SetWidgetEnabled(kPage, 0, kFindMemo, edit);
}

void Photo::OnEnter(intptr_t parameter) {
  CScreen::OnEnter(parameter);
  // A relayout keeps the count, the current picture and the folder; running the rest would put the
  // selection back to picture 0.
  if (ctx.frame && ctx.frame->IsRelayoutActive()) return;
  ceplat::UiLockGuard lock;
  // 1. The post's pictures.
  const uint8_t stored = request.post ? request.post->record.pictureCount : 0;
  // The record and this screen have room for five pictures, so a stored count of 7 is taken as 5
  // before it is used as an index limit.
  pictureCount = stored > kMaxPictures ? kMaxPictures : stored;
  current = 0;
  // 2. The slots, and picture 0 in the preview.
  for (int32_t i = 0; i < kMaxPictures; ++i) ShowSlot(i);
  ShowPreview(0);
  // 3. The folder the picker starts from.
  if (ctx.profile && ctx.profile->image.pictureFolder[0]) {
    const char16_t* stored = ctx.profile->image.pictureFolder;
    size_t n = 0;
    while (n < 260 && stored[n]) ++n;
    std::u16string folder(stored, n);
    if (folder[0] != u'\\') folder.insert(folder.begin(), u'\\');
    currentFolder = folder.substr(0, kPathMax);
  }
  // ReceivePicture saves the picture's whole path, so a stored "\Photos\a.jpg" is reduced to
  // "\Photos\" here.
  SetFolderFromPath(currentFolder.c_str());
  WIN32_FIND_DATAW data{};
  // The search only tests whether the start folder gives a match; without one the picker starts
  // from the root.
  HANDLE find = FindFirstFileW(ceplat::FormatString(u"%s*.*", currentFolder.c_str()).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE || !find) currentFolder = u"\\";
  else FindClose(find);
}

void Photo::SetFolderFromPath(const char16_t* path) {
  if (!path) return;
  // Callers pass currentFolder's own characters, so the path is copied before that string is
  // assigned.
  const std::u16string p(path);
  if (!PathHasExtension(p, u".jpg")) return;
  const size_t slash = p.rfind(u'\\');
  if (slash == std::u16string::npos) return;
  currentFolder = p.substr(0, slash + 1);
}

void Photo::ShowPreview(int32_t i) {
  CLayoutDocument* doc = ctx.layout;
  CWidget* preview = doc->GetWidget(kPage, 0, kPreview);
  bool shown = false;
  if (preview && request.post && i >= 0 && i < pictureCount && request.post->thumbs[i] &&
      request.post->record.thumbSize[i] != 0) {
    BITMAPINFOHEADER header{};
    uint8_t* pixels =
        mJpeg::DecodeToDib(request.post->thumbs[i], request.post->record.thumbSize[i], &header, 24, 0, kPictureLimit);
    if (pixels) {
      preview->SetBitmap(pixels, &header, 0);
      delete[] pixels;
      shown = true;
    }
  }
  // An empty slot, missing data and a failed decode all end here: the old bitmap is cleared so
  // that it cannot stay visible under the placeholder.
  if (preview && !shown) preview->SetBitmap(nullptr, nullptr, 0);
  doc->SetWidgetVisible(kPage, 0, kPreviewPlaceholder, shown ? 0 : 1);
  // The name is checked against the array size and not the count. Pictures that came with the post
  // have no name in this visit, so their caption is empty.
  const std::u16string name = i >= 0 && i < kMaxPictures ? fileNames[i] : std::u16string();
  doc->SetWidgetText(kPage, 1, kFileName, ceplat::FormatString(u"%s", name.c_str()).c_str());
}

void Photo::ShowSlot(int32_t i) {
  CLayoutDocument* doc = ctx.layout;
  CWidget* slot = doc->GetWidget(kPage, 0, SlotImage(i));
  bool shown = false;
  if (slot && request.post && i < pictureCount && request.post->images[i] && request.post->record.imageSize[i] != 0) {
    BITMAPINFOHEADER header{};
    uint8_t* pixels =
        mJpeg::DecodeToDib(request.post->images[i], request.post->record.imageSize[i], &header, 24, 0, kPictureLimit);
    if (pixels) {
      RECT r{};
      slot->GetRect(&r);
      const int32_t ww = r.right - r.left, wh = r.bottom - r.top;
      // A bitmap header may give a negative height for rows stored top-down; the size comparison
      // needs the absolute value.
      const int32_t w = header.biWidth, h = header.biHeight < 0 ? -header.biHeight : header.biHeight;
      if ((w > ww || h > wh) && ww > 0 && wh > 0) {
        // Each side is cut only where it exceeds the slot: an 80 x 50 picture in a 64 x 58 slot
        // becomes 64 x 50.
        const int32_t tw = w < ww ? w : ww, th = h < wh ? h : wh;
        uint8_t* crop = mJpeg::CropCentre(pixels, w, h, tw, th);
        delete[] pixels;
        pixels = crop;
        header.biWidth = tw;
        header.biHeight = th;
        // Rows of a 24-bit bitmap are padded to four bytes: 62 pixels take 186 bytes and occupy
        // 188.
        header.biSizeImage = static_cast<DWORD>(((tw * 3 + 3) & ~3) * th);
      }
      // The crop may have given no buffer; the slot then falls back to its placeholder.
      if (pixels) {
        slot->SetBitmap(pixels, &header, 0);
        shown = true;
      }
      delete[] pixels;
    }
  }
  if (slot && !shown) slot->SetBitmap(nullptr, nullptr, 0);
  doc->SetWidgetVisible(kPage, 0, SlotPlaceholder(i), shown ? 0 : 1);
}

void Photo::MarkChanged() {
  if (request.changed) *request.changed = 1;
}

void Photo::ShowMessage(const char16_t* text) {
  popupContext = 0;
  ctx.layout->ShowPopup(POPUP_MESSAGE, text, 0, 0);
  Redraw();
}

void Photo::AskLauncher(uint8_t widget) {
  // The limit is tested before another program is started, so the user does not choose a picture
  // that ReceivePicture would refuse.
  if (pictureCount >= kMaxPictures) {
    ShowMessage(kFiveMessage);
    return;
  }
  // Another program answers to the main frame's window, named by its published number.
  HWND frameWindow = ctx.frame ? ctx.frame->GetWindow() : ownerWindow;
  const LPARAM frameNumber = static_cast<LPARAM>(ceplat::PublishedHandleNumber(frameWindow));
  LauncherLink launcher;
  if (widget == kFindMemo) launcher.Send(kLauncherFindMemo, kLauncherMemoCode, frameNumber);
  else launcher.Send(kLauncherFindPicture, kLauncherPictureCode, frameNumber);
}

void Photo::OpenPicker() {
  SetFolderFromPath(currentFolder.c_str());
  // The picker receives a bare pointer to these characters, so they live in a member; a local
  // string would be gone when this method returns.
  pickerFolder_ = currentFolder;
  RequestScreen(29, reinterpret_cast<intptr_t>(pickerFolder_.c_str()));
}

int32_t Photo::OnCommand(uint8_t layer, uint8_t widget, uint16_t, uint16_t) {
  if (layer == 1) {
    if (widget == kBack) {
      // The clamped count is written back, so it matches the slots this screen worked with.
      if (request.post) request.post->record.pictureCount = pictureCount;
      PostMessageW(ctx.frame ? ctx.frame->GetWindow() : ownerWindow, WM_FRAME_COMMAND, CMD_BACK, 0);
    }
    return 1;
  }
  if (layer != 0) return 1;
  if (widget <= kFindPicture || widget == kFindMemo) {
    if (Editing()) AskLauncher(widget);
    return 1;
  }
  if (widget == kDelete) {
    if (Editing() && pictureCount > 0) {
      {
        ceplat::UiLockGuard lock;
        DeleteCurrent();
      }
      Redraw();
    }
    return 1;
  }
  if (widget < kFirstSlot || widget > kLastSlotWidget) return 1;
  // Widget 13 has offset 8: the remainder 2 is an image and 8 / 3 = 2 is its slot. Widget 12 has
  // remainder 1 and is ignored.
  const int32_t offset = widget - kFirstSlot;
  if (offset % 3 == 1) return 1;  // a placeholder
  const int32_t i = offset / 3;
  // Pictures fill the slots without gaps, so any slot from the count on is empty and a press there
  // means adding.
  if (i >= pictureCount) {
    if (Editing()) OpenPicker();
    return 1;
  }
  if (i == current) return 1;
  {
    ceplat::UiLockGuard lock;
    current = static_cast<uint8_t>(i);
    ShowPreview(i);
  }
  Redraw();
  return 1;
}

// The caller holds the UI lock, since buffers that the draw methods decode are freed and moved
// here.
void Photo::DeleteCurrent() {
  if (!request.post || pictureCount == 0 || current >= pictureCount) return;
  MemoRecordBuffer* post = request.post;
  const int32_t gone = current;
  delete[] post->images[gone];
  delete[] post->thumbs[gone];
  // Every later picture moves one slot down, with its name.
  for (int32_t i = gone; i + 1 < pictureCount; ++i) {
    post->images[i] = post->images[i + 1];
    post->thumbs[i] = post->thumbs[i + 1];
    post->record.imageSize[i] = post->record.imageSize[i + 1];
    post->record.thumbSize[i] = post->record.thumbSize[i + 1];
    fileNames[i] = fileNames[i + 1];
  }
  const int32_t last = pictureCount - 1;
  // After the move the last two slots share the same pointers. Clearing the last one leaves each
  // buffer one owner; otherwise the next AddPicture would free a picture still in use.
  post->images[last] = nullptr;
  post->thumbs[last] = nullptr;
  post->record.imageSize[last] = 0;
  post->record.thumbSize[last] = 0;
  fileNames[last].clear();
  pictureCount = static_cast<uint8_t>(last);
  post->record.pictureCount = pictureCount;
  current = 0;
  // With four pictures and picture 1 deleted, slots 1 to 3 are redrawn; slot 3 is now past the
  // count and shows its placeholder.
  for (int32_t i = gone; i <= last; ++i) ShowSlot(i);
  ShowPreview(0);
  MarkChanged();
}

// Stores encoded bytes and not the path, so the file may be deleted afterwards. Setting the
// changed flag is left to the caller, as ReceivePicture does.
int32_t Photo::AddPicture(const char16_t* path, const char16_t* shownName) {
  if (!path || !request.post) return 0;
  if (pictureCount >= kMaxPictures) {
    DebugPrint(u"[photo] five pictures already: %s not added\n", path);
    return 0;
  }
  mJpegSize size{};
  mJpeg::GetImageSize(&size, path);
  if (size.width <= 0 || size.height <= 0) {
    DebugPrint(u"[photo] not a readable picture: %s\n", path);
    return 0;
  }
  int32_t w = 0, h = 0;
  PhotoPreviewSize(size.width, size.height, &w, &h);
  // The preview (fitted) and the picture sent (covering its box, cut to it), both from
  // one decode of the file.
  const int boxWidth[2] = {w, kImageWidth}, boxHeight[2] = {h, kImageHeight}, fill[2] = {0, 1};
  uint8_t* made[2] = {};
  uint32_t sizes[2] = {};
  mJpeg::MakeThumbnails(path, boxWidth, boxHeight, fill, made, sizes);
  uint8_t* thumb = made[0];
  const uint32_t thumbSize = sizes[0];
  uint8_t* image = made[1];
  const uint32_t imageSize = sizes[1];
  // Both sizes are needed. If either is missing, the other is freed and the post stays as it was.
  if (!thumb || !image) {
    DebugPrint(u"[photo] no thumbnail of %s: not added\n", path);
    delete[] thumb;
    delete[] image;
    return 0;
  }
  const int32_t n = pictureCount;
  MemoRecordBuffer* post = request.post;
  delete[] post->thumbs[n];  // a slot past the count holds nothing of the post's
  delete[] post->images[n];
  post->thumbs[n] = thumb;
  post->record.thumbSize[n] = thumbSize;
  post->images[n] = image;
  post->record.imageSize[n] = imageSize;
  // The count goes up before the draws below, which would otherwise treat slot n as empty.
  pictureCount = static_cast<uint8_t>(n + 1);
  post->record.pictureCount = pictureCount;
  current = static_cast<uint8_t>(n);
  fileNames[n] = (shownName ? std::u16string(shownName) : LastName(path)).substr(0, kNameMax);
  ShowPreview(n);
  ShowSlot(n);
  return 1;
}

int32_t Photo::ConvertPngToJpeg(const char16_t* path, std::u16string* jpegPath) {
  // 0 tells the caller to use the path as it is, while -1 means a PNG that failed and must not be
  // tried as a JPEG.
  if (!path || !PathHasExtension(path, u".png")) return 0;
  DebugPrint(u"open call [%s]\n", path);
  if (!ctx.pixova) return -1;
  // The PNG, composited over white as 24 bits.
  const int fd = ceplat::OpenFile(path, O_RDONLY | O_NOFOLLOW);
  if (fd < 0) {
    DebugPrint(u"[photo] cannot open %s\n", path);
    return -1;
  }
  FILE* file = fdopen(fd, "rb");
  if (!file) {
    // Once fdopen succeeds, fclose closes the descriptor too; only on this path must it be closed
    // by hand.
    close(fd);
    return -1;
  }
  int32_t width = 0, height = 0, bits = 0;
  uint8_t* pixels = nullptr;
  const int32_t read = ctx.pixova.ReadPngFile(file, &width, &height, &bits, &pixels, 0);
  std::fclose(file);
  // The header built below describes 24-bit pixels, so any other depth is refused.
  if (read != 1 || !pixels || bits != 24 || width <= 0 || height <= 0) {
    DebugPrint(u"[photo] not a readable PNG: %s\n", path);
    delete[] pixels;
    return -1;
  }
  uint8_t* info = NewBitmapInfo(width, height, 24);
  uint32_t count = 0;
  uint8_t* jpeg =
      info ? mJpeg::EncodeDib(reinterpret_cast<const BITMAPINFOHEADER*>(info), pixels, &count, 100) : nullptr;
  delete[] info;
  delete[] pixels;
  if (!jpeg) return -1;
  // A private file of its own in the program's temporary folder: never beside the PNG,
  // where a file of that name may be the user's.
  const std::u16string folder =
      ceplat::FormatString(u"%s\\Temp", ctx.profile ? ctx.profile->userDataFolder : u"\\UserData");
  CreateAppFolder(folder.c_str());
  int out = -1;
  std::u16string target;
  for (int attempt = 0; attempt < 16 && out < 0; ++attempt) {
    target = ceplat::FormatString(u"%s\\photo_%d_%u.jpg", folder.c_str(), static_cast<int>(getpid()),
                                  static_cast<unsigned>(tempCounter.fetch_add(1)));
    // O_EXCL makes a taken name fail with EEXIST, and the next attempt uses the next number; any
    // other error ends the attempts. Mode 0600 limits the file to its owner.
    out = ceplat::OpenFile(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (out < 0 && errno != EEXIST) break;
  }
  bool written = out >= 0;
  // A write may take only part of the data: if 600 of 1000 bytes go out, the next call sends 400
  // from offset 600. An interrupted call is repeated, and a result of 0 counts as a failure so
  // that the loop ends.
  for (uint32_t done = 0; written && done < count;) {
    const ssize_t n = write(out, jpeg + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) written = false;
    else done += static_cast<uint32_t>(n);
  }
  delete[] jpeg;
  // A late write error may first appear on close, so a failed close also discards the file.
  if (out >= 0 && close(out) != 0) written = false;
  if (!written) {
    DebugPrint(u"[photo] cannot write the picture's JPEG\n");
    if (out >= 0) DeleteFileW(target.c_str());
    return -1;
  }
  *jpegPath = target;
  return 1;
}

int32_t Photo::ReceivePicture(const char16_t* path) {
  if (!path || !path[0]) return 0;
  if (!Editing()) {
    DebugPrint(u"[photo] a picture for a post that is not edited: %s\n", path);
    return 0;
  }
  std::u16string picture(path);
  if (picture.size() > kPathMax) picture.resize(kPathMax);
  // This holds the whole path, file name included, until SetFolderFromPath cuts it; it is set even
  // when the post is already full.
  currentFolder = picture;
  if (pictureCount >= kMaxPictures) {
    ShowMessage(kFiveMessage);
    return 0;
  }
  int32_t added = 0;
  std::u16string jpeg;
  const int32_t converted = ConvertPngToJpeg(picture.c_str(), &jpeg);
  if (converted == 1) {
    // Shown under the name the picture arrived with, as a JPEG.
    std::u16string name = LastName(picture);
    // A result of 1 guarantees a ".png" ending, so exactly three letters are replaced: "cat.PNG"
    // becomes "cat.jpg".
    name.replace(name.size() - 3, 3, u"jpg");
    added = AddPicture(jpeg.c_str(), name.c_str());
    // The temporary file goes whether or not the picture was added.
    DeleteFileW(jpeg.c_str());
  } else if (converted == 0) {
    added = AddPicture(picture.c_str());
  }
  if (ctx.profile) {
    std::u16string folder = currentFolder;
    if (folder.empty() || folder[0] != u'\\') folder.insert(folder.begin(), u'\\');
    // A trailing backslash is dropped, except when the path is only the root.
    if (folder.size() > 1 && folder.back() == u'\\') folder.pop_back();
    folder.resize(folder.size() < kPathMax ? folder.size() : kPathMax);
    // copy writes no terminator; the zeros set here provide it, as the text is at most 259
    // characters long.
    std::memset(ctx.profile->image.pictureFolder, 0, sizeof ctx.profile->image.pictureFolder);
    folder.copy(ctx.profile->image.pictureFolder, folder.size());
  }
  if (added) MarkChanged();
  return added;
}

int32_t Photo::OnResult(const ScreenResult& result) {
  // Results of other kinds are ignored but still reported as handled.
  if (result.kind != ScreenResult::kPicturePath) return 1;
  {
    ceplat::UiLockGuard lock;
    ReceivePicture(result.text);
  }
  Redraw();
  return 1;
}
