// The layout document of the user interface: the skin archive's pages, layers,
// global widgets, image directory, image caches, texts, animation timers and the
// callbacks through which widgets report touches.
#pragma once
#include <cstdint>

#include "ceplat/Gdi.h"
#include "ceplat/Window.h"
#include "include/PixovaApi.h"
#include "ui/FrameServices.h"
#include "ui/Widget.h"
#include "ui/WidgetHost.h"

struct mFile;
class CLayoutDocument;
class CLayoutPage;
class CListLayer;

// The 88-byte archive header.
#pragma pack(push, 1)
struct SkinHeader {
  uint32_t format;
  uint32_t reserved4;
  uint16_t pageWidth;
  uint16_t designHeight;
  uint8_t pageCount;
  uint8_t reserved13[3];
  uint32_t widgetImageBase;
  uint32_t reserved20;
  uint32_t directoryOffset;
  uint32_t directoryCount;
  uint32_t directoryImageBase;
  uint8_t reserved36[20];
  uint32_t globalWidgetOffset;
  uint32_t globalWidgetCount;
  uint32_t textTableOffset;
  uint32_t textCount;
  uint8_t rowTextSizes[3];
  uint8_t reserved75;
  uint8_t reserved76[12];
};
#pragma pack(pop)
static_assert(sizeof(SkinHeader) == 88);
inline constexpr uint32_t kSkinPageHeaderSize = 66;
inline constexpr int kMaxLayerWidgets = 60;
inline constexpr int kMaxGlobalWidgets = 60;
inline constexpr int kMaxPages = 256;
inline constexpr int kAnimationSlots = 4;
inline constexpr int kBitmapCacheSlots = 12;
inline constexpr int kPixelMapCacheSlots = 20;
inline constexpr int kJpegCacheSlots = 10;
inline constexpr int kMaxPinnedPixelMaps = 10;

struct TextEntry {
  uint32_t id = 0;
  char16_t* text = nullptr;
};
struct BitmapCacheEntry {
  HBITMAP bitmap;
  char16_t* name;
};
struct PixelMapCacheEntry {
  PixovaHandle handle;
  char16_t* name;
  uint8_t pin;
};
struct JpegCacheEntry {
  BITMAPINFOHEADER header;
  uint8_t* pixels;
  char16_t* name;
};

// Callbacks; each may be null. The page name comes first.
using WidgetEventCallback = void (*)(const char16_t* page, uint8_t layerId, uint8_t widgetId, uint16_t command1,
                                     uint16_t command2);
using WidgetDraggedCallback = void (*)(const char16_t* page, uint8_t layerId, uint8_t widgetId, uint16_t command1,
                                       uint16_t command2, int32_t left, int32_t top, int32_t right, int32_t bottom);
using WidgetDrawnCallback = void (*)(const char16_t* page, uint8_t layerId, uint8_t widgetId, int32_t left, int32_t top,
                                     int32_t right, int32_t bottom, const char16_t* text, uint32_t textColour);
using PartialBlitCallback = void (*)(int32_t left, int32_t top, int32_t right, int32_t bottom);

class CLayer : public IWidgetLayer {
 public:
  CLayer();
  CLayer(const CLayer&) = delete;
  CLayer& operator=(const CLayer&) = delete;

  virtual ~CLayer();                                                    // 0: deletes every widget
  virtual void AfterLoad() {}                                           // 1
  virtual CWidget* OnPenDown(int32_t x, int32_t y);                     // 2
  virtual int OnPenMove(int32_t x, int32_t y);                          // 3
  virtual int OnPenUp(int32_t x, int32_t y);                            // 4
  virtual int Reserved5() { return -1; }                                // 5
  virtual void Draw(HDC windowDc, HDC memoryDc, int32_t a, int32_t b);  // 6
  virtual uint32_t Save(mFile* stream);                                 // 7
  // Reads the record after the id and type bytes. 0 when the record is damaged (over
  // 60 widgets, a widget type without a class, a read past the end): the page stays unloaded.
  virtual int Load(CLayoutDocument* doc, IFrameServices* frame, mFile* stream);    // 8
  virtual int Reload(CLayoutDocument* doc, IFrameServices* frame, mFile* stream);  // 9
  virtual void Broadcast(double sx, double sy, int32_t oldWidth, int32_t oldHeight, int32_t newWidth, int32_t newHeight,
                         uint8_t keepSize);  // 10

