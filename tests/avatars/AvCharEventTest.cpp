// The character view's strikes and skills, events and meters, frame, health
// bar and placed effects, state word and death, and the event entries of the
// view API, on the flat-map double with writer-made creature bodies.

#include "AvCharKit.h"

#include "avatars/AvApiEvent.h"
#include "avatars/AvChar.h"
#include "avatars/AvGhost.h"
#include "avatars/AvModules.h"
#include "avatars/AvSeq.h"
#include "client/CliUiMsg.h"
#include "const/ConstEffect.h"
#include "const/ConstSkill.h"
#include "models/MdlPreload.h"
#include "net/LogCapture.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace {

using namespace avtest;

// Exercises a character view from the API call to what is shown. Calls such as AvCharAction3 or
// AvCharDamage put actions and events on a view, a Frame takes them up and sets triggers on the
// trigger clock, and later frames fire those triggers to land hits, send notifications and free
// the actions. Tests therefore call, run a frame, and then read the view, the stored character
// data or the notifications that Keep has copied into the Notes list. That list, the constant rows
// and the map double are shared, so the fixture or the test puts them back.
constexpr u32 kStrike = 0x372D25A2;  // kind 41

// Notifications with their words copied while the record lives.
struct Note {
    // The code decides what the four words mean. Words that Keep does not copy stay 0.
    u32 code;
    u32 w[4];
};

std::vector<Note>& Notes() {
    static std::vector<Note> notes;
    return notes;
}

// Copies the record during the notification, because the pointer is good only that long. Each code
// copies just the bytes its record has, 16, 8 or 12, since reading more would run past the
// sender's data. For other codes the argument is not read as a pointer at all, and the note keeps
// zero words.
void Keep(u32 code, uintptr_t w) {
    Note n = {code, {}};
    const auto* words = reinterpret_cast<const u32*>(w);
    switch (code) {
        case 0x10000027:
            std::memcpy(n.w, words, 16);
            break;
        case 0x10000024: case 0x1000000A: case UI_MSG_DAMAGE_TAKEN: case 0x10000014:
            std::memcpy(n.w, words, 8);
            break;
        case 0x10000009:
            std::memcpy(n.w, words, 12);
            break;
        // This record is read by its fields, so the agent id ends up in the fourth word here and
        // not in the first as with the strike notes.
        case UI_MSG_AGENT_FLOAT_NUMBER: {
            const auto* r = reinterpret_cast<const AvFloatNumber*>(w);
            n.w[0] = r->a;
            n.w[1] = r->b;
            n.w[2] = r->c;
            n.w[3] = r->agentId;
            break;
        }
        default:
            break;
    }
    Notes().push_back(n);
}

std::vector<Note> NotesOf(u32 code) {
    std::vector<Note> out;
    for (const Note& n : Notes())
        if (n.code == code) out.push_back(n);
    return out;
}

// Notes hold raw words, so a float in a record has to be turned back from its bits; a plain
// conversion would give the bit pattern as a number.
float Fl(u32 bits) {
    return std::bit_cast<float>(bits);
}

// Adds the notification hook and the clean-up of constant rows to the character fixture. Rows set
// through Effect and Skill are noted by id and taken back in TearDown, so no test sees those of
// another.
class AvCharEventTest : public AvCharTest {
protected:
    void SetUp() override {
        AvCharTest::SetUp();
        Notes().clear();
        AvSetNotifyHooksForTest(Keep);
    }
    void TearDown() override {
        // The test's own size call is removed before the flush, so that the flush and later tests
        // no longer go through it.
        MdlPreloadSetSizeCall(nullptr);
        ModelPreloadFlush();
        for (u32 id : effects) ConstEffectSet(id, ConstEffectRow{});
        for (u32 id : skills) ConstSkillSetForTest(id, nullptr);
        AvCharTest::TearDown();
    }

    // Seconds until the first pending trigger of the code fires; -1 none.
    static float Delay(CCharView* v, u32 code) {
        // Fired triggers may still be in the list and are passed over, so -1 means that nothing of
        // this code is pending. The result is relative to the current trigger clock.
        for (IAgentView::CTrigger* t = ListFirst(v->triggers); t; t = ListNext(v->triggers, t))
            if (t->code == code && !t->fired) return t->fireTime - float(AvTriggerGetClock());
        return -1.0f;
    }

    // Gives each agent a body file of its own, 40000 plus the agent id, with just an idle and a
    // strike sequence. The attack timing is set too, because a strike without one is refused; with
    // 1.0 and 1.0 the impact comes 0.5 s after the start.
    CCharView* Fighter(u32 agent, float x = 0, float y = 0) {
        CCharView* v = Creature(agent, Body(40000 + agent, {Key(kIdle, 'u'), Key(kStrike, 'u')}), x, y);
        if (v) AvCharSetAttackTiming(agent, 1.0f, 1.0f);
        return v;
    }

    void Effect(u32 id, u32 model) {
        ConstEffectSet(id, ConstEffectRow{id, model, 0, 0});
        effects.push_back(id);
    }

