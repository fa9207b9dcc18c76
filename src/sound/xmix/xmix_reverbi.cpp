// Reverb objects and the blend of 3-D reverbs.

#include "sound/xmix/xmix_reverbi.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sound/xmix/xmix_dspi.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_output.h"
#include "sound/xmix/xmix_pluginfactory.h"
#include "sound/xmix/xmix_systemi.h"

namespace {
// Keeps a reverb's settings, builds the DSP unit and channel table behind an instance, and works
// out how strongly a 3-D reverb is heard and how several average. XMixReverbInit must come first,
// since XMixReverbSetup begins by releasing whatever the object holds. Settings pass through
// setProperties, which clamps and stores them and sends the changed ones to the instance's unit if
// it has one. Blending adds reverbs with their weights to an accumulator, then finishes into a
// property set. Releasing a reverb can in turn change the system's second reverb and its enabled
// flag.
const char kSrc[] = "xmix_reverbi";

bool BadInstance(s32 i) {
    return i < 0 || i >= kXMixReverbInstances;
}

s32 ChannelCount(const XMixReverbObject* reverb) {
    return reverb->system ? std::max(reverb->system->maxChannels, 0) : 0;
}

// An existing table is kept with its contents, so repeated calls lose no send levels. A null table
// is how RowChecks knows that an instance is not ready.
XMixResult MakeChannelTable(XMixReverbObject* reverb, s32 instance) {
    XMixReverbInstance& in = reverb->instances[instance];
    if (in.channels) return kXMixOk;
    const s32 n = ChannelCount(reverb);
    // One row is allocated even for 0 channels, so that null means only that memory ran out.
    in.channels = static_cast<XMixReverbChannelRow*>(
        XMixMemCalloc(u32(std::max(n, 1)) * sizeof(XMixReverbChannelRow), kSrc, __LINE__, 0));
    if (!in.channels) return kXMixErrMemory;
    for (s32 c = 0; c < n; ++c) in.channels[c] = {XMixReverbChannelDefaults(), nullptr, 0.0f, 1.0f};
    return kXMixOk;
}

// Leaves the object linked to itself, a list of one, so unlinking it again changes nothing. The
// links must not be null, which XMixReverbRelease checks first.
void Unlink(XMixReverbObject* reverb) {
    reverb->previous->next = reverb->next;
    reverb->next->previous = reverb->previous;
    reverb->next = reverb->previous = reverb;
    reverb->owner = nullptr;
}

template <typename T>
T Clamp(T v, T low, T high) {
    // A NaN goes to the low end rather than through.
    if (!(v >= low)) return low;
    return v > high ? high : v;
}

// The gate of the per-channel accessors. A missing table gives the same error as a bad instance
// number: after XMixReverbSetup only instance 0 has one, and the others get theirs from
// XMixReverbCreateInstanceUnit.
XMixResult RowChecks(XMixReverbObject* reverb, s32 instance, s32 channel) {
    if (BadInstance(instance) || !reverb->instances[instance].channels) return kXMixErrReverbInstance;
    if (channel < 0 || channel >= ChannelCount(reverb)) return kXMixErrInvalidParam;
    return kXMixOk;
}
}  // namespace

// Fields not set here stay 0. The values lie within the limits of setProperties, so they are
// stored unchanged, and Environment -1 is what lets it switch a system reverb's unit off.
XMixReverbProperties XMixReverbOffPreset(s32 instance) {
    XMixReverbProperties p = {};
    p.Instance = instance;
    p.Environment = -1;
    p.EnvironmentSize = 7.5f;
    p.EnvironmentDiffusion = 1.0f;
    p.Room = -10000;
    p.RoomHF = -10000;
    p.RoomLF = 0;
    p.DecayTime = 1.0f;
    p.DecayHFRatio = 1.0f;
    p.DecayLFRatio = 1.0f;
    p.Reflections = -2602;
    p.ReflectionsDelay = 0.007f;
    p.Reverb = 200;
    p.ReverbDelay = 0.011f;
    p.EchoTime = 0.25f;
    p.EchoDepth = 0.0f;
    p.ModulationTime = 0.25f;
    p.ModulationDepth = 0.0f;
    p.AirAbsorptionHF = -5.0f;
    p.HFReference = 5000.0f;
    p.LFReference = 250.0f;
    p.Flags = 0x33F;
    return p;
}

