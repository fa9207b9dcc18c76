/*
 * Keeps the current page and the links between pages in one plain value that the caller owns.
 * Going forward follows the next link and writes the way back into the page entered, so Back
 * retraces the way taken. A new state has no current page and every link at -1, so a page must be
 * set before the calls that work from the current one.
 */
#include "ui/account/UiInterfaceState.h"

#include "base/rtl/EdAssert.h"

namespace IUiInterfaceState {

UiInterfaceState::Link& LinkOf(UiInterfaceState& state, s32 page) {
    KV_ASSERTM(UiInterfaceStateIsValid(state, page), "UiInterfaceState: no such page");
    return state.links[u32(page)];
}

const UiInterfaceState::Link& LinkOf(const UiInterfaceState& state, s32 page) {
    KV_ASSERTM(UiInterfaceStateIsValid(state, page), "UiInterfaceState: no such page");
    return state.links[u32(page)];
}

}  // namespace IUiInterfaceState

using namespace IUiInterfaceState;

UiInterfaceState UiInterfaceStateCreate(u32 count) {
    UiInterfaceState state;
    state.links.resize(count);
    return state;
}

UiInterfaceState UiInterfaceStateCreateAt(u32 count, s32 start) {
    UiInterfaceState state = UiInterfaceStateCreate(count);
    UiInterfaceStateSetCurrent(state, start);
    return state;
}

// The cast folds the negative case into one test: -1 becomes 4294967295, which is never below the
// page count.
bool UiInterfaceStateIsValid(const UiInterfaceState& state, s32 page) {
    return u32(page) < state.links.size();
}

s32 UiInterfaceStateGetNext(const UiInterfaceState& state) { return LinkOf(state, state.current).next; }
s32 UiInterfaceStateGetNextOf(const UiInterfaceState& state, s32 page) { return LinkOf(state, page).next; }
s32 UiInterfaceStateGetBack(const UiInterfaceState& state) { return LinkOf(state, state.current).back; }
s32 UiInterfaceStateGetBackOf(const UiInterfaceState& state, s32 page) { return LinkOf(state, page).back; }

void UiInterfaceStateSetNext(UiInterfaceState& state, s32 next) {
    UiInterfaceStateSetNextOf(state, state.current, next);
}

// The target is not checked against the page count, so -1 and a screen's own markers can be
// stored; only the page being changed must exist.
void UiInterfaceStateSetNextOf(UiInterfaceState& state, s32 page, s32 next) {
    KV_ASSERTM(page != next, "UiInterfaceState: a page never leads to itself");
    LinkOf(state, page).next = next;
}

void UiInterfaceStateSetBackOf(UiInterfaceState& state, s32 page, s32 back) {
    KV_ASSERTM(page != back, "UiInterfaceState: a page never leads to itself");
    LinkOf(state, page).back = back;
}

void UiInterfaceStateSetCurrent(UiInterfaceState& state, s32 page) {
    KV_ASSERTM(UiInterfaceStateIsValid(state, page), "UiInterfaceState: no such page");
    state.current = page;
}

s32 UiInterfaceStateGoNext(UiInterfaceState& state) {
    const s32 from = state.current;
    const s32 to = LinkOf(state, from).next;
    // LinkOf asserts that the target exists before current changes, so a next link of -1 or a
    // marker must be handled by the caller first.
    LinkOf(state, to).back = from;
    state.current = to;
    return to;
}

// Leaves the links as they are, so after going back from 2 to 1, page 1 still leads to 2.
s32 UiInterfaceStateGoBack(UiInterfaceState& state) {
    const s32 to = LinkOf(state, state.current).back;
    UiInterfaceStateSetCurrent(state, to);
    return to;
}

// With the way 0 to 1 and page 1 current, replacing by 3 makes 0 lead to 3 and 3 return to 0. The
// next link of 3 is kept.
u32 UiInterfaceStateReplace(UiInterfaceState& state, s32 page) {
    if (page == state.current) return 0;
    const s32 back = LinkOf(state, state.current).back;
    // The first page of the way has no page before it to redirect.
    if (UiInterfaceStateIsValid(state, back)) LinkOf(state, back).next = page;
    LinkOf(state, page).back = back;
    state.current = page;
    return 1;
}
