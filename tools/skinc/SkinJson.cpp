// skinjson: JSON description -> skin writer structs. Every problem is reported with the
// JSON path of the value at fault; unknown fields are refused so that a misspelt name
// cannot silently fall back to a default.
#include "tools/skinc/SkinJson.h"

#include <set>
#include <stdexcept>

#include "tools/common/Utf16.h"

namespace skinw {

namespace {

using nlohmann::json;

// Carries a finished "path: problem" message up to FromJson, which catches it, so the readers in
// between need no error returns.
struct JsonError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Callers rely on this not returning: what follows a check can assume that it held, and Hex has no
// value in d on its failing branch.
[[noreturn]] void Fail(const std::string& path, const std::string& what) { throw JsonError(path + ": " + what); }

// These grow the path shown in errors: key "name" under images[2] gives "images[2].name", and an
// empty path adds no leading dot.
std::string Sub(const std::string& path, const std::string& key) { return path.empty() ? key : path + "." + key; }
std::string Sub(const std::string& path, size_t i) { return path + "[" + std::to_string(i) + "]"; }

// The JSON library holds integers as signed or unsigned, and each form is tested before it is
// converted. A number written as 3.0 is a float and is refused.
uint64_t Unsigned(const json& v, const std::string& path, uint64_t max) {
  if (!v.is_number_integer()) Fail(path, "not an integer");
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    if (u > max) Fail(path, "above " + std::to_string(max));
    return u;
  }
  const int64_t i = v.get<int64_t>();
  if (i < 0) Fail(path, "negative");
  if (uint64_t(i) > max) Fail(path, "above " + std::to_string(max));
  return uint64_t(i);
}

int64_t Signed(const json& v, const std::string& path, int64_t min, int64_t max) {
  if (!v.is_number_integer()) Fail(path, "not an integer");
  // Without this a value such as 18446744073709551615 would convert to -1 and could pass the range
  // test.
  if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(INT64_MAX)) Fail(path, "out of range");
  const int64_t i = v.get<int64_t>();
  if (i < min || i > max) Fail(path, "outside " + std::to_string(min) + " to " + std::to_string(max));
  return i;
}

// "#RRGGBB" -> 0x00BBGGRR; an integer is taken as the stored 0x00BBGGRR value.
uint32_t Colour(const json& v, const std::string& path) {
  if (v.is_number_integer()) return static_cast<uint32_t>(Unsigned(v, path, 0xFFFFFFFFu));
  uint32_t c = 0;
  if (!v.is_string() || !ParseColour(v.get<std::string>(), &c)) Fail(path, "not a colour \"#RRGGBB\"");
  return c;
}

// UTF-8 (the JSON's text) to UTF-16 units through iconv.
std::u16string Utf16(const json& v, const std::string& path) {
  if (!v.is_string()) Fail(path, "not a string");
  std::u16string text;
  if (const char* why = Utf8ToUtf16Strict(v.get<std::string>(), &text)) Fail(path, why);
  return text;
}

