// A scripted server on 127.0.0.1 for tests of the remote access module.
//
// It speaks one framing per instance (VOKL, Brx, HTTP, binary, or the tunnelling
// proxy that forwards its data to the VOKL handler), records every request it
// receives (through Requests() and, when asked, as JSON lines), and answers by a
// script chosen per (service code, message code) or, in sample mode, by handlers
// over a state kept for its lifetime (see LoadSample). Everything is bounded: the
// server's lifetime and its connections (unless a session that lasts as long as a
// window is open asks for no bound), the bytes of one request and the idle time of
// a connection.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tovira_test {

enum class ServerMode { Vokl, Brx, Http, Binary, ProxyKW };

// One VOKL reply header written as given (for malformed replies).
struct VoklChunk {
  uint8_t magic = 'M';
  int32_t length = 0;    // the header's length field
  int32_t follow = 0;    // the header's chunks-to-follow field
  int32_t payload = -1;  // payload bytes actually sent after it (-1 = max(length, 0))
  uint16_t status = 0;
};

struct Reply {
  // ---- what is answered
  std::string body;             // payload of the reply
  bool echo = false;            // answer with the request's body instead
  bool silent = false;          // never answer (the connection stays open)
  std::string raw;              // when not empty: these bytes are the whole reply, sent as they are
  bool useHandlerBody = false;  // answer with the handler's body (sample mode); the rest still applies
  // Which request: 0 every one; n only the n-th with these service and message codes
  // (counted from 1 over the server's lifetime; a script for the n-th wins over one for
  // every request).
  int nth = 0;
  // Changes to the body answered (the handler's or the script's), in this order:
  std::vector<std::pair<size_t, std::string>> bodyPatches;  // bytes written at offsets (zeros fill a gap)
  int bodyStatus = -1;                                      // 0-255: the body's byte 5 (the status)
  int bodyLengthDelta = 0;                                  // > 0: zero bytes appended; < 0: bytes dropped
  // VOKL
  std::vector<VoklChunk> voklChunks;  // explicit headers; empty = regular chunking of the body
  int badMagicHeader = 0;             // regular chunking: this header (1-based) gets a wrong magic
  bool extraHeaderAfterEnd = false;   // one more header after the last chunk
  uint16_t voklStatus = 0;            // status field of the reply headers
  // Brx
  std::string brxTail = "Z0000";  // bytes 15-19 of the last header
  char brxKind = 0;               // 0 = regular kinds; otherwise every header gets this kind
  bool brxBadDigits = false;      // the first header's length field is not four digits
  int brxChunk = 1004;            // payload bytes per reply chunk
  std::string brxPrefix;          // bytes sent first (the client skips them)
  bool brxTotalLength = false;    // after the prefix, the total length (header + payload) big-endian
  // HTTP
  int httpStatus = 200;
  bool httpNoLength = false;   // no Content-Length header
  std::string httpLengthText;  // Content-Length value as given (when not empty)
  int httpShortBy = 0;         // send this many body bytes fewer than announced, then close
  // binary
  bool binaryStamp = false;   // set the time-stamp flag and send 17 stamp bytes
  int binaryLengthDelta = 0;  // the header's length field is L + 8 + delta
  // tunnelling proxy
  int proxyResult = 1;              // status byte of the result packets (open, check, close)
  int proxyContinuePackets = 0;     // "continue" packets before the data reply
  uint32_t proxyAnnouncedSize = 0;  // when not 0: announce this packet size and send nothing more
  // ---- how it is delivered
  int delayMs = 0;               // before the first byte
  std::vector<int> cuts;         // sizes of the first writes; the rest follows in one write
  int trickleBytes = 0;          // otherwise: writes of this many bytes
  int pauseMs = 20;              // between the writes of cuts or trickle
  int64_t closeAfterBytes = -1;  // close the connection after this many reply bytes
  bool closeAfterReply = false;  // close the connection after the whole reply
};

// A request as the server saw it.
struct RecordedRequest {
  int connection = 0;
  std::string mode;     // "vokl", "brx", "http", "binary", "proxykw"
  std::string service;  // VOKL service code, Brx transaction code, HTTP method, tunnel command
  std::string message;  // first five bytes of the body; the HTTP path
  int byte5 = -1;       // the body's sixth byte (-1 when shorter)
  std::string body;
  std::vector<std::pair<int32_t, int32_t>> chunks;  // VOKL (length, follow); Brx (length field, kind)
  std::string requestLine;                          // HTTP
  std::map<std::string, std::string> headers;       // HTTP, names lower-case
  int binaryFlags = -1;                             // binary
  int64_t binaryLength = -1;                        // binary header length field
  std::string raw;                                  // every byte of the request
};

