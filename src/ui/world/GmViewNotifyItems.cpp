/*
 * Answers the world view's notifications about items, trades, salvage, upgrades, template windows,
 * the party, heroes and pets. GmViewNotifyItemsRegister clears the shared state and registers the
 * codes; GmViewNotifyItemsRoute then picks a handler by code, which checks its record and opens or
 * closes a window, sends a client command or stores values in s_state. Questions to the player
 * finish in a second step: the dialog's answer comes back through GmViewNotifyItemsChildNotify.
 * Order matters for salvage and upgrades, since the kit or request message leaves values in
 * s_state that a later message reads.
 */
#include "ui/world/GmViewNotifyItems.h"
#include "ui/hud/GmMissionStatus.h"

#include "avatars/AvApi.h"
#include "client/ChCliAttrib.h"
#include "client/ChCliHero.h"
#include "client/ChCliPet.h"
#include "client/ChCliSkill.h"
#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/ChCliCmd.h"
#include "client/CliUiMsg.h"
#include "client/CommCli.h"
#include "client/CtApi.h"
#include "client/ItCliApi.h"
#include "client/MsCliApi.h"
#include "client/PyCliCmd.h"
#include "client/PyCliParty.h"
#include "client/TrdCliApi.h"
#include "const/ConstKey.h"
#include "const/ConstMission.h"
#include "client/MsnTeam.h"
#include "engine/controls/DlgMsg.h"
#include "events/EvtApi.h"
#include "frames/FrApi.h"
#include "frames/FrKey.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "platform/storage/File.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiApi.h"
#include "ui/UiError.h"
#include "ui/UiFrameQueue.h"
#include "ui/UiIcon.h"
#include "ui/UiMsg.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/game/inventory/Inv.h"
#include "ui/game/inventory/InvSalvage.h"
#include "ui/game/templates/TemplatesHelpers.h"
#include "ui/game/windows/GmAgentCommander.h"
#include "ui/game/windows/GmHeroCommander.h"
#include "ui/game/windows/GmItemSplit.h"
#include "ui/game/windows/GmPetCommander.h"
#include "ui/game/windows/GmSelectMission.h"
#include "ui/game/windows/GmTrade.h"
#include "ui/hud/GmChatLog.h"
#include "ui/game/controls/GmItemHelpers.h"
#include "ui/world/GmApi.h"
#include "ui/game/controls/GmCtlSkListContext.h"
#include "ui/game/party/PtFrame.h"
#include "ui/world/GmViewInput.h"
#include "ui/world/GmViewNotify.h"
#include "ui/world/GmViewWindows.h"

