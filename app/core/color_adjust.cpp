#include "app/core/color_adjust.h"

#include <algorithm>
#include <cmath>

#include "media/cpu_features.h"

#ifdef DVDSWF_HAVE_AVX512_VBMI_BUILD
#include <immintrin.h>
#define DVDSWF_ADJUST_VBMI 1
#endif

namespace {

// Saturation values beyond this push every channel that differs from its pixel's mean all
// the way to 0 or 255 already, so clamping to it changes no result and keeps the tables'
// arithmetic inside 32 bits.
constexpr int64_t kSaturationLimit = 65536;

// Sums of a pixel's three channel bytes: 0..765.
constexpr int kChannelSums = 766;

uint8_t ClampByte(int64_t v) {
  return uint8_t(std::clamp<int64_t>(v, 0, 255));
}

void ApplyByteTable(uint8_t* bits, size_t stride, int width, int height,
                    const std::array<uint8_t, 256>& table) {
  const size_t rowBytes = size_t(width) * 3;
  const uint8_t* t = table.data();
  for (int y = 0; y < height; ++y) {
    uint8_t* p = bits + size_t(y) * stride;
    for (size_t i = 0; i < rowBytes; ++i) p[i] = t[p[i]];
  }
}

#ifdef DVDSWF_ADJUST_VBMI
// GCC 12's AVX-512 intrinsics start some results from an undefined register it then warns of.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// The per-pixel adjustment sixteen pixels at a time with AVX-512 (VBMI's byte permutes do
// the table look-ups), byte for byte what the table path gives: a channel x of a pixel whose
// channels sum to s becomes Final[clamp(m - ((m+1)*a >> 8) + ((x+1)*a >> 8), 0, 255)], where
// m = s/3 and Final is the tone table followed by the exposure.
constexpr uint64_t kLanePerDword = 0x1111111111111111ULL;

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void AdjustPixelsVbmi(
    uint8_t* bits, size_t stride, int width, int rows, int32_t a, const uint8_t* final) {
  // Byte 4i of lane dword i takes channel c of pixel i (bytes 3i + c).
  alignas(64) uint8_t pick[3][64] = {};
  // Back from three groups of 16 bytes (blue, green, red) to pixel order.
  alignas(64) uint8_t interleave[64] = {};
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c) {
      pick[c][4 * i] = uint8_t(3 * i + c);
      interleave[3 * i + c] = uint8_t(16 * c + i);
    }
  const __m512i pickB = _mm512_load_si512(pick[0]), pickG = _mm512_load_si512(pick[1]),
                pickR = _mm512_load_si512(pick[2]);
  const __m512i order = _mm512_load_si512(interleave);
  const __m512i t0 = _mm512_loadu_si512(final), t1 = _mm512_loadu_si512(final + 64),
                t2 = _mm512_loadu_si512(final + 128), t3 = _mm512_loadu_si512(final + 192);
  const __m512i va = _mm512_set1_epi32(a), one = _mm512_set1_epi32(1),
                third = _mm512_set1_epi32(683), zero = _mm512_setzero_si512();
  const auto saturate = [ va, one, zero ](__m512i channel, __m512i grey)
      __attribute__((target("avx512f,avx512bw,avx512vbmi"))) {
    const __m512i lift =
        _mm512_srai_epi32(_mm512_mullo_epi32(_mm512_add_epi32(channel, one), va), 8);
    // Negative levels to 0 here, levels above 255 to 255 in the narrowing.
    return _mm512_cvtusepi32_epi8(_mm512_max_epi32(_mm512_add_epi32(grey, lift), zero));
  };
  for (int y = 0; y < rows; ++y) {
    uint8_t* p = bits + size_t(y) * stride;
    for (int x = 0; x < width; x += 16, p += 48) {
      const int n = std::min(16, width - x);
      const __mmask64 mask = n == 16 ? (uint64_t(1) << 48) - 1 : (uint64_t(1) << (3 * n)) - 1;
      // Masked loads and stores are slow on some processors (AMD's Zen 4): only the last
      // block of a row takes them.
      const __m512i pixels =
          n == 16 ? _mm512_inserti32x4(
                        _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<__m256i*>(p))),
                        _mm_loadu_si128(reinterpret_cast<__m128i*>(p + 32)), 2)
                  : _mm512_maskz_loadu_epi8(mask, p);
      const __m512i b = _mm512_maskz_permutexvar_epi8(kLanePerDword, pickB, pixels);
      const __m512i g = _mm512_maskz_permutexvar_epi8(kLanePerDword, pickG, pixels);
      const __m512i r = _mm512_maskz_permutexvar_epi8(kLanePerDword, pickR, pixels);
      const __m512i sum = _mm512_add_epi32(_mm512_add_epi32(b, g), r);
      // s/3 exactly for s in 0..765.
      const __m512i m = _mm512_srli_epi32(_mm512_mullo_epi32(sum, third), 11);
      const __m512i grey = _mm512_sub_epi32(
          m, _mm512_srai_epi32(_mm512_mullo_epi32(_mm512_add_epi32(m, one), va), 8));
      __m512i levels = _mm512_castsi128_si512(saturate(b, grey));
      levels = _mm512_inserti32x4(levels, saturate(g, grey), 1);
      levels = _mm512_inserti32x4(levels, saturate(r, grey), 2);
      levels = _mm512_permutexvar_epi8(order, levels);
      const __m512i low = _mm512_permutex2var_epi8(t0, levels, t1);
      const __m512i high = _mm512_permutex2var_epi8(t2, levels, t3);
      const __m512i out = _mm512_mask_blend_epi8(_mm512_movepi8_mask(levels), low, high);
      if (n == 16) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm512_castsi512_si256(out));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), _mm512_extracti32x4_epi32(out, 2));
      } else {
        _mm512_mask_storeu_epi8(p, mask, out);
      }
    }
  }
}

