// The interface table (link state of the network interfaces) and the network
// settings.
//
// Settings live in the registry under HKEY_LOCAL_MACHINE "Software\\Quellant\\Network":
//   "InterfaceFile" (text): a device path; when set, the interface table is read
//       from that file's lines "<ifindex> <type> <operstatus>" instead of the system.
//   "ProbeHost" (text): the host resolved when the Ethernet interface reports
//       operational status 0; empty or missing = nothing is resolved.
#pragma once
#include <string>
#include "ceplat/Types.h"

inline constexpr const char16_t* kNetworkSettingsKey = u"Software\\Quellant\\Network";

enum : DWORD {
  IF_TYPE_OTHER = 1,
  IF_TYPE_ETHERNET_CSMACD = 6,
  IF_TYPE_PPP = 23,
  IF_TYPE_SOFTWARE_LOOPBACK = 24,
  IF_TYPE_IEEE80211 = 71,
};

enum : DWORD {
  IF_OPER_STATUS_NON_OPERATIONAL = 0,
  IF_OPER_STATUS_UNREACHABLE = 1,
  IF_OPER_STATUS_DISCONNECTED = 2,
  IF_OPER_STATUS_CONNECTING = 3,
  IF_OPER_STATUS_CONNECTED = 4,
  IF_OPER_STATUS_OPERATIONAL = 5,
};

// One interface. dwIndex is the system's interface index.
struct MIB_IFROW {
  char16_t wszName[64];
  DWORD dwIndex;
  DWORD dwType;
  DWORD dwOperStatus;
};
// The table: a count followed by that many rows (the caller's buffer holds them).
struct MIB_IFTABLE {
  DWORD dwNumEntries;
  MIB_IFROW table[1];
};
inline constexpr ULONG IfTableSize(DWORD rows) {
  return static_cast<ULONG>(offsetof(MIB_IFTABLE, table) + sizeof(MIB_IFROW) * (rows ? rows : 1));
}

// Fills the caller's buffer of *size bytes with the table, ordered by index.
// NO_ERROR (0); ERROR_INSUFFICIENT_BUFFER with the size needed in *size;
// ERROR_INVALID_PARAMETER for null arguments; ERROR_NOT_SUPPORTED when the table
// cannot be read at all.
CEPLAT_API DWORD GetIfTable(MIB_IFTABLE* table, ULONG* size, BOOL order);
// Reads the row of row->dwIndex. NO_ERROR, or ERROR_INVALID_PARAMETER when no
// interface has that index.
CEPLAT_API DWORD GetIfEntry(MIB_IFROW* row);

namespace ceplat {
// "ProbeHost" as 8-bit text (empty when not set).
CEPLAT_API std::string NetworkProbeHost();
}  // namespace ceplat
