/*
 * Tests the effect tables that change a model's materials: the byte checks, the in-place stage
 * conversion, the id set on an instance and the materials rebuilt when that set changes. Tables
 * are described as AwTable values, written to bytes and loaded; then a model is created and
 * effects are added to it. The graphics calls are swapped for a recorder, so shader loads can be
 * read back from Loads(), and a material that could not be built is recognised by comparing it
 * with Failure(). Loads() has to be cleared before a step whose loads are counted.
 */
#include "models/MdlEffect.h"

#include "models/Amet.h"
#include "models/MdlApi.h"
#include "models/MdlDecomp.h"

#include "ametwrite/AwTable.h"
#include "base/rtl/ByteLe.h"
#include "graphics/core/GrTrans.h"
#include "graphics/material/GrMatProgram.h"
#include "graphics/texture/GrTexture.h"

#include "MdlInstKit.h"
#include "net/LogCapture.h"

#include <cstring>
#include <functional>
#include <string>

using namespace mdltest;

namespace {

// A file-id table: key 3 adds a stage on colour texture 0 (with the effect
// colour); key 5 replaces shader 0x7000 by 0x7001 with a table texture, the
// material's own first stage texture and two arguments.
AwTable IdTable() {
    AwTable t;
    t.colors = {0xFF102030};
    t.textureIds = {0x7100};
    t.shaderIds = {0x7000};
    t.constNames = {"glow"};
    t.vectors = {{1, 2, 3, 4}};
    AwKey three;
    three.key = 3;
    // Entry flag 1 reaches the instance as 0x1000, the effect colour, and flag 2 on key 5 as
    // 0x800, the projection transform.
    three.flags = 1;
    three.stages = {{1, 0, 0, 0, 0}};  // stored op 1, colour texture 0
    AwKey five;
    five.key = 5;
    five.flags = 2;
    AwRemap r;
    r.shaderId = 0x7001;
    // Kind 1 takes a texture from the table's list, kind 2 one of the material's own.
    r.textures = {{1, 0}, {2, 0}};
    // Both arguments use name 0, "glow": kind 3 binds it to the table's vector 0, kind 4 to the
    // material's constant 1.
    r.args = {{0, 3, 0}, {0, 4, 1}};
    five.remaps = {r};
    // Tests and PathTable reach these by position, so key 3 has to stay at index 0 and key 5 at
    // index 1.
    t.keys = {three, five};
    return t;
}

AwTable PathTable() {
    AwTable t = IdTable();
    // With ids off, textures and shaders are named by path. Each id list is replaced by a path
    // list of the same length, so index 0 in the stages and remaps still resolves.
    t.fileIds = false;
    t.textureIds.clear();
    t.texturePaths = {u"fx\\glow.dds"};
    t.shaderIds.clear();
    t.shaderPaths = {u"fx/base.amat"};
    t.keys[1].remaps[0].shaderPath = u"fx/glow.amat";
    return t;
}

u32 Valid(const Bytes& b) {
    return AmetValidate(b.data(), u32(b.size()));
}

// The first entry's and the first remap record's table offsets.
u32 FirstEntry(const Bytes& b) {
    // Two hops: the header field leads to a list of self-relative offsets, and that list's first
    // slot leads to the record.
    return AmetTarget(b.data(), AmetTarget(b.data(), AmetHdr::kEntries));
}
u32 FirstRemap(const Bytes& b) {
    return AmetTarget(b.data(), AmetTarget(b.data(), AmetHdr::kRemaps));
}
// Points the self-relative field at `at` just past the end.
void PastEnd(Bytes& b, u32 at) {
    // The stored value counts from the field itself. In a table of 0x100 bytes a field at 0x10
    // gets 0xF4, which leads to 0x104, four bytes past the end.
    LePut32(&b[at], u32(b.size()) - at + 4);
}

TEST(AmetTest, ReadChecksEveryOffsetAndTheHeader) {
    // The size word has to stay below the byte length: the rows below refuse the length itself and
    // accept one less.
    const u32 length = u32(AwWriteTable(IdTable()).size());
    struct Case {
        const char* name;
        std::function<void(AwTable&)> change;
        u32 valid;
    };
    std::vector<Case> cases = {
        {"file-id table", [](AwTable&) {}, 1},
        {"path table", [](AwTable& t) { t = PathTable(); }, 1},
        {"12 bytes with magic and version", [](AwTable& t) { t.cut = 12; }, 0},
        {"size word equal to the length", [&](AwTable& t) { t.header[AmetHdr::kSize] = length; }, 0},
        {"size word one below the length", [&](AwTable& t) { t.header[AmetHdr::kSize] = length - 1; }, 1},
        {"version 2", [](AwTable& t) { t.version = 2; }, 0},
        {"wrong magic", [](AwTable& t) { t.header[0] = 0x54454D42; }, 0},
        {"header shorter than its fields", [](AwTable& t) { t.cut = 0x40; }, 0},
        {"stage value A -3", [](AwTable& t) { t.keys[0].stages[0].valueA = -3; }, 1},
        {"stage value A -4", [](AwTable& t) { t.keys[0].stages[0].valueA = -4; }, 0},
        {"stage count past the table", [](AwTable& t) {
             // At four bytes a stage this count comes to 2^32 bytes, which wraps to 0 in 32 bits,
             // so a check on the wrapped product would let it through.
             t.edit = [](Bytes& b) { LePut32(&b[FirstEntry(b) + AmetEntry::kStageCount], 0x40000000); };
         }, 0},
        {"path without its NUL", [](AwTable& t) {
             t = PathTable();
             // With the other lists emptied a path's text ends the table, so dropping two bytes
             // removes just its NUL.
             t.keys.clear();
             t.colors.clear();
             t.vectors.clear();
             t.constNames.clear();
             t.edit = [](Bytes& b) { b.resize(b.size() - 2); };
         }, 0},
        {"texture count past the table", [](AwTable& t) { t.header[AmetHdr::kTextureCount] = 0x10000000; }, 0},
    };
    // The lambdas capture field by value, the inner one too, because they run after the loop
    // variable is gone.
    for (u32 field : {AmetHdr::kKeys, AmetHdr::kEntries, AmetHdr::kShaders, AmetHdr::kRemaps,
                      AmetHdr::kConstNames, AmetHdr::kTextures, AmetHdr::kColors, AmetHdr::kVectors})
        cases.push_back({"header offset past the end", [field](AwTable& t) {
                             t.edit = [field](Bytes& b) { PastEnd(b, field); };
                         }, 0});
    for (u32 field : {AmetEntry::kOps, AmetEntry::kSources, AmetEntry::kIndexes, AmetEntry::kStageFlags,
                      AmetEntry::kValuesA})
        cases.push_back({"entry offset past the end", [field](AwTable& t) {
                             t.edit = [field](Bytes& b) { PastEnd(b, FirstEntry(b) + field); };
                         }, 0});
    for (u32 field : {AmetRemap::kTextureKinds, AmetRemap::kTextureIndexes, AmetRemap::kArgNames,
                      AmetRemap::kArgKinds, AmetRemap::kArgValues})
        cases.push_back({"remap offset past the end", [field](AwTable& t) {
                             t.edit = [field](Bytes& b) { PastEnd(b, FirstRemap(b) + field); };
                         }, 0});
    cases.push_back({"remap path past the end", [](AwTable& t) {
                         t = PathTable();
                         t.edit = [](Bytes& b) {
                             // Key 5's record, the second key's list.
                             const u32 slot = AmetTarget(b.data(), AmetHdr::kRemaps) + 4;
                             PastEnd(b, AmetTarget(b.data(), slot) + AmetRemap::kShader);
                         };
                     }, 0});
    for (const Case& c : cases) {
        // Each case starts from a fresh file-id table. The change has to come before the write,
        // since AwWriteTable is what takes up the header, cut and edit settings.
        AwTable t = IdTable();
        c.change(t);
        const Bytes b = AwWriteTable(t);
        EXPECT_EQ(Valid(b), c.valid) << c.name << " (" << b.size() << " bytes)";
    }
}

TEST(AmetTest, PrepareConvertsOpsAndFlags) {
    AwTable t = IdTable();
    // Stored ops 13, 12 and 1 become 0, 6 and 3. The flag bits do not share one shift: 0x40 moves
    // up five places to 0x800, while 0x10000 moves up three to 0x80000.
    t.keys[0].stages = {{13, 2, 0, 0x40, 0}, {12, 2, 0, 0, 0}, {1, 2, 0, 0x10000, 0}};
    Bytes b = AwWriteTable(t);
    ASSERT_EQ(Valid(b), 1u);
    // The conversion rewrites the table's own bytes, so it runs after the validation, and the
    // results are read back from the same buffer.
    AmetPrepareStages(b.data());
    const u32 entry = FirstEntry(b);
    std::vector<u32> ops, flags;
    for (u32 k = 0; k < 3; ++k) {
        ops.push_back(AmetArrayWord(b.data(), entry + AmetEntry::kOps, k));
        flags.push_back(AmetArrayWord(b.data(), entry + AmetEntry::kStageFlags, k));
    }
    EXPECT_EQ(ops, (std::vector<u32>{0, 6, 3}));
    EXPECT_EQ(flags, (std::vector<u32>{0x800, 0, 0x80000}));
}

// What the shader material loads were asked for.
struct ShaderLoad {
    // The name is copied, so it outlives the caller's buffer. The texture pointers serve only to
    // compare identity.
    std::u16string name;
    std::vector<const CRefObject*> textures;
    std::vector<u32> transforms;
};
// The list is reached through a function because the recorder's lambdas capture nothing.
std::vector<ShaderLoad>& Loads() {
    static std::vector<ShaderLoad> loads;
    return loads;
}

// Builds the call table once and keeps it in a static, so the pointer given to MdlTexSetGraphics
// stays good for every test. Only loadFile records and returns a material; the other create calls
// return null.
const MdlTexGraphics* Recording() {
    static MdlTexGraphics calls{};
    static bool made = false;
    if (!made) {
        calls.deviceSetting = [](u32) { return 0u; };
        calls.prepareMaterial = [](HGrMaterial) { return 0u; };
        calls.createStages = [](u32, const u32*, const u32*, u32, const u32*, const HHandle*, const u32*,
                                const u32*, const u32*, const s32*, const s32*, u32, u32) -> HGrMaterial {
            return nullptr;
        };
        calls.createFromPrograms = [](u32, const HHandle*, const HHandle*, const u32*, const HHandle*, const u32*,
                                      const s32*, const s32*, const u32*, u32, u32) -> HGrMaterial {
            return nullptr;
        };
        calls.createFromData = [](u32, const void*, u32, const HHandle*, u32, const u32*, u32) -> HGrMaterial {
            return nullptr;
        };
        calls.loadFile = [](const char16_t* name, u32 n, const HHandle* textures, u32 m,
                            const u32* transforms, u32) -> HGrMaterial {
            ShaderLoad l{name, {}, {}};
            for (u32 k = 0; k < n; ++k) l.textures.push_back(HandleGetObject(textures[k], FourCC("grtx")));
            l.transforms.assign(transforms, transforms + m);
            Loads().push_back(l);
            const u8 rgba[4] = {1, 2, 3, 255};
            return GrMaterialCreateColorDefault(rgba);
        };
        made = true;
    }
    return &calls;
}

// The handle is closed before the return, so the pointer is good for comparing addresses and must
// not be followed. The comparison relies on ModelTexFailureDefault giving the same object on each
// call.
const CIGrMaterial* Failure() {
    HGrMaterial h = ModelTexFailureDefault();
    const CIGrMaterial* m = GrMaterialFromHandle(h);
    HandleClose(h);
    return m;
}

// A model with two plain materials (the second's first op is 3, which no
// effect changes) and a shader material on the second quad.
MwModel EffectModel(const std::u16string& shader) {
    MwModel m = InstModel();
    m.parts.push_back(Quad(10));
    // Indexes run on from the plain materials: 0 and 1 are plain, 2 is the first shader material.
    m.parts[2].material = 2;
    m.materials[1].stages[0].op = 1;  // stored 1 is op 3
    m.shaders = {shader};
    MwShaderMaterial sm;
    // One texture and two constants are enough for the remap of key 5, which asks for own texture
    // 0 and constant 1.
    sm.refs = {MwStage{}};
    sm.args = {{0, 0, "a"}, {0, 0, "b"}};
    m.shaderMaterials = {sm};
    return m;
}

// Installs the recorder before a test makes a model, and releases the effect tables before the
// graphics calls are reset and the base fixture goes down.
class MdlEffectTest : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        // The list is static and outlives a test, so loads left by an earlier one would spoil the
        // counts.
        Loads().clear();
        MdlTexSetGraphics(Recording());
    }
    void TearDown() override {
        ModelEffectsRelease();
        MdlTexSetGraphics(nullptr);
        ModelFixture::TearDown();
    }
    // A failed ASSERT leaves only this helper, not the test that called it.
    void LoadTable(const AwTable& t) {
        Put(kModelEffectsFileId, 0, AwWriteTable(t));
        ModelEffectsLoad(kModelEffectsFileId, nullptr);
        ASSERT_NE(ModelEffectTableFileIds()->header, nullptr);
    }
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. The
    // caller closes the handle.
    HModel Make(u32 id, const MwModel& m) {
        HModel h = ModelCreateSimple(Store(id, m).c_str(), nullptr);
        EXPECT_TRUE(ModelFromHandle(h)->flags & MDL_VALID);
        return h;
    }
    // Reads the opaque set as it is now; fetch the material again after an effect change instead
    // of keeping the pointer.
    static const CIGrMaterial* Material(HModel h, u32 index) {
        return GrMaterialFromHandle(ModelFromHandle(h)->opaqueSet->materials[index]);
    }
};

