// FrameConverter turns a decoded picture into a 24-bit bitmap (media/bitmap.h) and back, with
// scalers cached between pictures. The transcoder keeps one for its custom hook and one for
// its preview; a player may keep its own. Not shared between threads: one owner converts
// (a 4:2:0 picture is converted in bands on the slice pool handed in, see ToRGB).
#pragma once

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <cstdint>
#include <memory>
#include <utility>

#include "media/bitmap.h"
#include "media/ffmpeg_ptr.h"
#include "media/slice_workers.h"

class FrameConverter {
 public:
  // Bands run on workers, the process's pool unless the owner hands in another; the
  // converter shares it with whoever else holds it.
  FrameConverter() : FWorkers(TSliceWorkers::Shared()) {}
  explicit FrameConverter(std::shared_ptr<TSliceWorkers> workers)
      : FWorkers(workers ? std::move(workers) : TSliceWorkers::Shared()) {}
  FrameConverter(const FrameConverter&) = delete;
  FrameConverter& operator=(const FrameConverter&) = delete;

  // Converts the picture into Bitmap(), which takes the picture's size. A BGR24 picture with
  // even dimensions and bitmap-compatible rows is copied row by row without a scaler. A
  // planar 4:2:0 picture is converted in bands of whole row pairs, one scaler per band, on
  // the cores the conversion loop leaves idle (the colour conversion of one row pair needs no
  // other rows, so the pixels are those of one pass). Scalers write straight into the bitmap
  // when its rows are whole vector widths. False when no scaler can be made for the format.
  bool ToRGB(const uint8_t* const data[4], const int linesize[4], AVPixelFormat format, int height,
             int width);

  // ToRGB at the first access to the pixels: Bitmap() takes the picture's size now and a
  // pending fill (TBitmap::SetPendingFill) that converts, on the thread that touches the
  // pixels first, what ToRGB would have. The picture must stay valid until the pixels were
  // touched or DropPending() ran. A conversion that fails when it runs leaves FillFailed()
  // (and whatever the bitmap held). Unchanged() holds until somebody writes, as after ToRGB.
  void ToRGBOnAccess(const uint8_t* const data[4], const int linesize[4], AVPixelFormat format,
                     int height, int width);

  // Has the bitmap tell Accessed() whether anybody touches its pixels from now on (after a
  // ToRGB, whose conversion is done already).
  void WatchAccess();

  // Whether the pixels were touched since the last ToRGBOnAccess or WatchAccess.
  bool Accessed() const { return FAccessed; }
  // Whether the conversion of the last ToRGBOnAccess ran and failed.
  bool FillFailed() const { return FFillFailed; }
  // Forgets a conversion still pending (its picture may go now) or an access still watched.
  void DropPending() {
    if (FBitmap) FBitmap->DropPendingFill();
  }

  // Pictures converted to RGB so far: ToRGB calls, and ToRGBOnAccess conversions that ran.
  uint64_t Conversions() const { return FConversions; }

  // Converts Bitmap() back into the picture (which the caller owns and may write), the
  // reverse of ToRGB. Into limited-range 4:2:0 of even size, where the processor runs its
  // vector form, through media/bgr_to_yuv.h in bands (chroma from each 2x2 block's mean, a
  // fraction of the scaler's time). Otherwise through the scaler, into a 4:2:0 picture in
  // bands too: its chroma filter spans a few rows, so each band converts a margin of rows on
  // both sides into a picture of its own and keeps only its rows, which are then those of
  // one pass. False when no scaler can be made.
  bool FromRGB(uint8_t* const data[4], const int linesize[4], AVPixelFormat format, int height,
               int width);

  // Whether Bitmap() still holds what the last ToRGB put there (a handler that drew nothing
  // needs no conversion back). True when nobody took a writable pointer to the pixels since;
  // otherwise, where ToRGB kept the scaler's own output, whether the pixels still equal it.
  // False before a ToRGB.
  bool Unchanged() const;

  // Created at the first ToRGB; lock Canvas() when another thread draws on it.
  TBitmap* Bitmap() { return FBitmap.get(); }

  // Frees the bitmap and both scalers.
  void Reset();

 private:
  static bool Direct(AVPixelFormat format, int width, int height, const int linesize[4]);
  // Whether scalers may write and read the bitmap's rows in place: rows of whole vector
  // widths (no write past a row's end) and an even height (row pairs).
  static bool InPlace(int width, int height);
  bool FromRGBInBands(const uint8_t* rgb, int rgbLinesize, uint8_t* const data[4],
                      const int linesize[4], AVPixelFormat format, int height, int width);
  bool ToRGBInBands(const uint8_t* const data[4], const int linesize[4], AVPixelFormat format,
                    int height, int width, uint8_t* out, int outLinesize);
  // Makes Bitmap() a bitmap of the picture's size with no conversion pending.
  void PrepareBitmap(int width, int height);
  // ToRGB's conversion into the bitmap, which has the picture's size already.
  bool Convert(const uint8_t* const data[4], const int linesize[4], AVPixelFormat format,
               int height, int width);

  // The BGR24 picture the scalers read and write: allocated with the library's padding, as
  // scalers may touch a few bytes past a row's last pixel, which the bitmap does not have.
  bool EnsureBuffer(int width, int height);

  struct TBufferFree {
    void operator()(uint8_t* p) const;
  };

  std::unique_ptr<TBitmap> FBitmap;
  std::unique_ptr<uint8_t, TBufferFree> FBuffer;  // av_image_alloc's one block
  int FBufferLinesize[4] = {};
  int FBufferWidth = 0, FBufferHeight = 0;
  bool FFilled = false;  // the bitmap holds a ToRGB's pixels, as of FFilledWrites
  uint64_t FFilledWrites = 0;
  bool FReference = false;  // FBuffer holds the pixels as ToRGB made them
  bool FAccessed = false;
  bool FFillFailed = false;
  uint64_t FConversions = 0;
  SwsContextPtr FToRGB;
  SwsContextPtr FFromRGB;
  static constexpr int kMaxBands = 4;
  SwsContextPtr FBandToRGB[kMaxBands];
  SwsContextPtr FBandFromRGB[kMaxBands];
  AVFramePtr FBandPicture[kMaxBands];       // a band and its margins, converted back
  std::shared_ptr<TSliceWorkers> FWorkers;  // never null
};
