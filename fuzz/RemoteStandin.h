// A remote-access object for the fuzz targets of the content replies: every request
// answers with the input's reply bytes in a buffer of exactly their size (so a read
// past the reply shows), and the calls are counted for the targets' checks.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/ContentFuzzSupport.h"
#include "include/RelavoApi.h"

namespace contentfuzz {

// The calls every stand-in remote-access object answers alike, for a stand-in S whose
// first member is its ModuleInterface and which counts connects, disconnects and frees:
// S gives its own Request and SetService, and may add calls to Table()'s table.
template <typename S>
struct StandInCalls {
  static S* Of(RaObject* ra) { return reinterpret_cast<S*>(ra); }
  static int32_t Connect(RaObject* ra) {
    ++Of(ra)->connects;
    return 1;
  }
  static int32_t Disconnect(RaObject* ra) {
    ++Of(ra)->disconnects;
    return 1;
  }
  static int32_t FreeBuffer(RaObject* ra, void* buffer) {
    if (buffer != nullptr) ++Of(ra)->frees;
    std::free(buffer);
    return 1;
  }
  // A reply of exactly these bytes in a buffer of its own, as the library hands it out:
  // malloc(0) would not give a distinct pointer everywhere.
  static int32_t HandOut(const void* data, size_t size, uint8_t** reply, int32_t* replyLength) {
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
    Require(copy != nullptr, "memory");
    if (size != 0) std::memcpy(copy, data, size);
    *reply = copy;
    *replyLength = static_cast<int32_t>(size);
    return 1;
  }
  static RaOps Table() {
    RaOps o{};
    o.Connect = Connect;
    o.Disconnect = Disconnect;
    o.Request = S::Request;
    o.SetServiceCode = S::SetService;
    o.FreeBuffer = FreeBuffer;
    return o;
  }
};

struct StandInRa {
  ModuleInterface base;
  const uint8_t* reply = nullptr;
  size_t replySize = 0;
  int connects = 0, disconnects = 0, requests = 0, frees = 0;
  const char* service = nullptr;                               // the service every request names; null: any
  bool (*bodyOk)(const void* body, int32_t length) = nullptr;  // the request body's check
  const char* bodyRule = "a request body";                     // what the check says when it fails

  StandInRa() { base.ops = Ops(); }

 private:
  friend struct StandInCalls<StandInRa>;
  using Calls = StandInCalls<StandInRa>;
  static StandInRa* Of(RaObject* ra) { return Calls::Of(ra); }
  static int32_t SetService(RaObject* ra, const char* code) {
    const char* wanted = Of(ra)->service;
    Require(wanted == nullptr || std::strcmp(code, wanted) == 0, "the service of the request");
    return 1;
  }
  static int32_t Request(RaObject* ra, const void* body, int32_t length, uint8_t** reply, int32_t* replyLength,
                         int32_t wantReply) {
    StandInRa* f = Of(ra);
    ++f->requests;
    Require(body != nullptr && wantReply == 1 && (f->bodyOk == nullptr || f->bodyOk(body, length)), f->bodyRule);
    return Calls::HandOut(f->reply, f->replySize, reply, replyLength);
  }
  static const RaOps* Ops() {
    static const RaOps ops = Calls::Table();
    return &ops;
  }
};

}  // namespace contentfuzz