namespace IGmViewNotifyItems {

// Rows are offsets: a row's window is the child kGmChildWindowFirst + row of the view.
constexpr u32 kRowUpgrade = 22, kRowPartySearch = 29, kRowSalvage = 40;
constexpr u32 kTradePromptSound = 134899;
constexpr u32 kPrefPickupHint = 48;
constexpr u32 kPrefObservedParties = 36;  // the observed parties' windows are shown
// Valid bag indices are 0..15; moves check against this before the bag is used.
constexpr u32 kBagCount = 16;

// Values that must outlive one notification because a later one, or a getter, reads them.
struct State {
    // Set by the salvage kit message and read when a salvage request arrives; {0, 0} until then,
    // which counts as no kit.
    u32 kit[2] = {};      // {target, kit}
    // An upgrade request fills all four words, a confirmation replaces only the third, and the
    // open message builds the window's record from them.
    u32 upgrade[4] = {};  // {a, b, confirmed value, c}
    // Raised when such a window is created and lowered when one asks to close. The windows share
    // one child id, so they are counted rather than looked up.
    u32 observedParties = 0;  // the further party windows (child 133) open
};
// There is one state for the whole module, not one per view; registering a view resets it.
State s_state;

// Returns 0 for a missing view as well as for a missing child, so callers test one value.
u32 Child(u32 view, u32 id) {
    return view ? FrameGetChild(view, id) : 0;
}

// Item id 0 means no item and is refused before the client is asked. Handlers call this before
// they query an item's flags, owner or name.
bool ItemKnown(u32 item) {
    return item && ItCliItemExists(item);
}

// Bags 5 and 7..15 count as storage; 6 does not. Moves use this for both the source and the
// target.
bool StorageBag(u32 bag) {
    return bag == 5 || (bag >= 7 && bag <= 15);
}

// The flag preference that records a bag of a kind was obtained; 83 none.
u32 VnBagKindPrefFlag(u32 kind) {
    // Kind 4 gives flag 79; kind 5 and above give 83, which the caller takes as "set nothing".
    static constexpr u32 kFlags[5] = {61, 62, 63, 64, 79};
    return kind < 5 ? kFlags[kind] : 83;
}

// Looks at an open trade window before asking for a new trade: the same partner's window is only
// brought into view, another partner's trade is ended first.
void TradeRequest(u32 view, u32 agent) {
    if (!AvIsAgentValid(agent)) return void(LogPrintA(2, "GmView: a trade request for agent %u, no agent", agent));
    if (const u32 trade = Child(view, kGmChildTrade)) {
        const u32 owner = GmApiAgentOwner(agent);
        if (!owner) return void(LogPrintA(2, "GmView: a trade request for agent %u without its player", agent));
        // Stays 0 if the window gives no answer. The owner is known to be non-zero here, so an
        // unanswered query cannot pass for the same partner.
        u32 partner = 0;
        FrameSendMessage(trade, GM_TRADE_MSG_PARTNER, uintptr_t(&partner), 0);
        if (partner == owner) {
            FrameSendMessage(trade, GM_TRADE_MSG_VIEW, 0, 0);
            return;
        }
        // The open trade is with someone else: its window goes and the session is cancelled before
        // the new request is made below.
        FrameDestroy(trade);
        TrdCliCancel();
    }
    ChCliActOnAgent80(agent);
}

// Acts on a pickup only while the hint flag is set, and clears the flag at the end, so the bag is
// opened for the player once.
void PickupHint(u32 view, const u32* r) {
    const u32 item = r[0];
    if (!item || !PrGetFlag(kPrefPickupHint)) return;
    const u32 map = MsCliGetMapId();
    // The map id is checked against the table size before the lookup; a map outside it gives no
    // row, and then the flag is cleared without opening anything.
    const u32* row = map < kConstMissionCount ? ConstMissionGet(map) : nullptr;
    if (row && row[1] == 1) {
        const ItemInfo* info = ItemKnown(item) ? ItCliGetItemInfo(item) : nullptr;
        // These two item types return before the flag is cleared, so the hint stays pending for a
        // later pickup.
        if (info && (info->type == 6 || info->type == 20)) return;
        if (const u32 inventory = GmViewWindowShow(view, kGmRowInventory, 1, 0))
            FrameSendMessage(inventory, INV_MSG_OPEN_BAG, 0, 0);
    }
    // Reached on maps of another kind too, and when the inventory could not be shown: the hint is
    // spent either way.
    PrSetFlag(kPrefPickupHint, 0);
}

// Puts a yes/no question about an item under the given child id. The answer is not awaited here;
// it arrives in GmViewNotifyItemsChildNotify, which tells the questions apart by that id.
void Confirm(u32 view, u32 id, u32 text, u32 item) {
    // A question still open under this id may be about an earlier item, so it is replaced rather
    // than kept.
    if (const u32 old = Child(view, id)) FrameDestroy(old);
    // The item's coded name fills placeholder 10 of the text.
    const u16* coded = TextFormat(text, {TextCoded(10, ItCliGetItemName(item, 3, 0))});
    const u32 box = FrameCreate(view, 0x95030, id, UiCtlMsgBoxProc, uintptr_t(coded), nullptr);
    if (!box) return;
    FramePushHandler(box, UiCtlDlgProc, 0);
    // Button 6 is the one that goes ahead and button 4 the one that declines; the child
    // notification handler relies on this pairing.
    DlgMsgSetButton6Text(box, TextChars(TextGet(25)));
    DlgMsgSetButton4Text(box, TextChars(TextGet(26)));
}

// Creates the item confirmation of a kind, replacing one under the same id. Returns 0 when
// creation fails, so callers test the result before sending the dialog its agent or place.
u32 ItemDialog(u32 view, u32 id, u32 item, u32 kind) {
    if (const u32 old = Child(view, id)) FrameDestroy(old);
    // Lives on the stack and is valid only until this function returns.
    const GmViewItemDialogRecord record{item, kind};
    return FrameCreate(view, 0, id, MarpConfirmRemovalProc, uintptr_t(&record), nullptr);
}

// An item with any flag set is confirmed first; one without flags is used on the agent at once.
void DropOnAgent(u32 view, const u32* r) {
    const u32 item = r[0], agent = r[1];
    if (!ItemKnown(item) || !AvIsAgentValid(agent))
        return void(LogPrintA(2, "GmView: item %u dropped on agent %u, one of them unknown", item, agent));
    if (ItCliGetItemFlags(item)) {
        // The agent is handed to the dialog, and the yes answer reads it back with
        // GM_ITEM_DIALOG_MSG_GET_AGENT. Nothing about it is kept in s_state.
        if (const u32 box = ItemDialog(view, kGmChildItemUse, item, 3))
            FrameSendMessage(box, GM_ITEM_DIALOG_MSG_SET_AGENT, agent, 0);
        return;
    }
    GmItemUseOnAgent(item, agent);
}

// Stores the request, then asks the owner's inventory about the target. The store comes before the
// checks, so even a refused request replaces the previous one.
void UpgradeRequest(const u32* r) {
    // {-, sound class, target, component} kept as {target, sound class, -, component}.
    s_state.upgrade[0] = r[2];
    s_state.upgrade[1] = r[1];
    // Drops the value confirmed for an earlier request, so it cannot be shown or sent with the new
    // target.
    s_state.upgrade[2] = 0;
    s_state.upgrade[3] = r[3];
    const u32 target = r[2];
    if (!ItemKnown(target)) return void(LogPrintA(2, "GmView: an upgrade of unknown item %u", target));
    // The message needs the inventory's owner besides the item, so an item without an owner, or
    // whose owner has no inventory, ends here.
    const u32 owner = ItCliGetItemOwner(target);
    if (!owner || !ItCliHasInventory(owner))
        return void(LogPrintA(2, "GmView: item %u has no inventory to upgrade from", target));
    ItCliSendMsg134(owner, target);
}

// The value is kept whether or not the message can be sent. With no earlier request the target is
// 0, which is no known item, so nothing goes out.
void UpgradeConfirm(const u32* r) {
    s_state.upgrade[2] = r[1];
    if (ItemKnown(s_state.upgrade[0])) ItCliSendMsg133(s_state.upgrade[2], s_state.upgrade[0]);
}

// The stack prompt of a move, which keeps the target {bag, slot} for its answer.
void MoveSplitOpen(u32 view, u32 item, const u32 place[2]) {
    // Reached straight from a split move and also after a yes to the storage question. A prompt
    // still open belongs to an earlier move and would answer with the wrong place, so it is
    // replaced.
    if (const u32 old = Child(view, kGmChildMoveSplit)) FrameDestroy(old);
    const GmItemSplitCreate record{item, TextGet(32942), TextGet(32945)};
    if (const u32 box = FrameCreate(view, 48, kGmChildMoveSplit, GmItemSplitProc, uintptr_t(&record), nullptr)) {
        FramePushHandler(box, UiCtlDlgProc, 0);
        FrameSendMessage(box, GM_ITEM_SPLIT_MSG_SET_CONTEXT, uintptr_t(place), 0);
    }
}

// Destroys the row's window only if it is visible; a hidden one is left as it is.
void CloseRow(u32 view, u32 row) {
    if (const u32 w = Child(view, kGmChildWindowFirst + row); w && FrameIsVisible(w)) FrameDestroy(w);
}

// The template windows by kind (0..6).
constexpr u32 kTemplateManage = 4;

// Open means that the window exists, even if it is hidden. The kind has to be 0..6, so callers
// check the range first.
bool TemplateOpen(u32 view, u32 kind) {
    return Child(view, kGmChildWindowFirst + GmViewTemplateWindowIndex(kind)) != 0;
}

// The param goes to the window as its creation record; closing passes 0.
void TemplateShow(u32 view, u32 kind, u32 show, uintptr_t param) {
    GmViewWindowShow(view, GmViewTemplateWindowIndex(kind), show, param);
}

// Turns a request's kind word into a window kind. For a load, word 1 gives 2 and word 0 gives 3;
// word 2 is logged and gives 7, which is past the last kind and which callers treat as "do
// nothing".
u32 TemplateKind(u32 word, u32 one, u32 zero, const char* what) {
    if (word > 1) LogPrintA(2, "GmView: a template %s of kind word %u", what, word);
    return word == 1 ? one : word == 0 ? zero : 7;
}

// Handles the template codes, all of which need a record in w. Only the query uses l, as the
// address for its answer.
void TemplateRow(u32 view, u32 code, uintptr_t w, uintptr_t l) {
    const u32* r = GmViewPayload<u32>(w, "a template request");
    if (!r) return;
    switch (code) {
        case UI_MSG_TEMPLATE_CLOSE:
            // The range test comes first, so a kind past 6 never reaches the window lookup.
            if (r[0] > 6 || !TemplateOpen(view, r[0]))
                return void(LogPrintA(2, "GmView: closing template window %u, which is not open", r[0]));
            TemplateShow(view, r[0], 0, 0);
            return;
        case UI_MSG_TEMPLATE_QUERY:
            // Writes 1 or 0 for a valid kind. For a kind past 6 the caller's word is left
            // untouched, so the caller should set it beforehand.
            if (u32* out = reinterpret_cast<u32*>(l); out && r[0] <= 6) *out = TemplateOpen(view, r[0]);
            return;
        case UI_MSG_TEMPLATE_LOAD_OPEN:
        case UI_MSG_TEMPLATE_SAVE_OPEN: {
            const bool load = code == UI_MSG_TEMPLATE_LOAD_OPEN;
            // Loading is silently refused in instance type 1; saving is not restricted.
            if (load && MsCliGetInstanceType() == 1) return;
            const u32 kind = load ? TemplateKind(r[0], 2, 3, "load") : TemplateKind(r[0], 5, 6, "save");
            // A window that is already open stays as it is, and the new request's record is not
            // passed to it.
            if (kind <= 6 && !TemplateOpen(view, kind)) TemplateShow(view, kind, 1, w);
            return;
        }
        case UI_MSG_TEMPLATE_MANAGE_OPEN:
            if (TemplateOpen(view, kTemplateManage))
                return void(LogPrintA(2, "GmView: the template manager is open already"));
            TemplateShow(view, kTemplateManage, 1, w);
            return;
        default: {
            // A template code: {-, kind word, code, name}.
            const u32 kind = TemplateKind(r[1], 0, 1, "code");
            if (kind > 6) return;
            const auto* open = reinterpret_cast<const GmChatTemplateOpen*>(w);
            // Tested before anything is closed, so an incomplete record does not cost the player
            // the window already open.
            if (!open->code || !open->name) return void(LogPrintA(2, "GmView: a template code without code or name"));
            // Unlike load and save, a new code replaces the open window: it is closed so that the
            // next call creates it from this record.
            if (TemplateOpen(view, kind)) TemplateShow(view, kind, 0, 0);
            TemplateShow(view, kind, 1, w);
            return;
        }
    }
}

// ---- Party, heroes and pets.

constexpr u32 kRowPetCommanderPlayer = 30, kRowPetCommanderHero = 31;
// Commander slots are 0..6, and the value 7 itself serves as "no slot". A slot is also the row of
// the hero's commander window.
constexpr u32 kHeroSlots = 7;
// Bits of the map's flag word as MapFlags returns it.
constexpr u32 kPartyWindowHiddenMap = 0x80000, kHeroReminderMap = 0x40000;
constexpr u32 kChatKindNotice = 10, kChatKindHero = 11;
constexpr u32 kActionDeckBuilder = 143, kActionInventory = 139;
constexpr u32 kHeroOfTheMapReminder = 16;

// Gives 0 for a map outside the table, so a test for a bit simply fails there.
u32 MapFlags() {
    const u32 map = MsCliGetMapId();
    const u32* row = map < kConstMissionCount ? ConstMissionGet(map) : nullptr;
    return row ? row[4] : 0;
}

// Wraps plain text as an argument of a coded text, for use where coded text is expected.
const u16* Literal(const char16_t* text) {
    return TextFormat(8, {TextStr(7, text)});
}

// The key bound to the action, or the action's own name when none is.
const u16* ActionKeyName(u32 action) {
    u32 index = 0, key = 0;
    return ConstKeyGetName(FrameFindKeyMapping(action, &index, &key) ? key : action);
}

// Notes the other members in the friend list, then rebuilds the party window and brings the hero
// commanders into line with the new party.
void PartyChanged(u32 view) {
    const u32 own = ChCliGetOwnAgentId();
    for (u32 i = 0, n = PyCliGetPartyPlayerEntryCount(0); i < n; ++i)
        if (const PartyPlayerEntry* e = PyCliGetPartyPlayerEntry(0, i)) {
            const u32 agent = ChCliGetPlayerAgentId(e->playerId);
            // Skips the player and members who have no agent at the moment.
            if (agent && agent != own) GmViewFriendRecord(e->playerId, 3);
        }
    // Showing 0 destroys the window and showing 1 creates it again; a single show 1 could leave
    // the old party's window in place.
    GmViewPartyWindowShow(view, 0);
    GmViewPartyWindowShow(view, 1);
    GmHeroCommanderSync();
}

void ObservedPartyChanged(u32 view) {
    GmViewPartyWindowShow(view, 0);
    // The third argument says shown, not hidden: a set preference lifts the hide reason, a cleared
    // one applies it. It is done between destroying and recreating the window.
    GmViewChildSetHidden(view, kGmChildParty, PrGetFlag(kPrefObservedParties), kGmHideOwn);
    GmViewPartyWindowShow(view, 1);
    GmViewWindowShow(view, kGmRowMapWindow, 1, 0);
}

// In an outpost whose map hides it, the party window steps aside while the
// party's state is active; when it ends, the leader's battle window opens.
void PartyState(u32 view, u32 active) {
    // Only instance type 0 on maps carrying the bit is affected; elsewhere the state change is
    // ignored.
    if (MsCliGetInstanceType() != 0 || !(MapFlags() & kPartyWindowHiddenMap)) return;
    GmViewChildSetHidden(view, kGmChildParty, !active, kGmHideOwn);
    // While the result box is still up the battle window is held back; the box's closing can open
    // it later, in GmViewNotifyItemsChildNotify.
    if (!active && (PyCliGetFlags() & kPyCliFlagBattleSelection) && !Child(view, kGmChildPartyError))
        GmViewPartyBattleShow(view, 1);
}

// A battle command's result for the leader: an error box whose flag says the
// command went through.
void PartyCommandResult(u32 view, uintptr_t w) {
    const auto* r = GmViewPayload<PyCliCommandResult>(w, "a party command result");
    // Results for anyone but the leader, and those whose value is not 8, are dropped without a log
    // line.
    if (!r || !(PyCliGetFlags() & kPyCliFlagLeader) || r->value != 8) return;
    if (!r->text) return void(LogPrintA(2, "GmView: party command result %u without its text", r->code));
    // The server's own result text comes plain; the codes' texts come coded.
    const char16_t* chars = static_cast<const char16_t*>(r->text);
    // Coded text passes through unchanged and plain text is wrapped, so the error box gets coded
    // text in both cases.
    const u16* text = TextIsCodedString(chars) ? reinterpret_cast<const u16*>(chars) : Literal(chars);
    // Only the latest result is shown; an older box is removed first.
    if (const u32 old = Child(view, kGmChildPartyError)) FrameDestroy(old);
    UiErrorFrameCreate(view, kGmChildPartyError, text, r->code == kPyCliCodeSuccess, 0);
}

void HeroAdded(uintptr_t w) {
    const auto* note = GmViewPayload<PyCliHeroNote>(w, "a party hero");
    if (!note) return;
    if (!note->entry) return void(LogPrintA(2, "GmView: a party hero without its entry"));
    // The skill list context hears of each hero that joins, whoever owns it; only the player's own
    // heroes get a commander below.
    SkListContextOnHeroAdded(note->entry);
    if (note->entry->ownerPlayerId == MsCliGetPlayerId()) GmHeroCommanderAdd(note->entry->heroValue);
}

void HeroRemoved(const u32* r) {
    // {party, hero agent, owner, hero}
    if (r[2] != MsCliGetPlayerId()) return;
    // A one-word record, the shape the hero commander codes expect.
    const u32 hero[1] = {r[3]};
    // Goes out before the hero is removed, because closing the commander looks the window's slot
    // up in the hero's record.
    FrameBroadcast(UI_MSG_HERO_COMMANDER_CLOSE, uintptr_t(hero), 0);
    GmHeroCommanderRemove(r[3]);
}

// Shared by the removed and the changed message. The attribute is checked against the table size
// before the skill list context uses it.
void AttributeChanged(u32 agent, u32 attribute) {
    if (attribute >= kAttribCount)
        return void(LogPrintA(2, "GmView: attribute %u of agent %u is past the attributes", attribute, agent));
    SkListContextSyncAttribute(agent, attribute);
}

void AttributeEntryChanged(uintptr_t w) {
    const auto* r = GmViewPayload<ChCliAttribChanged>(w, "an attribute");
    if (!r) return;
    if (!r->entry) return void(LogPrintA(2, "GmView: an attribute change of agent %u without its entry", r->agent));
    // The agent comes from the record itself, the attribute id from the entry it points to.
    AttributeChanged(r->agent, u32(r->entry->id));
}

// A hero's commander slot, or kHeroSlots for a hero without one.
u32 HeroSlot(u32 hero) {
    const GmHeroRecord* r = GmHeroRecordFind(hero);
    if (!r) return kHeroSlots;
    // A slot past 6 would address some other window's row, so it is logged and treated as no slot.
    if (r->slot >= kHeroSlots) {
        LogPrintA(2, "GmView: hero %u has commander slot %u", hero, r->slot);
        return kHeroSlots;
    }
    return r->slot;
}

u32 RowChild(u32 view, u32 row) {
    return Child(view, kGmChildWindowFirst + row);
}

// A hero without a slot is logged, but a hero with a slot and no open window is an ordinary case
// and passes quietly.
void HeroCommanderClose(u32 view, u32 hero) {
    const u32 slot = HeroSlot(hero);
    if (slot == kHeroSlots) return void(LogPrintA(2, "GmView: closing the commander of hero %u, which has no slot", hero));
    if (const u32 w = RowChild(view, slot)) FrameClose(w);
}

// Needs both a slot, which picks the window, and an agent, which the window is told about after it
// is shown.
void HeroCommanderOpen(u32 view, u32 hero) {
    const u32 slot = HeroSlot(hero);
    if (slot == kHeroSlots) return void(LogPrintA(2, "GmView: opening the commander of hero %u, which has no slot", hero));
    const ChCliHeroRecord* record = ChCliGetHero(hero);
    if (!record || !record->agent)
        return void(LogPrintA(2, "GmView: opening the commander of hero %u, which has no agent", hero));
    // The agent is sent on each open, so a window that already exists is pointed at the hero's
    // present agent too.
    if (const u32 w = GmViewWindowShow(view, slot, 1, 0)) FrameSendMessage(w, GM_AGENT_COMMANDER_MSG_SET_AGENT, record->agent, 0);
}

void HeroCommanderToggle(u32 view, u32 hero) {
    const GmHeroRecord* r = GmHeroRecordFind(hero);
    if (!r) return;
    // An existing window is closed. Otherwise the open path runs, which also logs a slot out of
    // range.
    if (const u32 w = r->slot < kHeroSlots ? RowChild(view, r->slot) : 0) FrameClose(w);
    else HeroCommanderOpen(view, hero);
}

void PetCommanderClose(u32 view, u32 pet) {
    // A frame that gives no answer may return 0, so pet 0 has to be refused or it could match such
    // a window.
    if (!pet) return;
    // Walks rows 30..37, the player's one and a row for each of the seven hero slots, and asks
    // each window for its pet, because the row alone does not tell which pet it shows.
    for (u32 row = kRowPetCommanderPlayer; row < kRowPetCommanderHero + kHeroSlots; ++row)
        if (const u32 w = RowChild(view, row); w && FrameSendMessage(w, GM_PET_COMMANDER_MSG_GET_PET, 0, 0) == pet) {
            FrameClose(w);
            return;
        }
}

// The player's own pets have one commander; a hero's pet the one beside its
// hero's.
void PetCommanderOpen(u32 view, u32 pet) {
    ChCliPetRecord record{};
    if (!ChCliGetPet(pet, &record)) return void(LogPrintA(2, "GmView: a commander for agent %u, which is no pet", pet));
    // Row 30 is for the player's own pet. A hero's pet uses 31 + slot, so the pet of the hero in
    // slot 2 gets row 33.
    u32 row = kRowPetCommanderPlayer;
    if (record.owner != ChCliGetOwnAgentId()) {
        // The owner is an agent id; the hero entry turns it into the hero id by which slots are
        // looked up.
        const ChCliHeroEntry* hero = ChCliGetHeroEntry(record.owner);
        const u32 slot = hero ? HeroSlot(hero->hero) : kHeroSlots;
        if (slot == kHeroSlots)
            return void(LogPrintA(2, "GmView: pet %u's owner %u has no commander slot", pet, record.owner));
        row = kRowPetCommanderHero + slot;
    }
    // The pet's agent id itself is the window's param, not a pointer to a record.
    GmViewWindowShow(view, row, 1, pet);
}

void PetCommanderToggle(u32 view, u32 pet) {
    const u32 ask[1] = {pet};
    u32 shown = 0;
    // Asks whoever shows this pet to write into the word. It is read right after the broadcast;
    // with no answer it stays 0 and the commander is opened.
    FrameBroadcast(UI_MSG_PET_COMMANDER_QUERY, uintptr_t(ask), uintptr_t(&shown));
    if (shown) PetCommanderClose(view, pet);
    else PetCommanderOpen(view, pet);
}

const u16* HeroName(const ChCliHeroEntry& e) {
    const ChCliHeroRecord* r = ChCliGetHero(e.hero);
    // The record's own name wins when it is not empty; otherwise the name of the hero's agent is
    // used.
    return r && r->name[0] ? Literal(r->name) : GmViewAgentName(e.agent);
}

void Remind(const ChCliHeroEntry& e, const u16* reminder) {
    // Placeholder 10 takes the hero's name and 11 the finished reminder, which is itself coded
    // text.
    CommCliShowText(kChatKindHero, TextFormat(1643, {TextCoded(10, HeroName(e)), TextCoded(11, reminder)}));
}

void GmViewHeroAttributeReminder(const ChCliHeroEntry& e) {
    // Without an agent, or without attribute data for it, there are no points to read.
    if (!e.agent || !AttribHas(e.agent)) return;
    const u32 points = ChCliGetAttribPoints(e.agent), total = ChCliGetAttribSecondValue(e.agent);
    // Reminds only from 10 points up and above half the second value, by integer division. With 10
    // points and 19 the half is 9, so it reminds; with 10 and 20 the half is 10, so it does not.
    if (points <= 9 || points <= total / 2) return;
    Remind(e, TextFormat(56362, {TextNum(1, points), TextCoded(10, ActionKeyName(kActionDeckBuilder))}));
}

// Reminds in instance type 1 only, and only when the whole bar is empty.
void GmViewHeroSkillbarReminder(const ChCliHeroEntry& e) {
    if (MsCliGetInstanceType() != 1 || !e.agent || !SkillbarHas(e.agent)) return;
    for (u32 slot = 0; slot < kSkillbarSlots; ++slot) {
        u32 skill = 0, copy = 0;
        ChCliGetSkillbarSlot(e.agent, slot, &skill, &copy);
        // One filled slot is enough to end the check.
        if (skill) return;
    }
    Remind(e, TextFormat(56560, {TextCoded(10, ActionKeyName(kActionDeckBuilder))}));
}

void GmViewHeroWeaponReminder(const ChCliHeroEntry& e) {
    if (MsCliGetInstanceType() != 1 || !e.inventory || !ItCliHasInventory(e.inventory)) return;
    u32 shown = 0;
    // Any item in equipment slot 0 means there is nothing to remind of.
    if (ItCliGetEquippedItem(e.inventory, 0, &shown)) return;
    Remind(e, TextFormat(56561, {TextCoded(10, ActionKeyName(kActionInventory))}));
}

void GmViewHeroMapReminder(const ChCliHeroEntry& e) {
    // Both the one hero and the map's flag bit are needed. The notice goes to a different chat
    // kind and carries no hero name, unlike the other reminders.
    if (e.hero != kHeroOfTheMapReminder || !(MapFlags() & kHeroReminderMap)) return;
    CommCliShowText(kChatKindNotice, TextFormat(82876, {TextCoded(10, TextGet(82779))}));
}

// Item and trade payloads are u32 records; the trade request and the unnamed
// notices carry nothing to read.
constexpr GmViewNotifyDescriptor kRows[] = {
    {UI_MSG_TRADE_STARTED, kGmPayRecord, sizeof(GmViewTradeStarted)},
    {UI_MSG_TRADE_REQUEST, kGmPayAgent, 0},
    {UI_MSG_BAG_ADDED, kGmPayRecord, 12},
    {UI_MSG_ITEM_REMOVED, kGmPayRecord, 16},
    {UI_MSG_ITEM_DESTROYED, kGmPayRecord, 4},
    {UI_MSG_ITEM_UPDATED, kGmPayRecord, 4},
    {UI_MSG_ITEM_FILES_READY, kGmPayRecord, 4},
    {UI_MSG_ITEM_PICKED_UP, kGmPayRecord, 8},
    {UI_MSG_SALVAGE_REQUEST, kGmPayRecord, 20},
    {UI_MSG_SALVAGE_CLOSE, kGmPayNone, 0},
    {UI_MSG_SALVAGE_NOTICE, kGmPayNone, 0},
    {UI_MSG_ITEM_REQUEST_19D, kGmPayNone, 0},
    {UI_MSG_SALVAGE_DONE, kGmPayNone, 0},
    {UI_MSG_SALVAGE_DONE_2, kGmPayNone, 0},
    {UI_MSG_SALVAGE_KIT, kGmPayRecord, 8},
    {UI_MSG_UPGRADE_REQUEST, kGmPayRecord, 16},
    {UI_MSG_UPGRADE_CONFIRM, kGmPayRecord, 20},
    {UI_MSG_UPGRADE_OPEN, kGmPayNone, 0},
    {UI_MSG_UPGRADE_CLOSE, kGmPayNone, 0},
    {UI_MSG_ITEM_DROP_ON_AGENT, kGmPayRecord, 8},
    {UI_MSG_ITEM_MOVE_REQUEST, kGmPayRecord, 16},
    {UI_MSG_PARTY_PLAYER_JOINED, kGmPayPointers, sizeof(PyCliPlayerNote)},
    {UI_MSG_PARTY_NOTICE, kGmPayPointers, sizeof(PyCliNotice)},
    {UI_MSG_PARTY_ACTIVE, kGmPayRecord, 4},
    {UI_MSG_PARTY_SEARCH_TOGGLE, kGmPayNone, 0},
    {UI_MSG_TEMPLATE_CLOSE, kGmPayRecord, 4},
    {UI_MSG_TEMPLATE_QUERY, kGmPayRecord, 8},
    {UI_MSG_TEMPLATE_LOAD_OPEN, kGmPayRecord, 8},
    {UI_MSG_TEMPLATE_MANAGE_OPEN, kGmPayRecord, 4},
    {UI_MSG_TEMPLATE_SAVE_OPEN, kGmPayRecord, sizeof(TemplatesOpenRecord)},
    {UI_MSG_TEMPLATE_OPEN, kGmPayPointers, sizeof(GmChatTemplateOpen)},
    {UI_MSG_PARTY_OWN_SET, kGmPayRecord, 8},
    {UI_MSG_PARTY_SERVER_FLAG_SET, kGmPayNone, 0},
    {UI_MSG_PARTY_STATE_ACTIVE, kGmPayRecord, 4},
    {UI_MSG_PARTY_BATTLE_MODE, kGmPayRecord, 4},
    {UI_MSG_PARTY_BATTLE_SHOW, kGmPayRecord, 4},
    {UI_MSG_PARTY_COMMAND_RESULT, kGmPayPointers, sizeof(PyCliCommandResult)},
    {UI_MSG_PARTY_HERO_ADDED, kGmPayPointers, sizeof(PyCliHeroNote)},
    {UI_MSG_ATTRIBUTE_REMOVED, kGmPayRecord, 8},
    {UI_MSG_ATTRIBUTE_CHANGED, kGmPayPointers, sizeof(ChCliAttribChanged)},
    {UI_MSG_PARTY_HERO_REMOVED, kGmPayRecord, 16},
    {UI_MSG_HERO_ACTIVATED, kGmPayRecord, sizeof(ChCliHeroEntry)},
    {UI_MSG_HERO_COMMANDER_CLOSE, kGmPayRecord, 4},
    {UI_MSG_HERO_COMMANDER_OPEN, kGmPayRecord, 4},
    {UI_MSG_HERO_COMMANDER_TOGGLE, kGmPayRecord, 4},
    {UI_MSG_PET_COMMANDER_CLOSE, kGmPayRecord, 4},
    {UI_MSG_PET_COMMANDER_OPEN, kGmPayRecord, 4},
    {UI_MSG_PET_COMMANDER_TOGGLE, kGmPayRecord, 4},
};

// The own party's code is not the observer's, and the observed party's only
// the observer's.
bool Registered(u32 code) {
    // Asked only during registration, so a change of observer mode afterwards does not alter which
    // of the two codes is registered.
    if (code == UI_MSG_PARTY_OWN_SET) return !MsCliIsObserving();
    if (code == UI_MSG_PARTY_SERVER_FLAG_SET) return MsCliIsObserving() != 0;
    return true;
}

// The party windows' own requests: in observer mode a window per team.
void PartyChildNotify(u32 view, const FrNotifyInfo* n) {
    // The party window and the further ones share this handler; the child id tells which is
    // speaking.
    const bool observed = n->childId == kGmChildObservedParty;
    switch (n->code) {
        case GM_PARTY_NOTIFY_CLOSE_QUERY: {
            // Outside observer mode the close is not refused, and neither the count nor the
            // preference changes.
            if (!MsCliIsObserving()) return;
            if (observed) {
                // The test keeps the unsigned count from wrapping below 0.
                if (s_state.observedParties) --s_state.observedParties;
            } else {
                // The own party's window stays: it is hidden instead.
                if (u32* refuse = reinterpret_cast<u32*>(n->wparam)) *refuse = 1;
                // A third argument of 0 applies the window's own hide reason.
                GmViewChildSetHidden(view, kGmChildParty, 0, kGmHideOwn);
            }
            const u32 party = Child(view, kGmChildParty);
            // The preference is cleared once no party window is in view. With the own window
            // hidden and two further ones open, the first close leaves 1 and keeps it, the second
            // leaves 0 and clears it.
            if (!s_state.observedParties && !(party && FrameIsVisible(party))) PrSetFlag(kPrefObservedParties, 0);
            return;
        }
        case GM_PARTY_NOTIFY_MORE_PARTIES: {
            const auto* entry = reinterpret_cast<const GmViewPartyEntry*>(n->wparam);
            if (!entry) return void(LogPrintA(2, "GmView: a party window asked for a further party without its entry"));
            const u32 party = Child(view, kGmChildParty);
            // A hidden own window does not count, so its place can be taken by a further one.
            const u32 open = s_state.observedParties + (party && FrameIsVisible(party) ? 1 : 0);
            // Only a match has teams.
            const u32 teams = MsCliGetInstanceType() == kMsCliInstanceTeams ? MsCliGetTeamCount() : 0;
            // Limits the windows to one per team. In a match of two teams, the visible own window
            // and one further window make 2, and the next request is ignored.
            if (open >= teams) return;
            const u32 f = FrameCreate(view, 32, kGmChildObservedParty, PtFrameProc, 0, nullptr);
            if (!f) return;
            // Counted only after the window exists, so a failed creation does not use up a team's
            // place.
            ++s_state.observedParties;
            // Tells the new window which party to show, using the entry from the request.
            FrameSendMessage(f, GM_PARTY_MSG_OBSERVE_ENTRY, n->wparam, 0);
            // Beside the asking window, level with the entry.
            FrPointF at{}, level{};
            FrSizeF size{};
            FrameGetGeometry(n->frameId, &at, &size, nullptr, nullptr);
            FrameMapPoint(&level, n->frameId, {entry->rect.x0, entry->rect.y0}, view);
            // x is the asking window's right edge and y the entry's top in view coordinates. A
            // window at x 100 that is 200 wide puts the new one at x 300.
            FrameMove(f, {at.x + size.w, level.y});
            return;
        }
        case GM_PARTY_NOTIFY_SELECT_MISSION:
            // The mission choice is taken from the own party's window only.
            if (observed) return void(LogPrintA(2, "GmView: an observed party window asked for the mission choice"));
            // Checked before the window is shown, because the same pointer becomes its creation
            // param.
            if (!GmSelectMissionChoiceUsable(reinterpret_cast<const GmSelectMissionChoice*>(n->wparam)))
                return void(LogPrintA(2, "GmView: a mission choice without a listable map or an option"));
            GmViewWindowShow(view, kGmRowSelectMission, 1, n->wparam);
            return;
        default: return;
    }
}

}  // namespace IGmViewNotifyItems

