// Tovira: the map program.
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/MapApp.h"
#include "app/TestControl.h"
#include "ceplat/System.h"
#include "ceplat/Window.h"

int main(int argc, char** argv) {
  // One heap for every thread, as the device has: with an arena per thread the C library
  // kept what the workers had freed, and a long session's resident size crept up by
  // about 40 kB a minute.
  mallopt(M_ARENA_MAX, 1);
  if (!ceplat::ParseArgs(argc, argv)) return 2;
  std::string control;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--test-control") == 0 && i + 1 < argc) {
      control = argv[++i];
    } else {
      std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
      return 2;
    }
  }
  if (ceplat::WindowHostRequested()) ceplat::StartWindowHost();
  if (!theApp.InitInstance()) return 0;
  if (!control.empty() && !testcontrol::Start(control)) {
    theApp.ExitInstance();
    return 2;
  }
  return theApp.Run();
}
