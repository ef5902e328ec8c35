#include "base/jpeg/mJpeg.h"

// libjpeg's header needs FILE and size_t first.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include <jerror.h>
#include <jpeglib.h>

#include "base/DebugPrint.h"
#include "ceplat/FileIo.h"

namespace {

// The memory destination's first output buffer.
constexpr size_t kFirstOutput = 4096;
// Rows handed to the library per call (it takes or gives as many as it can at once).
constexpr int kRowsPerCall = 16;
constexpr uint64_t kMaxBytes = 0xFFFFFFFFu;
// The decoder's own working memory (coefficient buffers of a progressive or multi-scan
// picture, row buffers): a picture asking for more is refused as out of memory instead
// of making the library allocate and clear gigabytes.
constexpr long kDecoderMemoryLimit = 256L * 1024 * 1024;

uint64_t StrideOf(uint64_t width, int bitsPerPixel) { return ((bitsPerPixel * width + 7) / 8 + 3) & ~uint64_t{3}; }

// The library's error manager, the jump point of the running operation, and the
// resampling buffers so that an error path frees them too.
// Targets one resampling pass writes at most.
constexpr int kMaxResampleTargets = 2;

struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
  uint8_t* buffers[2 + kMaxResampleTargets];  // two source rows, one output row per target
};

void ErrorExit(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void InstallErrors(ErrorManager& err) {
  std::memset(&err, 0, sizeof err);
  jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
}

void FreeResampleBuffers(ErrorManager& err) {
  for (uint8_t*& b : err.buffers) {
    delete[] b;
    b = nullptr;
  }
}

[[noreturn]] void OutOfMemory(j_common_ptr cinfo) {
  cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
  (*cinfo->err->error_exit)(cinfo);
  // error_exit does not return.
  std::abort();
}

// ---- memory destination: the library writes straight into the output, which is
// grown geometrically (doubled, up to the 32-bit limit) each time it fills, so that
// the bytes are copied O(log n) times instead of once per work buffer.
struct MemoryDestination {
  jpeg_destination_mgr pub;
  uint8_t** out;
  uint32_t* count;
  uint64_t capacity;
};

void InitDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
  delete[] * dest->out;
  *dest->out = new (std::nothrow) uint8_t[kFirstOutput];
  if (!*dest->out) OutOfMemory(reinterpret_cast<j_common_ptr>(cinfo));
  dest->capacity = kFirstOutput;
  *dest->count = 0;
  dest->pub.next_output_byte = *dest->out;
  dest->pub.free_in_buffer = kFirstOutput;
}

boolean EmptyOutput(j_compress_ptr cinfo) {
  // The library calls this with the whole buffer full.
  auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
  const uint64_t used = dest->capacity;
  if (used >= kMaxBytes) OutOfMemory(reinterpret_cast<j_common_ptr>(cinfo));
  const uint64_t grown = used * 2 < kMaxBytes ? used * 2 : kMaxBytes;
  auto* bigger = new (std::nothrow) uint8_t[grown];
  if (!bigger) OutOfMemory(reinterpret_cast<j_common_ptr>(cinfo));
  std::memcpy(bigger, *dest->out, used);
  delete[] * dest->out;
  *dest->out = bigger;
  dest->capacity = grown;
  *dest->count = static_cast<uint32_t>(used);
  dest->pub.next_output_byte = bigger + used;
  dest->pub.free_in_buffer = grown - used;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
  *dest->count = static_cast<uint32_t>(dest->capacity - dest->pub.free_in_buffer);
}

void MemoryDest(j_compress_ptr cinfo, uint8_t** out, uint32_t* count) {
  *out = nullptr;
  *count = 0;
  auto* dest = static_cast<MemoryDestination*>(
      (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(MemoryDestination)));
  dest->pub.init_destination = InitDestination;
  dest->pub.empty_output_buffer = EmptyOutput;
  dest->pub.term_destination = TermDestination;
  dest->out = out;
  dest->count = count;
  dest->capacity = 0;
  cinfo->dest = &dest->pub;
}

// ---- memory source: the library reads the caller's bytes in place; once they run
// out an end-of-image marker is offered.
const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

