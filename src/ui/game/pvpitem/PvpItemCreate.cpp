/*
 * Builds the item creation window and the page behind each of its tabs out of nested frames that
 * talk by messages. Control travels upward as notifications: a list tells its page, the page first
 * fits the upgrade lists to the picked item and then tells the window. No item, upgrade or dye
 * choice is stored in either class, so Choice reads it from the child controls each time it is
 * needed. The pages fill their lists on a refresh, which the window sends once the unlock table is
 * loaded and the agent's inventory block is ready.
 */
#include "ui/game/pvpitem/PvpItemCreate.h"

#include <algorithm>

#include "base/rtl/Log.h"
#include "client/AcctCliApi.h"
#include "client/ChCliApi.h"
#include "client/CliUiMsg.h"
#include "client/ItCliApi.h"
#include "const/ConstItemPvp.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlPage.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/DlgMsg.h"
#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMargins.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/game/controls/GmCtlColorPick.h"
#include "ui/game/pvpitem/PvpItemInt.h"
#include "ui/game/pvpitem/PvpItemList.h"
#include "ui/hud/GmPosseRoster.h"

// The picker and the page messages speak in indices into this table, the item request in its
// values: index 0 stands for dye 9, index 7 for dye 8. Reordering it changes what a picked index
// means.
const u32 kPvpDyes[kPvpDyeCount] = {9, 2, 3, 4, 5, 6, 7, 8};

namespace IPvpItemCreate {

constexpr u32 kTextCreate = 50505, kTextEquip = 50504, kTextNotice = 70165, kTextTitle = 50506;
constexpr u32 kTextReplace = 55532, kTextKeep = 70164, kTextOk = 23, kTextCancel = 26;
// Goes into the request together with kPvpSlotNone when the item is to be made without equipping
// it.
constexpr u32 kEquipNone = 255;

// One list frame of a page: its child id, the flag bits a row must share with the filter, and
// which table it shows. With ~0u a row passes if it has at least one flag bit set.
struct ListOf {
    u32 child, filter, listKind;
};
constexpr ListOf kLists[] = {
    {kPvpPageItems, ~0u, kPvpListItems},
    {kPvpPageUpgrades1, kPvpFilterUpgrades1, kPvpListUpgrades},
    {kPvpPageUpgrades2, kPvpFilterUpgrades2, kPvpListUpgrades},
    {kPvpPageUpgrades3, kPvpFilterUpgrades3, kPvpListUpgrades},
};
// The order here fixes the position of each list's row in PvpPageChoice::upgrades.
constexpr u32 kUpgradeLists[] = {kPvpPageUpgrades1, kPvpPageUpgrades2, kPvpPageUpgrades3};

// The key starts as kPvpNoKey, so a missing list reads the same as one without a selection.
// Callers take a negative key as nothing selected; 0 is a real selection that stands for no row.
s32 Selected(u32 list) {
    s32 key = kPvpNoKey;
    if (list) FrameSendMessage(list, PVP_LIST_MSG_SELECTED, 0, uintptr_t(&key));
    return key;
}

// One page: the agent and the kind it serves are its whole own state, the rest lives in its child
// frames.
class CPage : public UiCtlInstance {
public:
    // Out of range until OnAttach reads the creation record; with this value PvpKindToSlot gives
    // kPvpSlotNone and PvpKindAcceptsType refuses each type.
    u32 kind = kPvpKindCount;
    u32 agent = 0;

    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }
    u32 Profession() const { return PvpAgentProfession(agent); }
    // Built anew for each use, so the lists are configured with the profession the agent has now,
    // not the one it had when the page was made.
    PvpListConfig Config(u32 itemType) const { return {agent, kind, itemType, Profession(), PvpKindToSlot(kind)}; }

