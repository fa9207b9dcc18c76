/*
 * Turns mouse input on one captured frame into moving, resizing and closing, and keeps title and
 * key texts by frame id. The mouse path shares s_nc: capture names the active frame, a press
 * records the pointer and the frame's geometry, moves drag from that record, and release or the
 * end of capture clears it. Each change of pressed or hovered part goes to the active frame as a
 * message. Texts take a separate path: the coded string is stored and handed to the graphics
 * services, whose completion looks the entry up by id and appends the display text.
 */
#include "frames/FrNonclient.h"

#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "events/EvtTypes.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrCursor.h"
#include "frames/FrFrame.h"
#include "frames/FrGraphics.h"

#include <algorithm>
#include <new>

namespace {

struct State {
    FrFrame* active = nullptr;
    // Part codes; SetState also uses them as bit numbers, so they must stay below 32.
    u32 pressed = 0;
    u32 hovered = 0;
    // Fractions of the root size, as the events carry them; Drag scales them to root units.
    float pressX = 0, pressY = 0;
    // The top-left corner from the parent's top, with y growing downwards, unlike the pointer's y.
    FrPointF startPos{};
    FrSizeF startSize{};
    bool dragging = false;
    u32 cursorKind = 0;
};

State s_nc;

// A frame's texts: the coded string as given, then its display text once
// decoded. decodedAt is the display text's start, 0 while none is there.
struct Text {
    TArray<char16_t> units{128};
    u32 decodedAt = 0;
};
struct Entry {
    u32 frameId;
    Text key;
    Text title;
};

// The table holds pointers, so an Entry stays where it is when the array grows or another entry is
// removed.
TArray<Entry*>& Entries() {
    static TArray<Entry*>* entries = new TArray<Entry*>(16);
    return *entries;
}

Entry* Find(u32 id, bool create) {
    TArray<Entry*>& all = Entries();
    for (u32 i = 0; i < all.Count(); ++i)
        if (all[i]->frameId == id) return all[i];
    if (!create) return nullptr;
    auto* e = new (MemAlloc(sizeof(Entry), 0, "FrNonclient", __LINE__)) Entry;
    e->frameId = id;
    all.Add(e);
    return e;
}

// The context is the id itself and not an Entry pointer, so a completion can find out that its
// entry is gone.
void* ContextOf(u32 id) {
    return reinterpret_cast<void*>(uintptr_t(id));
}

void Arrived(void* context, const char16_t* text, bool title) {
    const u32 id = u32(reinterpret_cast<uintptr_t>(context));
    Entry* e = Find(id, false);
    if (!e) return;
    Text& t = title ? e->title : e->key;
    // Cuts off an earlier display text but keeps the coded string with its terminator. For a coded
    // "ab" the count is 3, so the display text starts at 3, and a second arrival cuts back to 3
    // again.
    t.units.SetCount(t.decodedAt ? t.decodedAt : t.units.Count());
    t.decodedAt = t.units.Count();
    // A null result is stored as an empty display text.
    for (; text && *text; ++text) t.units.Add(*text);
    t.units.Add(0);
    if (FrameIdIsLive(id)) FrContentInvalidate(FrFrameFromId(id), 4);
}

void TitleArrived(void* context, const char16_t* text) {
    Arrived(context, text, true);
}
void KeyTextArrived(void* context, const char16_t* text) {
    Arrived(context, text, false);
}

// Cancels the pending decoding of the same kind first, so that a late
// completion of the replaced text cannot land.
void Decode(u32 id, Text& t, FrDecodeDoneProc done) {
    const FrGraphicsServices& gr = FrGr();
    gr.TextDecodeCancel(done, ContextOf(id));
    gr.TextDecodeStart(reinterpret_cast<const u16*>(t.units.Ptr()), done, ContextOf(id));
}

void SetText(u32 id, const u16* coded, bool title) {
    KV_ASSERTM(coded != nullptr, "FrNonclient: null text");
    FrApiFrame(id);
    Entry* e = Find(id, true);
    Text& t = title ? e->title : e->key;
    t.units.SetCount(0);
    // Until the decoding arrives the getters return an empty string, not the previous text.
    t.decodedAt = 0;
    for (const u16* p = coded; *p; ++p) t.units.Add(char16_t(*p));
    t.units.Add(0);
    Decode(id, t, title ? TitleArrived : KeyTextArrived);
}

// The pointer leads into the entry's array, so it holds only until that text is set, decoded again
// or released.
const char16_t* GetText(u32 id, bool title) {
    FrApiFrame(id);
    Entry* e = Find(id, false);
    if (!e) return u"";
    const Text& t = title ? e->title : e->key;
    return t.decodedAt ? t.units.Ptr() + t.decodedAt : u"";
}

// Corners are 4 top left, 5 top right, 6 bottom right and 7 bottom left; edges are 8 top, 9 right,
// 10 bottom and 11 left. Opposite parts share a cursor.
u32 CursorKindOf(u32 part) {
    switch (part) {
        case 4: case 6: return 5;
        case 5: case 7: return 4;
        case 9: case 11: return 2;
        case 8: case 10: return 3;
        default: return 0;
    }
}

void SetCursorFor(u32 part) {
    const u32 kind = CursorKindOf(part);
    if (kind == s_nc.cursorKind) return;
    s_nc.cursorKind = kind;
    FrCursorSetStandardIndex(kind);
}

void SetState(u32 pressed, u32 hovered, u32 doubleClick) {
    u32 changed = 0;
    // Both the part left and the part entered are marked: going from 0 to 10 gives 1 | 0x400 =
    // 0x401.
    if (pressed != s_nc.pressed) changed |= (1u << s_nc.pressed) | (1u << pressed);
    if (hovered != s_nc.hovered) changed |= (1u << s_nc.hovered) | (1u << hovered);
    // Stored before the send, so a handler that asks for the state already gets the new one.
    s_nc.pressed = pressed;
    s_nc.hovered = hovered;
    if (!changed || !s_nc.active) return;
    FrNonclientStateMsg msg{doubleClick, changed, pressed, hovered};
    FrMsgSend(s_nc.active, FrMsgNonclientState, reinterpret_cast<uintptr_t>(&msg), 0);
}

u32 DoubleOf(const EvtMousePayload& e) {
    return (e.flags & EVT_MOUSE_DOUBLE) ? 1 : 0;
}

bool IsResize(u32 part) {
    return part >= 4 && part <= 11;
}

// Works from the press position and the start geometry, not from the previous move, so clamped or
// rounded steps do not add up.
void Drag(const EvtMousePayload& e) {
    FrFrame* f = s_nc.active;
    const u32 id = FrFrameId(f);
    const FrSizeF root = FrRootGetSize();
    const float mx = std::clamp(e.x, 0.0f, 1.0f), my = std::clamp(e.y, 0.0f, 1.0f);
    const float dx = (mx - s_nc.pressX) * root.w, dy = (my - s_nc.pressY) * root.h;
    // The drag starts beyond 4 units: (3, 2) gives 13 and is ignored, (4, 1) gives 17 and starts
    // it. Once started, small distances count too.
    if (!s_nc.dragging && dx * dx + dy * dy <= 16) return;
    const u32 p = s_nc.pressed;
    if (p == FR_HIT_CAPTION) {
        if (!s_nc.dragging) {
            s_nc.dragging = true;
            FrameUpdateFlags(f, FR_FLAG_NC_MOVE, 0, 0);
            FrMsgSend(f, FrMsgDragStart, 0, 0);
            if (!FrameIdIsLive(id)) return;
        }
        // The pointer's y grows upwards and the position is measured down from the top, hence the
        // minus.
        FrameMoveFromTop(id, {s_nc.startPos.x + dx, s_nc.startPos.y - dy});
        SetState(FR_HIT_CAPTION, FR_HIT_CAPTION, DoubleOf(e));
        return;
    }
    const FrSizeF s0 = s_nc.startSize;
    float w = s0.w, h = s0.h;
    // The 10 unit floor applies only to the axis being dragged.
    if (p == 4 || p == 7 || p == 11) w = std::max(10.0f, s0.w - dx);
    if (p == 5 || p == 6 || p == 9) w = std::max(10.0f, s0.w + dx);
    if (p == 6 || p == 7 || p == 10) h = std::max(10.0f, s0.h - dy);
    if (p == 4 || p == 5 || p == 8) h = std::max(10.0f, s0.h + dy);
    const FrSizeF minimum = FrRectGetMinSize(f);
    const FrPairS16 maximum = f->rect.maxSize;
    // A limit of 0 means none. The maximum comes last, so it wins over a larger minimum.
    if (minimum.w) w = std::max(w, minimum.w);
    if (minimum.h) h = std::max(h, minimum.h);
    if (maximum.w) w = std::min(w, float(maximum.w));
    if (maximum.h) h = std::min(h, float(maximum.h));
    FrPointF pos = s_nc.startPos;
    // Uses the limited size so that the opposite edge stays put. Dragging the left edge of a 100
    // wide frame by 30 asks for 70; with a minimum of 80 the frame moves by 20, and its right edge
    // is still at start + 100.
    if (p == 4 || p == 7 || p == 11) pos.x = s_nc.startPos.x - (w - s0.w);
    if (p == 4 || p == 5 || p == 8) pos.y = s_nc.startPos.y + s0.h - h;
    if (!s_nc.dragging) {
        s_nc.dragging = true;
        FrameUpdateFlags(f, FR_FLAG_NC_RESIZE, 0, 0);
        FrMsgSend(f, FrMsgResizeStart, 0, 0);
        if (!FrameIdIsLive(id)) return;
    }
    // The move must come first: it anchors the frame left and top, and the size then changes the
    // right and bottom edges. On a frame anchored to both sides FrameSetSize alone would have no
    // effect.
    FrameMoveFromTop(id, pos);
    FrameSetSize(id, {w, h});
    SetState(p, p, DoubleOf(e));
}

}  // namespace

