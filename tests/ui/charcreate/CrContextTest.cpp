// The character-creation context: the preview requests it throttles (a
// profession after 50 ms without another, dyes 500 ms apart, none while one
// is outstanding), the chapter rules for the profession, random
// appearances, and whether the player can create.

#include "../GameUi.h"

#include <vector>

#include "avatars/CpsData.h"
#include "base/rtl/Random.h"
#include "base/rtl/Time.h"
#include "client/CharData.h"
#include "frames/FrMsg.h"
#include "kvcontent/KcWriters.h"
#include "CrTestKit.h"
#include "net/LogCapture.h"
#include "ui/charcreate/CrMsg.h"
#include "ui/charcreate/CrContext.h"

namespace kvtest {
namespace {

// Codes with their w as RecordProc caught them. A frame procedure has no fixture to reach, so the
// list is global and SetUp must empty it for each test.
std::vector<std::pair<u32, uintptr_t>> s_seen;

u32 RecordProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code >= CR_MSG_APPEARANCE_CHANGED && info->code <= CR_MSG_STATE_CHANGED) s_seen.push_back({info->code, w});
    return FrameDefProc(info, w, l);
}

class CrContextTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        s_seen.clear();
        Do([&] {
            recorder = FrameCreate(root, 0, 0x300, RecordProc, 0, nullptr);
            for (u32 code = CR_MSG_APPEARANCE_CHANGED; code <= CR_MSG_STATE_CHANGED; ++code)
                FrameRegisterNotify(recorder, code);
            // The variants and the fixed seed come before the context, so that whatever it draws
            // at its creation is the same in each run.
            const std::vector<u8> bytes = kvcontent::CompositeWrite(CrVariants(2));
            ASSERT_EQ(CpsDataLoadBytes(bytes.data(), u32(bytes.size())), 1u);
            RandomSeed(7, 11);
            c = CrContextCreate(0);
        });
        ForgetSent();
        s_seen.clear();
    }
    void TearDown() override {
        Do([&] {
            CrContextDestroy(c);
            FrameDestroy(recorder);
            CpsDataClear();
        });
        GameUi::TearDown();
    }
    u32 Seen(u32 code) const {
        u32 n = 0;
        for (const auto& s : s_seen) n += s.first == code;
        return n;
    }
    // Frames of virtual time with the context's update each frame, as the
    // wizard runs it.
    void Wait(u32 ms) {
        while (ms) {
            // The last step is the remainder, so the clock moves by exactly ms: 50 runs as 16, 16,
            // 16 and 2.
            const u32 step = ms < 16 ? ms : 16;
            Run(step);
            Do([&] { CrContextUpdate(c); });
            ms -= step;
        }
    }
    std::vector<u32> Professions() {
        std::vector<u32> out;
        for (const loopsrv::Msg& m : AllSent(102)) out.push_back(m.fields[1].num);
        return out;
    }
    u32 recorder = 0;
    CrContext* c = nullptr;
};

TEST_F(CrContextTest, AProfessionWaitsFor50msWithoutAnother) {
    Do([&] { CrContextSetProfessionSoon(c, 2); });
    EXPECT_EQ(Professions(), std::vector<u32>{2}) << "the first goes at once";
    EXPECT_EQ(AllSent(138).size(), 7u) << "with the dye of every slot that has a position";
    // Without this answer the context would hold back 3 and 4 because it is busy, not because of
    // the 50 ms.
    Do([&] { CrContextSetProfession(c, 2); });  // the server's answer
    Do([&] {
        CrContextSetProfessionSoon(c, 3);
        CrContextSetProfessionSoon(c, 4);
    });
    // Two frames end at 32 ms, inside the wait. The next three reach 80 ms, and the one at 64 ms
    // is the first update past 50.
    Wait(32);
    EXPECT_EQ(Professions(), std::vector<u32>{2}) << "not within 50 ms";
    Wait(48);
    EXPECT_EQ(Professions(), (std::vector<u32>{2, 4})) << "one request, for the last";
    EXPECT_EQ(c->pendingProfession, kCrNoProfession);
    EXPECT_EQ(c->profession, 2u) << "the server decides";
    Do([&] { CrContextSetProfession(c, 4); });
    EXPECT_EQ(c->profession, 4u);
    EXPECT_FALSE(c->busy);
}

