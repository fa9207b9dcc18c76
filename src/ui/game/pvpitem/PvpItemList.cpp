/*
 * Keeps one scrollable list of PvP item rows or upgrade rows and its single selection. A
 * configuration message empties the list and adds the rows that pass the row test; the entries
 * then report back through the frame list that they were clicked or that their texts are laid out.
 * The list picks the selected entry, but an entry may refuse, so selecting is an exchange of
 * messages. Two counters follow the layout reports, and once they meet a timer scrolls the
 * selection into view. The sort procs question the entries, so entries must be current before a
 * resort.
 */
#include "ui/game/pvpitem/PvpItemList.h"

#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/CliUiMsg.h"
#include "client/ItCliApi.h"
#include "const/ConstItemPvp.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMargins.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrText.h"
#include "frames/FrTimer.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCaption.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/game/controls/GmItemHelpers.h"

namespace IPvpItemList {

constexpr u32 kItemTitle = 394, kUpgradeTitle = 54505, kNoText = 100267;
constexpr u32 kScrollTimer = 0;

// Asks the entry itself, since the sort procs are handed frame ids and not keys. The key stays 0
// if the frame does not answer.
u32 Key(u32 entry) {
    u32 key = 0;
    FrameSendMessage(entry, PVP_ENTRY_MSG_KEY, 0, uintptr_t(&key));
    return key;
}

// Answers 1 when a ranks behind b: for keys 12 and 0 it gives 1, for 0 and 12 it gives 0, so the
// slot's item leads. Items whose requirement the agent misses rank behind the others, then the row
// number decides. Equal entries give 0 both ways.
u32 CompareItems(u32 a, u32 b) {
    const u32 ka = Key(a), kb = Key(b);
    if (ka == 0 || kb == 0) return kb == 0 && ka != 0;
    const u32 ua = FrameSendMessage(a, PVP_ENTRY_MSG_UNMET, 0, 0), ub = FrameSendMessage(b, PVP_ENTRY_MSG_UNMET, 0, 0);
    if (ua != ub) return ua;
    return ka > kb;
}

// Keys past 389 are read as row 0, which keeps the table access in range.
u32 SortValue(u32 key) {
    const ConstItemPvpUnlock* u = ConstItemPvpGetUnlock(key <= kPvpUnlockRowLast ? key : 0);
    return u ? u->number : 0;
}

// Locked upgrades rank behind unlocked ones, then the table's number decides and the key breaks
// ties. The key 0 test comes first because the no-upgrade entry has no unlock row and must not
// count as locked.
u32 CompareUpgrades(u32 a, u32 b) {
    const u32 ka = Key(a), kb = Key(b);
    const u32 la = ka && PvpUnlockIsLocked(ka), lb = kb && PvpUnlockIsLocked(kb);
    if (la != lb) return la;
    const u32 va = SortValue(ka), vb = SortValue(kb);
    if (va != vb) return va > vb;
    return ka > kb;
}

// Each value lies just outside its valid range: slot 9 makes Current answer 0 and FollowSlot
// return, and kind 8 is no armour kind. A configuration with a real slot therefore differs from it
// and fills the list.
constexpr PvpListConfig kUnconfigured{0, kPvpKindCount, kPvpTypeNone, kPvpProfessionAny, kPvpSlotNone};

class CList : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), UiArtPanelProc); }
    PvpListConfig config = kUnconfigured;
    u32 filter = ~0u;
    u32 listKind = kPvpListItems;
    // Entries added since the last fill, and ready reports received for them. Both return to 0
    // once they meet, so a report from an entry that later sets its texts again finds pending 0
    // and starts no timer.
    u32 pending = 0, ready = 0;
    // Signed because key 0 is a real entry; only -1 means that nothing is selected.
    s32 selected = kPvpNoKey;

    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }
    u32 Entries() const { return Child(kPvpListView) ? CtlViewGetContent(Child(kPvpListView)) : 0; }
    u32 Entry(u32 key) const { return Entries() ? CtlFrameListGetItem(Entries(), key) : 0; }

    void OnAttach(uintptr_t w) override {
        // Must run before the rest: listKind picks the sort proc and the notifications below.
        // Without a record the list stays an item list with agent 0. The slot, type and profession
        // come later with Configure.
        if (const auto* c = PvpCreationRecord<PvpItemListCreate>(w)) {
            config.agent = c->agent;
            filter = c->filter;
            listKind = c->listKind ? kPvpListUpgrades : kPvpListItems;
        }
        if (const u32 title = FrameCreate(frameId, 0, kPvpListTitle, CtlTextProc, 0, nullptr)) FrameSetFont(title, 8);
        const CtlViewCreate content{0, CtlFrameListProc, 0};
        FrameCreate(frameId, 0x8000, kPvpListView, UiCtlViewProc, uintptr_t(&content), nullptr);
        if (const u32 list = Entries()) CtlFrameListSetSortProc(list, listKind == kPvpListItems ? CompareItems : CompareUpgrades);
        FrameRegisterNotify(frameId, UI_MSG_ATTRIBUTE_CHANGED);
        FrameRegisterNotify(frameId, UI_MSG_ACCT_PVP_CHANGED);
        if (listKind == kPvpListItems)
            for (u32 code : {UI_MSG_ITEM_EQUIPPED, UI_MSG_ITEM_REMOVED, UI_MSG_ITEM_UNEQUIPPED}) FrameRegisterNotify(frameId, code);
    }

    // A profession other than 0..10 or 11 leaves the list as it was. Otherwise the list is
    // refilled only if the agent, slot or profession changed, or the item type in an upgrade list;
    // a refill drops the selection, so repeating a configuration keeps it.
    void Configure(const PvpListConfig& c) {
        if (c.profession > 10 && c.profession != kPvpProfessionAny) return;
        const bool same = c.agent == config.agent && c.slot == config.slot && c.profession == config.profession &&
                          (listKind == kPvpListItems || c.itemType == config.itemType);
        // Stored even when nothing else changed, because ArmourKind reads it on later item
        // messages without a refill.
        config.kind = c.kind;
        if (same) return;
        config = c;
        Title();
        Refill();
        FrameQueueLayout(frameId);
    }

    void Clear() {
        // Resets the agent and slot too, so that sending the former configuration again is not
        // taken as unchanged and fills the list anew.
        config = kUnconfigured;
        FrameKillTimer(frameId, kScrollTimer);
        if (const u32 list = Entries()) DropEntries(list);
        FrameQueueLayout(frameId);
    }
    // The selection and both counters refer to entries that are about to go, so they are reset
    // with them. The page gets no notification of the lost selection.
    void DropEntries(u32 list) {
        selected = kPvpNoKey;
        FrameSendMessage(list, CTL_FLIST_MSG_CLEAR, 0, 0);
        pending = ready = 0;
    }

    void Title() {
        const u32 title = Child(kPvpListTitle);
        if (!title) return;
        if (listKind == kPvpListItems) {
            CtlTextSetText(title, TextChars(TextGet(kItemTitle)));
            FrameShow(title, 1);
            return;
        }
        // The category text depends on the item type and the filter. If there is none the title is
        // hidden, and OnSize then gives its space to the entries.
        const u32 category = GmTypeFlagsTextId(config.itemType, filter);
        FrameShow(title, category != kNoText);
        if (category != kNoText)
            CtlTextSetText(title, TextChars(TextFormat(kUpgradeTitle, {TextCoded(kTextTagCodedFirst, TextGet(category))})));
    }

    // The item in the configured slot, or 0 without a valid slot, an agent or an inventory. The
    // slot and inventory are tested before the lookup.
    u32 Current() const {
        u32 shown = 0;
        return config.slot <= 8 && config.agent && ItCliHasInventory(config.agent)
                   ? ItCliGetEquippedItem(config.agent, config.slot, &shown)
                   : 0;
    }
    bool Add(u32 key, u32 current) {
        // The record lives on the stack only for this call; the entry copies its fields while it
        // attaches.
        const PvpEntryCreate c{config.agent, key, current, config.slot};
        return CtlFrameListAddItem(Entries(), 0, key, listKind == kPvpListItems ? PvpItemEntryProc : PvpUpgradeEntryProc,
                                   uintptr_t(&c)) != 0;
    }
    bool Foreign() const { return config.agent != ChCliGetOwnAgentId(); }
    bool ArmourKind() const { return config.kind >= 3 && config.kind <= 7; }

    void Refill() {
        const u32 list = Entries();
        if (!list) return;
        DropEntries(list);
        if (listKind == kPvpListItems) {
            // Added even if the slot is empty, and FollowSlot then shows or hides it. Later equip
            // messages can so update this entry without a refill.
            pending += Add(0, Current());
            FollowSlot();
        }
        // For the armour kinds of an agent other than the player's own, no table rows are offered
        // and entry 0 is the whole list.
        if (!(listKind == kPvpListItems && ArmourKind() && Foreign())) {
            const u32 last = listKind == kPvpListItems ? kPvpItemRowLast : kPvpUnlockRowLast;
            for (u32 row = 1; row <= last; ++row)
                if (PvpItemListRowVisible(config, filter, listKind, row)) pending += Add(row, 0);
        }
        // The no-upgrade entry comes last because it is added only when some upgrade fits. With no
        // fitting upgrade the list stays empty, and PVP_LIST_MSG_HAS_ENTRIES can tell the page so.
        if (listKind == kPvpListUpgrades && !CtlFrameListIsEmpty(list)) pending += Add(0, 0);
    }

    // Entry 0 stands for the slot's item only where a creation keeps it: a
    // PvP item the server marks to keep, or a hero's armour.
    void FollowSlot() {
        if (listKind != kPvpListItems || config.slot > 8 || !Entries()) return;
        const u32 item = Current();
        const u32 flags = item && ItCliItemExists(item) ? ItCliGetItemFlags(item) : 0;
        const bool shown = ((flags & kPvpItemFlagKeep) && (flags & kPvpItemFlagPvp)) || (Foreign() && ArmourKind());
        CtlFrameListShowItem(Entries(), 0, shown);
        // Hiding the selected entry moves the selection to the next visible one and notifies the
        // page. selected is cleared first, so that Select does not turn back to the hidden entry
        // if the next one refuses.
        if (!shown && selected == 0) {
            u32 next = 0, nextKey = 0;
            CtlFrameListGetNextVisibleItem(Entries(), CTL_FLIST_AFTER, 0, &next, &nextKey);
            FrameSendMessage(Entry(0), PVP_ENTRY_MSG_SELECTED, 0, 0);
            selected = kPvpNoKey;
            if (next) Select(nextKey, true);
        }
    }

    // Turns the old entry off, then asks the new one. With 5 selected and 12 locked, 5 goes off,
    // 12 answers 0, 5 goes on again and selected stays 5. A key that is absent or hidden falls
    // back to the first visible entry that accepts.
    void Select(u32 key, bool notify) {
        if (s32(key) == selected) return;
        const u32 list = Entries();
        if (!list) return;
        const u32 old = selected >= 0 ? Entry(u32(selected)) : 0;
        if (old) FrameSendMessage(old, PVP_ENTRY_MSG_SELECTED, 0, 0);
        const u32 entry = Entry(key);
        if (entry && CtlFrameListIsItemVisible(list, key)) {
            // A locked upgrade refuses the selection: the old one stays.
            if (!FrameSendMessage(entry, PVP_ENTRY_MSG_SELECTED, 1, 0)) {
                if (old) FrameSendMessage(old, PVP_ENTRY_MSG_SELECTED, 1, 0);
                return;
            }
        } else {
            u32 frame = 0, k = 0;
            CtlFrameListGetNextVisibleItem(list, CTL_FLIST_FIRST, 0, &frame, &k);
            while (frame && !FrameSendMessage(frame, PVP_ENTRY_MSG_SELECTED, 1, 0))
                CtlFrameListGetNextVisibleItem(list, CTL_FLIST_AFTER, k, &frame, &k);
            if (!frame) {
                LogPrintA(2, "PvpItemList: key %u is not listed and no entry can take the selection", key);
                selected = kPvpNoKey;
                return;
            }
            key = k;
            // The caller asked for another key, so the page must learn of the substitute even when
            // PVP_LIST_MSG_SELECT wanted no notification.
            notify = true;
        }
        selected = s32(key);
        if (notify) FrameNotifyParent(frameId, PVP_LIST_NOTIFY_SELECTED, key, 0);
    }

    // Waits for the layout of the texts, since entry heights depend on them and an earlier scroll
    // would aim at the wrong place.
    void Ready() {
        if (pending && ready >= pending) {
            pending = ready = 0;
            FrameSetTimer(frameId, kScrollTimer, kPvpScrollDelay);
        }
    }
    void OnTimer(uintptr_t w) override {
        const auto* t = reinterpret_cast<const FrTimerMsg*>(w);
        if (!t || t->id != kScrollTimer) return;
        // Killed at once, so the timer scrolls a single time per fill.
        FrameKillTimer(frameId, kScrollTimer);
        const u32 view = Child(kPvpListView);
        if (!view || selected < 0 || !Entry(u32(selected))) return;
        // The entry in the content's own coordinates, which the view
        // scrolls by (the list's item rectangle is in root coordinates).
        FrPointF at{};
        FrSizeF size{};
        FrameGetGeometry(Entry(u32(selected)), &at, &size, nullptr, nullptr);
        CtlViewBarState state{};
        CtlViewGetVertState(view, &state);
        // A rectangle a view high: scrolled in, its top is the view's top.
        const FrRectF top{at.x, at.y + size.h - float(state.page), at.x + size.w, at.y + size.h};
        CtlViewScrollRectIntoView(view, &top);
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->childId != kPvpListView || n->code != CTL_FLIST_NOTIFY_ITEM) return;
        // The frame list wraps the entry's notification: wparam of the outer one points to the
        // inner one, which holds the entry's code and key.
        const auto* e = reinterpret_cast<const FrNotifyInfo*>(n->wparam);
        if (!e) return;
        switch (e->code) {
            case PVP_ENTRY_NOTIFY_CHOSEN:
            // Code 6 is a single click and 7 a double click; both just select.
            case PVP_ENTRY_NOTIFY_CHOSEN | 1: Select(u32(e->wparam), true); return;
            case PVP_ENTRY_NOTIFY_READY:
                ++ready;
                Ready();
                return;
            default: return;
        }
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        // The order shares out the space: r is passed from the margin to the title and then to the
        // view, which gets what is left.
        MarginsInsetRect(MARGINS_TOP, &r, FrameGetTextHeight(frameId));
        if (const u32 title = Child(kPvpListTitle); title && FrameIsVisible(title)) MarginsGetContentRect(title, 0x114, &r, nullptr);
        if (const u32 view = Child(kPvpListView)) MarginsGetContentRect(view, 0x60, &r, nullptr);
        // A report that arrives inside Add finds the entry not yet counted in pending. Checking
        // again on a resize catches the case where the counters have met since.
        Ready();
    }

    void ForEach(u32 code) {
        const u32 list = Entries();
        if (!list) return;
        u32 frame = 0, key = 0;
        CtlFrameListGetNextItem(list, CTL_FLIST_FIRST, 0, &frame, &key);
        while (frame) {
            FrameSendMessage(frame, code, 0, 0);
            CtlFrameListGetNextItem(list, CTL_FLIST_AFTER, key, &frame, &key);
        }
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case PVP_LIST_MSG_SELECTED:
                if (l) *reinterpret_cast<s32*>(l) = selected;
                return u32(selected);
            case PVP_LIST_MSG_HAS_ENTRIES: {
                const u32 has = Entries() && !CtlFrameListIsEmpty(Entries());
                if (l) *reinterpret_cast<u32*>(l) = has;
                return has;
            }
            case PVP_LIST_MSG_SELECT: Select(u32(w), false); return 0;
            case PVP_LIST_MSG_CONFIGURE:
                if (const auto* c = reinterpret_cast<const PvpListConfig*>(w)) Configure(*c);
                return 0;
            case PVP_LIST_MSG_REFRESH: ForEach(PVP_ENTRY_MSG_REFRESH); return 0;
            case PVP_LIST_MSG_CLEAR: Clear(); return 0;
            case UI_MSG_ATTRIBUTE_CHANGED:
                if (listKind != kPvpListItems) return 0;
                // The refresh must precede the resort, because CompareItems reads the unmet state
                // that the refresh updates.
                ForEach(PVP_ENTRY_MSG_REFRESH);
                if (Entries()) CtlFrameListResortAll(Entries());
                return 0;
            case UI_MSG_ACCT_PVP_CHANGED:
                // Only the order is renewed, as locks may have changed; the rows are not tested
                // again until the next refill.
                if (Entries()) CtlFrameListResortAll(Entries());
                return 0;
            case UI_MSG_ITEM_EQUIPPED:
            case UI_MSG_ITEM_REMOVED:
            case UI_MSG_ITEM_UNEQUIPPED: FollowSlot(); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace IPvpItemList

u32 PvpItemListProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IPvpItemList::CList>::Proc(info, w, l);
}