// A byte table over whole rows, 64 bytes at a time.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void ApplyByteTableVbmi(
    uint8_t* bits, size_t stride, int width, int rows, const uint8_t* table) {
  const __m512i t0 = _mm512_loadu_si512(table), t1 = _mm512_loadu_si512(table + 64),
                t2 = _mm512_loadu_si512(table + 128), t3 = _mm512_loadu_si512(table + 192);
  const size_t rowBytes = size_t(width) * 3;
  for (int y = 0; y < rows; ++y) {
    uint8_t* p = bits + size_t(y) * stride;
    for (size_t i = 0; i < rowBytes; i += 64) {
      const size_t n = std::min<size_t>(64, rowBytes - i);
      const __mmask64 mask = n == 64 ? ~__mmask64(0) : (__mmask64(1) << n) - 1;
      const __m512i levels =
          n == 64 ? _mm512_loadu_si512(p + i) : _mm512_maskz_loadu_epi8(mask, p + i);
      const __m512i low = _mm512_permutex2var_epi8(t0, levels, t1);
      const __m512i high = _mm512_permutex2var_epi8(t2, levels, t3);
      const __m512i out = _mm512_mask_blend_epi8(_mm512_movepi8_mask(levels), low, high);
      if (n == 64)
        _mm512_storeu_si512(p + i, out);
      else
        _mm512_mask_storeu_epi8(p + i, mask, out);
    }
  }
}

#pragma GCC diagnostic pop
#endif

}  // namespace

bool TPictureAdjust::VectorKernelAvailable() {
  return CpuHasAvx512Vbmi();
}

