/*
 * Builds buttons and text controls in one call and sets texts and tooltips by text id. The
 * creators pass a failed frame id of 0 on to the setters, which ignore it, so callers get 0 back
 * without checks in between.
 */
#include "ui/controls/UiMake.h"

#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrText.h"
#include "frames/FrTooltip.h"
#include "text/TextApi.h"
#include "ui/UiTip.h"
#include "ui/controls/UiCtlBtn.h"

u32 UiMakeButton(u32 parent, u32 id, u32 style, u32 textId, const char16_t* name) {
    const u32 b = FrameCreate(parent, style, id, UiCtlBtnProc, 0, name);
    if (textId != UI_NO_TEXT) UiSetButtonText(b, textId);
    return b;
}

u32 UiMakeText(u32 parent, u32 id, u32 style, u32 textId, const char16_t* name, s32 font) {
    const u32 t = FrameCreate(parent, style, id, CtlTextProc, 0, name);
    if (t && font >= 0) FrameSetFont(t, u32(font));
    if (textId != UI_NO_TEXT) UiSetText(t, textId);
    return t;
}

void UiSetText(u32 frame, u32 textId) {
    if (frame) CtlTextSetText(frame, TextChars(TextGet(textId)));
}

void UiSetButtonText(u32 frame, u32 textId) {
    if (frame) CtlBtnSetText(frame, TextChars(TextGet(textId)));
}

void UiSetTipText(u32 frame, u32 textId, u32 flags) {
    UiSetTipCoded(frame, TextGet(textId), flags);
}

void UiSetTipCoded(u32 frame, const u16* coded, u32 flags) {
    if (!frame) return;
    if (!coded) {
        FrameSetTooltip(frame, 0, nullptr, nullptr, 0);
        return;
    }
    // The length is given in bytes: a coded text whose end lies five units on passes 10.
    FrameSetTooltip(frame, flags, UiTipProc, coded, u32(TextEnd(coded) - coded) * sizeof(u16));
}
