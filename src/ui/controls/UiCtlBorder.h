#pragma once
// The border painter, pushed with border flags: bit 0 the alternate border
// (drawn with paint bit 9, no margins), bit 3 the second border, bits 1, 2
// and 4 other borders, bit 5 a half-transparent tint.

#include "frames/FrTypes.h"

u32 UiCtlBorderProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
