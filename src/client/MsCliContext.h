#pragma once
// The mission context, shared by the mission client's modules (not for
// callers outside them).

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"
#include "client/MsCliApi.h"
#include "client/MsCliFeat.h"
#include "client/MsCliGame.h"
#include "client/MsCliMan.h"
#include "client/MsCliObserve.h"
#include "client/MsCliProgress.h"
#include "client/MsCliTourn.h"
#include "client/MsnScore.h"
#include "client/MsnTeam.h"
#include "text/TextApi.h"

#include <memory>
#include <set>
#include <unordered_map>
#include <string>
#include <vector>

namespace IMsCli {

// The last game-server request, repeated by MsCliRetryRequest.
struct Request {
    u32 kind;  // 0 none, 1 play, 2 travel, 3 redirect
    u32 playFlag;
    u32 serverKind;
    u8 target[16];
    u32 mapId;
    s32 districtLanguage;
    u32 value;
    s32 extra;
};

// The mission clock. time: while running, the stamp at which it was at zero;
// while stopped, the elapsed milliseconds.
constexpr u32 kClockRunning = 0x4;
struct Clock {
    u32 duration;  // 0: counts up without end
    u32 time;
    u32 flags;
    std::u16string caption;
};

struct Bar {
    MsCliProgressRecord r;
    std::u16string title, text;
};

struct ObservedGame {
    MsCliObservedGame g;
    std::u16string names[2];
};

struct FeatEntry {
    MsCliFeatEntry e;
    std::u16string text;
    std::u16string parts[kMsCliFeatParts];
};

struct FeatList {
    std::vector<std::unique_ptr<FeatEntry>> entries;  // by index; empty slots null
    u32 complete;
    u32 completedAt;
};

struct TournBank {
    std::vector<std::unique_ptr<MsCliTournament>> byId;  // empty slots null
    u32 count;
};

struct MemberDetail {
    u32 a, b;
    std::u16string name;
};

struct GuildDetail {
    u32 a, b;
    u32 emblem[kMsnEmblemWords];
    std::u16string name, tag;
};

struct Team {
    u32 key, index, flags, colour, extra;
    std::u16string name;
    std::unique_ptr<MemberDetail> member;
    std::unique_ptr<GuildDetail> guild;
};

// A box's time: while running the stamp at which it was at zero; while
// stopped the elapsed ms.
constexpr u32 kScoreTimer = 0x2;
constexpr u32 kScoreRunning = 0x8;
struct ScoreBox {
    MsCliScoreBox v;
    std::u16string title, text;
    u32 flags;
    u32 time;
};

// The map manifest: the store of fetched versions and the download state.
// The mission context's reset leaves it alone.
constexpr u32 kManDirty = 0x2;
constexpr u32 kManLoaded = 0x4;
struct Manifest {
    u32 versions[kMsCliManMaps];
    u8 bits[kMsCliManBitBytes];
    u64 stamp;
    u32 flags;
    std::vector<u8> phase[2];
    u32 receiving = 2;
    u32 current = kMsCliManNoPhase;
    u32 pendingMap = kMsCliNoMap;
    u32 pendingVersion;
    std::vector<u32> queue;
    std::vector<u32> skillHits;
    std::set<u32> skillFiles;
    u32 skillFilesBuilt;
};

struct Context {
    u32 maskA, maskB, maskC, maskD;  // 0xFFFFFFFF: not yet derived
    u8 accessKey[16];
    char16_t characterName[kMsCliNameUnits];
    char16_t accountName[kMsCliAccountNameUnits];
    u32 teamMessageCount;
    u32 connFlags;
    MsCliTarget target;
    MsCliTarget pending;
    Request last;
    s32 district;
    u32 districtRegion;
    u32 mapId;
    u32 returnMapId;
    u32 instanceType;
    u32 returnInstanceType;
    TArray<char16_t> text{128};
    u32 textCut;  // pieces were dropped past the limit
    u32 entryFlags;
    u32 playerId;
    u32 serverValue;
    char16_t startupText[kMsCliStartupTextUnits];
    std::unique_ptr<Clock> clock;
    std::vector<std::unique_ptr<Bar>> bars;  // by bar number; empty slots null
    std::vector<std::unique_ptr<ObservedGame>> observePending;
    std::vector<std::unique_ptr<ObservedGame>> observed;
    std::unordered_map<u32, ObservedGame*> observedByKey;
    u32 observeAsked;  // 1 once a refresh went out since the reset
    u32 observeAskedAt;
    u32 observeSent;  // 1 while an observe request waits for its end
    u32 observeSentAt;
    std::unordered_map<u32, std::unique_ptr<FeatList>> featured;  // key: kind << 16 | page
    TournBank banks[2];
    u32 frontBank, backBank;  // differ during a refill
    std::vector<MsCliTournRegistration> registrations;
    std::vector<std::unique_ptr<MsCliTournResultRow>> pendingRows;
    u32 noticeShown;
    std::vector<std::unique_ptr<Team>> teams;  // by team index; empty slots null
    std::vector<Team*> teamOrder;              // in the order the teams came
    std::vector<std::unique_ptr<ScoreBox>> scoreBoxes;  // by box number; empty slots null
    Manifest man{};
    std::set<u32> unbuiltLogged;  // ids of rows whose topic is not built, logged once
};

// The calling thread's context (made when first needed).
Context* Ctx();
void Reset(Context* c);
// A map id a row can be read for.
inline bool IsMap(u32 mapId) {
    return mapId < kMsCliNoMap;
}

// A server's coded text; one that breaks the grammar is shown as nothing.
inline std::u16string CodedText(std::u16string t) {
    if (!t.empty() && !TextIsCodedString(t.c_str())) t.clear();
    return t;
}

}  // namespace IMsCli
