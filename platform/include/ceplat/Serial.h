// Serial ports. The device name "COM5:" or "VSP5:" opens <root>/dev/COM5 or
// <root>/dev/VSP5, which is a terminal (usually a symlink to the real tty). The port
// runs raw 8N1 at the rate SetCommState gives; reads wait for data with a bounded
// poll. A port whose device went away (the terminal hung up or vanished) fails
// reads with ERROR_ACCESS_DENIED. CloseHandle closes a port.
#pragma once
#include "ceplat/Types.h"

enum : DWORD { GENERIC_READ = 0x80000000u, GENERIC_WRITE = 0x40000000u };
enum : DWORD { OPEN_EXISTING = 3 };
enum : BYTE { NOPARITY = 0, ONESTOPBIT = 0 };
enum : DWORD { EV_RXCHAR = 0x1, EV_ERR = 0x80 };
enum : DWORD { PURGE_TXABORT = 0x1, PURGE_RXABORT = 0x2, PURGE_TXCLEAR = 0x4, PURGE_RXCLEAR = 0x8 };
#define MAXDWORD 0xFFFFFFFFu

// The port settings. Only 8 data bits, no parity and one stop bit without flow
// control are supported; SetCommState refuses the others.
struct DCB {
  DWORD DCBlength;
  DWORD BaudRate;
  DWORD fBinary : 1;
  DWORD fParity : 1;
  DWORD fOutxCtsFlow : 1;
  DWORD fOutxDsrFlow : 1;
  DWORD fDtrControl : 2;
  DWORD fDsrSensitivity : 1;
  DWORD fTXContinueOnXoff : 1;
  DWORD fOutX : 1;
  DWORD fInX : 1;
  DWORD fErrorChar : 1;
  DWORD fNull : 1;
  DWORD fRtsControl : 2;
  DWORD fAbortOnError : 1;
  DWORD fDummy2 : 17;
  BYTE ByteSize;
  BYTE Parity;
  BYTE StopBits;
};

// Only ReadTotalTimeoutConstant is used: ReadFile waits that many milliseconds for
// the first byte (100 until set), then returns what has arrived.
struct COMMTIMEOUTS {
  DWORD ReadIntervalTimeout;
  DWORD ReadTotalTimeoutMultiplier;
  DWORD ReadTotalTimeoutConstant;
  DWORD WriteTotalTimeoutMultiplier;
  DWORD WriteTotalTimeoutConstant;
};

// Opens a serial port by its device name ("COM%d:" or "VSP%d:", the letters in any
// case); the port is held exclusively. "KEY1:" opens the link-state device
// (ceplat/DevIo.h). Other names: ERROR_NOT_SUPPORTED (files are opened through
// ceplat::OpenFile). A missing device: ERROR_FILE_NOT_FOUND; a device
// that is no terminal: ERROR_INVALID_FUNCTION. The access, sharing, disposition and
// flag arguments are accepted as the device takes them (read and write, exclusive,
// existing). Returns INVALID_HANDLE_VALUE on failure.
CEPLAT_API HANDLE CreateFileW(const char16_t* name, DWORD access, DWORD shareMode, void* securityAttributes,
                              DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);

// A rate with no terminal speed, or settings other than 8N1 without flow control:
// FALSE with ERROR_INVALID_PARAMETER, the port unchanged.
CEPLAT_API BOOL SetCommState(HANDLE port, const DCB* dcb);
CEPLAT_API BOOL GetCommState(HANDLE port, DCB* dcb);
CEPLAT_API BOOL SetCommTimeouts(HANDLE port, const COMMTIMEOUTS* timeouts);
CEPLAT_API BOOL GetCommTimeouts(HANDLE port, COMMTIMEOUTS* timeouts);
// The event mask and the driver's queue sizes have no effect here; both check the
// handle and succeed.
CEPLAT_API BOOL SetCommMask(HANDLE port, DWORD eventMask);
CEPLAT_API BOOL SetupComm(HANDLE port, DWORD inQueue, DWORD outQueue);
// PURGE_RXCLEAR drops unread input, PURGE_TXCLEAR unsent output; the abort flags
// have nothing to abort (reads and writes are not overlapped).
CEPLAT_API BOOL PurgeComm(HANDLE port, DWORD flags);
// Reads up to `toRead` bytes from a serial port. Waits up to the time-out for the
// first byte; nothing within it is success with *bytesRead 0. The port gone:
// FALSE with ERROR_ACCESS_DENIED. `overlapped` must be null.
CEPLAT_API BOOL ReadFile(HANDLE port, void* buffer, DWORD toRead, DWORD* bytesRead, void* overlapped);
