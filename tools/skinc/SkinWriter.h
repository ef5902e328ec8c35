// skinwriter: builds skin archives (the ".skn" files the layout document reads) from a
// description held in plain structs. Tests build their fixtures with it; the CLI skinc
// fills the same structs from JSON. Every field defaults to what the runtime's
// constructors give, so a description names only what differs.
//
// File layout written: header (88), page headers (66 each), image directory, global
// widget list, text table, the layer blocks in page order, then the directory image
// area (header@32 is its base) and the widget image area (header@16 is its base; it
// starts with a 4-byte marker so that no offset means the same in both areas).
// Raw patches apply last, then the truncation.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace skinw {

// ---- pictures
// A picture: width x height colours 0xAARRGGBB, rows from the top. Alpha below 128
// counts as transparent where the format has no alpha (BMP: the key colour).
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;
};

// A mark drawn over a fill: a polyline through its points (picture pixels, from the
// top-left corner) with round ends and joins, `width` pixels thick; a single point
// makes a dot of that diameter. Edges are antialiased.
struct Stroke {
  std::vector<std::pair<double, double>> points;
  double width = 1.0;
  uint32_t colour = 0xFFFFFFFF;  // 0xAARRGGBB
};

// A described fill: a rectangle or the ellipse inscribed in it, in one colour, with
// an optional one-pixel border; outside an ellipse the picture is transparent. The
// strokes (an icon on a button) are drawn over it, inside its shape.
struct Fill {
  int width = 0;
  int height = 0;
  uint32_t colour = 0xFF000000;    // 0xAARRGGBB
  std::optional<uint32_t> border;  // 0xAARRGGBB
  bool ellipse = false;
  std::vector<Stroke> strokes;
};
Picture MakeFill(const Fill& fill);
// Frames side by side (every frame as high as the first; shorter ones are padded
// with transparency). An empty list gives an empty picture.
Picture SideBySide(const std::vector<Picture>& frames);
// PNG through libpng; false with a message in *error.
bool ReadPng(const std::string& path, Picture* out, std::string* error);

// Key colour of transparent BMP pixels: R 0x99, G 0, B 0xFF.
constexpr uint32_t kKeyColourArgb = 0xFF9900FF;
// Windows bitmap, 24 bits, bottom-up, biSizeImage = stride x height; pixels with
// alpha below 128 become the key colour.
std::string EncodeBmp24(const Picture& p);
// TGA type 2, 32 bits, id length 0, descriptor 0x08 (bottom-left origin, 8 alpha bits).
std::string EncodeTga32(const Picture& p);
// Baseline JPEG (quality 90), alpha ignored.
std::string EncodeJpeg(const Picture& p, int quality = 90);

// "#RRGGBB" -> 0x00BBGGRR (the skin's colour order, red in the low byte).
bool ParseColour(const std::string& text, uint32_t* out);
constexpr uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) {
  return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16);
}

// ---- widget records
enum WidgetType : uint8_t { kImage = 0, kBox = 1, kPath = 3, kLine = 4, kListRow = 5 };

// WidgetFont: written only when size is not 0 (33 bytes).
struct Font {
  uint8_t size = 0;
  uint8_t bold = 1;
  uint8_t edgeWeight = 0;
  uint32_t textColour = 0x000000;
  uint32_t edgeColour = 0xFFFFFF;
  uint32_t pressedTextColour = 0xFFFFFF;
  uint32_t pressedEdgeColour = 0xFFFFFF;
  uint8_t textEffect = 0;
  uint8_t paragraph = 0;
  uint8_t abbreviate = 0;
  uint16_t marginLeft = 0, marginTop = 0, marginRight = 0, marginBottom = 0;
  uint8_t hAlign = 1;
  uint8_t vAlign = 0x10;
  uint16_t wrap = 0;
};

struct Point {
  int32_t x = 0;
  int32_t y = 0;
};

// The box style block (box part and path record): frame, fill, gradient, rectangle.
struct BoxStyle {
  uint8_t frameWidth = 1;
  uint32_t frameColour = 0x00C800;
  uint8_t hasFill = 0;
  uint32_t fillColour = 0x00C800;
  uint32_t pressedColour = 0x009696;
  uint32_t disabledColour = 0xE4E4E4;
  uint8_t hasGradient = 0;
  uint32_t gradientColour1 = 0, pressedGradientColour1 = 0;
  uint8_t gradientStart = 0;
  uint32_t gradientColour2 = 0, pressedGradientColour2 = 0;
  uint8_t gradientEnd = 0;
  uint16_t left = 0, top = 0, right = 0, bottom = 0;
};

