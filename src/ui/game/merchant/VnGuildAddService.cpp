/*
 * Runs a page that lists services from a transaction record and buys the selected one for the
 * guild. A detail pane repeats the list's selection; list entries and detail share one class, told
 * apart by a style bit and updated through two messages. The page keeps a bit mask of owned
 * services and at most one pending purchase, and both feed a single rule that enables the buy
 * button or explains why it is off. A purchase stays pending until a transaction message of the
 * page's own kind arrives. The icon list is shared by the entries and lives from class init to
 * class exit.
 */
#include "ui/game/merchant/VnGuildAddService.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "client/ChCliCmd.h"
#include "client/ChCliVendor.h"
#include "client/CliUiMsg.h"
#include "client/CommCli.h"
#include "client/ItCliApi.h"
#include "const/ConstGuild.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlImageList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrGlue.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMargins.h"
#include "frames/FrModel.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "frames/FrTooltip.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiError.h"
#include "ui/UiTip.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiMake.h"
#include "ui/game/controls/GmCtlSelection.h"
#include "ui/game/merchant/VnFrame.h"
#include "ui/game/merchant/VnShared.h"
#include "ui/game/controls/GmGold.h"

namespace {

// Indexed by service number; row 0 is the fallback for numbers outside the table. Services 1 to 11
// use cell service - 1, but the last three break that pattern: 12, 13 and 14 use cells 13, 11 and
// 12, so the cell must be looked up, not computed.
constexpr VnServiceRow kServices[15] = {
    {kTextNone, kTextNone, 14}, {986, 987, 0},     {988, 989, 1},     {990, 991, 2},     {992, 993, 3},
    {994, 995, 4},              {996, 997, 5},     {998, 999, 6},     {1000, 1001, 7},   {1002, 1003, 8},
    {1004, 1005, 9},            {1006, 1007, 10},  {79112, 79113, 13}, {79114, 79115, 11}, {79116, 79117, 12},
};
constexpr u32 kNoIcon = 14;

// Null outside class init and exit, so code that shows an icon tests it first.
HFrameImageList s_icons = nullptr;

// Without an own inventory the balance counts as 0, so a service with a price then shows its whole
// price as the shortfall.
u32 Gold() { return ItCliHasOwnInventory() ? ItCliGetGoldCharacter() : 0; }

u32 Child(u32 f, u32 id) { return FrameGetChild(f, id); }

// The mark's visibility is itself the stored state, so a repeated message returns early. Mark and
// price swap places: one is shown when the other is hidden, and the layout is redone because only
// visible ones take up width.
void EntryOwned(u32 f, u32 owned) {
    const u32 mark = Child(f, kVnSvcEntryOwned);
    if (!mark || (FrameIsVisible(mark) != 0) == (owned != 0)) return;
    FrameShow(mark, owned ? 1 : 0);
    if (const u32 g = Child(f, kVnSvcEntryPrice)) FrameShow(g, owned ? 0 : 1);
    FrameInvalidateLayout(f);
}

// The name child's user value remembers which service is shown, and a second request for the same
// one does nothing. Text, icon and price are therefore fetched only when the service changes.
void EntryService(u32 f, u32 service) {
    const u32 name = Child(f, kVnSvcEntryName);
    if (!name || FrameGetUserValue(name) == service) return;
    FrameSetUserValue(name, service);
    const VnServiceRow row = VnServiceGet(service);
    if (const u32 icon = Child(f, kVnSvcEntryIcon)) {
        if (row.cell != kNoIcon && s_icons) CtlImageListSetIndex(icon, row.cell);
        FrameShow(icon, row.cell != kNoIcon && s_icons ? 1 : 0);
    }
    CtlTextSetText(name, TextChars(TextGet(row.name)));
    if (const u32 g = Child(f, kVnSvcEntryPrice)) FrameSendMessage(g, GM_GOLD_MSG_SET_AMOUNT, VnServicePrice(service), 0);
    // Only the detail form creates this view, so a list entry skips the description.
    if (const u32 v = Child(f, kVnSvcEntryText))
        if (const u32 t = CtlViewGetContent(v)) CtlTextSetText(t, TextChars(TextGet(row.description)));
}

// Works inward on r: the icon comes off the left, price and owned mark off the right, and the name
// gets what remains. A list entry of 300 by 40 starts with r = {4, 2, 296, 38}; the detail uses
// only its bottom 64 units for this row.
void EntryLayout(u32 f, float w, float h) {
    const bool detail = FrameTestStyle(f, VN_SVC_ENTRY_DETAIL);
    FrRectF r{0, 0, w, h};
    const float line = FontGetLineHeight(0);
    if (!detail) {
        // The selection is placed before the inset so that it covers the whole entry, edges
        // included.
        if (const u32 s = Child(f, kVnSvcEntrySelection)) FrameSetRect(s, {0, 0}, {w, h});
        r = {4, 2, w - 4, h - 2};
    } else {
        r = {0, h - 64, w, h};
    }
    const float icon = detail ? 64 : 24;
    if (const u32 c = Child(f, kVnSvcEntryIcon)) {
        MarginsSpec spec{MARGINS_WIDTH | MARGINS_HEIGHT, icon, icon, 0, 0, 0, 0};
        MarginsGetContentRect(c, MARGINS_LEFT | MARGINS_CENTER | MARGINS_TAKE_WIDTH, &r, &spec);
    }
    r.x0 += 4;
    if (detail) r.x1 -= 10;
    if (const u32 c = Child(f, kVnSvcEntryPrice); c && FrameIsVisible(c)) {
        MarginsSpec spec{MARGINS_HEIGHT, 0, line, 0, 0, 0, 0};
        MarginsGetContentRect(c, MARGINS_RIGHT | MARGINS_CENTER | MARGINS_TAKE_WIDTH, &r, &spec);
        r.x1 -= 4;
    }
    if (const u32 c = Child(f, kVnSvcEntryOwned); c && FrameIsVisible(c)) {
        MarginsGetContentRect(c, MARGINS_RIGHT | MARGINS_CENTER | MARGINS_TAKE_WIDTH, &r, nullptr);
        r.x1 -= 4;
    }
    if (const u32 c = Child(f, kVnSvcEntryName)) {
        MarginsSpec spec{MARGINS_HEIGHT, 0, 2 * FrameGetTextHeight(c), 0, 0, 0, 0};
        MarginsGetContentRect(c, MARGINS_FILL_WIDTH | MARGINS_CENTER, &r, &spec);
    }
    if (const u32 c = Child(f, kVnSvcEntryText)) {
        // The description gets the space above the 64-unit row, less one text height as a gap. At
        // height 150 and text height 14 that leaves 72; when nothing is left the view is not
        // placed.
        FrRectF rest{0, 0, w, h - 64 - FrameGetTextHeight(c)};
        if (rest.y1 > 0) MarginsGetContentRect(c, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &rest, nullptr);
    }
}

class ServicePage : public UiCtlInstance {
public:
    // Bit s stands for service s; it is loaded from the record and extended when a purchase is
    // done.
    u32 owned = 0;
    // The service whose purchase awaits an answer, or kVnServiceNone when idle. The done message
    // is matched to its service through this field alone.
    u32 pending = kVnServiceNone;