void FrNonclientCaptureBegin(FrFrame* frame) {
    s_nc.active = frame;
}

void FrNonclientCaptureEnd() {
    if (s_nc.active) {
        FrFrame* f = s_nc.active;
        if (s_nc.dragging) {
            FrameUpdateFlags(f, 0, FR_FLAG_NC_MOVE | FR_FLAG_NC_RESIZE, 0);
            s_nc.dragging = false;
        }
        // Sent while the frame is still active, since SetState sends nothing without one. A drag
        // cut short here gets no end message.
        SetState(0, 0, 0);
    }
    s_nc.pressed = s_nc.hovered = 0;
    s_nc.active = nullptr;
}

void FrNonclientButtonDown(const EvtMousePayload& e, u32 part) {
    if (!s_nc.active || e.buttons != 1) return;
    FrFrame* f = s_nc.active;
    s_nc.pressX = e.x;
    s_nc.pressY = e.y;
    s_nc.dragging = false;
    if (IsResize(part) || part == FR_HIT_CAPTION) {
        s_nc.startPos = FrameGetPositionFromTop(FrFrameId(f));
        s_nc.startSize = {f->rect.outer.x1 - f->rect.outer.x0, f->rect.outer.y1 - f->rect.outer.y0};
        const float* a = f->rect.anchor.a;
        // Under a left-only anchor equal values are a stored width of 0. Dragging the top or
        // bottom edge then writes 0 back, unless a minimum raises it, and not the width the layout
        // gave.
        if ((part == 8 || part == 10) && a[0] == a[2]) s_nc.startSize.w = 0;
        if ((part == 9 || part == 11) && a[1] == a[3]) s_nc.startSize.h = 0;
    } else if (part != FR_HIT_CLOSE) {
        return;
    }
    SetCursorFor(part);
    SetState(part, part, DoubleOf(e));
}

