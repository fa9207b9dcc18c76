/*
 * Shares one sample among the sounds that play the same name, filling it from an in-memory table
 * or from a file. SndCachePlay finds or creates the sample, adds a sound and calls Poll, which
 * takes the data through reading, decoding and starting the waiting users. Samples that are not
 * ready go on the pending list, which SndCacheUpdatePending polls again. A sample that loses its
 * last user joins the idle queue, and SndCacheEvict destroys from its front while the charged
 * bytes reach the budget. The state is one Cache object without a lock, so calls must not overlap.
 */
#include "sound/SndCache.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Str.h"
#include "platform/system/OsSystemInfo.h"
#include "platform/storage/File.h"
#include "sound/SndFilter.h"
#include "sound/SndMain.h"
#include "base/rtl/Riff.h"
#include "sound/SndSound.h"

#include <algorithm>
#include <deque>
#include <memory>

namespace {
struct TableEntry {
    std::u16string name;
    SndWaveFormat format;
    std::vector<u8> data;
    bool script;
    bool mp3 = false;
};

// One object, so that the order of teardown is fixed: the samples go first,
// while the idle and pending lists they leave still exist. It is built on first
// use, after the devices (plain statics), and so is torn down before them at exit.
struct Cache {
    std::vector<TableEntry> table;
    std::deque<CSndCacheImp*> idle;        // samples without users, oldest first
    std::vector<CSndCacheImp*> pending;    // samples whose decode is under way
    std::vector<std::unique_ptr<CSndCacheImp>> samples;
    // The sum of charged over the samples; code that changes one must change the other.
    u32 total = 0;
    u32 budget = 16u << 20;