XMixReverbChannelProperties XMixReverbChannelDefaults() {
    XMixReverbChannelProperties p = {};
    p.OcclusionLFRatio = 0.25f;
    p.OcclusionRoomRatio = 1.5f;
    p.OcclusionDirectRatio = 1.0f;
    p.ExclusionLFRatio = 1.0f;
    p.AirAbsorptionFactor = 1.0f;
    p.Flags = 15;
    return p;
}

// Wipes the old contents without freeing them, so a reverb in use must be released first.
void XMixReverbInit(XMixReverbObject* reverb) {
    std::memset(static_cast<void*>(reverb), 0, sizeof(*reverb));
    reverb->next = reverb->previous = reverb;
    reverb->active = 1;
}

// Can be repeated on a reverb in use. The release needs the old system pointer, so it comes before
// the new one is stored.
XMixResult XMixReverbSetup(XMixReverbObject* reverb, XMixSystemObject* system, bool is3D, s32 mode) {
    XMixReverbRelease(reverb, false);
    reverb->system = system;
    reverb->mode = mode;
    for (s32 i = 0; i < kXMixReverbInstances; ++i) {
        // The fill differs from any preset value, so setProperties sees them all as changed. The
        // units were released above, so no parameter is sent here, but the main reverb still
        // passes the values to an output that takes them.
        std::memset(&reverb->instances[i].properties, 0xCC, sizeof(XMixReverbProperties));
        reverb->instances[i].properties.Instance = i;
        const XMixReverbProperties defaults = XMixReverbOffPreset(i);
        reverb->setProperties(&defaults);
    }
    XMixResult r = MakeChannelTable(reverb, 0);
    if (r != kXMixOk) return r;
    reverb->gain = 0.0f;
    reverb->position = {};
    reverb->minDistance = reverb->maxDistance = reverb->span = 0.0f;
    reverb->is3D = is3D ? 1 : 0;
    reverb->systemOwned = system && (reverb == &system->mainReverb || reverb == &system->secondReverb) ? 1 : 0;
    return kXMixOk;
}

XMixResult XMixReverbRelease(XMixReverbObject* reverb, bool freeMemory) {
    for (s32 i = 0; i < kXMixReverbInstances; ++i) {
        XMixMemFree(reverb->instances[i].channels, kSrc, __LINE__, 0);
        reverb->instances[i].channels = nullptr;
        XMixReverbReleaseInstanceUnit(reverb, i);
    }
    if (reverb->next) Unlink(reverb);
    if (XMixSystemObject* system = reverb->system) {
        // When the last mode 2 reverb goes, nothing is left to blend, so the second reverb is
        // marked system-owned and its settings are applied again. The system's own two are
        // excepted, so releasing the second does not re-apply it to itself.
        if (reverb != &system->secondReverb && reverb != &system->mainReverb &&
            XMixSystemCount3DReverbs(system, 2) == 0 && system->secondReverb.system) {
            XMixReverbApplyAll(&system->secondReverb, true);
        }
        if (XMixSystemCount3DReverbs(system, 2) == 0 && XMixSystemCount3DReverbs(system, 1) == 0) {
            system->reverbEnabled = 0;
        }
    }
    if (freeMemory) XMixMemFree(reverb, kSrc, __LINE__, 0);
    return kXMixOk;
}

// The table is made before the plugin is looked up, so per-channel settings work even where no
// reverb DSP is found and an error comes back.
XMixResult XMixReverbCreateInstanceUnit(XMixReverbObject* reverb, s32 instance) {
    if (BadInstance(instance)) return kXMixErrReverbInstance;
    XMixSystemObject* system = reverb->system;
    if (!system) return kXMixErrNotInitialisedFeature;
    XMixResult r = MakeChannelTable(reverb, instance);
    if (r != kXMixOk) return r;
    XMixReverbInstance& in = reverb->instances[instance];
    if (in.unit) return kXMixOk;
    s32 count = 0;
    if (!system->plugins || XMixPluginFactoryGetNumDsps(system->plugins, &count) != kXMixOk) {
        return kXMixErrPluginMissing;
    }
    DspDescription* found = nullptr;
    for (s32 i = 0; i < count && !found; ++i) {
        DspDescription* d = nullptr;
        if (XMixPluginFactoryGetDsp(system->plugins, i, &d) == kXMixOk && d->typeKey == kXMixDspTypeSfxReverb) {
            found = d;
        }
    }
    // An entry without callbacks (a registered placeholder) makes no unit.
    if (!found || !found->create) return kXMixErrPluginMissing;
    DspDescription copy = *found;
    copy.channels = system->outputChannels;
    XMixDspUnit* unit = nullptr;
    r = XMixPluginFactoryCreateDsp(system->plugins, &copy, &unit);
    if (r != kXMixOk) return r;
    in.unit = unit;
    // Parameter 0 is outside the 1 to 14 that setProperties sends, so it is set once here, to the
    // bottom of the millibel range.
    unit->setParameter(0, -10000.0f);
    return kXMixOk;
}

