/*
 * Joins the scrolling list of hero entries to the detail pane and relays messages between the page
 * and the entries. Each entry is keyed by its hero id, and later requests find it by that key. A
 * selection change comes up from the inner list, is passed on to the page, and then the pane is
 * refilled by asking the selected entry for its facts. No hero data is stored here.
 */
#include "base/rtl/EdAssert.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMargins.h"
#include "frames/FrRect.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/game/merchant/VnUnlockHero.h"

namespace {

class HeroList : public UiCtlInstance {
public:
    u32 List() const { return Child(kVnHeroListView) ? CtlViewGetContent(Child(kVnHeroListView)) : 0; }
    // The hero must be listed, otherwise this asserts. VN_HERO_LIST_MSG_HAS looks the item up
    // itself, so it can be asked about any id.
    u32 Entry(u32 hero) const {
        const u32 e = List() ? CtlFrameListGetItem(List(), hero) : 0;
        KV_ASSERTM(e, "VnUnlockHeroList: no entry of the hero");
        return e;
    }

    void RefreshInfo() {
        const u32 info = Child(kVnHeroListInfo);
        if (!info) return;
        u32 key = 0;
        if (List() && CtlFrameListGroupGet(List(), &key)) {
            // The entry writes its facts into this local and the pane is then sent the same
            // address, so the pane must not hold on to the pointer after the message returns.
            VnHeroData d{};
            FrameSendMessage(Entry(key), VN_HERO_ENTRY_MSG_GET, uintptr_t(&d), 0);
            FrameSendMessage(info, VN_HERO_INFO_MSG_SET, uintptr_t(&d), 0);
        } else {
            FrameSendMessage(info, VN_HERO_INFO_MSG_CLEAR, 0, 0);
        }
    }

    void OnAttach(uintptr_t) override {
        FrameCreate(frameId, 0x100, kVnHeroListInfo, VnUnlockHeroInfoProc, 0, nullptr);
        const CtlViewCreate content{0x6000, CtlFrameListGroupProc, 0};
        if (const u32 view = FrameCreate(frameId, 0x8100, kVnHeroListView, UiCtlViewProc, uintptr_t(&content), nullptr))
            FramePushHandler(view, UiCtlBorderProc, 0);
        RefreshInfo();
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->childId != kVnHeroListView) return;
        if (n->code == CTL_FLIST_NOTIFY_ITEM) {
            // An item notice wraps the entry's own notice, so the code to test is one level
            // further in.
            const auto* inner = reinterpret_cast<const FrNotifyInfo*>(n->wparam);
            if (inner && inner->code == 8) FrameNotifyParent(frameId, VN_HERO_NOTIFY_DOUBLE, 0, 0);
        } else if (n->code == CTL_FLIST_NOTIFY_DESELECTED) {
            FrameNotifyParent(frameId, VN_HERO_NOTIFY_SELECT, 0, 0);
            RefreshInfo();
        } else if (n->code == CTL_FLIST_NOTIFY_SELECTED) {
            FrameNotifyParent(frameId, VN_HERO_NOTIFY_SELECT, n->wparam, 0);
            RefreshInfo();
        }
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case VN_HERO_LIST_MSG_ADD:
                if (const auto* r = reinterpret_cast<const u32*>(w); r && List())
                    CtlFrameListAddItem(List(), 0, r[kVnHeroWordId], VnUnlockHeroEntryProc, w);
                break;
            case VN_HERO_LIST_MSG_GET: FrameSendMessage(Entry(u32(w)), VN_HERO_ENTRY_MSG_GET, l, 0); break;
            case VN_HERO_LIST_MSG_HAS:
                if (l) *reinterpret_cast<u32*>(l) = List() && CtlFrameListGetItem(List(), u32(w)) ? 1 : 0;
                break;
            case VN_HERO_LIST_MSG_UNLOCKED: FrameSendMessage(Entry(u32(w)), VN_HERO_ENTRY_MSG_UNLOCKED, 0, 0); break;
            default: break;
        }
        return FrameDefProc(info, w, l);
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        if (const u32 info = Child(kVnHeroListInfo)) {
            // The pane may use at most half the height. As it asks for up to 150, a client height
            // of 300 shows it (150 <= 150), while 299 hides it (150 > 149.5) and leaves the list
            // the whole area.
            const float h = FrameMeasure(info, {s->clientWidth, s->clientHeight}).h;
            const bool fits = h <= s->clientHeight / 2;
            FrameShow(info, fits);
            if (fits) {
                MarginsSpec spec{MARGINS_HEIGHT, 0, h, 0, 0, 0, 0};
                MarginsGetContentRect(info, MARGINS_BOTTOM | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, &r, &spec);
            }
        }
        // The view comes last because it fills whatever the pane has left of r.
        if (const u32 v = Child(kVnHeroListView)) MarginsGetContentRect(v, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &r, nullptr);
    }
};

}  // namespace

u32 VnUnlockHeroListProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<HeroList>::Proc(info, w, l); }
