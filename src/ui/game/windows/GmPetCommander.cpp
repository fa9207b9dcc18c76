/*
 * Shows one pet and turns button presses into orders for it. Attaching builds the child frames,
 * reads the pet's record and subscribes to the pet messages. From then on messages and presses
 * change three shared fields, the pet, its mode and its target, and Refresh draws the buttons from
 * them. Press sends both the target and the mode to the client. A pet of 0 marks a window that is
 * about to close, and presses then do nothing.
 */
#include "ui/game/windows/GmPetCommander.h"

#include <algorithm>

#include "avatars/AvApi.h"
#include "base/rtl/Log.h"
#include "client/ChCliCmd.h"
#include "client/ChCliPet.h"
#include "client/CliUiMsg.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDef.h"
#include "frames/FrApi.h"
#include "frames/FrMsg.h"
#include "frames/FrNonclient.h"
#include "frames/FrTimer.h"
#include "text/TextApi.h"
#include "ui/UiCtlDefInstance.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiMsg.h"
#include "ui/game/windows/GmHeroCommander.h"
#include "ui/hud/GmAgentDoll.h"
#include "ui/hud/GmAgentStatus.h"
#include "ui/game/controls/GmDoll.h"
#include "ui/hud/GmEffect.h"

namespace IGmPetCommander {

constexpr u32 kModeTips[3] = {58774, 58775, 58776};
constexpr u32 kTitle = 63271, kNoName = 704;
constexpr u32 kTimerClose = 1;
constexpr u32 kModes = 3;
// Small icons; the lower bar lists what the pet maintains.
constexpr u32 kEffectsStyle = 0x1100, kUpkeepStyle = 0x1900;
constexpr float kInset = 3, kGap = 2, kEffectIcon = 26;

class CGmPetCommander final : public UiCtlDefInstance {
public:
    void OnAttach(uintptr_t w) override {
        pet = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : 0;
        const u32 f = frameId;
        for (u32 i = 0; i < kModes; ++i)
            GmCommanderBtnCreate(f, kGmPetCommanderMode0 + i, kGmCommanderArtPet);
        if (const u32 doll = FrameCreate(f, 0, kGmPetCommanderDoll, GmAgentDollProc, 0, nullptr)) {
            const GmDollMouseModeMsg mode{0, 0, 14};
            FrameSendMessage(doll, GmAgentDollSetMouseMode, uintptr_t(&mode), 0);
        }
        FrameCreate(f, kEffectsStyle, kGmPetCommanderEffects, GmEffectProc, 0, nullptr);
        FrameCreate(f, 0, kGmPetCommanderStatus, GmAgentStatusProc, 0, nullptr);
        FrameCreate(f, kUpkeepStyle, kGmPetCommanderEffectsLower, GmEffectProc, 0, nullptr);
        ChCliPetRecord record{};
        if (!pet || !ChCliGetPet(pet, &record)) {
            LogPrintA(2, "GmPetCommander: agent %u is no pet; the window closes", pet);
            // Closing is left to a timer so that the frame is not destroyed inside its own attach.
            // Clearing pet first keeps OnCloseQuery from announcing the close of a window that
            // never announced its opening.
            pet = 0;
            FrameSetTimer(f, kTimerClose, 0);
            return;
        }
        for (u32 id : {kGmPetCommanderEffects, kGmPetCommanderEffectsLower})
            if (const u32 c = Child(id)) {
                FrameSendMessage(c, GM_EFFECT_MSG_SET_AGENT, pet, 0);
                FrameSendMessage(c, GM_EFFECT_MSG_MAX_SIZE, uintptr_t(&kEffectIcon), 0);
            }
        if (const u32 c = Child(kGmPetCommanderStatus)) FrameSendMessage(c, GM_STATUS_MSG_AGENT, pet, 0);
        if (const u32 doll = Child(kGmPetCommanderDoll)) {
            FrameSendMessage(doll, GmAgentDollSetAgent, pet, 0);
            const GmDollFrameMsg frameMsg{3, 1};
            FrameSendMessage(doll, GmAgentDollFrame, uintptr_t(&frameMsg), 0);
        }
        mode = s32(record.aiMode);
        target = record.target;
        Title();
        for (u32 code : {UI_MSG_PET_NAME_CHANGED, UI_MSG_PET_REMOVED, UI_MSG_PET_AI_MODE, UI_MSG_PET_TARGET,
                         UI_MSG_PET_COMMANDER_QUERY, UI_MSG_TARGET_CHANGED})
            FrameRegisterNotify(f, code);
        Refresh();
        const u32 opened[1] = {pet};
        FrameBroadcast(UI_MSG_PET_COMMANDER_OPENED, uintptr_t(opened), 0);
    }

