/*
 * Runs the window in which a battle is picked and started, and sets which battle types appear on
 * map types 4 and 15. Rebuild() turns the party client's visible battles into list items keyed by
 * battle index, and each CBattleGuideItem looks its entry up by that index to fill in texts and
 * picture. A new selection or name goes through Refresh(), which asks Startable() what the start
 * button shows. Start() hands the choice to the party client, for type 7 only after a confirm box.
 * The selected type and the typed name are kept in the game context, where a later window finds
 * them again.
 */
#include "ui/game/party/PtBattleGuide.h"

#include <cmath>
#include <string>

#include "base/rtl/Log.h"
#include "client/CliUiMsg.h"
#include "client/MsCliApi.h"
#include "client/MsCliTourn.h"
#include "client/PyCliCmd.h"
#include "const/ConstTournament.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlImageList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/CtlView.h"
#include "engine/controls/DlgMsg.h"
#include "frames/FrApi.h"
#include "frames/FrMouse.h"
#include "frames/FrText.h"
#include "frames/FrTimer.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiMsg.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/game/controls/GmCtlSelection.h"
#include "ui/game/tournament/AtnRecord.h"
#include "ui/world/GmContext.h"

namespace IPtBattleGuide {

// Types 0 to 10 index kRows directly, so a new type needs a row as well as a larger count.
// kPtBattleNone is this same 11 and has to stay outside the table.
constexpr u32 kTypes = 11;
// Title and description per battle type; 0 where the type has no row.
struct Row {
    // The 4 or 15 in a field name is the map type the text ids belong to. A title of 0 alone marks
    // the type as unlisted there; cell is shared by both map types.
    u32 title4, text4, title15, text15, cell;
};
constexpr Row kRows[kTypes] = {
    {59785, 59786, 59787, 59788, 1}, {0, 0, 59892, 59893, 0},       {59807, 59808, 59811, 59812, 0},
    {59805, 59806, 59809, 59810, 0}, {59791, 59792, 59874, 59875, 0}, {59789, 59790, 59872, 59873, 0},
    {59795, 59796, 59801, 59802, 2}, {59797, 59798, 59803, 59804, 3}, {0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0},                 {63135, 63136, 63137, 63138, 2},
};
// Indexed by battle type: type 6 has code 0 and type 7 code 1, so the list runs 6, 7, 0, 1, 3, 2,
// 5, 4.
constexpr u32 kSortCodes[8] = {2, 3, 5, 4, 7, 6, 0, 1};

}  // namespace IPtBattleGuide

// With a null out this is a plain test for whether the type is listed, which is how Rebuild() uses
// it. Type 1 on map type 15 gives title 59892, text 59893 and cell 0; on map type 4 its title is
// 0, so the result is false and out stays untouched.
bool PtBattleGuideTexts(u32 mapType, u32 battleType, PtBattleTexts* out) {
    using namespace IPtBattleGuide;
    if (battleType >= kTypes || (mapType != 4 && mapType != 15)) return false;
    const Row& r = kRows[battleType];
    const u32 title = mapType == 4 ? r.title4 : r.title15, text = mapType == 4 ? r.text4 : r.text15;
    if (!title) return false;
    if (out) *out = {title, text, r.cell};
    return true;
}

// Types from 8 up share code 0 with type 6, so a listed type 10 ranks level with it.
u32 PtBattleSortCode(u32 battleType) {
    return battleType < 8 ? IPtBattleGuide::kSortCodes[battleType] : 0;
}

namespace IPtBattleGuide {

constexpr float kButtonMin = 100, kGap = 3, kLabelGap = 5, kCell = 64;
constexpr u32 kTitleFont = 8;

// The tournament's name text, its table index and the two numbers shown.
struct Tourn {
    u32 nameText, tableIndex, number, count;
};
// Fails when the battle carries no tournament id or the record cannot be read, and then leaves out
// as the caller set it. Startable() uses the result itself as the test for whether a tournament
// battle can start.
bool TournOf(const PartyBattleEntry& e, Tourn* out) {
    AtnTournamentFields t{};
    if (!e.tournamentId || !AtnTournamentFieldsRead(MsCliGetTournament(e.tournamentId), &t)) return false;
    *out = {t.nameText, t.typeIndex, t.valueF, t.valueE};
    return true;
}
bool NeedsTourn(u32 type) {
    return type == 6 || type == 7;
}

// ---- Items ----

HFrameImageList s_art = nullptr;
// Counts the attached items. They share s_art, which the first one loads and the last one closes.
u32 s_items = 0;

u32 ItemProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l);

