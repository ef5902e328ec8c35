// MemoSync: brings the device's memo store and the server's copy of the user's memos
// into step, and uploads one memo on its own.
//
// "MME04" reports every slot of "Memo.bin" (id, revision, state); the server answers
// with the ids to upload, to download and to remove. Uploads ("MME11") run first and
// stop at the first failure, which also skips the downloads ("MME13"); the listed
// slots are removed and the index is reloaded in any case. Every change of the file
// is whole or not at all: a download is stored only when it arrived whole, through
// the store's checked append or its work-file rewrite, and the removal replaces the
// file in one atomic step. The store's lock guards the local work and the reading of
// a reply, never an exchange with the server.
#pragma once
#include <cstdint>
#include <vector>

namespace zef {

class CMemoStore;

class MemoSync {
 public:
  explicit MemoSync(CMemoStore* store) : store_(store) {}

  // The whole synchronisation: 1 when every step succeeded (and then *doneFlag = 1),
  // -2000 without a remote-access object or a usable store file, -17 for a malformed
  // or refused "MME04" reply, else the result of the failing step (0 for a removal
  // that could not complete).
  int32_t Run(uint32_t session, uint8_t* doneFlag);
  // Sends one memo: the exchange's result, -17 for a reply that is too short or not
  // accepted, 0 when the store holds no such memo or it cannot be read.
  int32_t Upload(uint32_t session, uint32_t memoId);

 private:
  struct UploadEntry {
    uint32_t memoId;
    uint8_t group;  // 1 or 2; both are sent alike
  };

  int32_t Report(uint32_t session);
  int32_t Download(uint32_t session, uint32_t memoId);

  CMemoStore* store_;
  std::vector<UploadEntry> uploads_;
  std::vector<uint32_t> downloads_;
  std::vector<uint32_t> removals_;
};

}  // namespace zef
