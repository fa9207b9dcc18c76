/*
 * Decodes the game channel's store messages and passes their values to the hero, pet, pool, title,
 * vendor, score and observer functions. ChCliStoreMsgRegister pairs each row of the format table
 * with the handler that HandlerFor finds for its id. A handler wraps the record in a CliRecord,
 * reads its fields in sequence and then calls the store, after a range check where it has one.
 * Because reading is purely sequential, the order of reads here and the order of codes in the
 * format table must change together. Handlers return 1 for a dropped message as well as for a
 * handled one.
 */
#include "client/ChCliStoreMsg.h"

#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/ChCliBase.h"
#include "client/ChCliHero.h"
#include "client/ChCliObserver.h"
#include "client/ChCliPet.h"
#include "client/ChCliPools.h"
#include "client/ChCliScore.h"
#include "client/ChCliStoreMsgTables.h"
#include "client/ChCliStoreState.h"
#include "client/ChCliTitle.h"
#include "client/ChCliValues.h"
#include "client/ChCliVendor.h"
#include "const/ConstHero.h"
#include "engine/agent/AgApi.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Returns 1, the same as a handled message, so a handler can return this call directly and the
// caller sees no difference; the log line is the only trace.
int Drop(u32 id, const char* why) {
    LogPrintA(2, "Game message %u dropped: %s", id, why);
    return 1;
}

constexpr const char* kAgentRange = "an agent id outside the store's range";
constexpr const char* kHeroRange = "a hero id past the hero table";
constexpr const char* kPlayerRange = "a player id past the player limit";

// Id 0 is refused too, and kAgMaxAgentId itself is still valid.
bool BadAgent(u32 agent) {
    return agent == 0 || agent > kAgMaxAgentId;
}
// Hero ids count from 0, so the table's size is the first bad value.
bool BadHero(u32 hero) {
    return hero >= kConstHeroCount;
}
// Unlike agents, player 0 passes, and so does the limit itself.
bool BadPlayer(u32 player) {
    return player > kChCliMaxPlayerId;
}

// An array slot: the count, then `room` elements of which count are kept.
std::vector<u32> Words(CliRecord& r, u32 room) {
    const u32 count = r.U32();
    std::vector<u32> out;
    // Every element is read whatever the count, which leaves the reader at the field after the
    // array. With room 16 and count 3, sixteen values are read and the first three kept; a count
    // of 40 keeps sixteen, so the result never exceeds room.
    for (u32 i = 0; i < room; ++i) {
        const u32 v = r.U32();
        if (i < count) out.push_back(v);
    }
    return out;
}

// Consumes two codes of the format: the point, which gives x and y, and then the plane.
MapPos Position(CliRecord& r) {
    MapPos p{};
    p.x = r.F32();
    p.y = r.F32();
    p.plane = r.U32();
    return p;
}

// The message does not say whether the agent is a hero or a pet, so both stores are given the
// mode.
int OnAiMode(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32(), mode = r.U32();
    if (BadAgent(agent)) return Drop(99, kAgentRange);
    HeroSetAiMode(agent, mode);
    PetSetAiMode(agent, mode);
    return 1;
}

// Goes to both stores for the same reason as the mode. Only the agent whose target is set is
// range-checked; the target itself is passed on as it came.
int OnTarget(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32(), target = r.U32();
    if (BadAgent(agent)) return Drop(100, kAgentRange);
    HeroSetTarget(agent, target);
    PetSetTarget(agent, target);
    return 1;
}

int OnHeroMove(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32();
    const MapPos p = Position(r);
    if (BadAgent(agent)) return Drop(103, kAgentRange);
    HeroCommandMoveToPoint(agent, &p);
    return 1;
}

// The hero is checked before the agent, so when both are out of range the log names the hero.
int OnHeroActivate(const void* record, void*) {
    CliRecord r(record);
    const u32 hero = r.U32(), agent = r.U32(), inventory = r.U32(), mode = r.U32();
    if (BadHero(hero)) return Drop(115, kHeroRange);
    if (BadAgent(agent)) return Drop(115, kAgentRange);
    HeroActivate(hero, agent, inventory, mode);
    return 1;
}

