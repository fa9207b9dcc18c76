#pragma once
// The map manifest: per map, the archive files the server lists as needed,
// fetched ahead in download phases, and the manifest version fully fetched,
// kept across runs in archive file 5. The client tells the server which maps
// it has; the server sends manifests only for the others. Game thread only.

#include "base/rtl/Types.h"
#include "client/CliUiMsg.h"

#include <vector>

constexpr u32 kMsCliManStoreFileId = 5;
constexpr u32 kMsCliManMaps = 877;
constexpr u32 kMsCliManBitBytes = 112;
// Phase data past this many bytes is dropped.
constexpr u32 kMsCliManPhaseLimit = 1u << 20;
// A store older than this (FILETIME units, one day) is reset on load.
constexpr u64 kMsCliManStoreAge = 864000000000ull;
constexpr u32 kMsCliManNoPhase = 4;

struct MsCliSkillFiles {
    u32 count;
    const u32* ids;
};

// What the manifest asks of the downloader and the composite models. The
// defaults reach the downloader, and the composite models once the start-up
// has joined them (MsCliManSetCompositeFiles). Null members do nothing.
struct MsCliManServices {
    void (*RequestFiles)(u32 count, const u32* ids, u32 flags);
    void (*OnComplete)(void (*callback)(), u32 allComplete);
    void (*RemoveOnComplete)(void (*callback)());
    void (*CancelAll)();
    u32 (*TestFlag2)();
    // Append the files of every composite held, or of the composites named.
    void (*GetLoadedFiles)(std::vector<u32>* files);
    void (*GetManifestFiles)(u32 count, const u32* composites, std::vector<u32>* files);
};
// Null: the defaults.
void MsCliManSetHooksForTest(const MsCliManServices* services);
const MsCliManServices& MsCliManGetServices();
// The composite models sit above the client: the start-up hands their two
// calls to the defaults.
void MsCliManSetCompositeFiles(void (*loaded)(std::vector<u32>* files),
                               void (*manifest)(u32 count, const u32* composites, std::vector<u32>* files));

// Stops the download in progress; then saves and forgets the store, so the
// next use reads the file again.
void MsCliManStop();
void MsCliManSave();
// The map is ready: loads the store when needed and asks for what is next.
void MsCliManUpdate();
// Builds the skill-file id set once.
void MsCliManBuildSkillFiles();
// Forgets which maps are fetched (the text language changed).
void MsCliManResetMapBits();
// The version fetched for a map, 0 when its bit is clear.
u32 MsCliManGetVersion(u32 mapId);

// Decodes a phase buffer into ids appended to *out; 0 (nothing appended) when
// the buffer is malformed.
u32 MsCliManDecodeIds(const u8* data, u32 size, std::vector<u32>* out);
// Reads a store file: 1 and the versions, bits and stamp when it is well formed.
u32 MsCliManParseStore(const u8* data, u32 size, u32 versions[kMsCliManMaps], u8 bits[kMsCliManBitBytes],
                       u64* stamp);

// Mission rows 409 to 411 and 417.
int MsCliOnManifestMsg(const void* record, void*);