struct MemorySource {
  jpeg_source_mgr pub;
  const uint8_t* data;
  size_t size;
  bool given;  // the data went to the library
};

void InitSource(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<MemorySource*>(cinfo->src);
  src->given = false;
}

boolean FillInput(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<MemorySource*>(cinfo->src);
  if (!src->given && src->size > 0) {
    src->pub.next_input_byte = src->data;
    src->pub.bytes_in_buffer = src->size;
  } else {
    src->pub.next_input_byte = kEndOfImage;
    src->pub.bytes_in_buffer = sizeof kEndOfImage;
  }
  src->given = true;
  return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long n) {
  if (n <= 0) return;
  auto* src = reinterpret_cast<MemorySource*>(cinfo->src);
  while (n > static_cast<long>(src->pub.bytes_in_buffer)) {
    n -= static_cast<long>(src->pub.bytes_in_buffer);
    FillInput(cinfo);
  }
  src->pub.next_input_byte += n;
  src->pub.bytes_in_buffer -= static_cast<size_t>(n);
}

void TermSource(j_decompress_ptr) {}

void MemorySrc(j_decompress_ptr cinfo, const uint8_t* data, size_t size) {
  auto* src = static_cast<MemorySource*>(
      (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(MemorySource)));
  src->pub.init_source = InitSource;
  src->pub.fill_input_buffer = FillInput;
  src->pub.skip_input_data = SkipInput;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = TermSource;
  src->pub.bytes_in_buffer = 0;
  src->pub.next_input_byte = nullptr;
  src->data = data;
  src->size = size;
  src->given = false;
  cinfo->src = &src->pub;
}

FILE* OpenDevice(const char16_t* path) {
  std::string native;
  if (!path || !ceplat::ResolvePath(path, native)) return nullptr;
  return std::fopen(native.c_str(), "rb");
}

// Every operation keeps what it allocated here, outside the frame that holds the
// jump point, and frees it on every path.
struct ResampleTarget {
  jpeg_compress_struct* comp;
  int width, height;
};
int ResampleTargets(jpeg_decompress_struct* source, const ResampleTarget* targets, int n);

struct Job {
  ErrorManager err;
  jpeg_compress_struct comp;
  jpeg_decompress_struct dec;
  bool compCreated = false;
  bool decCreated = false;
  FILE* file = nullptr;
  uint8_t* row = nullptr;
  uint8_t* pixels = nullptr;
  uint8_t* out = nullptr;
  // A second compressor and its output, for two pictures made in one pass.
  jpeg_compress_struct comp2;
  bool comp2Created = false;
  uint8_t* out2 = nullptr;

  Job() { InstallErrors(err); }
  void Cleanup() {
    if (comp2Created) jpeg_destroy_compress(&comp2);
    comp2Created = false;
    if (compCreated) jpeg_destroy_compress(&comp);
    if (decCreated) jpeg_destroy_decompress(&dec);
    compCreated = decCreated = false;
    if (file) std::fclose(file);
    file = nullptr;
    FreeResampleBuffers(err);
    delete[] row;
    row = nullptr;
  }
};

int EncodeSteps(Job& job, const BITMAPINFOHEADER* header, const uint8_t* pixels, uint32_t* count, int quality) {
  if (setjmp(job.err.jump)) return -1;
  const uint64_t width = static_cast<uint64_t>(header->biWidth);
  const uint64_t height = static_cast<uint64_t>(header->biHeight);
  const uint64_t stride = StrideOf(width, header->biBitCount);
  job.comp.err = &job.err.pub;
  jpeg_create_compress(&job.comp);
  job.compCreated = true;
  MemoryDest(&job.comp, &job.out, count);
  job.comp.image_width = static_cast<JDIMENSION>(width);
  job.comp.image_height = static_cast<JDIMENSION>(height);
  // The library reads the DIB's blue, green, red (and unused fourth) bytes itself.
  job.comp.input_components = header->biBitCount / 8;
  job.comp.in_color_space = header->biBitCount == 32 ? JCS_EXT_BGRX : JCS_EXT_BGR;
  jpeg_set_defaults(&job.comp);
  if (quality <= 100) jpeg_set_quality(&job.comp, quality, TRUE);
  jpeg_start_compress(&job.comp, TRUE);
  // The top of the picture is the last row of the bottom-up buffer.
  const uint8_t* top = pixels + stride * (height - 1);
  while (job.comp.next_scanline < job.comp.image_height) {
    JSAMPROW rows[kRowsPerCall];
    JDIMENSION n = 0;
    for (; n < kRowsPerCall && job.comp.next_scanline + n < job.comp.image_height; ++n) {
      rows[n] = const_cast<JSAMPROW>(top - stride * (job.comp.next_scanline + n));
    }
    jpeg_write_scanlines(&job.comp, rows, n);
  }
  jpeg_finish_compress(&job.comp);
  return 0;
}

