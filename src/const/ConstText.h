#pragma once
// The string files of each language and the table of enciphered string ids.

#include "base/rtl/Types.h"

constexpr u32 kConstTextLanguages = 18;
constexpr u32 kConstTextFiles = 99;
constexpr u32 kConstTextEncryptedWords = 3134;
// The string ids the enciphered-id table covers.
constexpr u32 kTextBuiltinCount = 100267;

// The 99 file-id names of a language slot (0..17); null where there is no file.
const char16_t* const* ConstTextGetFiles(u32 language);
// Bit n of word n / 32 marks string id n as enciphered (100267 bits).
const u32* ConstTextGetEncryptedIds();
