// Native windows over the host window layer, and the helpers beside them.

#include "platform/input/OsWindow.h"

#include "platform/system/OsUrl.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Log.h"
#include "base/rtl/OsStr.h"
#include "platform/input/OsClipboard.h"

using namespace host;

namespace IOsWindow {

// Runs plain native windows, each backed by a numbered slot that holds its window handle, fonts
// and 24-bit picture. The constructor hands the slot index to the new window, which keeps it as
// user data. OsWindowPump dispatches messages to OsWindowProc, which finds the slot again and
// either has the owner paint through OnDraw or passes it a translated record through OnEvent. Text
// can be measured and drawn only during a paint, because it goes into that picture. Closing a
// window leaves its object and slot in place; the destructor returns the slot to g_free. The
// remaining functions work on bare window handles or on the process.
struct FontEntry {
    HFont font;
    u32 height;
};

// Addressed by index, since the array can grow while windows exist. An owner without a window
// means the window was closed but its object still lives.
struct OsWindowSlot {
    u8* pixels = nullptr;           // created at the first paint and kept
    TArray<FontEntry>* fonts = nullptr;
    Picture* drawing = nullptr;     // set while a paint is in progress
    OsWindow* owner = nullptr;
    u32 width = 0, height = 0;
    WinId window = 0;
};

TArray<OsWindowSlot> g_slots{5};
TArray<u32> g_free{64};
WinId g_last = 0;

// Button face colour of the dialogs (blue, green, red).
constexpr u8 kFace[3] = {0xF0, 0xF0, 0xF0};

// Null for an index past the array, because the message procedure takes the index from window user
// data and cannot assume a matching slot.
OsWindowSlot* OsWindowSlotOf(u32 index) { return index < g_slots.Count() ? &g_slots[index] : nullptr; }

OsWindowSlot& OsWindowSlotOf(OsWindow* w) {
    KV_ASSERTM(w && w->m_slot < g_slots.Count(), "OsWindow");
    return g_slots[w->m_slot];
}

void OsWindowPaint(OsWindowSlot& s) {
    // A redraw requested from inside OnDraw ends here, as the outer paint is still using the
    // picture.
    if (s.drawing || !s.window || !s.owner) return;
    size_t bytes = size_t(s.width) * s.height * 3;
    // The slot's size stays fixed after construction, so one block serves later paints too; an
    // empty picture still gets one byte.
    if (!s.pixels) s.pixels = static_cast<u8*>(MemAlloc(bytes ? bytes : 1, 0, __FILE__, __LINE__));
    for (size_t i = 0; i < bytes; i += 3) std::memcpy(s.pixels + i, kFace, 3);
    Picture pic{s.pixels, s32(s.width), s32(s.height), s32(s.width * 3), PixelFormat::Bgr24};
    s.drawing = &pic;
    s.owner->OnDraw(s.pixels, s.width);
    s.drawing = nullptr;
    WinPresent(s.window, pic);
}

intptr_t OsWindowProc(WinId win, u32 msg, uintptr_t wp, intptr_t lp) {
    u32 index = u32(WinGetUserData(win));
    switch (msg) {
        case MsgCreate: {
            g_last = win;
            const CreateInfo* info = reinterpret_cast<const CreateInfo*>(lp);
            // The parameter points at a local variable of the constructor, so it is readable only
            // while WinCreate runs. Later messages rely on the user data set here.
            index = *reinterpret_cast<const u32*>(info->param);
            WinSetUserData(win, index);
            break;
        }
        case MsgDestroy:
            if (g_last == win) g_last = 0;
            // Also covers a window closed by its user: the pump and the timer calls then pass the
            // slot over.
            if (OsWindowSlot* s = OsWindowSlotOf(index)) s->window = 0;
            break;
        case MsgPaint:
            if (OsWindowSlot* s = OsWindowSlotOf(index)) OsWindowPaint(*s);
            WinDefaultProc(win, msg, wp, lp);
            return 0;
        case MsgActivateApp:
            // The process keeps its priority: lowering it to idle could not be
            // undone without privileges here.
            break;
        case MsgSysCommand:
            // The system uses the low four bits itself, so they are masked off before the
            // comparison. Returning here keeps the keyboard from opening the window menu and gives
            // the owner no record.
            if ((wp & 0xFFF0) == CmdKeyMenu) return 0;
            break;
        case MsgLButtonDown:
            // With capture, the button release reaches this window even after the pointer has left
            // it.
            MouseSetCapture(win);
            break;
        case MsgLButtonUp:
            MouseReleaseCapture();
            break;
        default:
            break;
    }
    if (OsWindowSlot* s = OsWindowSlotOf(index); s && s->owner && msg != MsgCreate) {
        OsInputRecord r{};
        if (OsInputTranslate(OsInputMsg{win, msg, wp, lp, nullptr}, &r)) {
            OsWindow* owner = s->owner;
            // The owner may create or delete windows in here, so the slot pointer is not used
            // afterwards.
            owner->OnEvent(r);
        }
        if (msg == MsgClose) return 0;   // the translation destroyed the window
    }
    return WinDefaultProc(win, msg, wp, lp);
}

bool AnyWindow() {
    for (const OsWindowSlot& s : g_slots)
        if (s.owner && s.window) return true;
    return false;
}

void DispatchOne(Msg& m) {
    MsgTranslate(m);
    MsgDispatch(m);
}

// Code page and locale both name the same East Asian language.
bool EastAsian() {
    const u32 cp = OsGetLanguageFromCodePage(), lang = OsGetLanguageFromLocale();
    // Both sources must agree: code page 2 with language 1 counts, code page 2 with language 8
    // does not.
    return (cp == 5 && lang == 8) || (cp == 2 && lang == 1) || (cp == 3 && lang == 6) ||
           (cp == 4 && lang == 7);
}

size_t CharNext(const char* s, size_t i) {
    if (!s[i]) return i;
    i++;
    // Steps over UTF-8 continuation bytes (10xxxxxx), so C3 A9 counts as one character and the
    // index moves from 0 to 2. The terminator ends the loop.
    if (OsGetAnsiCodePage() == kOsCodePageUtf8)
        while ((u8(s[i]) & 0xC0) == 0x80) i++;
    return i;
}

}  // namespace IOsWindow

