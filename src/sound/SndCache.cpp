#include "sound/SndCache.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Str.h"
#include "platform/system/OsSystemInfo.h"
#include "sound/SndMain.h"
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

std::vector<TableEntry> s_table;
std::vector<std::unique_ptr<CSndCacheImp>> s_samples;
std::deque<CSndCacheImp*> s_idle;  // samples without users, oldest first
std::vector<CSndCacheImp*> s_pending;  // samples whose decode is under way
u32 s_total = 0;
u32 s_budget = 16u << 20;

void IdleLeave(CSndCacheImp* sample) {
    auto it = std::find(s_idle.begin(), s_idle.end(), sample);
    if (it != s_idle.end()) s_idle.erase(it);
}

bool SameName(const std::u16string& a, const char16_t* b) {
    return StrCmpIW(a.c_str(), b) == 0;
}

const TableEntry* TableFind(const char16_t* name) {
    for (const TableEntry& e : s_table)
        if (SameName(e.name, name)) return &e;
    return nullptr;
}

// Takes a finished decode's buffer; false while it runs.
bool PollDecode(CSndCacheImp* sample) {
    if (!sample->task)
        return true;
    SoundDeviceBuffer* buffer = nullptr;
    u32 length = 0;
    SndWaveFormat format{};
    if (!SndDecodePoll(&sample->task, &buffer, &length, &format))
        return false;
    sample->buffer = buffer;
    sample->found = buffer ? 1 : 0;
    if (buffer) {
        sample->format = format;
        sample->charged = length;
        s_total += length;
    }
    return true;
}

// Starts the users that wait for the sample's data once it is ready.
void Poll(CSndCacheImp* sample) {
    if (!PollDecode(sample)) {
        if (std::find(s_pending.begin(), s_pending.end(), sample) == s_pending.end())
            s_pending.push_back(sample);
        return;
    }
    s_pending.erase(std::remove(s_pending.begin(), s_pending.end(), sample), s_pending.end());
    std::vector<CSound*> waiting;
    for (CSound* u = ListFirst(sample->users); u; u = ListNext(sample->users, u))
        if (!u->GetBuffer() && !u->GetScriptContext() && !u->IsVirtual()) waiting.push_back(u);
    for (CSound* user : waiting) {
        if (sample->code) {
            user->AttachScript(sample->code);
        } else if (!user->Start()) {
            delete user;
        }
    }
}

void Destroy(CSndCacheImp* sample) {
    for (size_t i = 0; i < s_samples.size(); ++i) {
        if (s_samples[i].get() == sample) {
            s_samples.erase(s_samples.begin() + ptrdiff_t(i));
            return;
        }
    }
}
}  // namespace

CSndCacheImp::CSndCacheImp() : users(ListLinkOffset(&CSound::userLink)) {}

CSndCacheImp::~CSndCacheImp() {
    KV_ASSERTM(ListIsEmpty(users), "SndCache: sample destroyed with users");
    KV_ASSERTM(charged <= s_total, "SndCache: charge larger than the total");
    s_total -= charged;
    IdleLeave(this);
    s_pending.erase(std::remove(s_pending.begin(), s_pending.end(), this), s_pending.end());
    HandleClose(task);
    if (buffer) SndGetDevice()->ReleaseBuffer(buffer);
    if (code) SndScriptCodeClose(code);
}

void CSndCacheImp::AddUser(CSound* sound) {
    ListInsert(users, sound, LIST_INSERT_BEFORE, nullptr);
    IdleLeave(this);
}

void CSndCacheImp::RemoveUser(CSound* sound) {
    ListUnlink(users, sound);
    if (ListIsEmpty(users)) s_idle.push_back(this);
}

