#pragma once
// The compressed format of archive streams, downloads and some server replies:
// LZ77 matches with Huffman codes in blocks. The plain mode codes a buffer by
// itself; the delta mode codes a new version of a file against the previous
// one (the reference). The format carries no size and no checksum: the caller
// knows the decompressed size and checks the CRC-32 itself.

#include "base/rtl/Types.h"

// Decodes inLength bytes into exactly outLength bytes. An inLength equal to
// outLength means the data was stored and is copied unchanged. reference may be
// null with length 0. Returns false, logging "CmpDecompress(): corrupt data" at
// level 2, when the input is not a valid stream for that size; the output is
// then undefined, but nothing outside the given buffers is ever read or
// written. inLength above outLength, overlapping buffers or a null reference
// with a length are fatal.
bool CmpDecompress(void* out, u32 outLength, const void* in, u32 inLength, const void* reference,
                   u32 referenceLength);

// Compresses in into out, whose room (outLength) must be at least inLength, and
// returns the length written. When coding gains fewer than 4 bytes the input is
// stored instead: copied to out, and inLength is returned. With a reference of
// comparable size (half to twice the input) the delta mode is used. flags must
// be 0; out may overlap neither the input nor the reference.
u32 CmpCompress(void* out, u32 outLength, const void* in, u32 inLength, const void* reference,
                u32 referenceLength, u32 flags);
