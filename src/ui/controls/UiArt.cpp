#include "ui/controls/UiArt.h"

#include "base/rtl/EdAssert.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/DlgMsg.h"
#include "frames/FrApi.h"
#include "gen/content/ContentIds.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/controls/UiCtlDlg.h"

namespace IUiArt {

// Blend of the art's textures: alpha blending.
constexpr u32 kBlend = 7;

const UiArtInfo kArt[UI_ART_COUNT] = {
    {ContentIds::UiDlgBody, {128, 128}},
    {ContentIds::UiDlgBodySize3, {128, 128}},
    {ContentIds::UiDlgBodySize4, {128, 128}},
    {ContentIds::UiDlgBodySize34, {128, 128}},
    {ContentIds::UiDlgBodyFilled, {128, 128}},
    {ContentIds::UiDlgBackground, {128, 128}},
    {ContentIds::UiDlgTitle, {128, 32}},
    {ContentIds::UiDlgClose, {64, 16}},
    {ContentIds::UiBtnNormal, {32, 32}},
    {ContentIds::UiBtnPressed, {32, 32}},
    {ContentIds::UiBtnNormalAlt, {32, 32}},
    {ContentIds::UiBtnPressedAlt, {32, 32}},
    {ContentIds::UiBtnDisabled, {32, 32}},
    {ContentIds::UiBtnSmallNormal, {32, 32}},
    {ContentIds::UiBtnSmallPressed, {32, 32}},
    {ContentIds::UiBtnSmallDisabled, {32, 32}},
    {ContentIds::UiBtnGlow, {32, 32}},
    {ContentIds::UiBtnCheck, {128, 32}},
    {ContentIds::UiToggle, {64, 32}},
    {ContentIds::UiTipFrame, {32, 32}},
    {ContentIds::UiTipFrameColoured, {32, 32}},
    {ContentIds::UiTipClose, {64, 16}},
    {ContentIds::UiTipSeparator, {512, 32}},
    {ContentIds::UiBorderDefault, {32, 32}},
    {ContentIds::UiBorderBit1, {32, 32}},
    {ContentIds::UiBorderBit2, {32, 32}},
    {ContentIds::UiBorderBit4, {32, 32}},
    {ContentIds::UiBorderAlt, {32, 32}},
    {ContentIds::UiBorderSecond, {32, 32}},
    {ContentIds::UiArtBorderCell0, {16, 16}},
    {ContentIds::UiArtBorderCell1, {16, 16}},
    {ContentIds::UiArtBorderCell2, {16, 16}},
    {ContentIds::UiArtBanner, {256, 64}},
    {ContentIds::UiArtMarker, {16, 16}},
    {ContentIds::UiCaptionButtons, {128, 32}},
    {ContentIds::UiArtPanel, {128, 128}},
    {ContentIds::UiEditNormal, {32, 16}},
    {ContentIds::UiEditFocused, {32, 16}},
    {ContentIds::UiEditImeSheet, {128, 128}},
    {ContentIds::UiListFrame, {32, 32}},
    {ContentIds::UiPageFrame, {32, 32}},
    {ContentIds::UiPageTab, {32, 32}},
    {ContentIds::UiPageTabSelected, {32, 32}},
    {ContentIds::UiHintFrame, {32, 32}},
    {ContentIds::UiHintFrame2, {32, 32}},
    {ContentIds::UiHintFrame4, {32, 32}},
    {ContentIds::UiHintClose, {32, 16}},
    {ContentIds::UiDropBox, {128, 32}},
    {ContentIds::UiDropBoxOpen, {128, 32}},
    {ContentIds::UiDropBoxDisabled, {128, 32}},
    {ContentIds::UiScrollArrowsH, {64, 16}},
    {ContentIds::UiScrollArrowsV, {64, 16}},
    {ContentIds::UiScrollTrackH, {16, 16}},
    {ContentIds::UiScrollTrackV, {16, 16}},
    {ContentIds::UiScrollThumbH, {16, 16}},
    {ContentIds::UiScrollThumbV, {16, 16}},
    {ContentIds::UiExpandPressed, {32, 32}},
    {ContentIds::UiExpandHover, {32, 32}},
    {ContentIds::UiExpandPicture, {64, 64}},
    {ContentIds::UiExpandArrow, {32, 32}},
};

HFrameImageList s_toggle = nullptr;

constexpr u32 kQuestionStyle = 0xA5000;
constexpr u32 kQuestionYesText = 25, kQuestionNoText = 26;

}  // namespace IUiArt

