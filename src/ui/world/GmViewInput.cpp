/*
 * Turns the world view's mouse, drag and key messages into calls on the camera, the walk,
 * selection, windows, chat and the client's send functions. Clicks and party keys broadcast
 * selection codes, and the two select requests here carry those flags on into GmViewInteract,
 * which chooses the action. Observers share most of the handlers but are kept away from walking
 * and interacting. Presses are refused while the world map blocks input or CiCliIsPlaying answers,
 * but releases still go through, so that a button or key held when the block began is let go.
 * Prompts opened here as children of the view answer through GmViewInputChildNotify, which checks
 * the item again before sending.
 */
#include "ui/world/GmViewInput.h"

#include "ui/game/compass/Compass.h"
#include "ui/world/GmViewNotify.h"

#include <cmath>
#include <cstdio>

#include "avatars/AvApi.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Str.h"
#include "base/rtl/Time.h"
#include "client/ChCliApi.h"
#include "client/ChCliCmd.h"
#include "client/ChCliHero.h"
#include "client/ChCliPet.h"
#include "client/ChCliSkill.h"
#include "client/ChCliSkillUse.h"
#include "client/CiCliApi.h"
#include "client/CliMsg.h"
#include "client/CommCli.h"
#include "client/CtChatEdit.h"
#include "client/ItCliApi.h"
#include "client/MsCliApi.h"
#include "client/PyCliParty.h"
#include "const/ConstMission.h"
#include "engine/controls/DlgMsg.h"
#include "engine/map/Map.h"
#include "engine/map/MapDetail.h"
#include "engine/map/MapProp.h"
#include "graphics/core/GrTrans.h"
#include "models/ModelApi.h"
#include "platform/storage/File.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "client/CharMsg.h"
#include "text/TextEncode.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/hud/GmChat.h"
#include "ui/world/GmApi.h"
#include "ui/world/GmCam.h"
#include "ui/world/GmCamCtl.h"
#include "ui/hud/GmSkBar.h"
#include "ui/hud/GmCoreAction.h"
#include "ui/world/GmViewNotifyItems.h"
#include "ui/game/templates/TemplatesHelpers.h"
#include "ui/game/windows/DlgDev.h"
#include "ui/game/windows/GmGoldSplit.h"
#include "ui/game/windows/GmHeroCommander.h"
#include "ui/game/windows/GmItemSplit.h"
#include "ui/game/windows/GmTrade.h"
#include "engine/controls/CtlBtn.h"
#include "ui/hud/GmStartMenuBase.h"
#include "ui/world/GmView.h"
#include "ui/world/GmViewWindows.h"
#include "ui/world/GmWalk.h"
#include "ui/game/inventory/Inv.h"

