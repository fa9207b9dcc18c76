// Skills, skillbars, effects, attributes, professions and skill use, driven by
// the server's messages as bytes through the game channel, with the client's
// requests decoded from what it sent.

#include "base/rtl/Time.h"
#include "client/ChCliAttrib.h"
#include "client/ChCliBase.h"
#include "client/ChCliBuff.h"
#include "client/ChCliProfession.h"
#include "client/ChCliSkill.h"
#include "client/ChCliSkillUse.h"
#include "client/CliUiMsg.h"
#include "const/ConstAttrib.h"
#include "const/ConstSkill.h"

#include "CliKit.h"

#include <array>
#include <functional>
#include <map>

namespace {

using namespace kvtest;
using loopsrv::Field;
using loopsrv::Num;

// Sends skill, effect, attribute and profession messages to the client and checks three results:
// the state the getters return, the UI notifications that Listen copies into Notes, and the
// requests that Sent hands back. SkillTest freezes the clock, installs known skill rows and hooks
// the broadcasts before each test, and undoes its changes afterwards. AttribTest adds attribute
// setup on top of it. Three agents recur: 40 is the player's own character once Own has run, 41
// and 42 are others. Tests that check requests or notifications drain or clear the earlier ones
// first, or count them in.
constexpr u32 kOwn = 40;
constexpr u32 kHero = 41;
constexpr u32 kOther = 42;

// Skills the tests give rows of their own.
constexpr u32 kPlain = 5, kSecond = 7, kThird = 9, kCharged = 11, kSpell = 12;

// Packs the values in memory order into one byte field. The copy is skipped for an empty list,
// whose data pointer may be null; the field is then empty too.
Field Words(std::vector<u32> w) {
    std::vector<u8> b(4 * w.size());
    if (!b.empty()) std::memcpy(b.data(), w.data(), b.size());
    return loopsrv::Bytes(b);
}

// What a notification's payload words were, by code (pointer payloads only).
std::map<u32, u32>& PayloadWords() {
    // Listen reads this many words through the payload pointer, so a count must not exceed the
    // real payload. A code that is missing here is treated as carrying a plain value and its
    // pointer is not followed.
    static std::map<u32, u32> m = {
        {UI_MSG_SKILL_LEARNED, 3},  {UI_MSG_SKILL_LOST, 2},     {UI_MSG_SKILLBAR_PENDING, 4},
        {UI_MSG_SKILLBAR_ACTIVE, 4}, {UI_MSG_SKILLBAR_RECHARGE, 7}, {UI_MSG_SKILLBAR_CHANGED, 1},
        {UI_MSG_SKILLBAR_CHARGE_CHANGED, 1}, {UI_MSG_ATTRIB_POINTS, 2}, {UI_MSG_ATTRIBUTE_REMOVED, 2},
        {UI_MSG_SKILL_PLACE_OFFER, 3},
    };
    return m;
}

// The words are copied while the broadcast runs, so a test can compare them later without holding
// the sender's pointer.
struct Note {
    u32 code;
    std::vector<u32> words;
};
// The hook is a plain function and cannot carry state, so the record is static. SetUp empties it,
// which keeps notes of one test out of the next.
std::vector<Note>& Notes() {
    static std::vector<Note> n;
    return n;
}

void Listen(u32 code, uintptr_t first, uintptr_t) {
    Note n{code, {}};
    auto it = PayloadWords().find(code);
    // A listed code with a null payload takes the other branch and is recorded as the single word
    // 0.
    if (it != PayloadWords().end() && first) {
        n.words.resize(it->second);
        std::memcpy(n.words.data(), reinterpret_cast<const void*>(first), 4 * it->second);
    } else {
        n.words = {u32(first)};
    }
    Notes().push_back(n);
}

class SkillTest : public CliTest {
protected:
    // The base setup comes first. The clock is then fixed, the listener installed, and the five
    // test skills get rows with known type, chapter and charge cap.
    void SetUp() override {
        CliTest::SetUp();
        // The slot outlives a test, so it is created just once per process.
        if (!PropGet(kPropSlotTime)) PropSet(kPropSlotTime, ITime::SlotCreate());
        // Time starts at 10000 ms and moves when a test advances it. Expected start times build on
        // this, such as 10500 after an advance of 500.
        TimeSetVirtual(10000, 126227808000000000ull);
        // Read before the switch to the virtual clock, so that TearDown can put the earlier mode
        // back.
        clockMode = TimeGetClockMode();
        TimeSetClockMode(kTimeClockVirtual);
        CliSetBroadcastHooksForTest(Listen);
        Notes().clear();
        Tw().access1 = 1;  // chapters 0 and 1
        MsCliResetChapterAccess();
        Row(kPlain, 1, 0);
        Row(kSecond, 1, 0);
        Row(kThird, 1, 0);
        // The one row with a charge cap, 50. The other test skills have cap 0 and gain no charge
        // from 209.
        Row(kCharged, 1, 0, 0, 50);
        Row(kSpell, 14, 0);
    }
    void TearDown() override {
        // Skill rows, attribute professions, hooks and services live outside the fixture, so
        // changes to them would reach later tests. They are undone before the base teardown.
        for (u32 s : {kPlain, kSecond, kThird, kCharged, kSpell}) ConstSkillSetForTest(s, nullptr);
        ConstAttribRestoreForTest();
        ChCliSkillUseSetHooksForTest(nullptr);
        ChCliSkillUseSetServices(nullptr);
        ChCliSkillSetServices(nullptr);
        TimeSetClockMode(clockMode);
        CliTest::TearDown();
    }
    // Starts from the skill's current row, so fields without a parameter keep their values. The
    // five named ones are overwritten on each call, and a left-out argument sets its field to 0:
    // calling this for kCharged without a cap would take away its 50.
    static void Row(u32 skill, u32 type, u32 chapter, u32 flags = 0, u16 cap = 0, u8 target = 0) {
        ConstSkillRow r = *ConstSkillGet(skill);
        r.type = type;
        r.chapter = u8(chapter);
        r.flags = flags;
        r.chargeCap = cap;
        r.targetType = target;
        ConstSkillSetForTest(skill, &r);
    }
    // The own character (player 5, agent 40) in an instance of the type.
    void Own(u32 instance = kMsCliInstanceTeams, u32 map = kMapPlain) {
        // The order matters: enter the instance, let 90 tie player 5 to agent 40, then spawn that
        // agent with the player's id. A failed ASSERT here leaves this helper but does not stop
        // the calling test.
        ASSERT_TRUE(Enter(5, map, instance));
        ASSERT_TRUE(Send({90, {Num(5), Num(kOwn), Num(0), Num(0), Num(0), Num(0), loopsrv::Text(u"Aria")}}));
        ASSERT_TRUE(Spawn(kOwn, kChCliPlayerBase + 5));
        // Drops whatever was sent while entering, so a test's first look at the requests starts
        // empty.
        Sent();
    }
    // Skills and copy numbers travel as two separately counted lists, matched by position. With
    // create 1 the agent gets a fresh bar; with 0 an existing bar is updated and slots that stay
    // keep their state.
    bool Bar(u32 agent, std::vector<u32> skills, std::vector<u32> copies, u32 create = 1) {
        return Send({220, {Num(agent), Num(u32(skills.size())), Words(skills), Num(u32(copies.size())), Words(copies),
                           Num(create)}});
    }
    // Returns the payloads in the order they arrived and leaves Notes as it is, so counts add up
    // over a test until Notes is cleared.
    std::vector<std::vector<u32>> Heard(u32 code) {
        std::vector<std::vector<u32>> out;
        for (const Note& n : Notes())
            if (n.code == code) out.push_back(n.words);
        return out;
    }
    // Both outputs start unset, so this relies on the getter writing them even for an agent
    // without a bar, which reads as skill 0, copy 0.
    std::pair<u32, u32> SlotOf(u32 agent, u32 slot) {
        u32 s, c;
        ChCliGetSkillbarSlot(agent, slot, &s, &c);
        return {s, c};
    }
    // One row per message: the code, then the number of each field. Reading takes the messages
    // away, so two calls return separate batches. The contents of a byte list are not compared,
    // only the field's number.
    std::vector<std::vector<u32>> SentWords() {
        std::vector<std::vector<u32>> out;
        for (const loopsrv::Msg& m : Sent()) {
            std::vector<u32> w = {m.code};
            for (const Field& f : m.fields) w.push_back(f.num);
            out.push_back(w);
        }
        return out;
    }
    u32 clockMode = 0;
};

// Skills and skillbars.

TEST_F(SkillTest, SetSkillbarNumbersRepeatedSkillsAsCopiesAndIsRefusedInAGame) {
    Own();
    ASSERT_TRUE(Bar(kOwn, {kThird}, {0}));
    const u32 ids[] = {kPlain, kSecond, kPlain};
    ChCliSetSkillbar(kOwn, 3, ids);
    ChCliSetSkillbarSlot(kOwn, 0, kSecond, 0);
    EXPECT_TRUE(Sent().empty());
    // Neither call may touch the bar in a game: the server's skill is still in slot 0 and nothing
    // was sent.
    EXPECT_EQ(SlotOf(kOwn, 0), std::make_pair(kThird, 0u));

    ASSERT_TRUE(Send({92, {Num(2)}}));  // the context lets bars change in a game
    ChCliSetSkillbar(kOwn, 3, ids);
    EXPECT_EQ(SlotOf(kOwn, 0), std::make_pair(kPlain, 0u));
    EXPECT_EQ(SlotOf(kOwn, 1), std::make_pair(kSecond, 0u));
    // kPlain appears twice in the list, so its second place becomes copy 1 while the first stays
    // copy 0.
    EXPECT_EQ(SlotOf(kOwn, 2), std::make_pair(kPlain, 1u));
    EXPECT_EQ(SlotOf(kOwn, 3), std::make_pair(0u, 0u));
    auto sent = Sent();
    // The whole bar goes out as one message 99, with the number of skills in its second field.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 99u);
    EXPECT_EQ(sent[0].fields[1].num, 3u);
}

TEST_F(SkillTest, ServerReorderKeepsChargeAndRechargeOfKeptSlots) {
    Own();
    ASSERT_TRUE(Bar(kHero, {kPlain, kSecond, kThird}, {0, 0, 0}));
    ASSERT_TRUE(Send({211, {Num(kHero), Num(kPlain), Num(0), Num(30)}}));
    ASSERT_TRUE(Send({231, {Num(kHero), Num(kSecond), Num(0), Num(5)}}));
    // State follows the pair of skill and copy, not the slot. kSecond copy 0 moves from slot 1 to
    // 0 with its recharge, kPlain copy 0 from slot 0 to 2 with its charge of 30, and kThird copy 1
    // matches no old slot and starts empty.
    ASSERT_TRUE(Bar(kHero, {kSecond, kThird, kPlain}, {0, 1, 0}, 0));
    EXPECT_GT(ChCliGetSkillbarRecharge(kHero, 0), 0u) << "skill 7 kept its recharge";
    EXPECT_EQ(ChCliGetSkillbarRecharge(kHero, 1), 0u) << "skill 9 copy 1 is new";
    EXPECT_EQ(ChCliGetSkillbarCharge(kHero, 2), 30u);

    // create 0 for an agent without a bar changes nothing; create 1 drops the old state.
    ASSERT_TRUE(Bar(kOther, {kPlain}, {0}, 0));
    EXPECT_EQ(SlotOf(kOther, 0), std::make_pair(0u, 0u));
    ASSERT_TRUE(Bar(kHero, {kSecond}, {0}, 1));
    EXPECT_EQ(ChCliGetSkillbarRecharge(kHero, 0), 0u);
}

TEST_F(SkillTest, KnownSkillsCountCopiesAndLoseThemFromTheLast) {
    ASSERT_TRUE(Send({222, {Num(70), Num(3)}}));
    EXPECT_EQ(ChCliGetSkillState(70), 3u);
    Notes().clear();
    ASSERT_TRUE(Send({224, {Num(70)}}));
    // Losing a skill with three copies gives one notification per copy, from the highest copy
    // number down to 0.
    EXPECT_EQ(Heard(UI_MSG_SKILL_LOST), (std::vector<std::vector<u32>>{{70, 2}, {70, 1}, {70, 0}}));
    EXPECT_EQ(ChCliGetSkillState(70), 0u);

    // Count 1 keeps the skill known without a pair; an earlier word keeps the array.
    ASSERT_TRUE(Send({222, {Num(3), Num(3)}}));
    ASSERT_TRUE(Send({223, {Num(3), Num(1)}}));
    EXPECT_EQ(ChCliGetSkillState(3), 1u);
    ASSERT_TRUE(Send({223, {Num(100), Num(2)}}));
    ASSERT_TRUE(Send({223, {Num(3), Num(0)}}));
    // The cursor has to start at 0. Skill 3 was taken away, so the walk begins at 100.
    u32 cursor = 0, skill = 0, count = 0;
    ASSERT_EQ(ChCliNextKnownSkill(&cursor, &skill, &count), 1u);
    EXPECT_EQ(skill, 100u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(ChCliNextKnownSkill(&cursor, &skill, &count), 0u);
    ASSERT_TRUE(Send({223, {Num(100), Num(0)}}));
    cursor = 0;
    EXPECT_EQ(ChCliNextKnownSkill(&cursor, &skill, &count), 0u);

    // A known-skill list may not name skill 0 or skills past the table.
    std::vector<u32> bits(128, 0);
    // Bit 0 names skill 0, which is no skill; bit 5 is a valid one.
    bits[0] = 1u | 1u << 5;
    // Fills the word that holds the highest skill, so bits above kSkillMaxId are set along with
    // valid ones.
    bits[kSkillMaxId / 32] = 0xFFFFFFFF;
    LogCapture log;
    ASSERT_TRUE(Send({221, {Num(128), Words(bits)}}));
    // The list is not dropped as a whole. The bad bits are cleared with one log line, and skills 5
    // to kSkillMaxId remain known.
    EXPECT_EQ(log.Count("Game message 221: bits of no skill cleared"), 1u);
    cursor = 0;
    std::vector<u32> known;
    while (ChCliNextKnownSkill(&cursor, &skill, &count)) known.push_back(skill);
    ASSERT_FALSE(known.empty());
    EXPECT_EQ(known.front(), 5u);
    EXPECT_EQ(known.back(), kSkillMaxId);
}

TEST_F(SkillTest, ChargeUseTakesTwentyFiveFromTheOtherSlots) {
    ASSERT_TRUE(Bar(kHero, {kPlain, kSecond, kThird}, {0, 0, 0}));
    ASSERT_TRUE(Send({211, {Num(kHero), Num(kSecond), Num(0), Num(25)}}));
    ASSERT_TRUE(Send({211, {Num(kHero), Num(kThird), Num(0), Num(26)}}));
    ASSERT_TRUE(Send({211, {Num(kHero), Num(kPlain), Num(0), Num(90)}}));
    // Using kPlain empties its own 90 and takes 25 from the others: 25 - 25 = 0 and 26 - 25 = 1.
    // The values 25 and 26 sit on both sides of the point where a slot runs dry.
    ASSERT_TRUE(Send({212, {Num(kHero), Num(kPlain), Num(0)}}));
    EXPECT_EQ(ChCliGetSkillbarCharge(kHero, 0), 0u);
    EXPECT_EQ(ChCliGetSkillbarCharge(kHero, 1), 0u);
    EXPECT_EQ(ChCliGetSkillbarCharge(kHero, 2), 1u);
}

TEST_F(SkillTest, ChargeGainStopsAtTheCapAndSkipsRechargingSlots) {
    ASSERT_TRUE(Bar(kHero, {kCharged, kPlain, kCharged}, {0, 0, 1}));
    // Copy 1 of the same skill is set recharging, so slots 0 and 2 differ in nothing but the
    // recharge.
    ASSERT_TRUE(Send({231, {Num(kHero), Num(kCharged), Num(1), Num(4)}}));
    ASSERT_TRUE(Send({209, {Num(kHero), Num(30)}}));
    ASSERT_TRUE(Send({209, {Num(kHero), Num(30)}}));
    // Two gains of 30 would make 60; the row's cap holds the charge at 50.
    EXPECT_EQ(ChCliGetSkillbarCharge(kHero, 0), 50u);
    EXPECT_EQ(ChCliGetSkillbarCharge(kHero, 1), 0u) << "no cap: no charge";
    EXPECT_EQ(ChCliGetSkillbarCharge(kHero, 2), 0u) << "recharging";
    EXPECT_EQ(Heard(UI_MSG_SKILLBAR_CHARGE_GAINED).size(), 2u);

    // While the agent view queues its actions the shown charge waits for them.
    // Captureless callbacks need static storage: emptied for each run in one process.
    static std::vector<int (*)()> queued;
    queued.clear();
    // The second callback receives the action that updates the shown charge. Storing it instead of
    // running it imitates an agent view that is still busy.
    const ChCliSkillServices later{[](const char16_t*) { return 0u; }, [](int (*f)()) { queued.push_back(f); }};
    ChCliSkillSetServices(&later);
    ASSERT_TRUE(Bar(kOther, {kCharged}, {0}));
    ASSERT_TRUE(Send({209, {Num(kOther), Num(10)}}));
    ASSERT_TRUE(Send({209, {Num(kHero), Num(10)}}));
    EXPECT_EQ(ChCliGetSkillbarCharge(kOther, 0), 0u);
    ASSERT_EQ(queued.size(), 2u);
    // Actions wait in the order of the messages, so the first belongs to kOther, whose charge was
    // 0 until this call.
    queued[0]();
    EXPECT_EQ(ChCliGetSkillbarCharge(kOther, 0), 10u);
    // The second action is also run, so its notification is there to be checked for kHero below.
    queued[1]();
    ChCliSkillSetServices(nullptr);
    EXPECT_EQ(Heard(UI_MSG_SKILLBAR_CHARGE_CHANGED).back(), std::vector<u32>{kHero});
}

TEST_F(SkillTest, RechargeCountsDownThenHoldsAtOneUntilTheServerEndsIt) {
    ASSERT_TRUE(Bar(kHero, {kPlain, kSecond, kThird}, {0, 0, 0}));
    ASSERT_TRUE(Send({231, {Num(kHero), Num(kPlain), Num(0), Num(3)}}));
    // The message gives seconds and the getter milliseconds: 3 becomes 3000.
    EXPECT_EQ(ChCliGetSkillbarRecharge(kHero, 0), 3000u);
    TimeAdvanceVirtual(1000);
    EXPECT_EQ(ChCliGetSkillbarRecharge(kHero, 0), 2000u);
    TimeAdvanceVirtual(2500);
    // 3500 ms have passed, more than the 3000 set. The getter returns 1, not 0, so the slot still
    // counts as recharging until 232 arrives.
    EXPECT_EQ(ChCliGetSkillbarRecharge(kHero, 0), 1u);
    ASSERT_TRUE(Send({232, {Num(kHero), Num(kPlain), Num(0)}}));
    EXPECT_EQ(ChCliGetSkillbarRecharge(kHero, 0), 0u);

    ASSERT_TRUE(Send({233, {Num(kHero), Num(kSecond), Num(0)}}));
    // 233 gives no time, so the slot reports the special unknown value instead of a countdown.
    EXPECT_EQ(ChCliGetSkillbarRecharge(kHero, 1), kSkillRechargeUnknownLeft);
    // The longest recharges never wrap past the clock into "run out".
    ASSERT_TRUE(Send({231, {Num(kHero), Num(kThird), Num(0), Num(0xFFFFFFFF)}}));
    EXPECT_GT(ChCliGetSkillbarRecharge(kHero, 2), 1000000u);
    ASSERT_TRUE(Send({234, {Num(kHero), Num(kPlain), Num(0), Num(9999999), Float(1e9f)}}));
    // 1e9 seconds is far too long for the store, and the time left is held at 4194303, which is
    // 2^22 - 1.
    EXPECT_EQ(ChCliGetSkillbarRecharge(kHero, 0), 4194303u);
    ASSERT_TRUE(Send({234, {Num(kHero), Num(kPlain), Num(0), Num(2), Float(1.5f)}}));
    // The float is the time left and decides the result: 1.5 seconds gives 1500 ms, not the 2000
    // of the whole number before it. A time left of 0 ends the recharge.
    EXPECT_EQ(ChCliGetSkillbarRecharge(kHero, 0), 1500u);
    ASSERT_TRUE(Send({234, {Num(kHero), Num(kPlain), Num(0), Num(2), Float(0)}}));
    EXPECT_EQ(ChCliGetSkillbarRecharge(kHero, 0), 0u);
}

TEST_F(SkillTest, APendingUseAddedTwiceNeedsTwoAnswers) {
    Own();
    ASSERT_TRUE(Bar(kHero, {kPlain}, {0}));
    // Uses are counted, not flagged: two 230s need two answers. 228 and 229 both take one away, so
    // the slot stays pending after the first.
    ASSERT_TRUE(Send({230, {Num(kHero), Num(kPlain), Num(0)}}));
    ASSERT_TRUE(Send({230, {Num(kHero), Num(kPlain), Num(0)}}));
    EXPECT_EQ(ChCliIsSkillbarSlotPending(kHero, 0), 1u);
    ASSERT_TRUE(Send({228, {Num(kHero), Num(kPlain), Num(0)}}));
    EXPECT_EQ(ChCliIsSkillbarSlotPending(kHero, 0), 1u);
    ASSERT_TRUE(Send({229, {Num(kHero), Num(kPlain), Num(0)}}));
    EXPECT_EQ(ChCliIsSkillbarSlotPending(kHero, 0), 0u);
    // The UI hears about the change from none to pending and back, and not about the steps
    // between.
    EXPECT_EQ(Heard(UI_MSG_SKILLBAR_PENDING),
              (std::vector<std::vector<u32>>{{kHero, kPlain, 0, 1}, {kHero, kPlain, 0, 0}}));

    LogCapture log;
    // A third answer finds nothing to take away and is logged.
    ASSERT_TRUE(Send({228, {Num(kHero), Num(kPlain), Num(0)}}));
    EXPECT_EQ(log.Count("Pending skill 5 copy 0 not found"), 1u);
    // The own agent's uses are added by its own requests, never by 230.
    ASSERT_TRUE(Bar(kOwn, {kPlain}, {0}));
    ASSERT_TRUE(Send({230, {Num(kOwn), Num(kPlain), Num(0)}}));
    EXPECT_EQ(ChCliIsSkillbarSlotPending(kOwn, 0), 0u);
}

TEST_F(SkillTest, ActiveSlotFlagsAndSwap) {
    ASSERT_TRUE(Bar(kHero, {kPlain, kSecond}, {0, 0}));
    ASSERT_TRUE(Send({105, {Num(kHero), Num(kPlain), Num(0)}}));
    ASSERT_TRUE(Send({105, {Num(kHero), Num(kSecond), Num(0)}}));
    EXPECT_EQ(ChCliIsSkillbarSlotActive(kHero, 1), 1u);
    // Making kSecond active first ends kPlain, so the UI gets the off notice for the old slot
    // before the on notice for the new one.
    EXPECT_EQ(Heard(UI_MSG_SKILLBAR_ACTIVE), (std::vector<std::vector<u32>>{
                                                 {kHero, kPlain, 0, 1}, {kHero, kPlain, 0, 0}, {kHero, kSecond, 0, 1}}));
    // 106 names no skill; it clears whichever slot is active.
    ASSERT_TRUE(Send({106, {Num(kHero)}}));
    EXPECT_EQ(ChCliIsSkillbarSlotActive(kHero, 1), 0u);

    // Mask 0x5 sets the flags of slots 0 and 2; 101 then clears slot 2 alone.
    ASSERT_TRUE(Send({102, {Num(kHero), Num(0x5)}}));
    ASSERT_TRUE(Send({101, {Num(kHero), Num(2), Num(0)}}));
    EXPECT_EQ(ChCliGetSkillbarSlotFlag(kHero, 0), 1u);
    EXPECT_EQ(ChCliGetSkillbarSlotFlag(kHero, 2), 0u);
    Sent();
    // Slot 3 is empty, so this is a plain move. The request names the skill, its copy and the slot
    // it goes to, and the slot's flag moves along.
    ChCliSwapSkillbarSlots(kHero, 0, 3);
    // Both slots are empty, so there is nothing to ask of the server.
    ChCliSwapSkillbarSlots(kHero, 4, 5);
    EXPECT_EQ(SentWords(), (std::vector<std::vector<u32>>{{101, kHero, kPlain, 0, 3}}));
    EXPECT_EQ(SlotOf(kHero, 3), std::make_pair(kPlain, 0u));
    EXPECT_EQ(ChCliGetSkillbarSlotFlag(kHero, 3), 1u);
    EXPECT_EQ(ChCliGetSkillbarSlotFlag(kHero, 0), 0u);
    EXPECT_EQ(Heard(UI_MSG_SKILLBAR_CHANGED).size(), 3u) << "the bar and both swaps, the empty one too";
}

TEST_F(SkillTest, ReplacementMovesTheCopyOnTheOwnBar) {
    Own();
    ASSERT_TRUE(Send({222, {Num(kPlain), Num(2)}}));
    ASSERT_TRUE(Bar(kOwn, {kPlain, kPlain}, {0, 1}));
    ASSERT_TRUE(Send({216, {Num(kSecond), Num(kPlain), Num(0)}}));
    // Copy 0 of kPlain becomes kSecond, and the remaining kPlain, copy 1 until now, is renumbered
    // to 0 so that copy numbers keep starting there.
    EXPECT_EQ(SlotOf(kOwn, 0), std::make_pair(kSecond, 0u));
    EXPECT_EQ(SlotOf(kOwn, 1), std::make_pair(kPlain, 0u));
    EXPECT_EQ(ChCliGetSkillState(kPlain), 1u) << "one copy left";
    EXPECT_EQ(ChCliGetSkillState(kSecond), 1u);
    ASSERT_FALSE(Heard(UI_MSG_SKILL_REPLACED).empty());
    // This code is not in PayloadWords, so its note holds the first broadcast value itself, here
    // the new skill.
    EXPECT_EQ(Heard(UI_MSG_SKILL_REPLACED).back()[0], kSecond);
}

// Effects.

TEST_F(SkillTest, ASourceRecordOutlivesItsLastEffect) {
    // The fields are the target, the source, the skill, a value and the effect's id. The record is
    // kept under the source, so the walk below asks for kHero.
    ASSERT_TRUE(Send({64, {Num(kOther), Num(kHero), Num(kPlain), Num(7), Num(900)}}));
    u32 cursor = 0;
    const ChCliSourceEffect* e = ChCliNextSourceEffect(kHero, &cursor);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->target, kOther);
    EXPECT_EQ(ChCliNextSourceEffect(kHero, &cursor), nullptr);
    ASSERT_TRUE(Send({65, {Num(kHero), Num(900)}}));
    LogCapture log;
    // The effect is gone but agent 41 still has its record, so the log complains about the id and
    // not about the agent.
    ASSERT_TRUE(Send({65, {Num(kHero), Num(900)}}));
    EXPECT_EQ(log.Count("BuffSourceRemove (agent 41, buffId 900): BuffId is not on agent"), 1u);
    // 250 removes the agent's record, and the same removal then gives the other log line.
    ASSERT_TRUE(Send({250, {Num(kHero)}}));
    ASSERT_TRUE(Send({65, {Num(kHero), Num(900)}}));
    EXPECT_EQ(log.Count("No BuffState exists for agent"), 1u);
}

TEST_F(SkillTest, ADuplicateBuffIdLogsAndKeepsTheFirst) {
    LogCapture log;
    ASSERT_TRUE(Send({66, {Num(kHero), Num(kOther), Num(kPlain), Num(1), Num(30)}}));
    // This has the id of the effect added by 66. Both messages share one set of ids per agent, so
    // it is refused although skill and kind differ.
    ASSERT_TRUE(Send({67, {Num(kHero), Num(kSecond), Num(2), Num(30), Float(4)}}));
    ASSERT_TRUE(Send({67, {Num(kHero), Num(kSecond), Num(2), Num(20), Float(4)}}));
    EXPECT_EQ(log.Count("BuffTargetAdd (agent 41, skill 7, buffId 30): BuffId exists on agent already"), 1u);
    u32 cursor = 0;
    const ChCliTargetEffect* e = ChCliNextTargetEffect(kHero, &cursor);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->buffId, 20u) << "ascending ids";
    e = ChCliNextTargetEffect(kHero, &cursor);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->skill, kPlain);
    EXPECT_EQ(e->source, kOther);

    TimeAdvanceVirtual(500);
    // Restarts effect 20 with a new duration from the current time, 10000 + 500. The 99 in the
    // message does not replace the stored value, which stays 2.
    ASSERT_TRUE(Send({68, {Num(kHero), Num(99), Num(20), Float(8)}}));
    cursor = 0;
    e = ChCliNextTargetEffect(kHero, &cursor);
    EXPECT_EQ(e->value, 2u);
    EXPECT_EQ(e->duration, 8.0f);
    EXPECT_EQ(e->start, 10500u);
    // With effect 20 removed, the walk starts at 30.
    ASSERT_TRUE(Send({69, {Num(kHero), Num(20)}}));
    cursor = 0;
    EXPECT_EQ(ChCliNextTargetEffect(kHero, &cursor)->buffId, 30u);
}

