#pragma once
// ATEX and ATTX: the engine's own files of block-compressed mip chains. Common
// kinds of blocks (fully transparent, constant alpha, constant colour) are coded
// as runs in a bit stream and only the other block words are stored. ATTX is the
// same format under another magic whose writer also drops the mirrored border
// blocks of tiled 256 x 256 sheets.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"
#include "image/ImgFmt.h"
#include "image/ImgMem.h"

constexpr u32 IMG_ATEX_MAGIC = 0x58455441;  // "ATEX"
constexpr u32 IMG_ATTX_MAGIC = 0x58545441;  // "ATTX"

// True for a well-formed header and chain of level records (trailing bytes after
// a complete chain are allowed). Sides of 0 are refused.
bool ImgAtexProbe(const u8* data, u32 byteCount, GrPixelFormat* outFormat, ImgSize* outSize,
                  u32* outLevelCount);
// Decodes levelCount levels into image memory of the probed format and size.
// False (with the levels partly written) when a record does not fit the data.
bool ImgAtexRead(const u8* data, u32 byteCount, GrPixelFormat format, ImgSize size,
                 u32 levelCount, u8* const* image, u32* palette);
// Appends a file with the given magic. False for a format that is not a block
// format, a side of 65536 or more, or no levels.
bool ImgAtexWrite(const u8* const* image, GrPixelFormat format, ImgSize size, u32 levelCount,
                  u32 magic, TArray<u8>& outBytes);
