// Readers of the map update server's replies.
#include "parceldata/MapUpdateReply.h"

#include <algorithm>
#include <cstring>

#include "base/DebugPrint.h"
#include "parceldata/ParcelBlock.h"

namespace tessel {

namespace {

// Turns raw reply bytes into dates and parcel lists, then filters the parcels worth applying.
// ReadParcelReply checks the whole layout before filling its result, and SelectParcels narrows
// that result to requested, well-formed blocks. Nothing is copied out of the reply: parcels point
// into its buffer, which must outlive both lists.
uint32_t Get32(const uint8_t* p) {
  // Each byte is widened before its shift, so a top byte of 0x80 or more does not reach an int's
  // sign bit. Bytes 78 56 34 12 give 0x12345678 at any alignment.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

bool SameId(const ParcelId& a, const ParcelId& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// A zero date or generation counts as no answer, and the outputs are then left unchanged.
bool ReadDateReply(const uint8_t* data, size_t size, uint32_t* date, uint32_t* generation) {
  if (!data || size < kDateReplySize) return false;
  const uint32_t d = Get32(data + 6);
  const uint32_t g = Get32(data + 10);
  if (d == 0 || g == 0) return false;
  *date = d;
  *generation = g;
  return true;
}

bool ReadParcelReply(const uint8_t* data, size_t size, ParcelReply* out) {
  out->parcels.clear();
  if (!data || size < kParcelReplyHead) return false;
  const uint64_t count = static_cast<uint64_t>(data[6]) | static_cast<uint64_t>(data[7]) << 8;
  const uint64_t tableEnd = kParcelReplyHead + kParcelReplyEntry * count;
  if (tableEnd > size) return false;
  uint64_t dataEnd = tableEnd;
  // Adds up all block sizes before any entry is stored, so a false result leaves the list empty.
  // The sum is 64-bit because up to 65535 sizes of 32 bits would overflow a smaller one.
  for (uint64_t i = 0; i < count; ++i) {
    dataEnd += Get32(data + kParcelReplyHead + kParcelReplyEntry * i + 7);
    if (dataEnd > size) return false;
  }
  out->date = Get32(data + 8);
  out->generation = Get32(data + 12);
  out->parcels.reserve(static_cast<size_t>(count));
  uint64_t at = tableEnd;
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* e = data + kParcelReplyHead + kParcelReplyEntry * i;
    ReceivedParcel p;
    p.id.level = e[0];
    p.id.col1 = e[1];
    p.id.row1 = e[2];
    p.id.col2 = e[3];
    p.id.row2 = e[4];
    p.id.col3 = e[5];
    p.id.row3 = e[6];
    p.size = Get32(e + 7);
    // Blocks follow the table without gaps, in entry order: sizes 100, 0 and 50 start at 0, 100
    // and 100 past the table.
    p.data = data + at;
    at += p.size;
    out->parcels.push_back(p);
  }
  return true;
}

std::vector<ReceivedParcel> SelectParcels(const ParcelReply& reply, const std::vector<ParcelId>& requested,
                                          int vertexSize) {
  std::vector<ReceivedParcel> kept;
  for (const ReceivedParcel& p : reply.parcels) {
    const ParcelId& id = p.id;
    const auto asked = [&id](const ParcelId& r) { return SameId(r, id); };
    const char16_t* why = nullptr;
    // Emptiness is tested before Validate looks at the block. Repeats are sought only among kept
    // parcels, so a broken first copy does not shut out a good second one.
    if (std::none_of(requested.begin(), requested.end(), asked)) why = u"not requested";
    else if (p.size == 0) why = u"empty";
    else if (std::any_of(kept.begin(), kept.end(), [&id](const ReceivedParcel& k) { return SameId(k.id, id); }))
      why = u"repeated";
    else if (!parcelblock::Validate(parcelblock::Span{p.data, p.size}, vertexSize)) why = u"broken block";
    if (why) {
      DebugPrint(u"{DAL} map update parcel %d_%d_%d_%d_%d_%d_%d skipped (%s)\n", id.level, id.col1, id.row1, id.col2,
                 id.row2, id.col3, id.row3, why);
      continue;
    }
    kept.push_back(p);
  }
  return kept;
}

}  // namespace tessel