  void SetVisible(uint8_t flag);
  void CancelPress();
  void SetAllVisible(uint8_t flag);
  void SetWidgetsVisible(uint8_t first, uint8_t last, uint8_t flag);
  void SetWidgetsSelected(uint8_t first, uint8_t last, uint8_t flag);

  // What the layer's widgets ask of it.
  uint8_t GetLayerId() override { return id; }
  IWidgetPage* GetHostPage() override;
  void SetPressedFlag(uint8_t flag) override { pressed = flag; }
  void SetAnimating() override;

  IFrameServices* frame = nullptr;
  uint8_t id = 0;
  RECT boundingBox = {100000, 100000, 0, 0};
  uint8_t visible = 0;
  uint8_t widgetCount = 0;
  CLayoutPage* page = nullptr;
  CLayoutDocument* document = nullptr;
  uint8_t animating = 0;
  uint8_t flagA = 0;
  uint8_t inactive = 0;
  uint8_t pressed = 0;
  uint8_t type = 0;
  CWidget* widgets[kMaxLayerWidgets] = {};

 protected:
  int ReadRecord(CLayoutDocument* doc, IFrameServices* frame, mFile* stream, bool reload);
};

class CLayoutPage : public IWidgetPage {
 public:
  CLayoutPage();
  ~CLayoutPage() override;  // unloads (animations cancelled, flick stopped first)
  CLayoutPage(const CLayoutPage&) = delete;
  CLayoutPage& operator=(const CLayoutPage&) = delete;

  // The 66-byte page header; 0 when it cannot be read whole.
  int LoadHeader(mFile* stream);
  int ReloadHeader(mFile* stream);
  // Reads the layer block once; 0 when it is damaged (the page then stays unloaded).
  int LoadLayers(mFile* stream);
  int ReloadLayers(mFile* stream);
  void Unload();
  void Show(uint8_t visible);
  int ShowLayer(uint32_t index, uint8_t visible);
  CWidget* GetWidget(uint32_t layer, uint32_t index);
  void Draw(HDC windowDc, HDC memoryDc);
  int ClipToContentBand(int32_t left, int32_t top, int32_t right, int32_t bottom, RECT* out) override;
  void ResetScroll();
  void ExtendScrollRange(int32_t minimum, int32_t maximum);
  void StopFlick();
  // Touch routing and scrolling (built with the touch routing).
  int OnPenDown(int32_t x, int32_t y);
  int OnPenMove(int32_t x, int32_t y);
  int OnPenUp(int32_t x, int32_t y);
  int Scroll(int direction, int32_t distance);
  void FlickTick();
  // What the page's widgets ask of it.
  const char16_t* GetPageName() override { return name; }
  int32_t GetScrollOffset() override { return scrollOffset; }

  uint16_t width = 0;
  uint16_t height = 0;
  int32_t scrollOffset = 0;
  int32_t scrollMin = 0;
  int32_t scrollMax = 0;
  int32_t listPosition = 0;
  uint32_t flickStartTime = 0;
  int32_t flickVelocity = 0;
  uint8_t flickRunning = 0;
  char16_t name[20] = {};
  uint8_t visible = 0;
  uint8_t loadedLayerCount = 0;
  uint8_t layerCount = 0;
  uint32_t layerBlockOffset = 0;
  CLayer* layers[256] = {};
  CLayoutDocument* document = nullptr;
  IFrameServices* frame = nullptr;
  uint8_t loaded = 0;
  uint8_t animating = 0;
  uint8_t backgroundFlag = 0;
  uint32_t backgroundColour = 0xFFFFFF;
  uint8_t scrollingAllowed = 0;
  uint8_t dragging = 0;
  POINT lastPenPoint = {0, 0};
  uint8_t pressedInBand = 1;
  uint8_t dragMayScroll = 0;
  CWidget* hitWidget = nullptr;
  uint8_t flickCountdown = 0;
  RECT contentBand = {0, 0, 0, 0};
  CListLayer* listLayer = nullptr;
  // Times the layer block was read (for diagnostics and tests).
  uint32_t layerBlockReads = 0;

