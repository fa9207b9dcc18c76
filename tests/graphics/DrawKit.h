/*
 * Feeds a Direct3D back end with made-up content so that its pictures can be compared. A scene
 * function fills the shared scene object with materials, textures and geosets under fixed ids and
 * returns the commands to send; while the batch is drawn, the back end asks for that content
 * through the callback table, and the callbacks look the ids up. The callbacks have to be
 * installed first, because installing empties the scene. Scenes reuse the same ids, so one has to
 * be drawn before the next is built. The finished pixels are then held against a stored picture.
 */
#pragma once
// A fake graphics core for draw batches and the scenes drawn on both Direct3D
// back ends: materials, textures, geosets and cameras by id, batches built from
// the stream's records, and the comparison of a picture with another back end's.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "graphics/core/GrDdi.h"
#include "graphics/core/GrDdiCallbacks.h"
#include "graphics/core/GrFvf.h"
#include "graphics/material/GrStage.h"
#include "host/gpu/GpuGolden.h"
#include "image/ImgFmt.h"

namespace drawkit {

constexpr u32 kW = 64, kH = 48;

// One list of stage records per pass; the flags are handed out unchanged with each bind.
struct Material {
    std::vector<std::vector<GrStageRecord>> passes;
    u32 shadingFlags = 0;
};
struct Texture {
    u32 width = 8, height = 8;
    // Must hold width * height entries, row by row, because the copy callback reads that many
    // without a check.
    std::vector<u32> pixels;  // A8R8G8B8
};
struct Geoset {
    std::vector<u8> vertices;
    u32 format = 0;
    // Includes padding vertices, so the byte array is count times the stride of the format.
    u32 count = 0;
};

// Everything the callbacks can be asked for, by id. Several callbacks hand out pointers into these
// vectors, so an entry must not be replaced while a draw may still read it. Nearly all lookups use
// at(), which throws for an id the scene lacks; model matrices fall back to identity instead.
struct Scene {
    std::map<u32, Material> materials;
    std::map<u32, std::vector<u32>> textureSets;
    std::map<u32, Texture> textures;
    std::map<u32, Geoset> vertexData;
    // The indices, and the number of vertices they may span.
    std::map<u32, std::pair<std::vector<u16>, u32>> indexData;
    // At least 12 floats per model, as the callback reports one matrix of 4 x 3.
    std::map<u32, std::vector<float>> modelMatrices;
    // The view ids the back end asked a camera for, in order, for tests to check.
    std::vector<u32> cameraViews;
};
inline Scene gScene;

// Copies the records of one pass into the caller's array, which must have room for them, and
// stores their number in limits[pass]. The last-pass output is 1 when no pass follows: a material
// of two passes gives 0 for pass 0 and 1 for pass 1.
inline u32 Bind(u32 id, u32 pass, u32* limits, void* out, u32* outFlags, u32* outLast) {
    const Material& m = gScene.materials.at(id);
    const auto& records = m.passes.at(pass);
    std::copy(records.begin(), records.end(), static_cast<GrStageRecord*>(out));
    limits[pass] = u32(records.size());
    *outFlags = m.shadingFlags;
    *outLast = pass + 1 == m.passes.size();
    return 1;
}
inline u32 NoEffect(u32) { return 0; }
inline void SetIds(u32 set, u32* count, const u32** ids) {
    const auto& list = gScene.textureSets.at(set);
    *count = u32(list.size());
    *ids = list.data();
}
inline u32 TexKind(u32) { return 0; }
inline void TexData(u32 id, GrDdiSize* size, u32* levels, u32* flags) {
    const Texture& t = gScene.textures.at(id);
    *size = {t.width, t.height};
    *levels = 1;
    *flags = 0;
}
// Offers a single format at index 0; a higher index returns 0 and leaves the outputs alone.
inline u32 TexFormat(u32, u32 i, u32* format, u32* bpp) {
    if (i > 0) return 0;
    *format = A8R8G8B8;
    *bpp = 32;
    return 1;
}
// Copies row by row because the target's pitch, in bytes, may be larger than a row: an 8 wide
// texture has 32 bytes per row, and row y starts at y * pitch.
inline void TexBlt(u32 id, void* dst, u32, u32 pitch, u32) {
    const Texture& t = gScene.textures.at(id);
    for (u32 y = 0; y < t.height; ++y)
        std::memcpy(static_cast<u8*>(dst) + y * pitch, &t.pixels[y * t.width], 4 * t.width);
}
inline u32 TexQuery(u32) { return 0; }
inline void IdBit(u32, u32, u32) {}
inline void IndexData(u32 id, u32* count, const u16** indices, u32* span) {
    const auto& d = gScene.indexData.at(id);
    *count = u32(d.first.size());
    *indices = d.first.data();
    *span = d.second;
}
inline void VertexData(u32 id, u32* count, const void** vertices, u32* format) {
    const Geoset& g = gScene.vertexData.at(id);
    *count = g.count;
    *vertices = g.vertices.data();
    *format = g.format;
}
inline void Camera(u32 view, float* outView, float* outProjection, float* outEye) {
    gScene.cameraViews.push_back(view);
    // With view and projection both identity, and identity model matrices by default, vertex
    // positions are clip coordinates: x and y from -1 to 1 span the picture and z is the depth.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(outView, identity, sizeof identity);
    std::memcpy(outProjection, identity, sizeof identity);
    outEye[0] = outEye[1] = 0;
    outEye[2] = -5;
}
// Part matrices as rows of 4 x 3; identity unless the scene names the model.
inline void ModelMatrices(u32 model, u32, u32* count, const float** out) {
    // Static, since the caller gets a pointer that is used after the return.
    static const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    auto found = gScene.modelMatrices.find(model);
    *count = 1;
    *out = found == gScene.modelMatrices.end() ? identity : found->second.data();
}
// The world matrix of a fixed-function draw, 4 x 4.
inline void Bones(u32, u32, u32* count, const float** out) {
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    *count = 1;
    *out = identity;
}

// Kept outside the callback so that a test can put in values beforehand; growing it keeps the
// values present and adds zeros. The pointer given out holds until the next growth.
inline std::vector<float> gBump;
inline void BumpMatrices(u32, u32 count, const u32*, const float** out) {
    gBump.resize(4 * count, 0.0f);
    *out = gBump.data();
}
inline void TextureMatrices(u32, u32 count, const u32*, const u32*, const float** out) {
    static std::vector<float> m;
    m.assign(16 * count, 0.0f);
    // Entries 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix. The next call writes over the
    // same buffer.
    for (u32 i = 0; i < count; ++i) m[16 * i] = m[16 * i + 5] = m[16 * i + 10] = m[16 * i + 15] = 1;
    *out = m.data();
}

// Points the table's scene callbacks at the fake core and empties the scene.
inline void InstallFakeCore(GrDdiCallbacks& table) {
    // Drops whatever an earlier test left, so call this before building a scene, not after.
    gScene = Scene{};
    gBump.clear();
    table.DdiMaterialBind = Bind;
    table.DdiMaterialQuery = NoEffect;
    table.DdiTextureSetGetIds = SetIds;
    table.DdiTextureGetKind = TexKind;
    table.DdiTextureGetData = TexData;
    table.DdiTextureGetFormat = TexFormat;
    table.DdiTextureBlt = TexBlt;
    table.DdiTextureQuery = TexQuery;
    table.GrIdSetBit = IdBit;
    table.GrGeosetGetIndexData = IndexData;
    table.GrGeosetGetVertexData = VertexData;
    // The real vertex format conversion, not a fake, so the vertices take the same path as in the
    // program.
    table.DdiFvfConvert = DdiFvfConvert;
    table.DdiTransformGetCamera = Camera;
    table.DdiModelGetBones = Bones;
    table.DdiModelGetBumpMatrices = BumpMatrices;
    table.DdiModelGetTextureMatrices = TextureMatrices;
}

// The record stores the flags before the slot, unlike the parameter order here. A negative slot
// means no texture, and the field after it is then INT_MAX instead of 0.
inline GrStageRecord Stage(u32 argument, u32 colourOp, u32 alphaOp, s32 slot, u32 flags = 0) {
    return {argument, colourOp, alphaOp, flags, slot, slot < 0 ? INT_MAX : 0, -1, -1, -1};
}
// The blend mode goes where a stage record has its colour operation. The scenes below end each
// pass with one of these.
inline GrStageRecord Blend(u32 blend) { return {0, blend, 24, 0, -1, INT_MAX, -1, -1, -1}; }

// ---- vertices ----

struct V {
    // AddGeoset copies x to z, the normal, and u with v as blocks starting at their first member,
    // so the order of these fields matters.
    float x, y, z;
    float nx = 0, ny = 0, nz = -1;
    u32 colour = 0xFFFFFFFF;
    float u = 0, v = 0;
};

// These two formats carry no normal, so they suit unlit scenes.
constexpr u32 kPosColour = GR_FVF_POSITION | GR_FVF_COLOR;
constexpr u32 kPosTex = GR_FVF_POSITION | GR_FVF_COLOR | GR_FVF_TEXCOORD0;

// A geoset of the given format (position always; normal, colour, one texture set as asked).
inline void AddGeoset(u32 id, u32 format, const std::vector<V>& vertices, const std::vector<u16>& indices,
                      u32 pad = 0) {
    Geoset g;
    g.format = format;
    // Padding vertices follow the real ones and stay zero; the indices do not reach them, but they
    // count in the vertex number and the index span.
    g.count = u32(vertices.size()) + pad;
    const u32 stride = GrFvfGetSize(format);
    g.vertices.assign(size_t(stride) * g.count, 0);
    for (size_t i = 0; i < vertices.size(); ++i) {
        u8* p = &g.vertices[i * stride];
        const V& v = vertices[i];
        // The parts are packed in the order position, normal, colour, texture coordinates. For
        // kPosTex that writes 12 + 4 + 8 = 24 bytes per vertex, which has to match the stride; a
        // format with other parts would leave those bytes zero.
        std::memcpy(p, &v.x, 12), p += 12;
        // The comma keeps the copy and the step under one condition, so an absent part takes no
        // space.
        if (format & GR_FVF_NORMAL) std::memcpy(p, &v.nx, 12), p += 12;
        if (format & GR_FVF_COLOR) std::memcpy(p, &v.colour, 4), p += 4;
        if (format & GR_FVF_TEXCOORD0) std::memcpy(p, &v.u, 8), p += 8;
    }
    gScene.vertexData[id] = g;
    // Vertices and indices share one id, which is why a batch names a geoset by a single number.
    gScene.indexData[id] = {indices, g.count};
}

// Corners run (x0, y0), (x0, y1), (x1, y1), (x1, y0). Texture v is 1 at y0 and 0 at y1, so the
// first texture row lies along y1.
inline std::vector<V> Quad(float x0, float y0, float x1, float y1, float z, u32 colour = 0xFFFFFFFF) {
    return {{x0, y0, z, 0, 0, -1, colour, 0, 1}, {x0, y1, z, 0, 0, -1, colour, 0, 0},
            {x1, y1, z, 0, 0, -1, colour, 1, 0}, {x1, y0, z, 0, 0, -1, colour, 1, 1}};
}
// Two triangles that share the diagonal from corner 0 to corner 2.
inline const std::vector<u16> kQuad = {0, 1, 2, 0, 2, 3};

// An 8 x 8 texture of 2 x 2 squares in two colours.
inline void Checker(u32 id, u32 a, u32 b) {
    Texture t;
    t.pixels.resize(64);
    // Squares whose column and row add up to an odd number get colour a: pixel (2, 0) gives 1 and
    // a, pixels (0, 0) and (2, 2) give 0 and 2 and b.
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x) t.pixels[y * 8 + x] = ((x / 2 + y / 2) & 1) ? a : b;
    gScene.textures[id] = t;
}

