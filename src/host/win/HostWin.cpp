// Windows, queues and the message loop of the window layer.

#include "host/win/HostWin.h"

#include <algorithm>
#include <chrono>

#include "host/win/HostWinImpl.h"

namespace IHost {

// All process-wide state sits behind this object's single non-recursive mutex. Window procedures
// and display callbacks call back into the functions here, so the lock is released before they
// run; holding it across such a call would deadlock the thread.
State& S() {
    static State* s = new State;   // outlives every thread that may still post
    return *s;
}

namespace {

// Null until the thread first needs a queue. The shared list holds weak references, so a queue
// lives while its thread or one of its windows still holds it.
thread_local std::shared_ptr<Queue> t_queue;

// Each coordinate wraps to 16 bits, x in the low half and y in the high half, so readers must
// sign-extend both. For (-8, 30) the halves are 0xFFF8 and 0x001E, which gives 0x001EFFF8.
intptr_t PackPoint(s32 x, s32 y) {
    return intptr_t(u32(u16(s16(x))) | (u32(u16(s16(y))) << 16));
}

// Frame thickness of a window of this style: left, top, right, bottom. A
// top-level window is shown as its client area alone, and the window
// manager's frame lies outside it: a frame of ours would only take its
// thickness from the client (a window asked the screen's size came smaller).
Rect Borders(u32 style) {
    if (!(style & StyleChild)) return Rect{};
    // Compared with the full mask, so a style that shares just some of the caption bits does not
    // get the 26-unit top.
    if ((style & StyleCaption) == StyleCaption) return Rect{3, 26, 3, 3};
    if (style & StyleThickFrame) return Rect{3, 3, 3, 3};
    return Rect{};
}

// The result starts at 0,0 and is clamped so that a window smaller than its frame has an empty
// client area. A captioned child of 200 by 100 gives 194 by 71.
Rect ClientRectOf(const Window& w) {
    Rect b = Borders(w.style);
    s32 cw = std::max(0, w.rect.width() - b.left - b.right);
    s32 ch = std::max(0, w.rect.height() - b.top - b.bottom);
    return Rect{0, 0, cw, ch};
}

// Client origin in the parent's client coordinates (screen for top-level).
Point ClientOriginOf(const Window& w) {
    Rect b = Borders(w.style);
    return Point{w.rect.left + b.left, w.rect.top + b.top};
}

WinProc ProcOf(WinId win) {
    std::lock_guard<std::mutex> g(S().lock);
    Window* w = Find(win);
    return w ? w->cls->proc : nullptr;
}

// Runs the procedure on the calling thread with the lock released. The window is looked up afresh
// on each call, so a message for one that has gone quietly answers 0.
intptr_t CallProc(WinId win, u32 msg, uintptr_t wp, intptr_t lp) {
    WinProc p = ProcOf(win);
    if (!p) return 0;
    return p(win, msg, wp, lp);
}

// Geometry is copied under the lock and sent after it is released. The move message carries the
// client origin, not the outer corner, and the size message carries the client size. If the move
// handler destroys the window, the size send finds nothing and returns 0.
void SendMoveSize(WinId win, bool move, bool size, u32 sizeKind) {
    Point o;
    Rect c;
    {
        std::lock_guard<std::mutex> g(S().lock);
        Window* w = Find(win);
        if (!w) return;
        o = ClientOriginOf(*w);
        c = ClientRectOf(*w);
    }
    if (move) WinSend(win, MsgMove, 0, PackPoint(o.x, o.y));
    if (size) WinSend(win, MsgSize, sizeKind, PackPoint(c.right, c.bottom));
}

}  // namespace

// The caller must hold the lock. The first call on a thread makes its queue and assigns the thread
// id that MsgPostThread matches.
std::shared_ptr<Queue> ThisQueueLocked() {
    if (!t_queue) {
        t_queue = std::make_shared<Queue>();
        t_queue->threadId = S().nextThreadId++;
        S().queues.push_back(t_queue);
    }
    return t_queue;
}

std::shared_ptr<Queue> ThisQueue() {
    std::lock_guard<std::mutex> g(S().lock);
    return ThisQueueLocked();
}

// The caller must hold the lock and drop the pointer before releasing it, since the owner may
// erase the window at once. A window in the middle of destruction is still found here.
Window* Find(WinId win) {
    auto it = S().windows.find(win);
    if (it == S().windows.end()) return nullptr;
    return &it->second;
}

// The condition variable serves both the owner waiting for messages and senders waiting for an
// answer from this queue, hence notify_all.
void WakeLocked(Queue& q) {
    q.cv.notify_all();
    // The owner posting to itself is not waiting.
    if (q.inWaiter && !q.waiterWoken && &q != t_queue.get()) {
        // One wake is enough for each outside wait; WaitOutside clears the mark before the next.
        // The callback runs with the lock held, so it must not call functions that take it.
        q.waiterWoken = true;
        q.waiter.wake(q.waiter.context);
    }
}

void PostLocked(Queue& q, const Msg& m) {
    q.posted.push_back(m);
    WakeLocked(q);
}

bool PostToWindow(WinId win, u32 msg, uintptr_t wp, intptr_t lp) {
    std::lock_guard<std::mutex> g(S().lock);
    Window* w = Find(win);
    if (!w) return false;
    Msg m{win, msg, wp, lp, HostTimeMs(), CursorLocked()};
    PostLocked(*w->queue, m);
    return true;
}

// Records activation reported from outside and posts the messages, whereas WinActivate sends them
// at once. WinGetActive therefore already shows the new state before the window has handled
// anything. Repeated reports post nothing.
void HostSetActive(WinId win, bool active) {
    std::lock_guard<std::mutex> g(S().lock);
    Window* w = Find(win);
    if (!w) return;
    Queue& q = *w->queue;
    u32 now = HostTimeMs();
    auto post = [&](u32 msg, uintptr_t wp) { PostLocked(q, Msg{win, msg, wp, 0, now, CursorLocked()}); };
    if (active) {
        if (S().active == win) return;
        bool appWasActive = S().active != 0;
        S().active = S().focus = win;
        if (!appWasActive) post(MsgActivateApp, 1);
        post(MsgActivate, 1);
        post(MsgSetFocus, 0);
    } else {
        // A late deactivation for a window that is no longer the active one is dropped, so it
        // cannot clear the state of its successor.
        if (S().active != win) return;
        S().active = S().focus = 0;
        post(MsgKillFocus, 0);
        post(MsgActivate, 0);
        post(MsgActivateApp, 0);
    }
}

// The display pointer is copied out first so that its callback may query windows, which takes the
// lock again.
void NotifyChanged(WinId win) {
    CDisplay* d;
    {
        std::lock_guard<std::mutex> g(S().lock);
        d = S().display;
    }
    if (d) d->windowChanged(win);
}

}  // namespace IHost

