#pragma once
// The text control: a label showing one text laid out by the frame text
// layer, aligned by its style bits. A coded text is decoded asynchronously
// and shown when it arrives (the parent then gets notification 6 with the
// request tag); a literal text is shown at once. Style 0x40000 keeps the text
// models so that a tint recolours them without a new layout.

#include "base/rtl/Array.h"
#include "frames/FrTypes.h"

// Style bits of the text control.
enum : u32 {
    CTL_TEXT_CENTER = 0x1000,
    CTL_TEXT_RIGHT = 0x2000,
    CTL_TEXT_BOTTOM = 0x4000,
    CTL_TEXT_VCENTER = 0x8000,
    CTL_TEXT_SINGLE_LINE = 0x20000,
    CTL_TEXT_TINTED = 0x40000,
};

// Message of the text control: wparam the text effects (FNT_FX_*) every line
// is drawn with; CtlTextSetStyleFlags sends it.
constexpr u32 CTL_TEXT_MSG_SET_STYLE_FLAGS = 69;

// Notification of the text control: a decoded text was applied (wparam the tag).
constexpr u32 CTL_TEXT_NOTIFY_DECODED = 6;

u32 CtlTextProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

void CtlTextGetSourceText(u32 frame, TArray<char16_t>* out);
u32 CtlTextGetColor(u32 frame);
void CtlTextGetText(u32 frame, TArray<char16_t>* out);
// Style 0x40000 only; colour words are 0xAARRGGBB.
void CtlTextSetTint(u32 frame, const u32* tint);
void CtlTextSetColor(u32 frame, const u32* color);
void CtlTextSetStyleFlags(u32 frame, u32 flags);
void CtlTextSetText(u32 frame, const char16_t* text);
void CtlTextSetLiteral(u32 frame, const char16_t* text);

// The text of a control that shows a coded or literal text: the source text
// and its terminator, then, once decoded, the decoded text and its terminator.
struct CtlDecodedText {
    TArray<char16_t> text{128};
    s32 start = -1;  // where the shown text starts; -1 nothing to show, 0 a literal

    bool Empty() const { return text.Count() == 0 || text[0] == 0; }
    bool Literal() const { return start == 0; }
    // Null while nothing is to be shown.
    const char16_t* Shown() const { return start < 0 ? nullptr : text.Ptr() + start; }
    u32 ShownLength() const;
    // Stores a text to be decoded (start -1), or at most max units of a literal.
    void SetSource(const char16_t* source);
    void SetLiteral(const char16_t* literal, u32 max = ~0u);
    // Appends a decoded text behind the source and shows it.
    void Append(const char16_t* decoded);
    // Drops the decoded part of a coded text: true when it must be decoded again.
    bool DropDecoded();
    void Clear() { text.SetCount(0), start = -1; }
};

// Hands the source text of t to the text system for decoding.
void CtlRequestDecode(u32 frame, const CtlDecodedText& t, u32 tag);
