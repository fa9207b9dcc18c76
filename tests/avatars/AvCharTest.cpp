// The character view on the flat-map double: per-agent data, colours and
// filters, animation kinds and playback, body and equipment, and the action
// queue with its triggers. Creature bodies are writer-made models handed out
// through the composites' character calls.

#include "AvCharKit.h"

#include "avatars/AvChar.h"
#include "avatars/AvApi.h"
#include "avatars/AvApiEvent.h"
#include "avatars/AvGhost.h"
#include "avatars/AvPrefs.h"
#include "avatars/CpsApi.h"
#include "client/ItCliApi.h"
#include "const/ConstColor.h"
#include "models/MdlSeq.h"
#include "platform/storage/File.h"
#include "net/LogCapture.h"

#include <algorithm>
#include <bit>
#include <map>
#include <set>

namespace {

using namespace avtest;

// The state word goes into the per-agent data before Creature makes the view, so the view has to
// find bit 0x10 at its own creation; no later state message reaches it. Kind 61 and the grey of
// 160 per channel both follow from that bit alone.
TEST_F(AvCharTest, AnAgentReportedDeadGetsADeadGreyViewPickedLowOnly) {
    AvCharDataSetState(5, 0x10, 0);
    CCharView* v = Creature(5, Body(30001, {Key(kIdle, 'u'), Key(0x38A10007, 'u')}));
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->IsDead());
    EXPECT_EQ(v->animKind, 61u);
    EXPECT_EQ(v->Colour(0), 160u | 160u << 8 | 160u << 16 | 255u << 24);
    // World z grows downward, so a height above the feet is subtracted from position.z. The kit's
    // body has radius 20 and spans 0 to -100, so the ray at 0.5 h passes 50 above the feet and the
    // one at 0.1 h passes 10 above them. It starts 500 in front of the body and runs along +x. The
    // distance is set back to 1e9 before the later visible picks, so an earlier hit cannot
    // influence them.
    const float z = v->position.z, h = v->Height();
    ASSERT_GT(h, 0.0f);
    float d = 1e9f;
    EXPECT_EQ(v->Pick({-500, 0, z - 0.5f * h}, {1, 0, 0}, &d), 0) << "the upper band of a dead body";
    d = 1e9f;
    EXPECT_EQ(v->Pick({-500, 0, z - 0.1f * h}, {1, 0, 0}, &d), 1);
    // Clearing the flag on the same view isolates its effect: the ray that missed the corpse at
    // half height now hits, with position and bounds unchanged.
    v->charFlags &= ~kCharDead;
    d = 1e9f;
    EXPECT_EQ(v->Pick({-500, 0, z - 0.5f * h}, {1, 0, 0}, &d), 1) << "alive: the middle band";
    v->SetMaxOpacity(0);
    EXPECT_EQ(v->Pick({-500, 0, z - 0.5f * h}, {1, 0, 0}, &d), 0) << "invisible";
}

TEST_F(AvCharTest, DestroyingAViewKeepsPartyDataAndResetsTheRest) {
    // Agents 6 and 7 go through the same steps and differ only in kCharParty. The flag is set
    // after creation and before AvRemoveCharView, because the removal is what reads it to decide
    // between keeping and resetting.
    for (u32 party : {0u, 1u}) {
        const u32 agent = 6 + party;
        AvCharDataSetSlot(agent, 3);
        AvCharDataSetPose(agent, 2);
        AvCharDataSetMeterB(agent, 1, 0.25f);
        AvCharDataChangeState(agent, 0x4, 0);
        CCharView* v = Creature(agent, Body(30002, {Key(kIdle, 'u')}));
        ASSERT_NE(v, nullptr);
        // The slot was stored before any view existed; reading 3 here shows that the view took
        // over the agent's waiting data.
        EXPECT_EQ(v->data.slot, 3);
        if (party) v->charFlags |= kCharParty;
        AvRemoveCharView(agent);
        const IAgentView::CCharData* d = AvCharDataFind(agent);
        ASSERT_NE(d, nullptr);
        // Reset values are not all zero: an unset slot is 255 and a meter returns to full, 1.0.
        // The record itself survives in both cases, which is why AvCharDataFind must still answer
        // after the view has gone.
        EXPECT_EQ(d->slot, party ? 3 : 255);
        EXPECT_EQ(d->meters[1].valueB, party ? 0.25f : 1.0f);
        EXPECT_EQ(d->state, party ? 4u : 0u);
        EXPECT_EQ(d->pose, 2) << "the pose byte stays";
    }
}

TEST_F(AvCharTest, MeterReadsAndMaximumChanges) {
    // An agent without data reads as a full meter of maximum 0 rather than as an error, so callers
    // can draw the result without testing for the record first.
    const AvCharMeterInfo none = AvCharDataGetMeter(100000, 1);
    EXPECT_EQ(none.fraction, 1.0f);
    EXPECT_EQ(none.maximum, 0u);
    EXPECT_EQ(none.rate, 0.0f);
    EXPECT_EQ(none.target, 0.0f);
    // A new maximum keeps the missing points, not the fraction. 100 to 200 at 0.5 has 50 missing,
    // so 150 of 200 gives 0.75; 200 to 100 at 0.5 has 100 missing, which leaves 0. The rate keeps
    // its points per second: 0.2 of 100 is 20, or 0.1 of 200. A maximum of 0 on either side has no
    // ratio: going to 0 gives a full meter with rate 0, and coming from 0 leaves value and rate
    // alone.
    struct Case {
        u32 from, to;
        float value, rate;
        float value2, rate2;
        u32 max2;
    } cases[] = {
        {100, 200, 0.5f, 0.2f, 0.75f, 0.1f, 200}, {200, 100, 0.5f, 0.2f, 0.0f, 0.4f, 100},
        {200, 100, 1.0f, 0.2f, 1.0f, 0.4f, 100},  {100, 0, 0.5f, 0.2f, 1.0f, 0.0f, 0},
        {0, 100, 0.5f, 0.2f, 0.5f, 0.2f, 100},
    };
    for (const Case& c : cases) {
        IAgentView::CharMeter m;
        m.maximum = c.from;
        // Both halves of the meter start equal; the expectations below read the B half.
        m.valueA = m.valueB = c.value;
        m.rateA = m.rateB = c.rate;
        AvCharMeterSetMax(&m, c.to);
        EXPECT_FLOAT_EQ(m.valueB, c.value2) << c.from << " -> " << c.to << " at " << c.value;
        EXPECT_FLOAT_EQ(m.rateB, c.rate2) << c.from << " -> " << c.to;
        EXPECT_EQ(m.maximum, c.max2);
    }
}

// Packs a view colour with red in the lowest byte and alpha 255 in the highest, so Rgb(255, 0, 0)
// is 0xFF0000FF.
u32 Rgb(u32 r, u32 g, u32 b) {
    return r | g << 8 | b << 16 | 255u << 24;
}