namespace host {

using namespace IHost;

// Counts from the first call and wraps after about 49.7 days, so times must be compared by signed
// difference, as the timer code does.
u32 HostTimeMs() {
    static const auto start = std::chrono::steady_clock::now();
    return u32(std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
                   .count());
}

bool WinRegisterClass(const char* name, WinProc proc, u32 classStyle, HCursor cursor) {
    if (!name || !proc) return false;
    std::lock_guard<std::mutex> g(S().lock);
    // A taken name is refused, not replaced, so existing windows and later ones of a class share
    // one procedure.
    if (S().classes.count(name)) return false;
    auto c = std::make_shared<WinClass>();
    c->name = name;
    c->proc = proc;
    c->style = classStyle;
    c->cursor = cursor;
    S().classes[name] = c;
    return true;
}

bool WinClassExists(const char* name) {
    std::lock_guard<std::mutex> g(S().lock);
    return name && S().classes.count(name) != 0;
}

// Returns 0 for an unknown class or parent, an injected fault, or a window that refuses or
// destroys itself during creation. On success the window has had its create, move and size
// messages before the caller sees the id.
WinId WinCreate(const char* className, const std::u16string& title, u32 style, Rect rect,
                WinId parent, uintptr_t param) {
    WinId id;
    CreateInfo info;
    {
        std::lock_guard<std::mutex> g(S().lock);
        if (S().faults & u32(Fault::WindowCreate)) return 0;
        auto it = S().classes.find(className ? className : "");
        if (it == S().classes.end()) return 0;
        if (parent && !Find(parent)) return 0;
        id = S().nextId++;
        Window& w = S().windows[id];
        w.id = id;
        w.cls = it->second;
        // The window belongs to the creating thread: its posted messages, timers and paints go
        // through that thread's queue, and sends from elsewhere wait for it.
        w.queue = ThisQueueLocked();
        w.title = title;
        w.style = style;
        w.parent = parent;
        w.rect = rect;
        w.restoreRect = rect;
        S().order.push_back(id);
        info = CreateInfo{param, parent, style, rect};
    }
    // The window is already in the table, so the create handler can use its id. The info block
    // lives on this stack and is valid only during the call. An answer of -1 cancels the creation.
    if (CallProc(id, MsgCreate, 0, intptr_t(&info)) == -1) {
        WinDestroy(id);
        return 0;
    }
    // The create handler may have destroyed the window without answering -1, so nothing more may
    // be sent to it.
    if (!WinIsValid(id)) return 0;
    SendMoveSize(id, true, true, SizeRestored);
    if (style & StyleVisible) {
        WinInvalidate(id);
        if (!parent && !(style & StyleChild)) WinActivate(id);
    }
    NotifyChanged(id);
    return id;
}

// Turns false as soon as destruction begins, although the entry stays in the table until the final
// message has been handled.
bool WinIsValid(WinId win) {
    std::lock_guard<std::mutex> g(S().lock);
    Window* w = Find(win);
    return w && !w->destroying;
}

// Tears down a window and its children. For parent 1 with child 2 the order is destroy 1, destroy
// 2, final 2, final 1, so a parent can still reach its children in its destroy handler.
bool WinDestroy(WinId win) {
    std::vector<WinId> children;
    {
        std::lock_guard<std::mutex> g(S().lock);
        Window* w = Find(win);
        if (!w || w->destroying) return false;
        // Set before any message goes out, so a handler that calls WinDestroy on the same window
        // gets false instead of recursing.
        w->destroying = true;
        if (S().active == win) S().active = 0;
        if (S().focus == win) S().focus = 0;
        if (S().capture == win) S().capture = 0;
        if (S().leaveTrack == win) S().leaveTrack = 0;
        if (S().hover == win) S().hover = 0;
        // The children are collected first because each recursive call removes entries from this
        // list.
        for (WinId c : S().order) {
            Window* cw = Find(c);
            if (cw && cw->parent == win) children.push_back(c);
        }
    }
    CallProc(win, MsgDestroy, 0, 0);
    for (WinId c : children) WinDestroy(c);
    CallProc(win, MsgNcDestroy, 0, 0);
    CDisplay* d;
    {
        std::lock_guard<std::mutex> g(S().lock);
        Window* w = Find(win);
        if (w) {
            Queue& q = *w->queue;
            // Pending timers and posts go with the window, so the loop does not return messages
            // for an id that no longer exists.
            std::erase_if(q.timers, [win](const Timer& t) { return t.win == win; });
            std::erase_if(q.posted, [win](const Msg& m) { return m.win == win; });
        }
        S().windows.erase(win);
        std::erase(S().order, win);
        d = S().display;
    }
    if (d) d->windowDestroyed(win);
    return true;
}

intptr_t WinSend(WinId win, u32 msg, uintptr_t wp, intptr_t lp) {
    std::shared_ptr<Queue> owner;
    {
        std::lock_guard<std::mutex> g(S().lock);
        Window* w = Find(win);
        if (!w) return 0;
        owner = w->queue;
    }
    // A thread owning the window calls the procedure directly. A thread without a queue has a null
    // pointer here and so takes the cross-thread path.
    if (owner == t_queue) return CallProc(win, msg, wp, lp);
    // Another thread's window: the owner runs it when it next takes messages.
    SentMsg sm;
    sm.m = Msg{win, msg, wp, lp, HostTimeMs(), {}};
    std::unique_lock<std::mutex> g(S().lock);
    owner->sent.push_back(&sm);
    WakeLocked(*owner);
    while (!sm.done) {
        // Destroying a window does not signal this condition variable, so the wait is cut into 50
        // ms slices and the window's existence is checked after each.
        owner->cv.wait_for(g, std::chrono::milliseconds(50));
        if (!sm.done && !Find(win)) {
            std::erase(owner->sent, &sm);
            return 0;
        }
    }
    return sm.result;
}

// With no window the message goes to the calling thread's own queue. MsgDispatch ignores such
// messages, so the loop must handle them itself.
bool WinPost(WinId win, u32 msg, uintptr_t wp, intptr_t lp) {
    if (win == 0) {
        std::lock_guard<std::mutex> g(S().lock);
        PostLocked(*ThisQueueLocked(), Msg{0, msg, wp, lp, HostTimeMs(), CursorLocked()});
        return true;
    }
    return PostToWindow(win, msg, wp, lp);
}

intptr_t WinDefaultProc(WinId win, u32 msg, uintptr_t wp, intptr_t lp) {
    switch (msg) {
        case MsgClose:
            WinDestroy(win);
            return 0;
        case MsgSysCommand:
            // The low four bits of the command are masked off before the comparison.
            switch (wp & 0xFFF0) {
                case CmdClose: WinSend(win, MsgClose, 0, 0); break;
                case CmdMinimize: WinShow(win, Show::Minimize); break;
                case CmdMaximize: WinShow(win, Show::Maximize); break;
                case CmdRestore: WinShow(win, Show::Restore); break;
                // No menu is shown; the request is only counted, and WinSystemMenuCount reads the
                // count.
                case CmdKeyMenu: {
                    std::lock_guard<std::mutex> g(S().lock);
                    if (Window* w = Find(win)) w->menuCount++;
                    break;
                }
            }
            return 0;
        case MsgSysChar:
            // A system character (Alt held) asks for the system menu with the character.
            WinSend(win, MsgSysCommand, CmdKeyMenu, intptr_t(wp & 0xFFFF));
            return 0;
        case MsgSysKeyDown:
        case MsgKeyDown: {
            {
                // The system menu opens for Alt (or F10) pressed and released alone.
                std::lock_guard<std::mutex> g(S().lock);
                // Each key press that gets here rewrites the mark, and a release consumes it. Alt
                // down then Alt up asks for the menu; Alt down, another key down, then Alt up does
                // not, because the second press cleared the mark.
                S().altAlone = (msg == MsgSysKeyDown && (wp == KeyMenu || wp == KeyF10)) ? 1 : 0;
            }
            // Bit 29 of lp tells that Alt is held. The close request passes through the window's
            // own procedure as a system command and then as a close message, so a program can
            // intercept either.
            if (msg == MsgSysKeyDown && wp == KeyF4 && (lp & (1 << 29)))
                WinSend(win, MsgSysCommand, CmdClose, 0);
            return 0;
        }
        case MsgSysKeyUp: {
            bool alone;
            {
                std::lock_guard<std::mutex> g(S().lock);
                alone = S().altAlone && (wp == KeyMenu || wp == KeyF10);
                S().altAlone = 0;
            }
            if (alone) WinSend(win, MsgSysCommand, CmdKeyMenu, 0);
            return 0;
        }
        case MsgNcHitTest:
            return HitClient;
        case MsgEraseBackground:
            return 1;
        case MsgPaint: {
            std::lock_guard<std::mutex> g(S().lock);
            if (Window* w = Find(win)) w->needsPaint = false;
            return 0;
        }
        case MsgSetCursor: {
            HCursor c = 0;
            {
                std::lock_guard<std::mutex> g(S().lock);
                // The cursor is copied out so that CursorSet is called with the lock released.
                if (Window* w = Find(win)) c = w->cls->cursor;
            }
            if (c) CursorSet(c);
            return 0;
        }
        default:
            return 0;
    }
}

uintptr_t WinGetUserData(WinId win) {
    std::lock_guard<std::mutex> g(S().lock);
    Window* w = Find(win);
    return w ? w->user : 0;
}

// Returns the previous value. A result of 0 is ambiguous: the window may be unknown or may have
// had no data.
uintptr_t WinSetUserData(WinId win, uintptr_t data) {
    std::lock_guard<std::mutex> g(S().lock);
    Window* w = Find(win);
    if (!w) return 0;
    uintptr_t old = w->user;
    w->user = data;
    return old;
}

u32 WinGetStyle(WinId win) {
    std::lock_guard<std::mutex> g(S().lock);
    Window* w = Find(win);
    return w ? w->style : 0;
}

u32 WinSetStyle(WinId win, u32 style) {
    u32 old;
    {
        std::lock_guard<std::mutex> g(S().lock);
        Window* w = Find(win);
        if (!w) return 0;
        old = w->style;
        w->style = style;
    }
    NotifyChanged(win);
    return old;
}

std::string WinGetClassName(WinId win) {
    std::lock_guard<std::mutex> g(S().lock);
    Window* w = Find(win);
    return w ? w->cls->name : std::string();
}

std::u16string WinGetTitle(WinId win) {
    std::lock_guard<std::mutex> g(S().lock);
    Window* w = Find(win);
    return w ? w->title : std::u16string();
}

bool WinSetTitle(WinId win, const std::u16string& title) {
    {
        std::lock_guard<std::mutex> g(S().lock);
        Window* w = Find(win);
        if (!w) return false;
        w->title = title;
    }
    NotifyChanged(win);
    return true;
}

WinId WinGetParent(WinId win) {
    std::lock_guard<std::mutex> g(S().lock);
    Window* w = Find(win);
    return w ? w->parent : 0;
}

// The rectangle is not converted, so its numbers are read relative to the new parent from now on.
// A result of 0 means either failure or that there was no parent before.
WinId WinSetParent(WinId win, WinId parent) {
    WinId old;
    {
        std::lock_guard<std::mutex> g(S().lock);
        Window* w = Find(win);
        if (!w || (parent && !Find(parent)) || parent == win) return 0;
        old = w->parent;
        w->parent = parent;
    }
    NotifyChanged(win);
    return old;
}

// Negative sizes become 0. Only real changes are sent: going from (10, 10) to (10, 20) at the same
// size sends a move alone. The display is told in either case.
bool WinSetPos(WinId win, s32 x, s32 y, s32 width, s32 height) {
    bool moved, sized;
    u32 kind;
    {
        std::lock_guard<std::mutex> g(S().lock);
        Window* w = Find(win);
        if (!w) return false;
        Rect r{x, y, x + std::max(0, width), y + std::max(0, height)};
        moved = r.left != w->rect.left || r.top != w->rect.top;
        sized = r.width() != w->rect.width() || r.height() != w->rect.height();
        w->rect = r;
        kind = (w->style & StyleMaximized) ? SizeMaximized : SizeRestored;
        if (sized) w->needsPaint = true;
    }
    SendMoveSize(win, moved, sized, kind);
    NotifyChanged(win);
    return true;
}

bool WinSetTopmost(WinId win, bool topmost) {
    std::lock_guard<std::mutex> g(S().lock);
    Window* w = Find(win);
    if (!w) return false;
    w->topmost = topmost;
    return true;
}

bool WinIsTopmost(WinId win) {
    std::lock_guard<std::mutex> g(S().lock);
    Window* w = Find(win);
    return w && w->topmost;
}

// Returns whether the window was visible before, not whether the call worked. The state changes
// under the lock; messages and activation follow once it is released.
bool WinShow(WinId win, Show how) {
    bool wasVisible, activate = false;
    bool sendSize = false, sendMove = false;
    u32 sizeKind = SizeRestored;
    {
        std::lock_guard<std::mutex> g(S().lock);
        Window* w = Find(win);
        if (!w) return false;
        wasVisible = (w->style & StyleVisible) != 0;
        bool topLevel = !w->parent && !(w->style & StyleChild);
        switch (how) {
            case Show::Hide:
                w->style &= ~StyleVisible;
                break;
            case Show::Show:
                w->style |= StyleVisible;
                w->needsPaint = true;
                activate = topLevel;
                break;
            case Show::Minimize:
                if (!(w->style & StyleMinimized)) {
                    w->style |= StyleMinimized | StyleVisible;
                    sendSize = true;
                    sizeKind = SizeMinimized;
                }
                break;
            case Show::Restore:
                if (w->style & (StyleMinimized | StyleMaximized)) {
                    // Minimizing leaves the maximized bit and the rectangle alone, so a window
                    // minimized from maximized still holds the large rectangle, and restoring must
                    // bring back the saved one.
                    if (w->style & StyleMaximized) {
                        w->rect = w->restoreRect;
                        sendMove = true;
                    }
                    w->style &= ~(StyleMinimized | StyleMaximized);
                    sendSize = true;
                }
                w->style |= StyleVisible;
                w->needsPaint = true;
                activate = topLevel;
                break;
            case Show::Maximize:
                if (!(w->style & StyleMaximized)) {
                    if (!(w->style & StyleMinimized)) w->restoreRect = w->rect;
                    Rect r = S().work;
                    Rect b = Borders(w->style);
                    // Grown by the frame so that the client area fills the work area. With a work
                    // area of 800 by 600 at 0,0, a captioned child gets -3, -26, 803, 603, whose
                    // client is exactly 800 by 600.
                    w->rect = Rect{r.left - b.left, r.top - b.top, r.right + b.right, r.bottom + b.bottom};
                    w->style = (w->style & ~StyleMinimized) | StyleMaximized | StyleVisible;
                    sendMove = sendSize = true;
                    sizeKind = SizeMaximized;
                }
                w->needsPaint = true;
                activate = topLevel;
                break;
        }
    }
    // Minimizing does not change the rectangle, so SendMoveSize would report the full client size;
    // the zero size is sent directly instead.
    if (sizeKind == SizeMinimized) {
        WinSend(win, MsgSize, SizeMinimized, 0);
    } else {
        SendMoveSize(win, sendMove, sendSize, sizeKind);
    }
    if (activate) WinActivate(win);
    NotifyChanged(win);
    return wasVisible;
}

bool WinIsVisible(WinId win) { return (WinGetStyle(win) & StyleVisible) != 0; }
bool WinIsIconic(WinId win) { return (WinGetStyle(win) & StyleMinimized) != 0; }

// Walks up the parents under one lock, adding each client origin. A child at (10, 20) in a
// top-level window at (100, 50) is reported at (110, 70).
bool WinGetRect(WinId win, Rect& out) {
    std::lock_guard<std::mutex> g(S().lock);
    Window* w = Find(win);
    if (!w) return false;
    Rect r = w->rect;
    // Children keep parent-client coordinates; report screen coordinates.
    for (WinId p = w->parent; p;) {
        Window* pw = Find(p);
        if (!pw) break;
        Point o = ClientOriginOf(*pw);
        r.left += o.x, r.right += o.x, r.top += o.y, r.bottom += o.y;
        p = pw->parent;
    }
    out = r;
    return true;
}

bool WinGetClientRect(WinId win, Rect& out) {
    std::lock_guard<std::mutex> g(S().lock);
    Window* w = Find(win);
    if (!w) return false;
    out = ClientRectOf(*w);
    return true;
}

// Converts in place by adding the client origins from the window up to its top-level ancestor.
bool WinClientToScreen(WinId win, Point& p) {
    std::lock_guard<std::mutex> g(S().lock);
    if (S().faults & u32(Fault::PointConversion)) return false;
    for (Window* w = Find(win); w; w = w->parent ? Find(w->parent) : nullptr) {
        Point o = ClientOriginOf(*w);
        p.x += o.x, p.y += o.y;
        if (!w->parent) return true;
    }
    // Reached when the chain ends early: false if the window itself is unknown, true if only an
    // ancestor could not be found.
    return Find(win) != nullptr;
}

// Converts the client origin to the screen and subtracts it, so both directions share one walk.
// The point is untouched on failure.
bool WinScreenToClient(WinId win, Point& p) {
    Point o{0, 0};
    if (!WinClientToScreen(win, o)) return false;
    p.x -= o.x, p.y -= o.y;
    return true;
}

// The inverse of the client calculation: a 200 by 100 client at 0,0 with a captioned child style
// becomes -3, -26, 203, 103. Styles without a frame leave it unchanged.
void WinAdjustRect(Rect& r, u32 style) {
    Rect b = Borders(style);
    r.left -= b.left, r.top -= b.top, r.right += b.right, r.bottom += b.bottom;
}

std::vector<WinId> WinEnumTop() {
    std::lock_guard<std::mutex> g(S().lock);
    std::vector<WinId> out;
    for (WinId id : S().order) {
        Window* w = Find(id);
        if (w && !w->parent && !(w->style & StyleChild)) out.push_back(id);
    }
    return out;
}

// Gives the earliest created match among top-level windows. A null or empty prefix and an empty
// title each match everything.
WinId WinFind(const char* classPrefix, const std::u16string& title) {
    std::string prefix = classPrefix ? classPrefix : "";
    for (WinId id : WinEnumTop()) {
        // WinEnumTop takes the lock itself, so it is taken again for each window, and a window may
        // have gone since the list was made.
        std::lock_guard<std::mutex> g(S().lock);
        Window* w = Find(id);
        if (!w) continue;
        if (w->cls->name.compare(0, prefix.size(), prefix) != 0) continue;
        if (!title.empty() && w->title != title) continue;
        return id;
    }
    return 0;
}

// Sets a flag and queues nothing, so repeated calls merge into one paint. The wake lets a blocked
// loop notice it.
void WinInvalidate(WinId win) {
    std::lock_guard<std::mutex> g(S().lock);
    if (Window* w = Find(win)) {
        w->needsPaint = true;
        WakeLocked(*w->queue);
    }
}

u32 WinSystemMenuCount(WinId win) {
    std::lock_guard<std::mutex> g(S().lock);
    Window* w = Find(win);
    return w ? w->menuCount : 0;
}

// Sends its messages before returning. The new state is stored first, so handlers already see it,
// and a nested call for the same window returns at once instead of looping.
bool WinActivate(WinId win) {
    WinId old, oldFocus;
    {
        std::lock_guard<std::mutex> g(S().lock);
        if (!Find(win)) return false;
        if (S().active == win) return true;
        old = S().active;
        oldFocus = S().focus;
        S().active = win;
        S().focus = win;
    }
    if (oldFocus) WinSend(oldFocus, MsgKillFocus, win, 0);
    // The application-wide message goes out only when no window was active before; moving between
    // two windows deactivates the old one instead.
    if (old) WinSend(old, MsgActivate, 0, intptr_t(win));
    else WinSend(win, MsgActivateApp, 1, 0);
    WinSend(win, MsgActivate, 1, intptr_t(old));
    WinSend(win, MsgSetFocus, oldFocus, 0);
    return true;
}

WinId WinGetActive() {
    std::lock_guard<std::mutex> g(S().lock);
    return S().active;
}

WinId WinGetFocus() {
    std::lock_guard<std::mutex> g(S().lock);
    return S().focus;
}

// ---------------------------------------------------------------------------
// Message loop

namespace {

// Delivers messages sent from other threads; lock held on entry and exit.
void DeliverSent(std::unique_lock<std::mutex>& g, Queue& q) {
    while (!q.sent.empty()) {
        SentMsg* sm = q.sent.front();
        // Removed before the lock is released, so a nested message loop inside the procedure
        // cannot deliver the same message again.
        q.sent.pop_front();
        g.unlock();
        intptr_t r = CallProc(sm->m.win, sm->m.msg, sm->m.wp, sm->m.lp);
        g.lock();
        sm->result = r;
        sm->done = true;
        q.cv.notify_all();
    }
}

// Finds the next message; lock held.
bool NextLocked(Queue& q, Msg& out, bool remove) {
    // Posted messages come first, then quit, paint and timers. The later kinds are made from state
    // on demand, so a steady stream of posts holds them back.
    if (!q.posted.empty()) {
        out = q.posted.front();
        if (remove) {
            q.posted.pop_front();
            // Called on removal only, so a message that is peeked and then taken reaches it once.
            TrackKeyLocked(q, out);
        }
        return true;
    }
    // Because quit is a flag checked after the posts, messages queued before or after MsgPostQuit
    // are still handed out ahead of it.
    if (q.quit) {
        out = Msg{0, MsgQuit, uintptr_t(q.quitCode), 0, HostTimeMs(), CursorLocked()};
        if (remove) q.quit = false;
        return true;
    }
    for (WinId id : S().order) {
        Window* w = Find(id);
        if (w && w->needsPaint && w->queue.get() == &q && (w->style & StyleVisible) &&
            !w->destroying) {
            out = Msg{id, MsgPaint, 0, 0, HostTimeMs(), CursorLocked()};
            if (remove) w->needsPaint = false;
            return true;
        }
    }
    u32 now = HostTimeMs();
    for (Timer& t : q.timers) {
        // The signed difference survives the clock's wrap: due at 0xFFFFFFF0 and now at 5 gives
        // 21, so the timer has expired.
        if (s32(now - t.due) >= 0) {
            out = Msg{t.win, MsgTimer, t.id, 0, now, CursorLocked()};
            // The next period counts from now, so missed ticks are not made up. With period 10,
            // due 100 and now 135, one message comes and the next is due at 145.
            if (remove) t.due = now + t.period;
            return true;
        }
    }
    return false;
}

// Waits in the thread's waiter; lock held on entry and exit.
void WaitOutside(std::unique_lock<std::mutex>& g, Queue& q, s64 timeoutMs) {
    const MsgWaiter waiter = q.waiter;
    // Set before the lock is released so that a post arriving before the wait begins still
    // triggers a wake. The waiter must therefore remember a wake that comes early.
    q.inWaiter = true;
    q.waiterWoken = false;
    g.unlock();
    waiter.wait(waiter.context, timeoutMs);
    g.lock();
    q.inWaiter = false;
}

// Ms until the next timer is due, or -1 for none.
s64 NextTimerWait(const Queue& q) {
    s64 best = -1;
    u32 now = HostTimeMs();
    for (const Timer& t : q.timers) {
        // An overdue timer counts as 0, since a negative value would be taken for no timer at all.
        s64 d = std::max<s64>(0, s32(t.due - now));
        if (best < 0 || d < best) best = d;
    }
    return best;
}

}  // namespace

// Never waits for a message, but first runs calls sent by other threads, so window procedures may
// execute inside it. A pending quit also counts as a message and returns true.
bool MsgPeek(Msg& out, bool remove) {
    std::unique_lock<std::mutex> g(S().lock);
    std::shared_ptr<Queue> q = ThisQueueLocked();
    DeliverSent(g, *q);
    return NextLocked(*q, out, remove);
}

// Returns true once a message is ready and leaves it queued; false means the time ran out. Calls
// sent by other threads run here meanwhile without ending the wait.
bool MsgWait(u32 timeoutMs) {
    std::unique_lock<std::mutex> g(S().lock);
    std::shared_ptr<Queue> q = ThisQueueLocked();
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        DeliverSent(g, *q);
        Msg m;
        if (NextLocked(*q, m, false)) return true;
        s64 wait = NextTimerWait(*q);
        auto next = until;
        if (wait >= 0) next = std::min(next, std::chrono::steady_clock::now() + std::chrono::milliseconds(wait));
        const auto now = std::chrono::steady_clock::now();
        // Tested after looking for a message, so a timeout of 0 still works as a poll.
        if (now >= until) return false;
        // An installed waiter takes the place of the condition variable. The time is rounded up to
        // whole milliseconds: 0.4 ms left waits 1 ms, where rounding down would spin on zero
        // waits.
        if (q->waiter.wait) {
            // Never negative: that would be a wait without limit.
            WaitOutside(g, *q, std::max<s64>(0, std::chrono::ceil<std::chrono::milliseconds>(next - now).count()));
            continue;
        }
        q->cv.wait_until(g, next);
    }
}