    void Skill(u32 id, u32 type, float useTime) {
        // The skill table is handed a pointer to the row, so the row must outlive this call. A
        // std::map keeps the address of an element when others are added, which a vector would
        // not.
        static std::map<u32, ConstSkillRow> rows;
        ConstSkillRow& r = rows[id];
        r = ConstSkillRow{};
        r.id = id;
        r.type = type;
        r.useTime = useTime;
        for (u32& e : r.effects) e = kSkillNoEffect;
        ConstSkillSetForTest(id, &r);
        skills.push_back(id);
    }

    std::vector<u32> effects, skills;
};

// Strikes and skills.

TEST_F(AvCharEventTest, AStrikeSchedulesSwingPreImpactAndImpactFromTheAttackTime) {
    struct Case {
        u32 alternate;
        float impact;
    } cases[] = {{0, 0.5f}, {1, 0.5f}};  // 0.5 x 1.0, and 0.4 x 1.25
    u32 agent = 10;
    for (const Case& c : cases) {
        CCharView* v = Fighter(agent);
        ASSERT_NE(v, nullptr);
        // Makes the next strike the alternate one, which has a recovery trigger as well. Its
        // impact still falls at 0.5 s, as 0.4 x 1.25 gives the same as 0.5 x 1.0.
        if (c.alternate) AvCharMarkProjectileNext(agent);
        AvCharAction3(agent, 0, 0);
        Frame(0.01f);
        // Trigger 6 is the impact, and 8 and 18 come 0.05 s and 0.1 s before it, at 0.45 and 0.4.
        // The times count from the clock the frame has reached, so its own 0.01 s is not taken
        // off.
        EXPECT_NEAR(Delay(v, 6), c.impact, 1e-4) << c.alternate;
        EXPECT_NEAR(Delay(v, 8), c.impact - 0.05f, 1e-4);
        EXPECT_NEAR(Delay(v, 18), c.impact - 0.1f, 1e-4);
        EXPECT_EQ(Delay(v, 7) >= 0.0f, c.alternate != 0) << "recovery only for the alternate strike";
        ++agent;
    }
}

// The hit marker of the sequence must meet the impact at 0.5 s. A marker at 0.8 s is too late, so
// the strike plays 0.8 / 0.5 = 1.6 times as fast. A marker at 0.2 s is too early, so the strike
// keeps its speed and starts 0.5 - 0.2 = 0.3 s later, with animation 35 filling the gap.
TEST_F(AvCharEventTest, TheStrikeSequenceIsStretchedToItsHitOrLedIn) {
    struct Case {
        float marker1;
        u32 kind;
        float scale;  // of the strike sequence
        float lead;   // trigger 4, -1 none
    } cases[] = {{0.8f, 41, 0.8f / 0.5f, -1.0f}, {0.2f, 35, 1.0f, 0.3f}};
    u32 agent = 20;
    for (const Case& c : cases) {
        // Marker times are stored in units of 1/100000 s, so 0.8 s is written as 80000.
        const u32 file = Body(41000 + agent, {Key(kStrike, 'u')}, 1.0f, {{u32(c.marker1 * 100000.0f), 1}});
        CCharView* v = Creature(agent, file);
        ASSERT_NE(v, nullptr);
        // Confirms that the view finds the strike and reads the marker back as written; the
        // expected scale and lead rest on both.
        const CharLookup l = v->Lookup(v->weaponClass, 41);
        ASSERT_TRUE(l.found);
        ASSERT_NEAR(AvSeqEventTime(v->model, l.index, 1), c.marker1, 1e-4);
        AvCharSetAttackTiming(agent, 1.0f, 1.0f);
        AvCharAction3(agent, 0, 0);
        Frame(0.01f);
        EXPECT_EQ(v->animKind, c.kind) << c.marker1;
        if (c.lead < 0) {
            EXPECT_NEAR(v->animScale, c.scale, 1e-3);
            EXPECT_LT(Delay(v, 4), 0.0f);
        } else {
            EXPECT_NEAR(Delay(v, 4), c.lead, 1e-4);
            // Steps just past trigger 4, which ends the lead-in and starts the strike itself.
            Frame(c.lead + 0.01f);
            EXPECT_EQ(v->animKind, 41u) << "the strike follows the lead-in";
        }
        ++agent;
    }
}

TEST_F(AvCharEventTest, AShortCastStartsNoAnimationAndSchedulesOnlyItsImpact) {
    Skill(100, 3, 0.05f);
    CCharView* v = Fighter(30);
    ASSERT_NE(v, nullptr);
    // The cast lasts only 0.05 s, so the view must keep whatever animation it had. The comparison
    // is with that kind and not with a fixed number.
    const u32 kindBefore = v->animKind;
    AvCharAction25(30, 0, 100);
    Frame(0.01f);
    EXPECT_EQ(v->animKind, kindBefore);
    EXPECT_NEAR(Delay(v, 6), 0.05f, 1e-4);
    EXPECT_LT(Delay(v, 5), 0.0f);
    const auto started = NotesOf(0x10000027);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].w[0], 30u);
    EXPECT_EQ(started[0].w[1], 100u);
    // The third and fourth words are times stored as floats; for this cast both equal its use
    // time.
    EXPECT_FLOAT_EQ(Fl(started[0].w[2]), 0.05f);
    EXPECT_FLOAT_EQ(Fl(started[0].w[3]), 0.05f);
}

