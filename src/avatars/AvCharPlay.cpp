// Animation of the character view: the 63 kinds, the weapon letters, the
// look-up in the body's animation set, playing a kind at a wanted length,
// idle and movement kinds, fidgets, what follows the end of each kind,
// postures, the flinch overlay and named sequences.
#include "avatars/AvChar.h"

#include "avatars/AvApi.h"
#include "avatars/AvMusic.h"
#include "avatars/AvSeq.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Random.h"
#include "models/MdlApi.h"
#include "models/MdlSeq.h"

#include <bit>
#include <cmath>

namespace {

// All four constants are at or above kNever4, so Usable rejects them in one comparison. N also
// stands for "no id" in failed look-ups; a new marker must stay in this top range or Fill will
// search for it as a real sequence.
constexpr u32 N = 0xFFFFFFFFu;
constexpr u32 kNever2 = 0xFFFFFFFEu;  // named sequences (59, 60)
constexpr u32 kNever3 = 0xFFFFFFFDu;  // emotes (12, 13)
constexpr u32 kNever4 = 0xFFFFFFFCu;  // skill strike (45)

}  // namespace

// Sequence ids are the content's. Idles take the agent sequence table's rows
// whose alternatives lead to the normal idle (row 0), movement those leading
// to running (row 41); kinds the table has no row for carry ids of their own.
const CharAnimKind kCharAnimKinds[kCharKindCount] = {
    {0x34D2901F, N, 0, 0, 0, 0, 0, 0},                // 0 idle, posture A
    {0x3001DCFE, N, 0, 0, 0, 0, 0, 0},                // 1 idle, posture B
    {0x337C96C1, N, 0, 0, 0, 0, 0, 0},                // 2 idle
    {0x3011E7B1, N, 1, 0, 0, 0, 0x20, 0},             // 3 combat idle
    {0x30398267, N, 0x10, 0, 0, 0, 0, 4},             // 4 fidget of 0
    {0x305009BE, 0x3176ABA3, 0x10, 0, 0, 0, 0, 4},    // 5 fidget of 1
    {0x37306E37, N, 0x10, 0, 0, 0, 0, 4},             // 6 fidget of 2
    {0x30500FF1, N, 0x11, 0, 0, 0, 0x20, 4},          // 7 second combat idle
    {0x370D243F, N, 0x18, 0, 0, 0, 0, 4},             // 8 enter posture A
    {0x372F7CCE, N, 0x18, 0, 0, 0, 0, 4},             // 9 leave posture A
    {0x370D234D, N, 0x18, 0, 0, 0, 0, 4},             // 10 enter posture B
    {0x372F7BDC, N, 0x18, 0, 0, 0, 0, 4},             // 11 leave posture B
    {kNever3, N, 0x20, 0, 2, 0, 0, 4},                // 12 emote, once
    {kNever3, N, 0x20, 0, 2, 0, 0, 0},                // 13 emote, held
    {0x33E48DF5, N, 0x30, 0, 0, 0, 0, 4},             // 14 posture C
    {0x33E48D3C, N, 0x30, 0, 0, 0, 0, 4},             // 15
    {0x33E46E31, N, 0x30, 0, 0, 0, 0, 4},             // 16 pose
    {0x300F0B66, N, 0x40, 0, 8, 0, 0, 0},             // 17 walk
    {0x33D7112B, N, 0x40, 0, 8, 0, 0, 0},             // 18 walk back
    {0x33E46F23, N, 0x40, 0, 8, 0, 0, 0},             // 19
    {0x37128598, N, 0x40, 0, 8, 0, 0, 0},             // 20
    {0x30321B82, N, 0x40, 0, 8, 0, 0, 0},             // 21 combat run
    {0x3158BD67, N, 0x40, 0, 8, 0, 0, 0},             // 22
    {0x3869A0D8, N, 0x40, 0, 8, 0, 0, 0},             // 23
    {0x3712868A, N, 0x40, 0, 8, 0, 0, 0},             // 24 run
    {0x36557AF2, N, 0x40, 0, 8, 0, 0, 0},             // 25 strafe
    {0x3719E6E0, N, 0x40, 0, 8, 0, 0, 0},             // 26 strafe
    {0x305EA15B, N, 0x40, 0, 8, 0, 0, 0},             // 27
    {0x35621277, N, 0x40, 0, 8, 0, 0, 0},             // 28
    {0x33BBD495, 0x34249693, 0x40, 0, 8, 0, 0, 0},    // 29
    {0x304FEF10, 0x36FF1A97, 0x40, 0, 8, 0, 0, 0},    // 30
    {0x300025FB, N, 0x40, 0, 8, 0, 0, 0},             // 31 turn left
    {0x31B7057B, N, 0x40, 0, 8, 0, 0, 0},             // 32 turn right
    {0x33E47BF0, N, 0x50, 0, 0, 0, 0, 4},             // 33 pick-up
    {0x3001EFF5, 0x30213BC4, 0x50, 0, 0x400, 0, 0, 4},  // 34 getting up
    {0x365BD0E4, N, 0x110, 0, 0, 0x20, 0, 0},         // 35 strike lead-in
    {0x37136D6F, N, 0x110, 0, 1, 0, 0, 0},            // 36 casting
    {0x372D0C35, N, 0x110, 0, 1, 0, 0, 0},            // 37
    {0x35A3BF31, N, 0x110, 0, 1, 0, 0, 0},            // 38
    {0x365BEA51, N, 0x110, 0, 1, 0, 0, 0},            // 39
    {0x371386DC, N, 0x110, 0, 0, 0, 0, 0},            // 40
    {0x372D25A2, N, 0x120, 0, 0, 0x20, 0, 4},         // 41 strikes
    {0x304ED229, N, 0x120, 0, 0, 0x20, 0, 4},         // 42
    {0x304FEF53, N, 0x120, 0, 0, 0x20, 0, 4},         // 43
    {0x37316AC3, N, 0x120, 1, 0, 0x20, 0, 4},         // 44
    {kNever4, N, 0x120, 0, 0, 0, 0, 4},               // 45 skill strike
    {0x337428C9, N, 0x120, 0, 1, 0, 0, 4},            // 46 casting
    {0x3712C1C2, N, 0x120, 0, 1, 0, 0, 4},            // 47
    {0x372C6088, N, 0x120, 0, 1, 0, 0, 4},            // 48
    {0x365BE353, N, 0x120, 0, 1, 0, 0, 4},            // 49
    {0x30022D0D, N, 0x120, 0, 1, 0, 0, 4},            // 50
    {0x3001CE8E, N, 0x120, 0, 1, 0, 0, 4},            // 51
    {0x35B1C59C, 0x3160244C, 0x120, 0, 1, 0, 0, 4},   // 52
    {0x338019B5, N, 0x180, 0, 0, 0, 0, 4},            // 53 flinch
    {0x36738A6D, N, 0x180, 0, 0, 0, 0, 4},            // 54 flinch, posture A
    {0x38A10001, 0x38A10002, 0x200, 0, 0x410, 0, 0, 4},  // 55 pose transitions
    {0x38A10003, N, 0x201, 0, 0x410, 0, 0, 4},        // 56
    {0x38A10004, N, 0x200, 0, 0x410, 0, 0, 0},        // 57
    {0x38A10005, 0x38A10006, 0x201, 0, 0x410, 0, 0, 4},  // 58
    {kNever2, N, 0x300, 0, 0, 0, 0, 4},               // 59 named, once
    {kNever2, N, 0x300, 0, 0, 0, 0, 0},               // 60 named, held
    {0x38A10007, N, 0x500, 0, 0, 0, 0, 7},            // 61 dead
    {0x38A10008, N, 0x500, 0, 0x400, 0, 0, 4},        // 62 dying
};

