/*
 * Shared helpers for the party windows, mostly small questions put to the mission, party and
 * character clients and answered as a flag, a count or a text. Beside them stands the status
 * control used inside party entries, which layers on the agent status and changes only its
 * measured height. One table of notification codes serves both registering for and recognising
 * party member changes. Apart from that table and other constants the helpers keep no state, so
 * each answer reflects the clients at the moment of the call.
 */
#include "ui/game/party/PtUtil.h"

#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/CliUiMsg.h"
#include "client/MsCliApi.h"
#include "client/MsnTeam.h"
#include "client/PyCliCmd.h"
#include "client/PyCliParty.h"
#include "const/ConstMission.h"
#include "frames/FrApi.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrTooltip.h"
#include "net/gc/GcApi.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/game/controls/GmAgentQuery.h"
#include "ui/hud/GmAgentStatus.h"

namespace {

constexpr u32 kMemberNotifications[] = {
    UI_MSG_PARTY_HENCHMAN_ADDED, UI_MSG_PARTY_HENCHMAN_REMOVED, UI_MSG_PARTY_HENCHMEN_CLEARED,
    UI_MSG_PARTY_HERO_ADDED,     UI_MSG_PARTY_HERO_REMOVED,     UI_MSG_PARTY_PLAYER_JOINED,
    UI_MSG_PARTY_PLAYER_LEFT,    UI_MSG_PARTY_VALUE_CHANGED,
};

// Map types with the party button: 0, 1, 4 to 9, 11, 12 and 15.
constexpr u32 kPartyButtonTypes = 0x9BF3;
constexpr u32 kMapNoPartyButton = 0x1000000;
constexpr u32 kMapNoPartyForming = 0x80000;
constexpr u32 kMissionWordMaxParty = 7;

}  // namespace

namespace {

// A party entry's status: the agent status, a little taller on large pixels.
class CEntryStatus final : public UiCtlInstance {
public:
    // Names the agent status procedure as the base, which is what FrameDefProc reaches from
    // OnAnswer.
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), GmAgentStatusProc); }
    // The base measures first; the entry grows what it answered.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        // False leaves other messages to the usual handling; true below marks the measure as
        // answered, since the base has already run.
        if (info->code != FrMsgMeasure) return false;
        FrameDefProc(info, w, l);
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w); m && m->out) {
            // Snapping comes after the growth so that the final height is the one aligned. A base
            // height of 20 becomes 24 before snapping when the pixel unit is above 1.
            if (FrameGetPixelUnit() > 1.0f) m->out->h += 4.0f;
            m->out->h = FrameSnapCoord(m->out->h);
        }
        return true;
    }
};

}  // namespace

u32 PtEntryStatusProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CEntryStatus>::Proc(info, w, l);
}

// Translates the container's style bits into those of the status: 0x400 carries over, 0x800
// becomes 0x40000 and 0x1000 becomes 0x80000. A container with 0x400 and 0x800 yields 0x15A400.
u32 PtEntryStatusStyle(u32 container) {
    u32 style = FrameTestStyle(container, 0x400) ? 0x11A400 : 0x11A000;
    if (FrameTestStyle(container, 0x800)) style |= 0x40000;
    if (FrameTestStyle(container, 0x1000)) style |= 0x80000;
    return style;
}

u32 PtMapAllowsPartyForming() {
    return (MsCliGetMapFlags() & kMapNoPartyForming) == 0;
}

u32 PtDistrictIsLanguage2() {
    return GcGetDistrictLanguage() == 2;
}

u32 PtGetInviteTarget(u32 agent, u32* owner) {
    const u32 player = GmAgentOwner(agent);
    // The owner is written whatever the answer, and is 0 when no player owns the agent.
    if (owner) *owner = player;
    // A player qualifies when not found in the party and not already part of an outgoing offer. An
    // agent without an owner must instead have the character flag and not be a henchman already
    // present.
    if (player) return !PyCliPartyFindPlayerEntry(0, player, nullptr) && !PyCliIsPlayerInOutgoingOffer(player);
    return GmAgentIsCharFlag4(agent) && !PyCliPartyFindHenchman(0, agent, nullptr);
}

