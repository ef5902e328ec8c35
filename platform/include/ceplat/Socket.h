// TCP sockets over BSD sockets with Winsock's error numbers, the bounded name
// lookup, and the wall clock used for request stamps.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include "ceplat/Types.h"

using SOCKET = int;
inline constexpr SOCKET INVALID_SOCKET = -1;
inline constexpr int SOCKET_ERROR = -1;

// Winsock error numbers that callers test and log. errno values map onto them.
enum : int {
  WSAEINTR = 10004,
  WSAEBADF = 10009,
  WSAEACCES = 10013,
  WSAEFAULT = 10014,
  WSAEINVAL = 10022,
  WSAEMFILE = 10024,
  WSAEWOULDBLOCK = 10035,
  WSAEINPROGRESS = 10036,
  WSAEALREADY = 10037,
  WSAENOTSOCK = 10038,
  WSAEMSGSIZE = 10040,
  WSAEADDRINUSE = 10048,
  WSAEADDRNOTAVAIL = 10049,
  WSAENETDOWN = 10050,
  WSAENETUNREACH = 10051,
  WSAECONNABORTED = 10053,
  WSAECONNRESET = 10054,
  WSAENOBUFS = 10055,
  WSAEISCONN = 10056,
  WSAENOTCONN = 10057,
  WSAESHUTDOWN = 10058,
  WSAETIMEDOUT = 10060,
  WSAECONNREFUSED = 10061,
  WSAEHOSTUNREACH = 10065,
  WSANOTINITIALISED = 10093,
  WSAHOST_NOT_FOUND = 11001,
};

struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
};
inline constexpr WORD MAKEWORD(uint8_t lo, uint8_t hi) { return static_cast<WORD>(lo | (hi << 8)); }

// Start and end of socket use, counted per process. Version 2.2 (and any 2.x) is
// accepted; others give WSAEINVAL (returned, not stored).
CEPLAT_API int WSAStartup(WORD version, WSADATA* data);
CEPLAT_API int WSACleanup();
// Per-thread socket error (the Winsock number of the last failing call).
CEPLAT_API int WSAGetLastError();
CEPLAT_API void WSASetLastError(int error);

enum : int { SD_RECEIVE = 0, SD_SEND = 1, SD_BOTH = 2 };

namespace ceplat {

// errno -> Winsock number (ECONNREFUSED 10061, ETIMEDOUT 10060, ECONNRESET 10054,
// ENOTCONN 10057, EAGAIN 10035, EINPROGRESS 10036, ENETUNREACH 10051,
// EHOSTUNREACH 10065, EPIPE 10058, EINTR 10004, ...). Unknown values pass through.
CEPLAT_API int WsaErrorFromErrno(int err);

// Every call below returns SOCKET_ERROR (or INVALID_SOCKET) on failure with the
// Winsock number stored for WSAGetLastError.
CEPLAT_API SOCKET TcpSocket();  // IPv4 stream socket, close-on-exec
CEPLAT_API int CloseSocket(SOCKET s);
CEPLAT_API int ShutdownSocket(SOCKET s, int how);
CEPLAT_API int SetSocketNonBlocking(SOCKET s, bool nonBlocking);
// Connects to an IPv4 address given as four bytes in network order. On a
// non-blocking socket a connect in progress fails with WSAEWOULDBLOCK.
CEPLAT_API int ConnectSocket(SOCKET s, const uint8_t address[4], uint16_t port);
// Waits up to timeoutMicros (negative: no bound) until the socket is readable or
// writable as asked. >0 ready (errors and hang-ups count as ready), 0 time-out,
// SOCKET_ERROR on failure.
CEPLAT_API int WaitSocket(SOCKET s, bool forRead, bool forWrite, int64_t timeoutMicros);
// The pending error of the socket (SO_ERROR) as a Winsock number, 0 when none.
CEPLAT_API int SocketPendingError(SOCKET s);
// Sends without blocking and never raises SIGPIPE: bytes sent, or SOCKET_ERROR
// (WSAEWOULDBLOCK when the socket cannot take more now, WSAESHUTDOWN after the
// peer went away).
CEPLAT_API int SendSocket(SOCKET s, const void* data, int length);
// Sends on a blocking socket, waiting for room as long as its send time-out allows
// (SetSocketSendTimeout first: without one the wait has no bound): bytes sent, or
// SOCKET_ERROR (WSAEWOULDBLOCK when the time-out passed before any byte went).
CEPLAT_API int SendSocketWaiting(SOCKET s, const void* data, int length);
CEPLAT_API int SetSocketSendTimeout(SOCKET s, int milliseconds);
// One receive: bytes received, 0 when the peer closed, SOCKET_ERROR on failure.
CEPLAT_API int RecvSocket(SOCKET s, void* buffer, int length);
// One receive that never waits, also on a blocking socket: as RecvSocket, and
// SOCKET_ERROR with WSAEWOULDBLOCK when no byte is there yet.
CEPLAT_API int RecvSocketNow(SOCKET s, void* buffer, int length);
CEPLAT_API int SetSocketBufferSizes(SOCKET s, int sendSize, int receiveSize);
// Sends small writes at once instead of holding them for the peer's acknowledgement.
CEPLAT_API int SetSocketNoDelay(SOCKET s, bool noDelay);

// "a.b.c.d" with four decimal parts 0-255 and nothing else -> true and the bytes.
CEPLAT_API bool ParseDottedAddress(const char* text, uint8_t address[4]);

// A resolver answers the first IPv4 address of a host name; false when it has none.
using HostResolver = std::function<bool(const std::string& host, uint8_t address[4])>;
// Replaces the system resolver (getaddrinfo) for this process; an empty function
// restores it. Lookups already running keep the resolver they started with.
CEPLAT_API void SetHostResolverForTest(HostResolver resolver);

enum LookupResult : int { LOOKUP_FOUND = 1, LOOKUP_FAILED = 0, LOOKUP_TIMED_OUT = -1 };
// Resolves a host name on a helper thread and waits at most timeoutMs for it.
// The address is cleared first and written only when the answer came in time; the
// helper owns its state, so an answer that comes later changes nothing.
CEPLAT_API LookupResult LookupHost(const char* host, uint8_t address[4], DWORD timeoutMs);
// Number of lookups started in this process (tests check that a dotted address
// needs none).
CEPLAT_API int LookupCount();

// Local wall clock for request stamps: date as yyyymmdd and time of day as
// hhmmss * 1000 + milliseconds. Tests may hold it at a fixed value.
struct LocalStamp {
  int32_t date;
  int32_t time;
};
CEPLAT_API LocalStamp LocalTimeStamp();
// Holds the clock at the given stamp; a null pointer lets it run again.
CEPLAT_API void HoldLocalTimeForTest(const LocalStamp* stamp);

}  // namespace ceplat
