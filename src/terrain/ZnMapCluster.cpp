/*
 * Merges the level-0 instances of each block of 4 x 4 cells into one cluster model, so that ground
 * cover is drawn in a few large pieces. The first block with something to draw makes BuildModels
 * load the meshes and pack their textures into one atlas; later blocks share both. Each block then
 * picks a lit material, or a plain one as fallback, and keeps its model, fade alpha and light
 * origin. During drawing, ZnClustersVisible selects blocks, ZnClusterFade sets their alpha and
 * ZnClustersAdvancePhase moves the sway. Graphics calls made for clusters go through the table
 * s_ops, which can be replaced.
 */
#include "terrain/ZnMapCluster.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrGeoset.h"
#include "graphics/core/GrTrans.h"
#include "graphics/material/GrMatProgram.h"
#include "graphics/core/GrModel.h"
#include "graphics/d3d9/Dx9Effect.h"
#include "graphics/material/GrMatWriter.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/texture/GrTexture.h"
#include "image/ImgFmt.h"
#include "models/MdlCluster.h"
#include "host/gpu/ShaderWriter.h"
#include "terrain/TrnCreate.h"
#include "terrain/TrnTexLight.h"
#include "terrain/ZnApi.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Each class has twice the area of the one before: 8 x 8, 16 x 8, 16 x 16 and so on. Even classes
// are square, odd ones twice as wide as high, so a block always halves into two of the next lower
// class.
constexpr u32 kClasses = 17;
  // 8 x 8 .. 2048 x 2048

void ClassSize(u32 k, u32* w, u32* h) {
    *w = 8u << ((k + 1) / 2);
    *h = 8u << (k / 2);
}

void DefaultLoad(u32 count, const char16_t* const* names, HHandle* meshes, u32* slotCount, u32* slots,
                 HHandle* textures, u32* flags) {
    ModelClusterLoad(count, names, meshes, slotCount, slots, textures, flags);
    for (u32 i = 0; i < count; ++i) flags[i] &= MDL_CLUSTER_ANIMATED;
}

// An upright quad 32 wide and 32 high: position, normal, texture coordinates.
HHandle DefaultPlaceholder() {
    // The vertices at z = -32 carry v = 0, the top of the picture: meshes grow towards negative z,
    // and ZnClusterRows turns them upright.
    const float v[4][8] = {{-16, 0, 0, 0, 0, -1, 0, 1},
                           {-16, 0, -32, 0, 0, -1, 0, 0},
                           {16, 0, 0, 0, 0, -1, 1, 1},
                           {16, 0, -32, 0, 0, -1, 1, 0}};
    const u16 i[6] = {0, 1, 2, 2, 1, 3};
    return GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORD0, v, 6, i, 0);
}

// Opaque white DXT3: full alpha, both colours 0xFFFF.
HHandle DefaultWhite(u32 width, u32 height) {
    // DXT3 stores 4 x 4 texels in 16 bytes, so 64 x 32 takes 128 blocks or 2048 bytes. A side
    // under 4 still needs one block.
    const u32 blocks = std::max(width / 4, 1u) * std::max(height / 4, 1u);
    std::vector<u8> image(size_t(blocks) * 16, 0xFF);
    for (u32 b = 0; b < blocks; ++b) std::memset(&image[size_t(b) * 16 + 12], 0, 4);  // every texel colour 0
    const u32 size[2] = {width, height};
    u8* const levels[1] = {image.data()};  // the creation takes a list of levels
    return GrTextureCreate(levels, DXT3, size, 1, 0);
}

HHandle DefaultAtlas(u32 width, u32 height) {
    const u32 size[2] = {width, height};
    return GrTextureCreateBlank(DXT3, size, 0, 64);
}

void DefaultCopy(HHandle atlas, s32 x, s32 y, HHandle texture) {
    const s32 at[2] = {x, y};
    GrTextureBltAll(atlas, at, texture, 0);
}

HHandle DefaultMaterial(HHandle atlas) {
    const u32 op = 7, stage = 18;
    const s32 coord = 0;
    return GrMaterialCreate(1, &atlas, &op, &stage, &coord, nullptr, 0x10080, 10);
}

HHandle DefaultBuild(u32 count, const HHandle* meshes, HHandle material, const float* const* r0,
                     const float* const* r1, const float* const* r2, const float* const* u, const float* const* v,
                     u32 codes) {
    HHandle model = GrModelCreateMerged(count, meshes, material, r0, r1, r2, u, v, codes);
    // Starts at full alpha to agree with the 255 that BuildBlock records; ZnClusterFade sets the
    // alpha just when it differs from that record.
    const u32 white = 0xFFFFFFFFu;
    GrModelSetPartColor(model, 0, &white);
    GrModelSetTransform(model, 0);
    GrModelSetLayer(model, 8);
    return model;
}

void DefaultAlpha(HHandle model, u8 alpha) {
    const u32 colour = (u32(alpha) << 24) | 0x00FFFFFFu;
    GrModelSetPartColor(model, 0, &colour);
}

