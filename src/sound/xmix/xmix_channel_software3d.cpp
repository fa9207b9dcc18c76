// The software 3-D update.

#include "sound/xmix/xmix_channel_software3d.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <cstring>

#include "sound/xmix/xmix_dspi.h"
#include "sound/xmix/xmix_soundi.h"
#include "sound/xmix/xmix_speakermix.h"
#include "sound/xmix/xmix_systemi.h"

namespace {
// Works out one voice's speaker gains from its position and hands them on. update3D turns position
// into a direction, fills a table of gains by speaker and input channel, blends in the 2-D
// settings and passes the result to the setters of the derived voice. Sounds with several channels
// go out speaker by speaker through setSpeakerLevels, single-channel sounds as one set through
// setSpeakerMix. Frequency goes first and volume last, and the first setter to fail ends the
// update.
constexpr s32 kLfe = 3;

float Dot(const XMixVector& a, const XMixVector& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Spread factors of channel i of n.
float SpreadFactor(s32 n, s32 i) {
    // Negative factors turn a channel to the left of the sound's direction, positive ones to the
    // right. Channels with 0, such as 2 and 3 here, stay on the direction itself.
    static const float k4[] = {-1.0f, 1.0f, 0.0f, 0.0f};
    static const float k6[] = {-0.5f, 0.5f, 0.0f, 0.0f, -1.0f, 1.0f};
    static const float k8[] = {-0.333f, 0.333f, 0.0f, 0.0f, -1.0f, 1.0f, -0.667f, 0.667f};
    if (n == 4) return k4[i];
    if (n == 6) return k6[i];
    if (n == 8) return k8[i];
    // Spaces the channels evenly from -1 to 1: three channels give -1, 0 and 1. One channel would
    // divide by zero, so update3D handles n == 1 before calling.
    return 2.0f * float(i) / float(n - 1) - 1.0f;
}

s32 Trunc256(float v) {
    // Fixed point with 8 fraction bits, cut toward zero: 0.5 becomes 128. XMixFastAtan2Deg takes
    // its arguments in this form.
    return s32(v * 256.0f);
}
}  // namespace

s32 XMixSpeakerRow(s32 mode, s32 speaker) {
    if (speaker < 0 || speaker > 7) return -1;
    switch (mode) {
    case kXMixSpeakerMono: return speaker == 0 ? 0 : -1;
    case kXMixSpeakerStereo: return speaker < 2 ? speaker : -1;
    case kXMixSpeakerQuad: {
        // Rows are packed, so a speaker's number and its row differ once the mode leaves a speaker
        // out: speakers 4 and 5 use rows 2 and 3 here.
        static const s32 rows[] = {0, 1, -1, -1, 2, 3, -1, -1};
        return rows[speaker];
    }
    case kXMixSpeakerSurround: {
        static const s32 rows[] = {0, 1, 2, -1, 3, 4, -1, -1};
        return rows[speaker];
    }
    case kXMixSpeaker51:
    case kXMixSpeakerProLogic: return speaker < 6 ? speaker : -1;
    case kXMixSpeaker71: return speaker;
    default: return speaker;
    }
}

XMixResult ChannelSoftware3D::allocate(XMixSoundObject* s) {
    // Clears the angle left by the sound this voice played before, since update3D may not set a
    // new one.
    angle3D = 0.0f;
    return ChannelReal::allocate(s);
}

XMixResult ChannelSoftware3D::update3D() {
    if (!(mode & kXMixMode3D)) return kXMixOk;
    XMixSoundObject* played = playedSound();
    s32 n = played ? played->channels : 0;
    // A user DSP's own channel count wins; its description's count is used when that one is not
    // positive.
    if (!played && playedDsp) n = playedDsp->channels > 0 ? playedDsp->channels : playedDsp->description.channels;
    if (n <= 0 || !publicChannel || !system) return kXMixErrInvalidHandle;
    n = std::min(n, s32(kXMixMaxMatrixChannels));
    XMixChannelObject* c = publicChannel;
    float xs[kXMixMaxMatrixChannels] = {}, zs[kXMixMaxMatrixChannels] = {};
    float x = 0.0f, z = 0.0f;
    s32 centre = 0;
    // With any other number of listeners the directions stay zero, so each channel later gets the
    // even share, and angle3D keeps its last value.
    if (system->listenerCount == 1) {
        const XMixListener& l = system->listeners[0];
        XMixVector v = {c->position.x - l.position.x, c->position.y - l.position.y, c->position.z - l.position.z};
        XMixVector forward = l.forward, right = l.right;
        // The position is already an offset from the listener here, so the axes become plain +z
        // forward and +x right.
        if (mode & 0x40000) {  // head-relative
            v = c->position;
            forward = {0.0f, 0.0f, 1.0f};
            right = {1.0f, 0.0f, 0.0f};
        }
        if (system->rightHanded) {
            forward.z = -forward.z;
            v.z = -v.z;
        }
        const float length = std::sqrt(Dot(v, v));
        // A sound exactly at the listener has no direction; a zero vector avoids the division by
        // zero and leads to the even share below.
        const XMixVector u = length > 0.0f ? XMixVector{v.x / length, v.y / length, v.z / length} : XMixVector{};
        x = Dot(u, right);
        z = Dot(u, forward);
        // Unit vectors cannot give more than 1, so 0.01 is room for rounding. Larger values mean
        // the listener's axes are not unit length, and the return comes before any setter is
        // called.
        if (std::fabs(x) > 1.01f || std::fabs(z) > 1.01f) return kXMixErrInvalidVector;
        centre = XMixFastAtan2Deg(Trunc256(x), Trunc256(z));
        // The clamp is needed because z may be as large as 1.01 here, which acos rejects. A sound
        // at the listener has z = 0 and so reads as 90 degrees.
        angle3D = std::acos(std::clamp(z, -1.0f, 1.0f)) * 57.295776f;
        for (s32 i = 0; i < n; ++i) {
            if (c->spread == 0.0f || n == 1) {
                xs[i] = x;
                zs[i] = z;
            } else {
                // Half the spread goes to each side. With stereo, a spread of 60 and a sound
                // straight ahead (x 0, z 1), channel 0 gets +30 degrees and lands at x -0.5, z
                // 0.87, to the left; channel 1 mirrors it.
                const float a = SpreadFactor(n, i) * c->spread * 0.017453292f * -0.5f;
                xs[i] = x * std::cos(a) - z * std::sin(a);
                zs[i] = x * std::sin(a) + z * std::cos(a);
            }
        }
    }
    XMixResult r = setFrequency(c->frequency);
    if (r != kXMixOk) return r;
    const s32 speakerMode = system->speakerMode;
    if (speakerMode != kXMixSpeakerRaw && speakerMode != kXMixSpeakerMono) {
        float gains[kXMixSpeakers][kXMixMaxMatrixChannels] = {};
        const bool lfeActive = system->speakers[kLfe].active;
        // The LFE has no direction, so its gain comes straight from the 2-D mix and the blends
        // below leave it out.
        for (s32 i = 0; i < n; ++i) gains[kLfe][i] = lfeActive ? c->speakerMix[kLfe] : 0.0f;
        static const s32 kEven[] = {0, 0, 2, 4, 5, 5, 7, 5};
        static const s32 kHanded[] = {0, 0, 2, 4, 5, 6, 8, 6};
        const s32 even = kEven[std::clamp(speakerMode, 0, 7)];
        const s32 handed = kHanded[std::clamp(speakerMode, 0, 7)];
        XMixSpeaker* const* ring = system->sortedSpeakers;
        s32 ringCount = 0;
        while (ringCount < s32(kXMixSpeakers) && ring[ringCount]) ++ringCount;
        const float p = c->panLevel3D;
        if (p > 0.0f) {
            for (s32 i = 0; i < n; ++i) {
                if (xs[i] == 0.0f && zs[i] == 0.0f) {
                    // No direction: every speaker of the ring gets the same gain, for example 0.28
                    // when the divisor is 5.
                    for (s32 k = 0; k < ringCount; ++k) gains[ring[k]->id][i] = 1.4142135f / float(even);
                    continue;
                }
                const s32 angle = (xs[i] == x && zs[i] == z) ? centre : XMixFastAtan2Deg(Trunc256(xs[i]), Trunc256(zs[i]));
                if (ringCount == 1) {
                    gains[ring[0]->id][i] = 1.0f;
                    continue;
                }
                // Looks for the neighbouring pair whose arc holds the angle. The ring must be
                // sorted by angle, and the last speaker pairs with the first one moved up by 360.
                for (s32 k = 0; k < ringCount; ++k) {
                    const XMixSpeaker* first = ring[k];
                    const XMixSpeaker* second = ring[(k + 1) % ringCount];
                    const s32 a1 = first->angle;
                    const s32 a2 = second->angle + (k + 1 == ringCount ? 360 : 0);
                    if (a1 == a2) continue;
                    s32 at = angle;
                    if (!(a1 <= at && at < a2)) {
                        // The closing arc runs past 180, so the angle is tried one turn higher.
                        // Between speakers at 110 and -110 the arc is 110 to 250, and an angle of
                        // -170 fits as 190.
                        at = angle + 360;
                        if (!(a1 <= at && at < a2)) continue;
                    }
                    const float t = float(at - a1) / float(a2 - a1);
                    // The squares of the two gains add up to 1. A sound at 50 between speakers at
                    // 30 and 110 has t = 0.25 and gains of 0.87 and 0.5.
                    gains[first->id][i] = std::sqrt(1.0f - t);
                    gains[second->id][i] = std::sqrt(t);
                    break;
                }
            }
        }
        const s32 panMode = c->speakerControl;
        const s32 stride = std::max(system->maxInputChannels, 1);
        if (n > 1) {
            if (p < 1.0f) {
                if (panMode == kXMixSpeakerControlLevels) {
                    if (c->speakerLevels) {
                        for (s32 s = 0; s < s32(kXMixSpeakers); ++s) {
                            const s32 row = XMixSpeakerRow(speakerMode, s);
                            if (s == kLfe || row < 0) continue;
                            for (s32 i = 0; i < n && i < stride; ++i) {
                                gains[s][i] = p * gains[s][i] + (1.0f - p) * c->speakerLevels[row * stride + i];
                            }
                        }
                    }
                } else {
                    float levels[8];
                    if (panMode == kXMixSpeakerControlPan) {
                        // Works as a balance: the nearer side stays at full level while the other
                        // falls. A pan of 0.5 gives q = 0.75, left 0.5 and right 1.
                        const float q = (c->pan + 1.0f) / 2.0f;
                        const float left = q <= 0.5f ? 1.0f : 2.0f * (1.0f - q);
                        const float right = q <= 0.5f ? 2.0f * q : 1.0f;
                        const bool plainStereo = n == 2 && !(played && (played->speakerMask & 0x10000000));
                        const float pairs[8] = {left, right, 1.0f, 1.0f, left, right, left, right};
                        for (s32 k = 0; k < 8; ++k) levels[k] = (plainStereo && k >= 2) ? 0.0f : pairs[k];
                    } else {
                        std::memcpy(levels, c->speakerMix, sizeof(levels));
                    }
                    float matrix[kXMixSpeakerLevelsCapacity] = {};
                    s32 columns = 0;
                    XMixCalcSpeakerLevels(levels[0], levels[1], levels[2], levels[3], levels[4], levels[5], levels[6],
                                          levels[7], speakerMode, n, 0, matrix, &columns);
                    for (s32 s = 0; s < s32(kXMixSpeakers); ++s) {
                        const s32 row = XMixSpeakerRow(speakerMode, s);
                        if (s == kLfe || row < 0) continue;
                        for (s32 i = 0; i < n; ++i) {
                            const float twoD = i < columns ? matrix[row * columns + i] : 0.0f;
                            // A pan level of 1 keeps only the 3-D gain and 0 only the 2-D one.
                            // Channels for which the matrix has no column count as silent in 2-D.
                            gains[s][i] = p * gains[s][i] + (1.0f - p) * twoD;
                        }
                    }
                }
            }
            // Folds each channel's eight gains into the front pair, then clears the speakers that
            // were folded in so they are not heard twice. It must follow the blend, which fills
            // those gains.
            if (speakerMode == kXMixSpeakerProLogic) {
                for (s32 i = 0; i < n; ++i) {
                    float folded[2] = {};
                    s32 columns = 0;
                    XMixCalcSpeakerLevels(gains[0][i], gains[1][i], gains[2][i], gains[3][i], gains[4][i], gains[5][i],
                                          gains[6][i], gains[7][i], kXMixSpeakerProLogic, 1, 0, folded, &columns);
                    gains[0][i] = folded[0];
                    gains[1][i] = folded[1];
                    for (s32 s : {2, 4, 5, 6, 7}) gains[s][i] = 0.0f;
                }
            }
            s32 handedOn = 0;
            for (s32 s = 0; s < s32(kXMixSpeakers) && handedOn < handed; ++s) {
                if (XMixSpeakerRow(speakerMode, s) < 0) continue;
                ++handedOn;
                r = setSpeakerLevels(s, gains[s], n);
                if (r != kXMixOk) return r;
            }
        } else {
            if (p < 1.0f) {
                if (panMode == kXMixSpeakerControlPan) {
                    const float q = (c->pan + 1.0f) / 2.0f;
                    for (s32 s = 0; s < s32(kXMixSpeakers); ++s) {
                        if (s == kLfe) continue;
                        // Scales every speaker first, so that the 2-D part can then be added to
                        // the front pair alone.
                        gains[s][0] *= p;
                    }
                    // Constant power for a single channel: a centred pan gives q = 0.5 and 0.71 on
                    // both sides, each scaled by 1 - p.
                    gains[0][0] += (1.0f - p) * std::sqrt(1.0f - q);
                    gains[1][0] += (1.0f - p) * std::sqrt(q);
                } else if (panMode == kXMixSpeakerControlMix) {
                    for (s32 s = 0; s < s32(kXMixSpeakers); ++s) {
                        if (s != kLfe) gains[s][0] = p * gains[s][0] + (1.0f - p) * c->speakerMix[s];
                    }
                } else if (c->speakerLevels) {
                    for (s32 s = 0; s < s32(kXMixSpeakers); ++s) {
                        const s32 row = XMixSpeakerRow(speakerMode, s);
                        if (s != kLfe && row >= 0) {
                            // A single channel reads column 0 of each row; rows are stride floats
                            // apart whatever the sound's channel count.
                            gains[s][0] = p * gains[s][0] + (1.0f - p) * c->speakerLevels[row * stride];
                        }
                    }
                }
            }
            const float mix[8] = {gains[0][0], gains[1][0], gains[2][0], c->speakerMix[kLfe],
                                  gains[4][0], gains[5][0], gains[6][0], gains[7][0]};
            r = setSpeakerMix(mix);
            if (r != kXMixOk) return r;
        }
    }
    const bool muted = c->flags & (kXMixChannelMuted | kXMixChannelEffectivelyMuted);
    // Muting sends a level of 0 but leaves the stored volume alone, so a later update after
    // unmuting brings it back.
    return setVolume(muted ? 0.0f : c->volume);
}
