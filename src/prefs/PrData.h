#pragma once
// Where the preferences are kept between runs: the account and character
// records (a version word and tagged sections, kept by the servers) and the
// local file (a profile, archive file 3, section "Prefs").

#include "base/rtl/Array.h"
#include "base/rtl/BitIo.h"
#include "base/rtl/Types.h"
#include "prefs/PrApi.h"

constexpr u32 kPrAccountVersion = 8;
constexpr u32 kPrCharacterVersion = 5;
constexpr u32 kPrLocalFileId = 3;

// The record of scope 0 (account) or 1 (character) as the store holds it now.
void PrBuildRecord(u32 scope, TArray<u8>* out);
// Builds the record and hands it to the authentication server (account) or to
// the character client (character).
void PrSaveRecord(u32 scope);
// Applies a record without saving. Older records are upgraded first; records
// too new, too old or damaged are ignored, or applied up to the damage.
void PrLoadRecord(u32 scope, u32 size, const void* record);

// Writes / reads the local preferences in archive file 3 of the default archive.
void PrSaveLocal();
void PrLoadLocal();

// Applies steps[from] .. steps[to - 1] in turn; out receives the record of the
// version reached, which is returned.
u32 PrUpgradeRecord(u32 size, const void* record, u32 from, u32 to, const VersionUpgradeProc* steps,
                    TArray<u8>* out);
extern const VersionUpgradeProc kPrAccountUpgrades[kPrAccountVersion];
extern const VersionUpgradeProc kPrCharacterUpgrades[kPrCharacterVersion];

// One window record in its stored form (5 to 9 bytes).
void PrEncodeWindowPos(const PrWindowPos& record, TArray<u8>* out);
// The bytes it took, 0 when size is too short.
u32 PrDecodeWindowPos(const u8* data, u32 size, PrWindowPos* out);
