// Start-up of the program: 800 x 480, the sample data, headless. Each iteration starts
// the program on a copy of the device tree with its test control and takes the time
// from process start to the first map frame on the window surface as the program
// measures it ("firstframe"), the peak resident size once started (VmHWM) and the
// bytes in the parcel cache (beside the device's 3145728-byte reserve and
// 2097152-byte cache limit). The reference is one full Disp::Render of the same view
// in this process; the ratio of the two is printed after the run. Each start records
// the program's exit status ("exit_status"); one that does not show its first frame or
// does not exit with 0 fails the benchmark and the program's own exit code.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/MainFrame.h"
#include "app/ModuleManager.h"
#include "app/ProfileStore.h"
#include "bench/BenchRatio.h"
#include "ceplat/System.h"
#include "ceplat/Thread.h"
#include "tools/toviractl/ControlClient.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kDeviceReserve = 3145728;
constexpr uint32_t kDeviceCacheLimit = 2097152;

std::string g_base;     // the benchmark's temporary folder
std::string g_root;     // the device tree copy
std::string g_runtime;  // the runtime folder (sockets, locks)
double g_startupSeconds = 0, g_renderSeconds = 0;
long long g_peakRssKb = 0, g_cacheBytes = 0;

void PrepareTree() {
  if (!g_root.empty()) return;
  char pattern[] = "/tmp/bench-startup-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (!made) return;
  g_base = made;
  g_root = g_base + "/device";
  g_runtime = g_base + "/run";
  fs::create_directories(g_root);
  fs::create_directories(g_runtime);
  fs::permissions(g_runtime, fs::perms::owner_all, fs::perm_options::replace);
  fs::copy(TOVIRA_PROGRAM_DIR, g_root + "/Tovira", fs::copy_options::recursive);
  fs::copy(TOVIRA_DATA_DIR, g_root + "/Data", fs::copy_options::recursive);
  // Without the debug console beside it the program starts none (it would outlive the
  // program and the benchmark).
  fs::remove(g_root + "/Tovira/DebugConsole");
  setenv("TOVIRA_ROOT", g_root.c_str(), 1);
  setenv("TOVIRA_RUNTIME_DIR", g_runtime.c_str(), 1);
  ceplat::SetDeviceRoot(g_root);
}

long long PeakRssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6);
  return -1;
}

