// A remote-access object for the fuzz targets of exchanges made of several requests:
// the n-th request answers with the n-th reply of a script (each in a buffer of exactly
// its size, so a read past a reply shows); a request past the script's end fails as a
// lost link does. The link is up. The request bodies are kept for the targets' checks;
// a worker thread may make the requests while the target waits on the counts.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "fuzz/content_fuzz_support.h"
#include "include/relavo_api.h"

namespace contentfuzz {

struct ScriptedRa {
  ModuleInterface base;
  std::vector<std::string> replies;  // the answers, in request order
  std::vector<std::string> bodies;   // the requests' bodies, as sent (under `lock`)
  std::mutex lock;
  std::atomic<int> connects{0}, disconnects{0}, requests{0}, frees{0};

  ScriptedRa() { base.ops = Ops(); }

  void Reset() {
    std::lock_guard<std::mutex> guard(lock);
    replies.clear();
    bodies.clear();
    connects = disconnects = requests = frees = 0;
  }
  std::vector<std::string> Bodies() {
    std::lock_guard<std::mutex> guard(lock);
    return bodies;
  }

  // Splits `in` into replies: a 16-bit length, then that many bytes (cut at the end).
  void ScriptFrom(Input& in, size_t most) {
    while (in.size >= 2 && replies.size() < most) {
      size_t length = in.Byte();
      length |= static_cast<size_t>(in.Byte()) << 8;
      if (length > in.size) length = in.size;
      replies.emplace_back(reinterpret_cast<const char*>(in.data), length);
      in.data += length;
      in.size -= length;
    }
  }

 private:
  static ScriptedRa* Of(RaObject* ra) { return reinterpret_cast<ScriptedRa*>(ra); }
  static int32_t SetService(RaObject*, const char*) { return 1; }
  static int32_t LinkUp(RaObject*) { return LINK_UP; }
  static int32_t Cancel(RaObject*) { return 1; }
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
    ScriptedRa* f = Of(ra);
    Require(body != nullptr && length > 0 && wantReply == 1, "a request body, a reply wanted");
    std::lock_guard<std::mutex> guard(f->lock);
    const size_t n = f->bodies.size();
    f->bodies.emplace_back(static_cast<const char*>(body), static_cast<size_t>(length));
    ++f->requests;
    if (n >= f->replies.size()) return RA_FAILED;
    const std::string& r = f->replies[n];
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(r.empty() ? 1 : r.size()));
    Require(copy != nullptr, "memory");
    if (!r.empty()) std::memcpy(copy, r.data(), r.size());
    *reply = copy;
    *replyLength = static_cast<int32_t>(r.size());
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
      o.GetLinkStatus = LinkUp;
      o.Cancel = Cancel;
      return o;
    }();
    return &ops;
  }
};

}  // namespace contentfuzz
