// The map display of the display benchmarks: a private device root whose program folder
// links this build's Tessel, PixovaU, Mirel and libceplat and whose data folder links a
// map archive (as Korea.vma) and the sample theme, symbols and font; the three modules
// loaded from it, the archive opened and a view created on it.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/mModule.h"
#include "ceplat/System.h"
#include "include/MirelApi.h"
#include "include/PixovaApi.h"
#include "include/TesselApi.h"

struct MapDevice {
  std::string base;  // the device root
  mModule* tessel = nullptr;
  mModule* pixovaLoaded = nullptr;
  mModule* mirel = nullptr;
  ModuleInterface* dal = nullptr;
  ModuleInterface* disp = nullptr;
  const DispOps* ops = nullptr;

  // Links the libraries of `program` and, under Data, `archive` (the sample archive of
  // `program`/../Data when empty) with the sample theme, symbols and font. A missing
  // data file is named on stderr with `program`'s name `who` and the targets that make
  // it, `hint`.
  bool Link(const std::string& program, const std::string& archive, const char* who, const char* hint) const {
    const std::string data = program + "/../Data";
    std::filesystem::create_directories(base + "/Tovira");
    std::filesystem::create_directories(base + "/Data/font");
    for (const char* lib : {"Tessel.so", "PixovaU.so", "Mirel.so", "libceplat.so"}) {
      if (symlink((program + "/" + lib).c_str(), (base + "/Tovira/" + lib).c_str()) != 0) return false;
    }
    for (const std::string& f : {std::string("Korea.vma"), std::string("MapThemeStyle.bin"),
                                 std::string("MapSymbols.brs"), std::string("font/Quellant_GTB.ttf")}) {
      const std::string from =
          std::filesystem::weakly_canonical(f == "Korea.vma" && !archive.empty() ? archive : data + "/" + f).string();
      if (!std::filesystem::exists(from)) {
        std::fprintf(stderr, "%s: %s is missing (build %s)\n", who, from.c_str(), hint);
        return false;
      }
      if (symlink(from.c_str(), (base + "/Data/" + f).c_str()) != 0) return false;
    }
    return true;
  }

  // Makes `base` the device root, loads the three modules and opens the device's archive.
  bool Load() {
    ceplat::SetDeviceRoot(base);
    tessel = mModule::Load(u"\\Tovira\\Tessel.dll");
    pixovaLoaded = mModule::Load(u"\\Tovira\\PixovaU.dll");
    mirel = mModule::Load(u"\\Tovira\\Mirel.dll");
    if (!tessel || !pixovaLoaded || !mirel) return false;
    dal = tessel->interface;
    DalOpenParams dp{};
    dp.archivePath = u"\\Data\\Korea.vma";
    dp.keptFlag = 1;
    dp.reserve = 0x300000;
    dp.limit = 0x200000;
    return DalTable(dal)->Open(dal, &dp) == 1;
  }

  // Starts PixovaU on a width x height surface and the display with the sample theme,
  // and creates its view over the whole surface at zoom 9, centred on `centre`.
  bool StartView(int width, int height, MapPoint centre) {
    PixovaModule* pixova = reinterpret_cast<PixovaModule*>(pixovaLoaded->interface);
    PixovaInitParams pp{24, width, height, 24, nullptr, u"\\Data\\font\\Quellant_GTB.ttf"};
    if (pixova->ops->Init(pixova, &pp) != 1) return false;
    disp = mirel->interface;
    ops = DispTable(disp);
    DispInitParams ip{};
    ip.blockSize = sizeof ip;
    ip.resX = width;
    ip.resY = height;
    ip.dimX = 100;
    ip.dimY = 60;
    ip.fontAdjust = 2;
    ip.levelCount = 12;
    ip.themePath = u"\\Data\\MapThemeStyle.bin";
    ip.dalModule = tessel;
    ip.pixovaModule = pixovaLoaded;
    if (ops->Init(disp, &ip) != 1) return false;
    return ops->CreateView(disp, 0, 0, width, height, centre.x, centre.y, 9) == 1;
  }

  void Unload() {
    if (mirel) mModule::Unload(mirel);
    if (pixovaLoaded) mModule::Unload(pixovaLoaded);
    if (tessel) mModule::Unload(tessel);
    mirel = pixovaLoaded = tessel = nullptr;
  }
};
