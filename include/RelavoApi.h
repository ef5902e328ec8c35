// The remote access module Relavo: its table of operations, its codes and the
// wire records of its request framings.
//
// Relavo.so exports mModuleCreate and mModuleDestroy only. The module object's
// first word points to RaOps; every operation takes the module object first.
#pragma once
#include <cstddef>
#include <cstdint>

#include "include/ModuleInterface.h"

struct mFile;

// ---- the initialisation word (first argument of Init)
// bits 0-3 link kind, bits 4-7 session kind, bits 8-11 starting protocol.
enum RaInitMode : uint32_t {
  RA_LINK_LAN = 0x0,       // LAN link with a TCP transport
  RA_LINK_RAS = 0x1,       // dial-up link that reports up while the LAN is connected
  RA_LINK_NONE = 0x2,      // neither link nor transport: later operations answer -2
  RA_LINK_RAS_ONLY = 0x3,  // dial-up link that never takes the LAN status
  RA_LINK_MASK = 0xF,
  RA_SESSION_DIRECT = 0x00,
  RA_SESSION_PROXYKW = 0x10,
  RA_SESSION_MASK = 0xF0,
  RA_PROTOCOL_VOKL = 0x000,  // any value but 1 and 2
  RA_PROTOCOL_HTTP = 0x100,
  RA_PROTOCOL_BINARY = 0x200,
  RA_PROTOCOL_MASK = 0xF00,
  RA_MODE_PROGRAM = 0x401,  // 1025: what the program uses for both module objects
};

// ---- results of every operation
enum RaResult : int32_t {
  RA_OK = 1,
  RA_FAILED = -1,
  RA_NOT_INITIALISED = -2,
  RA_PEER_CHECK_FAILED = -3,
  RA_ENTRY_INVALID = -4,
  RA_LINK_DOWN = -5,
  RA_SESSION_NOT_READY = -6,
  RA_BUSY = -7,
  RA_NOT_DIALUP = -8,
  RA_INVALID_HOST = -9,
  RA_NO_REPLY_POINTER = -10,
  RA_CONNECT_FAILED = -13,
  RA_SEND_FAILED = -14,
  RA_NO_MEMORY = -15,
  RA_APPEND_OVERFLOW = -16,
  RA_NO_REPLY = -17,
  RA_MALFORMED_REPLY = -18,
  RA_CANCELLED = -19,
  RA_STARTED = -20,
};

// ---- the link's state (result of GetLinkStatus)
enum LinkState : int32_t {
  LINK_DOWN = 1,
  LINK_HANGING_UP = 2,
  LINK_DIALLING = 3,
  LINK_UP = 4,
};

// Session states (GetSessionState) and transport states (GetTransportState).
enum : int32_t { RA_SESSION_STATE_NOT_READY = 256, RA_SESSION_STATE_READY = 512 };
enum : int32_t { RA_TRANSPORT_NO_HOST = 16, RA_TRANSPORT_HOST_SET = 32, RA_TRANSPORT_OPEN = 48 };

// Dial-up device types (GetDeviceType).
enum : int32_t {
  RA_DEVICE_UNKNOWN = 0,
  RA_DEVICE_DIRECT = 1,
  RA_DEVICE_MODEM = 2,
  RA_DEVICE_ISDN = 3,
  RA_DEVICE_X25 = 4,
  RA_DEVICE_VPN = 5
};

// Listener of the dial-up link, called from the dial and hang-up threads.
struct LinkListener;
struct LinkListenerOps {
  void (*Reserved)(LinkListener* self);                      // never called by the module
  void (*OnStateChange)(LinkListener* self, int32_t state);  // the new LinkState
  void (*OnError)(LinkListener* self, int32_t error);        // a dial error, 2 or 3 from the hang-up
};
struct LinkListener {
  const LinkListenerOps* ops;
};

// ---- the table of operations
using RaObject = ModuleInterface;

