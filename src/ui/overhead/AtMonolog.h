#pragma once
// The speech bubble's text: a chat line (from the server) cleaned for the
// bubble: links shown as their names in brackets, paragraph tags dropped,
// the chat filter applied, and, for bubbles that shorten, a long text cut.

#include <string>

#include "base/rtl/Types.h"

// Cleans text in place at the chat filter level; the result is never longer
// than the text it came from.
void AtMonologClean(std::u16string* text, u32 filterLevel, u32 shorten);
