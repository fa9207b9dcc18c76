/*
 * Passes preference 0 through to the shadow quality, asserting on any other number, and answers
 * flag reads through a replaceable reader function.
 */
#include "avatars/AvPrefs.h"

#include "avatars/AvShadow.h"
#include "base/rtl/EdAssert.h"

namespace {
u32 (*s_flagReader)(u32 index) = nullptr;
}  // namespace

u32 AvPrefGet(u32 preference) {
    KV_ASSERTM(preference == 0, "AvPrefs");
    return AvGetShadowQuality();
}

void AvPrefSet(u32 preference, u32 value) {
    KV_ASSERTM(preference == 0, "AvPrefs");
    AvSetShadowQuality(value);
}

void AvPrefSetFlagReader(u32 (*reader)(u32 index)) {
    s_flagReader = reader;
}

u32 AvPrefGetFlag(u32 index) {
    return s_flagReader ? s_flagReader(index) : 0;
}
