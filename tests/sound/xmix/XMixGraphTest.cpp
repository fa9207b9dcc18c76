/*
 * Exercises the DSP unit graph on a Rig: linking and unlinking units, and what a unit does with
 * parameters, descriptions and flags. Links are made in two ways. addInput and the XMixDspQueue
 * calls store a command that takes effect in XMixSystemRunDspCommands, while the calls ending in
 * Now act at once; so a test that queues has to run the commands before it looks at the counts.
 * Queued commands hold unit pointers and must be dropped before a unit they name is freed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "XMixRig.h"

namespace {

using xmixtest::Rig;

TEST(XMixGraph, CyclesAreRefusedWhenTheCheckedCommandRuns) {
    Rig rig;
    XMixDspUnit* a = rig.addPlain();
    XMixDspUnit* b = rig.addPlain();
    DspConnection* c = nullptr;
    ASSERT_EQ(a->addInput(b, &c), kXMixOk);
    EXPECT_EQ(a->inputCount, 0);  // linked only when the command runs
    ASSERT_EQ(b->addInput(a, &c), kXMixOk);
    // Commands run in order: b becomes a's input, then a as b's input would close a cycle and is
    // refused, while the first link stays. Queuing succeeded for both, as neither link existed
    // then.
    EXPECT_EQ(XMixSystemRunDspCommands(rig.system, true), kXMixErrDspConnection);
    EXPECT_EQ(a->inputCount, 1);
    EXPECT_EQ(b->inputCount, 0);
    // The unchecked kind links whatever it is given.
    ASSERT_EQ(XMixDspQueueAddInput(b, a, false, nullptr, &c), kXMixOk);
    EXPECT_EQ(XMixSystemRunDspCommands(rig.system, true), kXMixOk);
    EXPECT_EQ(b->inputCount, 1);
    XMixDspDisconnectNow(b, a, true);
    // Neither the soundcard unit as an input nor a second output of a resampler's input.
    EXPECT_EQ(a->addInput(rig.system->soundcardUnit, &c), kXMixErrDspConnection);
    EXPECT_EQ(XMixDspAddInputNow(a, nullptr, true, nullptr, nullptr, true), kXMixErrInvalidParam);
}

TEST(XMixGraph, OwnBufferOnlyWhileAUnitHasSeveralOutputs) {
    Rig rig;
    XMixDspUnit* shared = rig.addPlain();
    XMixDspUnit* left = rig.addPlain();
    XMixDspUnit* right = rig.addPlain();
    XMixDspUnit* target = rig.system->targetUnit;
    ASSERT_EQ(XMixDspAddInputNow(target, left, true, nullptr, nullptr, true), kXMixOk);
    ASSERT_EQ(XMixDspAddInputNow(target, right, true, nullptr, nullptr, true), kXMixOk);
    ASSERT_EQ(XMixDspAddInputNow(left, shared, true, nullptr, nullptr, true), kXMixOk);
    EXPECT_EQ(shared->ownBuffer, nullptr);
    EXPECT_EQ(shared->depth, 3);
    // The second output changes where the unit mixes: two readers need its result, so it stops
    // sharing the buffer of its depth and gets one of its own.
    ASSERT_EQ(XMixDspAddInputNow(right, shared, true, nullptr, nullptr, true), kXMixOk);
    EXPECT_NE(shared->ownBuffer, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(shared->currentBuffer) % 16, 0u);
    ASSERT_EQ(XMixDspDisconnectNow(right, shared, true), kXMixOk);
    EXPECT_EQ(shared->outputCount, 1);
    EXPECT_EQ(shared->ownBuffer, nullptr);
    EXPECT_EQ(shared->currentBuffer, XMixSystemGetDepthBuffer(rig.system, 3));
    // The link is gone already, so a second disconnect finds nothing.
    EXPECT_EQ(XMixDspDisconnectNow(right, shared, true), kXMixErrDspNotFound);
}

TEST(XMixGraph, RemovingJoinsTheNeighboursAndInsertingPutsAUnitBetween) {
    Rig rig;
    XMixDspUnit* source = rig.addPlain();
    XMixDspUnit* effect = rig.addPlain();
    XMixDspUnit* target = rig.addPlain();  // the system's target unit carries the master group already
    ASSERT_EQ(XMixDspAddInputNow(target, effect, true, nullptr, nullptr, true), kXMixOk);
    ASSERT_EQ(XMixDspAddInputNow(effect, source, true, nullptr, nullptr, true), kXMixOk);
    // remove() links source straight to target, so the path stays whole while the effect has no
    // links left.
    ASSERT_EQ(effect->remove(), kXMixOk);
    XMixDspUnit* input = nullptr;
    ASSERT_EQ(XMixDspGetInput(target, 0, &input, nullptr, true), kXMixOk);
    EXPECT_EQ(input, source);
    EXPECT_EQ(effect->inputCount + effect->outputCount, 0);
    // Index 1 being refused shows that target has exactly one input, with no link left behind.
    EXPECT_EQ(XMixDspGetInput(target, 1, &input, nullptr, true), kXMixErrInvalidParam);

    // Inserting at index 0 puts effect in source's place, and source becomes the effect's input.
    ASSERT_EQ(XMixDspQueueInsertInput(target, effect, 0), kXMixOk);
    ASSERT_EQ(XMixSystemRunDspCommands(rig.system, true), kXMixOk);
    ASSERT_EQ(XMixDspGetInput(target, 0, &input, nullptr, true), kXMixOk);
    EXPECT_EQ(input, effect);
    ASSERT_EQ(XMixDspGetInput(effect, 0, &input, nullptr, true), kXMixOk);
    EXPECT_EQ(input, source);
    EXPECT_NE(effect->flags & kXMixDspInserted, 0u);
    EXPECT_NE(effect->flags & kXMixDspActive, 0u);
}

TEST(XMixGraph, QueuedCommandsNamingAFreedUnitAreDropped) {
    Rig rig;
    XMixDspUnit* unit = nullptr;
    // The test makes the unit itself, since it also frees it.
    ASSERT_EQ(XMixDspCreate(rig.system, xmixtest::SineDescription(), &unit), kXMixOk);
    DspConnection* c = nullptr;
    ASSERT_EQ(XMixDspQueueAddInput(rig.system->targetUnit, unit, true, nullptr, &c), kXMixOk);
    ASSERT_EQ(XMixDspQueueDisconnect(rig.system->targetUnit, unit), kXMixOk);
    // Both queued commands point to the unit, so they have to go before free(); running them
    // afterwards would use freed memory.
    XMixSystemDropDspCommands(rig.system, unit);
    unit->free();
    // The list is a ring around its head: a head that points to itself is empty.
    EXPECT_EQ(rig.system->pendingCommands.next, &rig.system->pendingCommands);
    EXPECT_EQ(XMixSystemRunDspCommands(rig.system, true), kXMixOk);
    EXPECT_EQ(rig.system->targetUnit->inputCount, 1);  // the master group's unit alone
    EXPECT_EQ(rig.system->connectionPool->free.next->owner, c);  // the connection went back
}

// A unit with two parameters whose callbacks record what they get.
float g_lastValue;
XMixResult RecordParameter(DspState*, s32, float value) {
    g_lastValue = value;
    return kXMixOk;
}
// Writes 33 bytes with the terminator, so whoever calls it must offer that much room, even though
// the unit hands on just 16 characters.
XMixResult LongText(DspState*, s32, float* value, char* text) {
    *value = 0.25f;
    std::memset(text, 'x', 32);
    text[32] = '\0';
    return kXMixOk;
}

TEST(XMixGraph, ParametersAreCheckedAndClamped) {
    Rig rig;
    // The description holds a pointer to this table, which has to outlive the unit.
    static const DspParameterDescription params[2] = {{0.0f, 10.0f, 1.0f, "Gain", "dB", "the gain"},
                                                      {-1.0f, 1.0f, 0.0f, "Pan", "", nullptr}};
    DspDescription d = *xmixtest::SineDescription();
    d.parameterCount = 2;
    d.parameters = params;
    XMixDspUnit* unit = rig.addPlain(&d);
    EXPECT_EQ(unit->setParameter(0, 1.0f), kXMixErrUnsupported);
    EXPECT_EQ(unit->reset(), kXMixErrUnsupported);
    // The callbacks go into the unit's own description, so d stays as it was; until now
    // setParameter gave kXMixErrUnsupported.
    unit->description.setParameter = RecordParameter;
    unit->description.getParameter = LongText;
    const struct {
        s32 index;
        float value;
        XMixResult result;
        float passed;
    } cases[] = {{2, 1.0f, kXMixErrInvalidParam, -7.0f}, {-1, 1.0f, kXMixErrInvalidParam, -7.0f},
                 {0, 12.0f, kXMixOk, 10.0f},           {1, -4.0f, kXMixOk, -1.0f},
                 {0, 3.0f, kXMixOk, 3.0f},
                 // Not a number passes any clamp; a unit would index by it.
                 {0, std::numeric_limits<float>::quiet_NaN(), kXMixErrInvalidParam, -7.0f},
                 {1, -std::numeric_limits<float>::infinity(), kXMixErrInvalidParam, -7.0f}};
    for (const auto& c : cases) {
        // -7 is outside both ranges, so finding it after the call proves that the callback did not
        // run.
        g_lastValue = -7.0f;
        EXPECT_EQ(unit->setParameter(c.index, c.value), c.result) << c.index;
        EXPECT_EQ(g_lastValue, c.passed) << c.index;
    }
    char text[40];
    float value = 0.0f;
    EXPECT_EQ(unit->getParameter(2, &value, text, 40), kXMixErrInvalidParam);
    ASSERT_EQ(unit->getParameter(1, &value, text, 40), kXMixOk);
    EXPECT_EQ(value, 0.25f);
    EXPECT_EQ(std::strlen(text), 16u);
    char name[16], label[16], about[5];
    float low = 0, high = 0;
    ASSERT_EQ(unit->getParameterInfo(0, name, label, about, sizeof(about), &low, &high), kXMixOk);
    EXPECT_STREQ(name, "Gain");
    // about holds 5 bytes, so four characters and the terminator: "the gain" becomes "the ".
    EXPECT_STREQ(about, "the ");
    EXPECT_EQ(high, 10.0f);
    ASSERT_EQ(unit->getParameterInfo(1, name, label, about, sizeof(about), &low, &high), kXMixOk);
    EXPECT_STREQ(about, "");
    EXPECT_EQ(unit->getParameterInfo(2, name, label, about, sizeof(about), &low, &high), kXMixErrInvalidParam);
}

TEST(XMixGraph, DescriptionsAreCheckedByCategory) {
    Rig rig;
    XMixDspUnit* unit = rig.addPlain();
    DspDescription d = *xmixtest::SineDescription();
    const struct {
        u32 category;
        s32 channels;
        XMixResult result;
    } cases[] = {{7, 2, kXMixErrInvalidParam}, {7, 0, kXMixOk},  {0, 3, kXMixErrTooManyChannels},
                 {0, 2, kXMixOk},              {4, 0, kXMixErrInvalidParam}, {5, 8, kXMixOk},
                 {8, 0, kXMixErrInvalidParam}, {0, -1, kXMixErrInvalidParam}};
    // The channel count is judged by the category: 7 takes 0 channels but not 2, 0 takes 2 but not
    // 3, 5 takes 8 and 4 refuses 0. One unit goes through the whole table, so a refusal must not
    // keep a later description from being accepted.
    for (const auto& c : cases) {
        d.category = c.category;
        d.channels = c.channels;
        EXPECT_EQ(unit->setDescription(&d), c.result) << c.category << "/" << c.channels;
    }
    EXPECT_EQ(unit->setDescription(nullptr), kXMixErrInvalidParam);
    EXPECT_EQ(unit->state.speakerMask, 0xFFFF);
}

TEST(XMixGraph, InfoGivesTheDescriptionsDialogSize) {
    Rig rig;
    DspDescription d = *xmixtest::SineDescription();
    d.dialogWidth = 320;
    d.dialogHeight = 200;
    XMixDspUnit* unit = rig.addPlain(&d);
    char name[32];
    u32 version = 0;
    s32 channels = -1, width = 0, height = 0;
    ASSERT_EQ(unit->getInfo(name, &version, &channels, &width, &height), kXMixOk);
    EXPECT_STREQ(name, d.name);
    EXPECT_EQ(version, d.version);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 200);
    EXPECT_EQ(unit->getInfo(nullptr, nullptr, nullptr, nullptr, nullptr), kXMixOk);
}

TEST(XMixGraph, FinishRequestsShowAfterTheNextClear) {
    Rig rig;
    XMixDspUnit* unit = rig.addSine(440.0);
    XMixDspSetFinished(unit, true, false);
    EXPECT_EQ(unit->flags & kXMixDspFinished, 0u);
    // A finish request waits for this pass from the soundcard unit; taking it back works at once,
    // as does a request whose third argument is true.
    XMixDspClearProcessed(rig.system->soundcardUnit);
    EXPECT_NE(unit->flags & kXMixDspFinished, 0u);
    XMixDspSetFinished(unit, false, false);
    EXPECT_EQ(unit->flags & kXMixDspFinished, 0u);
    XMixDspSetFinished(unit, true, true);
    EXPECT_NE(unit->flags & kXMixDspFinished, 0u);
}

TEST(XMixGraph, DefaultsAreClamped) {
    Rig rig;
    XMixDspUnit* unit = rig.addPlain();
    // Volume 1.5 becomes 1, pan -2 becomes -1 and priority 300 becomes 256, while the frequency
    // passes unchanged.
    unit->setDefaults(22050.0f, 1.5f, -2.0f, 300);
    float frequency, volume, pan;
    s32 priority;
    unit->getDefaults(&frequency, &volume, &pan, &priority);
    EXPECT_EQ(frequency, 22050.0f);
    EXPECT_EQ(volume, 1.0f);
    EXPECT_EQ(pan, -1.0f);
    EXPECT_EQ(priority, 256);
}

}  // namespace
