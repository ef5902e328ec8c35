// tovira-testserver: the scripted loopback server as a program. Prints the port it
// listens on, then serves until its lifetime ends or it is told to stop.
// "--lifetime-ms 0" serves until it is told to stop, "--max-connections 0" takes any
// number of connections: the sample server of a window session runs with both.
//
//   tovira-testserver [--mode vokl|brx|http|binary|proxykw] [--port N]
//                     [--lifetime-ms N] [--max-connections N] [--max-request-bytes N]
//                     [--idle-ms N] [--log FILE] [--script FILE] [--echo] [--sample DIR]
//
// --sample DIR answers the account service from DIR/accounts.json (sample mode), the
// map update service from the parcel files of DIR/mapupdate when DIR holds it, and the
// memo service from DIR/memos.json when DIR holds it.
// The script file is a JSON array of {"service": "...", "message": "...", "reply": {...}}
// where the reply takes the names of the Reply fields in snake case ("body",
// "body_hex", "echo", "silent", "delay_ms", "cuts", ...); "handler_body": true keeps
// the sample mode's answer and applies only the delivery fields. "nth": N applies the
// entry to the N-th request with its codes only; "patches": [{"at": N, "hex": "..."}],
// "body_status" and "length_delta" change the body answered (counts above the items,
// hostile sizes, a status other than 0, a length one off).
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "tools/testserver/TestServer.h"

using tovira_test::Reply;

namespace {

int Usage(const char* text) {
  fprintf(stderr, "tovira-testserver: %s\n", text);
  return 2;
}

bool FromHex(const std::string& hex, std::string* out) {
  if (hex.size() % 2) return false;
  out->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    char* end = nullptr;
    std::string pair = hex.substr(i, 2);
    long v = strtol(pair.c_str(), &end, 16);
    if (!end || *end) return false;
    out->push_back(static_cast<char>(v));
  }
  return true;
}

bool ReplyFromJson(const nlohmann::json& j, Reply* r, std::string* error) {
  if (!j.is_object()) {
    *error = "a reply must be an object";
    return false;
  }
  try {
    if (j.contains("body")) r->body = j["body"].get<std::string>();
    if (j.contains("body_hex") && !FromHex(j["body_hex"].get<std::string>(), &r->body)) {
      *error = "body_hex is not hexadecimal";
      return false;
    }
    if (j.contains("body_size")) r->body.assign(j["body_size"].get<size_t>(), 'b');
    if (j.contains("raw_hex") && !FromHex(j["raw_hex"].get<std::string>(), &r->raw)) {
      *error = "raw_hex is not hexadecimal";
      return false;
    }
    r->echo = j.value("echo", r->echo);
    r->silent = j.value("silent", r->silent);
    r->useHandlerBody = j.value("handler_body", r->useHandlerBody);
    r->nth = j.value("nth", r->nth);
    if (j.contains("patches")) {
      for (const auto& patch : j["patches"]) {
        std::string bytes;
        if (!FromHex(patch.at("hex").get<std::string>(), &bytes)) {
          *error = "a patch's hex is not hexadecimal";
          return false;
        }
        r->bodyPatches.emplace_back(patch.at("at").get<size_t>(), bytes);
      }
    }
    r->bodyStatus = j.value("body_status", r->bodyStatus);
    r->bodyLengthDelta = j.value("length_delta", r->bodyLengthDelta);
    r->badMagicHeader = j.value("bad_magic_header", r->badMagicHeader);
    r->extraHeaderAfterEnd = j.value("extra_header_after_end", r->extraHeaderAfterEnd);
    r->voklStatus = j.value("vokl_status", r->voklStatus);
    if (j.contains("vokl_chunks")) {
      for (const auto& c : j["vokl_chunks"]) {
        tovira_test::VoklChunk chunk;
        chunk.magic = c.value("magic", chunk.magic);
        chunk.length = c.value("length", chunk.length);
        chunk.follow = c.value("follow", chunk.follow);
        chunk.payload = c.value("payload", chunk.payload);
        chunk.status = c.value("status", chunk.status);
        r->voklChunks.push_back(chunk);
      }
    }
    r->brxTail = j.value("brx_tail", r->brxTail);
    if (j.contains("brx_kind")) r->brxKind = j["brx_kind"].get<std::string>().c_str()[0];
    r->brxBadDigits = j.value("brx_bad_digits", r->brxBadDigits);
    r->brxChunk = j.value("brx_chunk", r->brxChunk);
    r->brxPrefix = j.value("brx_prefix", r->brxPrefix);
    r->brxTotalLength = j.value("brx_total_length", r->brxTotalLength);
    r->httpStatus = j.value("http_status", r->httpStatus);
    r->httpNoLength = j.value("http_no_length", r->httpNoLength);
    r->httpLengthText = j.value("http_length_text", r->httpLengthText);
    r->httpShortBy = j.value("http_short_by", r->httpShortBy);
    r->binaryStamp = j.value("binary_stamp", r->binaryStamp);
    r->binaryLengthDelta = j.value("binary_length_delta", r->binaryLengthDelta);
    r->proxyResult = j.value("proxy_result", r->proxyResult);
    r->proxyContinuePackets = j.value("proxy_continue_packets", r->proxyContinuePackets);
    r->proxyAnnouncedSize = j.value("proxy_announced_size", r->proxyAnnouncedSize);
    r->delayMs = j.value("delay_ms", r->delayMs);
    if (j.contains("cuts")) r->cuts = j["cuts"].get<std::vector<int>>();
    r->trickleBytes = j.value("trickle_bytes", r->trickleBytes);
    r->pauseMs = j.value("pause_ms", r->pauseMs);
    r->closeAfterBytes = j.value("close_after_bytes", r->closeAfterBytes);
    r->closeAfterReply = j.value("close_after_reply", r->closeAfterReply);
  } catch (const nlohmann::json::exception& e) {
    *error = e.what();
    return false;
  }
  return true;
}

