// The sight builder from the input: placed items (position, axes, scale) of
// four models whose hull planes come from the input. What it builds must
// pass the sight import and then answer segment queries.
#include "engine/map/PathApi.h"
#include "engine/map/StApi.h"
#include "engine/map/StBuild.h"
#include "engine/services/MsChunk.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Hulls takes no pointer to the input's models, so they sit here, where the builder's callback can
// reach them.
std::vector<SightHull> s_hulls[4];

// The first digit of the name picks the model. An empty model 0, 1 or 2 still succeeds with no
// hulls, while an empty model 3 reports failure, so the builder meets both answers.
bool Hulls(const char16_t* model, std::vector<SightHull>* out, uintptr_t) {
    u32 k = u32(model[0] - u'0');
    if (k >= 4) return false;
    *out = s_hulls[k];
    return !out->empty() || k != 3;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (!size || size > 0x4000) return 0;
    size_t at = 0;
    // Reading past the end gives zeros. value() consumes nothing when fewer than four bytes
    // remain, so byte() can still take those.
    auto byte = [&]() -> u32 { return at < size ? bytes[at++] : 0; };
    auto value = [&]() -> float {
        if (at + 4 > size) return 0.0f;
        float f;
        std::memcpy(&f, bytes + at, 4);
        at += 4;
        return f;
    };
    // The vectors outlive a call; without this, hulls of the previous input would leak into this
    // one and a crash would not reproduce.
    for (auto& h : s_hulls) h.clear();
    for (u32 k = 0; k < 4; ++k) {
        const u32 hulls = byte() % 3;
        for (u32 i = 0; i < hulls; ++i) {
            SightHull h;
            h.flags = byte() & 15;
            const u32 planes = byte() % 9;
            // Four floats per plane, at most eight planes. The bits are taken as they come, so NaN
            // and infinities occur.
            for (u32 p = 0; p < 4 * planes; ++p) h.planes.push_back(value());
            s_hulls[k].push_back(h);
        }
    }
    static const char16_t* kNames[4] = {u"0", u"1", u"2", u"3"};
    std::vector<SightItemInput> items;
    const u32 count = byte() % 24;
    for (u32 i = 0; i < count; ++i) {
        SightItemInput in;
        in.model = kNames[byte() % 4];
        for (float& v : in.position) v = value();
        for (float& v : in.forward) v = value();
        for (float& v : in.up) v = value();
        in.scale = value();
        // Byte 0 gives -1, byte 255 gives 254.
        in.propId = s32(byte()) - 1;
        items.push_back(in);
    }
    const float rect[4] = {-4096, -4096, 4096, 4096};
    TArray<u8> tree(64), objects(64), hulls(64);
    // A refused build is a valid outcome; only accepted output must import.
    if (!SightBuildItems(items, rect, Hulls, 0, &tree, &objects, &hulls)) return 0;
    TArray<u8> s(256);
    IPath::Put32(&s, kSightMagic);
    IPath::Put32(&s, kSightVersion);
    // Chunk ids 0, 1 and 2 follow this order, each header carrying the byte count of the data
    // after it.
    const TArray<u8>* parts[3] = {&tree, &objects, &hulls};
    for (u32 k = 0; k < 3; ++k) {
        MsChunkWrite(MAP_FORM_BLOATED, k, parts[k]->Count(), nullptr, &s);
        for (u8 v : *parts[k]) s.Add(v);
    }
    MsChunkWrite(MAP_FORM_BLOATED, MS_CHUNK_END, 0, nullptr, &s);
    SightLayer* layer = SightImport(nullptr, rect, s.Count(), s.Ptr());
    // What the builder writes, the import reads and keeps.
    if (!layer || layer->objectCount != objects.Count() / kSightObjectSize) __builtin_trap();
    for (int q = 0; q < 4; ++q) {
        float a[3] = {value(), value(), value()}, b[3] = {value(), value(), value()};
        // Reset for each query, so no result carries into the next. The last argument alternates
        // between 10 and 0.
        float f = 1;
        SightQuerySegment(layer, a, b, 0, &f, q & 1 ? 0.0f : 10.0f);
    }
    SightDestroy(layer);
    return 0;
}
