/*
 * Gives tests three helpers: a console window that collects the text sent to it, a child process
 * whose output is read line by line, and a window that records the messages it gets. Both window
 * helpers run a message loop on a thread of their own, which creates the window and then wakes the
 * waiting constructor. Tests read what arrived under a mutex and wait for more with a time limit.
 * Destruction closes the window, which ends the loop, and joins the thread before the shared state
 * is freed.
 */
#include "tests/support/TestConsole.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "ceplat/ceplat.h"

extern char** environ;

namespace {

constexpr char16_t kConsoleClass[] = u"_DEBUG_CONSOLE_CLASS";
constexpr char16_t kConsoleTitle[] = u"Debug Console";

// Every helper window of the test process shares one window procedure that
// forwards to the handler given at creation: a class registered by one helper
// (the same class name may serve a TestWindow and a TestConsole) then works for
// the other too.
struct Handler {
  virtual ~Handler() = default;
  virtual LRESULT Handle(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) = 0;
};

// WM_CREATE stores the handler in the window's user data and is not forwarded. Messages sent
// earlier, while that field is still null, get default handling.
LRESULT SharedProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    return 0;
  }
  if (auto* handler = reinterpret_cast<Handler*>(GetWindowLongPtrW(hwnd, GWL_USERDATA))) {
    return handler->Handle(hwnd, msg, wParam, lParam);
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Creates the window on the calling thread and publishes it; an error text on failure.
std::string CreateHelperWindow(const char16_t* className, const char16_t* title, Handler* handler, bool publish,
                               HWND* out) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = SharedProc;
  wc.lpszClassName = className;
  RegisterClassW(&wc);  // fails harmlessly when a helper registered the class before
  HWND w = CreateWindowExW(0, className, title, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, handler);
  *out = nullptr;
  if (!w) return "cannot create the window";
  if (publish && !ceplat::PublishWindow(w)) {
    DestroyWindow(w);
    return "cannot publish the window";
  }
  *out = w;
  return {};
}

}  // namespace

// Takes UTF-16 units up to the first zero or the end of the data. An odd last byte is dropped: 5
// bytes give at most 2 units. Null data gives an empty text.
std::u16string ConsoleText(const void* data, size_t bytes) {
  std::u16string text;
  if (!data) return text;
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    char16_t unit;
    std::memcpy(&unit, p + i, sizeof unit);
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

struct TestConsole::Impl : Handler {
  // Guards texts and hung, and the start-up fields until the constructor has seen started.
  mutable std::mutex mu;
  std::condition_variable cv;
  std::vector<std::u16string> texts;
  bool hung = false;
  bool started = false;
  std::string error;
  HWND hwnd = nullptr;
  DWORD threadId = 0;
  std::thread thread;

  LRESULT Handle(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
  void Run();

  // pred runs with mu held and must not lock it again. It is tested before waiting too, so a text
  // that has already come counts; false means the time ran out.
  template <typename Pred>
  bool WaitUntil(int timeoutMs, Pred pred) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), pred);
  }
};

