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
};

// One object, so that the order of teardown is fixed: the samples go first,
// while the idle list they leave still exists. It is built on first use, after
// the devices (plain statics), and so is torn down before them at exit.
struct Cache {
    std::vector<TableEntry> table;
    std::deque<CSndCacheImp*> idle;  // samples without users, oldest first
    std::vector<std::unique_ptr<CSndCacheImp>> samples;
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

// Starts the users that wait for the sample's data, as the data is ready at once.
void Poll(CSndCacheImp* sample) {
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
    for (size_t i = 0; i < C().samples.size(); ++i) {
        if (C().samples[i].get() == sample) {
            C().samples.erase(C().samples.begin() + ptrdiff_t(i));
            return;
        }
    }
}
}  // namespace

CSndCacheImp::CSndCacheImp() : users(ListLinkOffset(&CSound::userLink)) {}

CSndCacheImp::~CSndCacheImp() {
    KV_ASSERTM(ListIsEmpty(users), "SndCache: sample destroyed with users");
    KV_ASSERTM(charged <= C().total, "SndCache: charge larger than the total");
    C().total -= charged;
    IdleLeave(this);
    if (buffer) SndGetDevice()->ReleaseBuffer(buffer);
    if (code) SndScriptCodeClose(code);
}

void CSndCacheImp::AddUser(CSound* sound) {
    ListInsert(users, sound, LIST_INSERT_BEFORE, nullptr);
    IdleLeave(this);
}

void CSndCacheImp::RemoveUser(CSound* sound) {
    ListUnlink(users, sound);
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
    C().total -= charged;
    charged = 0;
    return nullptr;
}

void CSndCacheImp::AdvanceLevel(u32) {}

void SndCachePlay(const char16_t* name, CSoundHandle* handle, u32 flags, SndPlayRequest* request) {
    KV_ASSERT(name);
    CSndCacheImp* sample = nullptr;
    for (auto& s : C().samples) {
        if ((s->flags & 0x700) == (flags & 0x700) && SameName(s->name, name)) {
            sample = s.get();
            break;
        }
    }
    if (!sample) {
        const TableEntry* entry = TableFind(name);
        if (!entry) return;  // nothing to play: the handle stays empty
        C().samples.push_back(std::make_unique<CSndCacheImp>());
        sample = C().samples.back().get();
        sample->name = name;
        sample->flags = flags;
        if (entry->script) {
            sample->code = SndScriptCodeCreate();
        } else {
            sample->format = entry->format;
            sample->buffer = SndGetDevice()->CreateSound(flags, &entry->format, u32(entry->data.size()),
                                                         entry->data.data());
            if (sample->buffer) {
                sample->charged = u32(entry->data.size());
                C().total += sample->charged;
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

void SndCacheUpdatePending() {}
void SndCacheEvict() {
    while (C().total >= C().budget && !C().idle.empty()) Destroy(C().idle.front());
}

void SndCacheSetBudget() {
    OsMemoryInfo memory;
    OsMemoryStatus(&memory);
    C().budget = (memory.totalPhysicalMb < 272 ? 16u : memory.totalPhysicalMb < 400 ? 32u : 64u) << 20;
}

void SndCacheOnCategoryVolume(u32 category) {
    for (auto& s : C().samples)
        for (CSound* u = ListFirst(s->users); u; u = ListNext(s->users, u)) u->OnCategoryVolume(category);
}

void SndCacheDropDeviceData() {
    for (size_t i = C().samples.size(); i-- > 0;)
        if (!C().samples[i]->code) Destroy(C().samples[i].get());
}

void SndCacheShutdown() {
    C().samples.clear();
}

u32 SndCacheSampleCount() {
    return u32(C().samples.size());
}

void ISndCache::AddPcm(const char16_t* name, const SndWaveFormat& format, const void* data, u32 bytes) {
    const u8* p = static_cast<const u8*>(data);
    C().table.push_back({name, format, std::vector<u8>(p, p + bytes), false});
}

void ISndCache::AddScript(const char16_t* name) {
    C().table.push_back({name, SndWaveFormat{}, {}, true});
}

u32 ISndCache::GetBudget() {
    return C().budget;
}

u32 ISndCache::GetTotal() {
    return C().total;
}

void ISndCache::ClearTable() {
    C().table.clear();
}
