/*
 * Forwards clipboard reads and writes to the system layer and returns its results unchanged.
 */
#include "platform/Clipboard.h"

#include "platform/OsClipboard.h"

u32 ClipboardGetText(u32 capacity, TArray<char16_t>* text) {
    return OsClipboardGetText(capacity, text);
}

int ClipboardSetText(const char16_t* text) {
    return OsClipboardSetText(text);
}
