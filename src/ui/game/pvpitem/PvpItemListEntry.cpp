/*
 * Draws one entry of a PvP list, an image with a name and a description, and answers the list's
 * questions about it. Both entry kinds share one class and differ in the kind set at construction,
 * which chooses the table, the image size and the checks. Attaching copies the creation record,
 * builds the children and then works out the look, which sets the texts; once both are laid out
 * the list is told. A click only notifies the list, which sends the selection back as a message.
 * Account, attribute and item changes lead to the same look step again.
 */
#include <algorithm>

#include "base/rtl/Log.h"
#include "client/AcctCliApi.h"
#include "client/ChCliApi.h"
#include "client/ChCliAttrib.h"
#include "client/CliUiMsg.h"
#include "client/ItCliApi.h"
#include "const/ConstChapter.h"
#include "const/ConstItemPvp.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrMargins.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrText.h"
#include "frames/FrTooltip.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiTip.h"
#include "ui/controls/UiArt.h"
#include "ui/game/controls/GmCtlItemImage.h"
#include "ui/game/pvpitem/PvpItemList.h"

namespace IPvpItemEntry {

constexpr u32 kClickSound = 175330;
constexpr u32 kNoUpgradeText = 410;
constexpr u32 kChapterTip = 373;

class CEntry : public UiCtlInstance {
public:
    explicit CEntry(u32 kind) : listKind(kind) {}

    u32 listKind;
    // Stays 1 in an upgrade entry, so PVP_ENTRY_MSG_UNMET answers 0 there.
    u32 met = 1;
    // currentItem is nonzero only while key is 0; an entry for a table row describes the row and
    // not an item.
    u32 agent = 0, key = 0, currentItem = 0, slot = kPvpSlotNone;
    // One bit per text child that is laid out: 2 for the name, 4 for the description, 6 when both
    // are done.
    u32 texts = 0;
    u32 selected = 0, hover = 0;

    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }
    // Key 0 is never locked, so the no-upgrade entry can always take the selection.
    bool Locked() const { return listKind == kPvpListUpgrades && key && PvpUnlockIsLocked(key); }
    u32 ImageFlags() const { return Locked() ? kPvpImageFlagsLocked : kPvpImageFlags; }

    void OnAttach(uintptr_t w) override {
        if (const auto* c = PvpCreationRecord<PvpEntryCreate>(w)) {
            agent = c->agent;
            key = c->key;
            // An item that no longer exists is dropped here, so that the image and the description
            // are not asked for it.
            currentItem = key == 0 && c->currentItem && ItCliItemExists(c->currentItem) ? c->currentItem : 0;
            slot = c->slot;
        }
        FrameCreate(frameId, 0x8300, kPvpEntryName, CtlTextProc, 0, nullptr);
        FrameCreate(frameId, 0x10300, kPvpEntryText, CtlTextProc, 0, nullptr);
        // Needed before Look, which picks the description colour by it.
        if (listKind == kPvpListItems) met = PvpItemRequirementMet(agent, key);
        // The image kind tells how the id is read: an unlock row for upgrades, a live item for the
        // slot's item, a PvP item row otherwise.
        GmCtlItemImageCreate image{ImageFlags(), 0, key, GM_ITEM_KIND_UNLOCK};
        if (listKind == kPvpListItems) image = currentItem ? GmCtlItemImageCreate{ImageFlags(), 0, currentItem, GM_ITEM_KIND_ITEM}
                                                           : GmCtlItemImageCreate{ImageFlags(), 0, key, GM_ITEM_KIND_PVP};
        if (const u32 f = FrameCreate(frameId, 0, kPvpEntryImage, GmCtlItemImageProc, uintptr_t(&image), nullptr))
            FrameSetMouseFlags(f, 0, ~0u);
        // Comes after both text children exist: SetText returns without a layout report for a
        // missing child, and the list would wait for this entry in vain.
        Look();
        FrameRegisterNotify(frameId, UI_MSG_ACCT_PVP_CHANGED);
        if (listKind == kPvpListItems)
            for (u32 code : {UI_MSG_ITEM_EQUIPPED, UI_MSG_ITEM_REMOVED, UI_MSG_ITEM_UNEQUIPPED})
                FrameRegisterNotify(frameId, code);
    }

    // The chapter column of the row, or ~0 for key 0 and rows without data, which Look takes as
    // open to every account. The two tables keep it in different columns.
    u32 Chapter() const {
        if (!key) return ~0u;
        if (listKind == kPvpListItems) {
            const ConstItemPvpRow* r = key <= kPvpItemRowLast ? ConstItemPvpGet(key) : nullptr;
            return r ? r->value5 : ~0u;
        }
        const ConstItemPvpUnlock* u = key <= kPvpUnlockRowLast ? ConstItemPvpGetUnlock(key) : nullptr;
        return u ? u->value3 : ~0u;
    }

    void SetText(u32 child, const u16* coded, u32 colour) {
        const u32 f = Child(child);
        if (!f) return;
        CtlTextSetColor(f, &colour);
        const bool text = coded && TextIsCodedString(TextChars(coded));
        if (text) CtlTextSetText(f, TextChars(coded));
        else CtlTextSetLiteral(f, u"");
        // The list waits for both texts; one without content is done at once.
        if (text) FrTextSetString(FrFrameFromId(frameId), coded, child);
        else Laid(child);
    }