// ---- batches ----

class Batch {
public:
    // The batch header has to be the first record; its size field is filled in by Bytes().
    explicit Batch(u32 ambient = 0) {
        GrDdiDrawBatch h = GrDdiMake<GrDdiDrawBatch>();
        h.lightWord = ambient;
        Put(h);
    }
    Batch& Material(u32 id, u32 flags = 0) {
        GrDdiBatchSetMaterial m = GrDdiMake<GrDdiBatchSetMaterial>();
        m.kind = id, m.flags = flags;
        return Put(m);
    }
    Batch& Textures(u32 set) {
        GrDdiBatchSetData t = GrDdiMake<GrDdiBatchSetData>();
        t.dataId = set, t.nearestDepth = 1;
        return Put(t);
    }
    Batch& Geoset(u32 data, u32 model = 1, u32 group = 0, u32 lights = 0, u32 renderFlags = 0,
                  u32 colour = 0xFFFFFFFF, u32 view = 1) {
        GrDdiBatchDraw g = GrDdiMake<GrDdiBatchDraw>();
        // Geosets and dynamic geometry share one record type, so the opcode is set here to tell
        // them apart.
        g.header.opcode = DDI_BATCH_DRAW_GEOSET;
        g.modelId = model, g.geometryId = data, g.geosetDataId = data, g.viewId = view;
        g.materialWord = renderFlags, g.color = colour, g.group = group, g.lightSet = lights;
        return Put(g);
    }
    // A draw of dynamic geometry: the core writes its vertices and indices.
    Batch& Dynaset(u32 geometry, u32 model = 1, u32 lights = 0, u32 view = 1) {
        GrDdiBatchDraw g = GrDdiMake<GrDdiBatchDraw>();
        g.header.opcode = DDI_BATCH_DRAW_DYNAMIC;
        g.modelId = model, g.geometryId = geometry, g.viewId = view, g.lightSet = lights;
        return Put(g);
    }
    // Adds a bare command header with 8 in its first field, for trying an opcode without any data.
    Batch& Raw(u32 opcode) {
        GrDdiCommand c{8, opcode};
        return Put(c);
    }
    // The size is patched into a copy at the header's offset, so records can still be added
    // afterwards and the bytes taken again.
    std::vector<u8> Bytes() const {
        std::vector<u8> b = bytes_;
        const u32 size = u32(b.size());
        std::memcpy(&b[offsetof(GrDdiDrawBatch, batchSize)], &size, 4);
        return b;
    }

private:
    // Records are copied byte for byte and follow each other without gaps, so T has to be a plain
    // struct. The address is taken after the resize, which may move the buffer.
    template <typename T>
    Batch& Put(const T& cmd) {
        size_t at = bytes_.size();
        bytes_.resize(at + sizeof(T));
        std::memcpy(&bytes_[at], &cmd, sizeof(T));
        return *this;
    }
    std::vector<u8> bytes_;
};