TEST_F(AvCharEventTest, ASkillStrikeReportsItsTimesAndItsExecutionAtImpact) {
    Skill(101, 14, 0.0f);
    CCharView* v = Fighter(31);
    ASSERT_NE(v, nullptr);
    AvCharAction21(31, 0, 101);
    // The skill strike is two calls, as with the plain strike's AvCharAction3 and AvCharAction0:
    // the first names the skill, the second lets it take effect at the impact.
    AvCharAction22(31);
    Frame(0.01f);
    const auto started = NotesOf(0x10000027);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_FLOAT_EQ(Fl(started[0].w[2]), 0.5f) << "impact at half the attack time";
    EXPECT_GT(Fl(started[0].w[3]), 0.0f);
    EXPECT_TRUE(NotesOf(0x10000024).empty());
    // Goes past the impact at 0.5 s. Before it there was a start note but no execution note, so
    // the one found now was sent by the impact.
    Frame(0.6f);
    const auto executed = NotesOf(0x10000024);
    ASSERT_EQ(executed.size(), 1u);
    EXPECT_EQ(executed[0].w[0], 31u);
    EXPECT_EQ(executed[0].w[1], 101u);
    EXPECT_EQ(v->skill, 0u) << "the skill fields clear after the impact";
}

TEST_F(AvCharEventTest, AProjectileFliesAtImpactAndItsHitWaitsForTheArrival) {
    Effect(50, 0);  // no model: the flight is timed all the same
    CCharView* v = Fighter(40);
    ASSERT_NE(v, nullptr);
    v->weaponClass = 4;
    const MapPos target = {300, 0, 0, 0};
    AvCharAction11(40, &target, 7, 1.5f, 50);
    // The 7 matches the number given to the projectile above and ties this hit to that flight,
    // which is why it waits for the arrival and not for the impact.
    AvCharAction12(40, 7, 0);
    Frame(0.01f);  // the launch waits for an impact due now
    Frame(0.01f);
    EXPECT_EQ(v->CountAttached(0), 0u);
    EXPECT_NEAR(Delay(v, 14), 1.5f, 1e-3) << "the arrival after the flight time";
    ASSERT_NE(ListFirst(v->running), nullptr) << "the hit waits";
    // One second is less than the flight time of 1.5 s, so the hit must still be running; the next
    // 0.6 s carries it past the arrival.
    Frame(1.0f);
    EXPECT_NE(ListFirst(v->running), nullptr);
    Frame(0.6f);
    EXPECT_EQ(ListFirst(v->running), nullptr);
    EXPECT_EQ(AvCharActionCount(), 0u);
}

// Events and meters.

TEST_F(AvCharEventTest, DamageDuringASwingShowsAtItsImpactAndOtherDamageOnTheNextFrame) {
    CCharView* a = Fighter(50);
    CCharView* t = Fighter(51, 100, 0);
    CCharView* u = Fighter(52, -100, 0);
    ASSERT_TRUE(a && t && u);
    // Agent 50 strikes at 51 and then begins the strike, so damage from 50 to 51 belongs to this
    // swing and waits for its impact. Agent 52 is hit by the same attacker outside the swing and
    // serves as the contrast.
    AvCharAction3(50, 51, 0);
    AvCharAction0(50);
    AvCharDamage(51, 50, -0.25f, 0, 0);
    Frame(0.01f);
    EXPECT_FLOAT_EQ(AvCharDataFind(51)->meters[1].valueB, 0.75f) << "the data at once";
    EXPECT_FLOAT_EQ(t->data.meters[1].valueB, 1.0f) << "the view waits for the impact";
    AvCharAction3(50, 0, 0);  // clears the pair: the next event is not chained
    AvCharDamage(52, 50, -0.5f, 0, 0);
    Frame(0.01f);
    EXPECT_FLOAT_EQ(u->data.meters[1].valueB, 0.5f);
    // The frames since the strike started add up to 0.31 s, short of the impact at 0.5 s. The 0.2
    // s after it makes 0.51 s, and only then does the view's own meter fall to 0.75.
    Frame(0.3f);
    EXPECT_FLOAT_EQ(t->data.meters[1].valueB, 1.0f);
    Frame(0.2f);
    EXPECT_FLOAT_EQ(t->data.meters[1].valueB, 0.75f);
}

