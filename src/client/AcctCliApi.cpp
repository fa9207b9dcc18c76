/*
 * Holds the account's features and unlock bits in one context, which Ctx() makes on first use and
 * keeps in the account property slot. The queries and setters here reach it through Ctx(), so none
 * of them needs a set-up call first. Feature lookups are binary searches, which makes the key
 * order of the vector the rule every insertion must keep.
 */
#include "client/AcctCliApi.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Prop.h"
#include "client/AcctCliContext.h"
#include "client/CliNotify.h"

#include <algorithm>

namespace IAcctCli {

Context* Ctx() {
    auto* c = static_cast<Context*>(PropGet(kPropSlotAccount));
    if (!c) {
        c = static_cast<Context*>(AcctCliContextCreate());
        PropSet(kPropSlotAccount, c);
        // Made before the channels registered: the table must still free it.
        PropRegisterDestroy(kPropSlotAccount, AcctCliContextDestroy);
    }
    return c;
}

void BitSet(std::vector<u32>& bits, u32 n) {
    // Number 37 lands in word 1, bit 5, so an empty array first grows to two zeroed words.
    if (bits.size() <= n / 32) bits.resize(n / 32 + 1, 0);
    bits[n / 32] |= 1u << (n % 32);
}

void BitClear(std::vector<u32>& bits, u32 n) {
    if (n / 32 >= bits.size()) return;
    bits[n / 32] &= ~(1u << (n % 32));
    // The word count shrinks past the zero words at the end, down to one word.
    while (bits.size() > 1 && bits.back() == 0) bits.pop_back();
}

bool BitTest(const std::vector<u32>& bits, u32 n) {
    return n / 32 < bits.size() && (bits[n / 32] >> (n % 32)) & 1;
}

}  // namespace IAcctCli

using namespace IAcctCli;

void* AcctCliContextCreate() {
    auto* c = new Context;
    c->features.reserve(21);
    return c;
}

void AcctCliContextDestroy(void* context) {
    auto* c = static_cast<Context*>(context);
    if (!c) return;
    // The catalogue's tables hold raw pointers, so deleting the context alone would leak the
    // folders and entries.
    IAcctCliTemplate::CatalogueFree(&c->templates);
    delete c;
}

void AcctCliReset() {
    Context* c = Ctx();
    // Swapping with an empty vector also gives up its capacity. Active PvP, hero and skill unlocks
    // survive a reset; a half-received refresh does not.
    std::vector<Feature>().swap(c->features);
    c->pending = PvpTable{};
}

// Nothing to do when a game begins.
void AcctCliEnterGame() {}

u32 AcctCliHasFeature(u32 key) {
    const std::vector<Feature>& f = Ctx()->features;
    auto it = std::lower_bound(f.begin(), f.end(), key, [](const Feature& e, u32 k) { return e.key < k; });
    // The comparison comes before the unsigned subtraction: a total of 3 with 5 used gives 0
    // instead of wrapping.
    if (it == f.end() || it->key != key || it->total <= it->used) return 0;
    return it->total - it->used;
}

u32 AcctCliGetFeatureValue(u32 key) {
    const std::vector<Feature>& f = Ctx()->features;
    auto it = std::lower_bound(f.begin(), f.end(), key, [](const Feature& e, u32 k) { return e.key < k; });
    return it != f.end() && it->key == key ? it->total : 0;
}

void AcctCliSetFeature(u32 key, u32 total, u32 used) {
    std::vector<Feature>& f = Ctx()->features;
    auto it = std::lower_bound(f.begin(), f.end(), key, [](const Feature& e, u32 k) { return e.key < k; });
    if (it != f.end() && it->key == key) {
        it->total = total;
        it->used = used;
    } else {
        // The search stopped at the first larger key, so inserting there keeps the vector sorted.
        f.insert(it, Feature{key, total, used});
    }
    // Built after the update, so a listener that queries the feature sees the new numbers.
    const u32 note[3] = {key, total, used};
    CliBroadcast(UI_MSG_ACCT_FEATURE, uintptr_t(note), 0);
}

void AcctCliShowNotice(const char16_t* text) {
    KV_ASSERTM(text, "AcctCliApi");
    CliBroadcast(UI_MSG_ACCT_NOTICE, uintptr_t(text), 0);
}

void AcctCliGetPvpUnlockBits(std::vector<u32>* out) {
    KV_ASSERTM(out, "AcctCliApi");
    *out = Ctx()->active.bits;
}

void AcctCliGetSkillUnlockBits(std::vector<u32>* out) {
    KV_ASSERTM(out, "AcctCliApi");
    *out = Ctx()->skills;
}

void AcctCliGetHeroUnlockBits(std::vector<u32>* out) {
    KV_ASSERTM(out, "AcctCliApi");
    *out = Ctx()->heroes;
}

u32 AcctCliIsUnlockTableReady() {
    return Ctx()->ready;
}