// Blocks until a message arrives. It returns false for quit alone, which it also consumes, so a
// later loop on this thread starts afresh.
bool MsgGet(Msg& out) {
    std::unique_lock<std::mutex> g(S().lock);
    std::shared_ptr<Queue> q = ThisQueueLocked();
    for (;;) {
        DeliverSent(g, *q);
        if (NextLocked(*q, out, true)) return out.msg != MsgQuit;
        s64 wait = NextTimerWait(*q);
        // A wait of -1 means no timer is pending and is passed on as a wait without limit.
        if (q->waiter.wait) WaitOutside(g, *q, wait);
        else if (wait < 0) q->cv.wait(g);
        else q->cv.wait_for(g, std::chrono::milliseconds(wait));
    }
}

intptr_t MsgDispatch(const Msg& m) {
    if (!m.win) return 0;
    return CallProc(m.win, m.msg, m.wp, m.lp);
}

// Repeated calls before the quit is taken yield a single quit message with the latest code.
void MsgPostQuit(int code) {
    std::lock_guard<std::mutex> g(S().lock);
    std::shared_ptr<Queue> q = ThisQueueLocked();
    q->quit = true;
    q->quitCode = code;
    WakeLocked(*q);
}

void MsgDiscardQuit() {
    std::lock_guard<std::mutex> g(S().lock);
    ThisQueueLocked()->quit = false;
}

