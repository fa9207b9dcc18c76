/*
 * Builds the tabbed vendor window and holds the result rules shared by pages with a pending
 * transaction. A vendor record arrives as a control message, is checked by VnRecordIsUsable, and
 * its kind picks the frame procedure and title of a new tab from a table. A page's close request
 * comes back through the page control and destroys the window. Pages derived from CVnPendingPage
 * hear transaction results after RegisterResults; VnPendingResult decides whether a result is
 * theirs and shows the error or plays the sound, and Settled follows.
 */
#include "ui/game/merchant/VnFrame.h"

#include <bit>
#include <cmath>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/CliUiMsg.h"
#include "engine/controls/CtlPage.h"
#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrRect.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiError.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/game/merchant/VnAcctNameSet.h"
#include "ui/game/merchant/VnCollect.h"
#include "ui/game/merchant/VnCraft.h"
#include "ui/game/merchant/VnCustomize.h"
#include "ui/game/merchant/VnElementCache.h"
#include "ui/game/merchant/VnGuildAddService.h"
#include "ui/game/merchant/VnGuildAdjustFaction.h"
#include "ui/game/merchant/VnGuildRegister.h"
#include "ui/game/merchant/VnGuildTabard.h"
#include "ui/game/merchant/VnLearnSkill.h"
#include "ui/game/merchant/VnMerchant.h"
#include "ui/game/merchant/VnShared.h"
#include "ui/game/merchant/VnTrade.h"
#include "ui/game/merchant/VnUnlockHero.h"
#include "ui/game/merchant/VnUnlockItem.h"
#include "ui/game/merchant/VnUnlockSkill.h"

namespace {

constexpr u32 kNoText = 100267;

// One page per service kind; kind 7 has none.
constexpr VnKindRow kKinds[kVnKindCount] = {
    {VnAcctNameSetProc, 58765}, {VnBuyProc, 964}, {VnCollectProc, 968}, {VnCraftProc, 972}, {VnCustomizeProc, 977},
    {VnGuildAddServiceProc, 980}, {VnGuildAdjustFactionProc, 1008}, {nullptr, kNoText}, {VnGuildRegisterProc, 1023},
    {VnGuildTabardProc, 1036}, {VnLearnSkillProc, 1038}, {VnSellProc, 1045}, {VnTradeBuyProc, 1049}, {VnTradeSellProc, 1056},
    {VnUnlockHeroProc, 36206}, {VnUnlockItemProc, 1071}, {VnUnlockSkillProc, 1077},
};

class CVnFrame : public UiCtlInstance {
public:
    // The count of pages and also the id of the next one; ids run from 0 without gaps, which
    // VnFrameGetPageCount relies on.
    u32 pages = 0;

    u32 Pages() const { return FrameGetChild(frameId, kVnFrameChildPages); }

    void OnAttach(uintptr_t) override { FrameCreate(frameId, 0xA80, kVnFrameChildPages, UiCtlPageProc, 0, nullptr); }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        KV_ASSERTM(n && n->childId == kVnFrameChildPages, "VnFrame: a notification from another child");
        if (n->code == CTL_PAGE_NOTIFY_SHOWN) {
            // Each page hears that the user came back to the tabs.
            for (u32 id = 0; id < pages; ++id)
                if (const u32 page = CtlPageGetPage(Pages(), s32(id))) FrameSendMessage(page, VN_PAGE_MSG_TAB_SHOWN, 0, 0);
        } else if (n->code == CTL_PAGE_NOTIFY_PAGE) {
            // A page's own notification comes wrapped: the outer code says that a page spoke, the
            // inner one what it said.
            const auto* p = reinterpret_cast<const CtlPageNotify*>(n->wparam);
            if (p && p->code == VN_PAGE_NOTIFY_CLOSE) FrameDestroy(frameId);
        }
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (s && Pages()) FrameSetRect(Pages(), {0, 0}, {s->clientWidth, s->clientHeight});
    }

    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (m && m->out && Pages()) *m->out = FrameMeasure(Pages(), {m->availableWidth, m->availableHeight});
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != VN_FRAME_MSG_ADD_PAGE) return FrameDefProc(info, w, l);
        const auto* record = reinterpret_cast<const ChCliTransaction*>(w);
        // An unusable record leaves a window that already has pages as it is; if no page was added
        // yet, the window goes.
        if (record && VnRecordIsUsable(*record)) {
            const VnKindRow& row = kKinds[record->kind];
            // The id is the count before the increment: the first usable record gets 0, the second
            // 1.
            CtlPageAddPage(Pages(), TextChars(TextGet(row.title)), 0, s32(pages), row.proc, w);
            ++pages;
            FrameInvalidateLayout(frameId);
        } else if (!pages) {
            // The player never sees an empty vendor window.
            FrameDestroy(frameId);
        }
        return 0;
    }
};

}  // namespace

