/*
 * Remembers the agent of the current interaction and turns the steps of an offer into broadcasts
 * for the user interface. ChCliInteractWith starts an interaction; the transaction calls then
 * stamp its agent on a zeroed record through Header and hand it over through Send. Offer values
 * gather beforehand in the skill state's list A, and the calls that consume that list empty it
 * afterwards.
 */
#include "client/ChCliVendor.h"

#include "base/rtl/EdAssert.h"
#include "client/ChCliBase.h"
#include "client/ChCliEvent.h"
#include "client/ChCliSkillState.h"
#include "client/CliNotify.h"

namespace {

// The interaction lasts across maps, as the vendor windows do.
u32 s_agent = 0;
// Set to 1 by ChCliInteractWith and back to 0 by the next Send, so just the first step sent in an
// interaction is marked new.
u32 s_isNew = 0;

std::vector<u32>& ListA() {
    return IChCliSkill::S().listA;
}

ChCliTransaction Header(u32 kind, u32 value = 0) {
    ChCliTransaction t{};
    t.kind = kind;
    t.agent = s_agent;
    t.value = value;
    t.isNew = s_isNew;
    return t;
}

// Receivers get the address of a record on the caller's stack, so the record is valid only during
// the broadcast.
void Send(const ChCliTransaction& t) {
    CliBroadcast(UI_MSG_TRANSACTION, uintptr_t(&t), 0);
    s_isNew = 0;
}

// Holds up to four words; those not given reach the receiver as 0.
void Tell(u32 code, std::initializer_list<u32> words) {
    u32 payload[4] = {};
    u32 i = 0;
    for (u32 w : words) payload[i++] = w;
    CliBroadcast(code, uintptr_t(payload), 0);
}

}  // namespace

void ChCliInteractWith(u32 agent) {
    if (CChCliBase* own = BaseGetControlled()) ChCliFaceAgent(own->agentId, agent);
    s_agent = agent;
    s_isNew = 1;
}

void ChCliTransaction197(u32 kind, u32 value) {
    Send(Header(kind, value));
}

void ChCliTransaction202(u32 kind, u32 value1, u32 value2) {
    ChCliTransaction t = Header(kind);
    t.values[0] = value1;
    t.values[1] = value2;
    Send(t);
}

void ChCliTransaction203(u32 kind, u32 value) {
    ChCliTransaction t = Header(kind);
    t.values[0] = value;
    Send(t);
}

void ChCliTransactionValues(u32 kind, u32 value, u32 count, const u32* values) {
    ChCliTransaction t = Header(kind, value);
    t.count = count;
    t.list = values;
    Send(t);
}

void ChCliTransactionList(u32 kind, u32 value) {
    ChCliTransaction t = Header(kind);
    t.values[0] = value;
    t.count = u32(ListA().size());
    t.list = ListA().data();
    Send(t);
    ListA().clear();
}

void ChCliTransactionOffer(u32 kind, const char16_t* text) {
    std::vector<u32>& a = ListA();
    KV_ASSERTM(!a.empty(), "ChCliApi: empty offer list");
    ChCliTransaction t = Header(kind);
    t.scale = 1.0f;
    // The first value travels apart from the rest: list A {70, 5, 6} gives first 70, count 2 and
    // list {5, 6}. A single value gives count 0.
    t.count = u32(a.size() - 1);
    t.list = a.data() + 1;
    t.text = text;
    t.first = a[0];
    Send(t);
    a.clear();
}

void ChCliTransactionPairs(u32 kind) {
    std::vector<u32>& a = ListA();
    if (kind == 10) {
        std::vector<u32> pairs;
        pairs.reserve(2 * a.size());
        for (u32 v : a) {
            pairs.push_back(v & 0x7FFFFFFF);
            // Bit 31 is the flag and the other bits the id: 0x80000005 becomes {5, 1}.
            pairs.push_back(v >> 31);
        }
        ChCliTransaction t = Header(10);
        t.count = u32(a.size());
        t.list = pairs.data();
        Send(t);
    }
    // Other kinds send nothing but still empty the list.
    a.clear();
}

void ChCliTransaction207(u32 kind, u32 value1, u32 value2, u32 value3) {
    // Returning before Send leaves the new mark for the next step that is sent.
    if (kind != 12 && kind != 13) return;
    ChCliTransaction t = Header(kind);
    t.values[0] = value1;
    t.values[1] = value2;
    if (kind == 12) t.values[2] = value3;
    Send(t);
}

void ChCliTransactionFailed(u32 kind, u32 value) {
    Tell(UI_MSG_TRANSACTION_FAILED, {kind, value});
}

void ChCliTransactionDone(u32 kind) {
    Tell(UI_MSG_TRANSACTION_DONE, {kind});
}

void ChCliNotify208(u32 value1, u32 value2) {
    Tell(UI_MSG_TRANSACTION_VALUE, {15, value1, value2});
}

u32 ChCliVendorHasOffer() {
    return ListA().empty() ? 0 : 1;
}

u32 ChCliGetInteractionAgent() {
    return s_agent;
}