template <typename T>
std::vector<u8> CommandBytes(const T& cmd) {
    std::vector<u8> b(sizeof cmd);
    std::memcpy(b.data(), &cmd, sizeof cmd);
    return b;
}

// ---- the scenes ----

// What a scene sends: commands before the clear, the clear colour, then one batch.
struct SceneRun {
    // Whole commands, each in its own byte vector; of the scenes here only the lit one needs them.
    std::vector<std::vector<u8>> setup;
    u32 clear = 0;
    Batch batch;
};

// A checkered quad, red and blue, on dark grey.
inline SceneRun TexturedQuadScene() {
    Checker(100, 0xFFFF0000, 0xFF0000FF);
    gScene.textureSets[50] = {100};
    // From -0.75 to 0.75 the quad covers 48 x 36 pixels of a 64 x 48 picture, so a 2 x 2 texel
    // square becomes 12 x 9 pixels.
    AddGeoset(1, kPosTex, Quad(-0.75f, -0.75f, 0.75f, 0.75f, 0.5f), kQuad);
    gScene.materials[7].passes = {{Stage(0x3, 0, 0, 0), Blend(0)}};
    SceneRun r;
    r.clear = 0xFF202020;
    r.batch.Material(7).Textures(50).Geoset(1);
    return r;
}