using namespace IGmViewNotifyItems;

void GmViewNotifyItemsRegister(u32 view, void (*add)(u32 view, u32 code)) {
    // Kit, upgrade values and the window count from an earlier view must not carry over into this
    // one.
    s_state = State{};
    // The table is the single source of the codes, so a new code needs a row here as well as a
    // case in the route.
    for (const GmViewNotifyDescriptor& d : kRows)
        if (Registered(d.code)) add(view, d.code);
}

// Hands out the static table itself, so the pointer stays valid; count must not be null.
const GmViewNotifyDescriptor* GmViewNotifyItemsRows(u32* count) {
    *count = u32(sizeof kRows / sizeof *kRows);
    return kRows;
}

// Returns 1 for a code of this module even when its record was missing or the handler refused it;
// 0 tells the caller to look elsewhere.
u32 GmViewNotifyItemsRoute(u32 view, u32 code, uintptr_t w, uintptr_t l) {
    switch (code) {
        case UI_MSG_TRADE_STARTED:
            if (const auto* r = GmViewPayload<GmViewTradeStarted>(w, "a trade start")) GmViewTradeStart(view, r);
            return 1;
        // The agent id is carried in w itself, so there is no record to check.
        case UI_MSG_TRADE_REQUEST: TradeRequest(view, u32(w)); return 1;
        case UI_MSG_BAG_ADDED:
            if (const u32* r = GmViewPayload<u32>(w, "a new bag"))
                if (const u32 flag = VnBagKindPrefFlag(r[1]); flag != 83) PrSetFlag(flag, 1);
            return 1;
        case UI_MSG_ITEM_REMOVED:
            // The item is the second word here but the first word in the destroyed message below.
            if (const u32* r = GmViewPayload<u32>(w, "a removed item")) UiIconRelease(r[1]);
            return 1;
        case UI_MSG_ITEM_DESTROYED:
            if (const u32* r = GmViewPayload<u32>(w, "a destroyed item")) UiIconRelease(r[0]);
            return 1;
        case UI_MSG_ITEM_UPDATED:
        case UI_MSG_ITEM_FILES_READY:
            // A changed item still exists, so its icon is invalidated rather than released.
            if (const u32* r = GmViewPayload<u32>(w, "a changed item")) UiIconInvalidateItem(r[0]);
            return 1;
        case UI_MSG_ITEM_PICKED_UP:
            if (const u32* r = GmViewPayload<u32>(w, "a picked-up item")) PickupHint(view, r);
            return 1;
        case UI_MSG_SALVAGE_REQUEST:
            // The item starts at the second word; the first word is not used.
            if (const u32* r = GmViewPayload<u32>(w, "a salvage request")) GmViewSalvageRequest(view, r[1], r[2], r[3], r[4]);
            return 1;
        case UI_MSG_SALVAGE_CLOSE: CloseRow(view, kRowSalvage); return 1;
        case UI_MSG_SALVAGE_NOTICE:
        case UI_MSG_ITEM_REQUEST_19D: return 1;
        case UI_MSG_SALVAGE_DONE:
        case UI_MSG_SALVAGE_DONE_2: ItCliSendMsg127(); return 1;
        case UI_MSG_SALVAGE_KIT:
            // Only stored. The salvage request that follows decides by this kit what to ask.
            if (const u32* r = GmViewPayload<u32>(w, "a salvage kit")) s_state.kit[0] = r[0], s_state.kit[1] = r[1];
            return 1;
        case UI_MSG_UPGRADE_REQUEST:
            if (const u32* r = GmViewPayload<u32>(w, "an upgrade request")) UpgradeRequest(r);
            return 1;
        case UI_MSG_UPGRADE_CONFIRM:
            if (const u32* r = GmViewPayload<u32>(w, "an upgrade confirmation")) UpgradeConfirm(r);
            return 1;
        case UI_MSG_UPGRADE_OPEN: {
            const u32* u = s_state.upgrade;
            // The message carries nothing, so the record is built from what the request and the
            // confirmation left: target, sound class, confirmed value, component.
            const InvUpgradeCreate record{u[0], u[1], u[2], u[3]};
            GmViewWindowShow(view, kRowUpgrade, 1, uintptr_t(&record));
            return 1;
        }
        case UI_MSG_UPGRADE_CLOSE: CloseRow(view, kRowUpgrade); return 1;
        case UI_MSG_ITEM_DROP_ON_AGENT:
            if (const u32* r = GmViewPayload<u32>(w, "an item for an agent")) DropOnAgent(view, r);
            return 1;
        case UI_MSG_ITEM_MOVE_REQUEST:
            if (const u32* r = GmViewPayload<u32>(w, "an item move")) GmViewItemMoveRequest(view, r[0], r[1], r[2], r[3]);
            return 1;
        case UI_MSG_PARTY_PLAYER_JOINED:
            if (const auto* note = GmViewPayload<PyCliPlayerNote>(w, "a party player"); note && note->entry) {
                const u32 player = note->entry->playerId;
                // The player's own joining is not recorded as a recent party member.
                if (ChCliGetPlayerAgentId(player) != ChCliGetOwnAgentId()) GmViewFriendRecord(player, 3);
            }
            return 1;
        case UI_MSG_PARTY_NOTICE: return 1;
        case UI_MSG_PARTY_ACTIVE:
            // Any non-zero state closes the party search window; zero changes nothing.
            if (const u32* r = GmViewPayload<u32>(w, "a party search state"); r && r[0])
                GmViewWindowShow(view, kRowPartySearch, 0, 0);
            return 1;
        case UI_MSG_PARTY_SEARCH_TOGGLE: GmViewWindowToggle(view, kRowPartySearch); return 1;
        case UI_MSG_TEMPLATE_CLOSE:
        case UI_MSG_TEMPLATE_QUERY:
        case UI_MSG_TEMPLATE_LOAD_OPEN:
        case UI_MSG_TEMPLATE_MANAGE_OPEN:
        case UI_MSG_TEMPLATE_SAVE_OPEN:
        case UI_MSG_TEMPLATE_OPEN: TemplateRow(view, code, w, l); return 1;
        case UI_MSG_PARTY_OWN_SET: PartyChanged(view); return 1;
        case UI_MSG_PARTY_SERVER_FLAG_SET: ObservedPartyChanged(view); return 1;
        case UI_MSG_PARTY_STATE_ACTIVE:
            if (const u32* r = GmViewPayload<u32>(w, "a party state")) PartyState(view, r[0]);
            return 1;
        case UI_MSG_PARTY_BATTLE_MODE:
            // Only a mode of 0 acts, by closing the battle window; other values do not open it.
            if (const u32* r = GmViewPayload<u32>(w, "a party battle"); r && !r[0]) GmViewPartyBattleShow(view, 0);
            return 1;
        case UI_MSG_PARTY_BATTLE_SHOW:
            if (const u32* r = GmViewPayload<u32>(w, "the party battle window")) GmViewPartyBattleShow(view, r[0] != 0);
            return 1;
        case UI_MSG_PARTY_COMMAND_RESULT: PartyCommandResult(view, w); return 1;
        case UI_MSG_PARTY_HERO_ADDED: HeroAdded(w); return 1;
        case UI_MSG_ATTRIBUTE_REMOVED:
            if (const u32* r = GmViewPayload<u32>(w, "an attribute")) AttributeChanged(r[0], r[1]);
            return 1;
        case UI_MSG_ATTRIBUTE_CHANGED: AttributeEntryChanged(w); return 1;
        case UI_MSG_PARTY_HERO_REMOVED:
            if (const u32* r = GmViewPayload<u32>(w, "a party hero")) HeroRemoved(r);
            return 1;
        case UI_MSG_HERO_ACTIVATED:
            if (const auto* e = GmViewPayload<ChCliHeroEntry>(w, "a hero")) {
                // An activated hero gets the attribute and map reminders only. The skill bar and
                // weapon reminders come from GmViewHeroRemindersShow.
                GmViewHeroAttributeReminder(*e);
                GmViewHeroMapReminder(*e);
            }
            return 1;
        case UI_MSG_HERO_COMMANDER_CLOSE:
        case UI_MSG_HERO_COMMANDER_OPEN:
        case UI_MSG_HERO_COMMANDER_TOGGLE:
            if (const u32* r = GmViewPayload<u32>(w, "a hero commander")) {
                if (code == UI_MSG_HERO_COMMANDER_CLOSE) HeroCommanderClose(view, r[0]);
                else if (code == UI_MSG_HERO_COMMANDER_OPEN) HeroCommanderOpen(view, r[0]);
                else HeroCommanderToggle(view, r[0]);
            }
            return 1;
        case UI_MSG_PET_COMMANDER_CLOSE:
        case UI_MSG_PET_COMMANDER_OPEN:
        case UI_MSG_PET_COMMANDER_TOGGLE:
            if (const u32* r = GmViewPayload<u32>(w, "a pet commander")) {
                if (code == UI_MSG_PET_COMMANDER_CLOSE) PetCommanderClose(view, r[0]);
                else if (code == UI_MSG_PET_COMMANDER_OPEN) PetCommanderOpen(view, r[0]);
                else PetCommanderToggle(view, r[0]);
            }
            return 1;
        default: return 0;
    }
}