 private:
  int ReadHeader(mFile* stream, bool withName);
};

// Popup kinds of the page "System".
enum PopupKind : int32_t { POPUP_MESSAGE = 0, POPUP_BUSY = 1, POPUP_PROGRESS = 2 };

class CLayoutDocument : public IWidgetDocument {
 public:
  CLayoutDocument();
  ~CLayoutDocument() override;
  CLayoutDocument(const CLayoutDocument&) = delete;
  CLayoutDocument& operator=(const CLayoutDocument&) = delete;

  // 1 when the archive was read; 0 (document left empty, a log line naming offset and
  // rule) when it is damaged.
  int Load(mFile* archive);
  // Re-reads geometry from the archive of another screen size; 0 (nothing changed)
  // when its structure or directory differs.
  int Reload(mFile* archive);
  void Destroy();
  CLayoutPage* FindPage(const char16_t* name);
  ImageEntry* FindImage(const char16_t* name);
  const char16_t* GetText(uint32_t id);
  void Draw(HDC windowDc, HDC memoryDc);
  void UpdateWindowSize();

  // What the widgets ask of their document.
  CWidget* GetPressedWidget() override { return pressedWidget; }
  void SetPressedWidget(CWidget* widget) override { pressedWidget = widget; }
  uint8_t StartAnimation(CWidget* widget, uint8_t frameRate) override;
  void StopAnimation(uint8_t slot, CWidget* widget) override;
  void NotifyPressed(uint8_t layerId, uint8_t widgetId, uint16_t command1, uint16_t command2) override;
  void NotifyReleased(uint8_t layerId, uint8_t widgetId, uint16_t command1, uint16_t command2) override;
  void NotifyClicked(const char16_t* page, uint8_t layerId, uint8_t widgetId, uint16_t command1,
                     uint16_t command2) override;
  void NotifyDragged(uint8_t layerId, uint8_t widgetId, uint16_t command1, uint16_t command2, int32_t left, int32_t top,
                     int32_t right, int32_t bottom) override;
  void NotifyDrawHook(uint8_t layerId, uint8_t widgetId, int32_t left, int32_t top, int32_t right, int32_t bottom,
                      const char16_t* text, uint32_t textColour) override;
  int32_t GetParagraphLineGap() override { return paragraphLineGap; }
  int32_t GetShortTextWidth() override { return shortTextWidth; }

  // Image caches.
  HBITMAP GetBitmap(const char16_t* name, uint64_t offset, uint32_t size) override;
  PixovaHandle GetImage(const char16_t* name, uint64_t offset, uint32_t size, uint8_t update, uint8_t pin) override;
  int GetJpegImage(const char16_t* name, uint64_t offset, uint32_t size, uint8_t** pixels, BITMAPINFOHEADER* header);
  void ReleaseImage(const char16_t* name);
  void ReleaseImages();

  // Control operations for screens (each takes the UI lock).
  int ShowPage(const char16_t* name);
  // Makes `page` (or none) current without loading or unloading; a page that stops
  // being current stops its flick.
  void SetCurrentPage(CLayoutPage* page);
  CLayer* GetLayer(const char16_t* page, uint32_t layer);
  CWidget* GetWidget(const char16_t* page, uint32_t layer, uint32_t widget);
  int ShowLayer(const char16_t* page, uint32_t layer, uint8_t visible);
  int ShowLayerWidgets(const char16_t* page, uint32_t layer, uint8_t visible);
  int SetWidgetVisible(const char16_t* page, uint32_t layer, uint32_t widget, uint8_t visible);
  int SetWidgetsVisible(const char16_t* page, uint32_t layer, uint8_t first, uint8_t last, uint8_t visible);
  int SetWidgetEnabled(const char16_t* page, uint32_t layer, uint32_t widget, uint8_t enabled);
  int SetWidgetSelected(const char16_t* page, uint32_t layer, uint32_t widget, uint8_t selected);
  int SetWidgetState(const char16_t* page, uint32_t layer, uint32_t widget, uint8_t state);
  int SetWidgetText(const char16_t* page, uint32_t layer, uint32_t widget, const char16_t* text);
  int GetWidgetRect(const char16_t* page, uint32_t layer, uint32_t widget, RECT* out);
  RECT* SetWidgetRect(RECT* out, const char16_t* page, uint32_t layer, uint8_t widget, int32_t left, int32_t top,
                      int32_t right, int32_t bottom);
  RECT* MoveWidgetEdge(RECT* out, const char16_t* page, uint32_t layer, uint8_t widget, uint8_t edge, int32_t value);
  int DrawWidget(HDC dc, const char16_t* page, uint32_t layer, uint8_t widget);

