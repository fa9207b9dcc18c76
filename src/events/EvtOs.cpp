/*
 * Turns the input layer's records into queue events and keeps two views of the input state.
 * EvtPumpMessages drains the window messages and then the records; EvtOsTranslate updates g_in,
 * drops what would be inconsistent and appends the events. Later EvtTrackInputState brings g_out
 * up to date from the payloads of dispatched events, and the key-down, button and window-size
 * queries read that view, so they lag behind the queue. The input-method status is read from g_in
 * instead. Both views are plain globals without a lock, which is why one thread must do all of
 * this.
 */
#include "events/EvtOs.h"

#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Mem.h"
#include "events/EvtApi.h"

#include <limits>

namespace IEvtOs {

// What the translation has reported so far.
struct Translation {
    TBitArray keys{64};
    u32 modifiers = 0;
    u32 buttons = 0;
    float x = 0, y = 0;
    u32 width = 0, height = 0;
    u32 lookButtons = 0;  // buttons that hold mouse-look
    u32 imeStatus = 0, imeLanguage = 0;
};

// What the dispatched events have said.
struct Dispatched {
    TBitArray keys{64};
    u32 modifiers = 0;
    float x = 0, y = 0;
    u32 buttons = 0;
    u32 width = 0, height = 0;
};

// A key-down still waiting in the queue is already in g_in but not yet in g_out. Filtering of
// records must use the first, since the next record may follow before anything is dispatched.
Translation g_in;
Dispatched g_out;

constexpr u32 kModifierKeys = 3;  // Alt, Ctrl, Shift carry modifier bits 0..2

// Header sizes of the input-method records (their last header word, or for
// compositions the sum of words 6 and 7, counts the bytes that follow).
constexpr u32 kCandidateHeader = 32;
constexpr u32 kReadingHeader = 16;
constexpr u32 kCompositionHeader = 32;

// Copies the word instead of casting the pointer, so the record needs no particular alignment.
u32 Word(const void* data, u32 index) {
    u32 w;
    MemCopy(&w, static_cast<const u8*>(data) + index * 4, 4);
    return w;
}

void Append(EvtQueue* q, u32 code, const void* payload, u32 size) {
    EvtQueueAppend(q, code, size, payload);
}

void AppendWord(EvtQueue* q, u32 code, u32 value) {
    Append(q, code, &value, sizeof value);
}

void AppendKey(EvtQueue* q, u32 code, u32 key, u32 flags, u32 modifiers) {
    const EvtKeyPayload p{key, flags, modifiers};
    Append(q, code, &p, sizeof p);
}

// Modifiers come from g_in, but the buttons are a parameter because CaptureLost reports 0 while
// g_in still has them set.
void AppendMouse(EvtQueue* q, u32 code, u32 button, u32 flags, float x, float y, u32 buttons) {
    const EvtMousePayload p{button, flags, x, y, buttons, g_in.modifiers};
    Append(q, code, &p, sizeof p);
}

// The record's point as fractions of the client area, y from the bottom.
void Position(const OsInputRecord& r, float* x, float* y) {
    *x = g_in.width ? float(r.x) / float(g_in.width) : 0.0f;
    *y = g_in.height ? 1.0f - float(r.y) / float(g_in.height) : 0.0f;
}

// In an 800 by 600 client area the point (200, 150) is stored as x 0.25, y 0.75. Until a size
// record has arrived both are 0, which avoids a division by zero.
void TakePosition(const OsInputRecord& r) {
    Position(r, &g_in.x, &g_in.y);
}

bool InMouseLook() {
    return g_in.lookButtons != 0;
}

// The modifier bit is set before the event is built, so the press of key 1 already carries mask
// 0x2. Presses of a key already held are not filtered: each record gives another key-down.
void KeyDown(const OsInputRecord& r, EvtQueue* q) {
    const u32 key = r.value;
    KV_ASSERT(key <= kEvtMaxKey);
    BitArrayWriteField(g_in.keys, key, 1, 1);
    if (key < kModifierKeys) g_in.modifiers |= 1u << key;
    AppendKey(q, EVT_KEY_DOWN, key, r.flags, g_in.modifiers);
}

void KeyUp(const OsInputRecord& r, EvtQueue* q) {
    const u32 key = r.value;
    KV_ASSERT(key <= kEvtMaxKey);
    // A release without a recorded press is dropped, for example when Deactivate has already sent
    // the key-up.
    if (!BitArrayGet(g_in.keys, key)) {
        // The system reports no press of Print Screen.
        if (key != OS_KEY_PRINT_SCREEN) return;
        // Supplies the missing press so that the release below has its key-down; its flags are 0
        // because no record gave any.
        AppendKey(q, EVT_KEY_DOWN, key, 0, g_in.modifiers);
    }
    BitArrayWriteField(g_in.keys, key, 1, 0);
    if (key < kModifierKeys) g_in.modifiers &= ~(1u << key);
    AppendKey(q, EVT_KEY_UP, key, r.flags, g_in.modifiers);
}

// Walks the set bits of each word: the count of trailing zeros gives the lowest one and bits &
// (bits - 1) clears it. Word 1 holding 0x5 releases keys 32 and 34. Each key-up carries modifiers
// 0, since none remains held afterwards.
void Deactivate(EvtQueue* q) {
    for (u32 word = 0; word < g_in.keys.Count(); ++word)
        for (u32 bits = g_in.keys[word]; bits; bits &= bits - 1)
            AppendKey(q, EVT_KEY_UP, word * 32 + u32(__builtin_ctz(bits)), 0, 0);
    g_in.keys.SetCount(0);
    g_in.modifiers = 0;
}

void MouseDown(const OsInputRecord& r, EvtQueue* q) {
    const u32 button = r.value;
    KV_ASSERT(button <= kEvtMaxButton);
    // A second press of a held button gives no event, so downs and ups stay paired.
    if (g_in.buttons & (1u << button)) return;
    if (InMouseLook())
        g_in.x = std::numeric_limits<float>::infinity();  // the position is unknown
    else
        TakePosition(r);
    g_in.buttons |= 1u << button;
    // Only the double-click bit of the record's flags is passed on.
    AppendMouse(q, EVT_MOUSE_DOWN, button, r.flags & EVT_MOUSE_DOUBLE, g_in.x, g_in.y,
                g_in.buttons);
}

void MouseUp(const OsInputRecord& r, EvtQueue* q) {
    const u32 button = r.value;
    KV_ASSERT(button <= kEvtMaxButton);
    if (!(g_in.buttons & (1u << button))) return;
    // Releasing a button that holds mouse-look leaves the stored position alone, so the button-up
    // reports the last known one.
    if (g_in.lookButtons & (1u << button)) {
        g_in.lookButtons &= ~(1u << button);
        if (!g_in.lookButtons)
            EvtEndMouseLook(q);
        else
            AppendWord(q, EVT_POINTER_SHOW, 1);
    } else {
        TakePosition(r);
    }
    g_in.buttons &= ~(1u << button);
    AppendMouse(q, EVT_MOUSE_UP, button, 0, g_in.x, g_in.y, g_in.buttons);
}

// In mouse-look the record holds a movement, not a point, so y is only negated and not subtracted
// from 1: 8 right and 6 down in an 800 by 600 window give 0.01 and -0.01. The stored position is
// left as it was.
void MouseMove(const OsInputRecord& r, EvtQueue* q) {
    if (InMouseLook()) {
        const float dx = g_in.width ? float(r.x) / float(g_in.width) : 0.0f;
        const float dy = g_in.height ? -float(r.y) / float(g_in.height) : 0.0f;
        AppendMouse(q, EVT_MOUSE_LOOK, EVT_BUTTON_MOVE, 0, dx, dy, g_in.buttons);
        return;
    }
    float x, y;
    Position(r, &x, &y);
    // The same point in the same window size gives the same floats, so exact comparison filters
    // out reports without movement. An infinite x left by a press in mouse-look never matches, so
    // the next ordinary move gets through.
    if (x == g_in.x && y == g_in.y) return;
    g_in.x = x;
    g_in.y = y;
    AppendMouse(q, EVT_MOUSE_MOVE, EVT_BUTTON_MOVE, 0, x, y, g_in.buttons);
}

// With buttons 0 and 2 held this appends two button-ups, each with a button mask of 0 and the last
// known position. The mask is cleared only after the loop, which reads it; release records that
// come later are then dropped by MouseUp.
void CaptureLost(EvtQueue* q) {
    if (InMouseLook()) EvtEndMouseLook(q);
    for (u32 button = 0; button <= kEvtMaxButton; ++button)
        if (g_in.buttons & (1u << button))
            AppendMouse(q, EVT_MOUSE_UP, button, 0, g_in.x, g_in.y, 0);
    g_in.buttons = 0;
}

void Wheel(const OsInputRecord& r, EvtQueue* q) {
    if (InMouseLook()) return;
    TakePosition(r);
    // The record's value travels in the payload's button field.
    AppendMouse(q, EVT_WHEEL, r.value, 0, g_in.x, g_in.y, g_in.buttons);
}

// An input-method record: its header, then as many bytes as it counts.
void AppendImeRecord(EvtQueue* q, u32 code, const void* data, u32 header, u32 variable) {
    if (!data) return;
    const u8* bytes = static_cast<const u8*>(data);
    EvtQueueAppend2(q, code, header, bytes, variable, bytes + header);
}

// Adds a ninth header word with the combined length of the two variable parts. With 12 in word 6
// and 4 in word 7 it is 16, and the event holds 36 + 16 = 52 bytes.
void AppendComposition(EvtQueue* q, const void* data) {
    if (!data) return;
    const u8* bytes = static_cast<const u8*>(data);
    u32 head[9];
    MemCopy(head, bytes, kCompositionHeader);
    head[8] = head[6] + head[7];
    EvtQueueAppend2(q, EVT_IME_COMPOSITION, sizeof head, head, head[8], bytes + kCompositionHeader);
}

void AppendImeWords(EvtQueue* q, u32 code, const OsInputRecord& r) {
    const EvtImeStatus p{u32(r.x), r.value, r.flags};
    Append(q, code, &p, sizeof p);
}

void SetBit(TBitArray& set, u32 bit, bool on) {
    BitArrayWriteField(set, bit, 1, on ? 1 : 0);
}

}  // namespace IEvtOs