// An object whose fields are read once each; Done() refuses the fields left over.
class Obj {
 public:
  // Keeps a reference to j, which must outlive the Obj. The empty path of the top level is
  // replaced for this message only.
  Obj(const json& j, std::string path) : j_(j), path_(std::move(path)) {
    if (!j.is_object()) Fail(path_.empty() ? "(top level)" : path_, "not an object");
  }
  // Asking is what marks a field as known, so a field that is only tested still passes Done(). A
  // field that applies only in some cases must be asked for only there.
  bool Has(const std::string& key) {
    if (!j_.contains(key)) return false;
    used_.insert(key);
    return true;
  }
  const json& Get(const std::string& key) {
    if (!Has(key)) Fail(Sub(path_, key), "missing");
    return j_.at(key);
  }
  std::string PathOf(const std::string& key) const { return Sub(path_, key); }
  template <typename T>
  void U(const std::string& key, T* out) {
    // The range is that of the target's type, so 256 fails for a uint8_t. When the key is absent
    // *out keeps its value, which is how callers supply defaults; Col, Str and Arr do the same.
    if (Has(key)) *out = static_cast<T>(Unsigned(j_.at(key), PathOf(key), std::numeric_limits<T>::max()));
  }
  void Col(const std::string& key, uint32_t* out) {
    if (Has(key)) *out = Colour(j_.at(key), PathOf(key));
  }
  void Str(const std::string& key, std::u16string* out) {
    if (Has(key)) *out = Utf16(j_.at(key), PathOf(key));
  }
  // An array of exactly n (or at most n when `upTo`) unsigned values.
  template <typename T>
  void Arr(const std::string& key, T* out, size_t n, bool upTo = false) {
    if (!Has(key)) return;
    const json& a = j_.at(key);
    // A shorter array under upTo sets only its first elements; the rest keep what the caller had
    // there.
    if (!a.is_array() || a.size() > n || (!upTo && a.size() != n))
      Fail(PathOf(key), (upTo ? "not an array of at most " : "not an array of ") + std::to_string(n) + " values");
    for (size_t i = 0; i < a.size(); ++i)
      out[i] = static_cast<T>(Unsigned(a[i], Sub(PathOf(key), i), std::numeric_limits<T>::max()));
  }
  // Must come after the last read, since it compares the object's keys with those asked for so
  // far. It looks at one level only: a nested object needs its own Obj and Done().
  void Done() {
    for (auto it = j_.begin(); it != j_.end(); ++it)
      if (!used_.count(it.key())) Fail(PathOf(it.key()), "unknown field");
  }
  const std::string& path() const { return path_; }

 private:
  const json& j_;
  std::string path_;
  std::set<std::string> used_;
};

const json& ArrayAt(Obj& o, const std::string& key) {
  const json& a = o.Get(key);
  if (!a.is_array()) Fail(o.PathOf(key), "not an array");
  return a;
}

// A picture source: {"png": file} or a described fill.
Picture ReadPicture(const json& j, const std::string& path, const std::string& baseDir) {
  Obj o(j, path);
  Picture p;
  if (o.Has("png")) {
    const json& f = o.Get("png");
    if (!f.is_string()) Fail(o.PathOf("png"), "not a file name");
    std::string file = f.get<std::string>();
    // Relative names are taken from baseDir; an absolute name, an empty name or an empty baseDir
    // leaves the name as given.
    if (!file.empty() && file[0] != '/' && !baseDir.empty()) file = baseDir + "/" + file;
    std::string error;
    if (!ReadPng(file, &p, &error)) Fail(o.PathOf("png"), error);
    // Called on this branch as well, so that "width", "colour" or other fill fields beside "png"
    // are refused.
    o.Done();
    return p;
  }
  Fill fill;
  fill.width = static_cast<int>(Unsigned(o.Get("width"), o.PathOf("width"), 4096));
  fill.height = static_cast<int>(Unsigned(o.Get("height"), o.PathOf("height"), 4096));
  uint32_t colour = 0, alpha = 255;
  o.Col("colour", &colour);
  o.U("alpha", &alpha);
  // U holds alpha only to 32 bits, so the byte range is tested before argb shifts it into the top
  // byte.
  if (alpha > 255) Fail(o.PathOf("alpha"), "above 255");
  // Turns the stored 0x00BBGGRR into 0xAARRGGBB: 0x00332211 with alpha 255 becomes 0xFF112233. A
  // top byte in the stored colour is dropped.
  auto argb = [](uint32_t bgr, uint32_t a) {
    return (a << 24) | ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
  };
  fill.colour = argb(colour, alpha);
  if (o.Has("border")) fill.border = argb(Colour(o.Get("border"), o.PathOf("border")), 255);
  if (o.Has("shape")) {
    const json& s = o.Get("shape");
    if (s == "ellipse") fill.ellipse = true;
    else if (s != "rect") Fail(o.PathOf("shape"), "not \"rect\" or \"ellipse\"");
  }
  if (o.Has("strokes")) {
    const json& a = ArrayAt(o, "strokes");
    for (size_t i = 0; i < a.size(); ++i) {
      const std::string sp = Sub(o.PathOf("strokes"), i);
      Obj so(a[i], sp);
      Stroke stroke;
      stroke.width = static_cast<double>(Unsigned(so.Get("width"), so.PathOf("width"), 4096));
      uint32_t c = 0xFFFFFF, sa = 255;
      so.Col("colour", &c);
      so.U("alpha", &sa);
      if (sa > 255) Fail(so.PathOf("alpha"), "above 255");
      stroke.colour = argb(c, sa);
      const json& pts = ArrayAt(so, "points");
      if (pts.empty()) Fail(so.PathOf("points"), "empty");
      for (size_t k = 0; k < pts.size(); ++k) {
        const std::string pp = Sub(so.PathOf("points"), k);
        if (!pts[k].is_array() || pts[k].size() != 2 || !pts[k][0].is_number() || !pts[k][1].is_number())
          Fail(pp, "not a point [x, y]");
        stroke.points.emplace_back(pts[k][0].get<double>(), pts[k][1].get<double>());
      }
      so.Done();
      fill.strokes.push_back(std::move(stroke));
    }
  }
  o.Done();
  return MakeFill(fill);
}

