// The wavetable unit.

#include "sound/xmix/dsp/xmix_dsp_wavetable.h"

#include <algorithm>
#include <cstring>

#include "sound/xmix/xmix_channel_real.h"
#include "sound/xmix/dsp/xmix_dsp_effect.h"
#include "sound/xmix/xmix_resample.h"
#include "sound/xmix/xmix_sample_software.h"
#include "sound/xmix/xmix_systemi.h"

namespace {
// The sub-sound a sentence entry names, or the sound itself.
struct Part {
    // Null when the entry names no valid sub-sound or the sound is not a SampleSoftware; the
    // length is then 0, so such an entry takes no time in a sentence.
    SampleSoftware* sample = nullptr;
    u32 length = 0;
};

// Without all three of these the sound counts as one single part, and the entry number passed to
// PartOf has no effect.
bool HasSentence(const XMixSoundObject* s) {
    return s->sentence && s->sentenceCount > 0 && s->subsounds;
}

// The entry itself is not checked, so callers must keep it within the sentence. A sub-sound number
// outside the table gives an empty part.
Part PartOf(XMixSoundObject* s, s32 entry) {
    Part p;
    XMixSoundObject* sound = s;
    if (HasSentence(s)) {
        const s32 index = s->sentence[entry].subsound;
        sound = index >= 0 && index < s->subsoundCount ? s->subsounds[index] : nullptr;
    }
    p.sample = dynamic_cast<SampleSoftware*>(sound);
    if (p.sample) p.length = p.sample->length;
    return p;
}

u32 TotalLength(XMixSoundObject* s) {
    if (!HasSentence(s)) return s->length;
    u64 total = 0;
    for (s32 i = 0; i < s->sentenceCount; ++i) total += PartOf(s, i).length;
    // Summed in 64 bits and capped, since positions handed in and out are 32-bit frame counts.
    return u32(std::min<u64>(total, 0xFFFFFFFFu));
}

// The entry holding a sample of the whole sentence, and the frames before it.
void Locate(XMixSoundObject* s, u64 sample, s32* entry, u32* base) {
    *entry = 0;
    *base = 0;
    if (!HasSentence(s)) return;
    u64 before = 0;
    for (s32 i = 0; i < s->sentenceCount; ++i) {
        const u32 n = PartOf(s, i).length;
        // The last entry also takes samples at or past the end. With entries of 100 and 50 frames,
        // sample 120 gives entry 1 with base 100, and so does 150, which is then offset 50, the
        // end of that entry.
        if (sample < before + n || i == s->sentenceCount - 1) {
            *entry = i;
            *base = u32(before);
            return;
        }
        before += n;
    }
}

// Counts in frames of interleaved samples; an empty or reversed range writes nothing.
void Zero(float* out, u32 from, u32 to, s32 channels) {
    if (to > from) std::memset(out + size_t(from) * size_t(channels), 0, sizeof(float) * size_t(to - from) * size_t(channels));
}

XMixResult NoParameters(DspState*, s32, float) {
    return kXMixErrInvalidParam;
}

XMixResult NoParameterValues(DspState*, s32, float*, char*) {
    return kXMixErrInvalidParam;
}

XMixResult SetPositionCallback(DspState* state, u32 position) {
    return DspWaveTableSetPosition(DspEffectUnit(state), position);
}
}  // namespace

DspDescription DspWaveTableDescription(s32 channels, u32 format) {
    DspDescription d = DspEffectDescription("XMix WaveTable Unit", 0, sizeof(DspWaveTable));
    d.channels = channels;
    d.format = format;
    d.category = kXMixDspCategoryWaveTable;
    d.read = DspWaveTableRead;
    d.setPosition = SetPositionCallback;
    d.setParameter = NoParameters;
    d.getParameter = NoParameterValues;
    return d;
}

DspWaveTable* DspWaveTableFields(XMixDspUnit* unit) {
    return unit ? DspEffectFields<DspWaveTable>(&unit->state) : nullptr;
}

// Turns a frequency into source frames per output frame in 32.32 fixed point, with the sign moved
// into the direction. 22050 Hz on a 44100 Hz mixer is half a frame, 0x80000000.
XMixResult DspWaveTableSetFrequency(XMixDspUnit* unit, float frequency) {
    DspWaveTable* w = DspWaveTableFields(unit);
    if (!w) return kXMixErrInvalidParam;
    if (frequency < 0.0f) {
        w->direction = 1;
        frequency = -frequency;
    } else if (!w->channel || !(w->channel->mode & kXMixModeLoopBidi)) {
        w->direction = 0;
    }
    const float rate = unit->system && unit->system->sampleRate > 0 ? float(unit->system->sampleRate) : 44100.0f;
    w->speed = u64(double(frequency) / double(rate) * 4294967296.0);
    return kXMixOk;
}

