// Open parameters of screens that are opened from outside their own group: what the
// opener hands the screen it opens (CMD_OPEN_SCREEN's lParam) and keeps alive while
// that screen is on the stack. The screens' openers among the screens use them, and so
// does the program's test control, which opens the screens the same way.
#pragma once
#include <cstddef>
#include <cstdint>

#include "include/MapTypes.h"
#include "include/ZefRecords.h"

// What the search entry screen (id 1) hands the screens it opens (the results, the
// recent places) as their open parameter: its keyword and the centre of the search. The
// entry screen keeps both alive while it stays below them on the stack.
struct SearchQuery {
  const char16_t* keyword = nullptr;  // terminated
  MapPoint centre{0, 0};
};

// What the post editor hands the icon choice (screen 5), kept alive by the editor while
// the choice is on the stack: a title (not shown) and the post's current icon, 2 to 9
// (0: none).
struct PostIconRequest {
  char16_t title[30] = {};
  uint8_t icon = 0;
};

// The photo screen's (screen 7) open parameter: the editor's post and its
// changed-in-this-visit flag, both kept alive by the editor while the photo screen is
// above it.
struct PhotoRequest {
  MemoRecordBuffer* post = nullptr;  // image i and thumbnail i are new[] JPEGs the post owns
  uint8_t* changed = nullptr;        // set to 1 when a picture is added or deleted
  uint8_t editMode = 0;              // 1: pictures may be added and deleted
};

// The post whose comments the comment list (screen 13) shows, as its opener (the post
// editor) presents it; the list is opened with a pointer to this interface and the
// opener stays alive while the list (and the new-comment screen above it) is on the
// stack.
class CommentedPost {
 public:
  virtual ~CommentedPost() = default;
  // The post's title, terminated.
  virtual const char16_t* CommentPostTitle() const = 0;
  // The 24-byte comment request block: 6 session number, 10 writer's user number (the
  // session number for the device's own post), 14 memo id, 19 = 1 (little-endian).
  virtual const uint8_t* CommentRequestBlock() const = 0;
};

// The bytes of the comment request block.
inline constexpr size_t kCommentRequestSize = 24;

// The parameter of the user posts list (screen 31) that the profile opens: kind 4, the
// viewer's session number, the user's number, the query point and the user's name (the
// profile's record, alive while the profile is on the stack).
struct UserPostsRequest {
  int32_t kind = 4;
  int32_t session = 0;
  uint32_t userNumber = 0;
  int32_t x = 0;
  int32_t y = 0;
  const char16_t* name = nullptr;
};
