#include "terrain/TrnStandIn.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"

#include <cmath>

namespace {

u16 s_colours[256];
bool s_coloursMade = false;

bool Inside(const TrnTerrain* t, float x, float y) {
    return x >= t->rect.x0 && x <= t->rect.x1 && y >= t->rect.y0 && y <= t->rect.y1;
}

}  // namespace

bool TrnQueryCell(const TrnTerrain* t, const float point[2], u32* flags) {
    KV_ASSERT(t && point && flags);
    *flags = 0;
    return Inside(t, point[0], point[1]);
}

uintptr_t TrnMapQuery3(const TrnTerrain* t, u32* value) {
    KV_ASSERT(t);
    if (value) *value = 0;
    return 0;
}

uintptr_t TrnQueryTexture(const TrnTerrain* t, u32* value) {
    KV_ASSERT(t);
    if (!s_coloursMade) {
        for (u16& c : s_colours) c = 0x8410;  // mid grey in RGB 565
        s_coloursMade = true;
    }
    if (value) *value = 0;
    return reinterpret_cast<uintptr_t>(s_colours);
}

u32 TrnSetOverlayShown(TrnTerrain* t, u32 shown) {
    KV_ASSERT(t);
    return shown ? 0 : 1;
}