XMixResult DspWaveTableSetPosition(XMixDspUnit* unit, u32 sample) {
    DspWaveTable* w = DspWaveTableFields(unit);
    if (!w) return kXMixErrInvalidParam;
    // With no sound there is nothing to clamp against, so the position simply returns to the
    // start.
    if (!w->sound) {
        w->position = 0;
        return kXMixOk;
    }
    sample = std::min(sample, TotalLength(w->sound));
    Locate(w->sound, sample, &w->sentenceIndex, &w->sentenceBase);
    // The position is kept relative to the entry: sample 120 with a base of 100 is stored as frame
    // 20, with no fraction.
    w->position = u64(sample - w->sentenceBase) << 32;
    return kXMixOk;
}

u32 DspWaveTableGetPosition(XMixDspUnit* unit) {
    DspWaveTable* w = DspWaveTableFields(unit);
    if (!w) return 0;
    return u32(w->position >> 32) + w->sentenceBase;
}

// Fills the buffer in chunks that stop at the nearest boundary: a loop point, the edge of a
// sentence entry or the end. The kernel plays up to it, then the event moves position, entry or
// direction, and the next round continues from there. That state lies in the unit, so a following
// read resumes where this one stopped.
XMixResult DspWaveTableRead(DspState* state, float*, float* out, u32 length, s32, s32 outChannels) {
    XMixDspUnit* unit = DspEffectUnit(state);
    DspWaveTable* w = DspWaveTableFields(unit);
    if (!w || !w->sound) return kXMixErrInvalidParam;
    XMixSoundObject* sound = w->sound;
    const s32 channels = std::max(outChannels, 1);
    // PartOf does not check the entry, so an index that no longer fits the sentence is brought
    // back into range first.
    if (HasSentence(sound)) w->sentenceIndex = std::clamp(w->sentenceIndex, 0, sound->sentenceCount - 1);
    Part part = PartOf(sound, w->sentenceIndex);
    // Ends playback: the rest of the buffer becomes silence and the unit is flagged as finished.
    auto finish = [&](u32 from) {
        Zero(out, from, length, channels);
        unit->flags |= kXMixDspFinished;
    };
    if (!part.sample || !part.sample->data) {
        finish(0);
        return kXMixOk;
    }
    XMixSystemObject* system = unit->system;
    const u64 mixed = system ? system->mixedSamples : 0;
    DspClockWindow window;
    if (DspApplyClocks(out, length, channels, mixed, w->startClock, w->endClock, &window)) {
        unit->flags |= kXMixDspFinished;
    }
    const u32 wanted = window.last;
    u32 done = window.first;
    const s32 method = system ? system->resampleMethod : 1;
    const u32 total = TotalLength(sound);
    s32 stalls = 0;
    while (done < wanted) {
        const u32 remaining = wanted - done;
        // The loop settings are fetched again in each round because a loop event below can lower
        // the channel's count. A channel's settings take precedence over those of the sound.
        ChannelReal* c = w->channel;
        const u32 mode = c ? c->mode : sound->mode;
        const s32 loopCount = c ? c->loopCount : sound->loopCount;
        const u32 loopStart = c ? c->loopStart : sound->loopStart;
        const u32 loopLength = c ? c->loopLength : sound->loopLength;
        // Loops outside the data are not looped.
        const bool looping = (mode & (kXMixModeLoopNormal | kXMixModeLoopBidi)) && loopCount != 0 && loopLength > 0 &&
                             u64(loopStart) + loopLength <= total;
        // A loop of one frame has the same first and last frame and nothing to turn between, so it
        // runs as a normal loop.
        const bool pingPong = looping && (mode & kXMixModeLoopBidi) && loopLength > 1;
        const bool forward = w->direction == 0;
        const bool sentence = HasSentence(sound);
        // Loop points inside the current part.
        const s64 loopEnd = s64(loopStart) + loopLength - w->sentenceBase;
        // Signed, since the loop may begin in an earlier entry: a start of 20 with a base of 50
        // gives -30, and playing backwards then meets the start of the entry first.
        const s64 loopBegin = s64(loopStart) - w->sentenceBase;
        s64 boundary;
        bool loopEvent = false, sentenceEvent = false;
        if (forward) {
            if (looping && loopEnd <= s64(part.length)) {
                boundary = loopEnd;
                loopEvent = true;
            } else {
                boundary = part.length;
                // The end of the last entry is no sentence event; with no loop event either, it
                // falls through to the end of the sound.
                sentenceEvent = sentence && w->sentenceIndex < sound->sentenceCount - 1;
            }
        } else {
            if (looping && loopBegin >= 0) {
                boundary = loopBegin;
                loopEvent = true;
            } else {
                boundary = 0;
                sentenceEvent = sentence && w->sentenceIndex > 0;
            }
        }
        const u64 speed = w->speed;
        u32 chunk = remaining;
        bool event = false;
        // Keeps a speed of 0 from being a divisor. At 256 or less one source frame lasts at least
        // 16777216 output frames, and the rest of the buffer is played without looking for a
        // boundary.
        if ((speed >> 32) != 0 || u32(speed) > 256) {
            const u64 b = u64(boundary) << 32;
            u64 distance;
            if (forward) {
                // Rounded up to the frames that start before the boundary: from 8.0 to 10.0 at
                // speed 0.75 these are 8, 8.75 and 9.5, so 3.
                distance = w->position >= b ? 0 : (b - w->position + speed - 1) / speed;
            } else {
                // Going backward the boundary frame itself is still played, hence the added 1:
                // from 2.0 to 0 at speed 1 these are 2, 1 and 0.
                distance = w->position < b ? 0 : (w->position - b) / speed + 1;
            }
            // Equality counts, so a boundary reached with the last wanted frame is handled now and
            // not left to the next read.
            if (distance <= remaining) {
                chunk = u32(distance);
                event = true;
            }
        }
        // Events that play nothing in a row would never end: play on instead.
        if (chunk == 0 && event && ++stalls > 4) {
            chunk = 1;
            event = false;
        }
        if (chunk > 0) {
            stalls = 0;
            XMixResampleProc kernel = XMixResampleChoose(speed, method);
            // The backward step is the two's complement of the speed; added to an unsigned
            // position it wraps round and acts as a subtraction.
            kernel(out + size_t(done) * size_t(channels), chunk, part.sample->data, part.sample->format, &w->position,
                   forward ? speed : ~speed + 1, channels);
            done += chunk;
        }
        if (!event) continue;
        if (sentenceEvent) {
            const u32 oldLength = part.length;
            if (forward) {
                // The overshoot is carried into the next entry, which keeps the pitch steady:
                // 100.25 in an entry of 100 frames becomes 0.25.
                w->position -= std::min<u64>(w->position, u64(oldLength) << 32);
                w->sentenceBase += oldLength;
                ++w->sentenceIndex;
                part = PartOf(sound, w->sentenceIndex);
            } else {
                --w->sentenceIndex;
                part = PartOf(sound, w->sentenceIndex);
                w->sentenceBase -= std::min(w->sentenceBase, part.length);
                // The position has just gone below 0; adding the length of the earlier entry
                // brings it back by wrapping: -0.5 with 50 frames becomes 49.5.
                w->position += u64(part.length) << 32;
            }
            if (!part.sample || !part.sample->data) {
                finish(done);
                return kXMixOk;
            }
            continue;
        }
        if (loopEvent) {
            if (pingPong) {
                // Turns at the last frame of the loop and at its first, played
                // once each, reflected in whole-sentence positions: the turn may
                // land in another entry. Positions below 0 after a backward step
                // are negative.
                const s64 g = s64(w->position) + (s64(w->sentenceBase) << 32);
                // For a loop of 5 frames from 10 the pivots are 14 and 10. Going forward, 15 is
                // reflected to 28 - 15 = 13, so frame 14 is not repeated; going backward, 9
                // becomes 11.
                const s64 pivot = (forward ? s64(loopStart) + loopLength - 1 : s64(loopStart)) * (s64(1) << 32);
                const u64 turned = u64(std::max<s64>(2 * pivot - g, 0));
                Locate(sound, turned >> 32, &w->sentenceIndex, &w->sentenceBase);
                w->position = turned - (u64(w->sentenceBase) << 32);
                part = PartOf(sound, w->sentenceIndex);
                w->direction = forward ? 1 : 0;
            } else if (forward) {
                // Whole-sentence positions: the loop may span entries.
                u64 g = w->position + (u64(w->sentenceBase) << 32);
                // Whole loop lengths are taken off until the position is inside, as a high speed
                // can pass several at once: with a loop of 5 frames from 10, 27 goes to 22, 17 and
                // 12.
                const u64 end = (u64(loopStart) + loopLength) << 32, step = u64(loopLength) << 32;
                while (g >= end) g = g >= step ? g - step : 0;
                Locate(sound, g >> 32, &w->sentenceIndex, &w->sentenceBase);
                w->position = g - (u64(w->sentenceBase) << 32);
                part = PartOf(sound, w->sentenceIndex);
            } else {
                s64 g = s64(w->position) + (s64(w->sentenceBase) << 32);
                // The mirror case: with the same loop, 9.5 plus 5 resumes at 14.5.
                const s64 start = s64(loopStart) << 32, step = s64(loopLength) << 32;
                while (g < start) g += step;
                Locate(sound, u64(g) >> 32, &w->sentenceIndex, &w->sentenceBase);
                w->position = u64(g) - (u64(w->sentenceBase) << 32);
                part = PartOf(sound, w->sentenceIndex);
            }
            // A positive count falls by one for each jump or ping-pong turn, and at 0 the sound
            // plays on to its end. A negative count is not lowered and keeps looping, as does the
            // non-zero count of a sound without a channel.
            if (c && c->loopCount > 0) --c->loopCount;
            if (!part.sample || !part.sample->data) {
                finish(done);
                return kXMixOk;
            }
            continue;
        }
        // The end of the sound, in either direction.
        w->position = u64(part.length) << 32;
        finish(done);
        return kXMixOk;
    }
    return kXMixOk;
}