TEST_F(AvCharTest, AllegianceColours) {
    // The team table holds red in bits 16 to 23 and blue in the lowest byte, the reverse of a view
    // colour, so the channels are swapped while unpacking. A dead member's colour is three
    // quarters of each channel in integer arithmetic: 128 becomes 96.
    u32 team[2] = {};
    ConstColorGetTeam(team, 2);
    const u32 t0 = Rgb((team[0] >> 16) & 0xFF, (team[0] >> 8) & 0xFF, team[0] & 0xFF);
    const u32 t0dead = Rgb(((team[0] >> 16) & 0xFF) * 3 / 4, ((team[0] >> 8) & 0xFF) * 3 / 4, (team[0] & 0xFF) * 3 / 4);
    // The rows pin an order of precedence. A team index that applies beats the grey of the dead,
    // which then only darkens the team colour, and beats the grey of a hostile among several
    // teams. The index counts only with the team column set: row {1, 0, 3, ..., 2} stays plain
    // red. A dead player in mode 0 gets a colour of its own instead of grey.
    struct Case {
        AvCharColourCase in;
        u32 colour;
    } cases[] = {
        // mode, team, allegiance, player, own, word 1, dead, index, variant, teams
        {{2, 0, 1, 0, 0, 0, 0, 0, 0, 0}, Rgb(0, 255, 0)},
        {{2, 0, 3, 0, 0, 0, 0, 0, 0, 0}, Rgb(255, 0, 0)},
        {{2, 0, 6, 0, 0, 0, 0, 0, 0, 0}, Rgb(160, 255, 0)},
        {{2, 0, 3, 0, 0, 0, 1, 0, 0, 0}, Rgb(160, 160, 160)},
        {{0, 0, 1, 1, 1, 0, 0, 0, 0, 0}, Rgb(64, 255, 64)},
        {{0, 0, 3, 1, 0, 2, 0, 0, 0, 0}, Rgb(96, 96, 255)},
        {{0, 0, 3, 1, 0, 1, 1, 0, 0, 0}, Rgb(155, 190, 255)},
        {{1, 1, 3, 1, 0, 0, 0, 2, 0, 0}, t0},
        {{1, 1, 3, 0, 0, 0, 1, 2, 0, 0}, t0dead},
        {{1, 0, 3, 0, 0, 0, 0, 2, 0, 0}, Rgb(255, 0, 0)},
        {{1, 1, 1, 0, 0, 0, 0, 9, 0, 0}, Rgb(0, 255, 0)},  // an index above 7 counts as 0
        // With more than one team, a hostile without a team index reads grey
        // (team colours on, view mode 1 only); its team index still wins.
        {{1, 1, 3, 0, 0, 0, 0, 0, 0, 2}, Rgb(160, 160, 160)},
        {{1, 1, 3, 1, 0, 0, 0, 0, 0, 3}, Rgb(160, 160, 160)},
        {{1, 1, 3, 0, 0, 0, 0, 0, 0, 1}, Rgb(255, 0, 0)},
        {{1, 1, 1, 0, 0, 0, 0, 0, 0, 2}, Rgb(0, 255, 0)},
        {{1, 0, 3, 0, 0, 0, 0, 0, 0, 2}, Rgb(255, 0, 0)},
        {{2, 1, 3, 0, 0, 0, 0, 0, 0, 2}, Rgb(255, 0, 0)},
        {{1, 1, 3, 0, 0, 0, 0, 2, 0, 2}, t0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AvCharColour(c.in), c.colour) << "mode " << c.in.viewMode << " allegiance " << c.in.allegiance
                                                 << " player " << c.in.player << " dead " << c.in.dead
                                                 << " teams " << c.in.teams;
    // A nonzero first argument gives 2067 even when the second is set, while the second alone
    // gives 2068. With both zero, the last two decide: (1, 2) gives 32577, (1, 1) falls back to
    // 2067, and a zero third argument gives 2067 whatever the fourth says here.
    EXPECT_EQ(AvCharGuildTextId(1, 1, 1, 2), 2067u);
    EXPECT_EQ(AvCharGuildTextId(0, 1, 0, 0), 2068u);
    EXPECT_EQ(AvCharGuildTextId(0, 0, 1, 2), 32577u);
    EXPECT_EQ(AvCharGuildTextId(0, 0, 1, 1), 2067u);
    EXPECT_EQ(AvCharGuildTextId(0, 0, 0, 5), 2067u);
}

TEST_F(AvCharTest, MatchByAllegianceLifeNpcPropAndFocus) {
    // Each row is one filter word against one character. The low bits admit an allegiance, for
    // instance 0x1 for 1, 0x8 for 3 and 0x80 for 6, and high bits exclude or add weight. An
    // exclusion belongs to one allegiance: 0x40000 drops a living character of allegiance 1, but
    // 0x80000 leaves one of allegiance 3 in.
    struct Case {
        u32 filter;
        AvCharMatchCase in;
        u32 match;
        float weight;
    } cases[] = {
        // allegiance, player, record flags, charFlags, state
        {0x1, {1, 0, 0, 0, 0}, 1, 0.0f},
        {0x8, {1, 0, 0, 0, 0}, 0, 0.0f},
        {0x8, {3, 0, 0, 0, 0}, 1, 0.0f},
        {0x80 | 0x8000000, {6, 0, 0, 0, 0}, 1, 1.0f},
        {0x1, {7, 0, 0, 0, 0}, 0, 0.0f},
        {0x1, {1, 0, 0x10000, 0, 0}, 0, 0.0f},
        {0x1, {1, 0, 0, kCharDead, 0}, 0, 0.0f},                 // dead without record flag 8
        {0x1 | 0x4000000, {1, 0, 8, kCharDead, 0}, 1, 1.0f},
        {0x1 | 0x800, {1, 0, 8, kCharDead, 0}, 0, 0.0f},         // no dead of allegiance 1
        {0x1 | 0x20000, {1, 0, 8, kCharDead, 4}, 0, 0.0f},
        {0x1 | 0x40000, {1, 0, 0, 0, 0}, 0, 0.0f},               // no living of allegiance 1
        {0x8 | 0x80000, {3, 0, 0, 0, 0}, 1, 0.0f},               // another allegiance's bit
        {0x100 | 0x200, {3, 1, 0, 0, 0}, 1, 0.0f},               // players skip the allegiance test
        {0x4, {3, 0, 0, kCharNpcProp, 0}, 1, 0.0f},              // so do prop carriers
        {0x20, {3, 0, 0x10, 0, 0}, 1, 0.0f},
        {0x8 | 0x2000000, {3, 0, 0, kCharFocus, 0}, 0, 0.0f},
    };
    for (const Case& c : cases) {
        // The weight starts at -1, a value no row expects, so a refused character must also have
        // its weight written, as 0. A caller comparing weights therefore never meets a stale one
        // after a miss.
        float w = -1.0f;
        EXPECT_EQ(AvCharMatch(c.filter, c.in, &w), c.match) << std::hex << "filter 0x" << c.filter;
        EXPECT_EQ(w, c.weight) << std::hex << "filter 0x" << c.filter;
    }
}

TEST_F(AvCharTest, LetterCodesAndKindLookUpThroughFallbacks) {
    // The codes follow the alphabet but skip letters, so letter minus 'a' is right only at the
    // start: h is 7, yet p is 14 instead of 15 and w is 20 instead of 22. Sequence keys depend on
    // these values.
    const std::pair<char16_t, u32> codes[] = {{u'a', 0}, {u'b', 1}, {u'c', 2},  {u'd', 3},  {u'h', 7},  {u'p', 14},
                                              {u'r', 16}, {u's', 17}, {u't', 18}, {u'u', 19}, {u'w', 20}, {u'y', 22}};
    for (auto [letter, code] : codes) EXPECT_EQ(AvCharLetterCode(letter), code) << char(letter);

    // Kind 41's sequence exists only for letter b: a view of letter s (1)
    // finds it through its fallbacks; only for letter a, through the sweep.
    const u32 strike = kCharAnimKinds[41].idA;
    CCharView* b = Creature(10, Body(30010, {Key(kIdle, 'u'), Key(strike, 'b')}));
    CCharView* a = Creature(11, Body(30011, {Key(kIdle, 'u'), Key(strike, 'a')}));
    ASSERT_TRUE(a && b);
    const CharLookup lb = b->Lookup(1, 41), la = a->Lookup(1, 41);
    EXPECT_EQ(lb.found, 1u);
    EXPECT_EQ(lb.id, Key(strike, 'b'));
    EXPECT_EQ(la.found, 1u);
    EXPECT_EQ(la.id, Key(strike, 'a'));
    // Nothing in the body answers kind 53, so the lookup ends with found 0, an id of all ones and
    // index 0. Index 0 matters: the result can be handed straight to Play, as below, without
    // pointing outside the body's sequences.
    const CharLookup none = b->Lookup(0, 53);
    EXPECT_EQ(none.found, 0u);
    EXPECT_EQ(none.id, 0xFFFFFFFFu);
    EXPECT_EQ(none.index, 0);
    // A strike played from that result starts the body's sequence 0.
    b->Play(41, none.id, none.index, kCharInf);
    EXPECT_EQ(b->seqIndex, 0);
    // Play only marks a sequence as pending; the frame starts it and clears both marks. If they
    // stayed set after a failed lookup, the sequence would begin again on each frame.
    Frame();
    EXPECT_FALSE(b->charFlags & (kCharSeqNew | kCharSeqRestart));
}

TEST_F(AvCharTest, ARunOfThreeGivesSeededIndicesWithinTheRun) {
    const u32 k = Key(kIdle, 'u');
    // Body sorts the keys, so the three equal ones stand next to each other and form one run. The
    // extra key ends up at index 0, which makes the run cover 1 to 3 and exposes a lookup that
    // returns an offset within the run instead of an index into the body.
    CCharView* v = Creature(12, Body(30012, {Key(0x30000001, 'u'), k, k, k}));
    ASSERT_NE(v, nullptr);
    std::set<s32> seen;
    // Forty draws make a repeat of one single index practically impossible if the pick varies,
    // without the test depending on a particular seed or demanding that each of the three turns
    // up.
    for (u32 i = 0; i < 40; ++i) {
        const CharLookup l = v->Lookup(0, 2);
        ASSERT_EQ(l.found, 1u);
        ASSERT_GE(l.index, 1);
        ASSERT_LE(l.index, 3);
        seen.insert(l.index);
    }
    EXPECT_GT(seen.size(), 1u) << "a random pick among the run";
}

TEST_F(AvCharTest, MovementKindsByDirectionStanceAndTurning) {
    CCharView* v = Creature(13, Body(30013, {Key(kIdle, 'u')}));
    ASSERT_NE(v, nullptr);
    // Facing +x makes the side test easy to follow: vy * 1 - vx * 0 is vy, so a velocity of (0,
    // -200) gives -200 and lands on the negative side.
    v->facing[0] = 1;
    v->facing[1] = 0;
    // Speed separates running from walking: 200 forward gives kind 24 and 100 gives 17. The combat
    // stance changes the forward run to 21. The turning rows have zero velocity, and with neither
    // movement nor turning the answer is kCharKindNone, not an idle kind.
    struct Case {
        float vx, vy;
        u32 combat;
        u32 turning;
        u32 kind;
    } cases[] = {
        {0, -200, 1, 0, 26},  // vy fx - vx fy < 0: direction 2
        {0, 200, 1, 0, 25},   // > 0: direction 6
        {200, 0, 0, 0, 24},   // forward, running
        {200, 0, 1, 0, 21},
        {100, 0, 0, 0, 17},   // walking
        {-200, 0, 0, 0, 18},  // backwards
        {0, 0, 0, ViewTurningLeft, 31},
        {0, 0, 0, ViewTurningRight, 32},
        {0, 0, 0, 0, kCharKindNone},
    };
    for (const Case& c : cases) {
        v->velocity = {c.vx, c.vy, 0};
        // The same view serves each row, so the combat bit and both turning bits are written
        // afresh; a bit left from the row before would change the kind that comes out.
        v->charFlags = c.combat ? (v->charFlags | kCharCombat) : (v->charFlags & ~kCharCombat);
        v->flags = (v->flags & ~(ViewTurningLeft | ViewTurningRight)) | c.turning;
        EXPECT_EQ(v->MovementKind(), c.kind) << c.vx << ", " << c.vy << " combat " << c.combat;
    }
}

TEST_F(AvCharTest, PlaybackScaleLimitRestartsAndLoops) {
    const u32 strike = kCharAnimKinds[41].idA;
    CCharView* v = Creature(14, Body(30014, {Key(kIdle, 'u'), Key(strike, 'u')}, 1.0f));
    ASSERT_NE(v, nullptr);
    Frame();
    // Lookup supplies the id and index that each Play below reuses. The strike lasts 1 s in this
    // body, so the wanted duration translates directly into a scale: 1 / 0.5 is 2.
    const CharLookup l = v->Lookup(0, 41);
    ASSERT_TRUE(l.found);
    {
        kvtest::LogCapture log;
        // A duration of 0.01 s would need a scale of 100. That is past the limit, so the request
        // is logged and the sequence plays at its natural speed of 1 instead of at the nearest
        // allowed scale.
        v->Play(41, l.id, l.index, 0.01f);
        EXPECT_EQ(log.Count("Animation scale limit exceeded"), 1u);
        EXPECT_EQ(v->animScale, 1.0f);
    }
    v->Play(41, l.id, l.index, 0.5f);
    EXPECT_FLOAT_EQ(v->animScale, 2.0f);
    Frame();
    // A one-shot kind asked again restarts; a looping one continues.
    v->Play(41, l.id, l.index, kCharInf);
    // The flag has to be read before the next Frame, which starts the pending sequence and clears
    // it.
    EXPECT_TRUE(v->charFlags & kCharSeqRestart);
    Frame();
    const CharLookup idle = v->Lookup(0, 2);
    v->Play(2, idle.id, idle.index, kCharInf);
    Frame();
    EXPECT_TRUE(v->animFlags & kAnimLooping);
    // The Frame before this call has already started the idle, so a restart mark seen afterwards
    // could come only from this second request.
    v->Play(2, idle.id, idle.index, kCharInf);
    EXPECT_FALSE(v->charFlags & kCharSeqRestart);
}

TEST_F(AvCharTest, WhatFollowsTheEndOfAKind) {
    // The body gets a sequence for each kind whose id is below 0xFFFFFFFC, so a follow-up kind is
    // never missing from it and the table tests the choice itself, not the fallbacks. Ids from
    // that value up are not put into the body as sequences.
    std::vector<u32> keys;
    for (u32 k = 0; k < kCharKindCount; ++k)
        if (kCharAnimKinds[k].idA < 0xFFFFFFFCu) keys.push_back(Key(kCharAnimKinds[k].idA, 'u'));
    CCharView* v = Creature(15, Body(30015, keys));
    ASSERT_NE(v, nullptr);
    struct Case {
        u32 ended;
        u32 combat;
        u32 next;
    } cases[] = {
        {2, 0, 2}, {0, 0, 0}, {6, 0, 2}, {4, 0, 0}, {7, 1, 3}, {12, 0, 2}, {58, 0, 2}, {33, 0, 2}, {9, 0, 2},
        {41, 0, 3},  // a strike enters the combat stance: the idle that follows is a combat one
        {57, 0, 57},
    };
    for (const Case& c : cases) {
        // The combat bit is cleared for each row because the strike row sets it as a side effect;
        // without the reset, the rows after it would end in combat idles.
        v->charFlags &= ~kCharCombat;
        if (c.combat) v->charFlags |= kCharCombat;
        // A standing view that does not turn has no movement kind, so what follows an ended kind
        // here is decided by that kind and the stance alone.
        v->velocity = {0, 0, 0};
        v->flags &= ~(ViewTurningLeft | ViewTurningRight);
        v->animKind = c.ended;
        v->OnSequenceEnd(c.ended);
        // Kinds 3 and 7 are both accepted as the combat idle. The choice between them is not
        // fixed, so a strict comparison with 3 could fail from one run to the next.
        if (c.next == 3) EXPECT_TRUE(v->animKind == 3 || v->animKind == 7) << "after " << c.ended;
        else EXPECT_EQ(v->animKind, c.next) << "after " << c.ended;
    }
    // Movement kinds continue their sequence without a restart.
    const CharLookup run = v->Lookup(0, 24);
    v->Play(24, run.id, run.index, kCharInf);
    // Starting the pending sequence by hand clears the marks left by Play without advancing the
    // clock. The check on the restart flag then concerns OnSequenceEnd and nothing earlier.
    v->StartPendingSequence();
    v->OnSequenceEnd(24);
    EXPECT_EQ(v->animKind, 24u);
    EXPECT_FALSE(v->charFlags & kCharSeqRestart);
}

TEST_F(AvCharTest, PoseTransitionScalesBothHalvesToTheDuration) {
    // Kind 56 plays first and 58 ends the transition. When T is shorter than both lengths
    // together, each is multiplied by T / (L56 + L58): lengths 1 and 0.5 in 1 s give a factor of
    // 2/3, so 56 takes 2/3 s and 58 takes 1/3 s. With 4 s for 2 s of animation nothing is
    // stretched.
    struct Case {
        float length56, length58, t;
        float play56, end58;
    } cases[] = {
        {1.0f, 1.0f, 4.0f, 1.0f, 1.0f},  // room to spare: natural lengths
        {1.0f, 1.0f, 1.0f, 0.5f, 0.5f},  // both scaled by T / (L56 + L58)
        {1.0f, 0.5f, 1.0f, 2.0f / 3.0f, 1.0f / 3.0f},
    };
    u32 agent = 20;
    for (const Case& c : cases) {
        // Kinds 56 and 58 in bodies of their own lengths.
        const u32 file = 30020 + agent;
        const u32 k56 = Key(kCharAnimKinds[56].idA, 'u'), k58 = Key(kCharAnimKinds[58].idA, 'u');
        // Body gives its sequences one common length, so this model is built by hand to let the
        // two differ.
        MwModel m = mdltest::InstModel();
        m.bounds = mdltest::Bytes(48, 0);
        // The sequences must stand in ascending key order, and which of the two keys is smaller is
        // not known here. The min and max sort them, and the lengths are swapped to match further
        // down.
        m.sequences = {{std::min(k56, k58), 0, 0, 0, 0, 0, 0}, {std::max(k56, k58), 0, 0, 0, 0, 0, 0}};
        const float first = k56 < k58 ? c.length56 : c.length58, second = k56 < k58 ? c.length58 : c.length56;
        // Sequence times are in ticks of 1/100000 s, so 0.5 s is 50000. The second sequence starts
        // exactly where the first ends.
        m.sequences[0].end = u32(first * 100000);
        m.sequences[1].start = m.sequences[0].end;
        m.sequences[1].end = m.sequences[1].start + u32(second * 100000);
        Store(file, m);
        CCharView* v = Creature(agent, file);
        ASSERT_NE(v, nullptr);
        v->PoseTransition(c.t);
        EXPECT_EQ(v->animKind, 56u);
        // Sequence length divided by scale is the time the half really takes on screen.
        EXPECT_NEAR(v->seqLength / v->animScale, c.play56, 1e-4) << c.t;
        // Trigger 19 marks the change to the second half. Its key carries that half's duration as
        // the raw bits of a float, hence the bit_cast, and it fires that long before the end: with
        // T = 4 and a second half of 1 s it is due after 3 s.
        const IAgentView::CTrigger* t = v->FindTrigger(19);
        ASSERT_NE(t, nullptr);
        EXPECT_NEAR(std::bit_cast<float>(t->key), c.end58, 1e-4);
        EXPECT_NEAR(t->fireTime - AvTriggerGetClock(), c.t - c.end58, 1e-4);
        ++agent;
    }
}

}  // namespace

