#include "text/TextDecode.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"

void TextDecodeStart(const u16* coded, TextDecodeDoneProc done, void* context) {
    KV_ASSERTM(coded && done && context, "TextDecode: null argument");
    LOG_KEYED(2, "TextDecodeStart: not available");
}

void TextDecodeCancel(TextDecodeDoneProc, void*) {}
