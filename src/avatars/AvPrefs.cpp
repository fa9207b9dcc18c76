#include "avatars/AvPrefs.h"

#include "avatars/AvShadow.h"
#include "base/rtl/EdAssert.h"

u32 AvPrefGet(u32 preference) {
    KV_ASSERTM(preference == 0, "AvPrefs");
    return AvGetShadowQuality();
}

void AvPrefSet(u32 preference, u32 value) {
    KV_ASSERTM(preference == 0, "AvPrefs");
    AvSetShadowQuality(value);
}
