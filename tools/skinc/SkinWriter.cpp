// skinwriter: the skin archive writer (see SkinWriter.h).
#include "tools/skinc/SkinWriter.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>

#include "tools/imgwriters/ImgWriters.h"

namespace skinw {

namespace {

// n little-endian bytes of v; bytes beyond the eighth are 0 (reserved runs).
void Put(std::string& s, uint64_t v, int n) {
  // A shift of 64 or more is undefined for a 64-bit value, hence the test on i. Bits of v above n
  // bytes are dropped silently, so callers check ranges first: Put(s, 0x1234, 2) appends 34 12.
  for (int i = 0; i < n; ++i) s.push_back(i < 8 ? static_cast<char>((v >> (8 * i)) & 0xFF) : '\0');
}
// Writes bare UTF-16LE units with neither length nor terminator, so the caller writes a count
// before it or pads the text to a fixed size.
void PutSpan(std::string& s, const std::u16string& t) {
  for (char16_t c : t) Put(s, c, 2);
}

// Used for the JSON paths in error messages as well as for anchor names: Index("pages", 2) gives
// "pages[2]".
std::string Index(const std::string& base, size_t i) { return base + "[" + std::to_string(i) + "]"; }

}  // namespace

std::string U8(uint8_t v) { return std::string(1, static_cast<char>(v)); }
std::string U16(uint16_t v) {
  std::string s;
  Put(s, v, 2);
  return s;
}
std::string U32(uint32_t v) {
  std::string s;
  Put(s, v, 4);
  return s;
}

uint64_t Layout::At(const std::string& name) const {
  // An unknown name gives 0, which is also the offset of "header"; a caller that has to tell the
  // two apart must look in anchors itself.
  auto it = anchors.find(name);
  return it == anchors.end() ? 0 : it->second;
}

// ---- pictures

namespace {

// Distance from (px, py) to the segment a-b.
double SegmentDistance(double px, double py, std::pair<double, double> a, std::pair<double, double> b) {
  const double dx = b.first - a.first, dy = b.second - a.second;
  const double len2 = dx * dx + dy * dy;
  // t is the position of the point's projection along a-b; clamping makes points past an end
  // measure to that end. With a = (0, 0), b = (10, 0) and the point (13, 4), t is 1.3, becomes 1,
  // and the distance is 5. When a equals b, t stays 0 and the distance is to that one point.
  double t = len2 > 0 ? ((px - a.first) * dx + (py - a.second) * dy) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  const double ex = a.first + t * dx - px, ey = a.second + t * dy - py;
  return std::sqrt(ex * ex + ey * ey);
}

// Blends the stroke over the picture's opaque pixels, 4 x 4 samples a pixel; pixels
// the fill left transparent stay so, which keeps the mark inside the button's shape.
void DrawStroke(const Stroke& s, Picture* p) {
  if (s.points.empty() || s.width <= 0) return;
  const double r = s.width / 2;
  const uint32_t a = s.colour >> 24;
  for (int y = 0; y < p->height; ++y) {
    for (int x = 0; x < p->width; ++x) {
      uint32_t& px = p->argb[size_t(y) * p->width + x];
      // The fill leaves alpha 0 outside the shape; 128 is also the threshold at which EncodeBmp24
      // turns a pixel into the key colour.
      if ((px >> 24) < 128) continue;
      int covered = 0;
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
          // Samples sit at the centres of a 4 x 4 grid, at 1/8, 3/8, 5/8 and 7/8 of the pixel.
          const double qx = x + (sx + 0.5) / 4, qy = y + (sy + 0.5) / 4;
          bool in = false;
          // The last point is paired with itself, so a stroke of a single point draws a round dot.
          // The loop stops at the first hit, so a sample near two segments counts once and joints
          // don't get darker.
          for (size_t i = 0; i < s.points.size() && !in; ++i)
            in = SegmentDistance(qx, qy, s.points[i], s.points[i + 1 < s.points.size() ? i + 1 : i]) <= r;
          covered += in ? 1 : 0;
        }
      }
      if (covered == 0) continue;
      // Stroke alpha scaled by coverage: alpha 255 with 8 of 16 samples covered gives k = 127, and
      // white over black then mixes to 127.
      const uint32_t k = a * covered / 16;  // 0..255
      auto mix = [k](uint32_t under, uint32_t over) { return (over * k + under * (255 - k)) / 255; };
      // The alpha underneath is kept; only the three colour channels are mixed.
      uint32_t out = px & 0xFF000000;
      for (int shift = 0; shift < 24; shift += 8) out |= mix((px >> shift) & 0xFF, (s.colour >> shift) & 0xFF) << shift;
      px = out;
    }
  }
}

}  // namespace

