// libFuzzer target: the GPS receiver's NMEA line buffer and parser, called directly.
// The input is a row of chunks: a byte gives the size of the chunk behind it (1 to 64
// bytes), which is appended to the line buffer from an allocation of exactly its size,
// as the port's reads arrive; every line taken is parsed from a copy of exactly its
// length. The whole input is parsed as one sentence as well. Checks: appends keep to
// the chunk and the buffer's capacity, a full buffer always makes room or gives a line,
// lines fit their capacity and hold no line end, and every result is one of 0, 2, 3
// and 4 and changes only what it may.
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/NmeaParser.h"
#include "fuzz/content_fuzz_support.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
