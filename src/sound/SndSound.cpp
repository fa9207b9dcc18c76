/*
 * Holds the sound instances and moves each through its life. SndSoundCreate builds one and queues
 * it as a voice; after that, Start gives it a device buffer or parks it as a virtual 3-D loop,
 * while AttachScript moves it to the timer queue to run a script. The SndSounds step functions
 * then poll the file's queues and lists, deleting what has ended, advancing envelopes and sharing
 * out buffers among waiting loops. The destructor takes a sound out of whatever holds it, so one
 * can be deleted at any stage. The queues and counters are shared by all these functions without a
 * lock.
 */
#include "sound/SndSound.h"

#include "base/rtl/EdAssert.h"
#include "sound/SndCache.h"
#include "sound/SndThread.h"

#include <algorithm>
#include <vector>

namespace {
constexpr u32 kVoiceCap = 256;
constexpr u32 kEnvelopeFlags = kSndFlagVolumeEnvelope | kSndFlagPitchEnvelope | kSndFlagPanEnvelope;
// The level meter has no envelope, but it needs the same regular visit, so it shares the envelope
// list.
constexpr u32 kEnvelopeListFlags = kEnvelopeFlags | kSndFlagLevelMeter;

TPriQ<CSoundImp> s_voices(PriQLargestFirst, PriQNodeOffset(&CSoundImp::voiceNode));
TPriQ<CSoundImp> s_timers(PriQEarliestFirst, PriQNodeOffset(&CSoundImp::timerNode));
TList<CSoundImp> s_oneShots(ListLinkOffset(&CSoundImp::oneShotLink));
TList<CSoundImp> s_envelopes(ListLinkOffset(&CSoundImp::envelopeLink));
TList<CSoundImp> s_waiting(ListLinkOffset(&CSoundImp::waitingLink));
// Raised in PrepareStream when a stream delivers its buffer, and lowered by the destructor.
u32 s_streamed = 0;
bool s_inTimerStep = false;
std::vector<CSoundImp*> s_scratch;

SoundDevice* Dev() {
    return SndGetDevice();
}

float DistanceSq(const SndVector& a, const SndVector& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Compares squared distances, so no root is needed. A sound without the 3-D flag is in range
// wherever the listener is, and one without its own distance passes 0 to SndGetRangeSq.
bool InRange(const CSoundImp* s) {
    if (!(s->params.flags & kSndFlag3d)) return true;
    return DistanceSq(SndGetListenerPosition(), s->params.position) <
           SndGetRangeSq((s->params.flags & kSndFlagDistance) ? s->params.distance : 0);
}

bool Streamed(const CSoundImp* s) {
    return (s->params.flags & kSndFlagStreamed) != 0;
}

// The key is the complement of the class and the queue puts the largest key on top, so the top is
// the least important voice: class 0 gives 0xFFFFFFFF, class 6 gives 0xFFFFFFF9.
void QueueVoice(CSoundImp* s) {
    s->voiceNode.key = ~SndPriorityClass(s->params.flags);
    s_voices.Insert(s);
}

// A node without an owner is in no queue, so callers need not know whether the sound was queued.
void Unqueue(TPriQ<CSoundImp>& queue, CSoundImp* s, TPriQNode& node) {
    if (node.owner) queue.Remove(s);
}
}  // namespace

// The order of the tests matters. A loop is class 6 whatever its category, and the priority flag
// lifts only sounds outside categories 2 to 4: category 3 with that flag is still class 4,
// category 1 with it is class 2.
u32 SndPriorityClass(u32 flags) {
    if (flags & kSndFlagLoop) return 6;
    switch (flags & kSndFlagCategoryMask) {
        case 4: return 5;
        case 3: return 4;
        case 2: return 3;
        default: break;
    }
    if (flags & kSndFlagPriority) return 2;
    return (flags & kSndFlagCategoryMask) == 1 ? 1 : 0;
}

CSoundHandle::~CSoundHandle() {
    CSoundImp* s = sound;
    if (!s) return;
    // Both pointers are cleared before the delete, so DetachHandle in the sound's destructor finds
    // no handle to write to.
    s->handle = nullptr;
    sound = nullptr;
    if ((s->params.flags & kSndFlagLoop) || s->script) delete s;
}

// Returns a queued sound that is not yet playing. The flags argument replaces the flags in the
// request.
CSoundImp* SndSoundCreate(CSndCacheImp* sample, CSoundHandle* handle, const SndPlayRequest* request, u32 flags) {
    KV_ASSERT(sample && request);
    auto* s = new CSoundImp;
    s->params = request->params;
    // Reads request->volume and the two members after it as an array, so these three must stay
    // adjacent and in the order volume, pitch, pan.
    for (u32 i = 0; i < 3; ++i) s->envelopes[i] = (&request->volume)[i];
    s->params.flags = flags;
    SndEaxRecordDefault(&s->eax);

    if (handle) {
        handle->sound = s;
        s->handle = handle;
    }
    s->sample = sample;
    sample->AddUser(s);

    u32& f = s->params.flags;
    // From here on the sound has a category key, so SndFinalVolume adds the keyed category's own
    // volume.
    if (!(f & kSndFlagCategoryKey)) {
        s->params.categoryKey = SndCategoryDefaultKey();
        f |= kSndFlagCategoryKey;
    }
    if (!(f & kSndFlagKeepOffset)) s->params.volumeOffset = 0;
    if (f & kEnvelopeListFlags) {
        ListInsert(s_envelopes, s, LIST_INSERT_BEFORE, nullptr);
        bool finished;
        // Advancing by 0 ms yields each envelope's starting value, so the first Play already uses
        // it.
        if (f & kSndFlagPitchEnvelope) s->params.pitch = SndEnvelopeAdvance(&s->envelopes[1], 0, false, &finished);
        if (f & kSndFlagPanEnvelope) s->params.pan = SndEnvelopeAdvance(&s->envelopes[2], 0, false, &finished);
        if (f & kSndFlagVolumeEnvelope)
            s->params.volumeOffset = s32(SndEnvelopeAdvance(&s->envelopes[0], 0, true, &finished));
    }
    s->category = SndCategoryFind(s->params.categoryKey);
    // Must come before QueueVoice, which derives the priority class from these flags.
    if (!(f & kSndFlagCategoryMask)) f |= u32(s->category->soundType) & kSndFlagCategoryMask;
    s->ReapplyVolume();
    QueueVoice(s);
    return s;
}

// Each step tests what the sound really acquired, so this also works for a sound that never
// started, was refused or is virtual.
CSoundImp::~CSoundImp() {
    DetachHandle();
    if (Streamed(this)) sample->DropStreamBytes();
    sample->RemoveUser(this);
    if (buffer) Dev()->ReleaseBuffer(buffer);
    buffer = nullptr;
    // The stream ends at its next run and goes at the next purge.
    if (streamTask) HandleClose(streamTask);
    if (Streamed(this) && s_streamed) --s_streamed;
    // The flag is set only where Start raised the live count, so refused sounds and waiting loops
    // do not lower it.
    if (params.flags & kSndFlagCounted) {
        KV_ASSERT(category->live > 0);
        --category->live;
    }
    HandleClose(script);
    Unqueue(s_voices, this, voiceNode);
    Unqueue(s_timers, this, timerNode);
    // The links leave their lists as they go.
}

void CSoundImp::DetachHandle() {
    if (handle) handle->sound = nullptr;
    handle = nullptr;
}

// The sum is formed in 64 bits and then clamped: a total of -600, a setting of -1000, an offset of
// 0 and a category volume of -200 give -1800, while a sum of +300 gives 0.
s32 SndFinalVolume(const SndPlayParams& params, const SndCategory* category) {
    if (!SndGetFocus() && !SndGetGlobalFocus()) return -10000;
    s64 v = s64(SndGetCategoryTotal(params.flags & kSndFlagCategoryMask)) + params.volumeSetting +
            params.volumeOffset;
    if (params.flags & kSndFlagCategoryKey) v += category->volume;
    return s32(std::clamp<s64>(v, -10000, 0));
}

static s32 SndSoundFinalVolume(const CSoundImp* s) {
    return SndFinalVolume(s->params, s->category);
}

void CSoundImp::ReapplyVolume() {
    const s32 v = SndSoundFinalVolume(this);
    if (v == params.volume) return;
    params.volume = v;
    if (buffer) Dev()->SetVolume(buffer, v);
}

// Needs a buffer; the callers check for one. The occlusion fields are updated in place and carried
// over to the next call.
void CSoundImp::SendEax() {
    SndOcclusionUpdate(params.position, category->effects, &eax, &occlusionTarget, &nextOcclusionTest);
    Dev()->SetBufferEax(buffer, &eax);
}

void CSoundImp::SetPosition(const SndVector& position) {
    if (!(params.flags & kSndFlagMovable)) return;
    // The distance is taken from the last accepted position, so small moves add up. With a
    // threshold of 1, steps of 0.3 are ignored until the fourth, at 1.2.
    if (DistanceSq(params.position, position) < SndGetMoveThresholdSq()) return;
    params.position = position;
    SndMarkListenerDirty();
    if (buffer) Dev()->SetPosition(buffer, &params.position);
    if (script) SndScriptSetPosition(script, position);
}

void CSoundImp::SetVolume(float volume) {
    params.volumeSetting = SndVolumeToMb(volume);
    ReapplyVolume();
    // The script gets the linear volume, not the converted setting.
    if (script) SndScriptSetVolume(script, volume);
}

// Call it until it returns 1, then call Start. 0 means the decode thread has not opened the stream
// yet; 1 also covers failure, which Start detects by the missing buffer.
u32 CSoundImp::PrepareStream() {
    if (!streamTask && !buffer) {
        streamTask = sample->CreateStreamTask();
        if (!streamTask) return 1;  // Start finds no buffer and fails
    }
    if (!streamTask) return 1;
    SoundDeviceBuffer* stream = nullptr;
    u32 length = 0;
    SndWaveFormat format{};
    if (!SndDecodePoll(&streamTask, &stream, &length, &format)) return 0;
    buffer = stream;
    if (buffer) sample->format = format;  // every stream of the data has its format
    if (buffer && !Streamed(this)) {
        // This flag makes Start use the buffer at hand instead of creating one, and makes the
        // destructor undo the stream count and the bytes added below.
        params.flags |= kSndFlagStreamed;
        ++s_streamed;
        sample->streamBytes = length;
        sample->AddStreamBytes();
    }
    return 1;
}

// Returns 0 when the sound is refused. It is not deleted then and stays in the voice queue.
u32 CSoundImp::Start() {
    KV_ASSERT(category);
    const u32 now = SndGetTime();
    startTick = lastEnvelopeTick = lastLevelTick = now;
    u32& f = params.flags;
    // Sounds with more than one channel are played flat. Dropping the flags first keeps them out
    // of the range test and the waiting list below.
    if ((f & (kSndFlag3d | kSndFlagMovable)) && sample->GetFormat().channels > 1)
        f &= ~(kSndFlag3d | kSndFlagMovable);
    if (f & kSndFlag3d) {
        if (f & kSndFlagLoop) {
            // A 3-D loop counts as started without a buffer. SndSoundsAssignLoops decides later
            // whether it is heard, and it is never charged to category->live here.
            ListInsert(s_waiting, this, LIST_INSERT_BEFORE, nullptr);
            MakeVirtual();
            return 1;
        }
        if (!Streamed(this) && !InRange(this)) return 0;
    }
    if (s_voices.Count() >= kVoiceCap) {
        CSoundImp* top = s_voices.Top();
        // This sound is already in the queue and may itself be the top. Complementing the key
        // gives back the class; only a strictly lower class makes way, so a class 3 sound evicts a
        // class 1 voice but not another class 3.
        if (top == this || SndPriorityClass(f) <= ~top->voiceNode.key) return 0;
        delete top;
    }
    // Tested after the eviction, so a slot freed in the same category can be used at once. The
    // signed comparison makes a negative budget admit nothing.
    if (s64(category->live) >= s64(category->budget)) return 0;
    if (!Streamed(this)) {
        KV_ASSERT(!buffer);
        buffer = sample->CreateBuffer();
        if (!buffer) return 0;
    } else if (!buffer) {
        return 0;  // the stream could not start
    }
    f |= kSndFlagCounted;
    ++category->live;
    // Loops stay off this list because they do not end by themselves.
    if (!(f & kSndFlagLoop)) ListInsert(s_oneShots, this, LIST_INSERT_BEFORE, nullptr);
    params.volume = SndSoundFinalVolume(this);
    if (f & kSndFlag3d) {
        SendEax();
        SndMarkListenerDirty();
    }
    Dev()->Play(&params, &sample->GetFormat(), buffer);
    return 1;
}

// A virtual loop or a script runner counts as playing although it has no buffer of its own.
u32 CSoundImp::IsPlaying() {
    if (isVirtual || script) return 1;
    return buffer ? Dev()->IsPlaying(buffer) : 0;
}

void CSoundImp::AttachScript(HSndScriptCode code) {
    KV_ASSERT(!buffer && !script);
    script = SndScriptContextCreate(code, params.position, params.distance, params.flags);
    // A script runner leaves the voice queue, so it neither fills the voice cap nor can be evicted
    // by Start.
    Unqueue(s_voices, this, voiceNode);
    // A script started by a running script waits for the next step: a script
    // that plays itself must not run without end inside one step.
    timerNode.key = SndGetTime() + (s_inTimerStep ? 1 : 0);
    s_timers.Insert(this);
}

void CSoundImp::OnCategoryVolume(u32 cat) {
    if ((params.flags & kSndFlagCategoryMask) == cat) ReapplyVolume();
}

float CSoundImp::GetLevel() {
    return script ? SndScriptGetLevel(script) : sample->GetLevel();
}

void CSoundImp::ResetScript() {
    if (script) SndScriptRestart(script);
}

// Gives up the voice and, unless streamed, the buffer. A streamed loop keeps its buffer because
// the decode task goes on filling it.
void CSoundImp::MakeVirtual() {
    if (script || isVirtual) return;
    isVirtual = 1;
    Unqueue(s_voices, this, voiceNode);
    if (!Streamed(this) && buffer) {
        Dev()->ReleaseBuffer(buffer);
        buffer = nullptr;
    }
}

// A streamed loop still has its buffer and only reports whether it plays. Any other gets a new
// buffer, with volume and occlusion brought up to date before Play.
u32 CSoundImp::MakeReal() {
    if (script || !isVirtual) return 1;
    isVirtual = 0;
    QueueVoice(this);
    if (buffer) return Dev()->IsPlaying(buffer);
    buffer = sample->CreateBuffer();
    if (!buffer) return 0;
    params.volume = SndSoundFinalVolume(this);
    SendEax();
    SndMarkListenerDirty();
    Dev()->Play(&params, &sample->GetFormat(), buffer);
    return 1;
}

// Deletes ended sounds from the front until one still plays, moves that one to the end and stops.
// With A playing and B ended, the first step moves A back and the next deletes B, so the cost per
// step stays small.
void SndSoundsStepOneShots() {
    const u32 now = SndGetTime();
    while (CSoundImp* head = ListFirst(s_oneShots)) {
        // A timed sound ends by the clock, whatever its buffer does. The unsigned difference stays
        // right when the tick count wraps.
        const bool playing = (head->params.flags & kSndFlagTimed) ? now - head->startTick < head->params.duration
                                                                  : head->IsPlaying() != 0;
        if (!playing) {
            delete head;
            continue;
        }
        ListInsert(s_oneShots, head, LIST_INSERT_BEFORE, nullptr);
        break;
    }
}

void SndSoundsStepTimers() {
    const u32 now = SndGetTime();
    s_inTimerStep = true;
    while (s_timers.Count()) {
        CSoundImp* s = s_timers.Top();
        // The signed difference orders ticks across a wrap: a key of 5 with now at 0xFFFFFFFE
        // gives 7, so the script is not yet due.
        if (s32(s->timerNode.key - now) > 0) break;
        const u32 delay = SndScriptRun(s->script);
        // Read before the delete below, which closes the script context.
        if (SndScriptTakeSignal(s->script)) SndZoneAdd(s);
        if (!delay) {
            delete s;
        } else if (now + delay != s->timerNode.key) {
            s_timers.Rekey(s, now + delay);
        }
    }
    s_inTimerStep = false;
}

void SndSoundsStepEnvelopes() {
    const u32 now = SndGetTime();
    CSoundImp* next;
    for (CSoundImp* s = ListFirst(s_envelopes); s; s = next) {
        // The next sound is fetched first because this one may be unlinked at the end of the pass.
        next = ListNext(s_envelopes, s);
        u32& f = s->params.flags;
        // Without a buffer the tick is not advanced, so a loop that was virtual makes up the
        // missed time in one go when it is real again.
        if ((f & kEnvelopeFlags) && s->buffer && now - s->lastEnvelopeTick >= SndGetFadeInterval()) {
            const u32 elapsed = now - s->lastEnvelopeTick;
            s->lastEnvelopeTick = now;
            bool finished;
            if (f & kSndFlagVolumeEnvelope) {
                const s32 v = s32(SndEnvelopeAdvance(&s->envelopes[0], elapsed, true, &finished));
                if (v != s->params.volumeOffset) {
                    s->params.volumeOffset = v;
                    s->ReapplyVolume();
                }
                // Only the flag goes; the last value stays in params and remains in effect.
                if (finished) f &= ~kSndFlagVolumeEnvelope;
            }
            if (f & kSndFlagPitchEnvelope) {
                const float v = SndEnvelopeAdvance(&s->envelopes[1], elapsed, false, &finished);
                if (v != s->params.pitch) {
                    s->params.pitch = v;
                    // Pitch is a factor on the sample rate: 1.5 at 22050 Hz sets 33075 Hz.
                    Dev()->SetFrequency(s->buffer, u32(v * float(s->sample->GetFormat().samplesPerSec)));
                }
                if (finished) f &= ~kSndFlagPitchEnvelope;
            }
            if (f & kSndFlagPanEnvelope) {
                const float v = SndEnvelopeAdvance(&s->envelopes[2], elapsed, false, &finished);
                if (v != s->params.pan) {
                    s->params.pan = v;
                    Dev()->SetPan(s->buffer, v);
                }
                if (finished) f &= ~kSndFlagPanEnvelope;
            }
        }
        if ((f & kSndFlagLevelMeter) && s->IsPlaying()) {
            s->sample->AdvanceLevel(std::max<u32>(1, now - s->lastLevelTick));
            s->lastLevelTick = now;
        }
        if (!(f & kEnvelopeListFlags)) ListUnlink(s_envelopes, s);
    }
}

// Gives buffers to the nearest loops in range, category by category, up to each budget. With a
// budget of 2 and loops at 10, 20 and 30, the first two become real and the third virtual.
// MakeReal and MakeVirtual do nothing for a loop already in that state.
void SndSoundsAssignLoops() {
    s_scratch.clear();
    const SndVector listener = SndGetListenerPosition();
    CSoundImp* next;
    for (CSoundImp* s = ListFirst(s_waiting); s; s = next) {
        next = ListNext(s_waiting, s);
        if (InRange(s)) {
            s->distanceSq = DistanceSq(listener, s->params.position);
            s_scratch.push_back(s);
        } else {
            s->MakeVirtual();
        }
    }
    // Sorting by category puts each one in a single run for the loop below. A stable sort keeps
    // loops at equal distance in list order, so they do not swap buffers from step to step.
    std::stable_sort(s_scratch.begin(), s_scratch.end(), [](const CSoundImp* a, const CSoundImp* b) {
        if (a->params.categoryKey != b->params.categoryKey) return a->params.categoryKey < b->params.categoryKey;
        return a->distanceSq < b->distanceSq;
    });
    for (size_t i = 0; i < s_scratch.size();) {
        const u32 key = s_scratch[i]->params.categoryKey;
        const s32 budget = s_scratch[i]->category->budget;
        s32 n = 0;
        for (; i < s_scratch.size() && s_scratch[i]->params.categoryKey == key; ++i, ++n) {
            if (n < budget) {
                s_scratch[i]->MakeReal();
            } else {
                s_scratch[i]->MakeVirtual();
            }
        }
    }
    // Leaves no pointers behind to sounds that may be deleted before the next call.
    s_scratch.clear();
}

void SndSoundsApplyOcclusion() {
    SndOcclusionFrame();
    for (u32 i = 0; i < s_voices.Count(); ++i) {
        CSoundImp* s = s_voices.At(i);
        // A queued sound may still be waiting for its stream and have no buffer.
        if (s->buffer) s->SendEax();
    }
}

// The fades run on the decode thread, and each holds its own reference to the buffer, so it
// outlives the sound if that is deleted meanwhile.
void SndSoundsFadeAll(u32 fadeMs) {
    for (u32 i = 0; i < s_voices.Count(); ++i) {
        CSoundImp* s = s_voices.At(i);
        if (!s->isVirtual && s->buffer) SndDecodeStartFade(s->buffer, fadeMs, s->params.volume);
    }
}

// Timers, voices and waiting loops together hold every sound. The destructor takes a sound out of
// its containers, so each loop asks for the first one again instead of iterating.
void SndSoundsDestroyAll() {
    while (s_timers.Count()) delete s_timers.Top();
    while (s_voices.Count()) delete s_voices.Top();
    while (CSoundImp* s = ListFirst(s_waiting)) delete s;
}

// Script runners survive and start over; all other sounds are deleted.
void SndSoundsReset() {
    for (u32 i = 0; i < s_timers.Count(); ++i) s_timers.At(i)->ResetScript();
    while (s_voices.Count()) delete s_voices.Top();
    while (CSoundImp* s = ListFirst(s_waiting)) delete s;
}

void SndSoundsReapplyVolume() {
    for (u32 i = 0; i < s_voices.Count(); ++i) s_voices.At(i)->ReapplyVolume();
}

u32 SndSoundsVoiceCount() {
    return s_voices.Count() - s_streamed;
}

u32 SndSoundsStreamedCount() {
    return s_streamed;
}

u32 SndSoundsTimerCount() {
    return s_timers.Count();
}

u32 SndSoundsQueuedCount() {
    return s_voices.Count();
}

void SndSoundsAssertIdle() {
    KV_ASSERT(ListIsEmpty(s_oneShots));
}
