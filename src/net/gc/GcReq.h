#pragma once
// Requests to the authentication server. Each operation of the API is one
// request object: it is queued, waits for the connection it needs (starting
// it), sends one message, collects the replies addressed to its serial and
// ends with a result code posted to the UI context as an event whose payload
// starts with that code. Requests run strictly one at a time, in order.
// Game thread only.

#include "base/rtl/Types.h"

struct EvtContext;

// Result codes, the first u32 of every completion payload.
constexpr u32 kGcResultOk = 0;
constexpr u32 kGcResultCancelled = 1;
constexpr u32 kGcResultLost = 7;
constexpr u32 kGcResultAnnounce = 14;
constexpr u32 kGcResultNoAddress = 26;
constexpr u32 kGcResultUnreachable = 58;
// The authentication link ended because the server sent what the client could
// not read (an unknown message, a count past its limit, broken framing): a code
// of this client's own, outside the servers' codes.
constexpr u32 kGcResultUnreadable = 901;

// opCode bits.
constexpr u32 kGcOpAlways = 0x80000000u;
constexpr u32 kGcOpGameEntry = 0x40000000u;
constexpr u32 kGcOpAnnounce = 0x10000000u;
// Cancel masks.
constexpr u32 kGcCancelAll = 0xFFFFFFFFu;
constexpr u32 kGcCancelAllButGame = 0xDFFFFFFFu;
constexpr u32 kGcCancelGameEntry = 0x40000000u;
constexpr u32 kGcCancelCloseGame = 0x20000000u;

// Posted event that announces the login state (u32 GcGetLoginFlag).
constexpr u32 kGcEventLoginState = 43;

// Request states.
constexpr u32 kGcReqNew = 0;
constexpr u32 kGcReqFinished = 1;
constexpr u32 kGcReqConnecting = 2;
constexpr u32 kGcReqAwaiting = 3;

class GcTransaction {
public:
    // operation: the operation number (bits 0-15); kind 3 or 0.
    GcTransaction(u32 operation, u32 flags, u32 connKind);
    virtual ~GcTransaction();
    GcTransaction(const GcTransaction&) = delete;
    GcTransaction& operator=(const GcTransaction&) = delete;

    // 0: try again at the next step.
    virtual int Connect();
    virtual void SendRequest() {}
    // Copies the result into the result block and posts the completion event.
    virtual void Complete() {}
    virtual void OnReplyText(const char16_t* text) { (void)text; }
    virtual void OnReplyAddress(const u8* address, u32 territory) {
        (void)address;
        (void)territory;
    }

    u32 Operation() const { return opCode & 0xFFFF; }

    u32 opCode;
    u32 connKind;
    u32 state = kGcReqNew;
    u32 result = 0;
    u32 connKey = 0;
    u32 serial;
};

// Appends the request to the queue (the queue owns it from then on).
void GcQueueRequest(GcTransaction* request);
void GcRunRequests();
void GcCancelMatching(u32 mask);
GcTransaction* GcFindRequest(u32 serial);
// The generic reply: the awaiting request of that serial finishes with code.
u32 GcFinishRequest(u32 serial, u32 code);
// Destroys every queued request without completing it (shutdown).
void GcDestroyRequests();
u32 GcRequestCount();

// The UI context: where completion events go.
void GcSetUiContext(EvtContext* context);
EvtContext* GcGetUiContext();
// Posts event code with the payload to the UI context (dropped without one).
void GcPostUi(u32 code, u32 length, const void* data);

// The poll of a connection kind: 0 with its key when up, -1 while being made,
// else a result code. Tests replace it; null restores the real one.
using GcPollProc = s32 (*)(u32 kind, u32* key);
void GcSetPoll(GcPollProc poll);
// Tests: the serial counter (the next request takes value + 1, 0 skipped).
void GcSetSerialCounter(u32 value);