namespace {

// Unregistering takes the same flags the key was registered with, so the developer keys have their
// own value; key 68 changes to flags 5 while it is held.
constexpr u32 kKeyFlags = 4;
constexpr u32 kDevKeyFlags = 41;
// The observer's mask is this one without bit 0x2000000, so a click by an observer picks from
// fewer kinds of agent.
constexpr u32 kAgentMask = 0x60026DB;
constexpr u32 kObserverAgentMask = 0x40026DB;

bool Observing() {
    return MsCliIsObserving() != 0;
}

u32 Child(u32 view, u32 id) {
    return view ? FrameGetChild(view, id) : 0;
}

// Reads one word of the current map's ConstMission row. A map id outside the table, or a missing
// row, reads as 0, so callers must accept 0 as "unknown": a test such as RowWord(0) != 5 passes
// there.
u32 RowWord(u32 word) {
    const u32 map = MsCliGetMapId();
    const u32* row = map < kConstMissionCount ? ConstMissionGet(map) : nullptr;
    return row ? row[word] : 0;
}

bool Blocked() {
    return GmViewWorldMapBlocksInput() || CiCliIsPlaying();
}

// A missing child drops the message silently. A caller that passes the address of a result must
// set the result beforehand, as it may come back untouched.
void SendControl(u32 view, u32 child, u32 message, uintptr_t w) {
    if (const u32 c = Child(view, child)) FrameSendMessage(c, message, w, 0);
}

// The record has four words, and those not given stay 0. Callers must pass at most four words. The
// record is a local, so its address is good only until this function returns.
void Broadcast(u32 code, std::initializer_list<u32> words) {
    u32 record[4] = {};
    u32 i = 0;
    for (u32 w : words) record[i++] = w;
    FrameBroadcast(code, uintptr_t(record), 0);
}

// The registry rows the keys toggle.
void ToggleRow(u32 view, u32 row) {
    GmViewWindowToggle(view, row);
}

constexpr u32 kRowAttributes = 8, kRowDeckBuilder = 10, kRowFriends = 13, kRowGuild = 14, kRowHelpGuide = 16,
              kRowInventory = 17, kRowInvAggregate = 19, kRowMapWindow = 23, kRowObserveSelect = 26,
              kRowPartyMinions = 28, kRowPartySearch = 29, kRowPvpItemCreate = 38, kRowQuest = 39,
              kRowScoreChart = 41;

// A start-menu hotkey works while any entry it opens is available.
bool StartMenuAllows(u32 action) {
    // count is the cursor GmStartMenuEntryForAction moves along, so the same variable must go into
    // each call. An action that no entry opens is allowed; an action with entries is refused only
    // when every one of them is unavailable.
    u32 count = 0;
    u32 entry = GmStartMenuEntryForAction(action, &count);
    if (entry == kGmStartMenuNone) return true;
    for (; entry != kGmStartMenuNone; entry = GmStartMenuEntryForAction(action, &count))
        if (GmStartMenuEntryAvailable(entry)) return true;
    return false;
}

// A key bound to the action is held.
bool ActionHeld(u32 action) {
    // An action may be bound to several keys; index carries the walk from one mapping to the next,
    // and one held key is enough.
    u32 index = 0, key = 0;
    while (FrameFindKeyMapping(action, &index, &key))
        if (FrameIsKeyDown(key)) return true;
    return false;
}

// The hover is set even while the action key is held; that key stops just the message to the
// server. If there is no owner, or the owner can't be watched, the agent itself is tried instead.
void WatchAgent(u32 agent, u32 owner) {
    if (AvIsAgentValid(agent)) AvSetHover(agent);
    if (GmViewGetFlags() & kGmViewActionHeld) return;
    if (owner && GmApiCanWatchPlayer(owner)) CliSendWords<8>(75, {owner});
    else if (GmApiCanWatchAgent(agent)) ChCliSendMsg73(agent);
}

void SelectNearest(u32 bits) {
    AvTargetNearest(GmViewNameDisplayMask(bits, 1));
}

void HeroSkillUse(u32 hero, u32 slot) {
    // hero is a position in the hero list, not a hero id. With hero 1 the loop passes the first
    // entry, raises position to 1 and stops on the second. A list that is too short ends with a
    // null entry and nothing is done.
    u32 cursor = 0, position = 0;
    const ChCliHeroEntry* e = nullptr;
    while ((e = ChCliNextHeroEntry(&cursor)) != nullptr && position < hero) ++position;
    // The agent is needed for the skillbar calls below, so an entry without one is left out, as is
    // hero 38.
    if (!e || e->hero == 38 || !e->agent) return;
    u32 skill = 0, copy = 0;
    ChCliGetSkillbarSlot(e->agent, slot, &skill, &copy);
    switch (GmViewHeroSkillCommand(skill, (GmViewGetFlags() & kGmViewActionHeld) != 0, MsCliGetInstanceType(),
                                   ChCliIsSkillbarSlotActive(e->agent, slot))) {
        case GmHeroSkillCommand::Toggle: ChCliSendSkillbarSlot(e->agent, slot); break;
        case GmHeroSkillCommand::Cancel: ChCliCommandSkillActive(e->agent, slot); break;
        case GmHeroSkillCommand::Use: ChCliCommandSkill(e->agent, slot, AvGetHoverOrSelected()); break;
        case GmHeroSkillCommand::None: break;
    }
}

void HeroCommanderToggle(u32 slot) {
    // Same walk by position as in HeroSkillUse, but what goes out is the entry's hero id, since
    // the position means nothing to the listeners.
    u32 cursor = 0, position = 0;
    const ChCliHeroEntry* e = nullptr;
    while ((e = ChCliNextHeroEntry(&cursor)) != nullptr && position < slot) ++position;
    if (e) Broadcast(UI_MSG_HERO_COMMANDER_TOGGLE, {e->hero});
}

// Slot 0: the own agent's pet; n: the pet of the hero in commander slot n - 1.
void PetCommanderToggle(u32 slot) {
    // Pets are walked rather than slots, and the first match ends the search. Slot 3, for example,
    // wants the pet whose owner is a hero with commander record slot 2. A pet whose owner is
    // neither the own agent nor a known hero matches no slot.
    const u32 own = ChCliGetOwnAgentId();
    u32 cursor = 0;
    while (const u32 pet = ChCliNextPetAgent(&cursor)) {
        const u32 owner = ChCliGetPetOwner(pet);
        bool mine = false;
        if (slot == 0) {
            mine = own && owner == own;
        } else if (const ChCliHeroEntry* hero = ChCliGetHeroEntry(owner)) {
            const GmHeroRecord* r = GmHeroRecordFind(hero->hero);
            mine = r && r->slot == slot - 1;
        }
        if (mine) return Broadcast(UI_MSG_PET_COMMANDER_TOGGLE, {pet});
    }
}

void TemplateKey(u32 view, u32 action) {
    // The kind is the action less 207, so actions 209 to 213 give kinds 2 to 6. The query, the
    // close message and the window index all use this number.
    const u32 kind = action - 207;
    if ((action == 209 || action == 212) && !ChCliIsOwnPlayerFlag11()) return;
    // A listener that has the template window open writes nonzero here. Together with the child
    // test below, this makes a second press close the window. The close comes before the own-agent
    // test, so it works without a character too.
    u32 open = 0;
    const u32 ask[2] = {kind, 0};
    FrameBroadcast(UI_MSG_TEMPLATE_QUERY, uintptr_t(ask), uintptr_t(&open));
    if (open || Child(view, kGmChildWindowFirst + GmViewTemplateWindowIndex(kind))) {
        Broadcast(UI_MSG_TEMPLATE_CLOSE, {kind});
        return;
    }
    const u32 own = ChCliGetOwnAgentId();
    // A request without a character would read as one carrying its template.
    if (!own && action != 211) return;
    switch (action) {
        case 210: Broadcast(UI_MSG_TEMPLATE_LOAD_OPEN, {0, own}); break;
        case 211: Broadcast(UI_MSG_TEMPLATE_MANAGE_OPEN, {2}); break;
        case 212:
        case 213: {
            const TemplatesOpenRecord r{action == 212 ? kTemplateEquipment : kTemplateSkills, own, {}};
            FrameBroadcast(UI_MSG_TEMPLATE_SAVE_OPEN, uintptr_t(&r), 0);
            break;
        }
        default: Broadcast(UI_MSG_TEMPLATE_LOAD_OPEN, {1, own}); break;
    }
}

void ChatToggle(u32 view) {
    // Starts at 0 in case there is no chat child; the second send is then dropped as well.
    u32 out = 0;
    SendControl(view, kGmChildChat, GM_CHAT_MSG_IS_CLOSED, uintptr_t(&out));
    SendControl(view, kGmChildChat, out ? GM_CHAT_MSG_OPEN_FILTERS : GM_CHAT_MSG_CLOSE, 0);
}

void WhisperHovered(u32 view) {
    const u32 agent = AvGetHoverOrSelected();
    // The kind is read only after the agent is known to be valid. An agent without an owning
    // player, or a player without a name, has nobody to whisper to, and the chat isn't touched.
    if (!AvIsAgentValid(agent) || !(AvGetType(agent) & kAvKindChar)) return;
    const u32 owner = GmApiAgentOwner(agent);
    if (const char16_t* name = owner ? ChCliGetPlayerPlainName(owner) : nullptr)
        SendControl(view, kGmChildChat, GM_CHAT_MSG_WHISPER, uintptr_t(name));
}

void CompassCommand(u32 view, u32 message, u32 value) {
    SendControl(view, kGmChildCompass, message, value);
}

u32 DevMissionPoint = 0;
// ~0u means no preset is on. Adding 1 to it wraps to 0, the first preset.
u32 s_postPreset = ~0u;
bool s_fullDetail = false;  // developer key 34 holds one push of each model counter
constexpr u32 kChildDevSound = 15, kChildDevText = 16;

}  // namespace

