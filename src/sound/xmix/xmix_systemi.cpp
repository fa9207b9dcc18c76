// The system object: identity, set-up before initialisation, built-in
// plug-ins, the mixer's resources and the deferred graph commands.

#include "sound/xmix/xmix_systemi.h"

#include "sound/xmix/codec/xmix_codec_tag.h"
#include "sound/xmix/codec/xmix_codec_user.h"
#include "sound/xmix/codec/xmix_codec_wav.h"
#include "sound/xmix/net/xmix_profile.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <new>

#include "sound/xmix/xmix_async.h"
#include "sound/xmix/xmix_channel_stream.h"
#include "sound/xmix/xmix_codec.h"
#include "sound/xmix/dsp/xmix_dsp_chorus.h"
#include "sound/xmix/dsp/xmix_dsp_compressor.h"
#include "sound/xmix/dsp/xmix_dsp_distortion.h"
#include "sound/xmix/dsp/xmix_dsp_echo.h"
#include "sound/xmix/dsp/xmix_dsp_filter.h"
#include "sound/xmix/dsp/xmix_dsp_flange.h"
#include "sound/xmix/dsp/xmix_dsp_itecho.h"
#include "sound/xmix/dsp/xmix_dsp_normalize.h"
#include "sound/xmix/dsp/xmix_dsp_oscillator.h"
#include "sound/xmix/dsp/xmix_dsp_pitchshift.h"
#include "sound/xmix/dsp/xmix_dsp_reverb.h"
#include "sound/xmix/dsp/xmix_dsp_sfxreverb.h"
#include "sound/xmix/xmix_file.h"
#include "sound/xmix/xmix_dspi.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_os_misc.h"
#include "sound/xmix/output/xmix_output_emulated.h"
#include "sound/xmix/xmix_output.h"
#include "sound/xmix/output/xmix_output_dsound.h"
#include "sound/xmix/output/xmix_output_asio.h"
#include "sound/xmix/output/xmix_output_wasapi.h"
#include "sound/xmix/output/xmix_output_openal.h"
#include "sound/xmix/output/xmix_output_winmm.h"
#include "sound/xmix/xmix_pluginfactory.h"
#include "sound/xmix/xmix_sample.h"
#include "sound/xmix/xmix_thread.h"

namespace {
// Builds, initialises, updates and closes the system object, the root that holds outputs,
// channels, groups, reverbs and locks. XMixSystemConstruct sets defaults and empty lists, settings
// such as output type, block size and speaker mode can change until XMixSystemInit raises
// initialised, and XMixSystemCloseEx takes an init apart in a fixed order. Changes to the DSP
// graph wait as command nodes, which XMixSystemRunDspCommands carries out and returns to a free
// list. The lists are circular with the head as sentinel, so an empty one is a head that points at
// itself.
const char kSrc[] = "xmix_systemi";

void CommandListInit(XMixDspCommand* head) {
    head->next = head;
    head->previous = head;
}

// Leaves the node's own links as they were, so it must be appended to a list before anything walks
// from it.
void CommandUnlink(XMixDspCommand* node) {
    node->previous->next = node->next;
    node->next->previous = node->previous;
}

// Adds at the tail. XMixSystemRunDspCommands takes from the front, so commands run in the order
// they were queued.
void CommandAppend(XMixDspCommand* head, XMixDspCommand* node) {
    node->next = head;
    node->previous = head->previous;
    head->previous->next = node;
    head->previous = node;
}

// The platform outputs in their fixed order.
OutputDescription* (*const kPlatformOutputs[])() = {OutputDirectSound, OutputWinMm, OutputWasapi, OutputAsio,
                                                    OutputOpenAL};
// The effect units in their fixed order; those without a getter are still
// placeholder descriptions (name, version, type).
struct BuiltinDsp {
    // Name and type are read only for an entry with a null getter; otherwise the getter's
    // description is used whole.
    const char* name;
    s32 type;
    DspDescription* (*getter)();
};
constexpr BuiltinDsp kDsps[] = {
    {"XMix Oscillator", 2, XMixDspOscillatorGetDescription},
    {"XMix Lowpass", 3, XMixDspLowpassGetDescription},
    {"XMix IT Lowpass", 4, XMixDspItLowpassGetDescription},
    {"XMix Lowpass Simple", 19, XMixDspLowpassSimpleGetDescription},
    {"XMix Highpass", 5, XMixDspHighpassGetDescription},
    {"XMix Echo", 6, XMixDspEchoGetDescription},
    {"XMix Flange", 7, XMixDspFlangeGetDescription},
    {"XMix Distortion", 8, XMixDspDistortionGetDescription},
    {"XMix Normalize", 9, XMixDspNormalizeGetDescription},
    {"XMix ParamEQ", 10, XMixDspParamEqGetDescription},
    {"XMix Pitch Shifter", 11, XMixDspPitchShiftGetDescription},
    {"XMix Chorus", 12, XMixDspChorusGetDescription},
    {"XMix Reverb", 13, XMixDspReverbGetDescription},
    {"XMix IT Echo", 16, XMixDspItEchoGetDescription},
    {"XMix Compressor", 17, XMixDspCompressorGetDescription},
    {"SFX Reverb", 18, XMixDspSfxReverbGetDescription},
};

// Makes sure an output object exists and that it can pull sound.
XMixResult PrepareOutput(XMixSystemObject* system) {
    // Before init the output may not exist yet. XMixSystemSetOutput returns at once if one of the
    // stored type is there, so repeated driver queries do not create it anew.
    if (!system->initialised) {
        XMixResult r = XMixSystemSetOutput(system, system->outputType);
        if (r != kXMixOk) return r;
    }
    if (!system->output) return kXMixErrUninitialised;
    system->output->state.readFromMixer = XMixOutputReadFromMixer;
    return kXMixOk;
}

void SetSpeaker(XMixSystemObject* system, s32 speaker, float x, float z) {
    XMixSpeaker& s = system->speakers[speaker];
    s.id = speaker;
    s.x = x;
    s.y = 0.0f;
    s.z = z;
    // The sort needs an angle in whole degrees, counted from straight ahead towards the right. The
    // factor 256 carries fractions of a position into the integer arithmetic: (1, 0) gives 90 and
    // (-1, 1) gives 315.
    s.angle = XMixFastAtan2Deg(s32(x * 256.0f), s32(z * 256.0f));
    s.active = 1;
}
}  // namespace

XMixSystemObject* XMixSystemListHead() {
    static XMixSystemObject head = {};
    // A static object starts with null links, so the first call closes the ring. Walks of the list
    // rely on this and start with this function.
    if (!head.next) {
        head.next = &head;
        head.previous = &head;
    }
    return &head;
}

void XMixSystemConstruct(XMixSystemObject* system) {
    // Has to come first: it would wipe the list links and constructed members that follow. Fields
    // not set below start at 0 or null.
    std::memset(static_cast<void*>(system), 0, sizeof(*system));
    system->next = system;
    system->previous = system;
    XMixChannelConstruct(&system->freeChannels, -1, nullptr);
    XMixChannelConstruct(&system->usedChannels, -1, nullptr);
    system->sortedChannels = {&system->sortedChannels, &system->sortedChannels, nullptr, 0xFFFFFFFF};
    // The group has a constructor, which is run in place on the zeroed memory before its links are
    // set.
    new (&system->groups) ChannelGroup();
    system->groups.next = system->groups.previous = &system->groups;
    system->streamChannels = {&system->streamChannels, &system->streamChannels, nullptr};
    system->sounds = {&system->sounds, &system->sounds, nullptr};
    system->streamSounds = {&system->streamSounds, &system->streamSounds, nullptr};
    XMixReverbInit(&system->mainReverb);
    XMixReverbInit(&system->secondReverb);
    XMixReverbInit(&system->reverbs3D);
    XMixOcclusionInit(&system->geometry, system);
    system->ambientReverb = XMixReverbOffPreset();
    system->softwareFormat = kXMixFormatPcm16;
    system->sampleRate = 48000;
    system->maxInputChannels = 6;
    system->streamBufferSize = 16384;
    system->streamBufferUnit = kXMixTimeUnitRawBytes;
    system->outputChannels = 2;
    system->resampleMethod = 1;
    system->dspBlockLength = 1024;
    // Counted in samples, not blocks: 4096 is 4 blocks of 1024.
    system->dspBufferTotal = 4096;
    system->softwareChannels = 64;
    system->maxHardware2D = 1000;
    system->maxHardware3D = 1000;
    CommandListInit(&system->pendingCommands);
    CommandListInit(&system->freeCommands);
    // The command nodes are part of the system object, so queueing a command takes one from this
    // list rather than allocating.
    for (XMixDspCommand& node : system->commandNodes) CommandAppend(&system->freeCommands, &node);
    XMixSpeakerLevelsPoolInit(&system->speakerLevels, system);
    XMixSoundGroupInit(&system->activeSoundGroups);
    XMixSoundGroupInit(&system->inactiveSoundGroups);
    system->listenerCount = 1;
    system->dopplerScale = system->distanceFactor = system->rolloffScale = system->scale3D = 1.0f;
    // The first eight outputs map to the speaker of the same number; the rest start without one.
    for (s32 i = 0; i < kXMixMaxOutputSpeakers; ++i) system->outputSpeaker[i] = i < 8 ? i : kXMixNoSpeaker;
    for (XMixListener& l : system->listeners) {
        l.up = {0.0f, 1.0f, 0.0f};
        l.forward = {0.0f, 0.0f, 1.0f};
        l.right = {1.0f, 0.0f, 0.0f};
        l.previousUp = l.up;
        l.previousForward = l.forward;
    }
    system->lowpassInnerAngle = 360.0f;
    system->lowpassOuterAngle = 360.0f;
    system->lowpassMinCutoff = 22050.0f;
    // Pairs of x (right is positive) and z (front is positive), indexed by speaker number. Speaker
    // 3 sits at the origin and is passed over when speakers are sorted by angle.
    const float positions[kXMixSpeakers][2] = {{-1, 1}, {1, 1}, {0, 1}, {0, 0}, {-1, -1}, {1, -1}, {-1, 0}, {1, 0}};
    for (s32 i = 0; i < s32(kXMixSpeakers); ++i) {
        XMixSystemSet3DSpeakerPosition(system, i, positions[i][0], positions[i][1], true);
    }
    // Comes last because it replaces the front pair's positions from the loop above with the
    // stereo ones, (-1, 0) and (1, 0).
    XMixSystemSetSpeakerMode(system, kXMixSpeakerStereo);
}

