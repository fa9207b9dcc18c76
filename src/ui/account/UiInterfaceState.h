#pragma once
// The way through a fixed set of numbered pages behind Back and Next: the
// page shown and, per page, where Next leads and where Back returns. The
// screens decide the way; this only remembers it. -1 means none.

#include <vector>

#include "base/rtl/Types.h"

struct UiInterfaceState {
    s32 current = -1;
    struct Link {
        s32 next = -1, back = -1;
    };
    std::vector<Link> links;
};

UiInterfaceState UiInterfaceStateCreate(u32 count);
UiInterfaceState UiInterfaceStateCreateAt(u32 count, s32 start);
bool UiInterfaceStateIsValid(const UiInterfaceState& state, s32 page);
s32 UiInterfaceStateGetNext(const UiInterfaceState& state);
s32 UiInterfaceStateGetNextOf(const UiInterfaceState& state, s32 page);
s32 UiInterfaceStateGetBack(const UiInterfaceState& state);
s32 UiInterfaceStateGetBackOf(const UiInterfaceState& state, s32 page);
// Links may hold values past the page count (a screen's own markers); only
// entering a page checks it.
void UiInterfaceStateSetNext(UiInterfaceState& state, s32 next);
void UiInterfaceStateSetNextOf(UiInterfaceState& state, s32 page, s32 next);
void UiInterfaceStateSetBackOf(UiInterfaceState& state, s32 page, s32 back);
void UiInterfaceStateSetCurrent(UiInterfaceState& state, s32 page);
s32 UiInterfaceStateGoNext(UiInterfaceState& state);
s32 UiInterfaceStateGoBack(UiInterfaceState& state);
// The page takes the current page's place in the way; 0 when it is the current page.
u32 UiInterfaceStateReplace(UiInterfaceState& state, s32 page);