using namespace IEvtOs;

void EvtPumpMessages(EvtQueue* queue) {
    IEvtApi::OwnContext();
    int quit = 0;
    while (OsInputPumpMessage(&quit) && !quit) {
    }
    // One record serves the whole loop; EvtOsTranslate frees its data and nulls the pointer after
    // each use. Records are drained even when a quit was seen, and the quit event goes in behind
    // them.
    OsInputRecord record{};
    while (OsInputGetRecord(&record)) EvtOsTranslate(&record, queue);
    if (quit) EvtQueueAppend(queue, EVT_QUIT, 0, nullptr);
}

// Every case leaves by break and not by return, so that the data block is released at the end for
// ignored kinds too.
void EvtOsTranslate(OsInputRecord* record, EvtQueue* queue) {
    IEvtApi::OwnContext();
    const OsInputRecord& r = *record;
    switch (r.kind) {
        case OS_INPUT_CHAR:
        case OS_INPUT_IME_CHAR: {
            const EvtCharPayload p{u16(r.value), 0, r.flags, g_in.modifiers};
            Append(queue, r.kind == OS_INPUT_CHAR ? EVT_CHAR : EVT_IME_CHAR, &p, sizeof p);
            break;
        }
        case OS_INPUT_DRIVER_ERROR: Append(queue, EVT_DRIVER_ERROR, nullptr, 0); break;
        case OS_INPUT_DEVICE_RESET: Append(queue, EVT_DEVICE_RESET, nullptr, 0); break;
        case OS_INPUT_IME_CANDIDATE_CHANGE:
        case OS_INPUT_IME_CANDIDATE_OPEN:
            // The test must come before the call, because Word reads from the data. The 32-byte
            // header has words 0 to 7, hence the count in word 7; the 16-byte reading header has
            // it in word 3.
            if (r.data)
                AppendImeRecord(queue,
                                r.kind == OS_INPUT_IME_CANDIDATE_CHANGE ? EVT_IME_CANDIDATE_CHANGE
                                                                        : EVT_IME_CANDIDATE_OPEN,
                                r.data, kCandidateHeader, Word(r.data, 7));
            break;
        case OS_INPUT_IME_CANDIDATE_CLOSE:
            Append(queue, EVT_IME_CANDIDATE_CLOSE, nullptr, 0);
            break;
        case OS_INPUT_IME_STATUS:
            // Stored at translation, so the status getters can be ahead of the dispatched event.
            g_in.imeStatus = r.value;
            g_in.imeLanguage = r.flags;
            AppendImeWords(queue, EVT_IME_STATUS, r);
            break;
        case OS_INPUT_IME_READING:
            if (r.data)
                AppendImeRecord(queue, EVT_IME_READING, r.data, kReadingHeader, Word(r.data, 3));
            break;
        case OS_INPUT_IME_READING_END: Append(queue, EVT_IME_RESET, nullptr, 0); break;
        case OS_INPUT_IME_SELECTION: AppendImeWords(queue, EVT_IME_LAYOUT, r); break;
        case OS_INPUT_IME_COMPOSITION: AppendComposition(queue, r.data); break;
        case OS_INPUT_KEY_DOWN: KeyDown(r, queue); break;
        case OS_INPUT_KEY_UP: KeyUp(r, queue); break;
        case OS_INPUT_FOCUS_LOST: Append(queue, EVT_FOCUS_LOST, nullptr, 0); break;
        case OS_INPUT_MOUSE_DOWN: MouseDown(r, queue); break;
        case OS_INPUT_MOUSE_LEAVE: Append(queue, EVT_MOUSE_LEAVE, nullptr, 0); break;
        case OS_INPUT_MOUSE_MOVE: MouseMove(r, queue); break;
        case OS_INPUT_MOUSE_UP: MouseUp(r, queue); break;
        case OS_INPUT_CAPTURE_LOST: CaptureLost(queue); break;
        case OS_INPUT_WHEEL: Wheel(r, queue); break;
        case OS_INPUT_WINDOW_MOVED: {
            const s32 p[2] = {r.x, r.y};
            Append(queue, EVT_WINDOW_MOVED, p, sizeof p);
            break;
        }
        case OS_INPUT_APP_ACTIVATE: AppendWord(queue, EVT_ACTIVATE, r.value ? 1 : 0); break;
        case OS_INPUT_WINDOW_ACTIVATE:
            // Only losing activation matters here; gaining it appends nothing.
            if (!r.value) Deactivate(queue);
            break;
        case OS_INPUT_FOCUS_GAINED: Append(queue, EVT_FOCUS_GAINED, nullptr, 0); break;
        case OS_INPUT_WINDOW_SIZED: {
            // Stored before the event goes out, because mouse records later in the same pump are
            // already scaled by the new size.
            g_in.width = u32(r.x);
            g_in.height = u32(r.y);
            const u32 p[2] = {g_in.width, g_in.height};
            Append(queue, EVT_WINDOW_SIZE, p, sizeof p);
            break;
        }
        default: break;  // device changes, timers
    }
    // The queue has copied the payload by now, so the block can go.
    if (record->data) {
        MemFree(record->data);
        record->data = nullptr;
    }
}

