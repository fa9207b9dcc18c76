#pragma once
// The outer UI's shared art: the table of art pieces to their archive files,
// and the helpers that draw borders, the banner, the marker and the toggle.
// A texture whose file is missing draws as the transparent placeholder, so
// the looks work, unstyled, before the art exists.

#include "frames/FrModel.h"
#include "frames/FrTypes.h"

enum UiArtPiece : u32 {
    UI_ART_DLG_BODY,
    UI_ART_DLG_BODY_SIZE3,
    UI_ART_DLG_BODY_SIZE4,
    UI_ART_DLG_BODY_SIZE34,
    UI_ART_DLG_BODY_FILLED,
    UI_ART_DLG_BACKGROUND,
    UI_ART_DLG_TITLE,
    UI_ART_DLG_CLOSE,
    UI_ART_BTN_NORMAL,
    UI_ART_BTN_PRESSED,
    UI_ART_BTN_NORMAL_ALT,
    UI_ART_BTN_PRESSED_ALT,
    UI_ART_BTN_DISABLED,
    UI_ART_BTN_SMALL_NORMAL,
    UI_ART_BTN_SMALL_PRESSED,
    UI_ART_BTN_SMALL_DISABLED,
    UI_ART_BTN_GLOW,
    UI_ART_BTN_CHECK,
    UI_ART_TOGGLE,
    UI_ART_TIP_FRAME,
    UI_ART_TIP_FRAME_COLOURED,
    UI_ART_TIP_CLOSE,
    UI_ART_TIP_SEPARATOR,
    UI_ART_BORDER_DEFAULT,
    UI_ART_BORDER_BIT1,
    UI_ART_BORDER_BIT2,
    UI_ART_BORDER_BIT4,
    UI_ART_BORDER_ALT,
    UI_ART_BORDER_SECOND,
    UI_ART_BORDER_CELL0,
    UI_ART_BORDER_CELL1,
    UI_ART_BORDER_CELL2,
    UI_ART_BANNER,
    UI_ART_MARKER,
    UI_ART_CAPTION_BUTTONS,
    UI_ART_PANEL,
    UI_ART_BAND,
    UI_ART_EDIT_NORMAL,
    UI_ART_EDIT_FOCUSED,
    UI_ART_EDIT_IME_SHEET,
    UI_ART_LIST_FRAME,
    UI_ART_PAGE_FRAME,
    UI_ART_PAGE_TAB,
    UI_ART_PAGE_TAB_SELECTED,
    UI_ART_HINT_FRAME,
    UI_ART_HINT_FRAME2,
    UI_ART_HINT_FRAME4,
    UI_ART_HINT_CLOSE,
    UI_ART_DROP_BOX,
    UI_ART_DROP_BOX_OPEN,
    UI_ART_DROP_BOX_DISABLED,
    UI_ART_SCROLL_ARROWS_H,
    UI_ART_SCROLL_ARROWS_V,
    UI_ART_SCROLL_TRACK_H,
    UI_ART_SCROLL_TRACK_V,
    UI_ART_SCROLL_THUMB_H,
    UI_ART_SCROLL_THUMB_V,
    UI_ART_EXPAND_PRESSED,
    UI_ART_EXPAND_HOVER,
    UI_ART_EXPAND_PICTURE,
    UI_ART_EXPAND_ARROW,
    UI_ART_COUNT,
};

struct UiArtInfo {
    u32 fileId;
    FrSizeF size;  // texels
};
UiArtInfo UiArtGet(UiArtPiece piece);
// The file-id name of a piece (4 units with the terminator).
void UiArtName(UiArtPiece piece, char16_t* name);

// Drawing helpers. Textures go on the given content layer with alpha blending.
void UiArtThirds(u32 frame, UiArtPiece piece, FrRectF rect, u32 layer, HHandle* outModel = nullptr);
// An image list of a piece cut into cells (class-wide art; the caller closes it).
HFrameImageList UiArtLoadCells(UiArtPiece piece, FrSizeF cell, u32 count);
// The hover glow over a control's rectangle (thirds of the 32 x 32 glow).
void UiArtGlow(u32 frame, FrRectF rect, u32 layer);

// Nothing when neither flag is set; active alone, highlighted, or both pick the cell.
void UiArtDrawBorder(u32 frame, FrRectF rect, u32 layer, u32 highlighted, u32 active, HHandle* outModel);
void UiArtDrawBanner(u32 frame, const float* width, u32 contentFlags);
// Paint-message helper: the marker left of the frame's top-left corner.
void UiArtMarkerPaint(u32 frame, const FrPaintInfo* paint);
// The band across a frame of the given size: the band art's ends (384 units
// each, or half the width each when narrower than 768) with its inner column
// stretched between them, as one model on the content layer.
void UiArtBuildBandModel(u32 frame, FrSizeF size, u32 layer);
// A closed line geoset through the start and each point plus its step, in the
// frame model's vertex format, each segment an index triple {a, b, b} as in
// the frame's outlines. Null without points; the caller closes it.
HHandle UiArtBuildOutline(FrPointF start, u32 count, const FrPointF* steps, const FrPointF* points);
// The game frame's travel question: the product message box with buttons 6
// and 4 and icon 0, labelled by texts 25 and 26, in the product dialog look.
// Creation parameter: the message text.
u32 UiArtQuestionBoxProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// A 32 x 16 toggle look over the engine button.
u32 UiArtToggleProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