// Two quads facing different ways, lit by a directional and a point light with
// ambient; `materialFlags` chooses the lighting path.
inline SceneRun LitModelScene(u32 materialFlags) {
    std::vector<V> v = Quad(-1, -0.8f, 0, 0.8f, 0.5f);
    // The normals (-0.6, 0, -0.8) and, for the other quad, (0.6, 0, -0.8) have length 1, since
    // 0.36 + 0.64 = 1.
    for (V& x : v) x.nx = -0.6f, x.nz = -0.8f;
    std::vector<V> w = Quad(0, -0.8f, 1, 0.8f, 0.5f);
    for (V& x : w) x.nx = 0.6f, x.nz = -0.8f;
    v.insert(v.end(), w.begin(), w.end());
    // The second quad's vertices follow the first four, so its indices are those of kQuad plus 4.
    AddGeoset(1, GR_FVF_POSITION | GR_FVF_NORMAL, v, {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7});
    gScene.materials[7].passes = {{Stage(0x10, 0, 16, -1), Blend(0)}};
    SceneRun r;
    GrDdiSetLights dir = GrDdiMake<GrDdiSetLights>();
    dir.slot = 0;
    const float dv[12] = {0, 0.2f, 0.3f, 0.9f, 0.05f, 0.05f, 0.05f, -0.6f, 0, 0.8f, 0, 1};
    std::memcpy(dir.words, dv, sizeof dv);
    dir.words[0] = 0;
    r.setup.push_back(CommandBytes(dir));
    GrDdiSetLights pt = GrDdiMake<GrDdiSetLights>();
    pt.slot = 1;
    const float pv[12] = {0, 0.1f, 0.8f, 0.2f, 0.05f, 0.0f, 0.0f, 0.5f, 0.5f, 0.2f, 0, 2};
    std::memcpy(pt.words, pv, sizeof pv);
    // Word 0 is an integer among floats, so it is set after the copy; a 1 in the float array would
    // have left the bits 0x3F800000.
    pt.words[0] = 1;
    r.setup.push_back(CommandBytes(pt));
    r.clear = 0xFF000000;
    // A new batch, because the ambient colour belongs to the header; assigning it later would drop
    // the records already added.
    r.batch = Batch(0xFF000000);
    // The light set 0x3 has bits 0 and 1, for the two slots filled above.
    r.batch.Material(7, materialFlags).Geoset(1, 1, 0, 0x3);
    return r;
}