// Uses both views. The assertion needs some button down by the dispatched events, but the named
// button must also still be down by g_in. After a quick click both the down and the up may be
// queued: when the handler of the down calls this, the release is already translated, and no later
// one would end mouse-look, so nothing is started.
void EvtBeginMouseLook(u32 button) {
    EvtContext* context = IEvtApi::OwnContext();
    KV_ASSERT(button <= kEvtMaxButton);
    KV_ASSERTM(g_out.buttons != 0, "EvtOs: mouse-look needs a button held");
    if (!(g_in.buttons & (1u << button))) return;
    // On failure neither the look mask nor the queue has been changed.
    if (!OsInputMouseLookBegin()) return;
    g_in.lookButtons |= 1u << button;
    AppendWord(IEvtApi::Queue(context), EVT_POINTER_SHOW, 0);
}

// Clears the whole mask, whichever buttons held mouse-look. There is no check that it was on: each
// call appends a pointer-show event.
void EvtEndMouseLook(EvtQueue* queue) {
    OsInputMouseLookEnd();
    g_in.lookButtons = 0;
    AppendWord(queue, EVT_POINTER_SHOW, 1);
}

u32 EvtIsKeyDown(u32 key) {
    KV_ASSERT(key <= kEvtMaxKey);
    return BitArrayGet(g_out.keys, key) ? 1 : 0;
}