u32 DefaultCaps() {
    // Without a device no capability is reported, and BuildBlock falls back to the plain atlas
    // material.
    return GrDeviceExists() ? GrDeviceGetSetting(nullptr, 18) : 0;
}

HHandle DefaultLight(ZnZones* z, u32 column, u32 row) {
    // Null outside the terrain, which also sends the block to the plain material.
    if (!z->terrain || column >= z->terrain->chunksX || row >= z->terrain->chunksY) return nullptr;
    u32 level = 0;
    // The terrain asks for a cell of the chunk, not the chunk's index.
    return TrnGetChunkLightTexture(z->terrain, column * 32, row * 32, &level);
}

HHandle DefaultProgramMaterial(HHandle light, HHandle atlas, u32 animated) {
    const std::vector<u32> ps = ZnClusterPixelProgram();
    HHandle programs[2] = {GrMaterialProgramCreate(0, u32(ps.size() * 4), ps.data(), 17, kZnClusterConstants),
                           nullptr};
    if (animated) {
        const std::vector<u32> vs = ZnClusterVertexProgram();
        programs[1] = GrMaterialProgramCreate(1, u32(vs.size() * 4), vs.data(), 17, kZnClusterConstants);
    }
    // The order is fixed by the pixel program, which reads the light texture as t0 and the atlas
    // as t1.
    const HHandle textures[2] = {light, atlas};
    const u32 stages = 2, stageFlags[2] = {0, 0};
    const s32 coords[2] = {0, 1};
    HHandle m = GrMaterialCreateFromPrograms(1, &programs[0], animated ? &programs[1] : nullptr, &stages, textures,
                                             stageFlags, coords, nullptr, nullptr, 0x810080, 10);
    HandleClose(programs[0]);
    if (programs[1]) HandleClose(programs[1]);
    return m;
}

HHandle DefaultStoredMaterial(HHandle light, HHandle atlas, u32 animated, u32 second) {
    const std::vector<u8>& image = ZnClusterStoredMaterial(animated, second);
    const HHandle textures[2] = {light, atlas};
    const u32 transform = 0;  // the model's texture transform that maps to the light texture
    return GrMaterialCreateFromData(u32(image.size()), image.data(), 2, textures, 1, &transform, 0);
}

u32 DefaultPrepare(HHandle material) {
    return GrDeviceExists() ? GrDevicePrepareMaterial(nullptr, material) : 0;
}

void DefaultSetConstant(const char* name, const float value[4]) {
    u32 words[4];
    // The bits are copied unchanged, since the device call takes words rather than floats.
    std::memcpy(words, value, sizeof(words));
    GrDeviceSetConstant(nullptr, GrMatConstLookupVector(name), words);
}

void DefaultTextureTransform(HHandle model, const float origin[2]) {
    // The light transform is built on a pushed entry, so the caller's texture transform is back
    // after the pop.
    GrTransPush(GR_TRANS_TEXTURE);
    ZnClusterLightTransform(origin);
    GrModelSetTextureTransform(model, 0);
    GrTransPop(GR_TRANS_TEXTURE, 1);
}

// Filled by position, so the order here must match the order of the members of ZnClusterOps.
const ZnClusterOps kDefault = {DefaultLoad,  DefaultPlaceholder, DefaultWhite,           DefaultAtlas,
                               DefaultCopy,  DefaultMaterial,    DefaultBuild,           DefaultAlpha,
                               HandleClose,  DefaultCaps,        DefaultLight,           DefaultProgramMaterial,
                               DefaultStoredMaterial, DefaultPrepare, DefaultSetConstant, DefaultTextureTransform};
ZnClusterOps s_ops = kDefault;

// The constants of the sway, once the first lit material is made; the phase
// follows every frame.
void SetSwayConstants() {
    // c1 holds 2 pi and -pi for bringing the angle into range, then the last two coefficients of
    // the cosine polynomial; c2 holds its higher ones. c3 starts with 1 / (2 pi) and a quarter
    // turn.
    const float c1[4] = {6.2831855f, -3.1415927f, 1.0f, -0.5f};
    const float c2[4] = {-2.5239851e-07f, 2.4760900e-05f, -0.0013888397f, 0.041666642f};
    const float c3[4] = {0.15915494f, 0.25f, 0.001f, 0.0f};
    // Zero amplitude keeps the plants still until ZnClustersAdvancePhase sends the first real
    // values.
    const float afs[4] = {};
    s_ops.setConstant("znConst1", c1);
    s_ops.setConstant("znConst2", c2);
    s_ops.setConstant("znConst3", c3);
    s_ops.setConstant("znAfs", afs);
}

// Both coordinates pass through u32, so a negative row cannot spill its sign into the column's
// half: (-1, 2) gives 0xFFFFFFFF00000002. ZnClustersVisible undoes this.
u64 BlockKey(s32 bx, s32 by) {
    return (u64(u32(bx)) << 32) | u32(by);
}