Picture MakeFill(const Fill& f) {
  Picture p;
  // Negative sizes become 0 and give an empty picture; the loops then don't run, so the divisions
  // by cx and cy are never reached with 0.
  p.width = std::max(f.width, 0);
  p.height = std::max(f.height, 0);
  p.argb.assign(size_t(p.width) * p.height, 0);
  const double cx = p.width / 2.0, cy = p.height / 2.0;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      bool inside = true, edge = x == 0 || y == 0 || x == p.width - 1 || y == p.height - 1;
      if (f.ellipse) {
        const double dx = (x + 0.5 - cx) / cx, dy = (y + 0.5 - cy) / cy;
        const double d = dx * dx + dy * dy;
        inside = d <= 1.0;
        // A one-pixel ring along the inside of the ellipse.
        const double ix = (x + 0.5 - cx) / std::max(cx - 1.0, 0.5), iy = (y + 0.5 - cy) / std::max(cy - 1.0, 0.5);
        // Tests against an ellipse one pixel smaller in each radius. In a 10 x 10 picture, pixel
        // (0, 5) has ix = -4.5 / 4 and is edge, while (1, 5) has ix = -3.5 / 4 and is not. The
        // lower limit of 0.5 keeps the divisor positive for pictures one or two pixels wide or
        // high.
        edge = ix * ix + iy * iy > 1.0;
      }
      if (!inside) continue;
      p.argb[size_t(y) * p.width + x] = (edge && f.border) ? *f.border : f.colour;
    }
  }
  // Strokes come last and in list order, so they cover the border too and a later stroke blends
  // over an earlier one.
  for (const Stroke& s : f.strokes) DrawStroke(s, &p);
  return p;
}

Picture SideBySide(const std::vector<Picture>& frames) {
  Picture out;
  if (frames.empty()) return out;
  // The first frame sets the height: taller frames lose their bottom rows, shorter ones leave
  // transparent rows below. Frames of 20 x 10 and 30 x 8 give 50 x 10, with the second starting at
  // x = 20 and its last two rows 0.
  out.height = frames[0].height;
  for (const auto& f : frames) out.width += f.width;
  out.argb.assign(size_t(out.width) * out.height, 0);
  int x0 = 0;
  for (const auto& f : frames) {
    for (int y = 0; y < std::min(f.height, out.height); ++y)
      for (int x = 0; x < f.width; ++x) out.argb[size_t(y) * out.width + x0 + x] = f.argb[size_t(y) * f.width + x];
    x0 += f.width;
  }
  return out;
}

bool ReadPng(const std::string& path, Picture* out, std::string* error) {
  png_image image;
  // libpng's simplified API needs a zeroed structure with the version set before the first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    *error = "cannot read PNG " + path + ": " + image.message;
    return false;
  }
  // Set between the begin and finish calls, this makes libpng convert whatever the file holds to
  // 8-bit BGRA.
  image.format = PNG_FORMAT_BGRA;  // bytes B, G, R, A = 0xAARRGGBB little-endian
  // The limit also bounds the buffer below to 8192 * 8192 * 4 bytes, 256 MiB. Leaving between
  // begin and finish requires png_image_free to release the read state; a successful finish
  // releases it itself.
  if (image.width == 0 || image.height == 0 || image.width > 8192 || image.height > 8192) {
    png_image_free(&image);
    *error = "PNG " + path + " is empty or larger than 8192 x 8192";
    return false;
  }
  std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
  // No background colour is needed because the format keeps alpha, and a row stride of 0 means
  // tightly packed rows, which the 4 * i indexing below relies on.
  if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) {
    *error = "cannot decode PNG " + path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  out->width = static_cast<int>(image.width);
  out->height = static_cast<int>(image.height);
  out->argb.resize(size_t(out->width) * out->height);
  // Building each value by shifts gives 0xAARRGGBB whatever the byte order of the host. *out is
  // first touched after decoding succeeded, so a failed read leaves it as it was.
  for (size_t i = 0; i < out->argb.size(); ++i)
    out->argb[i] = uint32_t(bytes[4 * i]) | (uint32_t(bytes[4 * i + 1]) << 8) | (uint32_t(bytes[4 * i + 2]) << 16) |
                   (uint32_t(bytes[4 * i + 3]) << 24);
  return true;
}

