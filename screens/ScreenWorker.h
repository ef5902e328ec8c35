// The worker threads of the screens that fetch from the server: starting one with its
// shared job state, joining it, and closing the busy popup it raised. A job state has
// `std::atomic<bool> inRequest` (set while the worker asks the shared remote-access
// instance) and `bool busyShown` (set while the busy popup it raised is up).
#pragma once

#include <memory>
#include <new>

#include "app/AppHelpers.h"
#include "app/ModuleClients.h"
#include "ceplat/Thread.h"
#include "ui/LayoutDocument.h"

namespace screenworker {

// Runs START on a new thread that is handed a heap copy of JOB (the thread deletes it).
// Null when the copy or the thread could not be made.
template <class Job>
HANDLE Start(LPTHREAD_START_ROUTINE start, const std::shared_ptr<Job>& job) {
  auto* param = new (std::nothrow) std::shared_ptr<Job>(job);
  if (!param) return nullptr;
  HANDLE thread = CreateThread(nullptr, 0, start, param, 0, nullptr);
  if (!thread) delete param;
  return thread;
}

// Joins *WORKER. The worker may wait for the UI lock, its turn or a sent redraw: all are
// let go while it is joined. A request JOB still runs on REMOTE is cancelled (only its
// own: the instance's turn is the worker's while it asks).
template <class Job>
void Join(HANDLE* worker, const Job* job, const RelavoClient& remote) {
  const int released = ceplat::UiLockReleaseAll();
  if (job && job->inRequest.load()) remote.CancelExchange();
  WaitThreadEnd(worker);
  ceplat::UiLockRestore(released);
}

// Closes, under the UI lock, the busy popup JOB's worker raised.
template <class Job>
void CloseBusy(CLayoutDocument* layout, Job* job) {
  if (!job) return;
  ceplat::UiLockGuard lock;
  if (job->busyShown) layout->ClosePopup(POPUP_BUSY);
  job->busyShown = false;
}

// The worker's side, first thing on its thread: takes the job it was handed by Start and,
// under the UI lock, raises the busy popup. Null when the screen let the job go first.
template <class Job>
std::shared_ptr<Job> Begin(void* param) {
  auto* held = static_cast<std::shared_ptr<Job>*>(param);
  std::shared_ptr<Job> job = *held;
  delete held;
  {
    ceplat::UiLockGuard ui;
    if (job->stop.load()) return nullptr;
    job->layout->ShowPopup(POPUP_BUSY, nullptr, 0, 0);
    job->busyShown = true;
  }
  return job;
}

}  // namespace screenworker