// The atlas and the per-model table: the distinct level-0 model names of the
// definitions the zones use, in order of first appearance.
void BuildModels(ZnZones* z) {
    ZnClusterSet& c = z->clusters;
    // Set before the work, so a run that finds no usable model is not repeated for each block.
    c.built = true;
    // Texture-list indices start at 1, so slot 0 stays without a mesh.
    c.models.assign(1, ZnClusterModel{});
    std::vector<std::u16string> names;
    std::vector<const ZnZoneDef*> used;
    for (const IZones::Zone& zone : z->zones.zones)
        if (zone.def && std::find(used.begin(), used.end(), zone.def) == used.end()) used.push_back(zone.def);
    // Sorting by id makes the atlas order independent of the order of the zones.
    std::sort(used.begin(), used.end(), [](const ZnZoneDef* a, const ZnZoneDef* b) { return a->id < b->id; });
    for (const ZnZoneDef* def : used)
        for (const ZnZoneDefEntry& e : def->entries)
            if (e.level == 0)
                for (u32 m = 0; m < e.modelCount; ++m) {
                    const std::u16string& n = def->modelNames[e.firstModel + m];
                    const ZnTextureEntry* t = ZnTextureFind(&z->models, n);
                    // Two spellings count as one model when they lead to the same texture entry; a
                    // second one would load the mesh twice for a single record.
                    if (std::none_of(names.begin(), names.end(), [&](const std::u16string& o) {
                            return o == n || (t && ZnTextureFind(&z->models, o) == t);  // the list folds case
                        }))
                        names.push_back(n);
                }
    // A name missing from the texture list has no size: its instances are not drawn.
    std::vector<std::u16string> listed;
    std::vector<const ZnTextureEntry*> entries;
    for (const std::u16string& n : names) {
        const ZnTextureEntry* t = ZnTextureFind(&z->models, n);
        if (!t) {
            std::string narrow;
            for (char16_t ch : n) narrow += ch < 128 ? char(ch) : '?';
            LogPrintA(2, "Zones: ground-cover model %s is missing from the texture list", narrow.c_str());
            continue;
        }
        listed.push_back(n);
        entries.push_back(t);
    }
    const u32 count = u32(listed.size());
    if (!count) return;
    std::vector<const char16_t*> ptrs;
    for (const std::u16string& n : listed) ptrs.push_back(n.c_str());
    std::vector<HHandle> meshes(count), textures(count);
    std::vector<u32> slots(count), flags(count);
    u32 slotCount = 0;
    s_ops.load(count, ptrs.data(), meshes.data(), &slotCount, slots.data(), textures.data(), flags.data());
    KV_ASSERT(slotCount <= count);
    // Models can share a texture slot, so there may be fewer slots than models. Slots for
    // placeholders are appended after the loaded ones.
    textures.resize(slotCount);
    std::vector<std::pair<u32, u32>> sizes(slotCount, {8, 8});
    for (u32 i = 0; i < count; ++i) {
        if (!meshes[i]) {
            // A model that failed to load becomes a white quad with its listed texture size, so it
            // still gets a valid record and place in the atlas.
            meshes[i] = s_ops.placeholderMesh();
            slots[i] = u32(textures.size());
            textures.push_back(s_ops.whiteTexture(entries[i]->width, entries[i]->height));
            sizes.push_back({});
            flags[i] = 0;
        }
        KV_ASSERTM(slots[i] < textures.size(), "ZnMapCluster: slot out of range");
        sizes[slots[i]] = {entries[i]->width, entries[i]->height};
    }
    const ZnAtlasLayout layout = ZnAtlasPack(sizes);
    if (layout.overBudget) LogPrintA(2, "Maximum groundcover texture budget exceeded");
    c.atlasSize[0] = layout.width, c.atlasSize[1] = layout.height;
    c.atlas = s_ops.atlas(layout.width, layout.height);
    for (u32 s = 0; s < textures.size(); ++s) {
        // The atlas holds the pixels from here on, so the separate textures are closed.
        if (textures[s]) s_ops.copy(c.atlas, layout.at[s].first, layout.at[s].second, textures[s]);
        if (textures[s]) s_ops.close(textures[s]);
    }
    // Records by texture-list index.
    u32 top = 0;
    for (const ZnTextureEntry* t : entries) top = std::max(top, t->index);
    c.models.assign(top + 1, ZnClusterModel{});
    const float W = float(layout.width), H = float(layout.height);
    for (u32 i = 0; i < count; ++i) {
        ZnClusterModel& m = c.models[entries[i]->index];
        const auto [x, y] = layout.at[slots[i]];
        m.mesh = meshes[i];
        // Each row maps a mesh coordinate into the atlas as scale, cross term and offset. A 64 x
        // 32 texture at (128, 0) in a 256 x 256 atlas gets u = (0.25, 0, 0.5) and v = (0, 0.125,
        // 0).
        m.u[0] = float(entries[i]->width) / W, m.u[1] = 0, m.u[2] = float(x) / W;
        m.v[0] = 0, m.v[1] = float(entries[i]->height) / H, m.v[2] = float(y) / H;
        m.flags = flags[i] & 1;
    }
}

void Close(ZnCluster& c) {
    if (c.model) s_ops.close(c.model);
    c.model = nullptr;
}