    void OnAttach(uintptr_t w) override {
        if (const auto* c = PvpCreationRecord<PvpPageCreate>(w)) {
            agent = c->agent;
            kind = c->kind;
        }
        if (const u32 title = FrameCreate(frameId, 256, kPvpPageTitle, CtlTextProc, 0, nullptr))
            CtlTextSetText(title, TextChars(TextGet(kTextTitle)));
        for (const ListOf& l : kLists) {
            const PvpItemListCreate c{agent, l.filter, l.listKind};
            const u32 f = FrameCreate(frameId, 0, l.child, PvpItemListProc, uintptr_t(&c), nullptr);
            if (f && l.listKind == kPvpListItems) FrameSetLayer(f, 1);
        }
        const GmCtlColorPickCreate dyes{kPvpDyes, 0, 0, kPvpDyeCount, 1, 0};
        FrameCreate(frameId, 256, kPvpPageDye, GmCtlColorPickProc, uintptr_t(&dyes), nullptr);
        // The agent is unchanged here, so this call clears nothing; it settles whether the dye
        // picker is visible and queues the first layout.
        SetAgent(agent);
    }

    // Switches the page to another agent without filling the lists again; that is left to Refresh,
    // which needs the new agent's inventory block.
    void SetAgent(u32 a) {
        const bool changed = a != agent;
        agent = a;
        // PvpAgentProfession gives 0 to 10 or kPvpProfessionAny, so above 10 means unknown. The
        // agent is already stored at this point, so the test concerns the new one.
        if (changed && Profession() > 10) Empty();
        const bool foreign = agent != ChCliGetOwnAgentId();
        const u32 profession = Profession();
        // Kinds 3 to 7, the armour pieces, offer a dye for the own character alone; kind 3 offers
        // none for professions 6 and 9 either. A hero thus gets the picker on kinds 0 to 2. Hiding
        // it also makes Choice report dye 0.
        const bool hidden = (kind >= 3 && kind <= 7 && foreign) || (kind == 3 && (profession == 6 || profession == 9));
        if (const u32 dye = Child(kPvpPageDye)) FrameShow(dye, !hidden);
        FrameQueueLayout(frameId);
    }

    // An agent of unknown profession lists nothing: what the lists held was
    // chosen for another, and a request would name it for this one.
    void Empty() {
        for (const ListOf& l : kLists) {
            const u32 list = Child(l.child);
            if (!list) continue;
            FrameSendMessage(list, PVP_LIST_MSG_CLEAR, 0, 0);
            // A hidden upgrade list counts as 0 in Choice and gives up its place in the layout.
            // The item list stays visible, though empty.
            if (l.listKind == kPvpListUpgrades) FrameShow(list, 0);
        }
        FrameQueueLayout(frameId);
    }

    // Fills the item list, then looks up what is saved for this slot and preselects it. The
    // upgrade lists are configured from the saved entry before the item row is selected.
    void Refresh() {
        if (Profession() > 10) {
            Empty();
            return;
        }
        const u32 slot = PvpKindToSlot(kind);
        const PvpListConfig items = Config(kPvpTypeNone);
        FrameSendMessage(Child(kPvpPageItems), PVP_LIST_MSG_CONFIGURE, uintptr_t(&items), 0);
        const PvpSaved saved = PvpReadSaved(agent);
        const PvpSavedEntry* found = nullptr;
        for (u32 i = 0; i < saved.count && !found; ++i) {
            const PvpSavedEntry& e = saved.entries[i];
            const ConstItemPvpRow* row = e.itemRow ? ConstItemPvpGet(e.itemRow) : nullptr;
            // Two kinds share slot 0, so the slot alone does not tell whose entry it is: a row of
            // type 2 belongs to kind 1 and is passed over on the page of kind 0. An entry with row
            // 0 has no type to test and matches by slot. The first match wins.
            if (e.slot == slot && (!e.itemRow || (row && PvpKindAcceptsType(kind, row->type)))) found = &e;
        }
        if (found) {
            const ConstItemPvpRow* row = found->itemRow ? ConstItemPvpGet(found->itemRow) : nullptr;
            // Without an item row the type follows from the slot: slot 4 gives 16. Slots 0 and 1
            // give kPvpTypeNone, which PvpUpgradeFitsType lets every upgrade type pass.
            ConfigureUpgrades(row ? row->type : PvpSlotToItemType(slot), found->upgrades);
        }
        u32 shown = 0, flags = 0;
        // The slot test keeps kPvpSlotNone away from the equipment lookup; item 0 leaves the flags
        // at 0.
        const u32 item = ItCliHasInventory(agent) && slot <= 8 ? ItCliGetEquippedItem(agent, slot, &shown) : 0;
        if (item && ItCliItemExists(item)) flags = ItCliGetItemFlags(item);
        const bool keep = (flags & kPvpItemFlagKeep) && (flags & kPvpItemFlagPvp);
        // Row 0 is selected when nothing is saved, and also when the equipped item has both the
        // keep and the PvP flag, even if a saved row exists. The condition is evaluated first, so
        // found is not read while null.
        FrameSendMessage(Child(kPvpPageItems), PVP_LIST_MSG_SELECT, !found || keep ? 0 : found->itemRow, 0);
    }

