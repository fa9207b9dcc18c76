#pragma once
// Frames that paint one quad into each of their layers, and what reached the
// device on a frame step.

#include "frames/FrCache.h"
#include "frames/FrContent.h"
#include "frames/FrModel.h"
#include "frames/FrTestUtil.h"

#include <functional>
#include <map>

namespace kvtest {

class DrawTest : public FrameTest {
protected:
    void SetUp() override;

    // A frame under the parent that paints a quad into each layer of the mask.
    u32 Painter(u32 parent, float x, float y, float w, float h, u32 layers = 1, u32 style = 0) {
        const u32 f = Create(parent, style);
        painters[f] = layers;
        FrameSetRect(f, {x, y}, {w, h});
        Step();
        return f;
    }
    // One frame step; the device's render calls.
    std::vector<FakeGr::Render> Draw() {
        Gr().renders.clear();
        Step();
        return Gr().renders;
    }
    // Which frame painted the model, and into which layer (frame * 100 + layer).
    u32 Owner(const FakeGr::Model* m) const {
        if (!Gr().models.count(m)) return 0;
        auto it = owners.find(m);
        return it == owners.end() ? 0 : it->second;
    }
    // Owners of each render call's models.
    std::vector<std::vector<u32>> Batches(const std::vector<FakeGr::Render>& renders) const {
        std::vector<std::vector<u32>> out;
        for (const FakeGr::Render& r : renders) {
            out.emplace_back();
            for (const FakeGr::Model* m : r.models) out.back().push_back(Owner(m));
        }
        return out;
    }
    FakeGr::Model* ModelOf(u32 frame, u32 layer) const {
        for (const auto& e : owners)
            if (e.second == frame * 100 + layer && Gr().models.count(e.first))
                return const_cast<FakeGr::Model*>(e.first);
        return nullptr;
    }

    std::map<u32, u32> painters;
    std::map<const FakeGr::Model*, u32> owners;
    // Called for message 8 after the quads are added.
    std::function<void(u32 frame, const FrPaintInfo* paint)> onPaint;
    u32 paints = 0;
};

}  // namespace kvtest
