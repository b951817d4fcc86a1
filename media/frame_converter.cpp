/*
 * Moves decoded frames into a TBitmap and back. ToRGB converts at once, ToRGBOnAccess leaves the
 * conversion as the bitmap's pending fill so it runs only when the pixels are touched, and
 * WatchAccess only records an access. Convert copies BGR24 frames row by row and otherwise runs
 * libswscale, into the bitmap itself when its padding allows or into FBuffer, which then serves as
 * the reference that Unchanged compares against. FromRGB goes the other way: through
 * BgrToYuv420Rows for even-sized YUV420P when the vector form exists, and otherwise through cached
 * scalers, split into row bands on FWorkers where the format allows.
 */
#include "media/frame_converter.h"

#include <cstdint>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cstring>

#include "media/bgr_to_yuv.h"

namespace {
constexpr int kBicubic = SWS_BICUBIC;  // 4
// Rows a band converts beyond its own on each side when the scaler filters across rows:
// more than the bicubic chroma filter's reach, even so that chroma rows line up.
constexpr int kBandMargin = 16;
// Bands shorter than this cost more in hand-over than they save.
constexpr int kMinBandRows = 32;

bool Planar420(AVPixelFormat format) {
  return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
}
}  // namespace

// Buffers come from av_image_alloc and go back through av_free.
void FrameConverter::TBufferFree::operator()(uint8_t* p) const {
  av_free(p);
}

// A scaler from the cache: the old one is kept when it still fits, replaced otherwise.
static SwsContext* Cached(SwsContextPtr& scaler, int srcWidth, int srcHeight,
                          AVPixelFormat srcFormat, int dstWidth, int dstHeight,
                          AVPixelFormat dstFormat) {
  // sws_getCachedContext frees the context it is given when it makes a new one.
  SwsContext* cached =
      sws_getCachedContext(scaler.release(), srcWidth, srcHeight, srcFormat, dstWidth, dstHeight,
                           dstFormat, kBicubic, nullptr, nullptr, nullptr);
  // On failure the cache is left empty, so the next call builds a fresh scaler.
  scaler.reset(cached);
  return cached;
}

void FrameConverter::Reset() {
  FBitmap.reset();
  FAccessed = FFillFailed = false;
  FBuffer.reset();
  FBufferWidth = FBufferHeight = 0;
  FFilled = FReference = false;
  FToRGB.reset();
  FFromRGB.reset();
  for (int band = 0; band < kMaxBands; ++band) {
    FBandToRGB[band].reset();
    FBandFromRGB[band].reset();
    FBandPicture[band].reset();
  }
}

// The frame already has the bitmap's layout, so Convert can copy its rows as they are.
bool FrameConverter::Direct(AVPixelFormat format, int width, int height, const int linesize[4]) {
  return format == AV_PIX_FMT_BGR24 && width % 2 == 0 && height % 2 == 0 &&
         linesize[0] == TBitmap::StrideFor(width);
}

bool FrameConverter::InPlace(int width, int height) {
  // The scalers' 24-bit writers work in blocks of 8 or 16 pixels; the bitmap's padding
  // behind the last row covers their reads.
  return width % 16 == 0 && height % 2 == 0;
}

bool FrameConverter::EnsureBuffer(int width, int height) {
  if (FBuffer && FBufferWidth == width && FBufferHeight == height) return true;
  FBuffer.reset();
  FBufferWidth = FBufferHeight = 0;
  // A new buffer no longer holds the last conversion, so it stops being Unchanged's reference.
  FReference = false;
  // One spare row and alignment keep the scalers' wide writes and reads inside the buffer.
  uint8_t* planes[4] = {};
  if (av_image_alloc(planes, FBufferLinesize, width, height + 1, AV_PIX_FMT_BGR24, 64) < 0)
    return false;
  FBuffer.reset(planes[0]);
  FBufferWidth = width;
  FBufferHeight = height;
  return true;
}

bool FrameConverter::ToRGBInBands(const uint8_t* const data[4], const int linesize[4],
                                  AVPixelFormat format, int height, int width, uint8_t* out,
                                  int outLinesize) {
  // Bands begin on even rows, where a 4:2:0 picture's chroma rows begin too.
  std::atomic<bool> ok{true};
  // Each band has its own cached scaler sized to its rows, so concurrent bands share no context.
  // Since first is even, chroma starts at first/2; for example, row 64 starts at chroma row 32.
  FWorkers->RunRows(height, 2, kMinBandRows, [&](int band, int first, int last) {
    const int rows = last - first;
    SwsContext* scaler =
        Cached(FBandToRGB[band], width, rows, format, width, rows, AV_PIX_FMT_BGR24);
    if (!scaler) {
      // Atomic because bands may fail on several threads at once.
      ok = false;
      return;
    }
    const uint8_t* src[4] = {data[0] + size_t(first) * linesize[0],
                             data[1] + size_t(first / 2) * linesize[1],
                             data[2] + size_t(first / 2) * linesize[2], nullptr};
    uint8_t* dst[4] = {out + size_t(first) * outLinesize, nullptr, nullptr, nullptr};
    const int dstLinesize[4] = {outLinesize, 0, 0, 0};
    sws_scale(scaler, src, linesize, 0, rows, dst, dstLinesize);
  });
  return ok;
}