// An instance holds up to four distinct ids in falling order, with zeros at the end. When it is
// full, a new id gets in only by pushing out a lower one: 10 into {9, 8, 7, 6} drops the 6, while
// 5 is refused. Id 0 and ids that do not fit a byte change nothing.
TEST_F(MdlEffectTest, EffectIdSets) {
    struct Case {
        const char* name;
        std::vector<s32> steps;  // positive adds, negative removes
        std::array<u8, 4> ids;
    };
    const Case cases[] = {
        {"7, 3, 9", {7, 3, 9}, {9, 7, 3, 0}},
        {"the same id twice", {7, 7}, {7, 0, 0, 0}},
        {"removing a missing id", {7, -5}, {7, 0, 0, 0}},
        {"a full set refuses 5", {9, 8, 7, 6, 5}, {9, 8, 7, 6}},
        {"a full set takes 10", {9, 8, 7, 6, 10}, {10, 9, 8, 7}},
        {"removing 8", {9, 8, 7, 6, -8}, {9, 7, 6, 0}},
        {"id 0", {0, 4}, {4, 0, 0, 0}},
        {"id 256 and above", {3, 256, 1000}, {3, 0, 0, 0}},
    };
    HModel h = Make(0x800, InstModel());
    ModelInstance* inst = ModelFromHandle(h);
    kvtest::LogCapture log;
    for (const Case& c : cases) {
        // Goes from the back because a removal closes the gap. From the front, {9, 7, 6, 0} would
        // lose 9, then 6 at index 1, and keep 7.
        for (u32 k = 4; k-- > 0;)
            if (inst->effects[k]) ModelRemoveEffect(h, inst->effects[k]);
        for (s32 step : c.steps)
            step >= 0 ? ModelAddEffect(h, u32(step)) : ModelRemoveEffect(h, u32(-step));
        EXPECT_EQ(std::memcmp(inst->effects, c.ids.data(), 4), 0) << c.name;
        // The set in use has to match the ids after each run of steps, including those that
        // changed nothing.
        EXPECT_EQ(inst->opaqueSet->key, ModelEffectKey(inst)) << c.name;
    }
    EXPECT_EQ(log.Count("effect id 256 ignored"), 1u);
    // The last case left 3 in the set, so adding it again changes nothing and the ids are {9, 7,
    // 3, 0}. The key packs them with the first in the lowest byte: 9 | 7 << 8 | 3 << 16 =
    // 0x00030709.
    ModelAddEffect(h, 7), ModelAddEffect(h, 3), ModelAddEffect(h, 9);
    EXPECT_EQ(ModelEffectKey(inst), 0x00030709u);
    HandleClose(h);
}