void XMixSystemDestruct(XMixSystemObject* system) {
    XMixOcclusionRelease(&system->geometry);
    // Sounds outlive their system: they forget its lists.
    for (XMixSoundLink* head : {&system->sounds, &system->streamSounds}) {
        if (!head->next) continue;
        // Each sound is unlinked and its link pointed at itself, so a later unlink by the sound
        // touches nothing of the system.
        while (head->next != head) {
            auto* link = static_cast<XMixSoundLink*>(head->next);
            head->next = link->next;
            static_cast<XMixSoundLink*>(link->next)->previous = head;
            link->next = link->previous = link;
        }
    }
    // The two units go before the connection pool, since the graph's connections come from that
    // pool.
    if (system->soundcardUnit) system->soundcardUnit->release(true);
    if (system->targetUnit) system->targetUnit->release(true);
    system->soundcardUnit = nullptr;
    system->targetUnit = nullptr;
    if (system->softwareOutput) system->softwareOutput->release();
    if (system->emulatedOutput) system->emulatedOutput->release();
    if (system->output) {
        // A driver query alone may have loaded the output's library.
        if (system->output->description.close) system->output->description.close(&system->output->state);
        system->output->release();
    }
    system->softwareOutput = system->emulatedOutput = system->output = nullptr;
    if (system->connectionPool) {
        DspConnectionPoolRelease(system->connectionPool);
        XMixMemFree(system->connectionPool, kSrc, __LINE__, 0);
        system->connectionPool = nullptr;
    }
    for (void*& buffer : system->depthBuffers) {
        XMixMemFree(buffer, kSrc, __LINE__, 0);
        buffer = nullptr;
    }
    for (s32 i = 0; i < 2; ++i) {
        XMixMemFree(system->scratchRaw[i], kSrc, __LINE__, 0);
        system->scratchRaw[i] = nullptr;
        system->scratch[i] = nullptr;
    }
    XMixSpeakerLevelsPoolRelease(&system->speakerLevels);
    if (system->sharedBlockRefs > 0) {
        // The count is forced to 1 so that a single release frees the block, however many users
        // still held it.
        system->sharedBlockRefs = 1;
        XMixSharedBlockRelease(system, kSrc, __LINE__);
    }
    if (system->plugins) {
        XMixPluginFactoryRelease(system->plugins);
        system->plugins = nullptr;
    }
    while (XMixForeignEffectNode* node = system->foreignEffects) {
        // The next pointer is read before the node is freed.
        system->foreignEffects = node->next;
        XMixMemFree(node, kSrc, __LINE__, 0);
    }
    if (system->interleaveBuffer) {
        XMixMemFree(system->interleaveBuffer, kSrc, __LINE__, 0);
        system->interleaveBuffer = nullptr;
        system->interleaveBytes = 0;
    }
    XMixCrit** locks[] = {&system->mixerLock, &system->dspLock, &system->dspCommandLock};
    for (XMixCrit** lock : locks) {
        if (*lock) XMixCritFree(*lock);
        *lock = nullptr;
    }
}

// The out pointer may be null, which makes this a plain test of whether the index is in use.
XMixResult XMixSystemFindByIndex(u32 index, XMixSystemObject** out) {
    XMixSystemObject* head = XMixSystemListHead();
    for (XMixSystemObject* s = head->next; s != head; s = s->next) {
        if (s->index == index) {
            if (out) *out = s;
            return kXMixOk;
        }
    }
    return kXMixErrInvalidParam;
}

// Compares addresses and does not read through the given pointer, so it can be asked about a
// system that may already be gone.
bool XMixSystemIsListed(const XMixSystemObject* system) {
    if (!system) return false;
    XMixSystemObject* head = XMixSystemListHead();
    for (XMixSystemObject* s = head->next; s != head; s = s->next) {
        if (s == system) return true;
    }
    return false;
}

XMixResult XMixSystemSetOutput(XMixSystemObject* system, s32 type) {
    if (system->initialised) return kXMixErrAfterInit;
    if (system->output) {
        // Keeping an output of the same type also keeps what earlier driver queries stored in it.
        if (system->outputType == type) return kXMixOk;
        if (system->output->description.close) system->output->description.close(&system->output->state);
        system->output->release();
        system->output = nullptr;
    }
    if (!system->pluginsLoaded) {
        XMixResult r = XMixSystemLoadPlugins(system);
        if (r != kXMixOk) return r;
    }
    // Auto is replaced by a concrete type here, and that type is what outputType holds afterwards.
    if (type == kXMixOutputAuto) XMixGetDefaultOutputType(&type);
    for (s32 i = 0;; ++i) {
        OutputDescription* d = nullptr;
        // The loop has no bound of its own: it ends when the factory has no output at index i,
        // which means that no plug-in has the wanted type.
        if (XMixPluginFactoryGetOutput(system->plugins, i, &d) != kXMixOk) return kXMixErrPluginMissing;
        if (d->outputType != type) continue;
        XMixOutputObject* output = nullptr;
        XMixResult r = XMixPluginFactoryCreateOutput(system->plugins, d, &output);
        // The old output is already released at this point, so a failure leaves the system without
        // one.
        if (r != kXMixOk) return r;
        system->output = output;
        system->outputIndex = i;
        system->outputType = type;
        return kXMixOk;
    }
}

XMixResult XMixSystemGetNumDrivers(XMixSystemObject* system, s32* count) {
    if (!count) return kXMixErrInvalidParam;
    XMixResult r = PrepareOutput(system);
    if (r != kXMixOk) return r;
    bool changed = false;
    // After a change of devices, both enumeration marks are cleared so that the old driver lists
    // do not count as current.
    if (XMixDeviceListChanged(&changed) == kXMixOk && changed) {
        system->output->driversEnumerated[0] = 0;
        system->output->driversEnumerated[1] = 0;
    }
    *count = 0;
    if (!system->output->description.getDriverCount) return kXMixOk;
    return system->output->description.getDriverCount(&system->output->state, count);
}

XMixResult XMixSystemGetDriverInfo(XMixSystemObject* system, s32 driver, char* name, s32 nameLength,
                                   XMixGuid* guid) {
    s32 count = 0;
    XMixResult r = XMixSystemGetNumDrivers(system, &count);
    if (r != kXMixOk) return r;
    if (driver < 0 || driver >= count) return kXMixErrInvalidParam;
    OutputDescription& d = system->output->description;
    // The fuller callback is preferred. With the name-only one the caller's guid stays untouched,
    // and with neither the call succeeds without writing anything.
    if (d.getDriverInfo) return d.getDriverInfo(&system->output->state, driver, name, nameLength, guid);
    if (d.getDriverName) return d.getDriverName(&system->output->state, driver, name, nameLength);
    return kXMixOk;
}

XMixResult XMixSystemGetDriverCaps(XMixSystemObject* system, s32 driver, u32* caps, s32* minRate, s32* maxRate,
                                   s32* speakerMode) {
    if (system->initialised) return kXMixErrAfterInit;
    s32 count = 0;
    XMixResult r = XMixSystemGetNumDrivers(system, &count);
    if (r != kXMixOk) return r;
    if (driver < 0 || driver >= count) return kXMixErrInvalidParam;
    XMixOutputObject* output = system->output;
    OutputDescription& d = output->description;
    u32 c = 0;
    // These defaults are what the caller gets from an output without capability callbacks: no
    // caps, rates of 0 and stereo.
    s32 low = 0, high = 0, mode = kXMixSpeakerStereo, hw2D = 0, hw3D = 0, hwTotal = 0;
    if (d.getDriverCapsExtended) {
        r = d.getDriverCapsExtended(&output->state, driver, &c, &low, &high, &mode, &hw2D, &hw3D, &hwTotal);
        if (r != kXMixOk) return r;
    }
    // Runs after the extended query as well and works on the same variables, so its answers
    // replace the earlier ones. The hardware counts come from the extended query alone.
    if (d.getDriverCapsSpeakerMode) {
        r = d.getDriverCapsSpeakerMode(&output->state, driver, &c, &low, &high, &mode);
    } else if (d.getDriverCaps) {
        r = d.getDriverCaps(&output->state, driver, &c);
    }
    if (r != kXMixOk) return r;
    // Kept for XMixSystemGetHardwareChannels, which reports these numbers until the system is
    // initialised. They describe the driver asked about last.
    output->hardware2D = hw2D;
    output->hardware3D = hw3D;
    output->hardwareTotal = hwTotal;
    if (caps) *caps = c;
    if (minRate) *minRate = low;
    if (maxRate) *maxRate = high;
    if (speakerMode) *speakerMode = mode;
    return kXMixOk;
}

XMixResult XMixSystemGetHardwareChannels(XMixSystemObject* system, s32* channels2D, s32* channels3D, s32* total) {
    s32 a = 0, b = 0, t = 0;
    // Once initialised, the counts come from the output's real voice pools; before that, from the
    // latest XMixSystemGetDriverCaps.
    if (system->initialised) {
        if (system->output && system->output->pool) a = system->output->pool->count;
        if (system->output && system->output->pool2) b = system->output->pool2->count;
        t = a + b;
    } else {
        XMixResult r = PrepareOutput(system);
        if (r != kXMixOk) return r;
        a = system->output->hardware2D;
        b = system->output->hardware3D;
        t = system->output->hardwareTotal;
    }
    if (channels2D) *channels2D = a;
    if (channels3D) *channels3D = b;
    if (total) *total = t;
    return kXMixOk;
}

