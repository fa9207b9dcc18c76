#pragma once
// Shared types of the frame toolkit: frame coordinates, anchors, style and
// flag bits, hit codes, message codes and the records every frame procedure
// receives. Frames are referred to by frame id; 0 means no frame (and, where
// a call says so, the root).

#include "base/rtl/Types.h"

// Frame units, y upward, origin at the lower-left corner of the screen.
struct FrRectF {
    float x0, y0, x1, y1;
};
struct FrPointF {
    float x, y;
};
struct FrSizeF {
    float w, h;
};
struct FrPairS16 {
    s16 w, h;
};

// How a frame's edges follow its parent's client rectangle.
struct FrAnchor {
    u32 flags;
    float a[4];
};
static_assert(sizeof(FrAnchor) == 20);

enum : u32 {
    FR_ANCHOR_FORM = 0x1,  // position from the frame's form control (default)
    FR_ANCHOR_LEFT = 0x2,
    FR_ANCHOR_BOTTOM = 0x4,
    FR_ANCHOR_RIGHT = 0x8,
    FR_ANCHOR_TOP = 0x10,
};

// Style bits, given at creation.
enum : u32 {
    FR_STYLE_HIDDEN = 0x1,
    FR_STYLE_DISABLED = 0x2,
    FR_STYLE_POPUP = 0x8,
    FR_STYLE_MODAL = 0x10,  // with FR_STYLE_TOPLEVEL: centred on the screen
    FR_STYLE_TOPLEVEL = 0x20,
    FR_STYLE_SCENE = 0x40,  // normalised coordinates -1..1
    FR_STYLE_FILL = 0x80,   // fills the parent's client rectangle
    FR_STYLE_QUEUE_PARENT = 0x100,
    FR_STYLE_INVALIDATE_PARENT = 0x200,
};

// The frame flags word.
enum : u32 {
    FR_FLAG_CHILD_OFFSET = 0x1,
    FR_FLAG_NO_AREA = 0x2,
    FR_FLAG_CREATED = 0x4,
    FR_FLAG_DESTROYING = 0x8,
    FR_FLAG_DISABLED = 0x10,
    FR_FLAG_FOCUS = 0x20,
    FR_FLAG_MOUSE_OVER = 0x40,
    FR_FLAG_DROP_TARGET = 0x80,
    FR_FLAG_HIDDEN = 0x200,
    FR_FLAG_CUSTOM_ALPHA = 0x400,
    FR_FLAG_LAID_OUT = 0x800,
    FR_FLAG_NO_CACHE_DRAW = 0x1000,
    FR_FLAG_SIZE_OWED = 0x2000,
    FR_FLAG_WITH_INTERFACE = 0x4000,
    FR_FLAG_NC_MOVE = 0x8000,
    FR_FLAG_NC_RESIZE = 0x10000,
    FR_FLAG_TRANSPARENT = 0x20000,
    FR_FLAGS_INITIAL = 0x4100,
    FR_FLAGS_NOT_DISPLAYED = FR_FLAG_NO_AREA | FR_FLAG_HIDDEN | FR_FLAG_TRANSPARENT,
};

// Hit and non-client part codes.
enum : u32 {
    FR_HIT_NONE = 0,
    FR_HIT_CLIENT = 1,
    FR_HIT_CLOSE = 2,
    FR_HIT_NONCLIENT = 3,
    FR_HIT_CAPTION = 12,
};

// Message codes of the toolkit (0..63). Controls use 64 and above; UI
// notifications FR_MSG_UI_BASE + n.
enum FrMsgCode : u32 {
    FR_MSG_UPDATE = 1,
    FR_MSG_ACTIVATE = 2,
    FR_MSG_CHAR = 3,
    FR_MSG_CLASS_QUERY = 4,
    FR_MSG_CLASS_INIT = 5,
    FR_MSG_CLASS_EXIT = 6,
    FR_MSG_CLOSE_QUERY = 7,
    FR_MSG_PAINT = 8,
    FR_MSG_ATTACH = 9,
    FR_MSG_CREATE = 10,
    FR_MSG_DETACH = 11,
    FR_MSG_ENABLE = 12,
    FR_MSG_GET_MARGINS = 13,
    FR_MSG_HIT_TEST_CLIENT = 14,
    FR_MSG_HIT_TEST = 15,
    FR_MSG_IME_CANDIDATES = 16,
    FR_MSG_IME_CANDIDATES_CLOSED = 17,
    FR_MSG_IME_CANDIDATES_OPENED = 18,
    FR_MSG_IME_STATUS = 19,
    FR_MSG_IME_RESET = 20,
    FR_MSG_IME_READING = 21,
    FR_MSG_IME_LAYOUT = 22,
    FR_MSG_IME_COMPOSITION = 23,
    FR_MSG_KEY_DOWN = 24,
    FR_MSG_FOCUS = 25,
    FR_MSG_KEY_UP = 26,
    FR_MSG_ALPHA = 27,
    FR_MSG_MOUSE_DOWN = 28,
    FR_MSG_MOUSE_HOVER = 29,
    FR_MSG_DRAG_FINISHED = 30,
    FR_MSG_DRAG_MOVE = 31,
    FR_MSG_DROP = 32,
    FR_MSG_DROP_TARGET = 33,
    FR_MSG_DRAG_OVER = 34,
    FR_MSG_NONCLIENT_STATE = 35,
    FR_MSG_MOUSE_MOVE = 36,
    FR_MSG_MOUSE_DELTA = 37,
    FR_MSG_MOUSE_UP = 38,
    FR_MSG_WHEEL = 39,
    FR_MSG_CHILD_NOTIFY = 40,
    FR_MSG_NOTIFY = 41,
    FR_MSG_PLACED = 42,
    FR_MSG_CACHE_DRAW = 43,
    FR_MSG_SHOW = 44,
    FR_MSG_SIZE = 45,
    FR_MSG_MEASURE = 46,
    FR_MSG_FONT = 47,
    FR_MSG_TEXT_READY = 48,
    FR_MSG_TIMER = 49,
    FR_MSG_DRAG_START = 50,
    FR_MSG_DRAG_END = 51,
    FR_MSG_RESIZE_START = 52,
    FR_MSG_RESIZE_END = 53,
    FR_MSG_UPDATE_ALL = 54,
    FR_MSG_TICK = 55,
    FR_MSG_INPUT_LANGUAGE = 56,
    FR_MSG_KEY_MAP_CHANGED = 57,
    FR_MSG_FONTS_CHANGED = 58,
    FR_MSG_HOVER_CHANGED = 59,
    FR_MSG_POSTED = 60,
    FR_MSG_DRAW = 61,
    FR_MSG_AFTER_DRAW = 62,
    FR_MSG_SCREEN_SIZE = 63,
    FR_MSG_FIRST_CONTROL = 64,
    FR_MSG_UI_BASE = 0x10000000,
};