    // Fits the three upgrade lists to an item type. preselect is either null or an array of
    // kPvpUpgradesMax unlock rows, where 0 means unused.
    void ConfigureUpgrades(u32 itemType, const u32* preselect) {
        const PvpListConfig c = Config(itemType);
        for (u32 id : kUpgradeLists) {
            const u32 list = Child(id);
            if (!list) continue;
            // Shown again before it is configured, because an earlier item type may have hidden
            // it; the test at the end of the loop hides it if this type has no entries.
            FrameShow(list, 1);
            FrameSendMessage(list, PVP_LIST_MSG_CONFIGURE, uintptr_t(&c), 0);
            const u32 filter = id == kPvpPageUpgrades1 ? kPvpFilterUpgrades1
                               : id == kPvpPageUpgrades2 ? kPvpFilterUpgrades2
                                                         : kPvpFilterUpgrades3;
            bool matched = false;
            for (u32 k = 0; preselect && k < kPvpUpgradesMax && !matched; ++k) {
                const ConstItemPvpUnlock* u =
                    preselect[k] && preselect[k] <= kPvpUnlockRowLast ? ConstItemPvpGetUnlock(preselect[k]) : nullptr;
                // The flags of the unlock row decide which list takes it, not its position: a
                // saved {0, 0, row} whose row has flag 0x10000 is selected in the first list. Each
                // list takes the first row that matches its filter.
                if (!u || !(u->flags & filter)) continue;
                FrameSendMessage(list, PVP_LIST_MSG_SELECT, preselect[k], 0);
                matched = true;
            }
            // A selection the list still holds after being configured is left alone; a list
            // without one falls back to row 0.
            if (!matched && Selected(list) < 0) FrameSendMessage(list, PVP_LIST_MSG_SELECT, 0, 0);
            if (!FrameSendMessage(list, PVP_LIST_MSG_HAS_ENTRIES, 0, 0)) FrameShow(list, 0);
        }
        FrameQueueLayout(frameId);
    }