    // Derives everything visible from the key, the lock, the chapter and met, and may be repeated
    // at any time. Each run starts the texts over and so leads to another ready report.
    void Look() {
        const u32 chapter = Chapter();
        const bool reachable = chapter == ~0u || PvpChapterAccessible(chapter);
        const bool available = reachable && !Locked();
        u32 text = available ? kPvpTextColour : kPvpTextOffColour;
        // An unmet requirement only dims the description; the entry stays enabled and can be
        // chosen.
        if (available && listKind == kPvpListItems && !met) text = kPvpTextUnmetColour;
        FrameEnable(frameId, available);
        if (!reachable) {
            const u32 name = ConstChapterGetName(chapter);
            const u16* tip = TextFormat(kChapterTip, {TextCoded(kTextTagCodedFirst, TextGet(name))});
            // The size is in bytes: a tip of 10 units gives 20.
            FrameSetTooltip(frameId, 0, UiTipProc, tip, u32(TextEnd(tip) - tip) * sizeof(u16));
        } else {
            // Removes the tip of an earlier run, in case the account has gained the chapter since.
            FrameSetTooltip(frameId, 0, nullptr, nullptr, 0);
        }
        const u16* name = nullptr;
        const u16* description = nullptr;
        if (key && listKind == kPvpListUpgrades) AcctCliDescribeUnlock(key, 0, &name, &description);
        else if (key) ItCliDescribePvpItem(key, 0, &name, &description);
        else if (currentItem) ItCliDescribeItem(currentItem, 256, ItCliGetItemQuantity(currentItem), 0, &name, &description);
        else name = TextGet(kNoUpgradeText);
        // Must be cleared before the SetText calls, because a text without content reports to Laid
        // inside the call.
        texts = 0;
        SetText(kPvpEntryName, name, available ? kPvpNameColour : kPvpNameOffColour);
        SetText(kPvpEntryText, description, text);
    }

    // Reports once per Look: the name takes texts from 0 to 2, the description from 2 to 6, and
    // only that last step notifies. A repeated index changes no bit and is ignored.
    void Laid(u32 index) {
        if (index != kPvpEntryName && index != kPvpEntryText) return;
        const u32 before = texts;
        texts |= 1u << index;
        if (before != texts && texts == (1u << kPvpEntryName | 1u << kPvpEntryText))
            FrameNotifyParent(frameId, PVP_ENTRY_NOTIFY_READY, key, 0);
    }

    // Called only for entry 0. Item 0 empties the image, and Look then replaces the old item's
    // texts.
    void ShowItem(u32 item) {
        currentItem = item;
        const GmCtlItemImageItem i{0, item, item ? GM_ITEM_KIND_ITEM : GM_ITEM_KIND_NONE};
        FrameSendMessage(Child(kPvpEntryImage), GM_ITEMIMAGE_MSG_ITEM, uintptr_t(&i), 0);
        Look();
    }

