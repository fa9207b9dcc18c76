#pragma once
// Our own small window layer: windows, per-thread message queues, input state,
// cursors, painting and the clipboard. The model runs in-process and headless;
// a display host (HostDisplay.h) may show its windows on a real screen.
//
// Message numbers, style bits and key numbers are the values the program's
// modules were written against; the names are ours.

#include <cstdint>
#include <string>
#include <vector>

#include "base/rtl/Types.h"

namespace host {

// ---------------------------------------------------------------------------
// Handles and basic records

using WinId = u32;      // 0 = none; ids are never reused in one process
using HCursor = u32;    // 0 = none
using HFont = u32;      // 0 = none

struct Rect {
    s32 left = 0, top = 0, right = 0, bottom = 0;
    s32 width() const { return right - left; }
    s32 height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};
struct Point {
    s32 x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Msg {
    WinId win = 0;
    u32 msg = 0;
    uintptr_t wp = 0;
    intptr_t lp = 0;
    u32 time = 0;       // ms since the layer started
    Point pt;           // cursor position in screen coordinates when queued
};

using WinProc = intptr_t (*)(WinId win, u32 msg, uintptr_t wp, intptr_t lp);

// What the create message's lp points at.
struct CreateInfo {
    uintptr_t param = 0;
    WinId parent = 0;
    u32 style = 0;
    Rect rect;
};

// ---------------------------------------------------------------------------
// Message numbers

enum : u32 {
    MsgCreate = 0x0001,
    MsgDestroy = 0x0002,
    MsgMove = 0x0003,
    MsgSize = 0x0005,
    MsgActivate = 0x0006,
    MsgSetFocus = 0x0007,
    MsgKillFocus = 0x0008,
    MsgPaint = 0x000F,
    MsgClose = 0x0010,
    MsgQuit = 0x0012,
    MsgEraseBackground = 0x0014,
    MsgActivateApp = 0x001C,
    MsgSetCursor = 0x0020,
    MsgInputLangChange = 0x0051,
    MsgNcCreate = 0x0081,
    MsgNcDestroy = 0x0082,
    MsgNcHitTest = 0x0084,
    MsgKeyDown = 0x0100,
    MsgKeyUp = 0x0101,
    MsgChar = 0x0102,
    MsgSysKeyDown = 0x0104,
    MsgSysKeyUp = 0x0105,
    MsgSysChar = 0x0106,
    MsgImeStartComposition = 0x010D,
    MsgImeEndComposition = 0x010E,
    MsgImeComposition = 0x010F,
    MsgSysCommand = 0x0112,
    MsgTimer = 0x0113,
    MsgMouseMove = 0x0200,
    MsgLButtonDown = 0x0201,
    MsgLButtonUp = 0x0202,
    MsgLButtonDouble = 0x0203,
    MsgRButtonDown = 0x0204,
    MsgRButtonUp = 0x0205,
    MsgRButtonDouble = 0x0206,
    MsgMButtonDown = 0x0207,
    MsgMButtonUp = 0x0208,
    MsgMButtonDouble = 0x0209,
    MsgWheel = 0x020A,
    MsgXButtonDown = 0x020B,
    MsgXButtonUp = 0x020C,
    MsgXButtonDouble = 0x020D,
    MsgCaptureChanged = 0x0215,
    MsgDeviceChange = 0x0219,
    MsgImeSetContext = 0x0281,
    MsgImeNotify = 0x0282,
    MsgMouseLeave = 0x02A3,
    MsgDisplayChange = 0x007E,
    MsgUser = 0x0400,
    MsgApp = 0x8000,
};

// System commands (wp of MsgSysCommand, low four bits masked off).
enum : u32 {
    CmdMinimize = 0xF020,
    CmdMaximize = 0xF030,
    CmdClose = 0xF060,
    CmdKeyMenu = 0xF100,
    CmdRestore = 0xF120,
};

// Size kinds (wp of MsgSize).
enum : u32 { SizeRestored = 0, SizeMinimized = 1, SizeMaximized = 2 };

// Style bits.
enum : u32 {
    StylePopup = 0x80000000,
    StyleChild = 0x40000000,
    StyleMinimized = 0x20000000,
    StyleVisible = 0x10000000,
    StyleDisabled = 0x08000000,
    StyleMaximized = 0x01000000,
    StyleCaption = 0x00C00000,
    StyleSysMenu = 0x00080000,
    StyleThickFrame = 0x00040000,
    StyleMinimizeBox = 0x00020000,
    StyleMaximizeBox = 0x00010000,
    StyleOverlappedWindow = 0x00CF0000,
};

// Class style: double clicks are reported only to classes that ask for them.
enum : u32 { ClassDoubleClicks = 0x0008 };

// Hit-test answer for the client area.
enum : intptr_t { HitClient = 1 };

// Key numbers the program relies on (virtual keys of the layouts below).
enum : u32 {
    KeyBack = 0x08, KeyTab = 0x09, KeyClear = 0x0C, KeyReturn = 0x0D,
    KeyShift = 0x10, KeyControl = 0x11, KeyMenu = 0x12, KeyPause = 0x13,
    KeyCapital = 0x14, KeyEscape = 0x1B, KeySpace = 0x20, KeyPrior = 0x21,
    KeyNext = 0x22, KeyEnd = 0x23, KeyHome = 0x24, KeyLeft = 0x25, KeyUp = 0x26,
    KeyRight = 0x27, KeyDown = 0x28, KeySnapshot = 0x2C, KeyInsert = 0x2D,
    KeyDelete = 0x2E, KeyNumpad0 = 0x60, KeyMultiply = 0x6A, KeyAdd = 0x6B,
    KeySubtract = 0x6D, KeyDecimal = 0x6E, KeyDivide = 0x6F, KeyF1 = 0x70,
    KeyF4 = 0x73, KeyF10 = 0x79, KeyF12 = 0x7B, KeyNumLock = 0x90,
    KeyProcess = 0xE5,
};

// ---------------------------------------------------------------------------
// Windows

// Registers a class; false when the name is taken (later registrations of the
// same class fail harmlessly, as callers expect).
bool WinRegisterClass(const char* name, WinProc proc, u32 classStyle = 0, HCursor cursor = 0);
bool WinClassExists(const char* name);

// Creates a window owned by the calling thread. Sends, in this order, create
// (lp = CreateInfo*), move and size; a create answered with -1 fails the call.
// Rect is the window rectangle (screen coordinates, or the parent's client
// coordinates for a child). Returns 0 when the class is unknown or creation failed.
WinId WinCreate(const char* className, const std::u16string& title, u32 style, Rect rect,
                WinId parent = 0, uintptr_t param = 0);
// Sends destroy, destroys the children, then sends the final destroy. False
// when the id is not a window.
bool WinDestroy(WinId win);
bool WinIsValid(WinId win);

intptr_t WinSend(WinId win, u32 msg, uintptr_t wp, intptr_t lp);
bool WinPost(WinId win, u32 msg, uintptr_t wp, intptr_t lp);
intptr_t WinDefaultProc(WinId win, u32 msg, uintptr_t wp, intptr_t lp);

uintptr_t WinGetUserData(WinId win);
uintptr_t WinSetUserData(WinId win, uintptr_t data);   // returns the previous value
u32 WinGetStyle(WinId win);
u32 WinSetStyle(WinId win, u32 style);                 // returns the previous style
std::string WinGetClassName(WinId win);
std::u16string WinGetTitle(WinId win);
bool WinSetTitle(WinId win, const std::u16string& title);
WinId WinGetParent(WinId win);
WinId WinSetParent(WinId win, WinId parent);           // returns the previous parent

// Position and size of the window rectangle; sends move and size when they change.
bool WinSetPos(WinId win, s32 x, s32 y, s32 width, s32 height);
bool WinSetTopmost(WinId win, bool topmost);
bool WinIsTopmost(WinId win);

enum class Show { Hide, Show, Minimize, Restore, Maximize };
bool WinShow(WinId win, Show how);   // returns whether it was visible before
bool WinIsVisible(WinId win);
bool WinIsIconic(WinId win);

bool WinGetRect(WinId win, Rect& out);        // window rectangle, screen coordinates
bool WinGetClientRect(WinId win, Rect& out);  // {0, 0, width, height}
bool WinClientToScreen(WinId win, Point& p);
bool WinScreenToClient(WinId win, Point& p);
// Grows a client rectangle to the window rectangle of a window of this style.
void WinAdjustRect(Rect& r, u32 style);

// Top-level windows in creation order (newest last).
std::vector<WinId> WinEnumTop();
// First top-level window whose class name starts with prefix and whose title
// equals title (an empty title matches any).
WinId WinFind(const char* classPrefix, const std::u16string& title);

// Marks the window for a paint message.
void WinInvalidate(WinId win);
// How often the default procedure opened the system menu (the Alt key or F10);
// nothing else is shown for it here.
u32 WinSystemMenuCount(WinId win);

// Activation and focus (the display host or a test calls these).
bool WinActivate(WinId win);
WinId WinGetActive();
WinId WinGetFocus();

// ---------------------------------------------------------------------------
// Message loop (the calling thread's queue)

// Takes or looks at the next message: sent messages are delivered first, then
// posted ones, the quit message, paints and due timers.
bool MsgPeek(Msg& out, bool remove);
// Blocks; false when the message is the quit message.
bool MsgGet(Msg& out);
// Blocks until a message is waiting or the time passed; true when one is waiting.
bool MsgWait(u32 timeoutMs);
// Posts the characters of a key-down to the queue.
bool MsgTranslate(const Msg& m);
intptr_t MsgDispatch(const Msg& m);
void MsgPostQuit(int code);
// Drops a quit posted to this thread's queue and not yet read.
void MsgDiscardQuit();
// The calling thread's queue id, for MsgPostThread.
u32 MsgThreadId();
// Posts a message without a window to a thread's queue; false when no live
// queue has that id.
bool MsgPostThread(u32 threadId, u32 msg, uintptr_t wp, intptr_t lp);
// The queue id of the thread that owns win, or 0 when there is no such window.
u32 WinThreadOf(WinId win);

// A thread may wait for its messages inside another layer that has events of
// its own for it (the network layer watching the thread's sockets): with a
// waiter set, MsgGet and MsgWait call wait, without any lock held, where they
// would block, and call wake when a message for the thread comes from another
// thread meanwhile. wait returns when woken, when timeoutMs passed (-1: no
// limit), or early; the caller then looks at the queue again. The layer's own
// events are expected to arrive as messages posted by wait itself.
struct MsgWaiter {
    void (*wait)(void* context, s64 timeoutMs) = nullptr;
    void (*wake)(void* context) = nullptr;  // called with the window layer's lock held
    void* context = nullptr;
};
// Sets the calling thread's waiter; one without functions restores the own wait.
void MsgSetWaiter(const MsgWaiter& waiter);

// Timers: id per window; a timer with the same window and id is replaced.
bool TimerSet(WinId win, uintptr_t id, u32 periodMs);
bool TimerKill(WinId win, uintptr_t id);

// ---------------------------------------------------------------------------
// Keyboard

enum class Layout : u32 { Us = 0x0409, German = 0x0407 };
// The user's layout (the one characters come from); the US layout is always
// there for layout-independent mapping.
void KeySetLayout(Layout layout);
Layout KeyGetLayout();

enum class MapKind { VkToScan = 0, ScanToVk = 1, VkToChar = 2 };
// Maps in the given layout; 0 when there is no mapping. Letters map to their
// upper-case character, other keys to their unshifted character.
u32 KeyMap(u32 code, MapKind kind, Layout layout);

// Thread view (follows the keys as the thread's messages are taken): high bit
// while down, bit 0 the toggle.
u16 KeyGetState(u32 vk);
// The physical state now: high bit while down.
u16 KeyGetAsyncState(u32 vk);
// Synthesises a key as if typed (posted to the focus window).
void KeySynth(u32 vk, bool up);

// ---------------------------------------------------------------------------
// Mouse and cursor

WinId MouseSetCapture(WinId win);   // returns the previous capture window
bool MouseReleaseCapture();
WinId MouseGetCapture();
// Asks for one leave message when the pointer leaves the window.
bool MouseTrackLeave(WinId win);

bool CursorGetPos(Point& out);
bool CursorSetPos(s32 x, s32 y);
// Counting show/hide; returns the new count (shown while >= 0).
int CursorShow(bool show);
// Null clips to the whole screen.
bool CursorClip(const Rect* r);
bool CursorGetClip(Rect& out);
// 32 x 32 colour cursor: pixels A8R8G8B8, mask one bit per pixel (most
// significant first, 4 bytes per row, set = transparent).
HCursor CursorCreate(const u32* argb, const u8* mask, s32 hotX, s32 hotY);
bool CursorDestroy(HCursor c);
HCursor CursorSet(HCursor c);        // returns the previous cursor
HCursor CursorGetCurrent();
int CursorGetShowCount();
HCursor WinSetClassCursor(WinId win, HCursor c);
// Pixels of a cursor made here (for tests and the display host).
bool CursorGetImage(HCursor c, std::vector<u32>& argb, Point& hot);

// ---------------------------------------------------------------------------
// Screen

Rect ScreenGetRect();
Rect ScreenGetWorkArea();
void ScreenSet(const Rect& screen, const Rect& workArea);
// Version word of the system the program believes it runs on (NT family 6.1).
u32 SystemVersionWord();

// ---------------------------------------------------------------------------
// Pictures, fonts and text

enum class PixelFormat { Bgr24, Bgrx32 };

// A top-down picture in memory; the window layer never owns the pixels.
struct Picture {
    u8* pixels = nullptr;
    s32 width = 0, height = 0, stride = 0;
    PixelFormat format = PixelFormat::Bgr24;
};

// Copies a picture to the window's client area at (0, 0); the display host
// shows it. Also kept for reading back.
bool WinPresent(WinId win, const Picture& pic);
// The client area as last presented, 24-bit top-down BGR, rows packed.
bool WinReadPixels(WinId win, std::vector<u8>& bgr, s32& width, s32& height);

// Fonts: pixel height of the character cell, bold, underline. DejaVu Sans.
HFont FontCreate(s32 height, bool bold, bool underline);
void FontDestroy(HFont f);
s32 FontGetHeight(HFont f);

enum : u32 {
    TextLeft = 0, TextCenter = 1, TextRight = 2,
    TextTop = 0, TextBottom = 8,
};
// Draws UTF-8 text anti-aliased in colour (0xRRGGBB) with its reference point
// at x, y, clipped to clip (null: the picture).
bool TextDraw(Picture& pic, HFont f, s32 x, s32 y, u32 align, u32 rgb, const char* text,
              size_t len, const Rect* clip);
// Width in pixels of the text; fit (when given) receives the byte count of
// the longest prefix, on character boundaries, that is at most maxWidth wide.
s32 TextMeasure(HFont f, const char* text, size_t len, s32 maxWidth = -1, size_t* fit = nullptr);

// ---------------------------------------------------------------------------
// Clipboard (UTF-16 text)

bool ClipboardSetText(const char16_t* text, size_t len);
// False when the clipboard cannot be opened; out empty when it holds no text.
bool ClipboardGetText(std::u16string& out);

// ---------------------------------------------------------------------------
// Failure switches for tests of callers' failure paths

enum class Fault : u32 {
    ClipboardUnavailable = 1,   // opening the clipboard fails
    CursorCalls = 2,            // cursor position and clip queries fail
    PointConversion = 4,        // client/screen conversions fail
    WindowCreate = 8,           // window creation fails
};
void FaultSet(Fault f, bool on);
bool FaultIsSet(Fault f);

// Ms since the layer started (message times).
u32 HostTimeMs();

// Forgets every window, queue, class, cursor and font (tests).
void HostReset();

}  // namespace host
