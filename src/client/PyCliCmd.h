#pragma once
// The party leader's commands and the server state that answers them: battle
// selection and its entries, refusals and their texts, notices, the party
// state, the offer lists between parties and the choice list. Game thread
// only; a party id of 0 means the own party.

#include "base/rtl/Types.h"
#include "client/CliUiMsg.h"

struct PartyBattleEntry {
    u32 index;
    u32 kind;
    char16_t name[32];
    u32 firstValue;
    u32 secondValue;
    u32 tournamentId;  // 0: none
};

// The code that means success, and the local refusals.
constexpr u32 kPyCliCodeBusy = 2;
constexpr u32 kPyCliCodeRefused = 42;
constexpr u32 kPyCliCodeNotLeader = 55;
constexpr u32 kPyCliCodeSuccess = 80;
// Map id that names no map.
constexpr u32 kPyCliNoMap = 877;

// UI_MSG_PARTY_SERVER_TEXT (0x100000a7, the text itself) is in CliUiMsg.h.

struct PyCliCodeText {
    u32 code;
    const u16* text;  // coded
};
struct PyCliNotice {
    const char16_t* text;
    u32 flag;
    u32 value;
};
struct PyCliCommandResult {
    u32 code;
    u32 value;
    const void* text;  // coded (u16) for codes, the server's text (char16_t) for message 486
};
struct PyCliChoiceList {
    const u32* values;
    u32 valueCount;
    const u32* triples;  // three words each
    u32 tripleCount;
};

// The game screen's map-change request: kind 0 by key, 1 by the four values
// (district, language, map, region), 2 the third kind.
struct PyCliTravelRequest {
    u8 key[16];
    u32 values[4];
    u32 kind;
};

// Getters.
u32 PyCliIsPlayerInOutgoingOffer(u32 playerId);
void PyCliCollectIncomingOffers(u32* out, u32 room, u32* count);
void PyCliCollectOutgoingOffers(u32* out, u32 room, u32* count);
const PartyBattleEntry* PyCliGetBattleEntry(u32 index);
const PartyBattleEntry* PyCliNextVisibleBattleEntry(u32* cursor);

// Texts: codes 0-79 and values 0-7; others read as text 2599.
const u16* PyCliErrorText(u32 code);
const u16* PyCliResultText(u32 value);

// Commands.
void PyCliEnterBattleMode();
void PyCliLeaveBattleMode();
void PyCliShowChoiceList();
void PyCliSetPartyOption(u32 flag);
void PyCliOfferReply1(u32 party);
void PyCliOfferCancel(u32 party);
void PyCliOfferReply2(u32 party);
u32 PyCliInvite(u32 key);
u32 PyCliInviteSecondKind(u32 key);
u32 PyCliInviteByName(const char16_t* name);
void PyCliLeaveParty();
void PyCliSetReady();
void PyCliChooseBattle(u32 index, const char16_t* text);
void PyCliChooseBattleByTournament(u32 tournamentId);
void PyCliStartBattle(u32 mapId, u32 value, u32 flag);
void PyCliStartBattleHere(u32 flag);
void PyCliObserverRequest();
u32 PyCliKickPlayer(u32 key);
void PyCliKickHenchman(u32 key);
void PyCliSetPlayerOption(u32 value);
void PyCliSendTravel(const PyCliTravelRequest* request, u32 flag);

// Reports.
void PyCliReportError(u32 note, u32 code);
void PyCliReportCommandResult(u32 code);

// The party channel's operations.
void PyCliBattleEntryAdd(const PartyBattleEntry& e, u32 notify);
void PyCliBattleEntriesClear();
void PyCliBattleListDone();
void PyCliBattleEntryRemove(u32 index);
void PyCliEnterRefused(u32 code);
void PyCliBattleSelectionOn();
void PyCliBattleSelectionOff();
void PyCliSetNotice(u32 value, u32 flag, const char16_t* text);
void PyCliPartyError(u32 code);
void PyCliSetServerValue(u32 value);
void PyCliSetOption(u32 flag);
// Messages 454-459: which is the message id.
void PyCliOfferListChange(u32 which, u32 party);
void PyCliSetServerFlag();
void PyCliReadyRefused(u32 code);
void PyCliSetChoiceList(const u32* values, u32 valueCount, const u32* triples, u32 tripleCount);
void PyCliSetObserverFlag();
void PyCliSetPartyState(u32 state, u32 value, const char16_t* text);
void PyCliCommandResultText(const char16_t* text);
void PyCliCommandResultValue(u32 value);
void PyCliResultTextNote(u32 value);