struct RaOps {
  ModuleInterfaceOps common;                                                              // 0-4
  int32_t (*Init)(RaObject* ra, uint32_t mode, int32_t param);                            // 5
  int32_t (*SetListener)(RaObject* ra, LinkListener* listener);                           // 6
  int32_t (*Term)(RaObject* ra);                                                          // 7
  int32_t (*GetLastError)(RaObject* ra);                                                  // 8
  int32_t (*GetLinkStatus)(RaObject* ra);                                                 // 9
  int32_t (*CheckPeer)(RaObject* ra);                                                     // 10
  int32_t (*LinkUp)(RaObject* ra);                                                        // 11
  int32_t (*LinkDown)(RaObject* ra);                                                      // 12
  int32_t (*SetLinkParams)(RaObject* ra, int32_t a, int32_t b);                           // 13
  int32_t (*SetEntryName)(RaObject* ra, const char16_t* entry);                           // 14
  int32_t (*GetTransportState)(RaObject* ra);                                             // 15
  int32_t (*SetServer)(RaObject* ra, const char16_t* host, int32_t port);                 // 16
  int32_t (*Connect)(RaObject* ra);                                                       // 17
  int32_t (*Disconnect)(RaObject* ra);                                                    // 18
  int32_t (*GetSessionState)(RaObject* ra);                                               // 19
  int32_t (*CheckTunnel)(RaObject* ra, int32_t waitCount);                                // 20
  int32_t (*OpenTunnel)(RaObject* ra, int32_t waitCount);                                 // 21
  int32_t (*CloseTunnel)(RaObject* ra, int32_t waitCount);                                // 22
  int32_t (*SetResponseWaitCount)(RaObject* ra, int32_t count);                           // 23
  int32_t (*RequestToFile)(RaObject* ra, const void* data, int32_t length, mFile* file);  // 24
  int32_t (*Request)(RaObject* ra, const void* data, int32_t length, uint8_t** reply, int32_t* replyLength,
                     int32_t wantReply);  // 25
  int32_t (*HttpGet)(RaObject* ra, const char16_t* path, int32_t keepAlive, uint8_t** reply,
                     int32_t* replyLength);                   // 26
  int32_t (*SetBrxCode)(RaObject* ra, const char* code);      // 27
  int32_t (*SetServiceCode)(RaObject* ra, const char* code);  // 28
  int32_t (*BrxRequest)(RaObject* ra, const char* code, const void* data, int32_t length, uint8_t** reply,
                        int32_t* replyLength);                                            // 29
  int32_t (*SetBrxPrefix)(RaObject* ra, const void* data, int32_t length, int32_t skip);  // 30
  int32_t (*GetBrxPrefix)(RaObject* ra, int32_t* length, int32_t* skip);                  // 31
  int32_t (*IsBusy)(RaObject* ra);                                                        // 32
  int32_t (*Cancel)(RaObject* ra);                                                        // 33
  int32_t (*GetDeviceType)(RaObject* ra);                                                 // 34
  int32_t (*HttpRequest)(RaObject* ra, const char16_t* method, const char16_t* path, const void* body,
                         int32_t bodyLength, int32_t keepAlive, uint8_t** reply, int32_t* replyLength);  // 35
  int32_t (*SetParam)(RaObject* ra, int32_t value);                                                      // 36
  int32_t (*SetDialParams)(RaObject* ra, const char16_t* entry, const char16_t* user,
                           const char16_t* password);                                       // 37
  int32_t (*SetBinaryId)(RaObject* ra, const char16_t* id);                                 // 38
  int32_t (*SetBinaryFields)(RaObject* ra, const char16_t* first, const char16_t* second);  // 39
  int32_t (*BinaryRequest)(RaObject* ra, const void* data, int32_t length, uint8_t** reply,
                           int32_t* replyLength);                 // 40
  int32_t (*SetLogFolder)(RaObject* ra, const char16_t* folder);  // 41
  int32_t (*FreeBuffer)(RaObject* ra, void* buffer);              // 42
};
inline constexpr size_t kRaSlotCount = 43;
static_assert(sizeof(RaOps) == kRaSlotCount * sizeof(void*));
static_assert(offsetof(RaOps, Init) == 5 * sizeof(void*));
static_assert(offsetof(RaOps, GetLastError) == 8 * sizeof(void*));
static_assert(offsetof(RaOps, GetLinkStatus) == 9 * sizeof(void*));
static_assert(offsetof(RaOps, SetServer) == 16 * sizeof(void*));
static_assert(offsetof(RaOps, Connect) == 17 * sizeof(void*));
static_assert(offsetof(RaOps, Disconnect) == 18 * sizeof(void*));
static_assert(offsetof(RaOps, Request) == 25 * sizeof(void*));
static_assert(offsetof(RaOps, SetServiceCode) == 28 * sizeof(void*));
static_assert(offsetof(RaOps, Cancel) == 33 * sizeof(void*));
static_assert(offsetof(RaOps, SetParam) == 36 * sizeof(void*));
static_assert(offsetof(RaOps, BinaryRequest) == 40 * sizeof(void*));
static_assert(offsetof(RaOps, FreeBuffer) == 42 * sizeof(void*));

