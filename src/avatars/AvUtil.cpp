/*
 * Looks up a model's attachment positions through one shared scratch array, which each lookup must
 * find empty and clears before it returns, so that its capacity is reused.
 */
#include "avatars/AvUtil.h"

#include "base/rtl/EdAssert.h"
#include "models/MdlApi.h"

#include <vector>

namespace IAvUtil {

std::vector<Vec3>& Scratch() {
    static std::vector<Vec3> scratch;
    return scratch;
}

}  // namespace IAvUtil

using IAvUtil::Scratch;

s32 AvGetAttachPoint(HModel model, u32 point, Vec3* out) {
    auto& s = Scratch();
    KV_ASSERTM(s.empty(), "AvUtil");
    ModelGetAttachPoints(model, point, &s, nullptr);
    const s32 found = s.empty() ? 0 : 1;
    *out = found ? s[0] : Vec3{0.0f, 0.0f, 0.0f};
    s.clear();
    return found;
}

// Positions beyond count are ignored, and a count of 0 answers 1 with nothing written.
s32 AvGetAttachPoints(HModel model, u32 point, u32 count, Vec3* out) {
    auto& s = Scratch();
    KV_ASSERTM(s.empty(), "AvUtil");
    ModelGetAttachPoints(model, point, &s, nullptr);
    const s32 enough = s.size() >= count ? 1 : 0;
    if (enough)
        for (u32 k = 0; k < count; ++k) out[k] = s[k];
    s.clear();
    return enough;
}

void AvUtilShutdown() {
    // Swapping with an empty vector frees the memory, which clear would keep.
    std::vector<Vec3>().swap(Scratch());
}
