/*
 * Tests the handle-based calls on models: linking and unlinking children, opacity, attach and
 * marker points, values read from the file, fade distance, and collision data. The fixture keeps
 * one parent built from ApiModel and three children that share one stored file. Tests act through
 * the handles and then look into the instances with P() and C(k). Two tests read collision data
 * without an instance, from an opened file and from bytes in memory, and the last one asks the
 * loaded mesh for ground height, ray hits and an outline.
 */
#include "MdlPoseKit.h"
#include "net/LogCapture.h"

#include <limits>

using namespace mdltest;

namespace {

// A square of side 10 at height z (up is -z), as a collision mesh.
Bytes Square(float z) {
    Bytes b;
    PutU32(b, 6);
    PutU32(b, 4);
    // Indices are 16 bits, low byte first; none exceeds 3, so the high byte is 0. The counts
    // before them are 6 indices and 4 corners.
    for (u16 i : {0, 2, 1, 2, 3, 1}) b.push_back(u8(i)), b.push_back(0);
    const float corners[4][2] = {{-5, -5}, {5, -5}, {-5, 5}, {5, 5}};
    for (const auto& c : corners) PutF32(b, c[0]), PutF32(b, c[1]), PutF32(b, z);
    return b;
}

MwModel ApiModel() {
    MwModel m = PoseModel();
    // Two points share key 0x200; the marker key appears once.
    m.attachPoints = AttachPoint(0x100, 0, 4, 0);
    for (const Bytes& p : {AttachPoint(0x200, 1, 0, 0), AttachPoint(0x200, 2, 0, 0), AttachPoint(0x64B0B3FA, 0, 0, 3)})
        m.attachPoints.insert(m.attachPoints.end(), p.begin(), p.end());
    // The byte above the parent index is the number of attach points, so bone 0 owns all four.
    m.tracks[0].values[3] = 4 << 8;
    m.collisionMeshes = {Square(-10)};
    m.collision = Bytes(32, 0x11);
    // The second half counts from 0 to 15, so a read from the wrong offset or in the wrong order
    // shows.
    for (u32 k = 0; k < 16; ++k) m.collision[16 + k] = u8(k);
    Bytes groups;
    PutU32(groups, 1);  // kind 1 -> 13
    PutU32(groups, 1);
    for (u32 k = 0; k < 4; ++k) PutF32(groups, float(k));
    PutU32(groups, 3);  // kind 3 -> 4, no planes
    PutU32(groups, 0);
    m.collisionGroups = groups;
    m.collisionGroupCount = 2;
    m.bounds = Bytes(48, 0);
    for (u32 set = 0; set < 3; ++set) {
        // Each of the three sets takes 16 bytes: its number in the first word, then three floats.
        // The first float is 10, 11 or 12, which lets the tests tell the sets apart.
        m.bounds[16 * set] = u8(set);
        const float v[3] = {10.0f + float(set), 20, -2};
        std::memcpy(&m.bounds[16 * set + 4], v, 12);
    }
    m.skeletonFlags = 0x02;  // impostors allowed
    return m;
}

class MdlApiTest : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        MwModel m = ApiModel();
        SetLinkKey(m, 0x77, 2.5f);
        m_name = Store(0x910, m);
        m_parent = ModelCreateSimple(m_name.c_str(), nullptr);
        Store(0x911, InstModel());
        // The three children are separate instances of one file, so code that compared files and
        // not instances would mix them up.
        for (HModel& c : m_children) c = ModelCreateSimple(Name(0x911).c_str(), nullptr);
    }
    void TearDown() override {
        // The children's handles go first, then the parent's, and the base fixture is torn down
        // last, when none of these handles is open any more.
        for (HModel c : m_children) HandleClose(c);
        HandleClose(m_parent);
        ModelFixture::TearDown();
    }
    ModelInstance* P() const { return ModelFromHandle(m_parent); }
    ModelInstance* C(u32 k) const { return ModelFromHandle(m_children[k]); }

    std::u16string m_name;
    HModel m_parent = nullptr;
    HModel m_children[3] = {};
};