int DecodeSteps(Job& job, const uint8_t* data, uint32_t size, BITMAPINFOHEADER* header, int bitsPerPixel, int topDown,
                uint32_t limit) {
  if (setjmp(job.err.jump)) return -1;
  job.dec.err = &job.err.pub;
  jpeg_create_decompress(&job.dec);
  job.dec.mem->max_memory_to_use = kDecoderMemoryLimit;
  job.decCreated = true;
  MemorySrc(&job.dec, data, size);
  jpeg_read_header(&job.dec, TRUE);
  // 24 and 32 bits: the library writes blue, green, red (and a fourth byte) straight
  // into the rows; 16 bits are packed from red, green, blue rows.
  const int components = bitsPerPixel == 32 ? 4 : 3;
  job.dec.out_color_space = bitsPerPixel == 24 ? JCS_EXT_BGR : bitsPerPixel == 32 ? JCS_EXT_BGRX : JCS_RGB;
  jpeg_start_decompress(&job.dec);
  const uint64_t width = job.dec.output_width;
  const uint64_t height = job.dec.output_height;
  const uint64_t stride = StrideOf(width, bitsPerPixel);
  const uint64_t image = stride * height;
  std::memset(header, 0, sizeof *header);
  header->biSize = sizeof(BITMAPINFOHEADER);
  header->biWidth = static_cast<LONG>(width);
  header->biHeight = topDown ? -static_cast<LONG>(height) : static_cast<LONG>(height);
  header->biPlanes = 1;
  header->biBitCount = static_cast<WORD>(bitsPerPixel);
  header->biCompression = BI_RGB;
  header->biSizeImage = image > kMaxBytes ? 0 : static_cast<DWORD>(image);
  if (image > kMaxBytes || (limit != 0xFFFFFFFFu && image > limit)) return 1;
  if (job.dec.output_components != components) return 1;
  job.pixels = new (std::nothrow) uint8_t[image];
  if (!job.pixels) return 1;
  // 16 bits: a block of decoded rows to pack from.
  const uint64_t rowBytes = width * static_cast<uint64_t>(components);
  if (bitsPerPixel == 16) {
    job.row = new (std::nothrow) uint8_t[rowBytes * kRowsPerCall];
    if (!job.row) return 1;
  }
  auto rowAt = [&](uint64_t y) { return job.pixels + stride * (topDown ? y : height - 1 - y); };
  while (job.dec.output_scanline < job.dec.output_height) {
    const uint64_t first = job.dec.output_scanline;
    JSAMPROW rows[kRowsPerCall];
    JDIMENSION n = 0;
    for (; n < kRowsPerCall && first + n < height; ++n) {
      rows[n] = bitsPerPixel == 16 ? job.row + rowBytes * n : rowAt(first + n);
    }
    const JDIMENSION got = jpeg_read_scanlines(&job.dec, rows, n);
    for (JDIMENSION r = 0; r < got; ++r) {
      if (bitsPerPixel == 32) {
        // The library sets the fourth byte to 0xFF; the DIB keeps it 0.
        uint8_t* d = rows[r];
        for (uint64_t x = 0; x < width; ++x) d[x * 4 + 3] = 0;
      } else if (bitsPerPixel == 16) {
        const uint8_t* s = rows[r];
        uint8_t* d = rowAt(first + r);
        for (uint64_t x = 0; x < width; ++x, s += 3) {
          const unsigned v = ((s[0] & 0xF8u) << 7) | ((s[1] & 0xF8u) << 2) | (s[2] >> 3);
          d[x * 2] = static_cast<uint8_t>(v);
          d[x * 2 + 1] = static_cast<uint8_t>(v >> 8);
        }
      }
    }
  }
  delete[] job.row;
  job.row = nullptr;
  jpeg_finish_decompress(&job.dec);
  return 0;
}

