#include "avatars/AvShadow.h"

namespace {
u32 s_quality = 2;
}

u32 AvGetShadowQuality() {
    return s_quality;
}

void AvSetShadowQuality(u32 quality) {
    s_quality = quality;
}
