#pragma once
// A small modal message box: a text, a caption and up to three buttons. Shown
// through SDL when the display host runs; headless, the text goes to standard
// error and the default button answers.

#include "base/rtl/Types.h"

#include <string>
#include <vector>

namespace host {

constexpr u32 kMessageMaxButtons = 3;

// -> the index of the button chosen (the default one when none can be shown).
// Texts are UTF-8.
u32 MessageShow(const std::string& text, const std::string& caption, const std::vector<std::string>& buttons,
                u32 defaultButton);

// Tests: every later box answers this button at once and is recorded (-1: off).
void MessageSetAnswer(s32 button);
// The boxes recorded since the answer was set, as "caption: text".
std::vector<std::string> MessageTakeShown();

}  // namespace host