// One row of the list. It keeps the battle index rather than a pointer to the entry, which may
// disappear between messages. Fill() runs only on attach, so a changed battle shows once Rebuild()
// has replaced the item.
class CBattleGuideItem final : public UiCtlInstance {
public:
    u32 battle = 0;

    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }
    void OnAttach(uintptr_t w) override {
        battle = u32(w ? *reinterpret_cast<const uintptr_t*>(w) : 0);
        // The art has to be loaded before Fill() runs below, because the image child gets its list
        // only when the handle is set.
        if (s_items++ == 0) {
            char16_t name[8] = {};
            FileIdToName(kPtBattleArt, name);
            s_art = FrameImageListLoad(19, 7, 18, {kCell, kCell}, {2 * kCell, 2 * kCell}, name, 4);
        }
        const u32 f = frameId;
        FrameCreate(f, 0x300, kPtBattleItemImage, CtlImageListProc, 0, nullptr);
        if (const u32 h = FrameCreate(f, 0, kPtBattleItemHighlight, GmCtlSelectionProc, 0, nullptr)) FrameSetLayer(h, -1);
        FrameCreate(f, 0x300, kPtBattleItemText, CtlTextMlProc, 0, nullptr);
        if (const u32 t = FrameCreate(f, 0x20300, kPtBattleItemTitle, CtlTextMlProc, 0, nullptr)) FrameSetFont(t, kTitleFont);
        // Covers the item's child ids 0 to 3, so this bound and the enum of item children have to
        // grow together. Press and hover are handled by the item as a whole.
        for (u32 id = 0; id < 4; ++id)
            if (const u32 c = Child(id)) FrameSetMouseFlags(c, 0, ~0u);
        Fill();
    }
    // The count is tested before it is lowered, so it cannot wrap below zero. Setting the handle
    // to null lets Fill() see that there is no art until the next first item loads it.
    void OnDetach() override {
        if (s_items && --s_items == 0 && s_art) {
            HandleClose(s_art);
            s_art = nullptr;
        }
    }
    // Leaves the children empty when the battle has gone or its type is not listed here. Types 2
    // and 4 work the battle's name into both texts, and type 4 adds its second value to the
    // description. Types 6 and 7 name their tournament, and the rest use fixed texts.
    void Fill() {
        const PartyBattleEntry* e = PyCliGetBattleEntry(battle);
        PtBattleTexts t{};
        if (!e || !PtBattleGuideTexts(MsCliGetMapType(), e->kind, &t)) return;
        const u16 *title = nullptr, *text = nullptr;
        Tourn tourn{};
        const bool hasTourn = TournOf(*e, &tourn);
        switch (e->kind) {
            case 2:
                title = TextFormat(t.title, {TextStr(7, e->name)});
                text = TextFormat(t.text, {TextStr(7, e->name)});
                break;
            case 4:
                title = TextFormat(t.title, {TextStr(7, e->name)});
                text = TextFormat(t.text, {TextStr(7, e->name), TextNum(1, e->secondValue)});
                break;
            case 6:
            case 7:
                if (!hasTourn) {
                    // Nothing to name the tournament by: the plain texts.
                    title = TextGet(t.title);
                    text = TextGet(t.text);
                    break;
                }
                title = TextFormat(t.title, {TextCoded(10, TextGet(tourn.nameText))});
                // Only type 6 has values to insert into its description; type 7 uses the fixed
                // text even when its tournament is known.
                text = e->kind == 6 ? TextFormat(t.text, {TextNum(1, tourn.number),
                                                          TextCoded(11, ConstTournamentGetText(tourn.tableIndex)),
                                                          TextNum(2, tourn.count)})
                                    : TextGet(t.text);
                break;
            default:
                title = TextGet(t.title);
                text = TextGet(t.text);
                break;
        }
        if (const u32 c = Child(kPtBattleItemTitle); c && title) CtlTextMlSetText(c, TextChars(title));
        if (const u32 c = Child(kPtBattleItemText); c && text) CtlTextMlSetText(c, TextChars(text));
        if (const u32 c = Child(kPtBattleItemImage); c && s_art) {
            const CtlImageListRecord r{s_art, t.cell};
            CtlImageListSetList(c, &r);
            FrameSetSize(c, {kCell, kCell});
        }
    }
    // The plain press goes out before the double press because Start() works on the list's
    // selection, not on the battle named here. The second notification can end with the window
    // being destroyed, so nothing may follow it.
    void OnMouseDown(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        if (!m || m->button != 0) return;
        FrameNotifyParent(frameId, kPtBattleItemPressed, battle, 0);
        if (m->doubleClick) FrameNotifyParent(frameId, kPtBattleItemDoublePress, battle, 0);
    }
    void OnMouseHover(uintptr_t w) override {
        if (const u32 h = Child(kPtBattleItemHighlight)) FrameSendMessage(h, GM_SELECTION_MSG_HOVER, w, 0);
    }
    // Half a line of font 0, rounded up: a line height of 16 gives 8. OnSize() and OnMeasure()
    // both take their margins and gaps from here and so stay in step.
    float Spacing() const { return std::ceil(FontGetLineHeight(0) / 2); }
    // Works from the top down with y growing upward, so each rectangle is given by its lower edge.
    // At height 80 and spacing 8 the top is 72: the picture sits at 72 - 64 = 8, a title 16 high
    // at 56, and the description's upper edge is at 48.
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        if (const u32 h = Child(kPtBattleItemHighlight)) FrameSetRect(h, {0, 0}, {s->clientWidth, s->clientHeight});
        const float sp = Spacing();
        const float top = s->clientHeight - sp, left = sp;
        if (const u32 img = Child(kPtBattleItemImage)) FrameSetRect(img, {left, top - kCell}, {kCell, kCell});
        // x is two spacings plus the picture's 64, which makes width the same as in OnMeasure().
        // Texts wrapped to a different width could need more height than was reserved for them.
        const float x = left + kCell + sp, width = std::max(0.0f, s->clientWidth - x);
        float y = top;
        if (const u32 t = Child(kPtBattleItemTitle)) {
            const FrSizeF m = FrameMeasure(t, {width, 0});
            FrameSetRect(t, {x, y - m.h}, {width, m.h});
            y -= m.h + sp;
        }
        if (const u32 t = Child(kPtBattleItemText)) {
            const FrSizeF m = FrameMeasure(t, {width, 0});
            FrameSetRect(t, {x, y - m.h}, {width, m.h});
        }
    }
    // The height is the larger of picture and texts, plus a spacing above and below. A title of
    // 16, a gap of 8 and a description of 30 make 54, less than 64, so the row becomes 64 + 16 =
    // 80.
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        const float sp = Spacing(), width = std::max(0.0f, m->availableWidth - 2 * sp - kCell);
        float texts = 0;
        if (const u32 t = Child(kPtBattleItemTitle)) texts += FrameMeasure(t, {width, 0}).h + sp;
        if (const u32 t = Child(kPtBattleItemText)) texts += FrameMeasure(t, {width, 0}).h;
        *m->out = {m->availableWidth, std::max(kCell, texts) + 2 * sp};
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case CTL_FLIST_ITEM_DESELECT:
            case CTL_FLIST_ITEM_SELECT:
                if (const u32 h = Child(kPtBattleItemHighlight))
                    FrameSendMessage(h, GM_SELECTION_MSG_SELECT, info->code == CTL_FLIST_ITEM_SELECT, 0);
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