// Indexed by data.pose - 1 in HoldPose, so pose 1 takes the first id and pose 5 the last; pose 0
// has no entry.
const u32 kCharPoseIds[5] = {0x38A10011, 0x38A10012, 0x38A10013, 0x38A10014, 0x38A10015};

// Each row holds its letter, its own row index and seven fallback rows in order of preference.
// Fill tries own plus fallbacks, eight in all, then the four rows left out. For u that is 0, 1, 9,
// 5, 3, 4, 8, 7 and then 2, 6, 10, 11. The numbers index this same table, so reordering rows means
// renumbering all of them.
const CharWeaponLetter kCharWeaponLetters[12] = {
    {u'u', 0, {1, 9, 5, 3, 4, 8, 7}}, {u's', 1, {9, 5, 0, 3, 4, 8, 7}}, {u'w', 2, {1, 9, 5, 0, 3, 4, 7}},
    {u'h', 3, {4, 2, 1, 9, 0, 8, 7}}, {u'b', 4, {1, 2, 9, 0, 3, 8, 7}}, {u't', 5, {1, 7, 8, 0, 4, 3, 9}},
    {u'p', 6, {3, 4, 0, 1, 8, 7, 9}}, {u'r', 7, {1, 2, 8, 9, 0, 4, 3}}, {u'c', 8, {7, 1, 2, 9, 0, 3, 4}},
    {u'd', 9, {1, 2, 5, 0, 3, 8, 4}}, {u'y', 10, {3, 8, 2, 1, 0, 7, 9}}, {u'a', 11, {5, 1, 8, 2, 7, 3, 9}},
};

