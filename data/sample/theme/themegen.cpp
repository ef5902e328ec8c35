// themegen: expands the readable sample theme (style.json: colours as "#RRGGBB", one
// style per class, widths per display level) into themewriter's description, for the
// full-size theme or, with "small", the thinner and smaller one of small screens.
//
//   themegen <style.json> <out.json> [small]
//
// Source description:
// {
//   "levels": 12,
//   "small": {"width": factor, "size": factor},  thinner lines and smaller fonts
//   "background": [{"class", "pass0": pen, "pass1": pen, "fill": "#RRGGBB", "levels": [lo, hi]}],
//   "route":      [{"class", "pass0": pen, "pass1": pen}],
//   "fonts":      [{"class", "text": "#RRGGBB", "edge": "#RRGGBB", "size", "bold", "edgeWeight"}],
//   "canvas":     [{"class", "colour": "#RRGGBB"}]
// }
// A pen is {"colour": "#RRGGBB", "width": w or [w per level]} in the theme's width unit
// (a third of a pixel). A class is styled at every level unless "levels" says otherwise.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

using nlohmann::json;

namespace {

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "themegen: %s\n", what.c_str());
  std::exit(1);
}

// "#RRGGBB" -> the theme's 0x00BBGGRR as hex text.
std::string ThemeColour(const std::string& c) {
  if (c.size() != 7 || c[0] != '#') Die("colour is not #RRGGBB: " + c);
  return c.substr(5, 2) + c.substr(3, 2) + c.substr(1, 2);
}

struct Palette {
  std::map<std::tuple<std::string, int>, int> pens;
  std::map<std::string, int> brushes;
  std::map<std::tuple<std::string, std::string, int, int, int>, int> fonts;
  json penList = json::array(), brushList = json::array(), fontList = json::array();

  int Pen(const std::string& colour, int width) {
    auto key = std::make_tuple(ThemeColour(colour), width);
    auto it = pens.find(key);
    if (it != pens.end()) return it->second;
    penList.push_back({{"colour", std::get<0>(key)}, {"width", width}});
    return pens[key] = static_cast<int>(penList.size());
  }
  int Brush(const std::string& colour) {
    const std::string c = ThemeColour(colour);
    auto it = brushes.find(c);
    if (it != brushes.end()) return it->second;
    brushList.push_back({{"colour", c}});
    return brushes[c] = static_cast<int>(brushList.size());
  }
  int Font(const json& f, double sizeFactor) {
    const int size = std::max(8, static_cast<int>(std::lround(f.at("size").get<double>() * sizeFactor)));
    auto key = std::make_tuple(ThemeColour(f.at("text")), ThemeColour(f.value("edge", std::string("#FFFFFF"))), size,
                               f.value("bold", 0), f.value("edgeWeight", 0));
    auto it = fonts.find(key);
    if (it != fonts.end()) return it->second;
    fontList.push_back({{"text", std::get<0>(key)},
                        {"edge", std::get<1>(key)},
                        {"size", size},
                        {"bold", std::get<3>(key)},
                        {"edgeWeight", std::get<4>(key)}});
    return fonts[key] = static_cast<int>(fontList.size());
  }
};

bool Active(const json& style, int level) {
  if (!style.contains("levels")) return true;
  return level >= style["levels"].at(0).get<int>() && level <= style["levels"].at(1).get<int>();
}

// The pen entry of a pass at a level, 0 when the class has no pen there.
int PenEntry(Palette& p, const json& style, const char* pass, int level, double widthFactor) {
  if (!style.contains(pass)) return 0;
  const json& pen = style[pass];
  const json& w = pen.at("width");
  double width = w.is_array() ? w.at(level - 1).get<double>() : w.get<double>();
  if (width <= 0) return 0;
  width = std::max(1.0, std::round(width * widthFactor));
  return p.Pen(pen.at("colour"), static_cast<int>(width));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "small")) {
    std::fprintf(stderr, "usage: themegen <style.json> <out.json> [small]\n");
    return 2;
  }
  json src;
  try {
    std::ifstream in(argv[1]);
    if (!in) Die(std::string("cannot read ") + argv[1]);
    src = json::parse(in, nullptr, true, true);
  } catch (const std::exception& e) {
    Die(std::string(argv[1]) + ": " + e.what());
  }
  try {
    const bool small = argc == 4;
    const double widthFactor = small ? src.at("small").at("width").get<double>() : 1.0;
    const double sizeFactor = small ? src.at("small").at("size").get<double>() : 1.0;
    const int levels = src.value("levels", 12);
    Palette p;
    json background = json::array(), route = json::array(), fonts = json::array(), canvas = json::array();
    for (int level = 1; level <= levels; ++level) {
      json bg = json::array();
      for (const json& s : src.at("background")) {
        if (!Active(s, level)) continue;
        const int e0 = PenEntry(p, s, "pass0", level, widthFactor);
        const int e1 = PenEntry(p, s, "pass1", level, widthFactor);
        const int e2 = s.contains("fill") ? p.Brush(s["fill"]) : 0;
        bg.push_back({{"class", s.at("class")}, {"entries", {e0, e1, e2}}, {"desc", s.value("what", "")}});
      }
      background.push_back(bg);
      json rt = json::array();
      for (const json& s : src.at("route")) {
        rt.push_back(
            {{"class", s.at("class")},
             {"entries", {PenEntry(p, s, "pass0", level, widthFactor), PenEntry(p, s, "pass1", level, widthFactor)}},
             {"desc", s.value("what", "")}});
      }
      route.push_back(rt);
      json ft = json::array();
      for (const json& s : src.at("fonts")) {
        ft.push_back({{"class", s.at("class")}, {"entries", {p.Font(s, sizeFactor)}}, {"desc", s.value("what", "")}});
      }
      fonts.push_back(ft);
      json cv = json::array();
      for (const json& s : src.at("canvas")) {
        cv.push_back({{"class", s.at("class")}, {"entries", {p.Brush(s.at("colour"))}}, {"desc", s.value("what", "")}});
      }
      canvas.push_back(cv);
    }
    json out = {{"version", 1},
                {"levels", levels},
                {"pens", p.penList},
                {"brushes", p.brushList},
                {"fonts", p.fontList},
                {"description", small ? "Tovira sample theme (small screens)" : "Tovira sample theme"},
                {"sections", {{"background", background}, {"route", route}, {"font", fonts}, {"canvas", canvas}}}};
    std::ofstream o(argv[2], std::ios::trunc);
    o << out.dump(1) << "\n";
    if (!o.flush()) Die(std::string("cannot write ") + argv[2]);
  } catch (const std::exception& e) {
    Die(e.what());
  }
  return 0;
}