// Serves 116 and 117, where 117 is the layout of 116 followed by appearance, colours and a name.
// For 116 those members keep the zeroes and the null name of the empty initialiser.
int OnHeroData(const void* record, void*) {
    CliRecord r(record);
    ChCliHeroData d{};
    d.hero = r.U32();
    d.level = r.U32();
    // Array members set how many fields are read, here and in the two loops below. Resizing one in
    // ChCliHeroData shifts every later read unless the formats of 116 and 117 change with it.
    for (u32& v : d.values) v = r.U32();
    d.value = r.U32();
    d.disabled = r.U32();
    // Declared outside the branch because d.name points into its buffer, which must still exist
    // when HeroDataAdd runs.
    std::u16string name;
    if (r.Id() == 117) {
        d.appearanceFlag = r.U32();
        for (u32& v : d.appearance) v = r.U32();
        for (u32& v : d.colours) v = r.U32();
        name = r.Text(kChNameUnits);
        d.name = name.c_str();
    }
    if (BadHero(d.hero)) return Drop(r.Id(), kHeroRange);
    HeroDataAdd(&d);
    return 1;
}

int OnHeroDeactivate(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32();
    if (BadAgent(agent)) return Drop(118, kAgentRange);
    HeroDeactivate(agent);
    return 1;
}

int OnHeroFlag(const void* record, void*) {
    CliRecord r(record);
    const u32 hero = r.U32();
    if (BadHero(hero)) return Drop(r.Id(), kHeroRange);
    // 119 and 120 have the same layout, so the id alone decides between disabling and enabling.
    if (r.Id() == 119) HeroDisable(hero);
    else HeroEnable(hero);
    return 1;
}

int OnHeroValue(const void* record, void*) {
    CliRecord r(record);
    const u32 hero = r.U32(), value = r.U32();
    if (BadHero(hero)) return Drop(122, kHeroRange);
    HeroSetValue(hero, value);
    return 1;
}

int OnMorale(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32(), value = r.U32();
    if (BadAgent(agent)) return Drop(158, kAgentRange);
    MoraleSet(agent, value);
    return 1;
}

int OnPoolLevel(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32();
    const float fraction = r.F32(), rate = r.F32();
    if (BadAgent(agent)) return Drop(159, kAgentRange);
    PoolsSetLevel(agent, fraction, rate);
    return 1;
}

int OnFocusAgent(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32(), follow = r.U32();
    // BadAgent is not used because agent 0 is accepted here and passed on to the observer; only
    // ids above the range are dropped.
    if (agent > kAgMaxAgentId) return Drop(174, kAgentRange);
    ObserverFocusAgent(agent, follow);
    return 1;
}

int OnFocusPoint(const void* record, void*) {
    CliRecord r(record);
    const u32 point = r.U32();
    // The bound is asked for on each message because it is the observer's current point count, not
    // a constant.
    if (point >= ObserverPointCount()) return Drop(175, "an observation point past the point table");
    ObserverFocusPoint(point);
    return 1;
}

int OnGroupValue(const void* record, void*) {
    CliRecord r(record);
    const u32 player = r.U32(), value = r.U32();
    if (BadPlayer(player)) return Drop(178, kPlayerRange);
    PlayerGroupSetValue(player, value);
    return 1;
}

int OnGroupLeader(const void* record, void*) {
    CliRecord r(record);
    const u32 player = r.U32(), leader = r.U32();
    // Both ids must pass, or the message is dropped whole. Player 0 is accepted as the leader.
    if (BadPlayer(player) || BadPlayer(leader)) return Drop(179, kPlayerRange);
    PlayerGroupSetLeader(player, leader);
    return 1;
}

// The name lies between the owner and the three values, so it must be read before them even though
// it is used later.
int OnPetAdd(const void* record, void*) {
    CliRecord r(record);
    const u32 pet = r.U32(), owner = r.U32();
    const std::u16string name = r.Text(kChNameUnits);
    const u32 value1 = r.U32(), value2 = r.U32(), mode = r.U32();
    if (BadAgent(pet)) return Drop(180, kAgentRange);
    PetAdd(pet, owner, name.c_str(), value1, value2, mode);
    return 1;
}

int OnPetRemove(const void* record, void*) {
    CliRecord r(record);
    const u32 pet = r.U32();
    if (BadAgent(pet)) return Drop(181, kAgentRange);
    PetRemove(pet);
    return 1;
}

int OnPetRename(const void* record, void*) {
    CliRecord r(record);
    const u32 pet = r.U32();
    const std::u16string name = r.Text(kChNameUnits);
    if (BadAgent(pet)) return Drop(182, kAgentRange);
    PetRename(pet, name.c_str());
    return 1;
}

// Large score tables arrive in pieces: each 193 adds up to 64 words to a pending list, which 195
// and 196 then turn into rows. The words must therefore come before the message that uses them.
int OnScoreWords(const void* record, void*) {
    CliRecord r(record);
    const std::vector<u32> w = Words(r, 64);
    if (!ScoreAppendWords(u32(w.size()), w.data())) return Drop(193, "the pending score words are full");
    return 1;
}