u32 AvCharLetterCode(char16_t letter) {
    return u32(AvSeqLetterCode(letter));
}

u32 AvCharKey(u32 id, char16_t letter) {
    return AvSeqVariantId(id, letter);
}

namespace IAvCharPlay {

// Marks a finished search that found nothing, so Lookup does not repeat the search on each call.
// It must differ from 0, which means not searched yet.
constexpr u16 kSlotNone = 0xFFFF;

// Halving search on the key as unsigned numbers; -> run index or -1.
s32 FindRun(const CAvAnimSet* set, u32 key) {
    // The range searched is lo up to but not including hi, so an empty set returns -1 at once.
    // runs must be sorted by ascending key; otherwise keys that are present can be missed.
    u32 lo = 0, hi = u32(set->runs.size());
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        const u32 k = set->runs[mid].key;
        if (k == key) return s32(mid);
        if (k < key) lo = mid + 1;
        else hi = mid;
    }
    return -1;
}

bool Usable(u32 id) {
    // Relies on the four marker values being the highest u32 values; ids below them count as real.
    return id < kNever4;
}

// The cache slot of (kind, letter): 0 not yet looked up, kSlotNone none,
// else the run index + 1 (a run index of 0 must not read as "not yet").
u16 Fill(const CAvAnimSet* set, u32 letter, u32 kind) {
    const CharAnimKind& k = kCharAnimKinds[kind];
    const CharWeaponLetter& own = kCharWeaponLetters[letter];
    // Ids, variants and letters are nested in that order: idB is tried after idA has failed in all
    // its variants, and a fallback letter in variant 0 wins over the view's own letter in variant
    // 1.
    for (u32 id : {k.idA, k.idB}) {
        if (!Usable(id)) continue;
        for (u32 v = 0; v < 3; ++v) {
            const u32 vid = AvSeqLookup(id, v);
            if (!Usable(vid)) continue;
            bool tried[12] = {};
            // A firstLetterOnly kind may match variant 0 with its own letter alone; variants 1 and
            // 2 then go through the full letter search. Other kinds try the own letter and seven
            // fallbacks first.
            const u32 allowed = (v == 0 && k.firstLetterOnly) ? 1 : 8;
            for (u32 n = 0; n < allowed; ++n) {
                const u32 l = n == 0 ? own.own : own.fallbacks[n - 1];
                tried[l] = true;
                const s32 r = FindRun(set, AvCharKey(vid, kCharWeaponLetters[l].letter));
                if (r >= 0) return u16(r + 1);
            }
            // Skips the sweep below, which would otherwise let a restricted kind take any letter
            // in variant 0.
            if (allowed == 1) continue;
            // Last resort: the letters not in the preference list, in table order, so that a body
            // with the animation under some unlisted letter still gets it.
            for (u32 l = 0; l < 12; ++l) {
                if (tried[l]) continue;
                const s32 r = FindRun(set, AvCharKey(vid, kCharWeaponLetters[l].letter));
                if (r >= 0) return u16(r + 1);
            }
        }
    }
    return kSlotNone;
}

}  // namespace IAvCharPlay