TColorTables BuildColorTables(int32_t Brightness, int32_t Contrast, int32_t Saturation) {
  TColorTables tables;
  // The contrast curve turns back on itself beyond +-100; the editor never goes there, and
  // a stored value out of range is read as the nearest end.
  int32_t k = std::clamp<int32_t>(Contrast, -100, 100);
  if (k == 100) k = 99;
  // The two constants differ on purpose: the positive side uses pi/200 to full precision,
  // the negative side the rounded 0.015708, which makes -100 an exact flat grey.
  const long double f = k > 0 ? 1.0L / std::cos(static_cast<long double>(k) * 0.015707963267948967L)
                              : std::cos(static_cast<long double>(k) * 0.015708L);
  std::array<uint8_t, 256> contrast{};
  for (int i = 0; i < 256; ++i) {
    // Ties go to even (the default rounding mode).
    const long double v = std::nearbyint(static_cast<long double>(i - 170) * f + 170.0L);
    contrast[i] = ClampByte(int64_t(std::clamp(v, -1.0L, 256.0L)));
  }
  for (int j = 0; j < 256; ++j) {
    // 64-bit: a stored brightness far beyond the editor's range must not overflow.
    const int64_t n = (int64_t(Brightness) * (j - 1) + 256) / 256;
    tables.Tone[j] = contrast[ClampByte(n)];
  }
  const int64_t a = std::clamp<int64_t>(Saturation, -kSaturationLimit, kSaturationLimit);
  for (int v = 0; v < 256; ++v) tables.Sat[v] = int32_t(((v + 1) * a) >> 8);
  for (int s = 0; s < 768; ++s) tables.Grey[s] = s / 3 - tables.Sat[s / 3];
  return tables;
}

std::array<uint8_t, 256> BuildExposureTable(float Exposure) {
  std::array<uint8_t, 256> table{};
  const long double e128 = static_cast<long double>(Exposure) / 128.0L;
  for (int i = 0; i < 256; ++i) {
    const long double e = std::exp((static_cast<long double>(i) / -128.0L) * e128);
    // Past 2^40 every level but 255 is already pushed to an end; the clamp keeps the
    // conversion to an integer defined for huge exposures (e is infinite there).
    long double scaled = std::nearbyint((1.0L - e) * 256.0L);
    if (std::isnan(scaled)) scaled = 0;
    const int64_t v = int64_t(std::clamp(scaled, -0x1p40L, 0x1p40L));
    const int64_t x = Exposure >= 0 ? i + ((v * (255 - i)) >> 8) : i - (((-v) * (255 - i)) >> 8);
    table[i] = ClampByte(x);
  }
  return table;
}

void ApplyColorAdjust(TBitmap& Bitmap, int32_t Brightness, int32_t Contrast, int32_t Saturation) {
  TPictureAdjust adjust;
  adjust.Set(true, Brightness, Contrast, Saturation, false, 0);
  adjust.Apply(Bitmap);
}

void ApplyExposure(TBitmap& Bitmap, float Exposure) {
  if (Bitmap.Empty()) return;
  ApplyByteTable(Bitmap.Bits(), size_t(Bitmap.Stride()), Bitmap.Width(), Bitmap.Height(),
                 BuildExposureTable(Exposure));
}

void BlendBitmap(TBitmap& Dest, const TBitmap& Src, int X, int Y, int Alpha) {
  const int a = std::clamp(Alpha, 0, 255);
  if (a == 0 || Dest.Empty() || Src.Empty()) return;
  // Clip against all four edges in 64 bits: positions come from user data and may lie far
  // outside the picture.
  const int64_t x0 = std::max<int64_t>(X, 0), y0 = std::max<int64_t>(Y, 0);
  const int64_t x1 = std::min<int64_t>(int64_t(X) + Src.Width(), Dest.Width());
  const int64_t y1 = std::min<int64_t>(int64_t(Y) + Src.Height(), Dest.Height());
  if (x1 <= x0 || y1 <= y0) return;
  const size_t count = size_t(x1 - x0) * 3;
  const uint16_t sa = uint16_t(a), da = uint16_t(256 - a);
  for (int64_t y = y0; y < y1; ++y) {
    uint8_t* d = Dest.ScanLine(int(y)) + x0 * 3;
    const uint8_t* s = Src.ScanLine(int(y - Y)) + (x0 - X) * 3;
    // 16 bits suffice: 255 * 256 is the largest sum.
    for (size_t i = 0; i < count; ++i) d[i] = uint8_t(uint16_t(d[i] * da + s[i] * sa) >> 8);
  }
}

