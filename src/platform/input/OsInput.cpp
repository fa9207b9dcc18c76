// Raw message queue, translation to input records, key codes and mouse-look.

#include "platform/input/OsInput.h"

#include <algorithm>
#include <cstring>

#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"
#include "platform/input/ImeInput.h"

using namespace host;

namespace IOsInput {

// The raw message queue: whole records in one byte array, compacted once per
// presented frame rather than per read.
struct OsInputQueue {
    // Queued records back to back, the unread ones starting at readPos. The offsets below all
    // count bytes into this array, so whatever shifts its contents must rebase them too.
    TArray<u8> bytes{4096};
    // Byte offset of the newest queued MsgClose, or -1 when none is tracked.
    s32 closeMark = -1;
    u32 readPos = 0;
    u32 recordSize = 0;
    // Queue ends noted by the last two compactions, used in turn through toggle.
    u32 ages[2] = {0, 0};
    u32 toggle = 0;
};
OsInputQueue g_queue;

// Appends one record. The size is fixed by the first write and asserted afterwards, since readers
// step through the bytes in units of sizeof m.
void QueueWrite(const OsInputMsg& m, bool mark) {
    OsInputQueue& q = g_queue;
    if (!q.recordSize) q.recordSize = sizeof m;
    KV_ASSERTM(q.recordSize == sizeof m, "OsInput");
    u32 at = q.bytes.Count();
    q.bytes.SetCount(at + sizeof m);
    std::memcpy(q.bytes.Ptr() + at, &m, sizeof m);
    if (mark) q.closeMark = s32(at);
}

bool QueueRead(OsInputMsg& m) {
    OsInputQueue& q = g_queue;
    if (q.recordSize) KV_ASSERTM(q.recordSize == sizeof m, "OsInput");
    if (q.bytes.Count() - q.readPos < sizeof m) return false;
    std::memcpy(&m, q.bytes.Ptr() + q.readPos, sizeof m);
    q.readPos += sizeof m;
    // Once drained, the array restarts at 0 without moving any bytes. The ages and the close mark
    // must go with it, or the next compaction would cut fresh records by stale offsets.
    if (q.readPos == q.bytes.Count()) {
        q.bytes.SetCount(0);
        q.readPos = 0;
        q.ages[0] = q.ages[1] = 0;
        q.closeMark = -1;
    }
    return true;
}

// Returns true when the compaction discarded the queued close request.
bool OsInputQueueCompact() {
    OsInputQueue& q = g_queue;
    q.toggle ^= 1;
    // The slot now selected was filled two calls ago, so a record survives at least one full
    // interval unread and is then dropped. If the end was 80 at call 1 and 120 at call 2 with
    // nothing read, call 3 cuts 80 bytes and keeps 40.
    u32 cut = std::max(q.readPos, q.ages[q.toggle]);
    // Stored as an offset before the cut; the loop at the end rebases both slots together.
    q.ages[q.toggle] = q.bytes.Count();
    if (cut == 0) return false;
    cut = std::min(cut, q.bytes.Count());
    q.bytes.MoveRange(0, cut, q.bytes.Count() - cut);
    q.bytes.Truncate(q.bytes.Count() - cut);
    bool closeLost = false;
    if (q.closeMark >= 0) {
        if (u32(q.closeMark) >= cut) {
            q.closeMark -= s32(cut);
        } else {
            // The marked record lies in the part just removed, so the caller has to carry out the
            // close itself.
            q.closeMark = -1;
            closeLost = true;
        }
    }
    q.readPos = q.readPos > cut ? q.readPos - cut : 0;
    for (u32& a : q.ages) a = a > cut ? a - cut : 0;
    return closeLost;
}

// Key table rows {OS key (virtual key of the US layout, bit 31 extended), code}.
struct KeyRow {
    u32 osKey, code;
};
// Separates keys that share a virtual key: 0x2E alone gives code 92, with this bit it gives 19.
constexpr u32 kExt = 0x80000000;
constexpr KeyRow kKeyRows[] = {
    {0x12, 0}, {0x11, 1}, {0x10, 2}, {0xDE, 3}, {0xDC, 4}, {0x14, 5}, {0xBC, 6}, {0xBD, 7},
    {0xBB, 8}, {0x1B, 9}, {0xDB, 10}, {kExt | 0x90, 11}, {0xBE, 12}, {0xDD, 13}, {0xBA, 14},
    {0xBF, 15}, {0xC0, 17}, {0x08, 18}, {kExt | 0x2E, 19}, {0x0D, 20}, {0x20, 21}, {0x09, 22},
    {kExt | 0x23, 23}, {kExt | 0x24, 24}, {kExt | 0x2D, 25}, {kExt | 0x22, 26}, {kExt | 0x21, 27},
    {kExt | 0x28, 28}, {kExt | 0x25, 29}, {kExt | 0x27, 30}, {kExt | 0x26, 31},
    {0x70, 32}, {0x71, 33}, {0x72, 34}, {0x73, 35}, {0x74, 36}, {0x75, 37}, {0x76, 38},
    {0x77, 39}, {0x78, 40}, {0x79, 41}, {0x7A, 42}, {0x7B, 43},
    {0x30, 48}, {0x31, 49}, {0x32, 50}, {0x33, 51}, {0x34, 52}, {0x35, 53}, {0x36, 54},
    {0x37, 55}, {0x38, 56}, {0x39, 57},
    {0x41, 65}, {0x42, 66}, {0x43, 67}, {0x44, 68}, {0x45, 69}, {0x46, 70}, {0x47, 71},
    {0x48, 72}, {0x49, 73}, {0x4A, 74}, {0x4B, 75}, {0x4C, 76}, {0x4D, 77}, {0x4E, 78},
    {0x4F, 79}, {0x50, 80}, {0x51, 81}, {0x52, 82}, {0x53, 83}, {0x54, 84}, {0x55, 85},
    {0x56, 86}, {0x57, 87}, {0x58, 88}, {0x59, 89}, {0x5A, 90},
    {0x6B, 91}, {0x6E, 92}, {0x2E, 92}, {0x6F, 93}, {kExt | 0xBF, 93}, {0x6A, 94},
    {0x60, 95}, {0x2D, 95}, {0x61, 96}, {0x23, 96}, {0x62, 97}, {0x28, 97}, {0x63, 98},
    {0x22, 98}, {0x64, 99}, {0x25, 99}, {0x65, 100}, {0x0C, 100}, {0x66, 101}, {0x27, 101},
    {0x67, 102}, {0x24, 102}, {0x68, 103}, {0x26, 103}, {0x69, 104}, {0x21, 104},
    {kExt | 0x0D, 105}, {0x6D, 106},
    {0x15, 112}, {0x19, 113}, {kExt | 0x12, 114}, {kExt | 0x11, 115},
};
constexpr u32 kKeyRowCount = sizeof kKeyRows / sizeof kKeyRows[0];
static_assert(kKeyRowCount == 111);

struct KeyTables {
    KeyRow byOsKey[kKeyRowCount];
    KeyRow byCode[kKeyRowCount];
    KeyTables() {
        std::copy(std::begin(kKeyRows), std::end(kKeyRows), byOsKey);
        std::copy(std::begin(kKeyRows), std::end(kKeyRows), byCode);
        // Both copies are sorted for binary search. Stable sorting matters for codes with two
        // rows: 92 is listed as 0x6E and then 0x2E, so a search by code finds 0x6E.
        std::stable_sort(std::begin(byOsKey), std::end(byOsKey),
                         [](const KeyRow& a, const KeyRow& b) { return a.osKey < b.osKey; });
        std::stable_sort(std::begin(byCode), std::end(byCode),
                         [](const KeyRow& a, const KeyRow& b) { return a.code < b.code; });
    }
};
const KeyTables& Tables() {
    static const KeyTables t;
    return t;
}

// Mouse state.
u32 g_buttons = 0;
// True while a leave notice is requested. MsgMouseLeave clears it, and the next move asks again.
bool g_tracking = false;
bool g_mouseLook = false;
// Screen position the cursor is put back to during mouse-look; movement is measured from here.
Point g_lookCentre;
Point g_lookSaved;

// Sign extension keeps coordinates left of or above the origin negative: 0xFFF6 becomes -10, not
// 65526.
s32 LoWord(intptr_t v) { return s16(u16(v)); }
s32 HiWord(intptr_t v) { return s16(u16(uintptr_t(v) >> 16)); }

// Moves the cursor to the middle of the clip rectangle, for example (960, 540) for 0,0 to
// 1920,1080. Without a clip rectangle it fails and leaves the centre unchanged.
bool OsInputRecentreCursor() {
    Rect clip;
    if (!CursorGetClip(clip)) return false;
    g_lookCentre = Point{(clip.left + clip.right) / 2, (clip.top + clip.bottom) / 2};
    CursorSetPos(g_lookCentre.x, g_lookCentre.y);
    return true;
}

// Button of a button message.
u32 ButtonOf(u32 message, uintptr_t wparam) {
    // The tests rely on the message numbers rising in the order left, right, middle, extra. The
    // result is also the bit number used in g_buttons.
    if (message <= MsgLButtonDouble) return 0;
    if (message <= MsgRButtonDouble) return 2;
    if (message <= MsgMButtonDouble) return 1;
    return ((wparam >> 16) & 0xFFFF) == 1 ? 3 : 4;
}

}  // namespace IOsInput

