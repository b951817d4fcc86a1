#include "media/frame_converter.h"
#include "media/bgr_to_yuv.h"
#include "media/picture_scaler.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "media/ffmpeg_ptr.h"

namespace {

// A picture of noise: every row and chroma row differs, so a band that read the wrong rows
// or a chroma filter reaching across a band's edge shows.
AVFramePtr NoisePicture(AVPixelFormat format, int width, int height, unsigned seed) {
  AVFramePtr frame = MakeFrame();
  frame->format = format;
  frame->width = width;
  frame->height = height;
  EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
  std::mt19937 random(seed);
  for (int plane = 0; plane < 4 && frame->data[plane]; ++plane) {
    const int rows = plane == 0 ? height : (height + 1) / 2;
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < frame->linesize[plane]; ++x)
        frame->data[plane][size_t(y) * frame->linesize[plane] + x] = uint8_t(random());
  }
  return frame;
}

// One pass of a whole-picture scaler, the way a single-threaded conversion makes it.
std::vector<uint8_t> OnePass(const AVFrame& picture) {
  SwsContextPtr scaler(sws_getContext(picture.width, picture.height, AVPixelFormat(picture.format),
                                      picture.width, picture.height, AV_PIX_FMT_BGR24, SWS_BICUBIC,
                                      nullptr, nullptr, nullptr));
  const int stride = FFALIGN(picture.width * 3, 64);
  std::vector<uint8_t> rgb(size_t(stride) * (picture.height + 1));
  uint8_t* dst[4] = {rgb.data()};
  const int dstStride[4] = {stride};
  sws_scale(scaler.get(), picture.data, picture.linesize, 0, picture.height, dst, dstStride);
  std::vector<uint8_t> rows;
  for (int y = 0; y < picture.height; ++y)
    rows.insert(rows.end(), rgb.begin() + size_t(y) * stride,
                rgb.begin() + size_t(y) * stride + size_t(picture.width) * 3);
  return rows;
}

std::vector<uint8_t> BitmapRows(const TBitmap& bitmap) {
  std::vector<uint8_t> rows;
  for (int y = 0; y < bitmap.Height(); ++y)
    rows.insert(rows.end(), bitmap.ScanLine(y), bitmap.ScanLine(y) + size_t(bitmap.Width()) * 3);
  return rows;
}

// The picture a whole-picture scaler makes of the converter's bitmap.
AVFramePtr OnePassBack(const TBitmap& bitmap, AVPixelFormat format) {
  const int width = bitmap.Width(), height = bitmap.Height();
  SwsContextPtr scaler(sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height, format,
                                      SWS_BICUBIC, nullptr, nullptr, nullptr));
  const int stride = FFALIGN(width * 3, 64);
  std::vector<uint8_t> rgb(size_t(stride) * (height + 1));
  for (int y = 0; y < height; ++y)
    std::memcpy(rgb.data() + size_t(y) * stride, bitmap.ScanLine(y), size_t(width) * 3);
  const uint8_t* src[4] = {rgb.data()};
  const int srcStride[4] = {stride};
  AVFramePtr picture = NoisePicture(format, width, height, 1);
  sws_scale(scaler.get(), src, srcStride, 0, height, picture->data, picture->linesize);
  return picture;
}

// What FromRGB gives in one pass: the box conversion where it takes the picture, the
// scaler otherwise.
AVFramePtr OnePassBackAsConverted(const TBitmap& bitmap, AVPixelFormat format) {
  const int width = bitmap.Width(), height = bitmap.Height();
  if (format != AV_PIX_FMT_YUV420P || width % 2 || height % 2 || !BgrToYuv420VectorAvailable())
    return OnePassBack(bitmap, format);
  AVFramePtr picture = NoisePicture(format, width, height, 1);
  BgrToYuv420Rows(bitmap.Bits(), bitmap.Stride(), picture->data, picture->linesize, width, 0,
                  height, false);
  return picture;
}