u32 MsgThreadId() { return ThisQueue()->threadId; }

u32 WinThreadOf(WinId win) {
    std::lock_guard<std::mutex> g(S().lock);
    Window* w = Find(win);
    return w ? w->queue->threadId : 0;
}

// Applies to the calling thread only. Both callbacks are required; if either is missing the waiter
// is cleared and the loop goes back to the condition variable.
void MsgSetWaiter(const MsgWaiter& waiter) {
    std::lock_guard<std::mutex> g(S().lock);
    std::shared_ptr<Queue> q = ThisQueueLocked();
    q->waiter = waiter.wait && waiter.wake ? waiter : MsgWaiter{};
}

// Returns false for a thread that has ended or has not yet used a function that makes its queue.
bool MsgPostThread(u32 threadId, u32 msg, uintptr_t wp, intptr_t lp) {
    std::lock_guard<std::mutex> g(S().lock);
    for (const auto& wq : S().queues) {
        std::shared_ptr<Queue> q = wq.lock();
        if (q && q->threadId == threadId) {
            PostLocked(*q, Msg{0, msg, wp, lp, HostTimeMs(), CursorLocked()});
            return true;
        }
    }
    return false;
}

bool TimerSet(WinId win, uintptr_t id, u32 periodMs) {
    std::lock_guard<std::mutex> g(S().lock);
    std::shared_ptr<Queue> q;
    if (win) {
        Window* w = Find(win);
        if (!w) return false;
        q = w->queue;
    } else {
        q = ThisQueueLocked();
    }
    // A period of 0 would leave the timer permanently due, so the shortest is 1 ms.
    u32 period = std::max<u32>(periodMs, 1);
    // A timer is known by window and id together; setting it again restarts it with the new period
    // instead of adding a second.
    for (Timer& t : q->timers) {
        if (t.win == win && t.id == id) {
            t.period = period;
            t.due = HostTimeMs() + period;
            return true;
        }
    }
    q->timers.push_back(Timer{win, id, period, HostTimeMs() + period});
    // A loop already waiting computed its timeout without this timer, so it is woken to compute it
    // again.
    WakeLocked(*q);
    return true;
}

