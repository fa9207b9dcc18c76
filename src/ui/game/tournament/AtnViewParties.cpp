/*
 * Runs the page of one tournament, with its status line, round list, view menu and party list, and
 * the two small frames that draw the view menu's pictures. The owner drives it by messages: the
 * tournament comes first and fills the round list, then the round, which passes both numbers to
 * the party list; a refresh does nothing until both are set. Picks in the round list and the menu
 * are only reported to the parent, and the page changes when it is sent the matching message. The
 * pictures sit in one static array that both menu frames draw from.
 */
#include "ui/game/tournament/AtnViewParties.h"

#include <algorithm>

#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "client/MsCliTourn.h"
#include "const/ConstTournament.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDropList.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMargins.h"
#include "frames/FrModel.h"
#include "frames/FrMsg.h"
#include "frames/FrText.h"
#include "platform/storage/File.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/controls/UiMake.h"
#include "ui/game/tournament/AtnPartyList.h"
#include "ui/game/tournament/AtnLayout.h"
#include "ui/game/tournament/AtnRecord.h"
#include "ui/game/tournament/AtnTournamentDetail.h"

namespace IAtnViewParties {

constexpr u32 kBackText = 27, kCloseText = 40;
constexpr u32 kStatusWaiting = 59860, kStatusRegistering = 59858, kStatusRunning = 73505, kUnknownText = 3;
constexpr u32 kRoundText = 63059, kRoundRegistered = 63060, kRoundPlain = 63454;
constexpr u32 kMenuList = 64053, kMenuPairs = 64051, kTipPairs = 64052, kTipList = 64054;
constexpr u32 kViewModePref = 0;
constexpr float kButtonWidth = 120;

// round counts from 1, and 0 means that none has been set. roundCount and listKind are copies of
// what the table gave, and Reread compares them with the table to see what changed.
struct Page : UiCtlInstance {
    u32 roundCount = 0;
    u32 round = 0;
    u32 listKind = 0;
    u32 tournament = 0;
};

// Loaded and closed by CMenuEntry's class handlers but used by CMenuIcon too, so both check for a
// null list before they draw.
HFrameImageList s_images[3] = {};

void Send(u32 parent, u32 child, u32 message, uintptr_t w = 0) {
    if (const u32 c = FrameGetChild(parent, child)) FrameSendMessage(c, message, w, 0);
}

// roundCount itself stays uncut in the page; only the number offered in the drop list is limited,
// with a log line when that happens.
u32 RoundsShown(const Page* p) {
    if (p->roundCount > kAtnRoundsShown)
        LogPrintA(2, "AtnTournPage: tournament %u has %u rounds; %u are offered", p->tournament, p->roundCount,
                  kAtnRoundsShown);
    return std::min(p->roundCount, kAtnRoundsShown);
}

void FillRounds(Page* p) {
    const u32 drop = FrameGetChild(p->frameId, kAtnPageRounds);
    if (!drop) return;
    const u32 registered = MsCliGetTournamentRegistration(p->tournament);
    FrameSendMessage(drop, CTL_DROP_MSG_CLEAR, 0, 0);
    const u32 count = RoundsShown(p);
    FrameShow(drop, count ? 1 : 0);
    for (u32 i = 1; i <= count; ++i) {
        // Rounds start at 1, so a registration of 0 matches none of them. With listKind 0 every
        // round gets the plain text, even the registered one.
        const u32 text = p->listKind == 0 ? kRoundPlain : i == registered ? kRoundRegistered : kRoundText;
        CtlDropListAddItem(drop, TextChars(TextFormat(text, {TextNum(1, i)})), i);
    }
    // The drop list counts from 0 and rounds from 1, so round 3 selects index 2. No selection is
    // sent for round 0 or a round past the offered ones.
    if (p->round && p->round <= count) FrameSendMessage(drop, CTL_DROP_MSG_SET_SELECTION, p->round - 1, 0);
    FrameQueueLayout(p->frameId);
}

// Reads both listKind and roundCount, so callers must store the two before they call this.
void MenuVisibility(Page* p) {
    if (const u32 menu = FrameGetChild(p->frameId, kAtnPageMenu)) FrameShow(menu, p->listKind && p->roundCount ? 1 : 0);
    FrameQueueLayout(p->frameId);
}

void StatusLine(Page* p, const AtnTournamentFields& t) {
    const u16* text = nullptr;
    // States 0 and 5 are taken here and 1 by the next branch, so the test for up to 5 is left with
    // 2, 3 and 4. A larger state gets the unknown text.
    if (t.state == 0 || t.state == 5) text = TextGet(kStatusWaiting);
    else if (t.state == 1) text = TextGet(kStatusRegistering);
    else if (t.state <= 5) text = TextFormat(kStatusRunning, {TextCoded(10, ConstTournamentGetStateText(t.state, t.valueC, t.valueD))});
    else text = TextGet(kUnknownText);  // the details log the state
    if (const u32 c = FrameGetChild(p->frameId, kAtnPageStatus)) CtlTextSetText(c, TextChars(text));
}

void Vanished(Page* p) {
    const u32 back = FrameGetChild(p->frameId, kAtnPageBack);
    // The Back button's visibility, set by ATN_PAGE_MSG_BACK, chooses the way out: back if it is
    // shown, close if it is hidden or missing.
    FrameNotifyParent(p->frameId, back && FrameIsVisible(back) ? ATN_PAGE_NOTIFY_BACK : ATN_PAGE_NOTIFY_CLOSE, 0, 0);
}

void Refresh(Page* p) {
    // Until both numbers are set there is nothing to refresh, and a failed lookup must not be
    // taken for a tournament that has vanished.
    if (!p->tournament || !p->round) return;
    AtnTournamentFields t{};
    if (!AtnTournamentFieldsGet(p->tournament, &t)) {
        Vanished(p);
        return;
    }
    Send(p->frameId, kAtnPageParties, ATN_PARTIES_MSG_REBUILD);
    Send(p->frameId, kAtnPageDetail, ATN_DETAIL_MSG_REFRESH);
    StatusLine(p, t);
}

void Reread(Page* p) {
    AtnTournamentFields t{};
    if (!p->tournament || !AtnTournamentFieldsGet(p->tournament, &t)) {
        // Only a page that already has a round asks to be left; one without a round just returns.
        if (p->tournament && p->round) Vanished(p);
        return;
    }
    Send(p->frameId, kAtnPageDetail, ATN_DETAIL_MSG_REFRESH);
    bool changed = false;
    // The count is stored before the kind is handled, because MenuVisibility reads it.
    if (t.roundCount != p->roundCount) {
        p->roundCount = t.roundCount;
        changed = true;
    }
    if (const u32 kind = AtnTournState(t); kind != p->listKind) {
        p->listKind = kind;
        MenuVisibility(p);
        changed = true;
    }
    // A refill clears the drop list first, so it is done only when the count or the kind differs.
    // The party list and the status line are left to Refresh.
    if (changed) FillRounds(p);
}

void SetTournament(Page* p, u32 id) {
    p->tournament = id;
    Send(p->frameId, kAtnPageDetail, ATN_DETAIL_MSG_SET, id);
    AtnTournamentFields t{};
    const u32 known = AtnTournamentFieldsGet(id, &t);
    // An unknown id gives 0 for both values, which hides the round list and the menu. round is not
    // touched here, and the party list learns of the new tournament only with the next
    // ATN_PAGE_MSG_ROUND.
    p->roundCount = known ? t.roundCount : 0;
    p->listKind = known ? AtnTournState(t) : 0;
    FillRounds(p);
    MenuVisibility(p);
}

void SetViewMode(Page* p, u32 mode) {
    // Mode 0 is the pairs and 1 the list. The mode is saved and sent to the party list even if the
    // menu is missing.
    PrSetNumber(kViewModePref, mode);
    if (const u32 menu = FrameGetChild(p->frameId, kAtnPageMenu)) {
        FrameSendMessage(menu, UI_DROP_MENU_MSG_IMAGE, mode, 0);
        UiSetTipText(menu, mode == 0 ? kTipPairs : kTipList);
    }
    Send(p->frameId, kAtnPageParties, ATN_PARTIES_MSG_MODE, mode);
}

void MenuEntries(u32 menu) {
    // The leading number of each entry is its view mode as SetViewMode takes it: 1 for the list, 0
    // for the pairs.
    const UiDropMenuEntry list{1, nullptr, AtnViewMenuIconProc, 1, TextChars(TextGet(kMenuList))};
    FrameSendMessage(menu, UI_DROP_MENU_MSG_ADD, uintptr_t(&list), 0);
    const UiDropMenuEntry pairs{0, nullptr, AtnViewMenuIconProc, 0, TextChars(TextGet(kMenuPairs))};
    FrameSendMessage(menu, UI_DROP_MENU_MSG_ADD, uintptr_t(&pairs), 0);
}

void Notify(Page* p, const FrNotifyInfo* n) {
    const u32 f = p->frameId;
    switch (n->childId) {
        case kAtnPageBack:
            if (n->code == CTL_BTN_NOTIFY_ACTIVATED) FrameNotifyParent(f, ATN_PAGE_NOTIFY_BACK, 0, 0);
            return;
        case kAtnPageClose:
            if (n->code == CTL_BTN_NOTIFY_ACTIVATED) FrameNotifyParent(f, ATN_PAGE_NOTIFY_CLOSE, 0, 0);
            return;
        case kAtnPageRounds:
            // Turns the index back into a round number, so index 2 reports round 3. The page's own
            // round stays as it is until ATN_PAGE_MSG_ROUND sets it.
            if (n->code == CTL_DROP_NOTIFY_SELECTED) FrameNotifyParent(f, ATN_PAGE_NOTIFY_ROUND, n->wparam + 1, 0);
            return;
        case kAtnPageMenu:
            if (n->code == UI_DROP_MENU_NOTIFY_OPENED) {
                if (const u32 menu = FrameGetChild(f, kAtnPageMenu)) MenuEntries(menu);
            } else if (n->code == UI_DROP_MENU_NOTIFY_PICKED) {
                FrameNotifyParent(f, ATN_PAGE_NOTIFY_VIEW_MODE, n->wparam, 0);
            }
            return;
        default: return;
    }
}

FrSizeF Measured(u32 f, u32 id, float width) {
    const u32 c = FrameGetChild(f, id);
    // A missing or hidden child counts as 0 by 0, so it adds nothing to the strip height in Size.
    return c && FrameIsVisible(c) ? FrameMeasure(c, {width, 0}) : FrSizeF{0, 0};
}

void Size(u32 f, const FrSizeMsg* s) {
    const float line = FrameGetTextHeight(f), width = s->clientWidth;
    FrRectF r{0, 0, width, s->clientHeight};
    if (const u32 d = FrameGetChild(f, kAtnPageDetail)) MarginsGetContentRect(d, 0x130, &r, nullptr);
    r.y1 -= line;
    AtnRectFit(&r);
    float strip = 0;
    for (u32 id : {kAtnPageStatus, kAtnPageRounds, kAtnPageMenu}) strip = std::max(strip, Measured(f, id, width).h);
    // The strip lies at the y1 edge and is as high as its tallest part. With y1 400, a strip of 24
    // and a line of 16, the band covers 376 to 400 and the space for the party list ends at 368.
    FrRectF band{r.x0, std::max(r.y0, r.y1 - strip), r.x1, r.y1};
    // The menu and the round list are docked first, and the status text gets what they leave of
    // the band. The round list is at least kButtonWidth wide, the menu as wide as it measures.
    for (u32 id : {kAtnPageMenu, kAtnPageRounds}) {
        const u32 c = FrameGetChild(f, id);
        if (!c || !FrameIsVisible(c)) continue;
        const FrSizeF m = FrameMeasure(c, {width, strip});
        MarginsSpec spec{MARGINS_WIDTH | MARGINS_HEIGHT, std::max(m.w, id == kAtnPageRounds ? kButtonWidth : m.w), m.h, 0, 0, 0, 0};
        MarginsGetContentRect(c, 0x8a, &band, &spec);
    }
    if (const u32 c = FrameGetChild(f, kAtnPageStatus)) MarginsGetContentRect(c, 6, &band, nullptr);
    r.y1 -= strip + line * 0.5f;
    AtnRectFit(&r);
    FrRectF copy = r;
    float buttons = 0;
    for (u32 id : {kAtnPageClose, kAtnPageBack}) {
        const u32 b = FrameGetChild(f, id);
        // A hidden button is neither docked nor measured, so it does not push the party list's y0
        // edge.
        if (!b || !FrameIsVisible(b)) continue;
        MarginsSpec spec{MARGINS_WIDTH_MAX, kButtonWidth, 0, 0, 0, 0, 0};
        MarginsGetContentRect(b, id == kAtnPageClose ? 0x89 : 9, &copy, &spec);
        buttons = std::max(buttons, FrameMeasure(b, {kButtonWidth, 0}).h);
    }
    r.y0 = std::min(r.y1, r.y0 + line + buttons);
    if (const u32 c = FrameGetChild(f, kAtnPageParties)) MarginsGetContentRect(c, 0x60, &r, nullptr);
}

HFrameImageList LoadImages(u32 file, FrSizeF cell, FrSizeF texture, u32 count) {
    char16_t name[8] = {};
    FileIdToName(file, name);
    return FrameImageListLoad(17, 7, 0, cell, texture, name, count);
}

// The image and cell of a part of the menu button (part kinds 1 to 5).
bool MenuImage(u32 part, u32 icon, u32* list, u32* cell) {
    switch (part) {
        case 1: *list = 1, *cell = 2; return true;
        case 2: *list = 1, *cell = 1; return true;
        case 3: *list = 2, *cell = 0; return true;
        // Sheet 0 holds two cells for each icon: icon 0 uses cell 3 for part 4 and cell 2 for part
        // 5, icon 1 uses cells 1 and 0.
        case 4:
        case 5:
            // Without this test a larger icon would get the same cells as icon 1.
            if (icon > 1) return false;
            *list = 0;
            *cell = 2 * (icon == 0 ? 1 : 0) + (part == 4 ? 1 : 0);
            return true;
        default: return false;
    }
}

}  // namespace IAtnViewParties