TEST_F(MdlApiTest, LinkingTwiceOrToAMissingKeyChangesNothing) {
    LogOnAClockOfItsOwn();
    kvtest::LogCapture log;
    ModelLinkByHandle(m_parent, 0x100, m_children[0], 0);
    // The child already hangs at 0x100, so it stays there; linking again doesn't move it to the
    // new key.
    ModelLinkByHandle(m_parent, 0x200, m_children[0], 0);
    EXPECT_EQ(log.Count("ModelLink(): Trying to link model that is already linked"), 1u);
    EXPECT_EQ(P()->attach[0].children.size(), 1u);
    EXPECT_TRUE(P()->attach[1].children.empty());
    ModelLinkByHandle(m_parent, 0x999, m_children[1], 0);
    EXPECT_EQ(log.Count("missing link location 0x999 for model"), 1u);
    EXPECT_FALSE(C(1)->flags & MDL_LINKED);
    EXPECT_EQ(P()->linkedCount, 1u);
    // One reference, the test's own handle: a link that failed must not keep one of its own, or
    // the child would never be released.
    EXPECT_EQ(C(1)->RefCount(), 1u);
}

TEST_F(MdlApiTest, UnlinkingMovesTheLastChildIntoThePlaceAndIgnoresStrangers) {
    // Two attach points share key 0x200; all three children go into the list of the first,
    // attach[1].
    for (u32 k = 0; k < 3; ++k) ModelLinkByHandle(m_parent, 0x200, m_children[k], 0);
    std::vector<ModelInstance*>& list = P()->attach[1].children;
    ASSERT_EQ(list.size(), 3u);
    HModel stranger = ModelCreateSimple(Name(0x911).c_str(), nullptr);
    // The stranger comes from the same file as the children but isn't in the list, so nothing may
    // be removed.
    ModelUnlinkPoint(m_parent, 0x200, stranger);
    EXPECT_EQ(list.size(), 3u);
    HandleClose(stranger);
    ModelUnlinkPoint(m_parent, 0x200, m_children[0]);
    // From C0, C1, C2 the last one takes the freed place, giving C2, C1. The order of children
    // isn't kept, so an index into the list doesn't stay valid across an unlink.
    EXPECT_EQ(list, (std::vector<ModelInstance*>{C(2), C(1)}));
    EXPECT_FALSE(C(0)->flags & MDL_LINKED);
    EXPECT_TRUE(C(0)->flags & MDL_DIRTY);
    // Unlinking gives back the reference that the link held.
    EXPECT_EQ(C(0)->RefCount(), 1u);
    EXPECT_EQ(P()->linkedCount, 2u);
}

// The value passes through two levels, from the parent to middle and on to its child. The child
// linked with MDL_LINK_OWN_OPACITY stays at its 255.
TEST_F(MdlApiTest, OpacityCascadesToFollowersOnly) {
    Store(0x912, ApiModel());
    HModel middle = ModelCreateSimple(Name(0x912).c_str(), nullptr);
    ModelLinkByHandle(m_parent, 0x100, middle, 0);
    ModelLinkByHandle(middle, 0x200, m_children[0], 0);
    ModelLinkByHandle(m_parent, 0x200, m_children[1], MDL_LINK_OWN_OPACITY);
    ModelSetOpacity(m_parent, 90);
    EXPECT_EQ(ModelFromHandle(middle)->requestedOpacity, 90u);
    EXPECT_EQ(C(0)->requestedOpacity, 90u);
    EXPECT_EQ(C(1)->requestedOpacity, 255u);
    HandleClose(middle);
}

TEST_F(MdlApiTest, AnInvalidChildIsNotLinkedUntilFinished) {
    kvtest::LogCapture log;
    // Nothing is stored under this name, so creation still yields a handle, but one that isn't
    // ready.
    HModel invalid = ModelCreateSimple(Name(0x999).c_str(), nullptr);
    ASSERT_FALSE(ModelIsReady(invalid));
    ModelLinkByHandle(m_parent, 0x100, invalid, MDL_LINK_UNTIL_FINISHED);
    EXPECT_EQ(log.Count("invalid model file cannot be linked"), 1u);
    EXPECT_TRUE(P()->attach[0].children.empty());
    EXPECT_EQ(P()->linkedCount, 0u);
    EXPECT_FALSE(ModelFromHandle(invalid)->flags & MDL_LINKED);
    HandleClose(invalid);
}

