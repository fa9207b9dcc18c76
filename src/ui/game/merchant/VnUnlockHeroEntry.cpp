/*
 * Draws one hero row of the list and the detail pane, and holds the check for usable hero records.
 * A row copies what it needs out of the record when it attaches and works from that copy
 * afterwards, so its texts, its colours and the facts it hands out agree. The pane keeps no hero:
 * a message carrying VnHeroData fills and shows it, and another hides it. The point balance is not
 * stored either but read again at each recolour, which a change of the counter triggers.
 */
#include "avatars/CpsApi.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "client/ChCliValues.h"
#include "client/CliUiMsg.h"
#include "const/ConstChar.h"
#include "const/ConstHero.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrGlue.h"
#include "frames/FrMargins.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/game/controls/GmCtlSelection.h"
#include "ui/game/merchant/VnShared.h"
#include "ui/game/merchant/VnUnlockHero.h"
#include "ui/game/controls/GmDoll.h"

namespace {

u32 Balance() {
    // A negative counter becomes 0 here, because cast to unsigned a -1 would read as 4294967295
    // and make each price look payable.
    const s32 b = ChCliGetPointBalance(kVnHeroCounter);
    return b < 0 ? 0 : u32(b);
}

const u16* HeroName(u32 hero) {
    const ConstHeroRow* row = ConstHeroGet(hero);
    return TextGet(row ? row->name : kTextNone);
}

class HeroEntry : public UiCtlInstance {
public:
    VnHeroData data;

    // The unlocked flag is tested before the balance, so an unlocked hero never gets the short
    // colour. A balance equal to the price is enough: at a price of 500, 499 points give
    // kVnColorShort and 500 give kVnColorNormal.
    void Recolour() {
        const u32 c = (data.flags & kVnHeroUnlocked) ? kVnColorSecondary
                      : Balance() < data.price       ? kVnColorShort
                                                     : kVnColorNormal;
        if (const u32 t = Child(kVnHeroEntryPrice)) CtlTextSetColor(t, &c);
    }
    void ShowPrice(bool unlocked) {
        // The flag has to be updated before Recolour runs, since Recolour picks the colour from
        // it.
        if (unlocked) data.flags |= kVnHeroUnlocked;
        else data.flags &= ~kVnHeroUnlocked;
        if (const u32 t = Child(kVnHeroEntryPrice))
            CtlTextSetText(t, TextChars(unlocked ? TextGet(1076) : TextFormat(4, {TextNum(1, data.price)})));
        Recolour();
    }
    // Only the name changes colour with the selection; the price keeps the colour Recolour gave
    // it, so it still tells whether the hero can be paid for.
    void Look(u32 selected) {
        if (const u32 s = Child(kVnHeroEntrySelection)) FrameSendMessage(s, GM_SELECTION_MSG_SELECT, selected, 0);
        if (const u32 t = Child(kVnHeroEntryName)) CtlTextSetColor(t, selected ? &kVnColorAmount : &kVnColorNormal);
    }