XMixResult XMixSystemSetSoftwareChannels(XMixSystemObject* system, s32 count) {
    if (count < 0) return kXMixErrInvalidParam;
    if (system->initialised) return kXMixErrAfterInit;
    system->softwareChannels = count;
    return kXMixOk;
}

XMixResult XMixSystemSetDSPBufferSize(XMixSystemObject* system, u32 length, s32 count) {
    if (system->initialised) return kXMixErrAfterInit;
    // At least two blocks are needed. The non-zero length also matters later, because
    // XMixSystemGetDSPBufferSize divides by it.
    if (length == 0 || count < 2) return kXMixErrInvalidParam;
    system->dspBlockLength = length;
    system->dspBufferTotal = length * u32(count);
    return kXMixOk;
}

XMixResult XMixSystemGetDSPBufferSize(XMixSystemObject* system, u32* length, s32* count) {
    if (length) *length = system->dspBlockLength;
    if (count) *count = s32(system->dspBufferTotal / system->dspBlockLength);
    return kXMixOk;
}

XMixResult XMixSystemSetSpeakerMode(XMixSystemObject* system, s32 mode) {
    if (system->initialised) return kXMixErrAfterInit;
    system->speakerMode = mode;
    struct Set {
        s32 speaker;
        float x, z;
    };
    // The first five entries serve the layouts without side speakers and all seven the widest one,
    // so the sides must stay at the end. Speaker 3 has no entry because it has no direction.
    static const Set kFront[] = {{0, -1, 1}, {1, 1, 1}, {2, 0, 1}, {4, -1, -1}, {5, 1, -1}, {6, -1, 0}, {7, 1, 0}};
    static const Set kStereo[] = {{0, -1, 0}, {1, 1, 0}};
    static const Set kQuad[] = {{0, -1, 1}, {1, 1, 1}, {4, -1, -1}, {5, 1, -1}};
    const Set* sets = nullptr;
    s32 n = 0;
    switch (mode) {
    // Raw mode leaves the channel count and the speaker positions as they were, and skips the
    // sort.
    case kXMixSpeakerRaw: return kXMixOk;
    case kXMixSpeakerMono: system->outputChannels = 1; break;
    case kXMixSpeakerStereo:
        system->outputChannels = 2;
        sets = kStereo;
        n = 2;
        break;
    case kXMixSpeakerQuad:
        system->outputChannels = 4;
        sets = kQuad;
        n = 4;
        break;
    case kXMixSpeakerSurround:
    case kXMixSpeaker51:
    case kXMixSpeakerProLogic:
        // The Pro Logic mode places five speakers but puts out two channels, since its matrix
        // folds the others into the front pair.
        system->outputChannels = mode == kXMixSpeakerSurround ? 5 : (mode == kXMixSpeaker51 ? 6 : 2);
        sets = kFront;
        n = 5;
        break;
    case kXMixSpeaker71:
        system->outputChannels = 8;
        sets = kFront;
        n = 7;
        break;
    default: break;
    }
    for (s32 i = 0; i < n; ++i) {
        // Positions only: the sort comes once, below.
        SetSpeaker(system, sets[i].speaker, sets[i].x, sets[i].z);
    }
    // Also reached by mono and by unknown modes, which move no speaker: the sort still depends on
    // the mode and the channel count.
    XMixSystemSortSpeakers(system);
    return kXMixOk;
}

XMixResult XMixSystemSet3DSpeakerPosition(XMixSystemObject* system, s32 speaker, float x, float y, bool active) {
    if (speaker < 0 || speaker >= s32(kXMixSpeakers)) return kXMixErrInvalidParam;
    SetSpeaker(system, speaker, x, y);
    // SetSpeaker marks the speaker active, so the caller's choice has to be stored after it. The y
    // given here is the front-to-back axis and is kept as z.
    system->speakers[speaker].active = active ? 1 : 0;
    XMixSystemSortSpeakers(system);
    return kXMixOk;
}

// Fills sortedSpeakers by rising angle: each round picks the smallest angle not yet taken. In quad
// mode with the standard places the order is speaker 1 (45), 5 (135), 4 (225) and 0 (315).
void XMixSystemSortSpeakers(XMixSystemObject* system) {
    if (system->speakerMode == kXMixSpeakerRaw) return;
    bool taken[kXMixSpeakers] = {};
    for (XMixSpeaker*& slot : system->sortedSpeakers) slot = nullptr;
    s32 n = system->outputChannels;
    // The loop below looks speakers up by number, not by output channel. The back pair has numbers
    // 4 and 5, so these modes need a range of 6 although they put out 4 or 2 channels.
    if (system->speakerMode == kXMixSpeakerQuad || system->speakerMode == kXMixSpeakerProLogic) n = 6;
    n = std::clamp(n, 0, s32(kXMixSpeakers));
    for (s32 k = 0; k < n; ++k) {
        // Angles stay below 360, so the first usable speaker is sure to beat this start value.
        s32 best = 361;
        XMixSpeaker* chosen = nullptr;
        for (s32 i = 0; i < n; ++i) {
            XMixSpeaker& s = system->speakers[i];
            if (!s.active || s.id == 3 || s.id < 0 || s.id >= s32(kXMixSpeakers) || taken[s.id]) continue;
            if (system->speakerMode == kXMixSpeakerQuad && s.id == 2) continue;
            if (s.angle < best) {
                best = s.angle;
                chosen = &s;
            }
        }
        // Skipped speakers leave fewer choices than rounds; the slots at the end then stay null,
        // two of them in quad mode. Readers of sortedSpeakers have to expect that.
        if (!chosen) continue;
        system->sortedSpeakers[k] = chosen;
        taken[chosen->id] = true;
    }
}

XMixResult XMixSystemLoadPlugins(XMixSystemObject* system) {
    if (!system->plugins) {
        void* block = XMixMemCalloc(sizeof(XMixPluginFactory), kSrc, __LINE__, 0);
        if (!block) return kXMixErrMemory;
        // The factory is stored before anything is registered, so XMixSystemDestruct releases it
        // even if a registration below fails.
        system->plugins = static_cast<XMixPluginFactory*>(block);
        XMixPluginFactoryInit(system->plugins);
        XMixPluginFactorySetSystem(system->plugins, system);
    }
    XMixPluginFactory* factory = system->plugins;
    u32 kind;
    s32 index;
    XMixResult r = kXMixOk;
    for (OutputDescription* (*getter)() : kPlatformOutputs) {
        if ((r = XMixPluginFactoryRegisterOutput(factory, getter(), &kind, &index)) != kXMixOk) return r;
    }
    const OutputDescription* simple[] = {OutputWavWriterNrt(), OutputNoSound(), OutputNoSoundNrt()};
    for (const OutputDescription* d : simple) {
        if ((r = XMixPluginFactoryRegisterOutput(factory, d, &kind, &index)) != kXMixOk) return r;
    }
    if ((r = XMixPluginFactoryRegisterCodec(factory, XMixCodecTagGetDescription(), &kind, &index)) != kXMixOk) {
        return r;
    }
    // The index of this codec is kept in the system, unlike those of the others, which land in a
    // local.
    if ((r = XMixPluginFactoryRegisterCodec(factory, XMixCodecWavGetDescription(), &kind, &system->wavCodecIndex)) !=
        kXMixOk) {
        return r;
    }
    if ((r = XMixPluginFactoryRegisterCodec(factory, CodecRaw(), &kind, &index)) != kXMixOk) return r;
    for (const BuiltinDsp& p : kDsps) {
        DspDescription d = {};
        if (p.getter) {
            d = *p.getter();
        } else {
            // The description starts zeroed and one byte is held back, so the copied name stays
            // terminated.
            std::strncpy(d.name, p.name, sizeof(d.name) - 1);
            d.version = kXMixPluginVersion;
            d.typeKey = p.type;
        }
        if ((r = XMixPluginFactoryRegisterDsp(factory, &d, &kind, &index)) != kXMixOk) return r;
    }
    if ((r = XMixPluginFactoryRegisterCodec(factory, XMixCodecUserGetDescription(), &kind, &index)) != kXMixOk) {
        return r;
    }
    // Set after the last registration has succeeded. Until then XMixSystemSetOutput and
    // XMixSystemCreateDSP call this function again.
    system->pluginsLoaded = 1;
    return kXMixOk;
}

namespace {
// Stops every voice of the system's outputs that the test picks.
template <typename Picked>
void StopChannels(XMixSystemObject* system, Picked picked) {
    XMixOutputObject* outputs[] = {system->softwareOutput, system->output};
    for (s32 o = 0; o < 2; ++o) {
        // The two output pointers, and the two pool pointers below, may be equal; the comparison
        // keeps voices from being visited twice.
        if (!outputs[o] || (o == 1 && outputs[1] == outputs[0])) continue;
        XMixChannelPool* pools[] = {outputs[o]->pool, outputs[o]->pool2};
        for (s32 p = 0; p < 2; ++p) {
            if (!pools[p] || (p == 1 && pools[1] == pools[0])) continue;
            for (s32 i = 0; i < pools[p]->count; ++i) {
                ChannelReal* channel = pools[p]->channels[i];
                bool playing = false;
                if (!channel || channel->isPlaying(&playing) != kXMixOk) continue;
                // A voice that is allocated but not yet playing is stopped too, so that it cannot
                // start afterwards.
                if ((channel->flags & kXMixRealAllocated) || playing) {
                    if (picked(channel)) channel->stop(true);
                }
            }
        }
    }
}
}  // namespace

