// The SDL display host. SDL is driven from one thread of its own: windows of
// the model are created on several threads, and SDL wants its video calls and
// events on one. Other threads hand it requests; it turns SDL's events into
// the model's messages through the injectors.

#include <SDL2/SDL.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <functional>
#include <map>

#include "host/win/HostPlace.h"
#include "host/win/HostWinImpl.h"

namespace IHost {

namespace {

// SDL scan codes (USB usage ids) to PC scan codes; bit 8 = extended.
u32 PcScan(SDL_Scancode sc) {
    // Indexed by distance from SDL_SCANCODE_A, which works because SDL numbers the letters
    // consecutively from A to Z; C, at index 2, gives 0x2E.
    static const u16 kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                     0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                     0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return kLetters[sc - SDL_SCANCODE_A];
    // SDL places 0 after 9, as the PC codes do, so 1 gives 0x02 and 0 gives 0x0B.
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0) return 0x02 + (sc - SDL_SCANCODE_1);
    // The run ends at F10 with 0x44; F11 and F12 do not continue it and have their own cases
    // below.
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10) return 0x3B + (sc - SDL_SCANCODE_F1);
    switch (sc) {
        case SDL_SCANCODE_RETURN: return 0x1C;
        case SDL_SCANCODE_ESCAPE: return 0x01;
        case SDL_SCANCODE_BACKSPACE: return 0x0E;
        case SDL_SCANCODE_TAB: return 0x0F;
        case SDL_SCANCODE_SPACE: return 0x39;
        case SDL_SCANCODE_MINUS: return 0x0C;
        case SDL_SCANCODE_EQUALS: return 0x0D;
        case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
        case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
        case SDL_SCANCODE_BACKSLASH: return 0x2B;
        // Shares 0x2B with the backslash key, so the program cannot tell the two apart.
        case SDL_SCANCODE_NONUSHASH: return 0x2B;
        case SDL_SCANCODE_SEMICOLON: return 0x27;
        case SDL_SCANCODE_APOSTROPHE: return 0x28;
        case SDL_SCANCODE_GRAVE: return 0x29;
        case SDL_SCANCODE_COMMA: return 0x33;
        case SDL_SCANCODE_PERIOD: return 0x34;
        case SDL_SCANCODE_SLASH: return 0x35;
        case SDL_SCANCODE_CAPSLOCK: return 0x3A;
        case SDL_SCANCODE_F11: return 0x57;
        case SDL_SCANCODE_F12: return 0x58;
        case SDL_SCANCODE_PRINTSCREEN: return 0x137;
        case SDL_SCANCODE_SCROLLLOCK: return 0x46;
        // Differs from Num Lock (0x145) only in the extended bit, so that bit must not be lost on
        // the way to InjectKey.
        case SDL_SCANCODE_PAUSE: return 0x45;
        case SDL_SCANCODE_INSERT: return 0x152;
        case SDL_SCANCODE_HOME: return 0x147;
        case SDL_SCANCODE_PAGEUP: return 0x149;
        case SDL_SCANCODE_DELETE: return 0x153;
        case SDL_SCANCODE_END: return 0x14F;
        case SDL_SCANCODE_PAGEDOWN: return 0x151;
        case SDL_SCANCODE_RIGHT: return 0x14D;
        case SDL_SCANCODE_LEFT: return 0x14B;
        case SDL_SCANCODE_DOWN: return 0x150;
        case SDL_SCANCODE_UP: return 0x148;
        case SDL_SCANCODE_NUMLOCKCLEAR: return 0x145;
        case SDL_SCANCODE_KP_DIVIDE: return 0x135;
        case SDL_SCANCODE_KP_MULTIPLY: return 0x37;
        case SDL_SCANCODE_KP_MINUS: return 0x4A;
        case SDL_SCANCODE_KP_PLUS: return 0x4E;
        case SDL_SCANCODE_KP_ENTER: return 0x11C;
        case SDL_SCANCODE_KP_1: return 0x4F;
        case SDL_SCANCODE_KP_2: return 0x50;
        case SDL_SCANCODE_KP_3: return 0x51;
        case SDL_SCANCODE_KP_4: return 0x4B;
        case SDL_SCANCODE_KP_5: return 0x4C;
        case SDL_SCANCODE_KP_6: return 0x4D;
        case SDL_SCANCODE_KP_7: return 0x47;
        case SDL_SCANCODE_KP_8: return 0x48;
        case SDL_SCANCODE_KP_9: return 0x49;
        case SDL_SCANCODE_KP_0: return 0x52;
        case SDL_SCANCODE_KP_PERIOD: return 0x53;
        case SDL_SCANCODE_NONUSBACKSLASH: return 0x56;
        case SDL_SCANCODE_APPLICATION: return 0x15D;
        case SDL_SCANCODE_LCTRL: return 0x1D;
        case SDL_SCANCODE_LSHIFT: return 0x2A;
        case SDL_SCANCODE_LALT: return 0x38;
        case SDL_SCANCODE_LGUI: return 0x15B;
        case SDL_SCANCODE_RCTRL: return 0x11D;
        case SDL_SCANCODE_RSHIFT: return 0x36;
        case SDL_SCANCODE_RALT: return 0x138;
        case SDL_SCANCODE_RGUI: return 0x15C;
        case SDL_SCANCODE_INTERNATIONAL2: return 0x70;
        case SDL_SCANCODE_LANG1: return 0x72;
        case SDL_SCANCODE_LANG2: return 0x71;
        case SDL_SCANCODE_AUDIOPLAY: return 0x122;
        case SDL_SCANCODE_AUDIOSTOP: return 0x124;
        case SDL_SCANCODE_AUDIONEXT: return 0x119;
        case SDL_SCANCODE_AUDIOPREV: return 0x110;
        case SDL_SCANCODE_MUTE: return 0x120;
        case SDL_SCANCODE_VOLUMEUP: return 0x130;
        case SDL_SCANCODE_VOLUMEDOWN: return 0x12E;
        // A key without an entry yields 0, which handle still passes on as scan code 0.
        default: return 0;
    }
}

