#pragma once
// Display hosts: headless (the default; nothing is shown) or SDL (real windows
// on the host's display, run from a thread of its own). And the injectors that
// tests and scripted runs use to play a user at the keyboard and mouse.

#include <string>

#include "host/win/HostWin.h"

namespace host {

enum class DisplayKind { Headless, Sdl };

// True when the environment names a display (X11 or Wayland).
bool DisplayAvailable();
// Starts the host. Sdl falls back to headless (and returns false) when SDL
// cannot open the display. Windows that exist already are shown too.
bool DisplayStart(DisplayKind kind);
// Starts SDL when a display is available, else stays headless.
bool DisplayStartAuto();
void DisplayStop();
DisplayKind DisplayGetKind();
// Waits until the host has carried out every request made so far.
void DisplaySync();

// Native screen position of a window's client area as the display shows it
// (false when headless or not shown).
bool DisplayGetClientOrigin(WinId win, Point& out);

// ---------------------------------------------------------------------------
// Injection. win 0 means the focus window. Messages go to the window's thread.

// A key by its PC scan code (set 1) and extended flag. The virtual key comes
// from the user's layout; Alt held gives the system forms; a key held down
// again is a repeat.
void InjectKey(WinId win, u32 scan, bool extended, bool down);
// A key by its US virtual key (scan code looked up in the US layout).
void InjectVk(WinId win, u32 vk, bool down);
// Text typed through the host's text input: one character message per UTF-16 unit.
void InjectText(WinId win, const std::u16string& text);
// Pointer moved to a client position.
void InjectMouseMove(WinId win, s32 x, s32 y);
// Button 0 left, 1 middle, 2 right, 3 and 4 the X buttons; a second press
// within the double-click time and distance is a double click.
void InjectMouseButton(WinId win, u32 button, bool down, s32 x, s32 y);
// Wheel turned by delta (120 per notch), pointer at a client position.
void InjectWheel(WinId win, s32 delta, s32 x, s32 y);
// Pointer left the window.
void InjectMouseLeave(WinId win);
// The user asked to close the window (close button).
void InjectClose(WinId win);
// Any other message (input-method notifications, device changes).
void InjectMessage(WinId win, u32 msg, uintptr_t wp, intptr_t lp);

}  // namespace host