// The decoder and the first encoder of a resize made and the source picture's header
// read; called under the caller's setjmp, which a libjpeg error returns to. Answers 1
// when the picture cannot be opened.
int OpenResizeSource(Job& job, const char16_t* path) {
  job.dec.err = &job.err.pub;
  jpeg_create_decompress(&job.dec);
  job.dec.mem->max_memory_to_use = kDecoderMemoryLimit;
  job.decCreated = true;
  job.comp.err = &job.err.pub;
  jpeg_create_compress(&job.comp);
  job.compCreated = true;
  job.dec.client_data = &job.err;
  job.file = OpenDevice(path);
  if (!job.file) {
    DebugPrint(u"{mJpeg} cannot open src jpeg (%s)\n", path);
    return 1;
  }
  jpeg_stdio_src(&job.dec, job.file);
  jpeg_read_header(&job.dec, TRUE);
  return 0;
}

int ResizeSteps(Job& job, const char16_t* path, int boxWidth, int boxHeight, uint32_t* count, int fill) {
  if (setjmp(job.err.jump)) return -1;
  if (const int opened = OpenResizeSource(job, path); opened != 0) return opened;
  MemoryDest(&job.comp, &job.out, count);
  int outWidth = 0;
  int outHeight = 0;
  mJpeg::FitSize(static_cast<int>(job.dec.image_width), static_cast<int>(job.dec.image_height), boxWidth, boxHeight,
                 &outWidth, &outHeight, fill);
  if (mJpeg::Resample(&job.dec, &job.comp, outWidth, outHeight) != 0) return -1;
  jpeg_finish_compress(&job.comp);
  return 0;
}

// As ResizeSteps for two boxes from one decode: job.out and job.out2.
int ResizeTwoSteps(Job& job, const char16_t* path, const int boxWidth[2], const int boxHeight[2], const int fill[2],
                   uint32_t count[2]) {
  if (setjmp(job.err.jump)) return -1;
  if (const int opened = OpenResizeSource(job, path); opened != 0) return opened;
  job.comp2.err = &job.err.pub;
  jpeg_create_compress(&job.comp2);
  job.comp2Created = true;
  MemoryDest(&job.comp, &job.out, &count[0]);
  MemoryDest(&job.comp2, &job.out2, &count[1]);
  ResampleTarget targets[2] = {{&job.comp, 0, 0}, {&job.comp2, 0, 0}};
  for (int t = 0; t < 2; ++t)
    mJpeg::FitSize(static_cast<int>(job.dec.image_width), static_cast<int>(job.dec.image_height), boxWidth[t],
                   boxHeight[t], &targets[t].width, &targets[t].height, fill[t]);
  if (ResampleTargets(&job.dec, targets, 2) != 0) return -1;
  jpeg_finish_compress(&job.comp);
  jpeg_finish_compress(&job.comp2);
  return 0;
}

int SizeSteps(Job& job, mJpegSize* out, const char16_t* path) {
  if (setjmp(job.err.jump)) return -1;
  job.dec.err = &job.err.pub;
  jpeg_create_decompress(&job.dec);
  job.dec.mem->max_memory_to_use = kDecoderMemoryLimit;
  job.decCreated = true;
  job.file = OpenDevice(path);
  if (!job.file) {
    DebugPrint(u"{mJpeg} cannot open src jpeg (%s)\n", path);
    return 1;
  }
  jpeg_stdio_src(&job.dec, job.file);
  jpeg_read_header(&job.dec, TRUE);
  out->width = static_cast<int32_t>(job.dec.image_width);
  out->height = static_cast<int32_t>(job.dec.image_height);
  return 0;
}

int SafeSize(double v) {
  if (!(v >= 1.0)) return 1;
  if (v > 2147483647.0) return 2147483647;
  // Cut to whole pixels, but a size that is whole in exact arithmetic stays whole:
  // 1000 x 500 fitted into 464 x 232 scales by 1 / (1000 / 464), which is 463.99999...
  return static_cast<int>(v + 1e-6);
}

}  // namespace