// ---- sample mode: a small application server over the accounts of a sample folder

enum class AccountStatus { Active, Pending, Withdrawn, NeedsConsent };

struct SampleAccount {
  std::string id;             // UTF-8, as in the sample file
  std::string name;           // display name, UTF-8
  std::string idCp949;        // the id and the password as the device sends them
  std::string passwordCp949;  // (system code page)
  AccountStatus status = AccountStatus::Active;
  int deviceLimit = 3;               // distinct device ids that may log in
  std::set<std::string> devices;     // device ids that logged in so far, as sent
  std::string message;               // status message, CP949, at most 61 bytes
  uint32_t messageTime = 0;          // seconds since 1970
  std::vector<std::string> friends;  // user ids
  double latitude = 0;               // where the user was last seen, degrees
  double longitude = 0;
};

// A position report as it was received.
struct SamplePosition {
  int32_t x = 0;
  int32_t y = 0;
  int32_t areaCode = 0;
};

// What the handlers share for the server's lifetime. Handlers run one at a time
// with the state locked.
struct SampleState {
  std::map<std::string, SampleAccount> accounts;    // by id
  std::map<int32_t, std::string> sessions;          // session number -> user id
  std::map<std::string, SamplePosition> positions;  // by user id
  int32_t lastSession = 7000;

  SampleAccount* FindByWireId(const std::string& idCp949);
  SampleAccount* UserOfSession(int32_t session);
  int32_t NewSession(const std::string& userId);  // a number never handed out before
};

// Answers one request from the state: returns the reply's body.
using SampleHandler = std::function<std::string(const RecordedRequest&, SampleState&)>;

struct SampleMemos;  // TestServer_memo.h

// ---- the map update service ("KAV05"): the map date and the parcels of a folder

struct MapUpdateService {
  uint32_t date = 0;            // packed date answered to "MUP01" and carried by "MUP02" replies
  uint32_t generation = 10000;  // generation number, likewise
  std::string parcelDir;        // native folder of parcel files "L_c1_r1_c2_r2_c3_r3.pc" (stamp,
                                // generation, block); a reply carries the block
};

// The service over a folder of parcel files: the date and generation of its newest
// file. False, with the reason, when the folder holds no parcel file.
bool MapUpdateServiceFromFolder(const std::string& dir, MapUpdateService* out, std::string* error = nullptr);

struct ServerOptions {
  ServerMode mode = ServerMode::Vokl;
  uint16_t port = 0;                     // 0 = any free port
  int lifetimeMs = 120000;               // the server stops by itself after this (0: only when stopped)
  int maxConnections = 64;               // later connections are closed at once (0: no bound)
  int64_t maxRequestBytes = 80ll << 20;  // a larger request closes its connection
  int idleMs = 30000;                    // a connection without traffic for this long is closed
  std::string jsonLog;                   // native path: one JSON line per request
};

class TestServer {
 public:
  explicit TestServer(ServerOptions options = {});
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // Binds 127.0.0.1 and starts accepting; false when the port cannot be bound.
  bool Start();
  void Stop();
  uint16_t port() const { return port_; }

  // Script for (service, message); "*" matches anything. The most specific wins.
  void Script(const std::string& service, const std::string& message, const Reply& reply);
  // The answer when neither a script nor a handler takes a request (default: an empty reply).
  void SetDefaultReply(const Reply& reply);

  // Sample mode: loads DIR/accounts.json into the state and registers the account
  // service's handlers; when DIR holds a folder "mapupdate", serves the map updates
  // of its parcel files too (MapUpdateServiceFromFolder); when DIR holds "memos.json",
  // serves the memo service from it with the pictures of DIR/pictures or, without that
  // folder, of the ones the build made (SampleMemosFromFolder); when DIR holds
  // "places.json", serves the place search from it (ServeSamplePlaces). Each connection ends
  // after its reply (CloseAfterReplies). False, with the reason, when a file is unusable.
  bool LoadSample(const std::string& dir, std::string* error = nullptr);
  // Answers the map update service's date check ("MUP01", 18 bytes) and download
  // ("MUP02": 20-byte head, 11-byte entries, the blocks) from `service`.
  void ServeMapUpdates(const MapUpdateService& service);
  // Answers the memo service ("KAV01", see TestServer_memo.cpp) from `memos`, which
  // then changes only under the state's lock.
  void ServeMemos(std::shared_ptr<SampleMemos> memos);
  // Answers (service, message), exact codes, from the state. A matching script still
  // wins: its reply replaces the handler's, or (useHandlerBody) only changes its delivery.
  void Handle(const std::string& service, const std::string& message, SampleHandler handler);
  // VOKL connections end after each answered request (silent scripts still hold them
  // open). Sample mode turns this on: the device's clients open one connection per
  // exchange and see the reply end when the server closes, not after their read's
  // idle time.
  void CloseAfterReplies(bool on);
  // Runs fn with the state locked.
  void WithState(const std::function<void(SampleState&)>& fn) const;
  // The last position report of a user.
  std::optional<SamplePosition> PositionOf(const std::string& userId) const;

