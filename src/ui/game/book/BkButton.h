#pragma once
// The book's buttons, its picture holder and the face holder, the clip
// window through which a page face is shown whole or in part.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Messages of BkButtonProc.
enum : u32 {
    BK_BUTTON_MSG_SET_STATE = 75,  // wparam 0 normal, 1 hover, 2 disabled, 3 the button's own
    BK_BUTTON_MSG_SET_STYLE = 76,  // wparam the style index (5: draws nothing)
    BK_BUTTON_MSG_GET_CELL = 77,   // wparam u32* the cell drawn now
};
constexpr u32 kBkButtonOwnState = 3;
// Turn buttons with this style bit use the second image.
constexpr u32 BK_TURN_BUTTON_ALT = 0x200000;

// Messages of BkPictureProc and BkFaceHolderProc.
enum : u32 {
    BK_PICTURE_MSG_SET = 64,            // wparam const BkPicture*
    BK_FACE_HOLDER_MSG_SET = 0x7fffffff, // wparam const BkFaceHolderChild*
};
// Picture size kinds.
enum : u32 {
    BK_PICTURE_ICON = 0,  // 64 x 64
    BK_PICTURE_PAGE = 1,  // 240 x 330 of a 256 x 512 texture
};
struct BkPicture {
    u32 source;  // 0: an interface texture, else an archive file
    u32 id;
    u32 sizeKind;
    u32 grey;
};
struct BkFaceHolderChild {
    u32 style;
    FrProc proc;
    uintptr_t param;
};
constexpr FrSizeF kBkFaceSize{256, 450};

// The image cell of a style index and a state of 0 to 2; 15 draws nothing.
u32 BkButtonCell(u32 style, u32 state);
// The cell a book button draws now.
u32 BkButtonGetCell(u32 button);

// The cursor a book's drag source shows while its drag is or is not
// accepted.
void BkButtonDragCursor(u32 frame, u32 accepted);
// The drag picture of a carried item, under the pointer.
void BkButtonItemDragImage(u32 item);

u32 BkButtonProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 BkTurnButtonProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 BkPictureProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 BkFaceHolderProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