// Checks the session, records the partner, then shows the window in one of two forms: a prompt
// with a sound, or the full trade with the inventory beside it.
void GmViewTradeStart(u32 view, const GmViewTradeStarted* started) {
    // The trade already open is left alone; the second one is only logged.
    if (Child(view, kGmChildTrade)) return void(LogPrintA(2, "GmView: a second trade while one is open"));
    if (!ChCliGetOwnAgentId()) return;
    // A partner the client cannot name is no one to trade with: the session is cancelled.
    // An id past the player range names no one either, and the name query asserts on it.
    if (started->partner > 0x0FFFFFFF || !ChCliGetPlayerName(started->partner)) {
        LogPrintA(2, "GmView: a trade with player %u, whom the client does not know, refused", started->partner);
        // Sent here because no window exists yet through which the player could end the session.
        TrdCliCancel();
        return;
    }
    GmViewFriendRecord(started->partner, 4);
    const char16_t* layout = u"GmView-Trade";
    if (started->prompt) {
        char16_t sound[8];
        FileIdToName(kTradePromptSound, sound);
        UiSoundPlay(sound, 0);
        layout = u"GmView-Trade-Prompt";
    } else {
        GmViewWindowShow(view, kGmRowInventory, 1, 0);
        // The trade button is hidden while the full trade opens; the prompt form leaves it as it
        // was.
        GmViewChildSetHidden(view, kGmChildBtnTrade, 0, kGmHideOwn);
    }
    GmViewWindowShow(view, kGmRowTrade, 1, uintptr_t(started));
    FrameApplyLayout(view, layout);
}