using namespace IAvCharPlay;
using IAgentView::CTrigger;

CharLookup CCharView::Lookup(u32 letter, u32 kind) {
    CAvAnimSet* set = AnimSet();
    // Callers must test found rather than index: a failure returns index 0, which is also a valid
    // sequence index.
    if (!set || kind >= kCharKindCount || letter >= 12) return {0, N, 0};
    // The cache belongs to the animation set and has twelve slots per kind: kind 53 with letter 5
    // uses slot 53 * 12 + 5 = 641. Changing the number of letters changes this layout.
    u16& slot = set->lookup[kind * 12 + letter];
    if (slot == 0) slot = Fill(set, letter, kind);
    // Slots hold run index + 1, so a slot equal to runs.size() is the last run and still valid;
    // larger values are refused before the subtraction below.
    if (slot == kSlotNone || slot > set->runs.size()) return {0, N, 0};
    const AvSeqRun& run = set->runs[slot - 1];
    // The cache keeps the run, not the chosen sequence, so a run with several alternatives is
    // drawn from anew on each call. The random generator is left untouched when there is just one.
    const u32 index = run.count >= 2 ? run.first + RandomNext() % run.count : run.first;
    return {1, run.key, s32(index)};
}

CharLookup CCharView::LookupById(u32 letter, u32 id) {
    CAvAnimSet* set = AnimSet();
    if (!set || letter >= 12) return {0, N, 0};
    const CharWeaponLetter& l = kCharWeaponLetters[letter];
    // A shorter search than Fill's: own letter, the first two fallbacks, then row 0, with no
    // variants and no cache. Letter 5 tries rows 5, 1, 7 and 0. It returns the first sequence of
    // the run, not a random one.
    for (u32 li : {l.own, l.fallbacks[0], l.fallbacks[1], 0u}) {
        const u32 key = AvCharKey(id, kCharWeaponLetters[li].letter);
        const s32 r = FindRun(set, key);
        if (r >= 0) return {1, key, s32(set->runs[u32(r)].first)};
    }
    return {0, N, 0};
}

u32 CCharView::Priority() const {
    // Before any valid kind has been set the priority is 0, so the checks that compare against an
    // upper limit let a new animation in.
    return animKind < kCharKindCount ? kCharAnimKinds[animKind].priority : 0;
}

void CCharView::Play(u32 kind, u32 id, s32 index, float duration) {
    KV_ASSERTM(kind < kCharKindCount, "AvChar.cpp");
    const CharAnimKind& k = kCharAnimKinds[kind];
    // The outgoing kind's bits are taken off and the new kind's put on; bits owned by neither,
    // such as those of pending triggers, pass through. 0x20 is handled apart from the rest: it
    // survives from one kind to the next when the new kind's keep mask has it.
    u32 clear = animKind < kCharKindCount ? kCharAnimKinds[animKind].bits : 0;
    if (!(k.keep & 0x20)) clear |= 0x20;
    const u32 old = animFlags;
    animFlags = k.bits | k.moreBits | (old & ~clear);
    // Compares the flags before and after, so the cue changes when bit 0x2 does. One emote
    // directly after another leaves the bit set and the running cue alone.
    if (IsPlayer() && ((old ^ animFlags) & 0x2)) {
        if (animFlags & 0x2) AvMusicCue(this, position, id);
        else AvMusicRemoveCue(agentId);
    }
    animKind = kind;
    SetSequence(id, index, duration);
}

