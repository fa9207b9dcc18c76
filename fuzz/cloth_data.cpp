// Cloth built from hostile model data: creation records, triangles, bones,
// constraints, a second level with its rebuild records, skin weights and
// colliders, then stepped on a model with arbitrary transforms, switched
// between levels and written out. Whatever is accepted must simulate and draw
// within the counts it reports.
//
// Header bytes: 0 texture sets, 1 particles (up to 63), 2 pinned, 3 flags (bit 3
// adds a stray index), 4 triangles, 5 parts (1 to 4), 6 constraints, 7 level-1
// particles, 8 skin-weight count, 9 colliders (up to 3), 10 updates (up to 7);
// the rest feeds the arrays in that order and reads as zeros once used up.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/effects/GrCloth.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    u8 Byte() { return at < size ? data[at++] : 0; }
    u16 U16() { return u16(Byte() | Byte() << 8); }
    float Float() {
        const u32 bits = u32(Byte()) | u32(Byte()) << 8 | u32(Byte()) << 16 | u32(Byte()) << 24;
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    std::vector<float> Floats(size_t n) {
        std::vector<float> v(n);
        for (float& f : v) f = Float();
        return v;
    }
    std::vector<u16> U16s(size_t n) {
        std::vector<u16> v(n);
        for (u16& x : v) x = U16() % 80;  // mostly near the particle counts
        return v;
    }
};

HGrMaterial Material() {
    static HGrMaterial material = [] {
        const u8 rgba[4] = {255, 255, 255, 255};
        return GrMaterialCreateColorDefault(rgba);
    }();
    return material;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 11) return 0;
    Reader r{data, size};
    const u32 sets = r.Byte() % 6;
    const u32 count = r.Byte() % 64;
    const u32 pinned = r.Byte() % 66;
    const u32 flagByte = r.Byte();
    const u32 flags = flagByte & 7;
    const u32 triangles = r.Byte() % 64;
    const u32 parts = 1 + r.Byte() % 4;
    const u32 constraints = r.Byte() % 128;
    const u32 lodCount = r.Byte() % 66;
    const u32 weightCount = r.Byte() % 66;
    const u32 colliders = r.Byte() % 4;
    const u32 updates = r.Byte() % 8;

    const std::vector<float> records = r.Floats(size_t(count) * (3 + 2 * (sets % 5)));
    const std::vector<u16> indices = r.U16s(3 * triangles + (flagByte >> 3 & 1));  // bit 3: half a triangle more
    std::vector<u32> bones(count + 1);
    for (u32& b : bones) b = r.Byte() % (parts + 1);
    HGrCloth cloth = GrClothCreate(sets, count, records.data(), u32(indices.size()),
                                   indices.data(), pinned, bones.data(), parts, nullptr, 0,
                                   nullptr, flags);
    if (!cloth) return 0;

    const std::vector<u16> pairs = r.U16s(2 * constraints);
    const std::vector<float> rests = r.Floats(constraints);
    GrClothSetConstraints(cloth, 0, constraints, pairs.data(), rests.data());
    const std::vector<u16> lodIndices = r.U16s(3 * (triangles / 2));
    const std::vector<float> weights = r.Floats(3 * 64);
    const std::vector<u16> parents = r.U16s(3 * 64);
    if (GrClothAddLod(cloth, lodCount, u32(lodIndices.size()), lodIndices.data(), weights.data(),
                      parents.data()))
        GrClothSetConstraints(cloth, 1, constraints / 2, pairs.data(), rests.data());
    const std::vector<float> skin = r.Floats(weightCount);
    GrClothSetSkinWeights(cloth, weightCount, skin.data());
    for (u32 k = 0; k < colliders; ++k) {
        const u32 kind = r.Byte() % 4, bone = r.Byte() % 6;
        const std::vector<float> shape = r.Floats(7);
        GrClothAddCollider(cloth, kind, bone, shape.data(), shape.data() + 3, shape[6]);
    }

    HGrMaterial material = Material();
    HGrModel model = GrModelCreate(1, &cloth, &material, nullptr, nullptr);
    CIGrCloth* c = GrClothFromHandle(cloth);
    std::vector<GrMatrix> palette;
    for (u32 u = 0; u < updates; ++u) {
        for (u32 t = 0; t < GrModelTransformCount(GrModelFromHandle(model)); ++t) {
            GrMatrix m;
            GrMatrixIdentity(&m);
            if (r.Byte() & 1) {
                for (float& e : m.m) e = r.Float();
                m.flags = r.Byte() & 7;
            }
            GrTransLoad(GR_TRANS_MODEL, &m);
            GrModelSetTransform(model, t);
        }
        const std::vector<float> step = r.Floats(5);
        GrClothUpdate(cloth, r.Byte() % 9, step[0], model, 0, step.data() + 1, step[4]);
        if (r.Byte() & 1) GrClothSetLod(cloth, r.Byte() % 3);
        u32 paletteCount;
        const GrMatrix* m = GrModelGetPartMatrices(GrModelFromHandle(model), 0, &paletteCount);
        palette.assign(m, m + paletteCount);
        std::vector<u8> vertices(size_t(c->GetVertexCount()) * c->m_vertexSize);
        std::vector<u16> out(c->GetIndexCount());
        u32 transformed;
        c->OutputVertices(c->GetVertexCount(), vertices.data(), c->GetFormat(),
                          c->GetIndexCount(), out.data(), palette.data(), nullptr, &transformed, 0);
    }
    HandleFree(model);
    HandleFree(cloth);
    return 0;
}
