// The bodies of the user service's requests (service "KAV07") and the readers of its
// replies. Every body starts with its five-character message code and a byte; numbers
// are little-endian; texts go out in the system code page (CP949), terminated, in a
// zero-filled field, cut so that no character is split.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "include/MapTypes.h"

inline constexpr char kAccountService[] = "KAV07";

inline constexpr size_t kLoginBodySize = 143;    // "ZEF06", without the device identifier
inline constexpr size_t kDeviceIdCapacity = 50;  // the identifier with its terminator
inline constexpr size_t kLoginBodyMax = kLoginBodySize + kDeviceIdCapacity;
inline constexpr size_t kCheckBodySize = 112;       // "ZEF01"
inline constexpr size_t kLocationBodySize = 26;     // "ZEF04"
inline constexpr size_t kStatusQueryBodySize = 14;  // "ZEF02"
inline constexpr size_t kStatusSetBodySize = 79;    // "ZEF03"

// Password fields: the stored password (at most 12 characters) fills at most 26 bytes,
// a typed one 51.
inline constexpr size_t kStoredPasswordBytes = 26;
inline constexpr size_t kTypedPasswordBytes = 51;

// The bytes of a reply that are read.
inline constexpr size_t kLoginReplySize = 21;
inline constexpr size_t kCheckReplySize = 15;
inline constexpr size_t kStatusReplySize = 79;
inline constexpr size_t kStatusTextBytes = 62;   // the status message field of ZEF02 and ZEF03
inline constexpr size_t kStatusTextUnits = 131;  // the received text as the Setting screen keeps it
inline constexpr size_t kStatusNewTextChars = 30;

// Status of a login or account check reply that is too short to hold one.
inline constexpr int32_t kAccountUnknownStatus = -1;

// `text` (UTF-16, up to its first zero or its end) converted to CP949 into `field`,
// which is zero-filled first: at most `limit` bytes with the terminator (limit <=
// fieldSize), never half a character.
void PutCodePageText(uint8_t* field, size_t fieldSize, std::u16string_view text, size_t limit);

// A UTF-16 text of a fixed field: up to its first zero, at most `units` units.
std::u16string_view FieldText(const char16_t* text, size_t units);

// "ZEF06": `kind` is 1 for the start-up login and the device type code for a typed
// one; `deviceId` (may be null) is appended with its terminator and its length + 1 goes
// into byte 138 (an identifier of 50 bytes or more is cut to 49). Answers the body's
// length: 143, or 143 + the identifier's length + 1.
size_t BuildLoginBody(uint8_t (&body)[kLoginBodyMax], std::u16string_view id, std::u16string_view password,
                      uint8_t kind, size_t passwordBytes, const char* deviceId, size_t deviceIdLength);
// "ZEF01".
void BuildCheckBody(uint8_t (&body)[kCheckBodySize], std::u16string_view id, std::u16string_view password,
                    size_t passwordBytes);
// "ZEF04": the session, the receiver's position, the area code of the display centre.
void BuildLocationBody(uint8_t (&body)[kLocationBodySize], int32_t session, MapPoint position, int32_t areaCode);
// "ZEF02".
void BuildStatusQueryBody(uint8_t (&body)[kStatusQueryBodySize], int32_t session);
// "ZEF03": the time (seconds since 1970) and at most 30 characters of `text`.
void BuildStatusSetBody(uint8_t (&body)[kStatusSetBodySize], int32_t session, uint32_t time, std::u16string_view text);

// Zeroes a body after use, in a way the compiler keeps.
void WipeBody(void* body, size_t size);

// A login ("ZEF06", 21 bytes read) or account check ("ZEF01", 15 bytes read) reply:
// byte 6 the status, bytes 7-10 the number. A reply shorter than what is read gives
// kAccountUnknownStatus and -1.
struct AccountReply {
  int32_t status = kAccountUnknownStatus;
  int32_t number = -1;
};
AccountReply ReadAccountReply(const uint8_t* reply, int32_t length, size_t readSize);

// A "ZEF02" reply: the stored message's time (bytes 10-13) and its text (bytes 14-75,
// CP949, read up to a zero within the field) into `text` (`units` units, cleared first,
// always terminated). False, with nothing written, when the reply has fewer than 79
// bytes.
bool ReadStatusReply(const uint8_t* reply, int32_t length, uint32_t* time, char16_t* text, size_t units);
