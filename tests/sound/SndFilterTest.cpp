// The level meter: its curve over silence and full scale, where reads start,
// and a ring replaced while the game thread reads.
#include "sound/SndFilter.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

SndWaveFormat Format(u32 rate) {
    return {1, 1, rate, rate * 2, 2, 16, 0};
}

// Gives each test a meter of its own and destroys it afterwards. Feed repeats one value, and the
// length it passes on is in bytes, so 1000 samples go in as 2000.
struct MeterFixture : ::testing::Test {
    SndLevelMeter* meter = SndFilterCreate();
    ~MeterFixture() override { SndFilterDestroy(meter); }
    void Feed(s16 value, u32 samples) {
        std::vector<s16> pcm(samples, value);
        SndFilterProcess(meter, pcm.data(), samples * 2);
    }
};

TEST_F(MeterFixture, SilenceReadsZero) {
    SndWaveFormat format = Format(44100);
    SndFilterInit(meter, &format, 4000);
    Feed(0, 44100);
    SndFilterAdvance(meter, 1);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(SndFilterGetValue(meter), 0.0f);
}

TEST_F(MeterFixture, FullScaleClimbsBoundedAndCapsAtPointFour) {
    SndWaveFormat format = Format(1000);  // one sample per block
    SndFilterInit(meter, &format, 2000);
    float previous = 0, velocity = 0;
    for (u32 i = 0; i < 1000; ++i) {
        Feed(-32768, 1);
        float value = SndFilterGetValue(meter);  // no advance yet: the current level
        float step = value - previous;
        // Only the growth of the step is bounded: the climb may speed up by 0.00009 a block, and
        // it may stop dead at the cap. From rest that takes at least 94 blocks to reach 0.4, as
        // 0.00009 * 94 * 95 / 2 is about 0.402, so 1000 blocks are ample.
        EXPECT_LE(step - velocity, 0.00009f + 1e-6f) << i;
        EXPECT_LE(value, 0.4f) << i;
        velocity = step;
        previous = value;
    }
    EXPECT_EQ(previous, 0.4f);
}

TEST_F(MeterFixture, ReadsStartAtTwoHundredModuloTheRing) {
    SndWaveFormat format = Format(1000);
    struct Case {
        // The start is 200 % ring: 200 % 150 is 50, 200 % 200 is 0 and 200 % 7 is 4.
        u32 ring, firstRead;
    } cases[] = {{1000, 200}, {150, 50}, {200, 0}, {7, 4}};
    for (const Case& c : cases) {
        SndFilterInit(meter, &format, c.ring);
        std::vector<s16> pcm;
        for (u32 i = 0; i < c.ring - 1; ++i)
            pcm.push_back(s16(i * 64));
        SndFilterProcess(meter, pcm.data(), u32(pcm.size() * 2));
        // entries hold a rising curve; the first value read is the one at firstRead
        SndFilterAdvance(meter, 1);
        EXPECT_EQ(meter->readIndex.load(), c.firstRead) << c.ring;
        SndFilterGetValue(meter);
        EXPECT_EQ(meter->readIndex.load(), (c.firstRead + 1) % c.ring) << c.ring;
        // A reset returns to the start entry, not to 0: with a ring of 7 the index goes 4, 5, 4.
        SndFilterReset(meter);
        EXPECT_EQ(meter->readIndex.load(), c.firstRead) << c.ring;
        SndFilterAdvance(meter, 0);
    }
}

TEST_F(MeterFixture, ReplacingTheRingWhileReading) {
    SndWaveFormat format = Format(8000);
    SndFilterInit(meter, &format, 512);
    Feed(20000, 8000);
    SndFilterAdvance(meter, 3);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        // A failed ASSERT returns from this lambda alone, so the reader ends while the loop below
        // runs on.
        while (!done.load()) {
            float value = SndFilterGetValue(meter);
            ASSERT_GE(value, 0.0f);
            ASSERT_LE(value, 0.4f);
        }
    });
    // The ring sizes run from 256 to 455, and i * 100 stays within s16 at 19900.
    for (u32 i = 0; i < 200; ++i) {
        SndFilterInit(meter, &format, 256 + i);
        Feed(s16(i * 100), 2000);
    }
    done = true;
    // The thread must end before the fixture destroys the meter it reads.
    reader.join();
}

}  // namespace
