// The memo store file through the ZEF table: slot layout by bytes, delete, rewrite,
// read, views, sorting, cursors, the format-1 conversion and damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/MapMath.h"
#include "tests/support/DeviceTree.h"
#include "tests/zef/ZefTestSupport.h"

namespace {

constexpr char kMemoFile[] = "UserData/Memo/Memo.bin";
constexpr const char16_t* kMemoPath = u"\\UserData\\Memo\\Memo.bin";
// Length of a slot before its pictures. The tests find positions by adding up: 12 header bytes,
// then kSlot plus the picture sizes for each earlier slot.
constexpr size_t kSlot = sizeof(MemoSlotHead);

// Gives the expected distance field for a position that lies dx, dy from the view's centre. The
// measuring starts at (0, 0), so the offset alone counts, and the integer division by 1000 drops
// the remainder, as the stored field must.
uint32_t MapDistanceOf(int32_t dx, int32_t dy) {
  MapPoint a{0, 0}, b{dx, dy};
  return static_cast<uint32_t>(MapDistance(&a, &b) / 1000);
}

// Holds one store at a time on a file inside a test folder of its own. Tests call the store
// through the function table and then compare either the raw file bytes or what the table reads
// back.
class MemoStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lib_.ok());
    std::filesystem::create_directories(env_.Native("UserData/Memo"));
  }
  void TearDown() override { Close(); }

  // The old store is closed before the new one is opened, so a second call within a test is a
  // reopen: the index is then built from the file and not carried over from memory. On failure
  // store_ is null, which Close accepts.
  ZefMemoStore* Open(const char16_t* path = kMemoPath) {
    Close();
    store_ = z()->OpenMemoStore(m(), path);
    return store_;
  }
  // Clearing store_ makes a repeated call harmless; TearDown calls this again after tests that
  // closed the store themselves.
  void Close() {
    if (store_ != nullptr) z()->CloseMemoStore(m(), store_);
    store_ = nullptr;
  }
  ZefModule* m() { return lib_.module(); }
  const ZefOps* z() { return lib_.ops(); }
  std::string File() { return env_.ReadFile(kMemoFile); }

  int Add(TestMemo& memo) { return z()->AddMemo(m(), store_, &memo.buffer); }
  // Memo ids of a view in view order, walked with the view's cursor.
  std::vector<uint32_t> ViewIds(int type, int32_t x1 = 0, int32_t y1 = 0, int32_t x2 = 0, int32_t y2 = 0) {
    std::vector<uint32_t> ids;
    // With the corner defaults of 0 the rectangle view takes in every live memo. Building also
    // puts the cursor at the start, so an earlier walk has no effect on this one.
    int n = z()->BuildMemoView(m(), store_, x1, y1, x2, y2, type);
    // MemoViewFirst returns 0 for an empty view, so the body is skipped and the list stays empty.
    for (int ok = z()->MemoViewFirst(m(), store_, type); ok; ok = z()->MemoViewNext(m(), store_, type)) {
      // A buffer of MemoSummary size serves both view types, whichever form the item is written
      // in.
      uint8_t out[sizeof(MemoSummary)] = {};
      EXPECT_EQ(z()->GetMemoViewItem(m(), store_, out, type), 1);
      uint32_t id;
      std::memcpy(&id, out + 4, 4);  // memo id at 4 in both forms
      ids.push_back(id);
    }
    // The count the build returned has to agree with the number of items the cursor reached; a
    // view with a stale length would show here.
    EXPECT_EQ(static_cast<size_t>(n), ids.size());
    return ids;
  }
  // ReadMemo into a fresh buffer; the pictures are compared with the memo's.
  void ExpectReadBack(const TestMemo& memo) {
    MemoRecordBuffer out;
    // The non-zero fill makes untouched fields visible: a size or image pointer that ReadMemo
    // failed to set would read as 0xCD bytes instead of 0 or null.
    std::memset(&out, 0xCD, sizeof(out));
    ASSERT_EQ(z()->ReadMemo(m(), store_, memo.buffer.record.memoId, &out), 1);
    EXPECT_EQ(out.record.pictureCount, memo.buffer.record.pictureCount);
    EXPECT_EQ(std::u16string(out.record.title), std::u16string(memo.buffer.record.title));
    // Runs over the five picture places and not just pictureCount, so the unused places are
    // checked for size 0 as well.
    for (int i = 0; i < 5; ++i) {
      ASSERT_EQ(out.record.imageSize[i], memo.images[i].size()) << i;
      ASSERT_EQ(out.record.thumbSize[i], memo.thumbs[i].size()) << i;
      if (!memo.images[i].empty()) {
        EXPECT_EQ(Bytes(out.images[i], memo.images[i].size()), Bytes(memo.images[i].data(), memo.images[i].size()));
      } else {
        // An absent image has to come back as a null pointer, replacing the 0xCD fill.
        EXPECT_EQ(out.images[i], nullptr);
      }
      if (!memo.thumbs[i].empty()) {
        EXPECT_EQ(Bytes(out.thumbs[i], memo.thumbs[i].size()), Bytes(memo.thumbs[i].data(), memo.thumbs[i].size()));
      }
    }
    // The picture buffers that ReadMemo handed out belong to the caller and are released here.
    FreeReadPictures(&out);
  }

  // The declaration order matters: lib_ is constructed from env_, so env_ must come first, and it
  // is then destroyed after lib_.
  DeviceTree env_;
  ZefLibrary lib_{env_};
  ZefMemoStore* store_ = nullptr;
};