using namespace IOsWindow;

OsWindow::OsWindow(const char* title, u32 width, u32 height, bool sysMenu) {
    if (g_free.Count()) {
        m_slot = g_free.Pop();
    } else {
        m_slot = g_slots.Count();
        g_slots.SetCount(m_slot + 1);
        g_slots[m_slot].fonts = nullptr;
    }
    OsWindowSlot& s = g_slots[m_slot];
    // A reused slot still holds the emptied font array of its previous window; it is carried
    // across the reset instead of being allocated again.
    TArray<FontEntry>* fonts = s.fonts;
    s = OsWindowSlot{};
    s.fonts = fonts ? fonts : new TArray<FontEntry>(4);
    s.owner = this;
    // Rounds up to a multiple of 4: 301 becomes 304, 300 stays 300. A row of 3-byte pixels is then
    // a multiple of 4 bytes as well.
    s.width = (width + 3) & ~3u;
    s.height = (height + 3) & ~3u;
    Rect screen = ScreenGetRect();
    s32 left = (screen.width() - s32(s.width)) / 2, top = (screen.height() - s32(s.height)) / 2;
    Rect r{left, top, left + s32(s.width), top + s32(s.height)};
    u32 style = sysMenu ? 0x10CA0000 : 0x10C20000;
    WinAdjustRect(r, style);
    WinRegisterClass(OS_WINDOW_CLASS, OsWindowProc);   // fails harmlessly after the first
    char16_t wtitle[256];
    OsStrFromAnsi(wtitle, title ? title : "", 256);
    u32 index = m_slot;
    WinId w = WinCreate(OS_WINDOW_CLASS, wtitle, style, r, 0, uintptr_t(&index));
    // Indexed again because WinCreate runs OsWindowProc, and a reference into the array should not
    // be trusted across that.
    g_slots[m_slot].window = w;
    if (w) OsSingleInstanceMarkReady(wtitle);
}

OsWindow::~OsWindow() {
    OsWindowSlot& s = OsWindowSlotOf(this);
    // Deleting a window inside its own OnDraw would free the picture being painted.
    KV_ASSERTM(!s.drawing, "OsWindow");
    if (s.fonts) {
        for (u32 i = s.fonts->Count(); i-- > 0;) FontDestroy((*s.fonts)[i].font);
        s.fonts->SetCount(0);
    }
    if (s.pixels) MemFree(s.pixels);
    s.pixels = nullptr;
    WinId w = s.window;
    if (w && WinIsValid(w)) WinDestroy(w);
    s.owner = nullptr;
    s.window = 0;
    g_free.Add(m_slot);
    // When all slots are free, no object is left, so the font arrays kept for reuse and both lists
    // go too.
    if (g_free.Count() == g_slots.Count()) {
        for (OsWindowSlot& x : g_slots) delete x.fonts;
        g_slots.Destroy();
        g_free.Destroy();
    }
}

