// nmeafeed: sends a drive's NMEA sentences (or a recorded NMEA log) to the program's GPS
// port. By default it opens a pseudo-terminal and links it as <root>/dev/COM5 until it
// ends; --to writes to an existing terminal or a file instead.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/nmeafeed/NmeaTrack.h"
#include "tools/nmeafeed/PtyFeed.h"

namespace {

// Set by the signal handler and polled by the main loop, WriteSentences and Drain.
std::atomic<bool> g_stop{false};

// Only stores the flag; unlinking and closing are left to main, as little else may be done inside
// a handler.
void OnSignal(int) { g_stop = true; }

int Usage() {
  std::fprintf(stderr,
               "usage: nmeafeed (--track FILE | --raw FILE) [--root DIR | --to PATH] [--rate N] [--split N]\n"
               "                [--garbage TEXT] [--no-gga] [--loop | --once]\n"
               "  --track FILE   track points as JSON (sentences $GPRMC and $GPGGA per point)\n"
               "  --raw FILE     bytes sent as they are, paced one line at a time\n"
               "  --root DIR     device root: link a new pseudo-terminal as DIR/dev/COM5 (default TOVIRA_ROOT)\n"
               "  --to PATH      write to this terminal or file instead\n"
               "  --rate N       sentences per second (default 2; 0: as fast as they are taken)\n"
               "  --split N      bytes per write (default: a sentence per write)\n"
               "  --garbage TEXT written between sentences (\\r \\n \\t \\\\ \\xHH understood)\n"
               "  --loop         send again from the start until stopped (--once, the default: send once)\n");
  return 2;
}

// Reads C-style escapes; false on a broken one.
bool Unescape(const std::string& in, std::string* out) {
  out->clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\\') {
      *out += in[i];
      continue;
    }
    // Moves on to the letter after the backslash; a backslash that ends the text is broken.
    if (++i == in.size()) return false;
    switch (in[i]) {
      case 'r': *out += '\r'; break;
      case 'n': *out += '\n'; break;
      case 't': *out += '\t'; break;
      case '\\': *out += '\\'; break;
      case 'x': {
        // With i on the 'x', both i + 1 and i + 2 must exist: "\x41" has size 4 and i = 1, so 3 <
        // 4 passes, while "\x4" fails.
        if (i + 2 >= in.size()) return false;
        // Checked before stoi, which would accept a sign or a space and throw on other text. The
        // casts are needed because isxdigit is undefined for negative values.
        if (!std::isxdigit(static_cast<unsigned char>(in[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(in[i + 2])))
          return false;
        *out += static_cast<char>(std::stoi(in.substr(i + 1, 2), nullptr, 16));
        i += 2;
        break;
      }
      default: return false;
    }
  }
  return true;
}

bool ParseNumber(const char* text, double low, double high, double* out) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  // Refuses text with no number, text after the number, and "nan", which strtod reads but which
  // fails the negated range test.
  if (end == text || *end || !(v >= low && v <= high)) return false;
  *out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string trackPath, rawPath, root, to, garbage;
  double rate = 2, split = 0;
  bool loop = false, withGga = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option that lacks its value matches none of the branches that need one and ends in Usage.
    const bool hasValue = i + 1 < argc;
    if (a == "--track" && hasValue) trackPath = argv[++i];
    else if (a == "--raw" && hasValue) rawPath = argv[++i];
    else if (a == "--root" && hasValue) root = argv[++i];
    else if (a == "--to" && hasValue) to = argv[++i];
    else if (a == "--rate" && hasValue) {
      if (!ParseNumber(argv[++i], 0, 1000, &rate)) {
        std::fprintf(stderr, "nmeafeed: --rate must be a number from 0 to 1000\n");
        return 2;
      }
    } else if (a == "--split" && hasValue) {
      // The cast drops a fraction, so 2.5 becomes 2 and differs. Zero is refused here; it stays
      // the internal default for whole sentences.
      if (!ParseNumber(argv[++i], 1, 4096, &split) || split != static_cast<size_t>(split)) {
        std::fprintf(stderr, "nmeafeed: --split must be a whole number from 1 to 4096\n");
        return 2;
      }
    } else if (a == "--garbage" && hasValue) {
      if (!Unescape(argv[++i], &garbage)) {
        std::fprintf(stderr, "nmeafeed: --garbage has a broken escape\n");
        return 2;
      }
    } else if (a == "--no-gga") withGga = false;
    else if (a == "--loop") loop = true;
    else if (a == "--once") loop = false;
    else return Usage();
  }
  // The two emptiness tests are equal when both sources or neither were given, so exactly one must
  // be named. An empty value counts as not given.
  if (trackPath.empty() == rawPath.empty() || (!root.empty() && !to.empty())) return Usage();
  if (root.empty() && to.empty()) {
    const char* env = std::getenv("TOVIRA_ROOT");
    if (!env || !*env) {
      std::fprintf(stderr, "nmeafeed: give --root, --to or TOVIRA_ROOT\n");
      return 2;
    }
    root = env;
  }

  nmea::Track track;
  std::vector<std::string> raw;
  std::string error;
  if (!trackPath.empty()) {
    if (!nmea::LoadTrack(trackPath, &track, &error)) {
      std::fprintf(stderr, "nmeafeed: %s\n", error.c_str());
      return 1;
    }
  } else {
    std::ifstream in(rawPath, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "nmeafeed: cannot read %s\n", rawPath.c_str());
      return 1;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // Each line keeps its own ending, so the log goes out byte for byte when no garbage is added.
    raw = nmea::SplitLines(bytes.str());
  }

  // Installed before the link is made, so a signal from then on leads to the cleanup at the end
  // and leaves no stale COM5 behind.
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &sa, nullptr);
  // Writing to a pipe whose reader has gone then fails with an error that WriteAll reports,
  // instead of killing the process.
  signal(SIGPIPE, SIG_IGN);

  nmea::PtyFeed pty;
  int fd = -1;
  if (!to.empty()) {
    // O_NONBLOCK lets WriteAll notice a stop while the target is full, and makes a FIFO without a
    // reader fail to open instead of hanging. O_NOCTTY keeps a terminal from becoming the
    // controlling one. An existing regular file is emptied.
    fd = open(to.c_str(), O_WRONLY | O_NOCTTY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
      std::fprintf(stderr, "nmeafeed: cannot open %s\n", to.c_str());
      return 1;
    }
  } else {
    if (!pty.Open(&error) || !pty.LinkAt(root, &error)) {
      std::fprintf(stderr, "nmeafeed: %s\n", error.c_str());
      return 1;
    }
    fd = pty.master();
    std::printf("nmeafeed: %s -> %s\n", pty.link().c_str(), pty.terminal().c_str());
    // Output to a pipe is buffered, so without the flush a script waiting for this line would not
    // see it while the feed runs.
    std::fflush(stdout);
  }

  nmea::FeedOptions options;
  options.rate = rate;
  options.split = static_cast<size_t>(split);
  options.garbage = garbage;
  int status = 0;
  // The extra second keeps the last point of one round and the first of the next apart: for t from
  // 0 to 10 the span is 11, so round 1 starts at 11 s. It relies on ParseTrack keeping the times
  // in order.
  const int64_t span =
      track.points.empty() ? 0 : track.points.back().utc - track.points.front().utc + 1;  // a loop follows on
  for (int64_t round = 0; !g_stop; ++round) {
    // Track sentences are built anew each round with later times; a raw log is repeated with the
    // times it was recorded with.
    const std::vector<std::string> sentences = raw.empty() ? nmea::TrackSentences(track, withGga, span * round) : raw;
    if (!nmea::WriteSentences(fd, sentences, options, &g_stop, &error)) {
      // WriteSentences returns false for a stop as well as for a failure; a stop is a normal end
      // and leaves the exit code 0.
      if (!g_stop) {
        std::fprintf(stderr, "nmeafeed: %s\n", error.c_str());
        status = 1;
      }
      break;
    }
    if (!loop) break;
  }
  if (to.empty()) {
    // After a write failure there is no point in waiting for a reader.
    if (status == 0) pty.Drain(&g_stop);  // the reader takes the last sentence before the port hangs up
    pty.Unlink();
  } else {
    // Only the descriptor opened for --to is closed here; the master belongs to pty, whose
    // destructor closes it.
    close(fd);
  }
  return status;
}