void CCharView::PlayKind(u32 kind, float duration) {
    // found is not consulted here: on a miss the kind still changes, and id N with index 0 goes on
    // to SetSequence. Callers that need a fallback test Lookup themselves first, as
    // OnPoseTransitionEnd does.
    const CharLookup l = Lookup(weaponClass, kind);
    Play(kind, l.id, l.index, duration);
}

void CCharView::SetSequence(u32 id, s32 index, float duration) {
    // Nothing reaches the model here; the flags leave that to StartPendingSequence. Several calls
    // before it runs therefore collapse into the last one.
    charFlags |= kCharSeqNew;
    // Asking again for the sequence that is already looping sets kCharSeqNew alone: its timers are
    // renewed while the model plays on without a jump. A one-shot sequence is restarted even with
    // the same index.
    if (index != seqIndex || !(animFlags & kAnimLooping)) charFlags |= kCharSeqRestart;
    if (index == -1 || !model) {
        // Without a sequence or a model the kind still gets a length of one second, so its end
        // trigger fires and the view moves on to the next kind.
        seqLength = 1.0f;
        animScale = 1.0f;
    } else {
        seqLength = AvSeqLength(model, index);
        // An infinite duration means natural speed. Otherwise a 2 s sequence wanted in 0.5 s gets
        // scale 4, and times divided by the scale come out right: 2 / 4 = 0.5.
        animScale = std::isinf(duration) ? 1.0f : seqLength / duration;
        // Written as a negated range so that NaN fails it too; a zero duration gives infinity and
        // is also caught. Later divisions by animScale depend on it being positive.
        if (!(animScale > 0.0f && animScale <= 50.0f)) {
            Warn(u"Animation scale limit exceeded");
            animScale = 1.0f;
        }
    }
    seqIndex = index;
    seqId = id;
}

void CCharView::StartPendingSequence() {
    if (!(charFlags & (kCharSeqRestart | kCharSeqNew))) return;
    const u32 play = animKind < kCharKindCount ? kCharAnimKinds[animKind].play : 0;
    // Runs before kAnimLooping is updated below. With kCharSeqNew alone the model call is skipped
    // and the current loop continues.
    if ((charFlags & kCharSeqRestart) && seqIndex != -1 && model)
        ModelPlaySequenceIndex(model, u32(seqIndex), play | ((flags & ViewPosed) ? 0 : 2));
    if (charFlags & kCharSeqNew) {
        // kAnimLooping describes the sequence last started, not the one last requested;
        // SetSequence reads it to decide whether the same index needs a restart.
        if (play & 0x4) animFlags &= ~kAnimLooping;
        else animFlags |= kAnimLooping;
        // Drops the previous sequence's end and footstep triggers. A leftover end trigger would
        // make OnSequenceEnd act for a kind that is no longer playing.
        CancelTriggers(3);
        CancelTriggers(10);
        const u32 mode = AvGetViewMode();
        // Footsteps are timed for the own character in view mode 0 and for party members in mode
        // 1; other views get none.
        if (model && (((charFlags & kCharOwn) && mode == 0) || ((charFlags & kCharParty) && mode == 1))) {
            for (u32 foot = 0; foot < 2; ++foot) {
                // Foot 0 is timed by event 2 and foot 1 by event 6. An infinite time means the
                // sequence lacks the event, and that foot stays silent.
                const float t = AvSeqEventTime(model, seqIndex, foot ? 6 : 2);
                if (!std::isinf(t)) AddTrigger(t / animScale, 10, foot);
            }
        }
        // Looping kinds get an end trigger too, once per pass, which is how OnSequenceEnd can vary
        // idles and renew footsteps. The kind travels as the trigger's key.
        AddTrigger(seqLength / animScale, 3, animKind);
    }
    charFlags &= ~(kCharSeqRestart | kCharSeqNew);
}