// The store refuses when the words gathered from 193 do not match the size announced here, and the
// message is then dropped.
int OnScoreRebuild(const void* record, void*) {
    CliRecord r(record);
    const u32 count = r.U32(), rows = r.U32();
    if (!ScoreRebuild(count, rows)) return Drop(195, "the pending words do not fill the rows");
    return 1;
}

// Entries must come in order: a number that is not the next one is refused, as are pending words
// that do not fill the entry.
int OnScoreAppend(const void* record, void*) {
    CliRecord r(record);
    const u32 entry = r.U32(), rows = r.U32();
    if (!ScoreAppend(entry, rows)) return Drop(196, "not the next entry, or the pending words do not fill it");
    return 1;
}

// Handles ids 197 to 208. All but 198 and 208 begin with a kind byte, so those two are dealt with
// before the shared read of kind; reading it first would swallow their first field.
int OnTransaction(const void* record, void*) {
    CliRecord r(record);
    const u32 id = r.Id();
    if (id == 198) {
        ChCliInteractWith(r.U32());
        return 1;
    }
    if (id == 208) {
        const u32 a = r.U32(), b = r.U32();
        ChCliNotify208(a, b);
        return 1;
    }
    const u32 kind = r.U32();
    switch (id) {
        case 197: ChCliTransaction197(kind, r.U32()); break;
        case 199: {
            // The collector's coded text, checked by its page.
            const std::u16string text = r.RawText(0x7a);
            // The offer's values must already be there when its text arrives. The text has been
            // read by now, but without values it is dropped.
            if (!ChCliVendorHasOffer()) return Drop(199, "an offer without values");
            ChCliTransactionOffer(kind, text.c_str());
            break;
        }
        case 200: ChCliTransactionFailed(kind, r.U32()); break;
        case 201: {
            const u32 value = r.U32();
            // At most 16 values are kept, so the count passed on is the list's own size and not
            // the number the server sent.
            const std::vector<u32> v = Words(r, 16);
            ChCliTransactionValues(kind, value, u32(v.size()), v.data());
            break;
        }
        case 202: {
            // Read into variables first because C++ does not fix the order in which function
            // arguments are evaluated; two reads inside the call could swap a and b. The
            // declarations run left to right.
            const u32 a = r.U32(), b = r.U32();
            ChCliTransaction202(kind, a, b);
            break;
        }
        case 203: ChCliTransaction203(kind, r.U32()); break;
        case 204: ChCliTransactionList(kind, r.U32()); break;
        case 205: ChCliTransactionPairs(kind); break;
        case 206: ChCliTransactionDone(kind); break;
        case 207: {
            const u32 a = r.U32(), b = r.U32(), c = r.U32();
            ChCliTransaction207(kind, a, b, c);
            break;
        }
        default: break;
    }
    return 1;
}

int OnBalances(const void* record, void*) {
    CliRecord r(record);
    u32 b[kPointKinds];
    // Fills one balance per point kind in the order of the kinds, so the format of 235 must carry
    // exactly kPointKinds values.
    for (u32& v : b) v = r.U32();
    ChCliSetPointBalances(b);
    return 1;
}

int OnCharValue(const void* record, void*) {
    CliRecord r(record);
    const u32 v = r.U32();
    switch (r.Id()) {
        case 236: ChCliSetValue236(v); break;
        case 237: ChCliSetValue237(v); break;
        case 238: ChCliSetValue238(v); break;
        case 239: ChCliSetValue239(v); break;
        case 244: ChCliSetValue244(v); break;
        default: break;
    }
    return 1;
}

int OnAddBalance(const void* record, void*) {
    CliRecord r(record);
    const u32 kind = r.U32(), amount = r.U32();
    if (kind > kPointKindLast) return Drop(240, "a point kind above 14");
    // The amount travels unsigned but is meant as signed: 0xFFFFFFFF reaches the store as -1, so a
    // balance can also go down.
    ChCliAddPointBalance(kind, s32(amount));
    return 1;
}

int OnVisibility(const void* record, void*) {
    CliRecord r(record);
    const u32 bits = r.U32(), mask = r.U32();
    ChCliSetVisibilityFlags(bits, mask);
    return 1;
}

