#pragma once
// The coded height stream of the terrain layer, from row-major integer heights:
// per chunk of 32 x 32 samples a header (DC base and width, escape base and
// width), a canonical Huffman code set over the 1024 coefficient symbols
// (lengths at most 18), then 64 blocks of 4 x 4 wavelet coefficients, each
// chunk ending on a byte boundary.
//
// Rounding: the forward transform (Haar on rows, then on columns) is computed
// exactly in sixteenths and each coefficient rounded to the nearest integer,
// halves upward. A sample is rebuilt from nine coefficients with weights of
// +-1, so it comes back within 4 of its height; heights that are multiples of
// 16 give integer coefficients and come back exactly.

#include "base/rtl/Types.h"
#include "trnwrite/TwHuffman.h"

#include <vector>

namespace trnwrite {

constexpr u32 kHeightSymbols = 1024;
constexpr u32 kHeightMaxLength = 18;
constexpr u32 kHeightMaxError = 4;

// The 16 coefficients of one 4 x 4 block (samples row by row), c[0] the DC,
// c[4 m + n] the coefficient of vertical index m and horizontal index n.
void ForwardTransform(const s32* samples, s32* coefficients);

struct HeightFaults {
    CodeSetFaults codeSet;  // applied to the first chunk's code set
};

// width and height multiples of 32. false when a chunk's DC values or escaped
// coefficients do not fit the stream's 16-bit bases and widths.
bool EncodeHeights(const s32* heights, u32 width, u32 height, std::vector<u8>& out,
                   const HeightFaults* faults = nullptr);

}  // namespace trnwrite
