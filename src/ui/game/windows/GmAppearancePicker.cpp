/*
 * Shows figures that differ in one field of a packed appearance word, or that stand for the
 * mercenaries of the roster slots, and does the arithmetic on that word. The picker owns a
 * scrolling view, the view's content is a grid, and the grid holds the cells; control messages set
 * base, field and count, and the picker sends the cells their finished words. A press travels back
 * from cell to grid to picker, which marks the cell and tells its own parent. The preview keeps
 * the choices apart from the current word and composes them anew at each redraw. Cells exist only
 * after the count message, so a selection made earlier is stored and shown by the rebuild.
 */
#include "ui/game/windows/GmAppearancePicker.h"

#include <algorithm>

#include "avatars/CpsApi.h"
#include "avatars/CpsPlayer.h"
#include "base/rtl/Log.h"
#include "client/AcctCliApi.h"
#include "client/ChCliApi.h"
#include "client/ChCliAppearance.h"
#include "client/ChCliHero.h"
#include "client/ChCliValues.h"
#include "client/CliUiMsg.h"
#include "client/ItCliApi.h"
#include "client/MsCliApi.h"
#include "const/ConstChar.h"
#include "frames/FrApi.h"
#include "frames/FrForm.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "engine/controls/CtlView.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/UiCtlInstance.h"
#include "ui/game/controls/GmDoll.h"