    // Gathers what the page would request now. Negative keys and key 0 both become 0, and each
    // upgrade keeps its list's position, so {0, 12, 0} means only the second list has a choice.
    PvpPageChoice Choice() const {
        PvpPageChoice c{};
        const s32 item = Selected(Child(kPvpPageItems));
        c.itemRow = item > 0 ? u32(item) : 0;
        u32 n = 0;
        for (u32 id : kUpgradeLists) {
            const u32 list = Child(id);
            const s32 key = list && FrameIsVisible(list) ? Selected(list) : kPvpNoKey;
            c.upgrades[n++] = key > 0 ? u32(key) : 0;
        }
        const u32 dye = Child(kPvpPageDye);
        if (dye && FrameIsVisible(dye)) {
            // Starts out of range, so a picker that writes no index yields dye 0. An answer of 2
            // yields kPvpDyes[2], which is 3.
            u32 index = kPvpDyeCount;
            FrameSendMessage(dye, GM_COLORPICK_MSG_GET_SELECTED, uintptr_t(&index), 0);
            c.dye = index < kPvpDyeCount ? kPvpDyes[index] : 0;
        }
        return c;
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        if (n->childId == kPvpPageDye) {
            // Passes the index on, not the dye value, since the other pages set their pickers by
            // index.
            if (n->code == GM_COLORPICK_NOTIFY_PICKED) FrameNotifyParent(frameId, PVP_PAGE_NOTIFY_DYE, n->wparam, 0);
            return;
        }
        if (n->code != PVP_LIST_NOTIFY_SELECTED) return;
        // Row 0 has no type, so the upgrade lists stay as they were. A real row reconfigures them
        // without a preselection.
        if (n->childId == kPvpPageItems && n->wparam) {
            const ConstItemPvpRow* row = n->wparam <= kPvpItemRowLast ? ConstItemPvpGet(u32(n->wparam)) : nullptr;
            if (row) ConfigureUpgrades(row->type, nullptr);
        }
        // Sent after the upgrade lists have been refitted, because the window answers by reading
        // Choice, which depends on their visibility and selection. Picks in the upgrade lists are
        // reported the same way.
        FrameNotifyParent(frameId, PVP_PAGE_NOTIFY_CHOICE, n->wparam, 0);
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s || s->clientWidth <= 0 || s->clientHeight <= 0) return;
        const float line = FrameGetTextHeight(frameId);
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        if (const u32 title = Child(kPvpPageTitle)) {
            FrRectF t = r;
            MarginsGetContentRect(title, 0x14, &t, nullptr);
        }
        MarginsInsetRect(MARGINS_TOP, &r, line);
        // Two columns and two rows with one text line between them. With 400 by 200 units below
        // the title and a line of 20, a cell is 190 wide and 90 high; the max keeps tiny windows
        // from giving negative sizes.
        const float cellW = std::max(0.0f, (r.x1 - r.x0) / 2 - line / 2);
        const float cellH = std::max(0.0f, (r.y1 - r.y0) / 2 - line / 2);
        u32 visible[3] = {};
        u32 n = 0;
        // Packs the visible lists together, so placement below depends on how many are shown and
        // not on which ones.
        for (u32 id : kUpgradeLists)
            if (const u32 f = Child(id); f && FrameIsVisible(f)) visible[n++] = f;
        const u32 dye = Child(kPvpPageDye);
        const bool dyeShown = dye && FrameIsVisible(dye);
        const float strip = cellH / 10;
        if (dyeShown) {
            FrRectF d{r.x0, r.y0, r.x0 + cellW, r.y0 + strip};
            MarginsGetContentRect(dye, 0x60, &d, nullptr);
        }
        if (const u32 items = Child(kPvpPageItems)) {
            FrRectF i = r;
            // The item list has its column to itself only with fewer than three upgrade lists and
            // no dye strip; then just its width is fixed.
            if (n < 3 && !dyeShown) {
                MarginsSpec spec{MARGINS_WIDTH, cellW, 0, 0, 0, 0, 0};
                MarginsGetContentRect(items, 0x44, &i, &spec);
            } else {
                // With fewer than three lists it gives up the strip and half a line: 200 - 9 - 10
                // = 181 in the example above. With three it keeps one cell of 90, as the third
                // list shares its column.
                const float h = n < 3 ? std::max(0.0f, (r.y1 - r.y0) - strip - line / 2) : cellH;
                MarginsSpec spec{MARGINS_WIDTH | MARGINS_HEIGHT, cellW, h, 0, 0, 0, 0};
                MarginsGetContentRect(items, 0x14, &i, &spec);
            }
        }
        for (u32 k = 0; k < n; ++k) {
            FrRectF u = r;
            MarginsSpec spec{MARGINS_WIDTH | MARGINS_HEIGHT, cellW, cellH, 0, 0, 0, 0};
            u32 flags = 0x18;
            // A single upgrade list is bound in width alone, so the cell height in spec is not
            // used; from two lists on each gets a cell.
            if (k == 0 && n == 1) {
                spec.sizeFlags = MARGINS_WIDTH;
                flags = 0x48;
            } else if (k == 1) {
                flags = 0x09;
            } else if (k == 2) {
                flags = 0x05;
                // Lifted above the dye strip, it gives up as much of its
                // height: at full height it lay over the item list's bottom.
                if (dyeShown) {
                    // With a strip of 9 and half a line of 10 the list moves by 19 and shrinks
                    // from 90 to 71, so its far edge stays at 90.
                    u.y0 += strip + line / 2;
                    spec.height = std::max(0.0f, cellH - strip - line / 2);
                }
            }
            MarginsGetContentRect(visible[k], flags, &u, &spec);
        }
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case PVP_PAGE_MSG_REFRESH: Refresh(); return 0;
            case PVP_PAGE_MSG_CHOICE:
                if (l) *reinterpret_cast<PvpPageChoice*>(l) = Choice();
                return 0;
            case PVP_PAGE_MSG_SET_AGENT: SetAgent(u32(w)); return 0;
            case PVP_PAGE_MSG_SET_DYE:
                // An index past the table is dropped before it reaches the picker.
                if (w < kPvpDyeCount) FrameSendMessage(Child(kPvpPageDye), GM_COLORPICK_MSG_CLICK, w, 0);
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

// The window: it asks the roster for the agent and the page control for the shown kind each time,
// so neither can go stale here.
class CCreate : public UiCtlInstance {
public:
    u32 started = 0;
    // Set by Unlocks and not cleared again. Until then inventory blocks refresh no page and the
    // create button stays disabled.
    u32 unlocksLoaded = 0;

    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }
    u32 Agent() const {
        u32 agent = 0;
        if (const u32 roster = Child(kPvpCreateRoster)) FrameSendMessage(roster, GM_POSSE_MSG_GET_SELECTED, uintptr_t(&agent), 0);
        return agent;
    }
    u32 Page(u32 kind) const { return Child(kPvpCreatePages) ? CtlPageGetPage(Child(kPvpCreatePages), s32(kind)) : 0; }
    // Returns -1 without a page control or a current page; callers must test this before using it
    // as a kind.
    s32 ShownKind() const {
        s32 current = -1;
        if (const u32 pages = Child(kPvpCreatePages)) FrameSendMessage(pages, CTL_PAGE_MSG_GET_CURRENT, 0, uintptr_t(&current));
        return current;
    }
    PvpPageChoice Choice() const {
        PvpPageChoice c{};
        const s32 kind = ShownKind();
        if (kind >= 0) FrameSendMessage(Page(u32(kind)), PVP_PAGE_MSG_CHOICE, 0, uintptr_t(&c));
        return c;
    }
    // Sends to each existing page, shown or not. The default of -1 matches no kind and so leaves
    // none out.
    void ToPages(u32 code, uintptr_t w, s32 except = -1) {
        for (u32 kind = 0; kind < kPvpKindCount; ++kind)
            if (s32(kind) != except)
                if (const u32 page = Page(kind)) FrameSendMessage(page, code, w, 0);
    }
    void RequestSaved(u32 agent) {
        if (agent && ItCliHasInventory(agent)) ItCliRequestInventoryBlock(agent);
    }

