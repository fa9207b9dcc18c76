#pragma once
// Shared state of the window layer. One lock guards it; window procedures and
// display calls always run outside it.

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "host/win/HostDisplay.h"
#include "host/win/HostWin.h"

namespace IHost {

using namespace host;

// A message sent from another thread waits in the owner's queue until the
// owner takes messages.
struct SentMsg {
    Msg m;
    intptr_t result = 0;
    bool done = false;
};

struct Timer {
    WinId win = 0;
    uintptr_t id = 0;
    u32 period = 0;
    u32 due = 0;
};

struct Queue {
    u32 threadId = 0;
    std::deque<Msg> posted;
    std::deque<SentMsg*> sent;
    std::vector<Timer> timers;
    bool quit = false;
    int quitCode = 0;
    std::condition_variable cv;
    // Another layer's wait in place of cv (MsgSetWaiter), and whether the
    // owner is inside it and was already woken.
    MsgWaiter waiter;
    bool inWaiter = false, waiterWoken = false;
    // Thread view of the keys: bit 7 down, bit 0 toggled.
    u8 keys[256] = {};
};

struct WinClass {
    std::string name;
    WinProc proc = nullptr;
    u32 style = 0;
    HCursor cursor = 0;
};

struct Window {
    WinId id = 0;
    std::shared_ptr<WinClass> cls;
    std::shared_ptr<Queue> queue;
    std::u16string title;
    u32 style = 0;
    bool topmost = false;
    WinId parent = 0;
    Rect rect;             // window rectangle: screen, or parent client coordinates
    uintptr_t user = 0;
    bool needsPaint = false;
    bool destroying = false;
    u32 menuCount = 0;
    Rect restoreRect;      // before minimise or maximise
    // Last presented client picture, packed rows of shownBytes per pixel (3 BGR
    // or 4 BGRA); read back as BGR.
    std::vector<u8> shown;
    s32 shownW = 0, shownH = 0, shownBytes = 3;
};

// The display host's side. Calls arrive outside the state lock.
class CDisplay {
public:
    virtual ~CDisplay() = default;
    virtual void windowChanged(WinId win) = 0;      // created, moved, shown, retitled
    virtual void windowDestroyed(WinId win) = 0;
    virtual void windowPresented(WinId win) = 0;
    virtual void cursorChanged() = 0;
    virtual void cursorMoved(Point p) = 0;
    virtual bool clipboardSet(const std::u16string& text) = 0;
    virtual bool clipboardGet(std::u16string& out) = 0;
    // Printable text arrives from the host's own text input, so translation
    // adds only control and system characters.
    virtual bool textFromHost() const = 0;
    virtual void sync() = 0;
    virtual bool clientOrigin(WinId win, Point& out) = 0;
};

struct State {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<WinClass>> classes;
    std::map<WinId, Window> windows;
    std::vector<std::weak_ptr<Queue>> queues;
    u32 altAlone = 0;                     // Alt went down with no other key since
    std::vector<WinId> order;             // creation order of all windows
    WinId nextId = 0x10;
    WinId active = 0, focus = 0, capture = 0;
    WinId leaveTrack = 0;
    WinId hover = 0;                      // window the pointer is over
    u32 faults = 0;
    Rect screen{0, 0, 1920, 1080};
    Rect work{0, 0, 1920, 1040};
    Point cursor{960, 540};
    Rect clip{0, 0, 1920, 1080};
    int cursorCount = 0;
    HCursor cursorCurrent = 0;
    Layout layout = Layout::Us;
    u8 asyncKeys[256] = {};               // bit 7 down, bit 0 toggled
    u32 nextThreadId = 1;
    // Double clicks: last press.
    WinId lastClickWin = 0;
    u32 lastClickButton = 99, lastClickTime = 0;
    Point lastClickPt;
    std::u16string clipboard;
    CDisplay* display = nullptr;
};

State& S();
std::shared_ptr<Queue> ThisQueue();   // creates the calling thread's queue; takes the lock itself
std::shared_ptr<Queue> ThisQueueLocked();
Window* Find(WinId win);              // lock held
void PostLocked(Queue& q, const Msg& m);
// Wakes the owner of q for something new in it; lock held.
void WakeLocked(Queue& q);
Point CursorLocked();
void NotifyChanged(WinId win);        // tells the display; lock not held
// Post a message to a window's queue with the current time and cursor.
bool PostToWindow(WinId win, u32 msg, uintptr_t wp, intptr_t lp);

// Activation as the display host reports it (posted, never sent: the host
// thread must not wait for the owner).
void HostSetActive(WinId win, bool active);

// Keyboard tables (HostInput.cpp).
u32 ScanToVk(Layout layout, u32 scan, bool extended, bool numLock);
char16_t VkToChar(Layout layout, u32 vk, bool shift, bool caps, bool ctrl, bool numLock);
// Updates the thread view of a key message as it is taken from the queue.
void TrackKeyLocked(Queue& q, const Msg& m);
void ResetInput();

// Paint side (HostPaint.cpp).
void ResetPaint();

}  // namespace IHost
