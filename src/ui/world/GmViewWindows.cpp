/*
 * Drives the world view's windows from one constant table, in which a row's index also gives the
 * window's child id. GmViewWindowShow is the path that toggles, the restore of remembered windows
 * and close requests take: it notes the open state in the preferences, then activates, destroys or
 * creates the frame. A window's place is read back from its preference slot at creation and
 * written by GmViewWindowPlacementSave, which needs the frame still alive. Notifications of the
 * windows come to GmViewWindowChildNotify, which relays them between siblings. No frame ids are
 * kept here; each use looks the child up again, so a closed window is simply not found.
 */
#include "ui/world/GmViewWindows.h"

#include "ui/game/compass/Compass.h"

#include "base/rtl/EdAssert.h"
#include "client/ChCliApi.h"
#include "client/MsCliApi.h"
#include "const/ConstKey.h"
#include "engine/controls/DlgMsg.h"
#include "frames/FrApi.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "avatars/AvApi.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/game/attributes/AttribFrame.h"
#include "ui/game/controls/FeatBoard.h"
#include "ui/game/guild/GuildWindow.h"
#include "ui/game/inventory/InvAccount.h"
#include "ui/game/inventory/InvEquipSet.h"
#include "ui/game/inventory/InvSalvage.h"
#include "ui/game/inventory/Inv.h"
#include "ui/game/inventory/InvBag.h"
#include "ui/game/observer/ObGameSelect.h"
#include "ui/game/party/PtBattleGuide.h"
#include "ui/game/party/PtMinionRoster.h"
#include "ui/game/party/PtSearch.h"
#include "ui/game/pvpitem/PvpItemCreate.h"
#include "ui/game/quest/QuestLog.h"
#include "ui/game/score/ScoreChart.h"
#include "ui/game/templates/TemplatesCode.h"
#include "ui/game/templates/TemplatesLoad.h"
#include "ui/game/templates/TemplatesManage.h"
#include "ui/game/templates/TemplatesSave.h"
#include "ui/game/tournament/AtnMain.h"
#include "ui/game/merchant/VnFrame.h"
#include "ui/game/windows/GmAgentCommander.h"
#include "ui/game/windows/GmAnnouncement.h"
#include "ui/game/windows/GmDeckBuilder.h"
#include "ui/game/windows/GmDye.h"
#include "ui/game/windows/GmHairStyle.h"
#include "ui/game/windows/GmMercenaryRoster.h"
#include "ui/game/windows/GmFriendsList.h"
#include "ui/game/windows/GmHelpGuide.h"
#include "ui/game/windows/GmNpc.h"
#include "ui/game/windows/GmPetCommander.h"
#include "ui/game/windows/GmSelectMission.h"
#include "ui/game/windows/GmSkDialogs.h"
#include "ui/game/windows/GmTrade.h"
#include "ui/game/windows/GmVote.h"
#include "ui/game/worldmap/GmMapWindow.h"
#include "ui/hud/GmChat.h"
#include "ui/world/GmApi.h"
#include "ui/hud/GmStartMenuBase.h"
#include "ui/world/GmView.h"