int OsWindowDestroy(OsWindow* window) {
    OsWindowSlot& s = OsWindowSlotOf(window);
    if (!s.window) return 0;
    WinId w = s.window;
    WinDestroy(w);
    // Looked up afresh, since WinDestroy can reach OnEvent, where the owner may have grown the
    // array.
    OsWindowSlotOf(window).window = 0;
    return 1;
}

int OsWindowPump(int wait) {
    // A result of 0 tells the caller's loop that no window is left. Otherwise a call dispatches at
    // most one message and runs OnIdle only when none was waiting.
    if (!AnyWindow()) return 0;
    Msg m;
    if (MsgPeek(m, false)) {
        if (MsgGet(m)) DispatchOne(m);
        return 1;
    }
    // Loops by index because OnIdle may create windows and so change the array.
    for (u32 i = 0; i < g_slots.Count(); i++) {
        OsWindowSlot& s = g_slots[i];
        if (s.owner && s.window) s.owner->OnIdle();
    }
    if (wait && MsgGet(m)) DispatchOne(m);
    return 1;
}

int OsWindowRedraw(OsWindow* window) {
    OsWindowSlot& s = OsWindowSlotOf(window);
    if (!s.window || !WinIsValid(s.window)) return 0;
    OsWindowPaint(s);
    return 1;
}

void OsWindowSetTimer(OsWindow* window, u32 periodMs) {
    OsWindowSlot& s = OsWindowSlotOf(window);
    if (s.window) TimerSet(s.window, 1, periodMs);
}

void OsWindowKillTimer(OsWindow* window) {
    OsWindowSlot& s = OsWindowSlotOf(window);
    if (s.window) TimerKill(s.window, 1);
}

u32 OsWindowCreateFont(OsWindow* window, s32 height, int bold, int underline) {
    OsWindowSlot& s = OsWindowSlotOf(window);
    u32 abs = u32(height < 0 ? -height : height);
    // One face here for every size (the system's dialog face has no match).
    HFont f = FontCreate(s32(abs), bold != 0, underline != 0);
    s.fonts->Add(FontEntry{f, abs});
    // The font number is its position in the list. Fonts are removed only by the destructor, so a
    // number stays valid for the object's life.
    return s.fonts->Count() - 1;
}

u32 OsWindowGetFontSize(OsWindow* window, u32 font) {
    OsWindowSlot& s = OsWindowSlotOf(window);
    return font < s.fonts->Count() ? (*s.fonts)[font].height : 0;
}

u32 OsWindowGetFontClass(OsWindow* window, u32 font) {
    if (OsGetLanguageFromCodePage() == 0) return 0;
    u32 size = OsWindowGetFontSize(window, font);
    // Heights up to 11 give class 1, 12 to 17 class 2, and 18 or more class 3.
    return size <= 11 ? 1 : size <= 17 ? 2 : 3;
}

u32 OsWindowMeasureText(OsWindow* window, u32 font, const char* text) {
    OsWindowSlot& s = OsWindowSlotOf(window);
    if (!s.drawing || font >= s.fonts->Count() || !text) return 0;
    return u32(TextMeasure((*s.fonts)[font].font, text, std::strlen(text), s32(s.width)));
}

void OsWindowDrawText(OsWindow* window, const OsWindowText& t) {
    // On an early return rest still points at the start, so a caller looping over lines makes no
    // progress outside a paint.
    if (t.rest) *t.rest = t.text;
    OsWindowSlot& s = OsWindowSlotOf(window);
    if (!s.drawing || t.font >= s.fonts->Count() || !t.text) return;
    HFont f = (*s.fonts)[t.font].font;
    u32 fontSize = (*s.fonts)[t.font].height;
    size_t len = 0;
    while (t.text[len] && t.text[len] != '\n') len++;
    if (t.flags & OS_TEXT_WRAP) {
        size_t fit = len;
        s32 width = t.rect.width();
        if (TextMeasure(f, t.text, len) > width) {
            TextMeasure(f, t.text, len, width, &fit);
            // Never an empty line: at least one character goes.
            if (fit == 0) fit = CharNext(t.text, 0);
            if (!EastAsian()) {
                // Goes back to the last space that fits. For "one two" with 5 bytes fitting, the
                // cut moves from 5 to 3 and the line is "one". Without a space the word itself is
                // cut.
                for (size_t i = fit; i > 0; i--) {
                    if (t.text[i] == ' ') {
                        fit = i;
                        break;
                    }
                }
            }
        }
        len = fit;
    }
    s32 x = t.rect.left, y = t.rect.top;
    u32 align = TextLeft;
    if (t.flags & OS_TEXT_RIGHT) {
        x = t.rect.right;
        align = TextRight;
    } else if (t.flags & OS_TEXT_CENTER) {
        x = (t.rect.left + t.rect.right) / 2;
        align = TextCenter;
    }
    if (t.flags & OS_TEXT_BOTTOM) {
        y = t.rect.bottom;
        align |= TextBottom;
    } else if ((t.flags & OS_TEXT_MIDDLE) && s32(fontSize) < t.rect.height()) {
        // A font of height 16 in a rectangle 40 high starts 12 below the top; a font that does not
        // fit starts at the top.
        y = t.rect.top + (t.rect.height() - s32(fontSize)) / 2;
    }
    u32 rgb = (u32(t.colour[2]) << 16) | (u32(t.colour[1]) << 8) | t.colour[0];
    TextDraw(*s.drawing, f, x, y, align, rgb, t.text, len,
             (t.flags & OS_TEXT_WRAP) ? nullptr : &t.rect);
    if (t.rest) {
        // Skips the spaces at the break and one newline at most, so an empty line in the text
        // still takes a line of its own.
        const char* p = t.text + len;
        while (*p == ' ') p++;
        if (*p == '\n') p++;
        *t.rest = p;
    }
}

