// The program's test control: only with "--test-control SOCKET". A Unix stream socket
// (mode 0600, peers of another uid refused) taking one command a line and answering
// one line ("ok ...", "error ...", or a value):
//   started                 1 once start-up finished, else 0
//   firstframe              milliseconds from process start to the first map frame on
//                           the window (as the frame noted it), or -1 before it
//   cachebytes              bytes in the parcel data module's cache (once started)
//   gdi                     the GDI objects the program holds: "total N dcs N bitmaps N
//                           pens N brushes N fonts N"
//   pen down|move|up X Y    pen input to the frame
//   key VK down|up          a key (virtual-key code, decimal)
//   command CODE HIGH LPARAM   WM_FRAME_COMMAND with (HIGH << 16) | CODE (the record
//                              commands 106, 107, 108 and 300 only with LPARAM 0)
//   screen                  "id N page NAME" of the top screen
//   tap LAYER WIDGET        pen down and up at the centre of a visible widget of the
//                           current page
//   type TEXT               UTF-8 text into the top screen's text-entry control
//   popup                   "shown 0", or "shown 1 kind K" (0 message box, 1 busy,
//                           2 progress) with the box's "buttons N..." and its "text T"
//   popup-button N          taps the message box's button N (0..5)
//   list L                  list layer L of the current page: "first F count C stored S",
//                           then per stored item a tab and its three texts and icon frame,
//                           tab-separated
//   open ID [WORD ...]      opens screen ID with a block of 32-bit words as its
//                           parameter (kept while the program runs; none: 0)
//   open 1 X Y MODE         the search entry around X Y; MODE 2 or 3 picks a route
//                           start or goal, as the map screen does
//   open 12 [X Y]           the recent places, with distances from X Y (the map's centre)
//   open 7 edit|view        the photo screen over an empty post of the control's own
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