bool SamePlanes(const AVFrame& a, const AVFrame& b) {
  for (int plane = 0; plane < 3; ++plane) {
    const bool chroma = plane > 0;
    const int rows = chroma ? (a.height + 1) / 2 : a.height;
    const int bytes = chroma ? (a.width + 1) / 2 : a.width;
    for (int y = 0; y < rows; ++y)
      if (std::memcmp(a.data[plane] + size_t(y) * a.linesize[plane],
                      b.data[plane] + size_t(y) * b.linesize[plane], size_t(bytes))) {
        ADD_FAILURE() << "plane " << plane << " row " << y << " differs";
        return false;
      }
  }
  return true;
}

}  // namespace

// Pictures converted in bands, in place or through the scaler's own buffer, must equal one
// pass over the whole picture, for the sizes that take each way.
TEST(FrameConverter, EveryWayGivesThePixelsOfOnePass) {
  struct {
    AVPixelFormat format;
    int width, height;
  } cases[] = {
      {AV_PIX_FMT_YUV420P, 720, 576},   // bands, in place
      {AV_PIX_FMT_YUVJ420P, 720, 480},  // full range
      {AV_PIX_FMT_YUV420P, 718, 576},   // bands through the buffer
      {AV_PIX_FMT_YUV420P, 720, 575},   // odd height: one pass
      {AV_PIX_FMT_YUV420P, 352, 34},    // too short for bands
      {AV_PIX_FMT_YUV422P, 720, 576},   // not 4:2:0: one pass, in place
      {AV_PIX_FMT_YUV444P, 250, 98},
  };
  FrameConverter converter;  // one converter for all: a size change must rebuild everything
  for (const auto& c : cases) {
    AVFramePtr picture = NoisePicture(c.format, c.width, c.height, unsigned(c.width + c.height));
    for (int round = 0; round < 2; ++round) {  // the second round reuses the cached scalers
      ASSERT_TRUE(converter.ToRGB(picture->data, picture->linesize, c.format, c.height, c.width));
      ASSERT_EQ(converter.Bitmap()->Width(), c.width);
      ASSERT_EQ(converter.Bitmap()->Height(), c.height);
      EXPECT_TRUE(BitmapRows(*converter.Bitmap()) == OnePass(*picture))
          << av_get_pix_fmt_name(c.format) << " " << c.width << "x" << c.height;
      EXPECT_TRUE(converter.Unchanged());
    }
  }
}

TEST(FrameConverter, UnchangedUntilSomebodyDraws) {
  for (int width : {720, 718}) {  // in place; through the buffer
    FrameConverter converter;
    AVFramePtr picture = NoisePicture(AV_PIX_FMT_YUV420P, width, 64, 7);
    ASSERT_TRUE(converter.ToRGB(picture->data, picture->linesize, AV_PIX_FMT_YUV420P, 64, width));
    const TBitmap& reader = *converter.Bitmap();
    EXPECT_NE(reader.ScanLine(10)[5], 0x100);  // reading is not drawing
    EXPECT_TRUE(converter.Unchanged()) << width;
    converter.Bitmap()->ScanLine(63)[width * 3 - 1] ^= 0xff;
    EXPECT_FALSE(converter.Unchanged()) << width;
    // Converting again makes the new picture the reference.
    ASSERT_TRUE(converter.ToRGB(picture->data, picture->linesize, AV_PIX_FMT_YUV420P, 64, width));
    EXPECT_TRUE(converter.Unchanged()) << width;
  }
}