uint8_t* mJpeg::EncodeDib(const BITMAPINFOHEADER* header, const uint8_t* pixels, uint32_t* count, int quality) {
  if (!header || !pixels || !count) return nullptr;
  *count = 0;
  if ((header->biBitCount != 24 && header->biBitCount != 32) || header->biWidth <= 0 || header->biHeight <= 0) {
    return nullptr;
  }
  Job job;
  const int result = EncodeSteps(job, header, pixels, count, quality);
  job.Cleanup();
  if (result != 0) {
    delete[] job.out;
    *count = 0;
    return nullptr;
  }
  return job.out;
}

uint8_t* mJpeg::DecodeToDib(const uint8_t* data, uint32_t size, BITMAPINFOHEADER* header, int bitsPerPixel, int topDown,
                            uint32_t limit) {
  if (!data || !header) return nullptr;
  if (bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32) return nullptr;
  Job job;
  const int result = DecodeSteps(job, data, size, header, bitsPerPixel, topDown, limit);
  job.Cleanup();
  if (result != 0) {
    delete[] job.pixels;
    return nullptr;
  }
  return job.pixels;
}

void mJpeg::FitSize(int sourceWidth, int sourceHeight, int boxWidth, int boxHeight, int* outWidth, int* outHeight,
                    int fill) {
  if (boxWidth < 0 || boxHeight < 0) {
    *outWidth = sourceWidth < 1 ? 1 : sourceWidth;
    *outHeight = sourceHeight < 1 ? 1 : sourceHeight;
    return;
  }
  const double rx = static_cast<double>(sourceWidth) / boxWidth;
  const double ry = static_cast<double>(sourceHeight) / boxHeight;
  double s;
  if (fill) {
    s = rx < ry ? rx : ry;
  } else {
    s = rx > ry ? rx : ry;
  }
  const double k = 1.0 / s;
  const int w = SafeSize(k * sourceWidth);
  const int h = SafeSize(k * sourceHeight);
  if (fill) {
    *outWidth = w > boxWidth ? w : boxWidth;
    *outHeight = h > boxHeight ? h : boxHeight;
  } else {
    *outWidth = w < boxWidth ? w : boxWidth;
    *outHeight = h < boxHeight ? h : boxHeight;
  }
  if (*outWidth < 1) *outWidth = 1;
  if (*outHeight < 1) *outHeight = 1;
}