using namespace IOsInput;

// Only queues the message; translation waits for OsInputGetRecord. The input method filter runs
// first, on m itself, so changes it makes there are what gets queued, and its result is the one
// returned.
int OsInputMessage(WinId window, u32 message, uintptr_t wparam, intptr_t lparam) {
    OsInputMsg m{window, message, wparam, lparam, nullptr};
    int result = ImeFilterMessage(&m);
    QueueWrite(m, message == MsgClose);
    return result;
}

int OsInputPostRecord(const OsInputMsg& msg) {
    QueueWrite(msg, false);
    return 1;
}

// Handles at most one host message and returns 0 when none waits. quit is only ever set here, so
// the caller must clear it beforehand.
int OsInputPumpMessage(int* quit) {
    Msg m;
    if (!ImePeekMessage(&m)) return 0;
    int eaten = 0;
    if (!ImeGetMessage(&m, &eaten) || m.msg == MsgQuit) {
        if (quit) *quit = 1;
        return 1;
    }
    // A key the input method used is not translated or dispatched, so it cannot also arrive as
    // ordinary typing.
    if (!eaten) {
        // Code reached through dispatch may change the floating-point precision; the caller's
        // setting is put back afterwards.
        u32 bits = OsGetFpuPrecision();
        MsgTranslate(m);
        MsgDispatch(m);
        OsSetFpuPrecision(bits);
    }
    return 1;
}

