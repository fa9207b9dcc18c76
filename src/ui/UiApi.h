#pragma once
// What the start-up and shutdown ask of the outer UI.

#include "base/rtl/Types.h"

struct LoginInfo;

// 1 success. On failure (0) the quit event has been posted into the calling
// context. The UI keeps its own copy of the start data.
u32 UiInit(const LoginInfo* login);
void UiCreateRoot();
void UiShutdown();