std::string EncodeBmp24(const Picture& p) {
  // BMP rows are padded to a multiple of 4 bytes: a width of 5 has 15 bytes of pixels and a stride
  // of 16.
  const uint32_t stride = (uint32_t(p.width) * 3 + 3) & ~3u;
  const uint32_t imageSize = stride * uint32_t(p.height);
  std::string s;
  s += "BM";
  // 54 is the 14-byte file header plus the 40-byte info header; the same sum is the offset of the
  // pixels two fields on.
  Put(s, 54 + imageSize, 4);
  Put(s, 0, 4);
  Put(s, 54, 4);
  Put(s, 40, 4);
  Put(s, uint32_t(p.width), 4);
  Put(s, uint32_t(p.height), 4);  // positive: bottom-up
  Put(s, 1, 2);
  Put(s, 24, 2);
  Put(s, 0, 4);  // BI_RGB
  Put(s, imageSize, 4);
  Put(s, 0, 16);  // resolutions, colours used, important colours
  for (int row = p.height - 1; row >= 0; --row) {
    for (int x = 0; x < p.width; ++x) {
      uint32_t c = p.argb[size_t(row) * p.width + x];
      // 24-bit pixels have no alpha, so transparency is carried by the key colour. Pixels with
      // alpha 128 or more keep their colour and become fully opaque.
      if ((c >> 24) < 128) c = kKeyColourArgb;
      Put(s, c & 0xFF, 1);
      Put(s, (c >> 8) & 0xFF, 1);
      Put(s, (c >> 16) & 0xFF, 1);
    }
    Put(s, 0, stride - uint32_t(p.width) * 3);
  }
  return s;
}

std::string EncodeTga32(const Picture& p) {
  // Alpha goes through in full here, unlike in the BMP and JPEG encoders.
  imgw::TgaOptions o;
  o.type = 2;
  o.depth = 32;
  o.order = 0;
  o.alphaBits = 8;
  return imgw::WriteTga(o, p.width, p.height, p.argb);
}

std::string EncodeJpeg(const Picture& p, int quality) {
  imgw::JpegOptions o;
  o.components = 3;
  o.quality = quality;
  std::vector<uint8_t> samples;
  samples.reserve(p.argb.size() * 3);
  // The JPEG writer gets samples in R, G, B order. Alpha is dropped without a key colour, so
  // pixels that MakeFill left at 0 come out black.
  for (uint32_t c : p.argb) {
    samples.push_back((c >> 16) & 0xFF);
    samples.push_back((c >> 8) & 0xFF);
    samples.push_back(c & 0xFF);
  }
  return imgw::WriteJpeg(o, p.width, p.height, samples);
}

bool ParseColour(const std::string& text, uint32_t* out) {
  // Accepts exactly '#' and six hex digits in either case; *out is written only on success.
  if (text.size() != 7 || text[0] != '#') return false;
  uint32_t rgb = 0;
  for (size_t i = 1; i < 7; ++i) {
    const char c = text[i];
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else return false;
    // Each digit moves the earlier ones up by four bits, so "#1a2B3c" ends as 0x1A2B3C.
    rgb = (rgb << 4) | uint32_t(v);
  }
  *out = Rgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
  return true;
}

// ---- widgets

