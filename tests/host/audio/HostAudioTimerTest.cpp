#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/audio/HostAudio.h"

namespace {

class HostAudioTimer : public ::testing::Test {
protected:
    void SetUp() override { m_clock.setManual(true); }
    void TearDown() override {
        m_clock.setManual(false);
        host::AudioSetFaults({});
    }
    // A reference to the process clock, because AudioTimerStart takes no clock of its own to run
    // on.
    host::AudioClock& m_clock = host::AudioClockProcess();
};

struct Log {
    std::vector<char> calls;
};

void NoteA(u32, void* context) {
    static_cast<Log*>(context)->calls.push_back('A');
}
void NoteB(u32, void* context) {
    static_cast<Log*>(context)->calls.push_back('B');
}

TEST_F(HostAudioTimer, DueCallbacksRunInOrderOnTheAdvancingThread) {
    Log log;
    const u32 a = host::AudioTimerStart(10, NoteA, &log);
    const u32 b = host::AudioTimerStart(15, NoteB, &log);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    m_clock.advance(9);
    EXPECT_TRUE(log.calls.empty());
    m_clock.advance(21);  // A at 10, B at 15, A at 20, A and B at 30
    EXPECT_EQ(log.calls, (std::vector<char>{'A', 'B', 'A', 'A', 'B'}));
    EXPECT_TRUE(host::AudioTimerKill(a));
    EXPECT_FALSE(host::AudioTimerKill(a));
    // The clock goes from 30 to 45: B is due at 45, and A would have been due at 40 had it not
    // been killed.
    m_clock.advance(15);
    EXPECT_EQ(log.calls.back(), 'B');
    EXPECT_EQ(log.calls.size(), 6u);
    EXPECT_TRUE(host::AudioTimerKill(b));
    m_clock.advance(100);
    EXPECT_EQ(log.calls.size(), 6u);
}

u32 g_selfKilled;
void KillSelf(u32 id, void*) {
    // Stores 0 if the kill fails. A second run of the callback would therefore wipe out the id
    // that the test expects to find.
    g_selfKilled = host::AudioTimerKill(id) ? id : 0;
}

TEST_F(HostAudioTimer, ACallbackMayKillItsOwnTimer) {
    const u32 id = host::AudioTimerStart(1, KillSelf, nullptr);
    g_selfKilled = 0;
    m_clock.advance(5);
    EXPECT_EQ(g_selfKilled, id);
    EXPECT_FALSE(host::AudioTimerKill(id));
}

TEST_F(HostAudioTimer, FaultSwitchAndTheAvrtFace) {
    host::AudioFaults faults;
    faults.noTimer = true;
    host::AudioSetFaults(faults);
    // An id of 0 means no timer was started, so NoteA is not run with the null context.
    EXPECT_EQ(host::AudioTimerStart(10, NoteA, nullptr), 0u);

    host::AudioModule* avrt = host::AudioModuleOpen("AVRT.dll");
    ASSERT_NE(avrt, nullptr);
    auto set = reinterpret_cast<void* (*)(const char*, u32*)>(
        host::AudioModuleSymbol(avrt, "AvSetMmThreadCharacteristicsA"));
    ASSERT_NE(set, nullptr);
    u32 index = 0;
    EXPECT_NE(set("Pro Audio", &index), nullptr);
    // A name the module does not provide gives null, not a failed open.
    EXPECT_EQ(host::AudioModuleSymbol(avrt, "AvSetMmThreadPriority"), nullptr);
    EXPECT_TRUE(host::AudioModuleClose(avrt));
}

}  // namespace
