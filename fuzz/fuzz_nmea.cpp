// libFuzzer target: the GPS receiver's NMEA line buffer and parser, called directly,
// and the receiver itself fed the same text.
// The input is a row of chunks: a byte gives the size of the chunk behind it (1 to 64
// bytes), which is appended to the line buffer from an allocation of exactly its size,
// as the port's reads arrive; every line taken is parsed from a copy of exactly its
// length. The whole input is parsed as one sentence as well. Checks: appends keep to
// the chunk and the buffer's capacity, a full buffer always makes room or gives a line,
// lines fit their capacity and hold no line end, and every result is one of 0, 2, 3
// and 4 and changes only what it may.
// The receiver reads the input as its own row of reads: a byte gives the size of the
// read behind it (1 to 256 bytes, what one feed takes), handed to FeedNmea from an
// allocation of exactly its size, with the device clock switched on and caught. A
// reference reader (the same buffer and parser, every byte of a read offered and the
// lines taken between appends) follows the same reads. Checks: after every read the
// receiver holds the fields of the last $GPRMC the reference parsed (nothing of a read
// is lost); the clock is set at most once, only after a $GPRMC with satellites, to the
// fix's own date and time within 2006..2010.
// The input is also written to a pseudo-terminal that stands in for the GPS port, which
// a receiver's own port thread reads all along, followed by a line end and a $GPRMC of
// a time other than the one that closed the input before. Check: the port thread takes
// that sentence within five seconds (nothing it read before made it lose the sentence
// that follows).
#include <errno.h>
#include <pty.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/GpsReceiver.h"
#include "app/NmeaParser.h"
#include "ceplat/SysTime.h"
#include "fuzz/ContentFuzzSupport.h"
#include "fuzz/MemoryRoot.h"

using contentfuzz::Require;

namespace {

struct Fields {
  int32_t x, y;
  uint32_t date, time;
  uint8_t satellites, fix;
  bool operator==(const Fields&) const = default;
};

Fields Of(const NmeaParser& p) { return {p.x, p.y, p.date, p.time, p.satellitesUsed, p.fixValid}; }

void Parse(NmeaParser& parser, const char* sentence) {
  const Fields before = Of(parser);
  const int result = parser.ParseSentence(sentence);
  Fields after = Of(parser);
  const bool rmc = std::strncmp(sentence, "$GPRMC,", 7) == 0;
  const bool gga = std::strncmp(sentence, "$GPGGA,", 7) == 0;
  switch (result) {
    case NmeaParser::kBadChecksum:
      Require(after == before, "a sentence that fails its checksum changes nothing");
      break;
    case NmeaParser::kRmcNoFix:
    case NmeaParser::kRmcFix:
      Require(rmc, "only $GPRMC gives 2 or 4");
      Require(after.fix == (result == NmeaParser::kRmcFix ? 1 : 0), "the fix byte follows the result");
      Require(after.satellites == before.satellites, "$GPRMC leaves the satellites");
      break;
    case NmeaParser::kOther:
      Require(!rmc, "$GPRMC gives 2 or 4");
      if (gga) after.satellites = before.satellites;
      Require(after == before, "other sentences change nothing but $GPGGA's satellites");
      break;
    default: Require(false, "result outside 0, 2, 3, 4");
  }
}

void ParseLine(NmeaParser& parser, const char* line, size_t length) {
  std::vector<char> copy(line, line + length);
  copy.push_back('\0');
  copy.shrink_to_fit();
  Parse(parser, copy.data());
}

// The receiver's fields as its $GPRMC handling leaves them.
struct Fix {
  int32_t x = 0, y = 0;
  uint32_t date = 0, time = 0;
  uint8_t satellites = 0, valid = 0;
  bool operator==(const Fix&) const = default;
};

Fix FixOf(const GpsReceiver& r) {
  const MapPoint p = r.LastPosition();
  return {p.x, p.y, r.Date(), r.Time(), r.SatellitesUsed(), r.FixValid()};
}

// The receiver fed this input, for the clock's check.
const GpsReceiver* g_receiver = nullptr;
int g_clockCalls = 0;

// The receiver on the stand-in port (its thread sets the clock at most once a run).
GpsReceiver* g_portReceiver = nullptr;
std::atomic<int> g_portClockCalls{0};
std::thread::id g_fuzzThread;

BOOL CatchClock(const SYSTEMTIME& t) {
  const bool port = std::this_thread::get_id() != g_fuzzThread;
  const GpsReceiver* receiver = port ? g_portReceiver : g_receiver;
  const int calls = port ? ++g_portClockCalls : ++g_clockCalls;
  Require(receiver != nullptr && calls == 1, "the clock is set once per receiver");
  const uint32_t date = receiver->Date();
  const uint32_t seconds = receiver->Time() / 1000;
  Require(t.wYear >= 2006 && t.wYear <= 2010 && t.wYear == date % 100 + 2000, "the year is the fix's, 2006..2010");
  Require(t.wDay == date / 10000 && t.wMonth == (date / 100) % 100, "the day and month are the fix's");
  Require(t.wHour == seconds / 10000 && t.wMinute == (seconds / 100) % 100 && t.wSecond == seconds % 100,
          "the time of day is the fix's");
  return TRUE;
}

// A reader that offers every byte of a read, taking the lines out between appends.
struct Reference {
  NmeaLineBuffer buffer;
  NmeaParser parser;
  Fix fix;
  bool satellitesSeen = false;  // a $GPRMC was taken while satellites were counted