// Timer messages are made only when the loop asks for one, so none is left queued afterwards. With
// no window, only the calling thread's timers are searched.
bool TimerKill(WinId win, uintptr_t id) {
    std::lock_guard<std::mutex> g(S().lock);
    std::shared_ptr<Queue> q;
    if (win) {
        Window* w = Find(win);
        if (!w) return false;
        q = w->queue;
    } else {
        q = ThisQueueLocked();
    }
    size_t n = std::erase_if(q->timers, [&](const Timer& t) { return t.win == win && t.id == id; });
    return n != 0;
}

void FaultSet(Fault f, bool on) {
    std::lock_guard<std::mutex> g(S().lock);
    if (on) S().faults |= u32(f);
    else S().faults &= ~u32(f);
}

bool FaultIsSet(Fault f) {
    std::lock_guard<std::mutex> g(S().lock);
    return (S().faults & u32(f)) != 0;
}

u32 SystemVersionWord() {
    // Major 6, minor 1, NT family (high bit clear).
    return 0x1DB10106;
}

// Drops windows directly: no destroy messages are sent and the display is not notified. Live
// threads keep their queues, thread ids and waiters, and the window id counter is not rewound
// here.
void HostReset() {
    {
        std::lock_guard<std::mutex> g(S().lock);
        S().windows.clear();
        S().order.clear();
        S().classes.clear();
        S().active = S().focus = S().capture = S().leaveTrack = S().hover = 0;
        S().faults = 0;
        S().altAlone = 0;
        S().lastClickWin = 0;
        S().lastClickButton = 99;
        S().clipboard.clear();
        for (auto& wq : S().queues) {
            if (auto q = wq.lock()) {
                q->posted.clear();
                q->timers.clear();
                q->quit = false;
                std::fill(std::begin(q->keys), std::end(q->keys), 0);
            }
        }
        // Entries of threads that have ended are pruned here.
        std::erase_if(S().queues, [](const std::weak_ptr<Queue>& w) { return w.expired(); });
    }
    ResetInput();
    ResetPaint();
}

}  // namespace host