void OsInputDiscardQuit() {
    MsgDiscardQuit();
}

int OsInputGetRecord(OsInputRecord* out) {
    KV_ASSERTM(out, "OsInput");
    OsInputMsg m;
    // Messages that yield no record are consumed here too, so 0 means the queue is empty, not that
    // one message was ignored.
    while (QueueRead(m)) {
        if (OsInputTranslate(m, out)) return 1;
    }
    return 0;
}

// Runs one queue compaction. If that cut out a close request, OsInputTranslate will not see it, so
// the window is destroyed here instead.
void OsInputWindowDestroyed(WinId window) {
    if (!OsInputQueueCompact()) return;
    WinDestroy(window);
    // Leave tracking and held buttons went with the window: the next one
    // (a restart in the same process) starts both afresh.
    g_tracking = false;
    g_buttons = 0;
}

int OsInputMouseLookBegin() {
    // A repeated call must not save the position again: it would store the centre instead of where
    // the user left the cursor.
    if (g_mouseLook) return 1;
    if (!CursorGetPos(g_lookSaved)) return 0;
    // The cursor is hidden only after this succeeds, so a failed start leaves it visible and
    // mouse-look off.
    if (!OsInputRecentreCursor()) return 0;
    CursorShow(false);
    g_mouseLook = true;
    return 1;
}