namespace {

// Marks for a column that does not apply to a row. The code compares with them before it uses the
// column, so a new row must put the right mark in place of a plain 0, which is a real value in the
// entry column (InvAggregate).
constexpr u32 N = kGmNoText, K = kGmWindowNoKey, E = kGmWindowNoEntry, S = kGmWindowNoSlot;

// Each window the world view opens: its procedure, name, dialog flags, style,
// whether its place is kept, title, key, menu entry and slot.
constexpr GmViewWindowRow kRows[kGmWindowCount] = {
    {GmAgentCommanderProc, u"AgentCommander0", 0x63, 0x20, 1, N, 220, E, 50},
    {GmAgentCommanderProc, u"AgentCommander1", 0x63, 0x20, 1, N, 221, E, 51},
    {GmAgentCommanderProc, u"AgentCommander2", 0x63, 0x20, 1, N, 222, E, 52},
    {GmAgentCommanderProc, u"AgentCommander3", 0x63, 0x20, 1, N, 258, E, 93},
    {GmAgentCommanderProc, u"AgentCommander4", 0x63, 0x20, 1, N, 259, E, 94},
    {GmAgentCommanderProc, u"AgentCommander5", 0x63, 0x20, 1, N, 260, E, 95},
    {GmAgentCommanderProc, u"AgentCommander6", 0x63, 0x20, 1, N, 261, E, 96},
    {GmAnnouncementProc, u"Announcement", 0x59, 0x20, 0, 823, K, E, S},
    {AttribFrameProc, u"Attributes", 0x59, 0x20, 1, 706, 138, 1, 53},
    {AtnAutoTournProc, u"AutoTourn", 0x59, 0x20, 0, N, K, E, 54},
    {GmDeckBuilderProc, u"DeckBuilder", 0x59, 0x20, 1, N, 143, 2, 55},
    {GmDyeProc, u"Dye", 0x59, 0x20, 0, 56399, K, E, 56},
    {FeatBoardProc, u"FeatBoard", 0x59, 0x20, 0, N, K, E, S},
    {GmFriendsListProc, u"Friends", 0x59, 0x20, 1, 1343, 185, 4, 57},
    {GuildWindowProc, u"Guild", 0x59, 0x20, 1, 1344, 186, 5, 58},
    {GmHairStyleProc, u"HairStyle", 0x41, 0x20, 0, 84433, K, E, 59},
    {GmHelpGuideProc, u"HelpGuide", 0x59, 0x20, 1, 69097, 228, 6, 60},
    {InvWindowProc, u"Inventory", 0x41, 0x20, 1, N, 139, 7, 61},
    {InvAccountProc, u"InvAccount", 0x41, 0x20, 0, 795, K, E, 62},
    {InvAggregateProc, u"InvAggregate", 0x41, 0x20, 1, 843, 184, 0, 63},
    {InvAuxProc, u"InvAuxiliary", 0x41, 0x0, 32, 802, K, E, 64},
    {InvEquipSetProc, u"InvEquipSet", 0x41, 0x20, 0, 1161, K, E, S},
    {InvUpgradeProc, u"InvUpgrade", 0x41, 0x30, 0, 39909, K, E, 90},
    {GmMapWindowProc, u"MapWindow", 0x59, 0x20, 1, N, 182, 9, 65},
    {GmMercenaryRosterProc, u"MercenaryRoster", 0x41, 0x20, 0, 93655, K, E, S},
    {GmNpcProc, u"NPCInteract", 0x1, 0x20, 0, N, K, E, S},
    {ObGameSelectProc, u"ObserveSelect", 0x59, 0x20, 1, 827, 194, 10, 67},
    {PtBattleGuideProc, u"PartyBattle", 0x59, 0x20, 0, N, K, E, 70},
    {PtMinionRosterProc, u"PartyMinions", 0x59, 0x20, 1, 88052, 253, E, 92},
    {PtSearchProc, u"PartySearch", 0x59, 0x20, 1, 52266, 191, 14, 72},
    {GmPetCommanderProc, u"PetCommanderPlayer", 0x63, 0x20, 0, N, 223, E, 73},
    {GmPetCommanderProc, u"PetCommanderHero0", 0x63, 0x20, 0, N, 224, E, 74},
    {GmPetCommanderProc, u"PetCommanderHero1", 0x63, 0x20, 0, N, 225, E, 75},
    {GmPetCommanderProc, u"PetCommanderHero2", 0x63, 0x20, 0, N, 226, E, 76},
    {GmPetCommanderProc, u"PetCommanderHero3", 0x63, 0x20, 0, N, 254, E, 97},
    {GmPetCommanderProc, u"PetCommanderHero4", 0x63, 0x20, 0, N, 255, E, 98},
    {GmPetCommanderProc, u"PetCommanderHero5", 0x63, 0x20, 0, N, 256, E, 99},
    {GmPetCommanderProc, u"PetCommanderHero6", 0x63, 0x20, 0, N, 257, E, 100},
    {PvpItemCreateProc, u"PvpItemCreate", 0x59, 0x20, 0, 50515, 218, E, 77},
    {QuestWindowProc, u"Quest", 0x59, 0x20, 1, 1116, 142, 15, 78},
    {InvSalvageProc, u"Salvage", 0x41, 0x30, 0, 38526, K, E, 79},
    {ScoreChartProc, u"ScoreChart", 0x59, 0x20, 1, 1151, 189, 16, 80},
    {GmSelectMissionProc, u"SelectMission", 0x59, 0x20, 0, 836, K, E, 82},
    {GmSkCaptureProc, u"DlgSkillCapture", 0x59, 0x20, 0, 860, K, E, S},
    {GmSkPlaceProc, u"DlgSkillPlace", 0x1, 0x20, 0, N, K, E, S},
    {GmSkTomeProc, u"SkillTome", 0x59, 0x20, 0, N, K, E, 83},
    {TemplatesCodeProc, u"TempltCodeEquip", 0x41, 0x20, 0, 50525, 209, E, S},
    {TemplatesCodeProc, u"TempltCodeSkill", 0x41, 0x20, 0, 50526, 210, E, S},
    {TemplatesLoadProc, u"TempltLoadEquip", 0x59, 0x20, 0, 50525, 209, E, 84},
    {TemplatesLoadProc, u"TempltLoadSkill", 0x59, 0x20, 0, 50526, 210, E, 84},
    {TemplatesManageProc, u"TempltManage", 0x59, 0x20, 0, 54203, 211, E, 86},
    {TemplatesSaveProc, u"TempltSaveEquip", 0x59, 0x20, 0, 50530, 212, E, 87},
    {TemplatesSaveProc, u"TempltSaveSkill", 0x59, 0x20, 0, 50531, 213, E, 88},
    {GmTradeProc, u"DlgTrade", 0x41, 0x20, 0, N, K, E, 89},
    {VnFrameProc, u"Vendor", 0x59, 0x20, 0, N, K, E, S},
    {VnFrameProc, u"NPCInteract", 0x41, 0x20, 0, N, K, E, S},
    {GmVoteProc, u"Vote", 0x0, 0x30, 0, N, K, E, S},
};

// A remembered row always has a slot.
constexpr bool RememberedRowsHaveSlots() {
    // Only bit 0 of the column means remembered. InvAuxiliary has 32, and 32 & 1 is 0, so it would
    // pass even without a slot.
    for (const GmViewWindowRow& r : kRows)
        if ((r.remember & 1) && r.slot == S) return false;
    return true;
}
// Breaks the build for a remembered row without a slot, since GmViewWindowShow hands such a row's
// slot to the preferences with no test of its own.
static_assert(RememberedRowsHaveSlots());

// Child ids run on from kGmChildWindowFirst in table order, so moving a row changes its window's
// id and must go together with the row constants.
u32 Child(u32 view, u32 index) {
    return FrameGetChild(view, kGmChildWindowFirst + index);
}

// Shows the name of the key now mapped to the row's action. A row without an action, or an action
// with no key mapped, leaves the frame's key text as it was.
void SetKeyText(u32 frame, const GmViewWindowRow& row) {
    if (row.hotkey == K) return;
    u32 index = 0, key = 0;
    if (FrameFindKeyMapping(row.hotkey, &index, &key)) FrameSetKeyText(frame, ConstKeyGetName(key));
}

}  // namespace