// "picture": source, or "frames": [source, ...] laid side by side. Returns the frame count.
bool ReadPictureOrFrames(Obj& o, const std::string& baseDir, Picture* out, int* frames) {
  // With neither key the function returns false and leaves the outputs untouched, so the caller
  // decides: ReadWidget goes on without a picture, while ReadImage then needs "hex".
  if (o.Has("picture")) {
    if (o.Has("frames")) Fail(o.PathOf("frames"), "give either \"picture\" or \"frames\"");
    *out = ReadPicture(o.Get("picture"), o.PathOf("picture"), baseDir);
    *frames = 1;
    return true;
  }
  if (o.Has("frames")) {
    const json& a = ArrayAt(o, "frames");
    if (a.empty()) Fail(o.PathOf("frames"), "empty");
    std::vector<Picture> list;
    for (size_t i = 0; i < a.size(); ++i) {
      list.push_back(ReadPicture(a[i], Sub(o.PathOf("frames"), i), baseDir));
      if (list.back().height != list.front().height) Fail(Sub(o.PathOf("frames"), i), "not as high as frame 0");
    }
    *out = SideBySide(list);
    *frames = static_cast<int>(a.size());
    return true;
  }
  return false;
}

// Two digits make a byte, and spaces are skipped anywhere, even inside a pair: "1 F" gives 0x1F.
// An empty string gives no bytes.
std::string Hex(const json& v, const std::string& path) {
  if (!v.is_string()) Fail(path, "not a hex string");
  const std::string h = v.get<std::string>();
  std::string out;
  int nibbles = 0, acc = 0;
  for (char c : h) {
    if (c == ' ') continue;
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else Fail(path, "not a hex string");
    acc = acc * 16 + d;
    if (++nibbles == 2) {
      out.push_back(static_cast<char>(acc));
      nibbles = acc = 0;
    }
  }
  if (nibbles) Fail(path, "odd number of hex digits");
  return out;
}

void ReadFont(const json& j, const std::string& path, Font* f) {
  Obj o(j, path);
  o.U("size", &f->size);
  o.U("bold", &f->bold);
  o.U("edgeWeight", &f->edgeWeight);
  o.Col("textColour", &f->textColour);
  o.Col("edgeColour", &f->edgeColour);
  o.Col("pressedTextColour", &f->pressedTextColour);
  o.Col("pressedEdgeColour", &f->pressedEdgeColour);
  o.U("textEffect", &f->textEffect);
  o.U("paragraph", &f->paragraph);
  o.U("abbreviate", &f->abbreviate);
  // The array starts from the font's current margins, so an absent "margins" writes the same
  // values back. ReadRect and the anchors use the same pattern.
  uint16_t m[4] = {f->marginLeft, f->marginTop, f->marginRight, f->marginBottom};
  o.Arr("margins", m, 4);  // left, top, right, bottom
  f->marginLeft = m[0];
  f->marginTop = m[1];
  f->marginRight = m[2];
  f->marginBottom = m[3];
  o.U("hAlign", &f->hAlign);
  o.U("vAlign", &f->vAlign);
  o.U("wrap", &f->wrap);
  o.Done();
}