LRESULT TestConsole::Impl::Handle(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Impl* self = this;
  switch (msg) {
    case WM_COPYDATA: {
      std::unique_lock lock(self->mu);
      // The wait lets go of mu, so Resume can take it, but the window's thread runs no message
      // loop until then.
      if (self->hung) {
        // A silent console: the sender gives up on its own bound; the text is not taken.
        self->cv.wait(lock, [self] { return !self->hung; });
        return 0;
      }
      const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      if (!cds) return 0;
      // Copied, because the sender's data is valid only while the message is handled.
      self->texts.push_back(ConsoleText(cds->lpData, cds->cbData));
      self->cv.notify_all();
      return TRUE;
    }
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void TestConsole::Impl::Run() {
  HWND w = nullptr;
  // The window belongs to the thread that creates it, so creation and message loop must share this
  // one.
  std::string failure = CreateHelperWindow(kConsoleClass, kConsoleTitle, this, true, &w);
  {
    std::lock_guard lock(mu);
    hwnd = failure.empty() ? w : nullptr;
    threadId = GetCurrentThreadId();
    error = failure;
    // Set after a failure too, or the constructor would wait for ever.
    started = true;
  }
  cv.notify_all();
  if (!failure.empty()) return;
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
}

TestConsole::TestConsole() : impl_(new Impl) {
  impl_->thread = std::thread([this] { impl_->Run(); });
  std::string error;
  {
    std::unique_lock lock(impl_->mu);
    impl_->cv.wait(lock, [this] { return impl_->started; });
    error = impl_->error;
  }
  if (!error.empty()) {
    // The destructor does not run when a constructor throws, so the thread is joined and the state
    // freed here.
    impl_->thread.join();
    delete impl_;
    throw std::runtime_error("TestConsole: " + error);
  }
}

TestConsole::~TestConsole() {
  // A hung window thread could not handle WM_CLOSE, and the join below would never return.
  Resume();
  // If the window is already gone, the quit message goes straight to its thread's queue.
  if (!PostMessageW(impl_->hwnd, WM_CLOSE, 0, 0)) PostThreadMessageW(impl_->threadId, WM_QUIT, 0, 0);
  impl_->thread.join();
  delete impl_;
}

bool TestConsole::WaitFor(const std::u16string& text, int timeoutMs) {
  return impl_->WaitUntil(timeoutMs, [&] {
    for (const auto& t : impl_->texts)
      if (t == text) return true;
    return false;
  });
}

bool TestConsole::WaitForPart(const std::u16string& part, int timeoutMs) {
  return impl_->WaitUntil(timeoutMs, [&] {
    for (const auto& t : impl_->texts)
      if (t.find(part) != std::u16string::npos) return true;
    return false;
  });
}

bool TestConsole::WaitForCount(size_t count, int timeoutMs) {
  return impl_->WaitUntil(timeoutMs, [&] { return impl_->texts.size() >= count; });
}

std::vector<std::u16string> TestConsole::Texts() const {
  std::lock_guard lock(impl_->mu);
  return impl_->texts;
}

void TestConsole::Clear() {
  std::lock_guard lock(impl_->mu);
  impl_->texts.clear();
}

void TestConsole::Hang() {
  std::lock_guard lock(impl_->mu);
  impl_->hung = true;
}

void TestConsole::Resume() {
  {
    std::lock_guard lock(impl_->mu);
    impl_->hung = false;
  }
  impl_->cv.notify_all();
}

// ---- ChildProcess

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  if (argv.empty()) throw std::runtime_error("ChildProcess: no program");
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy dup2 puts on its standard output
  // stays open. Standard error is not redirected.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("ChildProcess: pipe failed");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  // posix_spawn takes a path and does not search PATH. The child gets the current environment,
  // including variables set by TestEnv.
  int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While this copy of the write end stayed open, reading would never reach the end of the output.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    throw std::runtime_error("ChildProcess: cannot start " + argv[0] + ": " + std::strerror(rc));
  }
  out_ = fds[0];
}

ChildProcess::~ChildProcess() {
  // A negative status_ means the child has not been reaped: it is killed, then waited for so that
  // no zombie is left.
  if (status_ < 0 && pid_ > 0) {
    kill(pid_, SIGKILL);
    int st;
    while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
  }
  if (out_ >= 0) close(out_);
}

// Does one poll and at most one read. True means look again, as an interrupted read adds nothing;
// false means time-out, failed poll or end of output.
bool ChildProcess::Fill(int timeoutMs) {
  if (eof_) return false;
  pollfd p{out_, POLLIN, 0};
  int n = poll(&p, 1, timeoutMs);
  if (n <= 0) return false;
  char buf[4096];
  ssize_t got = read(out_, buf, sizeof buf);
  if (got <= 0) {
    if (got < 0 && errno == EINTR) return true;
    eof_ = true;
    return false;
  }
  buffered_.append(buf, static_cast<size_t>(got));
  return true;
}

// Cuts at the first newline and keeps the rest: from "a\nb" it returns "a" and leaves "b". A line
// without its newline stays buffered when this fails.
bool ChildProcess::ReadLine(std::string* line, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    size_t nl = buffered_.find('\n');
    if (nl != std::string::npos) {
      *line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !Fill(static_cast<int>(left.count()))) return false;
  }
}

std::string ChildProcess::ReadRest(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !Fill(static_cast<int>(left.count()))) break;
  }
  std::string out;
  out.swap(buffered_);
  return out;
}