    u32 List() const { return Child(kVnSvcList) ? CtlViewGetContent(Child(kVnSvcList)) : 0; }
    // The list's keys are the service numbers, because OnAttach adds each item under its own
    // number. A missing list and an empty selection both give kVnServiceNone.
    u32 Selected() const {
        u32 key = 0;
        return List() && CtlFrameListGroupGet(List(), &key) ? key : kVnServiceNone;
    }
    // The bound keeps the shift within the width of the mask. With owned = 0x6, services 1 and 2
    // are owned and 3 is not.
    bool Owns(u32 s) const { return s < 32 && (owned >> s & 1); }

    // Without a selection the detail keeps what it last showed.
    void UpdateDetail() {
        const u32 s = Selected();
        if (s == kVnServiceNone) return;
        if (const u32 d = Child(kVnSvcDetail)) {
            FrameSendMessage(d, VN_SVC_ENTRY_MSG_SERVICE, s, 0);
            FrameSendMessage(d, VN_SVC_ENTRY_MSG_OWNED, Owns(s), 0);
        }
    }
    // The one place that decides whether buying is possible; call it after a change to pending,
    // owned, gold or selection. Ownership is tested before gold, so an owned service never reports
    // a shortfall. With a price of 500 and 320 gold the tip names the missing 180; while a
    // purchase is pending the button is off without a tip.
    void UpdateButton() {
        const u32 b = Child(kVnSvcBtnBuy);
        if (!b) return;
        const u32 s = Selected();
        const u16* tip = nullptr;
        bool on = false;
        if (pending == kVnServiceNone && s != kVnServiceNone) {
            const u16* name = TextGet(VnServiceGet(s).name);
            const u32 price = VnServicePrice(s);
            if (Owns(s)) tip = TextFormat(984, {TextCoded(10, name)});
            else if (Gold() < price)
                tip = TextFormat(983, {TextCoded(10, name), TextCoded(11, ItCliFormatMoney(price - Gold(), 0))});
            else on = true;
        }
        FrameEnable(b, on ? 1 : 0);
        if (tip) FrameSetTooltip(b, 0, UiTipProc, tip, u32(TextEnd(tip) - tip) * sizeof(u16));
        else FrameClearTooltipPlacement(b);
    }