XMixResult XMixReverbReleaseInstanceUnit(XMixReverbObject* reverb, s32 instance) {
    if (BadInstance(instance)) return kXMixErrReverbInstance;
    XMixReverbInstance& in = reverb->instances[instance];
    if (!in.unit) return kXMixOk;
    XMixDspUnit* unit = in.unit;
    // Emptied before the unit is taken apart, so even a failed release leaves no pointer to it and
    // a second call finds nothing to do.
    in.unit = nullptr;
    XMixDspQueueDisconnectAll(unit, true, true);
    return unit->release(true);
}

XMixResult XMixReverbObject::setProperties(const XMixReverbProperties* p) {
    if (!p) return kXMixErrInvalidParam;
    if (BadInstance(p->Instance)) return kXMixErrReverbInstance;
    XMixReverbInstance& in = instances[p->Instance];
    // Copied because n refers to the same storage, and the comparisons below need both old and new
    // values.
    const XMixReverbProperties old = in.properties;
    XMixReverbProperties& n = in.properties;
    n.Instance = p->Instance;
    n.Environment = Clamp(p->Environment, -1, 25);
    n.EnvironmentSize = Clamp(p->EnvironmentSize, 1.0f, 100.0f);
    n.EnvironmentDiffusion = Clamp(p->EnvironmentDiffusion, 0.0f, 1.0f);
    n.Room = Clamp(p->Room, -10000, 0);
    n.RoomHF = Clamp(p->RoomHF, -10000, 0);
    n.RoomLF = Clamp(p->RoomLF, -10000, 0);
    n.DecayTime = Clamp(p->DecayTime, 0.1f, 20.0f);
    n.DecayHFRatio = Clamp(p->DecayHFRatio, 0.1f, 2.0f);
    n.DecayLFRatio = Clamp(p->DecayLFRatio, 0.1f, 2.0f);
    n.Reflections = Clamp(p->Reflections, -10000, 1000);
    n.ReflectionsDelay = Clamp(p->ReflectionsDelay, 0.0f, 0.3f);
    std::memcpy(n.ReflectionsPan, p->ReflectionsPan, sizeof(n.ReflectionsPan));
    n.Reverb = Clamp(p->Reverb, -10000, 2000);
    n.ReverbDelay = Clamp(p->ReverbDelay, 0.0f, 0.1f);
    std::memcpy(n.ReverbPan, p->ReverbPan, sizeof(n.ReverbPan));
    n.EchoTime = Clamp(p->EchoTime, 0.075f, 0.25f);
    n.EchoDepth = Clamp(p->EchoDepth, 0.0f, 1.0f);
    n.ModulationTime = Clamp(p->ModulationTime, 0.04f, 4.0f);
    n.ModulationDepth = Clamp(p->ModulationDepth, 0.0f, 1.0f);
    n.AirAbsorptionHF = Clamp(p->AirAbsorptionHF, -100.0f, 0.0f);
    n.HFReference = Clamp(p->HFReference, 1000.0f, 20000.0f);
    n.LFReference = Clamp(p->LFReference, 20.0f, 1000.0f);
    n.RoomRolloffFactor = Clamp(p->RoomRolloffFactor, 0.0f, 10.0f);
    n.Diffusion = Clamp(p->Diffusion, 0.0f, 100.0f);
    n.Density = Clamp(p->Density, 0.0f, 100.0f);
    n.Flags = p->Flags;
    if (XMixDspUnit* unit = in.unit) {
        // The unit rests in one case only: a system-owned reverb with Environment -1 while the
        // system's reverbEnabled is 0. Other reverbs stay active even with the off preset.
        if (!systemOwned || n.Environment != -1 || (system && system->reverbEnabled)) {
            unit->flags |= kXMixDspActive;
        } else {
            unit->flags &= ~kXMixDspActive;
            unit->reset();
        }
        struct Sent {
            bool changed;
            s32 index;
            float value;
        };
        // The index is the unit's parameter number. Values are compared after clamping: changing
        // DecayTime from 20 to 50 sends nothing, since 50 is stored as 20. Fields missing from the
        // table, such as EchoTime, are stored without reaching the unit.
        const Sent sent[] = {
            {n.Room != old.Room, 1, float(n.Room)},
            {n.RoomHF != old.RoomHF, 2, float(n.RoomHF)},
            {n.RoomRolloffFactor != old.RoomRolloffFactor, 3, n.RoomRolloffFactor},
            {n.DecayTime != old.DecayTime, 4, n.DecayTime},
            {n.DecayHFRatio != old.DecayHFRatio, 5, n.DecayHFRatio},
            {n.Reflections != old.Reflections, 6, float(n.Reflections)},
            {n.ReflectionsDelay != old.ReflectionsDelay, 7, n.ReflectionsDelay},
            {n.Reverb != old.Reverb, 8, float(n.Reverb)},
            {n.ReverbDelay != old.ReverbDelay, 9, n.ReverbDelay},
            {n.Diffusion != old.Diffusion, 10, n.Diffusion},
            {n.Density != old.Density, 11, n.Density},
            {n.HFReference != old.HFReference, 12, n.HFReference},
            {n.RoomLF != old.RoomLF, 13, float(n.RoomLF)},
            {n.LFReference != old.LFReference, 14, n.LFReference},
        };
        for (const Sent& s : sent) {
            if (!s.changed) continue;
            XMixResult r = unit->setParameter(s.index, s.value);
            if (r != kXMixOk) return r;
        }
    }
    // Only the main reverb reaches an output with reverb handling of its own. It receives the
    // clamped values, with the mixer callback filled in beforehand.
    if (system && this == &system->mainReverb && system->output && system->output->description.setReverbProperties) {
        system->output->state.readFromMixer = XMixOutputReadFromMixer;
        return system->output->description.setReverbProperties(&system->output->state, &n);
    }
    return kXMixOk;
}

