#pragma once
// Windows that must never cover each other (invitations, offers, prompts)
// wait in one process-wide line and are shown one at a time. A frame queue is
// a container whose children wait in that line; the queues are ordered by
// priority, and within one priority by arrival. Its base, the placement
// container, creates children on request and places each against one side
// or in the centre of itself.

#include "frames/FrTypes.h"
#include "ui/UiMsg.h"

// Placement flags (the container's creation parameter; message 42 recomputes
// them from the nearest edges). Neither flag of an axis centres on it.
enum : u32 {
    UI_PLACE_LEFT = 0x2,
    UI_PLACE_BOTTOM = 0x4,
    UI_PLACE_RIGHT = 0x8,
    UI_PLACE_TOP = 0x10,
};

// The request record of placement message 64 and queue message 69.
struct UiChildRequest {
    u32 style;
    u32 childId;
    FrProc proc;
    uintptr_t param;
};

// Placement container messages; out pointers (u32*) go in lparam.
enum : u32 {
    UI_PLACE_MSG_ADD_CHILD = 64,     // wparam UiChildRequest*; out the child
    UI_PLACE_MSG_REMOVE_CHILD = 65,  // wparam child id
    UI_PLACE_MSG_GET_CHILD = 66,     // wparam child id; out the child or 0
};

// Frame queue messages; out pointers (u32*) go in lparam.
enum : u32 {
    UI_QUEUE_MSG_DESTROY_CHILDREN = 67,
    UI_QUEUE_MSG_HIDE_CHILD = 68,  // wparam child id
    UI_QUEUE_MSG_ADD = 69,         // wparam UiChildRequest*; out the child
    UI_QUEUE_MSG_GET_CHILD = 71,   // wparam child id; out the child or 0
};

// Notifications a child raises to its queue (FrameNotifyParent); for 10 and
// 11 lparam points at a u32 out word.
enum : u32 {
    UI_QUEUE_LEAVE_HIDE = 6,
    UI_QUEUE_LEAVE_VISIBLE = 7,
    UI_QUEUE_HIDE_WAITING = 8,
    UI_QUEUE_ENTER = 9,
    UI_QUEUE_IS_SHOWN = 10,
    UI_QUEUE_LATER_WAITING = 11,
};

// Messages the queue sends to its children.
enum : u32 {
    UI_QUEUE_CHILD_SHOWN = 64,
    UI_QUEUE_CHILD_MAY_HIDE = 65,  // wparam u32* out word, preset to 1; 0 keeps it visible
    UI_QUEUE_CHILD_BEHIND = 66,    // a child of the same queue entered the line
};

// Queue style: the queue destroys itself when its only child goes.
constexpr u32 UI_QUEUE_STYLE_TRANSIENT = 0x400;

// The creation parameter is a pointer to the placement flags (or null).
u32 UiPlacementContainerProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The creation parameter is a pointer to the queue's priority (u32).
u32 UiFrameQueueProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

u32 UiPlacementContainerAddChild(u32 container, const UiChildRequest& request);
void UiPlacementContainerRemoveChild(u32 container, u32 childId);
u32 UiPlacementContainerGetChild(u32 container, u32 childId);

// The child created hidden and put in line.
u32 UiFrameQueueAdd(u32 queue, const UiChildRequest& request);
void UiFrameQueueHideChild(u32 queue, u32 childId);
namespace IUiFrameQueue {
// The frame shown from the line now, or 0.
u32 GetShown();
// Tests: the counter the next ticket follows.
void SetTicketCounter(u32 value);
}  // namespace IUiFrameQueue