int OsWindowCentre(WinId window) {
    Rect r;
    if (!WinGetRect(window, r)) return 0;
    Rect screen = ScreenGetRect();
    s32 x = (screen.width() - r.width()) / 2, y = (screen.height() - r.height()) / 2;
    // A window larger than the screen would get a negative position; 0 keeps its top left corner
    // visible.
    return WinSetPos(window, x < 0 ? 0 : x, y < 0 ? 0 : y, r.width(), r.height()) ? 1 : 0;
}

int OsWindowMinimize(WinId window) {
    if (!WinIsValid(window)) return 0;
    if (!WinIsIconic(window)) WinShow(window, Show::Minimize);
    return 1;
}

void OsWindowRestore(WinId window) {
    if (WinIsValid(window)) WinShow(window, Show::Restore);
}

WinId OsWindowGetLast() { return g_last; }

WinId OsWindowGetHandle(OsWindow* window) { return OsWindowSlotOf(window).window; }

u32 OsGetWindowText(WinId window, char16_t* out, u32 maxChars) {
    KV_ASSERTM(maxChars != 0 && out, "OsWindow");
    out[0] = 0;
    if (!WinIsValid(window)) {
        OsSetLastError(kOsErrInvalidWindowHandle);
        return 0;
    }
    std::u16string title = WinGetTitle(window);
    u32 n = u32(std::min<size_t>(title.size(), maxChars - 1));
    std::memcpy(out, title.data(), size_t(n) * 2);
    out[n] = 0;
    return n;
}

bool OsSetWindowText(WinId window, const char16_t* text) {
    if (!WinSetTitle(window, text ? std::u16string(text) : std::u16string())) {
        OsSetLastError(kOsErrInvalidWindowHandle);
        return false;
    }
    return true;
}

const char16_t* OsGetCommandLine() {
    static const std::u16string line = [] {
        std::string all;
        if (FILE* f = std::fopen("/proc/self/cmdline", "rb")) {
            std::string arg;
            int c;
            auto flush = [&] {
                if (!all.empty()) all.push_back(' ');
                // Quotes keep argument borders visible: the arguments prog, "a b" and an empty one
                // give prog "a b" "".
                bool quote = arg.find(' ') != std::string::npos || arg.empty();
                if (quote) all.push_back('"');
                all += arg;
                if (quote) all.push_back('"');
                arg.clear();
            };
            while ((c = std::fgetc(f)) != EOF) {
                if (c == 0) flush();
                else arg.push_back(char(c));
            }
            if (!arg.empty()) flush();
            std::fclose(f);
        }
        KV_ASSERTM(!all.empty(), "OsWindow");
        // The first conversion only measures; the second gets room for the terminator, which the
        // resize then drops.
        s32 n = OsStrFromUtf8(nullptr, all.c_str(), 0);
        std::u16string out(size_t(n) + 1, u'\0');
        OsStrFromUtf8(out.data(), all.c_str(), n + 1);
        out.resize(size_t(n));
        return out;
    }();
    return line.c_str();
}

void OsFileAllowEveryone(const char16_t* fileName) {
    (void)fileName;
    // Handing a file to every user would let any local user replace the program.
    static std::atomic<bool> said{false};
    // The exchange returns the old value, so just one of several simultaneous callers writes the
    // log line.
    if (!said.exchange(true))
        LogPrintA(2, "OsFileAllowEveryone: files keep their normal permissions on this system");
}
