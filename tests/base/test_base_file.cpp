// mFile in both modes against real files below a private device root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "base/mFile.h"
#include "ceplat/Fault.h"
#include "ceplat/System.h"
#include "tests/support/TestConsole.h"
#include "tests/support/TestEnv.h"

namespace {

// Checks file access by return values, positions, bytes on disk and printed warnings. Most checks
// sit in a table of lambdas: one loop rewrites data.bin, clears the console, runs a case, then
// compares its numbers and log texts with the expected ones. Two further tests cover long paths
// and a large file read through both modes in step. The cases share one environment and one
// console, so files other than data.bin stay behind for later cases. The prefix below follows from
// the memory figures set in SetUp: 3670016 / 1048576 = 3.5 and 2097152 / 1048576 = 2.
const std::u16string kPrefix = u"[p3.500M v2.000M] ";
// The same file has two spellings here: this device path for mFile, and "UserData/data.bin" for
// the environment's helpers.
const char16_t* const kData = u"\\UserData\\data.bin";
constexpr uint32_t kDataSize = 100;

// Repeatable bytes from a linear congruential step. The unsigned arithmetic wraps by definition,
// so a given seed yields the same bytes on any platform, and a shorter pattern is a prefix of a
// longer one. Bits 16 to 23 of the state become the byte: seed 3 gives 3310558080, which shifted
// right by 16 is 0xC553, so the first byte is 0x53.
std::string Pattern(size_t n, uint32_t seed = 3) {
  std::string s(n, '\0');
  uint32_t v = seed;
  for (size_t i = 0; i < n; ++i) {
    v = v * 1103515245u + 12345u;
    s[i] = static_cast<char>(v >> 16);
  }
  return s;
}

// Compares by explicit length, so zero bytes inside the data count like others. The caller must
// supply n readable bytes. If fewer than n bytes of expected follow offset, the lengths differ and
// the answer is false; an offset beyond its size throws.
bool Same(const void* bytes, const std::string& expected, size_t offset, size_t n) {
  return expected.compare(offset, n, static_cast<const char*>(bytes), n) == 0;
}

// Members are destroyed in reverse order, so the console goes before the environment whose files
// the tests use.
class FileAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fixed figures make the memory prefix of the log predictable; with live values the exact text
    // comparison against kPrefix could not hold.
    ceplat::SetMemoryStatusForTest(3670016, 2097152);
    env_.WriteFile("UserData/data.bin", Pattern(kDataSize));
  }
  void TearDown() override { ceplat::SetMemoryStatusForTest(-1, -1); }

  TestEnv env_;
  TestConsole console_;
};

// One table row. run returns its observations in the same order as results, with truth values as 0
// or 1, so a mismatch shows as a differing position in the vector.
struct FileCase {
  const char* name;
  std::function<std::vector<int64_t>(const TestEnv&)> run;
  std::vector<int64_t> results;
  std::vector<std::u16string> log;  // texts after the memory prefix
};