// Mouse.
u32 GmViewOnMouseDown(u32 view, const FrMouseMsg* m) {
    // pressed is read as a mask in which button n has bit 1 << n. Button 0 counts as a world click
    // only when it is down alone (pressed == 1); with another button held it goes to the walk code
    // instead. Buttons 1 and 2 each test the other's bit, so the second of the two to go down
    // neither repeats the camera request nor takes the capture.
    if (!m || Blocked()) return 0;
    const bool observer = Observing();
    if (m->button == 0) {
        if (m->pressed == 1) {
            GmViewClickWorld(view, m);
        } else if (!observer) {
            GmViewNpcWindowsClose(view);
            GmWalkMouseDown();
        }
    } else if (m->button == 1) {
        if (!(m->pressed & 4)) {
            GmCamSetRequest(4, 1);
            // The button may be up again by now: nothing to capture then.
            if (FrameIsMouseButtonDown(1)) FrameCaptureMouse(1);
        }
    } else if (m->button == 2) {
        if (!(m->pressed & 2)) {
            GmCamSetRequest(4, 1);
            if (FrameIsMouseButtonDown(2)) FrameCaptureMouse(2);
        }
    }
    if (!observer) GmWalkSetButtons(m->pressed, 1);
    return 0;
}

void GmViewClickWorld(u32 view, const FrMouseMsg* m) {
    // Coordinates that are not finite are dropped before anything is closed or picked, so they
    // never reach the pick or the ground walk.
    if (!std::isfinite(m->x) || !std::isfinite(m->y)) return;
    GmViewNpcWindowsClose(view);
    FrameSetFocus(0);
    const bool observer = Observing();
    // All three modifier bits together, for a client with entry flag 4, point the camera at a
    // character. This returns even when nothing was hit, so the click never selects or walks.
    if ((m->modifiers & 7) == 7 && MsCliHasEntryFlag4()) {
        const u32 agent = AvPickAgent(kAvKindChar, m->x, m->y);
        if (AvIsAgentValid(agent)) GmCamSetTargetAgent(agent);
        return;
    }
    const u32 agent = AvPickAgent(observer ? kObserverAgentMask : kAgentMask, m->x, m->y);
    if (agent && AvIsAgentValid(agent)) {
        // The first word is the flag set GmViewSelectAgentRequest reads: 2 is a click, and 3 is a
        // click that is also a double click.
        Broadcast(UI_MSG_SELECT_AGENT, {m->doubleClick ? 3u : 2u, agent});
        return;
    }
    // Reached when the click hit no valid agent. Holding the action key stops the ground walk too,
    // so a missed click with it held doesn't move the character.
    if (observer || (GmViewGetFlags() & (u32(kGmViewNoClickWalk) | u32(kGmViewActionHeld))) || MsCliGetMapId() == 467) return;
    GmCamNoteAgentAction();
    GmWalkMouseDownOnGround(m->x, m->y);
}

u32 GmViewOnMouseUp(u32, const FrMouseMsg* m) {
    // There is no Blocked() test here, unlike in the press: a button pressed before the world map
    // opened must still end its walk or camera request.
    if (!m) return 0;
    const bool observer = Observing();
    if (m->button == 0) {
        if (!observer) GmWalkMouseUp();
    } else if (m->button == 1 || m->button == 2) {
        GmCamSetRequest(4, 0);
    }
    if (!observer) GmWalkSetButtons(m->pressed, 0);
    return 0;
}

u32 GmViewOnMouseMove(u32, const FrMouseMsg* m) {
    if (!m) return 0;
    // The position is stored for observers as well, since hover and developer keys read it; the 0
    // clears the drag flag that a drag over the world sets.
    GmViewStoreMouse(m->x, m->y, m->over, 0);
    if (!Observing()) GmWalkMouseMove(m->x, m->y);
    return 0;
}

u32 GmViewOnCameraDrag(u32, const FrMouseMsg* m) {
    if (m) GmCamDrag(m->pressed, m->x, m->y);
    return 0;
}

u32 GmViewOnWheel(u32, const FrMouseMsg* m) {
    if (!m || Blocked()) return 0;
    // For a wheel message the button field carries the signed turn, 120 to a step. A value of -240
    // gives -2, and anything smaller than 120 either way is cut to 0.
    GmCamWheel(s32(m->button) / 120);
    return 0;
}

// Dragged objects.
namespace {
bool CanDropHere() {
    return MsCliGetInstanceType() == 1 && !CiCliIsPlaying();
}

u32 DragAnswer(const FrDragMsg* m, u32 current) {
    // Returns the answer for a dragged object: a nonzero value accepts it, 0 refuses it, and
    // current leaves the earlier answer standing. GmViewOnDrop calls this again with current 0, so
    // a kind that isn't known here counts as refused on the drop.
    const u32 item = u32(m->data);
    switch (m->kind) {
        case 0: return 1;
        case 3: return CanDropHere() ? 5 : 0;
        case 5:
            // The order of the tests matters: the item's info is dereferenced only after the item
            // is known to exist.
            return CanDropHere() && item && ItCliItemExists(item) && !(ItCliGetItemInfo(item)->flags & 0x100) ? 5 : 0;
        case 6:
            return CanDropHere() && item && ItCliItemExists(item) && ItCliGetItemBagIndex(item) < 16 &&
                           ItCliGetItemEquipPosition(item) == 9
                       ? 5
                       : 0;
        case 7: return 5;
        case 8: {
            const u32* words = reinterpret_cast<const u32*>(m->data);
            // The data is a record of words here, not an item id. A record whose third word is 8,
            // or an instance type other than 0, leaves the earlier answer alone; null data skips
            // the record test.
            if ((words && words[2] == 8) || MsCliGetInstanceType() != 0) return current;
            return 5;
        }
        case 9: return 9;
        case 10: return 10;
        case 15: {
            // A drag sends its own position, so it is stored here with both the over and drag
            // flags set, in place of the ordinary mouse move.
            GmViewStoreMouse(m->x, m->y, 1, 1);
            const u32 agent = AvGetHover();
            // Only gadgets take items.
            return agent && AvGetType(agent) == kAvKindGadget ? 15 : 0;
        }
        default: return current;
    }
}
}  // namespace

u32 GmViewOnDragOver(u32, const FrDragMsg* m) {
    if (!m || !m->accepted) return 0;
    // accepted holds the address of the answer. Its present value goes in as well, so that kinds
    // the view doesn't know keep what was there.
    u32* answer = reinterpret_cast<u32*>(m->accepted);
    *answer = DragAnswer(m, *answer);
    return 0;
}