namespace IGmAppearance {

constexpr u32 kFieldFace = 0, kFieldHairColour = 1, kFieldHairStyle = 2, kFieldProfession = 3;
constexpr u32 kFieldSize = 5, kFieldSex = 6, kFieldSkin = 7;
// Goes through ItCliTypeToSlot to find the doll slot the preview leaves empty while the helm is
// off.
constexpr u32 kHeadItemType = 16;
// Stands in when the dye half of a mercenary's equipment word is 0.
constexpr u32 kDefaultDye = 43;
constexpr u32 kStylistPreset = 3, kRosterPreset = 6;
// Upper bound for the picker's roster cells, the account's slot count and the slot the preview
// looks up.
constexpr u32 kRosterSlots = 8;
// Features whose values add up to the roster's slots.
constexpr u32 kSlotFeatures[3] = {121, 120, 119};

// One row: a figure of this profession and sex that has this style gets the replacement style
// instead.
struct Fixup {
    u8 profession, sex, style, replacement;
};
// Searched from the top, first match wins. The row {4, 0, 19, 15} turns style 19 into 15 for
// profession 4 with sex 0, while sex 1 keeps style 19 because no row names it.
constexpr Fixup kFixups[22] = {
    {4, 0, 19, 15}, {3, 0, 0, 3},  {3, 0, 4, 3},   {3, 0, 5, 3},  {3, 0, 6, 3},  {3, 0, 7, 3},
    {3, 0, 8, 3},   {3, 0, 17, 3}, {3, 0, 18, 3},  {3, 0, 19, 3}, {3, 1, 4, 3},  {1, 0, 0, 3},
    {1, 0, 1, 3},   {1, 0, 21, 3}, {1, 1, 20, 10}, {2, 0, 17, 4}, {2, 0, 20, 4}, {2, 1, 22, 2},
    {10, 0, 1, 0},  {10, 1, 6, 3}, {8, 0, 2, 3},   {9, 0, 3, 2},
};

// Packing ~0 gives the mask of the whole field, so the old value is cleared before the new one is
// merged in; a plain OR would mix the bits of both.
u32 Replace(u32 word, u32 field, u32 value) {
    return (word & ~ChCliAppearancePack(field, ~0u)) | ChCliAppearancePack(field, value);
}

// The cell colours, red, green, blue, alpha.
constexpr u8 kCellTint[4] = {16, 0, 96, 255};
constexpr u8 kCellSelectedTint[4] = {240, 208, 80, 255};

// The rest of the message stays zero through m{}, unlike the preview's floor colour, which sets
// the second member to 1.
void Tint(u32 doll, bool selected) {
    GmDollFloorColorMsg m{};
    std::copy_n(selected ? kCellSelectedTint : kCellTint, 4, m.color);
    FrameSendMessage(doll, GmDollSetFloorColor, uintptr_t(&m), 0);
}

// Item 0 empties a slot. DressMercenary and the roster preview call this before they dress,
// because the doll is reused from one slot's figure to the next.
void Clear(u32 doll) {
    for (u32 slot = 0; slot < kGmDollSlots; ++slot) {
        const GmDollSlotMsg put{0, slot, 0};
        FrameSendMessage(doll, GmDollSetSlot, uintptr_t(&put), 0);
    }
}

// The own equipment of the given slots; slots 7 and 8 only with their
// visibility bits.
void DressOwn(u32 doll, u32 first, u32 show7, u32 show8, u32 emptySlot) {
    // Without an own inventory the agent is 0 and the loop below sends item 0 to the slots it
    // visits.
    const u32 agent = ItCliHasOwnInventory() ? ItCliGetInventoryAgent() : 0;
    const u32 visible = ChCliGetVisibilityFlags();
    for (u32 slot = first; slot < kGmDollSlots; ++slot) {
        // The callers pass different bits for the same slot: flags of 0x20 alone show slot 7 in
        // the stylist's preview (mask 0x20) but not in the roster's (mask 0x10). A skipped slot
        // gets no message at all.
        if ((slot == 7 && !(visible & show7)) || (slot == 8 && !(visible & show8))) continue;
        u32 shown = 0;
        // emptySlot is sent item 0 even if something is worn there. A caller that wants no such
        // slot passes kGmDollSlots, which the loop never reaches.
        const u32 item = agent && slot != emptySlot ? ItCliGetEquippedItem(agent, slot, &shown) : 0;
        const GmDollSlotMsg put{item, slot, 0};
        FrameSendMessage(doll, GmDollSetSlot, uintptr_t(&put), 0);
    }
}

// A mercenary's figure: the character's word (the hero keeps only its
// equipment) and the hero's five equipment entries.
void DressMercenary(u32 doll, const ChCliHeroRecord* hero) {
    // Undoes the all-ones mask that the picker sends to a cell without a mercenary; otherwise a
    // cell filled later would stay hidden.
    FrameSendMessage(doll, GmDollSetHiddenParts, 0, 0);
    FrameSendMessage(doll, GmDollSetAppearance, GmAppearanceCurrent(), 0);
    Clear(doll);
    for (u32 i = 0; i < 5; ++i) {
        // The low half goes out as the model and the high half as the dye: 0x00050123 gives model
        // 0x123 with dye 5, and 0x00000123 gives the same model with dye 43.
        const u32 word = hero->appearance[i];
        const u32 dye = word >> 16 ? word >> 16 : kDefaultDye;
        const GmDollItemModelMsg m{word & 0xFFFF, dye, &hero->colours[i]};
        FrameSendMessage(doll, GmDollPutItemModel, uintptr_t(&m), 0);
    }
}

// ---- a figure cell ----

class CGmDollCell final : public UiCtlInstance {
public:
    // A new cell starts unselected, so Rebuild must send the selected flag again after it has
    // created the cells.
    void OnAttach(uintptr_t) override { Tint(frameId, false); }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == GM_DOLLCELL_MSG_SELECTED) {
            Tint(frameId, w != 0);
            return 0;
        }
        // Doll messages such as the appearance word are not handled here and go on from this call.
        return FrameDefProc(info, w, l);
    }
};

// ---- the picker's grid ----

// What the grid tells the picker of a press on a cell.
struct GridPress {
    // Lives on the grid's stack during the notification, so a receiver must copy what it wants to
    // keep.
    u32 cell;
    const FrMouseMsg* mouse;
};
// Same code as the doll's own notification but a different payload: a cell sends an FrMouseMsg,
// the grid sends a GridPress that wraps it.
constexpr u32 kGridNotifyPress = GmDollNotifyMouseDown;