namespace {
// Stops the logical channels whose first voice the test picks, then any voice
// left that plays without one.
template <typename Picked>
void StopPlaying(XMixSystemObject* system, Picked picked) {
    for (XMixChannelObject* c = system->usedChannels.next; c && c != &system->usedChannels;) {
        // The next channel is read before the stop, because stopping may take the channel off the
        // used list.
        XMixChannelObject* next = c->next;
        // The first voice decides for the whole logical channel, and the stop goes through the
        // channel so that its own state follows.
        if (c->realCount > 0 && c->real[0] && picked(c->real[0])) XMixChannelStop(c);
        c = next;
    }
    StopChannels(system, picked);
}
}  // namespace

XMixResult XMixSystemStopDSP(XMixSystemObject* system, XMixDspUnit* unit) {
    if (!system || !unit) return kXMixErrInvalidParam;
    StopPlaying(system, [unit](ChannelReal* c) { return c->playedDsp == unit; });
    return kXMixOk;
}

namespace {
// Whether a stream channel plays the sound: its stream; without a sentence
// one of the stream's sub-sounds (or, with none, its ring); with a sentence
// the sub-sound of the entry being played.
bool StreamPlays(XMixSystemObject* system, ChannelReal* c, XMixSoundObject* sound) {
    // The cast holds only for a stream voice; XMixSystemStopSound asks isStream() before it calls
    // this function.
    const XMixStreamSound* stream = static_cast<XMixChannelStream*>(c)->stream;
    if (!stream) return false;
    if (stream == sound) return true;
    // The stream thread moves the entry on as it fills the ring.
    XMixCritHold hold(system->streamUpdateLock);
    if (!stream->subsounds) return !stream->sentence && stream->streamSample == sound;
    if (!stream->sentence) return std::find(stream->subsounds, stream->subsounds + stream->subsoundCount, sound) !=
                                  stream->subsounds + stream->subsoundCount;
    const s32 entry = stream->currentSentenceEntry;
    // The entry may lie outside the sentence, in which case no sub-sound counts as playing.
    if (entry < 0 || entry >= stream->sentenceCount) return false;
    const s32 index = stream->sentence[entry].subsound;
    return index >= 0 && index < stream->subsoundCount && stream->subsounds[index] == sound;
}
}  // namespace

XMixResult XMixSystemStopSound(XMixSystemObject* system, XMixSoundObject* sound) {
    if (!system || !sound) return kXMixErrInvalidParam;
    StopPlaying(system, [system, sound](ChannelReal* c) {
        // A stream voice that fails this test still goes through the next one. That matches the
        // sound itself, the voice's sub-sound, or the parent, so stopping a parent also stops the
        // sub-sounds that are playing.
        if (c->isStream() && StreamPlays(system, c, sound)) return true;
        return c->sound && (c->sound == sound || c->subSound == sound || c->sound->parent == sound);
    });
    return kXMixOk;
}

XMixResult XMixSystemRecordStop(XMixSystemObject* system) {
    if (!system->initialised) return kXMixErrUninitialised;
    XMixOutputObject* output = system->output;
    if (!output) return kXMixOk;
    // The recording flag and target are cleared under the DSP lock before the buffers are freed,
    // so code that holds this lock while it records cannot be caught halfway.
    XMixSystemLockDSP(system);
    output->recording = 0;
    output->recordTarget = nullptr;
    XMixSystemUnlockDSP(system);
    XMixResult r = kXMixOk;
    // A failing driver does not stop the clean-up: the buffers are freed all the same and its
    // result is returned at the end.
    if (output->description.recordStop) r = output->description.recordStop(&output->state);
    XMixMemFree(output->recordBuffer, kSrc, __LINE__, 0);
    XMixMemFree(output->recordFloatBuffer, kSrc, __LINE__, 0);
    XMixOutputRecordResamplerFree(output);
    output->recordBuffer = nullptr;
    output->recordFloatBuffer = nullptr;
    return r;
}

XMixResult XMixSystemGetDspCodec(void*, XMixDspUnit**) {
    return kXMixErrFormat;
}

XMixResult XMixSystemLockDSP(XMixSystemObject* system) {
    // The lock exists only after the mixer has been set up. Without one the call succeeds and does
    // nothing, so callers need not test for it.
    return system->dspLock ? XMixCritEnter(system->dspLock) : kXMixOk;
}

XMixResult XMixSystemUnlockDSP(XMixSystemObject* system) {
    return system->dspLock ? XMixCritLeave(system->dspLock) : kXMixOk;
}

XMixResult XMixSystemGetDSPHead(XMixSystemObject* system, XMixDspUnit** unit) {
    // The out pointer is written even on failure, when it becomes null.
    if (!unit) return kXMixErrInvalidParam;
    *unit = system->soundcardUnit;
    return system->soundcardUnit ? kXMixOk : kXMixErrInternal;
}

u32 XMixSystemMixBufferBytes(const XMixSystemObject* system) {
    // Counts one block of float samples at the widest matrix, whatever the current number of
    // output channels is.
    return system->dspBlockLength * u32(kXMixMaxMatrixChannels) * sizeof(float);
}

// Makes each buffer on its first use. The array keeps the raw pointer, which is the one to free,
// while the caller gets it rounded up to 16 bytes; the 16 spare bytes pay for that. A raw address
// ending in 08 comes back ending in 10 (hex).
float* XMixSystemGetDepthBuffer(XMixSystemObject* system, s32 depth) {
    if (!system || depth < 0 || depth >= s32(kXMixDepthBuffers)) return nullptr;
    void*& raw = system->depthBuffers[depth];
    if (!raw) raw = XMixMemCalloc(XMixSystemMixBufferBytes(system) + 16, kSrc, __LINE__, 0);
    if (!raw) return nullptr;
    return reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(raw) + 15) & ~uintptr_t(15));
}

XMixResult XMixSystemRunDspCommands(XMixSystemObject* system, bool takeMixerLock) {
    // The command lock is taken before the mixer lock. Code that needs both has to keep this
    // order, or two threads could wait for each other.
    XMixCritHold command(system->dspCommandLock);
    XMixCritHold mixer(takeMixerLock ? system->mixerLock : nullptr);
    XMixResult last = kXMixOk;
    // The command lock is held for the whole run, so the flag can be seen set only by a call
    // nested inside a command. Such a call leaves the list to the outer loop.
    if (!system->commandsRunning) {
        system->commandsRunning = 1;
        // The front is read anew on each turn, so commands queued by a running command are carried
        // out in the same pass.
        while (system->pendingCommands.next != &system->pendingCommands) {
            XMixDspCommand* node = system->pendingCommands.next;
            // Unlinked before it runs, so XMixSystemDropDspCommands cannot meet the node and free
            // it a second time.
            CommandUnlink(node);
            XMixResult r = kXMixOk;
            XMixDspUnit* target = node->target;
            XMixDspUnit* other = node->other;
            switch (node->kind) {
            case kXMixDspCmdAddInput:
            case kXMixDspCmdAddInputChecked:
                r = XMixDspAddInputNow(target, other, node->kind == kXMixDspCmdAddInputChecked, node->connection,
                                       nullptr, false);
                // A refused connection goes back to the pool.
                if (r != kXMixOk && node->connection && !node->connection->output) {
                    DspConnectionPoolFree(system->connectionPool, node->connection, false);
                }
                break;
            case kXMixDspCmdDisconnect:
                // The pending mark sits on the other unit if there is one, else on the target. It
                // is cleared even if the disconnect fails, so that a new one can be queued.
                r = XMixDspDisconnectNow(target, other, false);
                (other ? other : target)->flags &= ~kXMixDspPendingDisconnect;
                break;
            case kXMixDspCmdDisconnectInputs: r = XMixDspDisconnectAllNow(target, true, false, false); break;
            case kXMixDspCmdDisconnectOutputs:
            case kXMixDspCmdDisconnectBoth:
                // The first two flags select inputs and outputs: the combined kind passes true for
                // both, the outputs kind only for the second.
                r = XMixDspDisconnectAllNow(target, node->kind == kXMixDspCmdDisconnectBoth, true, false);
                target->flags &= ~kXMixDspPendingDisconnect;
                break;
            case kXMixDspCmdInsert:
                r = XMixDspInsertInputNow(target, other, node->extra, node->connection, false);
                if (r == kXMixOk) {
                    other->flags |= kXMixDspInserted;
                    // The unit is reset before it becomes active, so it does not begin with state
                    // from an earlier use.
                    other->reset();
                    other->flags |= kXMixDspActive;
                } else if (node->connection && !node->connection->output) {
                    DspConnectionPoolFree(system->connectionPool, node->connection, false);
                }
                break;
            default: break;
            }
            // A failed command does not hold up the ones after it; the result is the last failure,
            // or kXMixOk if there was none.
            if (r != kXMixOk) last = r;
            CommandAppend(&system->freeCommands, node);
        }
        system->commandsRunning = 0;
    }
    return last;
}

// Takes out the commands that name the unit on either side without running them, so that none
// reaches the unit later. No lock is taken here, though XMixSystemRunDspCommands works on the same
// lists under dspCommandLock.
void XMixSystemDropDspCommands(XMixSystemObject* system, XMixDspUnit* unit) {
    XMixDspCommand* node = system->pendingCommands.next;
    while (node != &system->pendingCommands) {
        // Read first, because appending the node to the free list overwrites its links.
        XMixDspCommand* next = node->next;
        if (node->target == unit || node->other == unit) {
            CommandUnlink(node);
            // A connection without an output was reserved for the command but not wired in, so it
            // goes back to the pool. A wired one belongs to the graph.
            if (node->connection && !node->connection->output && system->connectionPool) {
                DspConnectionPoolFree(system->connectionPool, node->connection, false);
            }
            CommandAppend(&system->freeCommands, node);
        }
        node = next;
    }
}