u32 GmViewOnDrop(u32 view, const FrDragMsg* m) {
    if (!m) return 0;
    u32 answer = 0;
    // The answer is worked out afresh rather than taken from the last drag-over, because the item,
    // the instance or the hovered agent may have changed in between.
    answer = DragAnswer(m, answer);
    const u32 item = u32(m->data);
    switch (m->kind) {
        case 0: {
            u32 out = 0;
            const u32 compass = Child(view, kGmChildCompass);
            if (compass) FrameSendMessage(compass, COMPASS_MSG_WORLD_DROP, uintptr_t(m), uintptr_t(&out));
            break;
        }
        case 3:
            if (answer != 5 || !ItCliHasOwnInventory()) break;
            // A single coin can't be split, so below 2 gold the prompt is skipped and message 54
            // goes out with 1. Otherwise the amount comes back later through
            // GmViewInputChildNotify.
            if (ItCliGetGoldCharacter() < 2) {
                ChCliSendMsg54(1);
            } else if (!Child(view, kGmChildGoldSplit)) {
                const GmGoldSplitCreate texts{TextGet(809), TextGet(808)};
                if (const u32 box = FrameCreate(view, 0, kGmChildGoldSplit, GmGoldSplitProc, uintptr_t(&texts),
                                                nullptr))
                    FramePushHandler(box, UiCtlDlgProc, 0);
            }
            break;
        case 5:
        case 6:
            if (answer != 5) break;
            // An item with any of these flags set asks for confirmation first, with one such
            // dialog at a time; the rest go straight to GmViewDropItem.
            if (ItCliGetItemFlags(item)) {
                const MarpConfirmRemovalCreate record{item, 2};
                if (!Child(view, kGmChildItemDialog))
                    FrameCreate(view, 0, kGmChildItemDialog, MarpConfirmRemovalProc, uintptr_t(&record), nullptr);
            } else {
                GmViewDropItem(view, item);
            }
            break;
        case 15:
            if (answer != 15) break;
            // The hover is read a second time, and its validity checked, since the answer above
            // shows only that some gadget was hovered.
            if (const u32 agent = AvGetHover(); AvIsAgentValid(agent)) ChCliActOnAgent89(agent, item);
            break;
        default: break;
    }
    return 0;
}

void GmViewDropItem(u32 view, u32 item) {
    if (!item || !ItCliItemExists(item)) return;
    // A stack asks how many to drop, and returns before the trade tests below. If the prompt is
    // already open, it stays as it is and the new item is ignored.
    if (ItCliGetItemQuantity(item) > 1) {
        const GmItemSplitCreate record{item, TextGet(806), TextGet(807)};
        if (!Child(view, kGmChildItemSplit))
            if (const u32 box = FrameCreate(view, 48, kGmChildItemSplit, GmItemSplitProc, uintptr_t(&record), nullptr))
                FramePushHandler(box, UiCtlDlgProc, 0);
        return;
    }
    u32 text = 0;
    const u32 trade = Child(view, kGmChildTrade);
    // A single item is dropped at once unless a trade is busy or the last one is less than 60000
    // ms old. With a trade marked at 100000 and the clock at 130000, the difference is 30000, so
    // the question with text 1112 is asked. A busy trade takes precedence and uses text 1111.
    if (trade && FrameSendMessage(trade, GM_TRADE_MSG_IS_BUSY, 0, 0)) text = 1111;
    else if (TimeGetMs() - GmViewLastTradeMs() >= 60000) {
        ChCliSendMsg51(item);
        return;
    } else {
        text = 1112;
    }
    // An older question is removed first, since the box remembers one item and both would share
    // the same child id.
    if (const u32 old = Child(view, kGmChildConfirm)) FrameDestroy(old);
    const u16* question = TextFormat(text, {TextCoded(10, ItCliGetItemName(item, 0, 0))});
    const u32 box = FrameCreate(view, 0x25000, kGmChildConfirm, UiCtlMsgBoxProc, uintptr_t(question), nullptr);
    if (!box) return;
    FramePushHandler(box, UiCtlDlgProc, 0);
    DlgMsgSetButton6Text(box, TextChars(TextGet(25)));
    DlgMsgSetButton4Text(box, TextChars(TextGet(26)));
    // The item travels as the box's user value, and GmViewInputChildNotify reads it back when
    // button 6 is pressed. Without it the answer would have no item to act on.
    FrameSetUserValue(box, item);
}

void GmViewInputChildNotify(u32 view, const FrNotifyInfo* n) {
    if (!n) return;
    switch (n->childId) {
        case kGmChildConfirm:
            // Only button 6 drops the item; any other notification is ignored. The item is looked
            // up again, as it may have gone while the question was open.
            if (const u32 box = Child(view, kGmChildConfirm); n->code == DLG_MSG_NOTIFY_BUTTON6 && box) {
                const u32 item = FrameGetUserValue(box);
                if (item && ItCliItemExists(item)) ChCliSendMsg51(item);
            }
            return;
        case kGmChildGoldSplit:
            if (n->code != GM_GOLD_SPLIT_NOTIFY_ACCEPTED) return;
            if (const auto* a = reinterpret_cast<const GmGoldSplitAnswer*>(n->wparam)) ChCliSendMsg54(a->amount);
            else LogPrintA(2, "GmView: a gold prompt answered without its amount");
            return;
        case kGmChildItemSplit:
        case kGmChildMoveSplit: {
            if (n->code != GM_ITEM_SPLIT_NOTIFY_ACCEPTED) return;
            const auto* a = reinterpret_cast<const GmItemSplitAnswer*>(n->wparam);
            if (!a) return void(LogPrintA(2, "GmView: a stack prompt answered without its record"));
            if (!a->item || !ItCliItemExists(a->item)) return;
            // Both stack prompts answer with the same record. The drop prompt needs only item and
            // quantity; the move prompt must also be asked for its destination, which it keeps as
            // two context words.
            if (n->childId == kGmChildItemSplit) {
                ChCliSendMsg51With(a->item, a->quantity);
            } else {
                u32 place[2] = {};
                FrameSendMessage(n->frameId, GM_ITEM_SPLIT_MSG_GET_CONTEXT, uintptr_t(place), 0);
                GmViewItemMove(a->item, a->quantity, place[0], place[1]);
            }
            return;
        }
        case kGmChildBtnTrade:
            if (n->code == CTL_BTN_NOTIFY_ACTIVATED) FrameBroadcast(UI_MSG_TRADE_REQUEST, AvGetHoverOrSelected(), 0);
            return;
        default: return;
    }
}

