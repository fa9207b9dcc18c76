/*
 * Provides two separate controls and a file lookup. CReauth shows a text and a button; a click
 * disables the button and creates the sign-in box as a child, and that child's cancel notification
 * enables the button again. MissionImage shows the picture of a mission given at creation or later
 * by message. Both paths lead to Show, which gets the file from UiMissionImageFileId and uses a
 * plain colour when there is none.
 */
#include "ui/UiReauth.h"

#include <algorithm>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "const/ConstMission.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlImg.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrGraphics.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "net/dn/DnApi.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiError.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlBtn.h"

namespace IUiReauth {

constexpr u32 kButtonStyle = 0xC9000, kButtonText = 485, kTextStyle = 0x9000, kPromptText = 484, kHostStyle = 0x80;
constexpr u32 kButtonClicked = 6;

// Positions are fractions of the client area, and a missing child is skipped. The button keeps its
// measured size and is centred across: in a width of 400, a button 100 wide starts at 150.
void Size(u32 frame, const FrSizeMsg* m) {
    const float w = m->clientWidth, h = m->clientHeight;
    if (const u32 text = FrameGetChild(frame, UI_REAUTH_TEXT)) FrameSetRect(text, {0.125f * w, 0.45f * h}, {0.75f * w, 0.5f * h});
    if (const u32 button = FrameGetChild(frame, UI_REAUTH_BUTTON)) {
        const FrSizeF s = FrameMeasure(button, {w, h});
        FrameSetRect(button, {(w - s.w) / 2, 0.25f * h}, s);
    }
}

// One past the last valid number, so it cannot clash with mission 0, which has a picture of its
// own.
constexpr u32 kNoMission = kConstMissionCount;
constexpr u32 kMissionZeroFile = 164483, kMissionFileWord = 5;
constexpr u32 kPictureStyle = 0x80, kCaptionStyle = 0x29080, kCaptionText = 691, kCaptionFont = 8;
constexpr u32 kCaptionColor = 0xFFE6E6E6;

class MissionImage : public UiCtlInstance {
public:
    void OnAttach(uintptr_t wparam) override {
        const u32 picture = FrameCreate(frameId, kPictureStyle, UI_MISSION_IMAGE_PICTURE, CtlImgProc, 0, nullptr);
        FrameSetLayer(picture, 1);
        if (!FrameTestStyle(frameId, UI_MISSION_IMAGE_NO_BORDER)) FramePushHandler(picture, UiCtlBorderProc, 1);
        if (!FrameTestStyle(frameId, UI_MISSION_IMAGE_NO_CAPTION)) {
            const u32 caption = FrameCreate(frameId, kCaptionStyle, UI_MISSION_IMAGE_CAPTION, CtlTextProc, 0, nullptr);
            CtlTextSetText(caption, TextChars(TextGet(kCaptionText)));
            FrameSetFont(caption, kCaptionFont);
            CtlTextSetColor(caption, &kCaptionColor);
        }
        // A missing parameter leaves the picture unset, while a parameter of 0 asks for mission 0.
        const u32 mission = wparam ? u32(*reinterpret_cast<const uintptr_t*>(wparam)) : kNoMission;
        if (mission != kNoMission) Show(mission);
        FrameSetMouseFlags(frameId, 0, ~0u);
    }
    void OnMeasure(uintptr_t wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(wparam);
        // The smaller side serves for both, which keeps the picture square: 300 by 200 available
        // gives 200 by 200.
        const float side = std::min(m->availableWidth, m->availableHeight);
        *m->out = {side, side};
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
        if (info->code == UI_MISSION_IMAGE_MSG_SET) {
            Show(u32(wparam));
            return 0;
        }
        return UiCtlDispatch(this, info, wparam, lparam);
    }

private:
    // Replaces the picture. Unlike OnAttach, the message path does not filter out kNoMission, so
    // that value shows the magenta used when there is no file.
    void Show(u32 mission) {
        const u32 picture = FrameGetChild(frameId, UI_MISSION_IMAGE_PICTURE);
        if (!picture) return;
        const u32 file = UiMissionImageFileId(mission);
        HHandle material = nullptr;
        if (file) {
            // The file is requested ahead of the texture load, which finds it by the name made
            // from the same id.
            DnRequestFiles(1, &file, 16);
            char16_t name[16];
            FileIdToName(file, name);
            if (HHandle texture = FrGr().GrTextureLoad(name, 0)) {
                const u32 op = 7, stage = 0x192;
                material = FrGr().GrMaterialCreate(1, &texture, &op, &stage, nullptr, nullptr, 992, 0);
                // Show closes the handles it obtained: the texture once the material is built, and
                // the material once it has been handed to the control.
                HandleClose(texture);
            }
        } else {
            const u8 magenta[4] = {255, 0, 255, 255};
            material = FrGr().GrMaterialCreateColor(magenta, 0, 0);
        }
        CtlImgSetImage(picture, material, {1, 1}, {0, 0}, {256, 256});
        HandleClose(material);
    }
};

// The prompt: a text and a button that opens the sign-in box.
class CReauth final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        const u32 button = FrameCreate(frameId, kButtonStyle, UI_REAUTH_BUTTON, CtlBtnProc, 0, nullptr);
        FramePushHandler(button, UiCtlBtnProc, 0);
        CtlBtnSetText(button, TextChars(TextGet(kButtonText)));
        const u32 text = FrameCreate(frameId, kTextStyle, UI_REAUTH_TEXT, CtlTextProc, 0, nullptr);
        CtlTextSetText(text, TextChars(TextGet(kPromptText)));
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (n->childId == UI_REAUTH_BUTTON && n->code == kButtonClicked) {
            // A disabled button sends no click; the host check keeps a second one harmless.
            if (const u32 button = Child(UI_REAUTH_BUTTON)) FrameEnable(button, 0);
            if (!Child(UI_REAUTH_LOGIN)) FrameCreate(frameId, kHostStyle, UI_REAUTH_LOGIN, UiErrorAuthBoxProc, 0, nullptr);
        } else if (n->childId == UI_REAUTH_LOGIN && n->code == UI_REAUTH_LOGIN_CANCELLED) {
            // Undoes the disabling done on the click, so the player can try again.
            if (const u32 button = Child(UI_REAUTH_BUTTON)) FrameEnable(button, 1);
        }
    }
    void OnSize(uintptr_t w) override { Size(frameId, reinterpret_cast<const FrSizeMsg*>(w)); }
};

}  // namespace IUiReauth

using namespace IUiReauth;

u32 UiReauthProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CReauth>::Proc(info, wparam, lparam);
}

// A result of 0 means no file. Mission 0 has a fixed id and skips the table; the range check must
// precede ConstMissionGet, so numbers past the end never index it.
u32 UiMissionImageFileId(u32 mission) {
    if (mission == 0) return kMissionZeroFile;
    if (mission >= kConstMissionCount) return 0;
    return ConstMissionGet(mission)[kMissionFileWord];
}

u32 UiMissionImageProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<MissionImage>::Proc(info, wparam, lparam);
}
