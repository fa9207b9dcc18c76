// The ring-buffered resampler unit.

#include "sound/xmix/dsp/xmix_dsp_resampler.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "sound/xmix/dsp/xmix_dsp_effect.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_resample.h"
#include "sound/xmix/xmix_systemi.h"

namespace {
// Resamples a source that can only be read forwards. DspResamplerProduce has FillBlock load the
// two ring blocks, lets a kernel read them at the 32.32 speed up to the next refill point or the
// end marker, and repeats until the request is met. The block just left behind is refilled while
// the kernels read the other one. DspResamplerInit must have made the ring first, and
// DspResamplerSetPosition restarts the filling. Once the end marker is reached the unit is
// finished and gives silence until it is positioned again.
const char kSrc[] = "xmix_dsp_resampler";
constexpr u32 kGuard = 4;
constexpr u32 kAfter = 8;  // frames of the ring's start kept past its end

// The frame may be negative: -4 is the first of the guard frames in front of the ring.
float* Frame(DspResampler* r, s64 frame) {
    return r->ring + frame * r->channels;
}

// Fills the block at the fill position from the source (or with silence
// after its end) and keeps the wrap copies current.
XMixResult FillBlock(XMixDspUnit* unit, DspResampler* r, s32 channels, s32 speakerMode) {
    float* block = Frame(r, r->fillPosition);
    const size_t values = size_t(r->blockLength) * size_t(r->channels);
    XMixResult result = kXMixOk;
    if (r->endMarker != -1) {
        std::memset(block, 0, sizeof(float) * values);
    } else {
        // Starts as a full block, so a source that leaves it alone counts as having filled the
        // block.
        u32 got = r->blockLength;
        bool ended = false;
        if (r->fill) {
            r->fill(r->fillUser, block, r->blockLength, r->channels, &got, &ended);
        } else {
            // In front of a user DSP: the unit's inputs make the block.
            std::memset(block, 0, sizeof(float) * values);
            for (XMixDspLink* link = unit->inputs.next; link != &unit->inputs; link = link->next) {
                XMixDspUnit* input = link->owner->input;
                if (!input || !(input->flags & kXMixDspActive) || (input->flags & kXMixDspFinished)) continue;
                float* data = nullptr;
                u32 length = r->blockLength;
                s32 inChannels = 0;
                unit->system->scratchIndex ^= 1;
                result = input->read(nullptr, &data, &length, channels, &inChannels, speakerMode);
                input->flags |= kXMixDspProcessed;
                // A failing input ends the source. With got at 0 the whole block is silenced
                // below, including what earlier inputs had added.
                if (result != kXMixOk || !data) {
                    ended = true;
                    got = 0;
                    break;
                }
                const s32 copied = std::min(inChannels, r->channels);
                for (u32 i = 0; i < length; ++i) {
                    for (s32 c = 0; c < copied; ++c) block[size_t(i) * size_t(r->channels) + size_t(c)] += data[size_t(i) * size_t(inChannels) + size_t(c)];
                }
                // got stays a full block here, so the marker falls at the block's end and this
                // last data is still played.
                if (input->flags & kXMixDspFinished) ended = true;
            }
        }
        if (ended) {
            got = std::min(got, r->blockLength);
            std::memset(block + size_t(got) * size_t(r->channels), 0, sizeof(float) * (size_t(r->blockLength) - got) * size_t(r->channels));
            // A ring position, not a count: 100 frames in the second of two 1024-frame blocks give
            // 1124.
            r->endMarker = s32(r->fillPosition + got);
        }
    }
    // Kernels read straight across the wrap, so the ring's first frames are repeated behind it and
    // its last ones in front. This must follow the silencing above, or the copies would hold stale
    // data.
    if (r->fillPosition == 0) std::memcpy(Frame(r, r->ringLength), r->ring, sizeof(float) * kAfter * size_t(r->channels));
    if (r->fillPosition + r->blockLength == r->ringLength) {
        std::memcpy(Frame(r, -s64(kGuard)), Frame(r, r->ringLength - kGuard), sizeof(float) * kGuard * size_t(r->channels));
    }
    r->fillPosition = (r->fillPosition + r->blockLength) % r->ringLength;
    --r->blocksToFill;
    return result;
}

XMixResult SetPositionCallback(DspState* state, u32 position) {
    return DspResamplerSetPosition(DspEffectUnit(state), position);
}

XMixResult ReleaseCallback(DspState* state) {
    DspResamplerFree(DspEffectUnit(state));
    return kXMixOk;
}
}  // namespace

DspDescription DspResamplerDescription() {
    DspDescription d = DspEffectDescription("XMix Resampler Unit", 0, sizeof(DspResampler));
    d.category = kXMixDspCategoryResampler;
    d.format = kXMixFormatFloat;
    d.read = DspResamplerRead;
    d.setPosition = SetPositionCallback;
    d.release = ReleaseCallback;
    return d;
}