// Builds from scratch each time: the old cluster goes first, and a block without drawable
// instances ends up with no entry at all.
void BuildBlock(ZnZones* z, s32 bx, s32 by) {
    ZnClusterSet& set = z->clusters;
    auto it = set.blocks.find(BlockKey(bx, by));
    if (it != set.blocks.end()) {
        Close(it->second);
        // The visible lists point at these entries, so they are stale from here until they are
        // rebuilt.
        set.blocks.erase(it);
    }
    std::vector<const ZnInstance*> gathered;
    float sum = 0.0f;
    u32 all = 0;
    for (s32 y = by * 4; y < by * 4 + 4; ++y)
        for (s32 x = bx * 4; x < bx * 4 + 4; ++x) {
            ZnInstance* in = nullptr;
            u32 mask = 0;
            const u32 n = ZnPlacementCell(z, 0, x, y, &in, &mask);
            for (u32 k = 0; k < n; ++k) {
                // The mean height takes in all instances of the block, also those without a
                // texture, which are not drawn.
                sum += in[k].position.z;
                ++all;
                if (in[k].texture) gathered.push_back(&in[k]);
            }
        }
    if (gathered.empty()) return;
    if (!set.built) BuildModels(z);
    // Models without a record (missing from the texture list) are not drawn.
    gathered.erase(std::remove_if(gathered.begin(), gathered.end(),
                                  [&](const ZnInstance* in) {
                                      return in->texture >= set.models.size() || !set.models[in->texture].mesh;
                                  }),
                   gathered.end());
    if (gathered.empty() || !set.atlas) return;
    ZnCluster c;
    // The middle of a block 384 units wide: block 2 starts at 768 and has its centre at 960.
    c.centre[0] = float(bx * 4) * 96.0f + 192.0f;
    c.centre[1] = float(by * 4) * 96.0f + 192.0f;
    c.height = sum / float(all);
    // The terrain chunk (from the map's left and top edges) holding the block's first cell.
    const float* rect = z->rect;
    const float chunkCol = std::floor((float(bx * 4) * 96.0f - rect[0]) / 3072.0f);
    // Chunk rows count down from the top edge, so the block's topmost cell row decides; the 48
    // aims at the middle of that cell, away from a chunk border.
    const float chunkRow = std::floor((rect[3] - float(by * 4 + 3) * 96.0f - 48.0f) / 3072.0f);
    // The negated left and lower edge of the chunk, ready to be added to a world position. On a
    // map from -3072 to 3072, block (0, 0) lies in chunk column 1, row 0, and its origin is (0,
    // 0).
    c.lightOrigin[0] = -(rect[0] + chunkCol * 3072.0f);
    c.lightOrigin[1] = -(rect[3] - (chunkRow + 1.0f) * 3072.0f);
    const u32 n = u32(gathered.size());
    // Sized once up front, because the row pointers below point into it and would dangle if it
    // grew.
    std::vector<float> rows(size_t(n) * 12);
    std::vector<HHandle> meshes(n);
    std::vector<const float*> r0(n), r1(n), r2(n), tu(n), tv(n);
    u32 animated = 0;
    for (u32 i = 0; i < n; ++i) {
        const ZnClusterModel& m = set.models[gathered[i]->texture];
        float r[3][4];
        ZnClusterRows(*gathered[i], r);
        std::memcpy(&rows[size_t(i) * 12], r, sizeof(r));
        meshes[i] = m.mesh;
        r0[i] = &rows[size_t(i) * 12], r1[i] = r0[i] + 4, r2[i] = r0[i] + 8;
        tu[i] = m.u, tv[i] = m.v;
        // One animated model makes the whole block animated, as the block has a single material.
        animated |= m.flags;
    }
    // The lit material where the device draws programs: the stored one when it
    // takes no program token streams, else the program material until one
    // fails to prepare; the atlas alone otherwise.
    HHandle material = nullptr;
    const u32 caps = s_ops.caps();
    if ((caps & 0x1000) && (caps & 0x100000) && (!(caps & 0x80) || set.programsAllowed)) {
        // Clamped first because converting a negative float to an unsigned integer is undefined in
        // C++.
        const u32 column = u32(std::max(chunkCol, 0.0f)), row = u32(std::max(chunkRow, 0.0f));
        HHandle light = s_ops.lightTexture(z, column, row);
        if (light && !(caps & 0x80)) {
            material = s_ops.storedMaterial(light, set.atlas, animated, (z->flags & 0x20) ? 1 : 0);
            if (material && !set.prepared) {
                set.prepared = true;
                SetSwayConstants();
            }
            if (material) c.flags = u8(2 | animated);
        } else if (light) {
            material = s_ops.programMaterial(light, set.atlas, animated);
            // The first program material is tried on the device. Success sets prepared, so later
            // ones skip the test; failure clears programsAllowed, so later blocks do not try
            // programs on this path again.
            if (material && !set.prepared) {
                if (s_ops.prepare(material)) {
                    set.prepared = true;
                    SetSwayConstants();
                } else {
                    s_ops.close(material);
                    material = nullptr;
                    set.programsAllowed = false;
                }
            }
            // Bit 2 marks a lit block, which needs its texture transform at each draw; bit 1 marks
            // a swaying one. Both give 3.
            if (material) c.flags = u8(2 | animated);
        }
        if (light) s_ops.close(light);
    }
    if (!material) material = s_ops.material(set.atlas);
    // The sway inputs: texture set 1 cleared, set 2 the instance's (x, y).
    const u32 codes = (c.flags & 1) ? 288 : 0;
    c.model = s_ops.build(n, meshes.data(), material, r0.data(), r1.data(), r2.data(), tu.data(), tv.data(), codes);
    if (material) s_ops.close(material);
    c.alpha = 255;
    set.blocks[BlockKey(bx, by)] = c;
}

}  // namespace