// A conversion on access gives what ToRGB gives, only when somebody touches the pixels,
// and once: for every way a picture converts, as the first pixel access reads or writes.
TEST(FrameConverter, ConversionOnAccessGivesThePixelsOfToRGB) {
  struct {
    AVPixelFormat format;
    int width, height;
  } cases[] = {
      {AV_PIX_FMT_YUV420P, 720, 576},  // bands, in place
      {AV_PIX_FMT_YUV420P, 718, 576},  // bands through the buffer
      {AV_PIX_FMT_YUV420P, 720, 575},  // odd height: one pass
      {AV_PIX_FMT_YUV444P, 250, 98},   // through the buffer, one pass
      {AV_PIX_FMT_BGR24, 64, 32},      // copied without a scaler
  };
  FrameConverter eager, lazy;  // one of each for all: size changes on the way
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(av_get_pix_fmt_name(c.format)) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    AVFramePtr picture = NoisePicture(c.format, c.width, c.height, unsigned(c.width * c.height));
    ASSERT_TRUE(eager.ToRGB(picture->data, picture->linesize, c.format, c.height, c.width));
    const std::vector<uint8_t> expected = BitmapRows(*eager.Bitmap());
    for (const bool write : {false, true}) {
      uint64_t conversions = lazy.Conversions();
      lazy.ToRGBOnAccess(picture->data, picture->linesize, c.format, c.height, c.width);
      TBitmap& bitmap = *lazy.Bitmap();
      EXPECT_EQ(bitmap.Width(), c.width);
      EXPECT_EQ(bitmap.Height(), c.height);
      EXPECT_TRUE(lazy.Unchanged());
      EXPECT_FALSE(lazy.Accessed());
      EXPECT_EQ(lazy.Conversions(), conversions);
      if (write) {
        bitmap.ScanLine(0)[0] ^= 0xff;  // the first access writes
        EXPECT_FALSE(lazy.Unchanged());
        bitmap.ScanLine(0)[0] ^= 0xff;
      }
      EXPECT_TRUE(BitmapRows(bitmap) == expected);
      // After a write, unchanged only where the scaler's own output is kept to compare with.
      const bool reference = c.width % 16 != 0 || c.height % 2 != 0;
      EXPECT_EQ(lazy.Unchanged(), !write || reference);
      EXPECT_TRUE(lazy.Accessed());
      EXPECT_FALSE(lazy.FillFailed());
      EXPECT_EQ(lazy.Conversions(), conversions + 1);
      // Converting back works from the pixels made on access as from ToRGB's.
      AVFramePtr back = NoisePicture(c.format, c.width, c.height, 5);
      AVFramePtr backEager = NoisePicture(c.format, c.width, c.height, 5);
      ASSERT_TRUE(lazy.FromRGB(back->data, back->linesize, c.format, c.height, c.width));
      ASSERT_TRUE(eager.FromRGB(backEager->data, backEager->linesize, c.format, c.height, c.width));
      if (c.format != AV_PIX_FMT_BGR24) {
        EXPECT_TRUE(SamePlanes(*back, *backEager));
      }
    }
  }
}

// A picture nobody looks at costs no conversion; dropping it leaves the bitmap alone, and the
// next picture, on access or at once, is the one converted.
TEST(FrameConverter, PictureNobodyTouchesIsNeverConverted) {
  FrameConverter converter;
  AVFramePtr first = NoisePicture(AV_PIX_FMT_YUV420P, 352, 288, 1);
  AVFramePtr second = NoisePicture(AV_PIX_FMT_YUV420P, 352, 288, 2);
  for (int round = 0; round < 3; ++round) {
    converter.ToRGBOnAccess(first->data, first->linesize, AV_PIX_FMT_YUV420P, 288, 352);
    converter.DropPending();
  }
  EXPECT_EQ(converter.Conversions(), 0u);
  EXPECT_FALSE(converter.Accessed());
  EXPECT_FALSE(converter.Bitmap()->FillPending());
  first.reset();  // gone: nothing may read it any more

  // A pending picture replaced by the next before anybody looked: only the next converts.
  AVFramePtr third = NoisePicture(AV_PIX_FMT_YUV420P, 352, 288, 3);
  converter.ToRGBOnAccess(second->data, second->linesize, AV_PIX_FMT_YUV420P, 288, 352);
  converter.ToRGBOnAccess(third->data, third->linesize, AV_PIX_FMT_YUV420P, 288, 352);
  EXPECT_TRUE(BitmapRows(*converter.Bitmap()) == OnePass(*third));
  converter.ToRGBOnAccess(second->data, second->linesize, AV_PIX_FMT_YUV420P, 288, 352);
  ASSERT_TRUE(converter.ToRGB(third->data, third->linesize, AV_PIX_FMT_YUV420P, 288, 352));
  EXPECT_TRUE(BitmapRows(*converter.Bitmap()) == OnePass(*third));
  EXPECT_EQ(converter.Conversions(), 2u);

  // Watching a converted picture: told whether anybody touched it, at no conversion.
  converter.WatchAccess();
  EXPECT_FALSE(converter.Accessed());
  EXPECT_EQ(converter.Bitmap()->Width(), 352);
  EXPECT_FALSE(converter.Accessed()) << "the size is not the pixels";
  EXPECT_TRUE(BitmapRows(*converter.Bitmap()) == OnePass(*third));
  EXPECT_TRUE(converter.Accessed());
  EXPECT_TRUE(converter.Unchanged());
  EXPECT_EQ(converter.Conversions(), 2u);
}