// The index must be below kGmWindowCount. The reference is to the constant table, so it stays
// valid for the life of the program.
const GmViewWindowRow& GmViewWindowGetRow(u32 index) {
    KV_ASSERTM(index < kGmWindowCount, "GmView");
    return kRows[index];
}

// Gives 0 or 1 from bit 0 alone: InvAuxiliary's 32 gives 0.
u32 GmViewWindowIsPersistent(u32 index) {
    return GmViewWindowGetRow(index).remember & 1;
}

// Opens or closes one window and returns its frame id, or 0 when it is closed or could not be
// created. Closing a window that is not open does nothing more than note the state. Opening one
// that is already open depends on param: with 0 the window is brought forward and its id returned,
// otherwise it is built anew.
u32 GmViewWindowShow(u32 view, u32 index, u32 show, uintptr_t param) {
    const GmViewWindowRow& row = GmViewWindowGetRow(index);
    // Comes before the early returns, so a remembered row's state is noted on each path, also when
    // the window was already open or already closed.
    if (row.remember & 1) PrSetWindowPosFlags(row.slot, show ? 1 : 0);
    const u32 id = kGmChildWindowFirst + index;
    if (u32 old = FrameGetChild(view, id)) {
        if (!show) {
            FrameDestroy(old);
            return 0;
        }
        if (!param) {
            FrTopLevelActivateFrame(FrFrameFromId(FrameGetTopLevel(old)));
            return old;
        }
        // The param reaches the window's procedure only through FrameCreate, so a new param needs
        // a new frame. The old one goes first because both use the same child id.
        FrameDestroy(old);
    } else if (!show) {
        return 0;
    }
    const u32 window = FrameCreate(view, row.style, id, row.proc, param, row.name);
    if (!window) return 0;
    // A window opened while the view keeps that child hidden is created all the same, but starts
    // hidden.
    if (!GmViewChildVisible(id)) FrameShow(window, 0);
    FramePushHandler(window, UiCtlDlgProc, row.dialogFlags);
    if (row.title != N) FrameSetTitle(window, TextGet(row.title));
    SetKeyText(window, row);
    FrameApplyLayout(view, u"GmView-Dialog");
    // Follows the layout, so that the stored place has the last word over the default one. Dialog
    // flags 0x8 and 0x10 keep the width and the height: 0x59 (Attributes) has both, 0x41
    // (Inventory) has neither, so both its sizes are set to 0.
    if (row.slot != S) GmViewWindowPlacementRestore(window, row.dialogFlags & 0x8, row.dialogFlags & 0x10, row.slot);
    return window;
}

