// Feeding NMEA text to the program's GPS port: paced, cut writes of sentences to any
// file descriptor, and a pseudo-terminal whose other end is linked as <root>/dev/COM5.
#pragma once
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace nmea {

struct FeedOptions {
  double rate = 2;      // sentences per second; 0 writes them as fast as they are taken
  size_t split = 0;     // bytes per write; 0 writes each sentence in one go
  std::string garbage;  // written between two sentences
};

// Writes the sentences in order as the options say. A terminal that takes nothing for a
// second has its unread output dropped, as a receiver with no listener loses its
// output. False with a message when a write fails; false without one when `stop` was
// set before the end.
bool WriteSentences(int fd, const std::vector<std::string>& sentences, const FeedOptions& options,
                    const std::atomic<bool>* stop, std::string* error);

// A pseudo-terminal in raw mode; the feeder writes to its master. The terminal side
// stays open here too, so readers may come and go.
class PtyFeed {
 public:
  PtyFeed() = default;
  ~PtyFeed();  // unlinks and closes
  PtyFeed(const PtyFeed&) = delete;
  PtyFeed& operator=(const PtyFeed&) = delete;

  bool Open(std::string* error);
  // Points <root>/dev/COM5 at the terminal side, replacing what was there in one rename
  // (the folder is made when missing).
  bool LinkAt(const std::string& root, std::string* error);
  // Removes the link when it still points at this terminal.
  void Unlink();
  // Waits until a reader has taken everything written, `stop` is set, or a second
  // passes with nothing taken.
  void Drain(const std::atomic<bool>* stop) const;

  int master() const { return master_; }
  const std::string& terminal() const { return terminal_; }
  const std::string& link() const { return link_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string terminal_;
  std::string link_;
};

}  // namespace nmea