// One widget of any type. The type code picks the record written; fields of other
// types are ignored. A type code outside 0, 1, 3, 4, 5 writes the type byte alone
// (as do all but 1, 3, 4, 5 in the global widget list).
struct Widget {
  uint8_t type = kBox;
  // common record
  uint8_t id = 0;
  uint8_t parentId = 0xFF;
  std::u16string text;  // at most 255 units
  Font font;
  uint8_t transparency = 1;
  uint8_t alpha = 100;
  uint16_t command[2] = {0xFFFF, 0xFFFF};
  uint8_t kind = 1;
  uint16_t links[16] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                        0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  uint8_t animationRate = 0;
  uint8_t movable = 1;
  uint8_t fixed = 0;
  uint8_t edgeAnchor = 0xFF;
  uint8_t touchable = 1;
  uint8_t tagByte = 0;
  // line part (line and path): line width, line colour, points (up to 255 written)
  uint8_t lineWidth = 1;
  uint32_t lineColour = 0x00C800;
  std::vector<Point> points;
  // box part (box, list row): ellipse, rounded with radii, anchor, style block
  uint8_t ellipse = 0;
  uint8_t rounded = 0;
  int32_t cornerRadii[4] = {0, 0, 0, 0};
  uint16_t anchorX = 0, anchorY = 0;
  BoxStyle style;  // box, list row and path
  // image part: the rectangle is style.left/top/right/bottom
  uint16_t frameWidth = 0, frameHeight = 0;
  uint8_t frameCount = 1;
  uint8_t stateFrames[4] = {0, 0xFF, 0xFF, 0xFF};
  std::u16string imageName;  // at most 255 units
  // The picture's encoded bytes; when not empty they are placed in the widget image
  // area and archiveOffset/archiveSize are filled in. Otherwise the two are written
  // as given.
  std::string imageBytes;
  uint32_t archiveOffset = 0, archiveSize = 0;
  uint8_t isTga = 0;
  uint8_t noMirror = 1;
};
// Widgets with the runtime constructors' defaults of each type.
Widget LineWidget();     // type 4, kind 0, line colour 0 (black), width 1
Widget BoxWidget();      // type 1, kind 1, frame 0x00C800 width 1
Widget PathWidget();     // type 3, kind 1, box defaults
Widget ImageWidget();    // type 0, kind 1, state frames 0, FF, FF, FF, no mirror
Widget ListRowWidget();  // type 5, kind 9, box defaults

struct Layer {
  uint8_t id = 0;
  uint8_t type = 0;  // 0 plain, 1 list
  uint8_t flagA = 0;
  uint8_t inactive = 0;
  std::vector<Widget> widgets;
};

struct Page {
  std::u16string name;  // at most 19 units
  uint8_t backgroundFlag = 0;
  uint32_t backgroundColour = 0xFFFFFF;
  // Content band; unset = the whole page (0, 0, page width, design height).
  std::optional<uint16_t> bandLeft, bandTop, bandRight, bandBottom;
  std::vector<Layer> layers;
};

enum ImageFormat : uint8_t { kBmp = 0, kTga = 1, kJpeg = 2 };
struct DirectoryImage {
  std::u16string name;  // at most 255 units; empty = unnamed
  uint8_t format = kBmp;
  uint8_t frameCount = 1;
  std::string bytes;  // encoded picture
};

struct Text {
  uint16_t id = 0;
  std::u16string text;  // at most 255 units
};

// A raw patch: bytes written at an absolute offset after everything is laid out
// (the file grows when a patch reaches past its end).
struct Patch {
  uint64_t offset = 0;
  std::string bytes;
};

struct Skin {
  uint32_t formatWord = 5;
  uint16_t width = 800;
  uint16_t designHeight = 480;
  uint8_t rowTextSizes[3] = {12, 12, 12};
  uint8_t byte75 = 12;
  std::vector<Page> pages;             // at most 255
  std::vector<DirectoryImage> images;  // sorted by name when written (unnamed first)
  std::vector<Widget> globals;
  bool hasTextTable = true;  // false: text table offset 0 (texts are not written)
  std::vector<Text> texts;   // sorted by id when written; ids must be unique
  std::vector<Patch> patches;
  std::optional<uint64_t> truncate;  // cut the file to this length last
};

// Where things landed in the file (absolute offsets), for tests and raw patches.
// Anchor names: "header", "pages", "page[i]", "directory", "image[i]" (directory entry
// i in file order), "imagedata[i]", "globals", "global[i]", "texts", "text[i]",
// "layers[p]" (layer block of page p), "page[p].layer[l]",
// "page[p].layer[l].widget[w]" (at the type byte), "page[p].layer[l].widget[w].imagedata",
// "global[i].imagedata", "dirarea", "widgetarea", "end".
struct Layout {
  std::map<std::string, uint64_t> anchors;
  // Directory order: index in Skin::images of directory entry i.
  std::vector<size_t> directoryOrder;
  uint64_t At(const std::string& name) const;  // 0 when missing
};

// Builds the archive bytes. False with a message naming the offending field path
// (as in skinc's JSON: "pages[0].name", "texts[3].text", ...) in *error.
bool Build(const Skin& skin, std::string* out, std::string* error, Layout* layout = nullptr);

// Byte sizes of the records as the runtime's Save returns them (type byte included).
size_t CommonRecordSize(const Widget& w);
size_t RecordSize(const Widget& w);
// The bytes of one widget record, type byte first; an image widget's offset and size
// are written as archiveOffset/archiveSize (Build fills them in for imageBytes).
std::string WidgetRecord(const Widget& w);
// The bytes of one layer record (id, type, count, flag A, inactive, 8 reserved, widgets).
std::string LayerRecord(const Layer& layer);

bool WriteFile(const std::string& path, const std::string& bytes);

// Little-endian helpers for patches.
std::string U8(uint8_t v);
std::string U16(uint16_t v);
std::string U32(uint32_t v);

}  // namespace skinw