TEST_F(MdlEffectTest, AKeysStagesAndColourReachThePlainMaterials) {
    LoadTable(IdTable());
    HModel h = Make(0x801, EffectModel(Name(0x7000)));
    ModelInstance* inst = ModelFromHandle(h);
    const float color[4] = {1, 0.5f, 0, 0};
    // The colour is set while no effect is active, so it has to be kept and applied once key 3
    // asks for it.
    ModelSetEffectParam(h, 0, color);
    ModelAddEffect(h, 3);
    const CIGrMaterial* first = Material(h, 0);
    ASSERT_NE(first, Failure());
    // The table's colour texture follows the record's own stage.
    ASSERT_EQ(first->textureSet->Textures().size(), 2u);
    EXPECT_EQ(static_cast<const CRefObject*>(first->textureSet->Textures()[1]),
              HandleGetObject(ModelEffectTableFileIds()->colorTextures[0], FourCC("grtx")));
    EXPECT_TRUE(inst->flags & 0x1000);
    GrModel* model = Graphics(h);
    // 0.5 becomes 127 (127.5 cut down, 0x7F), and alpha is 0xFF although the fourth value given is
    // 0.
    EXPECT_EQ(model->parts[0].color, 0xFFFF7F00u);
    EXPECT_EQ(model->parts[1].color, 0xFFFF7F00u);
    // A later colour is applied at once.
    const float blue[4] = {0, 0, 1, 0};
    ModelSetEffectParam(h, 0, blue);
    EXPECT_EQ(model->parts[0].color, 0xFF0000FFu);
    // Removing the effect takes the colour flag with the set.
    ModelRemoveEffect(h, 3);
    EXPECT_FALSE(inst->flags & 0x1000);
    EXPECT_EQ(Material(h, 0)->textureSet->Textures().size(), 1u);
    HandleClose(h);
}

