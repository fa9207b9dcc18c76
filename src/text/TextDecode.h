#pragma once
// Asynchronous decoding of coded strings into display text. The completion
// runs on the game thread with the request's context and the decoded text.

#include "base/rtl/Types.h"

using TextDecodeDoneProc = void (*)(void* context, const char16_t* text);

// Until the text system exists nothing is decoded: the request is dropped
// with a "not available" log line and its completion never runs.
void TextDecodeStart(const u16* coded, TextDecodeDoneProc done, void* context);
// Removes every pending request with this completion and context.
void TextDecodeCancel(TextDecodeDoneProc done, void* context);