// 242 and 243 do the same work and differ only in the name given to the view.
int OnStateFlags(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32(), flags = r.U32();
    if (BadAgent(agent)) return Drop(r.Id(), kAgentRange);
    PoolsSetFlags(agent, flags);
    IChCliStores::View(r.Id() == 242 ? "AvAgentFlags" : "AvAgentFlags2", agent, {flags});
    // The agent may have no base yet; the pools and the view have the flags by then, and only this
    // last step is skipped.
    if (CChCliBase* base = BaseFind(agent)) BaseSetStateFlags(base, flags);
    return 1;
}

int OnTier(const void* record, void*) {
    CliRecord r(record);
    const u32 tier = r.U32(), flags = r.U32(), rank = r.U32();
    const std::u16string name = r.Text(kChShortNameUnits);
    // Tiers share the title limit, and kTitleLimit itself is already out of range.
    if (tier >= kTitleLimit) return Drop(245, "a tier number past the limit");
    ChCliTitleTierSet(tier, flags, rank, name.c_str());
    return 1;
}

int OnPlayerTier(const void* record, void*) {
    CliRecord r(record);
    const u32 player = r.U32(), tier = r.U32();
    if (BadPlayer(player)) return Drop(246, kPlayerRange);
    ChCliPlayerSetValue(player, tier);
    return 1;
}

int OnTitlePoints(const void* record, void*) {
    CliRecord r(record);
    const u32 title = r.U32(), points = r.U32();
    ChCliTitleSetValue(title, points);
    return 1;
}

int OnTitle(const void* record, void*) {
    CliRecord r(record);
    const u32 title = r.U32();
    u32 values[8];
    for (u32& v : values) v = r.U32();
    // Both names are read in one declaration, whose parts run left to right, so first is the name
    // that comes first in the message.
    const std::u16string first = r.Text(kChShortNameUnits), second = r.Text(kChShortNameUnits);
    if (title >= kTitleLimit) return Drop(248, "a title number past the limit");
    ChCliTitleSet(title, values, first.c_str(), second.c_str());
    return 1;
}

int OnBits(const void* record, void*) {
    CliRecord r(record);
    const std::vector<u32> w = Words(r, 32);
    ChCliSetBits252(u32(w.size()), w.data());
    return 1;
}

int OnBit(const void* record, void*) {
    CliRecord r(record);
    const u32 bit = r.U32(), a = r.U32(), b = r.U32();
    ChCliSetBit253(bit, a, b);
    return 1;
}

int OnPair(const void* record, void*) {
    CliRecord r(record);
    const u32 a = r.U32(), b = r.U32();
    ChCliSetPair254(a, b);
    return 1;
}

// Gives null for an id it does not know, so a new row in the format table also needs a case here.
// The transaction ids 197 to 208 are caught as a range in the default branch.
MsgHandlerProc HandlerFor(u32 id) {
    switch (id) {
        case 99: return OnAiMode;
        case 100: return OnTarget;
        case 103: return OnHeroMove;
        case 115: return OnHeroActivate;
        case 116:
        case 117: return OnHeroData;
        case 118: return OnHeroDeactivate;
        case 119:
        case 120: return OnHeroFlag;
        case 122: return OnHeroValue;
        case 158: return OnMorale;
        case 159: return OnPoolLevel;
        case 174: return OnFocusAgent;
        case 175: return OnFocusPoint;
        case 178: return OnGroupValue;
        case 179: return OnGroupLeader;
        case 180: return OnPetAdd;
        case 181: return OnPetRemove;
        case 182: return OnPetRename;
        case 193: return OnScoreWords;
        case 195: return OnScoreRebuild;
        case 196: return OnScoreAppend;
        case 235: return OnBalances;
        case 236:
        case 237:
        case 238:
        case 239:
        case 244: return OnCharValue;
        case 240: return OnAddBalance;
        case 241: return OnVisibility;
        case 242:
        case 243: return OnStateFlags;
        case 245: return OnTier;
        case 246: return OnPlayerTier;
        case 247: return OnTitlePoints;
        case 248: return OnTitle;
        case 252: return OnBits;
        case 253: return OnBit;
        case 254: return OnPair;
        default: return id >= 197 && id <= 208 ? OnTransaction : nullptr;
    }
}

}  // namespace

void ChCliStoreMsgRegister() {
    std::vector<MsgRecvEntry> recv;
    // The first word of each format is the message id, which selects the handler; table and
    // handlers are thus matched by id and not by position.
    for (const GcMsgFormat& f : kChStoreRecvFormats) recv.push_back({f.words, f.count, HandlerFor(f.words[0])});
    // The null and 0 stand for an empty send list: only received messages are registered here.
    MsgChannelRegister(kCliProtocol, kCliSubProtocol, nullptr, 0, recv.data(), u32(recv.size()));
}