  // Touch routing and popups (built with those parts).
  int OnPenDown(int32_t x, int32_t y);
  int OnPenMove(int32_t x, int32_t y);
  int OnPenUp(int32_t x, int32_t y);
  void ShowPopup(int32_t kind, const char16_t* text, int32_t buttonSet, uint32_t timeout);
  void ClosePopup(int32_t layer);
  void SetPopupProgress(int32_t percent);

  // Fields.
  IFrameServices* frame = nullptr;
  CLayoutPage* pages[kMaxPages] = {};
  CLayoutPage* currentPage = nullptr;
  CLayoutPage* popupPage = nullptr;
  int32_t popupState = -1;
  uint32_t pageCount = 0;
  mFile* archive = nullptr;
  BitmapCacheEntry* bitmapCache[kBitmapCacheSlots] = {};
  PixelMapCacheEntry* pixelMapCache[kPixelMapCacheSlots] = {};
  JpegCacheEntry* jpegCache[kJpegCacheSlots] = {};
  ImageEntry* imageDirectory = nullptr;
  uint32_t imageCount = 0;
  TextEntry* textTable = nullptr;
  CWidget* globalWidgets[kMaxGlobalWidgets] = {};
  uint8_t globalWidgetCount = 0;
  CWidget* animations[kAnimationSlots] = {};
  int32_t windowWidth = 0;
  int32_t windowHeight = 0;
  SkinHeader header = {};
  int32_t activeWidth = 0;
  int32_t activeHeight = 0;
  int32_t paragraphLineGap = 5;
  int32_t shortTextWidth = 200;
  int32_t textCount = 0;
  WidgetEventCallback onWidgetPressed = nullptr;
  WidgetEventCallback onWidgetClicked = nullptr;
  WidgetEventCallback onWidgetReleased = nullptr;
  WidgetDraggedCallback onWidgetDragged = nullptr;
  WidgetDrawnCallback onWidgetDrawn = nullptr;
  PartialBlitCallback onPartialBlit = nullptr;
  // The widget holding the current press (SetVisible(0) releases it).
  CWidget* pressedWidget = nullptr;
  // Archive reads of image bytes (cache misses), for diagnostics and tests.
  uint32_t imageReads = 0;

  // Bounds-checked archive access used by the loaders.
  uint32_t ArchiveSize() const;
  bool ReadExact(void* buffer, uint32_t count);  // false past the end
  // Reads `count` bytes at absolute `offset + base`, checked in 64 bits against the file.
  uint8_t* ReadImageBytes(uint64_t offset, uint32_t size);
  // Absolute offsets of a directory entry's and of an image widget's bytes (64 bits).
  uint64_t DirectoryImageOffset(const ImageEntry* entry) const override {
    return static_cast<uint64_t>(entry->offset) + header.directoryImageBase;
  }
  uint64_t WidgetImageOffset(uint32_t offset) const override {
    return static_cast<uint64_t>(offset) + header.widgetImageBase;
  }
  // The current page's name, "" without one.
  const char16_t* CurrentPageName() const;

 private:
  void ResetHeader();
  int LoadDirectory();
  int LoadGlobals();
  int LoadTexts();
  void FreeTexts();
};

// The construction table of the loaders: widget and layer type -> class. Null (the
// record is refused like an unknown type) for types without a class.
CWidget* CreateWidgetOfType(uint8_t type, const SkinHeader& header, bool layerWidget);
CLayer* CreateLayerOfType(uint8_t type);

void AnimationTimerProc(HWND window, UINT message, UINT_PTR timerId, DWORD time);
void SetPixovaInterface(PixovaModule* module);
void SetDisplayHandle(HDC dc);

extern CLayoutDocument g_LayoutDocument;
extern CLayoutDocument* g_pLayoutDocument;
extern HDC g_DisplayHandle;