// Decodes a null-terminated UTF-8 string into UTF-16; s must not be null.
std::u16string FromUtf8(const char* s) {
    std::u16string out;
    const u8* p = reinterpret_cast<const u8*>(s);
    while (*p) {
        u32 c = *p++;
        // The lead byte tells how many bytes follow, and the mask below keeps its payload: E2 82
        // AC has two more bytes, starts from 2 and ends as 0x20AC.
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        c &= more == 3 ? 0x07 : more == 2 ? 0x0F : more == 1 ? 0x1F : 0x7F;
        // Stops at the first byte that is not a continuation, the terminator included, so a
        // sequence cut short does not run past the end of the string.
        for (; more && (*p & 0xC0) == 0x80; more--) c = (c << 6) | (*p++ & 0x3F);
        if (c >= 0x10000) {
            // Values beyond 16 bits become a surrogate pair: 0x1F600 leaves 0xF600, which splits
            // into D83D and DE00.
            c -= 0x10000;
            out.push_back(char16_t(0xD800 + (c >> 10)));
            out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(char16_t(c));
        }
    }
    return out;
}

std::string ToUtf8(const std::u16string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        u32 c = s[i];
        // Joins a surrogate pair into one code point and consumes its second half: D83D DE00
        // becomes 0x1F600. The size test comes first so that s[i + 1] is not read past the end.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            // Two bytes carry 5 and 6 bits: 0xE9 becomes C3 A9. The longer forms below add 6 bits
            // for each further byte.
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Requests cross to the display thread as closures in m_cmds, guarded by m_lock, and run executes
// them in order. post queues and returns; runSync also waits for the result. Since the window,
// cursor and look maps are touched only inside run and what it calls, they need no lock.
class CSdlDisplay final : public CDisplay {
public:
    // Starts the thread and waits until run has reported whether SDL's video came up. No earlier
    // thread may still be unjoined, because assigning over a joinable std::thread ends the
    // process; DisplayStart and DisplayStop see to that.
    bool start() {
        std::unique_lock<std::mutex> g(m_lock);
        m_started = false;
        m_ok = false;
        m_stop = false;
        m_thread = std::thread([this] { run(); });
        // The wait gives up m_lock, which run needs to report. Testing m_started guards against
        // spurious wake-ups.
        m_cv.wait(g, [this] { return m_started; });
        if (!m_ok) {
            g.unlock();
            // Joined even on failure, so that start can be called again on the same object.
            m_thread.join();
            return false;
        }
        return true;
    }

    // Read without the lock: run writes m_error before it publishes m_started under m_lock, so the
    // text is settled once start has returned false.
    const std::string& lastError() const { return m_error; }

    // Asks run to finish and waits for it. It must not be called on the display thread, which
    // would then join itself.
    void stop() {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_stop = true;
        }
        wake();
        if (m_thread.joinable()) m_thread.join();
    }

    // Only the id travels; apply reads the window's state when it runs, so a request that waited
    // still applies the newest state.
    void windowChanged(WinId win) override {
        post([this, win] { apply(win); });
    }
    void windowDestroyed(WinId win) override {
        post([this, win] {
            auto it = m_windows.find(win);
            if (it == m_windows.end()) return;
            // The SDL id has to be read while the SDL window exists, hence before the destroy.
            m_ids.erase(SDL_GetWindowID(it->second));
            SDL_DestroyWindow(it->second);
            m_windows.erase(it);
            m_place.erase(win);
            m_look.erase(win);
            m_echo.erase(win);
        });
    }
    // Only the id is queued here too, so if several frames arrive before the thread gets to them,
    // each blit shows the latest one.
    void windowPresented(WinId win) override {
        post([this, win] { blit(win); });
    }
    void cursorChanged() override {
        post([this] { applyCursor(); });
    }
    // Finds the first window containing the screen point and places the pointer there. If no
    // window contains it, nothing moves.
    void cursorMoved(Point p) override {
        post([this, p] {
            for (auto& [win, sw] : m_windows) {
                int x, y, w, h;
                SDL_GetWindowPosition(sw, &x, &y);
                SDL_GetWindowSize(sw, &w, &h);
                // The program places the cursor in its picture's pixels.
                const Placement& place = m_place[win];
                // Tests against the picture's size, not the window's: with a 640 x 480 picture in
                // a 1920 x 1080 window, a point 700 to the right of the window's origin is no
                // match.
                if (place.pictureWidth > 0) w = place.pictureWidth, h = place.pictureHeight;
                if (p.x >= x && p.y >= y && p.x < x + w && p.y < y + h) {
                    if (CursorGetShowCount() < 0) {
                        // A hidden cursor put back after each move (mouse look):
                        // the pointer stays, the program's cursor moves.
                        Look& l = m_look[win];
                        // realX and realY stay as they are, so the next pointer move is still
                        // measured from the pointer's last report.
                        l.x = p.x - x, l.y = p.y - y;
                        return;
                    }
                    warp(win, sw, p.x - x, p.y - y);
                    return;
                }
            }
        });
    }
    bool clipboardSet(const std::u16string& text) override {
        std::string u = ToUtf8(text);
        bool ok = false;
        // Capturing locals by reference is sound only because runSync does not return before the
        // closure has run. If the request is refused, ok stays false.
        runSync([&] { ok = SDL_SetClipboardText(u.c_str()) == 0; });
        return ok;
    }
    bool clipboardGet(std::u16string& out) override {
        bool ok = false;
        runSync([&] {
            char* t = SDL_GetClipboardText();
            if (t) {
                out = FromUtf8(t);
                // SDL allocated this string, so it is released with SDL_free once converted.
                SDL_free(t);
                ok = true;
            }
        });
        return ok;
    }
    // Typed characters arrive as SDL_TEXTINPUT events, which handle forwards through InjectText.
    bool textFromHost() const override { return true; }
    // An empty request is enough: the queue is first in, first out, so by the time it has run,
    // everything queued before it has run too.
    void sync() override {
        runSync([] {});
    }
    // Asks SDL where the window really is, which may differ from where the model put it. Returns
    // false when the window has no SDL window, for instance because it was not shown yet.
    bool clientOrigin(WinId win, Point& out) override {
        bool ok = false;
        runSync([&] {
            auto it = m_windows.find(win);
            if (it == m_windows.end()) return;
            SDL_GetWindowPosition(it->second, &out.x, &out.y);
            ok = true;
        });
        return ok;
    }

private:
    // Queues fn without waiting, so it must capture by value: the caller's locals may be gone when
    // it runs. Requests are dropped before a successful start and once stop was asked.
    void post(std::function<void()> fn) {
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (m_stop || !m_ok) return;
            m_cmds.push_back(std::move(fn));
        }
        wake();
    }

    // Queues fn and blocks until it has run. Calling it on the display thread would wait forever,
    // as would holding a lock that an earlier request needs. A refused request returns at once
    // without running fn, so callers preset their failure result.
    void runSync(const std::function<void()>& fn) {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (m_stop || !m_ok) return;
            m_cmds.push_back([&] {
                fn();
                // The notification is sent while m is held: the waiter cannot leave and destroy
                // its stack-held cv before notify_all has returned.
                std::lock_guard<std::mutex> g2(m);
                done = true;
                cv.notify_all();
            });
        }
        wake();
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return done; });
    }

    // Not through an SDL event: SDL's wake-up of a waiting thread targets one of
    // its windows from the caller's thread, and when this thread destroys that
    // window meanwhile the server's error ends the process.
    void wake() { m_cmdReady.notify_one(); }

    // The body of the display thread: brings up SDL's video, reports the outcome to start, then
    // alternates between SDL's events and queued requests until stopped, and finally releases what
    // it made.
    void run() {
        pthread_setname_np(pthread_self(), "HostDisplay");
        // Ctrl+C and SIGTERM are the program's to handle, not SDL's.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // The signal hint has to be in place before this call for SDL to leave the handlers alone.
        bool ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        if (!ok) m_error = SDL_GetError();
        if (ok && !OnRealDisplay()) {
            // SDL found no display it can show on and fell back to drawing
            // nowhere: nobody would see a window or answer a page.
            m_error = std::string("no X11 or Wayland display (SDL chose \"") + SDL_GetCurrentVideoDriver() + "\")";
            // Closed only after the driver's name went into m_error, because SDL has no current
            // driver to name afterwards.
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            ok = false;
        }
        if (ok) {
            // The window layer's screen is the display's: full-screen windows cover it.
            SDL_Rect bounds, usable;
            if (SDL_GetDisplayBounds(0, &bounds) == 0) {
                if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = bounds;
                // SDL gives position and size, the model takes edges: a display at 1920, 0 of 1280
                // x 1024 becomes 1920, 0, 3200, 1024. This happens before start is released, so
                // the screen is set when it returns.
                ScreenSet({bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h},
                          {usable.x, usable.y, usable.x + usable.w, usable.y + usable.h});
            }
        }
        {
            // Both flags change in one locked step, so start cannot wake and see m_started with a
            // stale m_ok.
            std::lock_guard<std::mutex> g(m_lock);
            m_ok = ok;
            m_started = true;
        }
        m_cv.notify_all();
        if (!ok) return;
        // Needed for SDL_TEXTINPUT events; key events alone carry no typed text.
        SDL_StartTextInput();
        for (;;) {
            SDL_Event e;
            while (SDL_PollEvent(&e)) handle(e);
            std::deque<std::function<void()>> cmds;
            bool stop;
            {
                // Woken by a request; the display's own events are looked at again soon.
                std::unique_lock<std::mutex> g(m_lock);
                // The predicate also catches requests queued while events were being handled,
                // whose notification found nobody waiting. With no requests the wait ends after 10
                // ms, which bounds how long an SDL event waits for the next poll.
                m_cmdReady.wait_for(g, std::chrono::milliseconds(10), [this] { return !m_cmds.empty() || m_stop; });
                // The batch is taken under the lock and run without it, so other threads can go on
                // queuing while SDL works.
                cmds.swap(m_cmds);
                // Read in the same locked step as the swap: requests accepted before the stop are
                // in this batch and run before the loop ends.
                stop = m_stop;
            }
            for (auto& c : cmds) c();
            if (stop) break;
        }
        // Windows and cursors must go while SDL's video is still up, so this comes before
        // SDL_QuitSubSystem.
        for (auto& [win, sw] : m_windows) SDL_DestroyWindow(sw);
        m_windows.clear();
        m_ids.clear();
        m_place.clear();
        m_look.clear();
        m_echo.clear();
        for (auto& [id, c] : m_cursors) SDL_FreeCursor(c);
        m_cursors.clear();
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_ok = false;
            // Requests that arrived meanwhile must not keep a waiter blocked.
            for (auto& c : m_cmds) c();
            m_cmds.clear();
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // Accepts only the two named drivers. SDL_InitSubSystem can also succeed with a driver that
    // shows nothing, such as dummy, so its success is not enough.
    static bool OnRealDisplay() {
        const char* driver = SDL_GetCurrentVideoDriver();
        return driver && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0);
    }

    // Returns 0 when no window matches. Events can still be queued for a window that was just
    // destroyed, so the callers check for 0.
    WinId winOf(u32 sdlId) {
        auto it = m_ids.find(sdlId);
        return it == m_ids.end() ? 0 : it->second;
    }

    // Translates one SDL event into calls to the injectors. It runs on the display thread with
    // m_lock free, and events for unknown windows are ignored.
    void handle(const SDL_Event& e) {
        switch (e.type) {
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                WinId w = winOf(e.key.windowID);
                if (!w) return;
                u32 pc = PcScan(e.key.keysym.scancode);
                // Splits the code from PcScan: the right arrow, 0x14D, goes out as 0x4D with the
                // extended flag, while keypad 6 is 0x4D without it. SDL's auto-repeat also arrives
                // as SDL_KEYDOWN and is passed on as another press.
                InjectKey(w, pc & 0xFF, (pc & 0x100) != 0, e.type == SDL_KEYDOWN);
                break;
            }
            case SDL_TEXTINPUT: {
                WinId w = winOf(e.text.windowID);
                if (w) InjectText(w, FromUtf8(e.text.text));
                break;
            }
            // Pointer positions reach the program in its picture's pixels; over
            // a bar beside the picture the pointer is outside every frame.
            case SDL_MOUSEMOTION: {
                WinId w = winOf(e.motion.windowID);
                if (!w) return;
                // In mouse look the position is built up from differences, so the absolute
                // position must not be injected as well.
                if (m_look.count(w)) {
                    lookMove(w, e.motion.x, e.motion.y);
                    break;
                }
                s32 x, y;
                if (PlacementToPicture(m_place[w], e.motion.x, e.motion.y, x, y)) InjectMouseMove(w, x, y);
                else InjectMouseLeave(w);
                break;
            }
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                WinId w = winOf(e.button.windowID);
                // SDL counts buttons from 1, so entry 0 is only a filler; left, middle, right and
                // the two extra buttons become 0 to 4. The check below keeps the index within the
                // table.
                static const u32 kButton[6] = {9, 0, 1, 2, 3, 4};
                if (!w || e.button.button > 5) return;
                const bool down = e.type == SDL_MOUSEBUTTONDOWN;
                s32 x, y;
                if (!PlacementToPicture(m_place[w], e.button.x, e.button.y, x, y)) {
                    // A press on a bar reaches nothing; a release there still ends
                    // a press made on the picture, at the picture's nearest edge.
                    if (down) return;
                    const Placement& p = m_place[w];
                    // The last pixel inside is x + width - 1, so the second conversion succeeds
                    // and sets x and y. With a picture 1440 wide at x = 240, a release at 100 is
                    // moved to 240 and reported as picture column 0.
                    PlacementToPicture(p, std::clamp(e.button.x, p.x, p.x + p.width - 1),
                                       std::clamp(e.button.y, p.y, p.y + p.height - 1), x, y);
                }
                InjectMouseButton(w, kButton[e.button.button], down, x, y);
                break;
            }
            case SDL_MOUSEWHEEL: {
                WinId w = winOf(e.wheel.windowID);
                int wx = 0, wy = 0;
                // The pointer's position is asked of SDL separately, relative to the window with
                // mouse focus.
                SDL_GetMouseState(&wx, &wy);
                s32 x, y;
                // One SDL wheel step becomes 120 units, so a wheel.y of -2 is injected as -240.
                // Over a bar the wheel is ignored.
                if (w && PlacementToPicture(m_place[w], wx, wy, x, y)) InjectWheel(w, e.wheel.y * 120, x, y);
                break;
            }
            case SDL_WINDOWEVENT: {
                WinId w = winOf(e.window.windowID);
                if (!w) return;
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_CLOSE: InjectClose(w); break;
                    case SDL_WINDOWEVENT_LEAVE: InjectMouseLeave(w); break;
                    case SDL_WINDOWEVENT_FOCUS_GAINED: HostSetActive(w, true); break;
                    case SDL_WINDOWEVENT_FOCUS_LOST: HostSetActive(w, false); break;
                    // The model keeps the last picture, so an uncovered window is redrawn without
                    // asking the program for a new frame.
                    case SDL_WINDOWEVENT_EXPOSED: blit(w); break;
                    default: break;
                }
                break;
            }
            default:
                break;
        }
    }

    // Brings the SDL window in line with the model, creating it the first time the window is
    // visible. Child windows and windows already gone are left out; only top-level ones get an SDL
    // window.
    void apply(WinId win) {
        bool visible, minimized, popup;
        std::u16string title;
        Rect client;
        Point origin;
        {
            // The state is copied under the lock so that the SDL calls below are made without it.
            std::lock_guard<std::mutex> g(S().lock);
            Window* w = Find(win);
            if (!w || w->parent || (w->style & StyleChild)) return;
            visible = (w->style & StyleVisible) != 0;
            minimized = (w->style & StyleMinimized) != 0;
            popup = (w->style & StylePopup) != 0;
            title = w->title;
        }
        WinGetClientRect(win, client);
        WinClientToScreen(win, origin);
        std::string t = ToUtf8(title);
        auto it = m_windows.find(win);
        SDL_Window* sw = it == m_windows.end() ? nullptr : it->second;
        if (!sw) {
            if (!visible) return;
            // A client area may be empty, but the SDL window is made at least 1 x 1.
            sw = SDL_CreateWindow(t.c_str(), origin.x, origin.y, std::max(1, client.right),
                                  std::max(1, client.bottom),
                                  SDL_WINDOW_SHOWN | (popup ? SDL_WINDOW_BORDERLESS : 0));
            if (!sw) return;
            m_windows[win] = sw;
            m_ids[SDL_GetWindowID(sw)] = win;
            // A picture presented before this window existed was skipped by blit, so it is drawn
            // now.
            blit(win);
            return;
        }
        SDL_SetWindowTitle(sw, t.c_str());
        // A popup (a full-screen device window covering the screen) has no frame.
        SDL_SetWindowBordered(sw, popup ? SDL_FALSE : SDL_TRUE);
        int x, y, w, h;
        SDL_GetWindowPosition(sw, &x, &y);
        SDL_GetWindowSize(sw, &w, &h);
        // Position and size are set only if they differ, so a mere title change does not ask for a
        // move or resize.
        if (x != origin.x || y != origin.y) SDL_SetWindowPosition(sw, origin.x, origin.y);
        if (w != client.right || h != client.bottom)
            SDL_SetWindowSize(sw, std::max(1, client.right), std::max(1, client.bottom));
        // Hiding takes precedence: a window that is both invisible and minimized is hidden.
        if (!visible) SDL_HideWindow(sw);
        else if (minimized) SDL_MinimizeWindow(sw);
        else SDL_ShowWindow(sw);
    }

    // Draws the window's last presented picture and records where it lies. Without an SDL window
    // or a picture it does nothing, and the earlier placement stays.
    void blit(WinId win) {
        auto it = m_windows.find(win);
        if (it == m_windows.end()) return;
        std::vector<u8> px;
        s32 w = 0, h = 0;
        if (!WinReadPixels(win, px, w, h)) return;
        // Fetched anew for each frame, because SDL invalidates the window surface when the window
        // is resized.
        SDL_Surface* s = SDL_GetWindowSurface(it->second);
        if (!s) return;
        int cw = std::min(w, s->w), ch = std::min(h, s->h);
        const Placement place = PlacementFit(w, h, s->w, s->h);
        // Pointer events are converted with this same rectangle, so what is under the pointer
        // matches what was drawn.
        m_place[win] = place;
        if (w > 0 && h > 0 && (w != s->w || h != s->h)) {
            // A picture of another size than the window (a full-screen frame whose
            // size differs from the screen) is scaled to fit it, between bars.
            SDL_Surface* src =
                SDL_CreateRGBSurfaceWithFormatFrom(px.data(), w, h, 24, w * 3, SDL_PIXELFORMAT_BGR24);
            if (src) {
                // The whole surface is cleared first, which makes the bars and removes what an
                // earlier frame with another placement left there.
                SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
                SDL_Rect to{place.x, place.y, place.width, place.height};
                SDL_BlitScaled(src, nullptr, s, &to);
                // The surface only borrowed px's memory, so freeing it leaves the pixels to the
                // vector.
                SDL_FreeSurface(src);
            }
        } else if (cw > 0 && ch > 0) {
            SDL_LockSurface(s);
            // With equal sizes no scaling is needed, and the pixels are converted straight into
            // the window's own format.
            SDL_ConvertPixels(cw, ch, SDL_PIXELFORMAT_BGR24, px.data(), w * 3, s->format->format,
                              s->pixels, s->pitch);
            SDL_UnlockSurface(s);
        }
        SDL_UpdateWindowSurface(it->second);
    }

    // Puts the pointer on the picture point (px, py) of window win.
    void warp(WinId win, SDL_Window* sw, s32 px, s32 py) {
        s32 wx, wy;
        PlacementFromPicture(m_place[win], px, py, wx, wy);
        SDL_WarpMouseInWindow(sw, wx, wy);
        // A warp can come back as a motion event at the same window point; lookMove compares
        // against this record to tell it from a real move.
        m_echo[win] = {true, wx, wy};
    }

    // A pointer move in mouse look: the program's cursor moves by as much as
    // the pointer did since its last move. Pointers that report where they
    // are (tablets, remote and virtual displays) are never where a warp put
    // them, so measuring from the point the program puts the cursor back to
    // read every move as the whole way from there, and the camera turned to
    // its limit. A pointer near the window's edge is brought to its middle
    // (relative mice would stop there); the first report after that, and
    // after the look begins, only sets where the next move is measured from.
    void lookMove(WinId win, s32 x, s32 y) {
        auto& l = m_look[win];
        // Our own warp is swallowed once, on an exact match, so that it does not count as a
        // movement of the hand.
        if (auto& echo = m_echo[win]; echo.on && x == echo.x && y == echo.y) {
            echo.on = false;
            return;
        }
        const Placement& place = m_place[win];
        if (!l.based) {
            l.based = true, l.realX = x, l.realY = y;
            return;
        }
        // Window pixels to picture pixels.
        const auto scaled = [](s32 d, s32 picture, s32 window) {
            // With a 640-wide picture shown 1440 wide, 9 window pixels become 9 * 640 / 1440 = 4.
            // Without a placement the distance is passed on unscaled.
            return picture > 0 && window > 0 ? s32(s64(d) * picture / window) : d;
        };
        // The sum is not limited to the picture, so it can go negative or beyond the picture's
        // size while the look lasts.
        l.x += scaled(x - l.realX, place.pictureWidth, place.width);
        l.y += scaled(y - l.realY, place.pictureHeight, place.height);
        l.realX = x, l.realY = y;
        InjectMouseMove(win, l.x, l.y);
        int w = 0, h = 0;
        auto sw = m_windows.find(win);
        if (sw == m_windows.end()) return;
        SDL_GetWindowSize(sw->second, &w, &h);
        // In an 800-wide window this triggers left of 100 or right of 700.
        if (x < w / 8 || y < h / 8 || x > w - w / 8 || y > h - h / 8) {
            SDL_WarpMouseInWindow(sw->second, w / 2, h / 2);
            m_echo[win] = {true, w / 2, h / 2};
            // Without this the jump to the middle would be measured as a large move back.
            l.based = false;
        }
    }

    // Applies the program's cursor state: begins or ends mouse look as the show count crosses
    // zero, then sets visibility and shape.
    void applyCursor() {
        HCursor c = CursorGetCurrent();
        int count = CursorGetShowCount();
        // The test for an empty m_look keeps later cursor changes, made while still hidden, from
        // restarting a look under way.
        if (count < 0 && m_look.empty()) {
            // Hidden: a look may begin; it starts at the program's cursor.
            Point at;
            if (CursorGetPos(at))
                for (auto& [win, sw] : m_windows) {
                    int x, y;
                    SDL_GetWindowPosition(sw, &x, &y);
                    // Each window gets an entry, since the pointer may be in any of them, with the
                    // screen position made relative to that window. based stays false, so the
                    // first report only sets the starting point.
                    m_look[win] = Look{at.x - x, at.y - y};
                }
        } else if (count >= 0 && !m_look.empty()) {
            // The look ends where the program put the cursor last.
            for (auto& [win, l] : m_look)
                if (auto sw = m_windows.find(win); sw != m_windows.end()) warp(win, sw->second, l.x, l.y);
            // While an entry remains, handle sends that window's motion to lookMove; clearing
            // brings back absolute positions.
            m_look.clear();
        }
        SDL_ShowCursor(count >= 0 ? SDL_ENABLE : SDL_DISABLE);
        if (!c) {
            SDL_SetCursor(SDL_GetDefaultCursor());
            return;
        }
        // An SDL cursor is built the first time its handle is used and then kept until run ends.
        auto it = m_cursors.find(c);
        if (it == m_cursors.end()) {
            std::vector<u32> argb;
            Point hot;
            // On failure the previous shape stays and nothing is cached, so the next change tries
            // again.
            if (!CursorGetImage(c, argb, hot)) return;
            // The image is 32 x 32 with 4 bytes a pixel, hence the 128-byte rows; argb must hold
            // 1024 values and outlive the surface, which borrows them.
            SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(argb.data(), 32, 32, 32, 128,
                                                                SDL_PIXELFORMAT_ARGB8888);
            if (!s) return;
            SDL_Cursor* sc = SDL_CreateColorCursor(s, hot.x, hot.y);
            SDL_FreeSurface(s);
            if (!sc) return;
            it = m_cursors.emplace(c, sc).first;
        }
        SDL_SetCursor(it->second);
    }

    // Guards m_cmds and the three flags.
    std::mutex m_lock;
    // Only start waits on this one and only run on the next, so the single notification in wake
    // goes to the display thread.
    std::condition_variable m_cv;
    std::condition_variable m_cmdReady;
    std::deque<std::function<void()>> m_cmds;
    std::thread m_thread;
    // In order: run has reported its outcome, requests are accepted, and the thread was asked to
    // end.
    bool m_started = false, m_ok = false, m_stop = false;
    std::string m_error;  // why the last start failed
    // Host thread only:
    std::map<WinId, SDL_Window*> m_windows;
    // The reverse of m_windows, for events that name SDL's id; both maps have to change together.
    std::map<u32, WinId> m_ids;
    std::map<HCursor, SDL_Cursor*> m_cursors;
    std::map<WinId, Placement> m_place;  // where each window's last picture lies
    struct Look {
        s32 x = 0, y = 0;  // the program's cursor, picture pixels
        // Whether realX and realY hold a report to measure the next move from.
        bool based = false;
        s32 realX = 0, realY = 0;  // the pointer's last report, window pixels
    };
    std::map<WinId, Look> m_look;  // windows in mouse look
    struct Echo {
        bool on = false;
        s32 x = 0, y = 0;
    };
    std::map<WinId, Echo> m_echo;  // a warp of ours yet to report itself, window pixels
};

