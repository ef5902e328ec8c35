// Adding a picture to a post against decoding it once, on the same 4000 x 3000 JPEG
// file, timed alternately on the thread's CPU clock (bench/BenchInterleaved.h); the
// "ratio" counter is ours / libjpeg:
//   BM_AddPicture: Photo::AddPicture of the file (its size read, the 464 x 348 picture
//                  and the 64 x 58 picture made, the large one decoded for the preview),
//                  then the two pictures freed / libjpeg reading the same file and
//                  decoding it into bottom-up BGR rows.
// Beside it the process's peak resident set ("peak_rss_kb") after the runs.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "base/jpeg/mJpeg.h"
#include "bench/BenchInterleaved.h"
#include "bench/BenchRatio.h"
#include "ceplat/FileIo.h"
#include "screens/Photo.h"
#include "ui/LayoutDocument.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr char16_t kPicture[] = u"\\photo.jpg";
std::string g_root;
std::string g_native;

// A photo-like 4000 x 3000 JPEG at quality 85 written to the device root.
bool Prepare() {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = kWidth;
  header.biHeight = kHeight;
  header.biPlanes = 1;
  header.biBitCount = 24;
  const size_t stride = static_cast<size_t>(kWidth) * 3;
  std::vector<uint8_t> bits(stride * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const unsigned noise = (static_cast<unsigned>(x) * 2654435761u) ^ (static_cast<unsigned>(y) * 40503u);
      uint8_t* p = &bits[stride * y + x * 3];
      p[0] = static_cast<uint8_t>(40 + 150 * y / kHeight + (noise & 15));
      p[1] = static_cast<uint8_t>(60 + 120 * x / kWidth + ((noise >> 8) & 15));
      p[2] = static_cast<uint8_t>(200 - 140 * (x + y) / (kWidth + kHeight) + ((noise >> 16) & 15));
    }
  uint32_t count = 0;
  uint8_t* jpeg = mJpeg::EncodeDib(&header, bits.data(), &count, 85);
  if (!jpeg || !ceplat::ResolvePath(kPicture, g_native)) return false;
  FILE* f = std::fopen(g_native.c_str(), "wb");
  const bool ok = f && std::fwrite(jpeg, 1, count, f) == count;
  if (f) std::fclose(f);
  delete[] jpeg;
  return ok;
}

struct ErrorJump {
  jpeg_error_mgr pub;
  jmp_buf jump;
};
void ErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<ErrorJump*>(cinfo->err)->jump, 1); }

// libjpeg decoding the file into bottom-up BGR rows of a padded buffer.
bool LibjpegDecodeFile(const std::string& native) {
  FILE* f = std::fopen(native.c_str(), "rb");
  if (!f) return false;
  jpeg_decompress_struct dec;
  ErrorJump err;
  dec.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  uint8_t* volatile pixels = nullptr;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&dec);
    delete[] pixels;
    std::fclose(f);
    return false;
  }
  jpeg_create_decompress(&dec);
  jpeg_stdio_src(&dec, f);
  jpeg_read_header(&dec, TRUE);
  dec.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&dec);
  const size_t stride = (static_cast<size_t>(dec.output_width) * 3 + 3) & ~size_t{3};
  pixels = new uint8_t[stride * dec.output_height];
  while (dec.output_scanline < dec.output_height) {
    JSAMPROW rows[16];
    JDIMENSION n = 0;
    for (; n < 16 && dec.output_scanline + n < dec.output_height; ++n)
      rows[n] = pixels + stride * (dec.output_height - 1 - dec.output_scanline - n);
    jpeg_read_scanlines(&dec, rows, n);
  }
  jpeg_finish_decompress(&dec);
  jpeg_destroy_decompress(&dec);
  std::fclose(f);
  benchmark::DoNotOptimize(pixels);
  delete[] pixels;
  return true;
}

void BM_AddPicture(benchmark::State& state) {
  // The screen on a layout document without pages: the pictures are made and decoded,
  // no widget is there to take them.
  CLayoutDocument layout;
  ScreenContext context;
  context.layout = &layout;
  Photo photo(context);
  MemoRecordBuffer post{};
  uint8_t changed = 0;
  photo.request.post = &post;
  photo.request.changed = &changed;
  photo.request.editMode = 1;
  CompareInterleaved(
      state,
      [&] {
        const int32_t added = photo.AddPicture(kPicture);
        const bool both = added == 1 && post.thumbs[0] && post.images[0];
        photo.DeleteCurrent();
        return both;
      },
      [&] { return LibjpegDecodeFile(g_native); });
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_kb"] = static_cast<double>(usage.ru_maxrss);
}
BENCHMARK(BM_AddPicture)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return RunInTemporaryDeviceRoot(&argc, argv, "bench_photo", &g_root, Prepare, {}, [] {});
}