    void OnAttach(uintptr_t) override {
        // Leaves the window without children. The other methods look up each child and skip what
        // is missing, so they still work on the empty window.
        if (!ChCliIsOwnPlayerFlag11()) return;
        if (const u32 roster = FrameCreate(frameId, 768, kPvpCreateRoster, GmPosseRosterProc, 0, nullptr))
            FrameSetLayer(roster, 1);
        // The roster has to exist by now, as Agent reads its selection; before that it would
        // return 0 and the pages would be made for no agent.
        const u32 agent = Agent();
        RequestSaved(agent);
        if (const u32 pages = FrameCreate(frameId, 256, kPvpCreatePages, UiCtlPageProc, 0, nullptr)) {
            for (u32 kind = 0; kind < kPvpKindCount; ++kind) {
                const PvpPageCreate c{agent, kind};
                CtlPageAddPage(pages, TextChars(TextGet(PvpKindTabText(kind))), 0, s32(kind), PvpItemPageProc, uintptr_t(&c));
            }
        }
        if (const u32 button = FrameCreate(frameId, 0x8100, kPvpCreateButton, UiCtlBtnProc, 0, nullptr)) {
            CtlBtnSetText(button, TextChars(TextGet(kTextCreate)));
            FrameEnable(button, 0);
        }
        if (const u32 box = FrameCreate(frameId, 0x2100, kPvpCreateEquip, UiCtlBtnProc, 0, nullptr)) {
            CtlBtnSetText(box, TextChars(TextGet(kTextEquip)));
            CtlBtnSetChecked(box, 1);
            FrameEnable(box, agent == ChCliGetOwnAgentId());
        }
        if (const u32 text = FrameCreate(frameId, 256, kPvpCreateNotice, CtlTextProc, 0, nullptr)) {
            CtlTextSetText(text, TextChars(TextGet(kTextNotice)));
            FrameShow(text, 0);
        }
        FrameRegisterNotify(frameId, UI_MSG_ACCT_PVP_COMMITTED);
        FrameRegisterNotify(frameId, UI_MSG_INVENTORY_BLOCK);
        // The unlock table may have been loaded before this window existed, so waiting for the
        // notification alone could leave the pages empty.
        if (AcctCliIsUnlockTableReady()) Unlocks();
        StartPage();
        UpdateEquipBox();
    }