// Rows run from top to bottom in one environment. A row that creates or moves to a file needs a
// name no earlier row has left behind: new.bin, holes.bin and moved.bin must not exist beforehand,
// or the refusal to overwrite would fail the row.
const FileCase kCases[] = {
    {"null handle: every operation returns 0 and prints nothing",
     [](const TestEnv&) -> std::vector<int64_t> {
       char buf[4] = {};
       mFile::Close(nullptr);
       mFile::SetRemapThreshold(nullptr, 1);
       // A braced list is evaluated from left to right, which fixes the order of calls here and in
       // the rows below that mix seeks with Tell.
       return {mFile::Read(nullptr, buf, 4),   mFile::Write(nullptr, buf, 4), mFile::Seek(nullptr, 0),
               mFile::SeekCurrent(nullptr, 1), mFile::SeekEnd(nullptr),       mFile::Tell(nullptr),
               mFile::GetSize(nullptr),        mFile::Flush(nullptr)};
     },
     {0, 0, 0, 0, 0, 0, 0, 0},
     {}},
    {"plain open of a missing file prints the path as given and code 2",
     [](const TestEnv&) -> std::vector<int64_t> { return {mFile::Open(u"\\UserData\\메모\\없음.bin", 0) == nullptr}; },
     {1},
     {u"mFile::Open(Windows/File) [\\UserData\\메모\\없음.bin] Failed : 2\n"}},
    {"mapped open of a missing file is silent",
     [](const TestEnv&) -> std::vector<int64_t> {
       // Tried both read-only and writable, since neither mapped open may print where the plain
       // open above does.
       return {mFile::Open(u"\\UserData\\없음.bin", MFILE_READ_ONLY | MFILE_MAPPED) == nullptr,
               mFile::Open(u"\\UserData\\없음.bin", MFILE_MAPPED) == nullptr};
     },
     {1, 1},
     {}},
    {"a folder is no file",
     [](const TestEnv&) -> std::vector<int64_t> { return {mFile::Open(u"\\UserData", MFILE_READ_ONLY) == nullptr}; },
     {1},
     {u"mFile::Open(Windows/File) [\\UserData] Failed : 5\n"}},
    {"create without flag 2 on an existing file fails and keeps it",
     [](const TestEnv& env) -> std::vector<int64_t> {
       // The mapped attempt runs once the plain one has returned null, so refused is 1 when both
       // modes decline.
       const bool refused = mFile::Create(kData, 0) == nullptr && mFile::Create(kData, MFILE_MAPPED) == nullptr;
       return {refused, env.ReadFile("UserData/data.bin") == Pattern(kDataSize)};
     },
     {1, 1},
     {}},
    {"create with flag 2 empties an existing file",
     [](const TestEnv& env) -> std::vector<int64_t> {
       mFile* f = mFile::Create(kData, MFILE_CREATE_ALWAYS);
       // Taken before the write: 0 shows that the create itself emptied the 100-byte file, rather
       // than the write replacing its content.
       const int64_t size = mFile::GetSize(f);
       const int64_t written = mFile::Write(f, "xyz", 3);
       mFile::Close(f);
       return {f != nullptr, size, written, env.ReadFile("UserData/data.bin") == "xyz"};
     },
     {1, 0, 3, 1},
     {}},
    {"create of a new file, write, read back",
     [](const TestEnv&) -> std::vector<int64_t> {
       mFile* f = mFile::Create(u"\\UserData\\new.bin", 0);
       // Zero-filled and larger than the 4 bytes expected, so the text is terminated when it is
       // turned into a string.
       char back[8] = {};
       const int64_t written = mFile::Write(f, "hello", 5);
       const int64_t tell = mFile::Tell(f);
       // Moves from 5 back to 1, which leaves "ello": the request for 8 bytes therefore returns 4.
       const int64_t seek = mFile::Seek(f, 1);
       const int64_t read = mFile::Read(f, back, sizeof back);
       mFile::Close(f);
       return {f != nullptr, written, tell, seek, read, std::string(back) == "ello"};
     },
     {1, 5, 5, 1, 4, 1},
     {}},
    {"plain read across the end, then at the end",
     [](const TestEnv&) -> std::vector<int64_t> {
       mFile* f = mFile::Open(kData, MFILE_READ_ONLY);
       std::vector<char> buf(1000);
       const int64_t first = mFile::Read(f, buf.data(), 1000);
       // The position is already 100, so this returns 0. The content check comes afterwards and so
       // also shows that the empty read left the buffer intact.
       const int64_t second = mFile::Read(f, buf.data(), 1000);
       const int64_t tell = mFile::Tell(f);
       mFile::Close(f);
       return {first, second, tell, Same(buf.data(), Pattern(kDataSize), 0, kDataSize)};
     },
     {kDataSize, 0, kDataSize, 1},
     {}},
    {"plain seek before the start fails silently and keeps the position",
     [](const TestEnv&) -> std::vector<int64_t> {
       mFile* f = mFile::Open(kData, MFILE_READ_ONLY);
       const int64_t seek = mFile::Seek(f, 10);
       // 10 - 11 would be -1. The refusal must leave 10 in place, which the later step of 5
       // confirms by arriving at 15.
       const int64_t back = mFile::SeekCurrent(f, -11);
       const int64_t tell = mFile::Tell(f);
       const int64_t forward = mFile::SeekCurrent(f, 5);
       const int64_t tell2 = mFile::Tell(f);
       mFile::Close(f);
       return {seek, back, tell, forward, tell2};
     },
     {1, 0, 10, 1, 15},
     {}},
    {"plain positions: a write past the end, seeks from the end and around, 4 GiB refused",
     [](const TestEnv& env) -> std::vector<int64_t> {
       mFile* f = mFile::Create(u"\\UserData\\holes.bin", 0);
       const int64_t first = mFile::Write(f, "abc", 3);
       // Leaves a gap at offsets 3 to 9. The write at 10 makes the file 11 bytes long, and the gap
       // must read back as seven zero bytes.
       const int64_t seek = mFile::Seek(f, 10);
       const int64_t second = mFile::Write(f, "z", 1);
       const int64_t end = mFile::SeekEnd(f);
       const int64_t atEnd = mFile::Tell(f);
       const int64_t back = mFile::SeekCurrent(f, -11);
       char buf[16] = {};
       const int64_t read = mFile::Read(f, buf, sizeof buf);
       // The explicit length of 11 is needed on both sides; without it the strings would end at
       // the first zero byte.
       const int64_t whole = std::string(buf, 11) == std::string("abc\0\0\0\0\0\0\0z", 11);
       const int64_t huge = mFile::Seek(f, 0xFFFFFFFFu);
       // The refused seek left the position at 11, so this reaches 11 + 2147483647 = 2147483658,
       // or 0x8000000A. Positions above the signed 32-bit range are thus valid.
       const int64_t far = mFile::SeekCurrent(f, 0x7FFFFFFF);
       // A second step would give 4294967305, past 2^32, and is refused with the position
       // unchanged. Seeking alone does not lengthen the file, so its size is still 11.
       const int64_t farther = mFile::SeekCurrent(f, 0x7FFFFFFF);
       const int64_t tell = mFile::Tell(f);
       mFile::Close(f);
       return {first,
               seek,
               second,
               end,
               atEnd,
               back,
               read,
               whole,
               huge,
               far,
               farther,
               tell,
               env.ReadFile("UserData/holes.bin").size() == 11};
     },
     {3, 1, 1, 1, 11, 1, 11, 1, 0, 1, 0, 0x8000000A, 1},
     {}},
    {"a failing seek step keeps the position",
     [](const TestEnv&) -> std::vector<int64_t> {
       mFile* f = mFile::Open(kData, MFILE_READ_ONLY);
       mFile::Seek(f, 7);
       // The hook answers false for seek steps and true for the others, so opening and reading
       // keep working while the three seeks fail.
       ceplat::SetFileFaultHook([](ceplat::FileStep step, void*) { return step != ceplat::FileStep::Seek; }, nullptr);
       const std::vector<int64_t> failed = {mFile::Seek(f, 20), mFile::SeekCurrent(f, 1), mFile::SeekEnd(f)};
       // Removed before the read below, and before later rows, because the hook is not tied to
       // this handle.
       ceplat::SetFileFaultHook(nullptr, nullptr);
       char c = 0;
       // Reads a byte rather than asking Tell: getting pattern byte 7 shows where the descriptor
       // really stands after the failures.
       const int64_t read = mFile::Read(f, &c, 1);
       const int64_t same = Same(&c, Pattern(kDataSize), 7, 1);
       mFile::Close(f);
       return {failed[0], failed[1], failed[2], read, same};
     },
     {0, 0, 0, 1, 1},
     {}},
    {"a pipe is read and written through its descriptor",
     [](const TestEnv& env) -> std::vector<int64_t> {
       // A failed setup returns a single -1, which cannot equal the four expected values, so the
       // row fails instead of being passed over.
       if (mkfifo(env.Native("UserData/pipe").c_str(), 0600) != 0) return {-1};
       mFile* f = mFile::Open(u"\\UserData\\pipe", 0);  // read-write: the open does not wait for a writer
       // Must come before the read: this thread is the only writer, and reading an empty pipe
       // would block it.
       const int64_t written = mFile::Write(f, "hello", 5);
       char buf[8] = {};
       const int64_t read = mFile::Read(f, buf, 5);
       mFile::Close(f);
       return {f != nullptr, written, read, std::string(buf) == "hello"};
     },
     {1, 5, 5, 1},
     {}},
    {"plain read failing three times warns and delivers nothing",
     [](const TestEnv& env) -> std::vector<int64_t> {
       // Reading another process image at address 0 fails with EIO every time.
       if (symlink("/proc/self/mem", env.Native("UserData/mem").c_str()) != 0) return {-1};
       mFile* f = mFile::Open(u"\\UserData\\mem", MFILE_READ_ONLY);
       char buf[16];
       // The buffer is not inspected, as nothing may be delivered; the row looks at the count, the
       // position and the one warning.
       const int64_t read = mFile::Read(f, buf, sizeof buf);
       const int64_t tell = mFile::Tell(f);
       mFile::Close(f);
       return {f != nullptr, read, tell};
     },
     {1, 0, 0},
     {u"{Warnning} mFile::Read Failed [\\UserData\\mem][16][0]!!!!\n"}},
    {"mapped read at the end returns 0 and does not count",
     [](const TestEnv&) -> std::vector<int64_t> {
       mFile* f = mFile::Open(kData, MFILE_READ_ONLY | MFILE_MAPPED);
       char buf[10];
       // The size itself is a valid position, one past the last byte. Reading there is an ordinary
       // end of file, with no warning and no change to the delivered-byte counter.
       const int64_t seek = mFile::Seek(f, kDataSize);
       const int64_t read = mFile::Read(f, buf, sizeof buf);
       const int64_t counted = f->bytesSinceMapping;
       mFile::Close(f);
       return {seek, read, counted};
     },
     {1, 0, 0},
     {}},
    {"mapped read across the end returns the bytes up to the size",
     [](const TestEnv&) -> std::vector<int64_t> {
       mFile* f = mFile::Open(kData, MFILE_READ_ONLY | MFILE_MAPPED);
       char buf[10];
       // From 97 only 3 of the 10 requested bytes exist. Position and counter advance by the 3
       // delivered, not by the 10 requested.
       mFile::Seek(f, kDataSize - 3);
       const int64_t read = mFile::Read(f, buf, sizeof buf);
       const int64_t same = Same(buf, Pattern(kDataSize), kDataSize - 3, 3);
       const int64_t position = mFile::Tell(f);
       const int64_t counted = f->bytesSinceMapping;
       // A count near 2^32 must not wrap the end test.
       mFile::Seek(f, kDataSize - 2);
       // Starting at 98, a 32-bit sum with this count would wrap to 97 and look as if it lay
       // inside the 100 bytes. The count must be limited by the 2 bytes left, which also keeps the
       // copy within the 10-byte buffer.
       const int64_t huge = mFile::Read(f, buf, 0xFFFFFFFFu);
       mFile::Close(f);
       return {read, same, position, counted, huge};
     },
     {3, 1, kDataSize, 3, 2},
     {}},
    {"re-map only once more than the threshold (the size) was delivered",
     [](const TestEnv&) -> std::vector<int64_t> {
       const std::string data = Pattern(kDataSize);
       mFile* f = mFile::Open(kData, MFILE_READ_ONLY | MFILE_MAPPED);
       // The view's address serves as the sign of a re-map, so this row relies on the new view not
       // landing at the old address.
       const uint8_t* firstView = f->view;
       const int64_t threshold = f->remapThreshold;
       char buf[kDataSize];
       int64_t total = 0;
       // Ten reads of 10 deliver exactly 100, equal to the threshold. Equal is not more, so the
       // view stays and the counter stands at 100.
       for (int i = 0; i < 10; ++i) total += mFile::Read(f, buf + i * 10, 10);
       const int64_t keptView = f->view == firstView && f->bytesSinceMapping == kDataSize;
       const int64_t allSame = Same(buf, data, 0, kDataSize);
       // Seeking back does not reset the counter, which is why the next single byte is enough to
       // pass the threshold.
       mFile::Seek(f, 0);
       // Brings the count to 101, above 100. The view is replaced and the counter ends at 0, not
       // 1, so the byte just delivered is not carried into the new count.
       const int64_t one = mFile::Read(f, buf, 1);
       const int64_t remapped = f->view != firstView && f->bytesSinceMapping == 0;
       // Continues at offset 1, which shows that the position survives the change of view.
       const int64_t more = mFile::Read(f, buf + 1, 50);
       const int64_t stillSame = Same(buf, data, 0, 51);
       mFile::Close(f);
       return {threshold, total, keptView, allSame, one, remapped, more, stillSame};
     },
     {kDataSize, kDataSize, 1, 1, 1, 1, 50, 1},
     {}},
    {"mapped seek to the size succeeds, one past it warns",
     [](const TestEnv&) -> std::vector<int64_t> {
       mFile* f = mFile::Open(kData, MFILE_READ_ONLY | MFILE_MAPPED);
       const int64_t atSize = mFile::Seek(f, kDataSize);
       // 101 is refused rather than clamped to 100; the position stays put and the warning carries
       // the requested offset.
       const int64_t past = mFile::Seek(f, kDataSize + 1);
       const int64_t tell = mFile::Tell(f);
       mFile::Close(f);
       return {atSize, past, tell};
     },
     {1, 0, kDataSize},
     {u"{Warnning} mFile::Seek Failed [\\UserData\\data.bin][101]!!!!\n"}},
    {"mapped relative seek before the start or past the size warns with the delta",
     [](const TestEnv&) -> std::vector<int64_t> {
       mFile* f = mFile::Open(kData, MFILE_READ_ONLY | MFILE_MAPPED);
       mFile::Seek(f, 5);
       // 5 - 6 falls below 0 and 5 + 96 = 101 passes the size, so both are refused and the
       // position stays 5. The moves to exactly 0 and exactly 100 below succeed: both limits are
       // inclusive.
       const int64_t before = mFile::SeekCurrent(f, -6);
       const int64_t tell = mFile::Tell(f);
       const int64_t past = mFile::SeekCurrent(f, 96);
       const int64_t toStart = mFile::SeekCurrent(f, -5);
       const int64_t toEnd = mFile::SeekCurrent(f, kDataSize);
       const int64_t tell2 = mFile::Tell(f);
       mFile::Close(f);
       return {before, tell, past, toStart, toEnd, tell2};
     },
     {0, 5, 0, 1, 1, kDataSize},
     {u"{Warnning} mFile::SeekCurrent Failed [\\UserData\\data.bin][-6]!!!!\n",
      u"{Warnning} mFile::SeekCurrent Failed [\\UserData\\data.bin][96]!!!!\n"}},
    {"mapped write on a read-only handle is refused",
     [](const TestEnv& env) -> std::vector<int64_t> {
       mFile* f = mFile::Open(kData, MFILE_READ_ONLY | MFILE_MAPPED);
       const int64_t written = mFile::Write(f, "abcd", 4);
       const int64_t tell = mFile::Tell(f);
       mFile::Close(f);
       return {written, tell, env.ReadFile("UserData/data.bin") == Pattern(kDataSize)};
     },
     {0, 0, 1},
     {u"{Warnning} mFile::Write Failed [\\UserData\\data.bin][4]!!!!\n"}},
    {"mapped write inside the view lands in the file; past the view it is refused",
     [](const TestEnv& env) -> std::vector<int64_t> {
       mFile* f = mFile::Open(kData, MFILE_MAPPED);
       mFile::Seek(f, kDataSize - 2);
       // From 98 four bytes would end at 102. Unlike a read, which is shortened at the end, a
       // write that does not fit is refused whole.
       const int64_t past = mFile::Write(f, "abcd", 4);
       // 98 plus this count wraps to 97 in 32 bits, so the test must not rely on that sum. It must
       // also refuse before copying, since the source holds far fewer bytes. The warning prints
       // the count as signed, hence -1.
       const int64_t huge = mFile::Write(f, "abcd", 0xFFFFFFFFu);
       mFile::Seek(f, kDataSize - 4);
       // 96 + 4 = 100 just fits. A mapped write changes bytes in place and leaves both the size on
       // disk and the size field at 100.
       const int64_t inside = mFile::Write(f, "abcd", 4);
       const int64_t tell = mFile::Tell(f);
       const int64_t onDisk = mFile::GetSize(f);
       const int64_t field = f->size;
       mFile::Close(f);
       std::string expected = Pattern(kDataSize);
       expected.replace(kDataSize - 4, 4, "abcd");
       return {past, huge, inside, tell, onDisk, field, env.ReadFile("UserData/data.bin") == expected};
     },
     {0, 0, 4, kDataSize, kDataSize, kDataSize, 1},
     {u"{Warnning} mFile::Write Failed [\\UserData\\data.bin][4]!!!!\n",
      u"{Warnning} mFile::Write Failed [\\UserData\\data.bin][-1]!!!!\n"}},
    {"a zero-length file maps to an empty view",
     [](const TestEnv& env) -> std::vector<int64_t> {
       env.WriteFile("UserData/empty.bin", "");
       mFile* f = mFile::Open(u"\\UserData\\empty.bin", MFILE_MAPPED);
       char buf[4];
       // An open handle with a null view is a valid state for an empty file, so a null view must
       // not be taken for a failed open.
       const int64_t opened = f != nullptr && f->view == nullptr && f->size == 0;
       const int64_t read = mFile::Read(f, buf, sizeof buf);
       // Position 0 equals the size and is accepted, while a one-byte write would end at 1 and is
       // refused: a mapped handle cannot grow its file.
       const int64_t seek0 = mFile::Seek(f, 0);
       const int64_t end = mFile::SeekEnd(f);
       const int64_t written = mFile::Write(f, "a", 1);
       const int64_t size = mFile::GetSize(f);
       mFile::Close(f);
       return {opened, read, seek0, end, written, size};
     },
     {1, 0, 1, 1, 0, 0},
     {u"{Warnning} mFile::Write Failed [\\UserData\\empty.bin][1]!!!!\n"}},
    {"seek to the end in both modes",
     [](const TestEnv&) -> std::vector<int64_t> {
       mFile* plain = mFile::Open(kData, MFILE_READ_ONLY);
       mFile* mapped = mFile::Open(kData, MFILE_READ_ONLY | MFILE_MAPPED);
       // Each SeekEnd must run before its Tell; the braced list guarantees that order.
       const std::vector<int64_t> r = {mFile::SeekEnd(plain), mFile::Tell(plain), mFile::SeekEnd(mapped),
                                       mFile::Tell(mapped)};
       mFile::Close(plain);
       mFile::Close(mapped);
       return r;
     },
     {1, kDataSize, 1, kDataSize},
     {}},
    {"flush: plain syncs, mapped has nothing to do",
     [](const TestEnv&) -> std::vector<int64_t> {
       mFile* plain = mFile::Open(kData, 0);
       mFile* mapped = mFile::Open(kData, MFILE_READ_ONLY | MFILE_MAPPED);
       mFile::Write(plain, "z", 1);
       // The mapped handle is read-only and still reports success, so callers can flush without
       // asking for the mode.
       const std::vector<int64_t> r = {mFile::Flush(plain), mFile::Flush(mapped)};
       mFile::Close(plain);
       mFile::Close(mapped);
       return r;
     },
     {1, 1},
     {}},
    {"exists for files and folders",
     [](const TestEnv&) -> std::vector<int64_t> {
       // A folder counts as existing here although Open refuses it, so a true answer does not
       // promise that the path can be opened.
       return {mFile::Exists(kData), mFile::Exists(u"\\UserData"), mFile::Exists(u"\\UserData\\없음.bin"),
               mFile::Exists(nullptr)};
     },
     {1, 1, 0, 0},
     {}},
    {"move refuses an existing target and keeps both files",
     [](const TestEnv& env) -> std::vector<int64_t> {
       env.WriteFile("UserData/other.bin", "other");
       // The comparison with 0 turns a nonzero return into 1, which lets the result be matched
       // exactly.
       const int64_t onto = mFile::Move(kData, u"\\UserData\\other.bin") != 0;
       const int64_t bothIntact =
           env.ReadFile("UserData/data.bin") == Pattern(kDataSize) && env.ReadFile("UserData/other.bin") == "other";
       const int64_t renamed = mFile::Move(kData, u"\\UserData\\moved.bin") != 0;
       const int64_t moved = !mFile::Exists(kData) && env.ReadFile("UserData/moved.bin") == Pattern(kDataSize);
       // The source was renamed two steps earlier, so this covers a missing source with a free
       // target name.
       const int64_t missing = mFile::Move(kData, u"\\UserData\\again.bin") != 0;
       return {onto, bothIntact, renamed, moved, missing};
     },
     {0, 1, 1, 1, 0},
     {}},
    {"delete removes a file once",
     [](const TestEnv&) -> std::vector<int64_t> {
       const int64_t first = mFile::Delete(kData) != 0;
       const int64_t gone = mFile::Exists(kData);
       const int64_t second = mFile::Delete(kData) != 0;
       return {first, gone, second};
     },
     {1, 0, 0},
     {}},
    {"the re-map threshold applies to mapped handles only",
     [](const TestEnv&) -> std::vector<int64_t> {
       mFile* plain = mFile::Open(kData, MFILE_READ_ONLY);
       mFile* mapped = mFile::Open(kData, MFILE_READ_ONLY | MFILE_MAPPED);
       mFile::SetRemapThreshold(plain, 7);
       mFile::SetRemapThreshold(mapped, 7);
       // The plain handle keeps 0, showing that the call was ignored there rather than stored
       // without effect.
       const std::vector<int64_t> r = {plain->remapThreshold, mapped->remapThreshold};
       mFile::Close(plain);
       mFile::Close(mapped);
       return r;
     },
     {0, 7},
     {}},
};

