#pragma once
// Three small store controls: the requirement marker line of the account
// forms, the product tile that selects a product when clicked, and the
// notice panel of the start page. Store pages report failed server replies
// through the shared error frame (UiErrorShowFor with their frame, the
// error's child id and the reply). Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Marker line: parameter the text id; STORE_MARKER_MSG_SET (flag): the picture
// shows cell 3 while the flag is set (not met) and cell 1 otherwise.
constexpr u32 STORE_MARKER_MSG_SET = 64;
u32 StoreMarkerProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 StoreMarkerCell(u32 marker);

// Product tile: parameter the store entry; style 2048 compact, 4096 large.
// Message 64 answers the entry (out u32*), 65 (entry on show) updates the
// selection frame (child 2). A click on the picture raises 6.
enum : u32 {
    kStoreTileGetEntry = 64,
    kStoreTileShown = 65,
    kStoreTileNotifyClicked = 6,
    kStoreTileCompact = 2048,
    kStoreTileLarge = 4096,
    kStoreTilePicture = 0,
    kStoreTileName = 1,
    kStoreTileSelection = 2,
};
u32 StoreProductTileProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The picture size of a tile of the entry.
void StoreTilePictureSize(u32 entry, float* width, float* height);

// Notice panel: parameter the notice kind (1..21; 0 pictures only). A click
// raises 6 with the kind. Child 4 is the title, child 5 the body.
enum : u32 {
    kStoreNoticeNotifyClicked = 6,
    kStoreNoticeTitle = 4,
    kStoreNoticeBody = 5,
};
constexpr u32 kStoreNoticeHighlight = 0xFFFFBA00;
u32 StoreNoticeProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The title and body text ids of a notice kind (title 0: none).
void StoreNoticeTexts(u32 kind, u32* title, u32* body);
