// Emulated voices: they keep time and never sound.

#include "sound/xmix/output/xmix_output_emulated.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "sound/xmix/xmix_channelgroupi.h"
#include "sound/xmix/xmix_dspi.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_soundi.h"
#include "sound/xmix/xmix_systemi.h"

namespace {
const char kSrc[] = "xmix_output_emulated";

const DspDescription* HeadDescription() {
    static const DspDescription d = [] {
        DspDescription x = {};
        std::strncpy(x.name, "EmulatedChannel DSPHead Unit", sizeof(x.name) - 1);
        x.version = 0x10100;
        x.format = kXMixFormatFloat;
        // An ordinary unit: the group takes it as an input like a software
        // voice's head (a soundcard-kind unit is refused as anyone's input).
        x.category = kXMixDspCategoryEffect;
        return x;
    }();
    return &d;
}

struct LoopResult {
    s64 position;
    u8 direction;
    s32 count;
    bool ended;  // out of turns: the sound ends at position
};

// Takes pos, which has just moved (forward when forward) past the loop's
// edge, back into the loop. Endless loops wrap with one remainder; counted
// loops spend at most their count, then end at the edge they would turn at.
LoopResult WrapLoop(s64 pos, bool forward, bool bidirectional, u8 direction, s32 count, u32 start, u32 length) {
    const s64 s = start;
    const s64 e = s + s64(length);
    if (length == 0) return {s, direction, count, true};  // would turn for ever
    const s64 over = forward ? pos - e : s - pos;  // >= 0: how far past the edge
    const s64 turns = over / length + 1;
    if (count >= 0 && turns > count) {
        // Every turn left is spent; the last edge reached ends the sound.
        bool nowForward = forward;
        if (bidirectional && (count & 1)) {
            nowForward = !forward;
            direction ^= 1;
        }
        return {nowForward ? e : s, direction, 0, true};
    }
    const s32 left = count < 0 ? count : s32(count - turns);
    const s64 rest = over - (turns - 1) * s64(length);  // in [0, length)
    if (!bidirectional) return {forward ? s + rest : e - rest, direction, left, false};
    // Mirrored: an odd number of turns leaves it running the other way.
    const bool odd = (turns & 1) != 0;
    const bool nowForward = odd ? !forward : forward;
    const u8 dir = odd ? u8(direction ^ 1) : direction;
    return {nowForward ? s + rest : e - rest, dir, left, false};
}
}  // namespace

XMixResult OutputEmulated::init(s32 count) {
    return makeChannels<ChannelEmulated>(count, nullptr);
}

XMixResult XMixOutputEmulatedCreate(XMixSystemObject* system, OutputEmulated** out) {
    if (!out) return kXMixErrInvalidParam;
    void* block = XMixMemCalloc(sizeof(OutputEmulated), kSrc, __LINE__, 0);
    if (!block) return kXMixErrMemory;
    OutputEmulated* output = new (block) OutputEmulated();
    XMixOutputInitBase(output, system);
    *out = output;
    return kXMixOk;
}

XMixDspUnit* ChannelEmulated::groupUnit(ChannelGroup* group) const {
    if (!group && system) group = system->masterGroup;
    return group ? ChannelGroupInputUnit(group) : nullptr;
}

XMixResult ChannelEmulated::init(s32 index_, XMixSystemObject* system_, XMixOutputObject* output_, void* extra_) {
    XMixResult r = ChannelReal::init(index_, system_, output_, extra_);
    if (r != kXMixOk) return r;
    direction = 0;
    if (!system || (system->initFlags & kXMixInitSoftwareDisabled) || head) return kXMixOk;
    r = XMixDspCreate(system, HeadDescription(), &head);
    if (r != kXMixOk) return r;
    minFrequency = -maxFrequency;  // negative frequencies play backwards
    return kXMixOk;
}

XMixResult ChannelEmulated::allocate(XMixSoundObject* s) {
    XMixResult r = ChannelReal::allocate(s);
    if (r != kXMixOk) return r;
    direction = 0;
    if (!head) return kXMixOk;
    // Off whatever group an earlier sound left it in, so it feeds one group once.
    XMixDspQueueDisconnectAll(head, true, true);
    XMixDspUnit* to = groupUnit(publicChannel ? publicChannel->group : nullptr);
    if (!to) return kXMixOk;
    return XMixDspQueueAddInput(to, head, false, nullptr, nullptr);
}

