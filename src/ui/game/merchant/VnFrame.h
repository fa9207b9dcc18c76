#pragma once
// The vendor window: a tabbed frame that gains one page per service record
// of the non-player character the player talks to, each page chosen by the
// record's vendor kind, and the rules every page follows for its one pending
// transaction with the server. Game thread only.

#include "base/rtl/Types.h"
#include "client/ChCliVendor.h"
#include "frames/FrTypes.h"
#include "ui/UiCtlInstance.h"

// Vendor kinds (a record's first word).
enum : u32 {
    kVnKindAccountName = 0,
    kVnKindBuy = 1,
    kVnKindCollector = 2,
    kVnKindCrafter = 3,
    kVnKindCustomizer = 4,
    kVnKindGuildServices = 5,
    kVnKindGuildFaction = 6,
    kVnKindNone = 7,
    kVnKindGuildRegister = 8,
    kVnKindTabard = 9,
    kVnKindTrainer = 10,
    kVnKindSell = 11,
    kVnKindTraderBuy = 12,
    kVnKindTraderSell = 13,
    kVnKindHeroUnlock = 14,
    kVnKindItemUnlock = 15,
    kVnKindSkillUnlock = 16,
    kVnKindCount = 17,
};

// One row of the kind table: the page's frame procedure (null: no page) and
// its tab title.
struct VnKindRow {
    FrProc proc;
    u32 title;
};
const VnKindRow& VnKindGet(u32 kind);

// The vendor frame's child: the page control.
constexpr u32 kVnFrameChildPages = 0;
// Control message: adds a page for a record (wparam const ChCliTransaction*,
// read only during the call).
constexpr u32 VN_FRAME_MSG_ADD_PAGE = 64;
// To every page when the user picked another tab.
constexpr u32 VN_PAGE_MSG_TAB_SHOWN = 64;
// A page's notification to its parent that closes the whole window.
constexpr u32 VN_PAGE_NOTIFY_CLOSE = 6;

u32 VnFrameProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The number of pages added so far (0 when the frame is no vendor frame).
u32 VnFrameGetPageCount(u32 frame);
// Whether a record can make a page: a kind of the table with a page, and for
// the buy page a finite price factor of 0 or more.
bool VnRecordIsUsable(const ChCliTransaction& record);

// A page's pending transaction: results of its own kind while it waits.
struct VnPending {
    u32 kind;
    u32 errorChild;
    u32 sound;  // file id of the success sound
    u32 pending = 0;
};
// The common result rules: on a refusal of its kind while pending, the error
// frame under the error child is replaced; on success the sound plays once.
// -> 1 when the notification was the page's.
u32 VnPendingResult(VnPending* p, u32 page, u32 code, uintptr_t payload);

// A page with one pending transaction: registers for the results at the end
// of its OnAttach (RegisterResults) and passes what its own OnControl does
// not answer to this one, which applies the result rules and then Settled.
class CVnPendingPage : public UiCtlInstance {
public:
    explicit CVnPendingPage(const VnPending& p) : pending(p) {}
    void RegisterResults();
    virtual void Settled() {}
    u32 OnControl(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

    VnPending pending;
};
