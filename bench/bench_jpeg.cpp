// The JPEG layer against libjpeg-turbo used directly, on the same pictures, each pair
// timed alternately on the thread's CPU clock (bench/BenchInterleaved.h); the "ratio"
// counter is ours / libjpeg-turbo:
//   BM_Decode/W: mJpeg::DecodeToDib of a W x (W * 3 / 5) photo-like JPEG (quality 85,
//                4:2:0) to a bottom-up 24-bit DIB / libjpeg-turbo decoding the same data
//                into the rows of a buffer of the same size and order (BGR, bottom-up,
//                padded rows)
//   BM_Encode/W: mJpeg::EncodeDib, the thumbnail encoder, of a W x (W * 3 / 4) 24-bit
//                DIB at quality 100 into its memory destination / libjpeg-turbo encoding
//                the same DIB rows with the same settings into its own memory
//                destination (both must make the same number of bytes)
#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "base/jpeg/mJpeg.h"
#include "bench/BenchInterleaved.h"
#include "bench/BenchRatio.h"

namespace {

constexpr int kStrideAlign = 4;

int StrideOf(int width) { return (width * 3 + kStrideAlign - 1) & ~(kStrideAlign - 1); }

// Smooth shading with some texture: the blue, green, red of (x, y), y from the top.
void PixelAt(int x, int y, int width, int height, uint8_t out[3]) {
  const unsigned noise = (static_cast<unsigned>(x) * 2654435761u) ^ (static_cast<unsigned>(y) * 40503u);
  out[0] = static_cast<uint8_t>(40 + 150 * y / height + (noise & 15));
  out[1] = static_cast<uint8_t>(60 + 120 * x / width + ((noise >> 8) & 15));
  out[2] = static_cast<uint8_t>(200 - 140 * (x + y) / (width + height) + ((noise >> 16) & 15));
}

// A bottom-up 24-bit DIB of the picture.
struct Dib {
  BITMAPINFOHEADER header{};
  std::vector<uint8_t> bits;
};

Dib MakeDib(int width, int height) {
  Dib d;
  d.header.biSize = sizeof(BITMAPINFOHEADER);
  d.header.biWidth = width;
  d.header.biHeight = height;
  d.header.biPlanes = 1;
  d.header.biBitCount = 24;
  d.bits.assign(static_cast<size_t>(StrideOf(width)) * height, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      PixelAt(x, y, width, height, &d.bits[static_cast<size_t>(height - 1 - y) * StrideOf(width) + x * 3]);
    }
  }
  return d;
}

struct ErrorJump {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

void ErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<ErrorJump*>(cinfo->err)->jump, 1); }

// libjpeg-turbo encoding the DIB's rows, top row first, into its memory destination
// (malloc'd output, grown by the library). Quality above 100 = the library's default.
// Returns false on a library error.
bool LibjpegEncode(const Dib& dib, int quality, unsigned char** out, unsigned long* size) {
  jpeg_compress_struct comp;
  ErrorJump err;
  comp.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&comp);
    return false;
  }
  jpeg_create_compress(&comp);
  jpeg_mem_dest(&comp, out, size);
  comp.image_width = static_cast<JDIMENSION>(dib.header.biWidth);
  comp.image_height = static_cast<JDIMENSION>(dib.header.biHeight);
  comp.input_components = 3;
  comp.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&comp);
  if (quality <= 100) jpeg_set_quality(&comp, quality, TRUE);
  jpeg_start_compress(&comp, TRUE);
  const size_t stride = static_cast<size_t>(StrideOf(dib.header.biWidth));
  const uint8_t* bottom = dib.bits.data();
  while (comp.next_scanline < comp.image_height) {
    JSAMPROW rows[16];
    JDIMENSION n = 0;
    for (; n < 16 && comp.next_scanline + n < comp.image_height; ++n) {
      rows[n] = const_cast<JSAMPROW>(bottom + stride * (comp.image_height - 1 - comp.next_scanline - n));
    }
    jpeg_write_scanlines(&comp, rows, n);
  }
  jpeg_finish_compress(&comp);
  jpeg_destroy_compress(&comp);
  return true;
}

// The JPEG data of a photo-like picture of width x height at quality 85.
const std::string& PhotoJpeg(int width, int height) {
  static std::map<int, std::string> made;
  std::string& jpeg = made[width];
  if (jpeg.empty()) {
    const Dib dib = MakeDib(width, height);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (LibjpegEncode(dib, 85, &out, &size)) jpeg.assign(reinterpret_cast<const char*>(out), size);
    std::free(out);
  }
  return jpeg;
}

bool OursDecode(const std::string& jpeg) {
  BITMAPINFOHEADER header;
  uint8_t* pixels = mJpeg::DecodeToDib(reinterpret_cast<const uint8_t*>(jpeg.data()),
                                       static_cast<uint32_t>(jpeg.size()), &header, 24, 0, 0xFFFFFFFFu);
  benchmark::DoNotOptimize(pixels);
  delete[] pixels;
  return pixels != nullptr;
}

// libjpeg-turbo decoding into bottom-up BGR rows of a buffer like DecodeToDib's.
bool LibjpegDecode(const std::string& jpeg) {
  jpeg_decompress_struct dec;
  ErrorJump err;
  dec.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  uint8_t* volatile pixels = nullptr;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&dec);
    delete[] pixels;
    return false;
  }
  jpeg_create_decompress(&dec);
  jpeg_mem_src(&dec, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
  jpeg_read_header(&dec, TRUE);
  dec.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&dec);
  const size_t stride = static_cast<size_t>(StrideOf(static_cast<int>(dec.output_width)));
  pixels = new uint8_t[stride * dec.output_height];
  while (dec.output_scanline < dec.output_height) {
    JSAMPROW rows[16];
    JDIMENSION n = 0;
    for (; n < 16 && dec.output_scanline + n < dec.output_height; ++n) {
      rows[n] = pixels + stride * (dec.output_height - 1 - dec.output_scanline - n);
    }
    jpeg_read_scanlines(&dec, rows, n);
  }
  jpeg_finish_decompress(&dec);
  jpeg_destroy_decompress(&dec);
  benchmark::DoNotOptimize(pixels);
  delete[] pixels;
  return true;
}

void BM_Decode(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const std::string& jpeg = PhotoJpeg(width, width * 3 / 5);
  CompareInterleaved(
      state, [&] { return OursDecode(jpeg); }, [&] { return LibjpegDecode(jpeg); });
}

void BM_Encode(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const Dib dib = MakeDib(width, width * 3 / 4);
  uint32_t oursBytes = 0;
  unsigned long referenceBytes = 0;
  CompareInterleaved(
      state,
      [&] {
        uint8_t* jpeg = mJpeg::EncodeDib(&dib.header, dib.bits.data(), &oursBytes, 100);
        benchmark::DoNotOptimize(jpeg);
        delete[] jpeg;
        return jpeg != nullptr;
      },
      [&] {
        unsigned char* jpeg = nullptr;
        const bool done = LibjpegEncode(dib, 100, &jpeg, &referenceBytes);
        benchmark::DoNotOptimize(jpeg);
        std::free(jpeg);
        return done;
      });
  state.counters["jpeg_bytes"] = oursBytes;
  if (oursBytes != referenceBytes) state.SkipWithError("the two encoders made different byte counts");
}

BENCHMARK(BM_Decode)->Arg(320)->Arg(800)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Encode)->Arg(160)->Arg(640)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(std::vector<std::pair<std::string, std::string>>{});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.AnyFailed() ? 1 : 0;
}