u32 CCharView::MovementKind() {
    const float vx = velocity.x, vy = velocity.y;
    const float q = vx * vx + vy * vy;
    // Standing still: a turn gives kind 31 or 32, otherwise kCharKindNone tells IdleMoveKind to
    // choose an idle.
    if (q == 0.0f) {
        if (flags & ViewTurningLeft) return 31;
        if (flags & ViewTurningRight) return 32;
        return kCharKindNone;
    }
    const float fx = facing[0], fy = facing[1];
    const float fl = std::sqrt(fx * fx + fy * fy);
    // Cosine of the angle between velocity and facing. A zero facing vector has no angle and
    // counts as straight ahead, which also avoids a division by zero.
    const float c = fl > 0.0f ? (vx * fx + vy * fy) / (std::sqrt(q) * fl) : 1.0f;
    u32 dir;
    // Splits the circle into eight sectors of 45 degrees: 0.92388 is cos 22.5 and 0.382683 is cos
    // 67.5. Sector 0 is ahead, 4 is behind, and the sign of the cross product picks 5 to 7 or 1 to
    // 3 for the sides.
    if (c > 0.92388f) {
        dir = 0;
    } else if (c < -0.92388f) {
        dir = 4;
    } else {
        const bool s = vy * fx - vx * fy >= 0.0f;
        dir = c > 0.382683f ? (s ? 7 : 1) : c > -0.382683f ? (s ? 6 : 2) : (s ? 5 : 3);
    }
    // Rows are gaits, columns the sectors above. Facing (1, 0) and moving (0, 200) gives cosine 0
    // and a positive cross product, so sector 6; out of combat the squared speed 40000 selects row
    // 3 and thus kind 25. The backward sectors 3 to 5 are alike in all rows.
    static constexpr u8 kTables[5][8] = {
        {29, 29, 29, 20, 18, 19, 29, 29}, {30, 30, 26, 20, 18, 19, 25, 30}, {21, 23, 26, 20, 18, 19, 25, 22},
        {24, 28, 26, 20, 18, 19, 25, 27}, {17, 17, 17, 20, 18, 19, 17, 17},
    };
    u32 table = 4;
    // The order matters, as the first match wins. Speeds are compared squared: 99225 is 315
    // squared and 22500 is 150 squared, so anything under 150 without state bit 0x8 walks.
    if (data.state & 0x8) table = 0;
    else if (IsPlayer() && q >= 99225.0f) table = 1;
    else if (q >= 22500.0f && (charFlags & kCharCombat)) table = 2;
    else if (q >= 22500.0f) table = 3;
    return kTables[table][dir];
}

u32 CCharView::IdleKind() {
    // Death outranks the postures, and these outrank combat, so a view in posture 0x4000 keeps
    // idle 0 even while fighting.
    if (IsDead()) return 61;
    if (data.state & 0x4000) return 0;
    if (data.state & 0x2000) return 1;
    // Out of combat, records with bit 0x8000 take a combat idle in one draw of four. Kind 7 is
    // then picked for five of eight values and kind 3 for three.
    if ((charFlags & kCharCombat) || ((RecordFlags() & 0x8000) && (RandomNext() & 3) == 3))
        return (RandomNext() & 7) < 5 ? 7 : 3;
    return 2;
}

u32 CCharView::IdleMoveKind() {
    if (IsDead()) return 61;
    const u32 m = MovementKind();
    return m != kCharKindNone ? m : IdleKind();
}

void CCharView::StartFidgetTimer() {
    // Keeps a single fidget pending: without this, OnFidget and other callers would pile up
    // timers.
    CancelFirstTrigger(9);
    if (AvIsCinematic()) return;
    const float r = RandomFloat();
    // Delays in seconds: 5 to 20 for players, 60 to 400 for records with bit 0x200, 5 to 15 for
    // the rest.
    const float delay = IsPlayer() ? 5.0f + 15.0f * r : (RecordFlags() & 0x200) ? 60.0f + 340.0f * r : 5.0f + 10.0f * r;
    AddTrigger(delay, 9);
}

