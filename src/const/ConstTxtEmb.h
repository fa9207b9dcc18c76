#pragma once
// Texts compiled into the program: those shown before the string files can be
// read (installer, downloader, crash dialog and start-up messages).

#include "base/rtl/Types.h"

constexpr u32 kConstTxtEmbRows = 62;
// Row 61 is this client's own: the start-up's failure page when a file server
// sent what the client could not read (rows 0 to 60 have no text for it).
constexpr u32 kConstTxtEmbUnreadable = 61;

// Row 0..61 in the system's language (UTF-8).
const char* ConstTxtEmbGet(u32 row);
// The variant (language 0..10) that a code-page class and a locale language
// choose; 0, English, unless the two agree.
u32 ConstTxtEmbPickVariant(u32 codePage, u32 localeLanguage);
