#pragma once
// The overlays of the skill image: small child frames laid over the icon,
// each drawing one state (markers, the adrenaline fill, the duration bar, the
// unavailable tint, the key label, the download placeholder, the recharge
// clock, the status badges) and the capture burst. The skill image creates
// and removes them and decides which show together; a child only draws and
// animates itself. Game thread only.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Child ids and layers, as the skill image places them.
enum : u32 {
    GM_SKIMAGE_CHILD_MARKER_A = 0,
    GM_SKIMAGE_CHILD_ADRENALINE = 1,
    GM_SKIMAGE_CHILD_CAPTURE = 2,
    GM_SKIMAGE_CHILD_DURATION = 3,
    GM_SKIMAGE_CHILD_UNAVAILABLE = 4,
    GM_SKIMAGE_CHILD_MARKER_B = 5,
    GM_SKIMAGE_CHILD_KEY_LABEL = 6,
    GM_SKIMAGE_CHILD_DOWNLOAD = 7,
    GM_SKIMAGE_CHILD_MARKER_C = 8,
    GM_SKIMAGE_CHILD_ANIM_MARKER = 9,
    GM_SKIMAGE_CHILD_MARKER_D = 10,
    GM_SKIMAGE_CHILD_HIGHLIGHT = 11,
    GM_SKIMAGE_CHILD_CLOCK = 12,
    GM_SKIMAGE_CHILD_STATUS = 13,
    GM_SKIMAGE_CHILD_MARKER_E = 14,
    GM_SKIMAGE_CHILDREN = 15,
};

// Messages of the children.
enum : u32 {
    GM_SKEFFECT_MSG_FRACTION = 64,       // adrenaline: const float*
    GM_SKEFFECT_MSG_COUNTDOWN = 65,      // adrenaline: const float* seconds
    GM_SKEFFECT_MSG_BAR_COLOR = 64,      // duration: const u32* ARGB
    GM_SKEFFECT_MSG_BAR_TIME = 65,       // duration: const GmCtlSkTimePair*
    GM_SKEFFECT_MSG_KEY = 64,            // key label: index 0..117
    GM_SKEFFECT_MSG_CLOCK_START = 64,    // clock: const GmCtlSkTimePair*
    GM_SKEFFECT_MSG_STATUS_UNMET = 64,   // status: out u32*
    GM_SKEFFECT_MSG_STATUS_SET = 65,     // status: const GmCtlSkStatus*, out u32* changed
};
// The clock tells its parent when it has run out.
constexpr u32 GM_SKEFFECT_NOTIFY_CLOCK_DONE = 6;

// Seconds left of a total.
struct GmCtlSkTimePair {
    float remaining;
    float total;
};

// Badges: class 0..5 (6 none), target 0..4 (6 none), weapon 0..8 (9 none).
struct GmCtlSkStatus {
    u32 cls = 6;
    u32 target = 6;
    u32 weapon = 9;
    u32 unmet = 1;
};
constexpr u32 kGmSkNoClass = 6, kGmSkNoTarget = 6, kGmSkNoWeapon = 9;
constexpr u32 kGmSkNoKey = 117;

// The label cell of a key index (-1: none), shared with the item image.
s32 GmCtlKeyLabelCell(u32 keyIndex);
// The sheet cells of the badges.
u32 GmCtlSkStatusClassCell(u32 cls);
u32 GmCtlSkStatusTargetCell(u32 target);
u32 GmCtlSkStatusWeaponCell(u32 weapon);

u32 GmCtlSkImageMarkerAProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmCtlSkImageAdrenalineProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmCtlSkCaptureProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmCtlSkImageDurationProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmCtlSkImageUnavailableProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmCtlSkImageMarkerBProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmCtlSkImageKeyLabelProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// Creation parameter: the icon's archive file id (nonzero).
u32 GmCtlSkImageDownloadProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmCtlSkImageMarkerCProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmCtlSkImageAnimMarkerProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmCtlSkImageMarkerDProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmCtlSkImageHighlightProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmCtlSkImageClockProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmCtlSkImageStatusProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmCtlSkImageMarkerEProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// What a child shows, for its owner's tests: the adrenaline fill's
// {fraction, blink, countdown}, the animated cell, the clock's elapsed and
// total, the burst's opacity (0..255) and the key label's index.
struct GmCtlSkEffectView {
    float fraction = 0;
    u32 blink = 0;
    float countdown = 0;
    u32 cell = 0;
    float elapsed = 0, total = 0;
    u32 opacity = 0;
    u32 key = 0;
    GmCtlSkStatus status;
};
bool GmCtlSkEffectGetView(u32 child, GmCtlSkEffectView* out);