// Returns the new frame id after opening and 0 after closing. The window is opened with param 0,
// so this suits rows that need no creation data.
u32 GmViewWindowToggle(u32 view, u32 index) {
    return GmViewWindowShow(view, index, Child(view, index) ? 0 : 1, 0);
}

// Reads the slot's record, turns it into anchors and sets them. keepWidth and keepHeight count as
// true for any value but 0, as callers pass masked flag bits such as 0x8. The sizes are cleared
// after the anchors are set, so a size that is not kept does not survive from the record.
void GmViewWindowPlacementRestore(u32 frame, u32 keepWidth, u32 keepHeight, u32 slot) {
    PrWindowPos record{};
    PrGetWindowPos(slot, &record);
    FrAnchor anchors{};
    PrWindowPosToPlacement(&record, &anchors);
    FrameSetAnchors(frame, &anchors);
    if (!keepWidth) FrameSetWidth(frame, 0);
    if (!keepHeight) FrameSetHeight(frame, 0);
}

// The reverse of the restore: anchors to record to preferences. Frames that are not direct
// children of the view are ignored, as are children without a slot. The child id leads back to the
// row: kGmChildWindowFirst + 3 is row 3, AgentCommander3, whose slot is 93.
void GmViewWindowPlacementSave(u32 view, u32 frame) {
    if (!view || !FrameIsValid(frame) || FrameGetParent(frame) != view) return;
    const u32 id = FrameGetChildId(frame);
    u32 slot = S;
    if (id >= kGmChildWindowFirst && id < kGmChildWindowFirst + kGmWindowCount) {
        const u32 index = id - kGmChildWindowFirst;
        slot = kRows[index].slot;
        // The vendor's row has no slot, so GmViewWindowShow does not restore its place, yet the
        // place is saved here under a slot of its own.
        if (slot == S && index == kGmRowVendor) slot = kGmVendorSlot;
    } else if (id == kGmChildParty) {
        // The party window is not in the table, so its slot has to be named here.
        slot = kGmPartySlot;
    }
    if (slot == S) return;
    FrAnchor anchors{};
    FrameGetAnchors(frame, &anchors);
    PrWindowPos record{};
    PrWindowPosFromPlacement(slot, &anchors, &record);
    PrSetWindowPos(slot, &record);
}

