// Test helpers around windows that other programs reach: an in-process debug
// console, a recording window on its own thread, and a child program with its
// output read through a pipe.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// An in-process debug console for tests: a window of class "_DEBUG_CONSOLE_CLASS"
// titled "Debug Console" on its own thread, published so that child processes
// reach it too. It collects every text it receives.
class TestConsole {
 public:
  TestConsole();   // needs a TestEnv (runtime folder) first; throws when the window cannot be published
  ~TestConsole();  // destroys the window and joins the thread
  TestConsole(const TestConsole&) = delete;
  TestConsole& operator=(const TestConsole&) = delete;

  // True once a text equal to `text` has arrived (waits up to timeoutMs).
  bool WaitFor(const std::u16string& text, int timeoutMs = 5000);
  // True once a text containing `part` has arrived.
  bool WaitForPart(const std::u16string& part, int timeoutMs = 5000);
  // True once at least `count` texts have arrived.
  bool WaitForCount(size_t count, int timeoutMs = 5000);
  std::vector<std::u16string> Texts() const;
  void Clear();
  // Makes the console stop answering (texts are not taken) until Resume.
  void Hang();
  void Resume();

 private:
  struct Impl;
  Impl* impl_;
};

// The text a console takes from WM_COPYDATA data: UTF-16 units up to the first
// terminator or the end of the data (an odd last byte is ignored).
std::u16string ConsoleText(const void* data, size_t bytes);

// A child program running beside the test, its standard output read through a
// pipe (standard error stays the test's). The destructor kills (SIGKILL) and reaps
// a child that is still running.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv);  // throws when it cannot start
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The next line of output without its newline; false at the end or after timeoutMs.
  bool ReadLine(std::string* line, int timeoutMs = 10000);
  // All further output up to the end of the stream (or timeoutMs).
  std::string ReadRest(int timeoutMs = 10000);
  bool Signal(int sig);
  // Exit status as RunProgram reports it (code, or 128 + signal); -1 when the
  // child is still running after timeoutMs.
  int Wait(int timeoutMs = 10000);

 private:
  bool Fill(int timeoutMs);
  pid_t pid_ = -1;
  int out_ = -1;
  bool eof_ = false;
  std::string buffered_;
  int status_ = -1;
};

// A published window of the given class and title on its own thread (created
// there, message loop there) that records what it is sent: WM_COPYDATA (with a
// copy of the data), WM_ACTIVATE and messages from WM_USER up. It answers
// WM_COPYDATA with 0x10000 + cbData and other recorded messages with
// wParam + lParam.
class TestWindow {
 public:
  struct Received {
    unsigned message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;   // for WM_COPYDATA: 0
    uintptr_t dwData = 0;  // WM_COPYDATA only
    std::string data;      // WM_COPYDATA only
    bool dataPointerNull = false;
    unsigned threadId = 0;  // the thread the window procedure ran on
  };
  // Throws when the window cannot be created; `publish` false leaves it local.
  TestWindow(const std::u16string& className, const std::u16string& title, bool publish = true);
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  unsigned threadId() const;  // the window's own thread
  bool WaitForCount(size_t count, int timeoutMs = 5000);
  std::vector<Received> Snapshot() const;
  void Clear();

 private:
  struct Impl;
  Impl* impl_;
};