namespace {

// Actions and triggers.

u32 g_barriers = 0;
// How many of the two views still had a running action when the barrier's callback ran, 0 to 2.
// The callbacks capture nothing, so they report through globals.
u32 g_runningAtBarrier = 0;

TEST_F(AvCharTest, ABeginActionWithoutATriggerMakesOneAndCompletesOnTheNextPass) {
    CCharView* v = Creature(30, Body(30030, {Key(kIdle, 'u')}));
    ASSERT_NE(v, nullptr);
    // Code 0 is a begin, the action that blocks the view until its trigger 8 fires. The first
    // Frame moves it from the queue to the running list and, finding no trigger 8, adds one that
    // is due at once.
    AvCharQueueAction(v, 0, nullptr, 0);
    Frame();
    ASSERT_NE(ListFirst(v->running), nullptr);
    EXPECT_TRUE(v->animFlags & kAnimBlocked);
    const IAgentView::CTrigger* t = v->FindTrigger(8);
    ASSERT_NE(t, nullptr);
    // The trigger keeps its time as a float while the clock is finer. Rounding the clock to float
    // first makes the two comparable exactly; without the cast, equal moments could compare as
    // different.
    EXPECT_EQ(double(t->fireTime), double(float(AvTriggerGetClock()))) << "delay 0";
    EXPECT_TRUE(v->charFlags & kCharCombat);
    // The trigger made in the previous pass fires in this one. That retires the action and lifts
    // the block, so a begin without a trigger of its own still occupies the view for one frame.
    Frame();
    EXPECT_EQ(ListFirst(v->running), nullptr);
    EXPECT_FALSE(v->animFlags & kAnimBlocked);
    EXPECT_EQ(AvCharActionCount(), 0u);
}

TEST_F(AvCharTest, BarriersWaitForEverythingQueuedBefore) {
    g_barriers = 0;
    AvCharBarrier([] { ++g_barriers; });
    EXPECT_EQ(g_barriers, 1u) << "nothing queued: at once";
    CCharView* a = Creature(31, Body(30031, {Key(kIdle, 'u')}));
    CCharView* b = Creature(32, Body(30031, {Key(kIdle, 'u')}), 100, 0);
    ASSERT_TRUE(a && b);
    // b's begin waits on a trigger of its own that fires a frame later.
    b->AddTrigger(0.12f, 8);
    // The barrier is queued after both begins and must outlast the slower one. View a makes its
    // own immediate trigger, while b already has one set for 0.12 s.
    AvCharQueueAction(a, 0, nullptr, 0);
    AvCharQueueAction(b, 0, nullptr, 0);
    AvCharBarrier([] {
        ++g_barriers;
        g_runningAtBarrier = (ListFirst(AvCharView(31)->running) ? 1 : 0) + (ListFirst(AvCharView(32)->running) ? 1 : 0);
    });
    // A default frame lasts 0.05 s. After two frames the clock has moved 0.10 s, enough for a to
    // retire but short of b's 0.12; the third frame reaches 0.15, b finishes and the barrier runs.
    Frame();
    Frame();
    EXPECT_EQ(ListFirst(a->running), nullptr) << "a has retired";
    EXPECT_NE(ListFirst(b->running), nullptr);
    EXPECT_EQ(g_barriers, 1u);
    Frame();
    EXPECT_EQ(g_barriers, 2u);
    // Zero shows that the callback ran after both views had emptied their running lists, not
    // merely in the same frame.
    EXPECT_EQ(g_runningAtBarrier, 0u);
}

TEST_F(AvCharTest, CongestionIsLoggedOnceAndForcesTheQueue) {
    CCharView* v = Creature(33, Body(30033, {Key(kIdle, 'u')}));
    ASSERT_NE(v, nullptr);
    v->AddTrigger(100.0f, 8);  // a begin that will not end by itself
    AvCharQueueAction(v, 0, nullptr, 0);
    Frame();
    // This second action cannot start while the begin blocks the view, so it stays in the queue
    // and grows old there.
    AvCharQueueAction(v, 2, nullptr, 0);
    kvtest::LogCapture log;
    for (u32 k = 0; k < 6; ++k) Frame(1.0f);
    EXPECT_NE(ListFirst(v->queue), nullptr) << "held for 6 s behind the begin";
    EXPECT_EQ(log.Count("ActionChar queue congestion"), 0u);
    // The six frames brought the queued action to 6 s, which is still tolerated; this half second
    // takes it past the limit. The log entry, the emptied queue and the fired trigger all belong
    // to this one pass.
    Frame(0.5f);
    EXPECT_EQ(log.Count("ActionChar queue congestion"), 1u);
    EXPECT_EQ(ListFirst(v->queue), nullptr);
    EXPECT_EQ(v->FindTrigger(8), nullptr) << "forcing fired the begin's trigger";
    // Forcing does not finish the begin outright. Firing trigger 8 passes it on to an impact
    // trigger, and that one is handled by the next pass, so the action count reaches 0 one frame
    // later.
    Frame(0.01f);  // pre-impact handed the begin to an impact due now
    EXPECT_EQ(AvCharActionCount(), 0u);
}

TEST_F(AvCharTest, AnActionTwoSecondsOldForcesTheQueue) {
    // The two ages lie on either side of the 2 s limit and well below the 6 s of the congestion
    // test, so the forcing seen here cannot come from that one. Each age uses its own agent and so
    // starts with empty lists.
    for (float age : {1.0f, 2.5f}) {
        const u32 agent = age < 2 ? 34 : 35;
        CCharView* v = Creature(agent, Body(30034, {Key(kIdle, 'u')}));
        ASSERT_NE(v, nullptr);
        v->AddTrigger(100.0f, 8);
        AvCharQueueAction(v, 0, nullptr, 0);
        Frame();
        AvCharQueueAction(v, 2, nullptr, 0);
        Frame(age);
        // While the view is blocked, the queued action is only held and its age has no effect.
        // Clearing the bit lets the next pass reach the action, which is then about 1.01 s or 2.51
        // s old.
        v->animFlags &= ~kAnimBlocked;  // as if the begin's bits had gone
        Frame(0.01f);
        // The young action simply runs and leaves the begin waiting on its trigger, due at 100 s.
        // The old one fires the waiting triggers first, so the begin completes as well.
        if (age < 2) {
            EXPECT_NE(v->FindTrigger(8), nullptr) << "run, not forced";
            EXPECT_NE(ListFirst(v->running), nullptr);
        } else {
            EXPECT_EQ(v->FindTrigger(8), nullptr) << "forced: the triggers fired";
            Frame(0.01f);  // pre-impact handed the begin to an impact due now
            EXPECT_EQ(ListFirst(v->running), nullptr);
        }
        EXPECT_EQ(ListFirst(v->queue), nullptr);
    }
}

TEST_F(AvCharTest, TheStallTestWantsAnOldActionAfterThirtySeconds) {
    CCharView* v = Creature(36, Body(30036, {Key(kIdle, 'u')}));
    ASSERT_NE(v, nullptr);
    // Twenty-four seconds pass before the begin is queued, so that it can become older than 5 s
    // while the game clock is still under 30. After the next frames the clock reads 29.1 and the
    // action is 5.1 s old: one condition holds and the other does not.
    for (u32 k = 0; k < 24; ++k) Frame(1.0f);
    v->AddTrigger(100.0f, 8);
    AvCharQueueAction(v, 0, nullptr, 0);
    Frame(0.1f);
    for (u32 k = 0; k < 5; ++k) Frame(1.0f);
    EXPECT_LT(AvTriggerGetClock(), 30.0);
    EXPECT_EQ(AvCharQueueCongested(), 0u) << "older than 5 s, but before 30 s of game time";
    // These two frames take the clock from 29.1 to 30.1. Both conditions then hold, and the
    // manager acts on it within its own update, so the test sees the drained result rather than a
    // nonzero answer.
    Frame(0.5f);
    Frame(0.5f);
    EXPECT_GT(AvTriggerGetClock(), 30.0);
    // The manager drained every view when the test held: the action is gone.
    EXPECT_EQ(AvCharActionCount(), 0u);
    // Now the clock is past 30 and the action is young, the opposite half of the condition. At 4 s
    // old it must be left alone.
    v->AddTrigger(100.0f, 8);
    AvCharQueueAction(v, 0, nullptr, 0);
    for (u32 k = 0; k < 4; ++k) Frame(1.0f);
    EXPECT_EQ(AvCharQueueCongested(), 0u) << "4 s old";
    EXPECT_EQ(AvCharActionCount(), 1u);
}

TEST_F(AvCharTest, TheCombatStanceEndsFourSecondsAfterTheLastBegin) {
    CCharView* v = Creature(37, Body(30037, {Key(kIdle, 'u'), Key(kCharAnimKinds[3].idA, 'u'),
                                             Key(kCharAnimKinds[7].idA, 'u')},
                                    10.0f));
    ASSERT_NE(v, nullptr);
    // The party flag is set before the stance begins, so the counter read below rises and falls
    // with this view's stance.
    v->charFlags |= kCharParty;
    Frame();
    ASSERT_EQ(v->animKind, 2u);
    v->EnterCombat();
    EXPECT_EQ(v->animKind, 3u);
    EXPECT_EQ(AvCharCounterNonZero(), 1);
    Frame(3.0f);
    // The clock stands 3 s into the first stance here. The check after 3.9 more seconds comes 6.9
    // s after the first begin, so the stance survives only if this call restarted the time;
    // another 0.2 s makes 4.1 and ends it. The sequences last 10 s, so no idle reaches its end and
    // changes the kind meanwhile.
    v->EnterCombat();  // a later begin restarts the four seconds
    Frame(3.9f);
    EXPECT_TRUE(v->charFlags & kCharCombat);
    Frame(0.2f);
    EXPECT_FALSE(v->charFlags & kCharCombat);
    EXPECT_EQ(v->animKind, 2u);
    EXPECT_EQ(AvCharCounterNonZero(), 0);
}

TEST_F(AvCharTest, SixHundredActionsInOneFrameAllRun) {
    CCharView* v = Creature(38, Body(30038, {Key(kIdle, 'u')}));
    ASSERT_NE(v, nullptr);
    // Code 2 does not block the view, so a single pass can work through many of them. The cap of
    // 500 a run leaves 100 for the next frame; they are delayed, not dropped.
    for (u32 k = 0; k < 600; ++k) AvCharQueueAction(v, 2, nullptr, 0);
    kvtest::LogCapture log;
    Frame();
    EXPECT_EQ(AvCharActionCount(), 100u) << "500 a run";
    EXPECT_EQ(log.Count("more than 500 actions"), 1u);
    Frame();
    EXPECT_EQ(AvCharActionCount(), 0u);
    // The second batch exceeds the cap again on the same view. The count stays at 1 because the
    // message is remembered per view, not per frame.
    for (u32 k = 0; k < 600; ++k) AvCharQueueAction(v, 2, nullptr, 0);
    Frame();
    EXPECT_EQ(log.Count("more than 500 actions"), 1u) << "once in the view's life";
}

TEST_F(AvCharTest, DrainFiresOrCancelsByCodeAndLeavesNothing) {
    CCharView* v = Creature(39, Body(30039, {Key(kIdle, 'u')}));
    ASSERT_NE(v, nullptr);
    v->AddTrigger(100.0f, 8);
    AvCharQueueAction(v, 0, nullptr, 0);
    AvCharQueueAction(v, 2, nullptr, 0);
    Frame();
    // The view now holds one of each: a running begin with its trigger, a queued action, and a
    // trigger whose code Drain does not fire.
    v->AddTrigger(50.0f, 10);  // a footstep: cancelled, not fired
    // No Frame follows. Unlike forcing the queue, which leaves an impact for the next pass, Drain
    // must have emptied the triggers, both action lists and the blocking bits when it returns.
    v->Drain();
    EXPECT_EQ(ListFirst(v->triggers), nullptr);
    EXPECT_EQ(ListFirst(v->queue), nullptr);
    EXPECT_EQ(ListFirst(v->running), nullptr);
    EXPECT_FALSE(v->animFlags & (kAnimBlocked | 0x80));
    EXPECT_EQ(AvCharActionCount(), 0u);
}

// Body and equipment.

void SetItem(u32 item, u8 type) {
    ItemInfo info = {};
    info.fileId = 40000 + item;
    info.type = type;
    // Assigning to an item already in the map keeps its node, so a pointer the item source handed
    // out earlier stays valid and reads the new type.
    Items()[item] = info;
}

TEST_F(AvCharTest, TheWeaponsInHandChooseTheLetter) {
    CCharView* v = Creature(40, Body(30040, {Key(kIdle, 'u'), Key(kIdle, 'b')}));
    ASSERT_NE(v, nullptr);
    Frame();
    ASSERT_EQ(v->animKind, 2u);
    EXPECT_EQ(v->seqId, Key(kIdle, 'u'));
    SetItem(7, 5);
    // The idle is already playing with letter u. Changing the weapon has to replace the running
    // sequence at once, without waiting for it to end or for a Frame.
    v->SetWeapons(7, 0);
    EXPECT_EQ(v->weaponClass, 4u);
    EXPECT_EQ(v->seqId, Key(kIdle, 'b')) << "the idle again, in the bow stance";
    // Main and off hand types are given together because the class depends on what is held, with
    // class 0 for a main hand type that gives no stance, such as 200 or 46.
    struct Case {
        u8 main, off;
        u32 cls;
    } cases[] = {{2, 24, 1}, {22, 24, 7}, {36, 24, 11}, {6, 46, 6}, {15, 46, 3}, {28, 46, 5},
                 {42, 46, 5}, {32, 46, 9}, {35, 46, 10}, {200, 46, 0}, {46, 46, 0}};
    for (const Case& c : cases) {
        SetItem(8, c.main);
        SetItem(9, c.off);
        v->SetWeapons(8, 9);
        EXPECT_EQ(v->weaponClass, c.cls) << "main " << u32(c.main) << " off " << u32(c.off);
    }
    kvtest::LogCapture log;
    const u8 cls = v->weaponClass;
    // An item the source does not know is logged and ignored, so the stance stays as the last
    // known weapons left it.
    v->Equip(0, 12345);
    EXPECT_EQ(log.Count("equipped unreported item #12345"), 1u);
    EXPECT_EQ(v->weaponClass, cls);
}

TEST_F(AvCharTest, AttachedObjectsFadeAndTheDeadCarryNothing) {
    CCharView* v = Creature(41, Body(30041, {Key(kIdle, 'u')}));
    // The only difference between the two models is the marker at tick 50000 with value 1. It
    // gives the aura a fade of 0.5 s; the plain model has none and is therefore removed
    // immediately.
    const u32 aura = Body(30042, {0x100}, 1.0f, {{50000, 1}});
    const u32 plain = Body(30043, {0x100});
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Attach(1, 42, aura, 0.0f, 0), 1u);
    v->Remove(1, 42);
    EXPECT_EQ(v->CountAttached(1), 1u) << "fading";
    EXPECT_NE(v->FindTrigger(21), nullptr);
    // A last argument of 1 refuses a second object with the same kind and key. The object being
    // faded out is not counted for that, so an effect can be put back on while its old copy is
    // still disappearing. Attach returns how many objects it added, so a refusal is 0.
    EXPECT_EQ(v->Attach(1, 42, aura, 0.0f, 1), 1u) << "the fading one does not count";
    EXPECT_EQ(v->Attach(1, 42, aura, 0.0f, 1), 0u) << "one that does not fade does";
    // 0.6 s is past the 0.5 s fade, so trigger 21 fires and drops the old aura. The one attached
    // in the meantime remains.
    Frame(0.6f);
    EXPECT_EQ(v->CountAttached(1), 1u) << "the faded one is gone at trigger 21";
    EXPECT_EQ(v->Attach(4, 0, plain, 0.0f, 0), 2u) << "two hands";
    v->Remove(4, 0);
    EXPECT_EQ(v->CountAttached(4), 0u) << "no fade time: at once";
    v->charFlags |= kCharDead;
    EXPECT_EQ(v->Attach(3, 1, plain, 0.0f, 0), 0u);
}