TEST_F(MdlEffectTest, TwentyStagesStopAtSixteen) {
    AwTable t = IdTable();
    t.keys[0].stages.assign(20, AwStage{1, 0, 0, 0, 0});
    LoadTable(t);
    // Three stages are already in place, so 13 of the 20 fit into the 16-element arrays. The last
    // slot has to hold a converted op, stored 1 as 3.
    u32 count = 3, ops[16] = {}, flags[16] = {}, out = 0, entry = 0;
    HHandle textures[16] = {};
    s32 a[16] = {}, b[16] = {};
    EXPECT_EQ(ModelEffectStagesAppend(ModelEffectTableFileIds(), 3, &count, textures, ops, flags, a, b, 0, &out,
                                      &entry),
              1u);
    EXPECT_EQ(count, 16u);
    EXPECT_EQ(ops[15], 3u);
    EXPECT_EQ(out, 0x1000u);
    // Key 4 is not in the table, so the call reports 0.
    EXPECT_EQ(ModelEffectStagesAppend(ModelEffectTableFileIds(), 4, &count, textures, ops, flags, a, b, 0, &out,
                                      &entry),
              0u);
}

TEST_F(MdlEffectTest, BadSourcesGiveStagesWithoutTexture) {
    AwTable t = IdTable();
    // Kind 7, colour index 1 of 1, table index 5 of 1, and kind 2 (none).
    t.keys[0].stages = {{1, 7, 0, 0, 0}, {1, 0, 1, 0, 0}, {1, 1, 5, 0, 0}, {1, 2, 0, 0, 0}};
    LoadTable(t);
    kvtest::LogCapture log;
    u32 count = 0, ops[16] = {}, flags[16] = {}, out = 0, entry = 0;
    HHandle textures[16] = {};
    s32 a[16] = {}, b[16] = {};
    ASSERT_EQ(ModelEffectStagesAppend(ModelEffectTableFileIds(), 3, &count, textures, ops, flags, a, b, 0, &out,
                                      &entry),
              1u);
    // A bad source does not drop its stage: all four are added, with the white texture in place of
    // the missing one.
    ASSERT_EQ(count, 4u);
    for (u32 k = 0; k < 4; ++k) EXPECT_EQ(textures[k], ModelTexWhite()) << k;
    EXPECT_EQ(log.Count("a stage names a texture of no kind or past its list"), 1u);  // once per table
}

