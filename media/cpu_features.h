// What the processor offers beyond the build's baseline, for code with a vector form chosen
// at run time.
#pragma once

// Defined where the compiler can build AVX-512 code behind a target attribute.
#if defined(__x86_64__) && defined(__GNUC__)
#define DVDSWF_HAVE_AVX512_VBMI_BUILD 1
#endif

// AVX-512 with VBMI's byte permutes (F, BW and VBMI); asked once, then remembered.
bool CpuHasAvx512Vbmi();
