/*
 * Shows one group of party rows under a header that can fold them away. The parent sends SET
 * first, which picks the header text and restores the folded state, then one ADD per party, which
 * appends a row and hands it the payload. When the header reports opening or closing, the new
 * state is stored and the row list is shown or hidden to match.
 */
#include "ui/game/tournament/AtnPartyCategory.h"

#include "base/rtl/EdAssert.h"
#include "engine/controls/CtlFrameList.h"
#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMargins.h"
#include "frames/FrMsg.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/game/tournament/AtnPartyList.h"

namespace {

constexpr u32 kNameIn = 73507, kNameAll = 73508, kNameOthers = 73509;

void ShowRows(u32 f, u32 show) {
    if (const u32 rows = FrameGetChild(f, kAtnCategoryRows)) FrameShow(rows, show);
    FrameQueueLayout(f);
    FrameInvalidateLayout(f);
}

// Stacks the visible parts downward from r->y1, the top edge, and returns their summed height; a
// null r measures without moving anything. In a client 84 high, a header of 20 goes to y 64 and
// rows of 64 go to y 0.
float Layout(u32 f, float width, FrRectF* r) {
    float used = 0;
    for (u32 id : {kAtnCategoryHeader, kAtnCategoryRows}) {
        const u32 c = FrameGetChild(f, id);
        if (!c || !FrameIsVisible(c)) continue;
        const float h = FrameMeasure(c, {width, 0}).h;
        if (r) {
            FrameSetRect(c, {0, r->y1 - h}, {width, h});
            r->y1 -= h;
        }
        used += h;
    }
    return used;
}

}  // namespace

u32 AtnPartyCategoryPref(u32 category) {
    KV_ASSERTM(category == 1 || category == 2, "AtnPartyCategory: no preference for this category");
    return category - 1;
}

namespace {

class CCategory : public UiCtlInstance {
public:
    // 3 is neither 1 nor 2, so a header notice that comes before SET writes no preference.
    u32 category = 3;
    u32 rows = 0;

    void OnAttach(uintptr_t) override {
        FrameCreate(frameId, 0x300, kAtnCategoryHeader, UiCtlGroupHeaderProc, 0, nullptr);
        if (const u32 list = FrameCreate(frameId, 0x1200, kAtnCategoryRows, CtlFrameListProc, 0, nullptr))
            FrameSetMouseFlags(list, 0, ~0u);
        FrameSetMouseFlags(frameId, 0, ~0u);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->childId != kAtnCategoryHeader || n->code != UI_GROUP_NOTIFY_OPEN) return;
        // The flag means collapsed while the notice means open, hence the swap; a flag of 0 reads
        // back as open in SET.
        if (category == 1 || category == 2) PrSetFlag(AtnPartyCategoryPref(category), n->wparam ? 0 : 1);
        ShowRows(frameId, n->wparam ? 1 : 0);
    }
    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w)) {
            FrRectF r{0, 0, s->clientWidth, s->clientHeight};
            Layout(frameId, s->clientWidth, &r);
        }
    }
    void OnMeasure(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w))
            FrameAnswerMeasure(w, {m->availableWidth, Layout(frameId, m->availableWidth, nullptr)});
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case ATN_CATEGORY_MSG_ROW:
            case ATN_CATEGORY_MSG_ADD: {
                const auto* p = reinterpret_cast<const AtnPartyRowPayload*>(w);
                const u32 list = Child(kAtnCategoryRows);
                if (!p || !list) return 0;
                // Keys only tell the rows apart; the list keeps them in the order added.
                if (const u32 row = CtlFrameListAddItem(list, 0, rows + 1, AtnPartyRowProc, 0)) {
                    // The row reads the payload during this message and keeps no pointer to it, so
                    // the sender may hold it on its stack.
                    FrameSendMessage(row, ATN_PROW_MSG_SET, w, 0);
                    // Counted after success, so the keys run 1, 2, 3 without gaps; CLEAR starts
                    // them at 1 again.
                    ++rows;
                }
                return 0;
            }
            case ATN_CATEGORY_MSG_CLEAR:
                if (const u32 list = Child(kAtnCategoryRows)) FrameSendMessage(list, CTL_FLIST_MSG_CLEAR, 0, 0);
                rows = 0;
                return 0;
            case ATN_CATEGORY_MSG_SET: {
                const auto* s = reinterpret_cast<const u32*>(w);
                if (!s) return 0;
                category = s[0];
                const u32 header = Child(kAtnCategoryHeader);
                // Without a header nothing could unfold the rows, so they are shown outright.
                // Returning here also keeps these categories away from the assertion in
                // AtnPartyCategoryPref.
                if (category != 1 && category != 2) {
                    if (header) FrameShow(header, 0);
                    ShowRows(frameId, 1);
                    return 0;
                }
                // The list kind in s[1] matters for category 2 alone: kind 2 gives kNameOthers,
                // the other kinds give kNameAll.
                const u32 name = category == 1 ? kNameIn : s[1] != 2 ? kNameAll : kNameOthers;
                const u32 open = PrGetFlag(AtnPartyCategoryPref(category)) ? 0 : 1;
                if (header) {
                    FrameShow(header, 1);
                    FrameSendMessage(header, UI_GROUP_MSG_SET_NAME, uintptr_t(TextGet(name)), 0);
                    FrameSendMessage(header, UI_GROUP_MSG_SET_OPEN, open, 0);
                }
                ShowRows(frameId, open);
                return 0;
            }
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace

u32 AtnPartyCategoryProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CCategory>::Proc(info, w, l);
}