// Titles and key names are set once, at creation. This sets them again on the windows now open, so
// that a changed text or key mapping shows without reopening them. Rows without a title keep what
// they have.
void GmViewWindowTitlesRefresh(u32 view) {
    for (u32 i = 0; i < kGmWindowCount; ++i) {
        const u32 window = Child(view, i);
        if (!window) continue;
        if (kRows[i].title != N) FrameSetTitle(window, TextGet(kRows[i].title));
        SetKeyText(window, kRows[i]);
    }
}

void GmViewWindowsRestore(u32 view) {
    for (u32 i = 0; i < kGmWindowCount; ++i) {
        const GmViewWindowRow& r = kRows[i];
        // Bit 0 alone is not enough: the row must also have a start menu entry that is available
        // now. Attributes (entry 1, slot 53) can come back this way, while AgentCommander0 is
        // remembered too but has no entry and is passed over. The test for no entry comes first,
        // so that the mark is not looked up as an entry.
        if ((r.remember & 1) && r.entry != E && PrIsWindowPosSet(r.slot) && GmStartMenuEntryAvailable(r.entry))
            GmViewWindowShow(view, i, 1, 0);
    }
}

// Leaves the trade window open. The others are closed with FrameClose and not through
// GmViewWindowShow, so this loop does not itself touch the remembered open state. The chat has no
// row and gets a close message of its own.
void GmViewWindowsCloseAll(u32 view) {
    for (u32 i = 0; i < kGmWindowCount; ++i) {
        if (i == kGmRowTrade) continue;
        if (const u32 window = Child(view, i)) FrameClose(window);
    }
    if (const u32 chat = FrameGetChild(view, kGmChildChat)) FrameSendMessage(chat, GM_CHAT_MSG_CLOSE, 0, 0);
}

// Two rows use the NPCInteract name with different procedures, so both are closed. A row that is
// not open is left as it is, and neither is remembered, so no preference changes.
void GmViewNpcWindowsClose(u32 view) {
    GmViewWindowShow(view, kGmRowNpcInteract, 0, 0);
    GmViewWindowShow(view, kGmRowNpcInteract2, 0, 0);
}

// Kinds 0 to 6 match the seven Templt rows by position, so those rows must stay together and in
// the order of the kinds.
u32 GmViewTemplateWindowIndex(u32 kind) {
    KV_ASSERTM(kind <= 6, "GmView");
    return kGmRowTemplateFirst + kind;
}

// Puts the question up and returns at once; the answer is not read here. A box left from an
// earlier call is destroyed first, so there is one at a time under this child id.
void GmViewObserveLeaveConfirm(u32 view) {
    if (const u32 old = FrameGetChild(view, kGmChildObserveLeave)) FrameDestroy(old);
    const u32 box = FrameCreate(view, 0x95000, kGmChildObserveLeave, UiCtlMsgBoxProc, uintptr_t(TextGet(830)), nullptr);
    if (!box) return;
    FramePushHandler(box, UiCtlDlgProc, 0);
    DlgMsgSetButton6Text(box, TextChars(TextGet(25)));
    DlgMsgSetButton4Text(box, TextChars(TextGet(26)));
}

namespace {
// A character of another player that is not hostile.
bool TradeCandidate(u32 agent) {
    // No agent is refused before any lookup. Further down, an agent with no owning player fails
    // just like one's own.
    if (!agent || AvGetType(agent) == 0) return false;
    const u32 owner = GmApiAgentOwner(agent);
    return owner && owner != MsCliGetPlayerId() && GmApiAgentAllegiance(agent) != 3;
}
}  // namespace