void OsInputMouseLookEnd() {
    if (!g_mouseLook) return;
    CursorSetPos(g_lookSaved.x, g_lookSaved.y);
    g_mouseLook = false;
    CursorShow(true);
}

int OsInputIsKeyDown(OsInputKey key) {
    u32 vk = 0;
    switch (key) {
        case OS_KEY_ALT: vk = KeyMenu; break;
        case OS_KEY_CTRL: vk = KeyControl; break;
        case OS_KEY_SHIFT: vk = KeyShift; break;
        case OS_KEY_SPACE: vk = KeySpace; break;
        case OS_KEY_RIGHT: vk = KeyRight; break;
        default: KV_ASSERTM(false, "OsInput"); return 0;
    }
    return (KeyGetAsyncState(vk) & 0x8000) ? 1 : 0;
}

int OsInputIsShiftDown(OsInputKey key) {
    KV_ASSERTM(key == OS_KEY_SHIFT, "OsInput");
    return (KeyGetState(KeyShift) & 0x8000) ? 1 : 0;
}

int OsInputIsCapsLockOn(OsInputKey key) {
    KV_ASSERTM(key == OS_KEY_CAPS_LOCK, "OsInput");
    // The low bit is the toggle state; the 0x8000 bit tested above tells whether a key is held.
    return KeyGetState(KeyCapital) & 1;
}

// Gives the character the user's layout has at the position of a US key. Code 90 is US Z; on a
// German layout the same scan code maps to Y. Codes without a row give 0.
u32 OsInputKeyToChar(OsInputKey key) {
    const KeyTables& t = Tables();
    auto it = std::lower_bound(std::begin(t.byCode), std::end(t.byCode), key,
                               [](const KeyRow& r, u32 k) { return r.code < k; });
    if (it == std::end(t.byCode) || it->code != key) return 0;
    u32 scan = KeyMap(it->osKey & ~kExt, MapKind::VkToScan, Layout::Us);
    Layout user = KeyGetLayout();
    u32 vk = KeyMap(scan, MapKind::ScanToVk, user);
    return KeyMap(vk, MapKind::VkToChar, user);
}

void OsInputImePageDown() { ImeCandidatePageDown(); }
void OsInputImePageUp() { ImeCandidatePageUp(); }

u32 OsGetFpuPrecision() {
#if defined(__x86_64__) || defined(__i386__)
    u16 cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    // Bits 8 and 9 of the x87 control word select the precision; 0x300 is the full extended
    // format, which other processors report as a fixed value.
    return cw & 0x300;
#else
    return 0x300;
#endif
}

u32 OsSetFpuPrecision(u32 bits) {
#if defined(__x86_64__) || defined(__i386__)
    u16 cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    u32 old = cw & 0x300;
    // Reloads the control word only when the precision differs, and leaves its rounding and
    // exception bits alone.
    if (old != (bits & 0x300)) {
        cw = u16((cw & ~0x300) | (bits & 0x300));
        __asm__ volatile("fldcw %0" : : "m"(cw));
    }
    return old;
#else
    (void)bits;
    return 0x300;
#endif
}

// Codes follow the key's position, not the user's layout, because the scan code is mapped through
// the US layout. With scan 0x1C the result is 20 for Enter, or 105 when bit 24 marks the key as
// extended.
OsInputKey OsInputMapKey(uintptr_t wparam, intptr_t lparam) {
    if (wparam == KeySnapshot) return OS_KEY_PRINT_SCREEN;
    u32 scan = (u32(lparam) >> 16) & 0xFF;
    u32 osKey = KeyMap(scan, MapKind::ScanToVk, Layout::Us);
    if (u32(lparam) & (1u << 24)) osKey |= kExt;
    const KeyTables& t = Tables();
    auto it = std::lower_bound(std::begin(t.byOsKey), std::end(t.byOsKey), osKey,
                               [](const KeyRow& r, u32 k) { return r.osKey < k; });
    if (it == std::end(t.byOsKey) || it->osKey != osKey) return OS_KEY_UNKNOWN;
    return it->code;
}

