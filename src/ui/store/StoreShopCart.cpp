/*
 * Keeps the store cart: which entries may be bought together with what the account owns, what they
 * cost, and which one is the featured entry. StoreCartCanAdd asks StoreCartHowManyMore, which goes
 * through the rule table, the account bits and the cart's groups and ends in ByOwnedCount;
 * StoreCartAdd checks none of this, so the question comes first. Cart changes are broadcast to the
 * frames, and a removal also drops lines whose needs are no longer met. Prices live in one table
 * shared by all carts, filled by StoreCartTakeCatalogue after StoreCatalogueUsable has accepted
 * the reply. Two small frame classes at the end draw a hover highlight and a picture tile.
 */
#include "ui/store/StoreShopCart.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "net/gc/GcApi.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/store/StoreStates.h"

namespace IStoreShopCart {

// What stands against or limits buying an entry. The campaign bits 1, 2 and 4 are tested against
// the account's C and also mean cart groups 2, 4 and 8; access1 and access2 are tested against A1
// and A2; owned is the account id whose count ByOwnedCount judges, with 0 for none.
struct Rule {
    u32 campaign, reserved, access1, access2, owned, entry;
};

// The purchase rules, one row per entry that may be bought.
constexpr std::array<Rule, 89> MakeRules() {
    // Entries without a row here, such as 20 to 26 and 30, can't be bought: FindRule gives null
    // for them and StoreCartHowManyMore then answers 0.
    std::array<Rule, 89> r{};
    u32 n = 0;
    auto add = [&](u32 entry, u32 campaign, u32 a1, u32 a2, u32 owned) { r[n++] = {campaign, 0, a1, a2, owned, entry}; };
    for (u32 e = 0; e <= 6; ++e) add(e, 1, 0, 0, 0);
    for (u32 e = 7; e <= 13; ++e) add(e, 2, 0, 0, 0);
    add(14, 4, 0, 0, 0);
    add(15, 4, 0, 0, 0);
    add(16, 0, 0x10000, 0, 0);
    add(17, 0, 0x20000, 0, 0);
    add(18, 1, 0x20000, 0, 0);
    add(19, 0, 0, 0, 1);
    add(27, 0, 0, 0, 15);
    add(28, 0, 0, 0, 17);
    add(29, 0, 0, 0, 18);
    for (u32 e = 31; e <= 36; ++e) add(e, 1, 0x3f80, 0, 0);
    for (u32 e = 37; e <= 42; ++e) add(e, 0, 0x3f80, 0, 0);
    for (u32 e = 43; e <= 48; ++e) add(e, 1, 0x3f80, 0, 0);
    // Owned ids don't run with the entries, so they are listed by position: entry 54 is 49 + 5 and
    // takes id 88. ByOwnedCount switches on these ids but looks in the cart by entry, so a change
    // here must be matched there.
    const u32 ids49[] = {28, 29, 30, 31, 32, 88, 33};
    for (u32 i = 0; i < 7; ++i) add(49 + i, 0, 0, 0, ids49[i]);
    add(56, 0, 0, 2, 0);
    add(57, 0, 0, 0, 87);
    const u32 ids58[] = {91, 92, 89, 90, 93};
    for (u32 i = 0; i < 5; ++i) add(58 + i, 0, 0, 0, ids58[i]);
    add(63, 7, 0, 0, 0);
    const u32 camp64[] = {1, 2, 4, 7};
    for (u32 i = 0; i < 4; ++i) add(64 + i, camp64[i], 0x20000, 0, 0);
    const u32 ids68[] = {98, 99, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 112, 114, 115, 117};
    for (u32 i = 0; i < 16; ++i) add(68 + i, 0, 0, 0, ids68[i]);
    for (u32 i = 0; i < 6; ++i) add(87 + i, 0, 0, 0, 118 + i);
    const u32 ids93[] = {124, 125, 126, 129, 130, 131, 132};
    for (u32 i = 0; i < 7; ++i) add(93 + i, 0, 0, 0, ids93[i]);
    return r;
}
constexpr std::array<Rule, 89> kRules = MakeRules();
// Shows that the adds fill the table exactly: one row too few would leave the last slot's entry at
// 0, and one too many would write past the array, which a constant expression does not allow.
static_assert(kRules[88].entry == 99);

// The order is the priority in which FirstFeaturedInCart picks, so 14 wins over 7 when the cart
// holds both. The set must stay the same as the one IsFeaturedKind tests.
constexpr u32 kFeatured[] = {14, 7, 8, 9, 10, 11, 12, 31, 32, 33, 34, 35, 36};
// Entries that StoreCartRemove judges again after each removal, in this order. An entry that can
// lose its needs but is missing here would stay in the cart.
constexpr u32 kDependants[] = {87, 88, 89, 84, 80, 85, 81, 82, 86, 83, 74, 75, 76, 77, 78, 79, 73, 71, 72,
                               70, 68, 69, 61, 58, 59, 60, 62, 19, 56, 17, 49, 50, 51, 52, 53, 55, 57};

// Indexed by table minus one, entry and currency. Zero means no price, which is also the state
// before the first catalogue.
float s_prices[3][kStoreEntryCount][kStoreCurrencyCount];

const Rule* FindRule(u32 entry) {
    const Rule* found = nullptr;
    for (const Rule& r : kRules)
        if (r.entry == entry) found = &r;
    return found;
}

// Groups are single bits so that callers can ask for several in one mask. An entry can be in more
// than one: 63 is in 2, 4 and 8, so having it in the cart counts as having all three.
bool InGroup(u32 entry, u32 group) {
    auto in = [entry](std::initializer_list<u32> list) {
        return std::find(list.begin(), list.end(), entry) != list.end();
    };
    switch (group) {
        case 2: return (entry >= 31 && entry <= 36) || in({63, 18, 64, 67});
        case 4: return (entry >= 7 && entry <= 12) || in({63, 65, 67});
        case 8: return in({14, 63, 66, 67});
        case 16: return in({17, 18, 64, 65, 66, 67});
        default: return false;
    }
}

bool IsFeaturedKind(u32 entry) {
    return (entry >= 7 && entry <= 12) || entry == 14 || (entry >= 31 && entry <= 36);
}

// The except argument lets StoreCartIsDiscounted look for a second featured entry beside the
// current one.
u32 FirstFeaturedInCart(const StoreCart* cart, u32 except = kStoreNoEntry) {
    for (u32 e : kFeatured)
        if (e != except && StoreCartIndexOf(cart, e) >= 0) return e;
    return kStoreNoEntry;
}

u32 Entry(const StoreCartLine& line) {
    return line.row->entry;
}

void Broadcast(u32 code, uintptr_t w) {
    FrameBroadcast(code, w, 0);
}

void BroadcastPair(u32 code, u32 a, u32 b) {
    const u32 pair[2] = {a, b};
    FrameBroadcast(code, uintptr_t(pair), 0);
}

float ReadFloat(const u8* p) {
    const u32 bits = LeGet32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// The account's state as the rules read it.
struct Account {
    // F holds the low access bits, C its low six and E its low three. A1 keeps bits 7 to 13, 16
    // and 17 of the second access value, and A2 keeps bits 32 and 33, moved down to 1 and 2. The
    // values are read anew for each object, so an Account should not be kept across account
    // changes.
    u32 F, C, E, A1, A2;
    Account() {
        const u64 a = GcGetAccountAccess(0), b = GcGetAccountAccess2(0);
        F = u32(a);
        C = F & 0x3f;
        E = F & 7;
        A1 = u32(b) & 0x33f80;
        A2 = u32(b >> 32) & 3;
    }
};

u32 Owned(u32 id) {
    return id ? GcGetAccountIdCount(id) : 0;
}

u32 Left(u32 max, u32 used) {
    return max > used ? max - used : 0;
}

// The owned-count rules (the last step of HowManyMore).
u32 ByOwnedCount(const StoreCart* cart, const Account& acc, u32 c, u32 max, u32 inCart) {
    // K counts units by entry while Owned counts by account id; the two number ranges overlap, so
    // mixing them up compiles without complaint. Id 99, for example, belongs to entry 69, while
    // entry 99 has id 132.
    auto K = [cart](u32 e) { return StoreCartCountOf(cart, e); };
    auto G = [cart](u32 g) { return StoreCartGroupInCart(cart, g) != 0; };
    const u32 l = Owned(c);
    // Entry 54 stands in for the campaign or group that ids 28 to 33 otherwise need.
    const bool e54 = K(54) != 0;
    // True when the account has none of the six C bits and the cart holds nothing from any group
    // either; a campaign waiting in the cart is as good as an owned one.
    const bool noCampaign = acc.C == 0 && !G(~0u);
    const bool single = l || inCart;
    auto finalStep = [inCart] { return inCart == 0 ? 1u : 0u; };
    auto asOne = [&] { return l ? 0u : finalStep(); };
    // Each part of a pair; the pair itself (checkPair) refuses while both
    // parts are held.
    auto part = [&](bool refuse, bool allowed) -> u32 {
        if (single || noCampaign || refuse) return 0;
        return allowed ? 1 : 0;
    };
    switch (c) {
        case 1: {
            if (noCampaign) return 0;
            // Each campaign bit in E and the 0x20000 access bit count one, less the first, and
            // each one left excuses two owned units. With two E bits and the access bit, freeUnits
            // is 2, so 5 owned units count as 1 used.
            const s32 freeUnits = std::max(0, s32(std::popcount(acc.E)) + ((acc.A1 & 0x20000) ? 1 : 0) - 1);
            const u32 used = u32(std::max(0, s32(l) - 2 * freeUnits));
            // The cart decides only whether the answer is zero; otherwise the result is the
            // ceiling for the line, not what is left after it. That suits StoreCartCanAdd, which
            // tests for nonzero, and StoreCartSetCount, which passes no cart count.
            return inCart + used < max ? max - used : 0;
        }
        case 15:
        case 17:
        case 18: return asOne();
        case 88:
            // Refused once each of its parts is covered: 15 or 29, 17 or 30, 18 or 31, and 32. A
            // single part still missing keeps it on sale.
            if ((Owned(15) || Owned(29)) && (Owned(17) || Owned(30)) && (Owned(18) || Owned(31)) && Owned(32)) return 0;
            return asOne();
        case 28:
            if (Owned(15) || Owned(17) || Owned(18)) return 0;
            [[fallthrough]];
        case 33:
            if (acc.C == 0 && !G(~0u) && !e54) return 0;
            return asOne();
        case 29:
        case 30:
        case 31: {
            // Maps id 29, 30 or 31 to its own row of the arrays. Id 30 gives i = 1: refused if 17
            // is owned, and otherwise it needs bit 16 in F, group 4 in the cart, or entry 54.
            const u32 i = c - 29;
            const u32 owned[3] = {15, 17, 18}, bit[3] = {8, 16, 32}, group[3] = {2, 4, 8};
            if (Owned(owned[i])) return 0;
            if (!(acc.F & bit[i]) && !G(group[i]) && !e54) return 0;
            return asOne();
        }
        case 32:
            if (!(acc.A2 & 1) && !G(16) && !e54) return 0;
            return asOne();
        case 89:
        case 90:
        case 91:
        case 92:
        case 93:
            if (noCampaign || l + inCart >= max) return 0;
            return Left(max, l);
        // Pairs that the 132 set holds as parts.
        case 98:
        case 99: return part(Owned(132) || K(99), !Owned(101) && K(70) == 0);
        // The pair is refused only when both halves are held, owned or in the cart. With 99 owned
        // and 98 neither owned nor in the cart, 101 can still be bought.
        case 101: return part(Owned(132) || K(99), !(Owned(99) || K(69)) || (!Owned(98) && K(68) == 0));
        case 108:
        case 109: return part(Owned(132) || K(99), !Owned(110) && K(79) == 0);
        case 110: return part(Owned(132) || K(99), !(Owned(109) || K(78)) || (!Owned(108) && K(77) == 0));
        case 129:
        case 130: return part(Owned(132) || K(99), !Owned(131) && K(98) == 0);
        case 131: return part(Owned(132) || K(99), !(Owned(130) || K(97)) || (!Owned(129) && K(96) == 0));
        // Pairs without the 132 set.
        case 102:
        case 103: return part(false, !Owned(104) && K(73) == 0);
        // Unlike the pairs above, this one is refused as soon as either half is held: the first
        // half through refuse, the second through allowed.
        case 104: return part(Owned(102) || K(71), !Owned(103) && K(72) == 0);
        case 105:
        case 106: return part(false, !Owned(107) && K(76) == 0);
        case 107: return part(Owned(105) || K(74), !Owned(106) && K(75) == 0);
        case 121:
        case 122: return part(false, !Owned(123) && K(92) == 0);
        case 123: return part(Owned(122) || K(91), !Owned(121) && K(90) == 0);
        case 124:
        case 125: return part(false, !Owned(126) && K(95) == 0);
        case 126: return part(Owned(124) || K(93), !Owned(125) && K(94) == 0);
        case 112:
        case 114:
        case 115: return part(false, !Owned(117) && K(83) == 0);
        case 117: {
            // Each part counts once, whether owned, in the cart or both. Id 112 owned and entry 81
            // in the cart make 2, which refuses the set of three.
            const u32 held = u32(Owned(112) || K(80)) + u32(Owned(114) || K(81)) + u32(Owned(115) || K(82));
            return part(false, held < 2);
        }
        case 118:
        case 119: {
            if (noCampaign || Owned(120) || K(89)) return 0;
            // Ids 118 and 119 share one budget in which a 119 weighs three. Two owned 118 and one
            // entry 88 in the cart give t = 2 + 3 = 5, which still allows one more 119; at 6 it is
            // refused.
            const u32 t = K(87) + 3 * (K(88) + Owned(119)) + Owned(118);
            if (c == 118) return t > 8 ? 0 : Left(max, t);
            return t > 5 ? 0 : t < 3 ? 2 : 1;
        }
        case 120:
            if (noCampaign || Owned(118) || K(87) || Owned(119) || K(88)) return 0;
            return !Owned(120) && K(89) == 0 ? 1 : 0;
        case 132: {
            if (single || noCampaign) return 0;
            // Counts how much of the set is owned: single parts weigh one and pairs two, six being
            // the whole. Owning 101, 110 and 129 gives 2 + 2 + 1 = 5, so the set is still sold.
            // Any part in the cart refuses it outright.
            u32 units = 0;
            for (u32 id : {99u, 98u, 108u, 109u, 129u, 130u}) units += Owned(id) ? 1 : 0;
            for (u32 id : {131u, 110u, 101u}) units += Owned(id) ? 2 : 0;
            for (u32 e : {69u, 68u, 77u, 78u, 96u, 97u, 98u, 79u, 70u})
                if (K(e)) return 0;
            return units < 6 ? 1 : 0;
        }
        default: return Left(max, inCart);
    }
}

}  // namespace IStoreShopCart

using namespace IStoreShopCart;

s32 StoreCartIndexOf(const StoreCart* cart, u32 entry) {
    for (size_t i = 0; i < cart->lines.size(); ++i)
        if (Entry(cart->lines[i]) == entry) return s32(i);
    return -1;
}

u32 StoreCartCountOf(const StoreCart* cart, u32 entry) {
    const s32 i = StoreCartIndexOf(cart, entry);
    return i < 0 ? 0 : cart->lines[size_t(i)].count;
}

u32 StoreCartUnits(const StoreCart* cart) {
    u32 units = 0;
    for (const StoreCartLine& l : cart->lines) units += l.count;
    return units;
}

bool StoreCartIsReady(const StoreCart* cart) {
    if (cart->lines.empty()) return false;
    for (const StoreCartLine& l : cart->lines)
        if (l.count < 1) return false;
    return true;
}

// Adds one unit without asking the rules or the unit limit, so StoreCartCanAdd must have said yes.
// A new line keeps a pointer to the constant row, not a copy of it.
void StoreCartAdd(StoreCart* cart, u32 entry) {
    KV_ASSERTM(entry < kStoreEntryCount, "StoreShopCart: entry");
    const s32 i = StoreCartIndexOf(cart, entry);
    if (i >= 0) {
        StoreCartLine& line = cart->lines[size_t(i)];
        ++line.count;
        BroadcastPair(STORE_MSG_CART_COUNT, entry, line.count);
        return;
    }
    if (cart->lines.capacity() == cart->lines.size()) cart->lines.reserve(cart->lines.size() + 32);
    cart->lines.push_back({ConstStoreGet(entry), 1});
    // The first featured entry takes the place; later ones are settled by kFeatured's order, so
    // adding 14 to a cart that holds 7 makes 14 the featured one. This comes before the broadcast
    // so that listeners see the new state.
    if (IsFeaturedKind(entry))
        cart->featured = cart->featured == kStoreNoEntry ? entry : FirstFeaturedInCart(cart);
    Broadcast(STORE_MSG_CART_ADDED, entry);
}

void StoreCartRemove(StoreCart* cart, u32 entry) {
    const s32 i = StoreCartIndexOf(cart, entry);
    KV_ASSERTM(i >= 0, "StoreShopCart: removing an entry the cart does not hold");
    // The last line moves into the gap, so the order of lines changes and indices taken before a
    // removal no longer hold.
    cart->lines[size_t(i)] = cart->lines.back();
    cart->lines.pop_back();
    if (cart->featured == entry) cart->featured = FirstFeaturedInCart(cart);
    Broadcast(STORE_MSG_CART_REMOVED, entry);
    for (u32 d : kDependants) {
        if (StoreCartIndexOf(cart, d) < 0) continue;
        // An entry already in the cart often has no units left and gets kStoreAddNotAvailable,
        // which must not remove it; only a reason naming a missing need does. When 14 goes and no
        // campaign is left in account or cart, 17 gets kStoreAddNeedsCampaign and goes too. The
        // call to itself then judges what depended on 17.
        const u32 reason = StoreCartCanAdd(cart, d);
        if (reason != kStoreAddOk && reason != kStoreAddNotAvailable) StoreCartRemove(cart, d);
    }
}

void StoreCartSetCount(StoreCart* cart, u32 entry, u32 count) {
    const s32 i = StoreCartIndexOf(cart, entry);
    KV_ASSERTM(i >= 0, "StoreShopCart: a count for an entry the cart does not hold");
    // Passing false keeps the line's own units from being subtracted, since count is the new total
    // and not an increase. The result can be 0; the line then stays in the cart and
    // StoreCartIsReady answers false.
    const u32 n = std::min(count, StoreCartHowManyMore(cart, entry, false));
    cart->lines[size_t(i)].count = n;
    BroadcastPair(STORE_MSG_CART_COUNT, entry, n);
}

void StoreCartClear(StoreCart* cart) {
    for (const StoreCartLine& l : cart->lines) Broadcast(STORE_MSG_CART_REMOVED, Entry(l));
    cart->lines.clear();
    cart->lines.shrink_to_fit();
    // After the message for each line, all ones in place of an entry tells listeners that the
    // whole cart was cleared.
    Broadcast(STORE_MSG_CART_REMOVED, 0xFFFFFFFFu);
    if (cart->featured != kStoreNoEntry) {
        cart->featured = kStoreNoEntry;
        // priceMode 2 gives the reduced price to the first featured entry. A noted purchase keeps
        // the mode the server sent.
        if (!cart->purchased) cart->priceMode = 2;
    }
}

void StoreCartSetPhoneProduct(StoreCart* cart, u32 entry) {
    cart->phoneProduct = entry;
    Broadcast(STORE_MSG_PAY_BY_PHONE, entry);
}

u32 StoreCartGetPhoneProduct(const StoreCart* cart) {
    return cart->phoneProduct;
}

void StoreCartNotePurchase(StoreCart* cart, const u8* reply) {
    // Once set, the mark is not cleared here by a later reply with a zero amount. The reply must
    // hold at least 28 bytes.
    if (ReadFloat(reply + 24) > 0) cart->purchased = 1;
}

bool StoreCatalogueUsable(const u8* reply, u32 length, const char** why, u32* value) {
    auto fail = [&](const char* field, u32 v) {
        if (why) *why = field;
        if (value) *value = v;
        return false;
    };
    // The length goes first because the reads below rely on it. The why and value arguments may be
    // null and are written only on failure.
    if (!reply || length != kStoreCatalogueBytes) return fail("length", length);
    if (const u32 c = LeGet32(reply + 4); c >= kStoreCurrencyCount) return fail("currency", c);
    if (const u32 m = LeGet32(reply + 8); m > 3) return fail("price mode", m);
    if (const u32 n = LeGet32(reply + 12); n > kStoreCatalogueMaxProducts) return fail("product count", n);
    return true;
}

void StoreCartTakeCatalogue(StoreCart* cart, const u8* reply) {
    cart->currency = LeGet32(reply + 4);
    // Products that this reply leaves out must not keep an older list price, so table 1 starts
    // from zero.
    std::memset(s_prices[0], 0, sizeof s_prices[0]);
    const u32 n = std::min(LeGet32(reply + 12), kStoreCatalogueMaxProducts);
    // Tables 1, 3 and 2, in that order in the reply.
    constexpr u32 kBlock[3] = {528, 4624, 2576};
    // Codes start at 16 and prices at the block offsets, 512 bytes per currency and 4 per product:
    // product 2 in currency 1 of table 1 is at 528 + 512 + 8 = 1048. Several entries can share a
    // code, as 0 to 5 share code 1, so the search goes on after a match and fills them all.
    for (u32 i = 0; i < n; ++i) {
        const u32 code = LeGet32(reply + 16 + 4 * i);
        for (u32 j = 0; j < kStoreEntryCount; ++j) {
            if (StoreGetProductCode(j) != code) continue;
            for (u32 t = 0; t < 3; ++t)
                for (u32 k = 0; k < kStoreCurrencyCount; ++k)
                    s_prices[t][j][k] = ReadFloat(reply + kBlock[t] + 512 * k + 4 * i);
        }
    }
    cart->priceMode = LeGet32(reply + 8);
}

void StoreCartSwapLanguage(StoreCart* cart) {
    const u32 language = StoreLanguage();
    // The first line speaks for the cart: if its row is already in the store language, nothing is
    // changed or broadcast.
    if (!cart->lines.empty() && cart->lines[0].row->value == language) return;
    for (StoreCartLine& line : cart->lines) {
        const u32 old = Entry(line), code = StoreGetProductCode(old);
        const ConstStoreKindRange range = ConstStoreKindRows(line.row->type);
        if (!range.first) continue;
        // Looks among the rows of the same type for one with the same product code in the wanted
        // language, or with language 0, which fits any. The range includes its last row. A line
        // without a match keeps its row, and the featured entry follows its line to the new
        // number.
        for (const ConstStoreRow* const* r = range.first; r <= range.last; ++r) {
            if (StoreGetProductCode((*r)->entry) != code || ((*r)->value != language && (*r)->value != 0)) continue;
            line.row = *r;
            BroadcastPair(STORE_MSG_CART_VARIANT, old, (*r)->entry);
            if (cart->featured == old) cart->featured = (*r)->entry;
            break;
        }
    }
    Broadcast(STORE_MSG_CART_VARIANTS_DONE, 0);
}

u32 StoreCartGroupInCart(const StoreCart* cart, u32 groups) {
    if (groups == ~0u) groups = 2 | 4 | 8 | 16;
    for (const StoreCartLine& l : cart->lines)
        for (u32 g : {2u, 4u, 8u, 16u})
            if ((groups & g) && InGroup(Entry(l), g)) return 1;
    return 0;
}

// How many units the rules allow, 0 when refused. With countCart the units already in the cart are
// taken into account. The checks run from special entries to general ones, and several return
// early, so moving one changes which rules an entry meets.
u32 StoreCartHowManyMore(const StoreCart* cart, u32 entry, bool countCart) {
    const Rule* rule = FindRule(entry);
    if (!rule) return 0;
    const Account acc;
    const u32 max = ConstStoreGet(entry)->count;
    const u32 inCart = countCart ? StoreCartCountOf(cart, entry) : 0;
    auto K = [cart](u32 e) { return StoreCartCountOf(cart, e); };
    auto G = [cart](u32 g) { return StoreCartGroupInCart(cart, g) != 0; };
    if (entry == 63 || entry == 67) {
        // Refused with two or more of the three low campaign bits, as with F & 7 = 3, or with any
        // of their groups in the cart; one owned campaign is still allowed.
        if (std::popcount(acc.F & 7) > 1 || G(2) || G(4) || G(8)) return 0;
        return Left(max, inCart);
    }
    const u32 camp = rule->campaign;
    // Campaign bits and group bits differ by one place: 1 goes with group 2, 2 with 4 and 4 with
    // 8. Entry 14 has campaign 4, so anything from group 8 in the cart refuses it, as does bit 4
    // on the account.
    if (((camp & 1) && G(2)) || ((camp & 2) && G(4)) || ((camp & 4) && G(8))) return 0;
    if (camp & acc.C) return 0;
    // Returns before the access test below, so the 0x3f80 in these rows does not stop an account
    // that has such bits.
    if (entry >= 31 && entry <= 36) return Left(max, inCart);
    if (entry == 57) return acc.C == 0 || G(30) || Owned(rule->owned) ? 0 : Left(max, inCart);
    if (entry >= 64 && entry <= 66) {
        const u32 group = entry == 64 ? 2 : entry == 65 ? 4 : 8;
        return Owned(rule->owned) || G(group) || K(17) ? 0 : Left(max, inCart);
    }
    if ((rule->access1 & acc.A1) || (rule->access2 & acc.A2)) return 0;
    if (rule->access1 & 0x20000) {
        if (camp & 1) {
            if ((K(17) || G(2)) && entry != 64) return 0;
        } else if (camp & 2) {
            if ((K(17) || G(4)) && entry != 65) return 0;
        } else if (camp & 4) {
            if ((K(17) || G(8)) && entry != 66) return 0;
        } else {
            if (K(18) || K(64) || K(65) || K(66) || K(67)) return 0;
            // The argument of G is a mask, not an entry: 14 is groups 2, 4 and 8 together. Entry
            // 17 needs one of these campaigns, on the account or in the cart.
            if (acc.E == 0 && !G(14)) return 0;
        }
    } else if ((rule->access2 & 2) && acc.E == 0 && !G(14)) {
        return 0;
    }
    if (rule->access1 & 0x3f80) {
        if (camp) return K(18) ? 0 : Left(max, inCart);
        // Only entries 37 to 42 get here, having access bits but no campaign; they extend the
        // first campaign and need it on the account, not just in the cart.
        return (acc.F & 1) ? Left(max, inCart) : 0;
    }
    return ByOwnedCount(cart, acc, rule->owned, max, inCart);
}

// The full cart is checked first, then the rules; the rest only finds the reason for a refusal. A
// "needs" reason is given only when the campaign is missing from both account and cart, and
// StoreCartRemove relies on this to tell lost needs from used-up units.
u32 StoreCartCanAdd(const StoreCart* cart, u32 entry) {
    if (StoreCartUnits(cart) > kStoreCartMaxUnits - 1) return kStoreAddCartFull;
    if (StoreCartHowManyMore(cart, entry, true)) return kStoreAddOk;
    const Account acc;
    auto G = [cart](u32 g) { return StoreCartGroupInCart(cart, g) != 0; };
    const bool e54 = StoreCartCountOf(cart, 54) != 0;
    auto needsIts = [&](bool has, u32 group) {
        return has ? kStoreAddNotAvailable : (!G(group) && !e54 ? kStoreAddNeedsItsCampaign : kStoreAddNotAvailable);
    };
    if (entry == 17 || entry == 56) return acc.E || G(14) ? kStoreAddNotAvailable : kStoreAddNeedsCampaign;
    if (entry == 19 || (entry >= 58 && entry <= 62) || (entry >= 68 && entry <= 83) || entry == 87 ||
        (entry >= 90 && entry <= 99))
        return acc.C || G(~0u) ? kStoreAddNotAvailable : kStoreAddNeedsCampaign;
    if (entry >= 37 && entry <= 42) return (acc.F & 1) ? kStoreAddNotAvailable : kStoreAddNeedsFirstCampaign;
    switch (entry) {
        case 49:
        case 55: return needsIts(acc.C != 0, ~0u);
        case 50: return needsIts(acc.F & 8, 2);
        case 51: return needsIts(acc.F & 16, 4);
        case 52: return needsIts(acc.F & 32, 8);
        case 53: return needsIts(acc.A2 & 1, 16);
        case 57: return acc.E == 0 && !G(30) ? kStoreAddNeedsCampaign : kStoreAddNotAvailable;
        default: return kStoreAddNotAvailable;
    }
}

u32 StoreCartHasOffer(const StoreCart* cart, u32 mask) {
    // Gives the matching bits themselves, not 1, so compare it with zero.
    return cart->offerFlags & mask;
}

bool StoreCartIsDiscounted(const StoreCart* cart, u32 entry, bool judge) {
    const u32 offers = cart->offerFlags;
    if (IsFeaturedKind(entry)) {
        if (offers & 0x10) return true;
        if (!(offers & 4)) return false;
        // Without judge the question is whether the entry can have the offer at all, whatever the
        // cart holds.
        if (!judge) return true;
        if (cart->priceMode == 2) return entry == cart->featured || cart->featured == kStoreNoEntry;
        // In the other modes the featured entry pays in full and a second one is reduced. With 14
        // and 7 in the cart, 14 is featured and only 7 is reduced; with 14 alone, every other
        // featured kind shows the reduced price.
        if (entry == cart->featured) return false;
        const u32 other = FirstFeaturedInCart(cart, cart->featured);
        if (other != kStoreNoEntry) return entry == other;
        return cart->featured != kStoreNoEntry;
    }
    switch (entry) {
        case 17:
        case 63: return offers & 0x10;
        case 49:
        case 50:
        case 51:
        case 52:
        case 53:
        case 87: return offers & 0x800;
        case 61: return offers & (8 | 0x2000);
        case 19: return offers & 0x2000;
        case 70:
        case 79:
        case 98: return offers & 0x1000;
        default: return false;
    }
}

float StoreCartListPrice(const StoreCart* cart, float price) {
    switch (cart->currency) {
        case 0:
        case 1:
            // Exact comparison works for prices read bit for bit from the reply; a computed price
            // could differ in the last bit and find no match. Zero means there is no list price to
            // show.
            if (price == 4.95f) return 9.95f;
            if (price == 4.99f || price == 7.49f) return 9.99f;
            return 0;
        case 2: return price == 4.49f || price == 6.74f ? 8.99f : 0;
        case 3: return price == 2.99f || price == 4.49f ? 5.99f : 0;
        default: return 0;
    }
}

void StoreCartLinePrice(const StoreCart* cart, u32 entry, float prices[4], float* struck) {
    StorePricesOf(entry, prices);
    *struck = 0;
    if (!StoreCartIsDiscounted(cart, entry, true)) return;
    const float full = prices[cart->currency & 3];
    const bool halved = IsFeaturedKind(entry) || entry == 17 || entry == 63;
    // Two kinds of offer: here the catalogue price is the full one and is halved, so 9.99 is
    // struck and about 5.00 is due. For other entries the catalogue price is already the reduced
    // one, so 4.99 in currency 0 stays and StoreCartListPrice gives 9.99 to strike.
    if (halved) {
        StoreHalfPricesOf(entry, prices);
        *struck = full;
    } else {
        *struck = StoreCartListPrice(cart, full);
    }
}

u32 StoreGetProductCode(u32 entry) {
    struct Range {
        u32 first, last, code;
        bool counting;  // codes run with the entries
    };
    static constexpr Range kCodes[] = {
        {0, 5, 1, false},    {6, 6, 15, false},   {7, 12, 2, false},   {13, 13, 16, false}, {14, 14, 13, false},
        {15, 15, 17, false}, {16, 16, 23, false}, {17, 17, 21, false}, {18, 18, 32, false}, {19, 28, 3, true},
        {29, 29, 14, false}, {30, 30, 22, false}, {31, 36, 18, false}, {37, 42, 19, false}, {43, 48, 20, false},
        {49, 55, 24, true},  {56, 56, 33, false}, {57, 57, 35, false}, {58, 58, 38, false}, {59, 59, 39, false},
        {60, 60, 36, false}, {61, 61, 37, false}, {62, 62, 41, false}, {63, 63, 40, false}, {64, 68, 42, true},
        {69, 69, 47, false}, {70, 70, 48, false}, {71, 71, 50, false}, {72, 72, 49, false}, {73, 78, 51, true},
        {79, 79, 57, false}, {80, 80, 59, false}, {81, 81, 61, false}, {82, 82, 62, false}, {83, 83, 64, false},
        {84, 84, 58, false}, {85, 85, 60, false}, {86, 86, 63, false}, {87, 94, 65, true},  {95, 95, 73, false},
        {96, 96, 75, false}, {97, 97, 74, false}, {98, 98, 76, false}, {99, 99, 77, false},
    };
    // In a counting range the code moves with the entry: 51 lies in 49 to 55 from code 24 and
    // gives 24 + 2 = 26. In the others all entries share one code. Entries past 99 get 31.
    for (const Range& r : kCodes)
        if (entry >= r.first && entry <= r.last) return r.code + (r.counting ? entry - r.first : 0);
    return 31;
}

u32 StoreLanguage() {
    return ConstStoreLanguageFor(GcGetAccountLanguage(), TextGetLanguage());
}

void StorePricesOf(u32 entry, float out[4]) {
    for (u32 k = 0; k < kStoreCurrencyCount; ++k) out[k] = entry < kStoreEntryCount ? s_prices[0][entry][k] : 0;
}

void StoreHalfPricesOf(u32 entry, float out[4]) {
    StorePricesOf(entry, out);
    // The result is not rounded, so 9.99 becomes 4.995; any rounding is left to the display.
    for (u32 k = 0; k < kStoreCurrencyCount; ++k) out[k] *= 0.5f;
}

// The sale switch admits no entry: the automatic product lists stay empty
// and no entry is offered for payment by phone.
static bool (*s_saleForTest)(u32) = nullptr;

static bool SaleSwitch(u32 entry) {
    return s_saleForTest && s_saleForTest(entry);
}

void StoreSetSaleSwitchForTest(bool (*open)(u32 entry)) {
    s_saleForTest = open;
}

bool StoreProductOffered(u32 entry) {
    if (entry >= kStoreEntryCount || !SaleSwitch(entry)) return false;
    // Language 0 marks a product sold in every language.
    const u32 language = ConstStoreGet(entry)->value;
    return language == 0 || language == StoreLanguage();
}

bool StoreHasPhonePrice(const StoreCart* cart, u32 entry) {
    if (entry >= kStoreEntryCount || !SaleSwitch(entry)) return false;
    // Index 2 is table 3, as StorePriceGet counts tables from 1.
    return s_prices[2][entry][cart->currency & 3] > 0;
}

bool StoreProductPhoneOffered(u32 entry) {
    (void)SaleSwitch(entry);
    return false;
}

u32 StorePhoneProductCode(const StoreCart* cart) {
    return StoreGetProductCode(cart->phoneProduct);
}

void StorePhonePrices2(const StoreCart* cart, float out[4]) {
    for (u32 k = 0; k < kStoreCurrencyCount; ++k) out[k] = StorePriceGet(2, cart->phoneProduct, k);
}

void StorePhonePrices3(const StoreCart* cart, float out[4]) {
    for (u32 k = 0; k < kStoreCurrencyCount; ++k) out[k] = StorePriceGet(3, cart->phoneProduct, k);
}

float StorePriceGet(u32 table, u32 entry, u32 currency) {
    // Bad arguments give 0, the same as no price, so a caller can pass a phone product that names
    // no entry.
    if (table < 1 || table > 3 || entry >= kStoreEntryCount || currency >= kStoreCurrencyCount) return 0;
    return s_prices[table - 1][entry][currency];
}

void StorePricesResetForTest() {
    std::memset(s_prices, 0, sizeof s_prices);
}

// ---- Shared small frames ----

namespace IStoreShopCart {
constexpr u32 kHighlightFile = 296963;
constexpr u32 kTileFile = 366331;

// A frame lit while the mouse is over it.
class CHoverHighlight final : public UiCtlInstance {
public:
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        // The highlight is drawn only in layer 0x20 and only under the mouse, so a frame without
        // the mouse adds no content.
        if (!p || !(p->layers & 0x20) || !FrameIsMouseOver(frameId)) return;
        char16_t name[16];
        FileIdToName(kHighlightFile, name);
        // Reaches 4 units past the client area on each side, so the glow surrounds the frame.
        const FrRectF r{p->client.x0 - 4, p->client.y0 - 4, p->client.x1 + 4, p->client.y1 + 4};
        FrameAddTextureEx(frameId, r, {12, 12, 12, 12}, name, {32, 32}, 7, 0, 5, nullptr);
    }
    // Drops what was drawn when the hover changes. No state is kept, since OnPaint asks for the
    // mouse position itself.
    void OnMouseHover(uintptr_t) override { FrameClearContent(frameId); }
};

// A 128-unit picture tile with a text inset; the parameter chooses the text.
class CPictureTile final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        // The message points to the parameter rather than carrying it; a null pointer counts as 0
        // and picks text 88096.
        const uintptr_t param = w ? *reinterpret_cast<const uintptr_t*>(w) : 0;
        const u32 text = FrameCreate(frameId, 0x9000, 0, CtlTextProc, 0, nullptr);
        CtlTextSetStyleFlags(text, 8);
        CtlTextSetText(text, TextChars(TextGet(param ? 80522 : 88096)));
    }
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (!p || !(p->layers & 1)) return;
        char16_t name[16];
        FileIdToName(kTileFile, name);
        FrameAddTexture(frameId, p->client, name, {128, 128}, {0, 0}, {128, 128}, 7, 0, 0, nullptr);
    }
    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w))
            if (const u32 text = Child(0))
                FrameSetRect(text, {5, 5}, {std::max(0.0f, s->clientWidth - 10), std::max(0.0f, s->clientHeight - 10)});
    }
    void OnMeasure(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w); m && m->out) *m->out = {128, 128};
    }
};

}  // namespace IStoreShopCart

u32 StoreHoverHighlightProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IStoreShopCart::CHoverHighlight>::Proc(info, w, l);
}

u32 StorePictureTileProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IStoreShopCart::CPictureTile>::Proc(info, w, l);
}