TEST_F(MdlApiTest, AttachPointsBeforeThePoseAreTheModelsPlace) {
    const float at[3] = {7, 8, 9}, forward[3] = {1, 0, 0};
    ModelSetPosition(m_parent, at, forward);
    std::vector<Vec3> points, directions;
    // Nothing has been rendered, so there are no bone matrices yet; both points of the key fall
    // back on the model's position and their directions on its forward vector.
    ModelGetAttachPoints(m_parent, 0x200, &points, &directions);
    ASSERT_EQ(points.size(), 2u);
    for (u32 k = 0; k < 2; ++k) {
        EXPECT_EQ(points[k].x, 7);
        EXPECT_EQ(points[k].z, 9);
        EXPECT_EQ(directions[k].x, 1);
    }
    std::vector<u32> keys;
    ModelGetAttachKeys(m_parent, &keys);
    // The keys come back in file order and with duplicates, one for each point.
    EXPECT_EQ(keys, (std::vector<u32>{0x100, 0x200, 0x200, 0x64B0B3FA}));
    float where[3], value = 0;
    EXPECT_EQ(ModelGetMarkerPoint(m_parent, 2, where, &value), 1u);
    // 12 is the first float of bounds set 2, that is 10 + 2.
    EXPECT_EQ(value, 12.0f);
    EXPECT_EQ(ModelGetMarkerPoint(m_parent, 1, where, &value), 0u);
}

TEST_F(MdlApiTest, FileWordsBoundsAndName) {
    EXPECT_EQ(ModelGetLinkKey(m_parent), 0x77u);
    EXPECT_FLOAT_EQ(ModelGetHeaderFactor(m_parent), 2.5f);
    // InstModel was stored without a factor, so the default of 1 is returned.
    EXPECT_FLOAT_EQ(ModelGetHeaderFactor(m_children[0]), 1.0f);
    for (u32 set = 0; set < 3; ++set) {
        float r, a, b;
        ModelGetBounds(m_parent, set, &r, &a, &b);
        EXPECT_EQ(r, 10.0f + float(set));
        EXPECT_EQ(a, 20.0f);
        EXPECT_EQ(b, -2.0f);
    }
    char16_t name[4];
    ModelGetFileName(m_parent, 4, name);
    // A buffer of four characters holds three and the terminator; a longer name is cut.
    EXPECT_EQ(std::u16string(name), m_name.substr(0, 3));
}

TEST_F(MdlApiTest, FadeDistanceZeroRestoresTheFileAndInfinityNeverFades) {
    ModelSetFadeDistance(m_parent, 100);
    // The distance is kept squared, 100 as 10000, and so is the file's own value when 0 restores
    // it.
    EXPECT_EQ(P()->impostorDistance, 10000.0f);
    ModelSetFadeDistance(m_parent, 0);
    const float file = P()->skeleton->impostorDistance;
    EXPECT_EQ(P()->impostorDistance, file * file);
    // The earlier calls may have left the flag set, so it is cleared to prove that the last call
    // sets it.
    P()->flags &= ~MDL_DIRTY;
    ModelSetFadeDistance(m_parent, std::numeric_limits<float>::infinity());
    EXPECT_FALSE(P()->flags & MDL_IMPOSTOR);
    EXPECT_TRUE(P()->flags & MDL_DIRTY);
}

TEST_F(MdlApiTest, CollisionReadsBackAsWritten) {
    HFile file = ModelOpenCollision(m_name.c_str(), nullptr);
    ASSERT_NE(file, nullptr);
    u32 skeletonFlags = 1, modelFlags = 1;
    std::vector<u8> records, bounds;
    ModelReadCollision(file, &skeletonFlags, &modelFlags, &records, &bounds);
    const MwModel m = ApiModel();
    EXPECT_EQ(records, m.collision);
    EXPECT_EQ(bounds, m.bounds);
    std::vector<u32> kinds, counts;
    std::vector<u8> planes;
    ModelReadCollisionGroups(file, &kinds, &counts, &planes);
    EXPECT_EQ(kinds, (std::vector<u32>{13, 4}));
    EXPECT_EQ(counts, (std::vector<u32>{1, 0}));
    // The planes are bare, without the kind and count words: the first group's plane fills bytes 8
    // to 23 of the raw groups. The second group has none.
    EXPECT_EQ(planes, Bytes(m.collisionGroups.begin() + 8, m.collisionGroups.begin() + 24));
    HandleClose(file);
}