// A format no scaler takes fails on access as ToRGB fails at once.
TEST(FrameConverter, ConversionOnAccessThatFailsIsRecorded) {
  AVFramePtr picture = NoisePicture(AV_PIX_FMT_YUV420P, 64, 32, 1);
  FrameConverter converter;
  EXPECT_FALSE(converter.ToRGB(picture->data, picture->linesize, AV_PIX_FMT_CUDA, 32, 64));
  converter.ToRGBOnAccess(picture->data, picture->linesize, AV_PIX_FMT_CUDA, 32, 64);
  EXPECT_FALSE(converter.FillFailed());
  (void)converter.Bitmap()->Bits();
  EXPECT_TRUE(converter.FillFailed());
  EXPECT_FALSE(converter.Unchanged());
  // The next picture starts afresh.
  converter.ToRGBOnAccess(picture->data, picture->linesize, AV_PIX_FMT_YUV420P, 32, 64);
  EXPECT_FALSE(converter.FillFailed());
  EXPECT_TRUE(BitmapRows(*converter.Bitmap()) == OnePass(*picture));
  EXPECT_FALSE(converter.FillFailed());
}

// The way back in bands must give the pixels of one pass too: the scaler's chroma filter
// reaches across rows, which the bands' margins cover.
TEST(FrameConverter, WayBackGivesThePixelsOfOnePass) {
  struct {
    AVPixelFormat format;
    int width, height;
  } cases[] = {
      {AV_PIX_FMT_YUV420P, 720, 576},  // bands read the bitmap in place
      {AV_PIX_FMT_YUVJ420P, 720, 480}, {AV_PIX_FMT_YUV420P, 718, 576},
      {AV_PIX_FMT_YUVJ420P, 718, 576},  // the scaler's bands read a copy
      {AV_PIX_FMT_YUV420P, 720, 70},    // two bands, margins reaching the far edges
      {AV_PIX_FMT_YUV420P, 720, 575},   // odd height: one pass
      {AV_PIX_FMT_YUV422P, 720, 576},   // not 4:2:0: one pass
  };
  FrameConverter converter;
  for (const auto& c : cases) {
    AVFramePtr picture = NoisePicture(c.format, c.width, c.height, unsigned(c.height));
    ASSERT_TRUE(converter.ToRGB(picture->data, picture->linesize, c.format, c.height, c.width));
    TBitmap& bitmap = *converter.Bitmap();
    std::mt19937 random(unsigned(c.width));
    for (int y = 0; y < c.height; ++y) {  // noise the bitmap too: drawing is rarely smooth
      uint8_t* row = bitmap.ScanLine(y);
      for (int x = 0; x < c.width * 3; ++x) row[x] = uint8_t(random());
    }
    for (int round = 0; round < 2; ++round) {
      AVFramePtr back = NoisePicture(c.format, c.width, c.height, 9);
      ASSERT_TRUE(converter.FromRGB(back->data, back->linesize, c.format, c.height, c.width));
      EXPECT_TRUE(SamePlanes(*back, *OnePassBackAsConverted(bitmap, c.format)))
          << av_get_pix_fmt_name(c.format) << " " << c.width << "x" << c.height;
    }
  }
}