// Interaction and selection.
void GmViewInteract(u32 agent, u32 run, u32 flags) {
    // Flag 0x4 (select without interacting) must be handled by the caller, and 0x1 (double click)
    // is valid only together with 0x2 (click). The select requests check this before calling, and
    // the keys pass 0.
    KV_ASSERTM(!(flags & 0x4) && (!(flags & 0x1) || (flags & 0x2)), "GmView");
    // True for a single click only: flags 2 give true, while 3 (double click) and 0 (key) give
    // false.
    const bool click = (flags & 0x2) && !(flags & 0x1);
    if (!AvIsAgentValid(agent) || Observing()) return;
    const u32 viewFlags = GmViewGetFlags();
    const u32 own = ChCliGetOwnAgentId();
    // The action part is skipped while the action key is held, for the own agent, or without one.
    // kGmViewNoClickAction holds back single clicks alone; double clicks and keys still act.
    // Skipping leads to the target call at the end.
    if (!(viewFlags & kGmViewActionHeld) && (!(viewFlags & kGmViewNoClickAction) || !click) && own &&
        agent != own) {
        if (click && (AvGetType(agent) & kAvKindChar)) {
            // A single click on a character of these allegiances only selects it; a double click
            // or a key is needed to act.
            const u32 a = GmApiAgentAllegiance(agent);
            if (a == 1 || a == 2 || a == 4 || a == 5) return;
        }
        u32 c = GmCoreActionDefault(agent);
        // With run set, default actions 0, 2, 3 and 5 are replaced by action 1. The others go on
        // below as they are.
        if (run && (c == 0 || c == 2 || c == 3 || c == 5)) {
            if (flags & 0x2) GmCamNoteAgentAction();
            GmCoreActionPerform(1, agent, click);
            return;
        }
        // 6 stands for nothing to do, and falls through to the target call.
        if (c != 6) {
            const u32 type = RowWord(3);
            // The counter comes last in the test, so it grows only when the rest holds. It loses
            // value with frame time, so only attempts in quick succession reach 5. It is then
            // reset, and the hint has to be earned again.
            if (c == 0 && !(RowWord(4) & 0x40000) && (type == 7 || type == 11) && GmViewInteractionAdd(1) >= 5) {
                GmViewInteractionSet(0);
                // The hint child answers 1 unless the customise screen hides it.
                if (GmViewChildHiddenFor(94, kGmHideCustomise)) {
                    // The message layer's record: flag 0x10000000 says the tag is a text.
                    const CharMsgTimed hint{0x10000000, TextChars(TextGet(2243)), 0, 15000, 18};
                    FrameBroadcast(UI_MSG_SERVER_TIMED, uintptr_t(&hint), 0);
                }
            }
            if (flags & 0x2) GmCamNoteAgentAction();
            GmCoreActionPerform(c, agent, click);
            return;
        }
    }
    // Calls the target while a key bound to action 148 is held, for keys and double clicks but not
    // single clicks. An agent that was acted on above has already returned, so one request never
    // does both.
    if (!click && ActionHeld(148)) {
        const AgentView* v = AvGetView(agent);
        ChCliCallTarget(v && (v->flags & 0x10) ? 0 : 10, agent);
    }
}

void GmViewSelectAgentRequest(u32 flags, u32 agent) {
    // The flags come with the notification: a double click without a click
    // is nobody's gesture.
    if ((flags & 0x1) && !(flags & 0x2)) {
        LogPrintA(2, "GmView: a selection with flags 0x%x is ignored", flags);
        return;
    }
    // Hovering and watching come before the interaction and happen even with flag 0x4, which drops
    // just the last step. The party keys send 4 for this reason.
    WatchAgent(agent, GmApiAgentOwner(agent));
    if (flags & 0x2) GmCamNoteTargetNotice();
    if (!(flags & 0x4)) GmViewInteract(agent, 0, flags);
}

void GmViewSelectPlayerRequest(u32 flags, u32 player) {
    if ((flags & 0x1) && !(flags & 0x2)) {
        LogPrintA(2, "GmView: a selection with flags 0x%x is ignored", flags);
        return;
    }
    // The player comes with the notification: an id out of range is nobody.
    if (player > kChCliMaxPlayerId) {
        LogPrintA(2, "GmView: a selection of player %u is ignored", player);
        return;
    }
    // The range check above must come first, since the id is used for a lookup here. The player is
    // passed on as the owner, and an agent that isn't valid is turned away inside GmViewInteract.
    const u32 agent = ChCliGetPlayerAgentId(player);
    WatchAgent(agent, player);
    if (flags & 0x2) GmCamNoteTargetNotice();
    if (!(flags & 0x4)) GmViewInteract(agent, 0, flags);
}

void GmViewPartyMemberSelect(u32 n) {
    // The entry's key is an agent id for kind 1 and a player id for kind 0, hence the two codes.
    // Other kinds are ignored.
    const PartyIndexEntry* e = PyCliGetPartyIndexEntry(PyCliGetPartyId(), n);
    if (!e) return;
    if (e->kind == 1) Broadcast(UI_MSG_SELECT_AGENT, {4, e->key});
    else if (e->kind == 0) Broadcast(UI_MSG_SELECT_PLAYER, {4, e->key});
}

void GmViewPartyMemberCycle(u32 forward) {
    const u32 party = PyCliGetPartyId();
    const u32 n = PyCliGetPartyPlayerEntryCount(party) + PyCliGetPartyHenchmanCount(party) +
                  PyCliGetPartyHeroCount(party) + PyCliGetPartyMinionCount(party);
    if (!n) return;
    const u32 own = ChCliGetOwnAgentId();
    // Without a valid own agent the cycle starts from the focus agent instead of the hovered one,
    // and members whose agents aren't valid are accepted too.
    const bool ownMissing = !own || !AvIsAgentValid(own);
    const u32 from = ownMissing ? AvGetFocusAgent() : AvGetHoverOrSelected();
    // n means that no current member was found. It lies one past the last position, so the first
    // step lands on 0 going forward and on n - 1 going back.
    u32 start = n;
    if (from) {
        const u32 owner = GmApiAgentOwner(from);
        const PartyIndexEntry* e =
            owner ? PyCliFindPartyEntryByPlayer(party, owner) : PyCliFindPartyEntryByAgent(party, from);
        if (e) start = e->position;
    }
    u32 at = start;
    for (u32 step = 0; step < n; ++step) {
        // Steps one place with wrap-around. With n = 4, forward from 3 gives 0 and back from 0
        // gives 3. A start beyond n is also brought back into range. After n steps the walk has
        // returned to where it began, so a lone member selects itself again.
        at = forward ? (at + 1 >= n ? 0 : at + 1) : (at == 0 || at > n ? n - 1 : at - 1);
        // Party records come from the server: a missing entry is skipped.
        const PartyIndexEntry* e = PyCliGetPartyIndexEntry(party, at);
        if (!e) continue;
        // Player ids are checked against the limit before the lookup; an id out of range becomes
        // agent 0.
        const u32 agent = e->kind == 0 ? (e->key <= kChCliMaxPlayerId ? ChCliGetPlayerAgentId(e->key) : 0) : e->key;
        if (!ownMissing && !AvIsAgentValid(agent)) continue;
        if (e->kind == 0) Broadcast(UI_MSG_SELECT_PLAYER, {4, e->key});
        else Broadcast(UI_MSG_SELECT_AGENT, {4, agent});
        return;
    }
}