TEST_F(AvCharTest, HeldObjectsAndPutAwaySubstitutes) {
    // A file is stored for each fixed model beforehand, since the substitutes are looked up by
    // those ids and one that could not be loaded would count as 0.
    for (u32 k = 0; k < kCharModelCount; ++k) Body(AvCharFixedModel(k), {0x100});
    CCharView* v = Creature(42, Body(30044, {Key(kIdle, 'u')}));
    ASSERT_NE(v, nullptr);
    // Each row gives the state word, the main hand type, the expected count of attached kinds 7 to
    // 10, the mask of hidden weapon slots and the resulting class. A mask of 3 hides both slots.
    // The same state can act differently by weapon: 0x30000 hides a type 2 weapon but leaves type
    // 5 in the hand.
    struct Case {
        u32 state;
        u8 main;
        u32 kinds[4];  // of 7, 8, 9, 10
        u32 hidden;
        u32 cls;
    } cases[] = {
        {0x10000, 2, {0, 0, 1, 0}, 1, 11},  {0x20000, 2, {0, 0, 1, 1}, 3, 1},
        {0x30000, 2, {0, 0, 1, 0}, 1, 1},   {0x30000, 5, {0, 0, 0, 0}, 0, 4},
        {0x50000, 2, {0, 0, 1, 0}, 1, 2},   {0x1000000, 5, {0, 1, 0, 0}, 2, 4},
        {0x2000000, 2, {0, 1, 0, 0}, 2, 9}, {0x10000, 6, {0, 0, 0, 0}, 0, 6},
        {0x8000, 2, {0, 0, 1, 0}, 1, 2},    {0x8000, 5, {0, 1, 0, 0}, 1, 4},
        {0x8000, 32, {1, 0, 0, 0}, 1, 9},   {0x8000, 6, {0, 0, 0, 0}, 0, 6},
        {0x8000, 28, {0, 0, 0, 0}, 0, 5},
    };
    for (const Case& c : cases) {
        // The state returns to 0 before the weapon changes, so SetWeapons starts from an ordinary
        // stance and the substitutes of the row before are not counted in this one. The new state
        // is written only afterwards.
        v->data.state = 0;
        SetItem(20, c.main);
        v->SetWeapons(20, 0);
        v->data.state = c.state;
        // Bits in 0x7fff0000 select the held objects. The remaining rows use 0x8000, which puts
        // the weapon away, so they need the other refresh.
        if (c.state & 0x7fff0000) v->RefreshHeldObjects();
        else v->RefreshPutAway();
        for (u32 k = 0; k < 4; ++k)
            EXPECT_EQ(v->CountAttached(7 + k), c.kinds[k]) << std::hex << "state 0x" << c.state << std::dec
                                                           << " main " << u32(c.main) << " kind " << 7 + k;
        EXPECT_EQ(v->hiddenSlots, c.hidden) << std::hex << "state 0x" << c.state;
        EXPECT_EQ(v->weaponClass, c.cls) << std::hex << "state 0x" << c.state;
    }
}

