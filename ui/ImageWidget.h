// The image widget (widget type 0): one picture of the skin archive, a state strip
// or an animation strip, drawn through GDI (BMP) or by the graphics module (TGA).
#pragma once
#include <cstdint>

#include "ui/Widget.h"

class CImageWidget : public CBoxWidget {
 public:
  CImageWidget();
  ~CImageWidget() override;  // 0

  // Only checks that "<folder>\<name>.bmp" (".tga") exists; the archive picture is
  // then forgotten (offset and size 0). Nothing in the program calls it.
  void LoadFiles(const char16_t* folder) override;                          // 1
  void Draw(HDC dc, HDC memoryDc, uint8_t direct, uint8_t flush) override;  // 2
  // Slots 8 to 11 (hit test, pen down, move, up) are the box family's.
  void Mirror(int32_t width) override;                               // 16
  const char16_t* GetImageName() override { return fileName; }       // 37
  void ExportProperties(uint8_t* record) override;                   // 42
  void CopyFrom(CWidget* other) override;                            // 45
  void CopyAppearanceFrom(CWidget* other) override;                  // 46
  void SetSelected(uint8_t flag) override;                           // 54
  const char16_t* GetStripImageName() override { return fileName; }  // 75
  // The base's user byte again (the box leaves this slot empty).
  void SetUserByte(uint32_t value) override { userByte = static_cast<uint8_t>(value); }  // 87
  void Rescale(double sx, double sy, int32_t oldWidth, int32_t oldHeight, int32_t newWidth, int32_t newHeight,
               uint8_t keepSize) override;  // 107
  uint32_t Save(mFile* stream) override;    // 122
  void Load(mFile* stream) override;        // 123
  void Reload(mFile* stream) override;      // 124

  virtual void DrawImageBitmap(HDC dc, HDC memoryDc, uint8_t direct);    // 187
  virtual void DrawImagePixelMap(HDC dc, HDC memoryDc, uint8_t direct);  // 188
  virtual void SetFrameCount(uint8_t count);                             // 189
  virtual uint16_t GetFrameWidth() { return frameWidth; }                // 190
  virtual void AdvanceFrame(uint8_t n);                                  // 191
  virtual void SetStateFrame(int index, uint8_t frame);                  // 192
  // The archive picture's bitmap from the document's cache, else ImageBitmap.
  virtual HBITMAP GetPictureBitmap();                                           // 193
  virtual void SetTypeByExtension(const char16_t* extension);                   // 194
  virtual uint8_t GetIsTga() { return isTga; }                                  // 195
  virtual int ReleaseImage();                                                   // 196
  virtual int SetImageType(const char16_t* extension);                          // 197
  virtual void SetFileNameFromPath(const char16_t* path);                       // 198
  virtual void SetNoMirror(uint8_t flag) { noMirror = flag; }                   // 199
  virtual int8_t GetNoMirror() { return static_cast<int8_t>(noMirror); }        // 200
  virtual int8_t GetImageOption() { return static_cast<int8_t>(imageOption); }  // 201
  virtual int8_t GetMirrored() { return static_cast<int8_t>(mirrored); }        // 202
  virtual uint16_t GetFrameHeight() { return frameHeight; }                     // 203
  virtual uint16_t GetFrameWidth2() { return frameWidth; }                      // 204 (same as 190)
  virtual HBITMAP GetImageBitmap() { return imageBitmap; }                      // 205
  virtual PixovaHandle GetPixelMap() { return pixelMap; }                       // 206
  virtual uint8_t GetFrameCount() { return frameCount; }                        // 207

  // Helpers (not slots).
  // Takes over a bitmap (or pixel map) that the widget then owns and draws while it
  // has no archive picture; copies of the widget only borrow it.
  void SetImageBitmap(HBITMAP bitmap);
  void SetPixelMap(PixovaHandle handle);
  // The frame shown now: state + the state-frame offset, modulo 256.
  uint8_t CurrentFrame();

  uint32_t archiveOffset = 0;
  uint32_t archiveSize = 0;
  uint8_t isTga = 0;
  uint8_t noMirror = 1;
  char16_t* fileName = nullptr;
  HBITMAP imageBitmap = nullptr;
  HBITMAP mirrorBitmap = nullptr;
  PixovaHandle pixelMap = kPixovaNoObject;
  uint16_t frameWidth = 0;
  uint16_t frameHeight = 0;
  uint8_t frameCount = 1;
  uint8_t mirrored = 0;
  uint8_t imageOption = 0;
  // ImageBitmap / PixelMap were handed to this widget (not borrowed by a copy).
  uint8_t ownsImage = 0;
  // The frame and source bitmap the mirrored copy was made from (remade when either changes).
  int32_t mirrorFrame = -1;
  HBITMAP mirrorSource = nullptr;

 private:
  void ReadImagePart(mFile* stream, bool reload);
  void CopyImageFields(CImageWidget* other);
  void FreeMirror();
};
