/*
 * Answers whether AVX-512 F, BW and VBMI run here; builds without the vector code answer false.
 */
#include "media/cpu_features.h"

bool CpuHasAvx512Vbmi() {
#ifdef DVDSWF_HAVE_AVX512_VBMI_BUILD
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi");
  }();
  return available;
#else
  return false;
#endif
}
