#pragma once
// The world view: the frame that shows the 3-D world while the player is in
// a map, child 6 of the game frame, and the parent of everything the player
// sees there. It applies the camera, draws the map and the agents, runs the
// post-processing and the per-frame services, keeps the cursor in step with
// the agent under the mouse, and hides or shows its children for four
// independent reasons. One at a time; its state is module-global. Game
// thread only.

#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// GmViewFlags.
enum : u32 {
    kGmViewMouseMoved = 0x1,
    kGmViewHoverHeld = 0x2,
    kGmViewMatchShown = 0x10,
    kGmViewBannerAwaitsCinematic = 0x20,
    kGmViewBannerAwaitsGuild = 0x40,
    kGmViewNoClickAction = 0x80,
    kGmViewMouseOver = 0x100,
    kGmViewDragOver = 0x200,
    kGmViewNoClickWalk = 0x400,
    kGmViewAgentModelPass = 0x800,
    kGmViewPostInput = 0x1000,
    kGmViewNameKeyA = 0x4000,
    kGmViewNameKeyB = 0x8000,
    kGmViewCinematicPending = 0x40000,
    kGmViewWorldMapOpen = 0x80000,
};

// Hide reasons.
enum : u32 {
    kGmHideOwn = 0,
    kGmHideCinematic = 1,
    kGmHideWorldMap = 2,
    kGmHideCustomise = 3,
};

// Child ids.
enum : u32 {
    kGmChildBanner = 0,
    kGmChildCinematic = 1,
    kGmChildError = 4,
    kGmChildPartyError = 6,  // the outer UI's error box of a party battle
    kGmChildPerf = 7,
    kGmChildChat = 12,
    kGmChildCompass = 13,
    kGmChildWindowFirst = 17,
    kGmChildInventory = 34,
    kGmChildInvAggregate = 36,
    kGmChildLevelProgress = 78,
    kGmChildMissionStatus = 84,
    kGmChildObserveLeave = 86,
    kGmChildParty = 88,
    kGmChildScore = 99,
    kGmChildBtnTrade = 111,
    kGmChildWorldMap = 132,
    kGmChildLast = 132,
    kGmChildObservedParty = 133,
};

// World-map states (the child's user value).
enum : u32 { kGmMapOpening = 0, kGmMapClosing = 1, kGmMapOpen = 2 };
// What the world view tells the in-world windows, and hears from them, by
// their control messages and notifications (the windows take these names when
// they land).
constexpr u32 GM_WORLD_MAP_MSG_OPEN = 64;              // wparam 1 opening, 0 closing
constexpr u32 GM_PARTY_MSG_MISSION_CHOSEN = 65;        // wparam, lparam the selection's two words
constexpr u32 GM_PARTY_MSG_MISSION_CLOSED = 67;
constexpr u32 GM_MAP_WINDOW_NOTIFY_COMPASS = 6;        // wparam the word for the compass
constexpr u32 GM_SELECT_MISSION_NOTIFY_CHOSEN = 6;     // wparam, lparam the selection
constexpr u32 GM_TRADE_NOTIFY_DONE = 6;
constexpr u32 GM_LEVEL_PROGRESS_NOTIFY_OPEN = 6;       // the player asks for the skills window
constexpr u32 GM_NOTIFY_TEXT_NOTIFY_QUIT = 11;         // a notice's answer ends the program
constexpr u32 GM_WORLD_MAP_NOTIFY_CLOSE = 6;
// The party windows: 6 asks to close (wparam u32* refuse, may be null), 7
// asks for a further observed party beside an entry (wparam const
// GmViewPartyEntry*), 8 asks for the mission choice (wparam its word).
enum : u32 {
    GM_PARTY_NOTIFY_CLOSE_QUERY = 6,
    GM_PARTY_NOTIFY_MORE_PARTIES = 7,
    GM_PARTY_NOTIFY_SELECT_MISSION = 8,
};
constexpr u32 GM_PARTY_MSG_OBSERVE_ENTRY = 66;  // wparam const GmViewPartyEntry*
// An entry of the observed parties' switch: its rectangle in the notifying
// window's coordinates (left, lower, right, upper) and its team.
struct GmViewPartyEntry {
    FrRectF rect;
    u32 team;
};
constexpr u32 GM_TRADE_NOTIFY_SHOW_INVENTORY = 7;