void CCharView::OnFidget() {
    if (AvIsCinematic()) return;
    // Fidgets replace plain idles alone; in any other kind the view skips this one and just sets
    // the next timer.
    if (animKind == 1) {
        PlayKind(5);
    } else if (animKind == 0) {
        PlayKind(4);
    } else if (animKind == 2) {
        if (RecordFlags() & 0x200) {
            const CAvAnimSet* set = AnimSet();
            const u32 key = set && !set->specialKeys.empty()
                                ? set->specialKeys[RandomNext() % set->specialKeys.size()]
                                : N;
            const s32 index = key != N && model ? AvSeqFindIndex(model, key, 0) : -1;
            if (index < 0) {
                // Model data: the body lacks its special sequence. Said once per model.
                LogPrintKeyedA(2, reinterpret_cast<uintptr_t>(set), 8289,
                               "Character %u: the body has no sequence for special key 0x%08x", agentId, key);
            } else {
                // Special keys have no row of their own in the kind table, so they borrow kind 12,
                // whose end returns the view to an idle.
                Play(12, key, index, kCharInf);
            }
        } else {
            PlayKind(6);
        }
    }
    StartFidgetTimer();
}

void CCharView::OnSequenceEnd(u32 kind) {
    switch (kind) {
        case 0: case 1: case 2:
            // Goes through Lookup again, so a run with alternatives can show a different one on
            // each pass.
            PlayKind(kind);
            break;
        case 3:
            if (charFlags & kCharCombat) PlayKind((RandomNext() & 7) > 4 ? 3 : 7);
            else PlayKind(IdleKind());
            break;
        case 4: case 5: case 6: case 7:
            // Each fidget is four above its idle: 4, 5 and 6 return to 0, 1 and 2, and the second
            // combat idle 7 returns to 3.
            PlayKind(kind - 4);
            break;
        case 12: case 59: case 58:
            PlayKind(IdleKind());
            break;
        case 13: case 60:
            SetSequence(seqId, seqIndex, kCharInf);
            // These kinds loop, so SetSequence alone would see the same index and not ask for a
            // restart; the flag makes the model play the sequence from its start.
            charFlags |= kCharSeqRestart;
            break;
        case 17: case 18: case 19: case 20: case 24: case 25: case 26: case 27: case 28: case 29: case 30:
            // Movement keeps its sequence and the model's loop; this renews the end trigger and
            // the footsteps for the next pass.
            SetSequence(seqId, seqIndex, kCharInf);
            break;
        case 35: case 36: case 37: case 38: case 39: case 40:
            PlayKind(animKind);
            break;
        case 41: case 42: case 43: case 44: case 45: case 46: case 47: case 48: case 49: case 50: case 51: case 52:
            // Must come before IdleMoveKind, which reads the combat flag to choose between combat
            // and plain kinds.
            EnterCombat();
            PlayKind(IdleMoveKind());
            break;
        case 8: case 9: case 10: case 11: case 14: case 15: case 16: case 33: case 34: case 55:
            PlayKind(IdleMoveKind());
            break;
        case 56:
            if (Priority() <= 512 && Lookup(weaponClass, 57).found) PlayKind(57);
            break;
        case 57:
            PlayKind(57);
            break;
        case 62:
            EndDying();
            break;
        default:
            break;
    }
}

void CCharView::HoldPose(u32 on) {
    if (on) {
        charFlags |= kCharRestPose;
        // Poses 1 to 5 have their own ids and play under kind 16; a missing sequence falls through
        // to the kind's own look-up.
        const u8 p = data.pose;
        if (p >= 1 && p <= 5) {
            const CharLookup l = LookupById(weaponClass, kCharPoseIds[p - 1]);
            if (l.found) {
                Play(16, l.id, l.index, kCharInf);
                return;
            }
        }
        // A pose byte above 5 plays the looked-up pose, as pose 0 does.
        PlayKind(16);
    } else if (!(charFlags & kCharRestPose)) {
        PlayKind(16);
    }
}

