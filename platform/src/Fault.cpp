/*
 * Holds one process-wide hook that can veto a file step; while none is set, FileStepAllowed lets
 * the step go ahead.
 */
#include "ceplat/Fault.h"

#include <atomic>

namespace ceplat {
namespace {
std::atomic<FileFaultHook> g_hook{nullptr};
std::atomic<void*> g_context{nullptr};
}  // namespace

void SetFileFaultHook(FileFaultHook hook, void* context) {
  // The context is stored first, so a thread that sees the new hook does not pair it with the
  // earlier context.
  g_context.store(context);
  g_hook.store(hook);
}

bool FileStepAllowed(FileStep step) {
  FileFaultHook hook = g_hook.load();
  return hook == nullptr || hook(step, g_context.load());
}

}  // namespace ceplat
