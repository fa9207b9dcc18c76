#pragma once
// Text helpers of the chat and the windows around it.

#include "base/rtl/Types.h"

// Copies source into destination (size characters with its terminator) up to
// the first word that begins with "(" or "[" -> the character that stopped
// the copy: 0, "(" or "[", or 1 when the destination filled up.
char16_t CtCopyUntilBracket(char16_t* destination, const char16_t* source, u32 size);
