#pragma once
// Photoshop documents: the flattened image of 8-bit grey, indexed and RGB(A)
// documents, raw or PackBits-compressed, is read; layers and resources are
// skipped. Written documents are uncompressed, with no layers.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"
#include "image/ImgFmt.h"
#include "image/ImgMem.h"

// L8 (grey), P8 (indexed, one channel), R8G8B8 (RGB, three channels) or
// A8R8G8B8 (RGB, four or more); one level.
bool ImgPsdProbe(const u8* data, u32 byteCount, GrPixelFormat* outFormat, ImgSize* outSize,
                 u32* outLevelCount);
// Fails on sections outside the data, an unknown compression, PackBits rows
// that do not end at their byte counts and channels the data do not hold. Only
// the first channel of a grey document is read; channels after the fourth are
// skipped.
bool ImgPsdRead(const u8* data, u32 byteCount, GrPixelFormat format, ImgSize size,
                u32 levelCount, u8* const* image, u32* palette);
// A8R8G8B8 (alpha last), R8G8B8, L8 and P8 (with its palette), one level.
bool ImgPsdWrite(const u8* const* image, const u32* palette, GrPixelFormat format, ImgSize size,
                 u32 levelCount, TArray<u8>& outBytes);