// Gives whole degrees from 0 to 359, with 0 along positive y and 90 along positive x. It replaces
// the arctangent by a straight line in each quarter, so it is exact at multiples of 45 degrees and
// close in between.
s32 XMixFastAtan2Deg(s32 x, s32 y) {
    if (x == 0 && y == 0) return 0;
    // Scaled by 1024 more; 804 and 2412 are pi/4 and 3 pi/4 scaled by 1024.
    s64 xs = s64(x) * 1024;
    s64 ys = s64(y) * 1024;
    // The added 1 keeps the magnitude above 0 even when x is 0.
    s64 b = (xs < 0 ? -xs : xs) + 1;
    s64 a;
    if (ys >= 0) {
        s64 d = (b + ys) >> 10;
        // The quotient is (y - |x|) / (y + |x|) in 1024ths, from about 1024 straight ahead to
        // -1024 at the side. For x = y = 256 it is 0, so a stays 804 and 804 * 180 / 3216 gives
        // 45.
        a = 804 - (((ys - b) / (d ? d : 1)) * 804 >> 10);
    } else {
        s64 d = (b - ys) >> 10;
        a = 2412 - (((b + ys) / (d ? d : 1)) * 804 >> 10);
    }
    // The left half mirrors the right: x = -256, y = 256 gives -45, which becomes 315 below.
    if (xs < 0) a = -a;
    s64 degrees = a * 180 / 3216;
    if (degrees < 0) degrees += 360;
    if (degrees >= 360) degrees -= 360;
    return s32(degrees);
}

XMixResult XMixGetBytesFromSamples(u32 samples, u32* bytes, s32 channels, u32 format) {
    if (!bytes) return kXMixErrInvalidParam;
    // A negative channel count is treated as 0. The arithmetic runs in 64 bits and is cut to 32 at
    // the end.
    const u64 c = u64(u32(std::max(channels, 0)));
    u64 n = 0;
    switch (format) {
    case kXMixFormatNone: n = 0; break;
    case kXMixFormatPcm8:
    case kXMixFormatPcm16:
    case kXMixFormatPcm24:
    case kXMixFormatPcm32:
    case kXMixFormatFloat: {
        u32 bits = 0;
        XMixGetBitsFromFormat(format, &bits);
        // Multiplies before dividing: 100 samples of 24 bits in two channels are 100 * 24 / 8 * 2
        // = 600 bytes.
        n = u64(samples) * bits / 8 * c;
        break;
    }
    // These formats come in whole blocks per channel, so a started block counts fully: 15 samples
    // at 14 to a block take 2 blocks, 16 bytes per channel.
    case 6: n = (u64(samples) + 13) / 14 * 8 * c; break;
    // A block of 64 samples takes 2304 / 64 = 36 bytes, so 65 samples need 72 bytes per channel.
    case 7: n = (u64(samples) + 63) / 64 * 2304 / 64 * c; break;
    case 8: n = (u64(samples) + 27) / 28 * 16 * c; break;
    case 9:
    // Samples and bytes are the same number here and the channels do not enter, which
    // XMixGetSamplesFromBytes mirrors in its default case.
    case 10: n = samples; break;
    default: return kXMixErrFormat;
    }
    *bytes = u32(n);
    return kXMixOk;
}

// The inverse of XMixGetBytesFromSamples, except that it rounds down: 600 bytes of 24 bits in two
// channels give 200 values, 100 per channel. Here a channel count of 0 is refused, because it is
// divided by.
XMixResult XMixGetSamplesFromBytes(u32 bytes, u32* samples, s32 channels, u32 format) {
    if (!samples) return kXMixErrInvalidParam;
    if (format > kXMixFormatLast) return kXMixErrFormat;
    if (channels <= 0) return kXMixErrInvalidParam;
    u64 n = 0;
    switch (format) {
    case kXMixFormatNone: n = 0; break;
    case kXMixFormatPcm8:
    case kXMixFormatPcm16:
    case kXMixFormatPcm24:
    case kXMixFormatPcm32:
    case kXMixFormatFloat: {
        u32 bits = 0;
        XMixGetBitsFromFormat(format, &bits);
        n = u64(bytes) * 8 / bits;
        break;
    }
    case 6: n = u64(bytes) * 14 / 8; break;
    case 7: n = u64(bytes) * 64 / 36; break;
    case 8: n = u64(bytes) * 28 / 16; break;
    default:
        *samples = bytes;
        return kXMixOk;
    }
    *samples = u32(n / u32(channels));
    return kXMixOk;
}

// ---------------------------------------------------------------------------
// Initialisation and close

namespace {
XMixResult MakeLock(XMixCrit** lock, s32 rank) {
    // An existing lock is kept. The list and disk locks are shared by the systems of the process,
    // and the stream locks outlive a close that keeps the output.
    if (*lock) return kXMixOk;
    XMixResult r = XMixCritCreate(lock, false);
    if (r == kXMixOk) XMixCritSetRank(*lock, rank);
    return r;
}

XMixResult FreeLock(XMixCrit** lock) {
    if (!*lock) return kXMixOk;
    // The pointer is cleared even if freeing fails, so a second close does not free the same lock
    // again.
    XMixResult r = XMixCritFree(*lock);
    *lock = nullptr;
    return r;
}

int StreamThreadProc(void* data) {
    XMixSystemUpdateStreams(static_cast<XMixSystemObject*>(data));
    return 0;
}

float* AlignMixBuffer(void* raw) {
    return reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(raw) + 15) & ~uintptr_t(15));
}

// The mixer's units and buffers (init step 5).
XMixResult SetUpMixer(XMixSystemObject* system) {
    XMixOutputSoftware* software = nullptr;
    XMixResult r = XMixOutputSoftwareCreate(system, &software);
    if (r != kXMixOk) return r;
    // Stored at once, like the pool and the buffers below, so that the close after a failed step
    // finds and releases it.
    system->softwareOutput = software;
    if ((r = MakeLock(&system->mixerLock, kXMixRankMixer)) != kXMixOk) return r;
    if ((r = MakeLock(&system->dspLock, kXMixRankDsp)) != kXMixOk) return r;
    if ((r = MakeLock(&system->dspCommandLock, kXMixRankDspCommand)) != kXMixOk) return r;
    // Both lists are rebuilt from the node array, which takes back nodes that were still pending
    // from an earlier run.
    CommandListInit(&system->pendingCommands);
    CommandListInit(&system->freeCommands);
    for (XMixDspCommand& node : system->commandNodes) CommandAppend(&system->freeCommands, &node);
    // The mixer must accept at least as many input channels as it puts out. The value is only
    // raised, so it also stays raised for later inits.
    system->maxInputChannels = std::max(system->maxInputChannels, system->outputChannels);
    for (s32 i = 0; i < 2; ++i) {
        system->scratchRaw[i] = XMixMemCalloc(XMixSystemMixBufferBytes(system) + 16, kSrc, __LINE__, 0);
        if (!system->scratchRaw[i]) return kXMixErrMemory;
        system->scratch[i] = AlignMixBuffer(system->scratchRaw[i]);
    }
    void* block = XMixMemCalloc(sizeof(DspConnectionPool), kSrc, __LINE__, 0);
    if (!block) return kXMixErrMemory;
    system->connectionPool = static_cast<DspConnectionPool*>(block);
    // Room for two connections per software channel plus one: 64 channels ask for 129.
    r = DspConnectionPoolInit(system->connectionPool, system, 2 * system->softwareChannels + 1,
                              std::max(system->outputChannels, 2), system->maxInputChannels);
    if (r != kXMixOk) return r;
    DspDescription card = *DspSoundCardDescription();
    // The output's init has been given the address of this format, so the card unit is made with
    // whatever the driver settled on. The sample rate used below works the same way.
    card.format = system->softwareFormat;
    card.channels = system->outputChannels;
    if ((r = XMixSystemCreateDSP(system, &card, &system->soundcardUnit, true)) != kXMixOk) return r;
    system->soundcardUnit->flags |= kXMixDspActive;
    if ((r = XMixDspSetTreeDepth(system->soundcardUnit, 0)) != kXMixOk) return r;
    DspDescription target = *DspChannelGroupTargetDescription();
    if ((r = XMixSystemCreateDSP(system, &target, &system->targetUnit, true)) != kXMixOk) return r;
    system->targetUnit->defaultFrequency = float(system->sampleRate);
    system->targetUnit->flags |= kXMixDspActive;
    // The target unit, under which groups and reverbs hang, feeds the card unit. The link is only
    // queued here and is made when XMixSystemInit runs the commands near its end.
    return XMixDspQueueAddInput(system->soundcardUnit, system->targetUnit, true, nullptr, nullptr);
}

// Frees a channel group at close: its members are being freed too.
void FreeGroup(ChannelGroup* g) {
    // The channels are detached, not freed: they live in the system's channel array, which goes
    // later in the close.
    for (XMixChannelObject* c = g->channels; c;) {
        XMixChannelObject* next = c->groupNext;
        c->group = nullptr;
        c->groupNext = nullptr;
        c = next;
    }
    // Input and head start out as one unit, which must be released once.
    if (g->input && g->input != g->head) g->input->release(true);
    if (g->head) g->head->release(true);
    XMixMemFree(g->name, kSrc, __LINE__, 0);
    g->previous->next = g->next;
    g->next->previous = g->previous;
    // The group was built by placement new in XMix memory, so the destructor is called by hand
    // before the block is freed.
    g->~ChannelGroup();
    XMixMemFree(g, kSrc, __LINE__, 0);
}

XMixResult StartOutput(XMixSystemObject* system) {
    XMixOutputObject* output = system->output;
    // An output's own start callback takes precedence. Otherwise a polled output gets the
    // library's mixer, and the cast is valid only because polling is 1; StopOutput makes the same
    // choices.
    if (output->description.start) return output->description.start(&output->state);
    if (output->description.polling == 1) return XMixSoftwareMixerStart(static_cast<OutputPolled*>(output));
    return kXMixOk;
}

XMixResult StopOutput(XMixSystemObject* system) {
    XMixOutputObject* output = system->output;
    if (output->description.stop) return output->description.stop(&output->state);
    if (output->description.polling == 1) return XMixSoftwareMixerStop(static_cast<OutputPolled*>(output));
    return kXMixOk;
}
}  // namespace

