/*
 * Drives the toolkit from events, with s_main as the state shared by the handlers. A tick stores
 * the raw and smoothed step, and the following frame event uses them to update, lay out and draw,
 * so a frame event before the first tick does nothing. Window-size events switch drawing on and
 * off and reset the layout. FrInit must run first: until it has finished, and again after
 * FrShutdown, the handlers here return without acting.
 */
#include "frames/FrMain.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Mem.h"
#include "events/EvtApi.h"
#include "events/EvtOs.h"
#include "frames/FrApi.h"
#include "frames/FrCache.h"
#include "frames/FrContent.h"
#include "frames/FrCursor.h"
#include "frames/FrFrame.h"
#include "frames/FrGraphics.h"
#include "frames/FrKey.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrNonclient.h"
#include "frames/FrTooltip.h"
#include "frames/FrTimer.h"

#include <algorithm>

namespace {

// Caps the step given to drawing after a long hidden spell; the update broadcast and the timers
// are not capped.
constexpr float kMaxFrameSeconds = 60.0f;

struct FrMainState {
    u32 initialised = 0;
    float raw = 0;
    float smoothed = 0;
    float average = 0.03f;
    // Real time not yet handed out by the smoothing; negative when too much has been handed out.
    float carry = 0;
    u32 drawing = 0;
    // Smoothed seconds that passed while the window had no area.
    float accumulated = 0;
    u32 clearRequested = 0;
};

FrMainState s_main;

// Nothing here takes the handlers off again, so those in this file test initialised before they
// touch any state.
void Register() {
    struct Entry {
        u32 code;
        EvtHandlerProc handler;
    };
    static const Entry kHandlers[] = {
        {EVT_TICK, FrOnTick},
        {EVT_FRAME, FrOnFrame},
        {EVT_CHAR, FrOnKeyEvent},
        {EVT_POINTER_SHOW, FrOnCursorShow},
        {EVT_IME_CANDIDATE_CLOSE, FrOnKeyEvent},
        {EVT_IME_CANDIDATE_CHANGE, FrOnKeyEvent},
        {EVT_IME_CANDIDATE_OPEN, FrOnKeyEvent},
        {EVT_IME_CHAR, FrOnKeyEvent},
        {EVT_IME_STATUS, FrOnInputStatus},
        {EVT_IME_READING, FrOnKeyEvent},
        {EVT_IME_RESET, FrOnKeyEvent},
        {EVT_IME_LAYOUT, FrOnKeyEvent},
        {EVT_IME_COMPOSITION, FrOnKeyEvent},
        {EVT_KEY_DOWN, FrOnKeyEvent},
        {EVT_KEY_UP, FrOnKeyEvent},
        {EVT_MOUSE_DOWN, FrOnMouseEvent},
        {EVT_MOUSE_LEAVE, FrOnMouseEvent},
        {EVT_MOUSE_MOVE, FrOnMouseEvent},
        {EVT_MOUSE_LOOK, FrOnMouseEvent},
        {EVT_MOUSE_UP, FrOnMouseEvent},
        {EVT_WHEEL, FrOnMouseEvent},
        {EVT_POSTED, FrOnPosted},
        {EVT_WINDOW_SIZE, FrOnWindowSize},
    };
    for (const Entry& e : kHandlers) EvtRegisterHandler(e.code, e.handler, 0);
}

}  // namespace

void FrInit(HHandle device) {
    KV_ASSERTM(!s_main.initialised, "FrApi: the frame toolkit is already started");
    KV_ASSERTM(device != nullptr, "FrApi: the frame toolkit needs a device");
    // A start after a shutdown begins with fresh timing and no leftover accumulated time.
    s_main = FrMainState{};
    FrGr().EvtGrBindDevice(device);
    Register();
    u32 width = 0, height = 0;
    EvtGetWindowSize(&width, &height);
    if (width && height) {
        FrRootResize(width, height);
        s_main.drawing = 1;
    } else {
        // Without a window area the tree still gets a usable root size, while drawing stays 0
        // until a window-size event brings a real one.
        FrRootResize(1024, 768);
    }
    // Queued so that the first frame step lays out the tree under it.
    FrLayoutQueue(FrBuildRoot(), 0);
    s_main.initialised = 1;
}

void FrShutdown() {
    if (!s_main.initialised) return;
    // The frames go first, while the modules reset below still hold their state.
    if (FrFrame* root = FrRelGetRoot()) FrFrameDestroy(root);
    FrMouseReset();
    FrCursorReset();
    FrKeyReset();
    FrTipReset();
    FrNonclientReset();
    FrModelShutdown();
    FrFontClearCache();
    // Ids start over only when no frame is left, or a live frame could share its id with a new
    // one.
    if (FrLiveFrameCount() == 0) FrResetIds();
    s_main.initialised = 0;
}

u32 FrIsInitialised() {
    return s_main.initialised;
}

float FrSmoothFrameTime(float dt) {
    // A long step pays out the whole carry and leaves the average alone, so one hitch does not
    // slow the frames after it.
    if (dt >= 0.25f) {
        const float result = dt + s_main.carry;
        s_main.carry = 0;
        return result;
    }
    // From an average of 0.03, a step of 0.046 gives an average and result of 0.032 and a carry of
    // 0.014. A next step of 0.032 returns 0.03375, paying back an eighth of the carry. When long
    // steps turn short, a negative carry can push the result to zero or below.
    s_main.average += (dt - s_main.average) * 0.125f;
    const float result = s_main.average + s_main.carry * 0.125f;
    s_main.carry += dt - result;
    return result;
}