// Chooses between sending the salvage at once, a yes/no question and the options window, from the
// item's flags and the kit stored earlier. Message 126 declines and 128 goes ahead.
void GmViewSalvageRequest(u32 view, u32 item, u32 a, u32 b, u32 c) {
    if (!ItemKnown(item)) return void(LogPrintA(2, "GmView: salvage of unknown item %u", item));
    const u32 g = ItCliGetItemFlags(item);
    const ItemInfo* info = ItCliGetItemInfo(item);
    bool locked = false;
    // One special item index or either of the two info bits makes the item restricted.
    if (ItCliGetItemConstIndex(item) == 1513 || (info && (info->flags & (0x100 | 0x1000)))) {
        // A restricted item with none of these bits is turned down with a chat line, and the
        // decline is sent so that the request does not stay unanswered.
        if (!(g & 0x4110000)) {
            CommCliShowText(7, TextGet(2516));
            ItCliSendMsg126();
            return;
        }
        locked = true;
    }
    const u32 kit = s_state.kit[1];
    // Without a known kit the value is 0 and the ordinary path below is taken.
    const u32 m = ItemKnown(kit) ? ItCliGetModifier606(kit) : 0;
    // With this kit value the options window is never used: the salvage goes ahead, or is
    // confirmed first if one of the two flag bits is set.
    if (m == 3) {
        if (!(g & 0x420000)) ItCliSendMsg128();
        else Confirm(view, kGmChildSalvageConfirm, 31618, item);
        return;
    }
    // Flags 0 send the salvage at once, 0x400000 opens the options window, and 0x800000, alone or
    // with others, leads to the second confirmation.
    if (locked || (g & 0x4110000) || (g & 0x800000) || (g & 0x420000)) {
        if (!(g & 0x800000)) {
            if (!kit) return void(LogPrintA(2, "GmView: a salvage answer for item %u without a kit", item));
            // Carries the request's three extra words and both kit words, so the window does not
            // depend on s_state changing later.
            const InvSalvageCreate record{item, {a, b, c}, s_state.kit[0], kit};
            GmViewWindowShow(view, kRowSalvage, 1, uintptr_t(&record));
        } else {
            Confirm(view, kGmChildSalvageRareConfirm, 44178, item);
        }
        return;
    }
    ItCliSendMsg128();
}

