// libFuzzer target: the readers of the map update server's replies, called directly
// on an allocation of exactly the input's size. The whole input is read as a map date
// reply and as a parcel reply; a parcel reply that is taken must account for every
// byte it hands out: each parcel's data lies inside the input, in entry order, behind
// the entry table. The parcels are then sifted as the download does, with the first
// half of the reply's identifiers asked for and the vertex size the last byte picks.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/content_fuzz_support.h"
#include "parceldata/MapUpdateReply.h"

using contentfuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);
  const uint8_t* reply = size ? copy.data() : nullptr;

  uint32_t date = 7, generation = 7;
  if (tessel::ReadDateReply(reply, size, &date, &generation)) {
    Require(size >= tessel::kDateReplySize, "date reply taken under 18 bytes");
    Require(date != 0 && generation != 0, "date reply with a zero taken");
  } else {
    Require(date == 7 && generation == 7, "a refused date reply changed its outputs");
  }

  tessel::ParcelReply parsed;
  if (!tessel::ReadParcelReply(reply, size, &parsed)) {
    Require(parsed.parcels.empty(), "a refused parcel reply kept entries");
    return 0;
  }
  const size_t count = static_cast<size_t>(reply[6]) | static_cast<size_t>(reply[7]) << 8;
  Require(parsed.parcels.size() == count, "entry count differs from the stated one");
  const uint8_t* next = reply + tessel::kParcelReplyHead + tessel::kParcelReplyEntry * count;
  for (const tessel::ReceivedParcel& p : parsed.parcels) {
    Require(p.data == next, "parcel data out of entry order");
    Require(p.size <= size && p.data + p.size <= reply + size, "parcel data past the reply");
    next += p.size;
  }
  std::vector<ParcelId> asked;
  for (size_t i = 0; i < parsed.parcels.size() / 2; ++i) asked.push_back(parsed.parcels[i].id);
  const int vertexSize = (reply[size - 1] & 1) ? 3 : 4;
  for (const tessel::ReceivedParcel& p : tessel::SelectParcels(parsed, asked, vertexSize)) {
    Require(p.size > 0, "an empty parcel was kept");
    bool wasAsked = false;
    for (const ParcelId& id : asked) wasAsked = wasAsked || std::memcmp(&p.id, &id, sizeof id) == 0;
    Require(wasAsked, "an unrequested parcel was kept");
  }
  return 0;
}