// Returns 1 when out holds a record. Several cases also change focus, capture, cursor or button
// state, so each message must be translated once and in queue order.
int OsInputTranslate(const OsInputMsg& m, OsInputRecord* out) {
    KV_ASSERTM(out, "OsInput");
    OsInputRecord& r = *out;
    // Only data is reset for every message. Fields a case does not set keep the caller's old
    // values, so read just those that belong to the kind.
    r.data = nullptr;
    auto kind = [&](u32 k) {
        r.kind = k;
        return 1;
    };
    switch (m.message) {
        case MsgMove:
            r.x = LoWord(m.lparam), r.y = HiWord(m.lparam);
            return kind(OS_INPUT_WINDOW_MOVED);
        case MsgSize:
            r.x = LoWord(m.lparam), r.y = HiWord(m.lparam);
            return kind(OS_INPUT_WINDOW_SIZED);
        case MsgActivate:
            // Only the low word tells active from inactive; the high word carries the minimized
            // state.
            r.value = (m.wparam & 0xFFFF) ? 1 : 0;
            return kind(OS_INPUT_WINDOW_ACTIVATE);
        case MsgSetFocus:
            ImeFocusGained(m.window);
            return kind(OS_INPUT_FOCUS_GAINED);
        case MsgKillFocus:
            ImeFocusLost(m.window);
            return kind(OS_INPUT_FOCUS_LOST);
        case MsgActivateApp:
            r.value = u32(m.wparam);
            return kind(OS_INPUT_APP_ACTIVATE);
        case MsgTimer:
            return kind(OS_INPUT_TIMER);
        case MsgClose:
            WinDestroy(m.window);
            return 0;
        case MsgChar:
        case 0x8003: {
            u32 c = u32(m.wparam) & 0xFFFF;
            // Control characters are dropped, so Enter, Tab and Backspace reach the UI as key
            // records only.
            if (c < 32 || c == 127) return 0;
            r.value = c;
            r.flags = (u32(m.lparam) >> 16) & 0x4000;
            return kind(m.message == MsgChar ? OS_INPUT_CHAR : OS_INPUT_IME_CHAR);
        }
        case MsgKeyDown:
        case MsgKeyUp:
        case MsgSysKeyDown:
        case MsgSysKeyUp: {
            OsInputKey code = OsInputMapKey(m.wparam, m.lparam);
            // Alt+Enter and Alt+F4 presses give no record; their releases still do.
            if (m.message == MsgSysKeyDown && (code == OS_KEY_ENTER || code == OS_KEY_F4)) return 0;
            // The input method has taken this key and reports its effect through its own messages.
            if (m.wparam == KeyProcess) return 0;
            bool down = m.message == MsgKeyDown || m.message == MsgSysKeyDown;
            r.value = code;
            // Bit 30 of lparam, moved down to 0x4000: on a press it is set when the key was
            // already down, which marks auto-repeat.
            r.flags = (u32(m.lparam) >> 16) & 0x4000;
            return kind(down ? OS_INPUT_KEY_DOWN : OS_INPUT_KEY_UP);
        }
        case MsgLButtonDown: case MsgLButtonUp: case MsgLButtonDouble:
        case MsgRButtonDown: case MsgRButtonUp: case MsgRButtonDouble:
        case MsgMButtonDown: case MsgMButtonUp: case MsgMButtonDouble:
        case MsgXButtonDown: case MsgXButtonUp: case MsgXButtonDouble: {
            u32 button = ButtonOf(m.message, m.wparam);
            bool up = m.message == MsgLButtonUp || m.message == MsgRButtonUp ||
                      m.message == MsgMButtonUp || m.message == MsgXButtonUp;
            bool dbl = m.message == MsgLButtonDouble || m.message == MsgRButtonDouble ||
                       m.message == MsgMButtonDouble || m.message == MsgXButtonDouble;
            r.x = LoWord(m.lparam), r.y = HiWord(m.lparam);
            r.value = button;
            r.flags = dbl ? 1 : 0;
            r.kind = up ? OS_INPUT_MOUSE_UP : OS_INPUT_MOUSE_DOWN;
            // Capture spans the whole time any button is held, so it is taken before the first bit
            // is set and released after the last is cleared. Left down, right down, left up, right
            // up takes g_buttons through 1, 5, 4, 0: one capture, one release.
            if (!up && g_buttons == 0) MouseSetCapture(m.window);
            if (!up) g_buttons |= 1u << button;
            else g_buttons &= ~(1u << button);
            if (up && g_buttons == 0) MouseReleaseCapture();
            return 1;
        }
        case MsgMouseMove: {
            // A failed request leaves the flag false, so the next move tries again.
            if (!g_tracking) g_tracking = MouseTrackLeave(m.window);
            if (!g_mouseLook) {
                r.x = LoWord(m.lparam), r.y = HiWord(m.lparam);
                return kind(OS_INPUT_MOUSE_MOVE);
            }
            // The centre is in screen coordinates, so the point is converted before subtracting.
            // With the centre at (960, 540), a cursor at (965, 538) reports 5, -2.
            Point p{LoWord(m.lparam), HiWord(m.lparam)};
            if (!WinClientToScreen(m.window, p)) return 0;
            r.x = p.x - g_lookCentre.x;
            r.y = p.y - g_lookCentre.y;
            // Must follow the subtraction, as it may change g_lookCentre; the next movement then
            // starts from the centre again.
            OsInputRecentreCursor();
            return kind(OS_INPUT_MOUSE_MOVE);
        }
        case MsgMouseLeave:
            r = OsInputRecord{};
            g_tracking = false;
            return kind(OS_INPUT_MOUSE_LEAVE);
        case MsgWheel: {
            Point p{LoWord(m.lparam), HiWord(m.lparam)};
            // Wheel positions arrive in screen coordinates, unlike those of the other mouse
            // messages.
            if (!WinScreenToClient(m.window, p)) return 0;
            r.x = p.x, r.y = p.y;
            // The signed step is widened before storing: -120 becomes 0xFFFFFF88, and the reader
            // casts it back to s32.
            r.value = u32(s32(s16(u16(m.wparam >> 16))));
            return kind(OS_INPUT_WHEEL);
        }
        case MsgCaptureChanged:
            // With no button held there is no drag to cancel, as after the release made on the
            // last button up. Otherwise the held buttons are forgotten, since their releases may
            // go to another window.
            if (!g_buttons) return 0;
            g_buttons = 0;
            return kind(OS_INPUT_CAPTURE_LOST);
        case MsgDeviceChange:
            if (m.wparam != 0x8000 && m.wparam != 0x8004) return 0;
            r.value = m.wparam == 0x8000 ? 1 : 0;
            return kind(OS_INPUT_DEVICE_CHANGE);
        case OS_MSG_DRIVER_ERROR:
            return kind(OS_INPUT_DRIVER_ERROR);
        case OS_MSG_DEVICE_RESET:
            return kind(OS_INPUT_DEVICE_RESET);
        case MsgInputLangChange:
        case MsgImeStartComposition:
        case MsgImeEndComposition:
        case MsgImeComposition:
        case MsgImeSetContext:
        case MsgImeNotify:
        case 0x8002:
            return ImeTranslateMessage(m, out);
        default:
            if (m.message >= 0x8004 && m.message <= 0x800A) return ImeTranslateTsfMessage(m, out);
            return 0;
    }
}
