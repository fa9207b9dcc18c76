/*
 * Creates, closes and destroys frames, and forwards id-based calls to the modules that hold the
 * state. A new frame is set up by each module in turn, then gets its procedure, the created flag
 * and the creation messages; destruction takes children first, then detaches procedures, then
 * releases each module's share. Messages and notices can run procedures that destroy the very
 * frame being handled, so ids are tested again after them before the pointer is used.
 */
#include "frames/FrApi.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/RtlMath.h"
#include "events/EvtOs.h"
#include "frames/FrContent.h"
#include "frames/FrFrame.h"
#include "frames/FrGraphics.h"
#include "frames/FrModel.h"
#include "frames/FrNonclient.h"
#include "frames/FrText.h"

#include <cmath>
#include <new>

namespace {

// The flags are assigned outright after most modules have run, so only FrTimerInitFrame sees them
// in place. The text style is copied from the parent once, here; a later change to the parent's
// field does not reach the child through this code.
FrFrame* FrameInit(FrFrame* parent, u32 style, u32 childId, const char16_t* name) {
    auto* f = new (MemAlloc(sizeof(FrFrame), 0, "FrApi", __LINE__)) FrFrame;
    FrCacheInitFrame(f);
    FrContentInitFrame(f);
    FrCursorInitFrame(f);
    FrFormInitSlot(f);
    FrKeyInitFrame(f);
    FrMouseInitFrame(f);
    FrMsgInitStack(f, childId);
    FrRectInitFrame(f);
    FrRelationInit(f, parent, childId, name);
    f->flags = FR_FLAGS_INITIAL;
    f->style = style;
    f->textStyle = parent ? parent->textStyle : 0;
    FrTimerInitFrame(f);
    return f;
}

}  // namespace

FrFrame* FrApiFrame(u32 id) {
    KV_ASSERTM(id != 0, "FrApi: frame id 0 where a frame is required");
    return FrFrameFromId(id);
}

FrFrame* FrApiFrameOrRoot(u32 id) {
    if (id) return FrFrameFromId(id);
    FrFrame* root = FrRelGetRoot();
    KV_ASSERTM(root != nullptr, "FrApi: no root frame");
    return root;
}

// The root gets no procedure and no creation messages. It still needs the created flag, because
// FrFrameDestroy asserts it.
FrFrame* FrBuildRoot() {
    KV_ASSERTM(FrRelGetRoot() == nullptr, "FrApi: a root frame exists");
    FrFrame* root = FrameInit(nullptr, 0, 0, nullptr);
    FrameUpdateFlags(root, FR_FLAG_CREATED, 0, 0);
    return root;
}

u32 FrameCreate(u32 parentOrRoot, u32 style, u32 childId, FrProc proc, uintptr_t param,
                const char16_t* name) {
    FrFrame* parent = FrApiFrameOrRoot(parentOrRoot);
    FrFrame* frame = FrameInit(parent, style, childId, name);
    KV_ASSERTM(frame != nullptr, "FrApi: frame creation failed");
    // The id is taken while the pointer is surely good. Attaching the procedure, the notice and
    // the create message can each end the frame, so the id returned may already be dead and a
    // caller that cares must test it.
    const u32 id = FrFrameId(frame);
    FrMsgAttachChain(frame, proc, param);
    if (!FrameIdIsLive(id)) return id;
    FrameUpdateFlags(frame, FR_FLAG_CREATED, 0, 0);
    FrNotify(frame, FrNotifyCreated, 0, 0);
    if (FrameIdIsLive(id)) FrMsgSend(frame, FrMsgCreate, 0, 0);
    return id;
}

// Asks twice before destroying: first the frame's own procedure, then the listeners of the close
// notice. Either can refuse by writing nonzero through the pointer in the last argument. If the
// frame disappears during either step, the result is 1, as if it had been closed here.
u32 FrameClose(u32 id) {
    FrFrame* frame = FrApiFrame(id);
    u32 refuse = 0;
    FrMsgSend(frame, FrMsgCloseQuery, 0, reinterpret_cast<uintptr_t>(&refuse));
    if (!FrameIdIsLive(id)) return 1;
    if (refuse) return 0;
    FrNotify(frame, FrNotifyCloseRequest, 0, reinterpret_cast<uintptr_t>(&refuse));
    if (FrameIdIsLive(id)) {
        if (refuse) return 0;
        FrFrameDestroy(frame);
    }
    return 1;
}

