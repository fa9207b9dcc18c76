// The book viewer fed every notification it registers, and the server's
// open, with hostile payloads (unknown items, ids out of range, missing
// payloads): nothing ends the program, the open book stays open, and only
// the server's close closes it.

#include "BookFixture.h"

#include "../../hud/HudHostile.h"

namespace kvtest {
namespace {

using BkHostileTest = BookFixture;

struct Code {
    u32 code;
    HudPayload kind;
};
// Every code the viewer registers but the close, by how its payload is read,
// and the open the world view hands it.
constexpr Code kCodes[] = {
    {UI_MSG_ITEM_ADDED, kHudRecord},   {UI_MSG_ITEM_REMOVED, kHudRecord}, {UI_MSG_ITEM_UPDATED, kHudRecord},
    {UI_MSG_PREF_CHANGED, kHudWord},   {UI_MSG_BOOK_OPEN, kHudRecord},
};

TEST_F(BkHostileTest, HostilePayloadsLeaveTheOpenBookOfEveryKindAsItWas) {
    // A cipher book of two pages with their pictures, holding none.
    constexpr u32 kCipher = 640;
    const std::vector<ConstItemBookEntry> cipher = {{kKey1, 0, 4, 9001}, {kKey2, 1, 4, 9002}};
    SetRow(5, 1, 0, cipher);
    BookItem(kCipher, 5, 0);
    Put(kCipher, 0, 7);
    Run(16);
    for (const u32 item : {kBookA, kAlbum, kCipher}) {
        Open(item);
        const u32 book = Book(), content = Content();
        ASSERT_NE(book, 0u) << item;
        for (const Code& c : kCodes) {
            HudHostileFeed(c.code, c.kind, {0u, kOwn, 0xFFFFFFu, 0x1000000u, 0xFFFFFFFFu},
                           [&](u32 code, uintptr_t w) { Notify(code, w, 0); });
            Run(16);
            EXPECT_EQ(Book(), book) << item << " " << std::hex << c.code;
            EXPECT_EQ(Content(), content) << item << " " << std::hex << c.code;
            EXPECT_EQ(Context().bookItem, item) << item << " " << std::hex << c.code;
        }
        HudHostileFeed(UI_MSG_BOOK_CLOSE, kHudRecord, {0u, 0xFFFFFFFFu}, [&](u32 code, uintptr_t w) { Notify(code, w, 0); });
        Run(16);
        EXPECT_EQ(Book(), 0u) << item;
        Do([] { EXPECT_FALSE(BkContextExists()); });
    }
    Open(kBookA);
    EXPECT_NE(Book(), 0u) << "opens again after all that";
}

}  // namespace
}  // namespace kvtest
