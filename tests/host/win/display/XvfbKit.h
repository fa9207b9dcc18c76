#pragma once
// A virtual X display for tests that show windows through the SDL host.

#include <sys/types.h>

#include <string>

// Starts Xvfb on a free display (screen as "640x480x24": width, height, bits);
// returns its pid and the display name, or -1 when it cannot start. The
// server ends with the test process.
//
// Xlib's own reaction to a protocol error ends the process (a read of the
// root window over a window not yet where it will be is one), skipping the
// tear-down: from here on errors are reported on stderr instead, the failed
// request returns nothing, and the test's bounded wait tries again.
pid_t XvfbStart(std::string& display, const char* screen = "640x480x24");
void XvfbStop(pid_t pid);