TEST_F(AvCharEventTest, AKillingBlowFollowedByDeathShowsNoFlinch) {
    CCharView* a = Fighter(53);
    CCharView* t = Fighter(54, 100, 0);
    ASSERT_TRUE(a && t);
    a->flags |= ViewPosed;
    AvCharAction3(53, 54, 0);
    AvCharAction0(53);
    AvCharDamage(54, 53, -1.0f, 0, 0);
    AvCharChangeState(54, 0x10);
    Frame(0.01f);
    IAgentView::ActionChar* begin = ListFirst(a->running);
    ASSERT_NE(begin, nullptr);
    // Chained damage hangs on the attacker's running action and not on the target's event list, so
    // it has to be looked for here.
    IAgentView::EffectChar* damage = ListFirst(begin->events);
    ASSERT_NE(damage, nullptr);
    // The step ends at 0.45 s, after the pre-impact trigger but before the impact at 0.5 s. The
    // event has not been applied yet, so its pointer can still be read.
    Frame(0.45f);  // pre-impact
    EXPECT_TRUE(damage->args[4] & 0x10000) << "no flinch";
    EXPECT_TRUE(damage->args[4] & 0x20000) << "the reaction was shown at pre-impact";
}

TEST_F(AvCharEventTest, MetersRegenerateAndNeverRiseAboveOne) {
    CCharView* v = Fighter(55);
    ASSERT_NE(v, nullptr);
    // Sets meter 1 to 1.0 with a rate of -0.1 a second. The ten frames of 0.1 s below make one
    // second, which leaves 0.9.
    AvCharEvent12(55, 1, 1.0f, -0.1f);
    Frame(0.01f);
    for (u32 k = 0; k < 10; ++k) Frame(0.1f);
    EXPECT_NEAR(AvGetCharHealth(55).fraction, 0.9f, 0.01f);
    EXPECT_NEAR(AvCharDataFind(55)->meters[1].valueA, 0.9f, 0.01f);
    struct Case {
        float current, delta, result, applied;
    } cases[] = {{0.9f, 0.5f, 1.0f, 0.1f}, {0.5f, -0.7f, 0.0f, -0.5f}, {-0.2f, -0.1f, -0.2f, 0.0f},
                 {-0.2f, 0.5f, 0.3f, 0.5f}};
    // The return value is the change that really took place. Adding 0.5 to 0.9 stops at 1.0 and
    // reports 0.1; taking 0.7 from 0.5 stops at 0 and reports -0.5. A value already below 0 is not
    // lowered further or lifted to 0, but a gain counts from where it is: -0.2 + 0.5 = 0.3.
    for (const Case& c : cases) {
        float value = 0;
        EXPECT_NEAR(AvCharMeterAdd(&value, c.current, c.delta), c.applied, 1e-6) << c.current << " " << c.delta;
        EXPECT_NEAR(value, c.result, 1e-6);
    }
}

TEST_F(AvCharEventTest, HitNumbersAreCyanForHealsAndYellowForTheOwnCharactersBlows) {
    CCharView* own = Fighter(56);
    CCharView* foe = Fighter(57, 100, 0);
    ASSERT_TRUE(own && foe);
    own->charFlags |= kCharOwn;
    foe->allegiance = 3;
    // The number shown is the fraction times the maximum: 480 x -0.1 gives -48 for the blow and
    // 480 x 0.05 gives 24 for the heal.
    foe->data.meters[1].maximum = 480;
    own->data.meters[1].maximum = 480;
    AvCharDamage(57, 56, -0.1f, 0, 0);
    AvCharEvent11(56, 56, 1, 0.05f, 0, 0);
    Frame(0.01f);
    auto numbers = NotesOf(UI_MSG_AGENT_FLOAT_NUMBER);
    ASSERT_EQ(numbers.size(), 2u);
    // The test does not rely on which view sends its number first, so the two notes are put in
    // order by agent id.
    if (numbers[0].w[3] != 57) std::swap(numbers[0], numbers[1]);
    EXPECT_EQ(s32(numbers[0].w[0]), -48) << "n from the maximum, rounded";
    EXPECT_EQ(numbers[0].w[2], 255u | 255u << 8 | 255u << 24) << "yellow";
    EXPECT_EQ(s32(numbers[1].w[0]), 24);
    EXPECT_EQ(numbers[1].w[2], 255u << 8 | 255u << 16 | 255u << 24) << "cyan";
}

// Each known bit maps to one bit of its own, and several bits combine: 0x4801 is 0x4000, 0x800 and
// 0x1, which become 0x200, 0x2 and 0x1, together 0x203. The result 0x8 stands for no known bit, so
// both 0 and the unmapped 0x2 give it.
TEST_F(AvCharEventTest, SurfaceFlagsAreRemappedBitByBit) {
    struct Case {
        u32 in, out;
    } cases[] = {{0, 0x8},        {0x1, 0x1},    {0x8, 0x40},   {0x10, 0x20},  {0x80, 0x80},
                 {0x100, 0x100},  {0x400, 0x4},  {0x800, 0x2},  {0x2000, 0x10}, {0x4000, 0x200},
                 {0x2, 0x8},      {0x4801, 0x203}};
    for (const Case& c : cases) EXPECT_EQ(AvCharRemapSurface(c.in), c.out) << std::hex << c.in;
}

