/*
 * Checks how material sets are built, shared, cached and replaced, and which graphics calls a
 * blend material turns into. The first group of tests makes whole models and looks at the sets and
 * textures their instances hold. The second group skips the model file: BlendGeometry hands one
 * hand-made material to ModelMaterialSetGet, while the kRecording table stands in for the graphics
 * calls and logs their arguments in Calls(). The material mode, the graphics table and the
 * texture-wait switch are set without naming a model, so a test that changes one puts it back
 * before it ends.
 */
#include "models/MdlTex.h"

#include "base/rtl/ByteLe.h"
#include "graphics/material/GrMatFile.h"
#include "graphics/material/GrMatProgram.h"
#include "graphics/mesh/GrBuild.h"
#include "graphics/texture/GrTexture.h"

#include "MdlInstKit.h"
#include "net/LogCapture.h"

#include <string>

using namespace mdltest;

namespace {

// Stage slot code 1 is instance slot 0.
MwModel SlotModel() {
    MwModel m = InstModel();
    m.stageFormat = 1;
    m.materials[0].stages[0].slot = 1;
    return m;
}

HGrTexture Color(u8 r, u8 g, u8 b) {
    const u8 rgba[4] = {r, g, b, 255};
    return GrTextureCreateColor(rgba);
}

const CRefObject* FirstTexture(HGrMaterial m) {
    return GrMaterialFromHandle(m)->textureSet->Textures()[0];
}

using MdlTexTest = ModelFixture;

TEST_F(MdlTexTest, InstancesWithEqualSlotTexturesShareASet) {
    const std::u16string name = Store(0x900, SlotModel());
    HGrTexture red = Color(255, 0, 0), blue = Color(0, 0, 255);
    HGrTexture first[6] = {red}, second[6] = {blue};
    HModel a = ModelCreate(name.c_str(), nullptr, 0, first);
    HModel b = ModelCreate(name.c_str(), nullptr, 0, first);
    HModel c = ModelCreate(name.c_str(), nullptr, 0, second);
    // a and b were given the same handle for slot 0, so one set serves both and counts two users;
    // c differs only in that slot and gets a set of its own.
    ModelMaterialSet* shared = ModelFromHandle(a)->opaqueSet;
    EXPECT_EQ(ModelFromHandle(b)->opaqueSet, shared);
    EXPECT_EQ(shared->refs, 2u);
    EXPECT_NE(ModelFromHandle(c)->opaqueSet, shared);
    // The slot stage draws the instance's texture.
    EXPECT_EQ(FirstTexture(ModelFromHandle(c)->opaqueSet->materials[0]), HandleGetObject(blue, FourCC("grtx")));
    for (HModel h : {a, b, c}) HandleClose(h);
    HandleClose(red);
    HandleClose(blue);
}

TEST_F(MdlTexTest, IdleSetsAreReusedForTenSecondsOfModelClock) {
    const std::u16string name = Store(0x901, InstModel());
    // One tick either side of 1000000, which is ten seconds at 100000 ticks a second.
    for (u32 elapsed : {999999u, 1000001u}) {
        HandleClose(ModelCreateSimple(name.c_str(), nullptr));
        ASSERT_EQ(ModelMaterialGetIdleCount(), 2u);  // opaque and translucent
        ModelMaterialCacheSweep(elapsed);
        EXPECT_EQ(ModelMaterialGetIdleCount(), elapsed < 1000000 ? 2u : 0u) << elapsed;
        HModel h = ModelCreateSimple(name.c_str(), nullptr);
        // The count is 0 in both passes: sets that survived the sweep go back into use, and swept
        // ones are built anew.
        EXPECT_EQ(ModelMaterialGetIdleCount(), 0u);
        HandleClose(h);
        // Closing h left its sets idle again; flushing them lets the second pass start from none.
        ModelMaterialCacheFlush();
    }
}

TEST_F(MdlTexTest, AModeSwitchDestroysIdleSetsOnly) {
    HModel live = ModelCreateSimple(Store(0x902, InstModel()).c_str(), nullptr);
    HandleClose(ModelCreateSimple(Store(0x903, InstModel()).c_str(), nullptr));
    // This set has one user and must keep its address through the switch; the two idle sets come
    // from the model just closed.
    ModelMaterialSet* inUse = ModelFromHandle(live)->opaqueSet;
    EXPECT_EQ(ModelMaterialGetIdleCount(), 2u);
    ModelSetMaterialMode(1);
    EXPECT_EQ(ModelGetMaterialMode(), 1u);
    EXPECT_EQ(ModelMaterialGetIdleCount(), 0u);
    EXPECT_EQ(ModelFromHandle(live)->opaqueSet, inUse);
    EXPECT_EQ(inUse->refs, 1u);
    ModelSetMaterialMode(0);
    HandleClose(live);
}

TEST_F(MdlTexTest, AStagePastTheTextureListDrawsDarkRed) {
    MwModel m = InstModel();
    m.materials[1].stages[0].texture = 2;  // two names
    m.materials[1].stages[0].flags = 0x1A;  // a vertex-colour stage may name no texture
    HModel h = ModelCreateSimple(Store(0x904, m).c_str(), nullptr);
    ASSERT_TRUE(ModelFromHandle(h)->flags & MDL_VALID);
    ModelMaterialSet* set = ModelFromHandle(h)->opaqueSet;
    const CRefObject* darkRed = HandleGetObject(ModelTexGetColorTexture(0xFF300000), FourCC("grtx"));
    EXPECT_EQ(FirstTexture(set->materials[1]), darkRed);
    EXPECT_NE(FirstTexture(set->materials[0]), darkRed);
    HandleClose(h);
}

TEST_F(MdlTexTest, InstanceFlagBitZeroLeavesSlotsUnloaded) {
    const std::u16string name = Store(0x905, SlotModel());
    HModel bare = ModelCreate(name.c_str(), nullptr, 0x01, nullptr);
    // The slots are read before the second instance exists, so the null in the geometry shows what
    // this creation alone loaded.
    EXPECT_EQ(ModelFromHandle(bare)->textures[0], nullptr);
    EXPECT_EQ(ModelFromHandle(bare)->geometry->tex->slots[0], nullptr);
    HModel full = ModelCreate(name.c_str(), nullptr, 0, nullptr);
    EXPECT_NE(ModelFromHandle(full)->textures[0], nullptr);
    // Replacing the slot with nothing refills it from the geometry's texture.
    ModelSlotTextureReplace(ModelFromHandle(full), 0, nullptr);
    EXPECT_NE(ModelFromHandle(full)->textures[0], nullptr);
    HandleClose(bare);
    HandleClose(full);
}

TEST_F(MdlTexTest, PartCountViewColours) {
    struct Case {
        u32 parts, argb;
    };
    // Colours are ARGB: white for 0, green at 5, yellow at 10 and red at 20. At 14 the green byte
    // is 0x33 = 51, which fits a straight fall from 255 at 10 to 0 at 15: 255 * 1 / 5.
    for (const Case& c : {Case{0, 0xFFFFFFFF}, Case{5, 0xFF00FF00}, Case{10, 0xFFFFFF00}, Case{14, 0xFFFF3300},
                          Case{20, 0xFFFF0000}})
        EXPECT_EQ(ModelPartCountColor(c.parts), c.argb) << c.parts;
    HModel h = ModelCreateSimple(Store(0x906, InstModel()).c_str(), nullptr);
    ModelSetDisplayMode(h, 2);
    ModelInstance* inst = ModelFromHandle(h);
    EXPECT_EQ(inst->opaqueSet->key, kMdlSetPartView);
    EXPECT_EQ(Graphics(h)->parts[1].color, ModelPartCountColor(2));
    EXPECT_TRUE(inst->flags & 0x1000);
    ModelSetDisplayMode(h, 0);
    EXPECT_EQ(inst->opaqueSet->key, 0u);
    HandleClose(h);
}

TEST_F(MdlTexTest, MipViewTintsDxt1LevelsRedGreenBlue) {
    // 256 x 128 DXT1, four levels, every block with colours 0x1234 > 0x0042.
    const u32 levels = 4;
    std::vector<std::vector<u8>> data(levels);
    std::vector<u8*> image(levels);
    for (u32 l = 0; l < levels; ++l) {
        // A DXT1 block covers 4 x 4 pixels in 8 bytes, so level 0 has 64 * 32 = 2048 blocks and
        // level 3 has 8 * 4 = 32.
        const u32 blocks = ((256 >> l) / 4) * ((128 >> l) / 4);
        data[l].resize(8 * blocks);
        for (u32 b = 0; b < blocks; ++b) {
            u8* p = &data[l][8 * b];
            // Both colours are stored low byte first. A larger first colour selects the
            // four-colour form of a DXT1 block, and the expected tints keep that order.
            p[0] = 0x34, p[1] = 0x12, p[2] = 0x42, p[3] = 0;
        }
        image[l] = data[l].data();
    }
    ModelMipTint(image.data(), 15, {256, 128}, levels);
    // Level 0 stays as it was; levels 1 to 3 get full red, green and blue in 5:6:5 bits, each with
    // a slightly smaller second colour.
    const u16 expected[4][2] = {{0x1234, 0x0042}, {0xF800, 0xF000}, {0x07E0, 0x07D0}, {0x001F, 0x001E}};
    for (u32 l = 0; l < levels; ++l) {
        const u8* p = data[l].data() + data[l].size() - 8;  // the last block
        EXPECT_EQ(LeGet16(p), expected[l][0]) << l;
        EXPECT_EQ(LeGet16(p + 2), expected[l][1]) << l;
    }
}

TEST_F(MdlTexTest, ReadyTexturesSkipTheWait) {
    const std::u16string name = Store(0x909, InstModel());
    HModel waiting = ModelCreate(name.c_str(), nullptr, 0, nullptr);
    HModel ready = ModelCreate(name.c_str(), nullptr, MDL_TEXTURES_READY, nullptr);
    ModelInstance* w = ModelFromHandle(waiting);
    ModelInstance* r = ModelFromHandle(ready);
    EXPECT_EQ(w->buildFlags, 1u);
    EXPECT_EQ(r->buildFlags, 0x21u);
    // Materials that wait for their textures are a set of their own.
    EXPECT_EQ(w->opaqueSet->creationFlags, 2u);
    EXPECT_EQ(r->opaqueSet->creationFlags, 0u);
    // With the switch on, even the instance created to wait reports ready. It is not tied to an
    // instance, so it is turned off again below.
    ModelSkipTextureWait(1);
    EXPECT_EQ(ModelTexturesReady(w), 1u);
    ModelSkipTextureWait(0);
    HandleClose(waiting);
    HandleClose(ready);
}

TEST_F(MdlTexTest, LeavingTheTranslucentSetClearsItsFlag) {
    HModel h = ModelCreateSimple(Store(0x907, InstModel()).c_str(), nullptr);
    ModelInstance* inst = ModelFromHandle(h);
    // The addresses of the set pointer and the flags are passed because the call swaps the held
    // set and brings bit 0x20000000 in line with the new key.
    ModelMaterialSetGet(inst->geometry, kMdlSetTranslucent, inst->textures, 0, &inst->opaqueSet, &inst->flags);
    EXPECT_TRUE(inst->flags & 0x20000000);
    ModelMaterialSetGet(inst->geometry, 0, inst->textures, 0, &inst->opaqueSet, &inst->flags);
    EXPECT_FALSE(inst->flags & 0x20000000);
    HandleClose(h);
}

TEST_F(MdlTexTest, BrokenMaterialRecordsGetTheFailureDefault) {
    MwModel m = InstModel();
    m.materials[0].kind = 3;  // blend kind past 2
    m.materials[1].stages.assign(16, m.materials[1].stages[0]);
    kvtest::LogCapture log;
    HModel h = ModelCreateSimple(Store(0x908, m).c_str(), nullptr);
    ModelInstance* inst = ModelFromHandle(h);
    // A broken material does not fail the model: the instance stays valid and both materials draw
    // plain white.
    ASSERT_TRUE(inst->flags & MDL_VALID);
    const CRefObject* white = HandleGetObject(ModelTexGetColorTexture(0xFFFFFFFF), FourCC("grtx"));
    for (u32 k = 0; k < 2; ++k) EXPECT_EQ(FirstTexture(inst->opaqueSet->materials[k]), white) << k;
    EXPECT_EQ(log.Count("material 0 with blend kind 3"), 1u);  // once per geometry
    EXPECT_EQ(log.Count("material 1 with stage count 16"), 1u);
    HandleClose(h);
}

// The blend variants, read from the arguments the graphics calls receive.
struct BlendCall {
    // Tells which table entry made the record: stages, programs or data. Fields that the entry
    // does not fill stay 0 or empty.
    std::string kind;
    u32 passCount = 0, stageCount = 0, textureCount = 0, flags = 0, sort = 0;
    std::vector<u32> passParams = {}, stagesPerPass = {}, codes = {}, blendA = {}, blendB = {}, stageFlags = {};
    // What a material image or a program says of itself.
    std::vector<u32> layerOps = {};
    u32 lastLayerFlags = 0, imageSort = 0, imageFlags = 0, programWord = 0, programNames = 0;
};

std::vector<BlendCall>& Calls() {
    static std::vector<BlendCall> calls;
    return calls;
}
u32 g_setting = 0;

// Entries are positional and must follow the member order of MdlTexGraphics. Of the three creating
// entries only the stage one returns a material; the program and data ones record the call and
// return null, which sends the builder on to the stage call, so one build can log two calls.
// Setting 18 answers g_setting and any other answers 0.
const MdlTexGraphics kRecording{
    [](u32 setting) { return setting == 18 ? g_setting : 0u; },
    [](HGrMaterial) { return 0u; },
    [](u32 passCount, const u32* pp, const u32* spp, u32 n, const u32* codes, const HHandle*, const u32* a,
       const u32* b, const u32* f, const s32*, const s32*, u32 flags, u32 sort) -> HGrMaterial {
        BlendCall c{"stages", passCount, n, 0, flags, sort};
        c.passParams.assign(pp, pp + passCount);
        c.stagesPerPass.assign(spp, spp + passCount);
        c.codes.assign(codes, codes + n), c.blendA.assign(a, a + n), c.blendB.assign(b, b + n);
        c.stageFlags.assign(f, f + n);
        Calls().push_back(c);
        return HandleDuplicate(ModelTexGetColorTexture(0xFFFFFFFF));  // any handle the set can close
    },
    [](u32 passCount, const HHandle* programs, const HHandle*, const u32* spp, const HHandle*, const u32*,
       const s32*, const s32*, const u32* pp, u32 flags, u32 sort) -> HGrMaterial {
        BlendCall c{"programs", passCount, spp[0], 0, flags, sort};
        c.passParams.assign(pp, pp + passCount);
        if (const CIGrMaterialProgram* program = GrMaterialProgramFromHandle(programs[0])) {
            c.programWord = LeGet32(program->Code().data());
            c.programNames = program->NameList()->Count();
        }
        Calls().push_back(c);
        return nullptr;
    },
    [](u32 size, const void* image, u32 textures, const HHandle*, u32, const u32*, u32 flags) -> HGrMaterial {
        BlendCall c{"data", 0, 0, textures, flags, 0};
        CIGrMaterialData* data = GrMaterialDataCreate(size, image);
        GrMatParams params{};
        GrMatLayers layers;
        // The layer count is tested last and must not be 0, because the flags of the last layer
        // are read at count - 1.
        if (GrMaterialParseParams(data, &params) && GrMaterialParseLayers(data, &layers) && layers.count) {
            c.layerOps.assign(layers.ops, layers.ops + layers.count);
            c.lastLayerFlags = layers.flags[layers.count - 1];
            c.imageSort = params.sortOrder;
            c.imageFlags = params.addedFlags;
        }
        data->Release();
        Calls().push_back(c);
        return nullptr;
    },
    nullptr};

// A geometry of one plain blend material with the given stage ops.
struct BlendGeometry {
    BlendGeometry(std::vector<u32> ops, u32 sort, u32 blendKind = 1) {
        g.name = u"blend";
        g.textures = {u"t0", u"t1", u"t2", u"t3"};
        ModelMaterial m{};
        m.stageCount = u32(ops.size());
        m.sortOrder = sort;
        m.blendKind = blendKind;
        g.materials = {m};
        // The stage arrays run in parallel, one entry per op at the same index. Flags of 0x100,
        // 0x200, 0x300 and so on mark the stages, so a test can tell which stage an argument came
        // from.
        for (u32 k = 0; k < ops.size(); ++k) {
            g.stages.slot.push_back(6);
            g.stages.flags.push_back(0x100 * (k + 1));
            g.stages.valueA.push_back(0);
            g.stages.animKey.push_back(0);
            g.stages.valueB.push_back(0);
            g.stages.op.push_back(ops[k]);
            g.stages.texture.push_back(0x7F);  // past the list: no file is read
        }
    }
    ~BlendGeometry() {
        // Releasing the set takes the geometry, so it has to come before the geometry's own data
        // is freed.
        if (set) ModelMaterialSetRelease(&g, set);
        ModelTexGeometryFree(&g);
    }
    void Build(u32 key = 0) {
        HGrTexture slots[6] = {};
        u32 flags = 0x20;
        ModelMaterialSetGet(&g, key, slots, 0, &set, &flags);
    }
    ModelGeometry g;
    ModelMaterialSet* set = nullptr;
};

class MdlTexBlendTest : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        Calls().clear();
        MdlTexSetGraphics(&kRecording);
    }
    void TearDown() override {
        // The recording table comes out first, so the mode reset and the base class teardown are
        // not logged.
        MdlTexSetGraphics(nullptr);
        ModelSetMaterialMode(0);
        ModelFixture::TearDown();
    }
};

