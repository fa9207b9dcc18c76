/*
 * Checks what the effect kinds have in common: their descriptions, their defaults, how they treat
 * masks and null input, and the text they give for a parameter. Two tests walk the kKinds table,
 * so a new kind is covered there by adding a row; the value texts have a table of their own. Units
 * are driven through their callbacks, either by way of EffectUnit or directly on a unit created by
 * type. Nothing here judges how an effect sounds, only that its output is finite, copied or left
 * alone as the case demands.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "sound/xmix/dsp/XMixEffectRig.h"
#include "sound/xmix/dsp/xmix_dsp_chorus.h"
#include "sound/xmix/dsp/xmix_dsp_compressor.h"
#include "sound/xmix/dsp/xmix_dsp_distortion.h"
#include "sound/xmix/dsp/xmix_dsp_echo.h"
#include "sound/xmix/dsp/xmix_dsp_flange.h"
#include "sound/xmix/dsp/xmix_dsp_itecho.h"
#include "sound/xmix/dsp/xmix_dsp_normalize.h"
#include "sound/xmix/dsp/xmix_dsp_oscillator.h"
#include "sound/xmix/dsp/xmix_dsp_pitchshift.h"
#include "sound/xmix/dsp/xmix_dsp_reverb.h"
#include "sound/xmix/dsp/xmix_dsp_sfxreverb.h"
#include "sound/xmix/xmix_systemi.h"

namespace {

using xmixtest::EffectRig;
using xmixtest::EffectUnit;

using Getter = DspDescription* (*)();

// What a description is expected to hold. The type is also the key the unit is created by, and
// release and reset say whether the callback is present at all, not what it does.
struct Kind {
    Getter getter;
    const char* name;
    s32 type;
    s32 channels;
    s32 parameters;
    bool release, reset;
};
// The compressor is the one kind with neither a release nor a reset callback; the oscillator has a
// release but no reset, and is the only one with a channel count other than 0.
const Kind kKinds[] = {
    {XMixDspOscillatorGetDescription, "XMix Oscillator", 2, 1, 2, true, false},
    {XMixDspEchoGetDescription, "XMix Echo", 6, 0, 5, true, true},
    {XMixDspFlangeGetDescription, "XMix Flange", 7, 0, 4, true, true},
    {XMixDspDistortionGetDescription, "XMix Distortion", 8, 0, 1, true, true},
    {XMixDspNormalizeGetDescription, "XMix Normalize", 9, 0, 3, true, true},
    {XMixDspPitchShiftGetDescription, "XMix Pitch Shifter", 11, 0, 4, true, true},
    {XMixDspChorusGetDescription, "XMix Chorus", 12, 0, 8, true, true},
    {XMixDspReverbGetDescription, "XMix Reverb", 13, 0, 6, true, true},
    {XMixDspItEchoGetDescription, "XMix IT Echo", 16, 0, 5, true, true},
    {XMixDspCompressorGetDescription, "XMix Compressor", 17, 0, 4, false, false},
    {XMixDspSfxReverbGetDescription, "SFX Reverb", 18, 0, 15, true, true},
};

TEST(XMixEffectUnits, DescriptionsCarryTheirWordsAndEveryKindPlays) {
    EffectRig rig;
    for (const Kind& k : kKinds) {
        const DspDescription* d = k.getter();
        EXPECT_STREQ(d->name, k.name);
        EXPECT_EQ(d->typeKey, k.type) << k.name;
        EXPECT_EQ(d->version, kXMixPluginVersion);
        EXPECT_EQ(d->channels, k.channels) << k.name;
        EXPECT_EQ(d->parameterCount, k.parameters) << k.name;
        EXPECT_EQ(d->release != nullptr, k.release) << k.name;
        EXPECT_EQ(d->reset != nullptr, k.reset) << k.name;
        EXPECT_TRUE(d->create && d->read && d->setParameter && d->getParameter) << k.name;
        // A link that points to itself is a list node that stands alone, so the description is in
        // no list at this point.
        EXPECT_EQ(d->link.next, &d->link);

        // A unit of every kind made by type: the defaults applied, a mask
        // without channels copies, a null input leaves the output alone.
        XMixDspUnit* unit = nullptr;
        ASSERT_EQ(XMixSystemCreateDSPByType(rig.system, k.type, &unit), kXMixOk) << k.name;
        for (s32 i = 0; i < d->parameterCount; ++i) {
            float v = 0.0f;
            ASSERT_EQ(unit->getParameter(i, &v, nullptr, 0), kXMixOk);
            // The comparison allows a small error, since a unit may keep a parameter in another
            // form and convert it back.
            EXPECT_NEAR(v, d->parameters[i].defaultValue, 1e-4) << k.name << " " << i;
        }
        const std::vector<float> in = xmixtest::EffectNoise(256 * 2);
        // The fill of 3 tells an untouched buffer from one that was written with silence or with
        // the input.
        std::vector<float> out(in.size(), 3.0f);
        EXPECT_EQ(unit->description.read(&unit->state, nullptr, out.data(), 256, 2, 2), kXMixOk);
        EXPECT_EQ(out, std::vector<float>(in.size(), 3.0f)) << k.name;
        // The oscillator, type 2, is left out of the copy check.
        if (k.type != 2) {
            // Bits 0 and 1 are clear, so neither of the two channels read here is selected, and
            // the output has to equal the input exactly.
            unit->state.speakerMask = 0xFFFC;
            EXPECT_EQ(unit->description.read(&unit->state, const_cast<float*>(in.data()), out.data(), 256, 2, 2),
                      kXMixOk);
            EXPECT_EQ(out, in) << k.name;
        }
        EXPECT_EQ(unit->release(true), kXMixOk);
    }
}

// Any channel count, mask and parameter the base lets through: every read
// stays in its buffers (the sanitizer build watches) and gives numbers.
TEST(XMixEffectUnits, EveryKindTakesAnyChannelCountMaskAndSetting) {
    EffectRig rig;
    std::mt19937 random(17);
    for (const Kind& k : kKinds) {
        // One unit serves all the rounds of its kind without a reset, so it also meets changes of
        // channel count, mask and block length with old state still in it.
        EffectUnit u(rig.system, k.getter());
        ASSERT_EQ(u.created, kXMixOk) << k.name;
        const DspDescription* d = k.getter();
        // Round 0 sets every parameter to its maximum, round 1 to its minimum, and rounds 2 and 3
        // to random values in between.
        for (s32 round = 0; round < 4; ++round) {
            for (s32 i = 0; i < d->parameterCount; ++i) {
                const DspParameterDescription& p = d->parameters[i];
                std::uniform_real_distribution<float> value(p.minimum, p.maximum);
                ASSERT_EQ(u.set(i, round == 0 ? p.maximum : round == 1 ? p.minimum : value(random)), kXMixOk)
                    << k.name << " " << i;
            }
            // 17 is one more than the 16 bits of the mask, so the last channel has no bit of its
            // own.
            for (s32 channels : {1, 2, 6, 17}) {
                // All channels, then channels 0 and 2, then none. With one or two channels, 0x0005
                // selects just channel 0.
                for (u16 mask : {u16(0xFFFF), u16(0x0005), u16(0)}) {
                    u.mask(mask);
                    // Odd rounds read 1024 frames and even rounds 333, a length that is no power
                    // of two.
                    const u32 frames = round & 1 ? 1024 : 333;
                    const std::vector<float> in = xmixtest::EffectNoise(size_t(frames) * size_t(channels), 1.0f);
                    std::vector<float> out(in.size(), 0.0f);
                    ASSERT_EQ(u.read(in.data(), out.data(), frames, channels), kXMixOk);
                    for (float v : out) ASSERT_TRUE(std::isfinite(v)) << k.name << " " << channels << " " << mask;
                }
            }
        }
    }
}

TEST(XMixEffectUnits, ValueTexts) {
    EffectRig rig;
    // Each row may set one parameter, then reads one back as value and text. The two can differ in
    // scale: echo index 1 holds 0.5 and reads "50.0", while IT echo index 0 holds 25 and reads
    // "25.0".
    struct Row {
        Getter getter;
        s32 setIndex;  // -1: the default
        float set;
        s32 index;
        float value;
        const char* text;
    } rows[] = {
        {XMixDspEchoGetDescription, -1, 0, 0, 500.0f, "500.00"},
        {XMixDspEchoGetDescription, -1, 0, 1, 0.5f, "50.0"},
        {XMixDspEchoGetDescription, -1, 0, 2, 0.0f, "0"},
        {XMixDspEchoGetDescription, -1, 0, 3, 1.0f, "100.0"},
        {XMixDspItEchoGetDescription, 0, 25.0f, 0, 25.0f, "25.0"},
        {XMixDspItEchoGetDescription, -1, 0, 2, 500.0f, "500.00"},
        {XMixDspItEchoGetDescription, -1, 0, 4, 0.0f, "off"},
        {XMixDspChorusGetDescription, -1, 0, 5, 0.8f, "0.80"},
        {XMixDspChorusGetDescription, -1, 0, 4, 40.0f, "40.00"},
        {XMixDspFlangeGetDescription, -1, 0, 0, 0.45f, "45.0"},
        {XMixDspFlangeGetDescription, -1, 0, 2, 1.0f, "1.00"},
        {XMixDspCompressorGetDescription, 1, 75.0f, 1, 75.0f, "75.00"},
        {XMixDspCompressorGetDescription, -1, 0, 0, 0.0f, "0.00"},
        {XMixDspNormalizeGetDescription, -1, 0, 0, 5000.0f, "5000.00"},
        {XMixDspDistortionGetDescription, -1, 0, 0, 0.5f, "0.50"},
        {XMixDspOscillatorGetDescription, -1, 0, 0, 0.0f, "sine"},
        {XMixDspOscillatorGetDescription, 0, 3.0f, 0, 3.0f, "saw down"},
        {XMixDspOscillatorGetDescription, 0, 5.0f, 0, 5.0f, "noise"},
        {XMixDspOscillatorGetDescription, -1, 0, 1, 220.0f, "220.00"},
        {XMixDspPitchShiftGetDescription, -1, 0, 0, 1.0f, "1.00"},
        {XMixDspPitchShiftGetDescription, -1, 0, 3, 0.0f, "0"},
        {XMixDspReverbGetDescription, -1, 0, 3, 0.66f, "0.66"},
        {XMixDspReverbGetDescription, 0, 0.25f, 0, 0.25f, "0.25"},
        {XMixDspReverbGetDescription, -1, 0, 5, 0.0f, "NORMAL"},
        {XMixDspSfxReverbGetDescription, -1, 0, 1, -10000.0f, "-10000"},
        {XMixDspSfxReverbGetDescription, -1, 0, 0, 0.0f, "0.000000"},
        {XMixDspSfxReverbGetDescription, -1, 0, 12, 5000.0f, "5000.000000"},
    };
    for (const Row& r : rows) {
        // A fresh unit for each row, so a value set by one row can't reach the next.
        EffectUnit u(rig.system, r.getter());
        ASSERT_EQ(u.created, kXMixOk);
        if (r.setIndex >= 0) {
            ASSERT_EQ(u.set(r.setIndex, r.set), kXMixOk);
        }
        std::string text;
        EXPECT_NEAR(u.get(r.index, &text), r.value, 1e-5) << u.unit->description.name << " " << r.index;
        EXPECT_EQ(text, r.text) << u.unit->description.name << " " << r.index;
    }
    // The distortion's level answers at any index of its callbacks.
    EffectUnit d(rig.system, XMixDspDistortionGetDescription());
    float v = 0.0f;
    char text[32] = {};
    // Called on the description directly, past the unit's own getParameter. The distortion has one
    // parameter, yet index 3 still gives its default level of 0.5.
    EXPECT_EQ(d.unit->description.getParameter(&d.unit->state, 3, &v, text), kXMixOk);
    EXPECT_EQ(v, 0.5f);
    // An index a unit does not define writes nothing.
    EffectUnit e(rig.system, XMixDspEchoGetDescription());
    v = 9.0f;
    text[0] = 'x';
    // The echo defines indices 0 to 4. Index 7 still returns kXMixOk, so only the untouched value
    // and text show that nothing was written.
    EXPECT_EQ(e.unit->description.getParameter(&e.unit->state, 7, &v, text), kXMixOk);
    EXPECT_EQ(v, 9.0f);
    EXPECT_EQ(text[0], 'x');
}

}  // namespace
