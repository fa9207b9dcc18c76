#include "ui/game/inventory/InvEquipSet.h"

#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrMsg.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/controls/UiCtlBtn.h"

namespace {

constexpr u32 kTitleText = 1161, kExplanationText = 1162, kToggleText = 1163;

void Build(u32 f) {
    FrameSetTitle(f, TextGet(kTitleText));
    if (const u32 t = FrameCreate(f, 0, kInvEquipSetText, CtlTextProc, 0, u"Text"))
        CtlTextSetText(t, TextChars(TextGet(kExplanationText)));
    static constexpr const char16_t* kNames[kInvEquipSetCount] = {u"CheckF1", u"CheckF2", u"CheckF3", u"CheckF4"};
    for (u32 n = 1; n <= kInvEquipSetCount; ++n) {
        const u32 b = FrameCreate(f, 0x2000, kInvEquipSetCheckFirst + n - 1, UiCtlBtnProc, 0, kNames[n - 1]);
        if (!b) continue;
        CtlBtnSetText(b, TextChars(TextFormat(kToggleText, {TextNum(1, n)})));
        CtlBtnSetChecked(b, PrGetFlag(InvEquipSetPref(n)) ? 1 : 0);
    }
    FrameApplyLayout(f, u"Inventory-EquipSet");
}

}  // namespace

u32 InvEquipSetProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    switch (info->code) {
        case FrMsgAttach: {
            const u32 r = FrameDefProc(info, w, l);
            Build(info->frameId);
            FramePushHandler(info->frameId, CtlDefProc, 0);
            return r;
        }
        case FrMsgChildNotify: {
            const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
            if (n && n->childId >= kInvEquipSetCheckFirst && n->childId < kInvEquipSetCheckFirst + kInvEquipSetCount &&
                (n->code == CTL_BTN_NOTIFY_CHECKED || n->code == CTL_BTN_NOTIFY_UNCHECKED))
                PrSetFlag(InvEquipSetPref(n->childId - kInvEquipSetCheckFirst + 1),
                          n->code == CTL_BTN_NOTIFY_CHECKED ? 1 : 0);
            break;
        }
        default: break;
    }
    return FrameDefProc(info, w, l);
}