void FrFrameDestroy(FrFrame* frame) {
    KV_ASSERT(frame != nullptr);
    KV_ASSERTM(frame->flags & FR_FLAG_CREATED, "FrApi: destroying a frame never created");
    const u32 id = FrFrameId(frame);
    // A nested call for a frame already being destroyed sends no second notice but carries on with
    // the teardown. The outer call then finds the id dead and returns without touching freed
    // memory.
    const bool wasDestroying = frame->flags & FR_FLAG_DESTROYING;
    FrameUpdateFlags(frame, FR_FLAG_DESTROYING, 0, 0);
    if (!wasDestroying) FrNotify(frame, FrNotifyDestroying, 0, 0);
    if (!FrameIdIsLive(id)) return;
    // The last child is looked up afresh on each pass, because destroying one can run code that
    // changes the list. No sibling pointer is kept across the call.
    while (FrFrame* child = FrRelGetRelative(frame, FR_REL_LAST_SIBLING, nullptr)) {
        FrFrameDestroy(child);
        if (!FrameIdIsLive(id)) return;
    }
    if (frame->style & FR_STYLE_TOPLEVEL) FrTopLevelRemove(frame);
    // Detaching is the last step followed by a liveness test; from here on the code relies on the
    // frame staying alive until it is freed.
    FrMsgDetachAll(frame);
    if (!FrameIdIsLive(id)) return;

    // The parent is read now because FrRelationDestroy comes before FrRectReleaseFrame, which
    // still needs it.
    FrFrame* parent = FrFrameParent(frame);
    FrKeyReleaseRefs(frame);
    FrMouseReleaseRefs(frame);
    FrTextOnFrameDestroyed(frame);
    FrTooltipReleaseFrame(frame);
    FrTimerReleaseFrame(frame);
    FrRelationDestroy(frame);
    FrRectReleaseFrame(frame, parent);
    FrNonclientReleaseFrame(frame);
    FrMsgReleaseStack(frame);
    FrMouseReleaseFrame(frame);
    FrLayoutReleaseFrame(frame);
    FrKeyReleaseFrame(frame);
    FrCursorReleaseFrame(frame);
    FrContentReleaseFrame(frame);
    FrCacheFreeFrame(frame);
    // The frame was built with placement new in heap memory, so its destructor is called by hand
    // before the memory is returned.
    frame->~FrFrame();
    MemDelete(frame);
}

u32 FrameDestroy(u32 id) {
    if (!FrameIdIsLive(id)) return 0;
    FrFrameDestroy(FrFrameFromId(id));
    return 1;
}

void FrameDestroyChildren(u32 id) {
    FrFrame* frame = FrApiFrame(id);
    while (FrFrame* child = FrRelGetRelative(frame, FR_REL_LAST_SIBLING, nullptr)) {
        FrFrameDestroy(child);
        if (!FrameIdIsLive(id)) return;
    }
}

u32 FrameIsValid(u32 id) {
    return FrameIdIsLive(id);
}

u32 FrameIsDestroying(u32 id) {
    // The result is the masked flag bit, not 1, so compare it with zero only.
    return FrApiFrame(id)->flags & FR_FLAG_DESTROYING;
}

// --- State of the frame as a whole ---

void FrameShow(u32 id, u32 visible) {
    FrFrame* frame = FrApiFrame(id);
    const u32 on = visible ? 1 : 0;
    // Past this test the state is known to differ from the request, which is why one flag update
    // serves both showing and hiding. Repeated calls with the same value send no message.
    if (on == !(frame->flags & FR_FLAG_HIDDEN)) return;
    FrameUpdateFlags(frame, 0, 0, FR_FLAG_HIDDEN);
    if (FrameIdIsLive(id)) FrMsgSend(frame, FrMsgShow, on, 0);
}

void FrameEnable(u32 id, u32 enable) {
    FrFrame* frame = FrApiFrame(id);
    const u32 on = enable ? 1 : 0;
    if (on == !(frame->flags & FR_FLAG_DISABLED)) return;
    FrameUpdateFlags(frame, 0, 0, FR_FLAG_DISABLED);
    if (FrameIdIsLive(id)) FrMsgSend(frame, FrMsgEnable, on, 0);
}

u32 FrameIsVisible(u32 id) {
    return !(FrApiFrame(id)->flags & FR_FLAG_HIDDEN);
}

u32 FrameIsEnabled(u32 id) {
    return !(FrApiFrame(id)->flags & FR_FLAG_DISABLED);
}

u32 FrameIsDisplayed(u32 id) {
    return FrRelIsDisplayed(FrApiFrame(id));
}

u32 FrameIsEffectivelyEnabled(u32 id) {
    return FrRelIsEnabledDeep(FrApiFrame(id));
}

u32 FrameTestStyle(u32 id, u32 mask) {
    return FrApiFrame(id)->style & mask;
}

void FrameSetUserValue(u32 id, u32 value) {
    FrApiFrame(id)->userValue = value;
}

u32 FrameGetUserValue(u32 id) {
    return FrApiFrame(id)->userValue;
}

u32 FrameGetChildId(u32 id) {
    return FrApiFrame(id)->stack.childId;
}

// --- Scale and pixel helpers ---

float FrameGetPixelUnit() {
    return FrFontGetPixelUnit();
}