// Decides whether a move needs a word from the player, a stack prompt or neither. A non-zero split
// asks for part of the stack.
void GmViewItemMoveRequest(u32 view, u32 item, u32 bag, u32 slot, u32 split) {
    if (!ItemKnown(item)) return void(LogPrintA(2, "GmView: a move of unknown item %u", item));
    if (bag >= kBagCount) return void(LogPrintA(2, "GmView: a move of item %u into bag %u", item, bag));
    const bool toStorage = StorageBag(bag);
    const bool fromStorage = StorageBag(ItCliGetItemBagIndex(item));
    u32 displaced = 0;
    // Slot 255 names no particular slot, so no item can be displaced.
    if (slot != 255) {
        u32 items[64] = {};
        const u32 slots = ItCliGetBagItems(bag, items, 64);
        // The slot must be within both the bag's count and the local array; otherwise nothing
        // counts as displaced.
        if (slot < slots && slot < 64) displaced = items[slot];
    }
    // Asks when a flagged item goes to storage or is split, and when a flagged item would be
    // swapped into storage. Moving from bag 8 onto a flagged item in bag 1 asks, because that item
    // would go back to bag 8.
    const bool confirm = (ItCliGetItemFlags(item) && (toStorage || split)) ||
                         (ItemKnown(displaced) && ItCliGetItemFlags(displaced) && fromStorage);
    const u32 place[2] = {bag, slot};
    if (confirm) {
        u32 box = 0;
        // A split goes first: its yes leads on to the stack prompt, while the yes to the other
        // dialog moves the whole stack.
        if (split) box = ItemDialog(view, kGmChildItemStoreSplit, item, 5);
        else if (toStorage || fromStorage) box = ItemDialog(view, kGmChildItemStore, item, 4);
        else return void(LogPrintA(2, "GmView: a move of item %u needs a word but touches no storage", item));
        // The dialog keeps bag and slot until the answer, which reads them back with
        // GM_ITEM_DIALOG_MSG_GET_PLACE.
        if (box) FrameSendMessage(box, GM_ITEM_DIALOG_MSG_SET_PLACE, uintptr_t(place), 0);
        return;
    }
    if (!split) {
        GmViewItemMove(item, ItCliGetItemQuantity(item), bag, slot);
        return;
    }
    MoveSplitOpen(view, item, place);
}