// Attributes and professions.

class AttribTest : public SkillTest {
protected:
    static constexpr u32 kAttr = 20;          // profession 1
    static constexpr u32 kPrimaryOnly = 17;   // profession 1, primary only
    void SetUp() override {
        SkillTest::SetUp();
        // Gives the attribute a fixed profession that the cost checks can rely on; SkillTest's
        // TearDown restores the table.
        ConstAttribSetProfessionForTest(kAttr, 1);
    }
    // Agent 41 with points, profession 1 primary, and kAttr at the rank.
    void Make(u32 points, u32 rank, u32 primary = 1, u32 secondary = 0) {
        // 57 has to come first because it creates the agent's attributes; the professions in 185
        // and the rank in 61 are refused for an agent without them.
        ASSERT_TRUE(Send({57, {Num(kHero), Num(points), Num(30)}}));
        ASSERT_TRUE(Send({185, {Num(kHero), Num(primary), Num(secondary), Num(0)}}));
        ASSERT_TRUE(Send({61, {Num(kHero), Num(kAttr), Num(rank), Num(rank)}}));
        Sent();
    }
};

TEST_F(AttribTest, RaisingRankElevenTakesTheLastPointsAndEndsTheRaises) {
    Make(20, 11);
    // The raise to 12 costs 20, exactly the points the agent has.
    EXPECT_EQ(ChCliGetAttribute(kHero, kAttr)->cost, 20);
    ChCliRaiseAttribute(kHero, kAttr);
    EXPECT_EQ(ChCliGetAttribPoints(kHero), 0u);
    EXPECT_EQ(ChCliGetAttribute(kHero, kAttr)->base, 12);
    // A cost of -1 means that the rank cannot be raised, so the second call below sends nothing
    // and one request is left to find.
    EXPECT_EQ(ChCliGetAttribute(kHero, kAttr)->cost, -1);
    ChCliRaiseAttribute(kHero, kAttr);
    EXPECT_EQ(SentWords(), (std::vector<std::vector<u32>>{{16, kHero, 0, kAttr}}));
}