// The state prop follows bit 0x200 of the state word, also for a view made
// while the bit is already set; the dead carry none.
TEST_F(AvCharTest, TheStatePropFollowsItsBitFromTheViewsCreationOn) {
    Body(AvCharFixedModel(kCharModelStateProp), {0x100});
    // Set before the view exists, so the prop seen below must come from the view's creation and
    // not from a change of state.
    AvCharDataSetState(60, 0x200, 0);
    CCharView* v = Creature(60, Body(30060, {Key(kIdle, 'u')}));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->CountAttached(6), 1u) << "made in state 0x200";
    v->ApplyState(0);
    EXPECT_EQ(v->CountAttached(6), 0u);
    v->ApplyState(0x200);
    EXPECT_EQ(v->CountAttached(6), 1u);
    // 0x210 is the prop bit together with the dead bit 0x10; death wins and nothing is attached.
    AvCharDataSetState(61, 0x210, 0);
    CCharView* dead = Creature(61, Body(30061, {Key(kIdle, 'u')}));
    ASSERT_NE(dead, nullptr);
    EXPECT_EQ(dead->CountAttached(6), 0u);
}

// An NPC prop row names three models, picked by the character record's
// flags; a second prop replaces the first, a row past the table changes
// nothing, and dropping the prop clears the carrying flag.
TEST_F(AvCharTest, NpcPropRowsPickTheirModelAndReplaceEachOther) {
    // A row takes three consecutive files: row 0 starts at 254790 and row 7 at 254790 + 7 * 3 =
    // 254811. Record flag 0x40 selects the second file and 0x80 the third; with both set, 0x40
    // wins. Rows from 8 on give 0, also ~0, which must not wrap round into the table.
    struct FileCase {
        u32 row, recordFlags, file;
    } files[] = {{0, 0, 254790},      {0, 0x40, 254791}, {0, 0x80, 254792}, {0, 0xC0, 254791},
                 {7, 0x10, 254811},   {8, 0, 0},         {~0u, 0x40, 0}};
    for (const FileCase& c : files)
        EXPECT_EQ(AvCharNpcPropFile(c.row, c.recordFlags), c.file) << c.row << " " << c.recordFlags;

    CCharView* v = Creature(62, Body(30062, {Key(kIdle, 'u')}));
    ASSERT_NE(v, nullptr);
    for (u32 row : {2u, 5u}) Body(AvCharNpcPropFile(row, 0), {0x100});
    // Returns the key and model file name of the first attached object, or an all-ones key that no
    // row uses. Comparing both catches a prop that was filed under the new row but kept the old
    // model.
    auto prop = [&]() -> std::pair<uintptr_t, std::u16string> {
        IAgentView::LinkObject* o = ListFirst(v->attached);
        if (!o || !o->models[0]) return {~uintptr_t(0), u""};
        char16_t name[16] = {};
        ModelGetFileName(o->models[0], 16, name);
        return {o->key, name};
    };
    auto fileName = [](u32 file) {
        char16_t name[8] = {};
        FileIdToName(file, name);
        return std::u16string(name);
    };
    AvCharCarryProp(62, 2);
    EXPECT_EQ(v->CountAttached(3), 1u);
    EXPECT_TRUE(v->charFlags & kCharNpcProp);
    EXPECT_EQ(prop(), std::make_pair(uintptr_t(2), fileName(AvCharNpcPropFile(2, 0))));
    v->NpcPropOn(5);
    EXPECT_EQ(v->CountAttached(3), 1u) << "the other row's prop goes";
    EXPECT_EQ(prop(), std::make_pair(uintptr_t(5), fileName(AvCharNpcPropFile(5, 0))));
    kvtest::LogCapture log;
    // The rejected row must leave row 5 in place, so the check against the table has to come
    // before the old prop is removed.
    v->NpcPropOn(8);
    EXPECT_EQ(log.Count("NPC prop row 8 is not in the table"), 1u);
    EXPECT_EQ(prop().first, uintptr_t(5));
    EXPECT_EQ(AvCharDropProp(62), 1);
    EXPECT_EQ(v->CountAttached(3), 0u);
    EXPECT_FALSE(v->charFlags & kCharNpcProp);
}