    // w points to a slot that holds the record's address. values[0] is the mask of offered
    // services and values[1] the mask of owned ones; owned must be set before the list is filled,
    // since each entry is created with its owned state.
    void OnAttach(uintptr_t w) override {
        const uintptr_t param = w ? *reinterpret_cast<const uintptr_t*>(w) : 0;
        const auto* r = reinterpret_cast<const ChCliTransaction*>(param);
        KV_ASSERTM(r && r->kind == kVnKindGuildServices, "VnGuildAddService: not a services record");
        owned = r->values[1];
        UiMakeText(frameId, kVnSvcHelp, 0x100, 985);
        UiMakeButton(frameId, kVnSvcBtnBuy, 0x8100, 982);
        UiMakeButton(frameId, kVnSvcBtnExit, 0x8100, 967);
        if (const u32 b = Child(kVnSvcBtnBuy)) FrameSetTooltipPlacement(b, 8, 1, {0, 0});
        const CtlViewCreate content{0x6000, CtlFrameListGroupProc, 0};
        if (const u32 view = FrameCreate(frameId, 0x8000, kVnSvcList, UiCtlViewProc, uintptr_t(&content), nullptr))
            FramePushHandler(view, UiCtlBorderProc, 0);
        FrameCreate(frameId, 0x500, kVnSvcDetail, VnGuildServiceEntryProc, 0, nullptr);
        // The server names services 1 to 14; other bits have no row.
        const u32 offered = r->values[0];
        // The mask 0x7FFE covers bits 1 to 14. An offer of 0x8003 logs 0x8001 and lists only
        // service 1.
        if (offered & ~0x7FFEu) LogPrintA(2, "VnGuildAddService: offered services 0x%x outside 1 to 14 are not listed", offered & ~0x7FFEu);
        for (u32 s = 1; s < kVnServiceNone; ++s)
            if ((offered >> s & 1) && List()) {
                // Lives for one loop pass only; the entry reads it in OnAttach and keeps no
                // pointer to it.
                const VnServiceCreate create{s, Owns(s) ? 1u : 0u};
                CtlFrameListAddItem(List(), 0, s, VnGuildServiceEntryProc, uintptr_t(&create));
            }
        UpdateButton();
        UpdateDetail();
        for (u32 code : {UI_MSG_TRANSACTION_FAILED, UI_MSG_TRANSACTION_DONE, UI_MSG_GOLD_CHANGED}) FrameRegisterNotify(frameId, code);
    }
    // The assert repeats the button's rule, so callers must go through the button. pending is set
    // before the request is sent, which turns the button off and lets the answer be recognised.
    void Buy() {
        const u32 s = Selected();
        KV_ASSERTM(pending == kVnServiceNone && s != kVnServiceNone && !Owns(s) && Gold() >= VnServicePrice(s),
                   "VnGuildAddService: a purchase the button's rule refuses");
        pending = s;
        UpdateButton();
        ChCliGuildAddService(VnServicePrice(s), s, 0, nullptr);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        if (n->childId == kVnSvcBtnBuy && n->code == CTL_BTN_NOTIFY_ACTIVATED) {
            Buy();
        } else if (n->childId == kVnSvcBtnExit && n->code == CTL_BTN_NOTIFY_ACTIVATED) {
            FrameNotifyParent(frameId, VN_PAGE_NOTIFY_CLOSE, 0, 0);
        } else if (n->childId == kVnSvcList) {
            if (n->code == CTL_FLIST_NOTIFY_ITEM) {
                // An entry's notification arrives wrapped in the list's own, with wparam pointing
                // to the inner one. It is passed on to the buy button and does not call Buy
                // directly.
                const auto* inner = reinterpret_cast<const FrNotifyInfo*>(n->wparam);
                if (inner && inner->code == 8)
                    if (const u32 b = Child(kVnSvcBtnBuy)) FrameSendMessage(b, 64, 0, 0);
            } else if (n->code == CTL_FLIST_NOTIFY_SELECTED) {
                UpdateButton();
                UpdateDetail();
            }
        }
    }
    // Handled messages also go on to FrameDefProc. In both transaction messages the first word is
    // the record kind, and a message of another kind, or one that comes while nothing is pending,
    // is ignored.
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const auto* words = reinterpret_cast<const u32*>(w);
        switch (info->code) {
            case UI_MSG_TRANSACTION_FAILED:
                if (!words || words[0] != kVnKindGuildServices || pending == kVnServiceNone) break;
                pending = kVnServiceNone;
                UpdateButton();
                // The new error frame takes the same child id, so the old one has to go first.
                if (const u32 old = Child(kVnSvcError)) FrameDestroy(old);
                UiErrorFrameCreate(frameId, kVnSvcError, TextGet(VnTransactionErrorText(kVnKindGuildServices, words[1])), 0, 0);
                break;
            case UI_MSG_TRANSACTION_DONE: {
                if (!words || words[0] != kVnKindGuildServices || pending == kVnServiceNone) break;
                const u32 s = pending;
                // The bought service was selected in this list, so its entry must exist. The
                // player may have selected another one since, which is why the entry is found by
                // the pending number.
                const u32 entry = List() ? CtlFrameListGetItem(List(), s) : 0;
                KV_ASSERTM(entry, "VnGuildAddService: a done for a service without entry");
                FrameSendMessage(entry, VN_SVC_ENTRY_MSG_OWNED, 1, 0);
                CommCliShowText(10, TextFormat(1834, {TextCoded(10, TextGet(VnServiceGet(s).name))}));
                // Both updates below read owned, and the button rule also reads pending, so these
                // two must change first. For service 3 this sets 0x8.
                owned |= 1u << s;
                pending = kVnServiceNone;
                if (s == Selected()) UpdateDetail();
                UpdateButton();
                break;
            }
            case UI_MSG_GOLD_CHANGED: UpdateButton(); break;
            default: break;
        }
        return FrameDefProc(info, w, l);
    }
    // Help is cut from the top, buttons and then detail from the bottom, and the list fills the
    // rest.
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s || s->clientWidth <= 0 || s->clientHeight <= 0) return;
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        if (const u32 c = Child(kVnSvcHelp)) {
            MarginsGetContentRect(c, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, &r, nullptr);
            MarginsInsetRect(MARGINS_TOP, &r, FrameGetTextHeight(c));
        }
        MarginsInsetRect(MARGINS_BOTTOM, &r, VnPlaceButtons(frameId, {kVnSvcBtnExit, kVnSvcBtnBuy}, 120, r));
        if (const u32 d = Child(kVnSvcDetail)) {
            const float h = FrameMeasure(d, {r.x1 - r.x0, r.y1 - r.y0}).h;
            // The detail may take at most half of the height left. Measured at 150 it shows when
            // 300 remain, but at 290 it is hidden and the list gets the full space.
            const bool fits = h <= (r.y1 - r.y0) / 2;
            FrameShow(d, fits);
            if (fits) {
                MarginsSpec spec{MARGINS_HEIGHT, 0, h, 0, 0, 0, 0};
                MarginsGetContentRect(d, MARGINS_BOTTOM | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, &r, &spec);
            }
        }
        if (const u32 c = Child(kVnSvcList)) MarginsGetContentRect(c, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &r, nullptr);
    }
};

