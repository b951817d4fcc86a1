/*
 * Checks TBitmap's 24-bit row layout and file round trip, and that bad files are refused without
 * touching the picture. Also checks which accesses count as writes, and the pending fill: a
 * callback that makes the pixels at the first pixel access. The fill runs at most once, is dropped
 * by whatever replaces the pixels, is waited for by concurrent readers and is used up even when it
 * throws. Files go under TestFolder().
 */
#include "media/bitmap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

// The stride is width times three rounded up to a multiple of four. Width 4 gives 12 exactly, and
// width 5 gives 15, rounded to 16. So row 2 of a 5-wide bitmap starts 2 * 16 = 32 bytes after
// Bits(), with row 0 first in memory.
TEST(Bitmap, RowsArePaddedToFourBytes) {
  struct {
    int width, stride;
  } cases[] = {{1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}, {720, 2160}};
  for (auto c : cases) EXPECT_EQ(TBitmap::StrideFor(c.width), c.stride) << c.width;
  TBitmap bitmap(5, 3);
  EXPECT_EQ(bitmap.ScanLine(2) - bitmap.Bits(), 32);
}

TEST(Bitmap, SaveAndLoadKeepPixelsAndOrientation) {
  const std::string path = TestFolder() + "/pic.bmp";
  TBitmap bitmap(3, 2);
  // Bytes run blue, green, red per pixel, so byte 8 is the third pixel's red.
  bitmap.ScanLine(0)[0] = 10;   // top-left blue
  bitmap.ScanLine(1)[8] = 200;  // bottom-right red
  ASSERT_TRUE(bitmap.SaveToFile(path));
  // The 54-byte header of a BMP file plus two rows of 9 pixel bytes each padded to 12.
  EXPECT_EQ(ReadFile(path).size(), 54u + 2 * 12);
  TBitmap loaded;
  ASSERT_TRUE(loaded.LoadFromFile(path));
  EXPECT_EQ(loaded.Width(), 3);
  EXPECT_EQ(loaded.Height(), 2);
  EXPECT_EQ(loaded.ScanLine(0)[0], 10);
  EXPECT_EQ(loaded.ScanLine(1)[8], 200);
  // The rest of a loaded row stays zero, so no byte was shifted between rows on the way through
  // the file.
  EXPECT_EQ(loaded.ScanLine(1)[0], 0);
}

TEST(Bitmap, BadFilesAreRefusedAndLeaveThePictureAlone) {
  const std::string dir = TestFolder();
  TBitmap bitmap(2, 2);
  ASSERT_TRUE(bitmap.SaveToFile(dir + "/good.bmp"));
  std::string good = ReadFile(dir + "/good.bmp");
  const std::string truncated = good.substr(0, good.size() - 5);
  std::string hugeWidth = good;
  // Writes 0xFF into three bytes of the header's width field, giving a width the file's data
  // cannot hold.
  hugeWidth[18] = char(0xFF), hugeWidth[19] = char(0xFF), hugeWidth[20] = char(0xFF);
  for (const auto& [name, bytes] :
       {std::pair{"missing", std::string()}, std::pair{"truncated", truncated},
        std::pair{"hugewidth", hugeWidth},
        std::pair{
            "text",
            std::string(
                "not a picture at all........................................................")}}) {
    const std::string path = dir + "/" + name + ".bmp";
    // The empty "missing" case writes no file, so that load fails on the open.
    if (!bytes.empty()) std::ofstream(path, std::ios::binary) << bytes;
    TBitmap target(1, 1);
    EXPECT_FALSE(target.LoadFromFile(path)) << name;
    EXPECT_EQ(target.Width(), 1) << name;
  }
}