// Notification codes of the toolkit (messages 40 and 41); controls use 6 and up.
enum : u32 {
    FR_NOTIFY_CLOSE_REQUEST = 1,
    FR_NOTIFY_CREATED = 2,
    FR_NOTIFY_DESTROYING = 3,
    FR_NOTIFY_RECT_CHANGED = 4,
    FR_NOTIFY_MOUSE_DOWN = 5,
};

// What a frame procedure receives.
struct FrMsgInfo {
    u32 frameId;  // 0 for the class messages 4, 5 and 6
    u32 code;
    uintptr_t* data;  // the handler's data word
    u32 style;
    u32 flags;  // the handler's flags
    u32 index;  // the handler's place in the stack, 0 the base-most
};

using FrProc = u32 (*)(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// Handler flag: the entry is attached (between messages 9 and 11).
constexpr u32 FR_HANDLER_ATTACHED = 0x80000000u;

// wparam of message 4. A class names its base and what its base's entry gets.
struct FrClassQuery {
    u32 parentId;
    u32* style;  // the new frame's style word; a class may change it
    uintptr_t param;
    FrProc* outBase;
    u32* outFlags;
    uintptr_t* outParam;
};

// wparam of messages 40 and 41.
struct FrNotifyInfo {
    u32 frameId;
    u32 childId;
    u32 code;
    uintptr_t wparam;
    uintptr_t lparam;
};

// Records of the toolkit's broadcasts and layout messages; each goes out with
// wparam pointing at it (lparam 0).
struct FrTickMsg {  // 55
    float smoothed;
    float raw;
};
struct FrUpdateAllMsg {  // 54
    float smoothed;
    float raw;
    void* clock;  // the frame event's EvtClockRecord
};
struct FrInputLanguageMsg {  // 56
    u32 oldLanguage;
    u32 newLanguage;
};
struct FrFontsChangedMsg {  // 58
    u32 fontSet;
    u32 flag;
};
struct FrPostedMsg {  // 60
    u32 code;
    u32 key;
    u32 length;
    const void* data;  // valid during the broadcast only
};
struct FrDrawMsg {  // 61
    float seconds;
};
struct FrScreenSizeMsg {  // 63
    u32 width;  // window pixels
    u32 height;
    float rootWidth;  // frame units
    float rootHeight;
    float pixelUnit;
};
struct FrMeasureMsg {  // 46
    float availableWidth;
    float availableHeight;
    FrSizeF* out;  // zeroed before sending
};
struct FrSizeMsg {  // 45
    float clientWidth;
    float clientHeight;
    FrRectF outer;  // relative to the client origin
};
struct FrPlacedMsg {  // 42
    float x, y;  // outer lower-left corner relative to the parent's client origin
    float width, height;
    float parentWidth, parentHeight;
};
struct FrHitTestMsg {  // 14, 15
    float x, y;  // relative to the tested rectangle's lower-left corner
    float width, height;
    u32* result;
};

// Records of the drawing messages; each goes out with wparam pointing at it.
struct FrUpdateMsg {  // 1
    u32 a;
    u32 b;
    FrRectF rect;
    u32 c;
    uintptr_t d;  // an out pointer for some classes
};
struct FrPaintInfo {  // 8
    u32 layers;  // being rebuilt
    float clientWidth;
    float clientHeight;
    FrRectF client;  // local coordinates: {0, 0, width, height}
    FrRectF outer;   // local coordinates
    u32 pressedPart;  // non-client parts, 0 unless the frame is being moved or resized
    u32 hoveredPart;
};
struct FrCacheDrawMsg {  // 43
    float seconds;
    float viewport[4];  // fractions of the root
};
struct FrTextReadyMsg {  // 48
    u32 index;
    const char16_t* text;
};
struct FrTimerMsg {  // 49
    u32 id;
    float elapsed;
};