XMixResult XMixSystemInit(XMixSystemObject* system, s32 maxChannels, u32 flags, void* extraDriverData) {
    if (maxChannels < 0 || maxChannels > kXMixMaxChannels) return kXMixErrInvalidParam;
    // Clears the remains of an earlier run but keeps the output object, so an output chosen
    // beforehand is still there for this init.
    XMixResult r = XMixSystemCloseEx(system, true);
    if (r != kXMixOk) return r;
    system->initFlags = flags;
    system->rightHanded = (flags & kXMixInitRightHanded) != 0;
    system->previousUpdateMs = 0;
    XMixGetCurrentThreadId(&system->threadId);
    // Allowed because the close above has left initialised at 0. It creates the output if no
    // setter or driver query has done so yet.
    if ((r = XMixSystemSetOutput(system, system->outputType)) != kXMixOk) return r;
    XMixOutputObject* output = system->output;
    output->state.readFromMixer = XMixOutputReadFromMixer;
    const s32 buffers = s32(system->dspBufferTotal / std::max<u32>(system->dspBlockLength, 1));
    // The newer callback is preferred. Rate, format and, in this form, speaker mode are passed by
    // address, so the driver can replace the wishes with what it supports.
    if (output->description.initEx) {
        s32 mode = system->speakerMode;
        r = output->description.initEx(&output->state, system->driver, flags, &system->sampleRate,
                                       system->outputChannels, &system->softwareFormat, &mode,
                                       system->dspBlockLength, buffers, 0, 0, extraDriverData);
        if (r != kXMixOk) return r;
        // Has to happen before the mixer is set up, which reads outputChannels, and while
        // initialised is still 0, as the setter refuses to work later.
        if (mode != system->speakerMode) XMixSystemSetSpeakerMode(system, mode);
    } else if (output->description.init) {
        r = output->description.init(&output->state, system->driver, flags, &system->sampleRate,
                                     system->outputChannels, &system->softwareFormat, system->dspBlockLength,
                                     buffers, extraDriverData);
        if (r != kXMixOk) return r;
    }
    // From here on a failure closes everything again.
    auto fail = [system](XMixResult code) {
        XMixSystemClose(system);
        return code;
    };
    const bool software = !(flags & kXMixInitSoftwareDisabled);
    // The mixer comes before the groups: a channel group gets its unit, linked under the target
    // unit, only if the software output exists.
    if (software && (r = SetUpMixer(system)) != kXMixOk) return fail(r);
    ChannelGroup* master = nullptr;
    if ((r = XMixSystemCreateChannelGroup(system, "XMix master group", &master)) != kXMixOk) return fail(r);
    system->masterGroup = master;
    if ((r = XMixSystemCreateSoundGroup(system, "XMix master group", &system->masterSoundGroup)) != kXMixOk) {
        return fail(r);
    }
    if (software) {
        if ((r = static_cast<XMixOutputSoftware*>(system->softwareOutput)->createChannels(system->softwareChannels)) != kXMixOk) return fail(r);
        if ((r = StartOutput(system)) != kXMixOk) return fail(r);
    }
    if (maxChannels > 0) {
        OutputEmulated* emulated = nullptr;
        if ((r = XMixOutputEmulatedCreate(system, &emulated)) != kXMixOk) return fail(r);
        system->emulatedOutput = emulated;
        // The emulated output is sized by the number of logical channels, not by the software
        // voices.
        if ((r = emulated->init(maxChannels)) != kXMixOk) return fail(r);
    }
    system->maxChannels = maxChannels;
    if (maxChannels > 0) {
        void* block = XMixMemCalloc(u32(maxChannels) * sizeof(XMixChannelObject), kSrc, __LINE__, 0);
        if (!block) return fail(kXMixErrMemory);
        system->channels = static_cast<XMixChannelObject*>(block);
        for (s32 i = 0; i < maxChannels; ++i) {
            XMixChannelObject* c = &system->channels[i];
            XMixChannelConstruct(c, i, system);
            // Each channel is pushed in at the front, so the free list runs from the highest index
            // down to 0.
            c->next = system->freeChannels.next;
            c->previous = &system->freeChannels;
            system->freeChannels.next->previous = c;
            system->freeChannels.next = c;
            // Every channel starts in the master group, which therefore has to exist before this
            // loop.
            XMixChannelGroupLink(c, master);
        }
    }
    XMixGlobalState* global = XMixGetGlobalState();
    // The list lock belongs to the process: the first system makes it and the last one to close
    // frees it.
    if ((r = MakeLock(&global->listLock, 0)) != kXMixOk) return fail(r);
    if ((r = MakeLock(&system->soundReadLock, 0)) != kXMixOk) return fail(r);
    if ((r = MakeLock(&system->sampleLock, 0)) != kXMixOk) return fail(r);
    // A close that keeps the output leaves the stream thread and its locks running, so after one
    // they are not made again.
    if (!system->streamThreadStarted) {
        if ((r = MakeLock(&system->streamChannelLock, kXMixRankStreamChannel)) != kXMixOk) return fail(r);
        if ((r = MakeLock(&system->streamUpdateLock, kXMixRankStreamUpdate)) != kXMixOk) return fail(r);
        if ((r = MakeLock(&system->streamListLock, kXMixRankStreamList)) != kXMixOk) return fail(r);
        if (!(flags & kXMixInitStreamFromUpdate)) {
            void* block = XMixMemCalloc(sizeof(XMixThread), kSrc, __LINE__, 0);
            if (!block) return fail(kXMixErrMemory);
            // The thread object is constructed in raw XMix memory; the close matches this with a
            // destructor call and XMixMemFree.
            system->streamThread = new (block) XMixThread();
            r = XMixThreadCreate(system->streamThread, "XMix stream thread", StreamThreadProc, system, 2, 0x4000, 0,
                                 false, 10);
            if (r != kXMixOk) return fail(r);
            system->streamThreadStarted = 1;
        }
    }
    if ((r = MakeLock(&global->diskLock, 0)) != kXMixOk) return fail(r);
    if ((r = XMixReverbSetup(&system->mainReverb, system, false, 0)) != kXMixOk) return fail(r);
    const XMixReverbProperties off = XMixReverbOffPreset();
    // Without force, a reverb unit is made only if the preset's Environment is not -1; otherwise
    // the properties are just stored in the reverb object.
    if ((r = XMixSystemSetReverbProperties(system, &off, false)) != kXMixOk) return fail(r);
    if ((r = XMixReverbSetup(&system->secondReverb, system, false, 0)) != kXMixOk) return fail(r);
    if ((r = XMixSystemSetSecondReverbProperties(system, &off, false)) != kXMixOk) return fail(r);
    if (flags & kXMixInitProfile) {
        if ((r = ProfileServerStart(system->profilePort)) != kXMixOk) return fail(r);
        if ((r = ProfileDspStart()) != kXMixOk) return fail(r);
        if ((r = ProfileCpuStart()) != kXMixOk) return fail(r);
    }
    system->speakerLevels.system = system;
    // The queued connections of the units made here hold from now on.
    if (system->dspCommandLock) XMixSystemRunDspCommands(system, true);
    // From here on the setters for output, block size and speaker mode answer kXMixErrAfterInit.
    system->initialised = 1;
    // Counted down again in XMixSystemCloseEx, which uses the number to find out whether it is
    // closing the last system.
    ++global->initialisedSystems;
    return kXMixOk;
}

XMixResult XMixSystemClose(XMixSystemObject* system) {
    return XMixSystemCloseEx(system, false);
}