TEST_F(MdlTexBlendTest, DeviceSettingPicksTheVariant) {
    // The embedded images: layer ops (replace, blend by alpha, modulate twice),
    // the last layer lit by the vertex colour (0x62 modulated, 0x64 doubled in
    // mode 1), sort 2 opaque or sort 15 translucent.
    struct Image {
        std::vector<u32> ops;
        u32 lastFlags, sort, translucent;
    };
    struct Case {
        const char* what;
        u32 setting, sort, mode;
        std::vector<u32> ops;
        std::vector<std::string> calls;  // in order
        u32 textures;                    // of the data call
        Image image;
    };
    const Image kOpaque{{0, 7}, 0x62, 2, 0}, kBlendedMode1{{0, 7}, 0x64, 15, 0x4000000},
        kThreeMode1{{0, 7, 14}, 0x64, 15, 0x4000000};
    // In these cases 0x80 alone yields no call, 0x1000 with 0x80 tries programs, and 0x1000 alone
    // tries the data image; either attempt ends in the stage call because the recorder returned
    // null. Programs are tried for two stages only. The image takes a third stage in mode 1 with
    // op 14, and otherwise three stages go straight to the stage call.
    const Case cases[] = {
        {"no blend support", 0x80, 2, 0, {0, 14}, {}, 0, {}},
        {"programs, two stages", 0x1080, 2, 0, {0, 14}, {"programs", "stages"}, 0, {}},
        {"programs, three stages", 0x1080, 2, 0, {0, 14, 14}, {"stages"}, 0, {}},
        {"data, sort 2", 0x1000, 2, 0, {0, 14}, {"data", "stages"}, 2, kOpaque},
        {"data, other sort", 0x1000, 5, 1, {0, 14}, {"data", "stages"}, 2, kBlendedMode1},
        {"data, three textures", 0x1000, 5, 1, {0, 14, 14}, {"data", "stages"}, 3, kThreeMode1},
        {"three textures in mode 0", 0x1000, 5, 0, {0, 14, 14}, {"stages"}, 0, {}},
        {"three stages, third op 13", 0x1000, 5, 1, {0, 14, 13}, {"stages"}, 0, {}},
    };
    for (const Case& c : cases) {
        // The log, the setting and the mode have to be in place before Build, since the variant is
        // chosen there.
        Calls().clear();
        g_setting = c.setting;
        ModelSetMaterialMode(c.mode);
        BlendGeometry b(c.ops, c.sort);
        b.Build();
        std::vector<std::string> kinds;
        for (const BlendCall& call : Calls()) kinds.push_back(call.kind);
        EXPECT_EQ(kinds, c.calls) << c.what;
        // EXPECT lets the loop go on after a mismatch, so an empty log must be caught before its
        // first entry is read.
        if (c.calls.empty() || Calls().empty()) continue;
        const BlendCall& first = Calls()[0];
        if (first.kind == "data") {
            EXPECT_EQ(first.textureCount, c.textures) << c.what;
            EXPECT_EQ(first.layerOps, c.image.ops) << c.what;
            EXPECT_EQ(first.lastLayerFlags, c.image.lastFlags) << c.what;
            EXPECT_EQ(first.imageSort, c.image.sort) << c.what;
            EXPECT_EQ(first.imageFlags & 0x4000000, c.image.translucent) << c.what;
        }
        if (first.kind == "programs") {
            EXPECT_EQ(first.flags & 0x1800000, 0x1800000u) << c.what;
            EXPECT_EQ(first.passParams, std::vector<u32>{0}) << c.what;  // sort 2 outside the translucent set
            // The glow program: a pixel program 1.1 reading the twelve named constants.
            EXPECT_EQ(first.programWord, 0xFFFF0101u) << c.what;
            EXPECT_EQ(first.programNames, 12u) << c.what;
        }
    }
}