namespace {

// Bilinear resampling of one decompressor's rows into `n` compressors in one pass over
// the source: each target gets exactly the rows a pass of its own would give it.
int ResampleTargets(jpeg_decompress_struct* source, const ResampleTarget* targets, int n) {
  if (n < 1 || n > kMaxResampleTargets || source->num_components != 3 || source->image_width > 50000 ||
      source->image_height > 50000) {
    DebugPrint(u"{mJpeg} not supported type of jpeg file\n");
    return -1;
  }
  for (int t = 0; t < n; ++t) {
    jpeg_compress_struct* target = targets[t].comp;
    target->image_width = static_cast<JDIMENSION>(targets[t].width);
    target->image_height = static_cast<JDIMENSION>(targets[t].height);
    target->input_components = 3;
    target->in_color_space = JCS_RGB;
    jpeg_set_defaults(target);
  }
  source->out_color_space = JCS_RGB;
  jpeg_start_decompress(source);
  for (int t = 0; t < n; ++t) jpeg_start_compress(targets[t].comp, TRUE);

  const uint32_t sw = source->output_width;
  const uint32_t sh = source->output_height;
  // Buffers are tracked by the error manager when the caller gave one, so that a
  // library error on the way frees them too.
  uint8_t* local[2 + kMaxResampleTargets] = {};
  uint8_t** buffers = source->client_data ? static_cast<ErrorManager*>(source->client_data)->buffers : local;
  buffers[0] = new (std::nothrow) uint8_t[static_cast<size_t>(sw) * 3];
  buffers[1] = new (std::nothrow) uint8_t[static_cast<size_t>(sw) * 3];
  bool allocated = buffers[0] && buffers[1];
  for (int t = 0; t < n; ++t) {
    buffers[2 + t] = new (std::nothrow) uint8_t[static_cast<size_t>(targets[t].width > 0 ? targets[t].width : 1) * 3];
    allocated = allocated && buffers[2 + t];
  }
  auto release = [buffers] {
    for (int i = 0; i < 2 + kMaxResampleTargets; ++i) {
      delete[] buffers[i];
      buffers[i] = nullptr;
    }
  };
  if (!allocated) {
    DebugPrint(u"{mJpeg} scan buffer mem alloc error\n");
    release();
    return -1;
  }
  for (int t = 0; t < n; ++t) {
    if (targets[t].height < 1 || targets[t].width < 1) {
      release();
      return 0;
    }
  }
  uint32_t xStep[kMaxResampleTargets], yStep[kMaxResampleTargets];
  int next[kMaxResampleTargets];  // each target's next output row
  for (int t = 0; t < n; ++t) {
    xStep[t] = (sw * 1024u) / static_cast<uint32_t>(targets[t].width);
    yStep[t] = (sh * 1024u) / static_cast<uint32_t>(targets[t].height);
    next[t] = 0;
  }
  // The source row an output row is made at: the one below its upper row (the last row
  // at the bottom), with the row above it as the upper row.
  const auto rowFor = [sh](uint32_t y) -> uint32_t {
    const uint32_t below = (y >> 10) + 1;
    return below < sh ? below : sh - 1;
  };
  JSAMPROW rows[1] = {buffers[0]};
  jpeg_read_scanlines(source, rows, 1);
  if (sh == 1) std::memcpy(buffers[1], buffers[0], static_cast<size_t>(sw) * 3);
  int newest = 0;
  for (uint32_t k = 0;; ++k) {
    // Row k is buffers[newest]; row k - 1 the other (row 0 again for a one-row source).
    const uint8_t* L = buffers[newest];
    const uint8_t* U = buffers[newest ^ 1];
    bool done = true;
    for (int t = 0; t < n; ++t) {
      const int outWidth = targets[t].width;
      uint8_t* out = buffers[2 + t];
      for (; next[t] < targets[t].height; ++next[t]) {
        const uint32_t y = static_cast<uint32_t>(next[t]) * yStep[t];
        if (rowFor(y) > k) break;
        const uint32_t fy = y & 1023;
        for (int i = 0; i + 1 < outWidth; ++i) {
          const uint32_t x = static_cast<uint32_t>(i) * xStep[t];
          const uint32_t sx = x >> 10;
          const uint32_t sx1 = sx + 1 < sw ? sx + 1 : sw - 1;
          const uint32_t fx = x & 1023;
          for (int c = 0; c < 3; ++c) {
            const uint64_t v = static_cast<uint64_t>(L[sx * 3 + c]) * (1024 - fx) * fy +
                               static_cast<uint64_t>(U[sx * 3 + c]) * (1024 - fx) * (1024 - fy) +
                               static_cast<uint64_t>(L[sx1 * 3 + c]) * fx * fy +
                               static_cast<uint64_t>(U[sx1 * 3 + c]) * fx * (1024 - fy);
            out[i * 3 + c] = static_cast<uint8_t>(v / 1048576);
          }
        }
        uint32_t last = (static_cast<uint32_t>(outWidth - 1) * xStep[t]) >> 10;
        if (last >= sw) last = sw - 1;
        std::memcpy(out + (outWidth - 1) * 3, U + last * 3, 3);
        JSAMPROW outRows[1] = {out};
        jpeg_write_scanlines(targets[t].comp, outRows, 1);
      }
      done = done && next[t] >= targets[t].height;
    }
    if (done || k + 1 >= sh) break;
    newest ^= 1;
    rows[0] = buffers[newest];
    jpeg_read_scanlines(source, rows, 1);
  }
  release();
  return 0;
}

}  // namespace

int mJpeg::Resample(jpeg_decompress_struct* source, jpeg_compress_struct* target, int outWidth, int outHeight) {
  const ResampleTarget one{target, outWidth, outHeight};
  return ResampleTargets(source, &one, 1);
}

