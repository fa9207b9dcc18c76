/*
 * Connects the game channel to the client's skill, attribute, effect, profession and offer stores.
 * ChCliSkillMsgRegister hands the channel both format tables and HandlerFor, which picks a handler
 * by message id. A handler reads its fields in the order of the kRecv row, checks what it must and
 * then calls the store; nothing is kept here between messages. The CharMsgSend functions go the
 * other way and put their arguments behind the message id in the order of the kSend row. Moving a
 * field therefore means changing the row and its reads or writes together.
 */
#include "client/ChCliSkillMsg.h"

#include "base/rtl/Log.h"
#include "client/ChCliAttrib.h"
#include "client/ChCliBuff.h"
#include "client/ChCliProfession.h"
#include "client/ChCliSkill.h"
#include "client/ChCliSkillMsgTables.h"
#include "client/ChCliSkillUse.h"
#include "client/CliNotify.h"
#include "engine/agent/AgApi.h"

#include <cmath>
#include <cstring>

namespace {

// Returns 1, the same value as for a handled message, so a handler can end with it and its caller
// sees no difference.
int Drop(u32 id, const char* why) {
    LogPrintA(2, "Game message %u dropped: %s", id, why);
    return 1;
}

// Id 0 names no agent here, while kAgMaxAgentId itself is still accepted.
bool BadAgent(u32 agent) {
    return agent == 0 || agent > kAgMaxAgentId;
}

// Skill 0 passes, since a skillbar message may carry it; handlers that need a real skill test for
// 0 themselves. 3409 is the last id accepted.
bool BadSkill(u32 skill) {
    return skill > kSkillMaxId;
}

constexpr const char* kAgentRange = "an agent id outside the store's range";
constexpr const char* kSkillRange = "a skill id past the skill table";
constexpr const char* kNoAttribs = "an agent without attributes";

// An array slot: the count, then `room` elements of which count are read.
struct Values {
    u32 count = 0;
    // Sized for the largest room asked for below, the 128 words of the skill bit messages.
    u32 v[128] = {};
};
// Takes all `room` elements off the record whatever the count says, so the reader ends on the
// field after the array. The room must therefore equal the element count in the message's kRecv
// row. The count is returned as it was sent, not cut.
Values ReadValues(CliRecord& r, u32 room) {
    Values out;
    out.count = r.U32();
    for (u32 i = 0; i < room; ++i) {
        const u32 x = r.U32();
        if (i < 128) out.v[i] = x;
    }
    return out;
}

// Copies the bit pattern instead of converting the number: 0x3F800000 becomes 1.0, where a cast
// would give 1065353216.0.
float AsFloat(u32 bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Messages naming an agent and a (skill, copy).
struct SkillRef {
    u32 agent, skill, copy;
};
// Reads all three fields before checking any, so after success the reader stands on whatever
// follows the copy, and callers go on reading there. On a bad id the comma expression logs the
// drop and yields false; the caller then just returns 1.
bool ReadSkillRef(CliRecord& r, u32 id, SkillRef* out) {
    out->agent = r.U32();
    out->skill = r.U32();
    out->copy = r.U32();
    if (BadAgent(out->agent)) return Drop(id, kAgentRange), false;
    if (BadSkill(out->skill)) return Drop(id, kSkillRange), false;
    return true;
}

int OnChangeDone(const void* record, void*) {
    CliRecord r(record);
    // Declarators in one statement are evaluated from left to right, so the fields come off in
    // wire order. Reads placed side by side in one call's argument list would have no such order,
    // which is why the handlers read into locals first.
    const u32 agent = r.U32(), change = r.U32();
    if (BadAgent(agent)) return Drop(56, kAgentRange);
    // An agent without attributes is passed over without a log line, unlike in the handlers below.
    if (!AttribHas(agent)) return 1;
    // Only the change at the head of the agent's pending ones can be confirmed; an answer naming a
    // later one is dropped.
    if (!AttribIsNextChange(agent, change)) return Drop(56, "no pending change with that id first");
    AttribChangeDone(agent, change);
    return 1;
}

// The one attribute message that needs the agent to have none yet: a second create is dropped and
// the existing attributes stay as they are.
int OnAttribCreate(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32(), points = r.U32(), second = r.U32();
    if (BadAgent(agent)) return Drop(57, kAgentRange);
    if (AttribHas(agent)) return Drop(57, "the agent has attributes already");
    AttribCreate(agent, points, second);
    return 1;
}

int OnAttribPoints(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32(), points = r.U32();
    // The range test comes first and short-circuits, so AttribHas is not asked about an id outside
    // the range.
    if (BadAgent(agent) || !AttribHas(agent)) return Drop(58, kNoAttribs);
    AttribSetPoints(agent, points);
    return 1;
}

int OnAttribSecond(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32(), value = r.U32();
    if (BadAgent(agent) || !AttribHas(agent)) return Drop(59, kNoAttribs);
    AttribSetSecondValue(agent, value);
    return 1;
}

// The values are three runs of equal length, not triples: attributes, then bases, then ranks. With
// a count of 6, n is 2 and the runs start at elements 0, 2 and 4. The 48 elements hold at most 16
// attributes.
int OnAttribAll(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32();
    const Values v = ReadValues(r, 48);
    if (BadAgent(agent) || !AttribHas(agent)) return Drop(60, kNoAttribs);
    const u32 n = v.count / 3;
    // Every entry is checked before AttribSetAll is called, so one bad entry drops the message
    // with no attribute changed.
    for (u32 i = 0; i < n; ++i) {
        if (v.v[i] >= kAttribCount) return Drop(60, "an attribute past the table");
        // Ranks travel in one byte elsewhere; a larger one is no rank.
        if (v.v[n + i] > 255 || v.v[2 * n + i] > 255) return Drop(60, "a rank above 255");
    }
    AttribSetAll(agent, n, v.v, v.v + n, v.v + 2 * n);
    return 1;
}

// Base and rank are byte fields in this message's row, so the test against 255 made in OnAttribAll
// is not needed here.
int OnAttribSet(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32(), attribute = r.U32(), base = r.U32(), rank = r.U32();
    if (BadAgent(agent) || !AttribHas(agent)) return Drop(61, kNoAttribs);
    if (attribute >= kAttribCount) return Drop(61, "an attribute past the table");
    AttribSet(agent, attribute, base, rank);
    return 1;
}

// Checks the source, as the effect is added on the source's side; OnBuffTarget takes the same five
// fields and checks the target instead.
int OnBuffSource(const void* record, void*) {
    CliRecord r(record);
    const u32 target = r.U32(), source = r.U32(), skill = r.U32(), value = r.U32(), buff = r.U32();
    if (BadAgent(source)) return Drop(64, kAgentRange);
    BuffSourceAdd(target, source, skill, value, buff);
    return 1;
}

int OnBuffSourceRemove(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32(), buff = r.U32();
    BuffSourceRemove(agent, buff);
    return 1;
}

int OnBuffTarget(const void* record, void*) {
    CliRecord r(record);
    const u32 target = r.U32(), source = r.U32(), skill = r.U32(), value = r.U32(), buff = r.U32();
    if (BadAgent(target)) return Drop(66, kAgentRange);
    BuffTargetAdd(target, source, skill, value, buff);
    return 1;
}

// Carries no source agent, and its last field is read as a float. The reads must stay in this
// order, since the duration follows three integers and the agent.
int OnBuffTimed(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32(), skill = r.U32(), value = r.U32(), buff = r.U32();
    const float duration = r.F32();
    if (BadAgent(agent)) return Drop(67, kAgentRange);
    BuffTargetAddTimed(agent, skill, value, buff, duration);
    return 1;
}

int OnBuffExtend(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32(), value = r.U32(), buff = r.U32();
    const float duration = r.F32();
    BuffTargetExtendTimed(agent, value, buff, duration);
    return 1;
}

int OnBuffTargetRemove(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32(), buff = r.U32();
    BuffTargetRemove(agent, buff);
    return 1;
}

int OnSlotFlag(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32(), slot = r.U32(), value = r.U32();
    if (slot >= kSkillbarSlots) return Drop(101, "a slot above 7");
    SkillbarSetSlotFlag(agent, slot, value);
    return 1;
}

int OnSlotFlags(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32(), flags = r.U32();
    SkillbarSetSlotFlags(agent, flags);
    return 1;
}

int OnSetActive(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32(), skill = r.U32(), copy = r.U32();
    SkillbarSetActive(agent, skill, copy);
    return 1;
}

int OnClearActive(const void* record, void*) {
    CliRecord r(record);
    SkillbarClearActive(r.U32());
    return 1;
}

int OnPlaceOffer(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32(), skill = r.U32();
    SkillPlaceOffer(agent, skill);
    return 1;
}

// Offers: list 1 is A, 2 is B.
int AppendOffer(u32 id, u32 which, const Values& v) {
    // An offer that does not fit is refused whole; no part of it is appended.
    if (!SkillOfferHasRoom(which, v.count)) return Drop(id, "the offer list is full");
    SkillOfferAppend(which, v.count, v.v);
    return 1;
}

// Serves messages 133 and 217, whose rows differ only in array size, 16 and 8 elements, so the id
// decides how much to read.
int OnOfferA(const void* record, void*) {
    CliRecord r(record);
    const u32 id = r.Id();
    return AppendOffer(id, 1, ReadValues(r, id == 133 ? 16 : 8));
}

// The same for list B: message 218 has 4 elements and message 251 has 16.
int OnOfferB(const void* record, void*) {
    CliRecord r(record);
    const u32 id = r.Id();
    return AppendOffer(id, 2, ReadValues(r, id == 218 ? 4 : 16));
}

int OnOffer(const void* record, void*) {
    CliRecord r(record);
    const u32 which = r.U32();
    // Only the value 2 selects list B; any other value goes to list A.
    return AppendOffer(226, which == 2 ? 2 : 1, ReadValues(r, 16));
}

int OnSecondaryBits(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32(), bits = r.U32();
    ProfessionSetSecondaryBits(agent, bits);
    return 1;
}

int OnProfession(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32(), primary = r.U32(), secondary = r.U32(), flag = r.U32();
    if (BadAgent(agent)) return Drop(185, kAgentRange);
    // kProfessionNone itself is valid, for instance for an agent with no secondary profession.
    if (primary > kProfessionNone || secondary > kProfessionNone) return Drop(185, "a profession past the table");
    ProfessionSet(agent, primary, secondary, flag);
    // The profession is already stored at this point and stays so. Missing attributes only skip
    // the refresh, which must follow ProfessionSet to work from the new professions.
    if (!AttribHas(agent)) {
        LogPrintA(2, "Game message 185: agent %u has no attributes to refresh", agent);
        return 1;
    }
    AttribRefreshList(agent);
    return 1;
}

int OnAddCharge(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32(), amount = r.U32();
    SkillbarAddCharge(agent, amount);
    return 1;
}

int OnClearCharges(const void* record, void*) {
    CliRecord r(record);
    SkillbarClearCharges(r.U32());
    return 1;
}

int OnSetCharge(const void* record, void*) {
    CliRecord r(record);
    SkillRef s;
    if (!ReadSkillRef(r, 211, &s)) return 1;
    const u32 charge = r.U32();
    // ReadSkillRef lets skill 0 through, but a charge needs a real skill.
    if (!s.skill) return Drop(211, "skill 0");
    SkillbarSetCharge(s.agent, s.skill, s.copy, charge);
    return 1;
}

int OnConsumeCharge(const void* record, void*) {
    CliRecord r(record);
    SkillRef s;
    if (!ReadSkillRef(r, 212, &s)) return 1;
    if (!s.skill) return Drop(212, "skill 0");
    SkillbarConsumeCharge(s.agent, s.skill, s.copy);
    return 1;
}

int OnSecondBits(const void* record, void*) {
    CliRecord r(record);
    const Values v = ReadValues(r, 128);
    SkillStoreSetSecondBits(v.count, v.v);
    return 1;
}

int OnShowBoth(const void*, void*) {
    ChCliOfferShowBoth();
    return 1;
}

int OnCaptureEnd(const void*, void*) {
    ChCliNotify215();
    return 1;
}

// The new skill must be a real one without a copy count of its own, and must differ from the old
// one.
int OnReplace(const void* record, void*) {
    CliRecord r(record);
    const u32 n = r.U32(), o = r.U32(), c = r.U32();
    if (BadSkill(n) || BadSkill(o) || !n) return Drop(216, kSkillRange);
    if (n == o) return Drop(216, "a skill replaced by itself");
    if (SkillStorePairCount(n)) return Drop(216, "the new skill has copies already");
    // A skill without a pair counts as a single copy. With a pair count of 3 the copy may be 0 to
    // 2; without a pair only copy 0 passes.
    const u32 paired = SkillStorePairCount(o);
    const u32 copies = paired ? paired : 1;
    if (c >= copies) return Drop(216, "a copy beyond the old skill's copies");
    SkillStoreReplace(n, o, c);
    return 1;
}

int OnSetSlot(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32(), slot = r.U32(), skill = r.U32(), copy = r.U32();
    if (slot >= kSkillbarSlots) return Drop(219, "a slot above 7");
    if (BadSkill(skill)) return Drop(219, kSkillRange);
    SkillbarSetSlot(agent, slot, skill, copy);
    return 1;
}

// Both lists are taken in full, eight elements each, before create is read; stopping at the count
// would leave the reader inside a list. A single bad skill id drops the whole bar, while skill 0
// is let through.
int OnSetBar(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32();
    const Values skills = ReadValues(r, 8);
    const Values copies = ReadValues(r, 8);
    const u32 create = r.U32();
    if (BadAgent(agent)) return Drop(220, kAgentRange);
    // The second bound keeps the check within the eight elements read, whatever count was sent.
    for (u32 i = 0; i < skills.count && i < 8; ++i)
        if (BadSkill(skills.v[i])) return Drop(220, kSkillRange);
    SkillbarSetFromServer(agent, skills.count, skills.v, copies.v, create);
    return 1;
}

int OnKnownBits(const void* record, void*) {
    CliRecord r(record);
    Values v = ReadValues(r, 128);
    // Skill 0 and the bits past the table name no skill: the skill tome must
    // never be handed one.
    bool cleared = false;
    for (u32 i = 0; i < v.count && i < 128; ++i) {
        // Bit n of word i stands for skill 32 * i + n, so clearing bit 0 of word 0 removes skill
        // 0.
        u32 keep = i == 0 ? ~1u : ~0u;
        // 3409 is 106 * 32 + 17, so word 106 keeps bits 0 to 17: (2u << 17) - 1 is 0x3FFFF.
        // Starting from 2u also holds for a last bit of 31, where the shift wraps to 0 and the
        // subtraction gives all ones.
        if (i == kSkillMaxId / 32) keep &= (2u << (kSkillMaxId % 32)) - 1;
        if (i > kSkillMaxId / 32) keep = 0;
        cleared |= (v.v[i] & ~keep) != 0;
        v.v[i] &= keep;
    }
    // The message is not dropped here; the remaining valid bits still go to the store.
    if (cleared) LogPrintA(2, "Game message 221: bits of no skill cleared");
    SkillStoreSetBits(v.count, v.v);
    return 1;
}

int OnAddCopies(const void* record, void*) {
    CliRecord r(record);
    const u32 skill = r.U32(), count = r.U32();
    if (BadSkill(skill) || !skill) return Drop(222, kSkillRange);
    // Adding nothing is refused, whereas OnSetCount passes a count of 0 on to the store.
    if (!count) return Drop(222, "count 0");
    SkillStoreAddCopies(skill, count);
    return 1;
}

int OnSetCount(const void* record, void*) {
    CliRecord r(record);
    const u32 skill = r.U32(), count = r.U32();
    if (BadSkill(skill) || !skill) return Drop(223, kSkillRange);
    SkillStoreSetCount(skill, count);
    return 1;
}

int OnRemoveSkill(const void* record, void*) {
    CliRecord r(record);
    const u32 skill = r.U32();
    if (BadSkill(skill) || !skill) return Drop(224, kSkillRange);
    SkillStoreRemove(skill);
    return 1;
}

int OnSealedDeck(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32(), deck = r.U32();
    ChCliSetPreferences225(agent, deck);
    return 1;
}

int OnUnlockOffer(const void* record, void*) {
    CliRecord r(record);
    ChCliOfferShow227(r.U32());
    return 1;
}

// Serves 228 and 229 alike; the id is used only to label a possible drop line.
int OnPendingDone(const void* record, void*) {
    CliRecord r(record);
    SkillRef s;
    if (ReadSkillRef(r, r.Id(), &s)) SkillbarPendingRemove(s.agent, s.skill, s.copy);
    return 1;
}

int OnPendingOther(const void* record, void*) {
    CliRecord r(record);
    SkillRef s;
    if (ReadSkillRef(r, 230, &s)) SkillbarPendingAddOther(s.agent, s.skill, s.copy);
    return 1;
}

int OnRecharge(const void* record, void*) {
    CliRecord r(record);
    SkillRef s;
    if (!ReadSkillRef(r, 231, &s)) return 1;
    // The seconds are the field after the copy, so this read must come after ReadSkillRef.
    SkillbarStartRecharge(s.agent, s.skill, s.copy, r.U32());
    return 1;
}

int OnRechargeEnd(const void* record, void*) {
    CliRecord r(record);
    SkillRef s;
    if (ReadSkillRef(r, 232, &s)) SkillbarEndRecharge(s.agent, s.skill, s.copy);
    return 1;
}

int OnDisable(const void* record, void*) {
    CliRecord r(record);
    SkillRef s;
    if (ReadSkillRef(r, 233, &s)) SkillbarDisable(s.agent, s.skill, s.copy);
    return 1;
}

int OnRechargeTimed(const void* record, void*) {
    CliRecord r(record);
    SkillRef s;
    if (!ReadSkillRef(r, 234, &s)) return 1;
    const u32 total = r.U32();
    const float remaining = AsFloat(r.U32());
    // NaN needs its own test because it compares false with everything, so `remaining < 0.0f`
    // alone would let it pass.
    if (std::isnan(remaining) || remaining < 0.0f) return Drop(234, "a remaining time that is no time");
    SkillbarStartRechargeTimed(s.agent, s.skill, s.copy, total, remaining);
    return 1;
}

int OnForget(const void* record, void*) {
    CliRecord r(record);
    ChCliAgentForget(r.U32());
    return 1;
}

// Each row of kChSkillRecvFormats has its case here. A new message needs both, as an id without a
// case yields null.
MsgHandlerProc HandlerFor(u32 id) {
    switch (id) {
        case 56: return OnChangeDone;
        case 57: return OnAttribCreate;
        case 58: return OnAttribPoints;
        case 59: return OnAttribSecond;
        case 60: return OnAttribAll;
        case 61: return OnAttribSet;
        case 64: return OnBuffSource;
        case 65: return OnBuffSourceRemove;
        case 66: return OnBuffTarget;
        case 67: return OnBuffTimed;
        case 68: return OnBuffExtend;
        case 69: return OnBuffTargetRemove;
        case 101: return OnSlotFlag;
        case 102: return OnSlotFlags;
        case 105: return OnSetActive;
        case 106: return OnClearActive;
        case 131: return OnPlaceOffer;
        case 133:
        case 217: return OnOfferA;
        case 184: return OnSecondaryBits;
        case 185: return OnProfession;
        case 209: return OnAddCharge;
        case 210: return OnClearCharges;
        case 211: return OnSetCharge;
        case 212: return OnConsumeCharge;
        case 213: return OnSecondBits;
        case 214: return OnShowBoth;
        case 215: return OnCaptureEnd;
        case 216: return OnReplace;
        case 218:
        case 251: return OnOfferB;
        case 219: return OnSetSlot;
        case 220: return OnSetBar;
        case 221: return OnKnownBits;
        case 222: return OnAddCopies;
        case 223: return OnSetCount;
        case 224: return OnRemoveSkill;
        case 225: return OnSealedDeck;
        case 226: return OnOffer;
        case 227: return OnUnlockOffer;
        case 228:
        case 229: return OnPendingDone;
        case 230: return OnPendingOther;
        case 231: return OnRecharge;
        case 232: return OnRechargeEnd;
        case 233: return OnDisable;
        case 234: return OnRechargeTimed;
        case 250: return OnForget;
        default: return nullptr;
    }
}

}  // namespace

void ChCliSkillMsgRegister() {
    CliChannelRegister(kChSkillSendFormats, kChSkillRecvFormats, HandlerFor);
}

void CharMsgSend14(u32 agent, u32 changeId, u32 attribute) {
    // The template argument is the record size in bytes, message id included: four bytes for the
    // id and four for each word, here 4 * (1 + 3) = 16. Adding an argument means raising it.
    CliSendWords<16>(14, {agent, changeId, attribute});
}

void CharMsgSend16(u32 agent, u32 changeId, u32 attribute) {
    CliSendWords<16>(16, {agent, changeId, attribute});
}

void CharMsgSend17(u32 agent, u32 count, const u32* attributes, const u32* ranks) {
    // Cut before either list is written, so both carry the same count and neither outgrows its 16
    // elements.
    if (count > 16) count = 16;
    // Id and agent take two words and each list a count plus 16 elements: 4 * (2 + 17 + 17) = 144
    // bytes.
    CliOutRecord<144> r(17);
    r.Put(agent);
    r.PutList(16, count, attributes);
    r.PutList(16, count, ranks);
    CliSend(r);
}

void CharMsgSend29(u32 agent, u32 slot) {
    CliSendWords<12>(29, {agent, slot});
}

void CharMsgSend33(u32 agent, u32 skill, u32 copy, u32 target) {
    CliSendWords<20>(33, {agent, skill, copy, target});
}

void CharMsgSend34(u32 agent, u32 skill, u32 copy) {
    CliSendWords<16>(34, {agent, skill, copy});
}

void CharMsgSend46(u32 skill, u32 copy, u32 target, u32 flag) {
    // Only the low byte of the flag is sent, so a flag of 0x100 would arrive as 0.
    CliSendWords<20>(46, {skill, copy, target, flag & 0xFF});
}

void CharMsgSend67(u32 slot) {
    CliSendWords<8>(67, {slot});
}

void CharMsgSend77(u32 skill, u32 copy, u32 target, u32 flag) {
    CliSendWords<20>(77, {skill, copy, target, flag & 0xFF});
}

void CharMsgSend96() {
    CliSendWords<4>(96, {});
}

void CharMsgSend97(u32 skill) {
    CliSendWords<8>(97, {skill});
}

void CharMsgSend98(u32 agent, u32 slot, u32 skill, u32 copy) {
    CliSendWords<20>(98, {agent, slot, skill, copy});
}

// Sends skills without copies, unlike the single-slot request 98. The record holds id, agent,
// count and eight elements: 4 * 11 = 44 bytes.
void CharMsgSend99(u32 agent, u32 count, const u32* skills) {
    if (count > 8) count = 8;
    CliOutRecord<44> r(99);
    r.Put(agent);
    r.PutList(8, count, skills);
    CliSend(r);
}

void CharMsgSend100(u32 agent, u32 skillA, u32 copyA, u32 skillB, u32 copyB) {
    CliSendWords<24>(100, {agent, skillA, copyA, skillB, copyB});
}

// The slot comes last here but second in CharMsgSend98; all are u32, so the compiler does not
// notice swapped arguments.
void CharMsgSend101(u32 agent, u32 skill, u32 copy, u32 slot) {
    CliSendWords<20>(101, {agent, skill, copy, slot});
}