// Const access and copy construction leave the count alone. Each writable accessor, SetSize and
// assignment must raise it, each measured against the count the previous case left.
TEST(Bitmap, WriteCountMovesOnlyWithWritableAccess) {
  TBitmap bitmap(8, 4);
  const TBitmap& reader = bitmap;
  const uint64_t start = bitmap.WriteCount();
  (void)reader.ScanLine(1);
  (void)reader.Bits();
  TBitmap copy(bitmap);
  EXPECT_EQ(bitmap.WriteCount(), start);
  struct {
    const char* what;
    void (*write)(TBitmap&);
  } writes[] = {
      {"ScanLine", [](TBitmap& b) { b.ScanLine(2)[0] = 1; }},
      {"Bits", [](TBitmap& b) { b.Bits()[0] = 1; }},
      {"SetSize", [](TBitmap& b) { b.SetSize(9, 4); }},
      {"assignment", [](TBitmap& b) { b = TBitmap(2, 2); }},
  };
  for (const auto& w : writes) {
    const uint64_t before = bitmap.WriteCount();
    w.write(bitmap);
    EXPECT_GT(bitmap.WriteCount(), before) << w.what;
  }
}

namespace {

// A bitmap whose pixels are made by a pending fill: every byte of every row set to `value`
// through the bitmap's own accessors, as a converter would. `runs` counts the fill's runs.
void SetCountingFill(TBitmap& bitmap, uint8_t value, int& runs) {
  // The fill captures the bitmap and the counter by reference, so both must outlive it. It calls
  // the writable ScanLine and Bits on the bitmap it fills, which must neither rerun the fill nor
  // wait on it.
  bitmap.SetPendingFill([&bitmap, value, &runs] {
    ++runs;
    for (int y = 0; y < bitmap.Height(); ++y)
      std::memset(bitmap.ScanLine(y), value, size_t(bitmap.Width()) * 3);
    bitmap.Bits()[0] = value;  // a second access of its own, still without recursion
  });
}

}  // namespace

// Whatever touches the pixels first runs the fill, once, and sees its pixels; the fill's own
// writes are not a change.
TEST(Bitmap, PendingFillRunsOnceAtTheFirstPixelAccess) {
  const std::string dir = TestFolder();
  struct {
    const char* what;
    bool writes;
    uint8_t (*touch)(TBitmap&, const std::string&);
  } accesses[] = {
      {"Bits", true, [](TBitmap& b, const std::string&) { return b.Bits()[5]; }},
      {"const Bits", false,
       [](TBitmap& b, const std::string&) { return std::as_const(b).Bits()[5]; }},
      {"ScanLine", true, [](TBitmap& b, const std::string&) { return b.ScanLine(3)[2]; }},
      {"const ScanLine", false,
       [](TBitmap& b, const std::string&) { return std::as_const(b).ScanLine(3)[2]; }},
      {"copy", false, [](TBitmap& b, const std::string&) { return TBitmap(b).ScanLine(3)[2]; }},
      {"assignment from it", false,
       [](TBitmap& b, const std::string&) {
         TBitmap other(1, 1);
         other = b;
         return other.ScanLine(3)[2];
       }},
      {"SaveToFile", false,
       [](TBitmap& b, const std::string& path) {
         EXPECT_TRUE(b.SaveToFile(path));
         TBitmap loaded;
         EXPECT_TRUE(loaded.LoadFromFile(path));
         return loaded.ScanLine(3)[2];
       }},
  };
  // Each case starts from a fresh 6x4 bitmap whose fill writes 77.
  for (const auto& a : accesses) {
    TBitmap bitmap(6, 4);
    int runs = 0;
    SetCountingFill(bitmap, 77, runs);
    // The size and layout are known without the pixels.
    EXPECT_EQ(bitmap.Width() + bitmap.Height() + bitmap.Stride(), 6 + 4 + 20);
    EXPECT_FALSE(bitmap.Empty());
    EXPECT_EQ(runs, 0) << a.what;
    EXPECT_TRUE(bitmap.FillPending()) << a.what;
    const uint64_t writes = bitmap.WriteCount();
    EXPECT_EQ(a.touch(bitmap, dir + "/fill.bmp"), 77) << a.what;
    EXPECT_EQ(runs, 1) << a.what;
    EXPECT_FALSE(bitmap.FillPending()) << a.what;
    // A writable access counts as exactly one write, and the fill's own writes add none.
    EXPECT_EQ(bitmap.WriteCount(), writes + (a.writes ? 1 : 0)) << a.what;
    // A second access of the same kind finds the pixels already there and must not rerun the fill.
    EXPECT_EQ(a.touch(bitmap, dir + "/fill.bmp"), 77) << a.what;
    EXPECT_EQ(runs, 1) << a.what << ": a second access";
  }
}