// The profession props' models: a weapon prop for each class and one for the
// rest, class props of classes 9 and 10, pets of classes 7 and 8 by form.
TEST_F(AvCharTest, ProfessionPropModelsByClassAndForm) {
    std::set<u32> seen;
    // Classes 1 to 10 take the weapon props at offsets 0 to 9. Any class outside that range, tried
    // here with 0 and 11, shares the one at offset 10.
    for (u32 c = 1; c <= 10; ++c) {
        EXPECT_EQ(AvCharWeaponPropFile(c), AvCharFixedModel(kCharModelWeaponProp + c - 1)) << c;
        seen.insert(AvCharWeaponPropFile(c));
    }
    EXPECT_EQ(AvCharWeaponPropFile(0), AvCharFixedModel(kCharModelWeaponProp + 10));
    EXPECT_EQ(AvCharWeaponPropFile(11), AvCharWeaponPropFile(0));
    seen.insert(AvCharWeaponPropFile(0));
    EXPECT_EQ(AvCharClassPropFile(9), AvCharFixedModel(kCharModelClassProp9));
    EXPECT_EQ(AvCharClassPropFile(10), AvCharFixedModel(kCharModelClassProp9 + 1));
    EXPECT_EQ(AvCharClassPropFile(8), 0u);
    for (u32 c : {7u, 8u})
        for (u32 form : {0u, 1u}) seen.insert(AvCharPetFile(c, form));
    EXPECT_EQ(AvCharPetFile(9, 0), 0u);
    EXPECT_EQ(AvCharPetFile(6, 1), 0u);
    seen.insert(AvCharClassPropFile(9));
    seen.insert(AvCharClassPropFile(10));
    // Eleven weapon props, four pets (two classes in two forms) and two class props make 17. A
    // smaller set would mean two of them share a model.
    EXPECT_EQ(seen.size(), 17u) << "each a model of its own";
    EXPECT_EQ(seen.count(0), 0u);
}