    ~Cache() {
        // A sample that a sound still uses at exit stays with that sound,
        // which the sound layer keeps; the rest are released.
        for (auto& s : samples)
            if (!ListIsEmpty(s->users)) static_cast<void>(s.release());
        samples.clear();
    }
};

Cache& C() {
    static Cache cache;
    return cache;
}

void IdleLeave(CSndCacheImp* sample) {
    auto it = std::find(C().idle.begin(), C().idle.end(), sample);
    if (it != C().idle.end()) C().idle.erase(it);
}

bool SameName(const std::u16string& a, const char16_t* b) {
    return StrCmpIW(a.c_str(), b) == 0;
}

const TableEntry* TableFind(const char16_t* name) {
    for (const TableEntry& e : C().table)
        if (SameName(e.name, name)) return &e;
    return nullptr;
}

// The script code of a chunked asset of type 8; null for other data.
HSndScriptCode ScriptFrom(const char16_t* name, const void* data, u32 size) {
    // The chunk reader works in place on data and is closed before returning. PollData drops the
    // file data right afterwards, so the script code must not depend on it.
    if (RiffGetType(size, data) != 8) return nullptr;
    HRiff riff = RiffOpen(RIFF_IN_PLACE, size, data);
    HSndScriptCode code = SndScriptCodeCreate(name, riff);
    HandleClose(riff);
    return code;
}

// Safe to repeat: a sample is listed at most once, and removing an absent one does nothing.
void Pending(CSndCacheImp* sample, bool pending) {
    auto it = std::find(C().pending.begin(), C().pending.end(), sample);
    if (pending && it == C().pending.end())
        C().pending.push_back(sample);
    else if (!pending && it != C().pending.end())
        C().pending.erase(it);
}

// Tasks may still hold the data: it goes with the last holder.
void DropData(CSndCacheImp* sample) {
    sample->keep.reset();
    sample->data = nullptr;
    sample->dataSize = 0;
    HandleClose(sample->file);
    sample->file = nullptr;
}

void Charge(CSndCacheImp* sample, u32 bytes) {
    sample->charged += bytes;
    C().total += bytes;
}

// Low-priority sounds wait for a quiet decode thread and an audible category.
bool ShouldLoad(u32 flags) {
    u32 category = flags & kSndFlagCategoryMask;
    // Loops and categories 3 and 4 load regardless of volume and decode load.
    if ((flags & kSndFlagLoop) || category == 3 || category == 4)
        return true;
    return SndGetCategoryVolume(category) >= 0.01f && SndDecodeTaskCount() < SndGetMaxDecodeTasks();
}

// The data stage: reads the file once it has arrived and starts its decode.
// False while the sample must wait.
bool PollData(CSndCacheImp* sample) {
    // Nothing is left to do once there is a buffer or script, once the sample is streamed, or
    // after it has failed.
    if (sample->buffer || sample->code || (sample->flags & kSndFlagStreamed) || !sample->found)
        return true;
    // A task means the file was already read in an earlier poll, so control goes straight to
    // polling the decode.
    if (!sample->task) {
        if (!sample->file) {
            sample->found = 0;
            return true;
        }
        if (FileGetSize(sample->file) == 0)
            return false;  // the archive has not delivered it yet
        u32 size = 0;
        const void* data = FileRead(sample->file, &size);
        if (!data || !size) {
            // A non-null pointer with size 0 still has to be given back.
            if (data)
                FileFreeData(sample->file, data);
            sample->found = 0;
            DropData(sample);
            return true;
        }
        // The deleter needs an open file to free the data, but DropData closes sample->file while
        // a decode task may still share keep. The duplicate handle lives until the last holder
        // lets go.
        HHandle holder = HandleDuplicate(sample->file);
        sample->keep = std::shared_ptr<const void>(data, [holder](const void* d) {
            FileFreeData(holder, d);
            HandleClose(holder);
        });
        sample->data = data;
        sample->dataSize = size;
        if (RiffGetType(size, data) == 8) {
            sample->code = ScriptFrom(sample->name.c_str(), data, size);
            // Scripts are charged by file size, decoded sounds further down by the length of their
            // buffer.
            Charge(sample, size);
            DropData(sample);
            return true;
        }
        if (!ShouldLoad(sample->flags)) {
            DropData(sample);
            sample->found = 0;
            return true;
        }
        if (sample->flags & kSndFlagLevelMeter)
            sample->meter = std::shared_ptr<SndLevelMeter>(SndFilterCreate(), SndFilterDestroy);
        // A streamed sample keeps its compressed data and gets no shared buffer; CreateStreamTask
        // starts decodes from that data.
        if (SndDecodeShouldStream(data, size, sample->flags)) {
            sample->flags |= kSndFlagStreamed;
            return true;
        }
        sample->task = SndDecodeStart(data, size, sample->flags, sample->meter, sample->keep);
    }
    SoundDeviceBuffer* buffer = nullptr;
    u32 length = 0;
    SndWaveFormat format{};
    if (!SndDecodePoll(&sample->task, &buffer, &length, &format))
        return false;
    sample->buffer = buffer;
    // A finished decode without a buffer counts as a failure.
    sample->found = buffer ? 1 : 0;
    if (buffer) {
        sample->format = format;
        Charge(sample, length);
    }
    // The decoded buffer replaces the compressed file data. Table samples have no file, and their
    // pointer into the table stays.
    if (sample->file)
        DropData(sample);
    return true;
}

// Polls a sample: its data, then the users waiting for it.
void Poll(CSndCacheImp* sample) {
    if (!PollData(sample)) {
        Pending(sample, true);
        return;
    }
    bool waiting = false;
    // Users are collected first and started afterwards, because starting or deleting one can
    // change the list being walked.
    std::vector<CSound*> ready;
    for (CSound* u = ListFirst(sample->users); u; u = ListNext(sample->users, u)) {
        if (u->GetBuffer() || u->GetScriptContext() || u->IsVirtual())
            continue;
        // A stream that is not prepared yet holds back its own user, while the others still start.
        if (sample->found && (sample->flags & kSndFlagStreamed) && !u->PrepareStream()) {
            waiting = true;
            continue;
        }
        ready.push_back(u);
    }
    for (CSound* user : ready) {
        if (sample->code) {
            user->AttachScript(sample->code);
        } else if (!user->Start()) {
            // The sound could not start and is removed here. Losing its last user only queues the
            // sample as idle, so sample remains valid below.
            delete user;
        }
    }
    Pending(sample, waiting);
    if (sample->meter)
        SndFilterReset(sample->meter.get());
}

void Destroy(CSndCacheImp* sample) {
    for (size_t i = 0; i < C().samples.size(); ++i) {
        if (C().samples[i].get() == sample) {
            // Erasing the owner runs ~CSndCacheImp, which takes the sample off the idle and
            // pending lists and returns its charge.
            C().samples.erase(C().samples.begin() + ptrdiff_t(i));
            return;
        }
    }
}
}  // namespace