// Returns the built-in table, even while a replacement is installed.
ZnClusterOps ZnGetClusterOpsForTest() {
    return kDefault;
}

void ZnSetClusterOps(const ZnClusterOps* ops) {
    // Null restores the defaults. Existing handles will be closed through the new table, so it
    // should be switched while no clusters are alive.
    s_ops = ops ? *ops : kDefault;
}

// Packs like a buddy allocator: it counts the blocks needed in each class from small to large,
// then splits one root block downwards. The caller gets a position for each slot, in the order of
// the input.
ZnAtlasLayout ZnAtlasPack(const std::vector<std::pair<u32, u32>>& sizes) {
    ZnAtlasLayout out;
    const u32 n = u32(sizes.size());
    out.at.assign(n, {0, 0});
    if (!n) return out;
    std::vector<u32> cls(n);
    u32 count[kClasses + 1] = {};
    for (u32 i = 0; i < n; ++i) {
        u32 w = sizes[i].first, h = sizes[i].second;
        const bool pow2 = w && h && !(w & (w - 1)) && !(h & (h - 1));
        // Sizes that fit no class are packed as 8 x 8, for example 64 x 16, which is more than
        // twice as wide as high.
        if (!(pow2 && 8 <= h && h <= w && w <= 512 && w <= 2 * h)) w = h = 8;
        u32 k = 0;
        while ((64u << k) < w * h) ++k;
        cls[i] = k;
        ++count[k];
    }
    u32 blocks[kClasses + 1];
    std::copy(count, count + kClasses + 1, blocks);
    // Two blocks of one class fill one of the next, rounded up. Three 8 x 8 slots need two 16 x 8
    // blocks, and those need one 16 x 16.
    for (u32 k = 0; k + 1 < kClasses; ++k) blocks[k + 1] += (blocks[k] + 1) / 2;
    // More than one 2048 x 2048 block would be needed. The positions stay at (0, 0), and
    // BuildModels logs the case.
    if (blocks[kClasses - 1] > 1) {
        out.overBudget = true;
        out.width = out.height = 2048;
        return out;
    }
    // Goes down while the one root holds just a single smaller block, so the atlas is no larger
    // than needed: three 8 x 8 slots stop at class 2, 16 x 16. Class 1 is the smallest atlas.
    u32 d = kClasses - 1;
    while (d > 1 && blocks[d] == 1 && blocks[d - 1] == 1) --d;
    ClassSize(d, &out.width, &out.height);
    // Slots by class, largest first; later slots first among equals.
    std::vector<u32> order(n);
    for (u32 i = 0; i < n; ++i) order[i] = n - 1 - i;
    std::stable_sort(order.begin(), order.end(), [&](u32 a, u32 b) { return cls[a] > cls[b]; });
    u32 next = 0;
    std::vector<std::pair<s32, s32>> level = {{0, 0}}, children;
    // At each class the list holds exactly blocks[k] positions. The first ones are split until the
    // next class has enough, and those left over equal the slots of class k, which is why the
    // order by size fits.
    for (u32 k = d;; --k) {
        children.clear();
        const u32 want = k ? blocks[k - 1] : 0;
        u32 w, h;
        ClassSize(k, &w, &h);
        for (const auto& b : level) {
            u32 taken = 0;
            while (taken < 2 && children.size() < want) {
                // Odd classes split their width, even ones their height. With three 8 x 8 slots,
                // 16 x 16 gives (0, 0) and (0, 8); slot 2 then lands at (0, 0), slot 1 at (8, 0)
                // and slot 0 at (0, 8).
                if (taken == 0) children.push_back(b);
                else if (k & 1) children.push_back({b.first + s32(w / 2), b.second});
                else children.push_back({b.first, b.second + s32(h / 2)});
                ++taken;
            }
            if (!taken && next < n) out.at[order[next++]] = b;
        }
        if (k == 0) break;
        level.swap(children);
    }
    return out;
}

u8 ZnClusterAlpha(float d) {
    // R is the level-0 range, 23 * 96 = 2208, and the fade covers its last 768 units from 1440 on.
    // At 1824 the value is 127.5, rounded to 128.
    constexpr float R = 23.0f * 96.0f, r = R - 768.0f;
    if (d > R) return 0;
    if (d <= r) return 255;
    const float a = std::round((1.0f - (d - r) / (R - r)) * 255.0f);
    return u8(std::clamp(a, 0.0f, 255.0f));
}