using namespace IUiArt;

UiArtInfo UiArtGet(UiArtPiece piece) {
    KV_ASSERTM(piece < UI_ART_COUNT, "UiArt: no such piece");
    return kArt[piece];
}

void UiArtName(UiArtPiece piece, char16_t* name) {
    FileIdToName(UiArtGet(piece).fileId, name);
}

void UiArtThirds(u32 frame, UiArtPiece piece, FrRectF rect, u32 layer, HHandle* outModel) {
    if (!(rect.x1 > rect.x0 && rect.y1 > rect.y0)) return;
    char16_t name[4];
    UiArtName(piece, name);
    FrameAddTextureThirds(frame, rect, name, UiArtGet(piece).size, kBlend, 0, layer, outModel);
}

HFrameImageList UiArtLoadCells(UiArtPiece piece, FrSizeF cell, u32 count) {
    char16_t name[4];
    UiArtName(piece, name);
    return FrameImageListLoad(0, kBlend, 0, cell, UiArtGet(piece).size, name, count);
}

void UiArtDrawBorder(u32 frame, FrRectF rect, u32 layer, u32 highlighted, u32 active, HHandle* outModel) {
    if (!highlighted && !active) return;
    const UiArtPiece cell = highlighted ? (active ? UI_ART_BORDER_CELL2 : UI_ART_BORDER_CELL1) : UI_ART_BORDER_CELL0;
    UiArtThirds(frame, cell, {rect.x0 - 2, rect.y0 - 2, rect.x1 + 2, rect.y1 + 2}, layer, outModel);
}

void UiArtDrawBanner(u32 frame, const float* width, u32) {
    UiArtThirds(frame, UI_ART_BANNER, {0, 0, *width, 64}, 7);
}

void UiArtMarkerPaint(u32 frame, const FrPaintInfo* paint) {
    if (!(paint->layers & 1)) return;
    const FrRectF& r = paint->outer;
    UiArtThirds(frame, UI_ART_MARKER, {r.x0 - 16, r.y1 - 12, r.x0, r.y1 + 4}, 4);
}

u32 UiArtToggleProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    const u32 frame = info->frameId;
    switch (info->code) {
        case FrMsgClassQuery:
            *reinterpret_cast<FrClassQuery*>(wparam)->outBase = CtlBtnProc;
            return 0;
        case FrMsgClassExit:
            HandleClose(s_toggle);
            s_toggle = nullptr;
            break;
        case FrMsgUpdate: {
            const auto* u = reinterpret_cast<const FrUpdateMsg*>(wparam);
            if (u->a != 0) break;
            if (!s_toggle) s_toggle = UiArtLoadCells(UI_ART_TOGGLE, {32, 16}, 3);
            u32 cell = 2;
            if (FrameIsEnabled(frame))
                cell = FrameIsMouseOver(frame) || CtlBtnIsChecked(frame) || CtlBtnIsPressed(frame) ? 1 : 0;
            FrameAddImage(frame, u->rect, s_toggle, cell, u->c, reinterpret_cast<HHandle*>(u->d));
            return 0;
        }
        case FrMsgMeasure:
            *reinterpret_cast<const FrMeasureMsg*>(wparam)->out = {32, 16};
            return 0;
        case FrMsgGetMargins:
            *reinterpret_cast<FrRectF*>(lparam) = {0, 0, 0, 0};
            return 0;
        default: break;
    }
    return FrameDefProc(info, wparam, lparam);
}

u32 UiArtQuestionBoxProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    const u32 frame = info->frameId;
    switch (info->code) {
        case FrMsgClassQuery: {
            auto* q = reinterpret_cast<FrClassQuery*>(wparam);
            *q->outBase = UiCtlMsgBoxProc;
            *q->style |= kQuestionStyle;
            return 0;
        }
        case FrMsgAttach: {
            DlgMsgSetButton4Text(frame, reinterpret_cast<const char16_t*>(TextGet(kQuestionNoText)));
            DlgMsgSetButton6Text(frame, reinterpret_cast<const char16_t*>(TextGet(kQuestionYesText)));
            if (const auto* text = wparam ? *reinterpret_cast<const char16_t* const*>(wparam) : nullptr)
                DlgMsgSetText(frame, text);
            break;
        }
        // Pushed once the chain is attached.
        case FrMsgCreate: FramePushHandler(frame, UiCtlDlgProc, 0); break;
        default: break;
    }
    if (!FrameIsValid(frame)) return 0;
    return FrameDefProc(info, wparam, lparam);
}
