/*
 * Gives a test process its own temporary device root and runtime folder and removes them at the
 * end. The constructor tells the platform layer in this process and, through environment
 * variables, the programs the tests start. RunProgram runs a shell command and gathers its output
 * and status.
 */
#include "tests/support/TestEnv.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "ceplat/System.h"

TestEnv::TestEnv() {
  char tmpl[] = "/tmp/tovira-test-XXXXXX";
  // mkdtemp replaces the X's in place, so the path must be a writable array.
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  base_ = tmpl;
  root_ = base_ + "/root";
  runtime_ = base_ + "/run";
  std::filesystem::create_directories(root_);
  mkdir(runtime_.c_str(), 0700);
  ceplat::SetDeviceRoot(root_);
  ceplat::SetRuntimeDir(runtime_);
  setenv("TOVIRA_ROOT", root_.c_str(), 1);
  setenv("TOVIRA_RUNTIME_DIR", runtime_.c_str(), 1);
  // Programs the tests start never open a desktop window.
  setenv("TOVIRA_HEADLESS", "1", 1);
}

TestEnv::~TestEnv() {
  std::error_code ec;
  // The error code overload keeps the destructor from throwing.
  std::filesystem::remove_all(base_, ec);
}

void TestEnv::WriteFile(const std::string& relative, const std::string& content) const {
  std::filesystem::path p(Native(relative));
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string TestEnv::ReadFile(const std::string& relative) const {
  std::ifstream in(Native(relative), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int RunProgram(const std::string& commandLine, std::string* output) {
  std::string cmd = commandLine + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  if (output) *output = out;
  if (status == -1) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // If the shell itself dies of a signal, SIGTERM gives 143.
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
