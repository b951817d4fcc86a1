/*
 * Implements TBitmap's copies, resizing, BMP input and output, and the pending fill that runs at
 * the first pixel access. Every accessor calls Fill, a cheap atomic check that leads to RunFill
 * only while a fill is pending. RunFill serialises on FFillLock and marks the running thread in
 * tFilling. Copying, resizing and loading replace the pixels, so they drop a pending fill first
 * and bump FWrites.
 */
#include "media/bitmap.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// The top byte is widened before its shift, so shifting by 24 cannot reach int's sign bit.
uint32_t Get32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
uint16_t Get16(const uint8_t* p) {
  return uint16_t(p[0] | p[1] << 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// The bitmap whose pending fill this thread runs: the fill's own accesses find it still
// pending and must neither wait for themselves nor run it again.
thread_local const TBitmap* tFilling = nullptr;

}  // namespace

TBitmap::TBitmap(const TBitmap& other) {
  // Runs the other's pending fill so the copy gets real pixels; the fill itself stays behind.
  other.Fill();
  FWidth = other.FWidth;
  FHeight = other.FHeight;
  FBits = other.FBits;
}

TBitmap& TBitmap::operator=(const TBitmap& other) {
  if (this != &other) {
    other.Fill();
    DropPendingFill();
    FWidth = other.FWidth;
    FHeight = other.FHeight;
    FBits = other.FBits;
    ++FWrites;
  }
  return *this;
}

void TBitmap::SetPendingFill(std::function<void()> fill) {
  if (tFilling == this) {  // from within the fill: RunFill holds the lock and ends the run
    FPendingFill = std::move(fill);
    return;
  }
  std::lock_guard lock(FFillLock);
  FPendingFill = std::move(fill);
  // An empty function leaves the flag false, which is how DropPendingFill clears it.
  FFillPending.store(bool(FPendingFill), std::memory_order_release);
}

void TBitmap::RunFill() const {
  // A fill that reaches its own pixels comes back here; locking the non-recursive FFillLock again
  // would deadlock.
  if (tFilling == this) return;
  std::lock_guard lock(FFillLock);
  if (!FFillPending.load(std::memory_order_relaxed)) return;  // another thread filled it
  // Taken off before it runs, so a fill that throws is not retried.
  std::function<void()> fill = std::move(FPendingFill);
  FPendingFill = nullptr;
  // Its destructor runs on return and on a throw, before the lock is released. It restores
  // FWrites, restores the outer tFilling of a fill running within another bitmap's fill, and
  // leaves the flag set only if the fill stored a new one.
  struct TDone {
    const TBitmap& Bitmap;
    const TBitmap* Outer;
    uint64_t Writes;
    ~TDone() {
      Bitmap.FWrites = Writes;
      tFilling = Outer;
      Bitmap.FFillPending.store(bool(Bitmap.FPendingFill), std::memory_order_release);
    }
  } done{*this, tFilling, FWrites};
  tFilling = this;
  fill();
}

void TBitmap::SetSize(int width, int height) {
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  if (width == FWidth && height == FHeight) return;
  DropPendingFill();
  FWidth = width;
  FHeight = height;
  // Example: width 5 gives a 16-byte stride, so height 2 makes 32 bytes plus the 64 of padding,
  // all zero.
  FBits.assign(size_t(StrideFor(width)) * size_t(height) + kTailPadding, 0);
  ++FWrites;
}

bool TBitmap::SaveToFile(const std::string& path) const {
  const uint32_t imageSize = uint32_t(Stride()) * uint32_t(FHeight);
  uint8_t header[54] = {};
  header[0] = 'B';
  header[1] = 'M';
  Put32(header + 2, 54 + imageSize);
  Put32(header + 10, 54);
  Put32(header + 14, 40);
  Put32(header + 18, uint32_t(FWidth));
  Put32(header + 22, uint32_t(FHeight));  // positive: rows stored bottom-up
  Put16(header + 26, 1);
  Put16(header + 28, 24);
  Put32(header + 34, imageSize);
  Put32(header + 38, 2835);  // 72 dpi
  Put32(header + 42, 2835);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  for (int y = FHeight - 1; y >= 0; --y)
    out.write(reinterpret_cast<const char*>(ScanLine(y)), Stride());
  return bool(out.flush());
}

bool TBitmap::LoadFromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.size() < 54 || data[0] != 'B' || data[1] != 'M') return false;
  const uint32_t offset = Get32(&data[10]);
  const uint32_t infoSize = Get32(&data[14]);
  if (infoSize < 40 || 14 + uint64_t(infoSize) > data.size()) return false;
  const int32_t width = int32_t(Get32(&data[18]));
  const int32_t rawHeight = int32_t(Get32(&data[22]));
  const int bpp = Get16(&data[28]);
  const uint32_t compression = Get32(&data[30]);
  if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN || width > 32768) return false;
  // Only uncompressed data or 32-bit bitfields pass. The masks are not read; bytes 0..2 of each
  // pixel are taken as blue, green, red.
  if (compression != 0 && !(compression == 3 && bpp == 32)) return false;
  if (bpp != 24 && bpp != 32 && bpp != 8) return false;
  const bool bottomUp = rawHeight > 0;
  const int height = bottomUp ? rawHeight : -rawHeight;
  if (height > 32768) return false;
  // Rows are padded to 4 bytes: width 3 at 24 bits gives (72+31)/32*4 = 12.
  const uint64_t srcStride = ((uint64_t(width) * bpp + 31) / 32) * 4;
  if (offset > data.size() || srcStride * height > data.size() - offset) return false;
  const uint8_t* palette = data.data() + 14 + infoSize;
  // Colours used: 0 or more than 256 means a full 256-entry table, which must end before the pixel
  // data.
  uint32_t colours = Get32(&data[46]);
  if (bpp == 8) {
    if (colours == 0 || colours > 256) colours = 256;
    if (14 + infoSize + uint64_t(colours) * 4 > offset) return false;
  }

  // Decoding into a separate bitmap leaves this one unchanged on any failure below.
  TBitmap loaded(width, height);
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = data.data() + offset + srcStride * size_t(bottomUp ? height - 1 - y : y);
    uint8_t* dst = loaded.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      const uint8_t* px;
      if (bpp == 8) {
        const uint8_t index = src[x];
        if (index >= colours) return false;
        px = palette + index * 4;
      } else {
        px = src + x * (bpp / 8);
      }
      dst[x * 3] = px[0];
      dst[x * 3 + 1] = px[1];
      dst[x * 3 + 2] = px[2];
    }
  }
  DropPendingFill();
  FWidth = loaded.FWidth;
  FHeight = loaded.FHeight;
  FBits = std::move(loaded.FBits);
  ++FWrites;
  return true;
}
