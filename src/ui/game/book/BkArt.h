#pragma once
// The art every kind of book shares: the viewer's images, loaded as one set
// per book kind, the page-corner mark, and the text, markup, view and scroll
// bar procedures that give book texts their fonts and look.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

constexpr u32 kBkArtCount = 11;

// Art indices.
enum : u32 {
    BK_ART_CIPHER_PAGE = 0,
    BK_ART_CIPHER_SPINE = 1,
    BK_ART_CIPHER_ENTRY = 2,
    BK_ART_LEFT_PAGE = 3,
    BK_ART_LEFT_PAGE_PLAIN = 4,
    BK_ART_MISSING_PAGE = 5,
    BK_ART_RIGHT_PAGE = 6,
    BK_ART_PICTURE_BOOK = 7,
    BK_ART_FOLD_SHADOW_A = 8,
    BK_ART_FOLD_SHADOW_B = 9,
    BK_ART_CORNER = 10,
};

struct BkArtRow {
    FrSizeF size;
    u32 kinds;  // bit k: loaded for book kind k
    u32 file;
};
const BkArtRow& BkArtGetRow(u32 index);

// Replaces the loaded set by the art of a book kind (kind 2 loads none).
void BkArtLoadSet(u32 kind);
void BkArtFreeSet();
// A duplicate of a loaded art's material, the caller's to close; null when
// the archive lacks the picture. An art the set did not load is a fault.
HHandle BkArtGet(u32 index);
// A material of an archive picture outside the set (null when the archive
// lacks it), the caller's to close.
HHandle BkArtLoadFile(u32 file, u32 stageValue);
FrSizeF BkArtGetSize(u32 index);
// The page-corner mark at the bottom corner of a page: side 1 for left
// pages (mirrored), 0 for right pages; on content layer 1.
void BkArtDrawCorner(u32 frame, u32 side, FrRectF rect);

u32 BkArtText12Proc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 BkArtText13Proc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 BkArtText14Proc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 BkArtMarkupProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 BkArtViewProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 BkArtScrollProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
