/*
 * Keeps a queue of music records and moves only the front one forward, one state step for each
 * SndMusicUpdate. The front record gets a decode task from the add-on or from its own file, polls
 * it until a device buffer is ready, plays that, then stops and ends. SndMusicCreate stops a front
 * record that lacks kFlagWait, but the new record opens only once the front one has been
 * destroyed. Handle and record point at each other, and whichever goes first clears the other's
 * pointer.
 */
#include "sound/SndMusic.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Riff.h"
#include "platform/storage/File.h"
#include "sound/Melodia.h"
#include "sound/SndMain.h"
#include "sound/SndSound.h"
#include "sound/SndThread.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {
constexpr u32 kStepMs = 50;
constexpr u32 kDefaultFadeMs = 1000;
constexpr u32 kFlagWait = 0x8000;        // a newer piece waits for this one to end
constexpr u32 kFlagOwnFiles = 0x10000000;  // never offered to the add-on

// The order matters: Stop and SndMusicReleaseBuffers test for `>= kStopping`.
enum : u32 { kOpen, kOpened, kPlaying, kStopping, kEnded };

struct MusicRecord;

// Closing the handle does not stop the piece; the destructor only unlinks the record, which plays
// on in the queue.
class CMusicHandle final : public CRefObject {
public:
    MusicRecord* record = nullptr;
    ~CMusicHandle() override;
};

struct MusicRecord {
    CMusicHandle* handle = nullptr;
    HDecodeTask task = nullptr;
    SndPlayParams params{};
    SndEnvelope volume, pitch, pan;
    SoundDeviceBuffer* buffer = nullptr;
    u32 state = kOpen;
    HHandle file = nullptr;
    SndWaveFormat format{};
    std::shared_ptr<const void> data;  // the file's data, shared with its stream
    u32 lastStep = 0;
    u32 fadeMs = kDefaultFadeMs;
    u32 serial = 0;  // names the record to the stop callback, which may outlive it
    std::u16string name;
};

CMusicHandle::~CMusicHandle() {
    if (record) record->handle = nullptr;
}

std::vector<MusicRecord*> s_queue;
// One record shared by all pieces. It is read when the front piece opens, not when it is created,
// so values set in between still count.
SndMusicStartRecord s_start = {1, 0, 0, {0, 0, 0}};
u32 s_serial = 0;

SoundDevice* Dev() {
    return SndGetDevice();
}

// Works without a buffer too: the result stays in params.volume, where Stop later takes it as the
// level its fade is given.
void Refresh(MusicRecord* r) {
    r->params.volume = SndFinalVolume(r->params, SndCategoryFind(r->params.categoryKey));
    if (r->buffer) Dev()->SetVolume(r->buffer, r->params.volume);
}

// The argument is a serial number, not a pointer, because the record may already be deleted. A
// call that doesn't match the front record in kStopping is ignored.
void OnStopped(void* argument) {
    const u32 serial = u32(reinterpret_cast<uintptr_t>(argument));
    if (!s_queue.empty() && s_queue.front()->serial == serial && s_queue.front()->state == kStopping)
        s_queue.front()->state = kEnded;
}

// A second call returns at once, so a fade already running keeps its length. The fade must start
// before the buffer is released, while r->buffer is still valid. With a task the record waits in
// kStopping for OnStopped; without one nothing would call back, so it ends directly.
void Stop(MusicRecord* r) {
    if (r->state >= kStopping) return;
    if (r->buffer) {
        if (r->fadeMs && Dev()->IsPlaying(r->buffer)) SndDecodeStartFade(r->buffer, r->fadeMs, r->params.volume);
        Dev()->ReleaseBuffer(r->buffer);
        r->buffer = nullptr;
    }
    if (r->task) {
        r->state = kStopping;
        SndDecodeSetCallback(r->task, OnStopped, reinterpret_cast<void*>(uintptr_t(r->serial)));
    } else {
        r->state = kEnded;
    }
}

// Lets go of the device and the decode thread; the data and file go too.
void Release(MusicRecord* r) {
    r->data.reset();
    HandleClose(r->task);  // the task ends at its next run
    r->task = nullptr;
    HandleClose(r->file);
    r->file = nullptr;
    if (r->buffer) Dev()->ReleaseBuffer(r->buffer);
    r->buffer = nullptr;
}

// Clears the handle's pointer first, so SndMusicIsAlive answers 0 from then on. The record must be
// in the queue, and r is invalid afterwards.
void Destroy(MusicRecord* r) {
    if (r->handle) r->handle->record = nullptr;
    Release(r);
    s_queue.erase(std::find(s_queue.begin(), s_queue.end(), r));
    delete r;
}

