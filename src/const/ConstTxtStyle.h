#pragma once
// The text styles of the frame toolkit.

#include "base/rtl/Types.h"

constexpr u32 kConstTxtStyleRows = 15;

struct ConstTxtStyleRow {
    u32 style;
    u32 font;
    u32 flags;
    u32 red, green, blue;
    const char16_t* name;  // null for unnamed styles
};

const ConstTxtStyleRow* ConstTxtStyleGet(u32 index);