using namespace IAtnViewParties;

namespace IAtnViewParties {

class CTournPage : public Page {
public:
    void OnAttach(uintptr_t) override {
        UiMakeText(frameId, kAtnPageStatus, 0x20100, UI_NO_TEXT, nullptr, 8);
        FrameCreate(frameId, 256, kAtnPageRounds, UiCtlDropListProc, 0, nullptr);
        // This parameter block lives on the stack, so its address is good only until OnAttach
        // returns.
        const UiDropMenuParam menu{AtnViewMenuEntryProc, 0};
        FrameCreate(frameId, 256, kAtnPageMenu, UiCtlDropMenuProc, uintptr_t(&menu), nullptr);
        UiMakeButton(frameId, kAtnPageBack, 0x8100, kBackText);
        UiMakeButton(frameId, kAtnPageClose, 0x8100, kCloseText);
        FrameCreate(frameId, 0, kAtnPageParties, AtnPartyListProc, 0, nullptr);
        FrameCreate(frameId, 256, kAtnPageDetail, AtnDetailProc, 0, nullptr);
    }
    void OnChildNotify(uintptr_t w) override {
        if (const auto* n = reinterpret_cast<const FrNotifyInfo*>(w)) Notify(this, n);
    }
    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w)) Size(frameId, s);
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case ATN_PAGE_MSG_BACK:
                if (const u32 b = Child(kAtnPageBack)) FrameShow(b, w ? 1 : 0);
                FrameQueueLayout(frameId);
                return 0;
            case ATN_PAGE_MSG_REFRESH: Refresh(this); return 0;
            case ATN_PAGE_MSG_ROUND: {
                // Round 0 stands for no round in Refresh, and round - 1 below would wrap around to
                // 4294967295.
                if (!w) {
                    LogPrintA(2, "AtnTournPage: round 0 is no round");
                    return 0;
                }
                round = u32(w);
                // A round past the offered entries is still kept and passed on; only the drop
                // list's selection is left alone.
                if (const u32 drop = Child(kAtnPageRounds); drop && round <= CtlDropListGetCount(drop))
                    FrameSendMessage(drop, CTL_DROP_MSG_SET_SELECTION, round - 1, 0);
                // The pair is a local array, so the party list has to read both numbers while it
                // handles the message. tournament must already be set, or the pair carries the old
                // one.
                const u32 set[2] = {tournament, round};
                Send(frameId, kAtnPageParties, ATN_PARTIES_MSG_SET, uintptr_t(set));
                return 0;
            }
            case ATN_PAGE_MSG_VIEW_MODE: SetViewMode(this, u32(w)); return 0;
            case ATN_PAGE_MSG_REREAD: Reread(this); return 0;
            case ATN_PAGE_MSG_TOURNAMENT: SetTournament(this, u32(w)); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace IAtnViewParties