TEST_F(AvCharEventTest, ASecondMarkerReplacesTheFirst) {
    CCharView* v = Fighter(58);
    ASSERT_NE(v, nullptr);
    // Both markers are sent before a frame runs. The second takes the place of the first, so the
    // interface hears of 7 alone and is not told about 5.
    AvCharEvent3(58, 5);
    AvCharEvent3(58, 7);
    Frame(0.01f);
    EXPECT_EQ(AvGetCharFlagByte(58), 7u);
    const auto sent = NotesOf(0x1000000A);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].w[1], 7u);
    AvCharEvent3(58, 0);
    EXPECT_EQ(AvGetCharFlagByte(58), 0u) << "marker 0 at once";
}

// Frame, bar and effects.

TEST_F(AvCharEventTest, TheBarRebuildsOnRealChangesAndWhenItEmpties) {
    CCharView* v = Fighter(60);
    ASSERT_NE(v, nullptr);
    struct Step {
        float fraction;
        u32 rebuilt;
    } steps[] = {{0.5f, 1}, {0.503f, 0}, {0.003f, 1}, {0.0f, 1}, {0.0f, 0}};
    // From 0.5 to 0.503 the change is too small to rebuild. The step from 0.003 to 0 is just as
    // small but does rebuild, because otherwise a sliver would remain on an empty bar. A second 0
    // changes nothing.
    for (const Step& s : steps) {
        const u32 before = v->healthBar.builds;
        v->SetBarFraction(s.fraction);
        EXPECT_EQ(v->healthBar.builds - before, s.rebuilt) << s.fraction;
    }
}

TEST_F(AvCharEventTest, TheBarsCapAndTextureCoordinates) {
    // The bar uses 252 of the texture's 256 columns and leaves 2 at each side, so p = 0 falls on
    // 2/256 and p = 1 on 254/256.
    auto u = [](float p) { return (p * 252.0f + 2.0f) / 256.0f; };
    for (float w : {0.5f, 0.01f}) {
        // The cap is 1/63 of the bar unless the fill is too short for two of them. At 0.5 it is
        // 1/63; at 0.01 it is half the fill, 0.005, so the two caps meet and the middle quad has
        // no length.
        const float c = std::min(w / 2.0f, 1.0f / 63.0f);
        AvCharBarVertex q[16];
        AvCharBarQuads(w, 1, q);
        // Quads 0 to 3 cover [0, c], [c, w - c], [w - c, w], [w, 1].
        const float spans[4][2] = {{0, c}, {c, w - c}, {w - c, w}, {w, 1}};
        // Four vertices make a quad, so quad k starts at q[k * 4]. The bar is 27 units long and
        // centred on 0, which puts fraction 0 at -13.5 and fraction 1 at 13.5. Only quad 3, the
        // empty rest, ends on the other texture row.
        for (u32 k = 0; k < 4; ++k) {
            EXPECT_NEAR(q[k * 4].y, -13.5f + 27.0f * spans[k][0], 1e-4) << w << " quad " << k;
            EXPECT_NEAR(q[k * 4 + 1].y, -13.5f + 27.0f * spans[k][1], 1e-4);
            EXPECT_NEAR(q[k * 4].v0, 34.0f / 128.0f, 1e-6) << "colour row 1";
            EXPECT_NEAR(q[k * 4].v1, (k < 3 ? 66.0f : 98.0f) / 128.0f, 1e-6) << "fill row";
        }
        EXPECT_NEAR(q[8].u1, u(1.0f - c), 1e-6) << "the right end of the texture";
        EXPECT_NEAR(q[9].u1, u(1.0f), 1e-6);
        EXPECT_NEAR(q[0].u0, u(0.0f), 1e-6);
        EXPECT_NEAR(q[13].u0, u(1.0f), 1e-6);
    }
}

TEST_F(AvCharEventTest, TheBarIsDrawnOnlyAtMiddleDistancesForOthersAlive) {
    CCharView* v = Fighter(61);
    ASSERT_NE(v, nullptr);
    // The highlight is set for every case, so that distance, ownership and death alone decide the
    // result.
    v->flags |= ViewHighlighted;
    struct Case {
        float distance;
        u32 own, dead;
        bool drawn;
    } cases[] = {{50, 0, 0, false},   {100, 0, 0, true},  {1000, 0, 0, true}, {3000, 0, 0, true},
                 {3500, 0, 0, false}, {1000, 1, 0, false}, {1000, 0, 1, false}};
    for (const Case& c : cases) {
        AvSetCamera({v->position.x, v->position.y, v->position.z - c.distance}, v->position);
        // Both flags are cleared before the case sets its own, or the own flag of one case would
        // still hide the bar in the next.
        v->charFlags = (v->charFlags & ~(kCharOwn | kCharDead)) | (c.own ? u32(kCharOwn) : 0u) | (c.dead ? u32(kCharDead) : 0u);
        EXPECT_EQ(v->BarWanted(), c.drawn) << c.distance << " own " << c.own << " dead " << c.dead;
    }
}

