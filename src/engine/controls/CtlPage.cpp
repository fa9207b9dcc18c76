/*
 * Runs a tabbed control whose pages and tab buttons are all children of one frame, told apart by
 * the sign of their child ids. Adding creates a hidden page and its tab together, and the first
 * pair is shown at once. A tab press arrives as a child notification and a request from code as a
 * control message; both end in the same switch, which swaps visibility, updates the current id and
 * queues a layout. Sizing places the tabs and gives the pages the space left, while measuring
 * reads back those tab positions when tabs wrap. The free functions at the end wrap the messages.
 */
#include "engine/controls/CtlPage.h"

#include <algorithm>
#include <limits>

#include "base/rtl/EdAssert.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlInstance.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrFrame.h"
#include "frames/FrRelation.h"

namespace ICtlPage {

// Page ids are zero or more, so the complement has its top bit set and cannot collide with a
// page's child id: page 0 gets tab 0xFFFFFFFF, page 3 gets 0xFFFFFFFC. Applying ~ again gives the
// page id back.
u32 TabId(s32 pageId) {
    return ~u32(pageId);
}
bool IsTab(u32 childId) {
    return s32(childId) < 0;
}

struct CtlPage {
    u32 frameId;
    // -1 while no page has been shown; Show and OnMeasure test for it before looking up a child.
    s32 current = -1;

    static void OnClassQuery(FrClassQuery* q) { *q->outBase = CtlDefControlProc; }

    // The next sibling is looked up from c after f returns, so f must not destroy c. A return
    // inside f skips to the next child and does not end the walk.
    template <class F>
    void ForChildren(F f) const {
        for (u32 c = FrameGetRelative(frameId, FR_REL_FIRST_SIBLING, 0); c;
             c = FrameGetRelative(frameId, FR_REL_NEXT_SIBLING, c))
            f(c);
    }
    u32 TabCount() const {
        u32 n = 0;
        ForChildren([&](u32 c) { n += IsTab(FrameGetChildId(c)); });
        return n;
    }
    // Hidden tabs count too, so hiding the lone tab in Add does not change the answer.
    bool SinglePage() const { return FrameTestStyle(frameId, CTL_PAGE_SINGLE) && TabCount() <= 1; }
    // The defaults are filled in first and CtlPageProc leaves the record alone, so a value changes
    // only if another handler of this frame writes it. The flag lets that handler pick a different
    // look for a lone page without a tab row.
    CtlPageStyle Style(bool single) const {
        CtlPageStyle s{nullptr, nullptr, 0, 1.0f, 0, 20.0f, 0};
        FrameSendMessage(frameId, CTL_PAGE_MSG_STYLE, single, reinterpret_cast<uintptr_t>(&s));
        return s;
    }
    // The user value holds the pushed handler's index plus one (0: none).
    static void Skin(u32 frame, FrProc proc) {
        // A frame that already has a pushed handler gets it replaced in its slot, so skinning
        // again on each later Add does not pile handlers up.
        const u32 slot = FrameGetUserValue(frame);
        if (slot) {
            FrameSetHandler(frame, slot - 1, proc, 0);
        } else if (proc) {
            FrameSetUserValue(frame, FramePushHandler(frame, proc, 0) + 1);
        }
    }

    u32 Add(const CtlPageAddArgs* a) {
        KV_ASSERTM(a->pageId >= 0, "CtlPage: negative page id");
        // Read before the two creations below, since afterwards the control has children in either
        // case.
        const bool hadChildren = FrameGetRelative(frameId, FR_REL_FIRST_SIBLING, 0) != 0;
        const u32 page = FrameCreate(frameId, a->style | 0x200, u32(a->pageId), a->proc, a->param, nullptr);
        FrameShow(page, 0);
        const u32 tab = FrameCreate(frameId, 0x4100, TabId(a->pageId), CtlBtnProc,
                                    reinterpret_cast<uintptr_t>(a->label), nullptr);
        FrameSetLayer(tab, -1);
        // Asked after the new tab exists, so the count includes it: the first page of a
        // CTL_PAGE_SINGLE control gives true, the second false.
        const bool single = SinglePage();
        const CtlPageStyle s = Style(single);
        if (s.pageProc) FrameSetUserValue(page, FramePushHandler(page, s.pageProc, 0) + 1);
        if (s.tabProc) FrameSetUserValue(tab, FramePushHandler(tab, s.tabProc, 0) + 1);
        if (!hadChildren) {
            Show(a->pageId, false);
            if (single) FrameShow(tab, 0);
        } else if (FrameTestStyle(frameId, CTL_PAGE_SINGLE)) {
            ForChildren([&](u32 c) {
                if (c == page || c == tab) return;
                if (IsTab(FrameGetChildId(c))) {
                    Skin(c, s.tabProc);
                    FrameShow(c, 1);
                } else {
                    Skin(c, s.pageProc);
                }
            });
        }
        FrameClearContent(frameId);
        FrameQueueLayout(frameId);
        return page;
    }