uint8_t* mJpeg::ResizeFile(const char16_t* path, int boxWidth, int boxHeight, uint32_t* count, int fill) {
  if (!count) return nullptr;
  *count = 0;
  Job job;
  const int result = ResizeSteps(job, path, boxWidth, boxHeight, count, fill);
  job.Cleanup();
  if (result != 0) {
    if (result < 0) DebugPrint(u"{mJpeg} resize error\n");
    delete[] job.out;
    *count = 0;
    return nullptr;
  }
  return job.out;
}

mJpegSize* mJpeg::GetImageSize(mJpegSize* out, const char16_t* path) {
  if (!out) return nullptr;
  out->width = 0;
  out->height = 0;
  Job job;
  if (SizeSteps(job, out, path) < 0) {
    out->width = 0;
    out->height = 0;
  }
  job.Cleanup();
  return out;
}

uint8_t* mJpeg::CropCentre(const uint8_t* pixels, int width, int height, int targetWidth, int targetHeight) {
  if (!pixels || targetWidth <= 0 || targetHeight <= 0 || width < targetWidth || height < targetHeight) return nullptr;
  const uint64_t sourceStride = StrideOf(static_cast<uint64_t>(width), 24);
  const uint64_t targetStride = StrideOf(static_cast<uint64_t>(targetWidth), 24);
  const uint64_t size = targetStride * static_cast<uint64_t>(targetHeight);
  if (size > kMaxBytes) return nullptr;
  auto* out = new (std::nothrow) uint8_t[size];
  if (!out) return nullptr;
  std::memset(out, 0xFF, size);
  const uint64_t x0 = static_cast<uint64_t>(width - targetWidth) / 2;
  const uint64_t y0 = static_cast<uint64_t>(height - targetHeight) / 2;
  for (int r = 0; r < targetHeight; ++r) {
    std::memcpy(out + targetStride * r, pixels + sourceStride * (y0 + r) + x0 * 3,
                static_cast<size_t>(targetWidth) * 3);
  }
  return out;
}

namespace {

// A resized picture of fill mode cut to exactly the box (MakeThumbnail's last steps).
uint8_t* CutToBox(uint8_t* jpeg, int boxWidth, int boxHeight, uint32_t* count) {
  if (!jpeg) return nullptr;
  BITMAPINFOHEADER header;
  uint8_t* decoded = mJpeg::DecodeToDib(jpeg, *count, &header, 24, 0, 0xFFFFFFFFu);
  delete[] jpeg;
  *count = 0;
  if (!decoded) return nullptr;
  uint8_t* crop = mJpeg::CropCentre(decoded, header.biWidth, header.biHeight, boxWidth, boxHeight);
  delete[] decoded;
  if (!crop) return nullptr;
  header.biWidth = boxWidth;
  header.biHeight = boxHeight;
  uint8_t* result = mJpeg::EncodeDib(&header, crop, count, 100);
  delete[] crop;
  return result;
}

}  // namespace

uint8_t* mJpeg::MakeThumbnail(const char16_t* path, int boxWidth, int boxHeight, uint32_t* count, int fill) {
  uint8_t* jpeg = ResizeFile(path, boxWidth, boxHeight, count, fill);
  return fill ? CutToBox(jpeg, boxWidth, boxHeight, count) : jpeg;
}

void mJpeg::MakeThumbnails(const char16_t* path, const int boxWidth[2], const int boxHeight[2], const int fill[2],
                           uint8_t* out[2], uint32_t count[2]) {
  out[0] = out[1] = nullptr;
  count[0] = count[1] = 0;
  Job job;
  const int result = ResizeTwoSteps(job, path, boxWidth, boxHeight, fill, count);
  job.Cleanup();
  if (result != 0) {
    if (result < 0) DebugPrint(u"{mJpeg} resize error\n");
    delete[] job.out;
    delete[] job.out2;
    count[0] = count[1] = 0;
    return;
  }
  uint8_t* made[2] = {job.out, job.out2};
  for (int t = 0; t < 2; ++t) out[t] = fill[t] ? CutToBox(made[t], boxWidth[t], boxHeight[t], &count[t]) : made[t];
  if (out[0] && out[1]) return;
  for (int t = 0; t < 2; ++t) {
    delete[] out[t];
    out[t] = nullptr;
    count[t] = 0;
  }
}