void ReadRect(Obj& o, BoxStyle* s) {
  uint16_t r[4] = {s->left, s->top, s->right, s->bottom};
  o.Arr("rect", r, 4);
  s->left = r[0];
  s->top = r[1];
  s->right = r[2];
  s->bottom = r[3];
}

// Fills the style over the widget's defaults for boxes, list rows and paths. Images call only
// ReadRect, so "fill" on an image is refused, and "frameWidth" there means the width of a picture
// frame and not of the border.
void ReadStyle(Obj& o, Widget* w) {
  BoxStyle& s = w->style;
  o.U("frameWidth", &s.frameWidth);
  o.Col("frameColour", &s.frameColour);
  if (o.Has("fill")) {
    Obj f(o.Get("fill"), o.PathOf("fill"));
    // Presence alone turns the fill on: "fill": {} sets hasFill and keeps the default colours. The
    // gradient works the same way.
    s.hasFill = 1;
    f.Col("colour", &s.fillColour);
    f.Col("pressed", &s.pressedColour);
    f.Col("disabled", &s.disabledColour);
    f.Done();
  }
  if (o.Has("gradient")) {
    Obj g(o.Get("gradient"), o.PathOf("gradient"));
    s.hasGradient = 1;
    g.Col("colour1", &s.gradientColour1);
    g.Col("pressed1", &s.pressedGradientColour1);
    g.U("start", &s.gradientStart);
    g.Col("colour2", &s.gradientColour2);
    g.Col("pressed2", &s.pressedGradientColour2);
    g.U("end", &s.gradientEnd);
    g.Done();
  }
  ReadRect(o, &s);
}

// Shared by lines and paths. Points are appended in their JSON order; an absent key leaves the
// list as it was.
void ReadPoints(Obj& o, Widget* w) {
  if (!o.Has("points")) return;
  const json& a = ArrayAt(o, "points");
  if (a.size() > 255) Fail(o.PathOf("points"), "more than 255 points do not fit the count byte");
  for (size_t i = 0; i < a.size(); ++i) {
    const std::string p = Sub(o.PathOf("points"), i);
    if (!a[i].is_array() || a[i].size() != 2) Fail(p, "not a point [x, y]");
    w->points.push_back({static_cast<int32_t>(Signed(a[i][0], Sub(p, 0), INT32_MIN, INT32_MAX)),
                         static_cast<int32_t>(Signed(a[i][1], Sub(p, 1), INT32_MIN, INT32_MAX))});
  }
}