TEST_F(FileAccess, EdgeCases) {
  for (const FileCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Earlier rows overwrite, move or delete this file, so it is restored before each row runs.
    env_.WriteFile("UserData/data.bin", Pattern(kDataSize));
    console_.Clear();
    const std::vector<int64_t> results = c.run(env_);
    std::vector<std::u16string> expectedLog;
    for (const std::u16string& text : c.log) expectedLog.push_back(kPrefix + text);
    // Texts may arrive after the call that printed them. The wait's result is not checked here,
    // because a missing text shows up in the comparison below.
    if (!expectedLog.empty()) console_.WaitForCount(expectedLog.size());
    // EXPECT rather than ASSERT lets the remaining rows run after a failure; the trace above names
    // the row concerned.
    EXPECT_EQ(results, c.results);
    EXPECT_EQ(console_.Texts(), expectedLog);
  }
}

// The path field keeps 255 units and its terminator; the file itself is opened by
// the whole path.
TEST_F(FileAccess, LongPathsAreKeptUpTo255Units) {
  const std::string folder(100, 'f');
  for (size_t length : {255u, 300u}) {
    SCOPED_TRACE(length);
    // "\UserData\" takes 10 units, the folder 100 and the separator 1, leaving 144 for a total of
    // 255 and 189 for 300. Splitting the path this way keeps both names below the usual 255-byte
    // limit for a single file name.
    const std::string name(length - 10 - folder.size() - 1, 'n');
    const std::string relative = "UserData/" + folder + "/" + name;
    env_.WriteFile(relative, "long");
    std::u16string path = u"\\UserData\\";
    path.append(folder.begin(), folder.end());
    path += u'\\';
    path.append(name.begin(), name.end());
    // Guards the length arithmetic above: with a wrong total the test would miss the 255-unit
    // boundary.
    ASSERT_EQ(path.size(), length);

    for (uint32_t flags : {uint32_t{MFILE_READ_ONLY}, uint32_t{MFILE_READ_ONLY | MFILE_MAPPED}}) {
      mFile* f = mFile::Open(path.c_str(), flags);
      ASSERT_NE(f, nullptr);
      // At 255 units the whole path is kept; at 300 the last 45 are dropped from the field, yet
      // the read below still finds the file.
      EXPECT_EQ(std::u16string(f->path), path.substr(0, 255));
      EXPECT_EQ(f->path[255], u'\0');
      char buf[8] = {};
      EXPECT_EQ(mFile::Read(f, buf, sizeof buf), 4u);
      EXPECT_EQ(std::string(buf), "long");
      mFile::Close(f);
    }
  }
}

