#pragma once
// Polls the virtual display until a device window shows a colour.

#include <functional>

#include "base/rtl/Types.h"
#include "host/win/HostWin.h"

struct _XDisplay;

// Presents a frame (present answers false to stop) until the server shows `color`
// over the window's client rectangle of w x h, or over the screen's top-left
// w x h when `screen`; the server maps a window in its own time, so this waits
// up to 20 seconds. Adds a test failure naming the colour seen when it never shows.
bool DxShowsColour(_XDisplay* x, const std::function<bool()>& present, host::WinId window, bool screen, u32 w,
                   u32 h, u32 color);
