#pragma once
// DDS files (mip chains and cube maps of every non-palettised format) and raw
// dumps of level 0.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"
#include "image/ImgFmt.h"
#include "image/ImgMem.h"

enum : u32 {
    IMG_DDS_2D = 0,
    IMG_DDS_VOLUME = 1,
    IMG_DDS_CUBE = 2,
};

// The level count is the file's mip count, capped at the size's full chain and
// lowered until one face's levels fit the data.
bool ImgDdsProbe(const u8* data, u32 byteCount, GrPixelFormat* outFormat, ImgSize* outSize,
                 u32* outLevelCount, u32* outKind);
// The first face's levels into 2-D image memory. False when a level lies past
// the data.
bool ImgDdsRead(const u8* data, u32 byteCount, GrPixelFormat format, ImgSize size,
                u32 levelCount, u8* const* image, u32* palette);
// Six faces into cube image memory. False when the data hold fewer than six.
bool ImgDdsReadCube(const u8* data, u32 byteCount, GrPixelFormat format, ImgSize size,
                    u32 levelCount, u8** const* cube);
bool ImgDdsWrite(const u8* const* image, GrPixelFormat format, ImgSize size, u32 levelCount,
                 TArray<u8>& outBytes);
// Level 0's bytes and nothing else; one level of a non-palettised format.
bool ImgRawWrite(const u8* const* image, GrPixelFormat format, ImgSize size, u32 levelCount,
                 TArray<u8>& outBytes);