// The signs turn the mesh half a turn about its y axis, which makes negative mesh z point up
// without mirroring it. With forward (0, 1, 0) and up (0, 0, 1), a vertex at z = -32 ends up 32
// above the instance's position.
void ZnClusterRows(const ZnInstance& in, float rows[3][4]) {
    const Vec3& f = in.forward;
    const Vec3& u = in.up;
    const Vec3 s = {f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z, f.x * u.y - f.y * u.x};
    const float r[3][4] = {{-s.x, s.y, -s.z, in.position.x},
                           {-f.x, f.y, -f.z, in.position.y},
                           {-u.x, u.y, -u.z, in.position.z}};
    std::memcpy(rows, r, sizeof(r));
}

void ZnClustersRebuild(ZnZones* z, s32 x0, s32 y0, s32 x1, s32 y1) {
    if (x0 >= x1 || y0 >= y1 || z->place.collectOut) return;
    // The end cells are exclusive, hence the -1, and the shift rounds down for negative cells too.
    // Cells 3 to 8 touch blocks 0, 1 and 2, while cell -1 belongs to block -1.
    for (s32 by = y0 >> 2; by <= (y1 - 1) >> 2; ++by)
        for (s32 bx = x0 >> 2; bx <= (x1 - 1) >> 2; ++bx) BuildBlock(z, bx, by);
}

void ZnClustersDestroy(ZnZones* z) {
    ZnClusterSet& c = z->clusters;
    for (auto& [key, cluster] : c.blocks) Close(cluster);
    c.blocks.clear();
    for (size_t i = 1; i < c.models.size(); ++i)
        if (c.models[i].mesh) {
            // Models sharing a mesh hold it once.
            for (size_t j = i + 1; j < c.models.size(); ++j)
                if (c.models[j].mesh == c.models[i].mesh) c.models[j].mesh = nullptr;
            s_ops.close(c.models[i].mesh);
        }
    c.models.clear();
    if (c.atlas) s_ops.close(c.atlas);
    c.atlas = nullptr;
    // The next block with something to draw loads the models again; what is known about the
    // device, in prepared and programsAllowed, is kept.
    c.built = false;
}

void ZnClustersVisible(ZnZones* z, const u32* const masks[2], s32 corner[2], std::vector<ZnCluster*> out[2]) {
    const float* rect = z->rect;
    constexpr s32 cells = 272 >> 1;
    constexpr u32 words = (cells + 31) / 32;
    for (auto& [key, c] : z->clusters.blocks) {
        if (!c.model) continue;
        const s32 bx = s32(u32(key >> 32)), by = s32(u32(key));
        // A block's first base cell relative to the mask corner, divided by 4, is its mask cell:
        // block 10 on a map starting at 0 begins at cell 40 and, with the corner at 0, uses column
        // 10.
        const s64 col = (s64(std::floor((float(bx) * 384.0f - rect[0]) / 96.0f)) - corner[0]) >> 2;
        const s64 row = (s64(std::floor((rect[3] - float(by + 1) * 384.0f) / 96.0f)) - corner[1]) >> 2;
        for (u32 pass = 0; pass < 2; ++pass) {
            bool seen = true;
            if (masks[pass])
                seen = col >= 0 && row >= 0 && col < cells && row < cells &&
                       ((masks[pass][u32(row) * words + u32(col) / 32] >> (u32(col) % 32)) & 1);
            if (seen) out[pass].push_back(&c);
        }
    }
}

// Takes a camera-space position back to the world, moves it by the chunk's origin and scales 3072
// units to one, with v flipped because the texture starts at the top. In a chunk whose left edge
// is 3072, x = 4608 gives u = 0.5.
void ZnClusterLightTransform(const float origin[2]) {
    GrTransIdentity(GR_TRANS_TEXTURE);
    const float scale[3] = {1.0f / 3072.0f, -1.0f / 3072.0f, 1.0f}, offset[3] = {0.0f, 1.0f, 0.0f};
    GrTransScaleTranslate(GR_TRANS_TEXTURE, scale, offset);
    const float move[3] = {origin[0], origin[1], 0.0f};
    GrTransTranslate(GR_TRANS_TEXTURE, move);
    GrTransMultInverseView(GR_TRANS_TEXTURE);
}

// The position in the list is the register number, so it must agree with the constants in
// ClusterVertex and with c0 to c2 in the pixel program. Matrices take one name per row.
const char* const kZnClusterConstants[17] = {
    "grConstColor",  "lightAmbient",  "lightDiffusePlusAmbient", "znAfs",         "znConst3",      "znConst1",
    "znConst2",      "grZhot",        "grViewProjT0",            "grViewProjT1",  "grViewProjT2",  "grViewProjT3",
    "grWorldViewT0", "grWorldViewT1", "grWorldViewT2",           "grTexTrans0T0", "grTexTrans0T1",
};