// The profession emote shows a profession's pet (flag 2, professions 7 and
// 8) or class prop (flag 4, professions 9 and 10), else plays the plain emote
// in its place; flag 1 adds the weapon prop. The props go when the emote
// ends, the pet with the next emote that does not keep it, or with the view.
TEST_F(AvCharTest, TheProfessionEmoteShowsThePetOrTheProps) {
    constexpr u32 kSpecial = 0x43394f1d, kPlain = 0x31939cbb;
    for (u32 k = 0; k < kCharModelCount; ++k) Body(AvCharFixedModel(k), {0x100});
    const u32 body = Body(30070, {Key(kIdle, 'u'), kSpecial, kPlain});
    // The rows become agents 70 to 77 in order, and the later parts of the test fetch 70, 71 and
    // 77 by number. A row inserted in the middle would shift them. Where the flag does not fit the
    // profession, as with {7, 4}, the plain sequence is expected.
    struct Case {
        u8 profession;
        u32 flags;
        u32 sequence;
        bool pet;
        u32 classProps, weaponProps;
    } cases[] = {
        {7, 2, kSpecial, true, 0, 0},    {8, 2 | 4, kSpecial, true, 0, 0}, {9, 4, kSpecial, false, 1, 0},
        {10, 4, kSpecial, false, 1, 0},  {7, 4, kPlain, false, 0, 0},      {9, 2, kPlain, false, 0, 0},
        {3, 1, kPlain, false, 0, 1},     {9, 4 | 1, kSpecial, false, 1, 0},  // one profession prop at a time
    };
    u32 agent = 70;
    for (const Case& c : cases) {
        CCharView* v = Creature(agent, body);
        ASSERT_NE(v, nullptr);
        // The profession is read from the view's data when the action runs, so it must be in place
        // before the queue is processed.
        v->data.statusA = c.profession;
        const u32 args[3] = {kSpecial, c.flags, 0};
        AvCharQueueAction(v, 5, args, 3);
        Frame();
        EXPECT_EQ(v->animKind, 12u) << "profession " << u32(c.profession) << " flags " << c.flags;
        EXPECT_EQ(v->seqId, c.sequence) << "profession " << u32(c.profession) << " flags " << c.flags;
        EXPECT_EQ(AvCharFindPet(agent) != nullptr, c.pet) << "profession " << u32(c.profession);
        EXPECT_EQ((v->charFlags & kCharProfPet) != 0, c.pet);
        EXPECT_EQ(v->CountAttached(1), c.classProps) << "profession " << u32(c.profession) << " flags " << c.flags;
        EXPECT_EQ(v->CountAttached(5), c.weaponProps) << "profession " << u32(c.profession) << " flags " << c.flags;
        if (c.weaponProps) {
            EXPECT_NE(ListFirst(v->attached)->models[1], nullptr) << "one in each hand";
        }
        ++agent;
    }

    // The props end with the emote.
    CCharView* v = AvCharView(77);
    ASSERT_NE(v, nullptr);
    // Agent 77 still carries a class prop from the last row. Starting the idle is enough to end
    // the emote.
    v->PlayKind(2);
    Frame();
    EXPECT_EQ(v->CountAttached(1), 0u);
    EXPECT_EQ(v->CountAttached(5), 0u);
    EXPECT_FALSE(v->charFlags & kCharProfProp);

    // The pet stays through an emote with flag 8 and goes with one without.
    v = AvCharView(70);
    ASSERT_NE(AvCharFindPet(70), nullptr);
    const u32 keep[3] = {kPlain, 8, 0};
    AvCharQueueAction(v, 5, keep, 3);
    Frame();
    EXPECT_NE(AvCharFindPet(70), nullptr);
    const u32 plain[3] = {kPlain, 0, 0};
    AvCharQueueAction(v, 5, plain, 3);
    Frame();
    EXPECT_EQ(AvCharFindPet(70), nullptr);
    EXPECT_FALSE(v->charFlags & kCharProfPet);

    // The other pet goes with its view.
    Frame();
    ASSERT_EQ(GhostCount(1), 1u) << "agent 71's pet";
    ASSERT_NE(AvCharFindPet(71), nullptr);
    AvRemoveCharView(71);
    EXPECT_EQ(AvCharFindPet(71), nullptr);
    // AvCharFindPet stops answering as soon as the view is removed, but the ghost leaves the drawn
    // list only in the next frame, so the count is read after one.
    Frame();
    EXPECT_EQ(GhostCount(1), 0u);

    // A morphed character shows none.
    CCharView* m = Creature(80, body);
    ASSERT_NE(m, nullptr);
    // The morph body also has the special sequence, and profession 7 with flags 1 and 2 would
    // otherwise give a pet and a weapon prop. Only the morph can be the reason that neither
    // appears.
    m->Morph(Body(30071, {Key(kIdle, 'u'), kSpecial}));
    m->data.statusA = 7;
    const u32 all[3] = {kSpecial, 1 | 2, 0};
    AvCharQueueAction(m, 5, all, 3);
    Frame();
    EXPECT_EQ(AvCharFindPet(80), nullptr);
    EXPECT_EQ(m->CountAttached(5), 0u);

    // A pet still shown when the views stop goes with the ghosts.
    CCharView* p = Creature(81, body);
    ASSERT_NE(p, nullptr);
    p->data.statusA = 8;
    const u32 pet[3] = {kSpecial, 2, 0};
    AvCharQueueAction(p, 5, pet, 3);
    Frame();
    ASSERT_NE(AvCharFindPet(81), nullptr);
    AvShutdown();
    EXPECT_EQ(AvCharFindPet(81), nullptr);
}

TEST_F(AvCharTest, AMorphOfScale25UsesOne) {
    CCharView* v = Creature(43, Body(30045, {Key(kIdle, 'u')}));
    ASSERT_NE(v, nullptr);
    MwModel m = mdltest::InstModel();
    m.bounds = mdltest::Bytes(48, 0);
    m.sequences = {{Key(kIdle, 'u'), 0, 100000, 0, 0, 0, 0}};
    // The edit hook changes the written chunk directly: the four bytes at 0x28 of chunk 3001 are
    // the body scale as a float.
    m.edit = [](u32 chunk, std::vector<u8>& body) {
        if (chunk != 3001) return;
        const float f = 25.0f;
        std::memcpy(&body[0x28], &f, 4);
    };
    Store(30046, m);
    kvtest::LogCapture log;
    v->Morph(30046);
    EXPECT_EQ(log.Count("body scale 25 is out of range"), 1u);
    // The scale falls back to 1 but the morph itself goes on, so a bad value costs the size and
    // not the body.
    EXPECT_EQ(v->scale, 1.0f);
    EXPECT_NE(v->morphSet, nullptr);
    v->EndMorph();
    EXPECT_EQ(v->morphFile, 0u);
    EXPECT_EQ(v->morphSet, nullptr);
}