// Second half of the questions asked above: the child id says which window answers, the code what
// it answered.
void GmViewNotifyItemsChildNotify(u32 view, const FrNotifyInfo* n) {
    if (!n) return;
    switch (n->childId) {
        case kGmChildPartyError:
            // Closing the result box leads on to the battle window only while this party flag is
            // set.
            if (n->code != kUiErrorNotifyClosed || !(PyCliGetFlags() & 0x40)) return;
            GmViewPartyBattleShow(view, 1);
            if (const u32 status = Child(view, kGmChildMissionStatus))
                if (const u32 line = UiPlacementContainerGetChild(status, 0)) {
                    const u32 on = 1;
                    FrameSendMessage(line, GM_MISSION_STATUS_MSG_BATTLE_MODE, uintptr_t(&on), 0);
                }
            return;
        case kGmChildLevelProgress:
            if (n->code == GM_LEVEL_PROGRESS_NOTIFY_OPEN) GmViewWindowShow(view, kGmRowDeckBuilder, 1, 0);
            return;
        case kGmChildObserveLeave:
            if (n->code == DLG_MSG_NOTIFY_BUTTON6) FrameBroadcast(UI_MSG_OBSERVE_LEAVE, 0, 0);
            return;
        case kGmChildParty:
        case kGmChildObservedParty: PartyChildNotify(view, n); return;
        case kGmChildNotifyText:
            if (n->code == GM_NOTIFY_TEXT_NOTIFY_QUIT) EvtStop();
            return;
        case kGmChildWorldMap:
            if (n->code != GM_WORLD_MAP_NOTIFY_CLOSE) return;
            // A map that is already closing is left alone, since a toggle would act on a window on
            // its way out.
            if (const u32 map = Child(view, kGmChildWorldMap); map && FrameGetUserValue(map) != kGmMapClosing)
                GmViewWorldMapToggle(view);
            return;
        case kGmChildSalvageConfirm:
        case kGmChildSalvageRareConfirm:
            // Yes sends 128 for the first question and 127 for the second; no sends 126 for both,
            // the same message as a refused salvage.
            if (n->code == DLG_MSG_NOTIFY_BUTTON6) {
                if (n->childId == kGmChildSalvageConfirm) ItCliSendMsg128();
                else ItCliSendMsg127();
            } else if (n->code == DLG_MSG_NOTIFY_BUTTON4) {
                ItCliSendMsg126();
            }
            return;
        case kGmChildItemDialog:
        case kGmChildItemUse:
        case kGmChildItemStore:
        case kGmChildItemStoreSplit: {
            // Any other answer leaves the item where it is, with nothing to undo.
            if (n->code != GM_ITEM_DIALOG_NOTIFY_YES) return;
            // The item may have gone while the dialog was open.
            const u32 item = u32(n->wparam);
            if (!ItemKnown(item)) return void(LogPrintA(2, "GmView: item %u of a confirmation is gone", item));
            u32 place[2] = {};
            switch (n->childId) {
                case kGmChildItemDialog: GmViewDropItem(view, item); return;
                case kGmChildItemUse: {
                    const u32 agent = FrameSendMessage(n->frameId, GM_ITEM_DIALOG_MSG_GET_AGENT, 0, 0);
                    // The agent too may have gone while the dialog was open, so it is checked
                    // again before use.
                    if (AvIsAgentValid(agent)) GmItemUseOnAgent(item, agent);
                    return;
                }
                case kGmChildItemStore:
                    FrameSendMessage(n->frameId, GM_ITEM_DIALOG_MSG_GET_PLACE, uintptr_t(place), 0);
                    // The quantity is read now, not when the question was asked, so a stack that
                    // changed meanwhile moves whole.
                    GmViewItemMove(item, ItCliGetItemQuantity(item), place[0], place[1]);
                    return;
                default: {
                    FrameSendMessage(n->frameId, GM_ITEM_DIALOG_MSG_GET_PLACE, uintptr_t(place), 0);
                    // Yes only allows the split; how many to move is asked next.
                    MoveSplitOpen(view, item, place);
                    return;
                }
            }
        }
        default: return;
    }
}

