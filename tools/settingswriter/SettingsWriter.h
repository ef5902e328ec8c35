// The settings file "ToviraConfig.bin" made from JSON, for setting up a device's user
// data before the program starts.
//
// Every key is optional; a missing one keeps the value a new program starts with:
//   "userId" (up to 40 UTF-16 units), "password" (up to 12), "status" (up to 30),
//   "statusTime" (seconds since 1970), "mapX" (44000000..47000000) and "mapY"
//   (11000000..14500000) in 1/360000 degree, "zoom" (1..12), "mapUpdate" (true/false),
//   "postDisplay" ("mine", "others", "all", "none"), "friendPosition" ("show", "hide"),
//   "followGps" (true/false), "locationInterval" ("5min", "10min", "30min", "1h",
//   "never"), "pictureFolder" (a device path, up to 259 units), "date" ("YYYY-MM-DD",
//   default today). Unknown keys and values out of range are errors; messages name the
//   key, never its value.
#pragma once
#include <string>

#include <nlohmann/json.hpp>

#include "app/ProfileStore.h"

namespace settings {

// Fills the whole image (marked valid) from the description.
bool BuildProfile(const nlohmann::json& desc, ProfileImage* image, std::string* error);

// Writes the image to `path` through a work file in the same folder that is synced and
// renamed over it, mode 0600: the old file stays whole when any step fails.
bool SaveProfile(const std::string& path, const ProfileImage& image, std::string* error);

}  // namespace settings