CMusicHandle* Handle(HMusic music) {
    auto* h = static_cast<CMusicHandle*>(HandleGetObject(music, ISndMusic::kHandleKey));
    KV_ASSERTM(h, "SndMusic: null music handle");
    return h;
}

bool OpenFile(MusicRecord* r) {
    // Preset because FileOpen is skipped for a file id without a default archive; the log then
    // reports "not found".
    u32 error = kFileErrNotFound;
    const u32 id = FileNameToId(r->name.c_str());
    // A file-id name needs the data archive.
    if (!id || ArchiveHasDefault()) r->file = FileOpen(r->name.c_str(), kFileRead, &error);
    if (r->file) return true;
    if (id)
        LogPrintA(2, "Music '%#08x' failed to open (%d)", id, int(error));
    else
        LogPrintW(2, u"Music '%s' failed to open (%d)", r->name.c_str(), int(error));
    return false;
}

// One step of the first record; false ends it.
bool Step(MusicRecord* r) {
    switch (r->state) {
        case kOpen:
            if (!(r->params.flags & kFlagOwnFiles)) {
                // A ticket of 0 means the add-on did not take the piece, and its file is opened
                // instead.
                if (const u32 ticket = MusicLinkStart(&s_start)) {
                    r->task = SndDecodeStartMusicAddOn(ticket);
                    r->params.volumeOffset = MusicLinkGetVolume(ticket);
                    r->state = kOpened;
                    return true;
                }
            }
            if (!OpenFile(r)) return false;
            r->state = kOpened;
            return true;
        case kOpened: {
            // A file piece passes through kOpened in two stages: without a task it loads its data
            // and starts one, and on later updates it comes here to poll. A finished poll without
            // a buffer ends the record.
            if (r->task) {
                SoundDeviceBuffer* buffer = nullptr;
                u32 length = 0;
                SndWaveFormat format{};
                if (!SndDecodePoll(&r->task, &buffer, &length, &format)) return true;
                if (!buffer) return false;
                r->buffer = buffer;
                r->format = format;
                Refresh(r);
                Dev()->Play(&r->params, &r->format, r->buffer);
                r->lastStep = SndGetTime();
                r->state = kPlaying;
                return true;
            }
            if (FileGetSize(r->file) == 0) return true;  // not arrived yet
            u32 size = 0;
            const void* bytes = FileRead(r->file, &size);
            if (!bytes) return false;
            // The data is freed through a handle of its own, so Release can close r->file while
            // the decode stream still shares the data.
            HHandle holder = HandleDuplicate(r->file);
            r->data = std::shared_ptr<const void>(bytes, [holder](const void* d) {
                FileFreeData(holder, d);
                HandleClose(holder);
            });
            if (!size || RiffGetType(size, bytes) == 8) return false;
            r->task = SndDecodeStart(bytes, size, r->params.flags | kSndFlagStreamed, nullptr, r->data);
            KV_ASSERTM(r->task, "SndMusic: no decode task");
            return true;
        }
        case kPlaying: {
            if (!r->buffer) return true;
            const u32 now = SndGetTime();
            if (now - r->lastStep >= kStepMs) {
                // The whole time since the last step is applied at once: an update 120 ms later
                // advances the envelope by 120, not by 50.
                const u32 elapsed = now - r->lastStep;
                r->lastStep = now;
                if ((r->params.flags & kSndFlagVolumeEnvelope) && !r->volume.points.empty()) {
                    bool finished = false;
                    const s32 v = s32(SndEnvelopeAdvance(&r->volume, elapsed, true, &finished));
                    if (v != r->params.volumeOffset) {
                        r->params.volumeOffset = v;
                        Refresh(r);
                    }
                    if (finished) r->params.flags &= ~kSndFlagVolumeEnvelope;
                }
            }
            // The buffer has run out, so Stop skips the fade and, if there is a task, waits for
            // its callback.
            if (!Dev()->IsPlaying(r->buffer)) Stop(r);
            return true;
        }
        case kStopping: return true;
        case kEnded: return false;
        default: KV_ASSERTM(false, "SndMusic: bad music state"); return false;
    }
}
}  // namespace