    void Show(s32 id, bool notify) {
        // Pressing the current tab again ends here, so the parent gets no second notification.
        if (id == current) return;
        if (current >= 0) {
            if (const u32 old = FrameGetChild(frameId, u32(current))) FrameShow(old, 0);
            if (const u32 oldTab = FrameGetChild(frameId, TabId(current))) {
                CtlBtnSetChecked(oldTab, 0);
                FrameSetLayer(oldTab, -1);
            }
        }
        const u32 page = FrameGetChild(frameId, u32(id));
        if (page) FrameShow(page, 1);
        if (const u32 tab = FrameGetChild(frameId, TabId(id))) {
            CtlBtnSetChecked(tab, 1);
            FrameSetLayer(tab, 1);
        }
        FrameClearContent(frameId);
        FrameQueueLayout(frameId);
        // With these styles the control's own size follows the current page, so a switch has to
        // reach the outer layout as well as the children.
        if (FrameTestStyle(frameId, CTL_PAGE_HEIGHT_OF_PAGE | CTL_PAGE_WIDTH_OF_PAGE)) FrameInvalidateLayout(frameId);
        current = id;
        if (page) FrTopLevelActivateFrame(FrRelGetTopLevelFrame(FrFrameFromId(page)));
        if (notify) FrameNotifyParent(frameId, CTL_PAGE_NOTIFY_SHOWN, uintptr_t(id), 0);
    }

    void OnChildNotify(const FrMsgInfo*, uintptr_t wparam, uintptr_t) {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(wparam);
        // Codes up to and including FrNotifyMouseDown are dropped for pages and tabs alike; higher
        // ones from a page are passed on wrapped with its id.
        if (n->code <= FrNotifyMouseDown) return;
        if (!IsTab(n->childId)) {
            // The record lives on the stack, so the parent must copy what it wants to keep before
            // returning.
            const CtlPageNotify p{s32(n->childId), n->code, n->wparam};
            FrameNotifyParent(frameId, CTL_PAGE_NOTIFY_PAGE, reinterpret_cast<uintptr_t>(&p), 0);
        } else if (n->code == CTL_BTN_NOTIFY_ACTIVATED) {
            Show(s32(~n->childId), true);
        }
    }