// The type decides which function supplies the defaults and which fields are known. Fields common
// to all types are read first, then those of the type, and Done() at the end refuses a field that
// belongs only to another type.
Widget ReadWidget(const json& j, const std::string& path, const std::string& baseDir) {
  Obj o(j, path);
  const json& t = o.Get("type");
  Widget w;
  // Assigning w replaces the whole widget, so this has to come before any field is read into it.
  if (t == "image") w = ImageWidget();
  else if (t == "box") w = BoxWidget();
  else if (t == "path") w = PathWidget();
  else if (t == "line") w = LineWidget();
  else if (t == "listrow") w = ListRowWidget();
  else if (t.is_number_integer()) {
    // A number equal to one of the codes tested below gets the same defaults as the word. Another
    // code keeps the box defaults with that type number.
    w = BoxWidget();
    w.type = static_cast<uint8_t>(Unsigned(t, o.PathOf("type"), 255));
    if (w.type == kImage) w = ImageWidget();
    if (w.type == kPath) w = PathWidget();
    if (w.type == kLine) w = LineWidget();
    if (w.type == kListRow) w = ListRowWidget();
  } else {
    Fail(o.PathOf("type"), "not \"image\", \"box\", \"path\", \"line\", \"listrow\" or a type code");
  }
  o.U("id", &w.id);
  o.U("parent", &w.parentId);
  o.Str("text", &w.text);
  if (w.text.size() > 255) Fail(o.PathOf("text"), "longer than 255 UTF-16 units");
  if (o.Has("font")) ReadFont(o.Get("font"), o.PathOf("font"), &w.font);
  o.U("transparency", &w.transparency);
  o.U("alpha", &w.alpha);
  o.Arr("command", w.command, 2);
  o.U("kind", &w.kind);
  o.Arr("links", w.links, 16, true);
  o.U("rate", &w.animationRate);
  o.U("movable", &w.movable);
  o.U("fixed", &w.fixed);
  o.U("edgeAnchor", &w.edgeAnchor);
  o.U("touchable", &w.touchable);
  o.U("tag", &w.tagByte);
  switch (w.type) {
    case kLine:
      o.U("lineWidth", &w.lineWidth);
      o.Col("lineColour", &w.lineColour);
      ReadPoints(o, &w);
      break;
    case kPath:
      // The style block's frame replaces the line part's width and colour when the
      // runtime loads a path, so by default the line part repeats them.
      ReadPoints(o, &w);
      ReadStyle(o, &w);
      // The two reads below follow this copy so that explicit values win: frameWidth 3 with
      // lineWidth 5 leaves 3 in the style and 5 in the line part.
      w.lineWidth = w.style.frameWidth;
      w.lineColour = w.style.frameColour;
      o.U("lineWidth", &w.lineWidth);
      o.Col("lineColour", &w.lineColour);
      break;
    case kBox:
    case kListRow: {
      o.U("ellipse", &w.ellipse);
      if (o.Has("rounded")) {
        w.rounded = 1;
        const json& r = o.Get("rounded");
        if (!r.is_array() || r.size() != 4) Fail(o.PathOf("rounded"), "not an array of 4 radii");
        for (size_t i = 0; i < 4; ++i)
          w.cornerRadii[i] = static_cast<int32_t>(Signed(r[i], Sub(o.PathOf("rounded"), i), INT32_MIN, INT32_MAX));
      }
      uint16_t a[2] = {w.anchorX, w.anchorY};
      o.Arr("anchor", a, 2);
      w.anchorX = a[0];
      w.anchorY = a[1];
      ReadStyle(o, &w);
      break;
    }
    case kImage: {
      ReadRect(o, &w.style);
      uint16_t a[2] = {w.anchorX, w.anchorY};
      o.Arr("anchor", a, 2);
      w.anchorX = a[0];
      w.anchorY = a[1];
      o.Arr("stateFrames", w.stateFrames, 4);
      o.Str("name", &w.imageName);
      if (w.imageName.size() > 255) Fail(o.PathOf("name"), "longer than 255 UTF-16 units");
      o.U("noMirror", &w.noMirror);
      std::string format = "bmp";
      if (o.Has("format")) {
        const json& f = o.Get("format");
        if (f != "bmp" && f != "tga") Fail(o.PathOf("format"), "not \"bmp\" or \"tga\"");
        format = f.get<std::string>();
      }
      // "isTga" can then be overridden alone: the flag changes, but the picture is still encoded
      // by "format".
      w.isTga = format == "tga";
      o.U("isTga", &w.isTga);
      Picture pic;
      int frames = 1;
      if (ReadPictureOrFrames(o, baseDir, &pic, &frames)) {
        w.imageBytes = format == "tga" ? EncodeTga32(pic) : EncodeBmp24(pic);
        w.frameCount = static_cast<uint8_t>(std::min(frames, 255));
        // Frames laid side by side share the width: four frames of 40 make a picture 160 wide, and
        // 160 / 4 = 40.
        w.frameWidth = static_cast<uint16_t>(pic.width / std::max(frames, 1));
        w.frameHeight = static_cast<uint16_t>(pic.height);
        // Without a "rect" the widget takes the size of one frame, measured from its left and top.
        // This uses the derived size, not a "frameWidth" or "frameHeight" read below.
        if (!o.Has("rect")) {
          w.style.right = static_cast<uint16_t>(w.style.left + w.frameWidth);
          w.style.bottom = static_cast<uint16_t>(w.style.top + w.frameHeight);
        }
      }
      // Read after the picture so that given values replace the derived ones.
      o.U("frameWidth", &w.frameWidth);
      o.U("frameHeight", &w.frameHeight);
      o.U("frameCount", &w.frameCount);
      if (o.Has("offset") || o.Has("size")) {
        if (!w.imageBytes.empty()) Fail(o.PathOf("offset"), "an image with a picture has its offset and size set");
        o.U("offset", &w.archiveOffset);
        o.U("size", &w.archiveSize);
      }
      break;
    }
    // A type code outside the cases reads the common fields only, so Done() refuses type-specific
    // ones.
    default: break;
  }
  o.Done();
  return w;
}