TEST_F(AttribTest, ChangesQueueInOrderAndTheServerConfirmsThem) {
    Make(10, 4);
    ChCliLowerAttribute(kHero, kAttr);
    // The client does not wait for the server: 10 points and the refund of 4 are shown as 14 at
    // once, and raising back to rank 4 takes the 4 again.
    EXPECT_EQ(ChCliGetAttribPoints(kHero), 14u) << "the refund of rank 4";
    ChCliRaiseAttribute(kHero, kAttr);
    // The third word is the id of the pending change, counted up from 0. The server names it in 56
    // to confirm the change.
    EXPECT_EQ(SentWords(), (std::vector<std::vector<u32>>{{14, kHero, 0, kAttr}, {16, kHero, 1, kAttr}}));
    EXPECT_EQ(ChCliGetAttribPoints(kHero), 10u);

    // The server's point value comes back with the pending changes on top.
    ChCliLowerAttribute(kHero, kAttr);
    ASSERT_TRUE(Send({58, {Num(kHero), Num(10)}}));
    EXPECT_EQ(ChCliGetAttribPoints(kHero), 14u) << "10, -4 + 4, + the refund of rank 4";

    // A server rank shows the pending -1s on top until they are confirmed.
    ASSERT_TRUE(Send({61, {Num(kHero), Num(kAttr), Num(6), Num(8)}}));
    EXPECT_EQ(ChCliGetAttribute(kHero, kAttr)->base, 5);  // 6 - 1 + 1 - 1
    // Confirmed changes no longer count on top of the server's rank. With ids 0 and 1 gone, change
    // 2 is left, and 6 - 1 is again 5.
    ASSERT_TRUE(Send({56, {Num(kHero), Num(0)}}));
    ASSERT_TRUE(Send({56, {Num(kHero), Num(1)}}));
    ASSERT_TRUE(Send({61, {Num(kHero), Num(kAttr), Num(6), Num(8)}}));
    EXPECT_EQ(ChCliGetAttribute(kHero, kAttr)->base, 5);
    // With the last change confirmed, the server's base of 6 shows unaltered.
    ASSERT_TRUE(Send({56, {Num(kHero), Num(2)}}));
    ASSERT_TRUE(Send({61, {Num(kHero), Num(kAttr), Num(6), Num(8)}}));
    EXPECT_EQ(ChCliGetAttribute(kHero, kAttr)->base, 6);
    EXPECT_EQ(ChCliGetAttribute(kHero, kAttr)->rank, 8);
    // Ids come back for reuse, the last freed first.
    ChCliLowerAttribute(kHero, kAttr);
    // The first row is the lowering made before the server's answers, with id 2. Id 2 was also the
    // last one freed, so the newest request gets it again.
    EXPECT_EQ(SentWords(), (std::vector<std::vector<u32>>{{14, kHero, 2, kAttr}, {14, kHero, 2, kAttr}}));
}