// Counts child ids upward from 0 and stops at the first gap, so the cells must be numbered without
// holes, as Rebuild does.
u32 CellCount(u32 grid) {
    u32 n = 0;
    while (FrameGetChild(grid, n)) ++n;
    return n;
}

// At least 1, because the result is used as a divisor. A width of 300 gives 300 / 84 = 3 cells,
// and a width of 50 gives 1 rather than 0.
u32 PerRow(float width) {
    return std::max<u32>(1, u32(width / kGmDollCellSize));
}

// The cells in rows from the top down, as many to a row as the width holds;
// as high as its rows, so that the picker's view scrolls it.
class CGmPickerGrid final : public UiCtlInstance {
public:
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        const u32 perRow = PerRow(m->availableWidth);
        // Rounds up so that a partly filled row counts: 10 cells at 3 to a row give (10 + 2) / 3 =
        // 4 rows, a height of 336.
        const u32 rows = (CellCount(frameId) + perRow - 1) / perRow;
        FrameAnswerMeasure(w, {m->availableWidth, float(rows * kGmDollCellSize)});
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        // y counts up from the bottom edge.
        const u32 perRow = PerRow(s->clientWidth);
        for (u32 i = 0;; ++i) {
            const u32 c = FrameGetChild(frameId, i);
            if (!c) break;
            // With 3 to a row, cell 4 is in column 1 of row 1: x is 84 and y is the height minus
            // 168, the lower edge of the second row.
            FrameSetRect(c,
                         {float(i % perRow * kGmDollCellSize), s->clientHeight - float((i / perRow + 1) * kGmDollCellSize)},
                         {float(kGmDollCellSize), float(kGmDollCellSize)});
        }
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        // The child's id is also its cell index, so it can be passed on as it is.
        if (!n || n->code != GmDollNotifyMouseDown) return;
        const GridPress press{n->childId, reinterpret_cast<const FrMouseMsg*>(n->wparam)};
        FrameNotifyParent(frameId, kGridNotifyPress, uintptr_t(&press), 0);
    }
};

u32 GmPickerGridProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CGmPickerGrid>::Proc(info, w, l);
}

// ---- the picker ----

constexpr u32 kPickerView = 0;

class CGmPicker final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        // The creation parameter arrives behind a pointer. Any value other than kGmPickerRoster,
        // or none, makes a picker that varies a field.
        roster = w && *reinterpret_cast<const uintptr_t*>(w) == kGmPickerRoster;
        FrameApplyLayout(frameId, u"GmView-StylistOptions");
        // More cells than the row holds scroll within it.
        const CtlViewCreate grid{0, GmPickerGridProc, 0};
        FrameCreate(frameId, CTL_VIEW_VERT_RIGHT, kPickerView, UiCtlViewProc, uintptr_t(&grid), nullptr);
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (const u32 view = Child(kPickerView); view && s)
            FrameSetRect(view, {0, 0}, {s->clientWidth, s->clientHeight});
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        // The grid is the view's content and not a direct child, so the press is expected under
        // the view's id.
        if (!n || n->childId != kPickerView || n->code != kGridNotifyPress || !n->wparam) return;
        const auto* press = reinterpret_cast<const GridPress*>(n->wparam);
        // Button 0 picks, and so does a press that carries no mouse data. The bound on last keeps
        // an index outside the current cells from reaching the parent.
        if ((press->mouse && press->mouse->button != 0) || press->cell > last) return;
        // The mark moves before the parent hears of the pick. The parent is told even when the
        // cell was selected already, although Select then does nothing.
        Select(press->cell);
        FrameNotifyParent(frameId, GM_PICKER_NOTIFY_PICKED, press->cell, 0);
    }

    // Base and field only re-dress existing cells; count is the one message that creates and
    // destroys them.
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case GM_PICKER_MSG_BASE: base = u32(w); Dress(); return 0;
            case GM_PICKER_MSG_SELECT: Select(u32(w)); return 0;
            case GM_PICKER_MSG_COUNT: Rebuild(u32(w)); return 0;
            case GM_PICKER_MSG_FIELD: field = u32(w); Dress(); return 0;
            case GM_PICKER_MSG_REDRESS: Dress(); return 0;
            case UI_MSG_ITEM_EQUIPPED:
            case UI_MSG_ITEM_UNEQUIPPED:
                // A field picker shows no equipment, so it has nothing to redo here.
                if (roster) Dress();
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }

    // 0 until the view and its content exist; Cell and GmAppearancePickerCell pass that on as "no
    // cell".
    u32 Grid() const {
        const u32 view = Child(kPickerView);
        return view ? CtlViewGetContent(view) : 0;
    }