float FrGetFrameSeconds() {
    return s_main.smoothed;
}

float FrGetRawFrameSeconds() {
    return s_main.raw;
}

void FrOnTick(const EvtInfo* info, const void* payload) {
    KV_ASSERTM(info->size == 4, "FrApi: tick payload size");
    if (!s_main.initialised) return;
    u32 ms;
    MemCopy(&ms, payload, sizeof ms);
    s_main.raw = float(ms) * 0.001f;
    s_main.smoothed = FrSmoothFrameTime(s_main.raw);
    // A step of zero or less sends no tick, and FrOnFrame skips it too; the difference stays in
    // the carry.
    if (s_main.smoothed > 0) {
        FrReleaseIds();
        FrTickMsg msg{s_main.smoothed, s_main.raw};
        FrMsgBroadcast(FrMsgTick, reinterpret_cast<uintptr_t>(&msg), 0);
    }
}

void FrOnFrame(const EvtInfo* info, const void*) {
    if (!s_main.initialised || s_main.smoothed <= 0) return;
    KV_ASSERTM(info->extra != nullptr, "FrApi: frame event without its clock record");
    FrUpdateAllMsg update{s_main.smoothed, s_main.raw, info->extra};
    FrMsgBroadcast(FrMsgUpdateAll, reinterpret_cast<uintptr_t>(&update), 0);
    // Updates and timers run even while nothing is drawn; timers count raw time, not smoothed.
    FrTimerTick(s_main.raw);
    if (!s_main.drawing) {
        s_main.accumulated += s_main.smoothed;
        return;
    }
    float t = s_main.smoothed;
    if (s_main.accumulated != 0) {
        t = s_main.accumulated;
        s_main.accumulated = 0;
    }
    KV_ASSERTM(t >= 0, "FrApi: negative frame time");
    // Five hidden minutes reach drawing as 60 seconds, not 300.
    t = std::min(t, kMaxFrameSeconds);
    const FrGraphicsServices& gr = FrGr();
    // Layout comes before the mouse step and drawing, so both work with this step's rectangles.
    FrLayoutPass();
    FrMouseOnFrame();
    gr.GrDeviceApplySettings(nullptr);
    FrDrawMsg draw{t};
    FrMsgBroadcast(FrMsgDraw, reinterpret_cast<uintptr_t>(&draw), 0);
    FrContentPass(t);
    FrCursorStep(t);
    // The clear must come before the cache and cursor are drawn, or it would wipe them.
    if (s_main.clearRequested) {
        const u32 black = 0;
        gr.GrDeviceClear(nullptr, 2, &black);
        s_main.clearRequested = 0;
    }
    FrCacheDraw(t);
    FrCursorDraw(t);
    FrMsgBroadcast(FrMsgAfterDraw, 0, 0);
    gr.GrDevicePresent(nullptr);
}

void FrOnWindowSize(const EvtInfo* info, const void* payload) {
    KV_ASSERTM(info->size == 8, "FrApi: window-size payload size");
    if (!s_main.initialised) return;
    u32 size[2];
    MemCopy(size, payload, sizeof size);
    const u32 visible = size[0] && size[1];
    // Counting starts from zero when the window loses its area; a further event while hidden keeps
    // what has piled up.
    if (s_main.drawing && !visible) s_main.accumulated = 0;
    s_main.drawing = visible;
    // While hidden, the root keeps its last size and the tree its layout.
    if (!visible) return;
    FrRootResize(size[0], size[1]);
    // The root has its new size by now, and every frame is laid out again in the next drawn step.
    FrResetLayout(FrRelGetRoot());
    FrCursorOnWindowSize(size[0], size[1]);
    s_main.clearRequested = 1;
}

void FrOnInputStatus(const EvtInfo*, const void* payload) {
    if (!s_main.initialised) return;
    EvtImeStatus status;
    MemCopy(&status, payload, sizeof status);
    const FrGraphicsServices& gr = FrGr();
    if (status.language == 3 && status.x == 0 && gr.GrDeviceGetModeSetting(nullptr, 0, 2) == 0) {
        gr.GrDeviceSetSetting(nullptr, 0, 2, 1);
        gr.GrDeviceSetSetting(nullptr, 0, 5, 0);
    }
    // Read before FrKeyOnInputStatus handles the new status, so the message can carry both the old
    // and the new language.
    const u32 before = FrKeyGetInputLanguage();
    FrKeyOnInputStatus(payload);
    if (before != status.language) {
        FrInputLanguageMsg msg{before, status.language};
        FrMsgBroadcast(FrMsgInputLanguage, reinterpret_cast<uintptr_t>(&msg), 0);
    }
}

void FrOnPosted(const EvtInfo* info, const void* payload) {
    if (!s_main.initialised) return;
    EvtPostHeader header;
    KV_ASSERT(info->size >= sizeof header);
    MemCopy(&header, payload, sizeof header);
    // The message points into the event's payload just behind the header; the data is not copied
    // here.
    FrPostedMsg msg{header.code, header.key, header.length,
                    static_cast<const u8*>(payload) + sizeof header};
    FrMsgBroadcast(FrMsgPosted, reinterpret_cast<uintptr_t>(&msg), 0);
}
