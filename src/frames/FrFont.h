#pragma once
// Frame fonts, the UI scale and the root size. The font table (font set ->
// size step -> font id) is filled once by the outer UI; fonts are made from it
// on first use and shared by the ids that fall back to one entry. The UI scale
// follows the table and the size step; the root size and the pixel unit follow
// the scale and the window's size in pixels.

#include "base/rtl/Handle.h"
#include "frames/FrTypes.h"

constexpr s32 kFrFontMinStep = -9;

// ranges: faceCount pairs {first, last} (last inclusive); names may be empty.
void FrFontDefine(u32 fontSet, u32 sizeStep, u32 fontId, u32 flags, const u32* sizePair,
                  u32 faceCount, const char16_t* const* names, const u32* ranges);
// outHandle: a duplicate the caller closes. outHeight in frame units. Any
// output may be null.
void FrFontGet(u32 fontId, HHandle* outHandle, float* outHeight, u32* outFlags);
void FrFontSetSet(u32 fontSet);
void FrFontSetStep(s32 sizeStep);
u32 FrFontGetSet();
s32 FrFontGetStep();
void FrFontClearCache();
float FrFontGetScale();
// Empties the font table and the cache, set and step back to 0 (tests; a new UI).
void FrFontResetTable();

// From the window's size in pixels; message 63 goes out when that size changed.
void FrRootResize(u32 width, u32 height);
// Again for the last window size (after the scale changed).
void FrRootResizeFromWindow();
float FrFontGetPixelUnit();
FrSizeF FrRootGetSize();