    // The visible tabs with their measured widths.
    void OnSize(const FrMsgInfo*, uintptr_t wparam, uintptr_t) {
        const auto* m = reinterpret_cast<const FrSizeMsg*>(wparam);
        const float w = m->clientWidth, h = m->clientHeight;
        float d = h;
        if (!SinglePage()) {
            const CtlPageStyle s = Style(false);
            struct Tab {
                u32 frame;
                float width;
            };
            Tab tabs[64];
            u32 count = 0;
            ForChildren([&](u32 c) {
                if (count < 64 && IsTab(FrameGetChildId(c)) && FrameIsVisible(c))
                    tabs[count++] = {c, FrameMeasure(c, {0, 0}).w};
            });
            float limit = std::numeric_limits<float>::infinity();
            const bool wrap = FrameTestStyle(frameId, CTL_PAGE_WRAP_TABS);
            const float avail = std::max(0.0f, w - s.leftStart);
            // A control no wider than the tab row's start cannot fit any
            // limit: every tab then gets its minimum width.
            if (!wrap && avail <= 0) limit = 0;
            // Finds the width cap that makes the row fit, shrinking the widest tabs first. Each
            // pass lowers the cap to the widest tab below it, until the row fits or an equal share
            // exceeds every uncapped tab. With no gap, 100 available and widths 80, 30 and 10: the
            // sum is 120, the cap drops to 80, then the share 33.3 beats 30 and becomes the cap,
            // giving 33.3, 30 and 10.
            while (!wrap && avail > 0 && count) {
                float sum = 0, widest = 0;
                for (u32 i = 0; i < count; ++i) {
                    const float tw = std::min(tabs[i].width, limit);
                    sum += tw + s.gap;
                    // The strict comparison leaves out tabs already at the cap, so the cap falls
                    // on each pass and the loop ends. If all are capped, widest stays 0 and the
                    // equal share is taken.
                    if (tw < limit) widest = std::max(widest, tw);
                }
                if (sum <= avail) break;
                if (avail / float(count) > widest) {
                    limit = avail / float(count);
                    break;
                }
                limit = widest;
            }
            float x = s.leftStart, y = h - s.tabHeight;
            for (u32 i = 0; i < count; ++i) {
                // The minimum is applied after the cap and wins over it, so many tabs in a narrow
                // control can still run past the right edge.
                const float tw = std::max(std::min(tabs[i].width, limit), s.minTabWidth);
                // y grows upwards, so a new row goes below the last one. The test on x keeps a tab
                // wider than the control on the row it starts instead of leaving an empty row
                // above it.
                if (wrap && x + tw + s.gap > w && x > s.leftStart) x = s.leftStart, y -= s.tabHeight;
                FrameSetRect(tabs[i].frame, {x, y}, {tw, s.tabHeight});
                x += tw + s.gap;
            }
            d = std::max(0.0f, y - s.overlap);
            // OnMeasure counts rows from the rectangles just set, so the size has to be measured
            // again after they change.
            if (wrap) FrameInvalidateLayout(frameId);
        }
        ForChildren([&](u32 c) {
            if (!IsTab(FrameGetChildId(c))) FrameSetRect(c, {0, 0}, {w, d});
        });
    }

    void OnMeasure(const FrMsgInfo*, FrMeasureMsg* m) {
        FrSizeF size{0, 0};
        const u32 cur = current >= 0 ? FrameGetChild(frameId, u32(current)) : 0;
        FrSizeF curSize{0, 0};
        if (cur) curSize = FrameMeasure(cur, {m->availableWidth, m->availableHeight});
        // The largest width and height over all pages, hidden ones included, so switching pages
        // does not resize the control unless one of the styles below picks the current page.
        ForChildren([&](u32 c) {
            if (IsTab(FrameGetChildId(c))) return;
            const FrSizeF s = FrameMeasure(c, {m->availableWidth, m->availableHeight});
            size = {std::max(size.w, s.w), std::max(size.h, s.h)};
        });
        if (FrameTestStyle(frameId, CTL_PAGE_HEIGHT_OF_PAGE)) size.h = curSize.h;
        if (FrameTestStyle(frameId, CTL_PAGE_WIDTH_OF_PAGE)) size.w = curSize.w;
        if (!SinglePage()) {
            const CtlPageStyle s = Style(false);
            if (FrameTestStyle(frameId, CTL_PAGE_WRAP_TABS)) {
                float lo = std::numeric_limits<float>::infinity(), hi = -lo, tallest = 0;
                ForChildren([&](u32 c) {
                    if (!IsTab(FrameGetChildId(c)) || !FrameIsVisible(c)) return;
                    FrPointF at;
                    FrSizeF sz;
                    FrameGetGeometry(c, &at, &sz, nullptr, nullptr);
                    lo = std::min(lo, at.y), hi = std::max(hi, at.y), tallest = std::max(tallest, sz.h);
                });
                // Counts the rows beyond the first. Tabs 20 high at y 80, 60 and 40 give (80 - 40)
                // / 20 = 2 extra rows, and the line after this block adds the first. With no
                // visible tab, tallest stays 0 and the division is skipped.
                if (tallest > 0 && hi >= lo) size.h += float(u32((hi - lo) / tallest)) * s.tabHeight;
            }
            size.h += s.tabHeight;
        }
        *m->out = size;
    }

    u32 Tab(s32 pageId) const {
        KV_ASSERTM(pageId >= 0, "CtlPage: negative page id");
        return FrameGetChild(frameId, TabId(pageId));
    }