TEST_F(AttribTest, CostsFollowTheProfessions) {
    // Attributes are at rank 2, where the next rank costs 3. A cost of -1 stands for an attribute
    // that the agent's professions do not let it raise.
    struct Case {
        const char* name;
        u32 primary, secondary, attribute;
        s32 cost;
    } cases[] = {
        {"own profession", 1, 0, kAttr, 3},
        {"primary-only of the primary", 1, 0, kPrimaryOnly, 3},
        {"primary-only of the secondary", 2, 1, kPrimaryOnly, -1},
        {"plain attribute of the secondary", 2, 1, kAttr, 3},
        {"no profession of the agent's", 2, 3, kAttr, -1},
        {"attribute without a profession", 1, 0, 26, -1},
    };
    for (const Case& c : cases) {
        // Drops what the previous case left, because 57 is refused for an agent that already has
        // attributes.
        ASSERT_TRUE(Send({250, {Num(kHero)}}));
        ASSERT_TRUE(Send({57, {Num(kHero), Num(50), Num(0)}}));
        ASSERT_TRUE(Send({185, {Num(kHero), Num(c.primary), Num(c.secondary), Num(0)}}));
        ASSERT_TRUE(Send({61, {Num(kHero), Num(c.attribute), Num(2), Num(2)}}));
        EXPECT_EQ(ChCliGetAttribute(kHero, c.attribute)->cost, c.cost) << c.name;
    }
    // The refresh adds the secondary's attributes but not its primary-only one.
    ASSERT_TRUE(Send({250, {Num(kHero)}}));
    ASSERT_TRUE(Send({57, {Num(kHero), Num(50), Num(0)}}));
    ASSERT_TRUE(Send({185, {Num(kHero), Num(0), Num(1), Num(0)}}));
    ASSERT_TRUE(Send({60, {Num(kHero), Num(0), Words({})}}));
    std::vector<u32> listed;
    u32 cursor = 0;
    while (const ChCliAttribute* a = ChCliGetAttributeList(kHero, &cursor)) listed.push_back(u32(a->id));
    EXPECT_NE(std::find(listed.begin(), listed.end(), kAttr), listed.end());
    EXPECT_EQ(std::find(listed.begin(), listed.end(), kPrimaryOnly), listed.end());
}