TEST(MdlCollisionBytes, AnUnknownGroupKindEndsTheListAndShortChunksAreSkipped) {
    auto chunk = [](u32 id, const Bytes& body) {
        Bytes b;
        PutU32(b, id);
        PutU32(b, u32(body.size()));
        b.insert(b.end(), body.begin(), body.end());
        return b;
    };
    Bytes groups;
    // Three groups are announced. The unknown kind 9 comes second, so the last one is dropped
    // although its kind is never looked at.
    PutU32(groups, 1), PutU32(groups, 3);
    PutU32(groups, 4), PutU32(groups, 0);  // kind 4 -> 8
    PutU32(groups, 9), PutU32(groups, 0);  // unknown: the list ends
    PutU32(groups, 0), PutU32(groups, 0);
    Bytes records;
    PutU32(records, 2), PutU32(records, 5);  // claims 5 records, holds none
    Bytes file = {'f', 'f', 'n', 'q', 2};
    for (const Bytes& c : {chunk(4011, groups), chunk(4004, records)}) file.insert(file.end(), c.begin(), c.end());
    std::vector<u8> got, bounds, planes;
    std::vector<u32> kinds, counts;
    kvtest::LogCapture log;
    // Both flag pointers are null, so the parser has to accept a caller that doesn't want them.
    ModelParseCollision(u32(file.size()), file.data(), nullptr, nullptr, &got, &bounds, &kinds, &counts, &planes);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(kinds, (std::vector<u32>{8}));
    EXPECT_EQ(log.Count("unknown kind 9"), 1u);
}

TEST_F(MdlApiTest, GroundHeightRayAndOutline) {
    const float at[3] = {100, 0, 0};
    // Moves the model 100 along x. The query at (101, 2) is then (1, 2) in the model's space,
    // inside the square that reaches from -5 to 5.
    ModelSetLocation(m_parent, at);
    float height = 0;
    const float above[3] = {101, 2, 0};
    ASSERT_EQ(ModelGetGroundHeight(m_parent, above, 1, 0, &height), 1u);
    EXPECT_NEAR(height, -10.0f, 1e-3f);
    // The model has one collision mesh and they are numbered from 1, so mesh 2 yields 0 and no
    // height.
    EXPECT_EQ(ModelGetGroundHeight(m_parent, above, 2, 0, &height), 0u);
    const float origin[3] = {101, 2, -50}, down[3] = {0, 0, 1};
    float distance = 1000;
    u32 number = 9;
    // The ray starts at z -50 and meets the square at -10, so it travels 40, well within the 1000
    // that distance holds on entry. The 9 in number has to be replaced by the mesh that was hit.
    ASSERT_EQ(ModelRayTestCollision(m_parent, origin, down, 0, &distance, &number), 1u);
    EXPECT_EQ(number, 1u);
    EXPECT_NEAR(distance, 40.0f, 1e-3f);
    HGrGeoset outline = nullptr;
    u32 hash = 0, changed = 0;
    ModelBuildCollisionOutline(m_parent, above, 1, 0, &outline, &hash, &changed);
    EXPECT_EQ(changed, 1u);
    ASSERT_NE(outline, nullptr);
    const HGrGeoset first = outline;
    // The handle and hash from the first call go back in. With the same query the hash matches, so
    // the outline is kept and not built again.
    ModelBuildCollisionOutline(m_parent, above, 1, 0, &outline, &hash, &changed);
    EXPECT_EQ(changed, 0u);
    EXPECT_EQ(outline, first);
    // A mesh the model lacks (the index comes from a map's path data), as
    // for the ground height: no outline, the old one released.
    ModelBuildCollisionOutline(m_parent, above, 2, 0, &outline, &hash, &changed);
    EXPECT_EQ(changed, 1u);
    EXPECT_EQ(outline, nullptr);
    HandleClose(outline);
}

}  // namespace