    void OnMouseDown(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        if (!m || m->button != 0 || !m->over) return;
        char16_t sound[8] = {};
        FileIdToName(kClickSound, sound);
        UiSoundPlay(sound, 0);
        // Bit 0 of the code carries the double click: 6 becomes 7. The entry does not mark itself
        // selected, since the list must first turn off the old one.
        FrameNotifyParent(frameId, PVP_ENTRY_NOTIFY_CHOSEN | (m->doubleClick & 1), key, 0);
    }
    void OnMouseHover(uintptr_t w) override {
        hover = w ? 1 : 0;
        FrameClearContent(frameId);
    }
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        // The border is drawn in the layer that a selection change clears, so selecting need not
        // redraw the rest.
        if (p && (p->layers & 2) && (selected || hover)) UiArtDrawBorder(frameId, p->client, 1, hover, selected, nullptr);
    }
    void OnText(uintptr_t w) override {
        if (const auto* t = reinterpret_cast<const FrTextReadyMsg*>(w)) Laid(t->index);
    }
    // Splits the entry from left to right: the image, a gap of half a line, then name and
    // description one after the other in what remains of r. OnMeasure has to use the same sizes
    // and gaps, or the texts will not fit the height it asked for.
    void Place(FrRectF r, FrSizeF* grow) {
        const float line = FrameGetTextHeight(frameId);
        const float quarter = line / 4;
        MarginsInsetRect(MARGINS_TOP | MARGINS_BOTTOM, &r, quarter);
        const FrSizeF image = listKind == kPvpListItems ? FrSizeF{52, 64} : FrSizeF{26, 32};
        float used = image.h;
        if (const u32 f = Child(kPvpEntryImage)) {
            MarginsSpec s{MARGINS_WIDTH | MARGINS_HEIGHT, image.w, image.h, 0, 0, 0, 0};
            MarginsGetContentRect(f, 0x94, &r, &s);
        }
        MarginsInsetRect(MARGINS_LEFT, &r, line / 2);
        float texts = 0;
        for (u32 id : {u32(kPvpEntryName), u32(kPvpEntryText)}) {
            const u32 f = Child(id);
            if (!f) continue;
            MarginsSpec s{};
            MarginsGetContentRect(f, 0x114, &r, &s);
            texts += std::max(0.0f, s.outHeight);
        }
        used = std::max(used, texts);
        if (grow) *grow = {grow->w, used + 2 * quarter};
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (s) Place({0, 0, s->clientWidth, s->clientHeight}, nullptr);
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        const float line = FrameGetTextHeight(frameId);
        const float image = listKind == kPvpListItems ? 64 : 32;
        float texts = 0;
        // Mirrors Place. With a line of 16 and a width of 300 an item's texts get 300 - 52 - 8 =
        // 240. If they need 50 the entry is 64 + 8 = 72 high, if they need 80 it is 88. The clamp
        // keeps a narrow list from measuring with a negative width.
        const float width = std::max(0.0f, m->availableWidth - (listKind == kPvpListItems ? 52 : 26) - line / 2);
        for (u32 id : {u32(kPvpEntryName), u32(kPvpEntryText)})
            if (const u32 f = Child(id)) texts += FrameMeasure(f, {width, m->availableHeight}).h;
        *m->out = {m->availableWidth, std::max(image, texts) + line / 2};
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        // Only the item messages carry this array: agent, item, slot. The other cases must not
        // read through it, as their wparam is a plain value.
        const auto* r = reinterpret_cast<const u32*>(w);
        switch (info->code) {
            case PVP_ENTRY_MSG_KEY:
                if (l) *reinterpret_cast<u32*>(l) = key;
                return key;
            case PVP_ENTRY_MSG_SELECTED:
                // Refuses only being turned on; turning off is accepted even when locked. The list
                // relies on the 0 to restore its old selection.
                if (w && Locked()) return 0;
                if (selected != (w ? 1u : 0u)) {
                    selected = w ? 1 : 0;
                    FrameClearContentLayer(frameId, 2);
                }
                return 1;
            case PVP_ENTRY_MSG_REFRESH: {
                FrameSendMessage(Child(kPvpEntryImage), GM_ITEMIMAGE_MSG_FLAGS, ImageFlags(), 0);
                FrameClearContent(frameId);
                if (listKind != kPvpListItems) return 0;
                const u32 now = PvpItemRequirementMet(agent, key);
                // Look runs only on a change, because it sets the texts again and sends another
                // ready report.
                if (now != met) {
                    met = now;
                    Look();
                }
                return 0;
            }
            case PVP_ENTRY_MSG_UNMET:
                if (l) *reinterpret_cast<u32*>(l) = met ? 0 : 1;
                return met ? 0 : 1;
            case UI_MSG_ACCT_PVP_CHANGED:
                Look();
                // Look does not touch the image's flags, so the refresh follows to dim or undim it
                // after a lock change.
                FrameSendMessage(frameId, PVP_ENTRY_MSG_REFRESH, 0, 0);
                return 0;
            case UI_MSG_ITEM_EQUIPPED:
                // Only entry 0 follows the slot, and only for its own agent and slot.
                if (r && key == 0 && r[0] == agent && r[2] == slot && ItCliItemExists(r[1])) ShowItem(r[1]);
                return 0;
            case UI_MSG_ITEM_REMOVED:
            case UI_MSG_ITEM_UNEQUIPPED:
                // The item id alone is compared here, so the agent and slot of the message do not
                // matter.
                if (r && key == 0 && currentItem && r[1] == currentItem) ShowItem(0);
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

class CItemEntry : public CEntry {
public:
    // The kind is fixed at construction because the creation record carries none and OnAttach
    // already depends on it.
    CItemEntry() : CEntry(kPvpListItems) {}
};
class CUpgradeEntry : public CEntry {
public:
    CUpgradeEntry() : CEntry(kPvpListUpgrades) {}
};

}  // namespace IPvpItemEntry

// Row 0, rows past 339 and rows without a requirement count as met. If there is one but the agent
// or its attribute is unknown, the answer is 0.
u32 PvpItemRequirementMet(u32 agent, u32 row) {
    u32 attribute = 0, rank = 0;
    if (!row || row > kPvpItemRowLast || !ItCliGetPvpItemRequirement(row, &attribute, &rank)) return 1;
    // The requirement comes from content and the agent from the server.
    const ChCliAttribute* a =
        agent && attribute < kAttribCount && AttribHas(agent) ? ChCliGetAttribute(agent, attribute) : nullptr;
    // Compared as signed numbers, as the agent's rank is signed: rank 9 meets a requirement of 9,
    // rank 8 does not.
    return a && a->rank >= s32(rank);
}

u32 PvpItemEntryProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IPvpItemEntry::CItemEntry>::Proc(info, w, l);
}

// The key is an unlock row 1..389 here and an item row 1..339 in PvpItemEntryProc, so the proc
// must match the list kind the key came from.
u32 PvpUpgradeEntryProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IPvpItemEntry::CUpgradeEntry>::Proc(info, w, l);
}
