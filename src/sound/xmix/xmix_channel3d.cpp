// The channel's 3-D placement and its standing among the playing channels:
// rolloff, cone and doppler per listener, occlusion smoothing, audibility, the
// sort key and the volume rule that makes quiet channels virtual, sync points
// and the work one channel does in every system update.

#include <algorithm>
#include <cmath>

#include "sound/xmix/xmix_channel_real.h"
#include "sound/xmix/xmix_channelgroupi.h"
#include "sound/xmix/xmix_channeli.h"
#include "sound/xmix/xmix_dspi.h"
#include "sound/xmix/xmix_output.h"
#include "sound/xmix/xmix_reverbi.h"
#include "sound/xmix/xmix_sample.h"
#include "sound/xmix/xmix_soundi.h"
#include "sound/xmix/xmix_systemi.h"

namespace {

constexpr u32 kModeHeadRelative = 0x40000;
constexpr u32 kModeRolloffLog = 0x100000;
constexpr u32 kModeRolloffLinear = 0x200000;
constexpr u32 kModeRolloffCustom = 0x4000000;
constexpr u32 kModeNoOcclusion = 0x40000000;
// With none of these bits set and no rolloff callback, a change of minimum and maximum distance is
// handed to the voices instead of being worked out again here.
constexpr u32 kModeSoftwareRolloff = kModeRolloffLog | kModeRolloffLinear | kModeRolloffCustom;

// Only slot 0 is tested: a channel whose first slot is empty counts as having no voice, whatever
// the other slots hold.
bool HasVoice(const XMixChannelObject* c) {
    return c->realCount > 0 && c->real[0];
}

bool Is3D(const XMixChannelObject* c) {
    return HasVoice(c) && (c->real[0]->mode & kXMixMode3D);
}

// An exact comparison, so the smallest move counts as a change. A NaN component differs even from
// itself and is reported as changed each time.
bool Differs(const XMixVector& a, const XMixVector& b) {
    return a.x != b.x || a.y != b.y || a.z != b.z;
}

// A value that is not >= 0 (NaN included) becomes 0.
float Clamp01(float v) {
    return v >= 0.0f ? std::min(v, 1.0f) : 0.0f;
}

float Length(const XMixVector& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

XMixSoundObject* UserSound(XMixSoundObject* s) {
    return s && s->parent ? s->parent : s;
}

// Empty slots are skipped. The first failure ends the walk, so the voices after it are not called.
template <typename Op>
XMixResult EachReal(XMixChannelObject* c, Op op) {
    for (s32 i = 0; i < c->realCount; ++i) {
        if (!c->real[i]) continue;
        XMixResult r = op(c->real[i]);
        if (r != kXMixOk) return r;
    }
    return kXMixOk;
}

// Turns a distance into a volume from 0 to 1. The system's callback takes precedence over the mode
// bits, then the custom curve, then linear rolloff; with none of these, the inverse curve applies.
float DistanceVolume(XMixChannelObject* c, u32 mode, float d) {
    XMixSystemObject* system = c->system;
    float v = 1.0f;
    if (system->rolloffCallback) {
        v = system->rolloffCallback(c->handle, d);
    } else if (mode & kModeRolloffCustom) {
        const XMixVector* p = c->rolloffPoints;
        const s32 n = c->rolloffPointCount;
        if (p && n > 0) {
            // The points must be in rising order of x. Past the last point its volume holds;
            // before the first point no span matches and the volume stays 1. With points (0, 1)
            // and (10, 0.5), a distance of 4 gives t = 0.4 and a volume of 0.8.
            if (d >= p[n - 1].x) {
                v = p[n - 1].y;
            } else {
                for (s32 i = 1; i < n; ++i) {
                    if (p[i - 1].x <= d && d < p[i].x) {
                        const float span = p[i].x - p[i - 1].x;
                        const float t = span > 0.0f ? (d - p[i - 1].x) / span : 0.0f;
                        v = p[i - 1].y + (p[i].y - p[i - 1].y) * t;
                        break;
                    }
                }
            }
        }
    } else {
        const float lo = c->minDistance, hi = c->maxDistance;
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // requires. Beyond the maximum distance the volume therefore stops falling.
        d = std::clamp(d, lo, std::max(lo, hi));
        if (mode & kModeRolloffLinear) {
            // With limits 10 and 110, a distance of 60 gives 50 / 100 = 0.5. Equal limits would
            // divide by zero, so they give full volume.
            v = hi - lo > 0.0f ? (hi - d) / (hi - lo) : 1.0f;
        } else {
            // The scale stretches only the part beyond the minimum distance. With minimum 1,
            // distance 10 and scale 0.5, the distance becomes 5.5 and the volume 1 / 5.5, about
            // 0.18.
            if (d > lo && system->rolloffScale != 1.0f) d = lo + system->rolloffScale * (d - lo);
            // The floor avoids dividing by zero when the minimum distance and the distance are
            // both 0; the result is then 0.
            v = lo / std::max(d, 1e-6f);
        }
    }
    return Clamp01(v);
}

// The vector r runs from the listener to the source and d is its length. At distance 0 there is no
// direction, so the angle stays 0, as if the source faced the listener.
float ConeVolume(const XMixChannelObject* c, const XMixVector& r, float d, bool rightHanded) {
    float angle = 0.0f;
    if (d > 0.0f) {
        XMixVector o = c->coneOrientation;
        // The caller has already flipped r.z for a right-handed system, so the orientation must be
        // flipped as well before the two are compared.
        if (rightHanded) o.z = -o.z;
        const float dot = (o.x * r.x + o.y * r.y + o.z * r.z) / d;
        // The scale is linear in the cosine and runs from 0 to 360: facing the listener gives 0,
        // side-on 180 and facing away 360. The cone angles are compared on this scale.
        angle = (1.0f - std::clamp(-dot, -1.0f, 1.0f)) * 180.0f;
    }
    const float in = c->coneInsideAngle, out = c->coneOutsideAngle;
    if (angle < in) return 1.0f;
    if (angle >= out) return c->coneOutsideVolume;
    // Reached only when the angle is at least the inside and below the outside angle, so the
    // divisor is above zero. With inside 90, outside 270, outside volume 0.2 and angle 180, the
    // result is 1 - 0.8 * 0.5 = 0.6.
    return 1.0f + (c->coneOutsideVolume - 1.0f) * (angle - in) / (out - in);
}

}  // namespace

// A null position or velocity leaves the stored one alone. The changed flag is raised only for a
// real difference and makes the next update compute the placement again; the voices are told in
// either case.
XMixResult XMixChannelSet3DAttributes(XMixChannelObject* c, const XMixVector* position, const XMixVector* velocity) {
    if (!HasVoice(c)) return kXMixErrInvalidHandle;
    if (!Is3D(c)) return kXMixErrNeeds3D;
    if (position) {
        if (Differs(*position, c->position)) c->flags |= kXMixChannel3DChanged;
        c->position = *position;
    }
    if (velocity) {
        if (Differs(*velocity, c->velocity)) c->flags |= kXMixChannel3DChanged;
        c->velocity = *velocity;
    }
    return EachReal(c, [](ChannelReal* real) { return real->set3DAttributes(); });
}

XMixResult XMixChannelSet3DMinMaxDistance(XMixChannelObject* c, float minimum, float maximum) {
    if (!HasVoice(c)) return kXMixErrInvalidHandle;
    if (!Is3D(c)) return kXMixErrNeeds3D;
    // Written as "not >= 0" so that NaN is refused along with negative values.
    if (!(minimum >= 0.0f) || !(maximum >= 0.0f) || minimum > maximum) return kXMixErrInvalidParam;
    if (minimum == c->minDistance && maximum == c->maxDistance) return kXMixOk;
    c->minDistance = minimum;
    c->maxDistance = maximum;
    if ((c->real[0]->mode & kModeSoftwareRolloff) || c->system->rolloffCallback) {
        c->flags |= kXMixChannel3DChanged;
        // An elapsed time of 0 recomputes the distance volume at once without moving the occlusion
        // fade or the end delay on. Setting the volume to its own value then passes the result to
        // the voices.
        XMixResult r = XMixChannelUpdate(c, 0);
        if (r != kXMixOk) return r;
        return XMixChannelSetVolume(c, c->volume, true);
    }
    XMixResult r = EachReal(c, [](ChannelReal* real) { return real->set3DMinMaxDistance(); });
    c->flags |= kXMixChannel3DChanged;
    return r;
}

// Sets the occlusion now. Without alsoTargets the targets stay as they are, which lets
// XMixChannelUpdate approach them in small steps through this same method. Audibility depends on
// the direct gain, so the sort position is refreshed at the end.
XMixResult XMixChannelSet3DOcclusion(XMixChannelObject* c, float direct, float reverb, bool alsoTargets) {
    if (!HasVoice(c)) return kXMixErrInvalidHandle;
    if (!Is3D(c)) return kXMixErrNeeds3D;
    direct = Clamp01(direct);
    reverb = Clamp01(reverb);
    c->directOcclusion = direct;
    c->reverbOcclusion = reverb;
    if (alsoTargets) {
        c->directOcclusionTarget = direct;
        c->reverbOcclusionTarget = reverb;
    }
    c->directGain = 1.0f - direct;
    c->reverbGain = 1.0f - reverb;
    XMixResult r = EachReal(c, [direct, reverb](ChannelReal* real) { return real->setOcclusion(direct, reverb); });
    if (r != kXMixOk) return r;
    return XMixChannelUpdateSortPosition(c);
}

XMixResult XMixChannelGetAudibility(XMixChannelObject* c, float* audibility, bool withFade) {
    if (!audibility) return kXMixErrInvalidParam;
    if (!HasVoice(c)) return kXMixErrInvalidHandle;
    const float f = withFade ? c->fadeVolume : 1.0f;
    const ChannelGroup* g = c->group;
    const float groupVolume = g ? g->effectiveVolume : 1.0f;
    float a = f * c->volume * groupVolume;
    // A 2-D channel takes no part in these factors. With volume 0.5, group volume 1, distance
    // volume 0.5, direct gain 0.8 and the other factors at 1, the audibility is 0.2.
    if (Is3D(c)) a *= (g ? g->directFactor : 1.0f) * c->coneVolume * c->distanceVolume * c->directGain;
    *audibility = a;
    return kXMixOk;
}

// Works out distance volume, cone volume and doppler pitch and stores the three together at the
// end. With several listeners the nearest one decides volume and cone. The elapsed time matters
// only for doppler.
XMixResult XMixChannelCalc3D(XMixChannelObject* c, s32 elapsedMs) {
    XMixSystemObject* system = c->system;
    float volume = 1.0f, cone = 1.0f, pitch = 1.0f;
    const bool rightHanded = system->initFlags & kXMixInitRightHanded;
    for (s32 i = 0; i < c->realCount; ++i) {
        ChannelReal* voice = c->real[i];
        if (!voice || (voice->mode & kXMixMode2D)) continue;
        const s32 n = system->listenerCount;
        float nearest = 1e9f;
        for (s32 l = 0; l < n; ++l) {
            const XMixListener& listener = system->listeners[l];
            // Nothing moved: the stored results stand.
            if (!(c->flags & kXMixChannel3DChanged) && !listener.moved) return kXMixOk;
            const float doppler = system->dopplerScale * c->dopplerLevel;
            const bool headRelative = voice->mode & kModeHeadRelative;
            // A head-relative position is already measured from the listener, so nothing is
            // subtracted from it.
            XMixVector r = c->position;
            if (!headRelative) {
                r = {r.x - listener.position.x, r.y - listener.position.y, r.z - listener.position.z};
            }
            if (rightHanded) r.z = -r.z;
            const float d = Length(r);
            if (d < nearest) {
                c->distance = d;
                nearest = d;
                volume = DistanceVolume(c, voice->mode, d);
                if (c->coneInsideAngle < 360.0f || c->coneOutsideAngle < 360.0f) {
                    cone = ConeVolume(c, r, d, rightHanded);
                }
            }
            // Doppler is worked out only for a single listener; with more, the pitch stays 1.
            if (doppler > 0.0f && n == 1) {
                // An elapsed time outside 1 to 1000 ms counts as one second, which also keeps the
                // division by t below away from zero.
                const float t = (elapsedMs < 1 || elapsedMs > 1000) ? 1.0f : float(elapsedMs) * 0.001f;
                // Goes back along the velocities to where source and listener were t seconds ago.
                // The speed of approach thus comes from the given velocities, not from the
                // positions of earlier updates.
                XMixVector p = {c->position.x - c->velocity.x * t, c->position.y - c->velocity.y * t,
                                c->position.z - c->velocity.z * t};
                if (!headRelative) {
                    p.x -= listener.position.x - listener.velocity.x * t;
                    p.y -= listener.position.y - listener.velocity.y * t;
                    p.z -= listener.position.z - listener.velocity.z * t;
                }
                const float d0 = Length(p);
                const float sound = system->distanceFactor * 340.0f;
                // A source 10 units away that approaches at 34 units per second was 10.68 away 20
                // ms earlier. That is -0.68 / 0.02 = -34, and with all factors at 1 the pitch is
                // (340 + 34) / 340 = 1.1.
                pitch = (sound - (c->distance - d0) / t * doppler) / sound;
            }
            // A source receding at the speed of sound or faster would give a pitch of zero or
            // less, so a tiny positive value is the lower limit.
            if (pitch < 1e-6f) pitch = 1e-6f;
        }
    }
    c->distanceVolume = volume;
    c->coneVolume = cone;
    c->dopplerPitch = pitch;
    return kXMixOk;
}

// Takes the node out of its old place and puts it behind all nodes with a smaller or equal key, so
// channels with equal keys stay in order of insertion. The node must be linked, at least to
// itself, before the call.
void XMixChannelInsertSorted(XMixChannelObject* c) {
    XMixChannelSortNode* n = &c->sortNode;
    n->previous->next = n->next;
    n->next->previous = n->previous;
    XMixChannelSortNode* head = &c->system->sortedChannels;
    XMixChannelSortNode* at = head->next;
    while (at != head && at->key <= n->key) at = at->next;
    n->next = at;
    n->previous = at->previous;
    at->previous->next = n;
    at->previous = n;
}

XMixResult XMixChannelUpdateSortPosition(XMixChannelObject* c) {
    if (c->flags & kXMixChannelNotYetUnpaused) return kXMixOk;
    XMixSystemObject* system = c->system;
    if (!system) return kXMixErrInvalidHandle;
    float a = 0.0f;
    // Fades are left out, so a channel that is fading in or out does not change its rank or turn
    // virtual because of the fade.
    XMixResult r = XMixChannelGetAudibility(c, &a, false);
    if (r != kXMixOk) return r;
    bool wantVirtual = (system->initFlags & kXMixInitVolume0Virtual) && a <= system->volume0Level;
    const ChannelGroup* g = c->group;
    const float directFactor = g ? g->directFactor : 1.0f, reverbFactor = g ? g->reverbFactor : 1.0f;
    // A sound heard only through the reverb stays real.
    if ((1.0f - c->directOcclusion) * directFactor == 0.0f && (1.0f - c->reverbOcclusion) * reverbFactor > 0.0f) {
        wantVirtual = false;
    }
    // Done before the key is compared, because this call may stop the channel and start it again
    // on another voice.
    r = XMixChannelSetVolumeVirtual(c, wantVirtual);
    if (r != kXMixOk) return r;
    // Priority weighs most and loudness orders channels within it; a smaller key sorts first. For
    // audibility from 0 to 1 the ranges do not overlap: priority 0 covers 0 to 1000 and priority 1
    // covers 1001 to 2001. Priority 128 at audibility 0.5 gives 128628.
    const s32 key = c->priority * 1001 - s32(a * 1000.0f) + 1000;
    if (key != c->sortKey) {
        c->sortKey = key;
        c->sortNode.key = u32(key);
        XMixChannelInsertSorted(c);
    }
    return kXMixOk;
}

// Collects what XMixChannelRestoreState needs to set up another voice. The speaker levels are
// saved as a pointer, not as a copy, so the matrix must outlive the old voice.
XMixResult XMixChannelSaveState(XMixChannelObject* c, XMixChannelSavedState* s) {
    if (!HasVoice(c)) return kXMixErrInvalidHandle;
    ChannelReal* first = c->real[0];
    *s = {};
    s->speakerLevels = c->speakerLevels;
    XMixChannelGetPosition(c, &s->position, kXMixTimeUnitPcm);
    s->loopStart = first->loopStart;
    // The loop end is inclusive: start 100 and length 50 give 149, and the restore turns that back
    // into a length of 50. A length of 0 gives an end equal to the start, which the restore takes
    // as no loop to set.
    s->loopEnd = first->loopStart + (first->loopLength ? first->loopLength - 1 : 0);
    s->firstVoice = first;
    s->sound = UserSound(first->sound);
    s->dsp = s->sound ? nullptr : first->playedDsp;
    s->loopCount = first->loopCount;
    s->mute = (c->flags & kXMixChannelMuted) != 0;
    s->paused = (c->flags & kXMixChannelPaused) != 0;
    first->getReverbProperties(&s->reverb);
    s->mode = first->mode;
    // The unit is saved only if it is the first input of the voice's head and carries the inserted
    // flag. If a look-up fails, the field stays null and no unit is added back.
    if (c->flags & kXMixChannelDspAdded) {
        XMixDspUnit* head = nullptr;
        if (first->getDspHead(&head) == kXMixOk && head) {
            XMixDspUnit* input = nullptr;
            if (XMixDspGetInput(head, 0, &input, nullptr, true) == kXMixOk && input &&
                (input->flags & kXMixDspInserted)) {
                s->addedDsp = input;
            }
        }
    }
    return kXMixOk;
}

XMixResult XMixChannelRestoreState(XMixChannelObject* c, const XMixChannelSavedState* s) {
    if (!HasVoice(c)) return kXMixErrInvalidHandle;
    // The speaker matrix stays the channel's own across the move.
    c->speakerLevels = s->speakerLevels;
    XMixChannelSetMode(c, s->mode);
    // The channel's own values are passed back to its setters so that they reach the new voice.
    XMixChannelSetVolume(c, c->volume, true);
    XMixChannelSetFrequency(c, c->frequency);
    // Only the kind of speaker control in use is applied again. For levels, each output channel
    // has its own row of maxInputChannels values in the matrix.
    switch (c->speakerControl) {
    case kXMixSpeakerControlMix: XMixChannelSetSpeakerMix(c, c->speakerMix, true); break;
    case kXMixSpeakerControlLevels:
        if (c->speakerLevels) {
            for (s32 i = 0; i < c->system->outputChannels; ++i) {
                c->real[0]->setSpeakerLevels(i, c->speakerLevels + i * c->system->maxInputChannels,
                                             c->system->maxInputChannels);
            }
        }
        break;
    default: XMixChannelSetPan(c, c->pan, true); break;
    }
    if (Is3D(c)) EachReal(c, [](ChannelReal* real) { return real->set3DAttributes(); });
    EachReal(c, [](ChannelReal* real) { return real->setDelay(); });
    XMixChannelSetPosition(c, s->position, kXMixTimeUnitPcm);
    if (s->loopEnd > s->loopStart) {
        EachReal(c, [s](ChannelReal* real) { return real->setLoopPoints(s->loopStart, s->loopEnd - s->loopStart + 1); });
    }
    XMixChannelSetLoopCount(c, s->loopCount);
    XMixChannelSetMute(c, s->mute);
    XMixReverbChannelProperties reverb = s->reverb;
    XMixChannelSetReverbProperties(c, &reverb);
    if (s->addedDsp) XMixChannelAddDSP(c, s->addedDsp);
    if (XMixChannelCallback cb = c->callbacks[kXMixCallbackVirtualVoice]) {
        bool isVirtual = false;
        c->real[0]->isVirtual(&isVirtual);
        cb(c->handle, kXMixCallbackVirtualVoice, c->callbackData[kXMixCallbackVirtualVoice],
           reinterpret_cast<void*>(uintptr_t(isVirtual)), nullptr);
    }
    // An elapsed time of 0 refreshes the placement without moving the occlusion fade or the end
    // delay on.
    return XMixChannelUpdate(c, 0);
}

// Clearing only drops the flag; no voice is moved back here. Setting it on a channel with a real
// voice moves the sound to a voice of the emulated output, provided the system has one.
XMixResult XMixChannelSetVolumeVirtual(XMixChannelObject* c, bool want) {
    if (!want) {
        c->flags &= ~kXMixChannelMadeVirtual;
        return kXMixOk;
    }
    if (c->flags & kXMixChannelMadeVirtual) return kXMixOk;
    if (!HasVoice(c)) {
        c->flags |= kXMixChannelMadeVirtual;
        return kXMixOk;
    }
    bool already = false;
    XMixResult r = c->real[0]->isVirtual(&already);
    if (r != kXMixOk) return r;
    // Set before the move: the restart updates the channel, which can lead back to this method,
    // and the flag makes that inner call return at once.
    c->flags |= kXMixChannelMadeVirtual;
    if (already) return kXMixOk;
    XMixSystemObject* system = c->system;
    if (!system->emulatedOutput) return kXMixOk;
    const bool notYetUnpaused = c->flags & kXMixChannelNotYetUnpaused;
    ChannelReal* voice = nullptr;
    s32 got = 0;
    // The new voice is obtained before the old one is stopped, so a failure here leaves the
    // channel playing where it was.
    r = system->emulatedOutput->getFreeChannel(c->real[0]->mode, &voice, 1, 0, &got, true);
    if (r != kXMixOk) return r;
    if (got < 1 || !voice) return kXMixErrNoChannel;
    ChannelGroup* group = c->group;
    XMixChannelSavedState saved;
    XMixChannelSaveState(c, &saved);
    // The speaker matrix must survive the stop that frees it.
    c->speakerLevels = nullptr;
    XMixChannelStopEx(c, {false, false, false, true, false, true, false, false});
    // The channel may have used several voices; from here on it holds the single emulated one.
    std::fill(std::begin(c->real), std::end(c->real), nullptr);
    c->realCount = 1;
    c->real[0] = voice;
    return XMixChannelRestartOn(c, group, saved, notYetUnpaused);
}

// Expects the new voice to be in the channel's slots already. It starts the saved sound there,
// puts back the channel's own 3-D settings and then applies the saved state.
XMixResult XMixChannelRestartOn(XMixChannelObject* c, ChannelGroup* group, const XMixChannelSavedState& saved,
                                bool markStartedVirtual) {
    if (!saved.sound) {
        // Played units are not moved between voices here.
        c->speakerLevels = saved.speakerLevels;
        return kXMixOk;
    }
    // The start takes the sound's 3-D defaults; the channel's own stay.
    const float minDistance = c->minDistance, maxDistance = c->maxDistance;
    const float inside = c->coneInsideAngle, outside = c->coneOutsideAngle, outsideVolume = c->coneOutsideVolume;
    const XMixVector orientation = c->coneOrientation;
    const float dopplerLevel = c->dopplerLevel, distance = c->distance;
    const float direct = c->directOcclusion, reverb = c->reverbOcclusion;
    const u32 kept = c->flags & kXMixChannelMadeVirtual;
    XMixResult r = XMixChannelStart(c, saved.sound, true, false, false);
    if (r != kXMixOk) return r;
    // The start may change the flags, so the made-virtual bit is put back before the restore can
    // update the channel.
    c->flags |= kept;
    c->minDistance = minDistance;
    c->maxDistance = maxDistance;
    c->coneInsideAngle = inside;
    c->coneOutsideAngle = outside;
    c->coneOutsideVolume = outsideVolume;
    c->coneOrientation = orientation;
    c->dopplerLevel = dopplerLevel;
    c->distance = distance;
    c->directOcclusion = direct;
    c->reverbOcclusion = reverb;
    c->directGain = 1.0f - direct;
    c->reverbGain = 1.0f - reverb;
    XMixChannelSetChannelGroup(c, group, false);
    XMixChannelRestoreState(c, &saved);
    // XMixChannelUpdate and XMixChannelUpdateSortPosition do nothing while this flag is set. The
    // pause state follows last, once position, loop and volume are in place.
    c->flags &= ~kXMixChannelNotYetUnpaused;
    XMixChannelSetPaused(c, saved.paused);
    if (markStartedVirtual) c->flags |= kXMixChannelStartedVirtual;
    return kXMixOk;
}

// Calls back for each sync point passed since the last check. The syncPoint field holds the next
// point due and syncChecked the last position seen. Head and tail are markers without a point of
// their own, so a list holding just these two is empty.
XMixResult XMixChannelUpdateSyncPoints(XMixChannelObject* c, bool reseek) {
    if (!HasVoice(c)) return kXMixErrInvalidHandle;
    XMixSoundObject* sound = UserSound(c->real[0]->sound);
    if (!sound || !sound->syncHead || sound->syncHead->next == sound->syncTail) return kXMixOk;
    XMixSyncPoint* head = sound->syncHead;
    XMixSyncPoint* tail = sound->syncTail;
    if (!c->syncPoint) c->syncPoint = head->next;
    u32 position = 0;
    c->real[0]->getPosition(&position, kXMixTimeUnitPcm);
    // A negative frequency plays backwards, which swaps the comparison, the direction of the steps
    // and the end marker.
    const bool forwards = c->frequency > 0.0f;
    auto behind = [&](const XMixSyncPoint* p) { return forwards ? p->offset <= position : p->offset >= position; };
    auto step = [&](XMixSyncPoint* p) { return forwards ? p->next : p->previous; };
    auto end = forwards ? tail : head;
    if (reseek) {
        // After a jump the points that were skipped get no callback: the search starts from the
        // first one and stops at the first still ahead.
        c->syncPoint = forwards ? head->next : tail->previous;
        while (c->syncPoint != end && behind(c->syncPoint)) c->syncPoint = step(c->syncPoint);
    } else {
        // A position that moved against the play direction means the sound has looped. With points
        // at 100 and 900, a last check at 800 and a position of 150, point 900 fires, the search
        // starts over, and 100 fires too.
        bool wrapped = forwards ? position < c->syncChecked : position > c->syncChecked;
        while (c->syncPoint && (wrapped || (c->syncPoint != end && behind(c->syncPoint)))) {
            if (c->syncPoint == end) {
                c->syncPoint = forwards ? head->next : tail->previous;
                // Cleared at the end marker, so the second round stops at the first point still
                // ahead and the loop ends.
                wrapped = false;
                continue;
            }
            XMixSyncPoint* p = c->syncPoint;
            XMixChannelCallback cb = c->callbacks[kXMixCallbackSyncPoint];
            // If the sound has sub-sounds, only the points of the current one call back; the
            // others are passed silently.
            if (cb && (!sound->subsounds || p->subsound == sound->currentSubsound)) {
                cb(c->handle, kXMixCallbackSyncPoint, c->callbackData[kXMixCallbackSyncPoint],
                   reinterpret_cast<void*>(uintptr_t(p->index)), nullptr);
            }
            c->syncPoint = step(p);
        }
    }
    c->syncChecked = position;
    return kXMixOk;
}

XMixResult XMixChannelReverbGain(XMixChannelObject* c, XMixReverbObject* reverb, const XMixVector* position,
                                 float* gain) {
    if (!gain) return kXMixOk;
    // The second system reverb has no falloff, so its gain starts at 1 wherever the source is. For
    // other reverbs the gain depends on the position.
    if (reverb == &c->system->secondReverb) {
        *gain = 1.0f;
    } else {
        float weight = 0.0f;
        XMixResult r = XMixReverbGetGain(reverb, position, gain, &weight);
        if (r != kXMixOk) return r;
    }
    if (*gain > 0.0f) {
        // The path from the source to the reverb's own position goes through
        // the system's geometry too.
        float occlusion = 0.0f;
        XMixResult r = XMixOcclusionQuery(c->system, position, &reverb->position, nullptr, &occlusion);
        if (r != kXMixOk) return r;
        *gain *= 1.0f - occlusion;
    }
    return kXMixOk;
}

namespace {
// The source's gains into the second system reverb and into every 3-D reverb
// that keeps its own gain, at the source's position; a change reaches the
// sends through the volume.
XMixResult UpdateReverbGains(XMixChannelObject* c, const XMixVector* at) {
    XMixSystemObject* system = c->system;
    bool changed = false;
    auto visit = [&](XMixReverbObject* reverb) {
        XMixReverbInstance& in = reverb->instances[0];
        // Without channel rows, or with an index outside them, there is nowhere to store a gain,
        // so the reverb is skipped without an error.
        if (!in.channels || c->index < 0 || c->index >= system->maxChannels) return kXMixOk;
        float gain = 0.0f;
        XMixResult r = XMixChannelReverbGain(c, reverb, at, &gain);
        if (r != kXMixOk) return r;
        XMixReverbChannelRow& row = in.channels[c->index];
        if (row.gain != gain) {
            row.gain = gain;
            changed = true;
        }
        return kXMixOk;
    };
    XMixResult r = visit(&system->secondReverb);
    for (XMixReverbObject* reverb = system->reverbs3D.next; r == kXMixOk && reverb && reverb != &system->reverbs3D;
         reverb = reverb->next) {
        if (reverb->mode == 1) r = visit(reverb);
    }
    if (r != kXMixOk) return r;
    // The volume is set once after all reverbs have been visited, and only if a gain really
    // changed.
    return changed ? XMixChannelSetVolume(c, c->volume, true) : kXMixOk;
}
}  // namespace

// Occlusion comes first, then placement, sync points, the voices' own update and finally the sort
// position. The changed flag is read along the way and must not be cleared before the end.
XMixResult XMixChannelUpdate(XMixChannelObject* c, s32 elapsedMs) {
    if (!HasVoice(c)) return kXMixErrInvalidHandle;
    if (c->flags & kXMixChannelNotYetUnpaused) return kXMixOk;
    XMixSystemObject* system = c->system;
    const XMixListener& first = system->listeners[0];
    for (s32 i = 0; i < c->realCount; ++i) {
        ChannelReal* voice = c->real[i];
        if (!voice || !(voice->mode & kXMixMode3D) || (voice->mode & kModeNoOcclusion)) continue;
        const bool pausedPlaying = (voice->flags & (kXMixRealPlaying | kXMixRealPaused)) ==
                                   (kXMixRealPlaying | kXMixRealPaused);
        // New occlusion targets from the system's geometry, from the source
        // to listener 0.
        const bool moved = (c->flags & kXMixChannel3DChanged) || first.moved || system->geometry.changed;
        if (system->geometry.count != 0 && (moved || pausedPlaying)) {
            XMixVector from = c->position;
            // The geometry query needs world coordinates, so the listener's position is added to a
            // head-relative one.
            if (voice->mode & kModeHeadRelative)
                from = {from.x + first.position.x, from.y + first.position.y, from.z + first.position.z};
            XMixResult r = XMixOcclusionQuery(system, &from, &first.position, &c->directOcclusionTarget,
                                              &c->reverbOcclusionTarget);
            if (r == kXMixOk) r = UpdateReverbGains(c, &from);
            if (r != kXMixOk) return r;
        }
        if (c->directOcclusion != c->directOcclusionTarget || c->reverbOcclusion != c->reverbOcclusionTarget) {
            if (elapsedMs > 0) {
                float direct = c->directOcclusionTarget, reverb = c->reverbOcclusionTarget;
                // A voice that is playing but paused takes the target at once, as there is no
                // sound in which a jump could be heard.
                if (!pausedPlaying) {
                    // A full change from 0 to 1 takes 500 ms: an update of 20 ms moves the value
                    // by at most 0.04. The min and max stop it at the target.
                    const float step = float(elapsedMs) * 0.002f;
                    auto toward = [step](float now, float target) {
                        return now < target ? std::min(now + step, target) : std::max(now - step, target);
                    };
                    direct = toward(c->directOcclusion, direct);
                    reverb = toward(c->reverbOcclusion, reverb);
                }
                XMixResult r = XMixChannelSet3DOcclusion(c, direct, reverb, false);
                if (r != kXMixOk) return r;
            }
        }
        // Stopping here also means the slots are not read further after XMixChannelSet3DOcclusion,
        // which can replace the channel's voices.
        break;  // the occlusion belongs to the channel: once is enough
    }
    if (c->endDelay > 0 && (c->flags & kXMixChannelEndDelayWait)) {
        // The subtraction is done in signed 64 bits, since an unsigned one would wrap: 10 ms left
        // and 20 ms elapsed give -10, which becomes 0.
        c->endDelay = u32(std::max<s64>(s64(c->endDelay) - elapsedMs, 0));
    }
    XMixResult r = XMixChannelCalc3D(c, elapsedMs);
    if (r != kXMixOk) return r;
    EachReal(c, [](ChannelReal* real) { return real->update3D(); });
    XMixChannelUpdateSyncPoints(c, false);
    // A sync point callback may have stopped the channel, so the voice is tested again before it
    // is used.
    if (!HasVoice(c)) return kXMixOk;
    if (!(c->real[0]->flags & kXMixRealIdle)) {
        r = EachReal(c, [elapsedMs](ChannelReal* real) { return real->update(elapsedMs); });
        if (r != kXMixOk) return r;
    }
    if ((c->flags & kXMixChannel3DChanged) || first.moved) {
        r = XMixChannelUpdateSortPosition(c);
        // Cleared even when the sort update failed, so the same change is not handled again in the
        // next update.
        c->flags &= ~kXMixChannel3DChanged;
        if (r != kXMixOk) return r;
    }
    return kXMixOk;
}