TEST_F(AttribTest, ProfessionRecordsKeepTheirSecondaryBits) {
    LogCapture log;
    ASSERT_TRUE(Send({184, {Num(kHero), Num(6)}}));
    // There is no profession record yet, so the bits are logged and thrown away; 185 has to come
    // first.
    EXPECT_EQ(log.Count("OnProfessionSecondaryBits (agent 41, secondaryBits 6): Agent not found in sort array"), 1u);
    EXPECT_EQ(ProfessionGetPrimary(kHero), kProfessionNone);
    ASSERT_TRUE(Send({185, {Num(kHero), Num(1), Num(2), Num(1)}}));
    ASSERT_TRUE(Send({184, {Num(kHero), Num(6)}}));
    // A second 185 replaces primary, secondary and flag, but the bits from 184 stay at 6.
    ASSERT_TRUE(Send({185, {Num(kHero), Num(3), Num(4), Num(0)}}));
    EXPECT_EQ(ProfessionGetPrimary(kHero), 3u);
    EXPECT_EQ(ProfessionGetSecondary(kHero), 4u);
    EXPECT_EQ(ProfessionGetSecondaryBits(kHero), 6u);
    EXPECT_EQ(ProfessionGetFlag(kHero), 0u);
    ASSERT_TRUE(Send({250, {Num(kHero)}}));
    EXPECT_EQ(ProfessionGetSecondary(kHero), kProfessionNone);
}