private:
    // Roster: one cell per slot; otherwise the maximum index + 1 cells.
    u32 Cells() const { return roster ? std::min(count, kRosterSlots) : count + 1; }
    u32 Cell(u32 i) const { return Grid() ? FrameGetChild(Grid(), i) : 0; }

    void Rebuild(u32 value) {
        const u32 grid = Grid();
        if (!grid) return;
        // Must run while count still holds the old value, since Cells() gives the range to
        // destroy. Before the first rebuild Cell() returns 0 and nothing is destroyed.
        for (u32 i = 0; i < Cells(); ++i)
            if (const u32 c = Cell(i)) FrameDestroy(c);
        // A field picker with value 7 gets 8 cells and last = 7. A roster with value 12 is held to
        // 8 cells, and with value 0 it gets none and last = 0, which avoids the wrap of 0 - 1.
        count = value;
        last = Cells() ? Cells() - 1 : 0;
        for (u32 i = 0; i < Cells(); ++i)
            FrameCreate(grid, GM_DOLL_STYLE_FLOOR | GM_DOLL_STYLE_LOW_RES, i, GmDollCellProc, 0, nullptr);
        if (roster) {
            FrameRegisterNotify(frameId, UI_MSG_ITEM_EQUIPPED);
            FrameRegisterNotify(frameId, UI_MSG_ITEM_UNEQUIPPED);
        }
        // The grid's height follows from its number of cells, so the view has to be laid out
        // again.
        FrameQueueLayout(Child(kPickerView));
        Dress();
        // The selection outlives the rebuild, but the new cells start with the plain tint. The
        // initial ~0 lies past the last cell and marks none.
        if (selected < Cells())
            if (const u32 c = Cell(selected)) FrameSendMessage(c, GM_DOLLCELL_MSG_SELECTED, 1, 0);
    }

    void Dress() {
        for (u32 i = 0; i < Cells(); ++i) {
            const u32 c = Cell(i);
            if (!c) continue;
            if (roster) {
                if (const ChCliHeroRecord* hero = GmMercenaryOfSlot(i)) DressMercenary(c, hero);
                else FrameSendMessage(c, GmDollSetHiddenParts, 0xFFFFFFFFu, 0);
                continue;
            }
            // The cell index is the field value itself: with the field at hair style, cell 5 shows
            // the base word with style 5.
            u32 word = Replace(base, field, i);
            // Applies to the hair colour cells alone; a hair style cell must show exactly the
            // style its index names.
            if (field == kFieldHairColour) word = GmHairFixup(word);
            FrameSendMessage(c, GmDollSetAppearance, word, 0);
        }
    }

    // An index past the cells takes the mark off the old one and is still stored, so a later
    // rebuild with enough cells can show it.
    void Select(u32 index) {
        if (index == selected) return;
        if (const u32 old = selected < Cells() ? Cell(selected) : 0) FrameSendMessage(old, GM_DOLLCELL_MSG_SELECTED, 0, 0);
        selected = index;
        if (const u32 now = selected < Cells() ? Cell(selected) : 0) FrameSendMessage(now, GM_DOLLCELL_MSG_SELECTED, 1, 0);
    }

    bool roster = false;
    u32 field = 0, base = 0, count = 0, last = 0, selected = ~0u;
};

// ---- the preview ----