Layer ReadLayer(const json& j, const std::string& path, const std::string& baseDir) {
  Obj o(j, path);
  Layer l;
  o.U("id", &l.id);
  if (o.Has("type")) {
    const json& t = o.Get("type");
    if (t == "plain") l.type = 0;
    else if (t == "list") l.type = 1;
    else l.type = static_cast<uint8_t>(Unsigned(t, o.PathOf("type"), 255));
  }
  o.U("flagA", &l.flagA);
  o.U("inactive", &l.inactive);
  if (o.Has("widgets")) {
    const json& a = ArrayAt(o, "widgets");
    if (a.size() > 255) Fail(o.PathOf("widgets"), "more than 255 widgets");
    for (size_t i = 0; i < a.size(); ++i) l.widgets.push_back(ReadWidget(a[i], Sub(o.PathOf("widgets"), i), baseDir));
  }
  o.Done();
  return l;
}

// Only the name is required. Each level passes its path down, so an error deep inside reads like
// pages[0].layers[1].widgets[3].id.
Page ReadPage(const json& j, const std::string& path, const std::string& baseDir) {
  Obj o(j, path);
  Page p;
  p.name = Utf16(o.Get("name"), o.PathOf("name"));
  if (p.name.size() > 19) Fail(o.PathOf("name"), "longer than 19 UTF-16 units");
  o.U("backgroundFlag", &p.backgroundFlag);
  o.Col("backgroundColour", &p.backgroundColour);
  if (o.Has("band")) {
    uint16_t b[4] = {};
    o.Arr("band", b, 4);
    p.bandLeft = b[0];
    p.bandTop = b[1];
    p.bandRight = b[2];
    p.bandBottom = b[3];
  }
  if (o.Has("layers")) {
    const json& a = ArrayAt(o, "layers");
    if (a.size() > 255) Fail(o.PathOf("layers"), "more than 255 layers");
    for (size_t i = 0; i < a.size(); ++i) p.layers.push_back(ReadLayer(a[i], Sub(o.PathOf("layers"), i), baseDir));
  }
  o.Done();
  return p;
}

// The bytes come either from a picture encoded by "format" or from "hex" as given. The hex bytes
// are not compared with the format, so their content may differ from what the code says.
DirectoryImage ReadImage(const json& j, const std::string& path, const std::string& baseDir) {
  Obj o(j, path);
  DirectoryImage im;
  o.Str("name", &im.name);
  if (im.name.size() > 255) Fail(o.PathOf("name"), "longer than 255 UTF-16 units");
  const json& f = o.Get("format");
  if (f == "bmp") im.format = kBmp;
  else if (f == "tga") im.format = kTga;
  else if (f == "jpeg") im.format = kJpeg;
  else im.format = static_cast<uint8_t>(Unsigned(f, o.PathOf("format"), 255));
  Picture pic;
  int frames = 1;
  if (ReadPictureOrFrames(o, baseDir, &pic, &frames)) {
    if (o.Has("hex")) Fail(o.PathOf("hex"), "give either a picture or \"hex\"");
    // A format code other than the TGA and JPEG ones is encoded as BMP, while im.format keeps the
    // number given.
    im.bytes = im.format == kTga ? EncodeTga32(pic) : im.format == kJpeg ? EncodeJpeg(pic) : EncodeBmp24(pic);
    im.frameCount = static_cast<uint8_t>(std::min(frames, 255));
  } else if (o.Has("hex")) {
    im.bytes = Hex(o.Get("hex"), o.PathOf("hex"));
  } else {
    Fail(path, "needs \"picture\", \"frames\" or \"hex\"");
  }
  // Read last so that it overrides the number of frames; with "hex" it is the only way to change
  // the default count.
  o.U("frameCount", &im.frameCount);
  o.Done();
  return im;
}

