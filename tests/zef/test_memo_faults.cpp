// The memo store under failing file steps: append, rewrite and the format-1
// conversion with the k-th file step failing, and with the process ending after
// step k. Reopened, the store always holds the old or the new state.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/DeviceTree.h"
#include "tests/zef/ZefTestSupport.h"

namespace {

constexpr char kFolder[] = "UserData/Memo";
constexpr char kMemoFile[] = "UserData/Memo/Memo.bin";
constexpr char kTempFile[] = "UserData/Memo/tmpMemo.bin";

class MemoFaultTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(lib_.ok()); }
  void TearDown() override { FaultPlan::Remove(); }

  ZefModule* m() { return lib_.module(); }
  const ZefOps* z() { return lib_.ops(); }
  ZefMemoStore* Open() { return z()->OpenMemoStore(m(), path_); }
  void Close(ZefMemoStore*& store) {
    if (store != nullptr) z()->CloseMemoStore(m(), store);
    store = nullptr;
  }
  void WriteOld() {
    std::filesystem::remove_all(env_.Native(kFolder));
    env_.WriteFile(kMemoFile, old_);
  }

  // The memos in file order, each read back in full.
  std::vector<std::string> Contents(ZefMemoStore* store) {
    std::vector<std::string> out;
    int n = z()->BuildMemoView(m(), store, 0, 0, 0, 0, 2);
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(z()->MemoViewGo(m(), store, i, 2), 1);
      MemoAreaItem item{};
      EXPECT_EQ(z()->GetMemoViewItem(m(), store, &item, 2), 1);
      MemoRecordBuffer b{};
      EXPECT_EQ(z()->ReadMemo(m(), store, item.memoId, &b), 1);
      std::string text = Bytes(&b.record, sizeof(b.record));
      for (int p = 0; p < 5; ++p) {
        text += Bytes(b.images[p], b.record.imageSize[p]) + "|" + Bytes(b.thumbs[p], b.record.thumbSize[p]) + "|";
      }
      FreeReadPictures(&b);
      out.push_back(text);
    }
    return out;
  }
  std::vector<std::string> ContentsAfterReopen() {
    ZefMemoStore* store = Open();
    EXPECT_NE(store, nullptr);
    std::vector<std::string> c = store != nullptr ? Contents(store) : std::vector<std::string>{};
    Close(store);
    return c;
  }

  // Runs `act` once without faults to learn the new state and the number of file
  // steps, then fails each step k in turn and ends a child process after each step k.
  // `openFirst`: the store is opened before the faults start (append, rewrite); the
  // conversion's act opens it itself.
  void CheckEveryStep(bool openFirst, const std::function<void(ZefMemoStore*&)>& act) {
    WriteOld();
    oldContents_ = ContentsAfterReopen();
    WriteOld();
    FaultPlan counter;
    ZefMemoStore* store = openFirst ? Open() : nullptr;
    counter.Install();
    act(store);
    FaultPlan::Remove();
    Close(store);
    const int steps = counter.steps;
    const std::string fresh = env_.ReadFile(kMemoFile);
    ASSERT_TRUE(fresh != old_);
    newContents_ = ContentsAfterReopen();
    // A conversion keeps the memos; the other operations change them.
    ASSERT_TRUE(openFirst ? newContents_ != oldContents_ : newContents_ == oldContents_);
    ASSERT_GT(steps, 3) << "the file layer reports too few steps to the fault hook";

    for (int k = 1; k <= steps; ++k) {
      SCOPED_TRACE("failing step " + std::to_string(k) + " of " + std::to_string(steps));
      WriteOld();
      FaultPlan plan;
      plan.failAt = k;
      store = openFirst ? Open() : nullptr;
      plan.Install();
      act(store);
      FaultPlan::Remove();
      std::string now = env_.ReadFile(kMemoFile);
      EXPECT_TRUE(now == old_ || now == fresh) << "file is neither the old nor the new one";
      EXPECT_FALSE(FileExists(env_, kTempFile));
      if (openFirst) {
        // The open store's index agrees with its file.
        EXPECT_TRUE(Contents(store) == (now == fresh ? newContents_ : oldContents_));
      }
      Close(store);
      std::vector<std::string> reopened = ContentsAfterReopen();
      EXPECT_TRUE(reopened == oldContents_ || reopened == newContents_);
    }

    bool sawWorkFile = false;
    for (int k = 1; k <= steps; ++k) {
      SCOPED_TRACE("stopping after step " + std::to_string(k) + " of " + std::to_string(steps));
      WriteOld();
      pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ZefMemoStore* s = openFirst ? Open() : nullptr;
        FaultPlan plan;
        plan.exitAfter = k;
        plan.Install();
        act(s);
        _exit(0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      std::string now = env_.ReadFile(kMemoFile);
      sawWorkFile |= FileExists(env_, kTempFile);
      std::vector<std::string> reopened = ContentsAfterReopen();
      EXPECT_TRUE(reopened == oldContents_ || reopened == newContents_);
      EXPECT_FALSE(FileExists(env_, kTempFile));  // a leftover work file is removed at open
      // An append stopped half-way leaves a tail that the open cuts off, and its slot
      // count word (which no reader relies on) may already be the new one.
      if (!appendOnly_) {
        EXPECT_TRUE(now == old_ || now == fresh) << "file is neither the old nor the new one";
      } else {
        EXPECT_TRUE(now.size() >= old_.size() && now.size() <= fresh.size());
        EXPECT_EQ(now.substr(12, old_.size() - 12), old_.substr(12));
      }
    }
    if (expectWorkFile_) {
      EXPECT_TRUE(sawWorkFile) << "no work file beside Memo.bin";
    }
  }

  // Builds a store file with the given memos through the table; returns its bytes.
  std::string StoreWith(std::vector<TestMemo*> memos) {
    std::filesystem::remove_all(env_.Native(kFolder));
    std::filesystem::create_directories(env_.Native(kFolder));
    ZefMemoStore* store = Open();
    EXPECT_NE(store, nullptr);
    for (TestMemo* memo : memos) EXPECT_EQ(z()->AddMemo(m(), store, &memo->buffer), 1);
    Close(store);
    return env_.ReadFile(kMemoFile);
  }

  DeviceTree env_;
  ZefLibrary lib_{env_};
  const char16_t* path_ = u"\\UserData\\Memo\\Memo.bin";
  std::string old_;
  std::vector<std::string> oldContents_, newContents_;
  bool expectWorkFile_ = false;
  bool appendOnly_ = false;
};