TEST_F(MdlTexBlendTest, ShaderStageFallbackArguments) {
    // The first two stages fold into a pass of one stage with the flags of stage 1, 0x200. Each
    // further stage adds a pass of two: one with its own flags and one with those of stage 1, both
    // with 0x80000 added. Four ops thus give passes of 1, 2 and 2 stages, 5 in all, with flags
    // 0x200, 0x80300, 0x80200, 0x80400, 0x80200. In an added pass the first stage's blendB is 21
    // in the mode 1 row and 16 in the mode 0 row.
    struct Case {
        std::vector<u32> ops;
        u32 mode;
        BlendCall want;
    };
    // Stage flags of stage k are 0x100 * (k + 1).
    const Case cases[] = {
        {{0, 14}, 0, {"stages", 1, 1, 0, 0, 5, {7}, {1}, {0x603}, {14}, {14}, {0x200}}},
        {{0, 14, 7},
         1,
         {"stages", 2, 3, 0, 0, 5, {7, 7}, {1, 2}, {0xC03, 3, 2}, {14, 0, 16}, {14, 21, 14},
          {0x200, 0x80300, 0x80200}}},
        {{0, 14, 3, 13},
         0,
         {"stages", 3, 5, 0, 0, 5, {7, 4, 13}, {1, 2, 2}, {0xC03, 3, 2, 3, 2}, {13, 0, 16, 0, 16},
          {14, 16, 14, 16, 14}, {0x200, 0x80300, 0x80200, 0x80400, 0x80200}}},
    };
    g_setting = 0x1000;
    for (const Case& c : cases) {
        Calls().clear();
        ModelSetMaterialMode(c.mode);
        BlendGeometry b(c.ops, 5);
        b.Build();
        ASSERT_FALSE(Calls().empty()) << c.ops.size();
        // The last call is the one to check, because a data image may have been tried and turned
        // down before it.
        const BlendCall& got = Calls().back();
        const BlendCall& w = c.want;
        EXPECT_EQ(got.kind, "stages");
        EXPECT_EQ(got.passCount, w.passCount) << c.ops.size();
        EXPECT_EQ(got.stageCount, w.stageCount) << c.ops.size();
        EXPECT_EQ(got.sort, w.sort) << c.ops.size();
        EXPECT_EQ(got.passParams, w.passParams) << c.ops.size();
        EXPECT_EQ(got.stagesPerPass, w.stagesPerPass) << c.ops.size();
        EXPECT_EQ(got.codes, w.codes) << c.ops.size();
        EXPECT_EQ(got.blendA, w.blendA) << c.ops.size();
        EXPECT_EQ(got.blendB, w.blendB) << c.ops.size();
        EXPECT_EQ(got.stageFlags, w.stageFlags) << c.ops.size();
    }
}

}  // namespace
