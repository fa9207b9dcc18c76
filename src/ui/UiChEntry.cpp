/*
 * Decodes the name and state out of a raw character-list entry and compares two names unit by
 * unit.
 */
#include "ui/UiChEntry.h"

#include "base/rtl/ByteLe.h"

void UiChReadName(const u8* bytes, u32 available, char16_t out[kGcNameUnits + 1]) {
    u32 i = 0;
    // A unit is read only when both its bytes are available: with 5, at most two units are copied
    // and out[2] ends the name.
    for (; bytes && i < kGcNameUnits && 2 * i + 2 <= available; ++i) {
        out[i] = char16_t(LeGet16(bytes + 2 * i));
        if (!out[i]) return;
    }
    out[i] = 0;
}

void UiChEntryName(const u8* entry, char16_t out[kGcNameUnits + 1]) {
    UiChReadName(entry + kUiChEntryName, 2 * kGcNameUnits, out);
}

u32 UiChEntryState(const u8* entry) {
    return LeGet32(entry + kUiChEntryState);
}

u32 UiChNameAfter(const char16_t* a, const char16_t* b) {
    for (u32 i = 0; a[i] && b[i]; ++i)
        if (a[i] != b[i]) return a[i] > b[i] ? 1 : 0;
    return 0;
}