TEST_F(MemoStoreTest, AppendWritesHeadThenImageAndThumbnailPairs) {
  ASSERT_NE(Open(), nullptr);
  // Picture sizes grow by one per picture: the images are 10 and 11 bytes, the thumbnails 20 and
  // 21.
  TestMemo memo(41, 45000000, 13000000, u"first", 2, 10, 20);
  ASSERT_EQ(Add(memo), 1);
  EXPECT_EQ(memo.buffer.record.changed, 1);  // flagged changed before it is written
  std::string f = File();
  // 12 header bytes, one slot head and 10 + 20 + 11 + 21 = 62 picture bytes, with no padding
  // between or after them.
  ASSERT_EQ(f.size(), 12 + kSlot + 10 + 20 + 11 + 21);
  // The first header word is the format, here 2; the word at 8 counts the slots.
  EXPECT_EQ(Word(f, 0), 2u);
  EXPECT_EQ(Word(f, 8), 1u);
  // This comparison relies on the changed flag having been set in the caller's own record too;
  // otherwise the file and the buffer would differ in that byte.
  EXPECT_EQ(f.substr(12, 948), Bytes(&memo.buffer.record, 948));
  // The state byte follows the 948-byte record, with 1 for a live slot, and three tail bytes
  // follow the state.
  EXPECT_EQ(f.substr(12 + 948, 4), std::string("\x01\x11\x22\x33", 4));
  // Walks the pictures in file order, image then thumbnail for each picture. A layout with the
  // images first and the thumbnails after them would have the same length and fail only here.
  size_t at = 12 + kSlot;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(f.substr(at, memo.images[i].size()), Bytes(memo.images[i].data(), memo.images[i].size())) << i;
    at += memo.images[i].size();
    EXPECT_EQ(f.substr(at, memo.thumbs[i].size()), Bytes(memo.thumbs[i].data(), memo.thumbs[i].size())) << i;
    at += memo.thumbs[i].size();
  }
  ExpectReadBack(memo);

  // The preview carries thumbnail 0 as its blob and keeps the counters it had.
  MemoPreview preview{};
  // A value set beforehand shows that the summary read fills in its own fields and does not clear
  // the whole structure.
  preview.counter1 = 9;
  ASSERT_EQ(z()->ReadMemoSummary(m(), store_, 41, &preview), 1);
  EXPECT_EQ(preview.userNumber, 0u);
  EXPECT_EQ(preview.x, 45000000);
  EXPECT_EQ(std::u16string(preview.title), u"first");
  EXPECT_EQ(preview.counter1, 9);
  ASSERT_EQ(preview.blobSize, 20u);
  EXPECT_EQ(Bytes(preview.blob, 20), Bytes(memo.thumbs[0].data(), 20));
  // The blob was allocated for the caller, who frees it with delete[].
  delete[] preview.blob;
  EXPECT_EQ(z()->ReadMemoSummary(m(), store_, 999, &preview), 0);
  MemoRecordBuffer out{};
  // Id 0 is no memo id, and reading it reports 0 just like an id that is not held.
  EXPECT_EQ(z()->ReadMemo(m(), store_, 0, &out), 0);
}

TEST_F(MemoStoreTest, DeleteChangesOnlyTheStateByteAndTheSlotStillCounts) {
  ASSERT_NE(Open(), nullptr);
  // The first memo has a picture and the second has none, so the second slot starts at a place
  // that depends on the deleted slot's picture sizes.
  TestMemo a(1, 100, 100, u"a", 1), b(2, 200, 200, u"b", 0);
  ASSERT_EQ(Add(a), 1);
  ASSERT_EQ(Add(b), 1);
  std::string before = File();
  ASSERT_EQ(ViewIds(2), (std::vector<uint32_t>{1, 2}));
  // Deleting marks the slot and leaves its bytes where they are, so the offsets of later slots
  // stay valid without a rewrite.
  EXPECT_EQ(z()->DeleteMemo(m(), store_, 1), 1);
  EXPECT_EQ(z()->DeleteMemo(m(), store_, 0), 0);
  EXPECT_EQ(z()->DeleteMemo(m(), store_, 77), 1);  // unknown: nothing to do
  std::string after = File();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    // Byte 960 is the state of the first slot: 12 header bytes plus the 948-byte record. It goes
    // from 1 to 2.
    if (i == 12 + 948) {
      EXPECT_EQ(after[i], 2);
    } else if (after[i] != before[i]) {
      ADD_FAILURE() << "byte " << i << " changed";
      // One report is enough; without the break a shifted file would report nearly every byte.
      break;
    }
  }
  EXPECT_EQ(ViewIds(2), (std::vector<uint32_t>{2}));
  MemoRecordBuffer out{};
  EXPECT_EQ(z()->ReadMemo(m(), store_, 1, &out), 0);

  // Reopened: the deleted slot is skipped but still counted.
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(ViewIds(2), (std::vector<uint32_t>{2}));
  TestMemo c(3, 300, 300, u"c");
  ASSERT_EQ(Add(c), 1);
  // Two live memos and one deleted slot give 3. The count is one of slots in the file, not of live
  // memos.
  EXPECT_EQ(Word(File(), 8), 3u);
  // b lies behind the deleted slot and c was appended after it, so both reads depend on the load
  // having stepped over the deleted slot by its full length, picture included.
  ExpectReadBack(b);
  ExpectReadBack(c);
}