TEST(FrameConverter, DrawingSurvivesTheWayBack) {
  for (int width : {720, 718}) {  // read in place; copied for the scaler
    FrameConverter converter;
    AVFramePtr picture = NoisePicture(AV_PIX_FMT_YUV420P, width, 64, 3);
    ASSERT_TRUE(converter.ToRGB(picture->data, picture->linesize, AV_PIX_FMT_YUV420P, 64, width));
    TBitmap& bitmap = *converter.Bitmap();
    for (int y = 0; y < 64; ++y) std::memset(bitmap.ScanLine(y), 235, size_t(width) * 3);
    AVFramePtr back = NoisePicture(AV_PIX_FMT_YUV420P, width, 64, 4);
    ASSERT_TRUE(converter.FromRGB(back->data, back->linesize, AV_PIX_FMT_YUV420P, 64, width));
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < width; ++x)
        ASSERT_NEAR(back->data[0][size_t(y) * back->linesize[0] + x], 218, 2)
            << width << " at " << x << "," << y;  // white-ish grey 235 -> limited-range Y
  }
}

// The resize on slice threads must give the pixels of one thread, including the sources the
// scaler keeps to one thread (RGB into 4:2:0 at the same size would show a seam).
// ---- BGR into 4:2:0, box chroma ----

// The vector form against the portable one over noise, with row ends the vector blocks do
// not fill (722, 34, 2) and bands of row pairs.
TEST(BgrToYuv420, VectorFormGivesThePortableBytes) {
  if (!BgrToYuv420VectorAvailable()) GTEST_SKIP() << "no AVX-512 VBMI here";
  for (const int width : {720, 722, 34, 16, 2}) {
    const int height = 38;
    TBitmap bitmap(width, height);
    std::mt19937 random{unsigned(width)};
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width * 3; ++x) bitmap.ScanLine(y)[x] = uint8_t(random());
    AVFramePtr portable = NoisePicture(AV_PIX_FMT_YUV420P, width, height, 1);
    AVFramePtr vector = NoisePicture(AV_PIX_FMT_YUV420P, width, height, 2);
    BgrToYuv420Rows(bitmap.Bits(), bitmap.Stride(), portable->data, portable->linesize, width, 0,
                    height, false);
    for (const auto& [first, last] : {std::pair{0, 10}, std::pair{10, 30}, std::pair{30, 38}})
      BgrToYuv420Rows(bitmap.Bits(), bitmap.Stride(), vector->data, vector->linesize, width, first,
                      last);
    EXPECT_TRUE(SamePlanes(*vector, *portable)) << width;
  }
}

