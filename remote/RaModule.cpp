// The module object RA and its table of 43 operations.
#include <cstring>
#include <string>

#include "base/DebugPrint.h"
#include "ceplat/Thread.h"
#include "remote/Relavo.h"

namespace relavo {

namespace {

// Exposes remote access as a table of plain functions that work on one RaModule object.
// mModuleCreate makes the object, Init builds link, transport, session and four protocols from the
// mode bits, and Term takes them down. A request checks the link, takes the busy byte, sends,
// tests for a cancel, reads the reply if one is wanted and releases busy. The busy and cancel
// fields are shared between the thread that runs a request and others that ask about it or cancel
// it. When a layer fails during a request, its error is copied to lastError.
RaModule* Self(RaObject* ra) { return static_cast<RaModule*>(ra); }

// A module object with a link always has its transport, session and protocol.
#define RA_ASSERT(cond)                        \
  do {                                         \
    if (!(cond)) AssertFailed("RA", __LINE__); \
  } while (0)

void CheckLayers(RaModule* m) { RA_ASSERT(m->transport && m->session && m->current); }

// Common head of every operation from slot 8 on: -2 without a link.
#define RA_NEED_LINK(m)                        \
  do {                                         \
    if (!(m)->link) return RA_NOT_INITIALISED; \
    CheckLayers(m);                            \
  } while (0)

// Takes the busy byte in one step; false when a request already runs.
bool TakeBusy(RaModule* m) {
  uint8_t expected = 0;
  // An atomic exchange, so of two callers at once only one gets the module. cancel is cleared only
  // after that: a refused call must not wipe a cancel meant for the running request.
  if (!m->busy.compare_exchange_strong(expected, 1)) return false;
  m->cancel = 0;
  return true;
}

// ---- slots 0-4

uint32_t GetVersion(ModuleInterface*) { return kRaVersion; }
const char16_t* GetDescription(ModuleInterface*) { return u"Remote Access Module"; }

int32_t Term(RaObject* ra);

// Bit 0 of flags decides whether the object itself is freed; the layers go in either case.
void DeleteModule(ModuleInterface* self, uint32_t flags) {
  Term(self);
  if (flags & 1) delete Self(self);
}

// ---- 5-7

int32_t Term(RaObject* ra) {
  // Can be called repeatedly, since each pointer is null after its delete and deleting null does
  // nothing. The session goes before the transport it was built on.
  RaModule* m = Self(ra);
  delete m->session;
  m->session = nullptr;
  delete m->transport;
  m->transport = nullptr;
  delete m->brx;
  m->brx = nullptr;
  delete m->http;
  m->http = nullptr;
  delete m->binary;
  m->binary = nullptr;
  delete m->vokl;
  m->vokl = nullptr;
  delete m->link;
  m->link = nullptr;
  // current owns nothing; it pointed at one of the four protocols just deleted.
  m->current = nullptr;
  return 1;
}

int32_t Init(RaObject* ra, uint32_t mode, int32_t param) {
  RaModule* m = Self(ra);
  Term(ra);
  m->lastError = 0;
  // Init forgets the listener, so SetListener has to be called after it.
  m->listener = nullptr;
  m->mode = mode;
  m->param = param;
  const uint32_t linkKind = mode & RA_LINK_MASK;
  const uint32_t sessionKind = (mode & RA_SESSION_MASK) >> 4;
  switch (linkKind) {
    case 0: m->link = new CNetLan(m); break;
    case 1: m->link = new CNetRas(m, false); break;
    // Kind 2 is accepted but creates no link: Init can still return 1, and operations that need a
    // link then answer RA_NOT_INITIALISED.
    case 2: break;
    case 3: m->link = new CNetRas(m, true); break;
    default: m->lastError = 1; return RA_FAILED;
  }
  // The link may already exist at this point, so it is removed again; otherwise the operations
  // would see a link without a session.
  if (sessionKind > 1) {
    delete m->link;
    m->link = nullptr;
    m->lastError = 2;
    return RA_FAILED;
  }
  if (m->link) {
    m->transport = new TcpTransport(m);
    if (sessionKind == 0) m->session = new DirectSession(m->transport, &m->cancel);
    else m->session = new ProxyKW(m->transport, &m->cancel);
    m->brx = new ProtBrx(m->session);
    m->http = new ProtHttp(m->session);
    m->binary = new ProtBinary(m->session);
    m->vokl = new ProtVOKL(m->session);
    switch (mode & RA_PROTOCOL_MASK) {
      case RA_PROTOCOL_HTTP: m->current = m->http; break;
      case RA_PROTOCOL_BINARY: m->current = m->binary; break;
      // Any other protocol value selects vokl. brx is not chosen by mode; BrxRequest makes it
      // current.
      default: m->current = m->vokl;
    }
  }
  DebugPrint(u"RA Initialized");
  return 1;
}

int32_t SetListener(RaObject* ra, LinkListener* listener) {
  Self(ra)->listener = listener;
  return 1;
}

// ---- 8-16

// Answers without a link as well: a failed Init leaves no link, and its last
// error (1 or 2) is what tells the caller why.
int32_t GetLastErrorOp(RaObject* ra) {
  RaModule* m = Self(ra);
  if (m->link) CheckLayers(m);
  return m->lastError;
}

int32_t GetLinkStatus(RaObject* ra) {
  RaModule* m = Self(ra);
  RA_NEED_LINK(m);
  return m->link->GetStatus();
}

int32_t CheckPeer(RaObject* ra) {
  RaModule* m = Self(ra);
  RA_NEED_LINK(m);
  return m->link->CheckPeer();
}

int32_t LinkUp(RaObject* ra) {
  RaModule* m = Self(ra);
  RA_NEED_LINK(m);
  return m->link->Up();
}

int32_t LinkDown(RaObject* ra) {
  RaModule* m = Self(ra);
  RA_NEED_LINK(m);
  // The link is not taken down under a running request: the request has to end or be cancelled
  // first.
  if (m->busy.load()) return RA_BUSY;
  return m->link->Down();
}

int32_t SetLinkParams(RaObject* ra, int32_t a, int32_t b) {
  RaModule* m = Self(ra);
  RA_NEED_LINK(m);
  m->link->SetParams(a, b);
  m->transport->SetLinkParams(a, b);
  return 1;
}

int32_t SetEntryName(RaObject* ra, const char16_t* entry) {
  RaModule* m = Self(ra);
  RA_NEED_LINK(m);
  m->link->SetEntry(entry);
  return 1;
}

int32_t GetTransportState(RaObject* ra) {
  RaModule* m = Self(ra);
  RA_NEED_LINK(m);
  if (m->transport->IsOpen()) return RA_TRANSPORT_OPEN;
  return m->transport->GetHost()[0] ? RA_TRANSPORT_HOST_SET : RA_TRANSPORT_NO_HOST;
}

int32_t SetServer(RaObject* ra, const char16_t* host, int32_t port) {
  RaModule* m = Self(ra);
  RA_NEED_LINK(m);
  if (m->busy.load()) return RA_BUSY;  // the running request reads host and port
  m->transport->SetPort(port);
  m->transport->SetHost(host);
  return 1;
}

// ---- 17-23

int32_t Connect(RaObject* ra) {
  RaModule* m = Self(ra);
  RA_NEED_LINK(m);
  if (m->link->GetStatus() != LINK_UP) return RA_LINK_DOWN;
  if (m->busy.load()) return RA_BUSY;
  int32_t r = m->transport->Connect();
  // Copied whatever the result, then replaced by the protocol's own error when OnConnect has run;
  // the return value stays the transport's.
  m->lastError = m->transport->lastError_;
  if (r == 1) {
    m->current->OnConnect();
    m->lastError = m->current->lastError_;
  }
  return r;
}

int32_t Disconnect(RaObject* ra) {
  RaModule* m = Self(ra);
  RA_NEED_LINK(m);
  m->current->OnDisconnect();
  m->transport->Close();
  return 1;
}

int32_t GetSessionState(RaObject* ra) {
  RaModule* m = Self(ra);
  RA_NEED_LINK(m);
  return m->session->GetState();
}

// A tunnel command exchanges packets on the transport and reuses the session's
// buffers: never while a request runs on them.
int32_t TunnelCommand(RaObject* ra, int32_t (DirectSession::*command)(int32_t), int32_t count) {
  RaModule* m = Self(ra);
  RA_NEED_LINK(m);
  if (!TakeBusy(m)) return RA_BUSY;
  int32_t r = (m->session->*command)(count);
  if (r != 1) m->lastError = m->session->lastError_;
  m->busy = 0;
  return r;
}

int32_t CheckTunnel(RaObject* ra, int32_t count) { return TunnelCommand(ra, &DirectSession::Check, count); }
int32_t OpenTunnel(RaObject* ra, int32_t count) { return TunnelCommand(ra, &DirectSession::Open, count); }
int32_t CloseTunnel(RaObject* ra, int32_t count) { return TunnelCommand(ra, &DirectSession::Close, count); }

int32_t SetResponseWaitCount(RaObject* ra, int32_t count) {
  RaModule* m = Self(ra);
  RA_NEED_LINK(m);
  // Applies to the protocol that is current now; one made current later keeps its own wait value.
  m->current->longWait_ = count;
  return 1;
}

// ---- the request road

// Steps 1 and 2: -2, -5, -7, or 0 when the request may go on (busy taken).
int32_t BeginRoad(RaModule* m) {
  // The link is tested before busy is taken, so an error return leaves nothing to release. After a
  // 0 the caller must leave through EndRoad, or later requests would get RA_BUSY and Cancel would
  // wait for ever.
  if (m->link->GetStatus() != LINK_UP) return RA_LINK_DOWN;
  if (!TakeBusy(m)) return RA_BUSY;
  return 0;
}

int32_t EndRoad(RaModule* m, int32_t result) {
  // This store is what ends the waiting loop in Cancel, so it has to come after the last use of
  // the session and the protocol.
  m->busy = 0;
  return result;
}

// Sends the data with the current protocol (step 3).
int32_t SendCurrent(RaModule* m, const void* data, int32_t length) {
  // brx and vokl get a null code and so use their stored one; types without a case of their own
  // send the bytes unframed.
  switch (m->current->GetType()) {
    case 0: return m->brx->Request(nullptr, data, length);
    case 256: {
      // The data is a UTF-16 path; it is read no further than the length given.
      std::u16string path;
      if (data && length > 1) {
        // An odd last byte is dropped: 7 bytes make 3 units.
        path.resize(static_cast<size_t>(length) / 2);
        memcpy(path.data(), data, path.size() * 2);  // the caller's bytes need not be aligned
        // Cuts the path at its first zero unit; c_str() ends with a terminator, so the search
        // stops inside the string.
        path.resize(std::char_traits<char16_t>::length(path.c_str()));
      }
      return m->http->Request(path.c_str());
    }
    case 1024: return m->vokl->Request(nullptr, data, length);
    default: return m->current->PlainSend(data, length);
  }
}

int32_t RequestToFile(RaObject* ra, const void* data, int32_t length, mFile* file) {
  RaModule* m = Self(ra);
  RA_NEED_LINK(m);
  if (int32_t r = BeginRoad(m)) return r;
  int32_t r = SendCurrent(m, data, length);
  if (r != 1) {
    m->lastError = m->current->lastError_;
    return EndRoad(m, r);
  }
  // A cancel that came while the request went out ends it here: it is not a success.
  if (m->cancel.load()) {
    r = RA_CANCELLED;
  } else {
    r = m->current->ReadResponseToFile(file, &m->cancel);
    if (r != 1) m->lastError = m->current->lastError_;
  }
  return EndRoad(m, r);
}

int32_t Request(RaObject* ra, const void* data, int32_t length, uint8_t** reply, int32_t* replyLength,
                int32_t wantReply) {
  RaModule* m = Self(ra);
  RA_NEED_LINK(m);
  if (int32_t r = BeginRoad(m)) return r;
  int32_t r = SendCurrent(m, data, length);
  if (r != 1) {
    m->lastError = m->current->lastError_;
    return EndRoad(m, r);
  }
  // Only the low byte counts, so 0x101 also asks for a reply. Otherwise the call ends after the
  // send, and reply and replyLength are left untouched.
  if ((wantReply & 0xFF) == 1) {
    // A cancel that came while the request went out ends the wait before it starts.
    if (m->cancel.load()) {
      r = RA_CANCELLED;
    } else {
      r = m->current->ReadResponse(reply, replyLength, &m->cancel);
      if (r != 1) m->lastError = m->current->lastError_;
    }
  }
  return EndRoad(m, r);
}

// Sends with a chosen protocol (made current first) and reads its reply.
template <typename SendFn>
int32_t ProtocolRoad(RaModule* m, ProtBase* protocol, uint8_t** reply, int32_t* replyLength, SendFn send) {
  // Stays current after the call, so a later Request or SetResponseWaitCount works with this
  // protocol. The caller must already hold busy, which each path here gives back.
  m->current = protocol;
  int32_t r = send();
  if (r != 1) {
    m->lastError = protocol->lastError_;
    return EndRoad(m, r);
  }
  if (m->cancel.load()) {
    r = RA_CANCELLED;  // cancelled while the request went out
  } else {
    r = protocol->ReadResponse(reply, replyLength, &m->cancel);
    if (r != 1) m->lastError = protocol->lastError_;
  }
  return EndRoad(m, r);
}

int32_t HttpGet(RaObject* ra, const char16_t* path, int32_t keepAlive, uint8_t** reply, int32_t* replyLength) {
  RaModule* m = Self(ra);
  RA_NEED_LINK(m);
  if (int32_t r = BeginRoad(m)) return r;
  // Set only after busy is taken, so a running request keeps its own option.
  m->http->SetOption(1, keepAlive != 0);
  return ProtocolRoad(m, m->http, reply, replyLength, [&] { return m->http->Request(path); });
}

int32_t HttpRequest(RaObject* ra, const char16_t* method, const char16_t* path, const void* body, int32_t bodyLength,
                    int32_t keepAlive, uint8_t** reply, int32_t* replyLength) {
  RaModule* m = Self(ra);
  RA_NEED_LINK(m);
  if (int32_t r = BeginRoad(m)) return r;
  m->http->SetOption(1, keepAlive != 0);
  return ProtocolRoad(m, m->http, reply, replyLength,
                      [&] { return m->http->RequestEx(method, path, body, bodyLength); });
}

int32_t BrxRequest(RaObject* ra, const char* code, const void* data, int32_t length, uint8_t** reply,
                   int32_t* replyLength) {
  RaModule* m = Self(ra);
  RA_NEED_LINK(m);
  // Unlike BeginRoad, this test copies the link's error to lastError.
  if (m->link->GetStatus() != LINK_UP) {
    m->lastError = m->link->lastError_;
    return RA_LINK_DOWN;
  }
  // Cleared before busy is tested, so a caller refused with RA_BUSY gets null and 0.
  if (reply) *reply = nullptr;
  if (replyLength) *replyLength = 0;
  if (!TakeBusy(m)) return RA_BUSY;
  return ProtocolRoad(m, m->brx, reply, replyLength, [&] { return m->brx->Request(code, data, length); });
}

int32_t BinaryRequest(RaObject* ra, const void* data, int32_t length, uint8_t** reply, int32_t* replyLength) {
  RaModule* m = Self(ra);
  RA_NEED_LINK(m);
  if (int32_t r = BeginRoad(m)) return r;
  return ProtocolRoad(m, m->binary, reply, replyLength, [&] { return m->binary->Request(data, length); });
}

// ---- setters and the rest

int32_t SetBrxCode(RaObject* ra, const char* code) {
  RaModule* m = Self(ra);
  RA_NEED_LINK(m);
  // The default for requests without a code of their own; a code given to BrxRequest does not
  // change it.
  SetProtocolCode(m->brx->code_, code);
  return 1;
}

int32_t SetServiceCode(RaObject* ra, const char* code) {
  RaModule* m = Self(ra);
  RA_NEED_LINK(m);
  SetProtocolCode(m->vokl->code_, code);
  return 1;
}

int32_t SetBrxPrefix(RaObject* ra, const void* data, int32_t length, int32_t skip) {
  RaModule* m = Self(ra);
  RA_NEED_LINK(m);
  m->brx->SetPrefix(data, length, skip);
  return 1;
}

int32_t GetBrxPrefix(RaObject* ra, int32_t* length, int32_t* skip) {
  RaModule* m = Self(ra);
  RA_NEED_LINK(m);
  m->brx->GetPrefix(length, skip);
  return 1;
}

int32_t IsBusy(RaObject* ra) {
  RaModule* m = Self(ra);
  RA_NEED_LINK(m);
  return m->busy.load() ? 1 : 0;
}

int32_t Cancel(RaObject* ra) {
  RaModule* m = Self(ra);
  RA_NEED_LINK(m);
  // The flag must be set before the wait, as the request can end early only by seeing it. Busy is
  // polled every 100 ms, so the thread that runs the request must not call this: it would wait for
  // itself. With no request running it returns 1 at once, and the next TakeBusy clears the flag.
  m->cancel = 1;
  while (m->busy.load()) Sleep(100);
  return 1;
}

int32_t GetDeviceType(RaObject* ra) {
  RaModule* m = Self(ra);
  RA_NEED_LINK(m);
  if (!m->link->IsDialup()) return RA_NOT_DIALUP;
  return m->link->DeviceType();
}

int32_t SetParam(RaObject* ra, int32_t value) {
  // Needs no link, but Init overwrites the value with its own param.
  Self(ra)->param = value;
  return 1;
}

int32_t SetDialParams(RaObject* ra, const char16_t* entry, const char16_t* user, const char16_t* password) {
  RaModule* m = Self(ra);
  RA_NEED_LINK(m);
  if (!m->link->IsDialup()) return RA_NOT_DIALUP;
  m->link->SetDialParams(entry, user, password);
  return 1;
}

int32_t SetBinaryId(RaObject* ra, const char16_t* id) {
  RaModule* m = Self(ra);
  RA_NEED_LINK(m);
  m->binary->SetId(id);
  return 1;
}

int32_t SetBinaryFields(RaObject* ra, const char16_t* first, const char16_t* second) {
  RaModule* m = Self(ra);
  RA_NEED_LINK(m);
  m->binary->SetFields(first, second);
  return 1;
}

int32_t SetLogFolder(RaObject* ra, const char16_t* folder) {
  RaModule* m = Self(ra);
  RA_NEED_LINK(m);
  m->session->SetLogFolder(folder);
  return 1;
}

int32_t FreeBuffer(RaObject*, void* buffer) {
  // Matches the new[] in the ReadResponse methods, so only their buffers, or null, may be passed.
  // No link is needed, and replies can still be freed after Term.
  delete[] static_cast<uint8_t*>(buffer);
  return 1;
}

// One constant table serves the module objects made here; their state comes in through the first
// argument. Designated initialisers must follow the order of the fields in RaOps, so a new
// operation takes the same place in both.
const RaOps kOps = {
    .common =
        {
            .GetVersion = GetVersion,
            .GetDescription = GetDescription,
            .Query = ModuleQueryDefault,
            .Reserved = ModuleReservedDefault,
            .DeleteModule = DeleteModule,
        },
    .Init = Init,
    .SetListener = SetListener,
    .Term = Term,
    .GetLastError = GetLastErrorOp,
    .GetLinkStatus = GetLinkStatus,
    .CheckPeer = CheckPeer,
    .LinkUp = LinkUp,
    .LinkDown = LinkDown,
    .SetLinkParams = SetLinkParams,
    .SetEntryName = SetEntryName,
    .GetTransportState = GetTransportState,
    .SetServer = SetServer,
    .Connect = Connect,
    .Disconnect = Disconnect,
    .GetSessionState = GetSessionState,
    .CheckTunnel = CheckTunnel,
    .OpenTunnel = OpenTunnel,
    .CloseTunnel = CloseTunnel,
    .SetResponseWaitCount = SetResponseWaitCount,
    .RequestToFile = RequestToFile,
    .Request = Request,
    .HttpGet = HttpGet,
    .SetBrxCode = SetBrxCode,
    .SetServiceCode = SetServiceCode,
    .BrxRequest = BrxRequest,
    .SetBrxPrefix = SetBrxPrefix,
    .GetBrxPrefix = GetBrxPrefix,
    .IsBusy = IsBusy,
    .Cancel = Cancel,
    .GetDeviceType = GetDeviceType,
    .HttpRequest = HttpRequest,
    .SetParam = SetParam,
    .SetDialParams = SetDialParams,
    .SetBinaryId = SetBinaryId,
    .SetBinaryFields = SetBinaryFields,
    .BinaryRequest = BinaryRequest,
    .SetLogFolder = SetLogFolder,
    .FreeBuffer = FreeBuffer,
};

}  // namespace
}  // namespace relavo

MMODULE_EXPORT void* mModuleCreate(uintptr_t createValue) {
  auto* m = new (std::nothrow) relavo::RaModule();
  if (!m) return nullptr;
  m->ops = &relavo::kOps;
  m->createValue = createValue;
  // The cast comes before the change to void*, because the pointer must be turned back into the
  // same type it was made from, and a base may sit at another address than m.
  return static_cast<ModuleInterface*>(m);
}

MMODULE_EXPORT void mModuleDestroy(void* object) { ModuleDestroyObject(object); }

MMODULE_CHECK_EXPORTS();