    void OnAttach(uintptr_t w) override {
        // The creation message points at a slot that in turn holds the record's address, hence the
        // double step. The words are copied out below, so nothing here reads the record after
        // attaching.
        const uintptr_t param = w ? *reinterpret_cast<const uintptr_t*>(w) : 0;
        const auto* r = reinterpret_cast<const u32*>(param);
        KV_ASSERTM(r, "VnUnlockHeroEntry: no hero record");
        data.hero = r[kVnHeroWordId];
        data.profession = r[kVnHeroWordProfession];
        data.lookA = r[kVnHeroWordLookA];
        data.lookB = r[kVnHeroWordLookB];
        data.flags = r[kVnHeroWordFlags];
        const ConstHeroRow* row = ConstHeroGet(data.hero);
        // The price comes from the constant table, not from the record. A hero without a row there
        // gets 0, which no balance falls short of.
        data.price = row ? row->price : 0;
        if (const u32 t = FrameCreate(frameId, 0x8300, kVnHeroEntryName, CtlTextProc, 0, nullptr)) {
            CtlTextSetText(t, TextChars(TextFormat(56262, {TextCoded(10, HeroName(data.hero)),
                                                           TextCoded(11, TextGet(ConstCharGetProfessionName(data.profession)))})));
            CtlTextSetStyleFlags(t, 64);
        }
        if (const u32 t = FrameCreate(frameId, 0x20300, kVnHeroEntryPrice, CtlTextProc, 0, nullptr))
            CtlTextSetStyleFlags(t, 64);
        if (const u32 s = FrameCreate(frameId, 0, kVnHeroEntrySelection, GmCtlSelectionProc, 0, nullptr))
            FrameSetLayer(s, -1);
        // This needs the price child and data.price in place, as it writes the one from the other.
        ShowPrice(data.flags & kVnHeroUnlocked);
        FrameRegisterNotify(frameId, UI_MSG_CHAR_STAT_CHANGED);
        Look(0);
    }
    void OnMouseDown(uintptr_t w) override { FrameNotifyPress(frameId, w); }
    void OnMouseHover(uintptr_t w) override {
        if (const u32 s = Child(kVnHeroEntrySelection)) FrameSendMessage(s, GM_SELECTION_MSG_HOVER, w ? 1 : 0, 0);
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        // A row of 200 by 40 gives the selection 0..200 by 1..39, and the texts then share 4..196
        // by 3..37.
        FrRectF r{0, 1, s->clientWidth, s->clientHeight - 1};
        if (const u32 c = Child(kVnHeroEntrySelection)) FrameSetRect(c, {r.x0, r.y0}, {r.x1 - r.x0, r.y1 - r.y0});
        r = {r.x0 + 4, r.y0 + 2, r.x1 - 4, r.y1 - 2};
        // The price goes first and takes its width off the right side of r; the name fills what
        // remains, less a gap of 4.
        if (const u32 c = Child(kVnHeroEntryPrice)) MarginsGetContentRect(c, MARGINS_RIGHT | MARGINS_CENTER | MARGINS_TAKE_WIDTH, &r, nullptr);
        r.x1 -= 4;
        if (const u32 c = Child(kVnHeroEntryName)) MarginsGetContentRect(c, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &r, nullptr);
    }
    void OnMeasure(uintptr_t w) override {
        auto* m = reinterpret_cast<FrMeasureMsg*>(w);
        // Room for two lines of the name. The 6 matches the insets of OnSize, 3 above and 3 below,
        // so a text height of 14 asks for 34 and leaves 28 for the name.
        if (m && m->out) *m->out = {m->availableWidth, 2 * FrameGetTextHeight(Child(kVnHeroEntryName)) + 6};
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case CTL_FLIST_ITEM_DESELECT_LOOK: Look(0); break;
            case CTL_FLIST_ITEM_SELECT_LOOK: Look(1); break;
            case VN_HERO_ENTRY_MSG_GET:
                KV_ASSERTM(w, "VnUnlockHeroEntry: no out pointer");
                *reinterpret_cast<VnHeroData*>(w) = data;
                break;
            case VN_HERO_ENTRY_MSG_UNLOCKED: ShowPrice(true); break;
            case UI_MSG_CHAR_STAT_CHANGED:
                // Other counters don't affect the price, so their changes are ignored.
                if (u32(w) == kVnHeroCounter) Recolour();
                break;
            default: break;
        }
        return FrameDefProc(info, w, l);
    }
    static constexpr u32 CTL_FLIST_ITEM_DESELECT_LOOK = 64, CTL_FLIST_ITEM_SELECT_LOOK = 65;
};

