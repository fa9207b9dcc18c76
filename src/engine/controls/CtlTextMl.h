#pragma once
// The markup text control: multi-line text with a small tag language for
// breaks, bold, underline, strike-through, colours (also by name), fonts,
// indents, list items with a bullet, images, quoted stretches and links. One
// layout engine serves four passes: drawing, sizing (link pieces become text
// buttons and images image controls), measuring and collecting links (style
// 0x1000 takes links out of the text and reports them to the parent). Authors'
// mistakes are logged and skipped, never fatal. The tag stack and the bullet
// are shared by every markup control: game thread only, one pass at a time.

#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
#include "frames/FrTypes.h"

// Style bits of the control.
enum : u32 {
    CTL_TEXT_ML_SINGLE_LINES = 0x800,
    CTL_TEXT_ML_LINKS_OUT = 0x1000,
};

// Notifications.
enum : u32 {
    CTL_TEXT_ML_NOTIFY_LINKS = 6,    // wparam CtlTextMlLinkList*
    CTL_TEXT_ML_NOTIFY_LINK = 7,     // wparam the link value
    CTL_TEXT_ML_NOTIFY_FILTER = 8,   // lparam TArray<char16_t>* the parent may rewrite
    CTL_TEXT_ML_NOTIFY_DECODED = 9,  // wparam the request tag
};

// Child ids of the frames the size pass creates.
enum : u32 {
    CTL_TEXT_ML_CHILD_IMAGE = 0,
    CTL_TEXT_ML_CHILD_LINK_IMAGE = 1,
    CTL_TEXT_ML_CHILD_LINK_PIECE = 2,
};

struct CtlTextMlLink {
    u32 value;
    char16_t* text;
};
struct CtlTextMlLinkList {
    const CtlTextMlLink* links;  // null when there are none
    u32 count;
};

// Record of CtlTextMlSetTextImages.
struct CtlTextMlTextImages {
    const char16_t* text;
    u32 count;
    const char16_t* const* names;
};

u32 CtlTextMlProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

void CtlTextMlRevert(u32 frame);
void CtlTextMlGetLinkText(u32 frame, u32 linkValue, u32 bufferSize, char16_t* buffer);
void CtlTextMlGetText(u32 frame, TArray<char16_t>* out);
void CtlTextMlGetSourceText(u32 frame, TArray<char16_t>* out);
void CtlTextMlSetLinkColor(u32 frame, const u32* color);
void CtlTextMlSetLinkStyle(u32 frame, u32 flags);
void CtlTextMlSetLinkHoverColor(u32 frame, const u32* color);
void CtlTextMlSetTextColor(u32 frame, const u32* color);
void CtlTextMlSetOption(u32 frame, u32 on);
void CtlTextMlSetFlags(u32 frame, u32 flags);
void CtlTextMlSetText(u32 frame, const char16_t* text);
void CtlTextMlSetTextImages(u32 frame, const CtlTextMlTextImages* record);
// The list bullet of every markup control; a null name leaves none. Pairs
// are {x, y}.
void CtlTextMlSetBullet(const char16_t* name, FrPointF artSize, FrPointF viewPos, FrPointF viewSize,
                        FrPointF offset);

// The style a text starts with and that tags change, nine words.
struct CtlTextMlStyle {
    u32 linkValue;
    u32 linkColor;   // 0xAARRGGBB
    u32 linkFlags;   // text style flags of link pieces
    u32 linkHover;
    u32 textColor;   // alpha 0: the font's colour
    u32 textFlags;
    s32 font;        // -1: the frame's
    u32 indent;
    u32 inLink;
};

// The layout engine, shared by the control's four passes.
namespace CtlTextMl {

enum : u32 {
    PASS_DRAW,     // text into content layer 6; link pieces draw themselves
    PASS_SIZE,     // link pieces and images become child frames
    PASS_MEASURE,  // space only
    PASS_LINKS,    // links are collected, images ignored
};

struct Context {
    u32 pass;
    u32 frame;         // 0: lay out only, nothing is drawn or created
    u32 frameStyle;    // the text style of a run without a frame
    u32 controlStyle;  // CTL_TEXT_ML_* bits
    CtlTextMlStyle base;
    const TArray<HHandle>* images;  // the entries img=N names; an entry may be null
    TArray<CtlTextMlLink>* links;   // the links pass appends heap copies here
    float lineHeight;               // of the frame's font
};

// Lays text out in rect; the bounds of everything laid out (x0 > x1 when
// nothing was).
FrRectF Markup(const Context& context, const char16_t* text, FrRectF rect);
// Frees the texts of the links and empties the list.
void FreeLinks(TArray<CtlTextMlLink>* links);

}  // namespace CtlTextMl