void FrameConverter::PrepareBitmap(int width, int height) {
  if (!FBitmap) FBitmap = std::make_unique<TBitmap>();
  // A conversion still pending would overwrite the next one at the next access (and may
  // refer to a picture gone by now).
  FBitmap->DropPendingFill();
  // At the same size the pixel storage is kept, and the conversion overwrites it.
  if (FBitmap->Width() != width || FBitmap->Height() != height) FBitmap->SetSize(width, height);
}

bool FrameConverter::ToRGB(const uint8_t* const data[4], const int linesize[4],
                           AVPixelFormat format, int height, int width) {
  PrepareBitmap(width, height);
  FFilled = FFillFailed = false;
  if (!Convert(data, linesize, format, height, width)) return false;
  FFilled = true;
  // Taken after Convert, whose own accessor calls raise the count, so it marks the freshly filled
  // state.
  FFilledWrites = FBitmap->WriteCount();
  return true;
}

void FrameConverter::ToRGBOnAccess(const uint8_t* const data[4], const int linesize[4],
                                   AVPixelFormat format, int height, int width) {
  PrepareBitmap(width, height);
  FAccessed = FFillFailed = false;
  FReference = false;  // until the conversion runs
  FFilled = true;
  // Taken before the fill runs; RunFill restores the count afterwards, so the fill's writes leave
  // it equal.
  FFilledWrites = FBitmap->WriteCount();
  // Only pointers and strides are copied; the frame's pixels must outlive the fill.
  struct TSource {
    const uint8_t* Data[4];
    int Linesize[4];
  } source{};
  for (int i = 0; i < 4; ++i) {
    source.Data[i] = data[i];
    source.Linesize[i] = linesize[i];
  }
  FBitmap->SetPendingFill([this, source, format, height, width] {
    // Records that the pixels were touched. A failed conversion also clears FFilled, so Unchanged
    // answers false.
    FAccessed = true;
    if (!Convert(source.Data, source.Linesize, format, height, width)) {
      FFillFailed = true;
      FFilled = false;
    }
  });
}

void FrameConverter::WatchAccess() {
  FAccessed = FFillFailed = false;
  // A fill that converts nothing: it only records the first access to the pixels.
  if (FBitmap) FBitmap->SetPendingFill([this] { FAccessed = true; });
}

bool FrameConverter::Convert(const uint8_t* const data[4], const int linesize[4],
                             AVPixelFormat format, int height, int width) {
  const size_t rowBytes = size_t(width) * 3;
  // Only a buffered conversion sets it back, at its end.
  FReference = false;
  ++FConversions;
  if (Direct(format, width, height, linesize)) {
    for (int y = 0; y < height; ++y)
      std::memcpy(FBitmap->ScanLine(y), data[0] + size_t(y) * linesize[0], rowBytes);
  } else {
    const bool inPlace = InPlace(width, height);
    if (!inPlace && !EnsureBuffer(width, height)) return false;
    uint8_t* out = inPlace ? FBitmap->Bits() : FBuffer.get();
    const int outLinesize = inPlace ? FBitmap->Stride() : FBufferLinesize[0];
    // Odd heights take the scaler's general path, whose chroma filter spans the bands.
    const bool banded = Planar420(format) && height % 2 == 0;
    if (banded) {
      if (!ToRGBInBands(data, linesize, format, height, width, out, outLinesize)) return false;
    } else {
      SwsContext* scaler = Cached(FToRGB, width, height, format, width, height, AV_PIX_FMT_BGR24);
      if (!scaler) return false;
      uint8_t* dst[4] = {out, nullptr, nullptr, nullptr};
      const int dstLinesize[4] = {outLinesize, 0, 0, 0};
      sws_scale(scaler, data, linesize, 0, height, dst, dstLinesize);
    }
    // The buffer now holds the same bytes as the bitmap, so Unchanged can compare against it.
    if (!inPlace) {
      for (int y = 0; y < height; ++y)
        std::memcpy(FBitmap->ScanLine(y), FBuffer.get() + size_t(y) * FBufferLinesize[0], rowBytes);
      FReference = true;
    }
  }
  return true;
}

// Equal write counts mean nobody asked to change the pixels. Otherwise, with a buffered reference,
// the rows are compared byte by byte; reading through a const reference keeps these reads out of
// the count.
bool FrameConverter::Unchanged() const {
  if (!FFilled || !FBitmap) return false;
  if (FBitmap->WriteCount() == FFilledWrites) return true;
  if (!FReference || FBitmap->Width() != FBufferWidth || FBitmap->Height() != FBufferHeight)
    return false;
  const size_t rowBytes = size_t(FBufferWidth) * 3;
  const TBitmap& bitmap = *FBitmap;
  for (int y = 0; y < FBufferHeight; ++y)
    if (std::memcmp(bitmap.ScanLine(y), FBuffer.get() + size_t(y) * FBufferLinesize[0], rowBytes))
      return false;
  return true;
}

