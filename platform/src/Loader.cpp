// The library loader: device paths to dlopen, and module file names.
#include <dlfcn.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <map>
#include <mutex>
#include <string>

#include "ceplat/FileIo.h"
#include "ceplat/System.h"
#include "ceplat/Text.h"

namespace {

// Loads shared objects named by device paths and keeps, for each loader handle, the number of
// loads not yet freed. Symbol lookup, freeing and file naming accept only handles found in that
// table, so an unknown pointer gets an error code and never reaches the dynamic loader. File names
// travel the other way, from the native path back to the device form. The mutex guards the table,
// while a separate atomic holds the total of loads over all handles.
std::mutex g_mu;
std::map<void*, int> g_opened;  // dlopen handle -> loads not yet freed
std::atomic<int> g_openCount{0};

bool Known(void* handle) {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_opened.count(handle) != 0;
}

// Native path -> device path when it lies under the device root.
std::u16string DeviceFormOf(const std::string& native) {
  char rootBuf[PATH_MAX], fileBuf[PATH_MAX];
  std::string root = ceplat::DeviceRoot();
  std::string file = native;
  // Both paths are resolved so that a symbolic link in either does not spoil the prefix
  // comparison; a path that cannot be resolved is compared as given.
  if (realpath(root.c_str(), rootBuf)) root = rootBuf;
  if (realpath(native.c_str(), fileBuf)) file = fileBuf;
  // The separator test stops a sibling from passing as a child: under root "/opt/dev",
  // "/opt/dev/bin/a.so" becomes "\bin\a.so", but "/opt/dev2/a.so" stays native.
  if (root != "/" && file.size() > root.size() + 1 && file.compare(0, root.size(), root) == 0 &&
      file[root.size()] == '/') {
    std::string rel = file.substr(root.size());
    for (char& c : rel) {
      if (c == '/') c = '\\';
    }
    return ceplat::FromUtf8(rel);
  }
  return ceplat::FromUtf8(file);
}

}  // namespace

namespace ceplat {

int OpenLibraryCount() { return g_openCount.load(); }

}  // namespace ceplat

HMODULE LoadLibraryW(const char16_t* path) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::u16string device(path);
  if (device.size() >= 4 && _wcsicmp(device.c_str() + device.size() - 4, u".dll") == 0) {
    device.replace(device.size() - 4, 4, u".so");
  }
  std::string native;
  if (!ceplat::ResolvePath(device, native)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // RTLD_NOW makes unresolved functions fail here and not at their first call. RTLD_NODELETE keeps
  // the library mapped after its last close, so addresses already handed out stay valid and its
  // static data survives a reload.
  void* h = dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!h) {
    dlerror();  // clear the loader's message; the caller reports the failure
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(g_mu);
    // dlopen gives the same handle for a library that is already loaded, so repeated loads raise
    // one count.
    ++g_opened[h];
  }
  ++g_openCount;
  return static_cast<HMODULE>(h);
}

void* GetProcAddressW(HMODULE module, const char16_t* name) {
  if (!module || !Known(module)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  bool ok = true;
  std::string symbol = ceplat::ToUtf8(name, &ok);
  if (!ok) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  dlerror();
  void* p = dlsym(module, symbol.c_str());
  if (!p) {
    dlerror();
    SetLastError(ERROR_PROC_NOT_FOUND);
  }
  return p;
}

BOOL FreeLibrary(HMODULE module) {
  {
    std::lock_guard<std::mutex> lock(g_mu);
    auto it = g_opened.find(module);
    if (!module || it == g_opened.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // The last free removes the entry, so one free too many is refused above.
    if (--it->second == 0) g_opened.erase(it);
  }
  --g_openCount;
  if (dlclose(module) != 0) {
    dlerror();
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

DWORD GetModuleFileNameW(HMODULE module, char16_t* buf, DWORD cap) {
  if (!buf || cap == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  buf[0] = 0;
  std::string native;
  if (!module) {
    char exe[PATH_MAX];
    // readlink writes no terminator, so the returned length sets the end of the text.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return 0;
    }
    native.assign(exe, static_cast<size_t>(n));
  } else {
    link_map* lm = nullptr;
    if (!Known(module) || dlinfo(module, RTLD_DI_LINKMAP, &lm) != 0 || !lm || !lm->l_name) {
      dlerror();
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    native = lm->l_name;
  }
  std::u16string name = DeviceFormOf(native);
  // A name as long as `cap` leaves no room for the terminator: 10 characters need a `cap` of 11.
  // The buffer then holds the empty string set above.
  if (name.size() >= cap) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  ceplat::CopyText(buf, cap, name.c_str());
  return static_cast<DWORD>(name.size());
}
