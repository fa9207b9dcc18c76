#pragma once
// Handler stacks, frame messages, notifications and broadcasts.
//
// A frame's behaviour is a stack of handlers; a message goes to the newest
// attached one, which passes on what it does not handle with FrameDefProc. A
// class is a procedure that names its base when asked (message 4), so creating
// a frame with the most derived procedure builds the whole chain. Notifications
// climb one level, from a frame to its parent; broadcasts reach the frames
// registered for a code, in registration order. Game thread only; any send may
// destroy frames, so callers re-check frame ids after each.

#include "base/rtl/Array.h"
#include "base/rtl/List.h"
#include "frames/FrTypes.h"

struct FrFrame;
struct FrHandlerStack;

struct FrHandler {
    FrProc proc;  // null: an emptied entry
    uintptr_t data;
    u32 flags;  // FR_HANDLER_ATTACHED and the handler's options
};

struct FrNotifyRegistration {
    FrHandlerStack* stack;
    u32 code;
    TLink entryLink;  // in the code's list
    TLink frameLink;  // in the frame's list
};

struct FrHandlerStack {
    TArray<FrHandler> entries{21};  // 0 the base-most
    u32 childId = 0;
    u32 frameId = 0;
    TList<FrNotifyRegistration> registrations{
        ListLinkOffset(&FrNotifyRegistration::frameLink)};
};

// Sends to the newest attached entry; 0 when there is none. Not for 9 or 11.
u32 FrMsgSendTop(FrHandlerStack* stack, u32 code, uintptr_t wparam, uintptr_t lparam);
u32 FrMsgSend(FrFrame* frame, u32 code, uintptr_t wparam, uintptr_t lparam);
// Raises a notification from the frame: message 41 to it, then 40 to its
// parent unless consumed. A frame without a parent raises nothing.
void FrNotify(FrFrame* frame, u32 code, uintptr_t wparam, uintptr_t lparam);
void FrMsgBroadcast(u32 code, uintptr_t wparam, uintptr_t lparam);

// Frame construction and destruction (the frame record's lifecycle).
// Allocates the frame id.
void FrMsgInitStack(FrFrame* frame, u32 childId);
// Queries the class chain of proc, attaches it, runs the creation hooks of
// the frame's blocks and sends message 9 to every entry from the base up.
void FrMsgAttachChain(FrFrame* frame, FrProc proc, uintptr_t param);
// Message 11 to every entry from the top down; frees the entries.
void FrMsgDetachAll(FrFrame* frame);
// Releases the id (invalid until the next FrReleaseIds), the registrations
// and the live-frame count; the last frame sends the class exits.
void FrMsgReleaseStack(FrFrame* frame);

// The frame-id table. Ids of frames destroyed since the previous tick stay
// invalid until this releases them; then the last freed is reused first.
void FrReleaseIds();
u32 FrameIdIsLive(u32 id);
FrFrame* FrFrameFromId(u32 id);  // the id must be live
u32 FrLiveFrameCount();
// Forgets every id (no frame may be live): the next frame gets id 1.
void FrResetIds();

// Public functions.
u32 FrameSendMessage(u32 frame, u32 code, uintptr_t wparam, uintptr_t lparam);
u32 FrameDefProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 FramePushHandler(u32 frame, FrProc proc, u32 options);
void FrameSetHandler(u32 frame, u32 index, FrProc proc, u32 options);
void FramePopHandler(u32 frame, u32 index);
void FrameSetHandlerFlags(u32 frame, FrProc proc, u32 setMask, u32 clearMask);
u32 FrameHasHandler(u32 frame, FrProc proc);
// The data word of the newest attached entry with proc; 0 when there is none.
uintptr_t FrameGetHandlerData(u32 frame, FrProc proc);
// A class's answers: message 4 names its base (and the options its base's
// entry gets, or-ed in), message 46 gives its size. Both return 0.
u32 FrameAnswerBase(uintptr_t wparam, FrProc base, u32 flags = 0);
u32 FrameAnswerMeasure(uintptr_t wparam, FrSizeF size);
void FrameNotifyParent(u32 frame, u32 code, uintptr_t wparam, uintptr_t lparam);
FrNotifyRegistration* FrameRegisterNotify(u32 frame, u32 code);
void FrameUnregisterNotify(u32 frame, u32 code);
void FrameBroadcast(u32 code, uintptr_t wparam, uintptr_t lparam);
