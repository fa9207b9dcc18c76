#pragma once
// Event codes, the record every handler receives and the payload layouts.
// Payloads sit at 4-byte boundaries inside the queue's blocks, so every layout
// here is made of 32-bit words.

#include "base/rtl/Types.h"

enum EvtCode : u32 {
    EVT_ACTIVATE = 0,       // u32 1 when the application becomes active
    EVT_TICK = 1,           // u32 milliseconds since the previous step
    EVT_FRAME = 2,          // u32 milliseconds; extra = the EvtClockRecord
    EVT_CHAR = 3,           // EvtCharPayload
    EVT_START = 4,          // EvtStartHeader, then the start data
    EVT_POINTER_SHOW = 5,   // u32 0 hidden by mouse-look, 1 shown again
    EVT_QUIT = 6,           // none; appending it closes the queue
    EVT_CLOCK_CHANGED = 7,  // u32 new word 0, new word 1, old word 0, old word 1
    EVT_DRIVER_ERROR = 8,
    EVT_DEVICE_RESET = 9,
    EVT_IME_CANDIDATE_CHANGE = 10,
    EVT_IME_CANDIDATE_CLOSE = 11,
    EVT_IME_CANDIDATE_OPEN = 12,
    EVT_IME_CHAR = 13,    // EvtCharPayload
    EVT_IME_STATUS = 14,  // EvtImeStatus
    EVT_IME_READING = 15,
    EVT_IME_RESET = 16,
    EVT_IME_LAYOUT = 17,  // EvtImeStatus
    EVT_IME_COMPOSITION = 18,
    EVT_KEY_DOWN = 20,  // EvtKeyPayload
    EVT_KEY_UP = 21,    // EvtKeyPayload
    EVT_FOCUS_LOST = 22,
    EVT_MOUSE_LOOK = 23,  // EvtMousePayload: button 5, dx, dy
    EVT_MOUSE_DOWN = 24,  // EvtMousePayload
    EVT_MOUSE_LEAVE = 25,
    EVT_MOUSE_MOVE = 26,    // EvtMousePayload: button 5
    EVT_MOUSE_UP = 27,      // EvtMousePayload
    EVT_WHEEL = 28,         // EvtMousePayload: button = signed wheel delta
    EVT_WINDOW_MOVED = 29,  // s32 x, s32 y
    EVT_POSTED = 30,        // EvtPostHeader, then the data
    EVT_FOCUS_GAINED = 31,
    EVT_WINDOW_SIZE = 32,  // u32 width, u32 height of the client area
    EVT_TIMER = 34,        // EvtTimerPayload; only to the timer's own callback
    EVT_SIGNAL = 35,       // u32 id; reaches no handler
    EVT_CLOCK = 36,        // the clock record's two words; reaches no handler
};

// Codes with a handler list (0..34; 34 itself cannot be registered).
constexpr u32 kEvtHandlerCodes = 35;
constexpr u32 kEvtCodeCount = 37;

// EvtInfo::flags.
constexpr u32 EVT_INFO_REPLAYED = 1;
constexpr u32 EVT_INFO_LIVE = 2;

struct EvtInfo {
    u32 flags;
    u32 code;
    u32 size;     // payload bytes
    u32* stop;    // a handler writes nonzero to end the dispatch after it; null for timers
    void* extra;  // EvtClockRecord* for the frame event, else null
};

using EvtHandlerProc = void (*)(const EvtInfo* info, const void* payload);

// Passed to frame-event handlers as EvtInfo::extra; reset before every frame event.
struct EvtClockRecord {
    u32 word[2];
    u32 waitLimit;  // ms; a frame handler may lower it
};

constexpr u32 kEvtWaitLimit = 600000;

// Modifier mask bits.
constexpr u32 EVT_MOD_ALT = 1;
constexpr u32 EVT_MOD_CTRL = 2;
constexpr u32 EVT_MOD_SHIFT = 4;

// EvtKeyPayload::flags and EvtCharPayload::flags.
constexpr u32 EVT_KEY_REPEAT = 0x4000;

struct EvtCharPayload {
    u16 unit;  // UTF-16
    u16 padding;
    u32 flags;
    u32 modifiers;
};

struct EvtKeyPayload {
    u32 key;  // 0..116
    u32 flags;
    u32 modifiers;
};

// Button 5 marks movement; the wheel carries its signed delta in button.
constexpr u32 EVT_BUTTON_MOVE = 5;
constexpr u32 EVT_MOUSE_DOUBLE = 1;

struct EvtMousePayload {
    u32 button;
    u32 flags;
    float x;  // fraction of the client width
    float y;  // fraction of the client height, from the bottom
    u32 buttons;
    u32 modifiers;
};

struct EvtImeStatus {
    u32 x;
    u32 value;  // bit 0: the input method is on
    u32 language;
};

struct EvtStartHeader {
    u32 fileTimeLow;  // UTC, 100 ns since 1601
    u32 fileTimeHigh;
    u32 ms;          // the context's creation time
    u32 dataLength;  // the start data follows
    u64 FileTime() const { return (u64(fileTimeHigh) << 32) | fileTimeLow; }
};

struct EvtPostHeader {
    u32 code;
    u32 key;
    u32 length;  // the data follows
};

struct EvtTimerPayload {
    u32 parameter;
    float seconds;  // since the timer was set
};

static_assert(sizeof(EvtCharPayload) == 12 && sizeof(EvtKeyPayload) == 12);
static_assert(sizeof(EvtMousePayload) == 24 && sizeof(EvtImeStatus) == 12);
static_assert(sizeof(EvtStartHeader) == 16 && sizeof(EvtPostHeader) == 12);
static_assert(sizeof(EvtTimerPayload) == 8);