DspResampler* DspResamplerFields(XMixDspUnit* unit) {
    return unit ? DspEffectFields<DspResampler>(&unit->state) : nullptr;
}

XMixResult DspResamplerInit(XMixDspUnit* unit, u32 blockLength, s32 channels) {
    DspResampler* r = DspResamplerFields(unit);
    if (!r) return kXMixErrInvalidParam;
    XMixSystemObject* system = unit->system;
    if (blockLength == 0) blockLength = system ? system->dspBlockLength : 1024;
    if (channels <= 0) channels = system ? std::max(system->maxInputChannels, system->outputChannels) : 2;
    channels = std::clamp(channels, 1, s32(kXMixMaxMatrixChannels));
    if (blockLength == 0 || blockLength > (1u << 20)) return kXMixErrInvalidParam;
    // The old ring goes only after the arguments have passed, so a refused call leaves it in use.
    DspResamplerFree(unit);
    r->blockLength = blockLength;
    r->ringLength = 2 * blockLength;
    r->channels = channels;
    // Computed in 64 bits to catch overflow. Blocks of 1024 frames with 2 channels take (2048 + 4
    // + 16) * 8 + 16 = 16560 bytes, the last 16 leaving room for alignment.
    const u64 bytes = (u64(r->ringLength) + kGuard + 16) * u64(channels) * sizeof(float) + 16;
    if (bytes > 0x7FFFFFFF) return kXMixErrMemory;
    r->raw = XMixMemCalloc(u32(bytes), kSrc, __LINE__, 0);
    if (!r->raw) return kXMixErrMemory;
    // raw is kept for freeing. Four guard frames are 16 bytes per channel, so the ring start is
    // 16-byte aligned too.
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(r->raw) + 15) & ~uintptr_t(15);
    r->ring = reinterpret_cast<float*>(aligned) + kGuard * u32(channels);
    r->rate = system && system->sampleRate > 0 ? float(system->sampleRate) : 44100.0f;
    r->endMarker = -1;
    r->blocksToFill = 2;
    r->readPosition = 0;
    r->fillPosition = 0;
    r->speed = kXMixSpeedOne;
    r->loopStart = -1;
    r->loopCount = -1;
    r->sourceLength = 0xFFFFFFFF;
    return kXMixOk;
}

void DspResamplerFree(XMixDspUnit* unit) {
    DspResampler* r = DspResamplerFields(unit);
    if (!r || !r->raw) return;
    XMixMemFree(r->raw, kSrc, __LINE__, 0);
    r->raw = nullptr;
    r->ring = nullptr;
}

XMixResult DspResamplerSetFrequency(XMixDspUnit* unit, float frequency) {
    DspResampler* r = DspResamplerFields(unit);
    if (!r || r->rate <= 0.0f) return kXMixErrInvalidParam;
    r->frequency = frequency;
    // 32.32 frames of source per output frame: 22050 Hz into 44100 Hz gives 0x80000000. A negative
    // frequency gives speed 0.
    r->speed = u64(double(std::max(frequency, 0.0f)) / double(r->rate) * 4294967296.0);
    return kXMixOk;
}

// Resets the ring and the reported position only. The source itself is not moved here.
XMixResult DspResamplerSetPosition(XMixDspUnit* unit, u32 position) {
    DspResampler* r = DspResamplerFields(unit);
    if (!r) return kXMixErrInvalidParam;
    r->endMarker = -1;
    r->readPosition = 0;
    r->fillPosition = 0;
    r->blocksToFill = 2;
    r->playedPosition = u64(position) << 32;
    r->finished = 0;
    return kXMixOk;
}