float FrameSnapCoord(float value) {
    const float unit = FrFontGetPixelUnit();
    // Rounds up to a whole pixel unit but forgives an excess of about a hundredth of a unit. With
    // a unit of 0.5, 1.004 becomes 1.0 while 1.02 becomes 1.5.
    return std::ceil(value / unit - 0.01f) * unit;
}

void FrameSnapPoint(FrPointF* out, FrPointF point) {
    KV_ASSERT(out != nullptr);
    // Unlike FrameSnapCoord this goes to the nearest unit, with halves to even in the default
    // rounding mode: at unit 1, 2.5 gives 2 here and 3 there.
    const float unit = FrFontGetPixelUnit();
    *out = {std::nearbyint(point.x / unit) * unit, std::nearbyint(point.y / unit) * unit};
}

void FrameSetFontSet(u32 fontSet, u32 flags) {
    // The new font set must be current before the root is resized and the layout reset. Flags of 3
    // skip this block and broadcast a second word of 1.
    if (!(flags & 1)) {
        FrFontSetSet(fontSet);
        FrRootResizeFromWindow();
        FrResetLayout(FrRelGetRoot());
    }
    FrNonclientRedecodeTitles();
    FrFontsChangedMsg msg{fontSet, (flags >> 1) & 1};
    FrMsgBroadcast(FrMsgFontsChanged, reinterpret_cast<uintptr_t>(&msg), 0);
}

void FrameSetUiScaleLevel(s32 level) {
    FrFontSetStep(level);
    FrRootResizeFromWindow();
    FrResetLayout(FrRelGetRoot());
}

s32 FrameRefreshUiScale() {
    return FrFontGetStep();
}

float FrameGetUiScale() {
    return FrFontGetScale();
}

u32 FrameIsUiScaleAutomatic() {
    return 0;
}

// --- Control messages and text records ---

u32 FrameSendRectMessage(u32 id, u32 code, const char16_t* text, u32 length, FrRectF rect,
                         u32 layoutFlags, u32 styleFlags, u32 extra, void* info, void* outModels) {
    FrFrame* frame = FrApiFrame(id);
    KV_ASSERTM(code >= FrMsgFirstControl, "FrApi: a control message is 64 or above");
    KV_ASSERTM(text != nullptr, "FrApi: null text");
    // The record lives on this call's stack, so a receiver must not keep the pointer after it
    // returns.
    FrTextDrawMsg record{text, length, rect, layoutFlags, styleFlags, extra, info, outModels};
    return FrMsgSend(frame, code, reinterpret_cast<uintptr_t>(&record), 0);
}

void FrameAddTextRecord(u32 id, const FrTextDrawMsg* r) {
    FrFrame* frame = FrApiFrame(id);
    KV_ASSERTM(r != nullptr && r->text != nullptr, "FrApi: null text record");
    FrameAddText(id, r->text, r->length, r->rect, r->layoutFlags, s32(frame->textStyle),
                 r->styleFlags, 0, static_cast<FrTextLayoutOut*>(r->info), 6);
}

// --- Input state ---

u32 FrameIsKeyDown(u32 key) {
    return EvtIsKeyDown(key);
}

u32 FrameIsKeyToggled(u32 key) {
    return EvtIsKeyToggled(key);
}

u32 FrameIsMouseButtonDown(u32 button) {
    return EvtIsMouseButtonDown(button);
}

void FrameCaptureMouse(u32 button) {
    EvtBeginMouseLook(button);
}

// --- Built-in procedures ---

const u8 FrSolidColors[10][4] = {
    {0, 0, 0, 255},       {32, 32, 32, 255},    {128, 128, 128, 255}, {255, 255, 255, 255},
    {128, 128, 128, 255}, {128, 128, 128, 255}, {255, 255, 255, 255}, {255, 255, 255, 255},
    {0, 0, 0, 32},        {0, 0, 0, 32},
};

u32 FrSolidColorProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    // Only the update message draws; the rest goes to the default procedure.
    if (info->code != FrMsgUpdate) return FrameDefProc(info, wparam, lparam);
    const auto* u = reinterpret_cast<const FrUpdateMsg*>(wparam);
    KV_ASSERTM(u->c <= 9, "FrApi: solid colour index above 9");
    HHandle material = FrGr().GrMaterialCreateColor(FrSolidColors[u->c], 0x3E0, 0);
    // The same index picks the colour and the content layer, so the limit of 9 guards the table
    // and also matches the last layer drawn by the cache.
    FrameAddModel(info->frameId, u->rect, material, {1, 1}, {0, 0}, u->c,
                  reinterpret_cast<HHandle*>(u->d));
    // Closes the handle created above; this procedure keeps none between messages.
    HandleClose(material);
    return 0;
}

u32 FrDefaultSlot(const FrMsgInfo*, uintptr_t, uintptr_t) {
    return 0;
}
