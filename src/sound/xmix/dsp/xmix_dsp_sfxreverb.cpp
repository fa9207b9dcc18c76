// "SFX Reverb".

#include "sound/xmix/dsp/xmix_dsp_sfxreverb.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sound/xmix/dsp/xmix_dsp_effect.h"
#include "sound/xmix/xmix_reverbi.h"

namespace {
// Matches the enumerators 0 to 14 below and the rows of kParameters; SetParameter and GetParameter
// reject indices outside that range.
constexpr s32 kProperties = 15;

// The order is a contract: these values index kParameters and are the parameter numbers callers
// pass. Apply walks from kRoom to kLFReference in this order, so kDry, which has no place in the
// property records, must stay in front of kRoom.
enum Index : s32 {
    kDry,
    kRoom,
    kRoomHF,
    kRolloff,
    kDecayTime,
    kDecayHFRatio,
    kReflections,
    kReflectionsDelay,
    kReverb,
    kReverbDelay,
    kDiffusion,
    kDensity,
    kHFReference,
    kRoomLF,
    kLFReference,
};

DspSfxReverb* Fields(DspState* state) {
    return DspEffectFields<DspSfxReverb>(state);
}

// Clamps in place, so the current record holds the value the engine really got, and GetParameter
// reports that. The bounds must have exactly the type of v, since one T is deduced from all three.
template <typename T>
T ClampBack(T& v, T low, T high) {
    v = std::clamp(v, low, high);
    return v;
}

// Hundredths of a decibel to an amplitude factor: 0.01 makes decibels, 0.05 divides by 20. So
// -2000 mB is -20 dB, or 0.1.
float Millibels(float mB) {
    return std::pow(10.0f, mB * 0.01f * 0.05f);
}

// Scales the late reverb by its level and by the energy the lines build up. It reads the gain
// targets of the lines, so it has to run after ConfigureDecay has set them.
void ConfigureReverb(DspSfxReverb* u) {
    SfxReverbProperties& p = u->current;
    ClampBack(p.reverb, -10000, 2000);
    float a = Millibels(float(p.room + p.reverb));
    float m = 0.0f;
    for (const SfxDspLine& line : u->engine.lines) m += line.gain.target * line.gain.target;
    m /= float(kSfxDspLines);
    // With m the mean squared line gain, h equals 1 / (1 - m), the sum of the series 1 + m + m*m
    // and so on. Gains of 0.5 give m = 0.25 and h = 1.333, so the level is multiplied by 0.866.
    // The test avoids dividing by zero at m = 1.
    const float h = m != 1.0f ? m / (1.0f - m) + 1.0f : 1.0f;
    // A mean above 1 makes h negative, which has no real square root; the level then stays
    // uncorrected.
    if (h > 0.0f) a /= std::sqrt(h);
    u->engine.reverb.target = std::sqrt(0.125f) * a;
}

// Adding millibels multiplies amplitudes: room -1000 and reflections -1000 make -2000, a factor of
// 0.1 before the fixed scale.
void ConfigureReflections(DspSfxReverb* u) {
    SfxReverbProperties& p = u->current;
    ClampBack(p.reflections, -10000, 1000);
    u->engine.reflections.target = std::sqrt(0.125f) * Millibels(float(p.room + p.reflections));
}

void ConfigureRoomHF(DspSfxReverb* u) {
    SfxReverbProperties& p = u->current;
    ClampBack(p.roomHF, -10000, 0);
    // The factor 0.005 takes half the level, so g is the square root of the full amplitude: -2000
    // mB gives 0.316 instead of 0.1.
    const float g = std::pow(10.0f, float(p.roomHF) * 0.005f * 0.05f);
    u->engine.hf.target = 1.0f - SfxDspOnePole(g, p.hfReference, float(u->rate));
}

// Sets the loss for one pass through each line so that the sound falls by 60 dB in decayTime,
// whatever the length of the line. The lower clamp also keeps the divisions away from zero.
void ConfigureDecay(DspSfxReverb* u) {
    SfxReverbProperties& p = u->current;
    ClampBack(p.decayTime, 0.1f, 10000.0f);
    for (SfxDspLine& line : u->engine.lines) {
        // The loss of one pass in dB: a line of 0.05 s with a decay of 1 s loses 3 dB, a gain of
        // 0.708.
        const float c = -60.0f / p.decayTime * line.seconds;
        line.gain.target = std::pow(10.0f, c * 0.05f);
        // The extra loss at the HF reference, beyond the 3 dB already in the gain. With a ratio of
        // 0.5 the high end loses 6 dB a pass, so h covers the other 3 dB; with a ratio of 1 h is
        // 1.
        const float h = std::pow(10.0f, (-60.0f / (p.decayHFRatio * p.decayTime) * line.seconds - c) * 0.05f);
        line.damping.target = 1.0f - SfxDspOnePole(h, p.hfReference, float(u->rate));
    }
    ConfigureReverb(u);
}

// The late reverb is timed from the reflections: 0.02 s and 0.04 s put its taps at 0.06 s. A
// change of either delay must therefore come through here.
void ConfigureReverbDelay(DspSfxReverb* u) {
    SfxReverbProperties& p = u->current;
    ClampBack(p.reverbDelay, 0.0f, 0.1f);
    SfxDspSetNetworkTaps(&u->engine, p.reverbDelay + p.reflectionsDelay, 0.0187f, 1.29f);
}

void ConfigureShelf(DspSfxReverb* u) {
    SfxDspSetShelf(&u->engine, float(u->roomLF) * 0.01f, u->lfReference);
}

// The configuration step of one property, with the steps that depend on it.
void Configure(DspSfxReverb* u, s32 index) {
    SfxReverbProperties& p = u->current;
    switch (index) {
    // The room level is a term in both output levels, so both are computed again.
    case kRoom:
        ClampBack(p.room, -10000, 0);
        ConfigureReflections(u);
        ConfigureReverb(u);
        break;
    case kRoomHF:
        ConfigureRoomHF(u);
        break;
    case kDecayTime:
        ConfigureDecay(u);
        break;
    case kDecayHFRatio:
        ClampBack(p.decayHFRatio, 0.1f, 2.0f);
        ConfigureDecay(u);
        break;
    case kReflections:
        ConfigureReflections(u);
        break;
    case kReflectionsDelay:
        ClampBack(p.reflectionsDelay, 0.0f, 0.3f);
        SfxDspSetReflectionsDelay(&u->engine, p.reflectionsDelay);
        ConfigureReverbDelay(u);
        break;
    case kReverb:
        ConfigureReverb(u);
        break;
    case kReverbDelay:
        ConfigureReverbDelay(u);
        break;
    // Maps 0 to 100 % onto an angle of 0 to a quarter of pi. At 0 % the rotation is 0 and the
    // normalisation 1; at 100 % they are 1 and about 0.354.
    case kDiffusion: {
        ClampBack(p.diffusion, 0.0f, 100.0f);
        const float x = p.diffusion * 0.01f * 0.7853982f;
        const float c = std::cos(x);
        u->engine.rotation.target = std::tan(x);
        u->engine.normalisation.target = c * c * c;
        break;
    }
    case kDensity: {
        ClampBack(p.density, 0.0f, 100.0f);
        const float d = p.density * 0.01f;
        // The cube keeps low densities close together: 50 % gives 0.2125, while 0 % and 100 % give
        // the limits 0.1 and 1.
        const float b = std::clamp(0.9f * d * d * d + 0.1f, 0.1f, 1.0f);
        SfxDspSetLineDelays(&u->engine, b * 0.061f, 1.32f, 0.0015f, 1.47f);
        // The gain of a line depends on its length, so the decay has to follow the new delays.
        ConfigureDecay(u);
        break;
    }
    case kHFReference:
        ClampBack(p.hfReference, 20.0f, 20000.0f);
        ConfigureRoomHF(u);
        ConfigureDecay(u);
        break;
    case kRoomLF:
        ClampBack(u->roomLF, -10000, 0);
        ConfigureShelf(u);
        break;
    case kLFReference:
        ClampBack(u->lfReference, 20.0f, 1000.0f);
        ConfigureShelf(u);
        break;
    // kRolloff ends here: its value is stored and can be read back, but no engine setting depends
    // on it.
    default:
        break;
    }
}

// Where property i lives in a record; the LF pair lives outside it.
struct Slot {
    // At most one pointer is set, and which one tells the caller the type of the property. Both
    // are null for an index without a slot, such as kDry.
    s32* integer;
    float* real;
};

// The record p and the flag target must agree: p selects the record for the shared properties,
// target selects the LF fields that lie outside it.
Slot SlotOf(DspSfxReverb* u, SfxReverbProperties& p, s32 index, bool target) {
    switch (index) {
    case kRoom: return {&p.room, nullptr};
    case kRoomHF: return {&p.roomHF, nullptr};
    case kRolloff: return {nullptr, &p.roomRolloffFactor};
    case kDecayTime: return {nullptr, &p.decayTime};
    case kDecayHFRatio: return {nullptr, &p.decayHFRatio};
    case kReflections: return {&p.reflections, nullptr};
    case kReflectionsDelay: return {nullptr, &p.reflectionsDelay};
    case kReverb: return {&p.reverb, nullptr};
    case kReverbDelay: return {nullptr, &p.reverbDelay};
    case kDiffusion: return {nullptr, &p.diffusion};
    case kDensity: return {nullptr, &p.density};
    case kHFReference: return {nullptr, &p.hfReference};
    case kRoomLF: return {target ? &u->targetRoomLF : &u->roomLF, nullptr};
    case kLFReference: return {nullptr, target ? &u->targetLfReference : &u->lfReference};
    default: return {nullptr, nullptr};
    }
}

// Copies every changed target to the current record and configures it.
void Apply(DspSfxReverb* u, bool all) {
    // A step may use a property whose new value is copied later in the walk. The step of that
    // later property then repeats the work: a new decay time is first combined with the old HF
    // reference, and kHFReference runs ConfigureDecay again.
    for (s32 i = kRoom; i <= kLFReference; ++i) {
        Slot from = SlotOf(u, u->target, i, true), to = SlotOf(u, u->current, i, false);
        if (from.integer) {
            // Create passes all because the engine has no settings yet, even where both records
            // already agree.
            if (!all && *from.integer == *to.integer) continue;
            *to.integer = *from.integer;
        } else {
            if (!all && *from.real == *to.real) continue;
            *to.real = *from.real;
        }
        Configure(u, i);
    }
}

XMixResult Reset(DspState* state) {
    DspSfxReverb* u = Fields(state);
    if (!u) return kXMixErrInvalidParam;
    // Without a work buffer the engine copies until a later reset makes one.
    SfxDspSetWorkLength(&u->engine, s32(DspEffectBlockLength(state)));
    SfxDspClear(&u->engine);
    return kXMixOk;
}

// The order matters: the rate is stored before any filter is computed from it, the engine is set
// up before it is configured, and the defaults are in the target record before Apply copies them.
XMixResult Create(DspState* state) {
    DspSfxReverb* u = Fields(state);
    if (!u) return kXMixErrInvalidParam;
    // Counts as speakers active before, so a first read without a speaker resets the engine once.
    u->lastMask = 0xFFFF;
    float rate = 0.0f;
    XMixResult r = DspEffectOutputRate(state, &rate);
    if (r != kXMixOk) return r;
    u->rate = s32(rate);
    u->dirty = false;
    u->dryAmplitude = 0.0f;
    u->dryLevel = -100000.0f;
    u->roomLF = u->targetRoomLF = 0;
    u->lfReference = u->targetLfReference = 250.0f;
    // Apply's first steps read fields it has not copied yet, so these must already be usable: a
    // decayHFRatio of 0 would make ConfigureDecay divide by zero.
    u->current = {-10000, -10000, 0.0f, 1.0f, 1.0f, -2602, 0.007f, 200, 0.011f, 0.0f, 0.0f, 5000.0f};
    u->target = u->current;
    if (SfxDspInit(&u->engine, rate) != 0) return kXMixErrMemory;
    if (!SfxDspSetWorkLength(&u->engine, s32(DspEffectBlockLength(state)))) {
        SfxDspFree(&u->engine);
        return kXMixErrMemory;
    }
    u->engine.lineCount = kSfxDspLines;
    u->stages = s32(std::lround(std::log2(double(kSfxDspLines))));
    SfxDspClear(&u->engine);
    if ((r = DspEffectApplyDefaults(state)) != kXMixOk) return r;
    u->dirty = false;
    // Configures everything now, which is why the dirty flag can be cleared just above.
    Apply(u, true);
    return kXMixOk;
}

XMixResult Release(DspState* state) {
    if (DspSfxReverb* u = Fields(state)) SfxDspFree(&u->engine);
    return kXMixOk;
}

XMixResult Read(DspState* state, float* in, float* out, u32 length, s32 channels, s32) {
    if (!in) return kXMixOk;
    DspSfxReverb* u = Fields(state);
    const u16 mask = state->speakerMask;
    // One bit for each channel of the buffer: 2 channels give 0x0003, 16 or more give 0xFFFF, none
    // or a negative count gives 0.
    const u16 below = channels >= 16 ? 0xFFFF : u16((1u << std::max(channels, 0)) - 1);
    // No speaker of this buffer is selected, so the engine is left out. It is reset on the first
    // such read after an active one; storing the mask keeps the following reads from resetting it
    // again.
    if (!(mask & below)) {
        DspEffectReadDone(state, in, out, length, channels, channels);
        if (u->lastMask & below) {
            u->lastMask = mask;
            Reset(state);
        }
        return kXMixOk;
    }
    u->lastMask = mask;
    if (u->dirty) {
        u->dirty = false;
        Apply(u, false);
    }
    SfxDspProcess(&u->engine, in, out, channels, length, u->dryAmplitude, mask);
    return kXMixOk;
}

XMixResult SetParameter(DspState* state, s32 index, float value) {
    DspSfxReverb* u = Fields(state);
    if (!u) return kXMixErrInvalidParam;
    if (index < 0 || index >= kProperties) return kXMixErrInvalidParam;
    // The dry level bypasses the target record and the dirty flag: Read hands the amplitude
    // straight to the engine. The division by 2000 turns -2000 mB into 0.1.
    if (index == kDry) {
        u->dryLevel = value;
        u->dryAmplitude = std::pow(10.0f, value / 2000.0f);
        return kXMixOk;
    }
    Slot slot = SlotOf(u, u->target, index, true);
    if (slot.integer) {
        *slot.integer = s32(std::lround(value));
    } else {
        *slot.real = value;
    }
    u->dirty = true;
    return kXMixOk;
}

XMixResult GetParameter(DspState* state, s32 index, float* value, char* text) {
    DspSfxReverb* u = Fields(state);
    if (!u) return kXMixErrInvalidParam;
    if (index < 0 || index >= kProperties) return kXMixErrInvalidParam;
    if (index == kDry) {
        *value = u->dryLevel;
        DspEffectText(text, "%f", double(u->dryLevel));
        return kXMixOk;
    }
    // Reads the current record, so a value just set shows up after the next active read has
    // applied it, and then as clamped.
    Slot slot = SlotOf(u, u->current, index, false);
    if (slot.integer) {
        *value = float(*slot.integer);
        DspEffectText(text, "%d", *slot.integer);
    } else {
        *value = *slot.real;
        DspEffectText(text, "%f", double(*slot.real));
    }
    return kXMixOk;
}

// Row i describes property i of Index. A new property needs a row here, an enumerator, a larger
// kProperties and a case in SlotOf.
const DspParameterDescription kParameters[] = {
    {-10000.0f, 0.0f, 0.0f, "Dry Level", "mB", "Dry Level"},
    {-10000.0f, 0.0f, -10000.0f, "Room", "mB", "Room"},
    {-10000.0f, 0.0f, 0.0f, "Room HF", "mB", "Room HF"},
    {0.0f, 10.0f, 0.0f, "Room Rolloff", "", "Room Rolloff Factor"},
    {0.1f, 20.0f, 1.0f, "Decay Time", "s", "Decay Time"},
    {0.1f, 2.0f, 0.5f, "Decay HF Ratio", "", "Decay HF Ratio"},
    {-10000.0f, 1000.0f, -10000.0f, "Reflections", "mB", "Reflections"},
    {0.0f, 0.3f, 0.02f, "Reflect Delay", "", "Reflections Delay"},
    {-10000.0f, 2000.0f, 0.0f, "Reverb", "mB", "Reverb"},
    {0.0f, 0.1f, 0.04f, "Reverb Delay", "s", "Reverb Delay"},
    {0.0f, 100.0f, 100.0f, "Diffusion", "%", "Diffusion"},
    {0.0f, 100.0f, 100.0f, "Density", "%", "Density"},
    {20.0f, 20000.0f, 5000.0f, "HF Reference", "Hz", "HF Reference"},
    {-10000.0f, 0.0f, 0.0f, "Room LF", "mB", "Room LF"},
    {20.0f, 1000.0f, 250.0f, "LF Reference", "Hz", "LF Reference"},
};
}  // namespace

DspDescription* XMixDspSfxReverbGetDescription() {
    static DspDescription d;
    return DspEffectDescribe(d, "SFX Reverb", kXMixDspTypeSfxReverb, sizeof(DspSfxReverb), kParameters,
                             {Create, Release, Reset, Read, SetParameter, GetParameter});
}

DspSfxReverb* XMixDspSfxReverbFields(DspState* state) {
    return Fields(state);
}
