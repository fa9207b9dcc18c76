#pragma once
// A completion callback for the modules that hand back a decoded text: it
// goes to the log as it stands.

#include "base/rtl/Types.h"

// data: the log level (0..3). The text is logged literally: a '%' in it is
// never read as a conversion.
void LogTextCallback(uintptr_t data, const char16_t* text);
