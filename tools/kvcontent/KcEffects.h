#pragma once
// The effects table of the test content set, from a plain text description:
//
//   color = 0xAARRGGBB             one colour texture per line, in order
//   key = 3 [flags N]              starts an effect key
//   stage = OP SOURCE INDEX FLAGS VALUE_A
//                                  a stage of the current key (stored op and
//                                  flags; source 0 colour, 1 table, 2 none)
//
// '#' starts a comment. Keys are written in ascending order.

#include "base/rtl/Types.h"

#include <string>
#include <vector>

bool EffectsMake(const std::string& text, std::vector<u8>* out, std::string* error);
