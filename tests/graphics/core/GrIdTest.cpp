/*
 * Checks how ids are handed out, looked up, released and reported to devices, mostly through a
 * bare object that carries nothing but an id. An object takes its id on construction and gives it
 * up when deleted or released; in between, it is found by type and number or through a tagged
 * handle. Look-ups that must fail are expected to end the process with code 1, so they run as
 * death tests in a child process. Ids are shared by the whole process, so no test expects a
 * particular number for a new object.
 */
#include "graphics/core/GrId.h"

#include <gtest/gtest.h>

#include <set>

#include "graphics/RecordingBackEnd.h"
#include "graphics/core/GrDev.h"

namespace {

// Adds nothing to its base, so a test can hold an id of whatever type it passes without building a
// real geoset, material or texture.
class TestObject : public CIGrIdObject {
public:
    explicit TestObject(GrIdType type) : CIGrIdObject(type) {}
};

}  // namespace

// Ids freed earlier in the process are handed out again first, so only the
// order is fixed here, not the numbers.
TEST(GrId, FreedIdsAreReusedLastFreedFirst) {
    TestObject* objects[8];
    std::set<u32> live;
    for (auto& o : objects) {
        o = new TestObject(GR_ID_TRANSFORM);
        EXPECT_NE(o->Id(), 0u) << "id 0 is never handed out";
        live.insert(o->Id());
    }
    EXPECT_EQ(live.size(), 8u);
    // Both ids are copied now because the objects that hold them are deleted next.
    const u32 fifth = objects[4]->Id(), seventh = objects[6]->Id();
    delete objects[4];
    delete objects[6];
    live.erase(fifth);
    live.erase(seventh);
    // The free ids act as a stack: objects[6] was deleted last, so a gets its id, b gets the one
    // from objects[4], and c must get an id that none of the eight objects had.
    TestObject a(GR_ID_TRANSFORM), b(GR_ID_TRANSFORM), c(GR_ID_TRANSFORM);
    EXPECT_EQ(a.Id(), seventh);
    EXPECT_EQ(b.Id(), fifth);
    EXPECT_NE(c.Id(), 0u);
    EXPECT_EQ(live.count(c.Id()) + (c.Id() == fifth) + (c.Id() == seventh), 0u) << "a third id, not in use";
    // Indices 4 and 6 are left out because those objects are already deleted.
    for (u32 i : {0, 1, 2, 3, 5, 7}) delete objects[i];
}

TEST(GrId, LookUpChecksRangeLifeAndType) {
    TestObject object(GR_ID_GEOMETRY);
    EXPECT_EQ(GrIdLookup(GR_ID_GEOMETRY, object.Id()), &object);
    EXPECT_EQ(GrIdIsLive(GR_ID_GEOMETRY, object.Id()), 1u);
    EXPECT_EQ(GrIdIsLive(GR_ID_GEOMETRY, 0), 0u);
    // Asking whether an id is live answers 0 for a bad number, while looking up the same number
    // ends the process.
    EXPECT_EQ(GrIdIsLive(GR_ID_GEOMETRY, 1000), 0u);
    EXPECT_EXIT(GrIdLookup(GR_ID_GEOMETRY, 1000), testing::ExitedWithCode(1), "GrId.cpp");
    EXPECT_EXIT(GrIdLookup(GR_ID_GEOMETRY, 0), testing::ExitedWithCode(1), "GrId.cpp");
    EXPECT_EXIT(GrIdLookup(GR_ID_MODEL, object.Id()), testing::ExitedWithCode(1), "");
}

TEST(GrId, AReleasedObjectReadsIdMinusOneAndType12) {
    TestObject* object = new TestObject(GR_ID_MODEL);
    // Must be read before the release, after which Id() gives kGrIdNone.
    const u32 id = object->Id();
    GrIdObjectRelease(object);
    EXPECT_EQ(object->Id(), kGrIdNone);
    EXPECT_EQ(object->IdType(), u32(GR_ID_RELEASED));
    EXPECT_EQ(GrIdIsLive(GR_ID_MODEL, id), 0u);
    delete object;  // releasing again does nothing
}