TEST_F(MemoStoreTest, DeleteDropsThePositionFromBothViews) {
  ASSERT_NE(Open(), nullptr);
  TestMemo a(1, 100, 100, u"a"), b(2, 200, 200, u"b"), c(3, 300, 300, u"c");
  ASSERT_EQ(Add(a), 1);
  ASSERT_EQ(Add(b), 1);
  ASSERT_EQ(Add(c), 1);
  // Both views are built before the delete and are not built again, so the delete itself has to
  // take the memo out of them.
  ASSERT_EQ(z()->BuildMemoView(m(), store_, 0, 0, 0, 0, 2), 3);
  ASSERT_EQ(z()->BuildMemoView(m(), store_, 0, 0, 0, 0, 1), 3);
  ASSERT_EQ(z()->DeleteMemo(m(), store_, 2), 1);
  for (int type : {1, 2}) {
    std::vector<uint32_t> ids;
    // The walk is written out here because ViewIds would rebuild the view and hide a position left
    // over from before the delete.
    for (int ok = z()->MemoViewFirst(m(), store_, type); ok; ok = z()->MemoViewNext(m(), store_, type)) {
      MemoSummary s{};
      ASSERT_EQ(z()->GetMemoViewItem(m(), store_, &s, type), 1);
      ids.push_back(s.memoId);
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 3})) << "view " << type;
  }
}

TEST_F(MemoStoreTest, RewriteGrowingPicturesMovesLaterSlotsAndKeepsEveryPicture) {
  ASSERT_NE(Open(), nullptr);
  // Image and thumbnail sizes differ from memo to memo, so a read from a wrong offset cannot match
  // by chance of equal lengths.
  TestMemo a(1, 100, 100, u"a", 2, 30, 40), b(2, 200, 200, u"b", 1, 5, 6), c(3, 300, 300, u"c", 3, 7, 8);
  ASSERT_EQ(Add(a), 1);
  ASSERT_EQ(Add(b), 1);
  ASSERT_EQ(Add(c), 1);
  std::string before = File();
  // The second slot starts after the first head and its 30 + 40 + 31 + 41 = 142 picture bytes.
  size_t slotB = 12 + kSlot + 30 + 40 + 31 + 41;

  // The images go from 30 and 31 bytes to 80 and 81, while the thumbnails stay at 40 and 41.
  a.SetPictures(2, 80, 40);  // two images of 50 bytes more each: 100 bytes in all
  TestMemo::SetText(a.buffer.record.title, 51, u"a, rewritten");
  ASSERT_EQ(z()->UpdateMemo(m(), store_, &a.buffer), 1);
  std::string after = File();
  ASSERT_EQ(after.size(), before.size() + 100);
  EXPECT_EQ(after.substr(slotB + 100), before.substr(slotB));  // later slots moved as they were
  // A rewrite replaces a slot in place, so the slot count does not change, and neither do the
  // other two header words.
  EXPECT_EQ(after.substr(0, 12), before.substr(0, 12));
  // The rewrite goes through a work file next to the store, and that file must be gone once the
  // update has returned.
  EXPECT_FALSE(FileExists(env_, "UserData/Memo/tmpMemo.bin"));
  // These reads use the index in memory, before the reopen: the entries of b and c must already
  // point 100 bytes further on.
  ExpectReadBack(a);
  ExpectReadBack(b);
  ExpectReadBack(c);
  MemoPreview preview{};
  // The summary read finds thumbnail 0 by its own path, so its offset in the last slot is checked
  // separately from ReadMemo.
  ASSERT_EQ(z()->ReadMemoSummary(m(), store_, 3, &preview), 1);
  EXPECT_EQ(Bytes(preview.blob, preview.blobSize), Bytes(c.thumbs[0].data(), c.thumbs[0].size()));
  delete[] preview.blob;

  // The index after the rewrite matches a fresh load of the file.
  ASSERT_NE(Open(), nullptr);
  ExpectReadBack(a);
  ExpectReadBack(b);
  ExpectReadBack(c);

  // Shrinking moves them back.
  a.SetPictures(0, 0, 0);
  ASSERT_EQ(z()->UpdateMemo(m(), store_, &a.buffer), 1);
  // The size is measured against the first file: all 142 picture bytes of the first slot are gone,
  // and so are the 100 bytes that the growth had added.
  EXPECT_EQ(File().size(), before.size() - 30 - 40 - 31 - 41);
  ExpectReadBack(a);
  ExpectReadBack(c);
}