constexpr u32 kGmViewTimerError = 0;
constexpr u32 kGmViewTimerWorldMap = 1;
constexpr u32 kGmViewFirstPlaceId = 134;

// A heads-up child: its id, frame name, procedure, style, layer, title and
// the set it belongs to.
enum : u32 { kGmHudAlways, kGmHudObserver, kGmHudPlayer, kGmHudDistrict, kGmHudPerf, kGmHudWeapons };
struct GmViewHudRow {
    u32 id;
    const char16_t* name;
    FrProc proc;
    u32 style;
    s32 layer;
    bool hasLayer;
    u32 title;
    u32 set;
};
struct GmViewPlacementRow {
    u32 child;
    u32 always;
    u32 slot;
};

u32 GmViewProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmViewGet();

u32 GmViewGetFlags();
u32 GmViewChildVisible(u32 id);
void GmViewChildSetHidden(u32 view, u32 id, u32 visible, u32 reason);
u32 GmViewChildHiddenFor(u32 id, u32 reason);
u32 GmViewChildIdFromKey(u32 base, u32 key);
void GmViewHudShowAll(u32 view, u32 kind, u32 visible);
void GmViewGetSize(float* width, float* height);
void GmViewWorldMapToggle(u32 view);
u32 GmViewWorldMapBlocksInput();
void GmViewApplyCamera(u32 view, const Vec3& eye, const Vec3& target, float fov);
// The view volume's eight corners are valid within [-1000000, 1000000];
// otherwise the lines are logged and false is answered.
bool GmViewFrustumValid(const Vec3& eye, const Vec3& target, float fov, const Vec3 corners[8]);
void GmViewSetNameDisplay();
u32 GmViewNameDisplayMask(u32 bits, u32 strip);
u32 GmViewAutoNameMask();
void GmViewHudPlacementApply(u32 row);
void GmViewHudPlacementsApply();
void GmViewHudPlacementChanged(u32 slot);
void GmViewCinematicStart(u32 view);
void GmViewCinematicEnd(u32 view);
void GmViewRegisterNotifications(u32 view);

// The rows of the sets and placements as built (player or observer).
const GmViewHudRow* GmViewHudTable(u32* count);
const GmViewPlacementRow* GmViewHudPlacementTable(u32 observer, u32* count);

// The hover cursor's files.
constexpr u32 kGmCursorFoe = 9077;
constexpr u32 kGmCursorAgent = 9075;
// The last hover type and the number of hover steps (tests).
u32 GmViewHoverType();

// The input side's access to the view's state: the mouse position with the
// over and drag flags (bits 8 and 9; bit 0 when it moved), flag bits, and
// the interaction counter (which decays by the frame time).
void GmViewStoreMouse(float x, float y, u32 over, u32 drag);
void GmViewGetMouse(float* x, float* y);
void GmViewSetFlagBits(u32 bits, u32 on);
float GmViewInteractionAdd(float amount);
void GmViewInteractionSet(float value);

// The agent of the last vendor, skill-place or dialog request.
u32 GmViewVendorAgent();
void GmViewSetVendorAgent(u32 agent);

// The time of the last trade (ms), and marking a trade now.
u32 GmViewLastTradeMs();
u32 GmViewLastTradeSet();
// Tests: every draw-step call by name, in order (null: none kept).
void GmViewSetDrawHooksForTest(void (*recorder)(const char* call));

// Hostile-payload descriptors: for each registered notification code, what
// its wparam carries.
// kGmPayPointers: a record of pointers that only the client's own modules
// build (no byte of it comes from outside).
enum : u32 { kGmPayNone, kGmPayAgent, kGmPayRecord, kGmPayFrame, kGmPaySlot, kGmPayPointers };
struct GmViewNotifyDescriptor {
    u32 code;
    u32 kind;
    u32 size;  // bytes of a record payload
};
const GmViewNotifyDescriptor* GmViewNotifyDescriptors(u32* count);
// The codes the view registered at its creation.
const u32* GmViewRegisteredCodes(u32* count);