  std::vector<RecordedRequest> Requests() const;
  bool WaitForRequests(size_t count, int timeoutMs) const;
  int Connections() const;                             // accepted so far
  bool WaitForClosed(int count, int timeoutMs) const;  // connections ended so far

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
  uint16_t port_ = 0;
};

// Sample mode: answers the friend service ("KAV02", TestServer_friends.cpp) from the
// state's accounts and DIR/users.json, with the users' pictures from `pictureDir`
// (NAME_image.jpg). A sample without users.json has no friend service. False, with the
// reason, when the file is unusable.
bool ServeSampleFriends(TestServer& server, const std::string& dir, const std::string& pictureDir,
                        std::string* error = nullptr);

// Sample mode: answers the place search service ("KAV04", TestServer_places.cpp) from
// DIR/places.json. False, with the reason, when the file is unusable.
bool ServeSamplePlaces(TestServer& server, const std::string& dir, std::string* error = nullptr);

// ---- the theme service ("KAV06", TestServer_themes.cpp)

// One entry of a theme list reply: id, name bytes as sent (CP949, cut to 200), the
// preview; previewLength >= 0 writes that length instead of the preview's.
struct ThemeListItem {
  int32_t id = 0;
  std::string name;
  std::string preview;
  int32_t previewLength = -1;
};
// A theme's details: name bytes (cut to 41), places, file size, date text (cut to 9),
// description bytes; descriptionLength >= 0 writes that length instead.
struct ThemeDetailItem {
  std::string name;
  uint8_t places = 0;
  uint32_t size = 0;
  std::string date;
  std::string description;
  int32_t descriptionLength = -1;
};
// UTF-8 text as the server sends names (CP949; unchanged without a CP949 form).
std::string ThemeNameBytes(const std::string& utf8);
// "MTH01": the 12-byte head with the count (declaredCount >= 0 replaces the items'),
// then each 212-byte record followed by its preview.
std::string ThemeListReplyBody(const std::vector<ThemeListItem>& items, int declaredCount = -1);
// "MTH02": the 220-byte head (name, preview length, file length; the lengths given
// when >= 0), the preview and the file.
std::string ThemeDownloadReplyBody(const std::string& name, const std::string& preview, const std::string& file,
                                   int64_t previewLength = -1, int64_t fileLength = -1);
// "MTH03": the 71-byte head and the description.
std::string ThemeDetailReplyBody(const ThemeDetailItem& detail);
// Sample mode: answers "MTH01", "MTH02" and "MTH03" from DIR/themes.json with the theme
// files and previews samplethemes made into `themeDir` (ID.bin, ID.jpg). False, with the
// reason, when a file is unusable.
bool ServeSampleThemes(TestServer& server, const std::string& dir, const std::string& themeDir,
                       std::string* error = nullptr);

// A loopback port where a socket is bound but nobody listens: connects are refused.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// A listener whose accept queue is full: new connects get no answer.
class FullBacklogListener {
 public:
  FullBacklogListener();
  ~FullBacklogListener();
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::vector<int> fillers_;
  uint16_t port_ = 0;
};

// Accepts connections and, per connection, reads `readBytes` bytes (0 = none),
// waits `resetAfterMs` and then resets it; or, with `stallReading`, never reads and
// holds the connection open so that the peer's sends fill up.
class PeerListener {
 public:
  explicit PeerListener(int readBytes = 0, bool stallReading = false, int resetAfterMs = 0, int lifetimeMs = 60000);
  ~PeerListener();
  uint16_t port() const { return port_; }
  bool WaitForClosed(int count, int timeoutMs) const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
  uint16_t port_ = 0;
};

// Helpers for building replies by hand.
std::string VoklHeaderBytes(uint8_t magic, const std::string& service, uint16_t status, int32_t length, int32_t follow);
std::string VoklReplyBytes(const std::string& service, const std::string& body, uint16_t status = 0);

}  // namespace tovira_test
