// The character's state word as the view applies it, bit group by bit group:
// postures, held objects, the put-away weapon, the state prop, and death and
// resurrection. A death is held until the next frame's queue check, which
// drains the view and plays the dying animation.
#include "avatars/AvChar.h"

#include "avatars/AvApi.h"
#include "avatars/AvGhost.h"
#include "avatars/AvManager.h"
#include "avatars/AvSelect.h"
#include "avatars/AvShadow.h"
#include "base/rtl/EdAssert.h"
#include "client/ChCliValues.h"
#include "client/CliUiMsg.h"
#include "models/MdlApi.h"

#include <cmath>

void CCharView::StateProp(u32 on) {
    if (on) Attach(6, 0, AvCharFixedModel(kCharModelStateProp), 1.0f, 3);
    else Remove(6, 0);
}

// Works through the changed bit groups in a fixed order. While a step runs, data.state holds the
// new bits of the groups already taken and the old bits of those still to come.
void CCharView::ApplyState(u32 n) {
    const u32 o = data.state;
    if (n == o) return;
    u32 cur = o;
    // Each step takes over its bits once it has run.
    auto take = [&](u32 bits) {
        // Taking bits that do not differ trips the assert, so each call belongs behind a test of
        // the same mask.
        KV_ASSERTM(((cur ^ n) & bits) != 0, "AvChar.cpp");
        cur = (cur & ~bits) | (n & bits);
        data.state = cur;
    };
    if ((cur ^ n) & 0x4) {
        if (model) (n & 0x4) ? ModelAddEffect(model, 3) : ModelRemoveEffect(model, 3);
        take(0x4);
    }
    if ((cur ^ n) & 0x10) {
        take(0x10);
        if (n & 0x10) {
            for (IAgentView::CharMeter& m : data.meters) m.valueB = m.rateB = 0.0f;
            if (allegiance != 1) AvSelectOnViewChanged(agentId);
            RemoveAllExcept(1, 0);
            EndHitFlash();
            if (!IsPlayer()) {
                EmptyHand(0);
                EmptyHand(1);
            }
            AvItemHolderGone(agentId);
            animFlags &= ~kAnimBlocked;
            // Death is only marked here; ShowDeath later turns the pending flag into kCharDead.
            charFlags |= kCharDeathPending;
            if (Ghost* g = GhostFindFollower(agentId)) GhostEnd(g, 0.0f);
        } else {
            if (HealthFraction() != 0.0f) Warn(u"Health non-zero on resurrect");
            if (!IsPlayer()) {
                // Gives back what EmptyHand took away at death; a hand whose info word is 0 stays
                // empty.
                for (u32 hand = 0; hand < 2; ++hand)
                    if (const u32 item = ChCliGetAgentInfoWord(agentId, hand)) Equip(hand, item);
            } else if (AvGetMissionWord2() == 3 || AvGetMissionWord2() == 19) {
                MapTypeProp();
            }
            // Both flags go, since the character may rise before ShowDeath has run.
            charFlags &= ~(kCharDead | kCharDeathPending);
            SetGroundTilt(0);
            AvRefreshFilterBits(this);
            healthBar.colour = Colour(0);
            if (shadow) AvShadowFade(shadow, 0.0f);
            PlayKind(34);
            if (IsFocus()) AvNotify(UI_MSG_OWN_AGENT_UP, 0);
            FlagsChanged(flags, flags, true);
            AvSelectOnViewChanged(agentId);
        }
        RefreshHeldObjects();
    }
    if ((cur ^ n) & 0x1000) {
        // OnPosture gets words that differ in one posture bit. Going from 0x1000 to 0x2000 makes
        // two calls: 0x1000 to 0, then 0 to 0x2000.
        const u32 before = cur;
        take(0x1000);
        OnPosture(before, cur);
    }
    if ((cur ^ n) & 0x2000) {
        const u32 before = cur;
        take(0x2000);
        OnPosture(before, cur);
    }
    if ((cur ^ n) & 0x4000) {
        const u32 before = cur;
        take(0x4000);
        OnPosture(before, cur);
    }
    if ((cur ^ n) & 0x7FFF0000) {
        take(0x7FFF0000);
        RefreshHeldObjects();
        RefreshPutAway();
    }
    if ((cur ^ n) & 0x8000) {
        take(0x8000);
        RefreshPutAway();
    }
    if ((cur ^ n) & 0x200) {
        take(0x200);
        StateProp(n & 0x200);
    }
    // Takes over the bits that have no step above, such as 0x2, 0x80 and 0x800.
    data.state = n;
    if ((n ^ o) & 0x8892) {
        // The words are the agent, the new values and the mask of changed bits. They live on the
        // stack, so they are valid only during the call.
        const u32 w[3] = {agentId, n & 0x8892, (n ^ o) & 0x8892};
        AvNotify(UI_MSG_AGENT_STATE_CHANGED, uintptr_t(w));
    }
}

// Swaps the pending flag for kCharDead before the filter refresh and the drain, so that both run
// with the character already dead.
void CCharView::ShowDeath() {
    animFlags &= ~kAnimBlocked;
    charFlags &= ~kCharDeathPending;
    EndCombat();
    charFlags |= kCharDead;
    AvRefreshFilterBits(this);
    // The drain without the events: they were shown already or wait for the
    // next frame.
    DrainQueue();
    SetGroundTilt(1);
    PlayKind(62);
    FlagsChanged(flags, flags, true);
    AvSelectOnViewChanged(agentId);
}

// Empties the queue by retiring its first action until none is left, which ends only because
// Retire takes the action off the queue.
void CCharView::EndDying() {
    while (IAgentView::ActionChar* a = ListFirst(queue)) Retire(a);
    if (IsFocus()) AvNotify(UI_MSG_OWN_AGENT_DOWN, 0);
    if (shadow) AvShadowFade(shadow, 5.0f);
    PlayKind(IdleMoveKind());
}
