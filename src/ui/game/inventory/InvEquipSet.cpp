/*
 * Builds a window with an explanation and four check buttons, fills each button from its flag
 * preference on attach, and writes the preference back as soon as a button reports a change.
 */
#include "ui/game/inventory/InvEquipSet.h"

#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrMsg.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiMake.h"

namespace {

constexpr u32 kTitleText = 1161, kExplanationText = 1162, kToggleText = 1163;

class CEquipSet final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        FrameSetTitle(frameId, TextGet(kTitleText));
        UiMakeText(frameId, kInvEquipSetText, 0, kExplanationText, u"Text");
        static constexpr const char16_t* kNames[kInvEquipSetCount] = {u"CheckF1", u"CheckF2", u"CheckF3", u"CheckF4"};
        for (u32 n = 1; n <= kInvEquipSetCount; ++n) {
            // Sets count from 1 and child ids from kInvEquipSetCheckFirst: set 3 is child 3 and,
            // through InvEquipSetPref, preference 15.
            const u32 b = UiMakeButton(frameId, kInvEquipSetCheckFirst + n - 1, 0x2000, UI_NO_TEXT, kNames[n - 1]);
            // A button that could not be made is skipped; the others still work.
            if (!b) continue;
            CtlBtnSetText(b, TextChars(TextFormat(kToggleText, {TextNum(1, n)})));
            CtlBtnSetChecked(b, PrGetFlag(InvEquipSetPref(n)) ? 1 : 0);
        }
        // Applied after the children exist, since it is they that the layout places.
        FrameApplyLayout(frameId, u"Inventory-EquipSet");
        FramePushHandler(frameId, CtlDefProc, 0);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        // The id range test keeps the explanation text, child 0, from being turned into a set
        // number.
        if (n && n->childId >= kInvEquipSetCheckFirst && n->childId < kInvEquipSetCheckFirst + kInvEquipSetCount &&
            (n->code == CTL_BTN_NOTIFY_CHECKED || n->code == CTL_BTN_NOTIFY_UNCHECKED))
            PrSetFlag(InvEquipSetPref(n->childId - kInvEquipSetCheckFirst + 1), n->code == CTL_BTN_NOTIFY_CHECKED ? 1 : 0);
    }
};

}  // namespace

u32 InvEquipSetProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CEquipSet>::Proc(info, w, l);
}
