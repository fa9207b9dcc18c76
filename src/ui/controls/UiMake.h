#pragma once
// The kit every window builds its plain children with: a product button or a
// text control showing a text of the table, a text set by id, a tooltip from
// a text. Game thread only.

#include "base/rtl/Types.h"

// A text id that stands for no text at all (0 is a text of the table).
constexpr u32 UI_NO_TEXT = ~0u;

// A product button (UiCtlBtnProc) labelled with the text; 0 when creation failed.
u32 UiMakeButton(u32 parent, u32 id, u32 style, u32 textId, const char16_t* name = nullptr);
// A text control (CtlTextProc) showing the text, in the font when one is given.
u32 UiMakeText(u32 parent, u32 id, u32 style, u32 textId, const char16_t* name = nullptr, s32 font = -1);
// A text control's text, a button's label; a frame id of 0 is ignored.
void UiSetText(u32 frame, u32 textId);
void UiSetButtonText(u32 frame, u32 textId);
// The frame's tooltip: the text, or a coded text (null clears the tooltip).
void UiSetTipText(u32 frame, u32 textId, u32 flags = 0);
void UiSetTipCoded(u32 frame, const u16* coded, u32 flags = 0);
