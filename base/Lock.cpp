/*
 * Passes locks straight to the platform's critical sections: LockInit comes first, LockDelete
 * last, and each LockEnter needs its own LockLeave.
 */
#include "base/Lock.h"

CRITICAL_SECTION* LockInit(CRITICAL_SECTION* lock) {
  InitializeCriticalSection(lock);
  return lock;
}

void LockDelete(CRITICAL_SECTION* lock) { DeleteCriticalSection(lock); }

void LockEnter(CRITICAL_SECTION* lock) { EnterCriticalSection(lock); }

void LockLeave(CRITICAL_SECTION* lock) { LeaveCriticalSection(lock); }