void GmViewPartySelect() {
    const PartyIndexEntry* e = PyCliFindPartyEntryByPlayer(PyCliGetPartyId(), MsCliGetPlayerId());
    if (e && e->key <= kChCliMaxPlayerId) Broadcast(UI_MSG_SELECT_AGENT, {4, ChCliGetPlayerAgentId(e->key)});
}

// Keys.
void GmViewRegisterKeys(u32 view) {
    // Registration is what brings an action to GmViewOnKeyDown, so a new case there needs its
    // number here. The first group is left out for observers. The set depends on the observer
    // state, entry flag 8 and camera request 2 at the time of the call, so a change of these calls
    // for unregistering and running this again, as developer key 70 does.
    auto reg = [view](std::initializer_list<u32> keys) {
        for (u32 k : keys) FrameRegisterKey(view, k, kKeyFlags);
    };
    auto range = [view](u32 a, u32 b) {
        for (u32 k = a; k <= b; ++k) FrameRegisterKey(view, k, kKeyFlags);
    };
    if (!Observing()) {
        reg({175, 204, 129, 130, 131, 132, 178, 179, 180, 181, 205, 134, 143, 138, 139, 194, 253, 142, 202, 203,
             184});
        range(164, 171);
        range(229, 252);
        GmWalkRegisterKeys(view);
    }
    reg({128, 176, 206, 207, 133, 140, 185, 186, 228, 194, 191, 189, 182});
    range(209, 213);
    reg({144, 208, 218, 136, 190, 161, 137, 148});
    range(150, 157);
    range(198, 201);
    reg({147, 188, 195, 149, 227, 158, 196, 197, 159, 160, 214, 215, 216, 217, 219, 220, 221, 222, 258, 259, 260,
         261, 223, 224, 225, 226, 254, 255, 256, 257});
    if (MsCliHasEntryFlag8()) GmViewRegisterDevKeys(view);
    if (GmCamGetRequest(2)) GmCamRegisterFreeKeys(view);
}

GmHeroSkillCommand GmViewHeroSkillCommand(u32 slotSkill, u32 actionHeld, u32 instanceType, u32 slotActive) {
    // The order of the tests decides: an empty slot does nothing, then the held action key toggles
    // in any instance type, and the rest needs type 1. A filled slot in type 1 without the key
    // gives Cancel if it is active and Use if not.
    if (!slotSkill) return GmHeroSkillCommand::None;
    if (actionHeld) return GmHeroSkillCommand::Toggle;
    if (instanceType != 1) return GmHeroSkillCommand::None;
    return slotActive ? GmHeroSkillCommand::Cancel : GmHeroSkillCommand::Use;
}

std::string GmViewPropProbeText(u32 hit, const char16_t* modelName) {
    if (!hit) return "No prop intersection found";
    // Large enough for the longest case: 36 characters of fixed text around a name of at most 255
    // bytes, plus the terminator, make 292.
    char line[300];
    if (const u32 id = modelName ? FileNameToId(modelName) : 0) {
        std::snprintf(line, sizeof line, "Intersection with prop file 0x%x found", id);
    } else {
        char name[256] = {};
        if (modelName) StrToUtf8(name, modelName, sizeof name);
        std::snprintf(line, sizeof line, "Intersection with prop file \"%s\" found", name);
    }
    return line;
}

void GmViewProbeProps(float x, float y) {
    u32 hit = 0, prop = 0;
    if (MapGetCurrent() && std::isfinite(x) && std::isfinite(y)) {
        // Two world points under the same screen position, at depths 0 and 1, form the line tested
        // against the props. Without a map or with a position that isn't finite, hit stays 0, the
        // prop name isn't asked for, and the log says that nothing was found.
        float n[3], f[3], fraction = 1;
        GrTransScreenToWorld(n, 0, x, y);
        GrTransScreenToWorld(f, 1, x, y);
        hit = MapQueryPropHit({n[0], n[1], n[2]}, {f[0], f[1], f[2]}, &fraction, &prop) ? 1 : 0;
    }
    LogPrintA(2, "%s", GmViewPropProbeText(hit, hit ? MapGetPropName(prop) : nullptr).c_str());
}

void GmViewRegisterDevKeys(u32 view) {
    KV_ASSERTM(MsCliHasEntryFlag8(), "GmView");
    for (u32 k : {65u, 68u, 69u, 70u, 75u, 76u, 79u, 80u, 82u, 83u, 84u, 86u, 90u, 26u, 27u})
        FrameRegisterKey(view, k, kDevKeyFlags);
    for (u32 k = 33; k <= 42; ++k) FrameRegisterKey(view, k, kDevKeyFlags);
}

namespace {
void SendChatLine(const char16_t* line) {
    CommCliSendText(line, 0);
}

void MissionPointStep(s32 step) {
    // The points are counted by asking until one is missing. None at all returns early, which also
    // keeps the remainder below from dividing by zero.
    u32 count = 0;
    while (MapGetCurrent() && MapGetMissionPoint(1, count)) ++count;
    if (!count) return;
    // Adding count keeps the sum from going negative: with 5 points, a step of -1 from 0 gives (0
    // - 1 + 5) % 5 = 4. The remainder also brings an index kept from a map with more points back
    // into range.
    DevMissionPoint = u32((s32(DevMissionPoint) + step + s32(count)) % s32(count));
    GmWalkDevTeleportToMissionPoint(DevMissionPoint);
}
}  // namespace