// One overwrite of archive bytes. It keeps its JSON path because the anchor is looked up only
// after parsing, when a failure still has to name its place.
struct RawByte {
  std::string anchor;  // empty: absolute
  uint64_t at = 0;
  std::string bytes;
  std::string path;
};

// Header fields that the raw section may override by name: offset and width.
struct HeaderField {
  const char* name;
  uint32_t offset;
  // In bytes; it gives both the largest value accepted and the number of bytes written.
  int width;
};
// Each entry becomes an overwrite at an absolute offset, so the offsets must follow the archive's
// header layout. A name not listed is refused by h.Done().
constexpr HeaderField kHeaderFields[] = {
    {"formatWord", 0, 4},       {"width", 8, 2},
    {"designHeight", 10, 2},    {"pageCount", 12, 1},
    {"widgetImageBase", 16, 4}, {"directoryOffset", 24, 4},
    {"directoryCount", 28, 4},  {"directoryImageBase", 32, 4},
    {"globalOffset", 56, 4},    {"globalCount", 60, 4},
    {"textOffset", 64, 4},      {"textCount", 68, 4},
};

// Collects the overwrites only; FromJson places them once the layout is known. Header overrides
// come first, in table order and not JSON order, then "bytes" in array order. The cut goes
// straight into skin.
void ReadRaw(const json& j, const std::string& path, std::vector<RawByte>* raw, Skin* skin) {
  Obj o(j, path);
  if (o.Has("header")) {
    Obj h(o.Get("header"), o.PathOf("header"));
    for (const auto& f : kHeaderFields) {
      if (!h.Has(f.name)) continue;
      const uint64_t max = f.width == 4 ? 0xFFFFFFFFull : f.width == 2 ? 0xFFFF : 0xFF;
      const uint64_t v = Unsigned(h.Get(f.name), h.PathOf(f.name), max);
      std::string b;
      // Lowest byte first: 0x12345678 with width 4 gives 78 56 34 12.
      for (int i = 0; i < f.width; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
      raw->push_back({"", f.offset, b, h.PathOf(f.name)});
    }
    h.Done();
  }
  if (o.Has("bytes")) {
    const json& a = ArrayAt(o, "bytes");
    for (size_t i = 0; i < a.size(); ++i) {
      const std::string p = Sub(o.PathOf("bytes"), i);
      Obj e(a[i], p);
      RawByte r;
      r.path = p;
      const json& at = e.Get("at");
      // A string names an anchor and leaves r.at at 0, while a number is an absolute position;
      // "add" is then added to either.
      if (at.is_string()) r.anchor = at.get<std::string>();
      else r.at = Unsigned(at, e.PathOf("at"), 0xFFFFFFFFull);
      uint64_t add = 0;
      e.U("add", &add);
      r.at += add;
      int kinds = 0;
      if (e.Has("u8")) r.bytes = U8(static_cast<uint8_t>(Unsigned(e.Get("u8"), e.PathOf("u8"), 0xFF))), ++kinds;
      if (e.Has("u16")) r.bytes = U16(static_cast<uint16_t>(Unsigned(e.Get("u16"), e.PathOf("u16"), 0xFFFF))), ++kinds;
      if (e.Has("u32"))
        r.bytes = U32(static_cast<uint32_t>(Unsigned(e.Get("u32"), e.PathOf("u32"), 0xFFFFFFFFull))), ++kinds;
      if (e.Has("hex")) r.bytes = Hex(e.Get("hex"), e.PathOf("hex")), ++kinds;
      if (kinds != 1) Fail(p, "needs exactly one of \"u8\", \"u16\", \"u32\", \"hex\"");
      e.Done();
      raw->push_back(r);
    }
  }
  if (o.Has("truncate")) skin->truncate = Unsigned(o.Get("truncate"), o.PathOf("truncate"), 0xFFFFFFFFull);
  o.Done();
}

// Fills skin and raw as it goes, so both are partial when it throws; FromJson passes locals, so
// its caller does not see them. At this level only "width" and "height" are required.
void Parse(const json& j, const std::string& baseDir, Skin* skin, std::vector<RawByte>* raw) {
  Obj o(j, "");
  o.U("format", &skin->formatWord);
  skin->width = static_cast<uint16_t>(Unsigned(o.Get("width"), "width", 0xFFFF));
  skin->designHeight = static_cast<uint16_t>(Unsigned(o.Get("height"), "height", 0xFFFF));
  o.Arr("rowTextSizes", skin->rowTextSizes, 3);
  if (o.Has("pages")) {
    const json& a = ArrayAt(o, "pages");
    if (a.size() > 255) Fail("pages", "more than 255 pages");
    for (size_t i = 0; i < a.size(); ++i) skin->pages.push_back(ReadPage(a[i], Sub("pages", i), baseDir));
  }
  if (o.Has("images")) {
    const json& a = ArrayAt(o, "images");
    std::set<std::u16string> names;
    for (size_t i = 0; i < a.size(); ++i) {
      skin->images.push_back(ReadImage(a[i], Sub("images", i), baseDir));
      const auto& name = skin->images.back().name;
      // Unnamed images are left out of the test and may repeat.
      if (!name.empty() && !names.insert(name).second) Fail(Sub(Sub("images", i), "name"), "the name is used twice");
    }
  }
  if (o.Has("globals")) {
    const json& a = ArrayAt(o, "globals");
    for (size_t i = 0; i < a.size(); ++i) skin->globals.push_back(ReadWidget(a[i], Sub("globals", i), baseDir));
  }
  // An empty "texts" array still sets the flag, so a table with no entries differs from no table.
  skin->hasTextTable = o.Has("texts");
  if (skin->hasTextTable) {
    const json& a = ArrayAt(o, "texts");
    std::set<uint16_t> ids;
    for (size_t i = 0; i < a.size(); ++i) {
      const std::string p = Sub("texts", i);
      Obj t(a[i], p);
      Text text;
      text.id = static_cast<uint16_t>(Unsigned(t.Get("id"), t.PathOf("id"), 0xFFFF));
      t.Str("text", &text.text);
      if (text.text.size() > 255) Fail(t.PathOf("text"), "longer than 255 UTF-16 units");
      if (!ids.insert(text.id).second) Fail(t.PathOf("id"), "the id is used twice");
      t.Done();
      skin->texts.push_back(text);
    }
  }
  if (o.Has("raw")) ReadRaw(o.Get("raw"), "raw", raw, skin);
  o.Done();
}

}  // namespace