SoundDeviceBuffer* CSndCacheImp::CreateBuffer() {
    if (!found || !buffer) return nullptr;
    KV_ASSERT(!(flags & kSndFlagStreamed));
    SoundDeviceBuffer* copy = SndGetDevice()->DuplicateBuffer(buffer);
    if (copy) return copy;
    // The device cannot give another voice: the sample is unusable from now on.
    SndGetDevice()->ReleaseBuffer(buffer);
    buffer = nullptr;
    s_total -= charged;
    charged = 0;
    return nullptr;
}

void CSndCacheImp::AdvanceLevel(u32) {}

void SndCachePlay(const char16_t* name, CSoundHandle* handle, u32 flags, SndPlayRequest* request) {
    KV_ASSERT(name);
    CSndCacheImp* sample = nullptr;
    for (auto& s : s_samples) {
        if ((s->flags & 0x700) == (flags & 0x700) && SameName(s->name, name)) {
            sample = s.get();
            break;
        }
    }
    if (!sample) {
        const TableEntry* entry = TableFind(name);
        if (!entry) return;  // nothing to play: the handle stays empty
        s_samples.push_back(std::make_unique<CSndCacheImp>());
        sample = s_samples.back().get();
        sample->name = name;
        sample->flags = flags;
        if (entry->script) {
            sample->code = SndScriptCodeCreate();
        } else if (entry->mp3) {
            // Streams per instance are not wired to sounds yet: every MP3 decodes whole.
            sample->task = SndDecodeStart(entry->data.data(), u32(entry->data.size()), flags & ~0x40000000u,
                                          nullptr);
        } else {
            sample->format = entry->format;
            sample->buffer = SndGetDevice()->CreateSound(flags, &entry->format, u32(entry->data.size()),
                                                         entry->data.data());
            if (sample->buffer) {
                sample->charged = u32(entry->data.size());
                s_total += sample->charged;
            } else {
                sample->found = 0;
            }
        }
    } else if ((flags & kSndFlagSingle) && !ListIsEmpty(sample->users)) {
        return;
    }
    SndSoundCreate(sample, handle, request, flags);
    Poll(sample);
}

void SndCacheUpdatePending() {
    std::vector<CSndCacheImp*> pending = s_pending;
    for (CSndCacheImp* sample : pending)
        Poll(sample);
}
void SndCacheEvict() {
    while (s_total >= s_budget && !s_idle.empty()) Destroy(s_idle.front());
}

void SndCacheSetBudget() {
    OsMemoryInfo memory;
    OsMemoryStatus(&memory);
    s_budget = (memory.totalPhysicalMb < 272 ? 16u : memory.totalPhysicalMb < 400 ? 32u : 64u) << 20;
}

void SndCacheOnCategoryVolume(u32 category) {
    for (auto& s : s_samples)
        for (CSound* u = ListFirst(s->users); u; u = ListNext(s->users, u)) u->OnCategoryVolume(category);
}

void SndCacheDropDeviceData() {
    for (size_t i = s_samples.size(); i-- > 0;)
        if (!s_samples[i]->code) Destroy(s_samples[i].get());
}

void SndCacheShutdown() {
    s_samples.clear();
}

u32 SndCacheSampleCount() {
    return u32(s_samples.size());
}

void ISndCache::AddPcm(const char16_t* name, const SndWaveFormat& format, const void* data, u32 bytes) {
    const u8* p = static_cast<const u8*>(data);
    s_table.push_back({name, format, std::vector<u8>(p, p + bytes), false});
}

void ISndCache::AddMp3(const char16_t* name, const void* data, u32 bytes) {
    const u8* p = static_cast<const u8*>(data);
    s_table.push_back({name, SndWaveFormat{}, std::vector<u8>(p, p + bytes), false, true});
}

void ISndCache::AddScript(const char16_t* name) {
    s_table.push_back({name, SndWaveFormat{}, {}, true});
}

u32 ISndCache::GetBudget() {
    return s_budget;
}

u32 ISndCache::GetTotal() {
    return s_total;
}

void ISndCache::ClearTable() {
    s_table.clear();
}
