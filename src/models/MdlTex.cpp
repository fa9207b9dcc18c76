/*
 * Turns the texture, stage and material records of a model geometry into renderer materials, and
 * shares them between instances. ModelTexturesBind fills an instance's six texture slots first,
 * because ModelMaterialSetGet then looks for a set with the same key, creation flags and slot
 * textures, and builds one if none matches. A set holds the plain materials followed by the shader
 * materials; ModelApplyMaterials hands them to the parts of the graphics model. Released sets wait
 * in an idle list until a sweep or flush destroys them. The default textures and materials, the
 * material mode, the skip counter and the clock are shared by all geometries.
 */
#include "models/MdlTex.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Path.h"
#include "graphics/core/GrDev.h"
#include "graphics/material/GrMatFile.h"
#include "graphics/material/GrMatWriter.h"
#include "graphics/material/GrMatProgram.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/material/GrStage.h"
#include "graphics/mesh/GrBuild.h"
#include "graphics/texture/GrImage.h"
#include "graphics/texture/GrTexture.h"
#include "host/gpu/ShaderWriter.h"
#include "models/Amet.h"
#include "models/MdlEffect.h"
#include "platform/storage/File.h"

#include <algorithm>
#include <cstring>

namespace IMdlTex {

// One less than the 16 places in StageArrays, so that BuildExtraStage can still append its own
// stage to a full record.
constexpr u32 kMaxStages = 15;
constexpr u32 kSetLife = 1000000;  // ticks an idle set is kept

// The shared solid colours (ARGB) and defaults.
enum : u32 {
    // The order must match kTexColors, which is indexed by these values.
    kTexBlack, kTexGrey160, kTexGrey200, kTexDarkGreen, kTexMissing, kTexWhite, kTexShadow,
    kTexRedT, kTexGreenT, kTexBlueT, kTexRed, kTexGreen, kTexCount
};
const u32 kTexColors[kTexCount] = {0x00000000, 0xFFA0A0A0, 0xFFC8C8C8, 0xFF003000, 0xFF300000, 0xFFFFFFFF,
                                   0x99000000, 0x60FF0000, 0x6000FF00, 0x600000FF, 0xFFFF0000, 0xFF00FF00};
enum : u32 {
    // The order must match the rows of kOnes in ModelTexDefaultsCreate, which build one material
    // for each value.
    kMatSolidRed, kMatSolidGreen, kMatSolidWhite, kMatWhiteMarked, kMatEffectFailure, kMatOverlayRed,
    kMatOverlayGreen, kMatOverlayBlue, kMatPlainWhite, kMatCount
};

// Owns its handles. Materials are given out as duplicates through Dup, textures are lent through
// Tex, and built tells the public functions whether they must create everything first.
struct Defaults {
    u32 built = 0;
    HGrTexture textures[kTexCount] = {};
    HGrMaterial materials[kMatCount] = {};
    HHandle glow = nullptr;
};

Defaults s_defaults;
u32 s_mode = 0;
// A counter, not a switch, so that nested skips can overlap; the wait is skipped while it isn't
// zero.
s32 s_skipWait = 0;
u32 s_clock = 0;
// Holds the sets whose reference count is zero, each once. Sets are appended with the current
// clock, so release times never decrease from front to back and the sweep can stop at the first
// young one.
std::vector<ModelMaterialSet*> s_idle;  // oldest first

// Without a device the setting is 0. CreateBlend then finds its required bit missing and returns
// null, so records fall back to their ordinary stages.
u32 DefaultSetting(u32 setting) {
    return GrDeviceExists() ? GrDeviceGetSetting(nullptr, setting) : 0;
}

// 0 means success, so without a device every material counts as prepared.
u32 DefaultPrepare(HGrMaterial material) {
    return GrDeviceExists() ? GrDevicePrepareMaterial(nullptr, material) : 0;
}

HGrMaterial DefaultStages(u32 passCount, const u32* passParams, const u32* stagesPerPass, u32 stageCount,
                          const u32* stageCodes, const HHandle* textures, const u32* blendA, const u32* blendB,
                          const u32* stageFlags, const s32* valuesA, const s32* valuesB, u32 flags, u32 sort) {
    return GrMaterialCreateStages(passCount, passParams, stagesPerPass, stageCount, stageCodes, textures, blendA,
                                  blendB, stageFlags, valuesA, valuesB, flags, sort);
}

HGrMaterial DefaultFromPrograms(u32 passCount, const HHandle* programs, const HHandle* secondPrograms,
                                const u32* stagesPerPass, const HHandle* textures, const u32* stageFlags,
                                const s32* valuesA, const s32* valuesB, const u32* passParams, u32 flags, u32 sort) {
    return GrMaterialCreateFromPrograms(passCount, programs, secondPrograms, stagesPerPass, textures, stageFlags,
                                        valuesA, valuesB, passParams, flags, sort);
}

HGrMaterial DefaultFromData(u32 size, const void* image, u32 textureCount, const HHandle* textures,
                            u32 transformCount, const u32* transforms, u32 flags) {
    return GrMaterialCreateFromData(size, image, textureCount, textures, transformCount, transforms, flags);
}

const MdlTexGraphics kRealGraphics{DefaultSetting, DefaultPrepare, DefaultStages, DefaultFromPrograms,
                                   DefaultFromData, GrMaterialLoad};
// The blend, fade and program materials go through this table, which MdlTexSetGraphics can
// replace. Ordinary stage materials call GrMaterialCreate directly.
MdlTexGraphics s_gr = kRealGraphics;

// Slot textures are compared by the texture behind the handle: every
// instance holds its own handle of a shared texture.
void SlotObjects(HGrTexture const* slots, const CRefObject** out) {
    // An empty slot gives null, so two slot arrays match only if the same slots are empty in both.
    for (u32 k = 0; k < 6; ++k) out[k] = slots[k] ? HandleGetObject(slots[k], FourCC("grtx")) : nullptr;
}

// Gives a handle the caller owns. Sets need this because DestroySet closes every material it
// holds, defaults included.
HGrMaterial Dup(u32 which) {
    return HandleDuplicate(s_defaults.materials[which]);
}

// Lends the default's own handle: the caller must not close it, and it is null until the defaults
// are created.
HGrTexture Tex(u32 which) {
    return s_defaults.textures[which];
}

// Creates the geometry's texture store on first use, with one empty file entry for each texture
// name, so files can be indexed by any checked texture index. ModelTexGeometryFree deletes it.
ModelGeomTex* GeomTex(ModelGeometry* g) {
    if (!g->tex) {
        g->tex = new ModelGeomTex;
        g->tex->files.assign(g->textures.size(), nullptr);
    }
    return g->tex;
}

// A name shown in log lines: the path, or the file id.
std::u16string TexturePath(const ModelGeometry* g, const std::u16string& name) {
    std::u16string path = name;
    // Relative means no leading slash and no colon in second place, as in a drive path.
    bool relative = !name.empty() && name[0] != u'\\' && name[0] != u'/' && !(name.size() > 1 && name[1] == u':');
    // Only a relative name is joined to the geometry's directory. If either name stands for a file
    // id there is no directory to combine, and the name stays as it is.
    if (!FileNameToId(g->name.c_str()) && !FileNameToId(name.c_str()) && relative) {
        char16_t dir[520], full[520];
        PathGetDir(dir, g->name.c_str(), 520);
        PathCombine(full, dir, name.c_str(), 520);
        path = full;
    }
    // Only the letters A to Z are lowered, and a name that stands for an id is left untouched.
    if (!FileNameToId(path.c_str()))
        for (char16_t& c : path)
            if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return path;
}

HGrTexture TextureLoad(const ModelGeometry* g, u32 index, u32 cube, u32 flags) {
    std::u16string path = TexturePath(g, g->textures[index]);
    return cube ? GrTextureCubeLoad(path.c_str(), flags) : GrTextureLoad(path.c_str(), flags);
}

// Parallel arrays describing one material's stages: entry k of each array belongs to stage k, and
// n entries are in use. The textures are borrowed, so copying the struct, as CreateStages does,
// takes no ownership.
struct StageArrays {
    u32 n = 0;
    HHandle textures[16] = {};
    u32 ops[16] = {}, flags[16] = {};
    s32 valuesA[16] = {}, valuesB[16] = {};
};

// Chooses a stage's texture in a fixed order: the instance's slot texture if the slot number is 0
// to 5 and filled, then the geometry's file texture, then the missing-texture default. The low
// seven bits of the reference are the index, so 0x83 names texture 3; its bit 7 marks a cube
// texture and matters only when loading. An index past the name list gives the default before any
// slot is looked at.
HGrTexture PickTexture(ModelGeometry* g, u32 stage, HGrTexture const* slots) {
    u32 index = g->stages.texture[stage] & 0x7F;
    if (index >= g->textures.size()) return Tex(kTexMissing);
    u32 slot = g->stages.slot[stage] & 0x1F;
    if (slot <= 5 && slots[slot]) return slots[slot];
    HGrTexture file = GeomTex(g)->files[index];
    return file ? file : Tex(kTexMissing);
}

// Callers run CheckPlain first: it limits the stage count to 15, which keeps these writes inside
// the 16-entry arrays.
void FillStages(ModelGeometry* g, const ModelMaterial& m, HGrTexture const* slots, StageArrays* s) {
    s->n = m.stageCount;
    for (u32 k = 0; k < m.stageCount; ++k) {
        u32 at = m.firstStage + k;
        s->textures[k] = PickTexture(g, at, slots);
        s->ops[k] = g->stages.op[at];
        s->flags[k] = g->stages.flags[at];
        s->valuesA[k] = s32(g->stages.valueA[at]);
        s->valuesB[k] = s32(g->stages.valueB[at]);
    }
}

HGrMaterial CreateStages(const StageArrays& in, u32 flags, u32 sort) {
    // Works on a copy, because the callers may still test or reuse the original flags after a
    // refusal.
    StageArrays s = in;
    if (s_mode == 1) {
        // In mode 1 a stage with both 0x20 and 0x2 trades 0x2 for 0x4, and the whole material
        // gains 0x2000. A stage flag of 0x32, for example, becomes 0x34.
        for (u32 k = 0; k < s.n; ++k)
            if ((s.flags[k] & 0x22) == 0x22) {
                s.flags[k] = (s.flags[k] & ~0x2u) | 0x4;
                flags |= 0x2000;
            }
    }
    // Stage lists from a file may be empty or combine flags the renderer refuses.
    if (s.n == 0 || sort > 16 || GrStageCheckFlags(s.n, s.flags) != 0) return nullptr;
    // Ops above 15 and stages without a texture are also refused with null, before
    // GrMaterialCreate is reached. Callers take null as a sign to use a fallback.
    for (u32 k = 0; k < s.n; ++k)
        if (s.ops[k] > 15 || !s.textures[k]) return nullptr;
    HGrMaterial m = GrMaterialCreate(s.n, s.textures, s.ops, s.flags, s.valuesA, s.valuesB, flags, sort);
    KV_ASSERTM(m != nullptr, "MdlTex");
    return m;
}

HGrMaterial Faulty(ModelGeometry* g, const ModelMaterial& m, const char* what, u32 value);

// A record's own stages, or the failure default when the renderer refuses them.
HGrMaterial CreateRecordStages(ModelGeometry* g, const ModelMaterial& m, const StageArrays& s, u32 flags,
                               u32 sort) {
    if (HGrMaterial out = CreateStages(s, flags, sort)) return out;
    return Faulty(g, m, "unusable stages, count", s.n);
}

// Takes over the handle: a material the device can't prepare is closed here and null is returned,
// so the caller can try its next choice without cleaning up. Null passes straight through.
HGrMaterial Prepared(HGrMaterial m) {
    if (m && s_gr.prepareMaterial(m) != 0) {
        HandleClose(m);
        return nullptr;
    }
    return m;
}

// Embedded blend materials: material file images of one pass whose layers
// lay the second texture over the first by its alpha (a third one doubles
// the result by its colour), lit by the vertex colour, doubled in material
// mode 1. The opaque form draws in sort 2; the others blend over the frame.
// The impostor form is one layer: the cell's picture blended by its alpha
// and the part colour.
enum : u32 { kBlendOpaque, kBlendTranslucent, kBlendThreeLayers, kBlendImpostor };

std::vector<u8> BlendImage(u32 form, u32 mode) {
    const u32 layers = form == kBlendThreeLayers ? 3 : form == kBlendImpostor ? 1 : 2;
    // Sort code 1: sort 2, 9: sort 15; file flag 0x80 translucent.
    const u8 sortCode = form == kBlendOpaque ? 1 : 9;
    const u16 fileFlags = form == kBlendOpaque ? 0 : 0x80;
    // The impostor's layer reads the cell through the quad's texture transform.
    const u8 transforms = form == kBlendImpostor ? 1 : 0;
    const u32 params[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    // File op codes: 0 replace, 6 blend by the new alpha, 13 modulate twice.
    const u32 ops[3] = {0, 6, 13};
    // Vertex colour and alpha as the light, modulated (0x2) or doubled (0x200000).
    const u32 lit = (mode == 1 && form != kBlendImpostor ? 0x200000u : 0x2u) | 0x10 | 0x20;
    std::vector<GrMatLayer> list;
    // Layer k reads texture k, and only the last layer carries the light flags. The opaque form in
    // mode 0 therefore has op 0 with no flags, then op 6 with 0x32; in mode 1 the second layer has
    // 0x200030 instead.
    for (u32 k = 0; k < layers; ++k) {
        // The impostor's one layer blends with the frame: an empty cell is clear.
        const u32 op = form == kBlendImpostor ? 6 : ops[k];
        list.push_back({op, 0, transforms ? 0u : 0xFFFFFFFFu, k + 1 == layers ? lit : 0, k});
    }
    GrMatWriter w;
    w.Grmt(1, u8(layers), transforms, sortCode, fileFlags, 0, params).Grsn(list);
    return std::move(w.bytes);
}

// Builds each image on first use and keeps it for the life of the process, so the returned
// reference stays valid. Only the lowest bit of the mode counts, which keeps the index inside the
// two columns.
const std::vector<u8>& BlendBlock(u32 form, u32 mode) {
    static std::vector<u8> blocks[4][2];
    std::vector<u8>& b = blocks[form][mode & 1];
    if (b.empty()) b = BlendImage(form, mode & 1);
    return b;
}

// The glow program: the base texture lit by the vertex colour, plus the glow
// texture in the glow colour scaled by the glow animation.
constexpr const char* kGlowNames[12] = {"grConstColor", "mdlGlowExtrude", "grCamera",     "mdlGlowAnim",
                                        "mdlGlowColor", "grZhot",         "grViewProjT0", "grViewProjT1",
                                        "grViewProjT2", "grViewProjT3",   "grOne",        "grHalf"};
// Register numbers that are also positions in kGlowNames: entry 3 is mdlGlowAnim and entry 4 is
// mdlGlowColor. Moving a name in that list means changing these too, or the program reads another
// constant.
enum : u32 { kGlowAnim = 3, kGlowColor = 4 };

std::vector<u32> GlowProgram() {
    using R = host::ShaderReg;
    host::ShaderWriter w(host::ShaderVersion::Ps11);
    w.tex(R::t(0));
    w.tex(R::t(1));
    // The result is t0 * v0 + t1 * c4 * c3. It has to end in r0, which is the output register of a
    // 1.1 pixel shader.
    w.mul(R::r(1), R::t(1), R::c(kGlowColor));
    w.mul(R::r(0), R::t(0), R::v(0));
    w.mad(R::r(0), R::r(1), R::c(kGlowAnim), R::r(0));
    return w.finish();
}

// Builds a multi-pass material from the second stage onwards: one pass for two stages, two passes
// for three, and three passes for more. The second stage's texture opens the first pass and comes
// back as the last stage of each later pass, beside the texture that pass adds. Fewer than two
// stages give null.
HGrMaterial CreateShaderStages(const StageArrays& s, u32 flags, u32 sort, u32 pass, bool e) {
    if (s.n < 2) return nullptr;
    const u32 m = s_mode == 1 ? 14 : 13;
    // Later passes take their parameter from the record's stage op, with op 3 turned into 4; op 7
    // also selects 21 instead of 16 as that stage's second blend value.
    auto opx = [](u32 op) { return op == 3 ? 4u : op; };
    auto b = [&](u32 op) { return op == 7 ? 21u : 16u; };
    const HHandle T2 = s.textures[1], T3 = s.textures[2], T4 = s.textures[3];
    const u32 F2 = s.flags[1], F3 = s.flags[2], F4 = s.flags[3];
    const s32 A2 = s.valuesA[1], A3 = s.valuesA[2], A4 = s.valuesA[3];
    const s32 B2 = s.valuesB[1], B3 = s.valuesB[2], B4 = s.valuesB[3];
    // With the effect colour on, the stage that brings in the last texture uses code 0x303 and
    // blend 13 instead of 3 and 0. The two-stage form has no such stage and ignores it.
    const u32 ee = e ? 0x303u : 3u, eb = e ? 13u : 0u;
    if (s.n == 2) {
        u32 pp[1] = {pass}, spp[1] = {1}, codes[1] = {0x603}, ba[1] = {14}, bb[1] = {14}, fl[1] = {F2};
        HHandle tx[1] = {T2};
        s32 va[1] = {A2}, vb[1] = {B2};
        return s_gr.createStages(1, pp, spp, 1, codes, tx, ba, bb, fl, va, vb, flags, sort);
    }
    if (s.n == 3) {
        // The stages-per-pass counts must add up to the stage count passed on: 1 + 2 = 3 here, and
        // 1 + 2 + 2 = 5 in the longer form below.
        u32 pp[2] = {pass, opx(s.ops[2])}, spp[2] = {1, 2}, codes[3] = {0xC03, ee, 2};
        u32 ba[3] = {m, eb, 16}, bb[3] = {14, b(s.ops[2]), 14};
        u32 fl[3] = {F2, F3 | 0x80000, F2 | 0x80000};
        HHandle tx[3] = {T2, T3, T2};
        s32 va[3] = {A2, A3, A2}, vb[3] = {B2, B3, B2};
        return s_gr.createStages(2, pp, spp, 3, codes, tx, ba, bb, fl, va, vb, flags, sort);
    }
    u32 pp[3] = {pass, opx(s.ops[2]), opx(s.ops[3])}, spp[3] = {1, 2, 2}, codes[5] = {0xC03, 3, 2, ee, 2};
    u32 ba[5] = {m, 0, 16, eb, 16}, bb[5] = {14, b(s.ops[2]), 14, b(s.ops[3]), 14};
    u32 fl[5] = {F2, F3 | 0x80000, F2 | 0x80000, F4 | 0x80000, F2 | 0x80000};
    HHandle tx[5] = {T2, T3, T2, T4, T2};
    s32 va[5] = {A2, A3, A2, A4, A2}, vb[5] = {B2, B3, B2, B4, B2};
    return s_gr.createStages(3, pp, spp, 5, codes, tx, ba, bb, fl, va, vb, flags, sort);
}

// A two- or three-texture blend as one pass when the device has it, else a
// shader-stage material; null when neither applies.
HGrMaterial CreateBlend(const StageArrays& s, u32 flags, u32 sort, bool effectFlag, u32 extra) {
    const u32 setting = s_gr.deviceSetting(18);
    // Without this bit no blend is made at all, and the callers go on to their own stage lists.
    if (!(setting & 0x1000)) return nullptr;
    // The first pass gets parameter 0 only for sort 2 with no extra. BuildTranslucent asks for
    // sort 15 and extra 1, so it gets 7 and, for two textures, the translucent image.
    const u32 pass = (sort == 2 && extra == 0) ? 0 : 7;
    HGrMaterial out = nullptr;
    bool tried = false;
    if (setting & 0x80) {
        // On a device with bit 0x80 only two textures use the glow program. Three textures set no
        // tried flag and go straight to the shader stages below.
        if (s.n == 2) {
            tried = true;
            HHandle programs[1] = {s_defaults.glow};
            u32 spp[1] = {2}, pp[1] = {pass};
            out = s_gr.createFromPrograms(1, programs, nullptr, spp, s.textures, s.flags, s.valuesA, s.valuesB, pp,
                                          flags | 0x1800000, sort);
        }
    } else if (s.n == 2) {
        tried = true;
        // createFromData takes no sort argument: the sort comes from the image itself, which is
        // why the opaque and translucent forms are separate images.
        const std::vector<u8>& block = BlendBlock((sort == 2 && extra == 0) ? kBlendOpaque : kBlendTranslucent, s_mode);
        out = s_gr.createFromData(u32(block.size()), block.data(), 2, s.textures, 0, nullptr, flags);
    } else if (s.n == 3 && s.ops[2] == 14 && s_mode == 1) {
        tried = true;
        const std::vector<u8>& block = BlendBlock(kBlendThreeLayers, 1);
        out = s_gr.createFromData(u32(block.size()), block.data(), 3, s.textures, 0, nullptr, flags);
    }
    // A one-pass material that can't be created or prepared isn't final; the shader-stage form is
    // still tried before null is returned.
    if (tried && (out = Prepared(out))) return out;
    return Prepared(CreateShaderStages(s, flags, sort, pass, effectFlag));
}

// Logged once per geometry and material, however many sets are built.
HGrMaterial Faulty(ModelGeometry* g, const ModelMaterial& m, const char* what, u32 value) {
    // The index comes from the record's address, so m must be an element of g->materials and not a
    // copy.
    const u32 index = u32(&m - g->materials.data());
    std::vector<u8>& logged = GeomTex(g)->faultLogged;
    // New entries are zero, meaning not yet logged. The list belongs to the geometry, so the
    // message isn't repeated when another set is built.
    if (logged.size() <= index) logged.resize(index + 1);
    if (!logged[index]) {
        char16_t shown[520];
        ModelFileShownName(g->name, shown, 520);
        LogPrintA(2, "MdlTex: %S: material %u with %s %u", shown, index, what, value);
        logged[index] = 1;
    }
    return Dup(kMatEffectFailure);
}

// A plain material with its fatal limits turned into the failure default.
HGrMaterial CheckPlain(ModelGeometry* g, const ModelMaterial& m) {
    // Null means the record is within its limits and can be built; anything else is a finished
    // material for the caller to return. This test must come before FillStages, which doesn't
    // check the count.
    if (m.stageCount > kMaxStages) return Faulty(g, m, "stage count", m.stageCount);
    if (m.blendKind > 2) return Faulty(g, m, "blend kind", m.blendKind);
    return nullptr;
}

// A plain material under a key: an effect key appends the table's stages;
// a key the table lacks gives the failure default.
HGrMaterial BuildPlain(ModelGeometry* g, const ModelMaterial& m, u32 key, u32 creation, HGrTexture const* slots,
                       u32 transformBase, u32* outFlags) {
    if (HGrMaterial bad = CheckPlain(g, m)) return bad;
    StageArrays s;
    FillStages(g, m, slots, &s);
    bool effectColor = false;
    // The effect is left out for key 0, for sort order 11 and for a record whose first op is 3;
    // such a record is built as if there were no key.
    if (key != 0 && m.sortOrder != 11 && !(s.n && s.ops[0] == 3)) {
        ModelEffectTable* table = ModelEffectTableFor(g);
        u32 entry = 0, out = 0;
        if (!ModelEffectStagesAppend(table, key, &s.n, s.textures, s.ops, s.flags, s.valuesA, s.valuesB,
                                     transformBase, &out, &entry)) {
            LogPrintA(1, "no effect found for 0x%x", key);
            return Dup(kMatEffectFailure);
        }
        // The lowest bit of the effect's entry word says whether CreateBlend should use the effect
        // colour. The flags gathered in outFlags add up over all records of the set and later
        // reach the instance.
        effectColor = AmetWord(table->header, entry) & 1;
        if (outFlags) *outFlags |= out;
    }
    const u32 flags = creation | m.materialFlags;
    // Kinds 1 and 2 try the blend first; if the device can't do it, the record's own stages are
    // used.
    if (m.blendKind == 1 || m.blendKind == 2)
        if (HGrMaterial b = CreateBlend(s, flags, m.sortOrder, effectColor, 0)) return b;
    return CreateRecordStages(g, m, s, flags, m.sortOrder);
}

u32 FadeSort(const ModelMaterial& m, const StageArrays& s) {
    // An empty stage list counts as op 0. Sort order 11 moves up to 15, as do first ops 1, 2, 7
    // and 8; the rest go to 11.
    u32 op = s.n ? s.ops[0] : 0;
    return (m.sortOrder == 11 || op == 1 || op == 2 || op == 7 || op == 8) ? 15 : 11;
}

// Folds up to four stages into a single pass. It accepts a first op of 0, 1, 2, 7 or 8 followed
// only by ops 13 and 14, and returns null for other lists so that BuildTranslucent tries the next
// form.
HGrMaterial FadeMulti(const ModelMaterial& m, const StageArrays& s, u32 flags) {
    if (s.n == 0 || s.n > 4) return nullptr;
    const u32 op1 = s.ops[0];
    if (!(op1 == 0 || op1 == 1 || op1 == 2 || op1 == 7 || op1 == 8)) return nullptr;
    for (u32 k = 1; k < s.n; ++k)
        if (s.ops[k] != 13 && s.ops[k] != 14) return nullptr;
    bool g = false;
    // One stage with both 0x20 and 0x2 is enough to change the code and blend of the first stage
    // for the whole material.
    for (u32 k = 0; k < s.n; ++k) g = g || (s.flags[k] & 0x22) == 0x22;
    const u32 mm = s_mode == 1 ? 14 : 13;
    u32 codes[4], ba[4], bb[4], fl[4];
    HHandle tx[4];
    s32 va[4], vb[4];
    // With such a stage and first op 0 the code is 0x621; without one and with first op 1 it is
    // 0x203.
    codes[0] = (g ? 0x601u : 0x201u) | (op1 == 0 ? 0x20u : 0x2u);
    tx[0] = s.textures[0], ba[0] = g ? mm : 0, bb[0] = 13, fl[0] = s.flags[0] & 0xFFFBFF84;
    va[0] = s.valuesA[0], vb[0] = s.valuesB[0];
    u32 n = 1;
    for (u32 k = 1; k < s.n; ++k) {
        // A later stage with all three of these bits is dropped, so n counts the stages kept and
        // can be lower than s.n. The pass size and stage count below must use n.
        if ((s.flags[k] & 0x200022) == 0x200022) continue;
        codes[n] = 1, tx[n] = s.textures[k], ba[n] = s.ops[k], bb[n] = 16, fl[n] = s.flags[k] & 0xFFFBFF84;
        va[n] = s.valuesA[k], vb[n] = s.valuesB[k];
        ++n;
    }
    u32 pp[1] = {7}, spp[1] = {n};
    return Prepared(s_gr.createStages(1, pp, spp, n, codes, tx, ba, bb, fl, va, vb, flags, FadeSort(m, s)));
}

HGrMaterial FadeDetail(const ModelMaterial& m, const StageArrays& s, u32 flags) {
    // Accepts exactly one shape: op 0 followed by op 5, the second stage having both 0x20 and 0x2.
    if (s.n != 2 || s.ops[0] != 0 || s.ops[1] != 5 || (s.flags[1] & 0x22) != 0x22) return nullptr;
    const u32 mm = s_mode == 1 ? 14 : 13;
    u32 pp[1] = {7}, spp[1] = {2}, codes[2] = {0xC03, 9}, ba[2] = {mm, 19}, bb[2] = {0, 0};
    // The two stages change places: texture, flags and values of the second come first, and all of
    // these arrays must be swapped alike.
    u32 fl[2] = {s.flags[1] & 0xFFFFFF84, s.flags[0] & 0xFFFFFF84};
    HHandle tx[2] = {s.textures[1], s.textures[0]};
    s32 va[2] = {s.valuesA[1], s.valuesA[0]}, vb[2] = {s.valuesB[1], s.valuesB[0]};
    return Prepared(s_gr.createStages(1, pp, spp, 2, codes, tx, ba, bb, fl, va, vb, flags, FadeSort(m, s)));
}

HGrMaterial FadeSimple(const ModelMaterial& m, const StageArrays& in, u32 flags) {
    if (in.n == 0) return nullptr;
    StageArrays s = in;
    for (u32 k = 0; k < s.n; ++k) {
        // One stage with another op, or with any of the low three flag bits, rejects the whole
        // list. The edits go to a copy, so the caller's stages are still unchanged for the next
        // attempt.
        if (s.ops[k] != 3 || (s.flags[k] & 0x7)) return nullptr;
        s.ops[k] = 4;
        s.flags[k] |= 0x12;
    }
    return CreateStages(s, flags, FadeSort(m, in));
}

HGrMaterial BuildTranslucent(ModelGeometry* g, const ModelMaterial& m, u32 creation, HGrTexture const* slots) {
    if (HGrMaterial bad = CheckPlain(g, m)) return bad;
    StageArrays s;
    FillStages(g, m, slots, &s);
    const u32 flags = creation | m.materialFlags;
    // The forms are tried from here down and the first one that accepts the record wins. If none
    // does, the record is built as an ordinary material without an effect, in its own sort order.
    if (m.blendKind == 1 || m.blendKind == 2)
        if (HGrMaterial b = CreateBlend(s, flags, 15, false, 1)) return b;
    if (HGrMaterial r = FadeMulti(m, s, flags)) return r;
    if (HGrMaterial r = FadeDetail(m, s, flags)) return r;
    if (HGrMaterial r = FadeSimple(m, s, flags)) return r;
    return BuildPlain(g, m, 0, creation, slots, 0, nullptr);
}

HGrMaterial BuildExtraStage(ModelGeometry* g, const ModelMaterial& m, u32 creation, HGrTexture const* slots) {
    if (HGrMaterial bad = CheckPlain(g, m)) return bad;
    StageArrays s;
    FillStages(g, m, slots, &s);
    const u32 n = s.n;
    // The index is at most 15, the last place in the arrays, because CheckPlain has already
    // refused longer records.
    s.textures[n] = Tex(kTexBlack), s.ops[n] = 1, s.flags[n] = 0, s.valuesA[n] = -1, s.valuesB[n] = 0;
    s.n = n + 1;
    const u32 flags = creation | m.materialFlags | 0x10;
    // The added stage counts here: a record of one stage is blended as two. A record of two
    // arrives as three with op 1 at the end, which matches no one-pass form and goes to the shader
    // stages.
    if (m.blendKind == 1 || m.blendKind == 2)
        if (HGrMaterial b = CreateBlend(s, flags, m.sortOrder, false, 0)) return b;
    // A first op other than 0 keeps its stages and the added one. An empty record or a first op of
    // 0 is replaced by one white stage that keeps only the first stage's flags and values. Both
    // are drawn in sort 0.
    if (n && s.ops[0] != 0) return CreateRecordStages(g, m, s, flags, 0);
    StageArrays one;
    one.n = 1;
    one.textures[0] = Tex(kTexWhite);
    one.ops[0] = n ? s.ops[0] : 0, one.flags[0] = n ? s.flags[0] : 0;
    one.valuesA[0] = n ? s.valuesA[0] : 0, one.valuesB[0] = n ? s.valuesB[0] : 0;
    return CreateRecordStages(g, m, one, flags, 0);
}


// Loads a texture with its smaller levels tinted, for the mip view. Each return gives a handle the
// geometry owns: a file that can't be read, sides that aren't powers of two or another pixel
// format give a duplicate of the white default.
HGrTexture MipTextureLoad(ModelGeometry* g, u32 index) {
    std::u16string path = TexturePath(g, g->textures[index]);
    char16_t shown[520];
    ModelFileShownName(path, shown, 520);
    u8** image = nullptr;
    GrPixelFormat format{};
    ImgSize size{};
    u32 levels = 0;
    if (!GrImageLoadFile(path.c_str(), &image, nullptr, &format, &size, &levels)) {
        LogPrintA(2, "MdlTex: can't load texture '%S'", shown);
        return HandleDuplicate(Tex(kTexWhite));
    }
    auto pow2 = [](u32 v) { return v && !(v & (v - 1)); };
    if (!pow2(size.width) || !pow2(size.height)) {
        GrImageFree(image);
        LogPrintA(2, "MdlTex: Invalid texture dimensions for '%S'", shown);
        return HandleDuplicate(Tex(kTexWhite));
    }
    const u32 f = u32(format);
    // Only these formats have the block layout that ModelMipTint writes into.
    if (f != 15 && f != 17 && f != 19) {
        GrImageFree(image);
        return HandleDuplicate(Tex(kTexWhite));
    }
    // Counts levels until one side would shrink to zero: a 64 by 16 image with seven levels keeps
    // five, since 16 >> 5 is 0. At least one level is kept.
    u32 count = 1;
    while (count < levels && (size.width >> count) > 0 && (size.height >> count) > 0) ++count;
    ModelMipTint(image, f, size, count);
    const u32 dims[2] = {size.width, size.height};
    // The image is passed on with GR_TEX_ADOPT, so it isn't freed here, unlike on the failure
    // paths above.
    return GrTextureCreate(image, f, dims, count, GR_TEX_ADOPT);
}

void DestroySet(ModelMaterialSet* set) {
    // A set still in use must not get here, since its user would be left with a dangling pointer.
    KV_ASSERTM(set->refs == 0, "MdlTex");
    for (HGrMaterial m : set->materials) HandleClose(m);
    // The set leaves its geometry's list as well as the idle list. The loops that destroy the
    // front set until a list is empty rely on this to come to an end.
    if (ModelGeomTex* t = set->geometry->tex) t->sets.erase(std::find(t->sets.begin(), t->sets.end(), set));
    auto at = std::find(s_idle.begin(), s_idle.end(), set);
    if (at != s_idle.end()) s_idle.erase(at);
    delete set;
}

// Builds a set that starts with one reference, the caller's. Materials and ranges have an entry
// for each plain record and then each shader record, while the effect lists cover shader records
// only: with four plain records, shader record 1 is material 5 and effect entry 1.
ModelMaterialSet* BuildSet(ModelGeometry* g, u32 key, HGrTexture const* slots, u32 creation, u32 transformBase) {
    ModelGeomTex* t = GeomTex(g);
    auto* set = new ModelMaterialSet;
    set->geometry = g;
    set->key = key;
    SlotObjects(slots, set->slots);
    set->creationFlags = creation;
    set->refs = 1;
    // The tinted textures are loaded once and stay with the geometry, so later mip-view sets reuse
    // them.
    if (key == kMdlSetMipView && t->mips.empty()) {
        t->mips.resize(g->textures.size());
        for (u32 k = 0; k < g->textures.size(); ++k) t->mips[k] = MipTextureLoad(g, k);
    }
    for (const ModelMaterial& m : g->materials) {
        HGrMaterial out = nullptr;
        if (key == kMdlSetMipView) {
            // CheckPlain returning null lets the record be built; otherwise its failure material
            // is already in out.
            if (!(out = CheckPlain(g, m))) {
                StageArrays s;
                FillStages(g, m, slots, &s);
                for (u32 k = 0; k < s.n; ++k) {
                    // The tinted list is indexed by texture name, so what FillStages took from a
                    // slot is replaced by the texture named in the file.
                    u32 index = g->stages.texture[m.firstStage + k] & 0x7F;
                    s.textures[k] = index < t->mips.size() ? t->mips[index] : Tex(kTexMissing);
                    s.flags[k] |= 0x10000;
                }
                out = CreateRecordStages(g, m, s, m.materialFlags, m.sortOrder);
            }
        } else if (key == kMdlSetPartView) {
            out = Dup(kMatPlainWhite);
        } else if (key == kMdlSetTranslucent) {
            out = BuildTranslucent(g, m, creation, slots);
        } else if (key == kMdlSetExtraStage) {
            out = BuildExtraStage(g, m, creation, slots);
        } else {
            out = BuildPlain(g, m, key, creation, slots, transformBase, &set->outFlags);
        }
        set->materials.push_back(out);
        set->rangeFirst.push_back(0);
        set->rangeEnd.push_back(0);
    }
    ModelEffectTable* table = ModelEffectTableFor(g);
    const u32 named = u32(g->args.size());
    for (const ModelShaderMaterial& m : g->shaderTable) {
        ModelShaderEffect effect;
        HGrMaterial out = nullptr;
        if (key == kMdlSetPartView) {
            out = Dup(kMatPlainWhite);
        } else if (key == kMdlSetMipView) {
            // The mip view builds shader materials with key 0, because its own key isn't an
            // effect.
            out = ModelShaderMaterialBuild(g, m, slots, creation, 0, table, &effect);
        } else {
            out = ModelShaderMaterialBuild(g, m, slots, creation, key, table, &effect);
        }
        set->materials.push_back(out);
        set->effectEntries.push_back(u8(effect.found));
        set->effectConstants.push_back(std::move(effect.constants));
        set->rangeFirst.push_back(u32(set->indexList.size()));
        // The mip view lists every argument of the record. The range stored around these additions
        // marks which part of the shared list belongs to this material; it is empty for the part
        // view and the extra-stage view.
        if (key == kMdlSetMipView) {
            for (u32 k = m.firstArg; k < m.endArg; ++k) set->indexList.push_back(k);
        } else if (key == kMdlSetTranslucent) {
            // Offsets that pass the end of the argument list are dropped here. The 64-bit sum
            // keeps a large offset from wrapping round to a small, seemingly valid index.
            for (u32 v : effect.namedOffsets)
                if (u64(v) + m.firstArg < named) set->indexList.push_back(v + m.firstArg);
        } else if (key != kMdlSetPartView && key != kMdlSetExtraStage) {
            // Here an offset out of range becomes 0 instead of being dropped, so each entry keeps
            // its position in the effect's own order. Without a matching effect all arguments of
            // the record follow.
            for (u32 v : effect.namedOffsets)
                set->indexList.push_back(u64(v) + m.firstArg < named ? v + m.firstArg : 0);
            if (!effect.found)
                for (u32 k = m.firstArg; k < m.endArg; ++k) set->indexList.push_back(k);
        }
        set->rangeEnd.push_back(u32(set->indexList.size()));
    }
    // The four view keys and key 0 aren't effects, so only other keys are looked up for a colour.
    if (key != kMdlSetPartView && key != kMdlSetMipView && key != kMdlSetTranslucent && key != kMdlSetExtraStage &&
        key != 0 && ModelEffectKeyHasColor(table, key))
        set->outFlags |= 0x1000;
    if (key == kMdlSetTranslucent) set->outFlags |= 0x20000000;
    t->sets.insert(t->sets.begin(), set);
    return set;
}

}  // namespace IMdlTex

using namespace IMdlTex;

const std::vector<u8>& MdlTexImpostorImage() {
    // Mode 0 serves both modes, because the impostor form gets the same light flags in either.
    return BlendBlock(kBlendImpostor, 0);
}

void MdlTexSetGraphics(const MdlTexGraphics* calls) {
    // The table is copied, so the caller's struct needn't outlive the call; null brings back the
    // real functions.
    s_gr = calls ? *calls : kRealGraphics;
}

HGrTexture ModelTexCreateBlank4x4(u32 flags) {
    // Three levels of the fully transparent DXT1 block.
    static const u8 block[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const u8* levels[3] = {block, block, block};
    const u32 size[2] = {4, 4};
    // The levels are 4, 2 and 1 pixels wide and each fills one block. Equal colours select the
    // DXT1 mode in which index 3, set for all pixels here, is transparent.
    return GrTextureCreate(levels, 15, size, 3, flags);
}

void ModelTexDefaultsCreate() {
    KV_ASSERTM(!s_defaults.built, "MdlTex");
    for (u32 k = 0; k < kTexCount; ++k) {
        const u32 c = kTexColors[k];
        // Reorders ARGB into red, green, blue, alpha bytes: 0x60FF0000 becomes FF, 00, 00, 60. The
        // textures must exist before the materials below, which take them through Tex.
        const u8 rgba[4] = {u8(c >> 16), u8(c >> 8), u8(c), u8(c >> 24)};
        s_defaults.textures[k] = GrTextureCreateColor(rgba);
    }
    struct One {
        u32 texture, op, stageFlags, flags;
    };
    static const One kOnes[kMatCount] = {{kTexRed, 0, 0, 0x80},          {kTexGreen, 0, 0, 0x80},
                                         {kTexWhite, 0, 0, 0x80},        {kTexWhite, 0, 0x400000, 0x80},
                                         {kTexWhite, 0, 0x400062, 0x80}, {kTexRedT, 7, 0, 0x80},
                                         {kTexGreenT, 7, 0, 0x80},       {kTexBlueT, 7, 0, 0x80},
                                         {kTexWhite, 7, 0x1A, 0}};
    for (u32 k = 0; k < kMatCount; ++k) {
        StageArrays s;
        s.n = 1;
        s.textures[0] = Tex(kOnes[k].texture);
        s.ops[0] = kOnes[k].op;
        s.flags[0] = kOnes[k].stageFlags;
        // The material mode applies here too: in mode 1 the effect-failure row's 0x400062 turns
        // into 0x400064 and its material flags become 0x2080.
        s_defaults.materials[k] = CreateStages(s, kOnes[k].flags, 0);
    }
    const std::vector<u32> glow = GlowProgram();
    // The size is in bytes, four for each word of the program, and 12 is the length of kGlowNames.
    s_defaults.glow = GrMaterialProgramCreate(0, u32(4 * glow.size()), glow.data(), 12, kGlowNames);
    s_defaults.built = 1;
}

void ModelTexDefaultsFree() {
    // Calling it without defaults does nothing. The reset at the end clears built, so the next
    // function that needs a default creates them all again.
    if (!s_defaults.built) return;
    for (HGrMaterial& m : s_defaults.materials) HandleClose(m), m = nullptr;
    for (HGrTexture& t : s_defaults.textures) HandleClose(t), t = nullptr;
    HandleClose(s_defaults.glow);
    s_defaults = Defaults{};
}

void ModelTexturesBind(ModelGeometry* g, u32 loadFlag, HGrTexture* slots, u32 instanceFlags) {
    ModelGeomTex* t = GeomTex(g);
    const u32 names = u32(g->textures.size());
    // Resolves one texture reference. Slots above 5 mean a file texture shared through the
    // geometry; slots 0 to 5 give the instance its own handle, unless that slot is already filled.
    auto bind = [&](u32 textureRef, u32 slotWord, u32 baseFlags) {
        const u32 index = textureRef & 0x7F;
        if (index >= names) return;
        const u32 cube = (textureRef >> 7) & 1, slot = slotWord & 0x1F;
        // A flat texture with base flag 0x20 and loadFlag set loads with 0x20 + 0x40 + 0x80 =
        // 0xE0; a cube texture leaves out 0x40.
        const u32 flags = baseFlags | (cube ? 0 : 0x40) | (loadFlag ? 0x80 : 0);
        if (slot > 5) {
            if (!t->files[index]) t->files[index] = TextureLoad(g, index, cube, baseFlags);
            return;
        }
        if (slots[slot]) return;
        // With instance flag 0x01 nothing is loaded into the geometry's slots, but a texture
        // another instance has already loaded is still cloned below.
        if (!(instanceFlags & 0x01)) {
            if (!t->slots[slot]) t->slots[slot] = TextureLoad(g, index, cube, flags);
            // Slot bit 0x20 asks for a companion, which is the next name in the texture list; the
            // last name has none.
            if ((slotWord & 0x20) && !t->companions[slot] && index + 1 < names)
                t->companions[slot] = TextureLoad(g, index + 1, 0, 0);
        }
        // The geometry keeps its handle and the instance gets a clone, so each side can close its
        // own.
        if (t->slots[slot]) slots[slot] = GrTextureCloneHandle(t->slots[slot]);
    };
    for (const ModelMaterial& m : g->materials) {
        if (m.stageCount > kMaxStages) continue;  // built as the failure default
        for (u32 k = 0; k < m.stageCount; ++k) {
            u32 at = m.firstStage + k;
            bind(g->stages.texture[at], g->stages.slot[at], (m.textureFlags & 0x08) ? 0x20 : 0);
        }
    }
    for (const ModelStageRef& r : g->stageRefs) bind(r.texture, r.slot, 0);
}

void ModelMaterialSetGet(ModelGeometry* g, u32 key, HGrTexture const* slots, u32 transformBase,
                         ModelMaterialSet** slot, u32* instanceFlags) {
    // Must come before BuildSet, which takes default textures and materials without checking that
    // they exist.
    if (!s_defaults.built) ModelTexDefaultsCreate();
    const u32 f = *instanceFlags;
    // Creation flag 2 is set only if the instance lacks 0x20 and no skip is active. The flags are
    // part of the match below, so instances that differ in them don't share a set.
    u32 creation = (!(f & 0x20) && s_skipWait == 0) ? 2 : 0;
    if (f & 0x40) creation |= 0x1000;
    if (f & 0x80) creation |= 0x100;
    if (f & 0x100) creation |= 0x800;
    ModelGeomTex* t = GeomTex(g);
    const CRefObject* objects[6];
    SlotObjects(slots, objects);
    ModelMaterialSet* found = nullptr;
    // Slots are compared by texture object, so two instances with different handles of one texture
    // share a set.
    for (ModelMaterialSet* s : t->sets)
        if (s->key == key && s->creationFlags == creation && std::equal(objects, objects + 6, s->slots)) {
            found = s;
            break;
        }
    if (found) {
        // A set taken back from the idle list must leave it, or a sweep would destroy it while in
        // use. The reference is added before the old set is released, so asking for the set
        // already held takes its count from 1 to 2 and back without it going idle.
        if (found->refs == 0) s_idle.erase(std::find(s_idle.begin(), s_idle.end(), found));
        found->refs++;
    }
    ModelMaterialSet* old = *slot;
    if (old) {
        *instanceFlags &= ~old->outFlags;
        ModelMaterialSetRelease(g, old);
    }
    if (!found) found = BuildSet(g, key, slots, creation, transformBase);
    *slot = found;
    *instanceFlags |= found->outFlags;
}

void ModelMaterialSetRelease(ModelGeometry* g, ModelMaterialSet* set) {
    (void)g;
    // Nothing is destroyed at zero: the set is stamped with the clock and can be taken up again by
    // ModelMaterialSetGet until a sweep finds it too old.
    KV_ASSERTM(set && set->refs > 0, "MdlTex");
    if (--set->refs == 0) {
        set->releaseTime = s_clock;
        s_idle.push_back(set);
    }
}

void ModelMaterialCacheSweep(u32 elapsed) {
    const u32 clock = s_clock + elapsed;
    // When the clock reaches 2^31 it restarts at 0. All idle sets are destroyed at that moment, so
    // none keeps a release time later than the new clock. Otherwise a set released at 500000 goes
    // in the first sweep at or after 1500000.
    if (s32(clock) < 0) {
        s_clock = 0;
        ModelMaterialCacheFlush();
        return;
    }
    s_clock = clock;
    while (!s_idle.empty() && s_clock - s_idle.front()->releaseTime >= kSetLife) DestroySet(s_idle.front());
}

void ModelMaterialCacheFlush() {
    while (!s_idle.empty()) DestroySet(s_idle.front());
}

u32 ModelMaterialGetIdleCount() {
    return u32(s_idle.size());
}

// Each set must have been released first, since DestroySet asserts a zero count. The sets go
// before the textures, and while g->tex is still valid, because DestroySet removes them from its
// list.
void ModelTexGeometryFree(ModelGeometry* g) {
    ModelGeomTex* t = g->tex;
    if (!t) return;
    while (!t->sets.empty()) DestroySet(t->sets.front());
    for (HGrTexture h : t->files) HandleClose(h);
    for (HGrTexture h : t->slots) HandleClose(h);
    for (HGrTexture h : t->companions) HandleClose(h);
    for (HGrTexture h : t->mips) HandleClose(h);
    delete t;
    g->tex = nullptr;
}

// Returns 1 only if each part's material in the opaque set exists and is ready, so one missing
// material keeps the answer at 0. An active skip answers 1 without looking, and so does a set
// whose geometry has no parts.
u32 ModelTexturesReady(ModelInstance* inst) {
    if (s_skipWait != 0) return 1;
    ModelMaterialSet* set = inst->opaqueSet;
    if (!set) return 0;
    for (const ModelPart& p : inst->geometry->parts) {
        if (p.material >= set->materials.size() || !set->materials[p.material]) return 0;
        if (!GrMaterialIsReadyHandle(set->materials[p.material])) return 0;
    }
    return 1;
}

void ModelSkipTextureWait(u32 push) {
    // Each nonzero call has to be balanced by a zero one, or the counter doesn't return to 0 and
    // waiting stays off.
    s_skipWait += push ? 1 : -1;
}

u32 ModelTextureWaitSkipped() {
    return s_skipWait != 0;
}

void ModelSetMaterialMode(u32 mode) {
    // The mode shapes the materials but isn't part of a set's key, so idle sets of the old mode
    // must go before they could be matched again.
    if (mode != s_mode) ModelMaterialCacheFlush();
    s_mode = mode;
}

u32 ModelGetMaterialMode() {
    return s_mode;
}

void ModelApplyMaterials(ModelInstance* inst) {
    if (!inst->model || !(inst->flags & MDL_VALID)) return;
    ModelMaterialSet* set = inst->opaqueSet;
    // The translucent set is used below full opacity, unless flag 0x1000 is on, which the part
    // view and effects with a colour set.
    if (inst->opacity != 255 && !(inst->flags & 0x1000) && inst->translucentSet) set = inst->translucentSet;
    if (!set) return;
    GrModel* model = GrModelFromHandle(inst->model);
    const u32 parts = u32(model->parts.size());
    const ModelGeometry* g = inst->geometry;
    // Geosets, then cloth pieces after the emitters; the effects keep theirs.
    const u32 geosets = u32(g->parts.size());
    // Both limits are needed: the graphics model may have fewer parts than the geometry, and a
    // part's material index may lie past the end of the set.
    for (u32 k = 0; k < parts && k < geosets; ++k)
        if (g->parts[k].material < set->materials.size())
            GrModelSetMaterial(inst->model, k, set->materials[g->parts[k].material]);
    // With four geosets and two emitters, cloth piece 0 is part 6.
    for (u32 k = 0; k < g->cloth.size() && geosets + g->emitters + k < parts; ++k)
        if (const u32 index = ModelClothMaterial(g->cloth[k]); index < set->materials.size())
            GrModelSetMaterial(inst->model, geosets + g->emitters + k, set->materials[index]);
}

void ModelSlotTextureReplace(ModelInstance* inst, u32 slot, HGrTexture texture) {
    KV_ASSERTM(slot <= 5, "MdlTex");
    ModelGeometry* g = inst->geometry;
    // Both sets are released and cleared first because they were matched to the old slot texture.
    // With the pointers null, ModelMaterialSetGet doesn't release them a second time.
    if (inst->opaqueSet) ModelMaterialSetRelease(g, inst->opaqueSet);
    if (inst->translucentSet) ModelMaterialSetRelease(g, inst->translucentSet);
    inst->opaqueSet = inst->translucentSet = nullptr;
    HandleClose(inst->textures[slot]);
    // A null texture empties the slot, and the bind that follows can fill it again with the
    // geometry's own texture.
    inst->textures[slot] = texture ? HandleDuplicate(texture) : nullptr;
    ModelTexturesBind(g, 0, inst->textures, inst->flags);
    ModelMaterialSetGet(g, ModelEffectKey(inst), inst->textures, u32(inst->skeleton->texAnims.size()), &inst->opaqueSet,
                        &inst->flags);
    // The translucent set's flags go to a scratch word, so they don't reach the instance.
    u32 scratch = 0;
    ModelMaterialSetGet(g, kMdlSetTranslucent, inst->textures, 0, &inst->translucentSet, &scratch);
    ModelApplyMaterials(inst);
}

void ModelSetDisplayMode(HModel handle, u32 mode) {
    ModelInstance* inst = ModelFromHandle(handle);
    if (!(inst->flags & MDL_VALID) || mode > 2) return;
    ModelGeometry* g = inst->geometry;
    if (mode == 2) inst->flags &= ~0x1000u;
    // Mode 0 returns to the instance's current effect, mode 1 shows the tinted mip levels and mode
    // 2 the plain white parts.
    const u32 key = mode == 0 ? ModelEffectKey(inst) : mode == 1 ? kMdlSetMipView : kMdlSetPartView;
    ModelMaterialSetGet(g, key, inst->textures, 0, &inst->opaqueSet, &inst->flags);
    if (mode == 2) {
        const u32 n = u32(g->parts.size()) + g->emitters + g->clothPieces + g->lightningCount + g->streakDefinitions;
        const u32 color[1] = {ModelPartCountColor(n)};
        GrModel* model = GrModelFromHandle(inst->model);
        for (u32 k = 0; k < model->parts.size(); ++k) GrModelSetPartColor(inst->model, k, color);
        // Flag 0x1000 keeps ModelApplyMaterials on the opaque set, which now holds the white
        // part-view materials, even if the model is faded.
        inst->flags |= 0x1000;
    }
    inst->displayMode = mode;
    ModelApplyMaterials(inst);
}

// Maps a part count to a colour from white through green and yellow to red, in steps of 51. 0 is
// white, 5 pure green, 8 gives 0xFF99FF00, 10 yellow, and 15 or more pure red.
u32 ModelPartCountColor(u32 n) {
    u32 r, g, b;
    if (n <= 5)
        r = 255 - 51 * n, g = 255, b = 255 - 51 * n;
    else if (n <= 10)
        r = 51 * (n - 5), g = 255, b = 0;
    else if (n <= 14)
        r = 255, g = 255 - 51 * (n - 10), b = 0;
    else
        r = 255, g = 0, b = 0;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

std::u16string ModelTexturePath(const ModelGeometry* g, const std::u16string& name) {
    return TexturePath(g, name);
}

// Finds a stage reference's texture: the instance's slot, then the geometry's file entry, then the
// geometry's own slot texture, and the missing-texture default last. The slots may be null here.
// The handle is borrowed, so the caller must not close it.
HGrTexture ModelStageRefTexture(ModelGeometry* g, u32 reference, HGrTexture const* slots) {
    if (!s_defaults.built) ModelTexDefaultsCreate();
    if (reference >= g->stageRefs.size()) return Tex(kTexMissing);
    const ModelStageRef& r = g->stageRefs[reference];
    const u32 index = r.texture & 0x7F;
    if (index >= g->textures.size()) return Tex(kTexMissing);
    const u32 slot = r.slot & 0x1F;
    if (slot <= 5 && slots && slots[slot]) return slots[slot];
    HGrTexture file = GeomTex(g)->files[index];
    if (file) return file;
    if (slot <= 5 && GeomTex(g)->slots[slot]) return GeomTex(g)->slots[slot];
    return Tex(kTexMissing);
}

HGrMaterial ModelTexLoadShaderFile(const char16_t* name, u32 textureCount, const HHandle* textures,
                                   u32 transformCount, const u32* transforms, u32 flags) {
    // A replacement table may leave loadFile null, in which case the real loader is used.
    auto load = s_gr.loadFile ? s_gr.loadFile : GrMaterialLoad;
    return load(name, textureCount, textures, transformCount, transforms, flags);
}

HGrMaterial ModelTexFailureDefault() {
    if (!s_defaults.built) ModelTexDefaultsCreate();
    // The caller owns this duplicate and has to close it.
    return Dup(kMatEffectFailure);
}

HGrMaterial ModelTexWhiteMarkedDefault() {
    if (!s_defaults.built) ModelTexDefaultsCreate();
    return Dup(kMatWhiteMarked);
}

HGrTexture ModelTexWhite() {
    if (!s_defaults.built) ModelTexDefaultsCreate();
    // Borrowed, unlike the materials above: closing it would take the texture from all other
    // users.
    return Tex(kTexWhite);
}

HGrTexture ModelTexGetColorTexture(u32 argb) {
    // Needs an exact match, alpha included. The defaults aren't created here, so a known colour
    // also gives null before they exist.
    for (u32 k = 0; k < kTexCount; ++k)
        if (kTexColors[k] == argb) return s_defaults.textures[k];
    return nullptr;
}

// Recolours the smaller levels of a block-compressed image in place, so that the level in use
// shows: 1 red, 2 green, 3 and beyond blue. Level 0 stays as it is, and the per-pixel indices are
// kept, so only the two end colours of each block change.
void ModelMipTint(u8* const* image, u32 format, ImgSize size, u32 levels) {
    const u32 blockBytes = format == 15 ? 8 : 16;
    static const u16 tints[3][2] = {{0xF800, 0xF000}, {0x07E0, 0x07D0}, {0x001F, 0x001E}};
    for (u32 level = 1; level < levels; ++level) {
        u32 w = std::max(1u, size.width >> level), h = std::max(1u, size.height >> level);
        // Sides are rounded up to whole blocks: a 2 by 2 level still has one block, and 16 by 8
        // has 4 * 2 = 8.
        u32 blocks = ((w + 3) / 4) * ((h + 3) / 4);
        const u16* t = tints[std::min(level, 3u) - 1];
        for (u32 b = 0; b < blocks; ++b) {
            // In a 16-byte block the colours are in the second half, after eight bytes of alpha.
            u8* p = image[level] + u64(b) * blockBytes + (blockBytes == 16 ? 8 : 0);
            u16 c0 = u16(p[0] | p[1] << 8), c1 = u16(p[2] | p[3] << 8);
            u16 hi = t[0], lo = t[1];
            // An 8-byte block's mode is the order of its two colours.
            if (blockBytes == 8 && c0 <= c1) std::swap(hi, lo);
            p[0] = u8(hi), p[1] = u8(hi >> 8), p[2] = u8(lo), p[3] = u8(lo >> 8);
        }
    }
}