Widget LineWidget() {
  // Like the makers below, this sets only what distinguishes the type; other fields keep the
  // defaults of Widget.
  Widget w;
  w.type = kLine;
  w.kind = 0;
  w.lineColour = 0x000000;
  w.lineWidth = 1;
  return w;
}
Widget BoxWidget() {
  Widget w;
  w.type = kBox;
  return w;
}
Widget PathWidget() {
  Widget w;
  w.type = kPath;
  return w;
}
Widget ImageWidget() {
  Widget w;
  w.type = kImage;
  return w;
}
Widget ListRowWidget() {
  Widget w;
  w.type = kListRow;
  w.kind = 9;
  return w;
}

namespace {

// Types outside this list are stored as a lone type byte, with no common part after it. A new type
// with a record must be added here and in the switch of WidgetRecord, and in Build's test for
// globals if it may be one.
bool HasRecord(uint8_t type) {
  return type == kImage || type == kBox || type == kPath || type == kLine || type == kListRow;
}

void PutCommon(std::string& s, const Widget& w) {
  Put(s, w.type, 1);
  Put(s, w.id, 1);
  Put(s, w.parentId, 1);
  // Count and text are cut to the same 255 units, so they agree even when WidgetRecord is called
  // directly; Build refuses longer texts beforehand.
  Put(s, std::min<size_t>(w.text.size(), 255), 1);
  PutSpan(s, w.text.substr(0, 255));
  const Font& f = w.font;
  Put(s, f.size, 1);
  // A font size of 0 stands for "no font" and leaves out the 33 bytes of this block.
  // CommonRecordSize counts on that length.
  if (f.size != 0) {
    Put(s, f.bold, 1);
    Put(s, f.edgeWeight, 1);
    Put(s, f.textColour, 4);
    Put(s, f.edgeColour, 4);
    Put(s, f.pressedTextColour, 4);
    Put(s, f.pressedEdgeColour, 4);
    Put(s, f.textEffect, 1);
    Put(s, f.paragraph, 1);
    Put(s, f.abbreviate, 1);
    Put(s, f.marginLeft, 2);
    Put(s, f.marginTop, 2);
    Put(s, f.marginRight, 2);
    Put(s, f.marginBottom, 2);
    Put(s, f.hAlign, 1);
    Put(s, f.vAlign, 1);
    Put(s, f.wrap, 2);
  }
  Put(s, w.transparency, 1);
  Put(s, w.alpha, 1);
  Put(s, w.command[0], 2);
  Put(s, w.command[1], 2);
  Put(s, w.kind, 1);
  for (uint16_t l : w.links) Put(s, l, 2);
  Put(s, w.animationRate, 1);
  Put(s, w.movable, 1);
  Put(s, w.fixed, 1);
  Put(s, w.edgeAnchor, 1);
  Put(s, w.touchable, 1);
  Put(s, w.tagByte, 1);
  Put(s, 0, 4);
}

void PutLinePart(std::string& s, const Widget& w) {
  Put(s, w.lineWidth, 1);
  Put(s, w.lineColour, 4);
  // Capped so that the count byte matches the points that follow.
  const size_t n = std::min<size_t>(w.points.size(), 255);
  Put(s, n, 1);
  for (size_t i = 0; i < n; ++i) {
    Put(s, uint32_t(w.points[i].x), 4);
    Put(s, uint32_t(w.points[i].y), 4);
  }
  Put(s, 0, 4);
}

void PutStyle(std::string& s, const BoxStyle& b) {
  Put(s, b.frameWidth, 1);
  Put(s, b.frameColour, 4);
  // The two flags decide whether their blocks exist: a style takes 15 bytes, plus 12 with a fill
  // and 18 with a gradient. A reader has to take the flags in this order to find the four sides
  // after them.
  Put(s, b.hasFill, 1);
  if (b.hasFill) {
    Put(s, b.fillColour, 4);
    Put(s, b.pressedColour, 4);
    Put(s, b.disabledColour, 4);
  }
  Put(s, b.hasGradient, 1);
  if (b.hasGradient) {
    Put(s, b.gradientColour1, 4);
    Put(s, b.pressedGradientColour1, 4);
    Put(s, b.gradientStart, 1);
    Put(s, b.gradientColour2, 4);
    Put(s, b.pressedGradientColour2, 4);
    Put(s, b.gradientEnd, 1);
  }
  Put(s, b.left, 2);
  Put(s, b.top, 2);
  Put(s, b.right, 2);
  Put(s, b.bottom, 2);
}

void PutBoxPart(std::string& s, const Widget& w) {
  Put(s, w.ellipse, 1);
  Put(s, w.rounded, 1);
  // The radii are present only when the rounded byte before them is nonzero. The cast keeps the
  // two's complement bits, so -1 is stored as FF FF FF FF.
  if (w.rounded)
    for (int32_t r : w.cornerRadii) Put(s, uint32_t(r), 4);
  Put(s, w.anchorX, 2);
  Put(s, w.anchorY, 2);
  PutStyle(s, w.style);
  Put(s, 0, 4);
}

void PutImagePart(std::string& s, const Widget& w) {
  // Images store only the four sides of the style, not its frame, fill or gradient.
  Put(s, w.style.left, 2);
  Put(s, w.style.top, 2);
  Put(s, w.style.right, 2);
  Put(s, w.style.bottom, 2);
  Put(s, w.anchorX, 2);
  Put(s, w.anchorY, 2);
  Put(s, w.frameWidth, 2);
  Put(s, w.frameHeight, 2);
  Put(s, w.frameCount, 1);
  for (uint8_t f : w.stateFrames) Put(s, f, 1);
  Put(s, std::min<size_t>(w.imageName.size(), 255), 1);
  PutSpan(s, w.imageName.substr(0, 255));
  // Written as the widget holds them. Build sets both through its place step when the widget
  // brings image bytes; a direct call to WidgetRecord stores whatever was there.
  Put(s, w.archiveOffset, 4);
  Put(s, w.archiveSize, 4);
  Put(s, w.isTga, 1);
  Put(s, w.noMirror, 1);
  Put(s, 0, 4);
}

}  // namespace

