// The platform layer: everything Tovira needs of the device's operating system.
#pragma once
#include "ceplat/types.h"
#include "ceplat/text.h"
#include "ceplat/system.h"
#include "ceplat/fileio.h"
#include "ceplat/thread.h"
#include "ceplat/window.h"
#include "ceplat/gdi.h"
#include "ceplat/registry.h"
#include "ceplat/fault.h"
#include "ceplat/socket.h"
#include "ceplat/netlink.h"
#include "ceplat/ras.h"
