#pragma once
// The page-turning book: its turn state, the damped fold that follows the
// mouse or a programmatic turn, the content frame with its two leaves, and
// the fold shadows.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

constexpr float kBkSpreadWidth = 512, kBkSpreadHeight = 450;

enum : u32 {
    BK_TURN_BACKWARD = 0,
    BK_TURN_FORWARD = 1,
    BK_TURN_NONE = 2,
};
constexpr u32 kBkNoZone = 6;
// Turn sounds.
enum : u32 {
    BK_SOUND_FALL_BACK = 0,
    BK_SOUND_TURN = 1,
    BK_SOUND_RIFFLE = 2,
};
// Flag: every further page step plays the turn sound.
constexpr u32 BK_BOOK_STEP_SOUND = 0x1;

struct BkBook {
    float smoothing = 0.15f;
    float position = 0;
    float target = 0;
    float velocity = 0;
    u32 flags = 0;
    u32 direction = BK_TURN_NONE;
    u32 zone = kBkNoZone;
    FrPointF grab{0, 0};
    u32 grabTime = 0;
    s32 turning = -1;
    u32 pageCount = 0;
    s32 current = -1;
    s32 targetPage = -1;
};

// The hit zone of a point of the spread (6: outside) and its side.
u32 BkBookHitZone(FrPointF point);
u32 BkBookZoneSide(u32 zone);
// The archive file of a turn sound.
u32 BkBookSoundFile(u32 sound);

void BkBookSetPageCount(BkBook* b, u32 count);
void BkBookStep(BkBook* b, float seconds);
void BkBookTurnTo(BkBook* b, s32 page, u32 immediate);
void BkBookTurnToFar(BkBook* b, s32 page);
void BkBookGrab(BkBook* b, FrPointF point);
void BkBookDrag(BkBook* b, FrPointF point);
void BkBookRelease(BkBook* b, FrPointF point);

// A leaf's layout: where its two faces and two shadows go for a fold
// position. Hidden parts have empty rectangles.
struct BkLeafParams {
    float position;
    u32 flat;
    u32 direction;
};
struct BkLeafPlacement {
    bool shown;
    FrPointF at;
    FrSizeF size;
    FrPointF offset;  // the face's child offset
};
struct BkLeafLayoutResult {
    BkLeafPlacement faceA, faceB, shadow1, shadow2;
    u32 side;
    float alpha;
};
BkLeafLayoutResult BkLeafCompute(const BkLeafParams& p);

// Messages of BkLeafProc.
enum : u32 {
    BK_LEAF_MSG_LAYOUT = 64,  // wparam const BkLeafParams*
    BK_LEAF_MSG_PAGE = 65,    // wparam the page as s32, -1: none
};
// Child ids of a leaf.
enum : u32 {
    BK_LEAF_FACE_LEFT = 0,
    BK_LEAF_FACE_RIGHT = 1,
    BK_LEAF_SHADOW_A = 2,
    BK_LEAF_SHADOW_B = 3,
    BK_LEAF_TOC_LEFT = 4,
    BK_LEAF_TOC_RIGHT = 5,
};
// Child ids of the book's content frame.
enum : u32 {
    BK_BOOK_LEAF_0 = 0,
    BK_BOOK_LEAF_1 = 1,
    BK_BOOK_CLOSE = 2,
    BK_BOOK_CONTENTS = 3,
};
// Codes a leaf raises (the value a page).
enum : u32 {
    BK_LEAF_NOTIFY_BOOK_ACTION = 6,
    BK_LEAF_NOTIFY_INSERT = 9,
    BK_LEAF_NOTIFY_TAKE_OUT = 10,
    BK_LEAF_NOTIFY_TOC_INSERT = 12,
    BK_LEAF_NOTIFY_TOC_TURN = 13,
};
// Codes a page face raises to its leaf (a contents face raises BK_TOC_LINE_*).
enum : u32 {
    BK_FACE_NOTIFY_INSERT = 6,  // wparam the page
    BK_FACE_NOTIFY_BOOK_ACTION = 7,
    BK_FACE_NOTIFY_TAKE_OUT = 8,
};
// Messages of the page faces.
enum : u32 {
    BK_FACE_MSG_SET = 66,  // a page face: wparam the page; a contents face: const BkTocRange*
};
struct BkTocRange {
    u32 first;
    u32 end;
    u32 side;
};

// The content frame of book kind 0, and its turn state (null when none).
u32 BkBookProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
const BkBook* BkBookGetState();
u32 BkLeafProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 BkFoldShadowAProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 BkFoldShadowBProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