u32 GmViewDevKeyDown(u32 view, const FrKeyMsg* k) {
    // The modifiers must be exactly 6. A return of 0 lets the key go on through the ordinary
    // handling; 1 ends it here.
    if (k->modifiers != 6 || k->key >= 117) return 0;
    float mx = 0, my = 0;
    GmViewGetMouse(&mx, &my);
    switch (k->key) {
        case 26: MissionPointStep(-1); return 1;
        case 27: MissionPointStep(1); return 1;
        case 38:
            // The presets cycle; after the last the effect fades out.
            s_postPreset = s_postPreset == 8 ? ~0u : s_postPreset + 1;
            GmViewScreenEffect(s_postPreset == ~0u ? 0 : s_postPreset, s_postPreset == ~0u ? 0.0f : 1.0f);
            return 1;
        case 76: GmViewSkillTextsToggle(view); return 1;
        case 41: SendChatLine(u"/.write"); return 1;
        case 65:
            AvLogSave();
            LogPrintA(2, "AgentView log saved to disk");
            return 1;
        case 68:
            // The flag marks the key as held. Without this test a repeated key-down would flip the
            // preference back again.
            if (GmViewGetFlags() & kGmViewQuickToggle) return 1;
            LogPrintA(2, "Engaging quick-toggle of concise skill descriptions.");
            PrSetFlag(50, !PrGetFlag(50));
            GmViewSetFlagBits(kGmViewQuickToggle, 1);
            // While held, the key is registered with flags 5 instead; GmViewDevKeyUp puts the
            // developer flags back. Each unregister names the flags of the registration it
            // removes.
            FrameUnregisterKey(view, 68, kDevKeyFlags);
            FrameRegisterKey(view, 68, 5);
            return 1;
        case 69: return 1;
        case 70:
            // The free camera keys depend on request 2, so the whole key set is dropped and built
            // again after the change.
            GmCamSetRequest(2, !GmCamGetRequest(2));
            FrameUnregisterAllKeys(view);
            GmViewRegisterKeys(view);
            return 1;
        case 84: GmWalkDevTeleportToScreen(mx, my); return 1;
        case 90: SendChatLine(u"/.hotkey 1 4"); return 1;
        case 34:
            s_fullDetail = !s_fullDetail;
            ModelForceFullDetail(s_fullDetail ? 1 : 0);
            ModelDisableImpostors(s_fullDetail ? 1 : 0);
            return 1;
        case 36:
            if (const u32 d = FrameGetChild(view, kChildDevSound)) {
                FrameDestroy(d);
            } else {
                const u32 dialog = FrameCreate(view, 0, kChildDevSound, DlgDevSoundProc, 0, nullptr);
                FramePushHandler(dialog, UiCtlDlgProc, 65);
            }
            return 1;
        case 37:
            if (const u32 d = FrameGetChild(view, kChildDevText)) {
                FrameDestroy(d);
            } else {
                FrameCreate(view, 0, kChildDevText, DlgDevTextProc, 0, u"DevText");
                FrameApplyLayout(view, u"GmView-Dialog");
            }
            return 1;
        case 86:
            // Switches between levels 0 and 1; any level other than 1 goes to 1. The change is
            // then applied in a separate call.
            MapSetDetailLevel(0, MapGetDetailLevel(0) == 1 ? 0 : 1);
            MapApplyDetailLevels();
            return 1;
        case 42: GmViewProbeProps(mx, my); return 1;
        case 33: case 35: case 39: case 40:
        case 75: case 79: case 80: case 82: case 83:
            // The debug views of the map, model, graphics and agent modules.
            LogPrintA(2, "GmView: developer key %u has no debug view here", k->key);
            return 1;
        default: return 0;
    }
}

void GmViewDevKeysRelease() {
    // Takes back the one push of each model counter that key 34 may have left. Clearing the flag
    // makes a second call harmless to the counters.
    if (!s_fullDetail) return;
    s_fullDetail = false;
    ModelForceFullDetail(0);
    ModelDisableImpostors(0);
}

u32 GmViewDevKeyUp(u32 view, const FrKeyMsg* k) {
    // The modifiers aren't tested here, so letting go of them before the key still ends the
    // toggle. The flag test ensures that the preference is flipped back only if the press flipped
    // it.
    if (k->key != 68 || !(GmViewGetFlags() & kGmViewQuickToggle)) return 0;
    LogPrintA(2, "Disengaging quick-toggle of concise skill descriptions.");
    PrSetFlag(50, !PrGetFlag(50));
    GmViewSetFlagBits(kGmViewQuickToggle, 0);
    FrameUnregisterKey(view, 68, 5);
    FrameRegisterKey(view, 68, kDevKeyFlags);
    return 1;
}