// After the child is reaped its pid may belong to another process, so nothing is sent.
bool ChildProcess::Signal(int sig) { return status_ < 0 && kill(pid_, sig) == 0; }

// Checks every 10 ms, as waitpid has no time limit. A time-out gives -1 and leaves the child
// running; a result is kept, since a child can be reaped once.
int ChildProcess::Wait(int timeoutMs) {
  if (status_ >= 0) return status_;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      // Exit status 3 gives 3; death by SIGTERM, signal 15, gives 143.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
      return status_;
    }
    if (r < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// ---- TestWindow

struct TestWindow::Impl : Handler {
  std::u16string className;
  std::u16string title;
  bool publish = true;
  mutable std::mutex mu;
  std::condition_variable cv;
  std::vector<Received> received;
  bool started = false;
  std::string error;
  HWND hwnd = nullptr;
  DWORD threadId = 0;
  std::thread thread;

  LRESULT Handle(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
  void Run();
};

LRESULT TestWindow::Impl::Handle(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Impl* self = this;
  // Messages from WM_USER up are recorded along with these two; the rest get default handling or
  // close the window.
  if ((msg == WM_COPYDATA || msg == WM_ACTIVATE || msg >= WM_USER)) {
    Received r;
    r.message = msg;
    r.wParam = wParam;
    r.threadId = GetCurrentThreadId();
    // Lets a sender check that both arguments and the answer got through: 2 and 3 give 5.
    LRESULT answer = static_cast<LRESULT>(wParam) + lParam;
    if (msg == WM_COPYDATA) {
      const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      if (cds) {
        r.dwData = cds->dwData;
        r.dataPointerNull = cds->lpData == nullptr;
        if (cds->lpData) r.data.assign(static_cast<const char*>(cds->lpData), cds->cbData);
        // Reports the size back: 12 bytes give 0x1000C.
        answer = 0x10000 + static_cast<LRESULT>(cds->cbData);
      }
    } else {
      // For WM_COPYDATA this would be a pointer that is dead once the handler returns, so it is
      // left out there.
      r.lParam = lParam;
    }
    {
      std::lock_guard lock(self->mu);
      self->received.push_back(std::move(r));
    }
    self->cv.notify_all();
    return answer;
  }
  switch (msg) {
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void TestWindow::Impl::Run() {
  HWND w = nullptr;
  std::string failure = CreateHelperWindow(className.c_str(), title.c_str(), this, publish, &w);
  {
    std::lock_guard lock(mu);
    hwnd = failure.empty() ? w : nullptr;
    threadId = GetCurrentThreadId();
    error = failure;
    started = true;
  }
  cv.notify_all();
  if (!failure.empty()) return;
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
}

TestWindow::TestWindow(const std::u16string& className, const std::u16string& title, bool publish) : impl_(new Impl) {
  impl_->className = className;
  impl_->title = title;
  impl_->publish = publish;
  // Started last, because the new thread reads the fields set above without a lock.
  impl_->thread = std::thread([this] { impl_->Run(); });
  std::string error;
  {
    std::unique_lock lock(impl_->mu);
    impl_->cv.wait(lock, [this] { return impl_->started; });
    error = impl_->error;
  }
  if (!error.empty()) {
    impl_->thread.join();
    delete impl_;
    throw std::runtime_error("TestWindow: " + error);
  }
}

TestWindow::~TestWindow() {
  if (!PostMessageW(impl_->hwnd, WM_CLOSE, 0, 0)) PostThreadMessageW(impl_->threadId, WM_QUIT, 0, 0);
  impl_->thread.join();
  delete impl_;
}

unsigned TestWindow::threadId() const {
  std::lock_guard lock(impl_->mu);
  return impl_->threadId;
}

bool TestWindow::WaitForCount(size_t count, int timeoutMs) {
  std::unique_lock lock(impl_->mu);
  return impl_->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return impl_->received.size() >= count; });
}

std::vector<TestWindow::Received> TestWindow::Snapshot() const {
  std::lock_guard lock(impl_->mu);
  return impl_->received;
}

void TestWindow::Clear() {
  std::lock_guard lock(impl_->mu);
  impl_->received.clear();
}
