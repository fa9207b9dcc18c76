#pragma once
// Fonts: pre-rendered glyphs in character ranges (one file of glyph records
// per range, loaded when first needed and dropped after five idle minutes),
// measuring with automatic kerning, and text runs built into models whose
// glyph pages sit in shared 256 x 256 texture sheets.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"
#include "image/ImgFmt.h"
#include "image/ImgMem.h"

using HGrFont = HHandle;

// Text flags of measuring and drawing.
enum : u32 {
    GR_FONT_BOLD = 0x01,
    GR_FONT_ESCAPES = 0x02,  // "_" underlines the next character, "__" is "_"
    GR_FONT_STRIKE = 0x80,
    GR_FONT_UNDERLINE = 0x100,
};

// metrics: {maxGlyphWidth, lineHeight}.
HGrFont GrFontCreate(u32 autoLevels, const u32* metrics);
HGrFont GrFontCreateDefault();
// end is exclusive.
void GrFontAddRange(HGrFont font, u32 first, u32 end, const char16_t* name);
// out: {maxGlyphWidth, lineHeight}.
void GrFontGetMetrics(u32* out, HGrFont font);
void GrFontMeasureText(HGrFont font, const char16_t* text, u32 length, float maxWidth,
                       float height, u32 flags, u32* outCount, float* outWidth);
// position {x, y, z}, clip {x0, y0, x1, y1}; colour 0xAARRGGBB. Null when the
// texture sheets or materials cannot be made.
HHandle GrFontBuildModel(HGrFont font, const char16_t* text, u32 length, float height,
                         const float* position, const float* clip, u32 color, u32 flags);
void GrFontFrameUpdate();
void GrFontFreeIdleRanges();

// The materials the text models use. Tests install fakes;
// null restores the program's own.
struct GrFontServices {
    // One reference for the caller, or null.
    CRefObject* (*materialCreate)(CRefObject* texture, u32 stageOp, u32 stageArg, u32 flags,
                                  u32 sort);
    // Optional: sees each page's vertices (x, y, z, u, v) as its geoset is made.
    void (*pageVertices)(const float* vertices, u32 vertexCount);
};
void GrFontSetHooksForTest(const GrFontServices* services);
// The millisecond clock of the frame time stamp (tests); null: TimeGetMs.
void GrFontSetClock(u32 (*clock)());

// State of one range of a font (tests): 0 loaded, 1 failed, 2 not yet loaded,
// 3 built in, 4 unloaded after idling.
u32 GrFontRangeState(HGrFont font, u32 rangeIndex);
