/*
 * Turns a map point into a short area label: the area text is split at its first blank, the
 * province part is shortened and both are joined again, with a fixed label when no area is found.
 */
#include "app/ModuleClients.h"

#include <string>

#include "app/AppHelpers.h"
#include "ceplat/Text.h"

int DalClient::GetAreaName(MapPoint point, char16_t* out, size_t outCap) const {
  if (!out || outCap == 0) return 0;
  char16_t text[kDalAddressTextMax] = {};
  const int32_t code = module_ ? GetAddressText(&point, text) : 0;
  // Guarantees a terminator, so building the string below cannot read past the buffer.
  text[kDalAddressTextMax - 1] = 0;
  if (code <= 0) {
    ceplat::CopyText(out, outCap, u"행정계");
    return 0;
  }
  std::u16string all(text);
  const size_t blank = all.find(u' ');
  std::u16string province = blank == std::u16string::npos ? all : all.substr(0, blank);
  const std::u16string rest = blank == std::u16string::npos ? std::u16string() : all.substr(blank + 1);
  province.push_back(0);
  ShortenProvince(province.data());
  const std::u16string name = ceplat::FormatString(u"%s %s", province.c_str(), rest.c_str());
  ceplat::CopyText(out, outCap, name.c_str());
  return 1;
}
