#pragma once
// The cipher book: a 3-D cover that closes and opens again around every
// change, beside one face that shows either the contents (which list the
// pages of the page item the reader dropped on the book) or the one page the
// book holds.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

struct BkCipherBook {
    u32 open = 1;
    s32 selected = -1;  // the dropped page item, -1: none
    u32 shownPage = 0;  // 0: the contents
    float smoothing = 1.0f;
    float position = 1.0f;  // 0 closed .. 1 open
    float target = 1.0f;
    float velocity = 0;
};

// Child ids of the cipher book.
enum : u32 {
    BK_CIPHER_CLOSE = 0,
    BK_CIPHER_MODEL = 1,
    BK_CIPHER_CONTENTS = 2,
    BK_CIPHER_PAGE = 3,
    BK_CIPHER_SPINE = 4,
};
constexpr u32 kBkCipherCoverFile = 329762;
// The cover's closing animation, handed to the model as it is.
constexpr u32 kBkCipherCloseSequence = 0x30502BC2, kBkCipherCloseFlags = 4;
constexpr float kBkCipherWidth = 512, kBkCipherHeight = 490;

// Where the spine, the visible face and the close button go for a cover
// position.
struct BkCipherCoverLayout {
    bool spineShown;
    FrSizeF spineSize;
    FrPointF spineOffset;
    FrPointF faceAt;
    FrSizeF faceSize;
    FrPointF faceOffset;
    FrPointF closeAt;
};
BkCipherCoverLayout BkCipherCoverCompute(float position);
// One step of the cover's damped motion toward its target.
void BkCipherBookStep(BkCipherBook* b, float seconds);

u32 BkCipherBookProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The open cipher book's state (null when none).
const BkCipherBook* BkCipherBookGetState();
