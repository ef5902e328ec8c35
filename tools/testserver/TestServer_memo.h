// The memo service ("KAV01") of the test server's sample mode: the posts, their
// pictures and comments that the service answers from and keeps in step with what
// clients send.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tovira_test {

struct MemoPicture {
  std::string image;      // small JPEG
  std::string thumbnail;  // large JPEG
};

struct MemoPost {
  uint32_t writer = 0;  // writer's user number
  uint32_t id = 0;      // memo id
  int32_t x = 0;        // 1/360000 degree
  int32_t y = 0;
  uint32_t areaCode = 0;
  uint32_t revision = 0;
  uint8_t icon = 3;
  uint8_t counter1 = 0;
  uint8_t counter2 = 0;
  uint8_t period = 3;
  uint8_t visibility = 2;
  std::string name;  // texts in CP949
  std::string title;
  std::string body;
  std::string address;
  std::string phone;
  std::vector<MemoPicture> pictures;  // at most 5
  bool deleted = false;               // removed on the server: listed for removal, never served
};

struct MemoComment {
  uint32_t id = 0;      // numbered from 1 in order of arrival
  uint32_t writer = 0;  // writer's user number
  std::string name;     // CP949
  std::string text;     // CP949
  std::string picture;  // the writer's picture (JPEG), may be empty
};

struct SampleMemos {
  std::map<std::string, uint32_t> userNumbers;                                 // account id -> user number
  std::map<std::pair<uint32_t, uint32_t>, MemoPost> posts;                     // by (writer, memo id)
  std::map<std::pair<uint32_t, uint32_t>, std::vector<MemoComment>> comments;  // by post
  uint32_t lastComment = 0;
};

// Loads DIR/memos.json with the pictures it names from `pictureDir` (NAME_image.jpg and
// NAME_thumbnail.jpg each). False, with the reason, when a file is unusable.
bool SampleMemosFromFolder(const std::string& dir, const std::string& pictureDir, SampleMemos* out,
                           std::string* error = nullptr);

}  // namespace tovira_test
