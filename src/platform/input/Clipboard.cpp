/*
 * Forwards clipboard text calls unchanged to the OS clipboard layer, keeping no state here.
 */
#include "platform/input/Clipboard.h"

#include "platform/input/OsClipboard.h"

u32 ClipboardGetText(u32 capacity, TArray<char16_t>* text) {
    return OsClipboardGetText(capacity, text);
}

int ClipboardSetText(const char16_t* text) {
    return OsClipboardSetText(text);
}
