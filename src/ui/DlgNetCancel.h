#pragma once
// The network wait dialog: a small box with one Cancel button that a screen
// opens while a request to a server runs. It stays hidden for its first
// 3 seconds, so that quick answers never show it, then shows with the focus.
// Cancel tells the creator 7; the creator destroys the box.

#include "frames/FrTypes.h"

constexpr u32 kDlgNetCancelButton = 2;  // the message box's button 2
constexpr u32 kDlgNetCancelNotify = 7;
constexpr float kDlgNetCancelDelay = 3.0f;

u32 DlgNetCancelProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
