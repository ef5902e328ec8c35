// The NMEA line buffer and parser: sentences read into position, date, time, satellites
// and fix, checksums, bad fields, and byte streams cut into lines however they arrive.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "app/NmeaParser.h"

namespace {

const char* const kRmcFix = "$GPRMC,123519.000,A,3730.0000,N,12700.0000,E,0.0,0.0,050109,,A*41";
const char* const kRmcNoFix = "$GPRMC,123519.000,V,3730.0000,N,12700.0000,E,0.0,0.0,050109,,A*56";
const char* const kGga = "$GPGGA,123519.000,3730.0000,N,12700.0000,E,1,08,0.9,545.4,M,46.9,M,,*58";
const char* const kGsa = "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39";
const char* const kGsv = "$GPGSV,2,1,08,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45*75";
// The $GPRMC above with S and W; the checksum in lower case.
const char* const kRmcSouthWest = "$GPRMC,123519.000,A,3730.0000,S,12700.0000,W,0.0,0.0,050109,,A*4e";

// 37°30'N 127°00'E after the shift to the Bessel datum.
constexpr int32_t kX = 45720767;
constexpr int32_t kY = 13498996;

// "$" + body + "*" + its checksum.
std::string Sentence(const std::string& body) {
  unsigned sum = 0;
  for (unsigned char c : body) sum ^= c;
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X", sum);
  return "$" + body + tail;
}

std::string Rmc(const std::string& time, const std::string& lat, const std::string& lon, const std::string& date) {
  return Sentence("GPRMC," + time + ",A," + lat + ",N," + lon + ",E,0.0,0.0," + date + ",,A");
}

struct Fields {
  int32_t x, y;
  uint32_t date, time;
  int satellites, fix;
  bool operator==(const Fields&) const = default;
};

Fields Of(const NmeaParser& p) { return {p.x, p.y, p.date, p.time, p.satellitesUsed, p.fixValid}; }

void PrintTo(const Fields& f, std::ostream* os) {
  *os << "(" << f.x << ", " << f.y << ") date " << f.date << " time " << f.time << " sats " << f.satellites << " fix "
      << f.fix;
}

// A parser that has seen a $GPGGA and a valid $GPRMC.
constexpr Fields kPrimed{kX, kY, 50109, 123519000, 8, 1};

NmeaParser Primed() {
  NmeaParser p;
  p.ParseSentence(kGga);
  p.ParseSentence(kRmcFix);
  return p;
}

struct SentenceCase {
  const char* name;
  bool primed;  // start from kPrimed instead of a new parser
  std::string sentence;
  int result;
  Fields after;
};

void PrintTo(const SentenceCase& c, std::ostream* os) { *os << c.name; }

class NmeaSentence : public testing::TestWithParam<SentenceCase> {};

TEST_P(NmeaSentence, ResultAndFields) {
  const SentenceCase& c = GetParam();
  NmeaParser p = c.primed ? Primed() : NmeaParser();
  EXPECT_EQ(p.ParseSentence(c.sentence.c_str()), c.result);
  EXPECT_EQ(Of(p), c.after);
}

const std::string kRmcBody = std::string(kRmcFix).substr(1, std::string(kRmcFix).find('*') - 1);

INSTANTIATE_TEST_SUITE_P(
    Table, NmeaSentence,
    testing::Values(
        SentenceCase{"RmcFix", false, kRmcFix, 4, {kX, kY, 50109, 123519000, 0, 1}},
        SentenceCase{"RmcNoFixStillMoves", false, kRmcNoFix, 2, {kX, kY, 50109, 123519000, 0, 0}},
        SentenceCase{"RmcNoFixClearsFix", true, kRmcNoFix, 2, {kX, kY, 50109, 123519000, 8, 0}},
        SentenceCase{"Gga", false, kGga, 3, {0, 0, 0, 0, 8, 0}}, SentenceCase{"Gsa", true, kGsa, 3, kPrimed},
        SentenceCase{"Gsv", true, kGsv, 3, kPrimed},
        SentenceCase{"HemisphereIgnoredLowerCaseChecksum", false, kRmcSouthWest, 4, {kX, kY, 50109, 123519000, 0, 1}},
        SentenceCase{"ZeroPositionNoShift",
                     true,
                     Rmc("000000.000", "0000.0000", "00000.0000", "010106"),
                     4,
                     {0, 0, 10106, 0, 8, 1}},
        SentenceCase{"EmptyFields", true, Sentence("GPRMC,,,,,,,,,,,"), 2, {0, 0, 0, 0, 8, 0}},
        SentenceCase{"TimeFractionTruncated",
                     false,
                     Rmc("235959.9999", "3730.0000", "12700.0000", "311299"),
                     4,
                     {kX, kY, 311299, 235959999, 0, 1}},
        // Checksums that must not match.
        SentenceCase{"WrongChecksum", true, "$" + kRmcBody + "*42", 0, kPrimed},
        SentenceCase{"NoStar", true, "$" + kRmcBody, 0, kPrimed},
        SentenceCase{"NoChecksumDigits", true, "$" + kRmcBody + "*", 0, kPrimed},
        SentenceCase{"ChecksumNotHex", true, "$" + kRmcBody + "*4G", 0, kPrimed},
        SentenceCase{"ChecksumTrailingByte", true, "$" + kRmcBody + "*41 ", 0, kPrimed},
        SentenceCase{"ChangedByte", true, "$GPRMC,123519.000,A,3730.0000,N,12700.0000,E,0.0,0.0,050108,,A*41", 0,
                     kPrimed},
        SentenceCase{"Empty", true, "", 0, kPrimed},
        // Only the low 8 bits of the checksum count; a star with nothing before it
        // checks an empty XOR.
        SentenceCase{"ChecksumLow8Bits", true, "$" + kRmcBody + "*0041", 4, kPrimed},
        SentenceCase{"BareStar", true, "*00", 3, kPrimed},
        // Bad fields read as 0.
        SentenceCase{"DateOverflows32Bits", false, Rmc("1", "3730", "12700", "4294967296"), 4, {kX, kY, 0, 1000, 0, 1}},
        SentenceCase{
            "DateLargest32Bits", false, Rmc("1", "3730", "12700", "4294967295"), 4, {kX, kY, 4294967295u, 1000, 0, 1}},
        SentenceCase{"DateWithLetter", false, Rmc("1", "3730", "12700", "0501x9"), 4, {kX, kY, 0, 1000, 0, 1}},
        SentenceCase{"TimeTwoDots", false, Rmc("12.35.19", "3730", "12700", "050109"), 4, {kX, kY, 50109, 0, 0, 1}},
        SentenceCase{"TimeTooLargeForMilliseconds",
                     false,
                     Rmc("4294968", "3730", "12700", "050109"),
                     4,
                     {kX, kY, 50109, 0, 0, 1}},
        SentenceCase{"TimeWholePartOverflows",
                     false,
                     Rmc("99999999999.5", "3730", "12700", "050109"),
                     4,
                     {kX, kY, 50109, 0, 0, 1}},
        SentenceCase{
            "BothCoordinatesBad", true, Rmc("1", "37.30.00", "-12700", "050109"), 4, {0, 0, 50109, 1000, 8, 1}},
        SentenceCase{"GgaSatellites", true, Sentence("GPGGA,,,,,,1,12,,,,,,,"), 3, {kX, kY, 50109, 123519000, 12, 1}},
        SentenceCase{"GgaSatellitesBad", true, Sentence("GPGGA,,,,,,1,1x,,,,,,,"), 3, {kX, kY, 50109, 123519000, 0, 1}},
        SentenceCase{"GgaShort", true, Sentence("GPGGA,"), 3, {kX, kY, 50109, 123519000, 0, 1}}),
    [](const testing::TestParamInfo<SentenceCase>& info) { return std::string(info.param.name); });

// A bad latitude reads as an empty one: the position is that of latitude 0.
TEST(NmeaParser, BadDecimalReadsAsZero) {
  NmeaParser empty;
  ASSERT_EQ(empty.ParseSentence(Rmc("1", "", "12700.0000", "050109").c_str()), 4);
  EXPECT_NE(empty.x, 0);
  for (const char* bad : {"3730.00.00", "37a0.0000", "4294967296.0", "-3730.0000", "3730.0000 "}) {
    SCOPED_TRACE(bad);
    NmeaParser p;
    EXPECT_EQ(p.ParseSentence(Rmc("1", bad, "12700.0000", "050109").c_str()), 4);
    EXPECT_EQ(Of(p), Of(empty));
  }
}

// Out-of-range coordinates still give a defined position at the limits of MapPoint.
TEST(NmeaParser, HugeCoordinatesAreHeldAtTheLimits) {
  NmeaParser p;
  EXPECT_EQ(p.ParseSentence(Rmc("1", "4294967295.9", "4294967295.9", "050109").c_str()), 4);
  EXPECT_EQ(p.date, 50109u);
  EXPECT_EQ(NmeaParser::ToMapUnits(1e12), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(NmeaParser::ToMapUnits(-1e12), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(NmeaParser::ToMapUnits(std::nan("")), 0);
  EXPECT_EQ(NmeaParser::ToMapUnits(INFINITY), 0);
}

// The datum shift moves 37°30'N 127°00'E by a few seconds of arc.
TEST(NmeaParser, ShiftAndMapUnits) {
  double lon = 12700.0, lat = 3730.0;
  NmeaParser::ShiftToBessel(lon, lat);
  EXPECT_NEAR(lon * 180 / std::numbers::pi, 127.0, 0.01);
  EXPECT_NEAR(lat * 180 / std::numbers::pi, 37.5, 0.01);
  EXPECT_EQ(NmeaParser::ToMapUnits(lon), kX);
  EXPECT_EQ(NmeaParser::ToMapUnits(lat), kY);
}

// Appends the stream `chunk` bytes at a time and takes every complete line in between.
std::vector<std::string> Lines(NmeaLineBuffer& buffer, const std::string& stream, size_t chunk) {
  std::vector<std::string> lines;
  char out[NmeaLineBuffer::kLineCapacity];
  size_t at = 0;
  while (at < stream.size()) {
    const size_t n = std::min(chunk, stream.size() - at);
    const size_t used = buffer.Append(reinterpret_cast<const uint8_t*>(stream.data() + at), n);
    EXPECT_LE(used, n);
    at += used;
    size_t length;
    bool took = false;
    while ((length = buffer.TakeLine(out)) > 0) {
      EXPECT_EQ(out[length], '\0');
      lines.emplace_back(out, length);
      took = true;
    }
    if (used == 0 && !took) {
      ADD_FAILURE() << "no progress at byte " << at;
      break;
    }
  }
  return lines;
}

struct StreamCase {
  const char* name;
  std::string stream;
  std::vector<std::string> lines;
  size_t leftOver;  // bytes still in the buffer at the end, when fed at once
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class NmeaStream : public testing::TestWithParam<StreamCase> {};

TEST_P(NmeaStream, SameLinesForAnyChunkSize) {
  const StreamCase& c = GetParam();
  for (size_t chunk : {size_t{1}, size_t{7}, size_t{256}, size_t{2048}, c.stream.size() + 1}) {
    SCOPED_TRACE(chunk);
    NmeaLineBuffer buffer;
    EXPECT_EQ(Lines(buffer, c.stream, chunk), c.lines);
    // A CR and LF pair split over two appends leaves its LF until more data comes.
    EXPECT_LE(buffer.Count(), c.leftOver + 1);
    if (chunk > c.stream.size()) EXPECT_EQ(buffer.Count(), c.leftOver);
  }
}

using namespace std::string_literals;
const std::string kLong300 = "$GPRMC," + std::string(293, '7');

INSTANTIATE_TEST_SUITE_P(
    Table, NmeaStream,
    testing::Values(
        StreamCase{"CrLf", kRmcFix + "\r\n"s + kGga + "\r\n", {kRmcFix, kGga}, 0},
        StreamCase{"BareCrAndLf", "a\rb\nc\n\r\r\nd\r", {"a", "b", "c", "d"}, 0},
        StreamCase{"OnlyLineEnds", "\r\n\n\r", {}, 4},
        StreamCase{"Incomplete", "\r\n" + std::string(kGga), {}, std::strlen(kGga)},
        StreamCase{"Nuls", "a\0b\r\n\0\0\n"s, {"a\0b"s, "\0\0"s}, 0},
        StreamCase{"Garbage", "\xff\xfe$\x01*\r\n"s, {"\xff\xfe$\x01*"s}, 0},
        StreamCase{"LongLineCut", kLong300 + "\r\n" + kGga + "\r\n", {kLong300.substr(0, 254), kGga}, 0},
        StreamCase{"AlmostFullLine", std::string(4095, 'x') + "\n" + kGsa + "\n", {std::string(254, 'x'), kGsa}, 0},
        StreamCase{"FullWithoutLineEndDropped", std::string(5000, 'x') + "\r\n" + kRmcFix + "\r\n", {kRmcFix}, 0},
        StreamCase{"FullOfLineEndsDropped", std::string(4096, '\n') + "\r\r" + kGga + "\n", {kGga}, 0},
        StreamCase{"ResyncAtDollar", std::string(4096, 'x') + "junk\n" + kRmcFix + "\n", {kRmcFix}, 0}),
    [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// An unfinished line stays; the stream goes on where it stopped.
TEST(NmeaLineBuffer, KeepsUnfinishedLine) {
  NmeaLineBuffer buffer;
  char out[NmeaLineBuffer::kLineCapacity];
  const std::string first = "\r\n$GPGGA,1";
  buffer.Append(reinterpret_cast<const uint8_t*>(first.data()), first.size());
  EXPECT_EQ(buffer.TakeLine(out), 0u);
  EXPECT_EQ(buffer.Count(), first.size() - 2);  // the line ends in front are gone
  const std::string rest = "23\n";
  buffer.Append(reinterpret_cast<const uint8_t*>(rest.data()), rest.size());
  ASSERT_EQ(buffer.TakeLine(out), 10u);
  EXPECT_STREQ(out, "$GPGGA,123");
  EXPECT_EQ(buffer.Count(), 0u);
}

// A full buffer that holds a line end takes no more until the line is taken.
TEST(NmeaLineBuffer, FullWithLineWaiting) {
  NmeaLineBuffer buffer;
  const std::string stream = std::string(100, 'a') + "\n" + std::string(4000, 'b') + "\n";
  EXPECT_EQ(buffer.Append(reinterpret_cast<const uint8_t*>(stream.data()), stream.size()), NmeaLineBuffer::kCapacity);
  EXPECT_EQ(buffer.FreeSpace(), 0u);
  char out[NmeaLineBuffer::kLineCapacity];
  EXPECT_EQ(buffer.TakeLine(out), 100u);
  EXPECT_EQ(buffer.Append(reinterpret_cast<const uint8_t*>(stream.data()) + 4096, 6), 6u);
  EXPECT_EQ(buffer.TakeLine(out), 254u);
  EXPECT_EQ(buffer.Count(), 0u);
}

// A smaller capacity cuts the line; one too small for a byte and its 0 takes nothing.
TEST(NmeaLineBuffer, Capacity) {
  NmeaLineBuffer buffer;
  const std::string stream = "abcdef\nxy\n";
  buffer.Append(reinterpret_cast<const uint8_t*>(stream.data()), stream.size());
  char out[8] = "zzzzzzz";
  EXPECT_EQ(buffer.TakeLine(out, 1), 0u);
  EXPECT_EQ(out[0], 'z');
  EXPECT_EQ(buffer.TakeLine(out, 5), 4u);
  EXPECT_STREQ(out, "abcd");
  EXPECT_EQ(buffer.TakeLine(out, 8), 2u);
  EXPECT_STREQ(out, "xy");
}

// The port's path: a noisy stream one byte at a time, every line parsed.
TEST(NmeaLineBuffer, StreamIntoParser) {
  const std::string stream = "noise\r\n"s + kGga + "\r\n\0\0\r\n"s + kRmcFix + "\n" + kGsv + "\r" +
                             std::string(5000, '$') + "\r\n" + kRmcNoFix + "\r\n";
  NmeaLineBuffer buffer;
  NmeaParser parser;
  std::vector<int> results;
  for (const std::string& line : Lines(buffer, stream, 1)) results.push_back(parser.ParseSentence(line.c_str()));
  EXPECT_EQ(results, (std::vector<int>{0, 3, 0, 4, 3, 0, 2}));
  EXPECT_EQ(Of(parser), (Fields{kX, kY, 50109, 123519000, 8, 0}));
}

}  // namespace
