#pragma once
// Titles: 48 rows {number, name text id}.

#include "base/rtl/Types.h"

constexpr u32 kConstTitleCount = 48;  // also the id of no title

struct ConstTitleRow {
    u32 number;
    u32 name;
};

const ConstTitleRow* ConstTitleGet(u32 title);