TEST(GrId, HandleLookUpsFailOnAWrongTagOrIdType) {
    RecordingBackEnd back;
    HGrDevice device = GrDeviceCreate(GR_API_D3D9, 0, nullptr);
    ASSERT_NE(device, nullptr);
    TestObject* cloud = new TestObject(GR_ID_GEOMETRY);
    HHandle handle = HandleCreate(cloud, "HGrCloud", FourCC("grgm"));

    EXPECT_EQ(GrIdObjectFromHandle(GR_ID_GEOMETRY, handle), cloud);
    EXPECT_EQ(GrIdObjectFromHandle(GR_ID_DEVICE, nullptr), nullptr);
    EXPECT_EQ(GrIdObjectFromHandle(GR_ID_DEVICE, device)->IdType(), u32(GR_ID_DEVICE));
    // Geosets share the tag: the key alone does not tell them apart, the id type does.
    EXPECT_EXIT(GrIdObjectFromHandle(GR_ID_GEOSET_DATA_A, handle), testing::ExitedWithCode(1),
                "GrId.cpp");
    // A geometry handle where a device is expected: wrong tag.
    EXPECT_EXIT(GrIdObjectFromHandle(GR_ID_DEVICE, handle), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(GrDeviceClear(handle, 0, nullptr), testing::ExitedWithCode(1), "");
    // Types without a tag, and types past 11, are resolved elsewhere.
    EXPECT_EXIT(GrIdObjectFromHandle(GR_ID_TEXTURE, handle), testing::ExitedWithCode(1), "GrId.cpp");
    EXPECT_EXIT(GrIdObjectFromHandle(GrIdType(12), handle), testing::ExitedWithCode(1), "GrId.cpp");

    HandleFree(handle);
    HandleFree(device);
}

TEST(GrId, DevicesHoldingAnIdAreToldWhenItDies) {
    RecordingBackEnd back;
    HGrDevice first = GrDeviceCreate(GR_API_D3D9, 0, nullptr);
    HGrDevice second = GrDeviceCreate(GR_API_D3D9, 0, nullptr);
    const u32 firstId = GrIdObjectFromHandle(GR_ID_DEVICE, first)->Id();
    const u32 secondId = GrIdObjectFromHandle(GR_ID_DEVICE, second)->Id();
    TestObject* held = new TestObject(GR_ID_MATERIAL);
    TestObject* other = new TestObject(GR_ID_MATERIAL);
    // Only the second device is marked as holding the material, so only it should hear of the
    // deletion.
    back.callbacks->GrIdSetBit(secondId, GR_ID_MATERIAL, held->Id());
    const u32 heldId = held->Id();
    delete other;  // held by nobody: nothing queued
    delete held;
    // Settings are applied on both devices, so a release wrongly queued for the first would show
    // up in the count below.
    GrDeviceApplySettings(first);
    GrDeviceApplySettings(second);
    const auto releases = back.Find(DDI_RELEASE_OBJECT);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].device, secondId);
    EXPECT_EQ(releases[0].As<GrDdiReleaseObject>().idType, u32(GR_ID_MATERIAL));
    EXPECT_EQ(releases[0].As<GrDdiReleaseObject>().id, heldId);
    EXPECT_NE(firstId, secondId);

    // Dirty rectangles reach the devices holding the texture, in queue 1.
    TestObject texture(GR_ID_TEXTURE);
    back.callbacks->GrIdSetBit(firstId, GR_ID_TEXTURE, texture.Id());
    const u32 rect[4] = {1, 2, 3, 4};
    GrIdUpdateRect(texture.Id(), rect);
    // Drops what was recorded so far, so the search below sees only what the two flushes send.
    back.Clear();
    GrDeviceFlush(first);
    GrDeviceFlush(second);
    const auto updates = back.Find(DDI_TEXTURE_UPDATE_RECT);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].device, firstId);
    EXPECT_EQ(updates[0].As<GrDdiTextureUpdateRect>().rect[3], 4u);
    EXPECT_EQ(back.callbacks->DdiTextureExists(texture.Id()), 1u);
    EXPECT_EQ(back.callbacks->DdiTextureExists(texture.Id() + 1), 0u);
    // The texture is a local, so it gives up its id only after both devices are freed.
    HandleFree(second);
    HandleFree(first);
}

TEST(GrDdiCallbacks, EverySlotIsFilled) {
    // Reads the table as a plain array of pointers, which works only while each entry is one
    // function pointer. The fixed indices below pin the order of entries: moving one would still
    // compile but would fail here.
    const void* const* slots = reinterpret_cast<const void* const*>(&GrDdiCallbackTable);
    for (u32 i = 0; i < 44; ++i) EXPECT_NE(slots[i], nullptr) << i;
    EXPECT_EQ(GrDdiCallbackTable.DdiDeviceGetSetting, DdiDeviceGetSetting);
    EXPECT_EQ(GrDdiCallbackTable.GrIdSetBit, GrIdSetBit);
    EXPECT_EQ(slots[18], reinterpret_cast<const void*>(GrIdSetBit));
    EXPECT_EQ(slots[2], reinterpret_cast<const void*>(DdiDeviceGetBuffer));
    EXPECT_EQ(slots[9], reinterpret_cast<const void*>(DdiDeviceUpdate));
    EXPECT_STREQ(GrDdiCallbackTable.DdiConstantGetName(0xFFFFFFu), "");
}
