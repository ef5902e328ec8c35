// fuzz_content_seeds KIND DIR: writes the seed inputs of one content fuzz target into
// DIR, made by our own writers: TGA, PNG and JPEG files by the image writers, memo
// stores by the search library itself, key files of the registry, and well-formed
// server replies of every framing. Built with TOVIRA_SEEDS_PROFILE (as
// fuzz_app_seedwriter, linked with the program's library) it writes the settings files
// of the profile store instead.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifdef TOVIRA_SEEDS_PROFILE
#include "app/ProfileStore.h"
#endif
#include "base/mModule.h"
#include "ceplat/System.h"
#include "ceplat/Text.h"
#include "include/RelavoApi.h"
#include "include/ZefApi.h"
#include "tools/imgwriters/ImgWriters.h"

namespace {

// Runs one seed writer per process, chosen by the first argument. Image, registry and reply seeds
// are assembled in memory and go straight to the output folder, while store seeds are first
// produced by the real store code under a temporary device root, then read back from disk and
// copied out. Every writer reports trouble through one shared failure counter and carries on where
// it can, so a single bad seed does not stop the others. The temporary root is remembered globally
// because main removes it only after the writer has returned.
std::string g_dir;
int g_failures = 0;

// A failed write is reported and counted but does not end the run; main turns the count into exit
// code 1.
void Save(const std::string& name, const std::string& bytes) {
  if (!imgw::SaveFile(g_dir + "/" + name, bytes)) {
    std::fprintf(stderr, "cannot write %s/%s\n", g_dir.c_str(), name.c_str());
    ++g_failures;
  }
}

// A file that cannot be opened gives an empty string, the same result as an empty file, and does
// not touch g_failures.
std::string ReadAll(const std::string& path) {
  std::string bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  char buffer[8192];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

// A private device root for the writers that go through the platform layer, removed
// when the writer ends.
std::string g_madeRoot;
std::string MakeRoot() {
  // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
  // pointer to a literal. The pointer it returns leads into this local array, which is why the
  // path is copied into strings before the function ends.
  char pattern[] = "/tmp/tovira-seeds-XXXXXX";
  const char* dir = mkdtemp(pattern);
  if (!dir) return {};
  ceplat::SetDeviceRoot(dir);
  g_madeRoot = dir;
  return dir;
}

// ---- images

constexpr uint32_t R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, W = 0xFFFFFFFF, K = 0xFF000000, Y = 0xFFFFFF00,
                   C = 0x8000FFFF;
// Stored row by row: R R R G, then B W K K, then Y C C C. C has alpha 0x80 and the other colours
// 0xFF, so the alpha variants have something to keep.
const std::vector<uint32_t> kPicture = {R, R, R, G, B, W, K, K, Y, C, C, C};  // 4 x 3, runs for run-length types

void TgaSeeds() {
  struct Variant {
    int type, depth, order, alphaBits, mapEntryBits;
  };
  // Types 1 and 9 are colour-mapped, 2 and 10 true-colour, 3 and 11 grey; 9, 10 and 11 are the
  // run-length forms. The last column matters to the colour-mapped rows.
  const Variant variants[] = {
      {2, 24, 0, 0, 24},  {2, 32, 2, 8, 24},  {2, 16, 1, 1, 24},  {2, 15, 3, 0, 24}, {2, 16, 0, 0, 24},
      {10, 24, 0, 0, 24}, {10, 32, 2, 8, 24}, {10, 16, 0, 1, 24}, {3, 8, 0, 0, 24},  {11, 8, 2, 0, 24},
      {1, 8, 0, 0, 24},   {1, 16, 0, 0, 32},  {9, 8, 2, 0, 15},   {9, 8, 0, 0, 16},
  };
  for (const Variant& v : variants) {
    imgw::TgaOptions o;
    o.type = v.type;
    o.depth = v.depth;
    o.order = v.order;
    o.alphaBits = v.alphaBits;
    o.mapEntryBits = v.mapEntryBits;
    // One file carries an image id, which lies between the header and the pixels and moves the
    // pixel data by its length.
    if (v.type == 2 && v.depth == 24) o.id = "seed";
    char name[64];
    // The name holds type, depth and order only. A new row that differs from another just in alpha
    // or map entry bits would overwrite that row's file.
    std::snprintf(name, sizeof name, "type%d-%dbit-order%d.tga", v.type, v.depth, v.order);
    Save(name, imgw::WriteTga(o, 4, 3, kPicture));
  }
  // The 32-bit raw form that pixel maps from memory take.
  imgw::TgaOptions map;
  map.depth = 32;
  map.alphaBits = 8;
  // The 38 pixels are 19 x 2; the count must follow the size if either side changes.
  Save("pixelmap-19x2.tga", imgw::WriteTga(map, 19, 2, std::vector<uint32_t>(38, 0x80102030)));
  // Headers asking for 65535 x 65535 pixels of 4 bytes, with almost nothing behind them.
  Save("huge-raw.tga", imgw::TgaHeader(0, 0, 2, 0, 0, 0, 65535, 65535, 32, 8) + std::string(64, '\0'));
  // The claimed picture needs 17,179,344,900 bytes, more than 32 bits can count. In run-length
  // data a zero byte starts a raw packet of one pixel, so the 64 zeros give twelve whole pixels of
  // five bytes each and end inside the thirteenth packet.
  Save("huge-rle.tga", imgw::TgaHeader(0, 0, 10, 0, 0, 0, 65535, 65535, 32, 8) + std::string(64, '\0'));
}

// The values run 11, 48, 85 and so on, wrapping at 256. As 37 is odd, the pattern repeats only
// after 256 bytes, so shifted or swapped samples show. The width is widened first so that the
// product is computed as size_t.
std::vector<uint8_t> Samples(int width, int height, int channels, int bytesPerSample) {
  std::vector<uint8_t> s(static_cast<size_t>(width) * height * channels * bytesPerSample);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>(i * 37 + 11);
  return s;
}

void PngSeeds() {
  struct Variant {
    int colourType, bitDepth, channels;
    bool interlace;
  };
  // The channel count must agree with the colour type: 1 for grey, 3 for RGB, 2 for grey with
  // alpha, 4 for RGB with alpha. At 5 x 3 the interlaced files have an empty third pass, since
  // that pass starts at row 4.
  const Variant variants[] = {{0, 8, 1, false}, {0, 16, 1, false}, {2, 8, 3, false},  {2, 16, 3, true},
                              {4, 8, 2, false}, {6, 8, 4, false},  {6, 16, 4, false}, {6, 8, 4, true}};
  for (const Variant& v : variants) {
    imgw::PngOptions o;
    o.colourType = v.colourType;
    o.bitDepth = v.bitDepth;
    o.interlace = v.interlace;
    char name[64];
    std::snprintf(name, sizeof name, "colour%d-%dbit%s.png", v.colourType, v.bitDepth,
                  v.interlace ? "-interlaced" : "");
    // The depth divided by 8 gives bytes per sample, so this works for depths 8 and 16 only;
    // 16-bit RGB with alpha takes 5 x 3 x 4 x 2 = 120 bytes.
    Save(name, imgw::WritePng(o, 5, 3, Samples(5, 3, v.channels, v.bitDepth / 8)));
  }
  imgw::PngOptions palette;
  palette.colourType = 3;
  // Two RGB entries, red and green; the pixels 0 and 1 are indices into them.
  palette.palette = {255, 0, 0, 0, 255, 0};
  Save("palette.png", imgw::WritePng(palette, 2, 1, {0, 1}));
  Save("huge-header.png", imgw::PngWithHugeHeader(100000, 100000));
}

void JpegSeeds() {
  struct Variant {
    const char* name;
    imgw::JpegOptions options;
    int width, height;
  };
  // Sizes such as 33 x 17 and 1 x 1 are no multiple of the 8 x 8 JPEG block, so their edge blocks
  // are only partly covered by the picture.
  const Variant variants[] = {
      {"rgb.jpg", {3, 90, false, 0}, 16, 8},       {"grey.jpg", {1, 90, false, 0}, 16, 8},
      {"cmyk.jpg", {4, 90, false, 0}, 16, 8},      {"progressive.jpg", {3, 80, true, 0}, 33, 17},
      {"restarts.jpg", {3, 75, false, 1}, 40, 24}, {"one-pixel.jpg", {3, 90, false, 0}, 1, 1},
      {"tall.jpg", {3, 50, false, 0}, 1, 64},
  };
  for (const Variant& v : variants) {
    Save(v.name, imgw::WriteJpeg(v.options, v.width, v.height, Samples(v.width, v.height, v.options.components, 1)));
  }
  Save("header-only-64x48.jpg", imgw::JpegHeaderOnly(64, 48));
  Save("header-only-65500x65500.jpg", imgw::JpegHeaderOnly(65500, 65500));
}

// ---- stores

bool LinkLibrary(const std::string& root, const char* file) {
  // The result is ignored because the folder already exists on the second call. The symlink does
  // count: an existing link of the same name makes the function return false.
  mkdir((root + "/Tovira").c_str(), 0700);
  return symlink((std::string(TOVIRA_PROGRAM_DIR) + "/" + file).c_str(), (root + "/Tovira/" + file).c_str()) == 0;
}

// Copies at most units - 1 characters and zeroes the rest, so the field is terminated and holds no
// leftovers. "body" in a field of 301 gives 4 characters and 297 zeros.
void SetText(char16_t* field, size_t units, const char16_t* text) {
  size_t i = 0;
  for (; i + 1 < units && text[i] != 0; ++i) field[i] = text[i];
  for (; i < units; ++i) field[i] = 0;
}

// The root is set and the libraries linked before the module is loaded, since it is loaded by its
// device path. The store file is read while the store is still open, so each seed is what the
// library has put on disk at that stage.
void MemoSeeds() {
  const std::string root = MakeRoot();
  if (root.empty() || !LinkLibrary(root, "libceplat.so") || !LinkLibrary(root, "ZEF.so")) {
    ++g_failures;
    return;
  }
  mkdir((root + "/UserData").c_str(), 0700);
  mkdir((root + "/UserData/Memo").c_str(), 0700);
  mModule* module = mModule::Load(u"\\Tovira\\ZEF.dll");
  if (!module) {
    std::fprintf(stderr, "cannot load ZEF\n");
    ++g_failures;
    return;
  }
  auto* zef = reinterpret_cast<ZefModule*>(module->interface);
  const ZefOps* z = zef->ops;
  const std::string file = root + "/UserData/Memo/Memo.bin";

  ZefMemoStore* store = z->OpenMemoStore(zef, u"\\UserData\\Memo\\Memo.bin");
  if (!store) {
    ++g_failures;
    mModule::Unload(module);
    return;
  }
  Save("empty.bin", ReadAll(file));
  const char16_t* titles[] = {u"first", u"둘째 메모", u"third"};
  for (uint32_t id = 1; id <= 3; ++id) {
    MemoRecordBuffer memo;
    // Picture slots that are not filled below stay null with size 0.
    std::memset(&memo, 0, sizeof memo);
    MemoRecord& r = memo.record;
    r.memoId = id;
    r.x = 45700000 + static_cast<int32_t>(id) * 1000;
    r.y = 13500000 - static_cast<int32_t>(id) * 1000;
    r.areaCode = 11110000;
    SetText(r.title, 51, titles[id - 1]);
    SetText(r.writer, 21, u"writer");
    SetText(r.body, 301, u"body");
    const int pictures = static_cast<int>(id) - 1;
    // Owns the bytes that the memo's raw pointers lead to, so it must live until AddMemo has
    // returned. Memo 3 puts four buffers here, within the ten reserved.
    std::vector<std::vector<uint8_t>> owned;
    owned.reserve(10);
    for (int i = 0; i < pictures; ++i) {
      // Sizes and fill bytes differ so that mixed-up pictures can be told apart. Memo 3 gets
      // images of 10 bytes 0x30 and 11 bytes 0x31, with thumbnails of 6 bytes 0x38 and 7 bytes
      // 0x39; memo 1 gets none.
      owned.emplace_back(static_cast<size_t>(10 + i), static_cast<uint8_t>(id * 16 + i));
      memo.images[i] = owned.back().data();
      r.imageSize[i] = static_cast<uint32_t>(owned.back().size());
      owned.emplace_back(static_cast<size_t>(6 + i), static_cast<uint8_t>(id * 16 + 8 + i));
      memo.thumbs[i] = owned.back().data();
      r.thumbSize[i] = static_cast<uint32_t>(owned.back().size());
    }
    r.pictureCount = static_cast<uint8_t>(pictures);
    if (z->AddMemo(zef, store, &memo) != 1) ++g_failures;
  }
  Save("three-memos.bin", ReadAll(file));
  z->DeleteMemo(zef, store, 2);
  Save("one-deleted.bin", ReadAll(file));
  // The store is closed before the unload because the operation table belongs to the module.
  z->CloseMemoStore(zef, store);
  mModule::Unload(module);
}

#ifdef TOVIRA_SEEDS_PROFILE
void ProfileSeeds() {
  const std::string root = MakeRoot();
  if (root.empty()) {
    ++g_failures;
    return;
  }
  const std::string file = root + "/UserData/ToviraConfig.bin";
  ProfileStore defaults;
  defaults.CreateAppFoldersFrom(u"\\Tovira");
  defaults.Load();
  defaults.SetDefaults();
  if (defaults.Save() != 1) ++g_failures;
  // Both stores save to this same path, so the defaults must be read before the second store
  // saves.
  const std::string plain = ReadAll(file);
  Save("defaults.bin", plain);

  ProfileStore user;
  user.CreateAppFoldersFrom(u"\\Tovira");
  user.Load();
  ceplat::CopyText(user.image.user.userId, 41, u"hong");
  ceplat::CopyText(user.image.user.status, 31, u"지도 보는 중");
  user.image.user.statusTime = 1700000000;
  user.image.screen.postDisplay = 2;
  user.image.gps.follow = 2;
  user.image.misc.locationInterval = 5;
  ceplat::CopyText(user.image.pictureFolder, 260, u"\\UserData\\Pictures");
  // The map view is not set as a field: the callback fills position and zoom through its
  // references and returns true.
  user.SetViewReader([](int32_t& x, int32_t& y, double& zoom) {
    x = 45800000;
    y = 13600000;
    zoom = 11.5;
    return true;
  });
  if (user.Save() != 1) ++g_failures;
  const std::string full = ReadAll(file);
  Save("user.bin", full);
  // Cuts at byte 168; a shorter file would be copied whole.
  Save("short.bin", full.substr(0, 12 + 56 + 100));  // the sections it holds load
}
#endif

// ---- registry key files

void RegistrySeeds() {
  Save("network.reg", "ServerHost=sz:app.example.org\nServerPort=dword:0x00002968\nInterfaceFile=sz:\\net\\if.txt\n");
  Save("crlf.reg", "Name=sz:value\r\nCount=dword:0x7fffffff\r\n\r\n");
  Save("korean.reg", "Title=sz:\xEC\xA7\x80\xEB\x8F\x84\nname=sz:lower\nNAME=sz:upper\n");
  // The last line has an empty text and no newline, so the file ends right after the type prefix.
  Save("bad-lines.reg", "=sz:no name\nnoequals\nType=bogus:1\nNum=dword:12\nNum=dword:0x1\nLast=sz:");
}

// ---- server replies: three bytes of choices, then the bytes the server sends

std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}
std::string Be32(uint32_t v) {
  std::string s(4, '\0');
  WriteBigEndian32(reinterpret_cast<uint8_t*>(s.data()), v);
  return s;
}
// The header is 20 bytes: the 6-character tag, the status low byte first, a zero word, the body
// size and the follow word. The two-chunk reply sets follow to 1 on its first chunk and 0 on its
// last.
std::string Vokl(const std::string& body, int32_t follow = 0, uint16_t status = 0) {
  std::string h = "MFZ001";
  h += static_cast<char>(status & 0xFF);
  h += static_cast<char>(status >> 8);
  return h + Le32(0) + Le32(static_cast<uint32_t>(body.size())) + Le32(static_cast<uint32_t>(follow)) + body;
}
// The four digits count everything after themselves: 16 more header bytes and the body, so a
// 21-byte body gives 0037. Bodies over 9983 bytes would need a fifth digit and break the 20-byte
// header, and result must have five characters.
std::string BrxChunk(const std::string& body, char kind, const char* result = "Z0000") {
  char head[21];
  std::snprintf(head, sizeof head, "%04d%cD0000TX001%.5s", static_cast<int>(body.size() + 16), kind, result);
  return std::string(head, 20) + body;
}
// The first length counts the two words after it as well as the body: 21 bytes of body give 29, 0,
// 21.
std::string Binary(const std::string& body) {
  std::string out(5, '\0');
  out.push_back(1);
  out.push_back(0);
  return out + Be32(static_cast<uint32_t>(body.size() + 8)) + Be32(0) + Be32(static_cast<uint32_t>(body.size())) + body;
}
// The length covers the type and command bytes too, so a one-byte payload gives 3.
std::string ProxyPacket(uint8_t command, const std::string& payload) {
  return Be32(static_cast<uint32_t>(payload.size() + 2)) + static_cast<char>(PKW_TYPE_REPLY) +
         static_cast<char>(command) + payload;
}

void ReplySeeds() {
  const std::string body = "reply body 0123456789";
  const std::string big(3000, 'b');
  struct Reply {
    const char* name;
    int protocol;  // bits 0-2 of the choice byte
    std::string bytes;
  };
  // The splits fill round sizes with the 20-byte headers: 2028 makes 2048, and 1004 makes 1024. In
  // the chunked reply the size 10 is hexadecimal, for 16 bytes.
  const std::vector<Reply> replies = {
      {"vokl", 0, Vokl(body)},
      {"vokl-two-chunks", 0, Vokl(big.substr(0, 2028), 1) + Vokl(big.substr(2028))},
      {"vokl-refused", 0, Vokl("no", 0, 1)},
      {"brx", 1, BrxChunk(body, 'L')},
      {"brx-three-chunks", 1,
       BrxChunk(big.substr(0, 1004), 'F') + BrxChunk(big.substr(1004, 1004), 'M') + BrxChunk(big.substr(2008), 'L')},
      {"brx-error-tail", 1, BrxChunk("refused", 'L', "E0001")},
      // Choice byte 2 = 5: six bytes skipped, then the total length and one header.
      {"brx-prefix", 2, "SKIPME" + Be32(static_cast<uint32_t>(20 + body.size())) + BrxChunk(body, 'L')},
      {"http-length", 3,
       "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n" + body},
      {"http-chunked", 3,
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n10\r\n0123456789abcdef\r\n0\r\n\r\n"},
      {"http-close", 4, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body},
      {"http-404", 6, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n"},
      {"binary", 5, Binary(body)},
      {"binary-fields", 7, Binary(big)},
  };
  for (const Reply& r : replies) {
    for (int variant = 0; variant < 4; ++variant) {
      const bool tunnel = variant & 1;
      const bool toFile = variant & 2;
      // Sends of 1, 7 or 2048 bytes.
      const size_t sendSize = variant == 0 ? 2048 : variant == 1 ? 7 : variant == 2 ? 1 : 300;
      // Storing the size less one lets 11 bits cover 1 to 2048. Variant 3 sends 300 bytes, so 299,
      // or 0x12B, is split into 1 for the first choice byte and 0x2B for the second.
      const size_t value = sendSize - 1;
      std::string seed;
      // Bits 0-2 hold the protocol, bit 3 the tunnel, bit 4 the file and bits 5-7 the top of the
      // send size. Protocol 7 in variant 3 gives 0x3F.
      seed += static_cast<char>(r.protocol | (tunnel ? 0x08 : 0) | (toFile ? 0x10 : 0) | ((value >> 8) << 5));
      seed += static_cast<char>(value & 0xFF);
      // The same in each seed; the six characters SKIPME in the brx-prefix reply depend on it.
      seed += static_cast<char>(5);
      if (tunnel) {
        // The open answered "1", then the reply in data packets of at most 1000 bytes.
        seed += ProxyPacket(PKW_RESULT, std::string(1, '\x01'));
        // Packets are cut without regard to the reply's own framing: the 3060 bytes of
        // brx-three-chunks become packets of 1000, 1000, 1000 and 60.
        for (size_t at = 0; at < r.bytes.size(); at += 1000) seed += ProxyPacket(PKW_DATA, r.bytes.substr(at, 1000));
      } else {
        seed += r.bytes;
      }
      // Indexed by variant, so the order must follow the tunnel and file bits above.
      static const char* const kVariant[] = {"", "-tunnel", "-file", "-tunnel-file"};
      Save(std::string(r.name) + kVariant[variant] + ".bin", seed);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuzz_content_seeds tga|png|jpeg|memostore|profile|registry|replies DIR\n");
    return 2;
  }
  const std::string kind = argv[1];
  g_dir = argv[2];
  // Creates the last folder of the path only, and an existing one is fine. If the parent is
  // missing, the saves fail and are counted.
  mkdir(g_dir.c_str(), 0755);
  if (kind == "tga") {
    TgaSeeds();
  } else if (kind == "png") {
    PngSeeds();
  } else if (kind == "jpeg") {
    JpegSeeds();
  } else if (kind == "memostore") {
    MemoSeeds();
#ifdef TOVIRA_SEEDS_PROFILE
  } else if (kind == "profile") {
    ProfileSeeds();
#endif
  } else if (kind == "registry") {
    RegistrySeeds();
  } else if (kind == "replies") {
    ReplySeeds();
  } else {
    std::fprintf(stderr, "unknown kind %s\n", kind.c_str());
    return 2;
  }
  if (!g_madeRoot.empty()) {
    std::error_code ignored;
    // Removes the links to the libraries, not the libraries they lead to. The error code form does
    // not throw, so a failed removal leaves the exit code alone.
    std::filesystem::remove_all(g_madeRoot, ignored);
  }
  return g_failures == 0 ? 0 : 1;
}