// Polls `command` until `accept` takes the reply; false after `seconds`.
template <typename Accept>
bool WaitFor(const std::string& socketPath, const std::string& command, Accept accept, std::string* reply,
             int seconds = 120) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    *reply = TestControlAsk(socketPath, command);
    if (accept(*reply)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

void BM_StartupToFirstFrame(benchmark::State& state) {
  PrepareTree();
  if (g_root.empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string program = g_root + "/Tovira/Tovira";
  const std::string control = g_runtime + "/control";
  double total = 0;
  int runs = 0;
  for (auto _ : state) {
    std::vector<std::string> args = {program,   "--root",     g_root,           "--screen",
                                     "800x480", "--headless", "--test-control", control};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("the program did not start");
      return;
    }
    std::string reply;
    const bool framed = WaitFor(
        control, "firstframe", [](const std::string& r) { return !r.empty() && r[0] != '-' && r[0] != 'e'; }, &reply);
    const long long firstFrameMs = framed ? std::atoll(reply.c_str()) : -1;
    const bool started = framed && WaitFor(
                                       control, "started", [](const std::string& r) { return r == "1"; }, &reply);
    if (started) {
      g_peakRssKb = std::max(g_peakRssKb, PeakRssKb(pid));
      const std::string bytes = TestControlAsk(control, "cachebytes");
      if (!bytes.empty() && bytes[0] != 'e') g_cacheBytes = std::max(g_cacheBytes, std::atoll(bytes.c_str()));
      TestControlAsk(control, "close");
    } else {
      kill(pid, SIGKILL);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) status = -1;
    // The exit code, 128 + the signal for a program ended by one, -1 when unknown.
    const int exitStatus = status == -1          ? -1
                           : WIFEXITED(status)   ? WEXITSTATUS(status)
                           : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                                 : -1;
    state.counters["exit_status"] = exitStatus;
    if (!started || exitStatus != 0) {
      const std::string why =
          started ? "the program exited with status " + std::to_string(exitStatus)
                  : "the program did not start within 120 s (exit status " + std::to_string(exitStatus) + ")";
      std::fprintf(stderr, "bench_startup: %s\n", why.c_str());
      state.SkipWithError(why.c_str());
      return;
    }
    state.SetIterationTime(static_cast<double>(firstFrameMs) / 1000.0);
    total += static_cast<double>(firstFrameMs) / 1000.0;
    ++runs;
  }
  if (runs) g_startupSeconds = total / runs;
  state.counters["peak_rss_kB"] = static_cast<double>(g_peakRssKb);
  state.counters["cache_bytes"] = static_cast<double>(g_cacheBytes);
  state.counters["cache_reserve"] = kDeviceReserve;
  state.counters["cache_limit"] = kDeviceCacheLimit;
}
BENCHMARK(BM_StartupToFirstFrame)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The program's own start-up of the map part in this process: the same libraries,
// data and view (the default centre and zoom of a fresh device).
struct InProcessMap {
  CMainFrame* frame = nullptr;
  std::vector<uint8_t> pixels;
  bool ok = false;
  InProcessMap() {
    g_ScreenWidth = 800;
    g_ScreenHeight = 480;
    g_ProfileStore = ProfileStore();
    g_ProfileStore.CreateAppFoldersFrom(u"\\Tovira");
    frame = new CMainFrame();
    if (!frame->Create()) return;
    MSG m;
    while (PeekMessageW(&m, frame->hwnd, WM_FRAME_COMMAND, WM_FRAME_COMMAND, PM_REMOVE)) {
    }
    g_ModuleManager.Init();
    const uint32_t groups = MODULE_DAL | MODULE_PIXOVA | MODULE_DISP;
    ok = g_ModuleManager.Load(groups) == 1 && g_ModuleManager.Open(groups, 1) == 1;
    pixels.assign(static_cast<size_t>(800) * 480 * 3 + 4, 0);
  }
  ~InProcessMap() {
    g_ModuleManager.Close(MODULE_DAL | MODULE_PIXOVA | MODULE_DISP);
    g_ModuleManager.Unload(31);
    if (frame) {
      DestroyWindow(frame->hwnd);
      delete frame;
    }
  }
};

void BM_FullRender(benchmark::State& state) {
  PrepareTree();
  // Set up once for all runs of this benchmark, taken down at exit.
  static InProcessMap map;
  if (!map.ok) {
    state.SkipWithError("the sample data did not open in this process");
    return;
  }
  ModuleInterface* disp = g_ModuleManager.Disp;
  const DispOps* ops = g_ModuleManager.dispOps();
  double total = 0;
  int runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ops->Render(disp, 1, map.pixels.data()));
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(s);
    total += s;
    ++runs;
  }
  if (runs) g_renderSeconds = total / runs;
}
BENCHMARK(BM_FullRender)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(std::vector<std::pair<std::string, std::string>>{
      {"BM_StartupToFirstFrame/iterations:5/manual_time", "BM_FullRender/manual_time"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  std::printf("\nparcel cache after start-up: %lld bytes (device reserve %u, cache limit %u)\n", g_cacheBytes,
              kDeviceReserve, kDeviceCacheLimit);
  std::printf("peak resident size after start-up: %lld kB\n", g_peakRssKb);
  if (g_startupSeconds > 0 && g_renderSeconds > 0)
    std::printf("start-up to first frame / one full render of the same view: %.1f (%.1f ms / %.3f ms)\n",
                g_startupSeconds / g_renderSeconds, g_startupSeconds * 1000, g_renderSeconds * 1000);
  if (!g_base.empty()) fs::remove_all(g_base);
  // A program that did not start or close cleanly fails the benchmark run.
  return reporter.AnyFailed() ? 1 : 0;
}