// p->Instance is an input: it picks the instance before the whole struct is overwritten.
XMixResult XMixReverbObject::getProperties(XMixReverbProperties* p) {
    if (!p) return kXMixErrInvalidParam;
    if (BadInstance(p->Instance)) return kXMixErrReverbInstance;
    *p = instances[p->Instance].properties;
    return kXMixOk;
}

XMixResult XMixReverbObject::getChannelProperties(s32 instance, s32 channel, XMixReverbChannelProperties* properties,
                                                  DspConnection** connection) {
    XMixResult r = RowChecks(this, instance, channel);
    if (r != kXMixOk) return r;
    const XMixReverbChannelRow& row = instances[instance].channels[channel];
    if (properties) *properties = row.properties;
    if (connection) *connection = row.connection;
    return kXMixOk;
}

// A null argument leaves that part of the row alone. The connection comes by address so that it
// can also be cleared: a pointer to a null connection stores null.
XMixResult XMixReverbObject::setChannelProperties(s32 instance, s32 channel,
                                                  const XMixReverbChannelProperties* properties,
                                                  DspConnection* const* connection) {
    XMixResult r = RowChecks(this, instance, channel);
    if (r != kXMixOk) return r;
    XMixReverbChannelRow& row = instances[instance].channels[channel];
    if (properties) row.properties = *properties;
    if (connection) row.connection = *connection;
    return kXMixOk;
}

XMixResult XMixReverbObject::setChannelSendLevel(s32 instance, s32 channel, float level) {
    XMixResult r = RowChecks(this, instance, channel);
    if (r != kXMixOk) return r;
    instances[instance].channels[channel].sendLevel = level;
    return kXMixOk;
}

XMixResult XMixReverbObject::getChannelSendLevel(s32 instance, s32 channel, float* level) {
    XMixResult r = RowChecks(this, instance, channel);
    if (r != kXMixOk) return r;
    if (!level) return kXMixErrInvalidParam;
    *level = instances[instance].channels[channel].sendLevel;
    return kXMixOk;
}

XMixResult XMixReverbObject::get3DAttributes(XMixVector* p, float* minimum, float* maximum) {
    if (p) *p = position;
    if (minimum) *minimum = minDistance;
    if (maximum) *maximum = maxDistance;
    return kXMixOk;
}

XMixResult XMixReverbObject::getActive(u8* out) {
    if (!out) return kXMixErrInvalidParam;
    *out = active;
    return kXMixOk;
}

// Gives the instances their own stored values again. These compare equal, so no unit parameter is
// sent; what changes is the active flag, worked out anew under the new systemOwned. The result is
// that of the last instance alone.
XMixResult XMixReverbApplyAll(XMixReverbObject* reverb, bool systemOwned) {
    reverb->systemOwned = systemOwned ? 1 : 0;
    XMixResult r = kXMixOk;
    for (s32 i = 0; i < kXMixReverbInstances; ++i) {
        XMixReverbProperties p = {};
        p.Instance = i;
        reverb->getProperties(&p);
        r = reverb->setProperties(&p);
    }
    return r;
}