void FrNonclientMouseMove(const EvtMousePayload& e, u32 part) {
    if (!s_nc.active) return;
    const u32 p = s_nc.pressed;
    // During a press on an edge or the caption, the part under the pointer is ignored and the
    // cursor stays.
    if (IsResize(p) || p == FR_HIT_CAPTION) {
        Drag(e);
    } else if (p == FR_HIT_CLOSE) {
        // The close button stays pressed while hovered follows the pointer, so the frame can show
        // whether a release would close it.
        SetState(FR_HIT_CLOSE, part, DoubleOf(e));
    } else {
        SetCursorFor(part);
        SetState(p, part, DoubleOf(e));
    }
}

void FrNonclientButtonUp(const EvtMousePayload& e, u32 part) {
    if (!s_nc.active) return;
    FrFrame* f = s_nc.active;
    const u32 id = FrFrameId(f);
    const u32 p = s_nc.pressed;
    if (IsResize(p) && s_nc.dragging) {
        s_nc.dragging = false;
        FrameUpdateFlags(f, 0, FR_FLAG_NC_RESIZE, 0);
        // The flag is cleared before the message, so the handler sees a frame no longer resizing.
        FrMsgSend(f, FrMsgResizeEnd, 0, 0);
    } else if (p == FR_HIT_CLOSE && part == FR_HIT_CLOSE) {
        if (FrameClose(id)) {
            if (!FrameIdIsLive(id)) return;
        }
    } else if (p == FR_HIT_CAPTION && s_nc.dragging) {
        s_nc.dragging = false;
        FrameUpdateFlags(f, 0, FR_FLAG_NC_MOVE, 0);
        FrMsgSend(f, FrMsgDragEnd, 0, 0);
    }
    // The handlers above may have destroyed the frame or ended the capture; the state then belongs
    // to someone else.
    if (!FrameIdIsLive(id) || s_nc.active != f) return;
    SetCursorFor(part);
    SetState(0, part, DoubleOf(e));
}

