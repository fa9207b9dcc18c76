/*
 * Two checks on an agent's character view, both starting from AvCharView. The first is a plain yes
 * or no, and tolerates a view that is absent or has no body yet. The second expects a finished
 * view and compares its sequences, worn items and pick size; a failed ASSERT there leaves the
 * helper, not the calling test.
 */
#include "KcOwnView.h"

#include "avatars/AvApi.h"
#include "avatars/AvChar.h"
#include "avatars/CpsPlayer.h"
#include "client/ChCliApi.h"

#include <gtest/gtest.h>

bool TheOwnCharacterViewIdles(u32 agent) {
    const CCharView* v = AvCharView(agent);
    return v && v->body && v->bodySet && v->animKind == 2;
}

void ExpectTheOwnCharacterView(u32 agent) {
    const CCharView* own = AvCharView(agent);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(AvGetType(agent), kAvKindChar);
    EXPECT_TRUE(own->charFlags & kCharOwn);
    ASSERT_TRUE(own->bodyIsPlayer);
    ASSERT_NE(own->bodySet, nullptr);
    ASSERT_EQ(own->bodySet->runs.size(), 2u);
    EXPECT_EQ(own->bodySet->runs[0].key, 0x80318B6Au);
    EXPECT_EQ(own->bodySet->runs[0].first, 0u);
    EXPECT_EQ(own->bodySet->runs[0].count, 1u);
    EXPECT_EQ(own->bodySet->runs[1].key, 0xD2AA1679u);
    EXPECT_EQ(own->bodySet->runs[1].first, 1u);
    EXPECT_EQ(own->bodySet->runs[1].count, 1u);
    // Index 0 is the single sequence of the first run, the idle; the second run starts at 1.
    EXPECT_EQ(own->seqIndex, 0);
    CpsItemList worn{}, byDefault{};
    ASSERT_EQ(CpsGetItemList(own->body, &worn), 1u);
    // Built from the agent's appearance word, else from its character record.
    const u32* record = own->CharRecord();
    const u32 look = ChCliGetAgentAppearance(agent) ? ChCliGetAgentAppearance(agent) : record ? record[3] : 0;
    EXPECT_NE(look, 0u);
    EXPECT_EQ(worn.appearance, look) << "nothing substituted";
    ASSERT_EQ(CpsGetItemList(nullptr, &byDefault), 1u) << "the own body is the default";
    EXPECT_EQ(byDefault.appearance, worn.appearance);
    // The pick body is the skeleton's bounds set 1 (radius 12.8, 57.6 tall)
    // at the body's scale, and the own character is the focus.
    EXPECT_GT(own->scale, 0.05f);
    // At a scale of 0.5 the radius would be 6.4 and the height 28.8.
    EXPECT_NEAR(own->Radius(), 12.8f * own->scale, 1e-3f);
    EXPECT_NEAR(own->Height(), 57.6f * own->scale, 1e-3f);
    EXPECT_TRUE(own->charFlags & kCharFocus);
}