// Both results are 1 for a reverb that is not 3-D or without a listener.
XMixResult XMixReverbGetGain(const XMixReverbObject* reverb, const XMixVector* listener, float* gain, float* weight) {
    float g = 1.0f, w = 1.0f;
    if (reverb->is3D && listener) {
        const float dx = listener->x - reverb->position.x, dy = listener->y - reverb->position.y,
                    dz = listener->z - reverb->position.z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (d <= reverb->minDistance) {
            g = w = 1.0f;
        } else if (d >= reverb->maxDistance) {
            g = w = 0.0f;
        } else if (reverb->span > 0.0f) {
            // With minDistance 10, maxDistance 30 and span 20, a listener at distance 20 has l =
            // 0.5, a gain of 10^-1.5, about 0.032, and a weight of 0.5. Near the far limit the
            // gain approaches 0.001, then drops to 0 at the limit itself.
            const float l = (d - reverb->minDistance) / reverb->span;
            g = std::pow(10.0f, -3.0f * l);
            w = 1.0f - l;
        }
    }
    if (gain) *gain = g;
    if (weight) *weight = w;
    return kXMixOk;
}

// Adds Room alone. Using this and XMixReverbBlendAdd for the same reverb would count its Room
// twice.
void XMixReverbBlendRoom(XMixReverbBlend* acc, const XMixReverbProperties* p, float w) {
    acc->room += std::exp(float(p->Room) * 0.002f) * w;
}

// The accumulator must start zeroed, because this only adds. Levels are summed as linear values:
// -500 millibels is exp(-1), about 0.37, so at weight 0.5 it adds 0.18.
void XMixReverbBlendAdd(XMixReverbBlend* acc, const XMixReverbProperties* p, float w) {
    acc->room += std::exp(float(p->Room) * 0.002f) * w;
    acc->roomHF += std::exp(float(p->RoomHF) * 0.002f) * w;
    acc->roomLF += std::exp(float(p->RoomLF) * 0.002f) * w;
    acc->reflections += std::exp(float(p->Reflections) * 0.002f) * w;
    acc->reverb += std::exp(float(p->Reverb) * 0.002f) * w;
    acc->decayTime += w * p->DecayTime;
    acc->decayHFRatio += w * p->DecayHFRatio;
    acc->reflectionsDelay += w * p->ReflectionsDelay;
    acc->reverbDelay += w * p->ReverbDelay;
    acc->roomRolloffFactor += w * p->RoomRolloffFactor;
    acc->diffusion += w * p->Diffusion;
    acc->density += w * p->Density;
    // Logarithms make the average geometric: 1000 and 4000 at equal weight meet at 2000. A
    // reference of 0 or less has no logarithm and is left out.
    if (p->HFReference > 0.0f) acc->hfReference += w * std::log(p->HFReference);
    if (p->LFReference > 0.0f) acc->lfReference += w * std::log(p->LFReference);
}

void XMixReverbBlendFinish(XMixReverbProperties* out, const XMixReverbBlend* acc, float f) {
    // Fields that are not blended end at 0, so the result addresses instance 0, and its
    // Environment of 0 keeps the unit active in setProperties.
    std::memset(out, 0, sizeof(*out));
    // A sum of 0 or less has no logarithm and stands for silence, hence the floor of -10000. The
    // 500 undoes the 0.002 used when adding.
    auto mb = [f](float a) { return a <= 0.0f ? -10000 : s32(std::log(a) * f * 500.0f + 0.5f); };
    out->Room = mb(acc->room);
    out->RoomHF = mb(acc->roomHF);
    out->RoomLF = mb(acc->roomLF);
    out->Reflections = mb(acc->reflections);
    out->Reverb = mb(acc->reverb);
    // With f as one over the total weight, the plain sums become averages: decay times 1 and 3 at
    // weights 0.5 and 0.25 sum to 1.25, and 4/3 of that is about 1.67.
    out->DecayTime = f * acc->decayTime;
    out->DecayHFRatio = f * acc->decayHFRatio;
    out->ReflectionsDelay = f * acc->reflectionsDelay;
    out->ReverbDelay = f * acc->reverbDelay;
    out->RoomRolloffFactor = f * acc->roomRolloffFactor;
    out->Diffusion = f * acc->diffusion;
    out->Density = f * acc->density;
    out->HFReference = std::exp(f * acc->hfReference);
    out->LFReference = std::exp(f * acc->lfReference);
}
