/*
 * Combines small skinned part models onto a five-bone skeleton and checks the geometry, bones,
 * clouds and cloth that result. Skeleton supplies bones and a sequence but no parts, PartModel
 * supplies parts but no bones, and the fixture's Combine joins them on a new composite instance.
 * Source bones are renumbered twice on the way: first to the kept bones, listed in boneMap, then
 * to matrices, which only the bones in use receive. The pose tests therefore compare a combined
 * matrix with the source bone of an uncombined model holding the same quads.
 */
#include "models/MdlCombine.h"

#include "graphics/mesh/GrBuild.h"

#include "MdlPoseKit.h"
#include "net/LogCapture.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace mdltest;

namespace {

// Bones depth-first: 0 the root, 1 on 0, 2 on 1, 3 on 1, 4 on 0. Each turns
// and moves so that a wrong parent shows in the pose.
// An animation file's bones (twist 1) move each bone differently.
std::vector<MwBoneTrack> Bones(u32 twist = 0) {
    // How many levels to climb from the bone before, ahead of attaching this one. After bones 0,
    // 1, 2 the chain is 0-1-2; bone 3 climbs one and hangs on 1, then bone 4 climbs two from 0-1-3
    // and hangs on 0.
    const u32 pops[5] = {0, 0, 0, 1, 2};
    std::vector<MwBoneTrack> out;
    for (u32 j = 0; j < 5; ++j) {
        MwBoneTrack t;
        t.values = {Bits(float(j)), Bits(0), Bits(-10.0f * j), pops[j]};
        t.positionTimes = {0, 100000};
        // Two keys of x, y, z. Bone 4 ends at (4, 2, -4) without twist and at (4, 14, -4) with it,
        // so a track taken from the wrong bone or the wrong file shows.
        t.positions = {0, 0, 0, float(j), 2.0f + 3.0f * float(twist * j), -float(j)};
        t.rotationTimes = {0, 100000};
        t.rotations = {{32767, 32767, 32767},
                       {u16(32767 + 3000 * j), u16(32767 + 2500 * twist * j), u16(32767 - 2000 * j)}};
        out.push_back(t);
    }
    return out;
}

// Holds no parts, so whatever an instance draws has to come from the combined files. Its one
// sequence has id 1 and spans both keys of the bone tracks.
MwModel Skeleton() {
    MwModel m;
    m.tracks = Bones();
    m.trackWord = 4;
    m.skeletonFlags = 0x01;  // allows combining
    m.sequences = {{1, 0, 100000, 0, 0, 0, 0}};
    m.bounds = Bytes(16, 0);
    return m;
}

// A skinned quad on one bone, drawn with a plain material on the texture.
MwPart Skinned(float x, u8 bone) {
    MwPart p = Quad(x);
    p.bones = {bone};
    return p;
}

// The model has no bone tracks: the bone numbers in its parts are those of the skeleton it is
// combined onto. Parts built here with the same texture file share a material, so their geosets
// can merge.
MwModel PartModel(std::vector<MwPart> parts, const std::u16string& texture = u"skin.dds") {
    MwModel m;
    m.parts = std::move(parts);
    m.materials = {Plain(0)};
    m.textures = {texture};
    m.geometryFlags = 0x01;  // vertices carry their bone word
    return m;
}

// Keeps every model handle a test opens until TearDown, so the instance and geometry pointers
// taken from them stay usable through the whole test, also after a second Combine.
class MdlCombineTest : public ModelFixture {
protected:
    void TearDown() override {
        for (HModel h : m_models) HandleClose(h);
        ModelFixture::TearDown();
    }
    // Makes a new composite on the base skeleton and combines the named files onto it. The call's
    // return value goes to m_result, which the next Combine overwrites; the instance is returned
    // even when files were left out.
    ModelInstance* Combine(const std::vector<std::u16string>& names, u32 flags = 0, const HGrTexture* textures = nullptr) {
        // A test that needs another skeleton must set m_base before its first Combine, otherwise
        // the default one is stored and used.
        if (m_base.empty()) m_base = Store(0xC00, Skeleton());
        HModel h = ModelCreateComposite(m_base.c_str(), nullptr, flags, textures);
        m_models.push_back(h);
        std::vector<const char16_t*> list;
        for (const std::u16string& n : names) list.push_back(n.c_str());
        m_result = ModelCombineFiles(h, u32(list.size()), list.data(), nullptr);
        return ModelFromHandle(h);
    }
    // The positions of a combined part's vertices.
    static std::vector<Vec3> Positions(const ModelPart& p) {
        // Each vertex starts with its position as three floats; the stride depends on the part's
        // format, so it is read from the part.
        std::vector<Vec3> out;
        for (u32 v = 0; v < p.vertexCount; ++v) {
            const u8* at = p.vertices + u64(v) * p.vertexSize;
            out.push_back({F32(at), F32(at + 4), F32(at + 8)});
        }
        return out;
    }
    // The bones (matrix indices) of the group a combined vertex names.
    static std::vector<u32> GroupBones(const ModelPart& p, u32 vertex) {
        // The word after the position is the vertex's group number. The runs hold only lengths, so
        // the earlier ones are added up to find where the group's bones begin: with runs 1 and 2,
        // group 1 starts at bone entry 1 and takes two entries.
        const u32 group = LeGet32(p.vertices + u64(vertex) * p.vertexSize + 12);
        u32 first = 0;
        for (u32 g = 0; g < group; ++g) first += LeGet32(p.runs + 4 * g);
        std::vector<u32> out;
        for (u32 b = 0; b < LeGet32(p.runs + 4 * group); ++b) out.push_back(LeGet32(p.bones + 4 * (first + b)));
        return out;
    }

