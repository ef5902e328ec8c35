// The messages the program's main window takes, and the codes they carry: from the
// program's own threads and screens, from its libraries (the parcel data module posts
// CMD_REFRESH_UPDATEDMAP to the window its open block names) and from other programs
// on the device. These values are fixed: other programs send them by number.
#pragma once
#include <cstdint>

#include "ceplat/Types.h"
#include "ceplat/Window.h"

// Window messages of the program.
enum : UINT {
  WM_FRAME_COMMAND = WM_USER + 1,  // wParam: low word a CMD_ code, high word its argument
  WM_FRAME_REDRAW = WM_USER + 2,   // redraw the current screen
  WM_LAUNCHER_CONNECT = WM_USER + 6,
  WM_REPLY_PICTURE_READY = WM_USER + 16,  // 1040: "\TABRIX\temp\blog_reply.png" is ready
  WM_WRITE_PICTURE_READY =
      WM_USER + 17,  // 1041: the first line of "\tabrix\temp\blog_write_picture.txt" names a picture
  WM_MAP_UPDATE_PROGRESS = WM_USER + 0x7A1,  // the parcel data module's update progress: wParam the value
};

// Frame commands: the low word of WM_FRAME_COMMAND's wParam.
enum : uint32_t {
  CMD_STARTUP = 100,
  CMD_OPEN_SCREEN = 101,         // high word: screen id; lParam: parameter
  CMD_OPEN_SCREEN_DIRECT = 103,  // as CMD_OPEN_SCREEN without the slide
  CMD_BACK = 104,
  CMD_SHOW_PLACE = 106,   // high word: flag; lParam: a PlaceRecord the frame frees
  CMD_SHOW_MEMO = 107,    // lParam: a MemoSummary the frame frees
  CMD_SHOW_FRIEND = 108,  // lParam: a FriendRecord the frame frees
  CMD_BACK_TO_MAP = 109,  // high word's low byte: the overlay's refresh mask
  CMD_GPS_STOPPED = 110,
  CMD_GPS_FIRST_FIX = 111,
  CMD_GPS_POSITION = 112,
  CMD_HIDE_KEYPAD = 113,
  CMD_QUIT = 200,                // lParam: the exit code (0 from the user)
  CMD_SHOW_MEMO_REDRAW = 300,    // as CMD_SHOW_MEMO, and the map redraws fully
  CMD_REFRESH_UPDATEDMAP = 999,  // map parcels were downloaded (from the parcel data module)
};

// WM_COPYDATA codes (the dwData field) from other programs.
enum : ULONG_PTR {
  COPYDATA_GPS_POSITION = 1030,  // x then y, signed 32-bit map units
  COPYDATA_NMEA = 1051,          // NMEA text, 8-bit, zero-terminated
};
