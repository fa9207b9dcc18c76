#pragma once
// Frame text: named text styles, the layout that wraps, aligns and measures
// text and turns each line into a text model, and decoded texts delivered to
// frames as message 48.

#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
#include "frames/FrTypes.h"

struct FrFrame;

struct FrTextStyle {
    u32 fontId;
    u32 flags;
    u32 color;  // bytes blue, green, red, alpha; alpha 0: not defined
    const char16_t* name;  // the caller's
};

// Layout flags.
enum : u32 {
    FR_TEXT_CENTER = 0x01,
    FR_TEXT_RIGHT = 0x02,
    FR_TEXT_VCENTER = 0x04,
    FR_TEXT_BOTTOM = 0x08,
    FR_TEXT_SINGLE_LINE = 0x10,
};

// What a layout reports.
enum : u32 {
    FR_TEXT_WANT_BOUNDS = 0x1,
    FR_TEXT_WANT_CONSUMED = 0x2,
    FR_TEXT_WANT_LINES = 0x4,
    FR_TEXT_WANT_PEN = 0x8,
};

struct FrTextLine {
    const char16_t* text;
    u32 visible;
    u32 consumed;  // visible units plus the separator skipped
    float x0, y0, x1, y1;
};

struct FrTextLayoutOut {
    u32 wanted;
    FrRectF* bounds;
    u32* consumed;
    TArray<FrTextLine>* lines;
    float* pen;  // in and out: x advance on the first line, y offset of the first line
};

struct FrTextLayoutArgs {
    const char16_t* text;
    u32 length;  // the text also ends at a 0 unit
    const FrRectF* rect;
    u32 layoutFlags;
    s32 style;  // -1: the frame's
    u32 extraFlags;
    u32 color;  // alpha 0: the style's colour
    FrTextLayoutOut* results;
    TArray<HHandle>* models;  // text models appended here (the caller's)
};

void FrTextDefineStyle(u32 style, u32 fontId, u32 flags, u32 color, const char16_t* name);
s32 FrTextFindStyle(const char16_t* name);
FrTextStyle FrTextGetStyle(u32 style);
// Forgets every style (tests; a new UI).
void FrTextResetStyles();
void FrTextLayout(u32 frameStyle, const FrTextLayoutArgs& args);
// One line of the remaining text: units shown and consumed, the shown width.
void FrTextBreakLine(HHandle font, const char16_t* text, u32 remaining, float width, float height,
                     u32 flags, u32 layoutFlags, float indent, u32* outVisible,
                     u32* outConsumed, float* outWidth);
void FrTextSetString(FrFrame* frame, const u16* coded, u32 index);
// Tests: proc sees every text laid out (drawn or measured) or decoded for a
// frame, on the game thread; null stops.
using FrTextWatchProc = void (*)(const char16_t* text, u32 length);
void FrTextSetWatchForTest(FrTextWatchProc proc);

// Frame-record hooks.
u32 FrTextOnFlags(FrFrame* frame, u32 flags, u32 changed);
void FrTextOnFrameDestroyed(FrFrame* frame);

// Public functions.
void FrameDrawText(u32 frame, const FrTextLayoutArgs& args);
// Width and height of the laid-out text; 0 by 0 when nothing was laid out.
FrSizeF FrameMeasureText(u32 frame, const char16_t* text, u32 length, FrRectF rect,
                         u32 layoutFlags, s32 style, u32 extraFlags);
void FrameAddText(u32 frame, const char16_t* text, u32 length, FrRectF rect, u32 layoutFlags,
                  s32 style, u32 extraFlags, u32 color, FrTextLayoutOut* results, u32 layer);
float FrameGetTextHeight(u32 frame);
// Frame units of one pixel of the frame font's glyphs: a text's picture
// begins a pixel before its first glyph, so it reaches that far past its advance.
float FrameGetTextPixel(u32 frame);
float FontGetLineHeight(s32 style);
void FrameSetFont(u32 frame, u32 style);