void GmViewHeroRemindersShow(u32) {
    // The cursor starts at 0 and is advanced by each call, until there are no more entries.
    u32 cursor = 0;
    while (const ChCliHeroEntry* e = ChCliNextHeroEntry(&cursor)) {
        GmViewHeroAttributeReminder(*e);
        GmViewHeroSkillbarReminder(*e);
        GmViewHeroWeaponReminder(*e);
        GmViewHeroMapReminder(*e);
    }
}

// Copies the stored target and kit; both are 0 if no kit message came since registration.
void GmViewSalvageKitGet(u32 out[2]) {
    out[0] = s_state.kit[0];
    out[1] = s_state.kit[1];
}

// Copies the values in stored order: target, sound class, confirmed value, component.
void GmViewUpgradePairGet(u32 out[4]) {
    for (u32 i = 0; i < 4; ++i) out[i] = s_state.upgrade[i];
}

void GmViewItemMove(u32 item, u32 quantity, u32 bag, u32 slot) {
    // A quantity of 0 can come from a stack that is gone, so it is refused here for every caller
    // in this module. The slot is passed on unchecked, as 255 is allowed.
    if (!quantity || bag >= kBagCount) return void(LogPrintA(2, "GmView: %u of item %u into bag %u", quantity, item, bag));
    GmItemMove(item, quantity, bag, slot);
}

void GmViewPartyWindowToggle(u32 view) {
    if (!view) return;
    const u32 party = Child(view, kGmChildParty);
    if (MsCliIsObserving()) {
        const u32 shown = GmViewChildHiddenFor(kGmChildParty, kGmHideOwn) ? 0 : 1;
        GmViewChildSetHidden(view, kGmChildParty, shown, kGmHideOwn);
        // Kept as a preference so that ObservedPartyChanged gives the rebuilt window the same
        // state.
        PrSetFlag(kPrefObservedParties, shown);
        GmViewObservedPartiesShow(view, shown);
        // Lifting the hide reason shows nothing if the window was never made, so it is created
        // here.
        if (shown && !party) GmViewPartyWindowShow(view, 1);
        return;
    }
    if (MsCliGetInstanceType() != 0) GmViewPartyWindowShow(view, party ? 0 : 1);
    else if (party) FrTopLevelActivateFrame(FrFrameFromId(FrameGetTopLevel(party)));
}