// Each band converts kBandMargin extra rows above and below, so the bicubic filters near its edges
// see real neighbours, then copies only its own rows. Example: rows 64..128 of 200 convert rows
// 48..144; luma row 64 is the band picture's row 16, and chroma row 32 is its row 8.
bool FrameConverter::FromRGBInBands(const uint8_t* rgb, int rgbLinesize, uint8_t* const data[4],
                                    const int linesize[4], AVPixelFormat format, int height,
                                    int width) {
  std::atomic<bool> ok{true};
  FWorkers->RunRows(height, 2, kMinBandRows, [&](int band, int first, int last) {
    const int top = std::max(0, first - kBandMargin);
    const int bottom = std::min(height, last + kBandMargin);
    const int rows = bottom - top;
    SwsContext* scaler =
        Cached(FBandFromRGB[band], width, rows, AV_PIX_FMT_BGR24, width, rows, format);
    AVFramePtr& picture = FBandPicture[band];
    // The band's frame is reallocated only when its size or format changes.
    if (scaler && (!picture || picture->width != width || picture->height != rows ||
                   picture->format != format)) {
      picture = MakeFrame();
      picture->width = width;
      picture->height = rows;
      picture->format = format;
      if (av_frame_get_buffer(picture.get(), 0) < 0) picture.reset();
    }
    if (!scaler || !picture) {
      ok = false;
      return;
    }
    const uint8_t* src[4] = {rgb + size_t(top) * rgbLinesize, nullptr, nullptr, nullptr};
    const int srcLinesize[4] = {rgbLinesize, 0, 0, 0};
    sws_scale(scaler, src, srcLinesize, 0, rows, picture->data, picture->linesize);
    // Rounded up, so an odd last column still gets chroma.
    const int chromaWidth = (width + 1) / 2;
    for (int y = first; y < last; ++y)
      std::memcpy(data[0] + size_t(y) * linesize[0],
                  picture->data[0] + size_t(y - top) * picture->linesize[0], size_t(width));
    for (int y = first / 2; y < last / 2; ++y)
      for (int plane = 1; plane <= 2; ++plane)
        std::memcpy(data[plane] + size_t(y) * linesize[plane],
                    picture->data[plane] + size_t(y - top / 2) * picture->linesize[plane],
                    size_t(chromaWidth));
  });
  return ok;
}

bool FrameConverter::FromRGB(uint8_t* const data[4], const int linesize[4], AVPixelFormat format,
                             int height, int width) {
  // Converting back needs the bitmap at the frame's size.
  if (!FBitmap || FBitmap->Width() != width || FBitmap->Height() != height) return false;
  const TBitmap& bitmap = *FBitmap;
  const size_t rowBytes = size_t(width) * 3;
  if (format == AV_PIX_FMT_BGR24) {
    for (int y = 0; y < height; ++y)
      std::memcpy(data[0] + size_t(y) * linesize[0], bitmap.ScanLine(y), rowBytes);
    return true;
  }
  // Runs any pending fill before the pixels are read.
  const uint8_t* rgb = bitmap.Bits();
  int rgbLinesize = bitmap.Stride();
  if (format == AV_PIX_FMT_YUV420P && width % 2 == 0 && height % 2 == 0 &&
      BgrToYuv420VectorAvailable()) {
    // Each row pair stands alone here: the bands need no margins and write in place.
    uint8_t* const planes[3] = {data[0], data[1], data[2]};
    const int planeLinesize[3] = {linesize[0], linesize[1], linesize[2]};
    // The band index goes unused: nothing is cached per band on this path.
    FWorkers->RunRows(height, 2, kMinBandRows, [&](int, int first, int last) {
      BgrToYuv420Rows(rgb, rgbLinesize, planes, planeLinesize, width, first, last);
    });
    return true;
  }
  if (!InPlace(width, height)) {
    if (!EnsureBuffer(width, height)) return false;
    // The buffer now holds the bitmap's current pixels, not a conversion's output, so it no longer
    // serves as Unchanged's reference.
    FReference = false;
    for (int y = 0; y < height; ++y)
      std::memcpy(FBuffer.get() + size_t(y) * FBufferLinesize[0], bitmap.ScanLine(y), rowBytes);
    rgb = FBuffer.get();
    rgbLinesize = FBufferLinesize[0];
  }
  // Even-height 4:2:0 goes in bands; other formats and odd heights take one scaler for the whole
  // picture.
  if (Planar420(format) && height % 2 == 0)
    return FromRGBInBands(rgb, rgbLinesize, data, linesize, format, height, width);
  SwsContext* scaler = Cached(FFromRGB, width, height, AV_PIX_FMT_BGR24, width, height, format);
  if (!scaler) return false;
  const uint8_t* src[4] = {rgb, nullptr, nullptr, nullptr};
  const int srcLinesize[4] = {rgbLinesize, 0, 0, 0};
  sws_scale(scaler, src, srcLinesize, 0, height, data, linesize);
  return true;
}
