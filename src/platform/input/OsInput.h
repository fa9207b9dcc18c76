#pragma once
// The input layer: window messages of the game window become a stream of small
// input records (keys, characters, mouse, focus, size, input-method notices)
// with the program's own layout-independent key codes. Game thread only.

#include "base/rtl/Types.h"
#include "host/win/HostWin.h"

// Raw message as the window procedure received it. payload: a heap block for
// the input-method layers' own messages 0x8002 to 0x800A, else null.
struct OsInputMsg {
    host::WinId window;
    u32 message;
    uintptr_t wparam;
    intptr_t lparam;
    void* payload;
};

// Translated record. data: a heap block owned by the consumer once returned
// (kinds 4, 5, 9, 12 and records copied whole by message 0x8004); freed with MemFree.
struct OsInputRecord {
    u32 kind;
    s32 x;
    s32 y;
    u32 value;
    u32 flags;
    void* data;
};

enum : u32 {
    OS_INPUT_CHAR = 0,
    OS_INPUT_DEVICE_CHANGE = 1,
    OS_INPUT_DRIVER_ERROR = 2,
    OS_INPUT_DEVICE_RESET = 3,
    OS_INPUT_IME_CANDIDATE_CHANGE = 4,
    OS_INPUT_IME_CANDIDATE_OPEN = 5,
    OS_INPUT_IME_CANDIDATE_CLOSE = 6,
    OS_INPUT_IME_CHAR = 7,
    OS_INPUT_IME_STATUS = 8,
    OS_INPUT_IME_READING = 9,
    OS_INPUT_IME_READING_END = 10,
    OS_INPUT_IME_SELECTION = 11,
    OS_INPUT_IME_COMPOSITION = 12,
    OS_INPUT_KEY_DOWN = 13,
    OS_INPUT_KEY_UP = 14,
    OS_INPUT_FOCUS_LOST = 15,
    OS_INPUT_MOUSE_DOWN = 16,
    OS_INPUT_MOUSE_LEAVE = 17,
    OS_INPUT_MOUSE_MOVE = 18,
    OS_INPUT_MOUSE_UP = 19,
    OS_INPUT_CAPTURE_LOST = 20,
    OS_INPUT_WHEEL = 21,
    OS_INPUT_WINDOW_MOVED = 22,
    OS_INPUT_APP_ACTIVATE = 23,
    OS_INPUT_WINDOW_ACTIVATE = 24,
    OS_INPUT_FOCUS_GAINED = 25,
    OS_INPUT_WINDOW_SIZED = 26,
    OS_INPUT_TIMER = 27,
};

// Layout-independent key codes 0..116 (physical positions of the US layout).
using OsInputKey = u32;
constexpr OsInputKey OS_KEY_ALT = 0;
constexpr OsInputKey OS_KEY_CTRL = 1;
constexpr OsInputKey OS_KEY_SHIFT = 2;
constexpr OsInputKey OS_KEY_CAPS_LOCK = 5;
constexpr OsInputKey OS_KEY_PRINT_SCREEN = 16;
constexpr OsInputKey OS_KEY_ENTER = 20;
constexpr OsInputKey OS_KEY_SPACE = 21;
constexpr OsInputKey OS_KEY_RIGHT = 30;
constexpr OsInputKey OS_KEY_F4 = 35;
constexpr OsInputKey OS_KEY_UNKNOWN = 116;

// Messages of the game window reserved for the input layer.
constexpr u32 OS_MSG_DRIVER_ERROR = 0x8000;
constexpr u32 OS_MSG_DEVICE_RESET = 0x8001;

// Queues a window message (after the input-method filter). Returns the
// filter's result: nonzero means "do not pass it to the default procedure".
int OsInputMessage(host::WinId window, u32 message, uintptr_t wparam, intptr_t lparam);
// Queues a ready raw record. Returns 1.
int OsInputPostRecord(const OsInputMsg& msg);
// One step of the thread's message loop: 0 when nothing waits, else 1 (quit
// set to 1 when the quit message was taken).
int OsInputPumpMessage(int* quit);
// Drops a quit message left unread in the thread's queue (the windows of an
// ended run post it as they close).
void OsInputDiscardQuit();
// Next translated record: 1, or 0 when the queue is drained.
int OsInputGetRecord(OsInputRecord* out);
// Called after every present: ages the queue; a close request left unread for
// three presents destroys the window.
void OsInputWindowDestroyed(host::WinId window);

int OsInputMouseLookBegin();
void OsInputMouseLookEnd();

int OsInputIsKeyDown(OsInputKey key);      // Alt, Ctrl, Shift, Space, Right only
int OsInputIsShiftDown(OsInputKey key);    // Shift only
int OsInputIsCapsLockOn(OsInputKey key);   // Caps Lock only
// The character the key gives in the user's layout (0 when none).
u32 OsInputKeyToChar(OsInputKey key);

void OsInputImePageDown();
void OsInputImePageUp();

// Precision-control bits of the x87 control word (mask 0x300).
u32 OsGetFpuPrecision();
u32 OsSetFpuPrecision(u32 bits);

// One raw record to at most one input record (1 when it gave one). Native
// windows translate their messages with it directly.
int OsInputTranslate(const OsInputMsg& msg, OsInputRecord* out);
// The key code of a key message.
OsInputKey OsInputMapKey(uintptr_t wparam, intptr_t lparam);