class HeroInfo : public UiCtlInstance {
public:
    void ShowAll(u32 on) {
        // This relies on the child ids running without a gap from the doll to the text; a child
        // numbered outside that range would not be switched.
        for (u32 id = kVnHeroInfoDoll; id <= kVnHeroInfoText; ++id)
            if (const u32 c = Child(id)) FrameShow(c, on);
    }
    void OnAttach(uintptr_t) override {
        if (const u32 doll = FrameCreate(frameId, 0x1000, kVnHeroInfoDoll, GmDollProc, 0, nullptr)) {
            const GmDollMouseModeMsg mouse{1, 1, 4};
            FrameSendMessage(doll, GmDollSetMouseMode, uintptr_t(&mouse), 0);
        }
        if (const u32 c = FrameCreate(frameId, 0x9100, kVnHeroInfoName, UiCtlDropMenuEntryProc, 0, nullptr)) FrameSetFont(c, 8);
        if (const u32 c = FrameCreate(frameId, 0x9100, kVnHeroInfoProfession, CtlTextProc, 0, nullptr)) FrameSetFont(c, 7);
        // The description is the content of a scrolling view, not a direct child, which is why Set
        // fetches it with CtlViewGetContent.
        const CtlViewCreate content{0, CtlTextProc, 0};
        FrameCreate(frameId, 0x8000, kVnHeroInfoText, UiCtlViewProc, uintptr_t(&content), nullptr);
        ShowAll(0);
    }
    // The old figure is taken off first, so a hero with no lookB, or one whose composite can't be
    // created, leaves the doll empty instead of showing the previous hero.
    void Set(const VnHeroData& d) {
        const float origin[3] = {0, 0, 0};
        const u32 doll = Child(kVnHeroInfoDoll);
        // The appearance comes from the server; a hero without a figure file
        // shows no figure.
        if (doll) FrameSendMessage(doll, GmDollAttachComposite, 0, 0);
        if (doll && !d.lookB) LogPrintA(2, "VnUnlockHeroInfo: hero %u without a figure file", d.hero);
        else if (doll)
            if (HComposite c = CpsCreate(d.lookB, d.lookA, origin, nullptr, nullptr)) {
                FrameSendMessage(doll, GmDollAttachComposite, uintptr_t(&c), 0);
                // The handle was made here and is closed here, but only after the doll has been
                // sent its address.
                HandleClose(c);
            }
        const ConstHeroRow* row = ConstHeroGet(d.hero);
        if (const u32 c = Child(kVnHeroInfoName)) CtlTextSetText(c, TextChars(HeroName(d.hero)));
        if (const u32 c = Child(kVnHeroInfoProfession)) CtlTextSetText(c, TextChars(TextGet(ConstCharGetProfessionName(d.profession))));
        if (const u32 v = Child(kVnHeroInfoText))
            if (const u32 t = CtlViewGetContent(v)) CtlTextSetText(t, TextChars(TextGet(row ? row->description : kTextNone)));
        ShowAll(1);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        // A set message with a null pointer is ignored and leaves the pane as it was.
        if (info->code == VN_HERO_INFO_MSG_CLEAR) ShowAll(0);
        else if (info->code == VN_HERO_INFO_MSG_SET && w) Set(*reinterpret_cast<const VnHeroData*>(w));
        return FrameDefProc(info, w, l);
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        if (const u32 c = Child(kVnHeroInfoDoll)) {
            // The figure's box is 96 wide and 64 higher than the pane, so a pane 150 high gives it
            // 214.
            MarginsSpec spec{MARGINS_WIDTH | MARGINS_HEIGHT, 96, s->clientHeight + 64, 0, 0, 0, 0};
            MarginsGetContentRect(c, MARGINS_LEFT | MARGINS_CENTER | MARGINS_TAKE_WIDTH, &r, &spec);
        }
        // The order of ids is the order on screen: each text takes its height off the top of r,
        // and the description gets the rest below a gap of one text line.
        for (u32 id : {kVnHeroInfoName, kVnHeroInfoProfession})
            if (const u32 c = Child(id)) MarginsGetContentRect(c, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, &r, nullptr);
        MarginsInsetRect(MARGINS_TOP, &r, FrameGetTextHeight(frameId));
        if (const u32 c = Child(kVnHeroInfoText)) MarginsGetContentRect(c, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &r, nullptr);
    }
    void OnMeasure(uintptr_t w) override {
        auto* m = reinterpret_cast<FrMeasureMsg*>(w);
        // The pane asks for at most 150: offered 400 it wants 150, offered 100 it wants 100.
        // HeroList::OnSize decides from this height whether to show it.
        if (m && m->out) *m->out = {m->availableWidth, m->availableHeight < 150 ? m->availableHeight : 150};
    }
};

}  // namespace

// Null is refused before any word is read, and both limits are exclusive. Neither the list's add
// message nor the entry repeats the range check, so a record should pass here before it is added.
bool VnHeroRecordIsUsable(const u32* r) {
    return r && r[kVnHeroWordId] < kConstHeroCount && r[kVnHeroWordProfession] < kConstProfessionCount;
}

u32 VnUnlockHeroEntryProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<HeroEntry>::Proc(info, w, l); }
u32 VnUnlockHeroInfoProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<HeroInfo>::Proc(info, w, l); }