TEST_F(MemoStoreTest, UpdateOfUnknownIdChangesNothing) {
  ASSERT_NE(Open(), nullptr);
  TestMemo a(1, 100, 100, u"a", 1);
  ASSERT_EQ(Add(a), 1);
  std::string before = File();
  // Id 2 was never added. An update does not fall back to appending, so the file must stay as it
  // was.
  TestMemo unknown(2, 1, 1, u"x");
  EXPECT_EQ(z()->UpdateMemo(m(), store_, &unknown.buffer), 0);
  EXPECT_EQ(z()->UpdateMemo(m(), store_, nullptr), 0);
  EXPECT_EQ(z()->AddMemo(m(), store_, nullptr), 0);
  EXPECT_EQ(File(), before);
}

// A record whose count, sizes and pointers disagree would write a slot that cannot be walked
// later, so both add and update must refuse it before touching the file.
TEST_F(MemoStoreTest, CallerRecordsThatBreakThePictureRulesAreRefused) {
  ASSERT_NE(Open(), nullptr);
  TestMemo live(1, 100, 100, u"live", 1);
  ASSERT_EQ(Add(live), 1);
  std::string before = File();
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing; each changes
    // one thing in an otherwise valid two-picture memo.
    void (*spoil)(TestMemo&);
  };
  const Case cases[] = {
      {"six pictures", [](TestMemo& t) { t.buffer.record.pictureCount = 6; }},
      {"count 255", [](TestMemo& t) { t.buffer.record.pictureCount = 255; }},
      {"null image with a size", [](TestMemo& t) { t.buffer.images[1] = nullptr; }},
      {"null thumbnail with a size", [](TestMemo& t) { t.buffer.thumbs[0] = nullptr; }},
      {"size past the count", [](TestMemo& t) { t.buffer.record.thumbSize[3] = 4; }},
  };
  for (const Case& c : cases) {
    // Two pictures give the cases something to break: picture 1 exists, so its null image
    // contradicts its size, while place 3 lies past the count and must have size 0.
    TestMemo add(9, 1, 1, u"new", 2);
    c.spoil(add);
    EXPECT_EQ(Add(add), 0) << c.name;
    // The update uses id 1, which is held, so a result of 0 comes from the broken record and not
    // from an unknown id.
    TestMemo update(1, 1, 1, u"changed", 2);
    c.spoil(update);
    EXPECT_EQ(z()->UpdateMemo(m(), store_, &update.buffer), 0) << c.name;
    EXPECT_EQ(File(), before) << c.name;
  }

  // Unterminated texts are stored cut to their fields.
  TestMemo loud(5, 1, 1, u"x", 0);
  // Fills the arrays to the last element and leaves no room for a terminating zero.
  for (char16_t& ch : loud.buffer.record.title) ch = u'T';
  for (char16_t& ch : loud.buffer.record.writer) ch = u'W';
  ASSERT_EQ(Add(loud), 1);
  MemoSummary s{};
  ASSERT_EQ(z()->BuildMemoView(m(), store_, 0, 0, 0, 0, 1), 2);
  // With zero corners the distance view is centred on (0, 0). The memo at (1, 1) therefore comes
  // before the one at (100, 100), and position 0 is the new one.
  ASSERT_EQ(z()->MemoViewGo(m(), store_, 0, 1), 1);  // nearest to (0, 0)
  ASSERT_EQ(z()->GetMemoViewItem(m(), store_, &s, 1), 1);
  ASSERT_EQ(s.memoId, 5u);
  // The last element of each field is given up for the terminator: 51 title characters become 50,
  // and 21 of the writer become 20.
  EXPECT_EQ(std::u16string(s.title), std::u16string(50, u'T'));
  EXPECT_EQ(std::u16string(s.writer), std::u16string(20, u'W'));
}

