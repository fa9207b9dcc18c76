#pragma once
// What the account screens share: the page table that says which children a
// screen shows in each of its numbered states, the small subclasses of the
// pages (plain text, product edit, list line), the border art painter and the
// check-mark images of the pages that check what the player types.

#include "base/rtl/Types.h"
#include "frames/FrModel.h"
#include "frames/FrTypes.h"
#include "ui/account/UiInterfaceState.h"

// One child of a screen: shown in the states whose bits are set in states.
struct ActPageRow {
    u32 id;
    const char16_t* name;
    u32 (*create)(u32 parent, u32 id, const char16_t* name);
    u32 states;
    s32 layer;
    bool focus;      // takes the focus when shown
    bool needsNext;  // enabled only when the current state leads on
    bool artPanel;   // gets the art panel behind it
};

// Shows the rows of the current state, creating them on first use, and hides
// the others; then sets the title child's text and applies the form.
void ActPagesShow(u32 frame, const ActPageRow* rows, u32 count, const UiInterfaceState& state, u32 titleId,
                  u32 titleText, const char16_t* form);
// Enables or disables every row that exists.
void ActPagesEnable(u32 frame, const ActPageRow* rows, u32 count, u32 enable);
// The child when it exists and is not on its way out, else 0.
u32 ActPagesChild(u32 frame, u32 id);

// Children the screens build the same way.
u32 ActPagesButton(u32 parent, u32 id, const char16_t* name, u32 style, u32 text);
u32 ActPagesText(u32 parent, u32 id, const char16_t* name, u32 style, u32 text, s32 font = -1);
u32 ActPagesTitle(u32 parent, u32 id, const char16_t* name);
u32 ActPagesBorder(u32 parent, u32 id, const char16_t* name, u32 flags);
u32 ActPagesBottomBar(u32 parent, u32 id, const char16_t* name);
// The closing fade of a screen's content.
void ActPagesFadeOut(u32 frame);

// A text control that only names its base.
u32 ActCtlPlainTextProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// A product edit box that only names its base.
u32 ActCtlEditProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// A text control with margins of 3 all round: a line of the content lists.
u32 ActCtlListLineProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The border art painter, pushed with flags (bit 0 the second art).
u32 ActCtlBorderArtProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
constexpr u32 kActBorderArtFile = 191398, kActBorderArtFileAlt = 191400;

// The check marks: four 32 x 32 images, 1 passed and 3 failed. Load once
// per page class, release once.
constexpr u32 kActMarkFile = 157942;
constexpr u32 kActMarkPassed = 1, kActMarkFailed = 3;
void ActMarksLoad(HFrameImageList* marks);
void ActMarksRelease(HFrameImageList* marks);
// An image-list control showing one mark.
u32 ActMarkCreate(u32 parent, u32 id, const char16_t* name, HFrameImageList marks);
void ActMarkSet(u32 frame, u32 id, bool passed);