// Serves three callers: a normal close, the clean-up of a failed init and the start of an init,
// which keeps the output. Parts are released only if they exist and their pointers are then
// cleared, so a close of a half-built system, or a second one after an early return, skips what is
// gone.
XMixResult XMixSystemCloseEx(XMixSystemObject* system, bool keepOutput) {
    XMixGlobalState* global = XMixGetGlobalState();
    XMixResult r = kXMixOk;
    // 1. A record in progress ends.
    if (system->initialised) XMixSystemRecordStop(system);
    // 2. Every channel stops, the stream thread ends; the last system also
    // takes the library's list lock and file threads with it.
    if (!keepOutput) {
        for (s32 i = 0; i < system->maxChannels && system->channels; ++i) {
            u32 handle = 0;
            XMixChannelObject* c = nullptr;
            // The channel is fetched as a handle and validated again, so only a channel that is
            // still valid is stopped.
            if (XMixSystemGetChannel(system, i, &handle) == kXMixOk &&
                XMixChannelValidate(XMix::Channel(handle), &c) == kXMixOk) {
                XMixChannelStop(c);
            }
        }
        // One last update settles what the stops left: stream channels, sound
        // groups, the output's own update.
        if (system->initialised) XMixSystemUpdate(system);
        if (system->streamThread) {
            // The thread has to end before the stream locks below are freed, because its update
            // pass takes them.
            XMixThreadDestroy(system->streamThread);
            system->streamThread->~XMixThread();
            XMixMemFree(system->streamThread, kSrc, __LINE__, 0);
            system->streamThread = nullptr;
        }
        system->streamThreadStarted = 0;
        FreeLock(&system->streamChannelLock);
        FreeLock(&system->streamUpdateLock);
        FreeLock(&system->streamListLock);
        // An initialised system is part of the count, so 1 means that it is the last. One whose
        // init failed was not counted, so for it the count must be 0.
        const bool last = system->initialised ? global->initialisedSystems <= 1 : global->initialisedSystems <= 0;
        if (last) {
            // The profiler serves every system of the process: the last one ends it.
            ProfileDspStop();
            ProfileCpuStop();
            ProfileServerStop();
            if ((r = XMixAsyncReleaseAll()) != kXMixOk) return r;
            if ((r = FreeLock(&global->listLock)) != kXMixOk) return r;
            if ((r = XMixFileThreadsRelease()) != kXMixOk) return r;
            // The disk lock came with the first system: a later start makes it anew.
            if ((r = FreeLock(&global->diskLock)) != kXMixOk) return r;
        }
    }
    // 3. Channel groups, the master first, and the master sound group.
    if (system->masterGroup) {
        // FreeGroup unlinks the group from the system's list, which is also what brings the loop
        // below to its end.
        FreeGroup(system->masterGroup);
        system->masterGroup = nullptr;
    }
    while (system->groups.next != &system->groups) FreeGroup(system->groups.next);
    if (system->masterSoundGroup) {
        if ((r = XMixSoundGroupRelease(system->masterSoundGroup)) != kXMixOk) return r;
        system->masterSoundGroup = nullptr;
    }
    // 4. The output stops; the mixer's units, the reverbs and the mix buffers go.
    // A kept output of a system that was running is stopped and closed too (its
    // next init starts it again), but the object stays.
    if (system->output && (!keepOutput || system->initialised)) {
        // Stopped before the units are released, so that the output no longer pulls sound through
        // them.
        StopOutput(system);
        if (system->targetUnit) system->targetUnit->release(true);
        if (system->soundcardUnit) system->soundcardUnit->release(true);
        system->targetUnit = system->soundcardUnit = nullptr;
        system->reverbs3DActive = 0;
        while (system->reverbs3D.next != &system->reverbs3D) XMixReverbRelease(system->reverbs3D.next, true);
        XMixReverbRelease(&system->secondReverb, false);
        XMixReverbRelease(&system->mainReverb, false);
        for (s32 i = 0; i < 2; ++i) {
            XMixMemFree(system->scratchRaw[i], kSrc, __LINE__, 0);
            system->scratchRaw[i] = nullptr;
            system->scratch[i] = nullptr;
        }
        if (system->output->description.close) system->output->description.close(&system->output->state);
        // The group this pointed at was freed in step 3, and a kept output must not hold on to it.
        system->output->musicGroup = nullptr;
        if (!keepOutput) {
            system->output->release();
            system->output = nullptr;
        }
    }
    // 5. The software and emulated outputs with their voices.
    // Each is forgotten as it goes: releasing the emulated voices' head units
    // looks through the software output's voices.
    if (system->softwareOutput) system->softwareOutput->release();
    system->softwareOutput = nullptr;
    if (system->emulatedOutput) system->emulatedOutput->release();
    system->emulatedOutput = nullptr;
    // 6. The channel array.
    if (system->channels) {
        for (s32 i = 0; i < system->maxChannels; ++i) {
            XMixChannelObject* c = &system->channels[i];
            // Matrices go back to their pool while it still exists; the pool itself is released in
            // step 9.
            if (c->speakerLevels) XMixSpeakerLevelsPoolFree(&system->speakerLevels, c->speakerLevels);
            c->~XMixChannelObject();
        }
        XMixMemFree(system->channels, kSrc, __LINE__, 0);
        system->channels = nullptr;
    }
    // The list heads still point into the freed array, so they are made empty again for the next
    // init.
    XMixChannelConstruct(&system->freeChannels, -1, nullptr);
    XMixChannelConstruct(&system->usedChannels, -1, nullptr);
    system->sortedChannels = {&system->sortedChannels, &system->sortedChannels, nullptr, 0xFFFFFFFF};
    // 7. The connection pool, the mix buffers of every depth and the graph locks.
    if (system->connectionPool) {
        r = DspConnectionPoolRelease(system->connectionPool);
        // The pool's memory is freed and its pointer cleared before a failure is reported, so a
        // repeated close does not meet it again.
        XMixMemFree(system->connectionPool, kSrc, __LINE__, 0);
        system->connectionPool = nullptr;
        if (r != kXMixOk) return r;
    }
    for (void*& buffer : system->depthBuffers) {
        XMixMemFree(buffer, kSrc, __LINE__, 0);
        buffer = nullptr;
    }
    if ((r = FreeLock(&system->mixerLock)) != kXMixOk) return r;
    if ((r = FreeLock(&system->dspLock)) != kXMixOk) return r;
    if ((r = FreeLock(&system->dspCommandLock)) != kXMixOk) return r;
    // 9. The sound locks and the speaker-level matrices.
    FreeLock(&system->sampleLock);
    FreeLock(&system->soundReadLock);
    XMixSpeakerLevelsPoolRelease(&system->speakerLevels);
    // 10. (A close that keeps the output counts down too: the init that follows counts up again.)
    if (system->initialised) --global->initialisedSystems;
    system->initialised = 0;
    return kXMixOk;
}

XMixResult XMixSystemRelease(XMixSystemObject* system) {
    if (system->initialised) {
        XMixResult r = XMixSystemClose(system);
        // If the close fails, the system stays in the list and is not taken apart further.
        if (r != kXMixOk) return r;
    }
    XMixSystemDestruct(system);
    // Unlinking comes after the destruct, which leaves these links alone. The object's own memory
    // is not freed here.
    system->previous->next = system->next;
    system->next->previous = system->previous;
    return kXMixOk;
}

// Makes one pass over the stream channels to refill them, then marks streams whose channel has
// stopped. It is the work of the stream thread and holds streamUpdateLock throughout, which is the
// lock StreamPlays takes to read a stream's current entry.
XMixResult XMixSystemUpdateStreams(XMixSystemObject* system) {
    XMixProfileTimerStart(&system->streamTimer);
    XMixCritHold update(system->streamUpdateLock);
    XMixStreamChannelLink* head = &system->streamChannels;
    {
        XMixCritHold list(system->streamListLock);
        // The place in the list is kept in the system and read under the list lock. That lock is
        // released while a channel updates, so the list may change in the meantime.
        system->streamCursor = head->next;
    }
    XMixResult last = kXMixOk;
    for (;;) {
        XMixChannelStream* channel = nullptr;
        {
            XMixCritHold list(system->streamListLock);
            XMixStreamChannelLink* node = system->streamCursor;
            if (!node || node == head) break;
            channel = node->owner;
            // Moved on before the update, so the pass keeps its place even if this channel leaves
            // the list during it.
            system->streamCursor = node->next;
        }
        if (!channel) continue;
        XMixResult r = channel->updateStream();
        // One failing stream does not keep the others from being updated; the last failure is
        // returned.
        if (r != kXMixOk) last = r;
    }
    {
        XMixCritHold list(system->streamListLock);
        for (auto* link = static_cast<XMixSoundLink*>(system->streamSounds.next); link != &system->streamSounds;
             link = static_cast<XMixSoundLink*>(link->next)) {
            auto* stream = static_cast<XMixStreamSound*>(link->owner);
            // Only streams whose channel has its stop flag set are marked as finished.
            if (!stream || !stream->streamChannel || !stream->streamChannel->stopFlag) continue;
            stream->internalFlags |= kXMixSoundStreamFinished;
            // If the sub-sounds come from one block, the first of them is marked along with the
            // stream.
            if (stream->subsounds && stream->subsoundBlock && stream->subsounds[0]) {
                stream->subsounds[0]->internalFlags |= kXMixSoundStreamFinished;
            }
        }
    }
    XMixProfileTimerEnd(&system->streamTimer, 95);
    return last;
}

// ---------------------------------------------------------------------------
// Channel groups, sound groups, DSP creation and reverb set-up

XMixResult XMixSystemCreateChannelGroup(XMixSystemObject* system, const char* name, ChannelGroup** out) {
    if (!out) return kXMixErrInvalidParam;
    void* block = XMixMemCalloc(sizeof(ChannelGroup), kSrc, __LINE__, 0);
    if (!block) return kXMixErrMemory;
    auto* g = new (block) ChannelGroup();
    // The group joins the system's list before its name and unit are made. If one of those fails,
    // the out pointer stays unwritten and the group is freed with the others when the system
    // closes.
    g->next = system->groups.next;
    g->previous = &system->groups;
    system->groups.next->previous = g;
    system->groups.next = g;
    g->system = system;
    if (name) {
        const size_t n = std::strlen(name);
        g->name = static_cast<char*>(XMixMemAlloc(u32(n + 1), kSrc, __LINE__, 0, false));
        if (!g->name) return kXMixErrMemory;
        std::memcpy(g->name, name, n + 1);
    }
    if (system->softwareOutput) {
        DspDescription d = {};
        // "ChannelGroup", then ":" and at most 18 characters of the name.
        std::snprintf(d.name, sizeof(d.name), name ? "ChannelGroup:%.18s" : "ChannelGroup", name);
        d.version = kXMixPluginVersion;
        XMixDspUnit* unit = nullptr;
        XMixResult r = XMixSystemCreateDSPFromDescription(system, &d, &unit);
        if (r != kXMixOk) return r;
        unit->defaultFrequency = float(system->sampleRate);
        unit->flags |= kXMixDspActive;
        // One unit is both head and input at first; FreeGroup compares the two so that it is
        // released once.
        g->head = g->input = unit;
        // The link under the target unit is queued, so it takes effect at the next
        // XMixSystemRunDspCommands.
        r = XMixDspQueueAddInput(system->targetUnit, unit, false, nullptr, nullptr);
        if (r != kXMixOk) return r;
    }
    // The exact name "music" makes this the output's music group; a later group of that name takes
    // its place.
    if (name && std::strcmp(name, "music") == 0 && system->output) system->output->musicGroup = g;
    *out = g;
    return kXMixOk;
}

XMixResult XMixSystemGetMasterChannelGroup(XMixSystemObject* system, ChannelGroup** out) {
    if (!out) return kXMixErrInvalidParam;
    *out = system->masterGroup;
    return system->masterGroup ? kXMixOk : kXMixErrUninitialised;
}

