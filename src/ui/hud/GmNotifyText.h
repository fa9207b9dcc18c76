#pragma once
// Timed heads-up notices, one at a time across the frame queues "NotifyText",
// "Hint" and "UnlockBlurb": each item builds itself hidden, waits until its
// queue makes it current and its display time is known (from how long its
// text takes to read), fades in, stays, and fades out while the next one
// starts. This module is the one-line notice text and the timeline the three
// item kinds share. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"
#include "ui/UiCtlInstance.h"

// The item timeline of a bound item window: the queue's side is UiFrameQueue.
class GmNotifyItem : public UiCtlInstance {
public:
    // The seconds timer 0 runs from the start (d: the display time).
    virtual float Hold() const = 0;
    virtual void OnStart() {}

    // The item's text arrived with this display time: kept when none was
    // known, then the item starts if its queue says it is current.
    void TextArrived(float seconds);
    // The queue's messages 64 and 65; 1 when handled.
    u32 Handle(u32 code, uintptr_t wparam);
    // Timer 0 ends every item the same way; an abandoned item goes at once.
    void Timer(const FrTimerMsg* timer);
    void OnTimer(uintptr_t wparam) override { Timer(reinterpret_cast<const FrTimerMsg*>(wparam)); }
    // The queue's messages; the rest goes to the default procedure.
    u32 OnControl(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
    // Gives up at once (its parameters cannot make an item): the frame goes
    // on the next step so that the queue moves on.
    void Abandon(const char* why);

    float display = 0;

private:
    void Start();
};
// The timers of an item.
enum : u32 { kGmNotifyTimerEnd = 0, kGmNotifyTimerAbandon = 1 };
// The notice text's one child.
constexpr u32 kGmNotifyTextChild = 0;

u32 GmNotifyTextProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// Brings an item's top-level frame to the front.
void GmNotifyItemToFront(u32 frame);
