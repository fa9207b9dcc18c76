#pragma once
// Native windows: the plain captioned windows shown before and around the 3-D
// interface (downloader splash, dialogs, alert boxes), each with a 24-bit
// picture its owner paints, text drawing, a timer and its own message loop.
// And a few operating-system helpers kept beside them.

#include "base/rtl/Types.h"
#include "host/win/HostWin.h"
#include "platform/input/OsInput.h"

class OsWindow {
public:
    // Title in the program's 8-bit code page; the client size is rounded up to
    // multiples of 4. sysMenu: the window has a close button.
    OsWindow(const char* title, u32 width, u32 height, bool sysMenu);
    virtual ~OsWindow();
    OsWindow(const OsWindow&) = delete;
    OsWindow& operator=(const OsWindow&) = delete;

    // Called by OsWindowPump when the thread has no waiting message.
    virtual void OnIdle() {}
    // One translated input record of this window.
    virtual void OnEvent(const OsInputRecord& record) { (void)record; }
    // Paint the picture: top-down rows of 3-byte pixels (blue, green, red).
    virtual void OnDraw(u8* pixels, u32 width) {
        (void)pixels;
        (void)width;
    }

    u32 m_slot;
};

// Text drawing parameters. colour: blue, green, red.
struct OsWindowText {
    u32 font;
    u8 colour[3];
    host::Rect rect;
    u32 flags;              // 1 centre, 2 right, 4 middle, 8 bottom, 0x10 wrap
    const char* text;
    const char** rest;      // receives where the next line starts, or null
};
constexpr u32 OS_TEXT_CENTER = 0x1;
constexpr u32 OS_TEXT_RIGHT = 0x2;
constexpr u32 OS_TEXT_MIDDLE = 0x4;
constexpr u32 OS_TEXT_BOTTOM = 0x8;
constexpr u32 OS_TEXT_WRAP = 0x10;

// The class name every native window carries.
constexpr const char* OS_WINDOW_CLASS = "Quenstar_Dialog_Class";

int OsWindowDestroy(OsWindow* window);
int OsWindowPump(int wait);
int OsWindowRedraw(OsWindow* window);
void OsWindowSetTimer(OsWindow* window, u32 periodMs);
void OsWindowKillTimer(OsWindow* window);
u32 OsWindowCreateFont(OsWindow* window, s32 height, int bold, int underline);
void OsWindowDrawText(OsWindow* window, const OsWindowText& text);
u32 OsWindowGetFontSize(OsWindow* window, u32 font);
u32 OsWindowGetFontClass(OsWindow* window, u32 font);
u32 OsWindowMeasureText(OsWindow* window, u32 font, const char* text);
int OsWindowCentre(host::WinId window);
int OsWindowMinimize(host::WinId window);
void OsWindowRestore(host::WinId window);
host::WinId OsWindowGetLast();
// The window handle of a native window (0 once destroyed).
host::WinId OsWindowGetHandle(OsWindow* window);

// Window titles: get copies at most maxChars - 1 units and a terminator and
// returns the units copied (0 with an empty text for no window); maxChars must
// be non-zero. Both set the last error to an invalid window handle for no window.
u32 OsGetWindowText(host::WinId window, char16_t* out, u32 maxChars);
bool OsSetWindowText(host::WinId window, const char16_t* text);

// The process command line as UTF-16 (arguments joined by single spaces).
const char16_t* OsGetCommandLine();
// Files keep their normal permissions here; the call only says so in the log, once.
void OsFileAllowEveryone(const char16_t* fileName);
