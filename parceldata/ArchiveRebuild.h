// The archive rebuild from downloaded parcel files: the new archive "_Korea.vma" is
// written beside the open one with each updated parcel's block in place of the old
// one and every later offset shifted, checked by opening it, and only then put in
// place of the open archive by an atomic replace; the module then re-opens it.
// Also the parcel export and the single-file merge the tools use.
#pragma once
#include <cstdint>

#include "include/TesselApi.h"

namespace tessel {

struct Dal;
class DalMgr;

class ArchiveRebuild {
 public:
  // Applies every taken parcel file of the archive's "map\" folder: 1 done (also
  // when nothing was applied), 0 failed or cancelled (the progress callback says why).
  static int32_t ApplyAll(Dal* dal, const volatile int32_t* cancel);
  // Builds "_Korea.vma" in `folder` from the archive and the identifier's parcel file
  // in `folder`'s "map\"; the archive is not replaced. 1 built, 0 otherwise.
  static int32_t ApplyOne(Dal* dal, const ParcelId& id, const uint32_t* offsetSize, const char16_t* folder,
                          const volatile int32_t* cancel);
  // Writes the archive's bytes [offset, offset + size) as a parcel file in `folder`
  // behind the head {stamp, generation of the identifier's record or 0}.
  static int32_t Export(Dal* dal, const ParcelId& id, uint32_t offset, uint32_t size, uint32_t stamp,
                        const char16_t* folder);

  // A manager taken out of service while readers still hold blocks of its cache: it
  // is kept until the last of them is released, then deleted.
  static void Retire(DalMgr* mgr);
  // Releases a block of a retired manager; false when none holds it.
  static bool ReleaseRetired(const uint8_t* block);
};

// Provided by the module object (DalModule.cpp): whether this thread is inside a
// module call already, and the use-heap byte of the last open.
bool ModuleGuardHeld();
uint8_t ModuleUseHeap();

}  // namespace tessel
