// Clouds and lightning built from hostile model data: every parameter, range,
// curve, frame grid, collider, source and target from the input, then updates
// of arbitrary frame times and outputs into buffers sized by the counts the
// effects report. Refused parameters must be refused, accepted ones must
// update in bounded time and write exactly what they report.
//
// The input is read as a stream of little-endian words and floats; reads past
// its end give zeros.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/effects/GrCloud.h"
#include "graphics/core/GrDyn.h"
#include "graphics/effects/GrEffect.h"
#include "graphics/core/GrId.h"
#include "graphics/effects/GrLightning.h"

namespace {

// Nothing signals the end of the input, so the callers bound each loop by a remainder instead.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    u8 Byte() { return at < size ? data[at++] : 0; }
    u32 Word() { return u32(Byte()) | u32(Byte()) << 8 | u32(Byte()) << 16 | u32(Byte()) << 24; }
    // Any bit pattern passes through, including NaN, infinities and denormals.
    float Float() {
        const u32 bits = Word();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    void Floats(float* out, u32 n) {
        for (u32 i = 0; i < n; ++i) out[i] = Float();
    }
};

void Draw(HHandle effect, Reader& r) {
    CIGrGeometry* g = static_cast<CIGrGeometry*>(GrIdObjectFromHandle(GR_ID_GEOMETRY, effect));
    // The buffers have exactly the reported sizes, so a vertex or index too many lands outside the
    // allocation. The counts are asked again on each call because an update can change them.
    std::vector<GrEffectVertex> vertices(g->GetVertexCount());
    std::vector<u16> indices(g->GetIndexCount());
    GrMatrix matrix, camera;
    GrMatrixIdentity(&matrix);
    GrMatrixIdentity(&camera);
    // Without its flag a matrix stays the identity; with it, the first twelve floats come from the
    // input.
    if (r.Byte() & 1) r.Floats(matrix.m, 12);
    if (r.Byte() & 1) r.Floats(camera.m, 12);
    u32 transformed;
    g->OutputVertices(u32(vertices.size()), vertices.data(), g->GetFormat(), u32(indices.size()),
                      indices.data(), &matrix, &camera, &transformed, r.Word());
}

void Cloud(Reader& r) {
    float force[3], accel[3];
    r.Floats(force, 3);
    r.Floats(accel, 3);
    const float size = r.Float(), drag = r.Float(), lifeMin = r.Float(), lifeMax = r.Float();
    HGrCloud c = GrCloudCreate(0, force, size, accel, drag, lifeMin, lifeMax, r.Byte() & 3);
    // A refused cloud leaves no handle to free.
    if (!c) return;
    const u32 emitters = r.Byte() % 4;
    for (u32 e = 0; e < emitters; ++e) {
        float v[13];
        const u32 shape = r.Byte() % 7;
        const float interval = r.Float();
        r.Floats(v, 13);
        // The 13 floats are cut into groups starting at 0, 2, 5, 7, 9 and 11; the second group has
        // three values and the others two.
        GrCloudAddEmitter(c, shape, interval, v, v + 2, v + 5, v + 7, v + 9, v + 11);
    }
    // One to six keys, the length of the arrays below; raising the limit means enlarging all
    // three.
    const u32 keys = 1 + r.Byte() % 6;
    float times[6], sizes[6];
    u32 colors[6];
    r.Floats(times, keys);
    r.Floats(sizes, keys);
    for (u32 k = 0; k < keys; ++k) colors[k] = r.Word();
    if (r.Byte() & 1) GrCloudSetColors(c, keys, times, colors);
    if (r.Byte() & 1) GrCloudSetSizes(c, keys, times, sizes);
    if (r.Byte() & 1) {
        // The count reaches 69999, beyond what 16 bits hold, and zero columns or rows are
        // possible.
        const u32 columns = r.Byte(), rows = r.Byte(), first = r.Word(), count = r.Word() % 70000;
        GrCloudSetTextureFrames(c, columns, rows, first, count, r.Float());
    }
    const u32 colliders = r.Byte() % 3;
    float planes[8], damping[2];
    u32 modes[2];
    // Both colliders' planes, four floats each, are filled even when fewer are announced.
    r.Floats(planes, 8);
    r.Floats(damping, 2);
    modes[0] = r.Byte() % 5;
    modes[1] = r.Byte() % 5;
    GrCloudSetColliders(c, colliders, planes, modes, damping);
    const u32 updates = r.Byte() % 5;
    for (u32 u = 0; u < updates; ++u) {
        // A braced list is evaluated from left to right, so the three flags take their bytes in
        // input order. Three also matches the highest emitter count.
        const u32 flags[3] = {r.Byte(), r.Byte(), r.Byte()};
        GrCloudUpdate(c, r.Float(), 3, flags);
        Draw(c, r);
    }
    GrCloudRemoveEmitters(c);
    HandleFree(c);
}

void Lightning(Reader& r) {
    const float lifeMin = r.Float(), lifeMax = r.Float();
    const u32 flags = r.Byte();
    const float reshape = r.Float();
    // Bounded to 299 so that a single input cannot ask for an unlimited bolt.
    const u32 interior = r.Word() % 300;
    float rest[4];
    r.Floats(rest, 4);
    HGrLightning l = GrLightningCreate(0, lifeMin, lifeMax, flags, reshape, interior, rest[0],
                                       rest[1], rest[2], rest[3]);
    if (!l) return;
    // Up to 33 targets and 3 sources; either may be zero, so bolts without a start or an end are
    // tried as well.
    const u32 targets = r.Byte() % 34, sources = r.Byte() % 4;
    for (u32 t = 0; t < targets; ++t) {
        float v[5];
        r.Floats(v, 5);
        // Two floats followed by three, the same split that sources use.
        GrLightningAddTarget(l, r.Byte() % 4, v, v + 2);
    }
    for (u32 s = 0; s < sources; ++s) {
        float v[6];
        r.Floats(v, 6);
        GrLightningAddSource(l, r.Byte() % 4, v[5], v, v + 2, r.Word());
    }
    const u32 keys = 1 + r.Byte() % 6;
    float times[6];
    u32 colors[6];
    r.Floats(times, keys);
    for (u32 k = 0; k < keys; ++k) colors[k] = r.Word();
    // Colours are set for each bolt, whereas a cloud may go without them.
    GrLightningSetColors(l, keys, times, colors);
    const u32 updates = r.Byte() % 5;
    for (u32 u = 0; u < updates; ++u) {
        const u32 sourceMask = r.Word();
        GrLightningUpdate(l, sourceMask, r.Float(), r.Word());
        float v[6];
        r.Floats(v, 6);
        const u32 which = r.Byte();
        // The low two bits choose what to replace and the high four give the index. 0x53 replaces
        // both source 5 and target 5, although at most three sources were added, so indices
        // outside the list are covered.
        if (which & 1) GrLightningSetSource(l, which >> 4, r.Byte() % 4, v[5], v, v + 2, r.Word());
        if (which & 2) GrLightningSetTarget(l, which >> 4, r.Byte() % 4, v, v + 2);
        // Drawn after the replacements, so the output has to cope with ends that changed since the
        // update.
        Draw(l, r);
    }
    HandleFree(l);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Reader r{data, size};
    // Bit 0 of the first byte picks the effect, and the reader goes on from the second byte.
    if (r.Byte() & 1)
        Lightning(r);
    else
        Cloud(r);
    return 0;
}
