// A 24-bit picture shared by the engine, the player and the application: rows of
// width*3 bytes padded to 4, top-down, blue-green-red. Qt code wraps it without copying as
// QImage(Bits(), Width(), Height(), Stride(), QImage::Format_BGR888).
//
// Threads: the owner writes the pixels; another thread reading or drawing on them holds
// Canvas() for the duration. A pending fill (SetPendingFill) runs on whichever thread first
// touches the pixels; threads that touch them meanwhile wait for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class TBitmap {
 public:
  TBitmap() = default;
  TBitmap(int width, int height) { SetSize(width, height); }
  // Copies the pixels (running the other's pending fill first), never a pending fill.
  TBitmap(const TBitmap& other);
  // Replaces the pixels, so a pending fill of this bitmap is dropped.
  TBitmap& operator=(const TBitmap& other);

  // Keeps the pixels (and a pending fill) when the size is unchanged; otherwise they become
  // black and a pending fill is dropped.
  void SetSize(int width, int height);
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  int Stride() const { return StrideFor(FWidth); }
  bool Empty() const { return FWidth <= 0 || FHeight <= 0; }
  static int StrideFor(int width) { return (width * 3 + 3) & ~3; }

  // The writable accessors count their calls (WriteCount), so the owner of a picture it
  // filled can tell that nobody has asked to change it since. Code that draws therefore
  // takes its pointers afresh for each picture rather than keeping them.
  uint8_t* Bits() {
    Fill();
    ++FWrites;
    return FBits.data();
  }
  const uint8_t* Bits() const {
    Fill();
    return FBits.data();
  }
  uint8_t* ScanLine(int y) {
    Fill();
    ++FWrites;
    return FBits.data() + size_t(y) * Stride();
  }
  const uint8_t* ScanLine(int y) const {
    Fill();
    return FBits.data() + size_t(y) * Stride();
  }
  uint64_t WriteCount() const { return FWrites; }

  // Pixels made only when somebody looks at them: `fill` runs once, at the first pixel
  // access (Bits, ScanLine, a copy, SaveToFile), before that access returns. It is taken
  // off before it runs, so the accessors it calls itself reach the pixels directly, and
  // what it writes does not count in WriteCount (the pixels are what the owner set up, not a
  // change). Replaces a fill still pending; an empty function only drops it. The owner
  // keeps whatever the fill reads alive until the fill ran or was dropped; a fill that
  // throws is gone all the same, and its exception reaches the access.
  void SetPendingFill(std::function<void()> fill);
  void DropPendingFill() { SetPendingFill(nullptr); }
  bool FillPending() const { return FFillPending.load(std::memory_order_acquire); }

  // Bytes readable past the last row: vector code (scalers) that reads a few bytes beyond a
  // row's last pixel may read the pixels in place.
  static constexpr size_t kTailPadding = 64;

  std::mutex& Canvas() const { return FCanvas; }

  // Uncompressed 24-bit BMP. Load also takes 32-bit and 8-bit palette BMPs; both return
  // false (and leave the bitmap unchanged on load) when the file cannot be used.
  bool SaveToFile(const std::string& path) const;
  bool LoadFromFile(const std::string& path);

 private:
  void Fill() const {
    if (FFillPending.load(std::memory_order_acquire)) RunFill();
  }
  void RunFill() const;

  int FWidth = 0;
  int FHeight = 0;
  std::vector<uint8_t> FBits;    // rows, then kTailPadding zero bytes
  mutable uint64_t FWrites = 0;  // mutable: a fill run by a reader leaves it as it was
  mutable std::mutex FCanvas;
  // Set and taken under FFillLock; FFillPending turns false only once the fill has run, so
  // a thread that finds it false sees the filled pixels.
  mutable std::function<void()> FPendingFill;
  mutable std::atomic<bool> FFillPending{false};
  mutable std::mutex FFillLock;
};