// Asks the system at the time of the call, so unlike EvtIsKeyDown it does not wait for dispatch.
u32 EvtIsKeyToggled(u32 key) {
    KV_ASSERT(key <= kEvtMaxKey);
    return key == OS_KEY_CAPS_LOCK ? u32(OsInputIsCapsLockOn(key)) : 0;
}

u32 EvtIsMouseButtonDown(u32 button) {
    KV_ASSERT(button <= kEvtMaxButton);
    return (g_out.buttons >> button) & 1;
}

void EvtGetWindowSize(u32* width, u32* height) {
    *width = g_out.width;
    *height = g_out.height;
}

u32 EvtGetImeStatus() {
    return g_in.imeStatus;
}

u32 EvtGetImeLanguage() {
    return g_in.imeLanguage;
}

// Overwrites what the last status record stored; the next such record replaces it again.
void EvtSetImeStatus(const EvtImeStatus* status) {
    g_in.imeStatus = status->value;
    g_in.imeLanguage = status->language;
}

// Mouse-look events are left out on purpose of the position: their x and y are movements and would
// overwrite the pointer's place.
void EvtTrackInputState(u32 code, const void* payload) {
    switch (code) {
        case EVT_KEY_DOWN:
        case EVT_KEY_UP: {
            EvtKeyPayload p;
            MemCopy(&p, payload, sizeof p);
            // A key code above the limit is skipped instead of asserted, but its modifiers are
            // still taken.
            if (p.key <= kEvtMaxKey) SetBit(g_out.keys, p.key, code == EVT_KEY_DOWN);
            g_out.modifiers = p.modifiers;
            break;
        }
        case EVT_MOUSE_DOWN:
        case EVT_MOUSE_MOVE:
        case EVT_MOUSE_UP:
        case EVT_WHEEL: {
            EvtMousePayload p;
            MemCopy(&p, payload, sizeof p);
            g_out.x = p.x;
            g_out.y = p.y;
            g_out.buttons = p.buttons;
            break;
        }
        case EVT_WINDOW_SIZE: {
            u32 p[2];
            MemCopy(p, payload, sizeof p);
            g_out.width = p[0];
            g_out.height = p[1];
            break;
        }
        default: break;
    }
}

void EvtOsReset() {
    g_in = Translation{};
    g_out = Dispatched{};
}