const VnKindRow& VnKindGet(u32 kind) {
    // Kind 7 passes this assertion and gives a row whose proc is null, so a caller must test proc
    // before using it.
    KV_ASSERTM(kind < kVnKindCount, "VnFrame: vendor kind");
    return kKinds[kind];
}

bool VnRecordIsUsable(const ChCliTransaction& r) {
    // The range test comes first because the kind then indexes the table.
    if (r.kind >= kVnKindCount || !kKinds[r.kind].proc) {
        LogPrintA(2, "VnFrame: a vendor record of kind %u has no page; dropped", r.kind);
        return false;
    }
    if (r.kind == kVnKindCrafter && VnElementCacheExists()) {
        // The material index exists once: one crafter page at a time.
        LogPrintA(2, "VnFrame: a second crafter record while a crafter page lives; dropped");
        return false;
    }
    if (r.kind == kVnKindBuy) {
        // The word holds the bits of a float, not an integer: 0x3F800000 reads as 1.0 and passes,
        // while infinity, NaN and numbers below 0 are dropped.
        const float factor = std::bit_cast<float>(r.values[0]);
        if (!std::isfinite(factor) || factor < 0) {
            LogPrintA(2, "VnFrame: a merchant's price factor %g is unusable; dropped", double(factor));
            return false;
        }
    }
    if (r.kind == kVnKindGuildFaction && r.values[0] > 1) {
        // The donation would name a faction the page does not show.
        LogPrintA(2, "VnFrame: a faction record of faction %u; dropped", r.values[0]);
        return false;
    }
    return true;
}

u32 VnFrameProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CVnFrame>::Proc(info, w, l);
}

u32 VnFrameGetPageCount(u32 frame) {
    if (FrameGetChild(frame, kVnFrameChildPages) == 0) return 0;
    u32 count = 0;
    while (CtlPageGetPage(FrameGetChild(frame, kVnFrameChildPages), s32(count))) ++count;
    return count;
}

u32 VnPendingResult(VnPending* p, u32 page, u32 code, uintptr_t payload) {
    const auto* words = reinterpret_cast<const u32*>(payload);
    // Several pages can be open and hear the same message, so a page takes a result only if the
    // first payload word is its kind and it is waiting.
    if (!words || words[0] != p->kind || !p->pending) return 0;
    // Cleared before anything is shown, so a repeated result is ignored and Settled already finds
    // the page idle.
    p->pending = 0;
    if (code == UI_MSG_TRANSACTION_FAILED) {
        if (const u32 old = FrameGetChild(page, p->errorChild)) FrameDestroy(old);
        // On a failure the second payload word selects the error text for this kind.
        UiErrorFrameCreate(page, p->errorChild, TextGet(VnTransactionErrorText(p->kind, words[1])), 0, 0);
    } else {
        char16_t name[8] = {};
        FileIdToName(p->sound, name);
        UiSoundPlay(name, 0);
    }
    return 1;
}

void CVnPendingPage::RegisterResults() {
    FrameRegisterNotify(frameId, UI_MSG_TRANSACTION_FAILED);
    FrameRegisterNotify(frameId, UI_MSG_TRANSACTION_DONE);
}

u32 CVnPendingPage::OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code != UI_MSG_TRANSACTION_FAILED && info->code != UI_MSG_TRANSACTION_DONE) return FrameDefProc(info, w, l);
    // Results meant for other pages also end here with 0, but Settled runs only for the page's
    // own.
    if (VnPendingResult(&pending, frameId, info->code, w)) Settled();
    return 0;
}