TEST_F(MemoStoreTest, ViewsByRectangleAndByDistance) {
  ASSERT_NE(Open(), nullptr);
  // File order a, b, c; around the centre (1000000, 1000000) b and a lie at the same
  // distance, c nearer: distances 2, 2, 1 in file order (by rank).
  TestMemo a(1, 1000000, 1000900, u"b-title"), b(2, 1000000, 999100, u"a-title"), c(3, 1000300, 1000000, u"a");
  ASSERT_EQ(Add(a), 1);
  ASSERT_EQ(Add(b), 1);
  ASSERT_EQ(Add(c), 1);
  // A rectangle view keeps file order, unlike the distance view further down.
  EXPECT_EQ(ViewIds(2), (std::vector<uint32_t>{1, 2, 3}));  // x2 = y2 = 0: every memo
  // Inclusive bounds; y1 is the northern edge.
  EXPECT_EQ(ViewIds(2, 1000000, 1000900, 1000300, 1000000), (std::vector<uint32_t>{1, 3}));
  // With the edges moved in by one unit nothing is left: x 1000000 is below 1000001, which drops a
  // and b, and x 1000300 is above 1000299, which drops c.
  EXPECT_EQ(ViewIds(2, 1000001, 1000899, 1000299, 999000), (std::vector<uint32_t>{}));

  // The distance view sorts 2, 2, 1 into 1, the second 2, the first 2.
  EXPECT_EQ(ViewIds(1, 999000, 999000, 1001000, 1001000), (std::vector<uint32_t>{3, 2, 1}));
  MemoSummary s{};
  ASSERT_EQ(z()->MemoViewFirst(m(), store_, 1), 1);
  ASSERT_EQ(z()->GetMemoViewItem(m(), store_, &s, 1), 1);
  EXPECT_EQ(s.memoId, 3u);
  // The centre is the middle of the corners, (999000 + 1001000) / 2 = 1000000 on both axes, so c
  // lies 300 units east of it.
  EXPECT_EQ(s.distance, MapDistanceOf(1000300 - 1000000, 0));
  EXPECT_EQ(s.pictureKind, 1);
  EXPECT_EQ(s.userNumber, 0u);
  EXPECT_EQ(s.moreRow, 0);

  // Sorted again: by title (a prefix first), then by distance once more.
  EXPECT_EQ(z()->SortMemoList(m(), store_, 1, 2), 1);
  std::vector<std::u16string> titles;
  for (int ok = z()->MemoViewFirst(m(), store_, 1); ok; ok = z()->MemoViewNext(m(), store_, 1)) {
    ASSERT_EQ(z()->GetMemoViewItem(m(), store_, &s, 1), 1);
    titles.push_back(s.title);
  }
  EXPECT_EQ(titles, (std::vector<std::u16string>{u"a", u"a-title", u"b-title"}));
  // The third argument picks the list and the fourth the key, where 2 is the title and 1 the
  // distance.
  EXPECT_EQ(z()->SortMemoList(m(), store_, 1, 1), 1);
  ASSERT_EQ(z()->GetMemoViewItem(m(), store_, &s, 1), 1);  // cursor back at 0
  EXPECT_EQ(s.memoId, 3u);
  // List numbers here are not view types: 2 means the server list, while in BuildMemoView it means
  // the rectangle view. Sorting an empty list still succeeds.
  EXPECT_EQ(z()->SortMemoList(m(), store_, 2, 1), 1);  // the empty server list
  EXPECT_EQ(z()->SortMemoList(m(), store_, 3, 1), 0);
  EXPECT_EQ(z()->BuildMemoView(m(), store_, 0, 0, 0, 0, 3), 0);

  // The rectangle view's short form leaves bytes 0-3 of the output alone.
  uint8_t item[sizeof(MemoAreaItem)];
  // The fill shows which bytes the item call writes; userNumber must keep the pattern.
  std::memset(item, 0xEE, sizeof(item));
  ASSERT_EQ(z()->BuildMemoView(m(), store_, 0, 0, 0, 0, 2), 3);
  ASSERT_EQ(z()->MemoViewLast(m(), store_, 2), 1);
  ASSERT_EQ(z()->GetMemoViewItem(m(), store_, item, 2), 1);
  MemoAreaItem got;
  // Copying out of the byte buffer avoids reading it through a pointer of another type.
  std::memcpy(&got, item, sizeof(got));
  EXPECT_EQ(got.userNumber, 0xEEEEEEEEu);
  EXPECT_EQ(got.memoId, 3u);
  EXPECT_EQ(got.x, 1000300);
  EXPECT_EQ(got.y, 1000000);
  EXPECT_EQ(got.icon, 5);
  EXPECT_EQ(got.pictureKind, 1);
}

TEST_F(MemoStoreTest, CursorRulesOnAFullView) {
  ASSERT_NE(Open(), nullptr);
  TestMemo a(1, 1, 1, u"a"), b(2, 2, 2, u"b"), c(3, 3, 3, u"c");
  ASSERT_EQ(Add(a), 1);
  ASSERT_EQ(Add(b), 1);
  ASSERT_EQ(Add(c), 1);
  ASSERT_EQ(z()->BuildMemoView(m(), store_, 0, 0, 0, 0, 2), 3);
  // Reads the id under the cursor without moving it, so the checks below can tell a refused move
  // from one that went through.
  auto at = [&]() {
    uint8_t out[sizeof(MemoSummary)] = {};
    EXPECT_EQ(z()->GetMemoViewItem(m(), store_, out, 2), 1);
    uint32_t id;
    std::memcpy(&id, out + 4, 4);
    return id;
  };
  EXPECT_EQ(at(), 1u);  // a rebuilt view starts at 0
  // A refused step back leaves the cursor on the first item; the two steps forward that follow
  // would otherwise not end on the third.
  EXPECT_EQ(z()->MemoViewPrev(m(), store_, 2), 0);
  EXPECT_EQ(z()->MemoViewNext(m(), store_, 2), 1);
  EXPECT_EQ(z()->MemoViewNext(m(), store_, 2), 1);
  EXPECT_EQ(z()->MemoViewNext(m(), store_, 2), 0);
  EXPECT_EQ(at(), 3u);
  EXPECT_EQ(z()->MemoViewGo(m(), store_, 3, 2), 0);  // one past the last
  // Both out-of-range positions are refused, and the cursor stays on the last item instead of
  // being clamped or reset.
  EXPECT_EQ(z()->MemoViewGo(m(), store_, -1, 2), 0);
  EXPECT_EQ(at(), 3u);
  EXPECT_EQ(z()->MemoViewGo(m(), store_, 1, 2), 1);
  EXPECT_EQ(at(), 2u);
  EXPECT_EQ(z()->MemoViewPrev(m(), store_, 2), 1);
  EXPECT_EQ(at(), 1u);
  EXPECT_EQ(z()->MemoViewLast(m(), store_, 2), 1);
  EXPECT_EQ(at(), 3u);
  EXPECT_EQ(z()->MemoViewFirst(m(), store_, 2), 1);
  EXPECT_EQ(at(), 1u);
  EXPECT_EQ(z()->MemoViewFirst(m(), store_, 5), 0);  // unknown view type
  EXPECT_EQ(z()->GetMemoViewItem(m(), store_, nullptr, 2), 0);
}

