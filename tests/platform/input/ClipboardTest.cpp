/*
 * Sets clipboard text and reads it back with room for five units: four characters and the
 * terminator.
 */
#include "platform/input/Clipboard.h"

#include <gtest/gtest.h>

#include <string>

TEST(Clipboard, ForwardsToTheClipboardLayer) {
    ASSERT_EQ(ClipboardSetText(u"forwarded"), 1);
    TArray<char16_t> out;
    EXPECT_EQ(ClipboardGetText(5, &out), 5u);
    EXPECT_EQ(std::u16string(out.Ptr()), u"forw");
}