// Skill use, targets and offers.

TEST_F(SkillTest, SkillUseGuardsSendNothing) {
    // The mask covers chapters 0 and 1, and kThird sits in slot 2, which the map 720 case and the
    // map 721 check use.
    Row(kThird, 1, 5);  // a chapter outside the account's
    // Each case brings one condition that has to block the use; the slot says which skill is
    // tried.
    struct Case {
        const char* name;
        std::function<void(SkillTest*)> set;
        u32 slot;
    } cases[] = {
        {"the player's own instance", [](SkillTest* t) { EXPECT_TRUE(t->Enter(5, kMapPlain, kMsCliInstanceOwn)); },
         0},
        {"a recharging slot",
         [](SkillTest* t) { EXPECT_TRUE(t->Send({231, {Num(kOwn), Num(kPlain), Num(0), Num(9)}})); }, 0},
        {"a disabled slot", [](SkillTest* t) { EXPECT_TRUE(t->Send({233, {Num(kOwn), Num(kPlain), Num(0)}})); }, 0},
        {"an empty slot", [](SkillTest*) {}, 5},
        {"a chapter outside the mask on map 720",
         [](SkillTest* t) {
             SetMapRow(720, 0);
             EXPECT_TRUE(t->Enter(5, 720, kMsCliInstanceTeams));
         },
         2},
        {"the own character down", [](SkillTest*) { BaseSetStateFlags(BaseGetControlled(), 0x10); }, 0},
    };
    Own();
    ASSERT_EQ(MsCliGetChapterAccess() >> 5 & 1, 0u);
    for (const Case& c : cases) {
        // Entering again and building a fresh bar clears the recharge or lock of the case before,
        // so a case fails for its own reason.
        ASSERT_TRUE(Enter(5, kMapPlain, kMsCliInstanceTeams));
        ASSERT_TRUE(Bar(kOwn, {kPlain, kSecond, kThird}, {0, 0, 0}));
        // Runs after the bar is built, since a new bar would wipe the recharge that some cases
        // set.
        c.set(this);
        Sent();
        ChCliUseSkillSlot(kOwn, c.slot, kOther, 0);
        EXPECT_TRUE(Sent().empty()) << c.name;
        // A refused use must not mark the slot as pending either, because no answer would come to
        // clear it.
        EXPECT_EQ(ChCliIsSkillbarSlotPending(kOwn, c.slot), 0u) << c.name;
    }
    // Map 721 lets every chapter's skills be used.
    BaseSetStateFlags(BaseGetControlled(), 0);
    SetMapRow(721, 0);
    ASSERT_TRUE(Enter(5, 721, kMsCliInstanceTeams));
    ASSERT_TRUE(Bar(kOwn, {kPlain, kSecond, kThird}, {0, 0, 0}));
    Sent();
    ChCliUseSkillSlot(kOwn, 2, kOther, 0);
    EXPECT_EQ(SentWords(), (std::vector<std::vector<u32>>{{77, kThird, 0, kOther, 0}}));
    // These map rows were added by this test and not by SetUp, so it removes them itself.
    ConstMissionSetForTest(720, nullptr);
    ConstMissionSetForTest(721, nullptr);
}

TEST_F(SkillTest, SkillTypesChooseTheMessageAndWhetherTheCharacterStops) {
    // Type 14 goes out as 46 and the other listed types as 77. Types 1 and 14 stop the character,
    // but the offer flag on type 1 prevents that.
    struct Case {
        u32 type, flags, message;
        bool stops;
    } cases[] = {
        {1, 0, 77, true},  {3, 0, 77, false},  {14, 0, 46, true},          {15, 0, 77, false},
        {16, 0, 77, false}, {20, 0, 77, false}, {1, kSkillFlagOffer, 77, false},
    };
    Own();
    for (const Case& c : cases) {
        Row(kPlain, c.type, 0, c.flags);
        // The fresh bar also clears the use left pending by the previous case.
        ASSERT_TRUE(Bar(kOwn, {kPlain}, {0}));
        Sent();
        // Without this, a stop heard in an earlier case would count for the ones that expect none.
        Notes().clear();
        ChCliUseSkillSlot(kOwn, 0, kOther, 1);
        EXPECT_EQ(SentWords(), (std::vector<std::vector<u32>>{{c.message, kPlain, 0, kOther, 1}})) << c.type;
        EXPECT_EQ(!Heard(UI_MSG_CONTROLLED_STOPPED).empty(), c.stops) << c.type;
        EXPECT_EQ(ChCliIsSkillbarSlotPending(kOwn, 0), 1u);
    }
    // These two types send nothing at all, although the slot is filled and ready.
    for (u32 type : {0u, 17u}) {
        Row(kPlain, type, 0);
        ASSERT_TRUE(Bar(kOwn, {kPlain}, {0}));
        Sent();
        ChCliUseSkillSlot(kOwn, 0, kOther, 1);
        EXPECT_TRUE(Sent().empty()) << type;
    }
}