// Works in two stages: Parse builds the skin, then the raw entries become patches at absolute
// positions. *out is assigned only at the end, so a failure leaves it as it was. Exceptions of
// types not caught here pass through to the caller.
bool FromJson(const json& j, const std::string& baseDir, Skin* out, std::string* error) {
  Skin skin;
  std::vector<RawByte> raw;
  try {
    Parse(j, baseDir, &skin, &raw);
  } catch (const JsonError& e) {
    *error = e.what();
    return false;
  } catch (const json::exception& e) {
    *error = e.what();
    return false;
  }
  if (!raw.empty()) {
    // Anchors come from the layout of the archive without the raw section.
    Skin plain = skin;
    // The trial build uses a copy without the cut and, being made before the loop below, without
    // these patches. The cut stays set in skin itself.
    plain.truncate.reset();
    std::string bytes;
    Layout layout;
    if (!Build(plain, &bytes, error, &layout)) return false;
    for (const auto& r : raw) {
      uint64_t at = r.at;
      if (!r.anchor.empty()) {
        auto it = layout.anchors.find(r.anchor);
        if (it == layout.anchors.end()) {
          *error = r.path + ".at: no anchor \"" + r.anchor + "\"";
          return false;
        }
        at += it->second;
      }
      if (at > 0xFFFFFFFFull) {
        *error = r.path + ".at: beyond 4 GB";
        return false;
      }
      skin.patches.push_back({at, r.bytes});
    }
  }
  *out = std::move(skin);
  return true;
}

// With overwrites in the raw section the archive is built twice: in FromJson to find the anchors,
// and here with the patches and the cut set in skin.
bool CompileJson(const json& j, const std::string& baseDir, std::string* bytes, std::string* error) {
  Skin skin;
  if (!FromJson(j, baseDir, &skin, error)) return false;
  return Build(skin, bytes, error);
}

}  // namespace skinw
