#pragma once
// A virtual X display for tests that show windows through the SDL host.

#include <sys/types.h>

#include <string>

// Starts Xvfb on a free display (screen as "640x480x24": width, height, bits);
// returns its pid and the display name, or -1 when it cannot start.
pid_t XvfbStart(std::string& display, const char* screen = "640x480x24");
void XvfbStop(pid_t pid);