TEST_F(SkillTest, TargetRulesOverEveryTargetType) {
    Own();
    ASSERT_TRUE(Spawn(kHero, kChCliNpcBase + 1));   // friendly, down, flags 8
    ASSERT_TRUE(Spawn(kOther, kChCliPlayerBase + 6));  // hostile player, up
    // State 0x10 makes the friend count as down, which sets it apart from the own agent in the
    // table below.
    BaseSetStateFlags(BaseFind(kHero), 0x10);
    // Static because the client is given the address and uses it until TearDown takes the hooks
    // away. The callbacks answer by agent alone, so the target type is what varies in the loop.
    static const ChCliSkillUseHooks hooks{
        [](u32 a) { return a == kHero ? kOwn : 0u; },
        [](u32 a) { return a == kHero ? 0x8u : a == kOther ? 0x4200u : 0u; },
        [](u32 a) { return a == kOther ? 3u : 1u; },
        [](u32 a) { return a == kHero ? 1u : 0u; },
        [](u32) { return 0u; },
    };
    ChCliSkillUseSetHooksForTest(&hooks);
    // Answers for the own agent, the down friend and the hostile player.
    const std::map<u32, std::array<u32, 3>> expect = {
        {0, {1, 0, 0}},  {1, {1, 0, 1}},  {2, {0, 0, 1}},  {3, {1, 0, 0}},  {4, {0, 0, 0}},
        {5, {0, 0, 1}},  {6, {0, 1, 0}},  {7, {0, 1, 0}},  {8, {0, 0, 0}},  {9, {0, 0, 1}},
        {10, {0, 0, 0}}, {11, {0, 1, 0}}, {12, {1, 0, 1}}, {13, {1, 0, 0}}, {14, {1, 0, 0}},
        {15, {0, 1, 0}}, {16, {0, 0, 1}}, {18, {1, 0, 0}}, {19, {1, 0, 0}},
    };
    for (const auto& [t, answers] : expect) {
        // Three agents are asked per type: type 3 accepts just the own agent, type 5 the hostile
        // player and type 6 the down friend, while type 1 takes the own agent and the hostile
        // player.
        EXPECT_EQ(ChCliIsSkillTargetValid(t, kOwn), answers[0]) << "type " << t << ", own";
        EXPECT_EQ(ChCliIsSkillTargetValid(t, kHero), answers[1]) << "type " << t << ", down friend";
        EXPECT_EQ(ChCliIsSkillTargetValid(t, kOther), answers[2]) << "type " << t << ", hostile player";
    }
    EXPECT_EQ(ChCliIsSkillTargetValid(1, 99), 0u) << "an unknown agent";
}

TEST_F(SkillTest, OffersPricesAndCommands) {
    EXPECT_EQ(ChCliGetSkillPrice(25), 1000u);
    EXPECT_EQ(ChCliGetSkillPrice(0), 50u);
    // The first field picks the list: 2 for agents, 1 for skills. 217 then appends to the skills,
    // which makes three in all.
    ASSERT_TRUE(Send({226, {Num(2), Num(1), Words({kOther})}}));
    ASSERT_TRUE(Send({226, {Num(1), Num(2), Words({kPlain, kSecond})}}));
    ASSERT_TRUE(Send({217, {Num(1), Words({kThird})}}));
    // The offer holds pointers to its lists, and Listen's word copy would not follow them. This
    // hook reads the entries during the broadcast.
    CliSetBroadcastHooksForTest([](u32 code, uintptr_t first, uintptr_t) {
        if (code != UI_MSG_SKILL_CAPTURE_OFFER) return;
        const auto* o = reinterpret_cast<const ChCliSkillOffer*>(first);
        // Empty lists are recorded by their counts alone, so no entry is read from them. The full
        // branch reads the third skill and so depends on the three sent above.
        if (!o->countA || !o->countB) return Notes().push_back({code, {o->countB, o->countA}});
        Notes().push_back({code, {o->countB, o->agents[0], o->countA, o->skills[0], o->skills[2]}});
    });
    ASSERT_TRUE(Send({214, {}}));
    EXPECT_EQ(Heard(UI_MSG_SKILL_CAPTURE_OFFER), (std::vector<std::vector<u32>>{{1, kOther, 3, kPlain, kThird}}));
    Notes().clear();
    ASSERT_TRUE(Send({214, {}}));
    // Showing the offer empties both lists, so a second 214 finds nothing.
    EXPECT_EQ(Heard(UI_MSG_SKILL_CAPTURE_OFFER), (std::vector<std::vector<u32>>{{0, 0}})) << "shown and emptied";

    // The sealed deck writes its preferences, then tells the deck builder.
    static std::vector<std::string> prefs;
    // The list is static because the writers cannot capture, so it has to be emptied for repeated
    // runs in one process.
    prefs.clear();
    static const ChCliSkillUseHooks hooks{
        [](u32) { return 0u; },
        [](u32) { return 0u; },
        [](u32) { return 3u; },
        [](u32) { return 0u; },
        [](u32) { return 0u; },
    };
    ChCliSkillUseSetHooksForTest(&hooks);
    static const ChCliSkillUseServices writers{
        [](u32 i, u32 v) { return prefs.push_back("n" + std::to_string(i) + "=" + std::to_string(v)), 1u; },
        [](u32 i, u32 v) { return prefs.push_back("f" + std::to_string(i) + "=" + std::to_string(v)), 1u; },
    };
    ChCliSkillUseSetServices(&writers);
    // Puts back the normal listener, which the offer hook had replaced; the checks below read its
    // notes.
    CliSetBroadcastHooksForTest(Listen);
    ASSERT_TRUE(Send({225, {Num(kHero), Num(77)}}));
    // The value 77 from the message is written first, then 20, then the five flags in rising
    // order.
    EXPECT_EQ(prefs, (std::vector<std::string>{"n34=77", "n35=20", "f73=1", "f74=1", "f75=1", "f76=1", "f77=1"}));
    EXPECT_EQ(Heard(UI_MSG_SEALED_DECK), (std::vector<std::vector<u32>>{{77}}));
    // Makes kPlain known, so the two offers differ in their last word: 1 for a known skill, 0 for
    // an unknown one.
    ASSERT_TRUE(Send({222, {Num(kPlain), Num(1)}}));
    ASSERT_TRUE(Send({131, {Num(kHero), Num(kPlain)}}));
    ASSERT_TRUE(Send({131, {Num(kHero), Num(kSecond)}}));
    EXPECT_EQ(Heard(UI_MSG_SKILL_PLACE_OFFER),
              (std::vector<std::vector<u32>>{{kHero, kPlain, 1}, {kHero, kSecond, 0}}));

    // Also drains the requests sent so far, so the list below starts with the commands that
    // follow.
    Own();
    ASSERT_TRUE(Bar(kHero, {kPlain, kSecond}, {0, 0}));
    // The slot is turned into its skill and copy before sending: slot 1 goes out as kSecond, copy
    // 0.
    ChCliCommandSkill(kHero, 1, kOther);
    ChCliCommandSkillActive(kHero, 0);
    ChCliCommandSkill(kOther, 0, kOther);  // no bar
    EXPECT_EQ(ChCliPlaceOfferedSkill(3), 1u);
    ChCliCaptureSkill(kThird);
    ChCliCaptureCancel();
    EXPECT_EQ(SentWords(), (std::vector<std::vector<u32>>{{33, kHero, kSecond, 0, kOther},
                                                          {34, kHero, kPlain, 0},
                                                          {67, 3},
                                                          {97, kThird},
                                                          {96}}));
}

