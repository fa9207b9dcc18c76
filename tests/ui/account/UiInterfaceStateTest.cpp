/*
 * Checks a state that holds a current page plus a next and a back link for each page. Tests set
 * the links first, then move with go-next, go-back or replace, and read the links back. Going next
 * depends on a next link set beforehand, and misuse is expected to end the process with a matching
 * message.
 */
#include <gtest/gtest.h>

#include "ui/account/UiInterfaceState.h"

namespace {

TEST(UiInterfaceState, NextWritesTheWayBack) {
    UiInterfaceState s = UiInterfaceStateCreateAt(10, 2);
    UiInterfaceStateSetNext(s, 5);
    EXPECT_EQ(UiInterfaceStateGoNext(s), 5);
    EXPECT_EQ(UiInterfaceStateGetBack(s), 2);
    EXPECT_EQ(UiInterfaceStateGoBack(s), 2);
    EXPECT_EQ(s.current, 2);
    EXPECT_EQ(UiInterfaceStateGetNext(s), 5);
}

TEST(UiInterfaceState, ReplaceTakesTheCurrentPagesPlace) {
    UiInterfaceState s = UiInterfaceStateCreateAt(10, 2);
    UiInterfaceStateSetNext(s, 5);
    // The move gives page 5 the back link 2, which the replacement below hands to page 7.
    UiInterfaceStateGoNext(s);
    UiInterfaceStateSetNext(s, 8);
    EXPECT_EQ(UiInterfaceStateReplace(s, 7), 1u);
    EXPECT_EQ(s.current, 7);
    EXPECT_EQ(UiInterfaceStateGetNextOf(s, 2), 7);
    EXPECT_EQ(UiInterfaceStateGetBackOf(s, 7), 2);
    EXPECT_EQ(UiInterfaceStateGetNextOf(s, 5), 8);  // page 5 keeps its own links
    EXPECT_EQ(UiInterfaceStateGetBackOf(s, 5), 2);
    // Replacing page 7 with itself reports 0 and keeps back link 2, so the page never links to
    // itself.
    EXPECT_EQ(UiInterfaceStateReplace(s, 7), 0u);
    EXPECT_EQ(UiInterfaceStateGetBackOf(s, 7), 2);
}

TEST(UiInterfaceState, LinksMayHoldMarkersPastTheCount) {
    UiInterfaceState s = UiInterfaceStateCreateAt(4, 0);
    // With 4 pages, 17 can be stored and read as a link; it fails once used as a destination.
    UiInterfaceStateSetNext(s, 17);
    EXPECT_EQ(UiInterfaceStateGetNext(s), 17);
    EXPECT_DEATH(UiInterfaceStateGoNext(s), "no such page");
}

TEST(UiInterfaceState, MisuseAsserts) {
    UiInterfaceState fresh = UiInterfaceStateCreate(4);
    EXPECT_EQ(fresh.current, -1);
    EXPECT_FALSE(UiInterfaceStateIsValid(fresh, -1));
    EXPECT_FALSE(UiInterfaceStateIsValid(fresh, 4));
    EXPECT_DEATH(UiInterfaceStateGetNext(fresh), "no such page");
    EXPECT_DEATH(UiInterfaceStateGetBack(fresh), "no such page");
    UiInterfaceState s = UiInterfaceStateCreateAt(4, 1);
    EXPECT_DEATH(UiInterfaceStateSetNextOf(s, 1, 1), "itself");
    EXPECT_DEATH(UiInterfaceStateSetBackOf(s, 2, 2), "itself");
    EXPECT_DEATH(UiInterfaceStateSetCurrent(s, 4), "no such page");
}

}  // namespace