// Created on the first start and kept after a stop. A thread that fetched S().display just before
// the stop can therefore still call it, and its request is simply refused.
CSdlDisplay* g_sdl = nullptr;
// Taken before S().lock wherever both are needed; the reverse order could deadlock.
std::mutex g_displayLock;   // serialises start and stop

}  // namespace

}  // namespace IHost

namespace host {

using namespace IHost;

// Looks only at whether the variables are set and not empty; whether the display can be opened
// shows in DisplayStart.
bool DisplayAvailable() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

// Returns true at once for Headless, which does not stop a running display, and when a display
// already runs. After a failure g_sdl remains, so DisplayStartAuto can read its error.
bool DisplayStart(DisplayKind kind) {
    std::lock_guard<std::mutex> g(g_displayLock);
    if (kind == DisplayKind::Headless) return true;
    {
        std::lock_guard<std::mutex> s(S().lock);
        if (S().display) return true;
    }
    if (!g_sdl) g_sdl = new CSdlDisplay;
    if (!g_sdl->start()) return false;
    {
        std::lock_guard<std::mutex> s(S().lock);
        // Published only after start succeeded, so other threads do not see a display that would
        // refuse their requests.
        S().display = g_sdl;
    }
    // Windows made before the display existed are caught up here. The change goes first because it
    // creates the SDL window, without which blit has nothing to draw on.
    for (WinId w : WinEnumTop()) {
        g_sdl->windowChanged(w);
        g_sdl->windowPresented(w);
    }
    return true;
}

bool DisplayStartAuto() {
    if (!DisplayAvailable()) return false;
    if (DisplayStart(DisplayKind::Sdl)) return true;
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    // Unset variables are printed as empty text, because passing null to %s is undefined.
    std::fprintf(stderr, "korvane: the display (DISPLAY=%s, WAYLAND_DISPLAY=%s) cannot be opened: %s; going on without windows\n",
                 x ? x : "", w ? w : "", g_sdl ? g_sdl->lastError().c_str() : "");
    return false;
}

void DisplayStop() {
    std::lock_guard<std::mutex> g(g_displayLock);
    {
        std::lock_guard<std::mutex> s(S().lock);
        if (!S().display) return;
        // Cleared first, so new callers take the headless path while the thread winds down.
        // S().lock is released before the stop because requests still in the queue may need it,
        // and the join would then never end.
        S().display = nullptr;
    }
    g_sdl->stop();
}

DisplayKind DisplayGetKind() {
    std::lock_guard<std::mutex> s(S().lock);
    return S().display ? DisplayKind::Sdl : DisplayKind::Headless;
}

void DisplaySync() {
    CDisplay* d;
    {
        std::lock_guard<std::mutex> s(S().lock);
        // The pointer is copied under the lock but used outside it: sync waits for queued
        // requests, and those may take S().lock themselves.
        d = S().display;
    }
    if (d) d->sync();
}

bool DisplayGetClientOrigin(WinId win, Point& out) {
    CDisplay* d;
    {
        std::lock_guard<std::mutex> s(S().lock);
        d = S().display;
    }
    return d && d->clientOrigin(win, out);
}

}  // namespace host
