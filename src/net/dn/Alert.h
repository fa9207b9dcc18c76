#pragma once
// Alert boxes of the client's own drawing, shown when the game's interface
// cannot: a message with OK, or a question with Yes and No, both with a link
// to a help page. And the drawing primitives every native window shares.

#include "base/rtl/Types.h"
#include "net/dn/DnDlg.h"

// ---- Drawing primitives on a 24-bit surface ----
// Face filled; top-left edge lighter by 64, bottom-right darker (swapped while pressed).
void AlertDrawBevel(DnSurface& s, const DnRect& r, DnColour face, bool pressed);
// (destination x (255 - alpha) + source x alpha + 128) / 255 per channel.
void AlertDrawFill(DnSurface& s, const DnRect& r, DnColour colour);
void AlertDrawBorder(DnSurface& s, const DnRect& r, DnColour colour, u32 thickness);
void AlertDrawDotted(DnSurface& s, const DnRect& r);
// Text with the text flags of the controls; 8-bit text, lines split at '\n'.
void AlertDrawText(DnSurface& s, const DnRect& r, const char* text, DnColour colour, u32 textFlags);
// Width of the text's widest line in pixels.
u32 AlertTextExtent(DnSurface& s, const char* text, u32 textFlags);
// A button as the dialogs draw it (flags: pressed, outlined, focused).
void AlertDrawButton(DnSurface& s, const DnRect& r, const char* text, DnColour face, DnColour textColour,
                     u32 flags);

// ---- Alert boxes ----
// Modal; returns when OK is pressed or the window is closed.
void AlertShow(const char* message, u32 pageId);
// Modal; 1 when Yes was pressed, 0 for No or a closed window.
u32 AlertAsk(const char* message, const char* detail, u32 pageId);
// Tests: the window of the alert being shown (0 when none).
host::WinId AlertGetWindow();
