/*
 * Converts rows of a packed blue-green-red picture into planar 4:2:0 YUV with fixed-point BT.601
 * limited-range weights. BgrToYuv420Rows walks the rows in pairs. It hands whole 16-pixel blocks
 * to RowPairVbmi when the build and processor allow, then finishes the remaining pixel pairs with
 * PairsPortable, so the two forms write disjoint parts of each row. Both forms use the same
 * constants and the same four-pixel chroma sums, which keeps their bytes equal.
 */
#include "media/bgr_to_yuv.h"

#include <cstddef>

#include "media/cpu_features.h"

#ifdef DVDSWF_HAVE_AVX512_VBMI_BUILD
#include <immintrin.h>
#define DVDSWF_BGR_TO_YUV_VBMI 1
#endif

namespace {

// BT.601 limited range in 15-bit fixed point. Results truncate, as the scaler's do: luma
// comes out as the scaler's for all but a few pixels in a thousand (one level lower there).
constexpr int kShift = 15;
// The int cast truncates toward zero, so negative values subtract the half instead of adding it:
// Fixed(0.25) is 8192 and Fixed(-0.25) is -8192, both rounded to the nearest 1/32768.
constexpr int Fixed(double v) {
  return int(v * (1 << kShift) + (v < 0 ? -0.5 : 0.5));
}
// With the 16 offset these weights map black to exactly 16 and white near 235.
constexpr int kRY = Fixed(0.299 * 219 / 255), kGY = Fixed(0.587 * 219 / 255),
              kBY = Fixed(0.114 * 219 / 255);
constexpr int kRU = Fixed(-0.168736 * 224 / 255), kGU = Fixed(-0.331264 * 224 / 255),
              kBU = Fixed(0.5 * 224 / 255);
constexpr int kRV = Fixed(0.5 * 224 / 255), kGV = Fixed(-0.418688 * 224 / 255),
              kBV = Fixed(-0.081312 * 224 / 255);
constexpr int kLumaOffset = 16 << kShift;
// Chroma works on sums of four pixels: two more bits.
constexpr int kChromaShift = kShift + 2;
// The final shift by 17 then divides by 32768 and by the four pixels at once, giving the weighted
// mean of a 2x2 block around 128.
constexpr int kChromaOffset = 128 << kChromaShift;

// p is one pixel in blue-green-red order, so p[2] is red; the offset keeps the sum non-negative
// and the shift truncates.
inline uint8_t Luma(const uint8_t* p) {
  return uint8_t((kRY * p[2] + kGY * p[1] + kBY * p[0] + kLumaOffset) >> kShift);
}

// Pixel pairs from..pairs-1 of one row pair.
void PairsPortable(const uint8_t* top, const uint8_t* bottom, uint8_t* yTop, uint8_t* yBottom,
                   uint8_t* u, uint8_t* v, int from, int pairs) {
  // Pair i covers pixels 2i and 2i+1, bytes 6i..6i+5 of each row; starting at `from` skips the
  // pairs the vector form already wrote.
  for (int i = from; i < pairs; ++i) {
    const uint8_t *a = top + 6 * i, *b = bottom + 6 * i;
    yTop[2 * i] = Luma(a);
    yTop[2 * i + 1] = Luma(a + 3);
    yBottom[2 * i] = Luma(b);
    yBottom[2 * i + 1] = Luma(b + 3);
    const int blue = a[0] + a[3] + b[0] + b[3];
    const int green = a[1] + a[4] + b[1] + b[4];
    const int red = a[2] + a[5] + b[2] + b[5];
    u[i] = uint8_t((kRU * red + kGU * green + kBU * blue + kChromaOffset) >> kChromaShift);
    v[i] = uint8_t((kRV * red + kGV * green + kBV * blue + kChromaOffset) >> kChromaShift);
  }
}

#ifdef DVDSWF_BGR_TO_YUV_VBMI
// GCC 12's AVX-512 intrinsics start some results from an undefined register it then warns of.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#define DVDSWF_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// Selects byte 0 of each 32-bit lane, so the masked permutes zero the other three bytes and each
// picked channel byte becomes a zero-extended 32-bit value.
constexpr uint64_t kLanePerDword = 0x1111111111111111ULL;

struct TChannels {
  __m512i Blue, Green, Red;  // 16 pixels, one per 32-bit lane
};

// Reads exactly 48 bytes (16 pixels); the register's top 16 bytes stay undefined, but the pick
// indices reach only byte 47.
DVDSWF_VBMI inline TChannels LoadChannels(const uint8_t* p, const __m512i pick[3]) {
  // 48 bytes in two plain loads: masked ones are slow on some processors (AMD's Zen 4).
  const __m512i pixels = _mm512_inserti32x4(
      _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), 2);
  return {_mm512_maskz_permutexvar_epi8(kLanePerDword, pick[0], pixels),
          _mm512_maskz_permutexvar_epi8(kLanePerDword, pick[1], pixels),
          _mm512_maskz_permutexvar_epi8(kLanePerDword, pick[2], pixels)};
}