TEST_F(MdlEffectTest, ShaderRemapGivesTheReplacementItsTexturesAndConstants) {
    LoadTable(IdTable());
    HModel h = Make(0x802, EffectModel(Name(0x7000)));
    ModelInstance* inst = ModelFromHandle(h);
    // The opaque set's; the translucent set looks key 1 up, which the table lacks.
    ASSERT_EQ(Loads().size(), 1u);
    EXPECT_EQ(Loads()[0].name, Name(0x7000));
    // Taken before the list is cleared; the replacement shader has to be given this same texture
    // object.
    const CRefObject* own = Loads()[0].textures.at(0);
    Loads().clear();
    ModelAddEffect(h, 5);
    ASSERT_EQ(Loads().size(), 1u);
    EXPECT_EQ(Loads()[0].name, Name(0x7001));
    ASSERT_EQ(Loads()[0].textures.size(), 2u);
    EXPECT_EQ(Loads()[0].textures[0], HandleGetObject(ModelEffectTableFileIds()->textures[0], FourCC("grtx")));
    EXPECT_EQ(Loads()[0].textures[1], own);
    ModelMaterialSet* set = inst->opaqueSet;
    ASSERT_EQ(set->effectEntries.size(), 1u);
    EXPECT_EQ(set->effectEntries[0], 1u);
    // The kind-4 argument names the material's second named constant.
    EXPECT_EQ(std::vector<u32>(set->indexList.begin() + set->rangeFirst[2], set->indexList.begin() + set->rangeEnd[2]),
              std::vector<u32>{1});
    // The kind-3 argument sets the vector on the shader material's part.
    const GrModelPart& part = Graphics(h)->parts[2];
    ASSERT_EQ(part.keyedValues.Count(), 1u);
    EXPECT_EQ(part.keyedValues[0].key, GrMatConstLookupVector("glow"));
    float v[4];
    // The words hold raw float bits, so they are copied out rather than converted.
    std::memcpy(v, part.keyedValues[0].words, sizeof v);
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[3], 4.0f);
    // Entry flag bit 1: the projection transform.
    EXPECT_TRUE(inst->flags & 0x800);
    // The expected matrix is built with the library's own calls and copied out before the pop. It
    // is compared byte for byte below, so the order of translate and scale and the exact factors
    // matter.
    GrTransPush(GR_TRANS_TEXTURE);
    const float offset[3] = {0.5f, 0.5f, 0}, factors[3] = {0.5f, -0.5f, 1};
    GrTransIdentity(GR_TRANS_TEXTURE);
    GrTransTranslate(GR_TRANS_TEXTURE, offset);
    GrTransScale3(GR_TRANS_TEXTURE, factors);
    const GrMatrix expected = *GrTransGetMatrix(GR_TRANS_TEXTURE);
    GrTransPop(GR_TRANS_TEXTURE, 1);
    // The projection transform sits in the first slot after those of the skeleton's texture
    // animations.
    const u32 base = u32(inst->skeleton->texAnims.size());
    ASSERT_GT(Graphics(h)->textureSlots.Count(), base);
    EXPECT_EQ(std::memcmp(&Graphics(h)->textureSlots[base], &expected, sizeof expected), 0);
    HandleClose(h);
}