u32 PtMapHasPartyButton() {
    const u32 type = MsCliGetMapType();
    // The range test comes first because a shift by 32 or more is undefined. Type 9 shifts to
    // 0x4D, whose low bit is set; type 10 shifts to 0x26, whose low bit is clear.
    return type < 16 && (kPartyButtonTypes >> type & 1) && !(MsCliGetMapFlags() & kMapNoPartyButton);
}

u32 PtMapHasBattleGuide() {
    const u32 type = MsCliGetMapType();
    return (type == 4 || type == 15) && MsCliGetInstanceType() == 0;
}

const u16* PtTeamNameText(u32 team) {
    const char16_t* name = MsCliGetTeamName(team);
    const u32 v = MsCliGetTeamFlags(team);
    const u16* coded = reinterpret_cast<const u16*>(name);
    // With flags of 0 the coded name is returned as it is; otherwise the flags value and the name
    // are both inserted into text 2655.
    return v ? TextFormat(2655, {TextNum(1, v), TextCoded(10, coded)}) : coded;
}

const u16* PtPartyLeaderName(u32 party) {
    // Static, so the pointer stays valid after the return; callers get an empty text rather than
    // null.
    static const u16 kEmpty[1] = {0};
    const PartyPlayerEntry* first = PyCliGetPartyPlayerEntry(party, 0);
    if (!first) {
        LogPrintA(2, "Party window: party %u has no player to name", party);
        return kEmpty;
    }
    const u16* name = ChCliGetPlayerName(first->playerId);
    return name ? name : kEmpty;
}

u32 PtPartySizeNoHenchmen(u32 party) {
    return PyCliGetPartyValue(party) + PyCliGetPartyPlayerEntryCount(party) + PyCliGetPartyHeroCount(party);
}

u32 PtPartySize(u32 party) {
    return PtPartySizeNoHenchmen(party) + PyCliGetPartyHenchmanCount(party);
}

u32 PtMapMaxPartySize() {
    const u32 map = MsCliGetMapId();
    // The id is checked against the table size before the lookup; an id outside it gives a maximum
    // of 0.
    const u32* row = map < kConstMissionCount ? ConstMissionGet(map) : nullptr;
    return row ? row[kMissionWordMaxParty] : 0;
}

u32 PtSearchTypeOrder(u32 type) {
    // Indexed by type and giving its position, not the reverse: type 2 comes first, then 0, 1, 4
    // and 3. An unknown type gets 5, behind them all.
    static constexpr u32 kOrder[] = {1, 2, 0, 4, 3};
    return type < 5 ? kOrder[type] : 5;
}

u32 PtSearchTypeText(u32 type) {
    static constexpr u32 kText[] = {57782, 57784, 57785, 57786, 57833};
    return type < 5 ? kText[type] : kTextNone;
}

void PtTooltipByScreenHalf(u32 frame) {
    FrSizeF size{}, screen{};
    FrameGetGeometry(frame, nullptr, &size, nullptr, nullptr);
    FrameGetGeometry(0, nullptr, &screen, nullptr, nullptr);
    FrPointF centre{};
    // The centre is mapped into the space of frame 0, whose size was read above, so the two can be
    // compared. A centre exactly on the middle counts as the left half.
    FrameMapPoint(&centre, frame, {size.w / 2, size.h / 2}, 0);
    if (centre.x > screen.w / 2)
        FrameSetTooltipPlacement(frame, 3, 12, {0, 0});
    else
        FrameSetTooltipPlacement(frame, 5, 10, {0, 0});
}

u32 PtIsMemberNotification(u32 code) {
    for (u32 c : kMemberNotifications)
        if (c == code) return 1;
    return 0;
}

void PtRegisterMemberNotifications(u32 frame) {
    for (u32 c : kMemberNotifications) FrameRegisterNotify(frame, c);
}

// Reads the party id from the first word of a notification's record. On false the caller's party
// is left unwritten and must not be used.
bool PtNoteParty(u32 code, uintptr_t payload, u32* party) {
    if (!payload) {
        LogPrintA(2, "Party window: notification 0x%x without its record", code);
        return false;
    }
    *party = *reinterpret_cast<const u32*>(payload);
    return true;
}
