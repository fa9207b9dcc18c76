#pragma once
// The party client: the parties of the current map (players, heroes,
// henchmen, minions), the own party, snapshots and player marks. The server
// changes it only through the party channel; windows and views read it here.
// Game thread only. A party id of 0 means the own party. Pointers handed out
// stay valid until the next party message or command changes that list.

#include "base/rtl/Types.h"
#include "client/CliUiMsg.h"
#include "client/PyCli.h"

struct PartyPlayerEntry {
    u32 playerId;
    u32 markedAgent;  // 0: none
    u32 flags;        // bits 0-2
};

struct PartyHenchmanEntry {
    u32 agentId;
    char16_t name[20];
    u32 firstValue;
    u32 secondValue;
};

struct PartyHeroEntry {
    u32 agentId;
    u32 ownerPlayerId;
    u32 heroValue;
    u32 reserved[2];
    u32 secondValue;
};

struct PartyIndexEntry {
    u32 position;
    u32 kind;  // 0: player (keyed by player id), 1: agent
    u32 key;
};

// Ids that grow the parties array stop here.
constexpr u32 kPyCliMaxPartyId = 4096;

// Party flags.
constexpr u32 kPyCliFlagEnterPending = 0x1;
constexpr u32 kPyCliFlagReadyPending = 0x2;
constexpr u32 kPyCliFlagBattlePending = 0x4;
constexpr u32 kPyCliFlagBusy = 0x7;
constexpr u32 kPyCliFlagNotice = 0x8;
constexpr u32 kPyCliFlagOption = 0x10;
constexpr u32 kPyCliFlagObserver = 0x20;
constexpr u32 kPyCliFlagBattleSelection = 0x40;
constexpr u32 kPyCliFlagLeader = 0x80;
constexpr u32 kPyCliFlagServer = 0x100;

struct PyCliPlayerNote {
    u32 party;
    const PartyPlayerEntry* entry;
};
struct PyCliHenchmanNote {
    u32 party;
    const PartyHenchmanEntry* entry;
};
struct PyCliHeroNote {
    u32 party;
    const PartyHeroEntry* entry;
};
struct PyCliMinionNote {
    u32 party;
    const u32* agent;
};

// Getters: out-of-range ids and positions give null or 0.
u32 PyCliGetPartyId();
u32 PyCliIsLeader();
u32 PyCliGetPartyOption();
u32 PyCliIsBattleSelectionActive();
u32 PyCliGetServerFlag();
u32 PyCliIsActive();
u32 PyCliHasPartyState();
// The mission clock's reading of the same party state (the context's word
// at offset 88): 1 while it is nonzero.
u32 PyCliHasWord88();
u32 PyCliTestStateOrValue();
u32 PyCliGetFlags();
u32 PyCliGetPartyPlayerEntryCount(u32 party);
const PartyPlayerEntry* PyCliGetPartyPlayerEntry(u32 party, u32 position);
u32 PyCliGetPartyHenchmanCount(u32 party);
const PartyHenchmanEntry* PyCliGetPartyHenchman(u32 party, u32 position);
u32 PyCliGetPartyHeroCount(u32 party);
const PartyHeroEntry* PyCliGetPartyHero(u32 party, u32 position);
u32 PyCliGetPartyMinionCount(u32 party);
const u32* PyCliGetPartyMinion(u32 party, u32 position);
u32 PyCliGetPartyValue(u32 party);
u32 PyCliPartyFindPlayerEntry(u32 party, u32 playerId, u32* position);
u32 PyCliPartyFindHenchman(u32 party, u32 agentId, u32* position);
u32 PyCliPartyFindHero(u32 party, u32 heroAgentId, u32* owner);
const PartyIndexEntry* PyCliGetPartyIndexEntry(u32 party, u32 position);
const PartyIndexEntry* PyCliFindPartyEntryByAgent(u32 party, u32 agentId);
const PartyIndexEntry* PyCliFindPartyEntryByPlayer(u32 party, u32 playerId);
// Bit 1 of the player's flags; 1 when there is no such party or player.
u32 PyCliGetMemberState(u32 party, u32 playerId);
// The own party's player marked n-th most recently (0: the latest), or null.
const PartyPlayerEntry* PyCliGetMarkedPlayer(u32 n);

// From the game channel: the player's marked agent (0 clears it).
void PyCliSetPlayerMark(u32 playerId, u32 agentId);

// The party channel's member operations. Each checks what the server named
// and drops, with one log line, what names no party or member.
void PyCliSetOwnParty(u32 party, u32 leader);
void PyCliSetLeader(u32 leader);
void PyCliSetPartyValue(u32 party, u32 value);
void PyCliSnapshotBegin(u32 party);
void PyCliSnapshotEnd(u32 party);
void PyCliPlayerAdd(u32 party, u32 playerId, u32 flags);
void PyCliPlayerRemove(u32 party, u32 playerId);
// Message 462-467's flag changes: which is the message id.
void PyCliPlayerFlag(u32 which, u32 party, u32 playerId, u32 flag);
void PyCliHenchmanAdd(u32 party, u32 agentId, const char16_t* name, u32 firstValue, u32 secondValue);
void PyCliHenchmanRemove(u32 party, u32 agentId);
void PyCliHenchmenClear(u32 party);
void PyCliHeroAdd(u32 party, u32 owner, u32 heroAgentId, u32 heroValue, u32 secondValue);
void PyCliHeroRemove(u32 party, u32 owner, u32 heroAgentId);