TEST_F(MdlEffectTest, ShaderMaterialsWithoutAnEntryGetTheFailureDefault) {
    LoadTable(IdTable());
    kvtest::LogCapture log;
    // Key 3 lists shader 0x7000 without a replacement; another shader is not listed.
    HModel listed = Make(0x803, EffectModel(Name(0x7000)));
    HModel other = Make(0x804, EffectModel(Name(0x7005)));
    ModelAddEffect(listed, 3);
    ModelAddEffect(other, 3);
    EXPECT_EQ(Material(listed, 2), Failure());
    EXPECT_EQ(Material(other, 2), Failure());
    EXPECT_EQ(log.Count("lacks effect entry for for 0x3"), 2u);
    // A key the table lacks.
    ModelAddEffect(listed, 9);
    EXPECT_EQ(Material(listed, 2), Failure());
    EXPECT_GE(log.Count("no effect found for 0x309"), 1u);
    HandleClose(listed);
    HandleClose(other);
}

TEST_F(MdlEffectTest, EffectOneBuildsTranslucentPlainMaterialsAndLooksKeyOneUp) {
    LoadTable(IdTable());
    kvtest::LogCapture log;
    HModel h = Make(0x805, EffectModel(Name(0x7000)));
    ModelAddEffect(h, 1);
    // Key 1 has no entry in the table. The plain material is built all the same, while the shader
    // material needs an entry and gets the failure default.
    EXPECT_EQ(ModelFromHandle(h)->opaqueSet->key, 1u);
    EXPECT_NE(Material(h, 0), Failure());
    EXPECT_EQ(Material(h, 2), Failure());
    EXPECT_GE(log.Count("no effect found for 0x1"), 1u);
    HandleClose(h);
}

