#pragma once
// The character window's pages of rows: the titles page (a check box that
// chooses the displayed title, the progress towards the next tier and the
// tier's name per title, sorted and re-sorted as progress changes), the
// allegiance page (four allegiances with icon, name and points against their
// maximum) and the general page (a note, the character's name line and one
// statistic of the own character record). Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Row flags the pages hand their rows.
enum : u32 {
    kAttribRowFirst = 0x1,
    kAttribRowLast = 0x2,
};
// A row's message: wparam the flags.
enum : u32 {
    ATTRIB_ROW_MSG_FLAGS = 64,
};

// Children of the pages (the view holds the rows' list).
enum : u32 {
    kAttribPageView = 0,
};
// Children of a title row.
enum : u32 {
    kAttribTitleCheck = 0,
    kAttribTitleSeparator = 1,
    kAttribTitleBar = 2,
    kAttribTitleName = 3,
};
// Children of an allegiance row.
enum : u32 {
    kAttribAllegianceSeparator = 0,
    kAttribAllegianceIcon = 1,
    kAttribAllegianceBar = 2,
    kAttribAllegianceName = 3,
};
constexpr u32 kAttribAllegianceRows = 4;

// Children of the general page, its statistics section and row.
enum : u32 {
    kAttribGeneralName = 1,
    kAttribGeneralNote = 2,
    kAttribGeneralSection = 4,
};
enum : u32 {
    kAttribSectionTitle = 0,
    kAttribSectionList = 1,
};
constexpr u32 kAttribGeneralRowKey = 2;

u32 AttribTitlesPageProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// Parameter: the title number.
u32 AttribTitleRowProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 AttribAllegiancePageProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// Parameter: the row type 0..3.
u32 AttribAllegianceRowProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 AttribGeneralPageProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 AttribGeneralSectionProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 AttribGeneralRowProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// A title's progress: value of maximum.
struct AttribTitleProgress {
    u32 value, maximum;
};
AttribTitleProgress AttribTitleProgressOf(u32 title);
// The titles list's order: nonzero when title a stands after title b.
u32 AttribTitleCompare(u32 a, u32 b);