XMixResult DspResamplerProduce(XMixDspUnit* unit, float* out, u32 frames, s32 channels) {
    DspResampler* r = DspResamplerFields(unit);
    if (!r || !r->ring) return kXMixErrInternal;
    channels = std::clamp(channels, 1, r->channels);
    if (r->finished) {
        std::memset(out, 0, sizeof(float) * size_t(frames) * size_t(channels));
        return kXMixOk;
    }
    XMixSystemObject* system = unit->system;
    const u64 mixed = system ? system->mixedSamples : 0;
    DspClockWindow window;
    // Only the frames from window.first to window.last are rendered. A true result finishes the
    // unit from the next call on; this window is still played.
    if (DspApplyClocks(out, frames, channels, mixed, r->startClock, r->endClock, &window)) r->finished = 1;
    const u32 wanted = window.last;
    u32 done = window.first;
    const s32 method = system ? system->resampleMethod : 1;
    const s32 speakerMode = system ? system->speakerMode : kXMixSpeakerStereo;
    // The kernels write the ring's stride; a narrower request is copied out.
    float scratch[64 * kXMixMaxMatrixChannels];
    while (done < wanted) {
        while (r->blocksToFill > 0) FillBlock(unit, r, channels, speakerMode);
        const u64 position = r->readPosition;
        const u64 whole = position >> 32;
        // The next refill point lies 4 frames into the next block, so the
        // kernels' taps before the current frame never meet refilled data.
        // Truncation toward zero counts the first frames as block 0.
        const s64 q = (s64(whole) - s64(kGuard)) / s64(r->blockLength);
        // With blocks of 1024, frame 10 gives q = 0 and boundary 1028; frame 1030 gives q = 1 and
        // boundary 2052.
        u64 boundary = u64(s64(kGuard) + s64(r->blockLength) * (q + 1)) << 32;
        bool atEnd = false;
        if (r->endMarker >= 0) {
            // Distance forward to the marker, around the ring: from frame 1500 to marker 100 in a
            // ring of 2048 it is 648.
            const u64 ahead = (u64(r->endMarker) + r->ringLength - whole % r->ringLength) % r->ringLength;
            const u64 end = (whole + ahead) << 32;
            if (end <= boundary) {
                boundary = end;
                atEnd = true;
            }
        }
        // Speed 0 would divide by zero below, so the smallest step is used instead.
        const u64 speed = r->speed ? r->speed : 1;
        u64 steps = wanted - done;
        bool limited = false;
        // Slower speeds skip the boundary: at 256, even 2^20 output frames move just a sixteenth
        // of a source frame.
        if ((speed >> 32) != 0 || u32(speed) > 256) {
            // Rounded up to the step that reaches the boundary: 2.5 frames away at speed 1 takes 3
            // steps.
            const u64 needed = position >= boundary ? 0 : (boundary - position + speed - 1) / speed;
            // Equality counts as well: the boundary is then met on the request's last frame, and
            // the refill stays pending for the next call.
            if (needed <= steps) {
                steps = needed;
                limited = true;
            }
        }
        XMixResampleProc kernel = XMixResampleChoose(speed, method);
        // Runs of at most 64 frames, the size of scratch. The kernel gets readPosition by address
        // and advances it.
        for (u64 left = steps; left > 0;) {
            const u32 n = u32(std::min<u64>(left, 64));
            float* target = out + size_t(done) * size_t(channels);
            if (channels == r->channels) {
                kernel(target, n, r->ring, kXMixFormatFloat, &r->readPosition, speed, r->channels);
            } else {
                kernel(scratch, n, r->ring, kXMixFormatFloat, &r->readPosition, speed, r->channels);
                for (u32 i = 0; i < n; ++i) {
                    std::memcpy(target + size_t(i) * size_t(channels), scratch + size_t(i) * size_t(r->channels),
                                sizeof(float) * size_t(channels));
                }
            }
            done += n;
            left -= n;
        }
        if (limited && atEnd) {
            // Clears up to the whole request, beyond the clock window's end too.
            std::memset(out + size_t(done) * size_t(channels), 0, sizeof(float) * size_t(frames - done) * size_t(channels));
            r->finished = 1;
            break;
        }
        if (limited) ++r->blocksToFill;
        // The wrap waits until 4 frames past the end, where the copies behind the ring are still
        // being read; 2052 becomes 4.
        if ((r->readPosition >> 32) >= r->ringLength + kGuard) r->readPosition -= u64(r->ringLength) << 32;
    }
    // Where in the source the unit is, for position queries.
    r->playedPosition += u64(frames) * r->speed;
    const bool looping = r->loopCount != 0 && (r->mode & 0x6) && r->loopLength > 0 && r->loopStart >= 0;
    const u64 loopEnd = looping ? (u64(u32(r->loopStart)) + r->loopLength - 1) << 32
                                : (r->sourceLength == 0xFFFFFFFF ? ~u64(0) : (u64(r->sourceLength) - 1) << 32);
    // With a loop of 500 frames from 1000, the last frame is 1499 and position 1600 becomes 1100.
    // Without looping, a set loop start is where the position is put back.
    if (r->playedPosition > loopEnd && r->loopLength > 0) {
        if (looping || r->loopStart == -1) {
            r->playedPosition -= std::min(r->playedPosition, u64(r->loopLength) << 32);
        } else {
            r->playedPosition = u64(u32(r->loopStart)) << 32;
        }
    }
    return kXMixOk;
}

XMixResult DspResamplerRead(DspState* state, float*, float* out, u32 length, s32 inChannels, s32 outChannels) {
    XMixDspUnit* unit = DspEffectUnit(state);
    DspResampler* r = DspResamplerFields(unit);
    if (!r) return kXMixErrInvalidParam;
    if (!r->ring) return kXMixErrInternal;
    const s32 channels = std::min(outChannels > 0 ? outChannels : inChannels, r->channels);
    XMixResult result = DspResamplerProduce(unit, out, length, channels);
    unit->channels = channels;
    // The flag tells the unit reading this one that no more will come; FillBlock checks the same
    // flag on its inputs.
    if (r->finished) unit->flags |= kXMixDspFinished;
    return result;
}