std::string WidgetRecord(const Widget& w) {
  std::string s;
  if (!HasRecord(w.type)) {
    Put(s, w.type, 1);
    return s;
  }
  PutCommon(s, w);
  switch (w.type) {
    case kLine: PutLinePart(s, w); break;
    case kBox:
    case kListRow: PutBoxPart(s, w); break;
    // A path is a line part followed by a style. PutStyle writes no closing zeros of its own, so
    // they are added here, whereas the line, box and image parts end with theirs.
    case kPath:
      PutLinePart(s, w);
      PutStyle(s, w.style);
      Put(s, 0, 4);
      break;
    case kImage: PutImagePart(s, w); break;
  }
  return s;
}

// Must follow PutCommon: 54 bytes without a font, 33 more with one, and two for each text unit. A
// 10-unit text with a font gives 107. It applies only to types that have a record.
size_t CommonRecordSize(const Widget& w) { return 2 * std::min<size_t>(w.text.size(), 255) + (w.font.size ? 87 : 54); }
size_t RecordSize(const Widget& w) { return WidgetRecord(w).size(); }

std::string LayerRecord(const Layer& layer) {
  std::string s;
  // Build writes this 13-byte layer header itself, because it must record anchors and place images
  // between widgets; a change to the format belongs in both places.
  Put(s, layer.id, 1);
  Put(s, layer.type, 1);
  Put(s, std::min<size_t>(layer.widgets.size(), 255), 1);
  Put(s, layer.flagA, 1);
  Put(s, layer.inactive, 1);
  Put(s, 0, 8);
  for (const auto& w : layer.widgets) s += WidgetRecord(w);
  return s;
}

// ---- the archive

namespace {

bool CheckWidget(const Widget& w, const std::string& path, bool global, std::string* error) {
  // A global of another type, an image for instance, is stored as its type byte alone, so the
  // lengths of its fields don't matter.
  if (!global || w.type == kBox || w.type == kPath || w.type == kLine || w.type == kListRow) {
    if (w.text.size() > 255) {
      *error = path + ".text: longer than 255 UTF-16 units";
      return false;
    }
    if (w.imageName.size() > 255) {
      *error = path + ".name: longer than 255 UTF-16 units";
      return false;
    }
    if (w.points.size() > 255) {
      *error = path + ".points: more than 255 points do not fit the count byte";
      return false;
    }
  }
  return true;
}

}  // namespace

