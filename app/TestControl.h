// The program's test control: only with "--test-control SOCKET". A Unix stream socket
// (mode 0600, peers of another uid refused) taking one command a line and answering
// one line ("ok ...", "error ...", or a value):
//   started                 1 once start-up finished, else 0
//   firstframe              milliseconds from process start to the first map frame on
//                           the window (as the frame noted it), or -1 before it
//   cachebytes              bytes in the parcel data module's cache (once started)
//   pen down|move|up X Y    pen input to the frame
//   key VK down|up          a key (virtual-key code, decimal)
//   command CODE HIGH LPARAM   WM_FRAME_COMMAND with (HIGH << 16) | CODE (the record
//                              commands 106, 107, 108 and 300 only with LPARAM 0)
//   close                   WM_CLOSE to the frame
//   surface PATH            the window surface as a PNG file
//   backbuffer PATH         the frame's back buffer as a PNG file
#pragma once
#include <string>

namespace testcontrol {

// Starts the control thread on `socketPath`; false (with a message on stderr) when the
// socket cannot be made.
bool Start(const std::string& socketPath);
// Stops the thread and removes the socket (before the frame goes away).
void Stop();

}  // namespace testcontrol
