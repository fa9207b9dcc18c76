// The appearance step as the player sees it: the wizard in state 3 with its
// pick grids of small turning figures, on writer-made composite data and
// block models, laid out by the test's own forms. The pregame scene, which
// shows the character itself, stands in as an empty frame.

#include "../GameUi.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "avatars/CpsData.h"
#include "base/rtl/ByteLe.h"
#include "base/rtl/Random.h"
#include "frames/FrMsg.h"
#include "graphics/texture/GrImage.h"
#include "kvcontent/KcWriters.h"
#include "mdlwrite/MwModel.h"
#include "platform/storage/File.h"
#include "ui/charcreate/CharCreate.h"
#include "ui/charcreate/CrAppearance.h"

namespace kvtest {
namespace {

// Model files of the figure: the skeleton, the four body blocks, five faces
// and six hair styles.
constexpr u32 kSkeletonFile = 0x7501, kBodyFile = 0x7502, kFaceFile = 0x7510, kHairFile = 0x7520;
constexpr u32 kFaces = 5, kHairStyles = 6;
constexpr u32 kClothes = 0x7530, kSkin = 0x7531, kHair = 0x7532;
// The points the doll's framing presets look at.
constexpr u32 kChestKey = 0x8ebf, kHeadKey = 0x9a20;

u32 FloatBits(float f) {
    u32 w;
    std::memcpy(&w, &f, 4);
    return w;
}

std::u16string FileName(u32 id) {
    char16_t name[8] = {};
    FileIdToName(id, name);
    return name;
}

// A block of the given size standing on (x, y, z), z growing downwards.
void Box(MwPart& p, const std::array<float, 6>& b) {
    const auto [sx, sy, sz, x, y, z] = b;
    const float x0 = x - sx / 2, x1 = x + sx / 2, y0 = y - sy / 2, y1 = y + sy / 2, zb = z, zt = z - sz;
    const float faces[6][4][3] = {
        {{x0, y0, zt}, {x1, y0, zt}, {x1, y1, zt}, {x0, y1, zt}}, {{x0, y1, zb}, {x1, y1, zb}, {x1, y0, zb}, {x0, y0, zb}},
        {{x0, y0, zb}, {x1, y0, zb}, {x1, y0, zt}, {x0, y0, zt}}, {{x1, y1, zb}, {x0, y1, zb}, {x0, y1, zt}, {x1, y1, zt}},
        {{x0, y1, zb}, {x0, y0, zb}, {x0, y0, zt}, {x0, y1, zt}}, {{x1, y0, zb}, {x1, y1, zb}, {x1, y1, zt}, {x1, y0, zt}},
    };
    const float normals[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
    for (u32 f = 0; f < 6; ++f) {
        const u16 base = u16(p.positions.size() / 3);
        for (u32 k = 0; k < 4; ++k) {
            p.positions.insert(p.positions.end(), faces[f][k], faces[f][k] + 3);
            p.normals.insert(p.normals.end(), normals[f], normals[f] + 3);
            p.coords.push_back(k == 1 || k == 2 ? 1.0f : 0.0f);
            p.coords.push_back(k >= 2 ? 0.0f : 1.0f);
        }
        for (u16 i : {0, 2, 1, 0, 3, 2}) p.indices.push_back(u16(base + i));
    }
    p.setCount = 1;
}

// The skeleton: one still bone with the points the framing presets look at,
// standing 57.6 units tall.
MwModel Skeleton() {
    MwModel m;
    MwBoneTrack bone;
    bone.values = {0, 0, 0, 2 << 8};  // two attach points
    bone.positionTimes = {0};
    bone.positions = {0, 0, 0};
    bone.rotationTimes = {0};
    bone.rotations = {{32767, 32767, 32767}};
    m.tracks = {bone};
    m.trackWord = 2;
    m.skeletonFlags |= 0x01;  // a composite's base: its parts combine
    m.sequences = {{3, 0, 100000, 0, 0, 0, 0}};
    for (const auto& [key, z] : {std::pair{kChestKey, -30.0f}, std::pair{kHeadKey, -50.0f}}) {
        u8 rec[24] = {};
        LePut32(rec, key);
        LePut32(rec + 12, FloatBits(z));
        m.attachPoints.insert(m.attachPoints.end(), rec, rec + 24);
    }
    for (u32 set = 0; set < 3; ++set) {
        u8 rec[16] = {};
        LePut32(rec, set);
        LePut32(rec + 4, FloatBits(12.8f));
        LePut32(rec + 8, FloatBits(57.6f));
        m.bounds.insert(m.bounds.end(), rec, rec + 16);
    }
    return m;
}

// A part: blocks on the skeleton's bone, each group in its own plain picture.
using Blocks = std::vector<std::array<float, 6>>;
MwModel Part(const std::vector<std::pair<Blocks, u32>>& groups) {
    MwModel m;
    for (const auto& [boxes, picture] : groups) {
        MwPart part;
        for (const auto& b : boxes) Box(part, b);
        part.material = u16(m.materials.size());
        m.parts.push_back(part);
        MwMaterial plain;
        plain.stages = {MwStage{}};
        plain.stages[0].texture = u8(m.textures.size());
        m.materials.push_back(plain);
        m.textures.push_back(FileName(picture));
    }
    m.geometryFlags |= 0x01;  // the vertices' bone word, which the combiner reads
    return m;
}

kvcontent::CompositeRecord Record(u32 type, u32 geometry) {
    kvcontent::CompositeRecord r;
    r.words[0] = type << 22 | 0x21;
    r.words[1] = r.words[6] = geometry;
    return r;
}

// Race 0, profession 1, both sexes: one skeleton and body, the faces and hair
// styles as their own blocks.
kvcontent::CompositeData Data() {
    kvcontent::CompositeData d;
    d.races = 1;
    d.records.push_back(kvcontent::CompositeRecord{});
    auto add = [&](u32 type, u32 geometry) {
        d.records.push_back(Record(type, geometry));
        d.lists[{0, 1, type}].push_back(u16(d.records.size() - 1));
    };
    add(1, kSkeletonFile);
    add(2, kSkeletonFile);
    for (u32 type : {3u, 4u, 5u, 6u}) add(type, kBodyFile + type - 3);
    for (u32 i = 0; i < kFaces; ++i) {
        add(10, kFaceFile + i);
        add(11, kFaceFile + i);
    }
    for (u32 i = 0; i < kHairStyles; ++i) {
        add(12, kHairFile + i);
        add(13, kHairFile + i);
    }
    return d;
}

class CrAppearancePicture : public GameUi {
protected:
    CrAppearancePicture() {
        layOut = true;
        moreForms =
            u"[CharCreate-StateAppearance]\r\nDefSize=1024,768\r\nState=112,60,800,40,T\r\n"
            u"Appearance=0,110,1024,590,LRTB\r\nDoll=312,670,400,32,B\r\nStatePrev=20,716,120,32,LB\r\n"
            u"StateNext=884,716,120,32,RB\r\n"
            u"[CharCreate-AppearancePick]\r\nDefSize=308,173\r\nLabel=8,0,160,24,LT\r\n";
    }
    void SetUp() override {
        GameUi::SetUp();
        // Plain pictures: blue clothes, skin, brown hair.
        Picture(kClothes, 0xFF3C82A0);
        Picture(kSkin, 0xFFDCB48C);
        Picture(kHair, 0xFF462D1E);
        Store(kSkeletonFile, Skeleton());
        // The trunk with the head (the figures show it alone), two arms and
        // a belt.
        Store(kBodyFile, Part({{{{19.2f, 12.8f, 44, 0, 0, 0}}, kClothes}, {{{12.8f, 11.2f, 13.6f, 0, 0, -44}}, kSkin}}));
        Store(kBodyFile + 1, Part({{{{5, 6.4f, 24, -12.8f, 0, -18}}, kClothes}}));
        Store(kBodyFile + 2, Part({{{{5, 6.4f, 24, 12.8f, 0, -18}}, kClothes}}));
        Store(kBodyFile + 3, Part({{{{20, 13.6f, 3, 0, 0, -20}}, kHair}}));
        // Faces: a nose of each size in front of the head.
        for (u32 i = 0; i < kFaces; ++i)
            Store(kFaceFile + i, Part({{{{2 + 1.5f * float(i), 3.2f, 2 + float(i), 0, -6.4f, -48}}, kSkin}}));
        // Hair styles: a cap, a crest, a tail, tufts, a bun and a tall block.
        const Blocks hair[kHairStyles] = {
            {{14, 12.8f, 2.4f, 0, 0, -57.6f}},
            {{3.2f, 12.8f, 8, 0, 0, -57.6f}},
            {{12.8f, 12, 2.4f, 0, 0, -57.6f}, {4, 3, 16, 0, 6.4f, -42}},
            {{14, 11.2f, 2, 0, 0, -57.6f}, {3.2f, 8, 9.6f, -8, 0, -46}, {3.2f, 8, 9.6f, 8, 0, -46}},
            {{12.8f, 11.2f, 2.4f, 0, 0, -57.6f}, {5, 5, 5, 0, 2, -60}},
            {{9.6f, 9.6f, 12, 0, 0, -57.6f}},
        };
        for (u32 i = 0; i < kHairStyles; ++i) Store(kHairFile + i, Part({{hair[i], kHair}}));
        Do([&] {
            const std::vector<u8> bytes = kvcontent::CompositeWrite(Data());
            ASSERT_EQ(CpsDataLoadBytes(bytes.data(), u32(bytes.size())), 1u);
            // One seed, one table of random appearances (and body scales).
            RandomSeed(7, 11);
            scene = FrameCreate(root, 0, 0x302, FrameDefProc, 0, nullptr);
            // Child 3 of the game frame, over its backdrop, as the game frame
            // opens it.
            const CharCreateParams params{1, scene};
            wizard = FrameCreate(game, 128, 3, CharCreateProc, uintptr_t(&params), nullptr);
            FrameSetLayer(wizard, 1);
            FrameSetRect(wizard, {0, 0}, {1024, 768});
        });
    }
    void TearDown() override {
        Do([&] {
            FrameDestroy(wizard);
            FrameDestroy(scene);
            CpsDataClear();
        });
        GameUi::TearDown();
    }
    void Write(u32 id, const u8* bytes, u32 count) {
        HFile f = FileOpenId(id, kFileWrite, nullptr);
        ASSERT_NE(f, nullptr);
        FileWrite(f, bytes, count);
        HandleClose(f);
    }
    void Store(u32 id, const MwModel& m) {
        const std::vector<u8> bytes = MwWriteModel(m);
        Write(id, bytes.data(), u32(bytes.size()));
    }
    // A 4 x 4 picture of one colour (0xAARRGGBB).
    void Picture(u32 id, u32 argb) {
        u8** image = GrImageAlloc(A8R8G8B8, ImgSize{4, 4}, 1, nullptr);
        for (u32 i = 0; i < 16; ++i) LePut32(image[0] + 4 * i, argb);
        TArray<u8> bytes(256);
        ASSERT_TRUE(GrImageSaveMemory(bytes, u"t.dds", image, nullptr, A8R8G8B8, {4, 4}, 1));
        GrImageFree(image);
        Write(id, bytes.Ptr(), bytes.Count());
    }
    u32 scene = 0, wizard = 0;
};

// Hair style is the active grid at first: its six figures, two rows of the
// head in close-up, turn over the grid's cells (the first, the current choice,
// grown); the other grids have faded out.
TEST_F(CrAppearancePicture, TheActiveGridShowsOneTurningFigurePerChoice) {
    // Chapter, profession and sex go by with Next.
    for (u32 i = 0; i < 3; ++i)
        Do([&] { FrameNotifyParent(FrameGetChild(wizard, kCharCreateStateNext), 6, 0, 0); });
    u32 hairStyle = 0;
    Do([&] { hairStyle = FrameGetChild(FrameGetChild(wizard, kCharCreateAppearance), kCrAppearanceHairStyle); });
    ASSERT_NE(hairStyle, 0u);
    // A fixed span of frames: every figure has its appearance and the fades
    // have ended.
    Run(1500);
    CrPickState s{};
    u32 shown = 0;
    Do([&] {
        CrPickGetState(hairStyle, &s);
        for (u32 i = 0; i < 16; ++i) shown += FrameIsVisible(FrameGetChild(hairStyle, kCrPickFirstFigure + i)) ? 1 : 0;
    });
    EXPECT_TRUE(s.active);
    EXPECT_EQ(shown, kHairStyles);
    Golden("charcreate-appearance", 24, 64);
}

}  // namespace
}  // namespace kvtest
