#pragma once
// The agreement documents: their versions and the files of their texts.

#include "base/rtl/Types.h"

constexpr u32 kConstEulaRows = 7;
constexpr u32 kConstEulaLanguages = 11;

struct ConstEulaRow {
    u32 document;
    u32 version;
    const char16_t* files[kConstEulaLanguages];  // file-id names per language 0..10, null for none
};

const ConstEulaRow* ConstEulaGet(u32 document);