// A 1 MiB file read in uneven pieces through many re-maps gives the same bytes as
// plain reads.
TEST_F(FileAccess, MappedReadsThroughRemapsEqualPlainReads) {
  constexpr size_t kSize = 1 << 20;
  const std::string data = Pattern(kSize, 99);
  env_.WriteFile("Data/big.bin", data);
  mFile* mapped = mFile::Open(u"\\Data\\big.bin", MFILE_READ_ONLY | MFILE_MAPPED);
  mFile* plain = mFile::Open(u"\\Data\\big.bin", MFILE_READ_ONLY);
  ASSERT_NE(mapped, nullptr);
  ASSERT_NE(plain, nullptr);
  // Lowered from the default, which equals the file size and would not be exceeded in a single
  // pass over the file.
  mFile::SetRemapThreshold(mapped, 64 * 1024);

  // Sizes around a 4096-byte boundary shift the offsets unevenly. 65537 is one more than the
  // threshold of 65536, so a full read of that piece forces a re-map by itself.
  const uint32_t pieces[] = {1, 4095, 4096, 10000, 65537, 3};
  std::vector<char> a(65537), b(65537);
  size_t offset = 0;
  int remaps = 0;
  for (size_t i = 0; offset < kSize; ++i) {
    const uint32_t piece = pieces[i % std::size(pieces)];
    // Remembered before the read, since the re-map happens inside it.
    const uint8_t* view = mapped->view;
    const uint32_t gotMapped = mFile::Read(mapped, a.data(), piece);
    const uint32_t gotPlain = mFile::Read(plain, b.data(), piece);
    if (mapped->view != view) ++remaps;
    ASSERT_EQ(gotMapped, gotPlain) << "at " << offset;
    // Besides checking the shortened last piece, this ensures that the loop advances: with bytes
    // left the expected count is above 0, so a read of 0 stops the test instead of looping
    // forever.
    ASSERT_EQ(gotMapped, std::min<size_t>(piece, kSize - offset));
    ASSERT_TRUE(std::equal(a.begin(), a.begin() + gotMapped, b.begin())) << "at " << offset;
    ASSERT_TRUE(Same(a.data(), data, offset, gotMapped)) << "at " << offset;
    offset += gotMapped;
  }
  // The six pieces add up to 83732 bytes, so 1048576 bytes hold 12 full rounds, each with one
  // piece above the threshold. Asking for 8 leaves room for a new view that happens to reuse the
  // old address and is not counted.
  EXPECT_GE(remaps, 8);
  // Both modes must agree at the end as well: 0 bytes and, as the last check shows, no warning.
  EXPECT_EQ(mFile::Read(mapped, a.data(), 1), 0u);
  EXPECT_EQ(mFile::Read(plain, b.data(), 1), 0u);
  mFile::Close(mapped);
  mFile::Close(plain);
  EXPECT_TRUE(console_.Texts().empty());
}

}  // namespace
