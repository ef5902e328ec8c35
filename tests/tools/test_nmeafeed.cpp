// The NMEA feeder: sentence text and checksums, track files, the sample drive, and the
// program's own port and parser reading what the feeder writes through a real
// pseudo-terminal, in-process and from the nmeafeed program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/NmeaParser.h"
#include "ceplat/Serial.h"
#include "ceplat/Thread.h"
#include "tests/support/TestEnv.h"
#include "tools/nmeafeed/NmeaTrack.h"
#include "tools/nmeafeed/PtyFeed.h"

namespace {

const std::string kTrackPath = std::string(TOVIRA_SOURCE_DIR) + "/data/sample/gps/track.json";
const std::string kFeeder = std::string(TOVIRA_TESTBIN_DIR) + "/nmeafeed";

// 2009-01-05 12:35:19 UTC, the time of the parser's reference sentences.
constexpr int64_t kRefTime = 1231158919;

// The time is fixed, so expected sentences can be written out as text: 12:35:19 on 5 January 2009
// gives 123519.000 and 050109.
nmea::Fix At(double lat, double lon, double speed = 0, double course = 0, bool valid = true) {
  nmea::Fix f;
  f.utc = kRefTime;
  f.latitude = lat;
  f.longitude = lon;
  f.speed = speed;
  f.course = course;
  f.valid = valid;
  return f;
}

// The map position the program should get for a point given in degrees.
void ExpectedUnits(double lat, double lon, int32_t* x, int32_t* y) {
  // Turns degrees into NMEA's degrees-and-minutes number: 37.5 becomes 37 * 100 + 0.5 * 60 = 3730.
  // The sign is dropped, so the helper suits north and east positions.
  auto nmeaForm = [](double deg) {
    const double a = std::fabs(deg);
    return std::floor(a) * 100 + (a - std::floor(a)) * 60;
  };
  double lonN = nmeaForm(lon), latN = nmeaForm(lat);
  NmeaParser::ShiftToBessel(lonN, latN);
  *x = NmeaParser::ToMapUnits(lonN);
  *y = NmeaParser::ToMapUnits(latN);
}

TEST(NmeaText, ChecksumsMatchTheParsersReferenceSentences) {
  for (const char* s : {"$GPRMC,123519.000,A,3730.0000,N,12700.0000,E,0.0,0.0,050109,,A*41",
                        "$GPGGA,123519.000,3730.0000,N,12700.0000,E,1,08,0.9,545.4,M,46.9,M,,*58",
                        "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39",
                        "$GPGSV,2,1,08,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45*75"}) {
    const std::string sentence = s;
    // Drops the leading $ and the last three characters, such as *41, which leaves the text the
    // checksum covers.
    const std::string body = sentence.substr(1, sentence.size() - 4);
    EXPECT_EQ(nmea::Sentence(body), sentence);
    EXPECT_EQ(nmea::Checksum(body), std::stoul(sentence.substr(sentence.size() - 2), nullptr, 16));
  }
  EXPECT_EQ(nmea::Sentence(""), "$*00");
}

TEST(NmeaText, RmcFieldsAreFormattedAndRounded) {
  struct Case {
    const char* name;
    nmea::Fix fix;
    std::string sentence;
  };
  nmea::Fix nextDay = At(37.5, 127.0);
  // Midnight must move the date as well as the time, so the case expects 000000.000 with 060109.
  nextDay.utc = 1231199999 + 1;  // 23:59:59 + 1 s on 2009-01-05
  // In ShortLongitude the latitude is 0.0003 minutes and 9.5 degrees east must be padded to
  // 00930.0000. In CourseWraps the course 359.96 rounds to 360.0 and must be written 0.0, while
  // 12.34 becomes 12.3. NoFix keeps the position but carries V and the mode N.
  const Case cases[] = {
      {"Reference", At(37.5, 127.0), "$GPRMC,123519.000,A,3730.0000,N,12700.0000,E,0.0,0.0,050109,,A*41"},
      {"NoFix", At(37.5, 127.0, 0, 0, false),
       nmea::Sentence("GPRMC,123519.000,V,3730.0000,N,12700.0000,E,0.0,0.0,050109,,N")},
      {"SouthWest", At(-37.5, -127.0), nmea::Sentence("GPRMC,123519.000,A,3730.0000,S,12700.0000,W,0.0,0.0,050109,,A")},
      // 59.99999...' rounds up into the next degree, never to "60.0000".
      {"MinuteCarry", At(37.999999999, 126.999999999),
       nmea::Sentence("GPRMC,123519.000,A,3800.0000,N,12700.0000,E,0.0,0.0,050109,,A")},
      {"ShortLongitude", At(1.0 / 60 / 10000 * 3, 9.5),
       nmea::Sentence("GPRMC,123519.000,A,0000.0003,N,00930.0000,E,0.0,0.0,050109,,A")},
      {"CourseWraps", At(37.5, 127.0, 12.34, 359.96),
       nmea::Sentence("GPRMC,123519.000,A,3730.0000,N,12700.0000,E,12.3,0.0,050109,,A")},
      {"Midnight", nextDay, nmea::Sentence("GPRMC,000000.000,A,3730.0000,N,12700.0000,E,0.0,0.0,060109,,A")},
  };
  for (const Case& c : cases) EXPECT_EQ(nmea::Rmc(c.fix), c.sentence) << c.name;
}

TEST(NmeaText, TheParserReadsWhatTheBuilderMakes) {
  nmea::Fix fix = At(37.5, 127.0);
  fix.satellites = 11;
  NmeaParser p;
  // A GGA sentence is reported as kOther, yet the parser takes the satellite count from it.
  EXPECT_EQ(p.ParseSentence(nmea::Gga(fix).c_str()), NmeaParser::kOther);
  EXPECT_EQ(p.satellitesUsed, 11);
  EXPECT_EQ(p.ParseSentence(nmea::Rmc(fix).c_str()), NmeaParser::kRmcFix);
  // The parser's own reference position for 37°30'N 127°E.
  EXPECT_EQ(p.x, 45720767);
  // At 360000 units a degree the plain values would be 45720000 and 13500000; the differences of
  // +767 and -1004 come from the Bessel shift.
  EXPECT_EQ(p.y, 13498996);
  // Date and time are kept as numbers: 050109 loses its leading zero, and 123519.000 becomes
  // 123519000.
  EXPECT_EQ(p.date, 50109u);
  EXPECT_EQ(p.time, 123519000u);

  // The same parser is used again, to show that fixValid is 0 after a sentence without a fix even
  // when one with a fix came before.
  fix.valid = false;
  EXPECT_EQ(p.ParseSentence(nmea::Rmc(fix).c_str()), NmeaParser::kRmcNoFix);
  EXPECT_EQ(p.fixValid, 0);
}

TEST(NmeaTrackFile, BadTracksAreRefusedNamingTheField) {
  // Left without its closing brace, so a case can add keys before closing the point.
  const std::string point = R"({"t": 0, "lat": 37.5, "lon": 127.0, "speed": 0, "course": 0)";
  struct Case {
    std::string json;
    const char* needle;
  };
  // Each track breaks one rule, and the needle is the part of the message that names the place. 29
  // February does not exist in 2009; the date after it lacks the T and the Z. Points are counted
  // from 0, so "point 2" is the third one, whose t falls from 5 to 4.
  const Case cases[] = {
      {"[]", "object"},
      {R"({"start": "2009-03-14T08:30:00Z", "points": [)" + point + "}], \"name\": 1}", "\"name\""},
      {R"({"points": [)" + point + "}]}", "\"start\""},
      {R"({"start": "2009-02-29T08:30:00Z", "points": [)" + point + "}]}", "\"start\""},
      {R"({"start": "2009-03-14 08:30:00", "points": [)" + point + "}]}", "\"start\""},
      {R"({"start": "2009-03-14T08:30:00Z", "points": []})", "\"points\""},
      {R"({"start": "2009-03-14T08:30:00Z", "points": [)" + point + ", \"alt\": 3}]}", "point 0: unknown key \"alt\""},
      {R"({"start": "2009-03-14T08:30:00Z", "points": [{"t": 0, "lon": 127, "speed": 0, "course": 0}]})",
       "point 0: \"lat\""},
      {R"({"start": "2009-03-14T08:30:00Z", "points": [{"t": 0, "lat": 90.5, "lon": 127, "speed": 0, "course": 0}]})",
       "point 0: \"lat\""},
      {R"({"start": "2009-03-14T08:30:00Z", "points": [{"t": 0, "lat": 37, "lon": 127, "speed": -1, "course": 0}]})",
       "point 0: \"speed\""},
      {R"({"start": "2009-03-14T08:30:00Z", "points": [)" + point + "}, " +
           R"({"t": 5, "lat": 37, "lon": 127, "speed": 0, "course": 0}, {"t": 4, "lat": 37, "lon": 127, "speed": 0, "course": 0}]})",
       "point 2: \"t\""},
      {R"({"start": "2009-03-14T08:30:00Z", "points": [{"t": 0.5, "lat": 37, "lon": 127, "speed": 0, "course": 0}]})",
       "point 0: \"t\""},
      {R"({"start": "2009-03-14T08:30:00Z", "points": [)" + point + ", \"satellites\": 100}]}", "\"satellites\""},
      {R"({"start": "2009-03-14T08:30:00Z", "points": [)" + point + ", \"valid\": \"yes\"}]}", "\"valid\""},
  };
  for (const Case& c : cases) {
    nmea::Track track;
    std::string error;
    EXPECT_FALSE(nmea::ParseTrack(nlohmann::json::parse(c.json), &track, &error)) << c.json;
    EXPECT_NE(error.find(c.needle), std::string::npos) << c.json << "\n -> " << error;
  }
}

// Distance in metres from p to the segment a-b (degrees; a flat patch is close enough).
double MetresToSegment(double lat, double lon, const nlohmann::json& a, const nlohmann::json& b) {
  // Metres per degree of longitude shrink with the cosine of the latitude, to about 88300 at 37.5
  // degrees. The point becomes the origin; a and b hold longitude first, then latitude.
  const double kx = std::cos(lat * M_PI / 180) * 111320, ky = 110540;
  const double ax = (a[0].get<double>() - lon) * kx, ay = (a[1].get<double>() - lat) * ky;
  const double bx = (b[0].get<double>() - lon) * kx, by = (b[1].get<double>() - lat) * ky;
  const double dx = bx - ax, dy = by - ay;
  const double len = dx * dx + dy * dy;
  // t is where the point projects onto the line, 0 at a and 1 at b; clamping keeps the nearest
  // spot within the segment. For equal ends t stays 0, which avoids dividing by zero and gives the
  // distance to a.
  const double t = len > 0 ? std::clamp(-(ax * dx + ay * dy) / len, 0.0, 1.0) : 0;
  return std::hypot(ax + t * dx, ay + t * dy);
}

TEST(NmeaTrackFile, TheSampleDriveFollowsTheSampleMapsRoads) {
  nmea::Track track;
  std::string error;
  ASSERT_TRUE(nmea::LoadTrack(kTrackPath, &track, &error)) << error;
  // A point a second for two to five minutes, on a 2009 date the clock logic takes.
  ASSERT_GE(track.points.size(), 120u);
  ASSERT_LE(track.points.size(), 301u);
  for (size_t i = 1; i < track.points.size(); ++i) ASSERT_EQ(track.points[i].utc, track.points[i - 1].utc + 1) << i;
  const time_t start = static_cast<time_t>(track.points.front().utc);
  struct tm tm {};
  gmtime_r(&start, &tm);
  EXPECT_EQ(tm.tm_year + 1900, 2009);

  std::ifstream in(std::string(TOVIRA_SOURCE_DIR) + "/data/sample/map/seoul.json");
  // The last argument lets the parser skip comments in the map file.
  const nlohmann::json map = nlohmann::json::parse(in, nullptr, true, true);
  std::vector<std::pair<nlohmann::json, nlohmann::json>> roads;
  for (const nlohmann::json& layer : map["layers"]) {
    const int cls = layer["class"].get<int>();
    if (cls < 10 || cls > 13) continue;
    for (const nlohmann::json& f : layer["features"]) {
      // A line of n points gives n - 1 segments, each measured on its own.
      for (size_t i = 1; i < f["points"].size(); ++i) roads.emplace_back(f["points"][i - 1], f["points"][i]);
    }
  }
  ASSERT_FALSE(roads.empty());
  for (size_t i = 0; i < track.points.size(); ++i) {
    const nmea::Fix& p = track.points[i];
    double nearest = 1e9;
    for (const auto& [a, b] : roads) nearest = std::min(nearest, MetresToSegment(p.latitude, p.longitude, a, b));
    EXPECT_LT(nearest, 10.0) << "point " << i << " is off the roads";
    // Passing the previous point as both ends makes MetresToSegment measure the distance between
    // two points. Points are one second apart, so 20 metres is 72 km/h.
    if (i > 0) {
      const nmea::Fix& q = track.points[i - 1];
      const double step =
          MetresToSegment(p.latitude, p.longitude, {q.longitude, q.latitude}, {q.longitude, q.latitude});
      EXPECT_LT(step, 20.0) << "point " << i << " jumps";  // about 70 km/h at most
    }
    // The program keeps a map centre only within this range.
    int32_t x = 0, y = 0;
    ExpectedUnits(p.latitude, p.longitude, &x, &y);
    EXPECT_TRUE(x >= 44000000 && x <= 47000000 && y >= 11000000 && y <= 14500000) << i;
  }
}

std::vector<std::string> WithoutLineEnds(const std::vector<std::string>& sentences) {
  std::vector<std::string> out;
  // Sentences end with CR and LF, while the lines read back carry no line end.
  for (const std::string& s : sentences) out.push_back(s.substr(0, s.size() - 2));
  return out;
}

// The program's port on <root>/dev/COM5: lines as the line buffer cuts them.
class PortReader {
 public:
  PortReader() {
    // The name resolves below the device root in force, so the link must be in place before a
    // reader is made.
    port = CreateFileW(u"COM5:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    COMMTIMEOUTS t{};
    // With a 50 ms limit a read on a quiet port comes back with no data, so Lines can check done
    // and the five seconds.
    t.ReadTotalTimeoutConstant = 50;
    if (port != INVALID_HANDLE_VALUE) SetCommTimeouts(port, &t);
  }
  ~PortReader() {
    if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
  }
  bool ok() const { return port != INVALID_HANDLE_VALUE; }
  // Reads until `done` says so or nothing arrives for five seconds.
  template <typename Done>
  std::vector<std::string> Lines(Done done) {
    std::vector<std::string> lines;
    auto lastData = std::chrono::steady_clock::now();
    while (!done(lines) && std::chrono::steady_clock::now() - lastData < std::chrono::seconds(5)) {
      uint8_t data[300];
      DWORD got = 0;
      if (!ReadFile(port, data, sizeof data, &got, nullptr)) break;
      // The limit counts from the last data, so a long feed is not cut short while it keeps
      // coming.
      if (got) lastData = std::chrono::steady_clock::now();
      for (size_t used = 0; used < got;) {
        // Append may take less than it is offered. Complete lines are taken out before the rest is
        // offered again, which makes room.
        used += buffer.Append(data + used, got - used);
        char line[NmeaLineBuffer::kLineCapacity];
        while (buffer.TakeLine(line, sizeof line) > 0) lines.emplace_back(line);
      }
    }
    return lines;
  }

 private:
  HANDLE port = INVALID_HANDLE_VALUE;
  NmeaLineBuffer buffer;
};

TEST(NmeaPty, TheProgramsPortAndParserTakeTheWholeSampleDrive) {
  TestEnv env;
  nmea::Track track;
  std::string error;
  ASSERT_TRUE(nmea::LoadTrack(kTrackPath, &track, &error)) << error;
  const std::vector<std::string> sentences = nmea::TrackSentences(track, true);
  const std::vector<std::string> expected = WithoutLineEnds(sentences);

  nmea::PtyFeed feed;
  ASSERT_TRUE(feed.Open(&error)) << error;
  ASSERT_TRUE(feed.LinkAt(env.root(), &error)) << error;
  EXPECT_EQ(std::filesystem::read_symlink(env.Native("dev/COM5")), feed.terminal());
  // Opened before the writer starts, because a terminal nobody reads loses output.
  PortReader reader;
  ASSERT_TRUE(reader.ok());

  // Odd-sized writes cut sentences anywhere; the noise between them holds a sentence
  // with a wrong checksum, a stray line end and bytes that are no text.
  const std::string garbage = "\r\n\xff\x01junk,*\r\n$GPRMC,999999.000,A,0000.0000,N,00000.0000,E,,,010101,,A*00\r\n";
  nmea::FeedOptions options;
  options.rate = 0;
  options.split = 7;
  options.garbage = garbage;
  std::atomic<bool> stop{false};
  // written and error belong to the writer thread until the join; they are read after it.
  bool written = false;
  std::thread writer([&] { written = nmea::WriteSentences(feed.master(), sentences, options, &stop, &error); });
  const std::vector<std::string> lines =
      reader.Lines([&](const std::vector<std::string>& got) { return !got.empty() && got.back() == expected.back(); });
  // Tells a writer that is still busy to give up, so the join can return when reading ended early.
  stop = true;
  writer.join();
  EXPECT_TRUE(written) << error;

  NmeaParser parser;
  std::vector<std::string> accepted;
  size_t rmc = 0;
  for (const std::string& line : lines) {
    const int result = parser.ParseSentence(line.c_str());
    // The noise must end up here. A noise line with another result would get into accepted and
    // fail the comparison below.
    if (result == NmeaParser::kBadChecksum) continue;
    accepted.push_back(line);
    if (line.rfind("$GPRMC", 0) != 0) continue;
    // Each position is the one the point gives, to the unit (the text holds 1/10000').
    const nmea::Fix& p = track.points[rmc++];
    EXPECT_EQ(result, p.valid ? NmeaParser::kRmcFix : NmeaParser::kRmcNoFix) << line;
    int32_t x = 0, y = 0;
    ExpectedUnits(p.latitude, p.longitude, &x, &y);
    EXPECT_NEAR(parser.x, x, 1) << line;
    EXPECT_NEAR(parser.y, y, 1) << line;
  }
  // Equal lists mean that no sentence was lost, changed, doubled or moved despite the cuts and the
  // noise.
  EXPECT_EQ(accepted, expected);
  // The last point: 08:34:59 UTC on 14 March 2009, 8 satellites, a fix.
  EXPECT_EQ(parser.date, 140309u);
  EXPECT_EQ(parser.time, 83459000u);
  EXPECT_EQ(parser.satellitesUsed, 8);
  EXPECT_EQ(parser.fixValid, 1);

  feed.Unlink();
  // symlink_status looks at the link itself; a plain exists would also be false for a link left
  // behind with its target gone.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(env.Native("dev/COM5"))));
}

TEST(NmeaPty, ALinkIsReplacedWholeAndOnlyOwnLinksAreRemoved) {
  TestEnv env;
  std::string error;
  nmea::PtyFeed first, second;
  ASSERT_TRUE(first.Open(&error) && second.Open(&error)) << error;
  env.WriteFile("dev/COM5", "a file in the way");
  ASSERT_TRUE(first.LinkAt(env.root(), &error)) << error;
  ASSERT_TRUE(second.LinkAt(env.root(), &error)) << error;
  EXPECT_EQ(std::filesystem::read_symlink(env.Native("dev/COM5")), second.terminal());
  first.Unlink();  // no longer its link: left alone
  EXPECT_EQ(std::filesystem::read_symlink(env.Native("dev/COM5")), second.terminal());
  EXPECT_EQ(std::vector<std::filesystem::path>(std::filesystem::directory_iterator(env.Native("dev")), {}).size(),
            1u);  // no work link left behind
}

TEST(NmeaPty, AFeedNobodyReadsDropsItsOutputInsteadOfHanging) {
  std::string error;
  nmea::PtyFeed feed;
  ASSERT_TRUE(feed.Open(&error)) << error;
  // Several times what the terminal holds.
  std::vector<std::string> sentences(600, nmea::Rmc(At(37.5, 127.0)) + "\r\n");
  // Each sentence has 65 characters and a line end of 2, so 600 of them make 40200 bytes.
  nmea::FeedOptions options;
  options.rate = 0;
  std::atomic<bool> stop{false};
  // No reader has the terminal open; dropped output still counts as success.
  EXPECT_TRUE(nmea::WriteSentences(feed.master(), sentences, options, &stop, &error)) << error;

  // Stopped before the end: false, and no error.
  stop = true;
  error.clear();
  EXPECT_FALSE(nmea::WriteSentences(feed.master(), sentences, options, &stop, &error));
  EXPECT_EQ(error, "");
}

// Starts the feeder; its pid, or -1.
pid_t StartFeeder(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>(kFeeder.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The feeder's standard output is thrown away; its errors still show in the test's output.
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execv(kFeeder.c_str(), argv.data());
    // Reached only when execv fails. _exit ends the child without running the test program's exit
    // handlers or flushing its copied buffers, and the waiting test sees status 127.
    _exit(127);
  }
  return pid;
}

TEST(NmeaFeedProgram, LinksComFiveFeedsAReaderAndCleansUpOnSigterm) {
  TestEnv env;
  const pid_t pid = StartFeeder({"--track", kTrackPath, "--root", env.root(), "--rate", "40", "--loop"});
  ASSERT_GT(pid, 0);
  const std::string link = env.Native("dev/COM5");
  // Waits up to 500 * 10 ms = 5 seconds for the feeder to start and make its link.
  for (int i = 0; i < 500 && !std::filesystem::is_symlink(link); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::is_symlink(link));

  {
    // The block closes the port before the feeder is told to stop.
    PortReader reader;
    ASSERT_TRUE(reader.ok());
    const std::vector<std::string> lines = reader.Lines([](const std::vector<std::string>& got) {
      int rmc = 0;
      for (const std::string& l : got) rmc += l.rfind("$GPRMC", 0) == 0;
      return rmc >= 4;
    });
    NmeaParser parser;
    int fixes = 0;
    for (const std::string& l : lines) fixes += parser.ParseSentence(l.c_str()) == NmeaParser::kRmcNoFix;
    EXPECT_GE(fixes, 3);  // the drive starts with three seconds without a fix
    EXPECT_EQ(parser.date, 140309u);
  }

  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A normal exit with 0 shows that the feeder handled SIGTERM; by default the signal would have
  // killed it.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

TEST(NmeaFeedProgram, WritesRawBytesToAFileOnceAndRefusesBadCommandLines) {
  TestEnv env;
  // The second line has no line end, to show that the end of a file is written as it stands.
  const std::string raw = "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39\r\nno line end";
  env.WriteFile("in.nmea", raw);
  std::string out;
  // A second run replaces the file's text.
  for (int run = 0; run < 2; ++run) {
    // Single quotes keep the backslashes from the shell, so the feeder itself decodes the noise
    // into 3 bytes.
    ASSERT_EQ(RunProgram(kFeeder + " --raw " + env.Native("in.nmea") + " --to " + env.Native("out.nmea") +
                             " --rate 0 --split 3 --garbage '\\x00\\r\\n'",
                         &out),
              0)
        << out;
    // The noise goes between the two lines and not after the last one. Its length is given because
    // a C string would end at the zero byte.
    EXPECT_EQ(env.ReadFile("out.nmea"),
              "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39\r\n" + std::string("\0\r\n", 3) + "no line end");
  }

  struct Case {
    std::string args;
    int status;
    const char* needle;
  };
  env.WriteFile("bad.json", R"({"start": "2009-03-14T08:30:00Z", "points": [], "x": 1})");
  // Status 2 stands for a bad command line, 1 for a track that cannot be used. --track and --raw
  // exclude each other. A \x escape needs two hex digits: '\x4' has one, and in '\x+1' a sign
  // takes the place of the first.
  const Case cases[] = {
      {"", 2, "usage"},
      {"--track " + kTrackPath + " --raw " + env.Native("in.nmea"), 2, "usage"},
      {"--track " + kTrackPath + " --rate -1", 2, "--rate"},
      {"--track " + kTrackPath + " --split 0", 2, "--split"},
      {"--track " + kTrackPath + " --garbage '\\x4'", 2, "--garbage"},
      {"--track " + kTrackPath + " --garbage '\\x+1'", 2, "--garbage"},
      {"--track " + env.Native("bad.json") + " --to " + env.Native("x"), 1, "bad.json: unknown key \"x\""},
      {"--track " + env.Native("missing.json"), 1, "cannot read"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunProgram(kFeeder + " " + c.args, &out), c.status) << c.args;
    EXPECT_NE(out.find(c.needle), std::string::npos) << c.args << "\n" << out;
  }
}

}  // namespace