std::vector<u32> ZnClusterPixelProgram() {
    using R = host::ShaderReg;
    host::ShaderWriter w(host::ShaderVersion::Ps11);
    w.tex(R::t(0)).tex(R::t(1));
    w.mul(R::r(1), R::t(1), R::c(0));
    w.mul(R::r(0), R::r(1), R::c(1));
    w.mul(R::r(1), R::r(1), R::c(2));
    // Blends by the light texture's alpha: 1 leaves the ambient light alone, 0 gives diffuse plus
    // ambient.
    w.lrp(R::r(0), R::t(0).swz("a"), R::r(0), R::r(1));
    return w.finish();
}

namespace {

// The cluster's vertex program. The sway: a = 0.2 q + phase per instance, the
// offset w x (16 sin a.x, 16 sin a.y, grZhot.x) with sine as the cosine
// polynomial of a - pi/2 brought into [-pi, pi). The light texture's
// coordinates come from the undisplaced position. The stored effect has
// grZhot as a literal (0, 0, 1, 0): the Direct3D 9 back end has no such name.
std::vector<u32> ClusterVertex(bool sway, bool literalZhot) {
    using R = host::ShaderReg;
    enum : u32 { kAfs = 3, kC3 = 4, kC1 = 5, kC2 = 6, kZhot = 7, kViewProj = 8, kWorldView = 12, kTexTrans = 15 };
    constexpr u32 kPosition = 0, kTexCoord = 5;
    host::ShaderWriter w;
    if (literalZhot) w.def(kZhot, 0, 0, 1, 0);
    w.dcl(kPosition, 0, R::v(0)).dcl(kTexCoord, 0, R::v(7));
    if (sway) {
        w.dcl(kTexCoord, 1, R::v(8)).dcl(kTexCoord, 2, R::v(9));
        const R xy = R::r(0).mask("xy");
        // The instance's position enters the angle, so plants at different places are at different
        // points of the swing.
        w.mad(xy, R::v(9), R::c(kAfs).swz("y"), R::c(kAfs).swz("w"));
        // Adding a quarter turn, keeping the fraction and subtracting pi gives the reduced angle.
        // For a = 0 the fraction 0.25 becomes -pi/2, whose cosine is 0, the sine of 0.
        w.mad(xy, R::r(0), R::c(kC3).swz("x"), R::c(kC3).swz("y"));
        w.op(host::ShaderOp::Frc, xy, R::r(0));
        w.mad(xy, R::r(0), R::c(kC1).swz("x"), R::c(kC1).swz("y"));
        // The polynomial has even powers alone, so it is evaluated in the square of the angle,
        // highest coefficient first.
        w.mul(R::r(1).mask("xy"), R::r(0), R::r(0));
        w.mad(R::r(2).mask("xy"), R::r(1), R::c(kC2).swz("x"), R::c(kC2).swz("y"));
        w.mad(R::r(2).mask("xy"), R::r(2), R::r(1), R::c(kC2).swz("z"));
        w.mad(R::r(2).mask("xy"), R::r(2), R::r(1), R::c(kC2).swz("w"));
        w.mad(R::r(2).mask("xy"), R::r(2), R::r(1), R::c(kC1).swz("w"));
        w.mad(R::r(2).mask("xy"), R::r(2), R::r(1), R::c(kC1).swz("z"));
        w.mul(R::r(3).mask("xy"), R::r(2), R::c(kAfs).swz("x"));
        w.mov(R::r(3).mask("z"), R::c(kZhot).swz("x"));
        w.mad(R::r(4).mask("xyz"), R::r(3), R::v(8).swz("y"), R::v(0));
    } else {
        w.mov(R::r(4).mask("xyz"), R::v(0));
    }
    // The z component of this constant supplies the 1 that the matrix rows need for their
    // translation.
    w.mov(R::r(4).mask("w"), R::c(kZhot).swz("z"));
    const char* const one[4] = {"x", "y", "z", "w"};
    for (u32 k = 0; k < 4; ++k) w.dp4(R::oPos().mask(one[k]), R::r(4), R::c(kViewProj + k));
    w.mov(R::r(5).mask("xyz"), R::v(0));
    w.mov(R::r(5).mask("w"), R::c(kZhot).swz("z"));
    for (u32 k = 0; k < 3; ++k) w.dp4(R::r(6).mask(one[k]), R::r(5), R::c(kWorldView + k));
    w.mov(R::r(6).mask("w"), R::c(kZhot).swz("z"));
    w.dp4(R::oT(0).mask("x"), R::r(6), R::c(kTexTrans));
    w.dp4(R::oT(0).mask("y"), R::r(6), R::c(kTexTrans + 1));
    w.mov(R::oT(1).mask("xy"), R::v(7));
    return w.finish();
}

// Sampler states: address u and v, magnification, minification and mip filter.
constexpr u32 kSampAddressU = 1, kSampAddressV = 2, kSampMag = 5, kSampMin = 6, kSampMip = 7;
constexpr u32 kLinear = 2, kClamp = 3;

// The effect of the stored material: the programs above, with the names the
// Direct3D 9 back end sets (the cluster model's world is the identity, so its
// world-view-projection is the view-projection; the part colour, opaque
// white, stands for the constant colour).
std::vector<u8> StoredEffect(bool animated) {
    // The number of registers goes in the upper half and the first register in the lower, so 4 <<
    // 16 | 8 is a four-row matrix from c8.
    auto one = [](u32 reg) { return 1u << 16 | reg; };
    Dx9EffectDesc desc;
    // The values follow the order of the set bits. Clamping keeps filtering at a chunk's border
    // from mixing in texels of the opposite edge; the atlas sampler below sets filters alone.
    desc.samplerSets.push_back({0, {1u << kSampAddressU | 1u << kSampAddressV | 1u << kSampMag | 1u << kSampMin |
                                        1u << kSampMip,
                                    kClamp, kClamp, kLinear, kLinear, kLinear}});
    desc.samplerSets.push_back({1, {1u << kSampMag | 1u << kSampMin | 1u << kSampMip, kLinear, kLinear, kLinear}});
    desc.programs.push_back({ZnClusterPixelProgram(),
                             {{"grModelColor", one(0)}, {"lightAmbient", one(1)}, {"lightDiffusePlusAmbient", one(2)}}});
    std::vector<std::pair<const char*, u32>> vertex = {{"grWorldViewProj", 4u << 16 | 8},
                                                       {"grWorldView", 3u << 16 | 12},
                                                       {"grTexTrans0", 2u << 16 | 15}};
    if (animated) {
        // The still program reads none of these registers, so their names are listed just for the
        // swaying one.
        vertex.insert(vertex.begin(), {{"znAfs", one(3)}, {"znConst3", one(4)}, {"znConst1", one(5)},
                                       {"znConst2", one(6)}});
    }
    desc.programs.push_back({ClusterVertex(animated, true), vertex});
    Dx9EffectPassDesc pass;
    pass.pixelProgram = 0;
    pass.vertexProgram = 1;
    pass.samplers = {0, 1};
    // The light texture's coordinates take the material's first texture
    // transform (the model's slot 0) in its three-dimensional form.
    pass.flags = 0x800;
    pass.steps = {0x10000, 0};
    pass.stepWords = {0, 0xFFFFFFFF};
    Dx9EffectTechniqueDesc technique;
    technique.passes.push_back(pass);
    desc.techniques.push_back(technique);
    return Dx9EffectWrite(desc);
}

// The stages: the atlas (slot 1, its own coordinates), then the light texture
// (slot 0) over it from the camera-space position through texture transform
// 0 (file op 10: its colour added, the rest kept by 1 - its alpha).
std::vector<u8> StoredImage(bool animated) {
    constexpr u32 kFileFlags = 192, kFileTransform = 0x400, kCameraPosition = u32(-2);
    const u32 params[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    GrMatWriter w;
    constexpr u8 kSortTen = 7;  // the file code of sort value 10
    w.Grmt(2, 2, 1, kSortTen, 0, 0, params)
        .Grsn({{0, 1, 0xFFFFFFFF, kFileFlags, 1}, {10, kCameraPosition, 0, kFileFlags | kFileTransform, 0}});
    const std::vector<u8> effect = StoredEffect(animated);
    w.bytes.insert(w.bytes.end(), effect.begin(), effect.end());
    // A member is not moved implicitly on return, so the move avoids copying the bytes.
    return std::move(w.bytes);
}

}  // namespace

std::vector<u32> ZnClusterVertexProgram() {
    return ClusterVertex(true, false);
}

// What sets the second set apart is not known: both sets are these images.
const std::vector<u8>& ZnClusterStoredMaterial(u32 animated, u32 second) {
    // Each image is written on first use and then kept, so the returned reference stays valid.
    // There is no lock around the filling.
    static std::vector<u8> images[2][2];
    std::vector<u8>& image = images[animated ? 1 : 0][second ? 1 : 0];
    if (image.empty()) image = StoredImage(animated != 0);
    return image;
}

void ZnClusterSetTextureTransform(const ZnCluster& c) {
    // Needed at each draw and not just once, because the transform contains the inverse of the
    // current view.
    if ((c.flags & 2) && c.model) s_ops.textureTransform(c.model, c.lightOrigin);
}

void ZnClustersAdvancePhase(ZnZones* z, float dt, float rate) {
    ZnPlacementMap& p = z->place;
    // Wrapping at a full turn does not show, since the sine repeats there, and it keeps the phase
    // small enough to stay precise. A phase of 6.2 with a step of 0.2 becomes about 0.117.
    p.phase = std::fmod(p.phase + dt * rate, 6.2831855f);
    if (!z->clusters.prepared) return;
    const float afs[4] = {16.0f, 0.2f, 0.0f, p.phase};
    s_ops.setConstant("znAfs", afs);
}

u32 ZnClusterFade(ZnCluster* c, float ex, float ey) {
    const float d = std::hypot(c->centre[0] - ex, c->centre[1] - ey);
    const u8 a = ZnClusterAlpha(d);
    // The model is touched just when the rounded alpha changes. The value is returned so that
    // ZnDraw can leave out blocks faded to 0.
    if (a != c->alpha) {
        c->alpha = a;
        s_ops.setAlpha(c->model, a);
    }
    return a;
}