XMixResult ChannelEmulated::changeGroup(ChannelGroup* oldGroup, ChannelGroup* newGroup) {
    if (oldGroup == newGroup || !head) return kXMixOk;
    if (oldGroup) {
        if (XMixDspUnit* from = ChannelGroupInputUnit(oldGroup)) XMixDspQueueDisconnect(from, head);
    }
    XMixDspUnit* to = groupUnit(newGroup);
    return to ? XMixDspQueueAddInput(to, head, false, nullptr, nullptr) : kXMixOk;
}

XMixResult ChannelEmulated::finish(bool reset) {
    XMixSoundObject* s = sound;
    if (s && s->isStream()) s->internalFlags |= kXMixSoundStreamFinished;
    if (head) {
        XMixDspGraphLock guard(system, true);
        head->flags = (head->flags & ~(kXMixDspActive | kXMixDspProcessed)) | kXMixDspBypass | kXMixDspFinished;
    }
    return ChannelReal::stop(reset);
}

XMixResult ChannelEmulated::close() {
    XMixResult r = ChannelReal::close();
    if (head) {
        XMixDspQueueDisconnectAll(head, true, true);
        head->release(true);
    }
    head = nullptr;
    return r;
}

XMixResult ChannelEmulated::update(s32 elapsedMs) {
    XMixResult r = ChannelReal::update(elapsedMs);
    if (r != kXMixOk) return r;
    if ((flags & kXMixRealPaused) || !(flags & kXMixRealPlaying)) return kXMixOk;
    const XMixChannelObject* c = publicChannel;
    if (c && system && c->dspClockStart > system->mixedSamples) return kXMixOk;  // not started yet
    float frequency = c ? c->frequency : 0.0f;
    if (c) {
        frequency *= 1.0f - c->level3D + c->level3D * c->dopplerPitch;
        if (c->group) frequency *= c->group->effectivePitch;
    }
    // 64 bits: rate x milliseconds passes 32 bits after a long stall.
    s64 delta = s64(frequency) * s64(elapsedMs) / 1000;
    if (direction == 1) delta = -delta;
    s64 pos = s64(position) + delta;
    XMixSoundObject* s = playedSound();
    if (!s) {
        position = u32(std::clamp<s64>(pos, 0, std::numeric_limits<u32>::max()));
        return kXMixOk;
    }
    const bool forward = delta >= 0;
    const bool bidirectional = (mode & kXMixModeLoopBidi) != 0;
    const bool looping = (mode & kXMixModeLoopNormal) || (bidirectional && loopCount != 0);
    bool ended = false;
    s64 end = 0;
    if (looping && delta == 0) {
        // Standing still: no edge is crossed.
    } else if (looping) {
        const s64 loopEnd = s64(loopStart) + loopLength;
        const bool past = forward ? pos >= loopEnd : pos <= s64(loopStart);
        if (past && loopCount != 0) {
            const LoopResult l = WrapLoop(pos, forward, bidirectional, direction, loopCount, loopStart, loopLength);
            pos = l.position;
            direction = l.direction;
            loopCount = l.count;
            ended = l.ended;
            end = l.position;
        } else if (past) {
            ended = true;
            end = forward ? loopEnd : s64(loopStart);
        }
    } else if (!forward) {
        // Backwards it ends at the start, rather than waiting there for ever.
        ended = pos <= 0;
    } else {
        end = s->length;
        ended = pos >= end;
    }
    if (!ended) {
        position = u32(std::clamp<s64>(pos, 0, std::numeric_limits<u32>::max()));
        return kXMixOk;
    }
    position = u32(std::clamp<s64>(end, 0, std::numeric_limits<u32>::max()));
    flags &= ~kXMixRealPlaying;
    return kXMixOk;
}

XMixResult ChannelEmulated::isVirtual(bool* isVirtual) {
    if (!isVirtual) return kXMixErrInvalidParam;
    *isVirtual = true;
    return kXMixOk;
}

XMixResult ChannelEmulated::getDspHead(XMixDspUnit** out) {
    if (!out) return kXMixErrInvalidParam;
    *out = head;
    return kXMixOk;
}
