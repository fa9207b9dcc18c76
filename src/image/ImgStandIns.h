#pragma once
// The TGA, PCX, DCX and PSD files and JPEG writing are not built yet: their
// probes recognise nothing and their writers refuse.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"
#include "image/ImgFmt.h"
#include "image/ImgMem.h"

bool ImgTgaProbe(const u8* data, u32 byteCount, GrPixelFormat* outFormat, ImgSize* outSize,
                 u32* outLevelCount);
bool ImgDcxProbe(const u8* data, u32 byteCount, GrPixelFormat* outFormat, ImgSize* outSize,
                 u32* outLevelCount);
bool ImgPcxProbe(const u8* data, u32 byteCount, GrPixelFormat* outFormat, ImgSize* outSize,
                 u32* outLevelCount);
bool ImgPsdProbe(const u8* data, u32 byteCount, GrPixelFormat* outFormat, ImgSize* outSize,
                 u32* outLevelCount);
// Readers of the files above; never reached while their probes refuse.
bool ImgPendingRead(const u8* data, u32 byteCount, GrPixelFormat format, ImgSize size,
                    u32 levelCount, u8* const* image, u32* palette);

bool ImgTgaWrite(const u8* const* image, const u32* palette, GrPixelFormat format, ImgSize size,
                 u32 levelCount, TArray<u8>& outBytes);
bool ImgDcxWrite(const u8* const* image, const u32* palette, GrPixelFormat format, ImgSize size,
                 u32 levelCount, TArray<u8>& outBytes);
bool ImgPcxWrite(const u8* const* image, const u32* palette, GrPixelFormat format, ImgSize size,
                 u32 levelCount, TArray<u8>& outBytes);
bool ImgPsdWrite(const u8* const* image, const u32* palette, GrPixelFormat format, ImgSize size,
                 u32 levelCount, TArray<u8>& outBytes);
bool ImgJpgWrite(const u8* const* image, const u32* palette, GrPixelFormat format, ImgSize size,
                 u32 levelCount, TArray<u8>& outBytes);
