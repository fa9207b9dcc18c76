#pragma once
// The input method's reading and candidate windows, drawn by the game itself
// so that they work in full screen. The edit box creates them as its
// children and fills them with message 64 from the input method's records;
// choices made with the mouse go back to the input method.

#include "base/rtl/Array.h"
#include "frames/FrTypes.h"

// Both windows take their record with message 64.
constexpr u32 CTL_IME_MSG_SET = 64;
// Reading window: draws one string (FrTextDrawMsg). Candidate window: the skin query.
constexpr u32 CTL_IME_MSG_DRAW_STRING = 65;
constexpr u32 CTL_IME_MSG_SKIN = 65;

constexpr u32 CTL_IME_MAX_READING = 20;
constexpr u32 CTL_IME_MAX_ROWS = 10;

// {horizontal, count, selected, string bytes}, then the strings, each terminated.
struct CtlImeReadingMsg {
    u32 word[4];
    const void* strings;
};
// {vertical, total, first label, selected or -1, page start, page size,
// count on the page, string bytes}, then the page's strings, each terminated.
struct CtlImeCandidateMsg {
    u32 word[8];
    const void* strings;
};

struct CtlImeCandSkin {
    FrProc next, prev, row, scrollBar, counter;
    float prevGap, scrollGap, counterGap, rowLabelWidth, minListWidth, listLabelWidth;
};

// Children of the candidate window.
enum : u32 {
    CTL_IME_CHILD_NEXT = 0,
    CTL_IME_CHILD_PREV = 1,
    CTL_IME_CHILD_ROW0 = 2,
    CTL_IME_CHILD_SCROLL = 13,
    CTL_IME_CHILD_COUNTER = 14,
};

// Unpacks count zero-terminated strings packed one after another within
// bytes of data (the input method's record): a string cut by the record's
// end ends there, strings beyond it are empty. Every out array is terminated.
void CtlImeUnpackStrings(const void* data, u32 bytes, u32 count, TArray<char16_t>* out);

u32 CtlImeReadingProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 CtlImeCandProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 CtlImeCandNextProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 CtlImeCandPrevProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 CtlImeCandRowProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