u32 GmViewOnKeyDown(u32 view, const FrKeyMsg* k) {
    if (!k) return 0;
    const u32 action = k->key;
    // Developer keys come first, and so work even while CiCliIsPlaying answers or the world map is
    // open.
    if (MsCliHasEntryFlag8() && GmViewDevKeyDown(view, k)) return 1;
    if (GmCamGetRequest(2)) {
        u32 consumed = 0;
        GmCamFreeKeyDown(action, &consumed);
        if (consumed) return 1;
    }
    if (CiCliIsPlaying()) return 1;
    if (!StartMenuAllows(action)) return 1;
    // Must stand before the world map test below, or the key that opened the map could not close
    // it.
    if (action == 140) {
        GmViewWorldMapToggle(view);
        return 1;
    }
    if (GmViewWorldMapBlocksInput()) return 1;
    const bool observer = Observing();
    // Walking gets the key before the actions do, unless the camera is free or the player
    // observes. A key it consumes also closes the NPC windows, as a world click does.
    if (!observer && !GmCamGetRequest(2)) {
        u32 consumed = 0;
        GmWalkKeyDown(action, &consumed);
        if (consumed) {
            GmViewNpcWindowsClose(view);
            return 1;
        }
    }
    const bool reverse = (k->modifiers & 0x4) != 0;
    switch (action) {
        // Flags 0 mean a key rather than a click, so the kGmViewNoClickAction and allegiance
        // limits don't apply, and a held action 148 can call the target.
        case 128: GmViewInteract(AvGetHoverOrSelected(), 0, 0); break;
        case 129: case 130: case 131: case 132: SendControl(view, kGmChildWeaponBar, kGmWeaponBarMsgUse, action - 129); break;
        case 133: GmViewWindowsCloseAll(view); break;
        case 134: SendControl(view, kGmChildWeaponBar, kGmWeaponBarMsgCycle, reverse ? 0 : 1); break;
        case 136:
            if (k->modifiers & 0x2) WhisperHovered(view);
            else SendControl(view, kGmChildChat, GM_CHAT_MSG_OPEN, 0), SendControl(view, kGmChildChat, GM_CHAT_MSG_FOCUS, 0);
            break;
        case 137: case 148:
            // Set until the release: GmViewOnKeyUp clears the same bit. The display must be
            // brought up to date after each change.
            GmViewSetFlagBits(action == 137 ? kGmViewNameKeyA : kGmViewNameKeyB, 1);
            GmViewSetNameDisplay();
            break;
        case 138: ToggleRow(view, kRowAttributes); break;
        case 139: ToggleRow(view, kRowInventory); break;
        case 142: ToggleRow(view, kRowQuest); break;
        case 143: ToggleRow(view, kRowDeckBuilder); break;
        case 144: GmCamSetReverse(1); break;
        case 147: SelectNearest(0x8000); break;
        case 188: SelectNearest(0x4000); break;
        case 195: SelectNearest(0x2000); break;
        case 149: case 196: {
            const u32 mask = GmViewNameDisplayMask(action == 149 ? 0x8000 : 0x2000, 1);
            if (reverse) AvTargetPrevious(mask);
            else AvTargetNext(mask);
            break;
        }
        case 158: case 197: {
            const u32 mask = GmViewNameDisplayMask(action == 158 ? 0x8000 : 0x2000, 1);
            if (reverse) AvTargetNext(mask);
            else AvTargetPrevious(mask);
            break;
        }
        case 159: GmViewPartySelect(); break;
        case 160:
            if (const u32 own = ChCliGetOwnAgentId(); AvIsAgentValid(own)) AvSetHover(own);
            break;
        case 161: ChatToggle(view); break;
        case 175:
            ChCliSendMsg47();
            ChCliSendPosition();
            GmWalkBeginPointWalk();
            CompassCommand(view, COMPASS_MSG_SELECT_FLAG, kCompassModeNone);
            break;
        case 176: GmCamSetFreeLook(1); break;
        case 178: case 179: case 180: case 181:
            // Only for an inventory window that isn't there yet. It is shown first, because the
            // bag message goes to that child and would be dropped without it. Actions 178 to 181
            // give bags 0 to 3.
            if (!Child(view, kGmChildWindowFirst + kRowInventory) && RowWord(0) != 5) {
                GmViewWindowShow(view, kRowInventory, 1, 0);
                SendControl(view, kGmChildWindowFirst + kRowInventory, INV_MSG_OPEN_BAG, action - 178);
            }
            break;
        case 182: ToggleRow(view, kRowMapWindow); break;
        case 184: ToggleRow(view, kRowInvAggregate); break;
        case 185: ToggleRow(view, kRowFriends); break;
        case 186: ToggleRow(view, kRowGuild); break;
        case 189: ToggleRow(view, kRowScoreChart); break;
        case 190:
            SendControl(view, kGmChildChat, GM_CHAT_MSG_OPEN, 0);
            SendControl(view, kGmChildChat, GM_CHAT_MSG_WHISPER, uintptr_t(CtChatEditGetRecentName()));
            break;
        case 191:
            if (MsCliGetInstanceType() == 0) ToggleRow(view, kRowPartySearch);
            else GmViewPartyWindowToggle(view);
            break;
        case 194:
            if (observer) GmViewObserveLeaveConfirm(view);
            else ToggleRow(view, kRowObserveSelect);
            break;
        // The modifier turns the direction round: 202 goes forward and 203 back, and with it held
        // the other way about.
        case 202: case 203: GmViewPartyMemberCycle((action == 202) != reverse); break;
        case 204: GmViewInteract(AvGetHoverOrSelected(), 1, 0); break;
        case 205: ChCliSendMsg53(); break;
        case 206: GmCamWheel(1); break;
        case 207: GmCamWheel(-1); break;
        case 208: GmViewSetFlagBits(kGmViewActionHeld, 1); break;
        case 209: case 210: case 211: case 212: case 213: TemplateKey(view, action); break;
        case 214: case 215: case 216: case 217: CompassCommand(view, COMPASS_MSG_SELECT_FLAG, action - 214); break;
        case 219: CompassCommand(view, COMPASS_MSG_CLEAR_FLAGS, 0); break;
        case 218:
            if (ChCliIsOwnPlayerFlag11() && MsCliGetInstanceType() == 0) ToggleRow(view, kRowPvpItemCreate);
            break;
        // The two key ranges continue one another: 220 to 222 are positions 0 to 2, and 258 to 261
        // are 3 to 6.
        case 220: case 221: case 222: HeroCommanderToggle(action - 220); break;
        case 258: case 259: case 260: case 261: HeroCommanderToggle(action - 258 + 3); break;
        // Slot 0 is the own pet, so 223 to 226 give slots 0 to 3 and 254 to 257 give 4 to 7, the
        // latter reaching hero commander slots 3 to 6.
        case 223: case 224: case 225: case 226: PetCommanderToggle(action - 223); break;
        case 254: case 255: case 256: case 257: PetCommanderToggle(action - 254 + 4); break;
        case 227: AvSetHover(0); break;
        case 228: ToggleRow(view, kRowHelpGuide); break;
        case 253: ToggleRow(view, kRowPartyMinions); break;
        default:
            // Members 0 to 7 are on 150 to 157 and 8 to 11 on 198 to 201. The hero skills pack
            // three heroes of eight slots: action 240 is 11 past 229, so 11 / 8 = 1 is the second
            // hero and 11 % 8 = 3 the fourth slot.
            if (action >= 150 && action <= 157) GmViewPartyMemberSelect(action - 150);
            else if (action >= 198 && action <= 201) GmViewPartyMemberSelect(action - 198 + 8);
            else if (action >= 164 && action <= 171) GmSkUseSkill(ChCliGetOwnAgentId(), action - 164);
            else if (action >= 229 && action <= 252) HeroSkillUse((action - 229) / 8, (action - 229) % 8);
            break;
    }
    return 1;
}

u32 GmViewOnKeyUp(u32 view, const FrKeyMsg* k) {
    if (!k) return 0;
    if (MsCliHasEntryFlag8() && GmViewDevKeyUp(view, k)) return 1;
    // Nothing here tests for the world map or a cinematic, so held states set by a key-down, such
    // as reverse, free look and the action key, are ended even if one began in the meantime.
    switch (k->key) {
        case 137: case 148:
            GmViewSetFlagBits(k->key == 137 ? kGmViewNameKeyA : kGmViewNameKeyB, 0);
            GmViewSetNameDisplay();
            break;
        case 144: GmCamSetReverse(0); break;
        case 176: GmCamSetFreeLook(0); break;
        case 208: GmViewSetFlagBits(kGmViewActionHeld, 0); break;
        default: break;
    }
    u32 consumed = 0;
    // Both modules are told of the release whatever the other made of it; consumed is there for
    // the call and isn't read afterwards.
    GmCamFreeKeyUp(k->key, &consumed);
    if (!Observing()) GmWalkKeyUp(k->key, &consumed);
    return 1;
}