DVDSWF_VBMI inline __m512i Weighted(const TChannels& c, int red, int green, int blue, int offset,
                                    int shift) {
  const __m512i sum =
      _mm512_add_epi32(_mm512_add_epi32(_mm512_mullo_epi32(c.Red, _mm512_set1_epi32(red)),
                                        _mm512_mullo_epi32(c.Green, _mm512_set1_epi32(green))),
                       _mm512_add_epi32(_mm512_mullo_epi32(c.Blue, _mm512_set1_epi32(blue)),
                                        _mm512_set1_epi32(offset)));
  return _mm512_srai_epi32(sum, shift);
}

DVDSWF_VBMI void RowPairVbmi(const uint8_t* top, const uint8_t* bottom, uint8_t* yTop,
                             uint8_t* yBottom, uint8_t* u, uint8_t* v, int blocks) {
  // Table c holds 3i+c at byte 4i; for example, pixel 5's green comes from byte 16, and the zero
  // bytes between are masked off in LoadChannels.
  alignas(64) uint8_t pickBytes[3][64] = {};
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c) pickBytes[c][4 * i] = uint8_t(3 * i + c);
  const __m512i pick[3] = {_mm512_load_si512(pickBytes[0]), _mm512_load_si512(pickBytes[1]),
                           _mm512_load_si512(pickBytes[2])};
  // Lanes 0..7 take the even and the odd pixels of each pair.
  const __m512i even = _mm512_set_epi32(0, 0, 0, 0, 0, 0, 0, 0, 14, 12, 10, 8, 6, 4, 2, 0);
  const __m512i odd = _mm512_set_epi32(0, 0, 0, 0, 0, 0, 0, 0, 15, 13, 11, 9, 7, 5, 3, 1);
  // Block k takes pixels 16k..16k+15: 48 source bytes per row, 16 luma bytes per row and 8 chroma
  // bytes, the same 8 pairs PairsPortable would write.
  for (int block = 0; block < blocks; ++block) {
    const TChannels a = LoadChannels(top + 48 * block, pick);
    const TChannels b = LoadChannels(bottom + 48 * block, pick);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(yTop + 16 * block),
                     _mm512_cvtepi32_epi8(Weighted(a, kRY, kGY, kBY, kLumaOffset, kShift)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(yBottom + 16 * block),
                     _mm512_cvtepi32_epi8(Weighted(b, kRY, kGY, kBY, kLumaOffset, kShift)));
    // Adds the top and bottom rows, then each even lane to the following odd one, so lane k holds
    // pair k's four-pixel sum; lanes 8..15 are dropped by the 8-byte stores.
    auto pairs = [&](__m512i x, __m512i y) DVDSWF_VBMI {
      const __m512i column = _mm512_add_epi32(x, y);
      return _mm512_add_epi32(_mm512_permutexvar_epi32(even, column),
                              _mm512_permutexvar_epi32(odd, column));
    };
    const TChannels sums{pairs(a.Blue, b.Blue), pairs(a.Green, b.Green), pairs(a.Red, b.Red)};
    _mm_storel_epi64(
        reinterpret_cast<__m128i*>(u + 8 * block),
        _mm512_cvtepi32_epi8(Weighted(sums, kRU, kGU, kBU, kChromaOffset, kChromaShift)));
    _mm_storel_epi64(
        reinterpret_cast<__m128i*>(v + 8 * block),
        _mm512_cvtepi32_epi8(Weighted(sums, kRV, kGV, kBV, kChromaOffset, kChromaShift)));
  }
}

#undef DVDSWF_VBMI
#pragma GCC diagnostic pop
#endif

}  // namespace

bool BgrToYuv420VectorAvailable() {
  return CpuHasAvx512Vbmi();
}

void BgrToYuv420Rows(const uint8_t* bgr, int bgrStride, uint8_t* const planes[3],
                     const int linesize[3], int width, int first, int last, bool vector) {
  const int pairs = width / 2;
  // Blocks of 16 pixels for the vector form; the pairs after them go the portable way.
  const int blocks = vector && BgrToYuv420VectorAvailable() ? width / 16 : 0;
  // Each pass writes two luma rows and chroma row row/2; for example, row 6 fills chroma row 3.
  for (int row = first; row < last; row += 2) {
    const uint8_t* top = bgr + size_t(row) * size_t(bgrStride);
    const uint8_t* bottom = top + bgrStride;
    uint8_t* yTop = planes[0] + size_t(row) * size_t(linesize[0]);
    uint8_t* yBottom = yTop + linesize[0];
    uint8_t* u = planes[1] + size_t(row / 2) * size_t(linesize[1]);
    uint8_t* v = planes[2] + size_t(row / 2) * size_t(linesize[2]);
#ifdef DVDSWF_BGR_TO_YUV_VBMI
    if (blocks > 0) RowPairVbmi(top, bottom, yTop, yBottom, u, v, blocks);
#endif
    // Example: width 40 gives 2 blocks, so the vector form does pairs 0..15 and this call does
    // 16..19. Without the vector code the availability check returns false, blocks is 0, and this
    // loop does every pair.
    PairsPortable(top, bottom, yTop, yBottom, u, v, blocks * 8, pairs);
  }
}
