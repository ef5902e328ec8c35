/*
 * Turns a JSON object of settings into a fixed-size binary image and writes such an image to disk.
 * BuildProfile starts from a zeroed image with a few defaults, then passes each key to a check
 * that stores the value or sets the error and stops the loop. The caller's image is assigned only
 * after the last key has passed. SaveProfile does no parsing: it takes a finished image and
 * replaces the target by rename.
 */
#include "tools/settingswriter/SettingsWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace settings {

namespace {

// UTF-8 to UTF-16; false on a malformed sequence.
bool ToUtf16(const std::string& in, std::u16string* out) {
  // The lead byte decides how many bytes follow; a stray continuation byte such as 0x80 matches no
  // pattern and fails. On failure out may hold the part decoded so far, so callers must not use
  // it.
  out->clear();
  for (size_t i = 0; i < in.size();) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    char32_t cp;
    size_t extra;
    if (c < 0x80) cp = c, extra = 0;
    else if ((c & 0xE0) == 0xC0) cp = c & 0x1F, extra = 1;
    else if ((c & 0xF0) == 0xE0) cp = c & 0x0F, extra = 2;
    else if ((c & 0xF8) == 0xF0) cp = c & 0x07, extra = 3;
    else return false;
    if (i + extra >= in.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const unsigned char d = static_cast<unsigned char>(in[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // The smallest code point for each length, indexed by extra, refuses overlong forms: C0 80
    // decodes to 0, below the 0x80 that two bytes need. Surrogate code points are refused too,
    // since in UTF-16 they are halves of a pair.
    static const char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (cp >= 0x10000) {
      // Splits into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D and
      // lower bits 0x200 give DE00.
      cp -= 0x10000;
      *out += static_cast<char16_t>(0xD800 + (cp >> 10));
      *out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      *out += static_cast<char16_t>(cp);
    }
    i += extra + 1;
  }
  return true;
}

template <size_t N>
bool Text(const nlohmann::json& value, const char* key, char16_t (&field)[N], std::string* error) {
  std::u16string text;
  if (!value.is_string() || !ToUtf16(value.get<std::string>(), &text)) {
    *error = std::string("\"") + key + "\" must be a UTF-8 string";
    return false;
  }
  // The limit is in UTF-16 units, so a character outside the basic plane counts as two. One unit
  // is kept for the terminator, and a zero inside the text would end it early.
  if (text.size() > N - 1 || text.find(u'\0') != std::u16string::npos) {
    *error = std::string("\"") + key + "\" must be at most " + std::to_string(N - 1) + " characters, none of them 0";
    return false;
  }
  std::memset(field, 0, sizeof field);
  std::memcpy(field, text.data(), text.size() * sizeof(char16_t));
  return true;
}

bool Integer(const nlohmann::json& value, const char* key, long long low, long long high, long long* out,
             std::string* error) {
  // The unsigned test comes first, so a huge value is not converted to a negative long long before
  // the range is compared.
  if (!value.is_number_integer() || (value.is_number_unsigned() && value.get<unsigned long long>() > 1ull << 62) ||
      value.get<long long>() < low || value.get<long long>() > high) {
    *error = std::string("\"") + key + "\" must be a whole number from " + std::to_string(low) + " to " +
             std::to_string(high);
    return false;
  }
  *out = value.get<long long>();
  return true;
}

bool Flag(const nlohmann::json& value, const char* key, bool* out, std::string* error) {
  if (!value.is_boolean()) {
    *error = std::string("\"") + key + "\" must be true or false";
    return false;
  }
  *out = value.get<bool>();
  return true;
}

// One of `names`; the stored code is its position + 1.
bool Choice(const nlohmann::json& value, const char* key, std::initializer_list<const char*> names, uint8_t* out,
            std::string* error) {
  // The order of names is the stored encoding: "all" is third in the postDisplay list and gives 3.
  // Inserting a name before others would shift their codes.
  uint8_t code = 1;
  for (const char* name : names) {
    if (value.is_string() && value.get<std::string>() == name) {
      *out = code;
      return true;
    }
    ++code;
  }
  *error = std::string("\"") + key + "\" must be one of";
  for (const char* name : names) *error += std::string(" \"") + name + "\"";
  return false;
}

// Packs year, month and day into the upper 16, next 8 and lowest 8 bits: 2009-03-14 becomes
// 0x07D9030E. A value that is not a string is read as empty text and fails the length test.
bool Date(const nlohmann::json& value, uint32_t* out, std::string* error) {
  int year = 0, month = 0, day = 0;
  char tail = 0;
  const std::string text = value.is_string() ? value.get<std::string>() : std::string();
  // February has 29 here, and the leap-year test below turns away the 29th in other years. The
  // month is range-checked before it indexes the table.
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &tail) != 3 || year < 1980 ||
      year > 2099 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1] ||
      (month == 2 && day == 29 && !(year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)))) {
    *error = "\"date\" must be a date like \"2009-03-14\"";
    return false;
  }
  *out = static_cast<uint32_t>(day) + static_cast<uint32_t>(month) * 256u + static_cast<uint32_t>(year) * 65536u;
  return true;
}

}  // namespace

