// The sky's and the cloud layer's per-frame state: their environment lists,
// the rebuild decisions and the scrolls.

#include "base/rtl/EdAssert.h"
#include "engine/map/EnvLayer.h"

#include <algorithm>

namespace IEnv {

namespace {

const EnvParams& Params(const EnvLayer* layer, s32 index) {
    return index < 0 ? layer->def : layer->regions[u32(index)]->params;
}

// Whether the kept indices changed since the last build. The indices are
// compared as a list: packing them into one word would make [3, -1] and [-1]
// equal and keep a two-environment build for one.
bool Changed(const std::vector<EnvListEntry>& list, std::vector<s32>* kept) {
    if (kept->size() == list.size() &&
        std::equal(list.begin(), list.end(), kept->begin(), [](const EnvListEntry& e, s32 i) { return e.index == i; }))
        return false;
    kept->clear();
    for (const EnvListEntry& e : list) kept->push_back(e.index);
    return true;
}

}  // namespace

void ListOrder(std::vector<EnvListEntry>* list, u32 keep) {
    std::stable_sort(list->begin(), list->end(),
                     [](const EnvListEntry& a, const EnvListEntry& b) { return a.weight > b.weight; });
    if (list->size() <= keep) return;
    list->resize(keep);
    float sum = 0.0f;
    for (const EnvListEntry& e : *list) sum += e.weight;
    if (sum > 0.0f)
        for (EnvListEntry& e : *list) e.weight /= sum;
}

void SkyUpdate(EnvLayer* layer, float seconds, const EnvParams&) {
    KV_ASSERTM(!layer->skyList.empty(), "EnvSky: an empty sky list");
    ListOrder(&layer->skyList, 2);
    if (Changed(layer->skyList, &layer->skyKept)) ++layer->skyBuilds;
    // The scrolls follow the last blend's speeds.
    layer->skyScroll[0] += layer->last.sky.value3 * 0.03125f * seconds;
    layer->skyScroll[1] += layer->last.sky.value4 * 0.03125f * seconds;
}

void CloudsUpdate(EnvLayer* layer, float seconds) {
    ListOrder(&layer->cloudList, 2);
    if (Changed(layer->cloudList, &layer->cloudKept)) ++layer->cloudBuilds;
    float speed = 0.0f;
    for (const EnvListEntry& e : layer->cloudList) speed += e.weight * Params(layer, e.index).cloud.scrollSpeed;
    const Vec3& w = layer->windDirection;
    layer->cloudScroll[0] += seconds * (w.x * 0.01f * speed);
    layer->cloudScroll[1] += seconds * (w.y * 0.01f * speed);
}

}  // namespace IEnv