u32 AtnTournPageProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CTournPage>::Proc(info, w, l);
}

namespace IAtnViewParties {

class CMenuEntry final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), UiCtlDropMenuButtonProc); }
    static void OnClassInit() {
        // The last numbers cover the cells that MenuImage hands out: up to 3 in sheet 0, up to 2
        // in sheet 1, and 0 in sheet 2.
        s_images[0] = LoadImages(293024, {24, 24}, {128, 32}, 4);
        s_images[1] = LoadImages(293022, {24, 24}, {64, 64}, 3);
        s_images[2] = LoadImages(152636, {32, 32}, {32, 32}, 1);
    }
    static void OnClassExit() {
        for (HFrameImageList& list : s_images) {
            HandleClose(list);
            // A cleared handle makes a later draw skip the picture instead of using a closed list.
            list = nullptr;
        }
    }
    // The entry draws its pictures and keeps its size in place of the plain menu button's.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code == FrMsgMeasure) {
            FrameAnswerMeasure(w, {24, 24});
            return true;
        }
        if (info->code != FrMsgUpdate) return false;
        const auto* u = reinterpret_cast<const FrUpdateMsg*>(w);
        u32 list = 0, cell = 0;
        // u->a is the part and u->b the icon. A part with no picture, or one whose sheet is not
        // loaded, adds nothing.
        if (u && MenuImage(u->a, u->b, &list, &cell) && s_images[list])
            FrameAddImage(frameId, u->rect, s_images[list], cell, u->c, reinterpret_cast<HHandle*>(u->d));
        // The update counts as answered even if no picture was added, so the plain button does not
        // draw its own.
        return true;
    }
    void OnEnable(uintptr_t) override { FrameClearContent(frameId); }
};

class CMenuIcon final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        // The creation value is reached through a pointer; a null pointer gives kind 0, the icon
        // of the pairs.
        kind = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : 0;
        FrameSetMouseFlags(frameId, 0, ~0u);
    }
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        u32 list = 0, cell = 0;
        // The icon is drawn as part 5, so kind 0 gives cell 2 of sheet 0 and kind 1 gives cell 0;
        // a larger kind draws nothing.
        if (p && (p->layers & 1) && MenuImage(5, kind, &list, &cell) && s_images[list])
            FrameAddImage(frameId, p->client, s_images[list], cell, 0, nullptr);
    }
    void OnMeasure(uintptr_t w) override { FrameAnswerMeasure(w, {24, 24}); }

private:
    u32 kind = 0;
};

}  // namespace IAtnViewParties

u32 AtnViewMenuEntryProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CMenuEntry>::Proc(info, w, l);
}

u32 AtnViewMenuIconProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CMenuIcon>::Proc(info, w, l);
}