TEST_F(MemoFaultTest, AppendIsAllOrNothing) {
  TestMemo a(1, 10, 10, u"a", 2, 300, 200);
  old_ = StoreWith({&a});
  TestMemo b(2, 20, 20, u"b", 3, 150, 100);
  appendOnly_ = true;
  CheckEveryStep(true, [&](ZefMemoStore*& store) { z()->AddMemo(m(), store, &b.buffer); });
}

TEST_F(MemoFaultTest, RewriteWithSlashPathsIsAllOrNothing) {
  path_ = u"UserData/Memo/Memo.bin";
  TestMemo a(1, 10, 10, u"a", 2, 300, 200), b(2, 20, 20, u"b", 1, 50, 60), c(3, 30, 30, u"c", 1, 70, 80);
  old_ = StoreWith({&a, &b, &c});
  TestMemo changed(2, 21, 21, u"b, rewritten", 4, 120, 110);
  expectWorkFile_ = true;
  CheckEveryStep(true, [&](ZefMemoStore*& store) { z()->UpdateMemo(m(), store, &changed.buffer); });
}

TEST_F(MemoFaultTest, ConversionIsAllOrNothing) {
  std::filesystem::create_directories(env_.Native(kFolder));
  std::string tool = std::string(TOVIRA_TESTBIN_DIR) + "/memo1_writer";
  ASSERT_EQ(RunProgram(tool + " '\\UserData\\Memo\\Memo.bin' 5:1:2:120000:3000:first 6:3:4:0:0:second"), 0);
  old_ = env_.ReadFile(kMemoFile);
  expectWorkFile_ = true;
  // The old state of a format-1 file is what its conversion shows: compare files.
  CheckEveryStep(false, [&](ZefMemoStore*& store) { store = Open(); });
}

// A store whose load failed part-way loads again on its next operation; until then
// it writes nothing.
TEST_F(MemoFaultTest, FailedLoadIsRetriedByTheNextOperation) {
  TestMemo a(1, 10, 10, u"a", 1, 30, 20), b(2, 20, 20, u"b", 2, 10, 10);
  old_ = StoreWith({&a, &b});
  for (int k = 1; k <= 6; ++k) {
    SCOPED_TRACE("failing step " + std::to_string(k));
    WriteOld();
    FaultPlan plan;
    plan.failAt = k;
    plan.Install();
    ZefMemoStore* store = Open();
    FaultPlan::Remove();
    ASSERT_NE(store, nullptr);
    TestMemo c(3, 30, 30, u"c", 1, 5, 5);
    ASSERT_EQ(z()->AddMemo(m(), store, &c.buffer), 1);
    EXPECT_EQ(z()->BuildMemoView(m(), store, 0, 0, 0, 0, 2), 3);
    EXPECT_EQ(Contents(store).size(), 3u);
    Close(store);
    EXPECT_EQ(env_.ReadFile(kMemoFile).substr(12, old_.size() - 12), old_.substr(12));
  }
}

}  // namespace
