#pragma once
// The grid-card check: a picture of the 9 x 9 card with its letter and digit
// headers and the three requested cells marked 1, 2 and 3, a code field that
// only the on-screen keypad fills (its keys move at every layout), and
// submit and cancel buttons. The creation parameter points to the three
// cell numbers (0 to 80; u32 each, little-endian).

#include "frames/FrTypes.h"

enum : u32 {
    kActMatrixTitle = 0,
    kActMatrixCancel = 1,
    kActMatrixSubmit = 2,
    kActMatrixCode = 3,
    kActMatrixInstruction = 4,
    kActMatrixCard = 5,
    kActMatrixKeypad = 6,
};

// Notifications to the owner.
enum : u32 {
    kActMatrixNotifyCancel = 6,
    kActMatrixNotifySubmit = 7,  // wparam the entered text (UTF-16, at most 32 units)
};

constexpr u32 kActMatrixCodeUnits = 31;

// Cell kinds.
enum : u32 {
    kActMatrixCellPlain = 0,
    kActMatrixCellHeader = 1,
    kActMatrixCellRequested = 2,
};

// The picture's key (row x 10 + column) of a challenge number, or -1 for a
// number past the card, which marks nothing.
s32 ActMatrixCellKey(u32 number);
// The keypad's slot of every digit key after a shuffle with the random source.
void ActMatrixShuffle(u32 order[10]);

u32 ActMatrixCardProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 ActMatrixCardCellProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 ActMatrixKeypadProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