    void OnCloseQuery(uintptr_t) override {
        if (!pet) return;
        const u32 closed[1] = {pet};
        FrameBroadcast(UI_MSG_PET_COMMANDER_CLOSED, uintptr_t(closed), 0);
    }

    void OnTimer(uintptr_t w) override {
        const auto* t = reinterpret_cast<const FrTimerMsg*>(w);
        if (t && t->id == kTimerClose && !FrameIsDestroying(frameId)) FrameDestroy(frameId);
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (n && n->code == CTL_BTN_NOTIFY_ACTIVATED && n->childId < kModes) Press(n->childId);
    }

    // The figure is a square as high as the client area less its insets; the buttons are squares
    // 20 shorter, set on the bottom edge. In a 300 by 60 client, inside is 54 and side is 34: the
    // figure spans x 3 to 57, the buttons start at 59, 95 and 131, and the status bar runs from
    // 167 to 297.
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const float x0 = kInset, y0 = kInset, x1 = s->clientWidth - kInset, y1 = s->clientHeight - kInset;
        const float inside = std::max(0.0f, y1 - y0);
        Place(kGmPetCommanderDoll, {x0, y0, x0 + inside, y1});
        const float side = std::max(0.0f, inside - 20);
        float x = x0 + inside + kGap;
        for (u32 i = 0; i < kModes; ++i) {
            Place(kGmPetCommanderMode0 + i, {x, y1 - side, x + side, y1});
            x += side + kGap;
        }
        Place(kGmPetCommanderStatus, {x, y1 - side, x1, y1});
        Place(kGmPetCommanderEffectsLower, {x0 + inside + kGap, y0 + 9, x1, y0 + 9 + kEffectIcon});
        Place(kGmPetCommanderEffects, {x0 + inside + kGap, y0 + 3, x1, y0 + 3 + kEffectIcon});
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case GM_PET_COMMANDER_MSG_GET_PET: return pet;
            case GM_PET_COMMANDER_MSG_PRESS:
                if (w < kModes) Press(u32(w));
                return 0;
            case UI_MSG_PET_REMOVED:
                if (pet && u32(w) == pet) {
                    pet = 0;
                    FrameSetTimer(frameId, kTimerClose, 0);
                }
                return 0;
            case UI_MSG_PET_AI_MODE:
                if (const u32* r = reinterpret_cast<const u32*>(w); pet && r && r[0] == pet) {
                    // A mode reported while a target is set is not stored, so mode keeps the value
                    // that Press sends again when the attack order is taken back.
                    if (!target) mode = s32(r[1]);
                    Refresh();
                }
                return 0;
            case UI_MSG_PET_TARGET:
                if (const u32* r = reinterpret_cast<const u32*>(w); pet && r && r[0] == pet) {
                    target = r[1];
                    Refresh();
                }
                return 0;
            case UI_MSG_PET_NAME_CHANGED:
                if (pet && u32(w) == pet) Title();
                return 0;
            case UI_MSG_PET_COMMANDER_QUERY:
                // Writes only on a match and otherwise leaves the answer as it was, so the asker
                // has to start it at 0.
                if (const u32* r = reinterpret_cast<const u32*>(w); pet && r && l && r[0] == pet)
                    *reinterpret_cast<u32*>(l) = 1;
                return 0;
            case UI_MSG_TARGET_CHANGED: Refresh(); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }

    u32 pet = 0;
    s32 mode = -1;
    u32 target = 0;

private:
    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }
    void Place(u32 id, FrRectF r) { GmCommanderPlace(frameId, id, r); }

    // The stance shown: the attack while a target is set (for button 0's
    // question), else the mode; kModes for one the buttons cannot show.
    u32 Displayed(bool forAttack) const {
        if (target && forAttack) return 0;
        // mode can be -1, so the sign is tested before the cast; -1 and 5 both give 3, which
        // matches no button.
        return mode >= 0 && mode < s32(kModes) ? u32(mode) : kModes;
    }

    const u16* PetName() const {
        ChCliPetRecord record{};
        if (pet && ChCliGetPet(pet, &record) && record.name && record.name[0])
            return TextFormat(8, {TextStr(7, record.name)});
        return TextGet(kNoName);
    }

    void Title() {
        // Stays 0 if no listener writes an answer during the broadcast.
        u32 number = 0;
        const u32 ask[1] = {pet};
        FrameBroadcast(UI_MSG_PET_NUMBER_QUERY, uintptr_t(ask), uintptr_t(&number));
        FrameSetTitle(frameId, TextFormat(kTitle, {TextNum(1, number), TextCoded(10, PetName())}));
    }

    void Refresh() {
        const u32 shown = Displayed(true);
        for (u32 i = 0; i < kModes; ++i)
            if (const u32 b = Child(kGmPetCommanderMode0 + i)) {
                // Each button owns two neighbouring cells, the odd one for the stance shown. With
                // mode 1 and no target the cells are 0, 3 and 4; with a target set they are 1, 2
                // and 4.
                GmCommanderBtnSetCell(b, 2 * i + (i == shown ? 1 : 0));
                if (i) GmCommanderBtnSetTip(b, TextGet(kModeTips[i]));
            }
        const u32 attack = Child(kGmPetCommanderMode0);
        if (!attack) return;
        ChCliPetRecord record{};
        const bool exists = pet && ChCliGetPet(pet, &record);
        const u32 hovered = AvGetHoverOrSelected();
        const u32 candidate = GmCommanderAttackable(hovered) ? hovered : 0;
        // A target already set enables the button even with nothing attackable under the cursor,
        // since a press can then take the order back.
        FrameEnable(attack, exists && (target || candidate) ? 1 : 0);
        GmCommanderBtnSetTip(attack, GmCommanderTargetTip(PetName(), target, candidate));
    }

    // Button 0 attacks the hovered or selected agent, or clears the target if there is no such
    // agent or it is the target already. Buttons 1 and 2 clear the target and set their own
    // stance. With mode 2, pressing 0 over agent 41 sends target 41 and mode 0; pressing it there
    // again sends target 0 and mode 0, the value mode then holds.
    void Press(u32 index) {
        if (!pet) return;
        u32 newMode = index;
        if (index == 0) {
            const u32 candidate = AvGetHoverOrSelected();
            if (!candidate || candidate == target) {
                // The order is taken back: the target goes, the stance stays.
                target = 0;
                newMode = Displayed(false);
            } else {
                target = candidate;
            }
        } else {
            target = 0;
        }
        ChCliCommandTarget(pet, target);
        if (newMode < kModes) {
            mode = s32(newMode);
            ChCliCommandAiMode(pet, newMode);
        } else {
            // Reached only when an order is taken back while mode is outside 0 to 2: the cleared
            // target has been sent, but no mode follows.
            LogPrintA(2, "GmPetCommander: pet %u has no stance to send again", pet);
        }
        Refresh();
    }
};

}  // namespace IGmPetCommander

using namespace IGmPetCommander;

u32 GmPetCommanderProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CGmPetCommander>::Proc(info, w, l);
}