void CCharView::OnPosture(u32 oldState, u32 newState) {
    const u32 changed = oldState ^ newState;
    // Each call merely replaces the pending sequence, so if several posture bits change together
    // the last test wins: 0x1000 over 0x2000 over 0x4000.
    if (changed & 0x4000) PlayKind(newState & 0x4000 ? 8 : 9);
    if (changed & 0x2000) PlayKind(newState & 0x2000 ? 10 : 11);
    if (changed & 0x1000) {
        if (newState & 0x1000) PlayKind(14);
        else HoldPose(0);
    }
}

void CCharView::PoseTransition(float t) {
    // 513 is the priority of kinds 56 and 58, so one transition may replace another, while named
    // sequences, dying and death are left alone.
    if (Priority() > 513) return;
    const CharLookup a = Lookup(weaponClass, 56), b = Lookup(weaponClass, 58);
    if (!a.found || !b.found) {
        Play(58, b.id, b.index, t);
        return;
    }
    float l56 = model ? AvSeqLength(model, a.index) : 0.0f;
    float l58 = model ? AvSeqLength(model, b.index) : 0.0f;
    // Shrinks both parts in proportion when they do not fit into t. With lengths 1.5 and 0.5 and t
    // = 1, f is 0.5: kind 56 takes 0.75 s and kind 58 the last 0.25 s.
    if (l56 + l58 > t) {
        const float f = t / (l56 + l58);
        l56 *= f;
        l58 *= f;
    }
    // Already in the pose: it is kept, and just the pending exit is moved to the new time.
    if ((animFlags & kAnimPose) && (animKind == 56 || animKind == 57)) CancelFirstTrigger(19);
    else Play(56, a.id, a.index, l56);
    // The exit starts so that it ends at t. Its length goes through the integer trigger key as raw
    // float bits, which OnTrigger casts back.
    AddTrigger(t - l58, 19, std::bit_cast<u32>(l58));
}

void CCharView::OnPoseTransitionEnd(float l58) {
    // Another animation may have taken over since the trigger was set; the exit is then dropped.
    if (!(animFlags & kAnimPose) || Priority() > 513) return;
    const CharLookup b = Lookup(weaponClass, 58);
    if (b.found) Play(58, b.id, b.index, l58);
    else PlayKind(IdleKind());
}

void CCharView::Flinch(u32 heavy) {
    if ((animFlags & kAnimPose) || IsDead() || !model) return;
    // The overlay is played on top of the current sequence: animKind, the flags and the end
    // trigger stay as they are.
    const CharLookup l = Lookup(weaponClass, (data.state & 0x4000) ? 54 : 53);
    if (!l.found) return;
    // The model's timed overlay: offset 0, hold, fade in and out.
    if (heavy) ModelPlayOverlaySequence(model, u32(l.index), 0.0f, 0.4f, 0.1f, 0.1f, 0.8f);
    else ModelPlayOverlaySequence(model, u32(l.index), 0.0f, 0.25f, 0.05f, 0.05f, 0.5f);
}

s32 CCharView::PlayNamedSequence(u32 id, u32 held, u32 variant) {
    // 768 is the priority of the named kinds themselves, so one may replace another while dying
    // and death refuse it. A refusal returns 768, otherwise the sequence index or -1.
    if (Priority() > 768) return 768;
    const s32 index = model ? AvSeqFindIndex(model, id, variant) : -1;
    const u32 kind = held ? 60 : 59;
    const CharAnimKind& k = kCharAnimKinds[kind];
    u32 clear = animKind < kCharKindCount ? kCharAnimKinds[animKind].bits : 0;
    clear |= 0x20;
    animFlags = k.bits | k.moreBits | (animFlags & ~clear);
    animKind = kind;
    SetSequence(id, index, kCharInf);
    return index;
}

void CCharView::EndHeldSequence() {
    // Does nothing if another kind has already replaced the held one.
    if (animKind == 60) PlayKind(IdleMoveKind());
}
