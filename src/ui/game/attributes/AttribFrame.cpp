/*
 * Lays out the attributes window: a portrait with name and professions beside it, a stats block
 * with the experience bar and two counters, and three tabbed pages below. CFrame creates and
 * places these parts, and CStats runs the stats block as a frame of its own. Change messages drive
 * the updates: experience redraws the bar, a profession change of the player's own agent rewrites
 * the line. The last page shown is kept in a file-wide variable, so it outlives the window until
 * AttribFrameForgetPage resets it.
 */
#include "ui/game/attributes/AttribFrame.h"

#include <algorithm>
#include <vector>

#include "avatars/AvApiEvent.h"
#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/ChCliValues.h"
#include "client/CliUiMsg.h"
#include "client/MsCliApi.h"
#include "const/ConstChar.h"
#include "engine/controls/CtlPage.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrMargins.h"
#include "frames/FrMouse.h"
#include "frames/FrText.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiTip.h"
#include "ui/controls/UiCtlDlg.h"
#include "engine/controls/CtlProgress.h"
#include "ui/controls/UiCtlProgress.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/game/attributes/GmCharAttrib.h"
#include "ui/game/attributes/AttribPages.h"
#include "ui/game/attributes/AttribRows.h"
#include "ui/hud/GmAgentDoll.h"
#include "ui/game/controls/GmDoll.h"
#include "ui/hud/GmProgress.h"

namespace IAttribFrame {

constexpr u32 kTwoProfessions = 767;
constexpr u32 kBarText = 776, kTipText = 774, kTipTextHigh = 775;
constexpr u32 kXpKind = 0, kLevelKind = 9, kSecondKind = 13;
constexpr u32 kHighLevel = 19;
constexpr u32 kPageLabels[3] = {27539, 27540, 61659};
constexpr float kPortrait = 52;

// Read when a window is created and written when its page control reports a page shown.
s32 s_page = kAttribPageAllegiance;

u32 Experience() {
    const s32 x = ChCliGetPointBalance(kXpKind);
    return x > 0 ? u32(x) : 0;
}

// Experience left to the next level; 0 at the top or with bounds that do
// not hold.
u32 ToNext() {
    // Both bounds start at 0, so if no upper bound is delivered the result is 0.
    u32 lo = 0;
    s64 hi = 0;
    const u32 x = Experience();
    ChCliLevelFromXp(x, &lo, &hi);
    // Compared in 64 bits before subtracting, so a bound below the experience cannot wrap. With a
    // bound of 5000 and 4200 points, 800 are left; with a bound of 4000 the answer is 0.
    return hi > s64(x) ? u32(hi - s64(x)) : 0;
}

class CTip final : public AttribTipSource {
public:
    const u16* Coded() override {
        // Level 20 and above take the second text; 19 still takes the first. Both are given the
        // points left.
        const u32 id = ChCliGetPointBalance(kLevelKind) > s32(kHighLevel) ? kTipTextHigh : kTipText;
        return TextFormat(id, {TextNum(1, ToNext())});
    }
    u32 IsAffectedBy(const FrMsgInfo* info, uintptr_t w, uintptr_t) override {
        return info->code == UI_MSG_CHAR_STAT_CHANGED && w == kXpKind;
    }
    void CollectItems(std::vector<u32>* codes) override { codes->push_back(UI_MSG_CHAR_STAT_CHANGED); }
};
UiTipSource* MakeTip(const UiTipSourceRequest*) {
    return new CTip;
}

class CStats final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        if (const u32 bar = FrameCreate(frameId, 0x300, kAttribStatsBar, UiCtlProgressAttribProc, 0, nullptr)) {
            // Unlike the allegiance bars, this one is given mouse flags, since its tooltip sits on
            // the bar itself.
            FrameSetMouseFlags(bar, 17, 0);
            FrameSendMessage(bar, UI_PROGRESS_ATTRIB_MSG_TYPE, 4, 0);
            const UiTipSourceRequest tip{MakeTip};
            FrameSetTooltip(bar, 0, UiTipTextProc, &tip, sizeof tip);
            FrameSetTooltipPlacement(bar, 8, 1, {0, 0});
        }
        // The two counters share one procedure and differ in the point kind passed as creation
        // parameter.
        FrameCreate(frameId, 0x300, kAttribStatsFirst, GmCharStatProc, kLevelKind, nullptr);
        FrameCreate(frameId, 0x300, kAttribStatsSecond, GmCharStatProc, kSecondKind, nullptr);
        Bar();
        FrameRegisterNotify(frameId, UI_MSG_CHAR_STAT_CHANGED);
    }
    // The bar's value comes from GmLevelProgressRange, while the caption gives the total
    // experience, so the two numbers need not agree.
    void Bar() {
        const u32 bar = FrameGetChild(frameId, kAttribStatsBar);
        if (!bar) return;
        u32 maximum = 1, value = 1;
        // At the top level, or with bounds that do not hold, the bar is full.
        GmLevelProgressRange(ChCliGetPointBalance(kXpKind), &maximum, &value);
        FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_MAX, maximum, 0);
        FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_VALUE, value, 0);
        FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_CAPTION,
                         uintptr_t(TextChars(TextFormat(kBarText, {TextNum(1, Experience())}))), 0);
    }
    // One walk for both uses: a null size places the children, otherwise their sizes are added up.
    // The order matters, as each child takes its space from what the earlier ones left in r.
    void Place(FrRectF* r, FrSizeF* size) {
        FrSizeF bar{0, 0}, counters{0, 0};
        for (const auto& [id, edges] : {std::pair{u32(kAttribStatsBar), 0x121u}, std::pair{u32(kAttribStatsFirst), 0x85u},
                                        std::pair{u32(kAttribStatsSecond), 0x89u}}) {
            const u32 f = FrameGetChild(frameId, id);
            if (!f) continue;
            // Both counters grow one common size, apart from the bar's. A bar of 200 by 20 over
            // counters of 120 by 16 gives 200 by 36.
            if (!size) MarginsGetContentRect(f, edges, r, nullptr);
            else MarginsGrowSize(f, edges, r, id == kAttribStatsBar ? &bar : &counters, nullptr);
        }
        if (size) *size = {std::max(bar.w, counters.w), bar.h + counters.h};
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        Place(&r, nullptr);
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        // The height is practically unlimited so that it does not restrict the measuring; a
        // negative width is treated as 0.
        FrRectF r{0, 0, std::max(m->availableWidth, 0.0f), 1e6f};
        FrSizeF size{0, 0};
        Place(&r, &size);
        *m->out = {std::max(size.w, m->availableWidth), size.h};
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == UI_MSG_CHAR_STAT_CHANGED) {
            // Kind 0 is the experience. Changes of other kinds end here without touching the bar.
            if (w == kXpKind) Bar();
            return 0;
        }
        return FrameDefProc(info, w, l);
    }
};