TEST_F(CrContextTest, TwoDyesInQuickSuccessionGo500msApartOnceTheFirstItemCame) {
    // Half a second after the context's start, when no dye was sent yet.
    u32 now = 0;
    while (Do([&] { now = TimeGetMs(); }), now < 600) Wait(16);
    ForgetSent();
    Do([&] {
        // Dyes no preset has, so both are changes.
        CrContextSetSlotDye(c, 1, 12);
        CrContextSetSlotDye(c, 3, 13);
    });
    std::vector<loopsrv::Msg> sent = AllSent(138);
    ASSERT_EQ(sent.size(), 1u) << "the first at once";
    EXPECT_EQ(sent[0].fields[0].num, 2u) << "slot 1 is the torso, position 2";
    EXPECT_EQ(sent[0].fields[1].num, 12u);
    EXPECT_TRUE(CrContextSlotBusy(c, 3));
    // 600 ms is longer than the gap between dyes, so only the missing answer for slot 1 still
    // holds back slot 3.
    Wait(600);
    EXPECT_EQ(AllSent(138).size(), 1u) << "busy until the first item arrives";
    // The server's item for the torso: position 2.
    Do([&] { CrContextItemGone(c, 12345); });  // an item the context never held
    // The removal of an unknown item counted as the answer. As the gap has passed too, one more
    // update is enough to send the second dye.
    EXPECT_FALSE(c->busy);
    Wait(16);
    sent = AllSent(138);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].fields[0].num, 6u) << "slot 3 is the hands, position 6";
    EXPECT_EQ(sent[1].fields[1].num, 13u);
    EXPECT_FALSE(c->deferredSlots);
}

TEST_F(CrContextTest, TheChapterKeepsOnlyProfessionsOfItsOwnOrOfTheFirst) {
    // want is the profession left pending. Chapter 2 keeps 7 and chapter 3 keeps 9, while 3 in
    // chapter 2 and 7 in chapter 3 fall back to 1.
    struct Case {
        u32 profession, chapter;
        u32 want;
    } cases[] = {{7, 2, 7}, {3, 2, 1}, {9, 3, 9}, {7, 3, 1}, {1, 2, 1}};
    for (const Case& k : cases) {
        Do([&] {
            c->profession = k.profession;
            c->busy = 1;  // an answer outstanding: the choice waits as the pending one
            CrContextSetChapterChoice(c, k.chapter);
        });
        EXPECT_EQ(c->pendingProfession, k.want) << k.profession << " in chapter " << k.chapter;
        EXPECT_EQ(c->chapterIndex, k.chapter - 1);
        EXPECT_EQ(CharDataUnpackField(kCharFieldChapter, CrContextCurrentAppearance(c)), k.chapter - 1);
        Do([&] { CrContextSetChapterChoice(c, 0); });
        EXPECT_EQ(c->pendingProfession, kCrNoProfession) << "chapter choice 0 drops it";
        c->busy = 0;
    }
    EXPECT_EQ(Seen(CR_MSG_CHAPTER_CHANGED), 10u);
}

