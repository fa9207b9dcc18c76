#pragma once
// The sample cache: one sample per sound name and buffer kind, shared by every
// instance through duplicates of its device buffer.
//
// A name is a sound file (a path or a file-id name of the archive): MP3 data,
// decoded whole by the decode thread or streamed per instance, or a compiled
// sound script. Tests may register PCM, MP3 data or scripts under names first. A sample is charged the bytes of its data; samples
// without users wait, oldest first, to be evicted when the charges reach the
// budget.

#include "base/rtl/List.h"
#include "sound/SndDevice.h"
#include "sound/SndScript.h"
#include "sound/SndThread.h"

#include <memory>
#include <string>
#include <vector>

class CSound;
class CSoundHandle;
struct SndPlayRequest;

class CSndCacheImp {
public:
    TList<CSound> users;
    std::u16string name;
    u32 found = 1;
    SndWaveFormat format{};
    u32 flags = 0;
    SoundDeviceBuffer* buffer = nullptr;
    HSndScriptCode code = nullptr;
    float level = 0;
    u32 charged = 0;  // bytes counted in the cache total
    u32 streamBytes = 0;  // the last stream buffer made for it
    HDecodeTask task = nullptr;  // the whole-file decode under way
    HHandle file = nullptr;      // the sound file, until its data was read
    const void* data = nullptr;  // kept while a decode or the streams need it
    std::shared_ptr<const void> keep;  // frees data once the sample and its tasks let go
    u32 dataSize = 0;
    std::shared_ptr<SndLevelMeter> meter;

    CSndCacheImp();
    ~CSndCacheImp();
    void AddUser(CSound* sound);
    void RemoveUser(CSound* sound);
    const SndWaveFormat& GetFormat() const { return format; }
    const char16_t* GetName() const { return name.c_str(); }
    u32 GetFlags() const { return flags; }
    SoundDeviceBuffer* CreateBuffer();  // a duplicate for one more instance, or null
    HDecodeTask CreateStreamTask();     // a stream of the kept data for one instance, or null
    // A playing stream's buffer counts in the cache total while it lives.
    void AddStreamBytes();
    void DropStreamBytes();
    void MarkNotFound() { found = 0; }
    void AdvanceLevel(u32 ms);
    float GetLevel() const { return level; }
    u32 IsScript() const { return code != nullptr; }
};

void SndCachePlay(const char16_t* name, CSoundHandle* handle, u32 flags, SndPlayRequest* request);
void SndCacheUpdatePending();
void SndCacheEvict();
void SndCacheSetBudget();
void SndCacheOnCategoryVolume(u32 category);
void SndCacheDropDeviceData();
void SndCacheShutdown();
u32 SndCacheSampleCount();

namespace ISndCache {
// Sound data by name (case-insensitive) until the archive path exists.
void AddPcm(const char16_t* name, const SndWaveFormat& format, const void* data, u32 bytes);
// A compiled sound script: the chunked asset of type 8.
void AddScript(const char16_t* name, const std::vector<u8>& asset);
// MP3 data (an optional "AMP" header first), decoded whole on the decode thread.
void AddMp3(const char16_t* name, const void* data, u32 bytes);
void ClearTable();
u32 GetBudget();
u32 GetTotal();
}  // namespace ISndCache