void FrNonclientGetState(FrFrame* frame, u32* pressed, u32* hovered) {
    const bool active = frame && frame == s_nc.active;
    *pressed = active ? s_nc.pressed : 0;
    *hovered = active ? s_nc.hovered : 0;
}

void FrNonclientReleaseFrame(FrFrame* frame) {
    // Capture must end before the frame is destroyed, or s_nc would keep a dangling pointer.
    KV_ASSERTM(frame != s_nc.active, "FrNonclient: the active frame is being destroyed");
    const u32 id = FrFrameId(frame);
    TArray<Entry*>& all = Entries();
    for (u32 i = 0; i < all.Count(); ++i) {
        if (all[i]->frameId != id) continue;
        // Ids are reused, so a completion left pending could land on a later frame with the same
        // id.
        FrGr().TextDecodeCancel(TitleArrived, ContextOf(id));
        FrGr().TextDecodeCancel(KeyTextArrived, ContextOf(id));
        Entry* e = all[i];
        // The last entry fills the gap; order does not matter to Find.
        all[i] = all[all.Count() - 1];
        all.SetCount(all.Count() - 1);
        e->~Entry();
        MemFree(e);
        return;
    }
}

void FrNonclientRedecodeTitles() {
    TArray<Entry*>& all = Entries();
    for (u32 i = 0; i < all.Count(); ++i) {
        Entry* e = all[i];
        Text& t = e->title;
        // The entry exists only for its key text; no title was ever set.
        if (!t.units.Count()) continue;
        if (t.decodedAt) t.units.SetCount(t.decodedAt);
        t.decodedAt = 0;
        Decode(e->frameId, t, TitleArrived);
    }
}

// Texts are kept; only the mouse state goes.
void FrNonclientReset() {
    s_nc = State{};
}

void FrameSetTitle(u32 id, const u16* coded) {
    SetText(id, coded, true);
}

void FrameSetKeyText(u32 id, const u16* coded) {
    SetText(id, coded, false);
}

const char16_t* FrameGetTitle(u32 id) {
    return GetText(id, true);
}

const char16_t* FrameGetKeyText(u32 id) {
    return GetText(id, false);
}
