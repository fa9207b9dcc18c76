/*
 * Opens the skill-text offer as child 7 of a parent dialog, once for each of its two buttons, and
 * checks what a press leaves behind. The press has to store the concise-skills preference, clear
 * the preference that asks for the offer, tell the parent which choice was made, and close the
 * child. The decoded texts must be in place before the offer is created, because its measured
 * width depends on them.
 */
#include <gtest/gtest.h>

#include "../options/OptTestKit.h"
#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "ui/account/ActDlgConciseSkillTextOffer.h"
#include "const/ConstSkill.h"
#include "ui/world/GmApi.h"

namespace kvtest {
namespace {

u32 s_heard = 0;
// Runs on the parent and notes the last choice sent by child 7. Everything still goes on to
// FrameDefProc, so the parent behaves as it would without the listener.
u32 Listener(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgChildNotify && reinterpret_cast<const FrNotifyInfo*>(w)->childId == 7) {
        const u32 code = reinterpret_cast<const FrNotifyInfo*>(w)->code;
        if (code == ACT_OFFER_NOTIFY_SHORT || code == ACT_OFFER_NOTIFY_FULL) s_heard = code;
    }
    return FrameDefProc(info, w, l);
}

using ActOfferScene = OptScene;

TEST_F(ActOfferScene, EitherButtonStoresTheChoiceAndEndsTheOffer) {
    struct Case {
        u32 button, concise, notify;
    } cases[] = {{ACT_OFFER_USE_SHORT, 1, ACT_OFFER_NOTIFY_SHORT}, {ACT_OFFER_KEEP_FULL, 0, ACT_OFFER_NOTIFY_FULL}};
    const u32 parent = dialog;
    FramePushHandler(parent, Listener, 0);
    std::u16string intro;
    for (int i = 0; i < 20; ++i) intro += u"words ";
    decoded[Coded(TextGet(81867))] = intro;
    decoded[Coded(TextGet(81865))] = u"Short";
    decoded[Coded(TextGet(81866))] = u"Full";
    // The two descriptions, composed with their numbers, read as short words.
    for (u32 concise : {0u, 1u}) {
        const u16* name = TextGet(ConstSkillGet(kActOfferSampleSkill)->name);
        // The key is the whole composed string, with name and skill text filled in, so the dialog
        // gets these words only if it composes exactly the same text.
        decoded[Coded(TextFormat(concise ? 81868 : 81869,
                                 {TextCoded(10, name), TextCoded(11, GmApiSkillText(kActOfferSampleSkill, concise))}))] =
            concise ? u"Short words." : u"Full words.";
    }
    for (const Case& c : cases) {
        PrSetFlag(kActPrefSkillOffer, 1);
        // Starts from the opposite of the expected value, so a press that stores nothing fails:
        // for the short button the preference begins at 0 and must end at 1.
        PrSetFlag(kActPrefConciseSkills, 1 - c.concise);
        s_heard = 0;
        const u32 offer = Child(parent, ActDlgConciseSkillTextOfferProc, 0, 0, 0, 740, 540, 0, 7);
        Frame();
        // Short button texts: the texts are still laid out 400 wide.
        const float width = FrameMeasure(offer, {900, 700}).w;
        EXPECT_GT(width, 300.0f);
        EXPECT_LE(width, 400.0f);
        Click(FrameGetChild(offer, c.button));
        EXPECT_EQ(PrGetFlag(kActPrefConciseSkills), c.concise);
        EXPECT_EQ(PrGetFlag(kActPrefSkillOffer), 0u);
        EXPECT_EQ(s_heard, c.notify);
        Frame();
        EXPECT_EQ(FrameGetChild(parent, 7), 0u);
    }
}

}  // namespace
}  // namespace kvtest