TEST_F(MemoStoreTest, FormatOneFileIsConvertedWithItsPicture) {
  std::string tool = std::string(TOVIRA_TESTBIN_DIR) + "/memo1_writer";
  // The tool writes a format-1 file. In the memo arguments the first field is the id and the
  // fourth and fifth are the image and thumbnail sizes: 30 and 40 for memo 7, 0 and 16 for memo 8.
  ASSERT_EQ(RunProgram(tool + " '\\UserData\\Memo\\Memo.bin' --time 777 --third 2 7:1000:2000:30:40:old-title "
                              "8:1:2:0:16:no-picture"),
            0);
  // Makes sure the test starts from the old format, since a format-2 file would pass most of the
  // later checks without a conversion.
  ASSERT_EQ(Word(File(), 0), 1u);
  ASSERT_NE(Open(), nullptr);
  std::string f = File();
  EXPECT_EQ(Word(f, 0), 2u);
  // The header's second word is carried over from the old file, while the format word changes from
  // 1 to 2.
  EXPECT_EQ(Word(f, 4), 777u);
  EXPECT_EQ(Word(f, 8), 2u);
  ASSERT_EQ(f.size(), 12 + kSlot + 30 + 40 + kSlot);  // the thumbnail without image is not carried over
  MemoSlotHead head;
  std::memcpy(&head, f.data() + 12, sizeof(head));
  EXPECT_EQ(head.record.memoId, 7u);
  EXPECT_EQ(head.record.pictureCount, 1);
  EXPECT_EQ(head.record.imageSize[0], 30u);
  EXPECT_EQ(head.record.thumbSize[0], 40u);
  EXPECT_EQ(head.record.revision, 8u);
  EXPECT_EQ(std::u16string(head.record.title), u"old-title");
  EXPECT_EQ(std::u16string(head.record.phone), u"010-1234-567890");  // cut to 15 characters
  EXPECT_EQ(head.record.icon, 4);
  EXPECT_EQ(head.state, 1);
  // The three bytes after the state arrive with the values that the old file gave them.
  EXPECT_EQ(Bytes(head.tail, 3), std::string("\xA1\xB2\xC3", 3));
  std::string image = f.substr(12 + kSlot, 30);
  // Byte k of the image is the memo id plus k, cut to 8 bits, so 7, 8, 9 and so on. A picture
  // copied from a shifted position would break the sequence at once.
  for (size_t k = 0; k < image.size(); ++k) EXPECT_EQ(static_cast<uint8_t>(image[k]), (7 + k) & 0xFF);
  MemoSlotHead second;
  // The second head begins after the 30 + 40 = 70 picture bytes of the first slot.
  std::memcpy(&second, f.data() + 12 + kSlot + 70, sizeof(second));
  EXPECT_EQ(second.record.memoId, 8u);
  EXPECT_EQ(second.record.pictureCount, 0);
  EXPECT_EQ(second.record.thumbSize[0], 0u);
  EXPECT_EQ(ViewIds(2), (std::vector<uint32_t>{7, 8}));
  EXPECT_FALSE(FileExists(env_, "UserData/Memo/tmpMemo.bin"));
}

TEST_F(MemoStoreTest, FormatOneRecordsPastTheEndAreKeptAside) {
  std::string tool = std::string(TOVIRA_TESTBIN_DIR) + "/memo1_writer";
  // Memo 2 announces 9 + 9 picture bytes, but the file is cut by 5, so its record reaches past the
  // end. Memo 1, with 4 + 4, is whole.
  ASSERT_EQ(RunProgram(tool + " '\\UserData\\Memo\\Memo.bin' --cut 5 1:1:1:4:4:one 2:2:2:9:9:two"), 0);
  std::string original = File();
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(ViewIds(2), (std::vector<uint32_t>{1}));
  EXPECT_EQ(Word(File(), 0), 2u);
  // An old record takes 548 bytes and the first has 8 picture bytes, so the incomplete one starts
  // at 568. From there on the bytes are kept aside unconverted.
  EXPECT_EQ(env_.ReadFile("UserData/Memo/Memo.bin.bad"), original.substr(12 + 548 + 8));
}

