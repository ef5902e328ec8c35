// The device's key driver "KEY1:": whether the data link is up, and the device
// identifier.
#pragma once
#include <cstddef>

// 1 when the driver reports the link up (224), else 0 (also when it cannot be
// opened or asked).
int IsLinkUp();

// The device identifier as 8-bit text in `out`, always terminated (at most 49
// bytes); returns its length. 0 and an empty text when the driver is missing or
// has no identifier.
size_t ReadDeviceIdentifier(char (&out)[50]);