XMixResult XMixSystemCreateSoundGroup(XMixSystemObject* system, const char* name, XMixSoundGroupObject** out) {
    if (!out) return kXMixErrInvalidParam;
    auto* g = static_cast<XMixSoundGroupObject*>(XMixMemCalloc(sizeof(XMixSoundGroupObject), kSrc, __LINE__, 0));
    if (!g) return kXMixErrMemory;
    XMixSoundGroupInit(g);
    {
        // The sound group list is changed under the process-wide list lock. The name is added
        // after the lock is released, so another thread may see the group without it.
        XMixCritHold hold(XMixGetGlobalState()->listLock);
        XMixSoundGroupObject* head = &system->inactiveSoundGroups;
        g->next = head->next;
        g->previous = head;
        head->next->previous = g;
        head->next = g;
    }
    g->systemWords[0] = system;
    if (name) {
        const size_t n = std::strlen(name);
        g->name = static_cast<char*>(XMixMemAlloc(u32(n + 1), kSrc, __LINE__, 0, false));
        if (!g->name) return kXMixErrMemory;
        std::memcpy(g->name, name, n + 1);
    }
    *out = g;
    return kXMixOk;
}

// Copies the fields a caller may set and no others, so typeKey, the list link and the library
// handle stay zero. The format is forced to float, whatever the description says.
XMixResult XMixSystemCreateDSPFromDescription(XMixSystemObject* system, const DspDescription* description,
                                              XMixDspUnit** out) {
    if (!out) return kXMixErrInvalidParam;
    *out = nullptr;
    if (!description) return kXMixErrInvalidParam;
    if (system->initFlags & kXMixInitSoftwareDisabled) return kXMixErrNeedsSoftware;
    DspDescription d = {};
    std::memcpy(d.name, description->name, sizeof(d.name));
    d.version = description->version;
    d.channels = description->channels;
    d.create = description->create;
    d.release = description->release;
    d.reset = description->reset;
    d.read = description->read;
    d.setPosition = description->setPosition;
    d.parameterCount = description->parameterCount;
    d.parameters = description->parameters;
    d.setParameter = description->setParameter;
    d.getParameter = description->getParameter;
    d.configDialog = description->configDialog;
    d.dialogWidth = description->dialogWidth;
    d.dialogHeight = description->dialogHeight;
    d.userData = description->userData;
    d.format = kXMixFormatFloat;
    return XMixSystemCreateDSP(system, &d, out, false);
}

XMixResult XMixSystemCreateDSP(XMixSystemObject* system, const DspDescription* description, XMixDspUnit** out,
                               bool clearOut) {
    if (!out) return kXMixErrInvalidParam;
    // XMixSystemCreateDSPFromDescription passes false because it has already cleared the pointer.
    if (clearOut) *out = nullptr;
    if (!description) return kXMixErrInvalidParam;
    if (system->initFlags & kXMixInitSoftwareDisabled) return kXMixErrNeedsSoftware;
    // The plug-in factory creates the unit, so the plug-ins are loaded here if nothing has needed
    // them before.
    if (!system->pluginsLoaded) {
        XMixResult r = XMixSystemLoadPlugins(system);
        if (r != kXMixOk) return r;
    }
    DspDescription d = *description;
    // The copy must not carry the list link or library handle of a description that is registered
    // elsewhere.
    d.link = {};
    d.libraryHandle = nullptr;
    XMixDspUnit* unit = nullptr;
    XMixResult r = XMixPluginFactoryCreateDsp(system->plugins, &d, &unit);
    if (r != kXMixOk) return r;
    unit->system = system;
    *out = unit;
    return kXMixOk;
}

XMixResult XMixSystemCreateDSPByType(XMixSystemObject* system, s32 type, XMixDspUnit** out) {
    if (!system->plugins) return kXMixErrUninitialised;
    if (!out) return kXMixErrInvalidParam;
    *out = nullptr;
    // Type 1 is not in the table of built-in effects: it is a unit without callbacks, made from a
    // name and version alone.
    if (type == 1) {
        DspDescription d = {};
        std::snprintf(d.name, sizeof(d.name), "XMix Mixer unit");
        d.version = kXMixPluginVersion;
        XMixResult r = XMixSystemCreateDSPFromDescription(system, &d, out);
        // Set afterwards, because the creation from a description does not take over a typeKey.
        if (r == kXMixOk) (*out)->description.typeKey = 1;
        return r;
    }
    s32 count = 0;
    XMixPluginFactoryGetNumDsps(system->plugins, &count);
    for (s32 i = 0; i < count; ++i) {
        DspDescription* d = nullptr;
        // The first registered description with this type wins; later ones are not looked at.
        if (XMixPluginFactoryGetDsp(system->plugins, i, &d) != kXMixOk || d->typeKey != type) continue;
        XMixDspUnit* unit = nullptr;
        XMixResult r = XMixPluginFactoryCreateDsp(system->plugins, d, &unit);
        if (r == kXMixOk) *out = unit;
        return r;
    }
    return kXMixErrPluginMissing;
}

namespace {
// Makes the instance's unit under the target unit and connects every used
// channel's voices to it by setting their reverb properties again.
XMixResult ConnectReverbUnit(XMixSystemObject* system, XMixReverbObject* reverb, s32 instance, u32 instanceFlag) {
    XMixResult r = XMixReverbCreateInstanceUnit(reverb, instance);
    if (r != kXMixOk) return r;
    XMixDspUnit* unit = reverb->instances[instance].unit;
    if (!system->targetUnit) return kXMixErrUninitialised;
    r = XMixDspQueueAddInput(system->targetUnit, unit, true, nullptr, nullptr);
    if (r != kXMixOk) return r;
    reverb->gain = 1.0f;
    // Channels already in use were set up before this unit existed. Reading their properties and
    // setting them again makes the missing connections.
    for (XMixChannelObject* c = system->usedChannels.next; c != &system->usedChannels; c = c->next) {
        XMixReverbChannelProperties p = {};
        p.Flags = instanceFlag;
        if (XMixChannelGetReverbProperties(c, &p) != kXMixOk) continue;
        // The flag told the getter which instance to read. It is set again in case the getter has
        // replaced the flags, so the setter addresses the same instance.
        p.Flags |= instanceFlag;
        XMixChannelSetReverbProperties(c, &p);
    }
    unit->flags |= kXMixDspActive;
    return kXMixOk;
}
}  // namespace

XMixResult XMixSystemSetReverbProperties(XMixSystemObject* system, const XMixReverbProperties* p, bool force) {
    if (!p) return kXMixErrInvalidParam;
    if (p->Instance < 0 || p->Instance >= kXMixReverbInstances) return kXMixErrReverbInstance;
    XMixReverbObject* reverb = &system->mainReverb;
    // The unit is made on first need: an Environment of -1 asks for no reverb, so without force it
    // creates nothing. Once the unit exists, -1 is simply passed on to setProperties.
    if (!reverb->instances[p->Instance].unit && (force || p->Environment != -1)) {
        XMixResult r = ConnectReverbUnit(system, reverb, p->Instance, XMixReverbInstanceFlag(p->Instance));
        if (r != kXMixOk) return r;
    }
    return reverb->setProperties(p);
}

XMixResult XMixSystemSetSecondReverbProperties(XMixSystemObject* system, const XMixReverbProperties* p, bool force) {
    if (!p) return kXMixErrInvalidParam;
    XMixReverbObject* reverb = &system->secondReverb;
    if (!reverb->instances[0].unit && (force || p->Environment != -1)) {
        // The second reverb uses instance 0 alone and passes no instance flag.
        XMixResult r = ConnectReverbUnit(system, reverb, 0, 0);
        if (r != kXMixOk) return r;
    }
    return reverb->setProperties(p);
}

XMixResult XMixSystemSetReverbAmbientProperties(XMixSystemObject* system, const XMixReverbProperties* p) {
    if (!p) return kXMixErrInvalidParam;
    // An ambient setting other than -1 switches the 3D reverbs on. Setting -1 does not switch them
    // off again; XMixSystemSet3DReverbsActive does that.
    if (p->Environment != -1) system->reverbs3DActive = 1;
    system->ambientReverb = *p;
    return kXMixOk;
}

XMixResult XMixSystemGetReverbAmbientProperties(XMixSystemObject* system, XMixReverbProperties* p) {
    if (!p) return kXMixErrInvalidParam;
    *p = system->ambientReverb;
    return kXMixOk;
}

XMixResult XMixSystemSet3DReverbsActive(XMixSystemObject* system, bool active) {
    system->reverbs3DActive = active ? 1 : 0;
    return kXMixOk;
}

XMixResult XMixSystemGet3DReverbsActive(XMixSystemObject* system, bool* active) {
    if (!active) return kXMixErrInvalidParam;
    *active = system->reverbs3DActive != 0;
    return kXMixOk;
}

s32 XMixSystemCount3DReverbs(XMixSystemObject* system, s32 kind) {
    s32 n = 0;
    // A null link means the list has not been set up, which counts as empty.
    if (!system->reverbs3D.next) return 0;
    for (XMixReverbObject* r = system->reverbs3D.next; r != &system->reverbs3D; r = r->next) {
        if (r->mode == kind) ++n;
    }
    return n;
}

// The first user sets the size and later ones share that block whatever they ask for, so all users
// have to agree on the size. A failed allocation leaves the count at 0, and the next call tries
// again.
void* XMixSharedBlockAcquire(XMixSystemObject* system, u32 size, const char* file, s32 line) {
    if (system->sharedBlockRefs == 0) {
        system->sharedBlock = XMixMemAlloc(size, file, line, 0, false);
        if (!system->sharedBlock) return nullptr;
    }
    ++system->sharedBlockRefs;
    return system->sharedBlock;
}

void XMixSharedBlockRelease(XMixSystemObject* system, const char* file, s32 line) {
    // The count stops at 0, so one release too many does no harm; the block is freed when the last
    // user lets go.
    if (system->sharedBlockRefs > 0) --system->sharedBlockRefs;
    if (system->sharedBlockRefs == 0 && system->sharedBlock) {
        XMixMemFree(system->sharedBlock, file, line, 0);
        system->sharedBlock = nullptr;
    }
}