    // The page of the item in the primary, else the secondary hand.
    void StartPage() {
        const u32 agent = Agent();
        u32 kind = 0;
        if (agent && ItCliHasInventory(agent)) {
            // Slot 0 is looked at first and the first existing item decides: an empty slot 0 and a
            // type 12 item in slot 1 open kind 2. With neither, the page of kind 0 opens.
            for (u32 slot : {0u, 1u}) {
                u32 shown = 0;
                const u32 item = ItCliGetEquippedItem(agent, slot, &shown);
                if (item && ItCliItemExists(item)) {
                    kind = PvpKindOfType(ItCliGetItemInfo(item)->type);
                    break;
                }
            }
        }
        if (const u32 pages = Child(kPvpCreatePages)) FrameSendMessage(pages, CTL_PAGE_MSG_SHOW, kind, 0);
    }

    void Unlocks() {
        unlocksLoaded = started = 1;
        // If the block is not there yet, the refresh is made up for when UI_MSG_INVENTORY_BLOCK
        // arrives.
        if (ItCliIsInventoryBlockReady(Agent())) ToPages(PVP_PAGE_MSG_REFRESH, 0);
        UpdateButton();
    }

    // Shows either the equip box or the notice, never both. The box needs the own character and a
    // chosen item row; its visibility matters beyond looks, since Create equips whenever the box
    // is hidden.
    void UpdateEquipBox() {
        const u32 box = Child(kPvpCreateEquip), text = Child(kPvpCreateNotice);
        if (!box) return;
        const u32 agent = Agent();
        const bool own = agent && agent == ChCliGetOwnAgentId();
        const bool shown = own && Choice().itemRow != 0;
        FrameEnable(box, own);
        FrameShow(box, shown);
        if (text) FrameShow(text, !shown);
        FrameQueueLayout(frameId);
    }

