// The frame list and its selection group: sorted inserts, hidden items,
// relayed notifications and where the selection goes when items go.

#include <gtest/gtest.h>

#include <utility>

#include "UiScene.h"
#include "engine/controls/CtlFrameList.h"
#include "frames/FrApi.h"

namespace kvtest {
namespace {

using Codes_ = std::vector<u32>;

// ItemProc fills this for the items of whichever list a test builds. SetUp empties it, and a test
// empties it again before a step whose messages it checks alone.
std::vector<std::pair<u32, u32>> s_itemMessages;  // {key, 64 or 65}
u32 ItemProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    // The message is noted and still goes on to FrameDefProc below, so watching an item does not
    // change how it handles being selected.
    if (info->code == CTL_FLIST_ITEM_SELECT || info->code == CTL_FLIST_ITEM_DESELECT)
        s_itemMessages.push_back({FrameGetChildId(info->frameId), info->code});
    if (info->code == FrMsgMeasure) {
        // The default runs first and the size is written after it, so 50 x 20 stands whatever the
        // default measured. The tests count on the 20 units of height.
        const u32 r = FrameDefProc(info, w, l);
        *reinterpret_cast<const FrMeasureMsg*>(w)->out = {50, 20};
        return r;
    }
    return FrameDefProc(info, w, l);
}

// Returns 1 when a's key has more tens than b's, and 0 for fewer or for a tie. Keys 10 and 15 tie
// (1 against 1), while 20 against 15 gives 1 and belongs behind it.
u32 ByTens(u32 a, u32 b) {
    return FrameGetChildId(a) / 10 > FrameGetChildId(b) / 10;
}

class FrameListTest : public UiScene {
protected:
    void SetUp() override {
        UiScene::SetUp();
        dialog = Dialog(50, 50, 600, 400);
        s_itemMessages.clear();
    }
    // Lays the list out with one frame and then drops the notifications made so far, so a test
    // sees those of its own steps.
    u32 List(u32 style, FrProc proc = CtlFrameListProc) {
        const u32 l = Child(dialog, proc, style, 10, 10, 300, 300);
        Frame();
        notes.clear();
        return l;
    }
    // Reads the order from the frame tree: the first child of l, then sibling after sibling until
    // the id is 0. An empty list gives an empty vector.
    static std::vector<u32> Keys(u32 l) {
        std::vector<u32> out;
        for (u32 c = FrameGetRelative(l, FR_REL_FIRST_SIBLING, 0); c; c = FrameGetRelative(l, FR_REL_NEXT_SIBLING, c))
            out.push_back(FrameGetChildId(c));
        return out;
    }
    // y grows upward in these rectangles, so y1 is the upper edge and an item that moves up has a
    // larger value.
    static float Top(u32 l, u32 key) {
        FrRectF r;
        CtlFrameListGetItemRect(l, key, &r);
        return r.y1;
    }
    u32 dialog = 0;
};

TEST_F(FrameListTest, ItemsStandInCompareOrderAndATieGoesFirst) {
    const u32 l = List(0);
    // Set before the first insert, because the list is expected to find each new item's place
    // while adding it.
    CtlFrameListSetSortProc(l, ByTens);
    for (u32 k : {30u, 10u, 20u}) CtlFrameListAddItem(l, 0, k, ItemProc, 0);
    EXPECT_EQ(Keys(l), (Codes_{10, 20, 30}));
    CtlFrameListAddItem(l, 0, 15, ItemProc, 0);
    EXPECT_EQ(Keys(l), (Codes_{15, 10, 20, 30}));
    // 25 ties with 20 as 15 did with 10, yet here the new item lands behind its equal. Items that
    // compare equal therefore have no fixed order to rely on.
    CtlFrameListAddItem(l, 0, 25, ItemProc, 0);
    EXPECT_EQ(Keys(l), (Codes_{15, 10, 20, 25, 30})) << "from the back it stops behind the first equal item";
}

TEST_F(FrameListTest, HiddenItemsKeepTheirPlaceOnlyWith0x800) {
    for (u32 style : {0u, u32(CTL_FLIST_KEEP_HIDDEN)}) {
        const u32 l = List(style);
        for (u32 k : {1u, 2u, 3u}) CtlFrameListAddItem(l, 0, k, ItemProc, 0);
        Frame();
        // Read after a frame has laid the three items out. Hiding item 2 then frees its 20 units,
        // which is how far item 3 may rise.
        const float before = Top(l, 3);
        CtlFrameListShowItem(l, 2, 0);
        Frame();
        if (style)
            EXPECT_FLOAT_EQ(Top(l, 3), before);
        else
            EXPECT_FLOAT_EQ(Top(l, 3), before + 20) << "the items below move up";
        FrameDestroy(l);
    }
}

TEST_F(FrameListTest, AnItemsNotificationReachesTheParentWithItsKey) {
    const u32 l = List(0);
    const u32 item = CtlFrameListAddItem(l, 0, 42, ItemProc, 0);
    // Static, because a lambda turned into a plain FrProc cannot capture a local variable.
    static FrNotifyInfo seen;
    static const FrProc keep = [](const FrMsgInfo* info, uintptr_t w, uintptr_t lp) -> u32 {
        // The list wraps the item's notification: the outer record has code 6 and its wparam
        // points to the inner record. That one is copied by value so the checks can read it after
        // the call has returned.
        if (info->code == FrMsgChildNotify && reinterpret_cast<const FrNotifyInfo*>(w)->code == 6)
            seen = *reinterpret_cast<const FrNotifyInfo*>(reinterpret_cast<const FrNotifyInfo*>(w)->wparam);
        return FrameDefProc(info, w, lp);
    };
    FramePushHandler(dialog, keep, 0);
    // The item sends code 7 with 99. The parent gets code 6 from the list, with 7, 99 and the
    // item's key 42 in the inner record.
    FrameNotifyParent(item, 7, 99, 0);
    EXPECT_EQ(Codes(l), (Codes_{6}));
    EXPECT_EQ(seen.code, 7u);
    EXPECT_EQ(seen.childId, 42u);
    EXPECT_EQ(seen.wparam, 99u);
}

TEST_F(FrameListTest, TheGroupSelectsTheFirstItemAndMovesTheSelectionWhenItemsGo) {
    const u32 g = List(CTL_FLIST_GROUP_MOVE | CTL_FLIST_GROUP_FIRST, CtlFrameListGroupProc);
    u32 key = 0;
    EXPECT_EQ(CtlFrameListGroupGet(g, &key), 0u);
    for (u32 k : {1u, 2u, 3u}) CtlFrameListAddItem(g, 0, k, ItemProc, 0);
    // Three items were added but one message came: the first is selected, and adding 2 and 3
    // leaves the selection alone.
    EXPECT_EQ(s_itemMessages, (std::vector<std::pair<u32, u32>>{{1, 65}}));
    EXPECT_EQ(Codes(g), (Codes_{8}));
    CtlFrameListGroupSet(g, 2);
    s_itemMessages.clear();
    notes.clear();
    // Both records were emptied after selecting 2, so what follows comes from the removal alone: 2
    // is deselected before 3 is selected, and the parent hears 7 and then 8.
    FrameSendMessage(g, CTL_FLIST_MSG_REMOVE, 2, 0);
    EXPECT_EQ(s_itemMessages, (std::vector<std::pair<u32, u32>>{{2, 64}, {3, 65}}));
    EXPECT_EQ(Codes(g), (Codes_{7, 8}));
    EXPECT_EQ(CtlFrameListGroupGet(g, &key), 1u);
    EXPECT_EQ(key, 3u) << "the item below";
    FrameSendMessage(g, CTL_FLIST_MSG_REMOVE, 3, 0);
    CtlFrameListGroupGet(g, &key);
    EXPECT_EQ(key, 1u) << "the last goes to the one above";
    FrameSendMessage(g, CTL_FLIST_MSG_REMOVE, 1, 0);
    EXPECT_EQ(CtlFrameListGroupGet(g, &key), 0u) << "the only item just deselects";
    // A click on an item (its notification 7) selects it.
    const u32 item = CtlFrameListAddItem(g, 0, 9, ItemProc, 0);
    CtlFrameListAddItem(g, 0, 8, ItemProc, 0);
    // The click goes to the last child, key 8, and not to the 9 added first, so a group that
    // merely selects its first item would fail the check.
    FrameNotifyParent(FrameGetRelative(g, FR_REL_LAST_SIBLING, 0), 7, 0, 0);
    CtlFrameListGroupGet(g, &key);
    EXPECT_EQ(key, 8u);
    (void)item;
}

}  // namespace
}  // namespace kvtest