    // The skeleton with the quads on bones 2 and 4 in one plain model.
    ModelInstance* PlainWithParts(u32 id, MwModel whole) {
        // The same two quads as the pose tests combine, at x 0 on bone 2 and x 3 on bone 4, but in
        // one file with the skeleton. Nothing is renumbered here, so a source bone number also
        // names its matrix slot.
        whole.parts = {Skinned(0, 2), Skinned(3, 4)};
        whole.materials = {Plain(0)};
        whole.textures = {u"skin.dds"};
        whole.geometryFlags = 0x01;
        HModel h = ModelCreateSimple(Store(id, whole).c_str(), nullptr);
        m_models.push_back(h);
        return ModelFromHandle(h);
    }
    // Poses both models at 0.6 s into their sequence of the id; the combined
    // model's matrix for each bone must move points as the plain one's bone does.
    static void ExpectThePlainPose(ModelInstance* combined, ModelInstance* plain, u32 sequence,
                                   const std::vector<std::pair<u32, u32>>& boneToMatrix) {
        // A failed ASSERT in here leaves only this helper, and the calling test runs on.
        for (ModelInstance* i : {combined, plain}) {
            const ModelSequence* seq = nullptr;
            // Each instance is searched for its own sequence, because the two skeletons hold
            // separate sequence lists.
            for (const ModelSequence& q : i->skeleton->sequences)
                if (q.id == sequence) seq = &q;
            ASSERT_NE(seq, nullptr) << sequence;
            // Time 60000 lies between the keys at 0 and 100000, so the pose has to be interpolated
            // and is not simply a stored key.
            i->primary = {0, 60000, seq};
            // Both poses start from an identity model transform, whatever was on the stack before;
            // the pop below restores it for the next model.
            GrTransPush(GR_TRANS_MODEL);
            GrTransIdentity(GR_TRANS_MODEL);
            ModelComputePose(i, 0);
            GrTransPop(GR_TRANS_MODEL, 1);
        }
        for (const auto& [bone, matrix] : boneToMatrix) {
            // The origin tests the translation alone, the other points the rotation as well.
            for (const Vec3 v : {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{3, 1, 0}}) {
                const Vec3 want = GrMatrixTransformPoint(Slot(plain, bone), v);
                const Vec3 got = GrMatrixTransformPoint(Slot(combined, matrix), v);
                EXPECT_NEAR(got.x, want.x, 1e-4) << bone;
                EXPECT_NEAR(got.y, want.y, 1e-4) << bone;
                EXPECT_NEAR(got.z, want.z, 1e-4) << bone;
            }
        }
    }

