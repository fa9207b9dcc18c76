// The sky's and the cloud layer's per-frame state: their environment lists,
// the rebuild decisions and the scrolls.

#include "base/rtl/EdAssert.h"
#include "engine/map/EnvLayer.h"

#include <algorithm>
#include <cmath>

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

void SkyDomeMesh(float far, std::vector<SkyVertex>* vertices, std::vector<u16>* indices) {
    // {height, radius, v} of each ring, from the horizon to the top.
    static const float kRings[11][3] = {{0, 1, 1},         {0.03125f, 1, 0.96875f}, {0.0625f, 1, 0.9375f},
                                        {0.125f, 1, 0.875f}, {0.25f, 1, 0.75f},       {1, 1, 0.25f},
                                        {1, 0.5f, 0.125f},  {1, 0.25f, 0.0625f},     {1, 0.125f, 0.03125f},
                                        {1, 0.0625f, 0.015625f}, {1, 0, 0.001953125f}};
    vertices->clear();
    indices->clear();
    for (const auto& ring : kRings) {
        const float h = ring[0], r = ring[1], v = ring[2];
        float g = (1 - v) * (1 - v) * 255.0f;
        if (g < 1.0f) g = 1.0f;
        const u32 grey = u32(g);
        for (u32 i = 0; i < 24; ++i) {
            // Vertex 23 closes the ring on vertex 0.
            const float angle = float(i) * 6.2831855f / 23.0f;
            vertices->push_back({std::cos(angle) * far * r, std::sin(angle) * far * r, -(far * h),
                                 0xFF000000u | grey << 16 | grey << 8 | grey, 1.0f - float(i) / 23.0f, v});
        }
    }
    for (u32 k = 0; k < 10; ++k)
        for (u32 o = 0; o < 23; ++o) {
            const u16 a = u16(24 * k + o), b = u16(a + 1);
            indices->insert(indices->end(), {a, u16(b + 24), b, a, u16(a + 24), u16(b + 24)});
        }
}

void CloudDiskMesh(std::vector<SkyVertex>* vertices, std::vector<u16>* indices) {
    vertices->clear();
    indices->clear();
    vertices->push_back({0, 0, 0, 0xFFFFFFFFu, 0, 0});
    for (u32 k = 0; k < 7; ++k) {
        const float t = float(k) / 6.0f, radius = t * 28072.0f;
        const u32 alpha = u32((1 - t * t) * 255.0f);
        for (u32 i = 0; i < 24; ++i) {
            const float angle = float(i) * 6.2831855f / 23.0f, c = std::cos(angle), s = std::sin(angle);
            vertices->push_back({c * radius, s * radius, 0, alpha << 24 | 0xFFFFFFu, c * t * 0.5f, s * t * 0.5f});
        }
    }
    for (u16 n = 0; n < 23; ++n) indices->insert(indices->end(), {0, u16(n + 1), u16(n + 2)});
    indices->insert(indices->end(), {0, 24, 1});
    for (u32 f = 0; f < 6; ++f)
        for (u32 g = 0; g < 23; ++g) {
            const u16 a = u16(1 + 24 * f + g), b = u16(a + 1), c = u16(1 + 24 * (f + 1) + g + 1), d = u16(c - 1);
            indices->insert(indices->end(), {a, c, b, a, d, c});
        }
}

}  // namespace IEnv