  void Read(const uint8_t* bytes, size_t size) {
    char line[NmeaLineBuffer::kLineCapacity];
    size_t done = 0;
    do {
      done += buffer.Append(bytes + done, size - done);
      while (buffer.TakeLine(line, sizeof line, true)) {
        const int result = parser.ParseSentence(line);
        if (result != NmeaParser::kRmcFix && result != NmeaParser::kRmcNoFix) continue;
        fix = {parser.x, parser.y, parser.date, parser.time, parser.satellitesUsed, parser.fixValid};
        if (parser.satellitesUsed) satellitesSeen = true;
      }
    } while (done < size);
  }
};

void FeedReceiver(const uint8_t* data, size_t size) {
  auto receiver = std::make_unique<GpsReceiver>();
  auto reference = std::make_unique<Reference>();
  g_receiver = receiver.get();
  g_clockCalls = 0;
  size_t at = 0;
  while (at < size) {
    const size_t want = static_cast<size_t>(data[at++]) + 1;
    const size_t n = std::min(want, size - at);
    std::vector<char> read(data + at, data + at + n);
    read.shrink_to_fit();
    at += n;
    receiver->FeedNmea(read.data(), read.size());
    // The feed stops at a 0 byte.
    const size_t text = static_cast<size_t>(std::find(read.begin(), read.end(), '\0') - read.begin());
    reference->Read(reinterpret_cast<const uint8_t*>(read.data()), text);
    Require(FixOf(*receiver) == reference->fix, "the receiver holds the last $GPRMC of what it was fed");
    Require(g_clockCalls == 0 || reference->satellitesSeen, "the clock is set only from a fix with satellites");
  }
  g_receiver = nullptr;
}

// The stand-in port's pseudo-terminal and the count of the sentences that closed an input.
int g_portMaster = -1;
uint32_t g_marks = 0;

std::string Sentence(const std::string& body) {
  unsigned sum = 0;
  for (unsigned char c : body) sum ^= c;
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
  return "$" + body + tail;
}

void StartPort() {
  int slave = -1;
  Require(openpty(&g_portMaster, &slave, nullptr, nullptr, nullptr) == 0, "a pseudo-terminal for the port");
  contentfuzz::MakeFolders("dev");
  Require(symlink(ttyname(slave), contentfuzz::Native("dev/COM5").c_str()) == 0, "the port's device name");
  g_portReceiver = new GpsReceiver;
  Require(g_portReceiver->StartThread(), "the port thread starts");
  for (int waited = 0; g_portReceiver->ThreadState() != GpsReceiver::kRunning; ++waited) {
    Require(waited < 5000, "the port opens");
    usleep(1000);
  }
  close(slave);  // the port thread holds its own
}

void WriteAll(const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(g_portMaster, data, size);
    if (n < 0 && errno == EINTR) continue;
    Require(n > 0, "the port takes the bytes");
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void FeedPort(const uint8_t* data, size_t size) {
  // A time of day other than the last input's: hhmmss from a counter below 24 hours.
  const uint32_t mark = ++g_marks % 86400;
  char body[96];
  std::snprintf(body, sizeof body, "GPRMC,%02u%02u%02u.000,V,3730.0000,N,12700.0000,E,0.0,0.0,010199,,N", mark / 3600,
                mark / 60 % 60, mark % 60);
  const std::string close = "\r\n" + Sentence(body);
  WriteAll(data, size);
  WriteAll(reinterpret_cast<const uint8_t*>(close.data()), close.size());
  const uint32_t wanted = (mark / 3600 * 10000 + mark / 60 % 60 * 100 + mark % 60) * 1000;
  // Bounded in time, not in polls: a loaded machine may sleep longer than asked.
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (g_portReceiver->Time() != wanted || g_portReceiver->Date() != 10199) {
    Require(std::chrono::steady_clock::now() < bound, "the port thread takes the sentence behind the input");
    usleep(100);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  contentfuzz::SetUpMemoryRoot("nmeafuzz");
  contentfuzz::MakeFolders("registry/HKEY_LOCAL_MACHINE/SOFTWARE");
  const char kSwitch[] = "SetClockFromGps=dword:0x00000001\n";
  Require(contentfuzz::WriteFile(contentfuzz::Native("registry/HKEY_LOCAL_MACHINE/SOFTWARE/Tovira.reg"),
                                 reinterpret_cast<const uint8_t*>(kSwitch), sizeof kSwitch - 1),
          "switch the clock on");
  g_fuzzThread = std::this_thread::get_id();
  ceplat::SetClockForTests(CatchClock);
  StartPort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FeedReceiver(data, size);
  FeedPort(data, size);
  NmeaLineBuffer buffer;
  NmeaParser parser;
  char line[NmeaLineBuffer::kLineCapacity];
  size_t at = 0;
  while (at < size) {
    const size_t want = static_cast<size_t>(data[at++] % 64) + 1;
    const size_t n = std::min(want, size - at);
    std::vector<uint8_t> chunk(data + at, data + at + n);
    at += n;
    size_t done = 0;
    while (done < chunk.size()) {
      const size_t used = buffer.Append(chunk.data() + done, chunk.size() - done);
      Require(used <= chunk.size() - done, "an append uses at most what it is given");
      Require(buffer.Count() <= NmeaLineBuffer::kCapacity, "the buffer keeps to its capacity");
      done += used;
      bool took = false;
      size_t length;
      while ((length = buffer.TakeLine(line)) > 0) {
        took = true;
        Require(length < NmeaLineBuffer::kLineCapacity && line[length] == '\0', "a line fits with its 0");
        Require(!std::memchr(line, '\r', length) && !std::memchr(line, '\n', length), "no line end in a line");
        ParseLine(parser, line, length);
      }
      Require(used > 0 || took, "a full buffer gives a line or takes more");
    }
  }
  ParseLine(parser, reinterpret_cast<const char*>(data), size);
  return 0;
}