HMusic SndMusicCreate(const char16_t* name, const SndPlayRequest* description) {
    KV_ASSERT(name && description);
    KV_ASSERTM(!(description->params.flags & kSndFlagForget), "SndMusic: fire-and-forget music");
    auto* h = new CMusicHandle;
    HMusic music = HandleCreate(h, "HMusic", ISndMusic::kHandleKey);
    // With the engine off the caller still gets a valid handle, but it has no record and counts as
    // not alive.
    if (SndIsOff()) return music;

    auto* r = new MusicRecord;
    r->params = description->params;
    r->params.flags |= kSndFlagStreamed | kSndFlagCategoryKey;
    r->params.categoryKey = kSndCategoryMusicKey;
    r->volume = description->volume;
    r->pitch = description->pitch;
    r->pan = description->pan;
    // The copied envelope starts from its beginning, however far the caller's own had advanced.
    r->volume.current = r->volume.elapsed = 0;
    if (!(r->params.flags & kSndFlagKeepOffset)) r->params.volumeOffset = 0;
    if (r->params.flags & kSndFlagVolumeEnvelope) {
        if (r->volume.points.empty()) {
            r->params.flags &= ~kSndFlagVolumeEnvelope;
        } else {
            bool finished = false;
            // Advancing by 0 ms yields the envelope's opening value, so the first Refresh already
            // uses it.
            r->params.volumeOffset = s32(SndEnvelopeAdvance(&r->volume, 0, true, &finished));
        }
    }
    r->serial = ++s_serial;
    r->name = name;
    if (!s_queue.empty() && !(s_queue.front()->params.flags & kFlagWait)) Stop(s_queue.front());
    s_queue.push_back(r);
    r->handle = h;
    h->record = r;
    return music;
}

void SndMusicSetVolume(HMusic music, float level) {
    CMusicHandle* h = Handle(music);
    if (!h->record) return;
    h->record->params.volumeSetting = SndVolumeToMb(level);
    Refresh(h->record);
}

u32 SndMusicIsAlive(HMusic music) {
    return Handle(music)->record ? 1 : 0;
}

// Waiting records are destroyed at once, from the back so that the front one survives; that one
// fades out over its own fadeMs.
void SndMusicStopAll() {
    while (s_queue.size() > 1) Destroy(s_queue.back());
    if (!s_queue.empty()) Stop(s_queue.front());
}

void SndMusicFadeAll(u32 fadeMs) {
    // A request for 10000 ms becomes 3500. With 0, Stop starts no fade and just releases the
    // buffer.
    fadeMs = std::min(fadeMs, ISndMusic::kFadeMaxMs);
    while (s_queue.size() > 1) Destroy(s_queue.back());
    if (!s_queue.empty()) {
        s_queue.front()->fadeMs = fadeMs;
        Stop(s_queue.front());
    }
}

void SndMusicDestroyAll() {
    while (!s_queue.empty()) Destroy(s_queue.back());
}

void SndMusicUpdate() {
    if (s_queue.empty()) return;
    if (Step(s_queue.front())) return;
    Destroy(s_queue.front());
    // Of several waiting pieces only the newest is kept: if A ends with B, C and D behind it, B
    // and C are destroyed and D opens at the next update.
    if (s_queue.size() > 1) {
        MusicRecord* newest = s_queue.back();
        s_queue.pop_back();
        while (!s_queue.empty()) Destroy(s_queue.back());
        s_queue.push_back(newest);
    }
}

// Waiting records need no refresh, as each computes its volume when its buffer arrives.
void SndMusicOnCategoryVolume(u32 category) {
    if (category == 3 && !s_queue.empty()) Refresh(s_queue.front());
}

// Only a enters the start record; b goes to the engine parameters alone. SndMusicTakeParams does
// the reverse and touches the start record only.
void SndMusicSetParams(u32 a, u32 b) {
    s_start.valueA = a;
    SndSetParam(kSndParamMusicA, a);
    SndSetParam(kSndParamMusicB, b);
}

void SndMusicTakeParams(const u32* a, const u32* b) {
    if (a) s_start.valueA = *a;
    if (b) s_start.valueB = *b;
}

u32 SndMusicGetParamB() {
    return SndGetParam(kSndParamMusicB);
}

void SndMusicSetCallbacks(u32 first, u32 second, u32 third) {
    s_start.callbacks[0] = first;
    s_start.callbacks[1] = second;
    s_start.callbacks[2] = third;
}

// A stopping record has no task left to call back, so it goes straight to kEnded. The others open
// again from the start of their data, but their envelope progress is not reset.
void SndMusicReleaseBuffers() {
    for (MusicRecord* r : s_queue) {
        Release(r);
        r->state = r->state >= kStopping ? kEnded : kOpen;
    }
}

u32 ISndMusic::QueueLength() {
    return u32(s_queue.size());
}

u32 ISndMusic::FirstState() {
    return s_queue.empty() ? ~0u : s_queue.front()->state;
}

const SndMusicStartRecord& ISndMusic::StartRecord() {
    return s_start;
}
