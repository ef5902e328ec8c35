// Base library and blit costs, each reported as a ratio against a reference measured
// in the same run:
//   mapped mFile::Read / plain mFile::Read  (64 MiB in 4 KiB pieces)
//   BitBlt 800x480 24-bit                   / memcpy of one 800x480 24-bit frame
//   TransparentImage from a 565 source      / memcpy of one 800x480 24-bit frame
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/mFile.h"
#include "bench/BenchRatio.h"
#include "ceplat/Gdi.h"
#include "ceplat/System.h"

namespace {

// Measures file reads and blits on data it builds itself, then divides the paired times. main
// makes a temporary directory the device root and writes the data file there before any benchmark
// runs, because the read benchmarks open it through a device path. The blit benchmarks draw
// between frames of one fixed size, so the single memcpy benchmark serves as reference for both.
// RatioReporter collects the time per iteration of each run, and the ratios are printed once all
// runs are over.
constexpr uint32_t kFileSize = 64u << 20;
constexpr uint32_t kPiece = 4096;
constexpr int kWidth = 800;
constexpr int kHeight = 480;
// 800 * 3 = 2400 is already a multiple of 4, the row alignment of a DIB, so 1,152,000 bytes cover
// a 24-bit frame exactly and one memset or memcpy can treat it as a flat block.
constexpr size_t kFrameBytes = static_cast<size_t>(kWidth) * 3 * kHeight;  // stride 2400, no padding
const char16_t* const kFilePath = u"\\Data\\bench.bin";

void ReadWholeFile(benchmark::State& state, uint32_t flags) {
  mFile* f = mFile::Open(kFilePath, flags);
  if (!f) {
    state.SkipWithError("cannot open the benchmark file");
    return;
  }
  std::vector<uint8_t> buffer(kPiece);
  for (auto _ : state) {
    // Each iteration must start at the beginning again; the previous one left the position at the
    // end, where Read returns 0.
    mFile::Seek(f, 0);
    uint64_t total = 0;
    while (uint32_t n = mFile::Read(f, buffer.data(), kPiece)) total += n;
    // A read that fails early also ends the loop above, so the total tells a full pass of 16,384
    // pieces from a shorter one that would look faster.
    if (total != kFileSize) state.SkipWithError("short read");
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileSize);
  mFile::Close(f);
}

void BM_ReadPlain(benchmark::State& state) { ReadWholeFile(state, MFILE_READ_ONLY); }
void BM_ReadMapped(benchmark::State& state) { ReadWholeFile(state, MFILE_READ_ONLY | MFILE_MAPPED); }

void BM_MemcpyFrame(benchmark::State& state) {
  std::vector<uint8_t> src(kFrameBytes, 0x5A), dst(kFrameBytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), kFrameBytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
}

HBITMAP MakeDib(int bits, void** pixels) {
  // The masks follow the header directly, where BITMAPINFO has its colour table; BI_BITFIELDS
  // reads them from there, and BI_RGB ignores them at 24 bits.
  struct {
    BITMAPINFOHEADER header;
    DWORD masks[3];
  } info;
  std::memset(&info, 0, sizeof info);
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = kWidth;
  info.header.biHeight = kHeight;
  info.header.biPlanes = 1;
  info.header.biBitCount = static_cast<WORD>(bits);
  info.header.biCompression = bits == 16 ? BI_BITFIELDS : BI_RGB;
  info.masks[0] = 0xF800;
  info.masks[1] = 0x07E0;
  info.masks[2] = 0x001F;
  return CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, pixels, nullptr, 0);
}

// A 24-bit target frame selected into a memory DC.
struct Target {
  // Members initialise in declaration order: pixels has to precede bitmap, whose initialiser fills
  // it, and old needs both dc and bitmap.
  HDC dc = CreateCompatibleDC(nullptr);
  void* pixels = nullptr;
  HBITMAP bitmap = MakeDib(24, &pixels);
  HGDIOBJ old = SelectObject(dc, bitmap);
  ~Target() {
    // The bitmap is deselected first, since GDI does not delete a bitmap that is still selected
    // into a DC.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  bool ok() const { return dc && bitmap && old; }
};

void BM_BitBlt(benchmark::State& state) {
  Target src, dst;
  if (!src.ok() || !dst.ok()) {
    state.SkipWithError("cannot make the frames");
    return;
  }
  std::memset(src.pixels, 0x5A, kFrameBytes);
  for (auto _ : state) {
    if (!BitBlt(dst.dc, 0, 0, kWidth, kHeight, src.dc, 0, 0, SRCCOPY)) state.SkipWithError("BitBlt failed");
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
}

void BM_TransparentImage565(benchmark::State& state) {
  Target dst;
  void* pixels = nullptr;
  HBITMAP source = MakeDib(16, &pixels);
  if (!dst.ok() || !source) {
    state.SkipWithError("cannot make the frames");
    return;
  }
  // Every eighth pixel carries the key (magenta, 0xF81F in 565).
  auto* p = static_cast<uint16_t*>(pixels);
  // A 16-bit row is 1600 bytes, also unpadded, so one index runs over the whole frame. Of 384,000
  // pixels 48,000 are skipped as key and 336,000 are converted and written.
  for (size_t i = 0; i < static_cast<size_t>(kWidth) * kHeight; ++i) p[i] = (i % 8 == 0) ? 0xF81F : 0x3456;
  for (auto _ : state) {
    if (!TransparentImage(dst.dc, 0, 0, kWidth, kHeight, source, 0, 0, kWidth, kHeight, RGB(255, 0, 255))) {
      state.SkipWithError("TransparentImage failed");
    }
    benchmark::ClobberMemory();
  }
  // Counts bytes of the 24-bit target, not the 768,000 of the source, to match the memcpy
  // reference.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
  DeleteObject(source);
}

BENCHMARK(BM_ReadPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMapped)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BitBlt)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TransparentImage565)->Unit(benchmark::kMicrosecond);

bool MakeDataFile(const std::string& root) {
  std::filesystem::create_directories(root + "/Data");
  const std::string path = root + "/Data/bench.bin";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  std::vector<uint8_t> chunk(1 << 20);
  for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<uint8_t>(i * 31 + 7);
  bool ok = true;
  for (uint32_t written = 0; ok && written < kFileSize; written += chunk.size()) {
    // A partial write counts as failure; 64 chunks of 1 MiB make up the file.
    ok = write(fd, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size());
  }
  // close stands first so that the descriptor is released even when a write failed.
  return close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  char tmpl[] = "/tmp/tovira-bench-XXXXXX";
  if (!mkdtemp(tmpl)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string base = tmpl;
  ceplat::SetDeviceRoot(base);
  int rc = 0;
  if (!MakeDataFile(base)) {
    std::fprintf(stderr, "bench_base: cannot write the 64 MiB data file below %s\n", base.c_str());
    rc = 1;
  } else {
    // These names must equal the registered benchmark names, or PrintRatios leaves the pair out.
    RatioReporter reporter({{"BM_ReadMapped", "BM_ReadPlain"},
                            {"BM_BitBlt", "BM_MemcpyFrame"},
                            {"BM_TransparentImage565", "BM_MemcpyFrame"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
  }
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing, so Shutdown and the return code
  // are still reached.
  std::filesystem::remove_all(base, ec);
  benchmark::Shutdown();
  return rc;
}