// A service's entry in the list, or its detail: icon, name, owned mark, price.
class CServiceEntry final : public UiCtlInstance {
public:
    static void OnClassInit() {
        char16_t name[8] = {};
        FileIdToName(175137, name);
        s_icons = FrameImageListLoad(17, 7, 18, {64, 64}, {256, 256}, name, 14);
    }
    static void OnClassExit() {
        HandleClose(s_icons);
        s_icons = nullptr;
    }
    // The detail is created without a VnServiceCreate and stays blank until the page sends it a
    // service; a list entry is filled at once from its record.
    void OnAttach(uintptr_t w) override {
        const u32 f = frameId;
        const bool detail = FrameTestStyle(f, VN_SVC_ENTRY_DETAIL);
        const CtlImageListRecord icons{s_icons, 0};
        if (const u32 c = FrameCreate(f, 0, kVnSvcEntryIcon, CtlImageListProc, s_icons ? uintptr_t(&icons) : 0, nullptr))
            FrameShow(c, 0);
        if (const u32 c = FrameCreate(f, 0x8000, kVnSvcEntryName, CtlTextProc, 0, nullptr)) {
            // Seeds the value that EntryService compares with, so the first real service is not
            // taken for one already shown.
            FrameSetUserValue(c, kVnServiceNone);
            CtlTextSetStyleFlags(c, 64);
            if (detail) FrameSetFont(c, 7);
        }
        if (const u32 c = UiMakeText(f, kVnSvcEntryOwned, 0x28100, 981, nullptr, 4)) {
            FrameShow(c, 0);
        }
        FrameCreate(f, 0x8100, kVnSvcEntryPrice, GmGoldProc, 0, nullptr);
        if (detail) {
            const CtlViewCreate content{0, CtlTextProc, 0};
            FrameCreate(f, 0x8000, kVnSvcEntryText, UiCtlViewProc, uintptr_t(&content), nullptr);
        } else if (const u32 c = FrameCreate(f, 0, kVnSvcEntrySelection, GmCtlSelectionProc, 0, nullptr)) {
            FrameSetLayer(c, -1);
        }
        if (const auto* create = w ? *reinterpret_cast<const VnServiceCreate* const*>(w) : nullptr) {
            EntryOwned(f, create->owned);
            EntryService(f, create->service);
        }
    }
    void OnMouseHover(uintptr_t w) override {
        if (const u32 s = Child(kVnSvcEntrySelection)) FrameSendMessage(s, GM_SELECTION_MSG_HOVER, w ? 1 : 0, 0);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case CTL_FLIST_ITEM_DESELECT:
            case CTL_FLIST_ITEM_SELECT: {
                const u32 on = info->code == CTL_FLIST_ITEM_SELECT ? 1 : 0;
                if (const u32 s = Child(kVnSvcEntrySelection)) FrameSendMessage(s, GM_SELECTION_MSG_SELECT, on, 0);
                if (const u32 t = Child(kVnSvcEntryName)) CtlTextSetColor(t, on ? &kVnColorAmount : &kVnColorNormal);
                return 0;
            }
            case VN_SVC_ENTRY_MSG_OWNED: EntryOwned(frameId, u32(w)); return 0;
            case VN_SVC_ENTRY_MSG_SERVICE: EntryService(frameId, u32(w)); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
    // The entry's press, layout, margins and measure are its own.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        // True claims the message as answered; false leaves it to the usual handling.
        const u32 f = frameId;
        const bool detail = FrameTestStyle(f, VN_SVC_ENTRY_DETAIL);
        switch (info->code) {
            case FrMsgGetMargins:
                if (detail || !l) return false;
                *reinterpret_cast<FrRectF*>(l) = {0, 2, 0, 2};
                return true;
            case FrMsgMouseDown: FrameNotifyPress(f, w); return true;
            case FrMsgSize:
                if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w)) EntryLayout(f, s->clientWidth, s->clientHeight);
                return true;
            case FrMsgMeasure: {
                const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
                if (!m || !m->out) return false;
                if (detail) {
                    *m->out = {m->availableWidth, 150};
                } else {
                    // Room for two name lines but at least the 24-unit icon, plus 4 for the 2-unit
                    // insets in EntryLayout. Text height 10 gives 28, and 14 gives 32.
                    const float two = 2 * FrameGetTextHeight(Child(kVnSvcEntryName));
                    *m->out = {m->availableWidth, (two > 24 ? two : 24) + 4};
                }
                return true;
            }
            default: return false;
        }
    }
};

}  // namespace

// A number past the table, kVnServiceNone included, gets row 0, which has no icon.
VnServiceRow VnServiceGet(u32 service) { return service < 15 ? kServices[service] : kServices[0]; }

// Numbers past the table cost 0. The second cost is read because the call supplies it, but it is
// not part of the result.
u32 VnServicePrice(u32 service) {
    u32 cost = 0, second = 0;
    if (service < 15) ConstGuildGetServiceCost(service, &cost, &second);
    return cost;
}

// Serves both forms: the page creates its detail with style 0x500, which contains the detail bit
// 0x400.
u32 VnGuildServiceEntryProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CServiceEntry>::Proc(info, w, l);
}

u32 VnGuildAddServiceProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<ServicePage>::Proc(info, w, l); }