class CFrame final : public UiCtlInstance {
public:
    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }

    void OnAttach(uintptr_t) override {
        const u32 own = ChCliGetOwnAgentId();
        FrameCreate(frameId, 0x100, kAttribFrameStats, AttribStatsProc, 0, nullptr);
        if (const u32 doll = FrameCreate(frameId, 0x900, kAttribFrameDoll, GmAgentDollProc, 0, nullptr)) {
            FrameSendMessage(doll, GmAgentDollSetAgent, own, 0);
            const GmDollFrameMsg framing{0, 1};
            FrameSendMessage(doll, GmAgentDollFrame, uintptr_t(&framing), 0);
            const GmDollMouseModeMsg mode{0, 0, kGmDollNoPreset};
            FrameSendMessage(doll, GmAgentDollSetMouseMode, uintptr_t(&mode), 0);
        }
        if (const u32 pages = FrameCreate(frameId, 0x100, kAttribFramePages, UiCtlPageProc, 0, nullptr)) {
            CtlPageAddPage(pages, TextChars(TextGet(kPageLabels[0])), 0, kAttribPageAllegiance, AttribAllegiancePageProc, 0);
            CtlPageAddPage(pages, TextChars(TextGet(kPageLabels[1])), 0, kAttribPageTitles, AttribTitlesPageProc, 0);
            // The general page is wrapped in a scrolling view: the view is what the tab holds, and
            // the page's own procedure travels in this record.
            const CtlViewCreate general{0, AttribGeneralPageProc, 0};
            CtlPageAddPage(pages, TextChars(TextGet(kPageLabels[2])), 0x8000, kAttribPageGeneral, UiCtlViewProc,
                           uintptr_t(&general));
            // Sent after the pages have been added, so that the remembered one exists when it is
            // asked for. The cast by way of intptr_t keeps the sign of the page number.
            FrameSendMessage(pages, CTL_PAGE_MSG_SHOW, uintptr_t(intptr_t(s_page)), 0);
        }
        if (const u32 name = FrameCreate(frameId, 0x20100, kAttribFrameName, CtlTextProc, 0, nullptr)) {
            FrameSetFont(name, 8);
            if (const u16* n = ChCliGetPlayerName(MsCliGetPlayerId())) CtlTextSetText(name, TextChars(n));
        }
        if (const u32 line = FrameCreate(frameId, 0x20100, kAttribFrameProfessions, CtlTextProc, 0, nullptr))
            FrameSetFont(line, 7);
        // Needs the line created just above; without it the call does nothing.
        Professions();
        FrameRegisterNotify(frameId, UI_MSG_AGENT_PROFESSIONS_CHANGED);
    }

    // Fetches the professions of the player's own agent anew. With neither profession set there is
    // no text, and the line is emptied so that an old one does not stay.
    void Professions() {
        const u32 line = Child(kAttribFrameProfessions);
        if (!line) return;
        u32 first = 0, second = 0;
        AvGetCharPair(ChCliGetOwnAgentId(), &first, &second);
        const u16* text = AttribProfessionsText(first, second);
        if (text) CtlTextSetText(line, TextChars(text));
        else CtlTextSetLiteral(line, u"");
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->childId != kAttribFramePages || n->code != CTL_PAGE_NOTIFY_SHOWN) return;
        // Starts from the remembered page, so a query that writes nothing leaves s_page unchanged.
        s32 current = s_page;
        FrameSendMessage(Child(kAttribFramePages), CTL_PAGE_MSG_GET_CURRENT, 0, uintptr_t(&current));
        s_page = current;
    }

    // Places from the top down, with y1 as the falling upper edge. The portrait and the two text
    // lines stand side by side, and the taller of them decides where the stats begin.
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const float W = s->clientWidth, H = s->clientHeight;
        FrRectF r{0, 0, W, H};
        float portrait = 0;
        if (const u32 doll = Child(kAttribFrameDoll)) {
            MarginsSpec spec{MARGINS_WIDTH | MARGINS_HEIGHT, kPortrait, kPortrait, 0, 0, 0, 0};
            MarginsGetContentRect(doll, 0x94, &r, &spec);
            // The height used, measured from the top: in a window 400 high, a lower portrait edge
            // at 348 gives 52.
            portrait = H - spec.y;
        }
        MarginsInsetRect(MARGINS_LEFT, &r, 10);
        MarginsInsetRect(MARGINS_TOP, &r, 8);
        if (const u32 name = Child(kAttribFrameName)) MarginsGetContentRect(name, 0x114, &r, nullptr);
        MarginsInsetRect(MARGINS_TOP, &r, 6);
        if (const u32 line = Child(kAttribFrameProfessions)) MarginsGetContentRect(line, 0x114, &r, nullptr);
        const float texts = H - r.y1;
        // Starts again from the full area, because the portrait and the left inset narrowed the
        // old one. If the texts used 40 and the portrait 52, the stats begin 54 below the top.
        r = {0, 0, W, H};
        MarginsInsetRect(MARGINS_TOP, &r, std::max(portrait, texts) + 2);
        if (const u32 stats = Child(kAttribFrameStats)) MarginsGetContentRect(stats, 0x130, &r, nullptr);
        MarginsInsetRect(MARGINS_TOP, &r, 4);
        // Comes last, since the pages are given the area that the parts above have left.
        if (const u32 pages = Child(kAttribFramePages)) MarginsGetContentRect(pages, 0x60, &r, nullptr);
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code == UI_MSG_AGENT_PROFESSIONS_CHANGED)
            if (const auto* p = reinterpret_cast<const u32*>(w); p && p[0] && p[0] == ChCliGetOwnAgentId()) Professions();
        return 0;
    }
};

}  // namespace IAttribFrame

using namespace IAttribFrame;

// Two names are joined when there is a second profession, a lone first one is returned as it is,
// and neither gives null, which the caller has to handle.
const u16* AttribProfessionsText(u32 first, u32 second) {
    if (second) {
        // Copies: the names and the line share the text ring.
        std::vector<u16> a, b;
        for (const u16* p = TextGet(ConstCharGetProfessionName(first)); *p; ++p) a.push_back(*p);
        for (const u16* p = TextGet(ConstCharGetProfessionName(second)); *p; ++p) b.push_back(*p);
        // The loops stop before the terminating zero, so it is added here. Both vectors must live
        // until TextFormat has returned.
        a.push_back(0), b.push_back(0);
        return TextFormat(kTwoProfessions, {TextCoded(10, a.data()), TextCoded(11, b.data())});
    }
    return first ? TextGet(ConstCharGetProfessionName(first)) : nullptr;
}

// Affects the next window to be created; one already open keeps its page.
void AttribFrameForgetPage() {
    s_page = kAttribPageAllegiance;
}

u32 AttribFrameProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CFrame>::Proc(info, w, l);
}
u32 AttribStatsProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CStats>::Proc(info, w, l);
}