TEST_F(MemoStoreTest, ConcurrentCallersEachGetWholeSlots) {
  ASSERT_NE(Open(), nullptr);
  constexpr int kThreads = 4, kEach = 8;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kEach; ++i) {
        // Each thread has its own range of ids, 100 to 107 for the first and 400 to 407 for the
        // last, so a read by id can only be answered by the memo this thread wrote.
        TestMemo memo(static_cast<uint32_t>(100 * (t + 1) + i), t, i, u"c", 1 + i % 5, 40 + t, 30);
        EXPECT_EQ(z()->AddMemo(m(), store_, &memo.buffer), 1);
        // The threads share the two views, so the exact count depends on timing. At least 1 is
        // certain because this thread's own memo is already in.
        EXPECT_GE(z()->BuildMemoView(m(), store_, 0, 0, 0, 0, 1 + i % 2), 1);
        MemoRecordBuffer out{};
        EXPECT_EQ(z()->ReadMemo(m(), store_, memo.buffer.record.memoId, &out), 1);
        FreeReadPictures(&out);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  // Reopening drops the index built by the threads, so the checks that follow depend on the 32
  // slots lying whole and in sequence in the file.
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(ViewIds(2).size(), static_cast<size_t>(kThreads * kEach));
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEach; ++i) {
      // The same arguments give the same picture bytes, so the expected memo can be made again
      // instead of being handed over from the thread.
      TestMemo memo(static_cast<uint32_t>(100 * (t + 1) + i), t, i, u"c", 1 + i % 5, 40 + t, 30);
      ExpectReadBack(memo);
    }
  }
}