// Takes what the window of row index reports. A close request is treated alike for all rows and
// goes through GmViewWindowShow, so the remembered state is cleared along with the frame. Codes a
// row does not know are ignored.
void GmViewWindowChildNotify(u32 view, u32 index, const FrNotifyInfo* n) {
    if (!n) return;
    const u32 code = n->code;
    if (code == FrNotifyCloseRequest) {
        GmViewWindowShow(view, index, 0, 0);
        return;
    }
    // Drops the message when the target window is not open, so the cases below need no test for
    // it.
    auto send = [&](u32 child, u32 message, uintptr_t w, uintptr_t l) {
        if (const u32 f = FrameGetChild(view, child)) FrameSendMessage(f, message, w, l);
    };
    switch (index) {
        case kGmRowInventory:
            // For the query, wparam is the address of a u32 that receives 1 or 0 before the call
            // returns; a null address is skipped. The PvP item window is toggled only when the
            // player flag is set and the instance type is 0, and that holds for closing it from
            // here as well.
            if (code == GM_INVENTORY_NOTIFY_CLOSE_AGGREGATE) GmViewWindowShow(view, kGmRowInvAggregate, 0, 0);
            else if (code == GM_INVENTORY_NOTIFY_AGGREGATE_QUERY && n->wparam)
                *reinterpret_cast<u32*>(n->wparam) = FrameGetChild(view, kGmChildInvAggregate) ? 1 : 0;
            else if (code == GM_INVENTORY_NOTIFY_TOGGLE_EQUIP_SET) GmViewWindowToggle(view, kGmRowInvEquipSet);
            else if (code == GM_INVENTORY_NOTIFY_TOGGLE_PVP_CREATE && ChCliIsOwnPlayerFlag11() && MsCliGetInstanceType() == 0)
                GmViewWindowToggle(view, kGmRowPvpItemCreate);
            break;
        case kGmRowInvAggregate:
            // Keeps an open inventory window in step with this one. An inventory opened later
            // misses these messages and can ask with the query above.
            if (code == FrNotifyCreated || code == FrNotifyDestroying)
                send(kGmChildInventory,
                     code == FrNotifyCreated ? GM_INVENTORY_MSG_AGGREGATE_OPENED : GM_INVENTORY_MSG_AGGREGATE_CLOSED, 0, 0);
            break;
        case kGmRowMapWindow:
            if (code == GM_MAP_WINDOW_NOTIFY_COMPASS) send(kGmChildCompass, COMPASS_MSG_PLACE_AT, n->wparam, 0);
            break;
        case kGmRowSelectMission:
            // Tied to destruction and not to the close request, so the party window hears of it
            // however the window went away.
            if (code == FrNotifyDestroying) send(kGmChildParty, GM_PARTY_MSG_MISSION_CLOSED, 0, 0);
            else if (code == GM_SELECT_MISSION_NOTIFY_CHOSEN) send(kGmChildParty, GM_PARTY_MSG_MISSION_CHOSEN, n->wparam, n->lparam);
            break;
        case kGmRowTrade:
            if (code == FrNotifyDestroying) {
                if (TradeCandidate(AvGetHoverOrSelected())) GmViewChildSetHidden(view, kGmChildBtnTrade, 1, kGmHideOwn);
            } else if (code == GM_TRADE_NOTIFY_DONE) {
                GmViewLastTradeSet();
            } else if (code == GM_TRADE_NOTIFY_SHOW_INVENTORY) {
                GmViewWindowShow(view, kGmRowInventory, 1, 0);
                // Must follow the opening of the inventory: GmViewWindowShow applies the dialog
                // layout and the stored place to a new window, which would otherwise override the
                // trade layout.
                FrameApplyLayout(view, u"GmView-Trade");
                GmViewChildSetHidden(view, kGmChildBtnTrade, 0, kGmHideOwn);
            }
            break;
        default: break;
    }
}