inline const RaOps* RaTable(RaObject* ra) { return static_cast<const RaOps*>(ra->ops); }

// Version answered by slot 0.
inline constexpr uint32_t kRaVersion = 0x10004;

// ---- wire records (packed, exact sizes)
#pragma pack(push, 1)
// VOKL chunk header, integers little-endian.
struct VOKLHeader {
  uint8_t magic;      // 'M'
  char service[5];    // service code, no terminator
  uint16_t status;    // 0 in requests; 1 = refused in a known-length reply
  uint32_t reserved;  // 0
  int32_t length;     // payload length of this chunk: 1..2028 in requests, 0..2028 in replies
  int32_t follow;     // chunks that still follow this one
};
static_assert(sizeof(VOKLHeader) == 20);
inline constexpr uint8_t kVoklMagic = 'M';
inline constexpr int32_t kVoklChunk = 2028;

// Brx chunk header: ASCII.
struct BrxHeader {
  char length[4];  // payload + 16, four decimal digits
  char kind;       // 'F' first, 'M' middle, 'L' last or only
  char d;          // 'D'
  char zeros[4];   // "0000"
  char code[5];    // transaction code
  char result[5];  // "Z0000" in requests; a reply succeeded when its last header says "Z0000"
};
static_assert(sizeof(BrxHeader) == 20);
inline constexpr int32_t kBrxChunk = 1004;

// Head of a tunnel packet: length of what follows (type + command + payload),
// big-endian, then type and command.
struct ProxyKWPacketHead {
  uint8_t length[4];
  uint8_t type;     // 1 request, 2 reply
  uint8_t command;  // requests: 1 open, 2 data, 3 close, 4 check; replies: 18 continue, 19 result
};
static_assert(sizeof(ProxyKWPacketHead) == 6);
enum : uint8_t { PKW_TYPE_REQUEST = 1, PKW_TYPE_REPLY = 2 };
enum : uint8_t { PKW_OPEN = 1, PKW_DATA = 2, PKW_CLOSE = 3, PKW_CHECK = 4, PKW_CONTINUE = 18, PKW_RESULT = 19 };
inline constexpr int32_t kPkwOpenPayload = 34;  // host (30 bytes, zero-padded) + port (big-endian)

// Binary-framing header; multi-byte numbers big-endian.
struct BinaryHeader {
  uint8_t zero[5];
  uint8_t one;        // 1
  uint8_t flags;      // 0x80 time stamp follows, 0x40 identifier, 0x20 text fields
  uint8_t length[4];  // bytes after the header
};
static_assert(sizeof(BinaryHeader) == 11);
enum : uint8_t { BIN_FLAG_STAMP = 0x80, BIN_FLAG_ID = 0x40, BIN_FLAG_FIELDS = 0x20 };
// The block before a request body.
struct BinaryRequestBlock {
  uint8_t tag[4];  // the number 23
  uint8_t zero1[2];
  uint8_t one;  // 1
  uint8_t zero2[3];
  uint8_t length[4];  // body length
};
static_assert(sizeof(BinaryRequestBlock) == 14);
// The block before a reply body.
struct BinaryReplyBlock {
  uint8_t unused[4];
  uint8_t length[4];  // body length L; the header's length field is L + 8
};
static_assert(sizeof(BinaryReplyBlock) == 8);
inline constexpr int32_t kBinaryStampSize = 17;
inline constexpr int32_t kBinaryIdSize = 21;
inline constexpr int32_t kBinaryFieldsSize = 21;
#pragma pack(pop)

inline uint32_t ReadBigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
inline void WriteBigEndian32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