    std::u16string m_base;
    std::vector<HModel> m_models;
    u32 m_result = 0;
};

TEST_F(MdlCombineTest, EqualMaterialsMergeAcrossParts) {
    std::filesystem::create_directories(m_dir.Native("a"));
    std::filesystem::create_directories(m_dir.Native("b"));
    // Head and torso in one folder name the texture in other cases; the legs'
    // texture of the same name lies in another folder.
    const std::u16string head = Loose(m_dir.Path("a/head.mdl"), PartModel({Skinned(0, 2)}, u"Skin.dds"));
    const std::u16string torso = Loose(m_dir.Path("a/torso.mdl"), PartModel({Skinned(2, 4)}, u"skin.DDS"));
    const std::u16string legs = Loose(m_dir.Path("b/legs.mdl"), PartModel({Skinned(4, 4)}));
    ModelInstance* inst = Combine({head, torso, legs});
    EXPECT_EQ(m_result, 1u);
    EXPECT_TRUE(inst->flags & MDL_VALID);
    const ModelGeometry* g = inst->geometry;
    ASSERT_EQ(g->parts.size(), 2u);
    ASSERT_EQ(g->textures.size(), 2u);
    EXPECT_EQ(g->materials.size(), 2u);
    // Head and torso merge into one part of 4 + 4 vertices and 6 + 6 indices, while the legs' quad
    // remains a part of its own.
    EXPECT_EQ(g->parts[0].vertexCount, 8u);
    EXPECT_EQ(g->parts[0].indexCount, 12u);
    EXPECT_EQ(g->parts[1].vertexCount, 4u);
    EXPECT_EQ(g->valueA, inst->skeleton->signature);
    // Both names keep their folder, so the two textures stay apart.
    EXPECT_NE(g->textures[0].find(u"head.mdl"), 0u);
    EXPECT_NE(g->textures[0], g->textures[1]);
    // One geoset per material in the drawn model.
    EXPECT_EQ(GrModelFromHandle(inst->model)->parts.size(), 2u);
}

TEST_F(MdlCombineTest, SeamCopiesWeldUnlessTheirCoordinatesDiffer) {
    // Shift is added to the first texture coordinate of the torso's seam corner. Two quads have 8
    // vertices, and a weld takes one away. A difference of 0.001 still welds, one of 0.01 keeps
    // both copies.
    struct Case {
        float shift;
        u32 vertices;
    } cases[] = {{0, 7}, {0.001f, 7}, {0.01f, 8}};
    u32 id = 0xC10;
    for (const Case& c : cases) {
        MwPart neck = Skinned(0, 2);
        // A seam entry is three numbers, the vertex first. Neck and torso carry the same other
        // two, 7 and 8, and their corners meet although they lie 0.1 apart.
        neck.locked = {0, 7, 8};
        MwPart torso = Skinned(0.1f, 4);  // its first corner lies near the neck's
        // Turns the torso's corner normal away from the neck's, so the check on the merged normal
        // can tell which part it came from.
        torso.normals[0] = 1, torso.normals[2] = 0;
        torso.coords[0] += c.shift;
        torso.locked = {0, 7, 8};
        const std::u16string a = Store(id++, PartModel({neck})), b = Store(id++, PartModel({torso}));
        ModelInstance* inst = Combine({a, b});
        const ModelGeometry* g = inst->geometry;
        ASSERT_EQ(g->parts.size(), 1u) << c.shift;
        const ModelPart& p = g->parts[0];
        EXPECT_EQ(p.vertexCount, c.vertices) << c.shift;
        // Every copy of the seam sits at the neck's corner with its normal.
        u32 atSeam = 0;
        for (u32 v = 0; v < p.vertexCount; ++v) {
            const u8* at = p.vertices + u64(v) * p.vertexSize;
            if (F32(at) == 0 && F32(at + 4) == 0) {
                ++atSeam;
                // Offset 24 is the z of the normal, after 12 bytes of position, 4 of group and 8
                // of normal x and y. The neck has -1 there, the torso 0.
                EXPECT_NEAR(F32(at + 24), -1.0f, 1e-3);
            }
            EXPECT_FALSE(F32(at) == 0.1f && F32(at + 4) == 0) << "the torso's seam corner kept its own position";
        }
        // Six corners lie off the seam: 7 vertices leave one at the seam, 8 leave two.
        EXPECT_EQ(atSeam, c.vertices - 6) << c.shift;
        // The seam vertex's group holds the bones of both parts.
        for (u32 v = 0; v < p.vertexCount; ++v) {
            const u8* at = p.vertices + u64(v) * p.vertexSize;
            if (F32(at) == 0 && F32(at + 4) == 0) {
                EXPECT_EQ(GroupBones(p, v).size(), 2u);
            }
        }
        // The torso's triangles reach the welded vertex.
        std::vector<u32> uses(p.vertexCount, 0);
        // Counts how often the indices name each vertex; a zero would mean a vertex left behind
        // that no triangle draws.
        for (u32 x = 0; x < p.indexCount; ++x) ++uses[LeGet16(p.indices + 2 * x)];
        for (u32 v = 0; v < p.vertexCount; ++v) EXPECT_GT(uses[v], 0u) << v;
    }
}

TEST_F(MdlCombineTest, FiveSeamBonesLogOnceAndUseTheFirstFour) {
    MwPart a = Skinned(0, 0), b = Skinned(0, 0);
    // Together the two groups name bones 0 to 4, with 2 in both, which is one more than the four a
    // group may hold.
    a.runValues = {3}, a.bones = {0, 1, 2};
    b.runValues = {3}, b.bones = {2, 3, 4};
    a.locked = {1, 5, 5};
    b.locked = {1, 5, 5};
    const std::u16string na = Store(0xC20, PartModel({a})), nb = Store(0xC21, PartModel({b}));
    kvtest::LogCapture log;
    ModelInstance* inst = Combine({na, nb});
    EXPECT_EQ(log.Count("too many seam groups for combine"), 1u);
    ASSERT_EQ(inst->geometry->parts.size(), 1u);
    const ModelPart& p = inst->geometry->parts[0];
    EXPECT_EQ(p.vertexCount, 7u);
    bool seen = false;
    for (u32 v = 0; v < p.vertexCount; ++v) {
        // The unwelded corners keep groups of three bones, so a size of four singles out the
        // welded vertex.
        if (GroupBones(p, v).size() != 4) continue;
        seen = true;
        // All five bones are in use, so matrix numbers equal bone numbers here. The neighbour's
        // bones follow the first part's own, and bone 4 is the one dropped.
        EXPECT_EQ(GroupBones(p, v), (std::vector<u32>{0, 1, 2, 3}));
    }
    EXPECT_TRUE(seen);
}

TEST_F(MdlCombineTest, PartsOfOtherSkeletonsAndOnEmptySlotsAddNothing) {
    MwModel other = PartModel({Skinned(5, 2)});
    // A part has to carry the skeleton's signature, and 77 differs from it.
    other.valueA = 77;
    MwModel slotted = PartModel({Skinned(9, 2)});
    slotted.stageFormat = 1;
    slotted.materials[0].stages[0].slot = 1;  // instance slot 0
    const std::u16string good = Store(0xC30, PartModel({Skinned(0, 2)}));
    const std::u16string foreign = Store(0xC31, other), onSlot = Store(0xC32, slotted);
    kvtest::LogCapture log;
    ModelInstance* inst = Combine({good, foreign, onSlot}, 0x01);
    EXPECT_EQ(log.Count("left out"), 0u);
    ASSERT_EQ(inst->geometry->parts.size(), 1u);
    // The quads start at x 0, 5 and 9, so a first x of 0 shows that the good part is the one that
    // stayed.
    EXPECT_EQ(Positions(inst->geometry->parts[0])[0].x, 0.0f);
    // With the slot filled the part comes in.
    const u8 rgba[4] = {1, 2, 3, 255};
    HGrTexture textures[6] = {GrTextureCreateColor(rgba)};
    ModelInstance* filled = Combine({good, foreign, onSlot}, 0x01, textures);
    // The part on the slot now adds a second material and so a second part; the foreign one stays
    // out.
    EXPECT_EQ(filled->geometry->parts.size(), 2u);
    HandleClose(textures[0]);
}

TEST_F(MdlCombineTest, EachFileGivesItsModelFlagsAsItsClassFlagsAndALeftOutOneZero) {
    MwModel worn = PartModel({Skinned(0, 2)});
    worn.modelFlags = 0x120;
    MwModel foreign = PartModel({Skinned(5, 2)});
    foreign.valueA = 77;
    foreign.modelFlags = 0x40;
    MwModel lit = PartModel({Skinned(9, 2)});
    // Lights are a reason to leave a file out, even when its skeleton matches.
    lit.lights = Light(0, 2, 8);
    lit.modelFlags = 0x8;
    Store(0xC90, worn);
    Store(0xC91, foreign);
    Store(0xC92, lit);
    // This test calls ModelSetGeometry itself instead of going through Combine, so it has to store
    // the base skeleton on its own.
    m_base = Store(0xC00, Skeleton());
    HModel h = ModelCreateComposite(m_base.c_str(), nullptr, 0, nullptr);
    m_models.push_back(h);
    const u32 ids[3] = {0xC90, 0xC91, 0xC92};
    // Starts at 7, so that a 0 afterwards proves the entry was written and not just skipped.
    u32 flags[3] = {7, 7, 7};
    EXPECT_EQ(ModelSetGeometry(h, 3, ids, flags), 1u);
    EXPECT_EQ(std::vector<u32>(flags, flags + 3), (std::vector<u32>{0x120, 0, 0}));
    // The flags 0x40 and 0x8 of the two files left out do not reach the combined model.
    EXPECT_EQ(ModelFromHandle(h)->geometry->modelFlags, 0x120u);
}

TEST_F(MdlCombineTest, UnusedBonesGoAndThePoseMatchesTheParts) {
    // Parts on bones 2 and 4: 0 and 1 stay as ancestors, 3 goes.
    const std::u16string head = Store(0xC40, PartModel({Skinned(0, 2)}));
    const std::u16string feet = Store(0xC41, PartModel({Skinned(3, 4)}));
    ModelInstance* inst = Combine({head, feet});
    const ModelSkeleton* s = inst->skeleton;
    ASSERT_EQ(s->boneTracks.size(), 4u);
    // The high bit marks a bone kept only as an ancestor, which gets no matrix. The low part is
    // the number of levels to climb: bone 4 now follows bone 2 directly and still climbs two to
    // reach bone 0.
    const u32 flags[4] = {0x10000000, 0x10000000, 0, 2};
    for (u32 j = 0; j < 4; ++j) EXPECT_EQ(s->boneTracks[j].flags, flags[j]) << j;
    EXPECT_EQ(s->boneMap, (std::vector<u32>{0, 1, 2, 4}));
    // The source skeleton keeps its five bones.
    EXPECT_EQ(s->source->boneTracks.size(), 5u);

    // Pairs of source bone and matrix: only bones 2 and 4 carry vertices, so they get matrices 0
    // and 1.
    ExpectThePlainPose(inst, PlainWithParts(0xC42, Skeleton()), 1, {{2, 0}, {4, 1}});
    // The combined geosets name the new matrices.
    ASSERT_EQ(inst->geometry->parts.size(), 1u);
    const ModelPart& p = inst->geometry->parts[0];
    EXPECT_EQ(GroupBones(p, 0), (std::vector<u32>{0}));
    // Vertex 4 is the first corner of the second quad, since each quad adds four vertices.
    EXPECT_EQ(GroupBones(p, 4), (std::vector<u32>{1}));
}

TEST_F(MdlCombineTest, ASequenceOfAnAnimationFileMovesTheKeptBonesByTheirSourceBones) {
    // The animation file's sequence 2 moves the same five bones its own way.
    MwModel anim = Skeleton();
    anim.tracks = Bones(1);
    anim.sequences = {{2, 0, 100000, 0, 0, 0, 0}};
    const Bytes stored = MwWriteModel(anim);
    Put(0xC60, 0, stored);
    ASSERT_EQ(MdlBloat(0xC60, u32(stored.size()), stored.data(), nullptr), 1u);
    MwModel skeleton = Skeleton();
    skeleton.animFiles = {Name(0xC60)};
    m_base = Store(0xC61, skeleton);
    // Parts on bones 2 and 4 keep bones 0, 1, 2 and 4: kept bone 3 is source bone 4.
    ModelInstance* inst = Combine({Store(0xC62, PartModel({Skinned(0, 2)})), Store(0xC63, PartModel({Skinned(3, 4)}))});
    // Kept numbers and source numbers part ways at the last entry, which is what makes the pose
    // check below telling.
    ASSERT_EQ(inst->skeleton->boneMap, (std::vector<u32>{0, 1, 2, 4}));
    ASSERT_EQ(inst->skeleton->anims.size(), 1u);

    // If kept bone 3 were animated by track 3 of the file, its last key would have y 11 instead of
    // the 14 of track 4, and the poses would differ.
    ExpectThePlainPose(inst, PlainWithParts(0xC64, skeleton), 2, {{2, 0}, {4, 1}});
}

TEST_F(MdlCombineTest, ACloudComesAlongOnItsBoneAndItsAttachPoint) {
    // Attach points 100 on bone 3 and 101 on bone 1: merged by bone, 100 is second.
    MwModel skeleton = Skeleton();
    skeleton.attachPoints = AttachPoints(2);
    // An attach record is 24 bytes with its bone at offset 16. The stored order is 100, 101, but
    // by bone 101 comes first, so the cloud's points must change from record 0 to record 1.
    LePut32(&skeleton.attachPoints[16], 3);
    LePut32(&skeleton.attachPoints[24 + 16], 1);
    m_base = Store(0xC70, skeleton);
    // A quad on bone 2, and a cloud on bone 4 with a material of its own whose
    // two points (keys 5 and 3) hang on attach point 100; the cloud alone is in
    // visibility group 1.
    MwModel part = PartModel({Skinned(0, 2)});
    // Another stage op keeps this material from merging with the quad's.
    part.materials.push_back(Plain(0, 2));
    MwEmitter e = Emitter(1);
    e.bone = 4;
    e.pointKeys = {5, 3};
    e.pointFields = {e.pointFields[0], e.pointFields[0]};
    part.emitters = {e};
    // Three little-endian words: visibility group 1, member kind 2 for a cloud, and member number
    // 0.
    part.geometryRaw[0x100] = {1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
    part.geometryRawCount = 1;
    ModelInstance* inst = Combine({Store(0xC71, part)});
    EXPECT_EQ(m_result, 1u);
    const ModelGeometry* g = inst->geometry;
    ASSERT_EQ(g->parts.size(), 1u);
    EXPECT_EQ(g->materials.size(), 2u) << "the cloud's material, without a geoset";
    ASSERT_EQ(g->emitters, 1u);
    EXPECT_EQ(LeGet32(g->emitterRecords + MdlFx::kEmitterMaterial), 1u);
    // Bones 2 (the quad) and 4 (the cloud) are in use: matrices 0 and 1.
    EXPECT_EQ(LeGet32(g->emitterRecords + MdlFx::kEmitterBone), 1u);
    ASSERT_EQ(g->points.size(), 2u);
    for (u32 k = 0; k < 2; ++k) {
        // The points were stored with keys 5 and 3 and come out as 3 and 5, with ranks that follow
        // the new order.
        EXPECT_EQ(g->points[k].record[16], k ? 5 : 3) << "in key order";
        EXPECT_EQ(g->points[k].emitter, 0u);
        EXPECT_EQ(g->points[k].rank, k);
        EXPECT_EQ(LeGet32(g->points[k].record + MdlFx::kPointAttach), 1u);
    }
    ASSERT_EQ(g->groups.size(), 1u);
    EXPECT_EQ(std::vector<u32>({LeGet32(g->groups[0]), LeGet32(g->groups[0] + 4), LeGet32(g->groups[0] + 8)}),
              (std::vector<u32>{1, 2, 0}))
        << "one member: cloud 0";
    ASSERT_EQ(inst->skeleton->layout.count[kSkAttach], 2u);
    // The second record is attach point 100, the one the cloud's points now name as number 1.
    EXPECT_EQ(LeGet32(inst->skeleton->attachPoints + 24), 100u);
    EXPECT_EQ(inst->emitters.size(), 1u) << "the instance makes the cloud";
}

TEST_F(MdlCombineTest, ClothPiecesComeAlongUnderTheirCombinedMaterialsOnTheNewMatrices) {
    // The first part's piece hangs on bones 4 and 3 with a material of its
    // own, alone in visibility group 1; the second part's piece hangs on bone
    // 2 and shares the quads' material.
    MwModel first = PartModel({Skinned(0, 2)});
    first.materials.push_back(Plain(0, 2));
    MwClothPiece own = Cloth();
    // Picks the piece's material, here the one just added.
    own.value8 = 1;
    own.tableA = {1, 1};
    own.tableB = {4, 3};
    own.table3 = {0, 1};
    first.cloth = {own};
    // Member kind 4 is a cloth piece; the number 0 is the piece's place in this file and has to be
    // rewritten for the output.
    first.geometryRaw[0x100] = {1, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
    first.geometryRawCount = 1;
    MwModel second = PartModel({Skinned(3, 4)});
    MwClothPiece shared = Cloth();
    shared.tableA = {1};
    shared.tableB = {2};
    second.cloth = {shared};
    ModelInstance* inst = Combine({Store(0xC80, first), Store(0xC81, second)});
    EXPECT_EQ(m_result, 1u);
    EXPECT_TRUE(inst->flags & MDL_VALID);
    const ModelGeometry* g = inst->geometry;
    ASSERT_EQ(g->parts.size(), 1u);
    EXPECT_EQ(g->materials.size(), 2u) << "the first piece's material, without a geoset";
    // Bone 3 carries only cloth and still gets a matrix: 2, 3, 4 are 0, 1, 2.
    EXPECT_EQ(inst->skeleton->boneTracks.size(), 5u);
    ASSERT_EQ(g->clothPieces, 2u);
    ASSERT_EQ(g->cloth.size(), 2u);
    // Pieces are ordered by output material, so the second file's piece on material 0 comes ahead
    // of the first file's. Bones 2, 3 and 4 have matrices 0, 1 and 2, which turns the bones 4 and
    // 3 of the first file into 2 and 1.
    struct Want {
        u32 material;
        std::vector<u32> slots;
    } want[] = {{0, {0}}, {1, {2, 1}}};  // in output material order
    for (u32 k = 0; k < 2; ++k) {
        const u8* piece = g->cloth[k];
        EXPECT_EQ(LeGet32(piece + 8), want[k].material) << k;
        std::vector<u32> slots;
        // Table B follows table A behind a 46-byte header. The word at 0 is the length of A, which
        // has to be skipped, and the word at 4 is that of B.
        for (u32 s = 0; s < LeGet32(piece + 4); ++s) slots.push_back(LeGet32(piece + 46 + 4 * (LeGet32(piece) + s)));
        EXPECT_EQ(slots, want[k].slots) << k;
    }
    // The group lists the piece by its output number.
    ASSERT_EQ(g->groups.size(), 1u);
    // Piece 0 of the first file is now output piece 1, and the group's member number changes with
    // it.
    EXPECT_EQ(std::vector<u32>({LeGet32(g->groups[0]), LeGet32(g->groups[0] + 4), LeGet32(g->groups[0] + 8)}),
              (std::vector<u32>{1, 4, 1}));
    EXPECT_EQ(inst->cloth.size(), 2u) << "the instance makes both pieces";
}

TEST_F(MdlCombineTest, TwoCombinesGiveTheSameGeometry) {
    MwPart a = Skinned(0, 2), b = Skinned(1, 4), c = Skinned(2, 1);
    // Vertex 1 of the first quad and vertex 0 of the second share the seam values 3 and 4, so the
    // repeat covers welding as well as merging and a second material.
    a.locked = {1, 3, 4};
    b.locked = {0, 3, 4};
    MwModel three = PartModel({c});
    three.materials.push_back(Plain(0, 2));
    three.parts.push_back(Skinned(6, 3));
    three.parts[1].material = 1;
    const std::vector<std::u16string> names = {Store(0xC50, PartModel({a})), Store(0xC51, PartModel({b})),
                                               Store(0xC52, three)};
    const ModelGeometry* g1 = Combine(names)->geometry;
    const ModelGeometry* g2 = Combine(names)->geometry;
    ASSERT_EQ(g1->parts.size(), 2u);
    ASSERT_EQ(g1->parts.size(), g2->parts.size());
    // Compares the whole block byte by byte, so the order of the output and any bytes between
    // fields must not vary from one run to the next.
    EXPECT_EQ(g1->block, g2->block);
}

TEST_F(MdlCombineTest, PartsBreakingALimitAreLeftOutWithALine) {
    // Each case spoils one property of an otherwise good part and names the reason expected in the
    // log line.
    struct Case {
        const char* what;
        std::function<void(MwModel&)> spoil;
    } cases[] = {
        {"it has lights", [](MwModel& m) { m.lights = Light(0, 2, 8); }},
        {"a vertex format without position, bone or normal", [](MwModel& m) { m.geometryFlags = 0; }},
        {"more than 4 bones in a group",
         [](MwModel& m) { m.parts[0].runValues = {5}, m.parts[0].bones = {0, 1, 2, 3, 4}; }},
        {"a bone past the skeleton's bones", [](MwModel& m) { m.parts[0].bones = {9}; }},
        {"a seam entry out of vertex order", [](MwModel& m) { m.parts[0].locked = {2, 1, 1, 1, 2, 2}; }},
        {"a seam entry out of vertex order", [](MwModel& m) { m.parts[0].locked = {4, 1, 1}; }},
        {"a visibility member of kind 1",
         [](MwModel& m) {
             // The second word is the member kind. Kinds 0, 2 and 4 can be carried over, kind 1
             // cannot.
             m.geometryRaw[0x100] = {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
             m.geometryRawCount = 1;
         }},
        {"a visibility member names a geoset past the count",
         [](MwModel& m) {
             // Kind 0 names a geoset by number, and the part has only geoset 0.
             m.geometryRaw[0x100] = {1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0};
             m.geometryRawCount = 1;
         }},
        // The skeleton has no attach points for the cloud's point to hang on.
        {"an emission point hangs on an attach point the combination leaves out",
         [](MwModel& m) { m.emitters = {Emitter(0)}; }},
        {"a cloth piece names no material",
         [](MwModel& m) {
             m.cloth = {Cloth()};
             // The model has a single material, so 5 is past the end.
             m.cloth[0].value8 = 5;
         }},
        {"a cloth piece on a bone past the skeleton's bones",
         [](MwModel& m) {
             m.cloth = {Cloth()};
             m.cloth[0].tableA = {1};
             m.cloth[0].tableB = {9};
         }},
        {"a visibility member names a cloth piece past the count",
         [](MwModel& m) {
             m.cloth = {Cloth()};
             // With one cloth piece only number 0 exists, and the member names 1.
             m.geometryRaw[0x100] = {1, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0};
             m.geometryRawCount = 1;
         }},
        {"a cloud on a bone past the skeleton's bones",
         [](MwModel& m) {
             m.emitters = {Emitter(0)};
             m.emitters[0].bone = 9;
         }},
    };
    // The good quad sits at x 0 and the spoiled one at x 5, so the first position tells which of
    // them was kept.
    const std::u16string good = Store(0xC60, PartModel({Skinned(0, 2)}));
    u32 id = 0xC61;
    for (const Case& c : cases) {
        MwModel bad = PartModel({Skinned(5, 2)});
        c.spoil(bad);
        const std::u16string name = Store(id++, bad);
        // A new capture for each case keeps the lines of earlier cases out of the count.
        kvtest::LogCapture log;
        // The spoiled file comes first, to show that leaving it out does not stop the files after
        // it.
        ModelInstance* inst = Combine({name, good});
        EXPECT_EQ(log.Count(std::string("left out of the combination: ") + c.what), 1u) << c.what;
        ASSERT_EQ(inst->geometry->parts.size(), 1u) << c.what;
        EXPECT_EQ(Positions(inst->geometry->parts[0])[0].x, 0.0f) << c.what;
    }
}

}  // namespace