// Other characters' bodies take the low-detail textures unless the
// preference flag 82 asks for full detail; the own body never does.
TEST_F(AvCharTest, TheLowDetailPreferenceGivesOtherBodiesFullTextures) {
    // The flag reader is a plain function pointer, so its lambda cannot capture the row's flag and
    // reads it from this static instead.
    static u32 s_on = 0;
    struct Case {
        bool own;
        u32 flagOn;  // the flag the reader answers 1 for
        bool reader;
        u32 low;
    };
    const Case cases[] = {
            {false, 0, false, 1}, {true, 0, false, 0}, {false, 82, true, 0}, {false, 81, true, 1}, {true, 82, true, 0},
    };
    for (const Case& c : cases) {
        s_on = c.flagOn;
        // The unary plus turns the lambda into a function pointer, which gives the conditional a
        // common type with nullptr. A null reader stands for no preferences at all and keeps the
        // low detail for others.
        AvPrefSetFlagReader(c.reader ? +[](u32 index) { return u32(index == s_on); } : nullptr);
        EXPECT_EQ(AvCharBodyLowDetail(c.own), c.low) << c.own << " " << c.flagOn;
    }
    // The reader is shared by the whole process; left in place it would carry over into later
    // tests.
    AvPrefSetFlagReader(nullptr);
}

// The display copy is a body of its own, handed to the caller with its
// composite; an agent without a character view gets neither.
TEST_F(AvCharTest, TheDisplayCopyIsANewBodyOfTheSameModel) {
    const u32 file = Body(30048, {Key(kIdle, 'u'), 0x8985fc38});
    CCharView* v = Creature(46, file);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->model, nullptr);
    HModel copy = reinterpret_cast<HModel>(1);
    HHandle composite = reinterpret_cast<HHandle>(1);
    AvGetCharModels(46, &copy, &composite);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(composite, nullptr);
    // Two handles can differ and still refer to one model, so the comparison is made on the models
    // behind them.
    EXPECT_NE(ModelFromHandle(copy), ModelFromHandle(v->model)) << "not the view's own model";
    char16_t a[16] = {}, b[16] = {};
    ModelGetFileName(copy, 16, a);
    ModelGetFileName(v->model, 16, b);
    EXPECT_FALSE(std::u16string(a).empty());
    EXPECT_EQ(std::u16string(a), std::u16string(b));
    HandleClose(copy);
    HandleClose(composite);
    // Both variables still hold the handles just closed. Null afterwards shows that the call
    // writes its outputs even when it finds no view, so a caller does not close an old handle
    // twice.
    AvGetCharModels(47, &copy, &composite);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(composite, nullptr);
}

TEST_F(AvCharTest, CreaturesOfAKnownClassGetABodyAndOthersAViewWithout) {
    CCharView* v = Creature(44, Body(30047, {Key(kIdle, 'u'), Key(kRun, 'u')}));
    ASSERT_NE(v, nullptr);
    EXPECT_NE(v->body, nullptr);
    EXPECT_NE(v->model, nullptr);
    ASSERT_NE(v->bodySet, nullptr);
    // Idle and run are different keys, so each forms a run of its own; repeated keys would share
    // one.
    EXPECT_EQ(v->bodySet->runs.size(), 2u);
    kvtest::LogCapture log;
    Agent(45, 50, 0);
    // This class was never put into Classes(), so the class record call answers 0 with no model
    // file. The view is registered all the same, and lookups and attachments on it fail quietly
    // with 0.
    AvCreateCharView(45, 0x20000999);
    CCharView* w = AvCharView(45);
    ASSERT_NE(w, nullptr) << "still registered";
    EXPECT_EQ(w->body, nullptr);
    EXPECT_EQ(w->model, nullptr);
    EXPECT_EQ(log.Count("no body can be built"), 1u);
    const CharLookup l = w->Lookup(0, 2);
    EXPECT_EQ(l.found, 0u);
    EXPECT_EQ(l.index, 0);
    EXPECT_EQ(w->Attach(1, 1, 30047, 0.0f, 0), 0u);
    Frame();
    EXPECT_EQ(AvGetType(45), kAvKindChar);
    EXPECT_TRUE(w->flags & ViewPosed);
}

// The body's three bounds sets at the body's scale are the view's; set 1 is
// what a click picks. The own character is the focus: the world view's
// click filter (with 0x2000000) passes it by, the observer's does not.
TEST_F(AvCharTest, TheBodysBoundsAtItsScaleAreThePickBodyAndTheFocusLeavesTheClickFilter) {
    // Only the scale call differs from kCalls: 150 in the top byte where the kit has 100, giving
    // 1.5. The table is static because TearDown withdraws it only after this function has
    // returned.
    static const CpsCharacterCalls larger{
        [](u32) { return 150u << 24; }, kCalls.classRecord, kCalls.flags, kCalls.compositeData};
    CpsSetCharacterServices(&larger);
    MwModel m = mdltest::InstModel();
    m.bounds = mdltest::Bytes(48, 0);
    // Each set takes 16 bytes: its number in the first byte, then three floats from offset 4. Up
    // is negative, so set 1 is 0 - (-100) = 100 tall, or 150 at scale 1.5, and its radius grows
    // from 20 to 30.
    const float sets[3][3] = {{10, 0, -40}, {20, 0, -100}, {30, 0, -160}};  // radius, low, high
    for (u32 set = 0; set < 3; ++set) {
        m.bounds[16 * set] = u8(set);
        std::memcpy(&m.bounds[16 * set + 4], sets[set], 12);
    }
    m.sequences = {{Key(kIdle, 'u'), 0, 100000, 0, 0, 0, 0}};
    Store(30060, m);
    CCharView* v = Creature(46, 30060, 1000, 0);
    ASSERT_NE(v, nullptr);
    EXPECT_FLOAT_EQ(v->scale, 1.5f);
    for (u32 set = 0; set < 3; ++set) {
        EXPECT_FLOAT_EQ(v->bounds[set][0], sets[set][0] * 1.5f) << set;
        EXPECT_FLOAT_EQ(v->bounds[set][1], (sets[set][1] - sets[set][2]) * 1.5f) << set;
    }
    EXPECT_FLOAT_EQ(v->Radius(), 30.0f);
    float h = 0;
    ASSERT_TRUE(AvGetHeight(46, &h));
    EXPECT_FLOAT_EQ(h, 150.0f);
    // The two long filters contain bit 0x1, which admits allegiance 1; without this they would
    // pass the character by for the wrong reason.
    v->allegiance = 1;
    Frame();  // into the partition with its radius
    ASSERT_TRUE(v->flags & ViewPosed);
    ASSERT_GT(v->rangeCount, 0u) << "it drew models";
    // Rays along +x at heights above the feet: the living body spans 0.2 to
    // 0.8 of its height, 30 to 120 here (20 to 80 unscaled). A ray that
    // misses the body is tried on the models the view drew last frame.
    struct Case {
        float above;
        u32 filter, picked;
    } cases[] = {
        {100, kAvKindChar, 46}, {25, kAvKindChar, 0}, {125, kAvKindChar, 0}, {100, 0x60026DB, 46}, {100, 0x40026DB, 46},
    };
    auto pick = [&](const Case& c) {
        // The map double returns these two points as the ends of the click ray. The creature
        // stands at x = 1000, far beyond the second point, so the pair gives a direction and not a
        // limit to the reach.
        Map().near = {0, 0, v->position.z - c.above};
        Map().far = {100, 0, v->position.z - c.above};
        return AvPickAgent(c.filter, 0.5f, 0.5f);
    };
    for (const Case& c : cases) EXPECT_EQ(pick(c), c.picked) << c.above << std::hex << " 0x" << c.filter;
    AvSetFocusAgent(46);
    EXPECT_EQ(pick({100, 0x60026DB, 0}), 0u) << "the focus is not clicked";
    EXPECT_EQ(pick({100, 0x40026DB, 0}), 46u) << "the observer's filter keeps it";
    EXPECT_EQ(pick({100, kAvKindChar, 0}), 46u);
}

}  // namespace
