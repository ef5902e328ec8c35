// Readers of the map update server's replies: the map date ("MUP01") and the
// downloaded parcels ("MUP02"). Every count, size and offset is checked in 64 bits
// against the reply's length before anything is allocated or used.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "include/TesselApi.h"

namespace tessel {

// Sizes of the fixed parts.
inline constexpr size_t kDateReplySize = 18;
inline constexpr size_t kParcelReplyHead = 20;
inline constexpr size_t kParcelReplyEntry = 11;

// The map date and generation; false (outputs untouched) for a reply under 18 bytes
// or one whose date or generation is 0.
bool ReadDateReply(const uint8_t* data, size_t size, uint32_t* date, uint32_t* generation);

struct ReceivedParcel {
  ParcelId id{};
  const uint8_t* data = nullptr;  // inside the reply
  uint32_t size = 0;
};

struct ParcelReply {
  uint32_t date = 0;
  uint32_t generation = 0;
  std::vector<ReceivedParcel> parcels;  // in entry order
};

// The parcel reply as stated: false when the head, the entries or the data they
// announce do not fit the reply (nothing is allocated then).
bool ReadParcelReply(const uint8_t* data, size_t size, ParcelReply* out);

// Keeps the parcels worth a file: asked for (in `requested`), not empty, not already
// taken, and whose block passes the reader's check for the archive's vertex size.
// Every other entry is logged and dropped.
std::vector<ReceivedParcel> SelectParcels(const ParcelReply& reply, const std::vector<ParcelId>& requested,
                                          int vertexSize);

}  // namespace tessel