TEST_F(MdlEffectTest, PathGeometryWithoutPathTable) {
    LoadTable(IdTable());  // a file-id table only
    Bytes stored = MwWriteModel(EffectModel(u"base.amat"));
    MdlBloatOutput out;
    // The stored model names its shader by path. It is converted to the runtime form and written
    // out as a loose file, so that the geometry gets flag 0x40 and looks in the path table, which
    // is empty here.
    ASSERT_TRUE(MdlBloatConvert(u"m", u32(stored.size()), stored.data(), &out));
    const std::u16string path = m_dir.Path("loose.mdl");
    {
        HFile f = FileOpen(path.c_str(), kFileWrite, nullptr);
        ASSERT_NE(f, nullptr);
        const Bytes runtime = MwWriteContainer(2, Chunks(out.model));
        FileWrite(f, runtime.data(), u32(runtime.size()));
        // Closed before the model is created from the same path.
        HandleClose(f);
    }
    HModel h = ModelCreateSimple(path.c_str(), nullptr);
    ASSERT_TRUE(ModelFromHandle(h)->flags & MDL_VALID);
    ASSERT_TRUE(ModelFromHandle(h)->geometry->flags & 0x40);
    // Creating the model has already loaded the shader; clearing leaves just the load caused by
    // the effect.
    Loads().clear();
    kvtest::LogCapture log;
    ModelAddEffect(h, 3);
    // Without a table the plain material fails, but the one whose first op is 3 needs no effect
    // stages, and the shader material falls back to its own file.
    EXPECT_EQ(Material(h, 0), Failure());
    EXPECT_NE(Material(h, 1), Failure());  // first op 3
    EXPECT_NE(Material(h, 2), Failure());  // the shader material keeps its file
    ASSERT_EQ(Loads().size(), 1u);
    EXPECT_NE(Loads()[0].name.find(u"base.amat"), std::u16string::npos);
    EXPECT_EQ(log.Count("no effect found for 0x3"), 1u);
    HandleClose(h);
}