    // The one place that enables the create button, including after Create has disabled it. It
    // needs the unlock table, an agent with an inventory and that agent's loaded block.
    void UpdateButton() {
        const u32 agent = Agent();
        if (const u32 button = Child(kPvpCreateButton))
            FrameEnable(button, unlocksLoaded && agent && ItCliHasInventory(agent) && ItCliIsInventoryBlockReady(agent));
    }

    void OpenBox(u32 id, u32 style, u32 text) {
        // A box still open under this id is destroyed first, so at most one of each kind exists.
        if (const u32 old = Child(id)) FrameDestroy(old);
        const u32 box = FrameCreate(frameId, style, id, UiCtlMsgBoxProc, uintptr_t(TextGet(text)), nullptr);
        if (!box) return;
        FramePushHandler(box, UiCtlDlgProc, 0);
        // The replace box offers create and cancel; the keep box has a single button, as it only
        // informs and gives no way to go on.
        if (id == kPvpCreateReplaceBox) {
            DlgMsgSetButton6Text(box, TextChars(TextGet(kTextCreate)));
            DlgMsgSetButton4Text(box, TextChars(TextGet(kTextCancel)));
        } else {
            DlgMsgSetButton5Text(box, TextChars(TextGet(kTextOk)));
        }
    }

    // Sends the request for the shown page, or opens a box instead. confirmed is true when the
    // replace box was accepted and skips both equipment checks. Choice, agent and kind are read
    // again then, so they are those of that moment.
    void Create(bool confirmed) {
        const PvpPageChoice c = Choice();
        const u32 agent = Agent();
        const s32 kind = ShownKind();
        if (!agent || !ItCliHasInventory(agent) || kind < 0) {
            LogPrintA(2, "PvpItemCreate: agent %u has no inventory to make an item for", agent);
            UpdateButton();
            return;
        }
        const u32 box = Child(kPvpCreateEquip);
        const bool boxShown = box && FrameIsVisible(box);
        u32 slot = kPvpSlotNone, code = kEquipNone;
        // A hidden box means the item is equipped, as for a hero. Only a visible, unchecked box
        // leaves the slot at kPvpSlotNone and the code at 255.
        if (!boxShown || CtlBtnIsChecked(box)) {
            slot = PvpKindToSlot(u32(kind));
            code = 0;
            if (!confirmed && slot <= 8) {
                u32 shown = 0;
                const u32 item = ItCliGetEquippedItem(agent, slot, &shown);
                const u32 flags = item && ItCliItemExists(item) ? ItCliGetItemFlags(item) : 0;
                // An item id that no longer exists has flags 0 and so counts as a normal item,
                // which asks for confirmation rather than replacing it silently.
                if (item && !(flags & kPvpItemFlagPvp)) {
                    OpenBox(kPvpCreateReplaceBox, 0x95030, kTextReplace);
                    return;
                }
                // An equipped item with the keep flag stops the request when a row is chosen; with
                // row 0 the request goes through.
                if ((flags & kPvpItemFlagKeep) && c.itemRow) {
                    OpenBox(kPvpCreateKeepBox, 0xA2030, kTextKeep);
                    return;
                }
            }
        }
        u32 upgrades[kPvpUpgradesMax] = {};
        // Closes the gaps, as the request takes a count and a packed array: {0, 12, 40} becomes
        // {12, 40} with n = 2.
        u32 n = 0;
        for (u32 u : c.upgrades)
            if (u) upgrades[n++] = u;
        ItCliRequestPvpItem(agent, c.itemRow, n, upgrades, c.dye, slot, code);
        // Keeps a second click from repeating the request; the next UpdateButton, for instance on
        // a changed choice or an arriving inventory block, enables it again.
        if (const u32 button = Child(kPvpCreateButton)) FrameEnable(button, 0);
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        switch (n->childId) {
            case kPvpCreateRoster:
                if (n->code != GM_POSSE_NOTIFY_SELECTED) return;
                // The pages learn the new agent before the equip box and the start page are worked
                // out. Their lists are filled later, when the inventory block arrives.
                RequestSaved(u32(n->wparam));
                ToPages(PVP_PAGE_MSG_SET_AGENT, n->wparam);
                UpdateEquipBox();
                StartPage();
                UpdateButton();
                return;
            case kPvpCreatePages:
                if (n->code == CTL_PAGE_NOTIFY_SHOWN) {
                    UpdateEquipBox();
                    UpdateButton();
                } else if (n->code == CTL_PAGE_NOTIFY_PAGE && n->wparam) {
                    // The page control wraps a page's own notification: wparam points to a record
                    // with the page id, the code and the page's wparam.
                    const auto* p = reinterpret_cast<const CtlPageNotify*>(n->wparam);
                    if (p->code == PVP_PAGE_NOTIFY_CHOICE) {
                        UpdateEquipBox();
                        UpdateButton();
                    } else if (p->code == PVP_PAGE_NOTIFY_DYE && p->pageId == ShownKind()) {
                        ToPages(PVP_PAGE_MSG_SET_DYE, p->wparam, p->pageId);
                    }
                }
                return;
            case kPvpCreateButton:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) Create(false);
                return;
            case kPvpCreateEquip:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) FrameQueueLayout(frameId);
                return;
            case kPvpCreateReplaceBox:
                if (n->code == DLG_MSG_NOTIFY_BUTTON6) Create(true);
                return;
            case kPvpCreateKeepBox:
                // The button changes nothing about the item; the request stays unsent.
                if (n->code == DLG_MSG_NOTIFY_BUTTON5) UpdateButton();
                return;
            default: return;
        }
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s || s->clientWidth <= 0 || s->clientHeight <= 0) return;
        const float line = FrameGetTextHeight(frameId);
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        if (const u32 roster = Child(kPvpCreateRoster)) {
            FrRectF top = r;
            MarginsInsetRect(MARGINS_TOP, &top, line / 2);
            MarginsGetContentRect(roster, 0x114, &top, nullptr);
            // The roster takes its strip first and the rest of the window is laid out in what
            // remains beneath it.
            r.y1 = top.y1;
        }
        // A copy, so placing the equip box or the notice takes nothing from the rectangle used for
        // the button and the pages.
        FrRectF inset = r;
        MarginsInsetRect(MARGINS_LEFT | MARGINS_BOTTOM, &inset, line / 2);
        const u32 box = Child(kPvpCreateEquip), text = Child(kPvpCreateNotice);
        if (box && FrameIsVisible(box)) MarginsGetContentRect(box, 0x05, &inset, nullptr);
        else if (text) MarginsGetContentRect(text, 0x05, &inset, nullptr);
        if (const u32 button = Child(kPvpCreateButton)) {
            MarginsSpec spec{MARGINS_WIDTH_MIN, 120, 0, 0, 0, 0, 0};
            MarginsGetContentRect(button, 0x109, &r, &spec);
        }
        if (const u32 pages = Child(kPvpCreatePages)) MarginsGetContentRect(pages, 0x60, &r, nullptr);
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case UI_MSG_ACCT_PVP_COMMITTED: Unlocks(); return 0;
            case UI_MSG_INVENTORY_BLOCK:
                // A block that arrives before the unlock table refreshes nothing, but is not lost:
                // Unlocks checks for it itself.
                if (unlocksLoaded) {
                    if (ItCliIsInventoryBlockReady(Agent())) ToPages(PVP_PAGE_MSG_REFRESH, 0);
                    UpdateButton();
                }
                UpdateEquipBox();
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace IPvpItemCreate

u32 PvpItemCreateProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IPvpItemCreate::CCreate>::Proc(info, w, l);
}

u32 PvpItemPageProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IPvpItemCreate::CPage>::Proc(info, w, l);
}