class CGmPreview final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        roster = w && *reinterpret_cast<const uintptr_t*>(w) == kGmPreviewRoster;
        // Used for both the mouse mode and the framing below.
        const u32 preset = roster ? kRosterPreset : kStylistPreset;
        const GmDollFloorColorMsg grey{{128, 128, 128, 255}, 1};
        FrameSendMessage(frameId, GmDollSetFloorColor, uintptr_t(&grey), 0);
        const GmDollMouseModeMsg mode{1, 1, preset};
        FrameSendMessage(frameId, GmDollSetMouseMode, uintptr_t(&mode), 0);
        const GmDollFrameMsg framing{preset, 1};
        FrameSendMessage(frameId, GmDollFrame, uintptr_t(&framing), 0);
        FrameRegisterNotify(frameId, UI_MSG_ITEM_EQUIPPED);
        FrameRegisterNotify(frameId, UI_MSG_ITEM_UNEQUIPPED);
    }

    // The handled messages fall out of the switch into Dress; unknown ones leave through the
    // default branch without a redraw.
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const u32 v = u32(w);
        switch (info->code) {
            case GM_PREVIEW_MSG_FIELD0:
                // One message serves both previews: the roster reads its value as a slot, the
                // stylist as the choice for field 0.
                if (roster) slot = v;
                else choice.field0 = v;
                break;
            case GM_PREVIEW_MSG_SEX: choice.sex = v; break;
            case GM_PREVIEW_MSG_HAIR_COLOUR: choice.hairColour = v; break;
            case GM_PREVIEW_MSG_HAIR_STYLE: choice.hairStyle = v; break;
            case GM_PREVIEW_MSG_SIZE: choice.size = v; break;
            case GM_PREVIEW_MSG_FIELD7: choice.field7 = v; break;
            case GM_PREVIEW_MSG_HELM: helm = v; break;
            case GM_PREVIEW_MSG_REDRESS:
            case UI_MSG_ITEM_EQUIPPED:
            case UI_MSG_ITEM_UNEQUIPPED: break;
            default: return FrameDefProc(info, w, l);
        }
        Dress();
        return 0;
    }

private:
    void Dress() {
        const u32 f = frameId;
        if (roster) {
            // The slot starts at ~0, so the own figure shows until a slot arrives. The bound is
            // tested first and keeps such values away from GmMercenaryOfSlot.
            if (const ChCliHeroRecord* hero = slot < kRosterSlots ? GmMercenaryOfSlot(slot) : nullptr) {
                DressMercenary(f, hero);
                return;
            }
            FrameSendMessage(f, GmDollSetAppearance, GmAppearanceCurrent(), 0);
            // DressOwn starts at slot 2 here and may skip 7 and 8, so without this a mercenary
            // shown before could leave items behind.
            Clear(f);
            DressOwn(f, 2, 0x10, 0x40, kGmDollSlots);
            return;
        }
        // With helm set, kGmDollSlots means no slot is emptied; with helm at 0 the slot of the
        // head item is.
        DressOwn(f, 0, 0x20, 0x80, helm ? kGmDollSlots : ItCliTypeToSlot(kHeadItemType));
        // Composed from the current word and not from the last result; otherwise the sex toggle
        // would flip back at each redraw.
        FrameSendMessage(f, GmDollSetAppearance, GmStylistCompose(GmAppearanceCurrent(), choice), 0);
    }

    bool roster = false;
    u32 slot = ~0u, helm = 0;
    GmStylistChoice choice;
};

// Answers the class query itself with the base proc, so that T need not know it; the remaining
// messages go to T's instance.
template <class T>
u32 Derived(const FrMsgInfo* info, uintptr_t w, uintptr_t l, FrProc base) {
    if (info->code == FrMsgClassQuery) {
        if (auto* q = reinterpret_cast<FrClassQuery*>(w))
            if (q->outBase) *q->outBase = base;
        return 0;
    }
    return UiCtlBind<T>::Proc(info, w, l);
}

}  // namespace IGmAppearance

using namespace IGmAppearance;