TEST_F(AvCharEventTest, AnEffectWhoseModelIsStillArrivingShowsOnceItArrives) {
    Store(42001, mdltest::InstModel());
    Put(42001, MDL_STREAM_BLOATED_MODEL, mdltest::Bytes(64, 1));
    // The size call is a lambda without captures, so the value it reports must be static. It is
    // set to 0 again on the next line because a static keeps its last value when the test is
    // repeated in one process.
    static u32 size = 0;
    size = 0;
    MdlPreloadSetSizeCall([](HHandle) -> u32 { return size; });
    Effect(60, 42001);
    CCharView* v = Fighter(62);
    ASSERT_NE(v, nullptr);
    // Ghosts are compared with this starting count, so any that exist already do not matter.
    const u32 ghosts = GhostCount(1);
    AvCharEvent9(62, 0, 60);
    Frame(0.01f);
    EXPECT_EQ(AvCharPendingCount(), 1u);
    EXPECT_EQ(GhostCount(1), ghosts);
    Frame(0.01f);
    EXPECT_EQ(AvCharPendingCount(), 1u) << "not before it arrives";
    // The 64 bytes put into the stream now count as arrived. The pending pass then shows the
    // waiting effect, which leaves the list and becomes one ghost more.
    size = 64;
    AvCharShowPendingEffects();  // the frame's pending pass
    EXPECT_EQ(AvCharPendingCount(), 0u);
    EXPECT_EQ(GhostCount(1), ghosts + 1);
}

TEST_F(AvCharEventTest, AFadeToZeroTakesItsTimeAndEndsPicking) {
    CCharView* v = Fighter(63);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(AvCharFadeTo(63, 500, 0.0f), 1);
    // Half of the 500 ms has passed, so the opacity is half of 255, about 127.
    Frame(0.25f);
    EXPECT_NEAR(v->maxOpacity, 127, 1);
    EXPECT_TRUE(v->flags & ViewKeepFade);
    Frame(0.25f);
    EXPECT_EQ(v->maxOpacity, 0u);
    float d = 1e9f;
    // The ray runs along x at half the body's height, straight at the view, so a miss can only be
    // due to the faded opacity.
    EXPECT_EQ(v->Pick({-500, 0, v->position.z - 0.5f * v->Height()}, {1, 0, 0}, &d), 0);
    AvCharFadeTo(63, 0, 1.0f);
    EXPECT_EQ(v->maxOpacity, 255u) << "at once with 0 ms";
    EXPECT_FALSE(v->flags & ViewKeepFade);
}

TEST_F(AvCharEventTest, WaterFlagsFollowTheLevel) {
    CCharView* v = Fighter(64);
    ASSERT_NE(v, nullptr);
    const float z = v->position.z;
    // The map double has no water until this is set, and the flag is put back at the end.
    Map().hasWater = 1;
    struct Case {
        float level;
        u32 flags;
    } cases[] = {{z + 5, 0}, {z - 5, kCharInWater}, {z - 30, kCharInWater | kCharDeepWater}, {z + 1, 0}};
    // Up is negative z, so a level of z + 5 lies under the feet and z - 5 reaches 5 units up the
    // body. At z - 30 the deep flag is added. The last case goes back below the feet to show that
    // both flags are taken away again.
    for (const Case& c : cases) {
        Map().waterLevel = c.level;
        Frame(0.01f);
        EXPECT_EQ(v->charFlags & (kCharInWater | kCharDeepWater), c.flags) << c.level - z;
    }
    Map().hasWater = 0;
}

TEST_F(AvCharEventTest, FootprintKindsFollowTheStyleAndTheFoot) {
    struct Case {
        u32 style, foot, kind;
    } cases[] = {{1, 1, 1}, {1, 0, 0}, {0, 1, 3}, {0, 0, 2}};
    // The foot picks within a pair and the style picks the pair: kinds 0 and 1 with the style
    // flag, 2 and 3 without it.
    for (const Case& c : cases) EXPECT_EQ(AvCharFootprintKind(c.style ? u32(kCharFootprintStyle) : 0u, c.foot), c.kind);
}

// State and death.

TEST_F(AvCharEventTest, DeathMidSwingDrainsTheViewBeforeTheDyingAnimation) {
    CCharView* v = Fighter(70);
    ASSERT_NE(v, nullptr);
    AvCharAction3(70, 0, 0);
    AvCharAction0(70);
    Frame(0.01f);
    // The impact must still lie ahead when the death arrives; otherwise the later check that
    // trigger 6 has fired would prove nothing.
    ASSERT_GT(Delay(v, 6), 0.0f);
    AvCharAction15(70);  // queued before the death, and the death is not chained
    AvCharChangeState(70, 0x10);
    // A single frame of 0.01 s does it all, although the impact was almost 0.5 s away: the pending
    // triggers fire early, the queued and running actions finish, and then the dying animation,
    // kind 62, starts. None of the actions may be left counted.
    Frame(0.01f);
    EXPECT_EQ(v->animKind, 62u);
    EXPECT_TRUE(v->IsDead());
    EXPECT_EQ(ListFirst(v->queue), nullptr);
    EXPECT_EQ(ListFirst(v->running), nullptr);
    EXPECT_LT(Delay(v, 6), 0.0f) << "the strike's triggers fired";
    EXPECT_EQ(AvCharActionCount(), 0u);
}

