/*
 * Stores morale in a map and the three pools of each agent in a vector indexed by agent id. Server
 * messages arrive as level, value, change or flag calls, which check their input, grow the vector
 * to the agent and then update the pools at the current server time. Fractions and rates come
 * relative to a pool's maximum and are scaled here where the pool functions take absolute amounts.
 * The getters never create a record.
 */
#include "client/ChCliPools.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ChCliStoreState.h"
#include "client/CliNotify.h"
#include "engine/agent/AgApi.h"

#include <algorithm>
#include <cmath>

using namespace IChCliStores;

namespace {

u32 Now() {
    return AgTimerGetServerTime();
}

// Growing also creates default records for the lower ids, and it may move the vector, so
// references and pool pointers taken earlier must not be used afterwards.
Pools& Grow(u32 agent) {
    KV_ASSERTM(agent <= kAgMaxAgentId, "ChCliPools: agent id");
    std::vector<Pools>& p = St().pools;
    if (agent >= p.size()) p.resize(agent + 1);
    return p[agent];
}

// A fraction from the server, kept to 0..1.
float Fraction(float f) {
    if (!(f >= 0.0f)) return 0.0f;  // NaN too
    return std::min(f, 1.0f);
}

void SetFraction(CharPool* p, float f) {
    CharPoolSetFraction(p, Now(), Fraction(f));
}

void SetMaximum(Pools& r, u32 pool, u32 value) {
    CharPoolSetMaximum(&r.pool[pool], Now(), value, (r.flags & kPoolFlagEmpty) ? 0 : 1);
}

// v is a share of the maximum: 0.1 with a maximum of 480 adds 48 to base.
void Add(CharPool* p, float base, float v) {
    CharPoolAddFrom(p, Now(), base, v * p->maximum, 1);
}

}  // namespace

void MoraleSet(u32 agent, u32 value) {
    St().morale[agent] = value;
    Tell(UI_MSG_MORALE, {agent, value});
}

u32 MoraleGet(u32 agent) {
    const auto& m = St().morale;
    auto it = m.find(agent);
    return it == m.end() ? 0 : it->second;
}

bool MoraleKnown(u32 agent) {
    return St().morale.count(agent) != 0;
}

void PoolsSetLevel(u32 agent, float fraction, float rate) {
    if (!std::isfinite(rate)) {
        LogPrintA(2, "PoolsSetLevel (agent %u): rate is not a number", agent);
        return;
    }
    Pools& r = Grow(agent);
    CharPool* p = &r.pool[1];
    SetFraction(p, fraction);
    CharPoolSetRate(p, Now(), rate * p->maximum);
    // The view gets the clamped fraction but the rate as sent, not scaled by the maximum.
    View("AvPoolsSetLevel", agent, {Bits(Fraction(fraction)), Bits(rate)});
}

void PoolsOnValue(u32 agent, u32 code, u32 value) {
    // Both checks come before Grow, so a refused message leaves no record behind.
    if (code != 32 && code != 41 && code != 42) return;
    if ((code == 41 || code == 42) && value == 0) {
        LogPrintA(2, "PoolsOnValue (agent %u, code %u): maximum 0 ignored", agent, code);
        return;
    }
    Pools& r = Grow(agent);
    switch (code) {
        // The value is not used here: the code fills pool 2 and stops its rate.
        case 32:
            CharPoolSetFraction(&r.pool[2], Now(), 1.0f);
            CharPoolSetRate(&r.pool[2], Now(), 0);
            break;
        // Pools 0 and 1 share one maximum.
        case 41:
            SetMaximum(r, 0, value);
            SetMaximum(r, 1, value);
            break;
        case 42: SetMaximum(r, 2, value); break;
        default: break;
    }
}

void PoolsOnChange(u32 agent, u32 code, float v) {
    switch (code) {
        case 16: case 33: case 34: case 43: case 44: case 52: case 55: case 62: break;
        default: return;
    }
    if (!std::isfinite(v)) {
        LogPrintA(2, "PoolsOnChange (agent %u, code %u): value is not a number", agent, code);
        return;
    }
    Pools& r = Grow(agent);
    const u32 now = Now();
    CharPool* p0 = &r.pool[0];
    CharPool* p2 = &r.pool[2];
    switch (code) {
        case 16:
        case 55: Add(p2, CharPoolValueAt(p2, now), v); break;
        case 33: SetFraction(p0, v); break;
        case 34: SetFraction(p2, v); break;
        case 43: CharPoolSetRate(p0, now, v * p0->maximum); break;
        case 44: CharPoolSetRate(p2, now, v * p2->maximum); break;
        // Starts from the lower of the two pools: with pool 1 at 250, pool 0 at 300, a maximum of
        // 500 and v = -0.1, the base is 250 and the amount -50.
        case 52:
        case 62: Add(p0, std::min(CharPoolValueAt(&r.pool[1], now), CharPoolValueAt(p0, now)), v); break;
        default: break;
    }
}

void PoolsSetFlags(u32 agent, u32 flags) {
    Pools& r = Grow(agent);
    r.flags = flags;
    if (flags & kPoolFlagEmpty)
        for (CharPool& p : r.pool) {
            // The rate is zeroed as well, otherwise the pool would move away from 0 again.
            // Clearing the flag later does not restore either.
            CharPoolSetValue(&p, Now(), 0);
            CharPoolSetRate(&p, Now(), 0);
        }
}

void PoolsReset() {
    Stores& s = St();
    s.morale.clear();
    s.pools.clear();
}

const CharPool* ChCliGetPool(u32 agent, u32 pool) {
    KV_ASSERTM(pool < kPoolCount, "ChCliPools: pool");
    const std::vector<Pools>& p = St().pools;
    return agent < p.size() ? &p[agent].pool[pool] : nullptr;
}

float ChCliGetPoolValue(u32 agent, u32 pool) {
    const CharPool* p = ChCliGetPool(agent, pool);
    return p ? CharPoolValueAt(p, Now()) : 1.0f;
}

u32 ChCliPoolGetStateFlags(u32 agent) {
    const std::vector<Pools>& p = St().pools;
    return agent < p.size() ? p[agent].flags : 0;
}
