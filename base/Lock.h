// Lock wrappers around the platform's critical sections (recursive, no time-out).
#pragma once
#include "ceplat/Thread.h"

CRITICAL_SECTION* LockInit(CRITICAL_SECTION* lock);
void LockDelete(CRITICAL_SECTION* lock);
void LockEnter(CRITICAL_SECTION* lock);
void LockLeave(CRITICAL_SECTION* lock);
