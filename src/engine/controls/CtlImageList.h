#pragma once
// The image-list control: shows one image of an image list by index. It is
// transparent to the mouse unless its creator sets mouse flags, and tells its
// parent of presses (7, wparam the mouse record), hover changes (6, 1 entered
// and 0 left) and the end of a drag begun on it (8).

#include "frames/FrModel.h"
#include "frames/FrTypes.h"

// The creation parameter (a pointer to it, or null) and message 67's record.
struct CtlImageListRecord {
    HFrameImageList list;
    u32 index;
};

u32 CtlImageListProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// Either out pointer may be null; *outList is a new handle the caller closes.
void CtlImageListGetList(u32 frame, HFrameImageList* outList, u32* outIndex);
u32 CtlImageListGetImage(u32 frame);
// A list must be set first.
void CtlImageListSetIndex(u32 frame, u32 index);
void CtlImageListSetList(u32 frame, const CtlImageListRecord* record);

// Forwards the mouse messages every picture control passes to its parent.
void CtlImgForwardMouse(const FrMsgInfo* info, uintptr_t wparam);