// Server values the stores cannot take: one log line, nothing changes, and
// the connection stays open.
TEST_F(SkillTest, EachViolationIsLoggedAndChangesNothing) {
    Own();
    // Gives the stores something to lose: a bar, two skills with two copies, points, professions,
    // an effect with a source and a charge of 40. The cases below try to break these.
    ASSERT_TRUE(Bar(kHero, {kPlain, kSecond}, {0, 0}));
    ASSERT_TRUE(Send({222, {Num(kPlain), Num(2)}}));
    ASSERT_TRUE(Send({222, {Num(kThird), Num(2)}}));
    ASSERT_TRUE(Send({57, {Num(kHero), Num(10), Num(0)}}));
    ASSERT_TRUE(Send({185, {Num(kHero), Num(1), Num(0), Num(0)}}));
    ASSERT_TRUE(Send({66, {Num(kHero), Num(kOther), Num(kPlain), Num(1), Num(30)}}));
    ASSERT_TRUE(Send({211, {Num(kHero), Num(kSecond), Num(0), Num(40)}}));
    // Reads back what the refused messages could have changed. Agent 42 must still have no
    // attributes, which shows that a refused message does not create them on the way.
    auto same = [] {
        u32 s, c;
        ChCliGetSkillbarSlot(kHero, 0, &s, &c);
        return s == kPlain && ChCliGetSkillbarCharge(kHero, 1) == 40 && ChCliGetSkillbarRecharge(kHero, 1) == 0 &&
               ChCliGetSkillbarSlotFlag(kHero, 7) == 0 && ChCliGetSkillState(kPlain) == 2 &&
               ChCliGetSkillState(kThird) == 2 && ChCliGetSkillState(kSecond) == 0 &&
               ChCliGetAttribPoints(kHero) == 10 && !AttribHas(kOther);
    };
    ASSERT_TRUE(same());
    // The line is a piece of the log text that has to appear exactly once. Most cases expect the
    // message to be dropped; two name a more specific reason.
    struct Case {
        const char* name;
        loopsrv::Msg msg;
        const char* line;
    } cases[] = {
        {"slot above 7 (101)", {101, {Num(kHero), Num(8), Num(1)}}, "Game message 101 dropped"},
        {"slot above 7 (219)", {219, {Num(kHero), Num(8), Num(kPlain), Num(0)}}, "Game message 219 dropped"},
        {"attribute above 50 (60)", {60, {Num(kHero), Num(3), Words({51, 1, 1})}}, "Game message 60 dropped"},
        {"attribute above 50 (61)", {61, {Num(kHero), Num(51), Num(1), Num(1)}}, "Game message 61 dropped"},
        {"skill 0 (211)", {211, {Num(kHero), Num(0), Num(0), Num(5)}}, "Game message 211 dropped"},
        {"skill 0 (212)", {212, {Num(kHero), Num(0), Num(0)}}, "Game message 212 dropped"},
        {"skill past the table", {219, {Num(kHero), Num(0), Num(3410), Num(0)}}, "Game message 219 dropped"},
        {"skill past the table (231)", {231, {Num(kHero), Num(3410), Num(0), Num(5)}}, "Game message 231 dropped"},
        {"skill past the table (220)", {220, {Num(kHero), Num(1), Words({9999}), Num(1), Words({0}), Num(0)}},
         "Game message 220 dropped"},
        {"replacement by itself", {216, {Num(kPlain), Num(kPlain), Num(0)}}, "Game message 216 dropped"},
        {"replacement of a copy beyond", {216, {Num(kSecond), Num(kPlain), Num(2)}}, "Game message 216 dropped"},
        {"replacement into a paired skill", {216, {Num(kThird), Num(kPlain), Num(0)}}, "Game message 216 dropped"},
        {"count 0 (222)", {222, {Num(kSecond), Num(0)}}, "Game message 222 dropped"},
        {"no pending change (56)", {56, {Num(kHero), Num(0)}}, "Game message 56 dropped"},
        {"attributes created twice (57)", {57, {Num(kHero), Num(99), Num(0)}}, "Game message 57 dropped"},
        {"points without attributes (58)", {58, {Num(kOther), Num(5)}}, "Game message 58 dropped"},
        {"second value without attributes (59)", {59, {Num(kOther), Num(5)}}, "Game message 59 dropped"},
        {"list without attributes (60)", {60, {Num(kOther), Num(0), Words({})}}, "Game message 60 dropped"},
        {"rank without attributes (61)", {61, {Num(kOther), Num(1), Num(1), Num(1)}}, "Game message 61 dropped"},
        {"professions without attributes (185)", {185, {Num(kOther), Num(1), Num(0), Num(0)}},
         "agent 42 has no attributes to refresh"},
        {"profession past the table (185)", {185, {Num(kHero), Num(12), Num(0), Num(0)}}, "Game message 185 dropped"},
        {"extending a maintained effect", {68, {Num(kHero), Num(1), Num(30), Float(5)}}, "BuffId has a source agent"},
        {"a NaN time", {234, {Num(kHero), Num(kSecond), Num(0), Num(1), Num(0x7FC00000)}}, "Game message 234 dropped"},
        {"a negative time", {234, {Num(kHero), Num(kSecond), Num(0), Num(1), Float(-2)}}, "Game message 234 dropped"},
        {"agent 0", {220, {Num(0), Num(0), Words({}), Num(0), Words({}), Num(1)}}, "Game message 220 dropped"},
    };
    for (const Case& c : cases) {
        // A new capture per case, so the count covers this message alone.
        LogCapture log;
        // A true result shows that the connection survived the bad value.
        EXPECT_TRUE(Send(c.msg)) << c.name;
        EXPECT_EQ(log.Count(c.line), 1u) << c.name;
        EXPECT_TRUE(same()) << c.name;
    }
    // The offer lists stop growing at their limit.
    for (u32 i = 0; i < kSkillOfferListLimit / 16; ++i)
        ASSERT_TRUE(Send({251, {Num(16), Words(std::vector<u32>(16, 1))}}));
    // The loop above adds 16 skills at a time and fills the list exactly if the limit is a
    // multiple of 16; otherwise there would be room for one more. 218 is refused after 251 did the
    // filling, so both count against the same limit.
    LogCapture log;
    ASSERT_TRUE(Send({218, {Num(1), Words({1})}}));
    EXPECT_EQ(log.Count("Game message 218 dropped"), 1u);
}

}  // namespace
