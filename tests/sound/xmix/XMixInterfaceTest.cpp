/*
 * Checks what the mixer's system, sound and channel handles answer, mostly when a call must fail:
 * the result code, what is left in the output arguments and how many bytes stay counted. A handle
 * wraps an object's address or, for a channel, a number with the system index in it, and is
 * validated before use. The tests share the process-wide memory manager and the system indexes, so
 * a test has to give back what it takes or changes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "sound/xmix/xmix.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_os_misc.h"
#include "sound/xmix/xmix_soundi.h"
#include "sound/xmix/xmix_string.h"
#include "sound/xmix/xmix_systemi.h"

namespace {

class XMixInterface : public ::testing::Test {
protected:
    // Results are ignored because a list entry may already be released; a second release just
    // answers kXMixErrInvalidHandle.
    void TearDown() override {
        for (XMix::System& s : m_systems) s.release();
    }
    // The list keeps a copy of the handle, so a caller need not release the system it gets.
    XMix::System create() {
        XMix::System s;
        EXPECT_EQ(XMix::System_Create(&s), kXMixOk);
        m_systems.push_back(s);
        return s;
    }
    std::vector<XMix::System> m_systems;
};

TEST_F(XMixInterface, FifteenSystemsAtMostAndReleaseFreesTheLowestIndex) {
    // Indexes start at 1, so this holds only while no other system is alive in the process.
    for (u32 i = 1; i <= kXMixMaxSystems; ++i) EXPECT_EQ(create().address()->index, i);
    // A non-null pattern, so that the null check below proves the failed call overwrote it.
    XMix::System extra(reinterpret_cast<XMixSystemObject*>(16));
    EXPECT_EQ(XMix::System_Create(&extra), kXMixErrMemory);
    EXPECT_EQ(extra.address(), nullptr);
    // Element i holds index i + 1, so these two releases free indexes 7 and 4, and the next system
    // gets 4.
    ASSERT_EQ(m_systems[6].release(), kXMixOk);
    ASSERT_EQ(m_systems[3].release(), kXMixOk);
    XMix::System again;
    ASSERT_EQ(XMix::System_Create(&again), kXMixOk);
    EXPECT_EQ(again.address()->index, 4u);
    // Replaces the stale handle, so that TearDown releases the new system.
    m_systems[3] = again;
}

TEST_F(XMixInterface, HandleChecks) {
    XMix::System system = create();
    XMixSystemObject* object = nullptr;
    EXPECT_EQ(XMixSystemValidate(system, &object), kXMixOk);
    EXPECT_EQ(object, system.address());
    EXPECT_EQ(XMixSystemValidate(system, nullptr), kXMixErrInvalidParam);
    EXPECT_EQ(XMixSystemValidate(XMix::System(), &object), kXMixErrInvalidHandle);

    // A released system's address is no handle any more.
    XMix::System gone;
    // Made without create(), which would leave a released handle in the fixture's list.
    ASSERT_EQ(XMix::System_Create(&gone), kXMixOk);
    ASSERT_EQ(gone.release(), kXMixOk);
    EXPECT_EQ(gone.release(), kXMixErrInvalidHandle);
    EXPECT_EQ(gone.update(), kXMixErrInvalidHandle);
    EXPECT_EQ(XMixSystemValidate(gone, &object), kXMixErrInvalidHandle);

    XMixSoundObject* sound = nullptr;
    EXPECT_EQ(XMixSoundValidate(XMix::Sound(), &sound), kXMixErrInvalidHandle);
    // With both arguments bad, the missing output is reported first.
    EXPECT_EQ(XMixSoundValidate(XMix::Sound(), nullptr), kXMixErrInvalidParam);
    EXPECT_EQ(XMix::Sound().release(), kXMixErrInvalidHandle);

    // Channels: the system index comes from the top four bits.
    XMixChannelObject* channel = nullptr;
    u32 index = system.address()->index;
    // For index 1 this is 0x10050001: the system exists but is not initialised. Index 2 below
    // names no system, and neither does 0, since indexes start at 1.
    EXPECT_EQ(XMixChannelValidate(XMix::Channel(index << 28 | 5 << 16 | 1), &channel), kXMixErrUninitialised);
    EXPECT_EQ(XMixChannelValidate(XMix::Channel(u32(index + 1) << 28), &channel), kXMixErrInvalidHandle);
    EXPECT_EQ(XMixChannelValidate(XMix::Channel(0), &channel), kXMixErrInvalidHandle);
    EXPECT_EQ(XMixChannelValidate(XMix::Channel(index << 28), nullptr), kXMixErrInvalidParam);

    // Both start at values a failing call must clear.
    bool playing = true;
    u32 position = 9;
    XMix::Channel stale(u32(index + 1) << 28);
    EXPECT_EQ(stale.isPlaying(&playing), kXMixErrInvalidHandle);
    EXPECT_FALSE(playing);
    EXPECT_EQ(stale.getPosition(&position, kXMixTimeUnitMs), kXMixErrInvalidHandle);
    EXPECT_EQ(position, 0u);
}

TEST_F(XMixInterface, ANullOutAllocatesNothing) {
    u32 slot = XMixMemGetThreadSlot(0);
    u32 before = XMixMemGetSlotUsage(slot);
    EXPECT_EQ(XMix::System_Create(nullptr), kXMixErrInvalidParam);
    EXPECT_EQ(XMixMemGetSlotUsage(slot), before);
}

// Without memory every maker says so and counts nothing.
TEST_F(XMixInterface, AnEmptyHeapGivesFortyTwo) {
    XMixMemManager* memory = XMixGetGlobalState()->memory;
    XMixAllocProc saved = memory->alloc;
    // The manager is shared by the whole process. The checks up to the restore are EXPECTs, since
    // a failing ASSERT would return with this allocator still in place.
    memory->alloc = [](u32, u32) -> void* { return nullptr; };
    u32 slot = XMixMemGetThreadSlot(0);
    u32 before = XMixMemGetSlotUsage(slot);
    XMix::System system(reinterpret_cast<XMixSystemObject*>(16));
    EXPECT_EQ(XMix::System_Create(&system), kXMixErrMemory);
    EXPECT_EQ(system.address(), nullptr);
    XMixCrit* crit = nullptr;
    EXPECT_EQ(XMixCritCreate(&crit, false), kXMixErrMemory);
    XMixSem* sem = reinterpret_cast<XMixSem*>(16);
    EXPECT_EQ(XMixSemCreate(&sem), kXMixOk);  // absent, not an error
    EXPECT_EQ(sem, nullptr);
    EXPECT_EQ(XMixStrDup("x"), nullptr);
    EXPECT_EQ(XMixMemGetSlotUsage(slot), before);
    memory->alloc = saved;
}

// Operations whose parts are still to come say so.
TEST_F(XMixInterface, UpdateAndCreationBeforeInitAnswer77) {
    XMix::System system = create();
    EXPECT_EQ(system.update(), kXMixErrUninitialised);
    XMix::Sound sound;
    EXPECT_EQ(system.createSound("a.wav", 0, nullptr, &sound), kXMixErrUninitialised);
    EXPECT_EQ(sound.address(), nullptr);
}

// The sound entry points reach the sound: a plain sound has no memory to lock,
// and one still opening is not ready.
TEST_F(XMixInterface, SoundEntryPointsAnswer) {
    XMixSoundObject plain;
    XMix::Sound sound(&plain);
    void* p1 = nullptr;
    u32 l1 = 0;
    EXPECT_EQ(sound.lock(0, 4, &p1, nullptr, &l1, nullptr), kXMixErrUnsupportedKind);
    EXPECT_EQ(sound.unlock(p1, nullptr, l1, 0), kXMixErrUnsupportedKind);
    // The same lock call now gives another error, so the open state is tested before the kind of
    // sound.
    plain.openState = kXMixOpenLoading;
    EXPECT_EQ(sound.lock(0, 4, &p1, nullptr, &l1, nullptr), kXMixErrNotReady);
}

TEST_F(XMixInterface, BitsAndSoftwareFormat) {
    struct Case {
        u32 format;
        XMixResult result;
        u32 bits;
    };
    // Formats 6 and 10 succeed with 0 bits, while 11 fails and leaves the 77 set before the call.
    const Case cases[] = {{0, kXMixOk, 0},  {1, kXMixOk, 8},  {2, kXMixOk, 16}, {3, kXMixOk, 24},
                          {4, kXMixOk, 32}, {5, kXMixOk, 32}, {6, kXMixOk, 0},  {10, kXMixOk, 0},
                          {11, kXMixErrFormat, 77}};
    for (const Case& c : cases) {
        u32 bits = 77;
        EXPECT_EQ(XMixGetBitsFromFormat(c.format, &bits), c.result) << c.format;
        EXPECT_EQ(bits, c.bits) << c.format;
    }
    XMix::System system = create();
    s32 rate = 0, channels = 0, inputs = 0, method = 0;
    u32 format = 0, bits = 0;
    EXPECT_EQ(XMixSystemGetSoftwareFormat(system.address(), &rate, &format, &channels, &inputs, &method, &bits),
              kXMixOk);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(format, kXMixFormatPcm16);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(inputs, 6);
    EXPECT_EQ(method, 1);
    EXPECT_EQ(bits, 16u);
    // Each output may be null.
    EXPECT_EQ(XMixSystemGetSoftwareFormat(system.address(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              kXMixOk);
}

}  // namespace