    void OnControl(const FrMsgInfo* info, uintptr_t wparam, uintptr_t out) {
        switch (info->code) {
            case CTL_PAGE_MSG_ADD: {
                const u32 page = Add(reinterpret_cast<const CtlPageAddArgs*>(wparam));
                if (out) *reinterpret_cast<u32*>(out) = page;
                break;
            }
            case CTL_PAGE_MSG_DISABLE_TAB:
            case CTL_PAGE_MSG_ENABLE_TAB:
                // A page id without a tab is ignored here, while CTL_PAGE_MSG_IS_TAB_ENABLED
                // asserts that the tab exists.
                if (const u32 t = Tab(s32(wparam))) FrameEnable(t, info->code == CTL_PAGE_MSG_ENABLE_TAB);
                break;
            case CTL_PAGE_MSG_GET_CURRENT:
                KV_ASSERTM(out, "CtlPage: no out word");
                *reinterpret_cast<s32*>(out) = current;
                break;
            case CTL_PAGE_MSG_GET_PAGE:
                KV_ASSERTM(out && s32(wparam) >= 0, "CtlPage: no out word or a negative page id");
                *reinterpret_cast<u32*>(out) = FrameGetChild(frameId, u32(wparam));
                break;
            // Takes the tab's child id, not its frame, and computes the answer without a lookup:
            // 0xFFFFFFFD gives 2 whether or not page 2 exists.
            case CTL_PAGE_MSG_GET_PAGE_OF_TAB:
                KV_ASSERTM(out && IsTab(u32(wparam)), "CtlPage: no out word or not a tab id");
                *reinterpret_cast<s32*>(out) = s32(~u32(wparam));
                break;
            case CTL_PAGE_MSG_IS_TAB_ENABLED: {
                KV_ASSERTM(out, "CtlPage: no out word");
                const u32 t = Tab(s32(wparam));
                KV_ASSERTM(t != 0, "CtlPage: no such tab");
                *reinterpret_cast<u32*>(out) = FrameIsEnabled(t);
                break;
            }
            case CTL_PAGE_MSG_SHOW:
                KV_ASSERTM(s32(wparam) >= 0, "CtlPage: negative page id");
                // A switch asked for by message is not reported; the parent hears
                // CTL_PAGE_NOTIFY_SHOWN only after a tab press.
                Show(s32(wparam), false);
                break;
            default: break;
        }
    }
};

}  // namespace ICtlPage

u32 CtlPageProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    // The style query stops here: the record keeps its default.
    if (info->code == CTL_PAGE_MSG_STYLE) return 0;
    return CtlInstance<ICtlPage::CtlPage>::Proc(info, wparam, lparam);
}

u32 CtlPageAddPage(u32 frame, const char16_t* label, u32 style, s32 pageId, FrProc proc, uintptr_t param) {
    // The arguments are on the stack, which suffices because Add reads them while the message is
    // being sent.
    const CtlPageAddArgs a{label, style, pageId, proc, param};
    u32 page = 0;
    FrameSendMessage(frame, CTL_PAGE_MSG_ADD, reinterpret_cast<uintptr_t>(&a), reinterpret_cast<uintptr_t>(&page));
    return page;
}

u32 CtlPageGetPage(u32 frame, s32 pageId) {
    u32 page = 0;
    // The id travels as an unsigned word and the receiver casts it back to s32, so a negative id
    // still shows as negative to its assertion.
    FrameSendMessage(frame, CTL_PAGE_MSG_GET_PAGE, u32(pageId), reinterpret_cast<uintptr_t>(&page));
    return page;
}

s32 CtlPageGetPageIdOfTab(u32 frame, u32 tabId) {
    s32 id = 0;
    FrameSendMessage(frame, CTL_PAGE_MSG_GET_PAGE_OF_TAB, tabId, reinterpret_cast<uintptr_t>(&id));
    return id;
}

u32 CtlPageIsTabEnabled(u32 frame, s32 pageId) {
    u32 v = 0;
    FrameSendMessage(frame, CTL_PAGE_MSG_IS_TAB_ENABLED, u32(pageId), reinterpret_cast<uintptr_t>(&v));
    return v;
}