u32 ItemProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CBattleGuideItem>::Proc(info, w, l);
}

// Holds because Rebuild() adds each item with its battle index as the child id.
u32 ItemBattle(u32 item) {
    return FrameGetChildId(item);
}
// A battle that has gone counts as code 0, level with type 6.
u32 SortOf(u32 item) {
    const PartyBattleEntry* e = PyCliGetBattleEntry(ItemBattle(item));
    return e ? PtBattleSortCode(e->kind) : 0;
}
// Answers 1 when a's code is the same or higher, so for two battles of one type the result is 1
// whichever comes first.
u32 Compare(u32 a, u32 b) {
    return SortOf(a) >= SortOf(b) ? 1 : 0;
}

// ---- The window ----

class CBattleGuideFrame final : public UiCtlInstance {
public:
    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }
    // The list is the content frame inside the view child, so the view has to be asked for it. The
    // result is 0 when there is no view, and callers test for that.
    u32 List() const {
        const u32 view = Child(kPtBattleList);
        u32 content = 0;
        if (view) FrameSendMessage(view, CTL_VIEW_MSG_GET_CONTENT, 0, uintptr_t(&content));
        return content;
    }
    static u32 MapType() { return MsCliGetMapType(); }
    // Returns a reference into the game context, so the edit field's handler can write through it
    // and the name outlives the window. The two map types keep separate names. The context has to
    // exist, which OnAttach() checks first.
    static std::u16string& StoredName() {
        GmContext* c = GmContextGet();
        return MapType() == 4 ? c->battleGuideTextA : c->battleGuideTextB;
    }
    u32 Button(u32 id, u32 text) {
        const u32 b = FrameCreate(frameId, 0x8100, id, UiCtlBtnProc, 0, nullptr);
        if (b && text) CtlBtnSetText(b, TextChars(TextGet(text)));
        return b;
    }
    // The group's key is the battle index. Null means either that nothing is selected or that the
    // selected battle has gone; callers treat both alike.
    const PartyBattleEntry* Selected() const {
        u32 key = 0;
        const u32 list = List();
        if (!list || !CtlFrameListGroupGet(list, &key)) return nullptr;
        return PyCliGetBattleEntry(key);
    }
    std::u16string NameText() const {
        const u32 edit = Child(kPtBattleName);
        if (!edit) return {};
        // 40 units hold the longest name OnAttach() allows, 32, and its terminator.
        char16_t buffer[40] = {};
        CtlEditGetText(edit, 40, buffer);
        return buffer;
    }

    void OnAttach(uintptr_t) override {
        if (!GmContextExists() || (MapType() != 4 && MapType() != 15)) {
            LogPrintA(2, "PtBattleGuide: map type %u has no battle guide", MapType());
            // Not while it is being attached: at its first timer.
            FrameShow(frameId, 0);
            FrameSetTimer(frameId, 0, 0);
            return;
        }
        // Created without a label, since Refresh() sets one that fits the selected battle.
        Button(kPtBattleStart, 0);
        Button(kPtBattleStop, 24);
        Button(kPtBattleDetails, 63141);
        // The field has to hold the stored name before Refresh() runs, as a type 3 battle can
        // start only with a name.
        if (const u32 edit = FrameCreate(frameId, 0xB100, kPtBattleName, UiCtlEditProc, 0, nullptr)) {
            CtlEditSetMaxLength(edit, MapType() == 4 ? 32 : 20);
            CtlEditSetText(edit, StoredName().c_str());
        }
        const CtlViewCreate content{0, CtlFrameListGroupProc, 0};
        FrameCreate(frameId, 0x8000, kPtBattleList, UiCtlViewProc, uintptr_t(&content), nullptr);
        if (const u32 label = FrameCreate(frameId, 0x100, kPtBattleNameLabel, CtlTextProc, 0, nullptr))
            CtlTextSetText(label, TextChars(TextGet(MapType() == 4 ? 59813 : 59814)));
        // The sort test has to be in place before Rebuild() adds the items.
        if (const u32 list = List()) CtlFrameListSetSortProc(list, Compare);
        Rebuild(true);
        FrameSetTitle(frameId, TextGet(MapType() == 4 ? 61770 : 61771));
        Refresh();
        FrameRegisterNotify(frameId, UI_MSG_PARTY_BATTLES_CHANGED);
    }

    // Types without a text row are never listed: 8 and 9, 1 on map type 4,
    // and anything past 10.
    void Rebuild(bool first) {
        const u32 list = List();
        if (!list) return;
        // The selected key has to be read before the clear, which takes the items away.
        u32 keep = 0;
        const bool had = CtlFrameListGroupGet(list, &keep) != 0;
        FrameSendMessage(list, CTL_FLIST_MSG_CLEAR, 0, 0);
        u32 logged = 0;
        u32 cursor = 0;
        for (const PartyBattleEntry* e = PyCliNextVisibleBattleEntry(&cursor); e; e = PyCliNextVisibleBattleEntry(&cursor)) {
            // The text test below would drop these two as well, but would log each one.
            if (e->kind == 8 || e->kind == 9) continue;
            if (!PtBattleGuideTexts(MapType(), e->kind, nullptr)) {
                LogPrintA(2, "PtBattleGuide: battle %u of type %u is not listed on map type %u", e->index, e->kind,
                          MapType());
                continue;
            }
            // The order knows no code for types past 7: logged once per rebuild and type.
            if (e->kind >= 8 && e->kind < 32 && !(logged & (1u << e->kind))) {
                // One bit per type, and the test for less than 32 keeps the shift inside the word.
                // Type 10 sets 1 << 10, that is 1024.
                logged |= 1u << e->kind;
                LogPrintA(2, "Battle type %u is not being handled by CBattleGuideFrame::BattleTypeToSortCodeLut()!",
                          e->kind);
            }
            // The index goes in twice: as the key for selection and sorting, and as the creation
            // value the item reads in OnAttach().
            CtlFrameListAddItem(list, 0, e->index, ItemProc, e->index);
        }
        // On opening, the choice is known by type, so the first item of that type is selected. A
        // stored 11 matches nothing, because types past 10 are never listed. A later rebuild
        // selects the same battle index again, provided its item is still there.
        if (first) {
            const u32 stored = GmContextGet()->battleGuideChoice;
            u32 frame = 0, key = 0;
            for (CtlFrameListGetNextItem(list, CTL_FLIST_FIRST, 0, &frame, &key); frame;
                 CtlFrameListGetNextItem(list, CTL_FLIST_AFTER, key, &frame, &key)) {
                const PartyBattleEntry* e = PyCliGetBattleEntry(key);
                if (e && e->kind == stored) {
                    CtlFrameListGroupSet(list, key);
                    break;
                }
            }
        } else if (had && CtlFrameListGetItem(list, keep)) {
            CtlFrameListGroupSet(list, keep);
        }
    }

    // Whether the selected battle can start, and the start button's label.
    bool Startable(const PartyBattleEntry* e, u32* label) const {
        *label = 59780;
        if (!e) return false;
        Tourn t{};
        switch (e->kind) {
            case 0:
            case 1:
            case 2:
            case 4: *label = 59871; return true;
            // The answer depends on the edit field, which is why each change there calls
            // Refresh().
            case 3: *label = 63140; return !NameText().empty();
            case 5: *label = 63140; return true;
            case 6: *label = 59783; return TournOf(*e, &t);
            // Besides a readable tournament, type 7 needs a table index other than 1; type 6 takes
            // any index.
            case 7: *label = 59784; return TournOf(*e, &t) && t.tableIndex != 1;
            default: *label = 59783; return false;
        }
    }
    void Refresh() {
        const PartyBattleEntry* e = Selected();
        u32 label = 0;
        const bool can = Startable(e, &label);
        if (const u32 b = Child(kPtBattleStart)) {
            CtlBtnSetText(b, TextChars(TextGet(label)));
            FrameEnable(b, can);
        }
        // Type 10 falls in this range too, so its details button shows although Startable() never
        // lets it start.
        const bool tourn = e && e->kind >= 6 && e->kind <= 10;
        if (const u32 b = Child(kPtBattleDetails)) FrameShow(b, tourn);
        const bool named = e && e->kind == 3;
        for (u32 id : {kPtBattleName, kPtBattleNameLabel})
            if (const u32 c = Child(id)) FrameShow(c, named);
        // OnSize() leaves hidden children out, so a change of visibility needs a new layout.
        FrameQueueLayout(frameId);
    }

    // Tests again rather than relying on the button's state, since the battles may have changed
    // after the last Refresh(). Passing Startable() also proves that e is not null. Of the two
    // tournament types that can start, only 7 asks first; 6 starts directly.
    void Start() {
        const PartyBattleEntry* e = Selected();
        u32 label = 0;
        if (!Startable(e, &label)) {
            Refresh();
            return;
        }
        if (e->kind == 7) {
            Tourn t{};
            TournOf(*e, &t);
            // A second box would get the same child id, so an earlier one has to go first.
            if (const u32 old = Child(kPtBattleConfirm)) FrameDestroy(old);
            const u16* text = TextFormat(MapType() == 4 ? 63142 : 63143, {TextCoded(10, TextGet(t.nameText))});
            const u32 box = FrameCreate(frameId, 0x25000, kPtBattleConfirm, UiCtlMsgBoxProc, uintptr_t(text), nullptr);
            if (!box) return;
            FramePushHandler(box, UiCtlDlgProc, 0);
            // The box remembers the tournament rather than the battle index, so the answer is
            // matched through ByTournament() against the battles offered at that moment.
            FrameSetUserValue(box, e->tournamentId);
            DlgMsgSetButton6Text(box, TextChars(TextGet(25)));
            DlgMsgSetButton4Text(box, TextChars(TextGet(26)));
            return;
        }
        const std::u16string name = e->kind == 3 ? NameText() : std::u16string();
        // Choosing a battle may already close this window, so the id is copied and no member is
        // used after the call.
        const u32 frame = frameId;
        PyCliChooseBattle(e->index, name.c_str());
        if (FrameIsValid(frame)) FrameDestroy(frame);
    }
    // Searches only the battles visible now. A key of 0 matches nothing, since 0 stands for a
    // battle without a tournament.
    const PartyBattleEntry* ByTournament(u32 key) const {
        u32 cursor = 0;
        for (const PartyBattleEntry* e = PyCliNextVisibleBattleEntry(&cursor); e; e = PyCliNextVisibleBattleEntry(&cursor))
            if (e->tournamentId == key && key) return e;
        return nullptr;
    }

    // The only timer is the one OnAttach() sets when the context or map type does not fit.
    void OnTimer(uintptr_t) override { FrameDestroy(frameId); }

    // The answer is written first because leaving battle mode may take this window down; the stop
    // button tests for that after the same call.
    void OnCloseQuery(uintptr_t l) override {
        if (l) *reinterpret_cast<u32*>(l) = 0;
        PyCliLeaveBattleMode();
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        switch (n->childId) {
            case kPtBattleStart:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) Start();
                return;
            case kPtBattleStop:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) {
                    const u32 frame = frameId;
                    PyCliLeaveBattleMode();
                    if (FrameIsValid(frame)) FrameDestroy(frame);
                }
                return;
            case kPtBattleDetails:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED)
                    if (const PartyBattleEntry* e = Selected()) {
                        // Receivers get a pointer to this local, which is valid only while the
                        // broadcast runs.
                        const u32 tournament = e->tournamentId;
                        FrameBroadcast(UI_MSG_STATUS_BUTTON_SECONDARY, uintptr_t(&tournament), 0);
                    }
                return;
            case kPtBattleConfirm: {
                const u32 key = FrameGetUserValue(n->frameId);
                if (n->code == DLG_MSG_NOTIFY_BUTTON6) {
                    const PartyBattleEntry* e = ByTournament(key);
                    // The tournament may have gone while the box was open. Then only the box
                    // closes and the guide stays.
                    if (!e) {
                        LogPrintA(2, "PtBattleGuide: the confirmed tournament %u has no battle", key);
                        FrameDestroy(n->frameId);
                        return;
                    }
                    const u32 frame = frameId;
                    PyCliChooseBattle(e->index, u"");
                    if (FrameIsValid(frame)) FrameDestroy(frame);
                } else if (n->code == DLG_MSG_NOTIFY_BUTTON4) {
                    FrameDestroy(n->frameId);
                }
                return;
            }
            case kPtBattleName:
                if (n->code == CTL_EDIT_NOTIFY_CHANGED) {
                    // Stored on each change, so the name is kept however the window is closed.
                    StoredName() = NameText();
                    Refresh();
                } else if (n->code == CTL_EDIT_NOTIFY_ENTER) {
                    // Enter, like a double press on an item, stands in for the start button and so
                    // counts only while that button is enabled.
                    if (const u32 b = Child(kPtBattleStart); b && FrameIsEffectivelyEnabled(b)) Start();
                }
                return;
            case kPtBattleList: {
                if (n->code == CTL_FLIST_NOTIFY_SELECTED || n->code == CTL_FLIST_NOTIFY_DESELECTED) {
                    const PartyBattleEntry* e = Selected();
                    // The type is stored rather than the index, to match the search Rebuild()
                    // makes on opening.
                    GmContextGet()->battleGuideChoice = e ? e->kind : kPtBattleNone;
                    Refresh();
                } else if (n->code == CTL_FLIST_NOTIFY_ITEM && n->wparam) {
                    // The list wraps the item's own notification: the outer code says that an item
                    // spoke, the inner one what it said.
                    const auto* item = reinterpret_cast<const FrNotifyInfo*>(n->wparam);
                    if (item->code == kPtBattleItemDoublePress) {
                        if (const u32 b = Child(kPtBattleStart); b && FrameIsEffectivelyEnabled(b)) Start();
                    }
                }
                return;
            }
            default: return;
        }
    }

    // y grows upward: the buttons fill the bottom row from the right, the name row sits above them
    // and the list takes the rest. At width 500, three buttons of 100 start at 400, 300 and 200.
    // If they are 24 high, the next row starts at 27.
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        float right = s->clientWidth, row = 0;
        for (u32 id : {kPtBattleStop, kPtBattleStart, kPtBattleDetails}) {
            const u32 b = Child(id);
            if (!b || !FrameIsVisible(b)) continue;
            FrSizeF m = FrameMeasure(b, {0, 0});
            m.w = std::max(m.w, kButtonMin);
            right -= m.w;
            FrameSetRect(b, {right, 0}, m);
            row = std::max(row, m.h);
        }
        float bottom = row + kGap;
        // Refresh() shows and hides label and edit together, so the edit's visibility stands for
        // both.
        const u32 label = Child(kPtBattleNameLabel), edit = Child(kPtBattleName);
        if (label && edit && FrameIsVisible(edit)) {
            const FrSizeF l = FrameMeasure(label, {0, 0});
            const FrSizeF e = FrameMeasure(edit, {std::max(0.0f, s->clientWidth - l.w - kLabelGap), 0});
            const float h = std::max(l.h, e.h);
            FrameSetRect(label, {0, bottom}, {l.w, h});
            FrameSetRect(edit, {l.w + kLabelGap, bottom}, {std::max(0.0f, s->clientWidth - l.w - kLabelGap), h});
            bottom += h + kGap;
        }
        if (const u32 view = Child(kPtBattleList))
            FrameSetRect(view, {0, bottom}, {s->clientWidth, std::max(0.0f, s->clientHeight - bottom)});
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != UI_MSG_PARTY_BATTLES_CHANGED) return FrameDefProc(info, w, l);
        // Rebuild() settles the selection, then a confirm box whose tournament is no longer
        // offered is removed, and Refresh() comes last so that it reads the final state.
        Rebuild(false);
        if (const u32 box = Child(kPtBattleConfirm); box && !ByTournament(FrameGetUserValue(box))) FrameDestroy(box);
        Refresh();
        return 0;
    }
};

}  // namespace IPtBattleGuide

u32 PtBattleGuideProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IPtBattleGuide::CBattleGuideFrame>::Proc(info, w, l);
}