// Unset choices are ~0, fail their range test and leave the field as it is.
u32 GmStylistCompose(u32 a, const GmStylistChoice& c) {
    if (c.hairStyle < 64) a = Replace(a, kFieldHairStyle, c.hairStyle);
    if (c.hairColour < 32) a = Replace(a, kFieldHairColour, c.hairColour);
    if (c.field7 < 32) a = Replace(a, kFieldSkin, c.field7);
    if (c.field0 < 32) a = Replace(a, kFieldFace, c.field0);
    // The index 0..15 is stored shifted by 8, and the wrap below 8 is intended to be cut to the
    // field's four bits: index 3 becomes 11, and GmAppearanceSize gives (11 + 8) & 15 = 3 back.
    if (c.size < 16) a = Replace(a, kFieldSize, c.size - 8);
    // A toggle and not a value: any nonzero choice flips the sex the word already has.
    if (c.sex) a = Replace(a, kFieldSex, ChCliAppearanceUnpack(kFieldSex, a) ^ 1);
    return a;
}

u32 GmHairFixup(u32 word) {
    const u32 p = ChCliAppearanceUnpack(kFieldProfession, word), s = ChCliAppearanceUnpack(kFieldSex, word);
    const u32 style = ChCliAppearanceUnpack(kFieldHairStyle, word);
    for (const Fixup& f : kFixups)
        if (f.profession == p && f.sex == s && f.style == style) return Replace(word, kFieldHairStyle, f.replacement);
    return word;
}

u32 GmAppearanceSize(u32 word) {
    return (ChCliAppearanceUnpack(kFieldSize, word) + 8) & 15;
}

u32 GmAppearanceCurrent() {
    CpsItemList list{};
    // An appearance of 0 counts as not built yet, just like a failed call.
    if (CpsGetItemList(nullptr, &list) && list.appearance) return list.appearance;
    // Before the own figure is built, the player record carries the word.
    const ChCliPlayerData* own = ChCliGetPlayerRecord(MsCliGetPlayerId());
    return own ? own->words[3] : 0;
}

u32 GmMercenarySlotCount() {
    u32 sum = 0;
    // Capped per feature and again as a sum: values of 3, 4 and 5 add up to 12 and give 8. The
    // inner cap also keeps a huge value from overflowing the sum.
    for (u32 key : kSlotFeatures) sum += std::min<u32>(AcctCliGetFeatureValue(key), kRosterSlots);
    return std::min(sum, kRosterSlots);
}

const ChCliHeroRecord* GmMercenaryOfSlot(u32 slot) {
    const ChCliHeroRecord* hero = ChCliGetHero(ConstCharMercenaryHero(slot));
    // A hero record alone is not enough; one with its appearance flag at 0 counts as an empty
    // slot.
    return hero && hero->appearanceFlag ? hero : nullptr;
}

u32 GmAppearancePickerCell(u32 picker, u32 index) {
    const CGmPicker* p = UiCtlInstanceOf<CGmPicker>(picker, GmAppearancePickerProc);
    const u32 grid = p ? p->Grid() : 0;
    return grid ? FrameGetChild(grid, index) : 0;
}

// Sends the address of the local value, which is valid only during the call. The loop ends at the
// first index without a cell, so a frame that yields no cells gets just the first message.
void GmAppearanceTurn(u32 frame, float value) {
    if (!frame) return;
    FrameSendMessage(frame, GmDollSetOpacity, uintptr_t(&value), 0);
    for (u32 i = 0;; ++i) {
        const u32 cell = GmAppearancePickerCell(frame, i);
        if (!cell) break;
        FrameSendMessage(cell, GmDollSetOpacity, uintptr_t(&value), 0);
    }
}

u32 GmAppearancePickerProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CGmPicker>::Proc(info, w, l);
}

u32 GmDollCellProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return Derived<CGmDollCell>(info, w, l, GmDollProc);
}

u32 GmPreviewDollProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return Derived<CGmPreview>(info, w, l, GmDollProc);
}