// Whatever replaces the pixels drops a fill still pending (it would overwrite them later);
// keeping the size keeps it.
TEST(Bitmap, ReplacingThePixelsDropsThePendingFill) {
  const std::string path = TestFolder() + "/three.bmp";
  {
    TBitmap three(6, 4);
    std::memset(three.Bits(), 3, size_t(three.Stride()) * 4);
    ASSERT_TRUE(three.SaveToFile(path));
  }
  struct {
    const char* what;
    void (*replace)(TBitmap&, const std::string&);
    uint8_t expected;
    bool dropped;
  } cases[] = {
      {"SetSize to the same size", [](TBitmap& b, const std::string&) { b.SetSize(6, 4); }, 77,
       false},
      {"SetSize", [](TBitmap& b, const std::string&) { b.SetSize(6, 5); }, 0, true},
      {"assignment to it",
       [](TBitmap& b, const std::string&) {
         TBitmap three(6, 4);
         std::memset(three.Bits(), 3, size_t(three.Stride()) * 4);
         b = three;
       },
       3, true},
      {"LoadFromFile", [](TBitmap& b, const std::string& p) { EXPECT_TRUE(b.LoadFromFile(p)); }, 3,
       true},
      {"a failed LoadFromFile",
       [](TBitmap& b, const std::string& p) { EXPECT_FALSE(b.LoadFromFile(p + ".none")); }, 77,
       false},
      {"DropPendingFill", [](TBitmap& b, const std::string&) { b.DropPendingFill(); }, 0, true},
  };
  for (const auto& c : cases) {
    TBitmap bitmap(6, 4);
    int runs = 0;
    SetCountingFill(bitmap, 77, runs);
    c.replace(bitmap, path);
    EXPECT_EQ(bitmap.FillPending(), !c.dropped) << c.what;
    // This const read runs any fill still pending, hence one run exactly where the fill was not
    // dropped.
    EXPECT_EQ(std::as_const(bitmap).ScanLine(3)[2], c.expected) << c.what;
    EXPECT_EQ(runs, c.dropped ? 0 : 1) << c.what;
  }
}

// Readers on several threads at once (bands of one picture): one runs the fill, the others
// wait for it and see its pixels.
TEST(Bitmap, ConcurrentReadersWaitForOneFill) {
  // Repeated to give the race between readers more chances to show.
  for (int round = 0; round < 20; ++round) {
    TBitmap bitmap(64, 32);
    std::atomic<int> runs{0};
    bitmap.SetPendingFill([&bitmap, &runs] {
      ++runs;
      for (int y = 0; y < bitmap.Height(); ++y)
        std::memset(bitmap.ScanLine(y), 200, size_t(bitmap.Width()) * 3);
    });
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
      readers.emplace_back([&bitmap, &wrong, t] {
        const TBitmap& reader = bitmap;
        // Each thread reads every fourth row through the const accessor. Whichever thread comes
        // first runs the fill, and any reader arriving earlier than the fill finishes must wait
        // rather than see zeros.
        for (int y = t; y < reader.Height(); y += 4)
          for (int x = 0; x < reader.Width() * 3; ++x) wrong += reader.ScanLine(y)[x] != 200;
      });
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(wrong, 0);
  }
}

// A fill that throws is used up all the same; the access that ran it sees the exception.
TEST(Bitmap, ThrowingFillIsGoneAfterItsRun) {
  TBitmap bitmap(4, 4);
  bitmap.SetPendingFill([] { throw std::runtime_error("no picture"); });
  // The exception reaches the caller of Bits(), and the fill counts as run.
  EXPECT_THROW((void)bitmap.Bits(), std::runtime_error);
  EXPECT_FALSE(bitmap.FillPending());
  // A later read neither rethrows nor retries, and sees the pixels as allocated, zero.
  EXPECT_EQ(std::as_const(bitmap).ScanLine(0)[0], 0);
}
