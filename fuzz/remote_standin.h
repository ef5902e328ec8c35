// A remote-access object for the fuzz targets of the content replies: every request
// answers with the input's reply bytes in a buffer of exactly their size (so a read
// past the reply shows), and the calls are counted for the targets' checks.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/content_fuzz_support.h"
#include "include/relavo_api.h"

namespace contentfuzz {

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
  static StandInRa* Of(RaObject* ra) { return reinterpret_cast<StandInRa*>(ra); }
  static int32_t SetService(RaObject* ra, const char* code) {
    const char* wanted = Of(ra)->service;
    Require(wanted == nullptr || std::strcmp(code, wanted) == 0, "the service of the request");
    return 1;
  }
  static int32_t Connect(RaObject* ra) {
    ++Of(ra)->connects;
    return 1;
  }
  static int32_t Disconnect(RaObject* ra) {
    ++Of(ra)->disconnects;
    return 1;
  }
  static int32_t Request(RaObject* ra, const void* body, int32_t length, uint8_t** reply, int32_t* replyLength,
                         int32_t wantReply) {
    StandInRa* f = Of(ra);
    ++f->requests;
    Require(body != nullptr && wantReply == 1 && (f->bodyOk == nullptr || f->bodyOk(body, length)), f->bodyRule);
    // Exactly the reply's bytes: malloc(0) would not give a distinct pointer everywhere.
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(f->replySize == 0 ? 1 : f->replySize));
    Require(copy != nullptr, "memory");
    if (f->replySize != 0) std::memcpy(copy, f->reply, f->replySize);
    *reply = copy;
    *replyLength = static_cast<int32_t>(f->replySize);
    return 1;
  }
  static int32_t FreeBuffer(RaObject* ra, void* buffer) {
    if (buffer != nullptr) ++Of(ra)->frees;
    std::free(buffer);
    return 1;
  }
  static const RaOps* Ops() {
    static const RaOps ops = [] {
      RaOps o{};
      o.Connect = Connect;
      o.Disconnect = Disconnect;
      o.Request = Request;
      o.SetServiceCode = SetService;
      o.FreeBuffer = FreeBuffer;
      return o;
    }();
    return &ops;
  }
};

}  // namespace contentfuzz