void TPictureAdjust::Set(bool colour, int32_t Brightness, int32_t Contrast, int32_t Saturation,
                         bool exposure, int32_t Exposure) {
  if (FValid && colour == FColour && exposure == FExposure &&
      (!colour ||
       (Brightness == FBrightness && Contrast == FContrast && Saturation == FSaturation)) &&
      (!exposure || Exposure == FExposureValue))
    return;
  FValid = true;
  FColour = colour;
  FExposure = exposure;
  FBrightness = Brightness;
  FContrast = Contrast;
  FSaturation = Saturation;
  FExposureValue = Exposure;
  FPixel.clear();

  std::array<uint8_t, 256> expo{};
  for (int i = 0; i < 256; ++i) expo[i] = uint8_t(i);
  if (exposure) expo = BuildExposureTable(float(Exposure));

  if (!colour || Saturation == 256) {
    // Saturation 256 leaves each channel as it is before the tone table, so the whole
    // adjustment is a function of each byte alone.
    std::array<uint8_t, 256> tone{};
    for (int i = 0; i < 256; ++i) tone[i] = uint8_t(i);
    if (colour) tone = BuildColorTables(Brightness, Contrast, Saturation).Tone;
    bool identity = true;
    for (int i = 0; i < 256; ++i) {
      FByte[i] = expo[tone[i]];
      identity = identity && FByte[i] == i;
    }
    FMode = identity ? TMode::None : TMode::PerByte;
    return;
  }

  const TColorTables tables = BuildColorTables(Brightness, Contrast, Saturation);
  FSaturationFactor = int32_t(std::clamp<int64_t>(Saturation, -kSaturationLimit, kSaturationLimit));
  for (int i = 0; i < 256; ++i) FFinal[i] = expo[tables.Tone[i]];
  FPixel.resize(size_t(kChannelSums) * 256);
  for (int sum = 0; sum < kChannelSums; ++sum) {
    uint8_t* row = FPixel.data() + size_t(sum) * 256;
    for (int x = 0; x < 256; ++x)
      row[x] = expo[tables.Tone[ClampByte(int64_t(tables.Grey[sum]) + tables.Sat[x])]];
  }
  FMode = TMode::PerPixel;
}

void TPictureAdjust::Apply(TBitmap& Bitmap, TSliceWorkers* Workers) const {
  if (FMode == TMode::None || Bitmap.Empty()) return;
  // Row pointers come from one writable access here: the bands run on other threads.
  uint8_t* bits = Bitmap.Bits();
  const size_t stride = size_t(Bitmap.Stride());
  const int width = Bitmap.Width();
  auto rows = [&](int, int first, int last) {
    if (FMode == TMode::PerByte) {
#ifdef DVDSWF_ADJUST_VBMI
      if (FVectorKernel && VectorKernelAvailable()) {
        ApplyByteTableVbmi(bits + size_t(first) * stride, stride, width, last - first,
                           FByte.data());
        return;
      }
#endif
      ApplyByteTable(bits + size_t(first) * stride, stride, width, last - first, FByte);
      return;
    }
#ifdef DVDSWF_ADJUST_VBMI
    if (FVectorKernel && VectorKernelAvailable()) {
      AdjustPixelsVbmi(bits + size_t(first) * stride, stride, width, last - first,
                       FSaturationFactor, FFinal.data());
      return;
    }
#endif
    const uint8_t* table = FPixel.data();
    for (int y = first; y < last; ++y) {
      uint8_t* p = bits + size_t(y) * stride;
      for (int x = 0; x < width; ++x, p += 3) {
        const uint8_t* row = table + size_t(p[0] + p[1] + p[2]) * 256;
        const uint8_t b = row[p[0]], g = row[p[1]], r = row[p[2]];
        p[0] = b;
        p[1] = g;
        p[2] = r;
      }
    }
  };
  if (Workers)
    Workers->RunRows(Bitmap.Height(), 1, 16, rows);
  else
    rows(0, 0, Bitmap.Height());
}
