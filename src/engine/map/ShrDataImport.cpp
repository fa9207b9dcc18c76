// The shore layer's stream: "ROHS", version 3, the chains, then the sized end
// marker. Every count is checked against the bytes left before anything is
// kept.

#include "base/rtl/ByteLe.h"
#include "base/rtl/Log.h"
#include "engine/map/PrProp.h"
#include "engine/map/ShrLayer.h"
#include "engine/services/MsChunk.h"

#include <cmath>
#include <vector>

namespace IShores {
// Turns stored shore bytes into a filled layer, or into nothing. ShoresLoad creates an empty layer
// and hands it to ReadStream, which moves one cursor through the chains, passes each usable one to
// ChainCreate and then expects the end marker. Chains are appended as they are read, so a failure
// midway leaves a partly filled layer, which ShoresLoad destroys before it returns null.
ShoreChain* ChainCreate(u32 flags, float height, float strength, float frequency, std::vector<float> points,
                        const char16_t* texture);
}

namespace {

float F32(const u8* at) {
    const u32 w = LeGet32(at);
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

bool ReadStream(Shores* shores, u32 size, const u8* data, const char16_t* nameList) {
    std::vector<const char16_t*> names;
    IProps::NameOffsets(nameList, &names);
    if (size < 12 || LeGet32(data) != kShoresMagic || LeGet32(data + 4) != kShoresVersion) return false;
    const u32 count = LeGet32(data + 8);
    const u8* at = data + 12;
    const u8* end = data + size;
    for (u32 k = 0; k < count; ++k) {
        if (end - at < 20) return false;
        const u32 flags = LeGet32(at);
        const float height = F32(at + 4), strength = F32(at + 8), frequency = F32(at + 12);
        const u32 n = LeGet32(at + 16);
        at += 20;
        // The negated range test also refuses a NaN, for which both comparisons are false.
        if (!(strength >= 0.0f && strength <= 1.0f)) return false;
        // Points that are not finite would reach the cell arithmetic.
        if (!std::isfinite(height) || !std::isfinite(frequency)) return false;
        // Done in 64 bits so that a huge n cannot wrap. The sum covers the points and the name
        // index behind them: n = 3 needs 24 + 4 = 28 bytes.
        if (u64(n) * 8 + 4 > u64(end - at)) return false;
        std::vector<float> points(size_t(n) * 2);
        for (u32 i = 0; i < 2 * n; ++i) {
            points[i] = F32(at + 4 * i);
            if (!std::isfinite(points[i])) return false;
        }
        at += size_t(n) * 8;
        const u32 index = LeGet32(at);
        at += 4;
        if (index >= names.size()) return false;
        // Skipped only after the cursor has passed the whole record. ChainCreate reads points[0]
        // and points[1], so an empty chain must not reach it.
        if (n < 2) {
            LogPrintA(2, "Shore chain %u has %u points and is left out.\n", k, n);
            continue;
        }
        shores->chains.push_back(IShores::ChainCreate(flags, height, strength, frequency, std::move(points), names[index]));
    }
    return MsChunkExpect(MAP_FORM_BLOATED, &at, end, MS_CHUNK_END, nullptr);
}

}  // namespace

Shores* ShoresLoad(const float rect[4], u32 size, const u8* data, const char16_t* names) {
    KV_ASSERTM(size == 0 || data, "ShoresLoad: a size without bytes");
    Shores* shores = ShoresCreate(rect);
    if (data && ReadStream(shores, size, data, names)) return shores;
    ShoresDestroy(shores);
    return nullptr;
}