TEST_F(AvCharEventTest, DeathAndPutAwayTogetherAndTheirNotification) {
    CCharView* v = Fighter(71);
    ASSERT_NE(v, nullptr);
    // The word holds two bits, 0x10 for the death and 0x8000 for the put-away, and a single
    // notification covers both.
    AvCharChangeState(71, 0x8010);
    Frame(0.01f);
    EXPECT_EQ(v->data.state, 0x8010u);
    EXPECT_TRUE(v->charFlags & kCharDead);
    const auto sent = NotesOf(0x10000009);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].w[0], 71u);
    EXPECT_EQ(sent[0].w[1], 0x8010u);
    EXPECT_EQ(sent[0].w[2], 0x8010u);
}

// Death and the put-away in one word: death comes first and takes every
// attached object down, then the put-away hangs the weapon at the side, so a
// player's put-away sword stays on the body. A creature empties its hands as
// it dies and has nothing left to put away.
TEST_F(AvCharEventTest, DeathComesBeforeThePutAwayOfTheSameWord) {
    // Gives the fixed character models bodies in the test store before the weapon is set and hung
    // on the view.
    for (u32 k = 0; k < kCharModelCount; ++k) Body(AvCharFixedModel(k), {0x100});
    ItemInfo sword = {};
    sword.fileId = 40009;
    sword.type = 2;
    Items()[9] = sword;
    const struct {
        u32 agent, player, putAway;
    } cases[] = {{73, 5, 1}, {74, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.player ? "a player" : "a creature");
        CCharView* v = Fighter(c.agent);
        ASSERT_NE(v, nullptr);
        // A player id other than 0 is what makes the view a player's; the two cases are otherwise
        // alike.
        v->playerId = c.player;
        v->SetWeapons(9, 0);
        AvCharChangeState(c.agent, 0x8010);
        Frame(0.01f);
        EXPECT_TRUE(v->charFlags & kCharDead);
        EXPECT_EQ(v->CountAttached(9), c.putAway);
        EXPECT_EQ(v->mainItem, c.player ? 9u : 0u);
    }
}

TEST_F(AvCharEventTest, ResurrectingWithHealthLogsAndStandsUp) {
    CCharView* v = Fighter(72);
    ASSERT_NE(v, nullptr);
    AvCharChangeState(72, 0x10);
    Frame(0.01f);
    Frame(0.01f);
    ASSERT_TRUE(v->IsDead());
    // Gives the dead view health again before the state is cleared, which is the situation the log
    // line reports. The view stands up all the same, with animation 34.
    AvCharSetMeterShown(72, 1, 0.5f);
    kvtest::LogCapture log;
    AvCharChangeState(72, 0);
    Frame(0.01f);
    EXPECT_EQ(log.Count("Health non-zero on resurrect"), 1u);
    EXPECT_FALSE(v->IsDead());
    EXPECT_EQ(v->animKind, 34u);
}

// Entries.

TEST_F(AvCharEventTest, DamageWithoutAViewGoesToTheDataAndALaterViewShowsIt) {
    // Flag 2 is tried first, while agent 80 has no data, because a missing record afterwards
    // proves that the call did not even create one.
    AvCharDamage(80, 1, -0.25f, 0, 2);
    EXPECT_EQ(AvCharDataFind(80), nullptr) << "flag 2 changes nothing";
    AvCharDamage(80, 1, -0.25f, 0, 0);
    ASSERT_NE(AvCharDataFind(80), nullptr);
    EXPECT_FLOAT_EQ(AvCharDataFind(80)->meters[1].valueB, 0.75f);
    // The view is made after the damage and must take over the stored 0.75 instead of starting at
    // full health.
    CCharView* v = Fighter(80);
    ASSERT_NE(v, nullptr);
    EXPECT_FLOAT_EQ(AvGetCharHealth(80).fraction, 0.75f);
    EXPECT_EQ(AvGetCharAllegiance(81), 7u);
}

// Callbacks are lambdas without captures, so they note their order in these file-level variables.
int g_order[4];
u32 g_calls = 0;

TEST_F(AvCharEventTest, CallbacksRunAtOnceOrAfterTheActionsBeforeThemInOrder) {
    g_calls = 0;
    AvQueueCallback([] { g_order[g_calls++] = 1; return 0; });
    EXPECT_EQ(g_calls, 1u) << "nothing waits: at once";
    CCharView* v = Fighter(82);
    ASSERT_NE(v, nullptr);
    // The strike and its begin put an action in the way, and the begin does not finish until the
    // impact at 0.5 s. Callbacks queued behind it must wait too, which the 0.6 s frame then ends.
    AvCharAction3(82, 0, 0);
    AvCharAction0(82);
    AvQueueCallback([] { g_order[g_calls++] = 2; return 0; });
    AvQueueCallback([] { g_order[g_calls++] = 3; return 0; });
    EXPECT_EQ(g_calls, 1u);
    Frame(0.01f);
    EXPECT_EQ(g_calls, 1u) << "the begin waits for its impact";
    Frame(0.6f);
    ASSERT_EQ(g_calls, 3u);
    EXPECT_EQ(g_order[1], 2);
    EXPECT_EQ(g_order[2], 3);
    Frame(0.1f);
    EXPECT_EQ(g_calls, 3u) << "once each";
}

