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
// notifications FrMsgUiBase + n.
enum FrMsgCode : u32 {
    FrMsgUpdate = 1,
    FrMsgActivate = 2,
    FrMsgChar = 3,
    FrMsgClassQuery = 4,
    FrMsgClassInit = 5,
    FrMsgClassExit = 6,
    FrMsgCloseQuery = 7,
    FrMsgPaint = 8,
    FrMsgAttach = 9,
    FrMsgCreate = 10,
    FrMsgDetach = 11,
    FrMsgEnable = 12,
    FrMsgGetMargins = 13,
    FrMsgHitTestClient = 14,
    FrMsgHitTest = 15,
    FrMsgImeCandidates = 16,
    FrMsgImeCandidatesClosed = 17,
    FrMsgImeCandidatesOpened = 18,
    FrMsgImeStatus = 19,
    FrMsgImeReset = 20,
    FrMsgImeReading = 21,
    FrMsgImeLayout = 22,
    FrMsgImeComposition = 23,
    FrMsgKeyDown = 24,
    FrMsgFocus = 25,
    FrMsgKeyUp = 26,
    FrMsgAlpha = 27,
    FrMsgMouseDown = 28,
    FrMsgMouseHover = 29,
    FrMsgDragFinished = 30,
    FrMsgDragMove = 31,
    FrMsgDrop = 32,
    FrMsgDropTarget = 33,
    FrMsgDragOver = 34,
    FrMsgNonclientState = 35,
    FrMsgMouseMove = 36,
    FrMsgMouseDelta = 37,
    FrMsgMouseUp = 38,
    FrMsgWheel = 39,
    FrMsgChildNotify = 40,
    FrMsgNotify = 41,
    FrMsgPlaced = 42,
    FrMsgCacheDraw = 43,
    FrMsgShow = 44,
    FrMsgSize = 45,
    FrMsgMeasure = 46,
    FrMsgFont = 47,
    FrMsgTextReady = 48,
    FrMsgTimer = 49,
    FrMsgDragStart = 50,
    FrMsgDragEnd = 51,
    FrMsgResizeStart = 52,
    FrMsgResizeEnd = 53,
    FrMsgUpdateAll = 54,
    FrMsgTick = 55,
    FrMsgInputLanguage = 56,
    FrMsgKeyMapChanged = 57,
    FrMsgFontsChanged = 58,
    FrMsgHoverChanged = 59,
    FrMsgPosted = 60,
    FrMsgDraw = 61,
    FrMsgAfterDraw = 62,
    FrMsgScreenSize = 63,
    FrMsgFirstControl = 64,
    FrMsgUiBase = 0x10000000,
};

// Notification codes of the toolkit (messages 40 and 41); controls use 6 and up.
enum : u32 {
    FrNotifyCloseRequest = 1,
    FrNotifyCreated = 2,
    FrNotifyDestroying = 3,
    FrNotifyRectChanged = 4,
    FrNotifyMouseDown = 5,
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
