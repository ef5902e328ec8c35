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

#include "fuzz/ContentFuzzSupport.h"
#include "fuzz/RemoteStandin.h"
#include "include/RelavoApi.h"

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
  friend struct StandInCalls<ScriptedRa>;
  using Calls = StandInCalls<ScriptedRa>;
  static ScriptedRa* Of(RaObject* ra) { return Calls::Of(ra); }
  static int32_t SetService(RaObject*, const char*) { return 1; }
  static int32_t LinkUp(RaObject*) { return LINK_UP; }
  static int32_t Cancel(RaObject*) { return 1; }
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
    return Calls::HandOut(r.data(), r.size(), reply, replyLength);
  }
  static const RaOps* Ops() {
    static const RaOps ops = [] {
      RaOps o = Calls::Table();
      o.GetLinkStatus = LinkUp;
      o.Cancel = Cancel;
      return o;
    }();
    return &ops;
  }
};

}  // namespace contentfuzz
