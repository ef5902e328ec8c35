// Reading the writers' JSON models: every refusal names the JSON path of the value at
// fault ("/places/3/x: out of range ...").
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace writermodel {

// A model that cannot be built; the message names the path.
struct Failure {
  std::string message;
};

[[noreturn]] inline void Fail(const std::string& path, const std::string& what) { throw Failure{path + ": " + what}; }

// Runs build(); a refusal or a JSON error becomes false with its message in *error (when
// given), and *out is reset to its empty value.
template <typename Out, typename Build>
bool Guarded(Out* out, std::string* error, Build&& build) {
  *out = Out{};
  try {
    build();
    return true;
  } catch (const Failure& e) {
    if (error != nullptr) *error = e.message;
  } catch (const std::exception& e) {
    if (error != nullptr) *error = e.what();
  }
  *out = Out{};
  return false;
}

inline const nlohmann::json& Member(const nlohmann::json& object, const std::string& path, const char* key) {
  if (!object.is_object()) Fail(path, "not an object");
  auto it = object.find(key);
  if (it == object.end()) Fail(path + "/" + key, "missing");
  return *it;
}

// A whole number within low..high; one too big for 64 bits is out of range, never wrapped.
inline int64_t Integer(const nlohmann::json& value, const std::string& path, int64_t low, int64_t high) {
  if (!value.is_number_integer()) Fail(path, "not an integer");
  int64_t v = value.is_number_unsigned() ? static_cast<int64_t>(std::min<uint64_t>(value.get<uint64_t>(), INT64_MAX))
                                         : value.get<int64_t>();
  if (v < low || v > high) Fail(path, "out of range " + std::to_string(low) + ".." + std::to_string(high));
  return v;
}

inline int64_t IntegerOr(const nlohmann::json& object, const std::string& path, const char* key, int64_t fallback,
                         int64_t low, int64_t high) {
  auto it = object.find(key);
  return it == object.end() ? fallback : Integer(*it, path + "/" + key, low, high);
}

}  // namespace writermodel
