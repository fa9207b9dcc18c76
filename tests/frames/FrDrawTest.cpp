/*
 * Answers every paint message by adding one quad for each layer that is both requested and
 * registered in the frame's mask, and records which frame and layer own each resulting model.
 */
#include "frames/FrDrawTest.h"

namespace kvtest {

void DrawTest::SetUp() {
    FrameTest::SetUp();
    Show();
    Frames().react = [this](u32, const FrMsgInfo* info, uintptr_t w, uintptr_t) -> u32 {
        if (info->code != FrMsgPaint) return 0;
        ++paints;
        const auto* paint = reinterpret_cast<const FrPaintInfo*>(w);
        auto it = painters.find(info->frameId);
        if (it != painters.end()) {
            for (u32 layer = 0; layer < kFrContentLayers; ++layer) {
                if (!(paint->layers & it->second & (1u << layer))) continue;
                HHandle model = nullptr;
                FrameAddModel(info->frameId, paint->outer, nullptr, {1, 1}, {0, 0}, layer, &model);
                // Frame 7 with layer 2 is stored as 702, so layers must stay below 100.
                owners[FakeModel(model)] = info->frameId * 100 + layer;
                HandleClose(model);
            }
        }
        if (onPaint) onPaint(info->frameId, paint);
        return 0;
    };
}

}  // namespace kvtest