TEST_F(AvCharEventTest, TheHealthOfTheDeadReadsEmptyWithTargetOne) {
    CCharView* v = Fighter(83);
    ASSERT_NE(v, nullptr);
    AvCharChangeState(83, 0x10);
    Frame(0.01f);
    // The dead have fixed readings: the bar is empty and does not move, while the target reads 1.
    const AvCharMeterInfo h = AvGetCharHealth(83);
    EXPECT_EQ(h.fraction, 0.0f);
    EXPECT_EQ(h.rate, 0.0f);
    EXPECT_EQ(h.target, 1.0f);
}

// The strike timing comes from the server (message 55) and starts at 0: a
// strike sent before it is logged and not shown (found by the fuzzer).
TEST_F(AvCharEventTest, AStrikeBeforeItsTimingIsNotShown) {
    // The view is built with Creature and not Fighter, because Fighter sets the very timing that
    // has to be absent here.
    CCharView* v = Creature(86, Body(40086, {Key(kIdle, 'u'), Key(kStrike, 'u')}));
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->attackTime, 0.0f);
    kvtest::LogCapture log;
    AvCharAction3(86, 0, 0);
    Frame(0.01f);
    EXPECT_EQ(log.Count("strikes before its strike timing"), 1u);
    EXPECT_EQ(v->FindTrigger(6), nullptr) << "no impact scheduled";
    EXPECT_EQ(AvCharActionCount(), 0u);
}

TEST_F(AvCharEventTest, ValuesTheEntriesCannotUseChangeNothing) {
    CCharView* v = Fighter(84);
    ASSERT_NE(v, nullptr);
    AvCharSetMeterRate(84, 1, 0.0f);
    Frame(0.01f);
    const float nan = std::nanf("");
    const float inf = __builtin_inff();
    struct Case {
        const char* name;
        // The cases are plain function pointers and capture nothing, so the two non-finite values
        // are passed in as arguments.
        void (*call)(float nan, float inf);
    } cases[] = {
        {"a gain as damage", [](float, float) { AvCharDamage(84, 1, 0.1f, 0, 0); }},
        {"damage not finite", [](float n, float) { AvCharDamage(84, 1, n, 0, 0); }},
        {"damage to agent 0", [](float, float) { AvCharDamage(0, 1, -0.1f, 0, 0); }},
        {"meter 2", [](float, float) { AvCharSetMeterRate(84, 2, 0.1f); }},
        {"rate not finite", [](float, float i) { AvCharSetMeterRate(84, 0, i); }},
        {"add health with its flag", [](float, float) { AvCharAddHealth(84, 1, -0.1f); }},
        {"event 11 meter 5", [](float, float) { AvCharEvent11(84, 1, 5, -0.1f, 0, 0); }},
        {"event 12 not finite", [](float n, float) { AvCharEvent12(84, 0, n, 0.0f); }},
        {"shown value not finite", [](float n, float) { AvCharSetMeterShown(84, 1, n); }},
        {"morph without a view", [](float, float) { AvCharMorph(85, 1); }},
        {"flag byte without a view", [](float, float) { EXPECT_EQ(AvGetCharFlagByte(85), 0u); }},
        {"attack time 0", [](float, float) { AvCharSetAttackTiming(84, 0.0f, 1.0f); }},
        {"fade target not finite", [](float n, float) { EXPECT_EQ(AvCharFadeTo(84, 100, n), 0); }},
        {"status of agent 0", [](float, float) { AvCharSetStatus(0, 1, 2); }},
    };
    for (const Case& c : cases) {
        // Copies everything a call could change, both the stored data and the view's own, just
        // before each case, so that a change is put down to the right call.
        const IAgentView::CCharData before = *AvCharDataFind(84);
        const IAgentView::CCharData viewBefore = v->data;
        const float timeBefore = v->attackTime;
        const u8 opacityBefore = v->maxOpacity;
        kvtest::LogCapture log;
        c.call(nan, inf);
        // A refused value must leave a trace in the log; it may not be dropped in silence.
        EXPECT_GE(log.Lines().size(), 1u) << c.name;
        // The bytes are compared, so a NaN that got into a field would be seen as well.
        EXPECT_EQ(std::memcmp(&before, AvCharDataFind(84), sizeof before), 0) << c.name;
        EXPECT_EQ(std::memcmp(&viewBefore, &v->data, sizeof viewBefore), 0) << c.name;
        // An event left in the list would change the view in a later frame, although all the
        // values compared here are still the same.
        EXPECT_EQ(ListFirst(v->events), nullptr) << c.name;
        EXPECT_EQ(v->attackTime, timeBefore) << c.name;
        EXPECT_EQ(v->maxOpacity, opacityBefore) << c.name;
        EXPECT_EQ(AvCharDataFind(0), nullptr) << c.name;
    }
}

}  // namespace