// Two overlapping textured quads; the second pass adds the second texture over
// exactly what the first left in front.
inline SceneRun TwoPassScene() {
    Checker(100, 0xFF00C000, 0xFF004000);
    Checker(101, 0xFF400000, 0xFF000040);
    gScene.textureSets[50] = {100, 101};
    AddGeoset(1, kPosTex, Quad(-0.9f, -0.9f, 0.3f, 0.5f, 0.6f), kQuad);
    // Overlaps the first quad for x from -0.3 to 0.3 and y from -0.5 to 0.5, at depth 0.4 in front
    // of 0.6.
    AddGeoset(2, kPosTex, Quad(-0.3f, -0.5f, 0.9f, 0.9f, 0.4f), kQuad);
    // The passes differ in the texture slot, 0 and then 1, in the order of the ids in set 50, and
    // in the blend mode.
    gScene.materials[7].passes = {{Stage(0x3, 0, 0, 0), Blend(0)}, {Stage(0x3, 0, 0, 1), Blend(3)}};
    SceneRun r;
    r.clear = 0xFF101010;
    r.batch.Material(7).Textures(50).Geoset(1).Geoset(2);
    return r;
}

// ---- comparing pictures ----

// Pixels with a channel more than `levels` apart, white in `diff`.
inline u32 PixelsBeyond(const std::vector<u32>& a, const std::vector<u32>& b, u32 levels, std::vector<u32>* diff) {
    u32 beyond = 0;
    if (diff) diff->assign(a.size(), 0xFF000000u);
    for (size_t i = 0; i < a.size(); ++i) {
        // Where b is too short, the pixel is compared with its own inverse: a channel of 0x20
        // meets 0xDF, which is 191 apart.
        const u32 p = a[i], q = i < b.size() ? b[i] : ~p;
        bool far = false;
        // Alpha is left out. One channel is enough to count the pixel: with levels 2, 100 against
        // 102 passes and 100 against 103 does not.
        for (u32 shift = 0; shift < 24; shift += 8)
            far |= u32(std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF))) > levels;
        if (far) {
            ++beyond;
            if (diff) (*diff)[i] = 0xFFFFFFFFu;
        }
    }
    return beyond;
}

// Compares a picture with another back end's golden: every channel within 2
// levels, at most 1 % of pixels (edges) beyond. On failure writes
// <name>.actual.png and <name>.diff.png into the working folder.
inline void ExpectCloseToGolden(const std::string& golden, const std::string& name, const std::vector<u32>& pixels,
                                u32 width, u32 height) {
    const std::string path = std::string(KV_TEST_DATA) + "/gpu/" + golden + ".png";
    u32 w = 0, h = 0;
    std::vector<u32> expected;
    // A failed ASSERT leaves only this function; the calling test goes on.
    ASSERT_TRUE(host::test::ReadPng(path, w, h, expected)) << "no golden " << path;
    ASSERT_EQ(w, width);
    ASSERT_EQ(h, height);
    // Alpha is forced to opaque in a copy, so a failing picture is written without transparency
    // and the caller's pixels stay as they are.
    std::vector<u32> opaque(pixels);
    for (u32& p : opaque) p |= 0xFF000000u;
    std::vector<u32> diff;
    const u32 beyond = PixelsBeyond(opaque, expected, 2, &diff);
    // Whole numbers avoid rounding: of 64 * 48 = 3072 pixels, 30 may differ (3000) but 31 fail
    // (3100).
    if (beyond * 100 > width * height) {
        host::GpuWritePng(name + ".actual.png", width, height, opaque.data(), width, false);
        host::GpuWritePng(name + ".diff.png", width, height, diff.data(), width, false);
        ADD_FAILURE() << name << ": " << beyond << " of " << width * height << " pixels differ by more than 2 from "
                      << path << "; see " << name << ".actual.png and " << name << ".diff.png";
    }
}

}  // namespace drawkit
