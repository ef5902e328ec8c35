// The map update worker of the parcel data module: it asks the map update server
// (service "KAV05" of the remote access module) for the map date and for parcels that
// readers found older than it, writes them as parcel files beside the archive, tells
// the program, trims the parcel files and runs the archive rebuild on request.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "include/ModuleInterface.h"
#include "include/TesselApi.h"

namespace tessel {

// Work item types of the queue.
enum UpdateWork : int {
  UP_PCDOWN = 0,   // download the requested parcels
  UP_UPDATE = 1,   // rebuild the archive from the parcel files
  UP_DATECHK = 2,  // ask the server's map date
  UP_TRIM = 3,     // keep the newest parcel files only
};

// After a failed download (no connection, a failed exchange or a refused reply) the
// identifiers of that request are not asked for again before this pause has passed
// (milliseconds of GetTickCount): the program reads them again at once, and a server
// that is down would otherwise be asked in a busy loop.
inline constexpr uint32_t kRetryPauseMs = 30000;

class MapUpdateThread {
 public:
  MapUpdateThread();
  ~MapUpdateThread();  // stops the worker
  MapUpdateThread(const MapUpdateThread&) = delete;
  MapUpdateThread& operator=(const MapUpdateThread&) = delete;

  // The module object whose slots the worker calls (notify, rebuild, vertex size).
  void SetOwner(ModuleInterface* owner);
  // Swaps the remote-access object. Returns once no exchange runs on the previous
  // one (a running request is cancelled first).
  void SetRemoteAccess(ModuleInterface* remoteAccess);
  // The link state of the attached object; -2 when none is attached.
  int32_t LinkState() const;

  // Queues a work item (a type already waiting is not queued twice); the first push
  // starts the worker. After Stop it only logs.
  void Push(int type);
  // A reader found the parcel `id` with this stamp and generation (`folder`: the
  // archive's folder with its last separator). Called with the cache lock held: it
  // takes only the worker's own locks and never exchanges on the caller's thread.
  void RequestParcel(const ParcelId& id, uint32_t stamp, uint32_t generation, int requestFlag,
                     const std::u16string& folder);
  // Hands over at most 9 downloaded identifiers, oldest first, and removes them;
  // `more` tells whether others still wait.
  int Take(ParcelId* out9, bool* more);

  // Sets the stop flag for good, cancels a running request and joins the worker
  // within 5 s; after that time it is left to end alone and never touches the
  // owner again.
  void Stop();

  // Server state, for the worker and its tests.
  uint32_t ServerDate() const;

  std::atomic<uint8_t> enabled{0};

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::mutex startLock_;
  std::thread worker_;
  bool started_ = false;
};

}  // namespace tessel