// Colours come back as the scaler brings them: flat areas within one level of its Y, U and V,
// luma within one level everywhere, and the chroma of a block the mean of its four pixels'.
TEST(BgrToYuv420, ColoursMatchTheScaler) {
  const int width = 64, height = 16;
  const uint8_t colours[][3] = {{0, 0, 0},   {255, 255, 255}, {0, 0, 255},     {0, 255, 0},
                                {255, 0, 0}, {40, 200, 90},   {128, 128, 128}, {250, 10, 120}};
  for (const auto& colour : colours) {
    TBitmap bitmap(width, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) std::memcpy(bitmap.ScanLine(y) + 3 * x, colour, 3);
    AVFramePtr ours = NoisePicture(AV_PIX_FMT_YUV420P, width, height, 1);
    BgrToYuv420Rows(bitmap.Bits(), bitmap.Stride(), ours->data, ours->linesize, width, 0, height);
    AVFramePtr scaler = OnePassBack(bitmap, AV_PIX_FMT_YUV420P);
    for (int plane = 0; plane < 3; ++plane)
      EXPECT_NEAR(ours->data[plane][ours->linesize[plane] + 5],
                  scaler->data[plane][scaler->linesize[plane] + 5], 1)
          << int(colour[0]) << "," << int(colour[1]) << "," << int(colour[2]) << " plane " << plane;
  }
  // Noise: luma within a level of the scaler's; a block of two colours gets their mean.
  TBitmap noise(width, height);
  std::mt19937 random(7);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width * 3; ++x) noise.ScanLine(y)[x] = uint8_t(random());
  AVFramePtr ours = NoisePicture(AV_PIX_FMT_YUV420P, width, height, 1);
  BgrToYuv420Rows(noise.Bits(), noise.Stride(), ours->data, ours->linesize, width, 0, height);
  AVFramePtr scaler = OnePassBack(noise, AV_PIX_FMT_YUV420P);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      ASSERT_NEAR(ours->data[0][y * ours->linesize[0] + x],
                  scaler->data[0][y * scaler->linesize[0] + x], 1)
          << x << "," << y;
  TBitmap halves(2, 2);
  for (int y = 0; y < 2; ++y) {
    std::memcpy(halves.ScanLine(y), colours[2], 3);      // red on the left
    std::memcpy(halves.ScanLine(y) + 3, colours[3], 3);  // green on the right
  }
  AVFramePtr mixed = NoisePicture(AV_PIX_FMT_YUV420P, 2, 2, 1);
  BgrToYuv420Rows(halves.Bits(), halves.Stride(), mixed->data, mixed->linesize, 2, 0, 2);
  TBitmap mean(2, 2);
  const uint8_t average[3] = {0, 127, 127};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) std::memcpy(mean.ScanLine(y) + 3 * x, average, 3);
  AVFramePtr flat = NoisePicture(AV_PIX_FMT_YUV420P, 2, 2, 1);
  BgrToYuv420Rows(mean.Bits(), mean.Stride(), flat->data, flat->linesize, 2, 0, 2);
  EXPECT_NEAR(mixed->data[1][0], flat->data[1][0], 1);
  EXPECT_NEAR(mixed->data[2][0], flat->data[2][0], 1);
}

TEST(PictureScaler, SlicedResizeGivesThePixelsOfOneThread) {
  struct {
    AVPixelFormat from;
    int width, height;
    AVPixelFormat to;
    int toWidth, toHeight;
  } cases[] = {
      {AV_PIX_FMT_YUV420P, 720, 576, AV_PIX_FMT_YUV420P, 320, 240},
      {AV_PIX_FMT_YUV420P, 720, 480, AV_PIX_FMT_YUV411P, 720, 480},
      {AV_PIX_FMT_YUV422P, 720, 576, AV_PIX_FMT_YUV420P, 352, 288},
      {AV_PIX_FMT_BGR24, 720, 576, AV_PIX_FMT_YUV420P, 720, 576},
  };
  for (const auto& c : cases) {
    AVFramePtr picture = NoisePicture(c.from, c.width, c.height, 5);
    SwsContextPtr sliced =
        MakeResizeScaler(c.width, c.height, c.from, c.toWidth, c.toHeight, c.to, SWS_BICUBIC);
    ASSERT_TRUE(sliced);
    AVFramePtr out = NoisePicture(c.to, c.toWidth, c.toHeight, 6);
    ScalePicture(sliced.get(), picture.get(), out.get());
    SwsContextPtr single(sws_getContext(c.width, c.height, c.from, c.toWidth, c.toHeight, c.to,
                                        SWS_BICUBIC, nullptr, nullptr, nullptr));
    AVFramePtr expected = NoisePicture(c.to, c.toWidth, c.toHeight, 7);
    sws_scale(single.get(), picture->data, picture->linesize, 0, c.height, expected->data,
              expected->linesize);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(c.to);
    for (int plane = 0; plane < 3; ++plane) {
      const int rows = plane ? -((-c.toHeight) >> desc->log2_chroma_h) : c.toHeight;
      const int bytes = plane ? -((-c.toWidth) >> desc->log2_chroma_w) : c.toWidth;
      for (int y = 0; y < rows; ++y)
        ASSERT_EQ(std::memcmp(out->data[plane] + size_t(y) * out->linesize[plane],
                              expected->data[plane] + size_t(y) * expected->linesize[plane],
                              size_t(bytes)),
                  0)
            << av_get_pix_fmt_name(c.from) << " -> " << av_get_pix_fmt_name(c.to) << " plane "
            << plane << " row " << y;
    }
  }
}
