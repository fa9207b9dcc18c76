#pragma once
// The edit box with auto-completion: the caller gives it a set of
// suggestions; while the player types, a list below the box shows those that
// begin with the typed text, the first completes the text with the completed
// part selected, and the arrow keys walk the list. A look may answer the
// skin query (77) with its own entry and list procedures and offsets.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Style: show the list while the text is empty, and open it on focus.
constexpr u32 CTL_AUTOCOMPLETE_ALWAYS = 0x1000000;

enum : u32 {
    CTL_AUTOCOMPLETE_MSG_SET_SUGGESTIONS = 76,  // wparam CtlEditAutoCompleteBlock*
    CTL_AUTOCOMPLETE_MSG_SKIN = 77,             // out CtlEditAutoCompleteSkin
};

// The suggestions: texts packed one after another, each zero-terminated,
// in a block of the given length in characters; a last text without its
// terminator ends at the block's end.
struct CtlEditAutoCompleteBlock {
    const char16_t* texts;
    u32 unused;
    u32 length;
};

struct CtlEditAutoCompleteSkin {
    FrProc entryProc;
    FrProc listProc;
    float leftOffset, extraWidth, gapAbove, gapBelow, maxListHeight;
};

u32 CtlEditAutoCompleteProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
void CtlEditAutoCompleteSetSuggestions(u32 frame, const char16_t* texts, u32 length);

// The texts of a block, each given to the callback with its length (empty
// texts are skipped); nothing is read past the block.
using CtlEditAutoCompleteTextProc = void (*)(void* context, const char16_t* text, u32 length);
void CtlEditAutoCompleteSplit(const char16_t* texts, u32 length, CtlEditAutoCompleteTextProc proc, void* context);
// Whether text begins with prefix, ASCII letters compared without case.
bool CtlEditAutoCompleteMatches(const char16_t* text, u32 textLength, const char16_t* prefix, u32 prefixLength);
