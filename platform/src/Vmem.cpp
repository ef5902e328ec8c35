/*
 * Emulates the Windows calls that reserve, commit, decommit and release address space, on top of
 * mmap and mprotect. A reservation is recorded by its start in one table. Commits and decommits
 * must fall inside a recorded range, and a release must name its exact start. One mutex covers the
 * table and the mapping calls made with it. A separate pair of atomics holds a hook that callers
 * can ask whether an allocation of some size may go ahead.
 */
#include "ceplat/Vmem.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>

namespace {

std::mutex g_lock;
std::map<uintptr_t, size_t> g_regions;  // reserved ranges: start -> length

std::atomic<ceplat::AllocFaultHook> g_hook{nullptr};
std::atomic<void*> g_hookContext{nullptr};

size_t PageRound(size_t size) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // With 4096-byte pages, 5000 becomes (5000 + 4095) / 4096 = 2 pages, that is 8192 bytes.
  return (size + page - 1) / page * page;
}

// The reserved region that holds [address, address + size), or none.
bool Inside(void* address, size_t size) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(address);
  // upper_bound gives the first region that starts after the address, so the one before it is the
  // only candidate.
  auto it = g_regions.upper_bound(a);
  if (it == g_regions.begin()) return false;
  --it;
  // Comparing offsets instead of end addresses keeps address + size from wrapping past the top of
  // the address space.
  return a >= it->first && size <= it->second && a - it->first <= it->second - size;
}

}  // namespace

void* VirtualAlloc(void* address, size_t size, DWORD type, DWORD protect) {
  if (size == 0 || (type & ~(MEM_COMMIT | MEM_RESERVE)) || !(type & (MEM_COMMIT | MEM_RESERVE))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> hold(g_lock);
  const size_t length = PageRound(size);
  if (type & MEM_RESERVE) {
    if (address) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    const int prot = (type & MEM_COMMIT) && protect == PAGE_READWRITE ? PROT_READ | PROT_WRITE : PROT_NONE;
    void* p = mmap(nullptr, length, prot, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    g_regions[reinterpret_cast<uintptr_t>(p)] = length;
    return p;
  }
  // Commit inside a reserved range.
  if (!address || !Inside(address, length) || protect != PAGE_READWRITE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (mprotect(address, length, PROT_READ | PROT_WRITE) != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return address;
}

BOOL VirtualFree(void* address, size_t size, DWORD type) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (type == MEM_RELEASE) {
    auto it = g_regions.find(reinterpret_cast<uintptr_t>(address));
    if (size != 0 || it == g_regions.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    munmap(address, it->second);
    g_regions.erase(it);
    return TRUE;
  }
  if (type == MEM_DECOMMIT) {
    const size_t length = PageRound(size);
    if (!address || size == 0 || !Inside(address, length)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // Fresh no-access pages in place of the old ones.
    if (mmap(address, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0) ==
        MAP_FAILED) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    return TRUE;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

namespace ceplat {

void SetAllocFaultHook(AllocFaultHook hook, void* context) {
  // The context goes in before the hook, and AllocAllowed reads them in the opposite order, so a
  // caller that sees a newly set hook does not run it with the context still unset.
  g_hookContext.store(context);
  g_hook.store(hook);
}

bool AllocAllowed(size_t size) {
  AllocFaultHook hook = g_hook.load();
  return !hook || hook(size, g_hookContext.load());
}

}  // namespace ceplat