bool Build(const Skin& skin, std::string* out, std::string* error, Layout* layoutOut) {
  // Filled locally and moved out at the very end, as is the archive, so a failed build leaves *out
  // and *layoutOut untouched.
  Layout layout;
  std::string dummy;
  // Lets the checks below write *error without testing for null.
  if (!error) error = &dummy;
  // This and the checks that follow run before any byte is written, because Put would silently cut
  // a count that doesn't fit its field.
  if (skin.pages.size() > 255) {
    *error = "pages: more than 255 pages";
    return false;
  }
  for (size_t p = 0; p < skin.pages.size(); ++p) {
    const Page& page = skin.pages[p];
    const std::string pp = Index("pages", p);
    // The field holds 20 units and the last one stays zero.
    if (page.name.size() > 19) {
      *error = pp + ".name: longer than 19 UTF-16 units";
      return false;
    }
    if (page.layers.size() > 255) {
      *error = pp + ".layers: more than 255 layers";
      return false;
    }
    for (size_t l = 0; l < page.layers.size(); ++l) {
      const std::string lp = pp + Index(".layers", l);
      if (page.layers[l].widgets.size() > 255) {
        *error = lp + ".widgets: more than 255 widgets";
        return false;
      }
      for (size_t w = 0; w < page.layers[l].widgets.size(); ++w)
        if (!CheckWidget(page.layers[l].widgets[w], lp + Index(".widgets", w), false, error)) return false;
    }
  }
  for (size_t g = 0; g < skin.globals.size(); ++g)
    if (!CheckWidget(skin.globals[g], Index("globals", g), true, error)) return false;
  std::set<std::u16string> names;
  for (size_t i = 0; i < skin.images.size(); ++i) {
    const auto& name = skin.images[i].name;
    if (name.size() > 255) {
      *error = Index("images", i) + ".name: longer than 255 UTF-16 units";
      return false;
    }
    // Unnamed images may repeat; only real names must be unique.
    if (!name.empty() && !names.insert(name).second) {
      *error = Index("images", i) + ".name: the name is used twice";
      return false;
    }
  }
  std::set<uint16_t> ids;
  for (size_t i = 0; i < skin.texts.size(); ++i) {
    if (skin.texts[i].text.size() > 255) {
      *error = Index("texts", i) + ".text: longer than 255 UTF-16 units";
      return false;
    }
    if (!ids.insert(skin.texts[i].id).second) {
      *error = Index("texts", i) + ".id: the id is used twice";
      return false;
    }
  }

  // Widget images: relative offsets in the widget image area, after its marker.
  const std::string kWidgetAreaMarker = "WIMG";
  // Offsets count from the marker, so the first image is at 4, not 0: images of 100 and 50 bytes
  // get offsets 4 and 104.
  std::string widgetArea = kWidgetAreaMarker;
  struct Placed {
    std::string anchor;
    uint64_t relative;
  };
  std::vector<Placed> placedImages;
  // Works on a copy because the Skin is const. Each call appends the bytes again, so it must run
  // once per widget, just before its record is written. Widgets without image bytes keep the
  // offset and size they came with.
  auto place = [&](const Widget& in, const std::string& anchor) {
    Widget w = in;
    if (w.type == kImage && !w.imageBytes.empty()) {
      w.archiveOffset = static_cast<uint32_t>(widgetArea.size());
      w.archiveSize = static_cast<uint32_t>(w.imageBytes.size());
      placedImages.push_back({anchor + ".imagedata", widgetArea.size()});
      widgetArea += w.imageBytes;
    }
    return w;
  };

  // Space for the header, then 66 bytes per page, is reserved as zeros, since both hold offsets
  // known only once everything behind them is laid out.
  std::string s(88, '\0');
  layout.anchors["header"] = 0;
  layout.anchors["pages"] = s.size();
  const size_t pageHeaders = s.size();
  s.append(66 * skin.pages.size(), '\0');

  // Directory, sorted by name as UTF-16 units (unnamed entries first).
  std::vector<size_t> order(skin.images.size());
  // Indices are sorted, not the images: the names "b", "", "a" give the order 1, 2, 0. The anchors
  // image[i] and imagedata[i] use the sorted position, and directoryOrder leads back to the
  // caller's index.
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return skin.images[a].name < skin.images[b].name; });
  layout.directoryOrder = order;
  const uint64_t directoryOffset = s.size();
  layout.anchors["directory"] = directoryOffset;
  std::string dirArea;
  std::vector<size_t> dataOffsetsInArea(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    const DirectoryImage& im = skin.images[order[i]];
    layout.anchors[Index("image", i)] = s.size();
    dataOffsetsInArea[i] = dirArea.size();
    Put(s, im.name.size(), 1);
    PutSpan(s, im.name);
    // Relative to the start of the directory's data area, whose absolute position goes into the
    // header as dirBase.
    Put(s, dirArea.size(), 4);
    Put(s, im.bytes.size(), 4);
    Put(s, im.format, 1);
    Put(s, im.frameCount, 1);
    dirArea += im.bytes;
  }

  const uint64_t globalOffset = s.size();
  layout.anchors["globals"] = globalOffset;
  for (size_t g = 0; g < skin.globals.size(); ++g) {
    const std::string anchor = Index("global", g);
    layout.anchors[anchor] = s.size();
    const Widget& w = skin.globals[g];
    // Images are not among these types, so place never stores image bytes for a global.
    if (w.type == kBox || w.type == kPath || w.type == kLine || w.type == kListRow) s += WidgetRecord(place(w, anchor));
    else Put(s, w.type, 1);
  }

  // 0 in the header means there is no table; an empty table still has a nonzero offset, with a
  // count of 0.
  uint64_t textOffset = 0;
  if (skin.hasTextTable) {
    textOffset = s.size();
    layout.anchors["texts"] = textOffset;
    std::vector<Text> texts = skin.texts;
    // Sorted in a copy, so text[i] anchors follow ascending ids rather than the order of
    // skin.texts.
    std::stable_sort(texts.begin(), texts.end(), [](const Text& a, const Text& b) { return a.id < b.id; });
    for (size_t i = 0; i < texts.size(); ++i) {
      layout.anchors[Index("text", i)] = s.size();
      Put(s, texts[i].id, 2);
      Put(s, texts[i].text.size(), 2);
      PutSpan(s, texts[i].text);
    }
  }

  std::vector<uint64_t> layerOffsets(skin.pages.size());
  for (size_t p = 0; p < skin.pages.size(); ++p) {
    const Page& page = skin.pages[p];
    // Kept for the page header, which is written after all layers.
    layerOffsets[p] = s.size();
    layout.anchors[Index("layers", p)] = s.size();
    for (size_t l = 0; l < page.layers.size(); ++l) {
      const Layer& layer = page.layers[l];
      const std::string la = Index("page", p) + Index(".layer", l);
      layout.anchors[la] = s.size();
      Put(s, layer.id, 1);
      Put(s, layer.type, 1);
      Put(s, layer.widgets.size(), 1);
      Put(s, layer.flagA, 1);
      Put(s, layer.inactive, 1);
      Put(s, 0, 8);
      for (size_t w = 0; w < layer.widgets.size(); ++w) {
        const std::string wa = la + Index(".widget", w);
        layout.anchors[wa] = s.size();
        s += WidgetRecord(place(layer.widgets[w], wa));
      }
    }
  }

  // The two data areas come last; only now are their bases known and the image anchors can be made
  // absolute.
  const uint64_t dirBase = s.size();
  layout.anchors["dirarea"] = dirBase;
  for (size_t i = 0; i < order.size(); ++i) layout.anchors[Index("imagedata", i)] = dirBase + dataOffsetsInArea[i];
  s += dirArea;
  const uint64_t widgetBase = s.size();
  layout.anchors["widgetarea"] = widgetBase;
  for (const auto& pl : placedImages) layout.anchors[pl.anchor] = widgetBase + pl.relative;
  s += widgetArea;
  layout.anchors["end"] = s.size();
  // Checked before the headers, whose offsets are 32 bits wide. Widget offsets already narrowed in
  // place do no harm, as the archive is discarded here.
  if (s.size() > 0xFFFFFFFFull) {
    *error = "the archive would be larger than 4 GB";
    return false;
  }

  // Page headers.
  for (size_t p = 0; p < skin.pages.size(); ++p) {
    const Page& page = skin.pages[p];
    std::string h;
    std::u16string name = page.name;
    name.resize(20, u'\0');
    PutSpan(h, name);
    Put(h, page.backgroundFlag, 1);
    Put(h, page.backgroundColour, 4);
    // Without explicit values the band covers the whole page, from 0, 0 to the skin's width and
    // design height.
    Put(h, page.bandLeft.value_or(0), 2);
    Put(h, page.bandTop.value_or(0), 2);
    Put(h, page.bandRight.value_or(skin.width), 2);
    Put(h, page.bandBottom.value_or(skin.designHeight), 2);
    Put(h, page.layers.size(), 1);
    Put(h, layerOffsets[p], 4);
    Put(h, 0, 8);
    layout.anchors[Index("page", p)] = pageHeaders + 66 * p;
    // h must be exactly 66 bytes (40 of name and 26 of fields); any other length would shift
    // everything behind it and make the recorded offsets wrong.
    s.replace(pageHeaders + 66 * p, 66, h);
  }

  // Header.
  std::string h;
  // Field order fixes the positions: widgetBase lands at byte 16, directoryOffset at 24, dirBase
  // at 32, globalOffset at 56 and textOffset at 64. The whole must come to 88 bytes for the
  // replace below.
  Put(h, skin.formatWord, 4);
  Put(h, 0, 4);
  Put(h, skin.width, 2);
  Put(h, skin.designHeight, 2);
  Put(h, skin.pages.size(), 1);
  Put(h, 0, 3);
  Put(h, widgetBase, 4);
  Put(h, 0, 4);
  Put(h, directoryOffset, 4);
  Put(h, skin.images.size(), 4);
  Put(h, dirBase, 4);
  Put(h, 0, 20);
  Put(h, globalOffset, 4);
  Put(h, skin.globals.size(), 4);
  Put(h, textOffset, 4);
  Put(h, skin.hasTextTable ? skin.texts.size() : 0, 4);
  for (uint8_t v : skin.rowTextSizes) Put(h, v, 1);
  Put(h, skin.byte75, 1);
  Put(h, 0, 12);
  s.replace(0, 88, h);

  // Patches run after the headers, so they can overwrite any byte, and in list order, so a later
  // one wins where two overlap.
  for (size_t i = 0; i < skin.patches.size(); ++i) {
    const Patch& patch = skin.patches[i];
    // The offset is tested first so that the subtraction can't wrap, and subtracting avoids an
    // overflow in the sum.
    if (patch.offset > 0xFFFFFFFFull || patch.bytes.size() > 0xFFFFFFFFull - patch.offset) {
      *error = Index("raw.bytes", i) + ".at: beyond 4 GB";
      return false;
    }
    // Growing first is required because replace throws for a position past the end. With 1000
    // bytes, a 4-byte patch at 1010 gives 1014, and bytes 1000 to 1009 are zero.
    if (patch.offset + patch.bytes.size() > s.size()) s.resize(patch.offset + patch.bytes.size(), '\0');
    s.replace(patch.offset, patch.bytes.size(), patch.bytes);
  }
  // Last, so it can cut patched bytes too; it only shortens. The "end" anchor still gives the size
  // before patches and truncation.
  if (skin.truncate && *skin.truncate < s.size()) s.resize(*skin.truncate);

  *out = std::move(s);
  if (layoutOut) *layoutOut = std::move(layout);
  return true;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  // Binary mode prevents newline translation, which would alter the bytes on Windows.
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing here brings out errors of buffered writes, such as a full disk, while they can still
  // be returned; a failed write may leave a partial file.
  return static_cast<bool>(f.flush());
}

}  // namespace skinw