CSndCacheImp::CSndCacheImp() : users(ListLinkOffset(&CSound::userLink)) {}

CSndCacheImp::~CSndCacheImp() {
    // Sounds refer back to their sample, so they must have left it before it goes.
    KV_ASSERTM(ListIsEmpty(users), "SndCache: sample destroyed with users");
    KV_ASSERTM(charged <= C().total, "SndCache: charge larger than the total");
    C().total -= charged;
    IdleLeave(this);
    Pending(this, false);
    HandleClose(task);
    if (file)
        DropData(this);
    meter.reset();
    // Gives back the cache's own reference; playing sounds hold theirs from DuplicateBuffer.
    if (buffer) SndGetDevice()->ReleaseBuffer(buffer);
    HandleClose(code);
}

void CSndCacheImp::AddUser(CSound* sound) {
    ListInsert(users, sound, LIST_INSERT_BEFORE, nullptr);
    // Out of the idle queue, the sample cannot be chosen by SndCacheEvict while in use.
    IdleLeave(this);
}

void CSndCacheImp::RemoveUser(CSound* sound) {
    ListUnlink(users, sound);
    // Joins at the back, so eviction takes the sample that has been unused longest.
    if (ListIsEmpty(users)) C().idle.push_back(this);
}

SoundDeviceBuffer* CSndCacheImp::CreateBuffer() {
    if (!found || !buffer) return nullptr;
    KV_ASSERT(!(flags & kSndFlagStreamed));
    SoundDeviceBuffer* copy = SndGetDevice()->DuplicateBuffer(buffer);
    if (copy) return copy;
    // The device cannot give another voice: the sample is unusable from now on.
    SndGetDevice()->ReleaseBuffer(buffer);
    buffer = nullptr;
    // The charge goes with the buffer. The next PollData then finds neither task nor file and sets
    // found to 0.
    C().total -= charged;
    charged = 0;
    return nullptr;
}

void CSndCacheImp::AdvanceLevel(u32 ms) {
    if (!meter)
        return;
    SndFilterAdvance(meter.get(), ms);
    level = SndFilterGetValue(meter.get());
}

// Starts a separate decode over the shared data on each call. Passing keep lets file data outlive
// the sample if the task is still reading.
HDecodeTask CSndCacheImp::CreateStreamTask() {
    if (!found || !data)
        return nullptr;
    return SndDecodeStart(data, dataSize, flags | kSndFlagStreamed, meter, keep);
}

void CSndCacheImp::AddStreamBytes() {
    Charge(this, streamBytes);
}

void CSndCacheImp::DropStreamBytes() {
    // streamBytes must have the same value here as in the matching AddStreamBytes, or charged and
    // total drift.
    KV_ASSERTM(streamBytes <= charged && streamBytes <= C().total, "SndCache: stream bytes not charged");
    charged -= streamBytes;
    C().total -= streamBytes;
}

void SndCachePlay(const char16_t* name, CSoundHandle* handle, u32 flags, SndPlayRequest* request) {
    KV_ASSERT(name);
    CSndCacheImp* sample = nullptr;
    for (auto& s : C().samples) {
        // Only the 0x700 bits separate samples of one name: 0x100 and 0x200 get two, 0x100 and
        // 0x101 share one, which keeps the flags of the play that created it.
        if ((s->flags & 0x700) == (flags & 0x700) && SameName(s->name, name)) {
            sample = s.get();
            break;
        }
    }
    if (!sample) {
        const TableEntry* entry = TableFind(name);
        // Added before loading, so a missing sound is remembered too: later plays find the entry
        // with found at 0 and neither open the file nor log again.
        C().samples.push_back(std::make_unique<CSndCacheImp>());
        sample = C().samples.back().get();
        sample->name = std::u16string(name).substr(0, 259);
        sample->flags = flags;
        if (!entry) {
            u32 error = 0;
            // A file-id name needs the data archive; without one the sound is missing.
            u32 id = FileNameToId(name);
            if (!id || ArchiveHasDefault())
                sample->file = FileOpen(name, kFileRead, &error);
            if (!sample->file) {
                if (id)
                    LogPrintA(2, "Sound '%#08x' not found", id);
                else
                    LogPrintW(2, u"Sound '%s' not found", name);
                sample->found = 0;
            }
        } else if (entry->script) {
            sample->code = ScriptFrom(sample->name.c_str(), entry->data.data(), u32(entry->data.size()));
            if (!sample->code) sample->found = 0;
        } else if (entry->mp3) {
            // Points straight into the table entry, with no keep to hold it, so the entry must
            // outlive the sample and its decode.
            sample->data = entry->data.data();
            sample->dataSize = u32(entry->data.size());
            if (flags & kSndFlagLevelMeter)
                sample->meter = std::shared_ptr<SndLevelMeter>(SndFilterCreate(), SndFilterDestroy);
            if (SndDecodeShouldStream(sample->data, sample->dataSize, flags))
                sample->flags |= kSndFlagStreamed;
            else
                sample->task = SndDecodeStart(sample->data, sample->dataSize, flags, sample->meter);
        } else {
            sample->format = entry->format;
            sample->buffer = SndGetDevice()->CreateSound(flags, &entry->format, u32(entry->data.size()),
                                                         entry->data.data());
            if (sample->buffer) {
                // The sample is new, so charged is set, not added to.
                sample->charged = u32(entry->data.size());
                C().total += sample->charged;
            } else {
                sample->found = 0;
            }
        }
    } else if ((flags & kSndFlagSingle) && !ListIsEmpty(sample->users)) {
        // A single-instance sound is already in use: no second one starts and handle is left
        // untouched.
        return;
    }
    // The sound is created before the poll, since Poll starts the users it finds on the sample's
    // list.
    SndSoundCreate(sample, handle, request, flags);
    Poll(sample);
}

