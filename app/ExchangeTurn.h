// One exchange at a time on the first remote-access instance. The module refuses a
// second request on the instance (-7) and one user's connect or disconnect closes the
// other's connection, so the program's users of the instance (the account requests,
// the map overlay's worker and detail threads) take this turn around connect ...
// disconnect. The wait is an ordinary wait: on the UI thread it keeps handling sent
// messages and gives up the UI lock meanwhile, so a worker holding the turn may still
// send to the UI thread.
#pragma once
#include <atomic>

#include "ceplat/Thread.h"

class ExchangeTurn {
 public:
  // Waits for the turn at most `milliseconds`, in slices, and gives up early when
  // `stop` (if given) becomes true; held() tells whether it was had.
  explicit ExchangeTurn(DWORD milliseconds, const std::atomic<bool>* stop = nullptr) {
    const DWORD slice = 100;
    for (DWORD waited = 0;; waited += slice) {
      if (stop && stop->load()) return;
      const DWORD step = milliseconds - waited < slice ? milliseconds - waited : slice;
      if (WaitForSingleObject(Event(), step) == WAIT_OBJECT_0) {
        held_ = true;
        return;
      }
      if (waited + step >= milliseconds) return;
    }
  }
  ~ExchangeTurn() {
    if (held_) SetEvent(Event());
  }
  ExchangeTurn(const ExchangeTurn&) = delete;
  ExchangeTurn& operator=(const ExchangeTurn&) = delete;

  bool held() const { return held_; }

  // How long a user waits before it gives up: longer than one exchange with a silent
  // server takes (the module waits about 10 s for the first reply bytes).
  static constexpr DWORD kWaitMs = 15000;

 private:
  // An auto-reset event, signalled while nobody holds the turn; kept for the process.
  static HANDLE Event() {
    static HANDLE event = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    return event;
  }
  bool held_ = false;
};
