/*
 * Builds model instances from small generated files and checks what the build leaves behind:
 * graphics parts and materials, effects, resolved tracks, spawned children, sounds, shared records
 * and the collision stream. A test varies InstModel, Store files it under an id and returns its
 * name, and a create call turns that name into a handle whose instance and graphics model are
 * inspected. A file that can't be used still gives a handle, but with MDL_VALID clear and a
 * one-part placeholder as its graphics model. Instances of one file share its geometry and
 * skeleton records, which are parked on the last release, so the order of closes, clock steps and
 * sweeps matters.
 */
#include "models/MdlBuild.h"

#include "graphics/material/GrLight.h"
#include "models/MdlSeq.h"
#include "models/MdlTex.h"

#include "MdlInstKit.h"
#include "net/LogCapture.h"

using namespace mdltest;

namespace {

using MdlBuildTest = ModelFixture;

TEST_F(MdlBuildTest, TwoPartModelBuildsOneGraphicsModel) {
    const std::u16string name = Store(0x700, InstModel());
    HModel h = ModelCreateSimple(name.c_str(), nullptr);
    ModelInstance* inst = ModelFromHandle(h);
    ASSERT_TRUE(inst->flags & MDL_VALID);
    GrModel* model = Graphics(h);
    ASSERT_EQ(model->parts.size(), 2u);
    // Each part in file order with the opaque set's material its record names.
    for (u32 k = 0; k < 2; ++k) {
        EXPECT_EQ(model->parts[k].materialObject, GrMaterialFromHandle(inst->opaqueSet->materials[k])) << k;
        EXPECT_EQ(model->parts[k].color, 0xFF66667Fu) << k;
    }
    // Without this the loop above would also pass if both parts had been given the same material.
    EXPECT_NE(model->parts[0].materialObject, model->parts[1].materialObject);
    // The file id 0x700 shows in the low bits, under a top nibble of 0xF.
    EXPECT_EQ(GrModelGetUserValue(model), 0xF0000700u);
    ASSERT_EQ(inst->lights.size(), 1u);
    EXPECT_TRUE(inst->flags & MDL_ANIMATED);  // lights need the update
    HandleClose(h);
}

TEST_F(MdlBuildTest, EveryPartKindTakesItsPlaceInOneGraphicsModel) {
    // Geosets, emitters, cloth, lightning, streaks, each with the material its
    // record names.
    MwModel m = InstModel();
    // The effects hang on attach points by index, so the two points have to be there for the bolt
    // and the streak.
    m.attachPoints = AttachPoints(2);
    m.emitters = {Emitter(1)};
    m.cloth = {Cloth()};
    m.lightning = {Bolt(1)};
    m.streaks = Streak(0);
    // The name Store returns is a temporary. It lives until the end of this statement, so c_str is
    // good for the whole create call.
    HModel h = ModelCreateSimple(Store(0x701, m).c_str(), nullptr);
    ModelInstance* inst = ModelFromHandle(h);
    ASSERT_TRUE(inst->flags & MDL_VALID);
    ASSERT_EQ(inst->emitters.size(), 1u);
    ASSERT_EQ(inst->cloth.size(), 1u);
    ASSERT_EQ(inst->lightning.size(), 1u);
    ASSERT_EQ(inst->streaks.size(), 1u);
    GrModel* model = Graphics(h);
    ASSERT_EQ(model->parts.size(), 6u);
    // Listed in the expected part order: both geosets, then emitter, cloth, lightning and streak.
    // A null effect marks a geoset, which has no dynamic object to compare.
    const struct {
        HHandle effect;
        u32 material;
    } want[] = {{nullptr, 0}, {nullptr, 1}, {inst->emitters[0], 1}, {inst->cloth[0], 0},
                {inst->lightning[0], 1}, {inst->streaks[0], 0}};
    for (u32 k = 0; k < 6; ++k) {
        const GrModelPart& p = model->parts[k];
        if (want[k].effect) {
            // The part holds the effect object itself and the instance only a handle, so the
            // handle is resolved with its own access key before comparing.
            EXPECT_EQ(p.dynamic, HandleGetObject(want[k].effect, want[k].effect->accessKey)) << k;
        }
        EXPECT_EQ(p.materialObject, GrMaterialFromHandle(inst->opaqueSet->materials[want[k].material])) << k;
        EXPECT_EQ(p.color, 0xFF66667Fu) << k;
    }
    ASSERT_EQ(inst->lights.size(), 1u);
    // The source keeps its two points for the pose.
    ASSERT_EQ(inst->streakSources.size(), 1u);
    // The points are stored as coordinates in a row, so index 5 is the last coordinate of the
    // second point.
    EXPECT_EQ(inst->streakSources[0].points[5], 6.0f);
    HandleClose(h);
}

TEST_F(MdlBuildTest, EffectsAloneAreDrawable) {
    MwModel m = InstModel();
    m.parts.clear();
    m.attachPoints = AttachPoints(1);
    m.emitters = {Emitter(0)};
    // A scale track that the skeleton lacks is logged and left out.
    m.emitters[0].fields.push_back(77);
    LogOnAClockOfItsOwn();
    kvtest::LogCapture log;
    HModel h = ModelCreateSimple(Store(0x702, m).c_str(), nullptr);
    EXPECT_TRUE(ModelFromHandle(h)->flags & MDL_VALID);
    EXPECT_EQ(Graphics(h)->parts.size(), 1u);
    EXPECT_EQ(log.Count("missing cloud scale anim"), 1u);
    HandleClose(h);
}

// A one-key track record {id, 1, time 0, value}.
Bytes Track(u32 id, Bytes value) {
    // Only the lowest byte of id and count is set, so id must be below 256. Bytes 8 to 11 stay
    // zero as the key's time.
    Bytes b(12, 0);
    b[0] = u8(id), b[4] = 1;
    b.insert(b.end(), value.begin(), value.end());
    return b;
}

// Resolved tracks are positions counted from 1, with 0 for an id that isn't in the table. So id 5,
// second in the table {4, 5}, becomes 2.
TEST_F(MdlBuildTest, TrackIdsBecomePositionsInTheirTables) {
    MwModel m = InstModel();
    // This table gets two records back to back, which makes a position of 2 possible and tells
    // positions apart from plain found marks.
    m.skeletonRaw[0x40] = {2, [] {
                               Bytes b = Track(4, Bytes(4, 1));
                               Bytes c = Track(5, Bytes(4, 2));
                               b.insert(b.end(), c.begin(), c.end());
                               return b;
                           }()};
    m.skeletonRaw[0x800] = {1, Track(6, Bytes(4, 0))};
    m.skeletonRaw[0x2000] = {1, Track(7, Bytes(1, 9))};
    m.skeletonRaw[0x1000] = {1, Track(8, Bytes(16, 0))};
    m.materials[1].track = 5;
    m.shaders = {u"s.fx"};
    MwShaderMaterial sm;
    sm.refs = {MwStage{}};
    // Flags 0x02 and 0x04 pick the table; an id in another table is not found.
    sm.args = {{0x06, 7, "a"}, {0x02, 6, "b"}, {0x04, 5, "c"}, {0x00, 8, "d"}, {0x02, 7, "e"}};
    m.shaderMaterials = {sm};
    HModel h = ModelCreateSimple(Store(0x709, m).c_str(), nullptr);
    ModelInstance* inst = ModelFromHandle(h);
    ASSERT_TRUE(inst->flags & MDL_VALID);
    EXPECT_EQ(inst->flags & 0xC0040000, 0xC0040000u);
    const ModelGeometry* g = inst->geometry;
    EXPECT_EQ(g->materials[1].resolvedTrack, 2u);
    std::vector<u32> resolved;
    for (const ModelShaderArg& a : g->args) resolved.push_back(a.resolvedTrack);
    // In order: 0x06 finds id 7 in table 0x2000, 0x02 finds 6 in 0x800, 0x04 finds 5 second in
    // 0x40, and no flag finds 8 in 0x1000. The last one looks for 7 in 0x800, which holds only 6,
    // and gets 0.
    EXPECT_EQ(resolved, (std::vector<u32>{1, 1, 2, 1, 0}));
    HandleClose(h);
}

TEST_F(MdlBuildTest, MeshEmittersRiseFromTheParentsGeosets) {
    MwModel m = InstModel();
    m.attachPoints = AttachPoints(1);
    // Kind 2 is the mesh emitter; the one of kind 0 must leave the parent's model alone.
    m.emitters = {Emitter(0, 2), Emitter(0, 0)};
    HModel parent = ModelCreateSimple(Store(0x703, InstModel()).c_str(), nullptr);
    HModel child = ModelCreateSimple(Store(0x704, m).c_str(), nullptr);
    GrModel* model = Graphics(parent);
    // The count is read before attaching and compared relative to that, since the parent holds
    // references of its own. model is a plain pointer, so the parent must stay open until the last
    // check.
    const u32 before = model->RefCount();
    // Only the mesh emitter holds the parent's model; detaching lets it go.
    ModelAttachMeshEmitters(ModelFromHandle(child), ModelFromHandle(parent));
    EXPECT_EQ(model->RefCount(), before + 1);
    ModelAttachMeshEmitters(ModelFromHandle(child), nullptr);
    EXPECT_EQ(model->RefCount(), before);
    HandleClose(child);
    HandleClose(parent);
}

// Keeps the child's name and not its handle, because a child that nobody links ends soon after the
// callback.
struct SpawnLink {
    ModelInstance* parent;
    std::u16string child;
    u32 key;
};
// Global because the callback is a lambda without captures and has no other way to reach the test.
// Clear it before each build that is to be counted.
std::vector<SpawnLink> g_links;

TEST_F(MdlBuildTest, APermanentSpawnEventLinksItsChildAtBuild) {
    MwModel child = InstModel();
    child.linkKey = 0x51;
    Store(0x706, child);
    MwModel m = InstModel();
    m.spawnModels = {Name(0x706)};
    // Only the event at 0x7FFFFFFF fires during the build; the one at 500 must not add a second
    // link.
    m.spawns = {{500, 0, 0}, {0x7FFFFFFF, 0, 0}};
    const std::u16string name = Store(0x705, m);
    MdlBuildSetSpawnLink([](ModelInstance* parent, HModel h, u32 key) {
        g_links.push_back({parent, ModelFromHandle(h)->geometry->name, key});
    });
    g_links.clear();
    HModel h = ModelCreateSimple(name.c_str(), nullptr);
    ASSERT_EQ(g_links.size(), 1u);
    EXPECT_EQ(g_links[0].parent, ModelFromHandle(h));
    EXPECT_EQ(g_links[0].child, Name(0x706));
    // The key passed to the callback is the linkKey of the child's own file.
    EXPECT_EQ(g_links[0].key, 0x51u);
    // Nothing linked it here, so closing its handle ended it.
    EXPECT_EQ(ModelGetInstanceCount(), 1u);
    // An event that is not at the end of time waits for the animation.
    m.spawns = {{500, 0, 0}};
    g_links.clear();
    HModel later = ModelCreateSimple(Store(0x707, m).c_str(), nullptr);
    EXPECT_TRUE(g_links.empty());
    HandleClose(later);
    // A model that spawns itself stops after a few generations.
    m.spawnModels = {Name(0x708)};
    m.spawns = {{0x7FFFFFFF, 0, 0}};
    // The copy already lists 0x708 as its spawn model, so storing it under that id makes the file
    // spawn itself.
    child = m;
    child.linkKey = 0x52;
    Store(0x708, child);
    g_links.clear();
    kvtest::LogCapture log;
    HModel self = ModelCreateSimple(Name(0x708).c_str(), nullptr);
    // Each generation reports one link, so this stands for eight nested children. The log line
    // comes once, where the nesting stops.
    EXPECT_EQ(g_links.size(), 8u);
    EXPECT_EQ(log.Count("spawn events nest too deep"), 1u);
    HandleClose(self);
    // Takes the callback out again, or builds in later tests would go on filling g_links.
    MdlBuildSetSpawnLink(nullptr);
    HandleClose(h);
}

TEST_F(MdlBuildTest, UnusableFilesGiveThePlaceholder) {
    struct Case {
        // Each change spoils one thing in a model that otherwise builds. Counts in the expected
        // lines come from the model: two materials, two attach points, one track. A highest bone
        // index of 5 needs 6 bones, hence "6 bones for 1 tracks".
        const char* what;
        std::function<void(MwModel&)> change;
        const char* log;  // expected line part, or null
    };
    const Case cases[] = {
        {"no sequences", [](MwModel& m) { m.sequences.clear(); }, nullptr},
        {"no parts", [](MwModel& m) { m.parts.clear(); }, nullptr},
        {"material index past the set", [](MwModel& m) { m.parts[1].material = 5; }, "part 1 names material 5 of 2"},
        {"unknown light kind", [](MwModel& m) { m.lights = Light(7, 0, 0); }, "light 0 of kind 7"},
        {"negative emission value",
         [](MwModel& m) {
             m.emitters = {Emitter(0)};
             // The build itself catches the negative value, before the effects see the emitter.
             m.emitters[0].fields[1] = Word(-1);
         },
         "emitter 0 has a negative emission value"},
        {"unknown emitter kind", [](MwModel& m) { m.emitters = {Emitter(0, 9)}; }, "emitter 0 of kind 9"},
        {"emission point on a missing attach point",
         [](MwModel& m) {
             m.emitters = {Emitter(0)};
             // The model has attach points 0 and 1, so 4 is past the end.
             m.emitters[0].pointFields[0][13] = 4;
         },
         "emission point 0 hangs on attach point 4 of 2"},
        {"cloud the effects refuse (no life)",
         [](MwModel& m) {
             m.emitters = {Emitter(0)};
             m.emitters[0].fields[10] = 0;
         },
         "emitter 0 refused"},
        {"emission point the cloud refuses (no interval)",
         [](MwModel& m) {
             m.emitters = {Emitter(0)};
             // Zero passes the check for negative values and gets as far as the cloud, so the
             // expected line is the general refusal.
             m.emitters[0].fields[1] = 0;
         },
         "emitter 0 refused"},
        {"lightning of an unknown material", [](MwModel& m) { m.lightning = {Bolt(7)}; },
         "lightning 0 names material 7 of 2"},
        {"bolt end of an unknown kind",
         [](MwModel& m) {
             m.lightning = {Bolt(0)};
             m.lightning[0].ends[0][1] = 3;
         },
         "bolt end 0: attach point 0 of 2, kind 3"},
        {"lightning the effects refuse (life min above max)",
         [](MwModel& m) {
             m.lightning = {Bolt(0)};
             m.lightning[0].words[2] = Word(5);
         },
         "lightning 0 refused"},
        {"streak source of no streak",
         [](MwModel& m) {
             m.streaks = Streak(0);
             // The only streak has index 0. The attach points 0 and 1 in the expected line are
             // valid, so the streak index alone is at fault.
             m.streaks.sources[0][0] = 1;
         },
         "streak source 0: streak 1, attach points 0 and 1"},
        {"streak the effects refuse (no length)",
         [](MwModel& m) {
             m.streaks = Streak(0);
             m.streaks.sources[0][2] = 0;
         },
         "streak source 0 refused"},
        {"more bones than tracks", [](MwModel& m) { m.parts[0].bones = {5}; }, "6 bones for 1 tracks"},
        {"cloth of an unknown material",
         [](MwModel& m) {
             m.cloth = {Cloth()};
             m.cloth[0].value8 = 9;
         },
         "cloth piece 0 names material 9 of 2"},
        {"cloth the cloth layer refuses", [](MwModel& m) { m.cloth = {Cloth(5)}; }, "cloth piece 0 refused"},
    };
    u32 id = 0x710;
    for (const Case& c : cases) {
        MwModel m = InstModel();
        // Set before the change runs, so that cases with effects fail for their own reason and not
        // for want of an attach point.
        m.attachPoints = AttachPoints(2);
        c.change(m);
        // A new id for each case, starting at 0x711, keeps a cached record of an earlier case from
        // standing in for this file.
        const std::u16string name = Store(++id, m);
        kvtest::LogCapture log;
        HModel h = ModelCreateSimple(name.c_str(), nullptr);
        ModelInstance* inst = ModelFromHandle(h);
        EXPECT_FALSE(inst->flags & MDL_VALID) << c.what;
        // The white four-sided prism: one part.
        EXPECT_EQ(Graphics(h)->parts.size(), 1u) << c.what;
        if (c.log) {
            // Exactly one line: the build must not report the same fault twice.
            EXPECT_EQ(log.Count(c.log), 1u) << c.what;
        }
        HandleClose(h);
    }
}

TEST_F(MdlBuildTest, AmbientSoundsStartAtTheirPlaceUnlessAsked) {
    MwModel m = InstModel();
    m.soundNames = {u"wind"};
    // An event of no sequence is ambient.
    m.sounds = {{0, 0xD3BDF2C9u, 0, 0, 42, 10, 20, -30}};
    const std::u16string name = Store(0x720, m);
    const float at[3] = {100, 200, 300};
    // The quiet instance comes first, so that the single call recorded later can only belong to
    // the second one.
    HModel quiet = ModelCreate(name.c_str(), at, MDL_NO_AMBIENT, nullptr);
    EXPECT_TRUE(SoundCalls().empty());
    HModel h = ModelCreate(name.c_str(), at, 0, nullptr);
    ASSERT_EQ(SoundCalls().size(), 1u);
    const SoundCall& c = SoundCalls()[0];
    EXPECT_EQ(c.name, u"wind");
    EXPECT_EQ(c.flags, 2065u);
    EXPECT_EQ(c.value, 42u);
    // Default placement: forward +y, up -z.
    EXPECT_FLOAT_EQ(c.position[0], 100 + 10 * ((1 * -1) - 0));
    // The stored offset is (10, 20, -30). Forward (0, 1, 0) crossed with up (0, 0, -1) gives (-1,
    // 0, 0) for the x axis, so 10 turns into -10 and the sound lands at (90, 220, 270).
    EXPECT_FLOAT_EQ(c.position[1], 200 + 20);
    EXPECT_FLOAT_EQ(c.position[2], 300 + 30 * -1);
    EXPECT_TRUE(ModelFromHandle(h)->flags & MDL_HAS_SOUNDS);
    HandleClose(h);
    HandleClose(quiet);
}

TEST_F(MdlBuildTest, InstancesShareAndParkTheirRecords) {
    const std::u16string name = Store(0x730, InstModel());
    HModel a = ModelCreateSimple(name.c_str(), nullptr);
    HModel b = ModelCreateSimple(name.c_str(), nullptr);
    ModelGeometry* g = ModelFromHandle(a)->geometry;
    ModelSkeleton* s = ModelFromHandle(a)->skeleton;
    EXPECT_EQ(g, ModelFromHandle(b)->geometry);
    EXPECT_EQ(s, ModelFromHandle(b)->skeleton);
    // One reference for each instance, on the geometry and on the skeleton.
    EXPECT_EQ(g->refs, 2u);
    EXPECT_EQ(s->refs, 2u);
    HandleClose(a);
    HandleClose(b);
    // Parked means kept in memory with no user, so g may still be read here.
    EXPECT_TRUE(ModelRecordIsParked(g));
    // Within the second: revived, not reloaded.
    m_clock->Advance(999);
    ModelCacheSweep();
    a = ModelCreateSimple(name.c_str(), nullptr);
    // The same address shows that the parked record was taken up again.
    EXPECT_EQ(ModelFromHandle(a)->geometry, g);
    EXPECT_FALSE(ModelRecordIsParked(g));
    HandleClose(a);
    // Closing the handle started a new wait. A record goes only once it has been parked for more
    // than 1000 ms, so it survives this sweep at exactly 1000 and falls to the next one at 1001.
    m_clock->Advance(1000);
    ModelCacheSweep();
    EXPECT_TRUE(ModelRecordIsParked(g));  // parked again at its release
    m_clock->Advance(1);
    ModelCacheSweep();
    // The sweep has freed the record and g is dangling, so from here on only the count and the
    // file name are used.
    EXPECT_EQ(ModelGetParkedCount(), 0u);
    EXPECT_FALSE(ModelFileIsCached(kMdlKindGeometry, name.c_str()));
}

TEST_F(MdlBuildTest, ParkingSurvivesTheClockWrap) {
    const std::u16string name = Store(0x731, InstModel());
    // The sum assumes a clock that starts at 5000, which puts it at 0xFFFFFFFF - 300.
    m_clock->Advance(0xFFFFFFFFu - 5000 - 300);  // 300 ms before the wrap
    HModel a = ModelCreateSimple(name.c_str(), nullptr);
    HandleClose(a);
    // The clock now reads 299, less than the time of parking. Only an unsigned difference gives
    // the true age of 600 ms; comparing the two times directly would get it wrong.
    m_clock->Advance(600);  // past the wrap, not yet a second
    ModelCacheSweep();
    // Two records: the geometry and the skeleton of the one file.
    EXPECT_EQ(ModelGetParkedCount(), 2u);
    m_clock->Advance(500);
    ModelCacheSweep();
    EXPECT_EQ(ModelGetParkedCount(), 0u);
}

TEST_F(MdlBuildTest, LastDestroyFlushesUnlessKept) {
    const std::u16string name = Store(0x740, InstModel());
    for (u32 keep : {1u, 0u}) {
        ModelKeepCache(keep);
        HModel a = ModelCreateSimple(name.c_str(), nullptr);
        HandleClose(a);
        EXPECT_EQ(ModelGetParkedCount(), keep ? 2u : 0u) << keep;
        EXPECT_EQ(ModelFileIsCached(kMdlKindSkeleton, name.c_str()), keep) << keep;
        // Empties the cache between the passes, so that records kept by the first can't be counted
        // in the second.
        ModelFlushCaches();
    }
}

TEST_F(MdlBuildTest, CompositeStaysThePlaceholderButRebuilds) {
    MwModel base = InstModel();
    base.skeletonFlags = 0x04;  // allows combining
    const std::u16string baseName = Store(0x750, base);
    MwModel bare = InstModel();
    bare.parts.clear();
    const std::u16string bareName = Store(0x751, bare);
    const std::u16string fullName = Store(0x752, InstModel());
    HModel h = ModelCreateComposite(baseName.c_str(), nullptr, 0, nullptr);
    ModelInstance* inst = ModelFromHandle(h);
    EXPECT_FALSE(inst->flags & MDL_VALID);
    EXPECT_TRUE(inst->flags & MDL_NO_IMPOSTOR);
    EXPECT_EQ(inst->skeleton->source, ModelFileIsCached(kMdlKindSkeleton, baseName.c_str()) ? inst->skeleton->source
                                                                                              : nullptr);
    ASSERT_NE(inst->skeleton->source, nullptr);
    // Played before combining, so that the play states point into the first skeleton's sequence
    // list. A rebuild replaces that list and has to move both pointers, or they would be left
    // dangling.
    ModelPlaySequence(h, 3, 0);
    for (const std::u16string* files : {&bareName, &fullName}) {
        const char16_t* list[1] = {files->c_str()};
        EXPECT_EQ(ModelCombineFiles(h, 1, list, nullptr), 0u);
        EXPECT_FALSE(inst->flags & MDL_VALID);
        EXPECT_NE(inst->model, nullptr);
        // The play state now names the rebuilt skeleton's record.
        const std::vector<ModelSequence>& q = inst->skeleton->sequences;
        // Base and added file both come from InstModel and share their sequence ids, so the
        // rebuilt list doesn't grow.
        ASSERT_EQ(q.size(), 1u);
        EXPECT_EQ(inst->primary.sequence, &q[0]);
        EXPECT_EQ(inst->secondary.sequence, &q[0]);
    }
    HandleClose(h);
}

TEST_F(MdlBuildTest, RecombiningASkeletonThatForbidsItIsRefused) {
    const std::u16string baseName = Store(0x753, InstModel());  // sequences, no combine flag
    const std::u16string other = Store(0x754, InstModel());
    HModel h = ModelCreateComposite(baseName.c_str(), nullptr, 0, nullptr);
    ModelInstance* inst = ModelFromHandle(h);
    // The graphics handle is compared afterwards to show that the refusal came before anything was
    // torn down.
    const HGrModel before = inst->model;
    kvtest::LogCapture log;
    const char16_t* list[1] = {other.c_str()};
    EXPECT_EQ(ModelCombineFiles(h, 1, list, nullptr), 0u);
    EXPECT_EQ(inst->model, before);  // left as it was
    EXPECT_EQ(log.Count("does not allow combining"), 1u);
    HandleClose(h);
}

TEST_F(MdlBuildTest, CollisionIsRebloatedOnceThenOpened) {
    MwModel m = InstModel();
    m.collision = Bytes(32, 0x11);
    // Put writes the stored form alone, without bloating, so the collision stream doesn't exist
    // until ModelOpenCollision makes it from stream 0.
    Put(0x760, 0, MwWriteModel(m));
    ASSERT_FALSE(ArchiveStreamExists(nullptr, 0x760, MDL_STREAM_COLLISION));
    // Starts at a value that isn't 0, so that the check below shows the call really wrote its
    // result.
    u32 error = 99;
    HFile f = ModelOpenCollision(Name(0x760).c_str(), &error);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(error, 0u);
    HandleClose(f);

    kvtest::LogCapture log;
    const std::u16string loose = m_dir.Path("missing.mdl");
    // A path to a file that doesn't exist has no stored form to build from: the call returns null,
    // sets the error and logs once.
    EXPECT_EQ(ModelOpenCollision(loose.c_str(), &error), nullptr);
    EXPECT_NE(error, 0u);
    EXPECT_EQ(log.Count("could not be opened"), 1u);
}

}  // namespace