TEST_F(MdlEffectTest, PathTablesMatchTheRelativeNameWithEitherSeparator) {
    const filetest::TempFolder root;
    const std::u16string base = root.Path("");
    // The root is set only around the load. The builds below run with it unset, so the load has to
    // keep what it needs from it.
    setenv("ArtRoot", root.Native("").c_str(), 1);
    AwTable t = PathTable();
    // Differs from the model's shader name in case as well as in the separator.
    t.shaderPaths = {u"FX\\Base.amat"};
    const std::u16string tablePath = root.Path("effects.amet");
    {
        const Bytes b = AwWriteTable(t);
        HFile f = FileOpen(tablePath.c_str(), kFileWrite, nullptr);
        ASSERT_NE(f, nullptr);
        FileWrite(f, b.data(), u32(b.size()));
        HandleClose(f);
    }
    ModelEffectsLoad(0, tablePath.c_str());
    unsetenv("ArtRoot");
    ASSERT_NE(ModelEffectTablePaths()->header, nullptr);
    ModelGeometry g;
    // The shader name is relative to the model's folder, so base.amat becomes FX\base.amat under
    // the root, the name looked up in the table.
    g.name = base + u"FX\\model.mdl";
    g.flags = 0x40;
    g.shaders = {u"base.amat"};
    ModelShaderMaterial m{};
    m.shaderIndex = 0;
    ModelShaderEffect effect;
    HGrTexture slots[6] = {};
    HGrMaterial out = ModelShaderMaterialBuild(&g, m, slots, 0, 5, ModelEffectTablePaths(), &effect);
    EXPECT_EQ(effect.found, 1u);
    ASSERT_EQ(Loads().size(), 1u);
    // The table's fx/glow.amat comes back with the root in front and its slash turned into a
    // backslash.
    EXPECT_EQ(Loads()[0].name, base + u"fx\\glow.amat");
    HandleClose(out);
    // A model outside the root.
    kvtest::LogCapture log;
    // No name relative to the root can be formed for this model, so the build gives the failure
    // default and logs once, even though the shader name is unchanged.
    g.name = u"\\elsewhere\\model.mdl";
    out = ModelShaderMaterialBuild(&g, m, slots, 0, 5, ModelEffectTablePaths(), &effect);
    EXPECT_EQ(GrMaterialFromHandle(out), Failure());
    EXPECT_EQ(log.Count("unable to create effect key for model"), 1u);
    HandleClose(out);
    // The geometry is a local that no model owns, so the test frees its contents itself.
    ModelTexGeometryFree(&g);
}

TEST_F(MdlEffectTest, BrokenTablesLoadNothing) {
    kvtest::LogCapture log;
    AwTable t = IdTable();
    // Twelve bytes keep the magic and version but not the rest of the header.
    t.cut = 12;
    Put(kModelEffectsFileId, 0, AwWriteTable(t));
    ModelEffectsLoad(kModelEffectsFileId, nullptr);
    // A refused table has to leave neither a header pointer nor its bytes behind.
    EXPECT_EQ(ModelEffectTableFileIds()->header, nullptr);
    EXPECT_EQ(ModelEffectTableFileIds()->bytes.size(), 0u);
    EXPECT_EQ(log.Count("ModelEffectsInitialize() failed on file"), 1u);
    ModelEffectsLoad(0x7777, nullptr);  // missing
    // The count runs on from the first failure: a file that is not there logs the same message as
    // a broken one.
    EXPECT_EQ(log.Count("ModelEffectsInitialize() failed on file"), 2u);
}

TEST_F(MdlEffectTest, ParameterIndexAboveThreeIsIgnored) {
    HModel h = Make(0x806, InstModel());
    kvtest::LogCapture log;
    const float v[4] = {1, 1, 1, 1};
    ModelSetEffectParam(h, 4, v);
    EXPECT_EQ(log.Count("parameter 4 ignored"), 1u);
    // Index 3 is the last of the four parameters. Setting it marks the colours for resending even
    // with no effect on the model.
    ModelSetEffectParam(h, 3, v);
    EXPECT_TRUE(ModelFromHandle(h)->flags & MDL_RESEND_COLORS);
    HandleClose(h);
}

}  // namespace
