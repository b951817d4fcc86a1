// The way back from a 24-bit bitmap (blue, green, red) into YUV 4:2:0 at the same size, for
// the pictures a hook drew on: BT.601 in limited range, each pixel's own luma, and each 2x2
// block's chroma from the block's mean (the box that MPEG-2's 4:2:0 sampling assumes).
//
// Only the vector form (AVX-512 with VBMI) is faster than the scaler, whose generic path the
// conversion takes otherwise; the portable form exists for the rows' ends and as the
// reference the tests hold the vector form to. Both give the same bytes.
//
// Threads: no state; bands of rows may run on several threads at once.
#pragma once

#include <cstdint>

// Whether this processor runs the vector form.
bool BgrToYuv420VectorAvailable();

// Converts rows first..last-1 of a picture `width` pixels wide (even) from `bgr` into the
// three planes; `first` is even and `last` is even or the picture's height (even too).
// vector: use the vector form where the processor has it.
void BgrToYuv420Rows(const uint8_t* bgr, int bgrStride, uint8_t* const planes[3],
                     const int linesize[3], int width, int first, int last, bool vector = true);