TEST_F(CrContextTest, RandomAppearancesStayInRangeAndEmptyListsGiveZero) {
    u32 seen = 0;
    Do([&] {
        for (u32 run = 0; run < 200; ++run) {
            // The arguments are chapter index, profession and sex, so four runs in a row cover two
            // chapters with both sexes.
            const u32 word = CrContextRandomAppearance(run % 2, 1, (run / 2) % 2);
            ASSERT_NE(word, 0u);
            // The field has four bits. Shifting it up by 28 puts its top bit in the sign, and the
            // arithmetic shift back spreads it: 7 stays 7, 8 becomes -8 and 15 becomes -1.
            const s32 scale = s32(CharDataUnpackField(kCharFieldBodyScale, word) << 28) >> 28;
            EXPECT_GE(scale, -8);
            EXPECT_LE(scale, 7);
            EXPECT_LT(CharDataUnpackField(kCharFieldFace, word), 2u + 64u);
            EXPECT_EQ(CharDataUnpackField(kCharFieldProfession, word), 1u);
            // One bit per scale, -8 at bit 0 and 7 at bit 15, so the check after the loop asks for
            // at least 11 of the 16 values.
            seen |= 1u << (scale + 8);
        }
        EXPECT_EQ(CrContextRandomAppearance(0, 2, 0), 0u) << "no faces for profession 2";
        EXPECT_EQ(CrContextRandomAppearance(2, 1, 0), 0u) << "no faces in chapter 2";
    });
    EXPECT_GT(__builtin_popcount(seen), 10) << "the scales spread";
    EXPECT_EQ(c->appearance[22 * 0 + 11 * 0 + 2], 0u) << "the table holds 0 where a list is empty";
}

TEST_F(CrContextTest, CanCreateFollowsNameBusyDeferredSlotsAndAPendingProfession) {
    EXPECT_FALSE(CrContextCanCreate(c));
    Do([&] { CrContextSetNameValid(c, 1); });
    EXPECT_TRUE(CrContextCanCreate(c));
    EXPECT_EQ(Seen(CR_MSG_CAN_CREATE_CHANGED), 1u);
    Do([&] { CrContextSetNameValid(c, 1); });
    EXPECT_EQ(Seen(CR_MSG_CAN_CREATE_CHANGED), 1u) << "no change, no word";
    Do([&] { CrContextSetProfessionSoon(c, 5); });
    EXPECT_FALSE(CrContextCanCreate(c)) << "busy";
    EXPECT_EQ(Seen(CR_MSG_CAN_CREATE_CHANGED), 2u);
    // 6 cannot go while 5 is outstanding, so it becomes pending. The answer was no already, hence
    // no further message.
    Do([&] { CrContextSetProfessionSoon(c, 6); });
    EXPECT_EQ(Seen(CR_MSG_CAN_CREATE_CHANGED), 2u) << "still no";
    Do([&] { CrContextSetProfession(c, 5); });
    EXPECT_FALSE(CrContextCanCreate(c)) << "6 is pending";
    // With 5 answered, 64 ms let the request for 6 out, and its own answer then frees the context.
    Wait(64);
    Do([&] { CrContextSetProfession(c, 6); });
    EXPECT_TRUE(CrContextCanCreate(c));
    Do([&] { CrContextSetSlotDye(c, 0, 12); });
    EXPECT_FALSE(CrContextCanCreate(c)) << "a dye deferred within 500 ms of the last request";
    Do([&] { CrContextSetNameValid(c, 0); });
    const u32 changes = Seen(CR_MSG_CAN_CREATE_CHANGED);
    // The answer began as no and is no again, so its changes pair up: yes, no, yes, no.
    EXPECT_EQ(changes % 2, 0u) << "every change said once";
}

TEST_F(CrContextTest, AnItemTheClientDoesNotHoldChangesNothing) {
    Do([&] { CrContextSetProfessionSoon(c, 2); });
    // Without a request outstanding, the later check that busy stays set would show nothing.
    ASSERT_TRUE(c->busy);
    LogCapture log;
    Do([&] { CrContextItemArrived(c, 4242); });
    EXPECT_EQ(log.Count("item 4242"), 1u);
    EXPECT_TRUE(c->busy) << "still waiting for the real one";
    EXPECT_EQ(Seen(CR_MSG_ITEM_CHANGED), 0u);
    for (u32 item : c->slotItems) EXPECT_EQ(item, 0u);
}

}  // namespace
}  // namespace kvtest