bool ParseNumber(const char* text, long long min, long long max, long long* out) {
  char* end = nullptr;
  errno = 0;
  long long v = strtoll(text, &end, 10);
  if (errno || !end || *end || v < min || v > max) return false;
  *out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  tovira_test::ServerOptions options;
  std::string scriptPath;
  std::string sampleDir;
  bool echo = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    long long n = 0;
    if (arg == "--mode") {
      const char* v = value();
      std::string m = v ? v : "";
      if (m == "vokl") options.mode = tovira_test::ServerMode::Vokl;
      else if (m == "brx") options.mode = tovira_test::ServerMode::Brx;
      else if (m == "http") options.mode = tovira_test::ServerMode::Http;
      else if (m == "binary") options.mode = tovira_test::ServerMode::Binary;
      else if (m == "proxykw") options.mode = tovira_test::ServerMode::ProxyKW;
      else return Usage("unknown mode");
    } else if (arg == "--port") {
      const char* v = value();
      if (!v || !ParseNumber(v, 0, 65535, &n)) return Usage("bad port");
      options.port = static_cast<uint16_t>(n);
    } else if (arg == "--lifetime-ms") {
      const char* v = value();
      if (!v || !ParseNumber(v, 0, 3600 * 1000, &n)) return Usage("bad lifetime (0 = none, or 1 ms to 1 hour)");
      options.lifetimeMs = static_cast<int>(n);
    } else if (arg == "--max-connections") {
      const char* v = value();
      if (!v || !ParseNumber(v, 0, 10000, &n)) return Usage("bad connection bound (0 = none, or up to 10000)");
      options.maxConnections = static_cast<int>(n);
    } else if (arg == "--max-request-bytes") {
      const char* v = value();
      if (!v || !ParseNumber(v, 1, 1ll << 30, &n)) return Usage("bad request bound");
      options.maxRequestBytes = n;
    } else if (arg == "--idle-ms") {
      const char* v = value();
      if (!v || !ParseNumber(v, 1, 3600 * 1000, &n)) return Usage("bad idle time");
      options.idleMs = static_cast<int>(n);
    } else if (arg == "--log") {
      const char* v = value();
      if (!v) return Usage("--log needs a file");
      options.jsonLog = v;
    } else if (arg == "--script") {
      const char* v = value();
      if (!v) return Usage("--script needs a file");
      scriptPath = v;
    } else if (arg == "--sample") {
      const char* v = value();
      if (!v) return Usage("--sample needs a folder");
      sampleDir = v;
    } else if (arg == "--echo") {
      echo = true;
    } else {
      return Usage(("unknown option " + arg).c_str());
    }
  }

  // Stop signals are taken synchronously below.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  tovira_test::TestServer server(options);
  if (echo) {
    Reply r;
    r.echo = true;
    server.SetDefaultReply(r);
  }
  if (!sampleDir.empty()) {
    std::string error;
    if (!server.LoadSample(sampleDir, &error)) return Usage(("cannot load the sample: " + error).c_str());
  }
  if (!scriptPath.empty()) {
    std::ifstream in(scriptPath);
    if (!in) return Usage("cannot read the script file");
    nlohmann::json script = nlohmann::json::parse(in, nullptr, false);
    if (script.is_discarded() || !script.is_array()) return Usage("the script must be a JSON array");
    for (const auto& entry : script) {
      Reply r;
      std::string error;
      if (!entry.is_object() || !entry.contains("reply") || !ReplyFromJson(entry["reply"], &r, &error))
        return Usage(("bad script entry: " + error).c_str());
      server.Script(entry.value("service", std::string("*")), entry.value("message", std::string("*")), r);
    }
  }
  if (!server.Start()) return Usage("cannot listen on 127.0.0.1");
  printf("%u\n", static_cast<unsigned>(server.port()));
  fflush(stdout);

  if (options.lifetimeMs > 0) {
    timespec wait{options.lifetimeMs / 1000, static_cast<long>(options.lifetimeMs % 1000) * 1000000L};
    sigtimedwait(&stopSignals, nullptr, &wait);
  } else {
    int signal = 0;
    sigwait(&stopSignals, &signal);
  }
  server.Stop();
  return 0;
}
