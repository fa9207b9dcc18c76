// Keyboard layouts, key state, mouse, cursor and the injectors.

#include <algorithm>
#include <cstdlib>
#include <map>

#include "host/win/HostWinImpl.h"

namespace IHost {

namespace {

// PC scan codes (set 1, not extended) to the US layout's virtual keys.
constexpr u8 kUsScan[0x80] = {
    //        0     1     2     3     4     5     6     7     8     9     A     B     C     D     E     F
    /* 0 */ 0x00, 0x1B, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x30, 0xBD, 0xBB, 0x08, 0x09,
    /* 1 */ 0x51, 0x57, 0x45, 0x52, 0x54, 0x59, 0x55, 0x49, 0x4F, 0x50, 0xDB, 0xDD, 0x0D, 0x11, 0x41, 0x53,
    /* 2 */ 0x44, 0x46, 0x47, 0x48, 0x4A, 0x4B, 0x4C, 0xBA, 0xDE, 0xC0, 0x10, 0xDC, 0x5A, 0x58, 0x43, 0x56,
    /* 3 */ 0x42, 0x4E, 0x4D, 0xBC, 0xBE, 0xBF, 0x10, 0x6A, 0x12, 0x20, 0x14, 0x70, 0x71, 0x72, 0x73, 0x74,
    /* 4 */ 0x75, 0x76, 0x77, 0x78, 0x79, 0x90, 0x91, 0x24, 0x26, 0x21, 0x6D, 0x25, 0x0C, 0x27, 0x6B, 0x23,
    /* 5 */ 0x28, 0x22, 0x2D, 0x2E, 0x00, 0x00, 0xE2, 0x7A, 0x7B, 0x00, 0x00, 0x5B, 0x5C, 0x5D, 0x00, 0x00,
    /* 6 */ 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    /* 7 */ 0x15, 0x19, 0x15, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

// Extended scan codes and the virtual keys they carry in key messages.
struct ExtKey {
    u8 scan, vk;
};
// The lookup ignores the layout and stops at the first match. InjectVk also searches this table
// backwards, from virtual key to scan code, so a second entry with the same vk would change which
// key it injects.
constexpr ExtKey kExtKeys[] = {
    {0x1C, 0x0D}, {0x1D, 0x11}, {0x35, 0x6F}, {0x37, 0x2C}, {0x38, 0x12}, {0x45, 0x90},
    {0x47, 0x24}, {0x48, 0x26}, {0x49, 0x21}, {0x4B, 0x25}, {0x4D, 0x27}, {0x4F, 0x23},
    {0x50, 0x28}, {0x51, 0x22}, {0x52, 0x2D}, {0x53, 0x2E}, {0x5B, 0x5B}, {0x5C, 0x5C},
    {0x5D, 0x5D},
};

// Keypad keys give digits while Num Lock is on.
struct PadKey {
    u8 scan, vk;
};
// These scan codes also occur in kExtKeys and kUsScan, and the extended flag and Num Lock decide
// between them: 0x47 is 0x67 here, but 0x24 when extended or with Num Lock off.
constexpr PadKey kPadKeys[] = {
    {0x47, 0x67}, {0x48, 0x68}, {0x49, 0x69}, {0x4B, 0x64}, {0x4C, 0x65}, {0x4D, 0x66},
    {0x4F, 0x61}, {0x50, 0x62}, {0x51, 0x63}, {0x52, 0x60}, {0x53, 0x6E},
};

// The German layout differs from the US one in these keys.
struct Remap {
    u8 scan, vk;
};
// Holds just the differences; other scan codes fall through to kUsScan. For example 0x15 gives
// 0x5A instead of 0x59, and 0x2C the reverse, which swaps Y and Z.
constexpr Remap kGermanScan[] = {
    {0x15, 0x5A}, {0x2C, 0x59}, {0x27, 0xC0}, {0x28, 0xDE}, {0x1A, 0xBA}, {0x29, 0xDC},
    {0x0C, 0xDB}, {0x0D, 0xDD}, {0x2B, 0xBF}, {0x35, 0xBD}, {0x1B, 0xBB},
};

// Looked up by virtual key, so the layout's scan remapping must have happened before. Letters A to
// Z are not listed because VkToChar computes them.
struct KeyChars {
    u8 vk;
    char16_t plain, shifted;
};
constexpr KeyChars kUsChars[] = {
    {0x30, u'0', u')'}, {0x31, u'1', u'!'}, {0x32, u'2', u'@'}, {0x33, u'3', u'#'},
    {0x34, u'4', u'$'}, {0x35, u'5', u'%'}, {0x36, u'6', u'^'}, {0x37, u'7', u'&'},
    {0x38, u'8', u'*'}, {0x39, u'9', u'('}, {0xBA, u';', u':'}, {0xBB, u'=', u'+'},
    {0xBC, u',', u'<'}, {0xBD, u'-', u'_'}, {0xBE, u'.', u'>'}, {0xBF, u'/', u'?'},
    {0xC0, u'`', u'~'}, {0xDB, u'[', u'{'}, {0xDC, u'\\', u'|'}, {0xDD, u']', u'}'},
    {0xDE, u'\'', u'"'}, {0xE2, u'\\', u'|'},
};
constexpr KeyChars kGermanChars[] = {
    {0x30, u'0', u'='}, {0x31, u'1', u'!'}, {0x32, u'2', u'"'}, {0x33, u'3', u'\u00A7'},
    {0x34, u'4', u'$'}, {0x35, u'5', u'%'}, {0x36, u'6', u'&'}, {0x37, u'7', u'/'},
    {0x38, u'8', u'('}, {0x39, u'9', u')'}, {0xBA, u'\u00FC', u'\u00DC'}, {0xBB, u'+', u'*'},
    {0xBC, u',', u';'}, {0xBD, u'-', u'_'}, {0xBE, u'.', u':'}, {0xBF, u'#', u'\''},
    {0xC0, u'\u00F6', u'\u00D6'}, {0xDB, u'\u00DF', u'?'}, {0xDC, u'^', u'\u00B0'},
    {0xDD, u'\u00B4', u'`'}, {0xDE, u'\u00E4', u'\u00C4'}, {0xE2, u'<', u'>'},
};

// Returns 0 when the scan code has no key. Codes from 0x80 up are refused first because kUsScan
// ends at 0x7F. The German differences are tried before the US table: 0x1A gives 0xBA in German
// and 0xDB in US.
u32 BaseScanToVk(Layout layout, u32 scan) {
    if (scan >= 0x80) return 0;
    if (layout == Layout::German) {
        for (const Remap& r : kGermanScan)
            if (r.scan == scan) return r.vk;
    }
    return kUsScan[scan];
}

// A 32 by 32 picture, row by row, with the mask already worked in: transparent pixels are 0 and
// the others have full alpha.
struct CursorImage {
    std::vector<u32> argb;
    Point hot;
};
std::map<HCursor, CursorImage> g_cursors;   // guarded by the state lock
// Starts above 0 because 0 means no cursor. ResetInput empties the map but lets this count on, so
// a handle kept from before a reset does not name a newer cursor.
HCursor g_nextCursor = 0x100;

// In the key tables bit 0x80 means held and bit 0x01 is the toggle state, as used for Caps Lock
// and Num Lock.
bool Down(const u8* keys, u32 vk) { return (keys[vk & 0xFF] & 0x80) != 0; }

// Button and modifier word carried by mouse messages.
uintptr_t MouseKeys() {
    // The caller holds the state lock. A button event must update asyncKeys before calling this,
    // so that a press includes its own button and a release no longer does. Left button with Shift
    // gives 0x01 | 0x04 = 0x05.
    const u8* k = S().asyncKeys;
    uintptr_t w = 0;
    if (Down(k, 0x01)) w |= 0x01;
    if (Down(k, 0x02)) w |= 0x02;
    if (Down(k, KeyShift)) w |= 0x04;
    if (Down(k, KeyControl)) w |= 0x08;
    if (Down(k, 0x04)) w |= 0x10;
    if (Down(k, 0x05)) w |= 0x20;
    if (Down(k, 0x06)) w |= 0x40;
    return w;
}

// x goes in the low 16 bits and y in the next 16, each cut to a signed 16-bit value. Negative
// positions, as in a captured drag past the left edge, survive: (-1, 2) becomes 0x0002FFFF.
intptr_t PackPoint(s32 x, s32 y) {
    return intptr_t(u32(u16(s16(x))) | (u32(u16(s16(y))) << 16));
}

// Takes the state lock itself, and that mutex is not recursive, so injectors must call this before
// they lock. The result is 0 when no window has the focus.
WinId Target(WinId win) {
    std::lock_guard<std::mutex> g(S().lock);
    return win ? win : S().focus;
}

}  // namespace

// Extended codes come first, then the keypad under Num Lock, then the layout. An unknown key gives
// 0xFF here, whereas BaseScanToVk gives 0; InjectKey uses the result directly as an index into the
// key table.
u32 ScanToVk(Layout layout, u32 scan, bool extended, bool numLock) {
    if (extended) {
        for (const ExtKey& e : kExtKeys)
            if (e.scan == scan) return e.vk;
        return 0xFF;
    }
    if (numLock) {
        for (const PadKey& p : kPadKeys)
            if (p.scan == scan) return p.vk;
    }
    u32 vk = BaseScanToVk(layout, scan);
    return vk ? vk : 0xFF;
}

// Returns 0 when the key makes no character, which MsgTranslate takes as nothing to post. Num Lock
// plays no part here because ScanToVk has already chosen between keypad digits and navigation
// keys.
char16_t VkToChar(Layout layout, u32 vk, bool shift, bool caps, bool ctrl, bool numLock) {
    (void)numLock;
    if (vk >= 'A' && vk <= 'Z') {
        // Ctrl with a letter gives the control codes 1 to 26: Ctrl+C is 0x43 - 0x41 + 1 = 3.
        if (ctrl) return char16_t(vk - 'A' + 1);
        // Shift and Caps Lock cancel each other out, so the letter is upper case when exactly one
        // of them is on. Lower case lies 32 above: 'A' is 65, 'a' is 97.
        return char16_t((shift != caps) ? vk : vk + 32);
    }
    // With Ctrl, these few keys have a control code of their own and the remaining ones give none.
    // Return is 10 here but 13 without Ctrl.
    if (ctrl) {
        switch (vk) {
            case 0xDB: return 27;
            case 0xDC: return 28;
            case 0xDD: return 29;
            case KeyReturn: return 10;
            case KeyBack: return 127;
            default: return 0;
        }
    }
    switch (vk) {
        case KeyBack: return 8;
        case KeyTab: return 9;
        case KeyReturn: return 13;
        case KeyEscape: return 27;
        case KeySpace: return 32;
        case KeyMultiply: return u'*';
        case KeyAdd: return u'+';
        case KeySubtract: return u'-';
        case KeyDivide: return u'/';
        case KeyDecimal: return layout == Layout::German ? u',' : u'.';
        default: break;
    }
    // KeyNumpad0 + 7 gives '7'. Shift has no effect on these keys.
    if (vk >= KeyNumpad0 && vk <= KeyNumpad0 + 9) return char16_t(u'0' + vk - KeyNumpad0);
    if (layout == Layout::German) {
        for (const KeyChars& k : kGermanChars)
            if (k.vk == vk) return shift ? k.shifted : k.plain;
    } else {
        for (const KeyChars& k : kUsChars)
            if (k.vk == vk) return shift ? k.shifted : k.plain;
    }
    return 0;
}

// Updates the key table of one queue from a key message; KeyGetState and MsgTranslate read such a
// table. It is separate from asyncKeys, which changes as soon as a key is injected, and can
// therefore lag behind it. Takes no lock itself.
void TrackKeyLocked(Queue& q, const Msg& m) {
    bool down = m.msg == MsgKeyDown || m.msg == MsgSysKeyDown;
    bool up = m.msg == MsgKeyUp || m.msg == MsgSysKeyUp;
    if (!down && !up) return;
    u8& k = q.keys[m.wp & 0xFF];
    if (down) {
        // The toggle flips on the change from up to down, so the test must come before the held
        // bit is set; otherwise repeats of a held Caps Lock would be missed or flip it again. From
        // 0x00: press 0x81, repeat 0x81, release 0x01, next press 0x80.
        if (!(k & 0x80)) k ^= 1;
        k |= 0x80;
    } else {
        // Clears the held bit alone; the toggle must outlive the release.
        k &= ~0x80;
    }
}

// Takes no lock; the caller must hold the state lock.
Point CursorLocked() { return S().cursor; }

void ResetInput() {
    std::lock_guard<std::mutex> g(S().lock);
    // Clears toggles as well as held keys, so Num Lock is off afterwards and the keypad gives
    // navigation keys.
    std::fill(std::begin(S().asyncKeys), std::end(S().asyncKeys), 0);
    S().layout = Layout::Us;
    // The centre and the clip come from the current screen rectangle, which must be set before
    // this runs.
    S().cursor = Point{S().screen.width() / 2, S().screen.height() / 2};
    S().clip = S().screen;
    S().cursorCount = 0;
    S().cursorCurrent = 0;
    g_cursors.clear();
}

}  // namespace IHost

namespace host {

using namespace IHost;

void KeySetLayout(Layout layout) {
    std::lock_guard<std::mutex> g(S().lock);
    // Messages already queued keep their virtual key, but MsgTranslate picks the character by the
    // layout in force when it runs.
    S().layout = layout;
}

Layout KeyGetLayout() {
    std::lock_guard<std::mutex> g(S().lock);
    return S().layout;
}

u32 KeyMap(u32 code, MapKind kind, Layout layout) {
    switch (kind) {
        case MapKind::ScanToVk:
            // An unknown scan code gives 0 here, not the 0xFF that key messages carry. Extended
            // keys and Num Lock are not considered.
            return BaseScanToVk(layout, code);
        case MapKind::VkToScan:
            // The lowest matching scan code wins: Shift (0x10) sits at 0x2A and 0x36 and gives
            // 0x2A. Navigation keys give their keypad position, so 0x24 gives 0x47.
            for (u32 s = 1; s < 0x80; s++)
                if (BaseScanToVk(layout, s) == code) return s;
            return 0;
        case MapKind::VkToChar:
            // Letters come back in upper case, unlike VkToChar, which would give 'a' for 'A'
            // without Shift. Other keys give their unshifted character.
            if (code >= 'A' && code <= 'Z') return code;
            return VkToChar(layout, code, false, false, false, false);
    }
    return 0;
}

u16 KeyGetState(u32 vk) {
    std::lock_guard<std::mutex> g(S().lock);
    u8 k = ThisQueueLocked()->keys[vk & 0xFF];
    // Held goes to the top bit and the toggle to the lowest: a table entry of 0x81 gives 0x8001.
    return u16(((k & 0x80) ? 0x8000 : 0) | (k & 1));
}

u16 KeyGetAsyncState(u32 vk) {
    std::lock_guard<std::mutex> g(S().lock);
    // Reports the state as of the latest injection, whether or not its message has been handled
    // yet. The toggle bit is left out.
    return (S().asyncKeys[vk & 0xFF] & 0x80) ? 0x8000 : 0;
}

// Takes the same path as injected user input, so it updates asyncKeys and posts to the focus
// window.
void KeySynth(u32 vk, bool up) { InjectVk(0, vk, !up); }

// Returns true when a character message was queued. The modifiers come from the queue's own table
// rather than asyncKeys, so they fit the message being handled even if keys have changed since.
bool MsgTranslate(const Msg& m) {
    if (m.msg != MsgKeyDown && m.msg != MsgSysKeyDown) return false;
    char16_t ch;
    bool sys = m.msg == MsgSysKeyDown;
    {
        std::lock_guard<std::mutex> g(S().lock);
        const u8* k = ThisQueueLocked()->keys;
        bool shift = Down(k, KeyShift), ctrl = Down(k, KeyControl), alt = Down(k, KeyMenu);
        bool caps = (k[KeyCapital] & 1) != 0, num = (k[KeyNumLock] & 1) != 0;
        if (sys && !alt) return false;   // F10
        // Ctrl together with Alt does not count as Ctrl, so such a combination yields the key's
        // ordinary character instead of a control code.
        ch = VkToChar(S().layout, u32(m.wp), shift, caps, ctrl && !alt, num);
        if (!ch) return false;
        bool printable = ch >= 32 && ch != 127;
        // Printable characters are left to the display when it supplies text itself, or they would
        // arrive twice. Control codes, the 127 of Ctrl+Backspace among them, and system characters
        // are still made here.
        if (printable && !sys && S().display && S().display->textFromHost()) return false;
        Window* w = Find(m.win);
        if (!w) return false;
        // The character comes next, before anything queued after its key.
        Msg c{m.win, sys ? MsgSysChar : MsgChar, ch, m.lp, m.time, m.pt};
        w->queue->posted.push_front(c);
        WakeLocked(*w->queue);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Mouse and cursor

WinId MouseSetCapture(WinId win) {
    WinId old;
    {
        std::lock_guard<std::mutex> g(S().lock);
        // An unknown window leaves the capture as it was. The 0 returned then looks the same as no
        // previous owner.
        if (!Find(win)) return 0;
        old = S().capture;
        S().capture = win;
    }
    // Sent after the lock is released, because the window's handler may call functions here that
    // take the same lock. A window that captures again gets no message.
    if (old && old != win) WinSend(old, MsgCaptureChanged, 0, intptr_t(win));
    return old;
}

bool MouseReleaseCapture() {
    WinId old;
    {
        std::lock_guard<std::mutex> g(S().lock);
        old = S().capture;
        S().capture = 0;
    }
    // The 0 in the last argument says that no window takes over the capture.
    if (old) WinSend(old, MsgCaptureChanged, 0, 0);
    return true;
}

WinId MouseGetCapture() {
    std::lock_guard<std::mutex> g(S().lock);
    return S().capture;
}

bool MouseTrackLeave(WinId win) {
    std::lock_guard<std::mutex> g(S().lock);
    if (!Find(win)) return false;
    // One window is tracked at a time, and a new call replaces the former. The request is used up
    // when the leave is reported, so it must be made again for the next one.
    S().leaveTrack = win;
    return true;
}

bool CursorGetPos(Point& out) {
    std::lock_guard<std::mutex> g(S().lock);
    if (S().faults & u32(Fault::CursorCalls)) return false;
    out = S().cursor;
    return true;
}

bool CursorSetPos(s32 x, s32 y) {
    Point p;
    CDisplay* d;
    {
        std::lock_guard<std::mutex> g(S().lock);
        if (S().faults & u32(Fault::CursorCalls)) return false;
        const Rect& c = S().clip;
        // The right and bottom edges are exclusive: with a clip from 0 to 800, x = 900 becomes
        // 799. The max keeps the upper bound from falling below the lower one when the clip is
        // empty, as std::clamp requires.
        p.x = std::clamp(x, c.left, std::max(c.left, c.right - 1));
        p.y = std::clamp(y, c.top, std::max(c.top, c.bottom - 1));
        S().cursor = p;
        d = S().display;
    }
    // Called with the lock released, so the display may query the cursor from within.
    if (d) d->cursorMoved(p);
    return true;
}

int CursorShow(bool show) {
    int n;
    CDisplay* d;
    {
        std::lock_guard<std::mutex> g(S().lock);
        // A running count, not a flag: two hides need two shows to get back to the same value. The
        // new count is returned.
        n = (S().cursorCount += show ? 1 : -1);
        d = S().display;
    }
    if (d) d->cursorChanged();
    return n;
}

bool CursorClip(const Rect* r) {
    std::lock_guard<std::mutex> g(S().lock);
    if (S().faults & u32(Fault::CursorCalls)) return false;
    // A null rectangle lifts the limit and leaves the whole screen as the clip.
    Rect c = S().screen;
    if (r) {
        c.left = std::max(c.left, r->left);
        c.top = std::max(c.top, r->top);
        c.right = std::min(c.right, r->right);
        c.bottom = std::min(c.bottom, r->bottom);
        // Without overlap the intersection comes out reversed; it is collapsed to zero size so
        // that later clamping has ordered bounds.
        if (c.right < c.left) c.right = c.left;
        if (c.bottom < c.top) c.bottom = c.top;
    }
    S().clip = c;
    Point& p = S().cursor;
    // The pointer is brought into the new clip at once rather than at its next move.
    p.x = std::clamp(p.x, c.left, std::max(c.left, c.right - 1));
    p.y = std::clamp(p.y, c.top, std::max(c.top, c.bottom - 1));
    return true;
}

bool CursorGetClip(Rect& out) {
    std::lock_guard<std::mutex> g(S().lock);
    if (S().faults & u32(Fault::CursorCalls)) return false;
    out = S().clip;
    return true;
}

// Reads 1024 pixels from argb and 128 bytes from mask, 4 bytes per row. A null pointer for either
// gives handle 0.
HCursor CursorCreate(const u32* argb, const u8* mask, s32 hotX, s32 hotY) {
    if (!argb || !mask) return 0;
    CursorImage img;
    img.argb.resize(32 * 32);
    for (int y = 0; y < 32; y++) {
        for (int x = 0; x < 32; x++) {
            // The leftmost pixel is the highest bit of its byte. For x = 10, y = 1 this is byte 4
            // + 1 = 5, shifted right by 7 - 2 = 5.
            bool clear = (mask[y * 4 + x / 8] >> (7 - x % 8)) & 1;
            // A set mask bit makes the pixel fully transparent. The others are forced opaque,
            // whatever alpha the source holds.
            img.argb[y * 32 + x] = clear ? 0 : (argb[y * 32 + x] | 0xFF000000u);
        }
    }
    img.hot = Point{hotX, hotY};
    std::lock_guard<std::mutex> g(S().lock);
    HCursor id = g_nextCursor++;
    g_cursors[id] = std::move(img);
    return id;
}

bool CursorDestroy(HCursor c) {
    std::lock_guard<std::mutex> g(S().lock);
    // Deselects the cursor first, so CursorGetCurrent does not go on returning a handle without an
    // image.
    if (S().cursorCurrent == c) S().cursorCurrent = 0;
    return g_cursors.erase(c) != 0;
}

HCursor CursorSet(HCursor c) {
    HCursor old;
    CDisplay* d;
    {
        std::lock_guard<std::mutex> g(S().lock);
        // An unknown or destroyed handle counts as 0, no cursor.
        if (c && !g_cursors.count(c)) c = 0;
        old = S().cursorCurrent;
        S().cursorCurrent = c;
        d = S().display;
    }
    // Setting the same cursor again does not trouble the display.
    if (d && old != c) d->cursorChanged();
    return old;
}

HCursor CursorGetCurrent() {
    std::lock_guard<std::mutex> g(S().lock);
    return S().cursorCurrent;
}

HCursor WinSetClassCursor(WinId win, HCursor c) {
    std::lock_guard<std::mutex> g(S().lock);
    Window* w = Find(win);
    if (!w) return 0;
    HCursor old = w->cls->cursor;
    // The cursor belongs to the class object, so it changes for all windows that share it. The
    // handle is not checked here.
    w->cls->cursor = c;
    return old;
}

bool CursorGetImage(HCursor c, std::vector<u32>& argb, Point& hot) {
    std::lock_guard<std::mutex> g(S().lock);
    auto it = g_cursors.find(c);
    if (it == g_cursors.end()) return false;
    // Hands out a copy, which stays usable after the cursor is destroyed.
    argb = it->second.argb;
    hot = it->second.hot;
    return true;
}

int CursorGetShowCount() {
    std::lock_guard<std::mutex> g(S().lock);
    return S().cursorCount;
}

Rect ScreenGetRect() {
    std::lock_guard<std::mutex> g(S().lock);
    return S().screen;
}

Rect ScreenGetWorkArea() {
    std::lock_guard<std::mutex> g(S().lock);
    return S().work;
}

void ScreenSet(const Rect& screen, const Rect& workArea) {
    std::lock_guard<std::mutex> g(S().lock);
    S().screen = screen;
    S().work = workArea;
    // Drops any earlier clip, which might lie outside the new screen.
    S().clip = screen;
}

// ---------------------------------------------------------------------------
// Injection

void InjectKey(WinId win, u32 scan, bool extended, bool down) {
    // With no window to receive it the key is dropped before asyncKeys changes, so it cannot
    // remain marked as held.
    win = Target(win);
    std::lock_guard<std::mutex> g(S().lock);
    Window* w = Find(win);
    if (!w) return;
    u8* k = S().asyncKeys;
    u32 vk = ScanToVk(S().layout, scan & 0xFF, extended, (k[KeyNumLock] & 1) != 0);
    // Read before the table changes: it tells a first press from a repeat, and it is needed below
    // for the release of Alt.
    bool prev = Down(k, vk);
    if (down) {
        if (!prev) k[vk] ^= 1;
        k[vk] |= 0x80;
    } else {
        k[vk] &= ~0x80;
    }
    // On its own release Alt is already cleared in the table, so the earlier state decides and the
    // key-up still takes the system form.
    bool alt = vk == KeyMenu ? (down || prev) : Down(k, KeyMenu);
    bool ctrl = Down(k, KeyControl);
    // Ctrl cancels the system form, for Alt as well as for F10, which otherwise has it even
    // without Alt.
    bool sys = (alt && !ctrl) || (vk == KeyF10 && !ctrl);
    u32 msg = down ? (sys ? MsgSysKeyDown : MsgKeyDown) : (sys ? MsgSysKeyUp : MsgKeyUp);
    // Repeat count 1, scan code from bit 16, extended in bit 24, Alt in bit 29, previously down in
    // bit 30, released in bit 31. Scan 0x1E gives 0x001E0001 on first press and 0xC01E0001 on
    // release.
    u32 lp = 1u | ((scan & 0xFF) << 16) | (extended ? 1u << 24 : 0) | (alt && !ctrl ? 1u << 29 : 0) |
             ((down ? prev : true) ? 1u << 30 : 0) | (down ? 0 : 1u << 31);
    PostLocked(*w->queue, Msg{win, msg, vk, intptr_t(s32(lp)), HostTimeMs(), S().cursor});
}

void InjectVk(WinId win, u32 vk, bool down) {
    u32 scan = 0;
    bool ext = false;
    for (const ExtKey& e : kExtKeys) {
        // Return, Ctrl and Alt exist in both forms, and the plain one is chosen. Navigation keys
        // go in as extended, so Num Lock cannot turn them into digits.
        if (e.vk == vk && vk != KeyReturn && vk != KeyControl && vk != KeyMenu) {
            scan = e.scan;
            ext = true;
        }
    }
    if (!scan) scan = KeyMap(vk, MapKind::VkToScan, Layout::Us);
    // InjectKey maps the scan code again with the user's layout. Injecting 0x59 (Y) finds scan
    // 0x15, which arrives as 0x5A (Z) when the layout is German.
    InjectKey(win, scan, ext, down);
}

void InjectText(WinId win, const std::u16string& text) {
    win = Target(win);
    // Posts bare character messages; no key goes down and the key tables stay as they are.
    for (char16_t c : text) PostToWindow(win, MsgChar, c, 1);
}

namespace {

// The window that receives the pointer's messages, and the point in its client area.
WinId PointerTarget(WinId win, s32& x, s32& y) {
    // Goes through screen coordinates because a capturing window may lie elsewhere. With win at
    // (100, 100) and the capture at (300, 100), client x = 10 is screen 110 and becomes -190. On 0
    // the caller drops the event, and x and y are unchanged.
    Point scr{x, y};
    if (!WinClientToScreen(win, scr)) return 0;
    WinId cap = MouseGetCapture();
    WinId to = cap ? cap : win;
    Point cl = scr;
    if (!WinScreenToClient(to, cl)) return 0;
    x = cl.x;
    y = cl.y;
    std::lock_guard<std::mutex> g(S().lock);
    S().cursor = scr;
    return to;
}

}  // namespace

void InjectMouseMove(WinId win, s32 x, s32 y) {
    win = Target(win);
    // PointerTarget rewrites the copies for the receiving window; the originals are still needed
    // to test against win itself.
    s32 cx = x, cy = y;
    WinId to = PointerTarget(win, cx, cy);
    if (!to) return;
    Rect client;
    WinGetClientRect(win, client);
    bool inside = x >= 0 && y >= 0 && x < client.right && y < client.bottom;
    std::lock_guard<std::mutex> g(S().lock);
    Window* w = Find(to);
    if (!w) return;
    // Leaving a tracked window reports the leave once.
    WinId prevHover = S().hover;
    S().hover = inside ? win : 0;
    // The leave is posted if the tracked window had the pointer and has now lost it, and ahead of
    // the move below.
    if (S().leaveTrack && S().leaveTrack == prevHover && prevHover != S().hover) {
        if (Window* lw = Find(prevHover))
            PostLocked(*lw->queue, Msg{prevHover, MsgMouseLeave, 0, 0, HostTimeMs(), S().cursor});
        S().leaveTrack = 0;
    }
    // Outside the client area a move is delivered just while the receiver holds the capture.
    if (inside || S().capture == to)
        PostLocked(*w->queue, Msg{to, MsgMouseMove, MouseKeys(), PackPoint(cx, cy), HostTimeMs(), S().cursor});
}

void InjectMouseButton(WinId win, u32 button, bool down, s32 x, s32 y) {
    // Each button-down message must be followed by its up (+1) and double-click (+2) messages,
    // since msg is computed by adding to it.
    static constexpr u32 kDown[5] = {MsgLButtonDown, MsgMButtonDown, MsgRButtonDown, MsgXButtonDown,
                                     MsgXButtonDown};
    static constexpr u8 kVk[5] = {0x01, 0x04, 0x02, 0x05, 0x06};
    if (button > 4) return;
    win = Target(win);
    s32 cx = x, cy = y;
    WinId to = PointerTarget(win, cx, cy);
    if (!to) return;
    std::lock_guard<std::mutex> g(S().lock);
    Window* w = Find(to);
    if (!w) return;
    u32 msg = kDown[button];
    u32 now = HostTimeMs();
    if (down) {
        S().asyncKeys[kVk[button]] |= 0x80;
        Point sp = S().cursor;
        // Both presses must hit the same receiving window with the same button, at most 500 ms and
        // 4 pixels per axis apart. Screen positions are compared, so a window moved in between
        // does not distort the distance.
        bool dbl = (w->cls->style & ClassDoubleClicks) && S().lastClickWin == to &&
                   S().lastClickButton == button && now - S().lastClickTime <= 500 &&
                   std::abs(sp.x - S().lastClickPt.x) <= 4 && std::abs(sp.y - S().lastClickPt.y) <= 4;
        if (dbl) {
            msg += 2;
            // Forgetting the click makes a third quick press a new single click; 99 matches no
            // button.
            S().lastClickWin = 0;
            S().lastClickButton = 99;
        } else {
            S().lastClickWin = to;
            S().lastClickButton = button;
            S().lastClickTime = now;
            S().lastClickPt = sp;
        }
    } else {
        S().asyncKeys[kVk[button]] &= ~0x80;
        msg += 1;
    }
    uintptr_t wp = MouseKeys();
    // The X buttons share their messages, so the high word tells them apart. Pressing button 3
    // alone gives 0x10020.
    if (button >= 3) wp |= uintptr_t(button == 3 ? 1 : 2) << 16;
    PostLocked(*w->queue, Msg{to, msg, wp, PackPoint(cx, cy), now, S().cursor});
}

void InjectWheel(WinId win, s32 delta, s32 x, s32 y) {
    win = Target(win);
    Point scr{x, y};
    if (!WinClientToScreen(win, scr)) return;
    std::lock_guard<std::mutex> g(S().lock);
    S().cursor = scr;
    // The wheel goes to the focus window, not to the one under the pointer or the capture; win
    // serves as fallback and to place the pointer.
    WinId to = S().focus ? S().focus : win;
    Window* w = Find(to);
    if (!w) return;
    // The delta is a signed 16-bit value in the high word: -120 becomes 0xFF88, giving 0xFF880000
    // plus the button bits. Unlike in the other mouse messages, the position is in screen
    // coordinates.
    uintptr_t wp = (uintptr_t(u16(s16(delta))) << 16) | MouseKeys();
    PostLocked(*w->queue, Msg{to, MsgWheel, wp, PackPoint(scr.x, scr.y), HostTimeMs(), scr});
}

void InjectMouseLeave(WinId win) {
    win = Target(win);
    std::lock_guard<std::mutex> g(S().lock);
    // The hover ends even when no leave was asked for; the message below needs a pending
    // MouseTrackLeave.
    if (S().hover == win) S().hover = 0;
    if (S().leaveTrack != win) return;
    S().leaveTrack = 0;
    if (Window* w = Find(win))
        PostLocked(*w->queue, Msg{win, MsgMouseLeave, 0, 0, HostTimeMs(), S().cursor});
}

void InjectClose(WinId win) { PostToWindow(Target(win), MsgClose, 0, 0); }

void InjectMessage(WinId win, u32 msg, uintptr_t wp, intptr_t lp) {
    // Posts the message as given: an injected key or button message does not touch asyncKeys, the
    // cursor or the click record.
    PostToWindow(Target(win), msg, wp, lp);
}

}  // namespace host