// Files that are not clean memo stores: every complete slot is kept, nothing is
// lost, and the store stays usable.
TEST_F(MemoStoreTest, DamagedFilesKeepEveryCompleteSlotAndLoseNothing) {
  // Builds a raw slot without the store, so its count and sizes may contradict each other. The
  // sizes alternate image, thumbnail, image and so on.
  auto slot = [](uint32_t id, uint8_t count, std::vector<uint32_t> sizes) {
    MemoSlotHead head{};
    head.record.memoId = id;
    head.record.pictureCount = count;
    for (size_t i = 0; i < sizes.size() && i < 10; ++i) {
      // Even entries go to imageSize and odd ones to thumbSize. In {1, 1, 0, 9} the 9 is entry 3
      // and lands in thumbSize[1], which lies past a count of 1.
      size_t at = (i % 2 == 0 ? offsetof(MemoRecord, imageSize) : offsetof(MemoRecord, thumbSize)) + 4 * (i / 2);
      std::memcpy(reinterpret_cast<uint8_t*>(&head.record) + at, &sizes[i], 4);
    }
    head.state = 1;
    std::string bytes = Bytes(&head, sizeof(head));
    uint64_t total = 0;
    for (uint32_t s : sizes) total += s;
    return bytes + std::string(total, 'p');
  };
  auto header = [](uint32_t format) {
    // Format, time and a slot count of 1. The count matches the single good slot, so the header
    // can be expected back unchanged in the cases that keep it.
    uint32_t words[3] = {format, 5, 1};
    return Bytes(words, 12);
  };
  const std::string good = slot(1, 1, {3, 4});
  struct Case {
    const char* name;
    std::string content;
    std::vector<uint32_t> ids;  // memos found
    std::string kept;           // "Memo.bin" afterwards ("" = a new 12-byte store)
    std::string bad;            // "Memo.bin.bad" afterwards ("" = none)
  };
  // An unknown format or short header moves the entire content aside. A last slot that is merely
  // cut short is dropped without a copy. A slot that breaks the picture rules ends the walk, so it
  // goes aside together with what follows, even a good slot.
  std::vector<Case> cases = {
      {"empty file", "", {}, "", ""},
      {"short header", std::string("\x02\0\0\0\x01", 5), {}, "", std::string("\x02\0\0\0\x01", 5)},
      {"format 0", header(0) + good, {}, "", header(0) + good},
      {"format 3", header(3) + good, {}, "", header(3) + good},
      {"format ffffffff", header(0xFFFFFFFF) + good, {}, "", header(0xFFFFFFFF) + good},
      {"cut slot head", header(2) + good + slot(2, 0, {}).substr(0, 500), {1}, header(2) + good, ""},
      {"pictures past the end",
       header(2) + good + slot(2, 1, {100, 0}).substr(0, kSlot + 50),
       {1},
       header(2) + good,
       ""},
      {"six pictures", header(2) + good + slot(2, 6, {1, 1}) + good, {1}, header(2) + good, slot(2, 6, {1, 1}) + good},
      {"sizes past the count",
       header(2) + good + slot(2, 1, {1, 1, 0, 9}),
       {1},
       header(2) + good,
       slot(2, 1, {1, 1, 0, 9})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Close();
    // Clears the whole folder so that a "Memo.bin.bad" from the previous case cannot be taken for
    // this one's.
    std::filesystem::remove_all(env_.Native("UserData/Memo"));
    env_.WriteFile(kMemoFile, c.content);
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(ViewIds(2), c.ids);
    std::string f = File();
    if (c.kept.empty()) {
      ASSERT_EQ(f.size(), 12u);
      EXPECT_EQ(Word(f, 0), 2u);
    } else {
      EXPECT_EQ(f, c.kept);
    }
    if (c.bad.empty()) {
      EXPECT_FALSE(FileExists(env_, "UserData/Memo/Memo.bin.bad"));
    } else {
      EXPECT_EQ(env_.ReadFile("UserData/Memo/Memo.bin.bad"), c.bad);
    }
    // Appending works and is found again after a reopen.
    TestMemo added(50, 1, 1, u"after", 1);
    ASSERT_EQ(Add(added), 1);
    ASSERT_NE(Open(), nullptr);
    std::vector<uint32_t> ids = c.ids;
    ids.push_back(50);
    EXPECT_EQ(ViewIds(2), ids);
    ExpectReadBack(added);
  }
}

// The header's slot count word only sizes the index: whatever it says (right, short,
// none, past what the file can hold), every post is found and read back whole, and the
// posts added past the room the open made are kept and found again after a reopen.
TEST_F(MemoStoreTest, SlotCountWordOnlySizesTheIndex) {
  ASSERT_NE(Open(), nullptr);
  std::vector<std::unique_ptr<TestMemo>> memos;
  std::vector<uint32_t> ids;
  for (uint32_t id = 1; id <= 40; ++id) {
    // The number of pictures cycles through 0, 1 and 2 and the image size grows with the id, so
    // the slots have many different lengths.
    memos.push_back(std::make_unique<TestMemo>(id, 45000000 + id, 13000000, u"post", id % 3, 7 + id, 5));
    ASSERT_EQ(Add(*memos.back()), 1);
    ids.push_back(id);
  }
  // A deleted slot still counts in the word.
  ASSERT_EQ(z()->DeleteMemo(m(), store_, 40), 1);
  // Memo 40 is taken off the expected lists, but its slot remains: the file holds 40 slots and 39
  // live memos.
  memos.pop_back();
  ids.pop_back();
  Close();
  const std::string start = File();
  ASSERT_EQ(Word(start, 8), 40u);

  // 40 is the true number of slots and 39 the number of live ones; the others lie below, just
  // above and far above what the file holds.
  for (uint32_t word : {40u, 39u, 0u, 1u, 41u, 1000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(word);
    // Each round starts again from the same bytes, so the posts added in the previous round are
    // gone.
    std::string f = start;
    std::memcpy(f.data() + 8, &word, 4);
    env_.WriteFile(kMemoFile, f);
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(ViewIds(2), ids);
    for (const auto& memo : memos) ExpectReadBack(*memo);

    std::vector<std::unique_ptr<TestMemo>> added;
    std::vector<uint32_t> all = ids;
    // Thirty more posts bring the file to 70 slots, more than the open could have counted on, so
    // the index has to grow while it is in use.
    for (uint32_t id = 100; id < 130; ++id) {
      added.push_back(std::make_unique<TestMemo>(id, 45100000 + id, 13000000, u"added", id % 2, 3, 4));
      ASSERT_EQ(Add(*added.back()), 1);
      all.push_back(id);
    }
    EXPECT_EQ(ViewIds(2), all);
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(ViewIds(2), all);
    for (const auto& memo : memos) ExpectReadBack(*memo);
    for (const auto& memo : added) ExpectReadBack(*memo);
  }
}

TEST_F(MemoStoreTest, PathsAndTheLeftoverWorkFile) {
  // A work file left by an interrupted rewrite is removed at open, for "\\" and "/".
  for (const char16_t* path : {kMemoPath, u"UserData/Memo/Memo.bin"}) {
    env_.WriteFile("UserData/Memo/tmpMemo.bin", "leftover");
    ASSERT_NE(Open(path), nullptr);
    EXPECT_FALSE(FileExists(env_, "UserData/Memo/tmpMemo.bin"));
    EXPECT_TRUE(FileExists(env_, kMemoFile));
  }
  // A rewrite with "/" works beside "Memo.bin".
  TestMemo a(1, 1, 1, u"a", 1);
  ASSERT_EQ(Add(a), 1);
  a.SetPictures(2, 3, 3);
  ASSERT_EQ(z()->UpdateMemo(m(), store_, &a.buffer), 1);
  ExpectReadBack(a);

  // 259 characters are the longest path.
  std::u16string longest = u"\\UserData\\Memo\\" + std::u16string(259 - 15, u'm');
  // The folder part has 15 characters, so 244 letters fill the path up to 259.
  ASSERT_EQ(longest.size(), 259u);
  EXPECT_NE(Open(longest.c_str()), nullptr);
  std::u16string tooLong = longest + u"m";
  // One character more is refused outright and not cut, as a cut path would name a different file.
  EXPECT_EQ(Open(tooLong.c_str()), nullptr);
  EXPECT_EQ(Open(nullptr), nullptr);

  // An empty path gives a store without a file: it answers, and writes nothing.
  ASSERT_NE(Open(u""), nullptr);
  TestMemo b(2, 1, 1, u"b");
  EXPECT_EQ(Add(b), 0);
  EXPECT_EQ(ViewIds(2), (std::vector<uint32_t>{}));
}

}  // namespace