void SndCacheUpdatePending() {
    // Works on a copy because Poll adds to and removes from the pending list. It does not destroy
    // samples, so the copied pointers hold.
    std::vector<CSndCacheImp*> pending = C().pending;
    for (CSndCacheImp* sample : pending)
        Poll(sample);
}
// Destroying the front sample also removes it from the queue, so the loop ends. Samples in use are
// not touched, and the total may stay above the budget.
void SndCacheEvict() {
    while (C().total >= C().budget && !C().idle.empty()) Destroy(C().idle.front());
}

void SndCacheSetBudget() {
    OsMemoryInfo memory;
    OsMemoryStatus(&memory);
    // In megabytes, then shifted to bytes: 256 MB of memory gives a 16 MB budget, 384 MB gives 32
    // and 512 MB gives 64.
    C().budget = (memory.totalPhysicalMb < 272 ? 16u : memory.totalPhysicalMb < 400 ? 32u : 64u) << 20;
}

void SndCacheOnCategoryVolume(u32 category) {
    // The next link is read after the call, so OnCategoryVolume must not delete its sound.
    for (auto& s : C().samples)
        for (CSound* u = ListFirst(s->users); u; u = ListNext(s->users, u)) u->OnCategoryVolume(category);
}

// Scripts survive because they hold no device buffer. The walk runs backwards since Destroy erases
// at the current index, and the destroyed samples must have no users left.
void SndCacheDropDeviceData() {
    for (size_t i = C().samples.size(); i-- > 0;)
        if (!C().samples[i]->code) Destroy(C().samples[i].get());
}

// Requires that no sample has users; the table entries stay and can be played again.
void SndCacheShutdown() {
    C().samples.clear();
}

u32 SndCacheSampleCount() {
    return u32(C().samples.size());
}

// Copies the bytes, so the caller may free data. Names are not checked for duplicates: TableFind
// returns the entry added first.
void ISndCache::AddPcm(const char16_t* name, const SndWaveFormat& format, const void* data, u32 bytes) {
    const u8* p = static_cast<const u8*>(data);
    C().table.push_back({name, format, std::vector<u8>(p, p + bytes), false});
}

void ISndCache::AddMp3(const char16_t* name, const void* data, u32 bytes) {
    const u8* p = static_cast<const u8*>(data);
    C().table.push_back({name, SndWaveFormat{}, std::vector<u8>(p, p + bytes), false, true});
}

void ISndCache::AddScript(const char16_t* name, const std::vector<u8>& asset) {
    C().table.push_back({name, SndWaveFormat{}, asset, true});
}

u32 ISndCache::GetBudget() {
    return C().budget;
}

u32 ISndCache::GetTotal() {
    return C().total;
}

// Samples made from MP3 entries read the table's bytes directly, so they must be gone before this
// is called.
void ISndCache::ClearTable() {
    C().table.clear();
}