bool BuildProfile(const nlohmann::json& desc, ProfileImage* image, std::string* error) {
  if (!desc.is_object()) {
    *error = "the settings are a JSON object";
    return false;
  }
  // What a new program starts with.
  ProfileImage img;
  std::memset(&img, 0, sizeof img);
  img.head.valid = 1;
  img.map.x = kDefaultCentreX;
  img.map.y = kDefaultCentreY;
  img.map.zoom = 9.0;
  img.screen.postDisplay = 3;
  img.screen.friendPosition = 1;
  img.gps.follow = 1;
  img.misc.locationInterval = 4;
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  // tm_mon counts from 0 and tm_year from 1900. The default is the local date of the call, so the
  // same JSON gives different bytes on another day unless it sets "date".
  img.head.date = static_cast<uint32_t>(local.tm_mday) + static_cast<uint32_t>(local.tm_mon + 1) * 256u +
                  static_cast<uint32_t>(local.tm_year + 1900) * 65536u;

  for (const auto& [key, value] : desc.items()) {
    long long n = 0;
    bool b = false;
    bool ok = true;
    if (key == "userId") ok = Text(value, "userId", img.user.userId, error);
    else if (key == "password") ok = Text(value, "password", img.user.password, error);
    else if (key == "status") ok = Text(value, "status", img.user.status, error);
    else if (key == "pictureFolder") ok = Text(value, "pictureFolder", img.pictureFolder, error);
    else if (key == "statusTime") {
      if ((ok = Integer(value, "statusTime", 0, 0xFFFFFFFFll, &n, error)))
        img.user.statusTime = static_cast<uint32_t>(n);
    } else if (key == "mapX") {
      if ((ok = Integer(value, "mapX", 44000000, 47000000, &n, error))) img.map.x = static_cast<int32_t>(n);
    } else if (key == "mapY") {
      if ((ok = Integer(value, "mapY", 11000000, 14500000, &n, error))) img.map.y = static_cast<int32_t>(n);
    } else if (key == "zoom") {
      ok = value.is_number() && value.get<double>() >= 1.0 && value.get<double>() <= 12.0;
      if (ok) img.map.zoom = value.get<double>();
      else *error = "\"zoom\" must be a number from 1 to 12";
    } else if (key == "mapUpdate") {
      if ((ok = Flag(value, "mapUpdate", &b, error))) img.map.mapUpdate = b ? 1 : 0;
    } else if (key == "followGps") {
      // Stored as 2 for on and 1 for off, unlike mapUpdate's 1 and 0.
      if ((ok = Flag(value, "followGps", &b, error))) img.gps.follow = b ? 2 : 1;
    } else if (key == "postDisplay") {
      ok = Choice(value, "postDisplay", {"mine", "others", "all", "none"}, &img.screen.postDisplay, error);
    } else if (key == "friendPosition") {
      ok = Choice(value, "friendPosition", {"show", "hide"}, &img.screen.friendPosition, error);
    } else if (key == "locationInterval") {
      ok = Choice(value, "locationInterval", {"5min", "10min", "30min", "1h", "never"}, &img.misc.locationInterval,
                  error);
    } else if (key == "date") {
      ok = Date(value, &img.head.date, error);
    } else {
      *error = "unknown key \"" + key + "\"";
      return false;
    }
    if (!ok) return false;
  }
  *image = img;
  return true;
}

bool SaveProfile(const std::string& path, const ProfileImage& image, std::string* error) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  // The work file shares the target's folder because rename replaces a file only within one file
  // system. mkostemp writes the chosen name back into work.
  std::string work = path + ".XXXXXX";
  const int fd = mkostemp(work.data(), O_CLOEXEC);  // made 0600
  if (fd < 0) {
    *error = "cannot make a work file beside " + path + ": " + std::strerror(errno);
    return false;
  }
  const char* data = reinterpret_cast<const char*>(&image);
  size_t done = 0;
  int failure = fchmod(fd, 0600) == 0 ? 0 : errno;
  // write may take only part of the data, so the loop goes on from done. EINTR retries, and a
  // return of 0 becomes an error so that the loop ends.
  while (!failure && done < sizeof image) {
    const ssize_t n = write(fd, data + done, sizeof image - done);
    if (n > 0) done += static_cast<size_t>(n);
    else if (n < 0 && errno != EINTR) failure = errno;
    else if (n == 0) failure = EIO;
  }
  // Synced before the rename, or a crash could leave the target's name on incomplete data.
  if (!failure && fsync(fd) != 0) failure = errno;
  // close runs even after a failure, but the first error is the one kept for the message.
  if (close(fd) != 0 && !failure) failure = errno;
  if (!failure && rename(work.c_str(), path.c_str()) != 0) failure = errno;
  if (failure) {
    *error = "cannot write " + path + ": " + std::strerror(failure);
    unlink(work.c_str());
    return false;
  }
  // Syncing the folder makes the rename itself durable. A failure here is not reported, as the new
  // file is already in place.
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

}  // namespace settings
