// The item channel: the server's messages about items, inventories, bags,
// weapon sets, gold and market lists, and the player's item requests.

#include "client/ItCliMsg.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Prop.h"
#include "client/CliNotify.h"
#include "client/CliUiMsg.h"
#include "client/ItCli.h"
#include "client/ItCliContext.h"
#include "client/ItCliInv.h"
#include "client/ItCliMarket.h"
#include "client/ItCliMsgTables.h"
#include "client/ItCliAssign.h"
#include "text/TextApi.h"

#include <cmath>

using namespace ItemClient;

namespace {

// Returns 1 like the handlers themselves, so a dropped message ends with that same result.
int Dropped(u32 msg, const char* why, u32 value) {
    LogPrintA(2, "Item message %u dropped: %s %u", msg, why, value);
    return 1;
}

// A plain text slot: units below 32 are dropped.
std::u16string PlainText(CliRecord& r, u32 units) {
    std::u16string t;
    for (u32 i = 0; i + 1 < units; ++i) {
        const char16_t c = char16_t(r.Here()[2 * i] | r.Here()[2 * i + 1] << 8);
        if (!c) break;
        if (c >= 32) t += c;
    }
    // The whole slot is skipped, however short the text was, so that the next field is read from
    // its right place.
    r.Skip(2 * units);
    return t;
}

// A coded name slot: kept as it is when it is a coded string, else empty.
std::vector<u16> CodedName(CliRecord& r, u32 msg, u32 item) {
    std::vector<u16> units;
    for (u32 i = 0; i + 1 < kItNameUnits; ++i) {
        const u16 c = u16(r.Here()[2 * i] | r.Here()[2 * i + 1] << 8);
        if (!c) break;
        units.push_back(c);
    }
    r.Skip(2 * kItNameUnits);
    if (units.empty()) return {};
    units.push_back(0);
    std::u16string check(units.begin(), units.end() - 1);
    if (!TextIsCodedString(check.c_str())) {
        LogPrintA(2, "Item message %u: the name of item %u is not a coded string, kept empty", msg, item);
        return {};
    }
    return units;
}

struct General {
    u32 item, fileId, type, infoByte, infoWord, constIndex, constByte, flags, unitValue;
};

// Each word is read in its own statement, since C++ does not fix the order in which a call's
// arguments are evaluated.
General ReadGeneral(CliRecord& r) {
    General g;
    g.item = r.U32();
    g.fileId = r.U32();
    g.type = r.U32();
    g.infoByte = r.U32();
    g.infoWord = r.U32();
    g.constIndex = r.U32();
    g.constByte = r.U32();
    g.flags = r.U32();
    g.unitValue = r.U32();
    return g;
}

// Guards ItemApplyGeneral, which grows the item table up to the id and so needs it limited. The
// file id has to be nonzero once its top bit is ignored. name only adds to the log line and may be
// null.
bool CheckGeneral(u32 msg, const General& g, const std::vector<u16>* name) {
    if (g.item == 0 || g.item > kItCliMaxItemId) return Dropped(msg, "item id past the limit:", g.item) == 0;
    if (g.type >= kItCliTypeCount) return Dropped(msg, "item type above 45:", g.type) == 0;
    if ((g.fileId & 0x7FFFFFFF) == 0) {
        if (name)
            LogPrintA(2, "FileId=0, item name=%d. type=%d", name->empty() ? 0 : int((*name)[0]), int(g.type));
        else
            LogPrintA(2, "FileId=0, type=%d", int(g.type));
        return false;
    }
    return true;
}

// The modifiers carry no end word; ItemApplyInfo appends it.
struct Info {
    u32 value, quantity;
    std::vector<u16> name;
    u32 count;
    u32 modifiers[kItMaxModifiers];
};

void ReadInfo(CliRecord& r, u32 msg, u32 item, Info* info) {
    info->value = r.U32();
    info->quantity = r.U32();
    info->name = CodedName(r, msg, item);
    const u32 n = r.U32();
    info->count = 0;
    // A word with both top bits would end the list early: the list ends there.
    for (u32 i = 0; i < kItMaxModifiers; ++i) {
        // All slots are read whatever n says. Once a word is refused, count falls behind i and the
        // later words are refused too: with n = 4 and a bad third word, two are kept.
        const u32 w = r.U32();
        if (i < n && info->count == i && w < kItCliModifierEnd) info->modifiers[info->count++] = w;
    }
}

// The item has to be known and complete. The time arrives in seconds and is handed on in whole
// milliseconds, 1.5 becoming 1500.
int OnAssign(const void* record, void*) {
    CliRecord r(record);
    const u32 item = r.U32(), view = r.U32();
    const float seconds = r.F32();
    CItem* it = Find(item);
    if (!it) return Dropped(313, "unknown item", item);
    if (!(it->state & kItemComplete)) return Dropped(313, "incomplete item", item);
    u32 ms = 0;
    // NaN is tested by name because an ordered comparison with it is false, and it would otherwise
    // reach the conversion below.
    if (std::isnan(seconds) || seconds < 0) {
        LogPrintA(2, "Item message 313: item %u's time is not a duration, it ends at once", item);
    } else if (double(seconds) * 1000.0 >= double(kItCliAssignMaxMs)) {
        // Cutting here keeps the conversion to u32 within range; positive infinity ends up here
        // too.
        LogPrintA(2, "Item message 313: item %u's time is cut to %u ms", item, kItCliAssignMaxMs);
        ms = kItCliAssignMaxMs;
    } else {
        ms = u32(std::lround(double(seconds) * 1000.0));
    }
    ItCliAssignItem(item, view, ms);
    return 1;
}

// Passes the words of simple messages on as broadcasts and changes no item records. It also
// receives the ids that HandlerFor does not list, and an id without a case here is accepted
// without effect.
int OnValues(const void* record, void*) {
    CliRecord r(record);
    const u32 id = r.Id();
    u32 v[5] = {};
    switch (id) {
        case 314: Broadcast(UI_MSG_BOOK_CLOSE, {r.U32()}); break;
        case 315:
            v[0] = r.U32();
            v[1] = r.U32();
            Broadcast(UI_MSG_BOOK_OPEN, {v[0], v[1]});
            break;
        case 320:
            v[0] = r.U32();
            v[1] = r.U32();
            // Forwarded only when the first word is 3; the listeners get 0 in its place.
            if (v[0] == 3) Broadcast(UI_MSG_ITEM_SERVER_VALUE, {0, v[1]});
            break;
        case 345:
            for (u32 i = 0; i < 3; ++i) v[i] = r.U32();
            Broadcast(UI_MSG_SKILL_TOME_OPEN, {v[0], v[1], v[2]});
            break;
        case 352:
            v[0] = r.U32();
            v[1] = r.U32();
            // Only two equal, nonzero words count as a change; other pairs are dropped without a
            // log line.
            if (v[0] && v[0] == v[1]) Broadcast(UI_MSG_ITEM_CHANGED, {v[0]});
            break;
        case 360:
        case 367: {
            v[0] = r.U32();
            v[1] = r.U32();
            r.Skip(4);
            for (u32 i = 0; i < 3; ++i) v[2 + i] = r.U32();
            Broadcast(id == 360 ? UI_MSG_SALVAGE_REQUEST : UI_MSG_UPGRADE_CONFIRM, {v[0], v[1], v[2], v[3], v[4]});
            break;
        }
        case 361: Broadcast(UI_MSG_SALVAGE_CLOSE, {}); break;
        case 362: Broadcast(UI_MSG_SALVAGE_NOTICE, {}); break;
        case 363: Broadcast(UI_MSG_SALVAGE_DONE, {}); break;
        case 364: Broadcast(UI_MSG_SALVAGE_DONE_2, {r.U32()}); break;
        case 366:
            v[0] = r.U32();
            v[1] = r.U32();
            Broadcast(UI_MSG_UPGRADE_OPEN, {v[0], v[1]});
            break;
        case 368: Broadcast(UI_MSG_UPGRADE_CLOSE, {}); break;
        case 369: Broadcast(0x10000108, {}); break;
        case 370: Broadcast(0x10000109, {r.U32()}); break;
        default: break;  // 321: nothing at all
    }
    return 1;
}

int OnBook(const void* record, void*) {
    CliRecord r(record);
    const u32 row = r.U32(), column = r.U32();
    std::u16string text[4];
    for (auto& t : text) t = PlainText(r, kItBookTextUnits);
    if (row > kItCliMaxBookRow) return Dropped(316, "book row past the limit:", row);
    BookSet(row, column, text);
    return 1;
}

// Changes one value of an existing item. Names and description are composed from quantity and
// extra, so a change to either composes again, but only on a complete item: an incomplete one gets
// its texts from ItemApplyInfo.
int OnItemValue(const void* record, void*) {
    CliRecord r(record);
    const u32 id = r.Id(), item = r.U32();
    CItem* it = Find(item);
    if (!it) return Dropped(id, "unknown item", item);
    switch (id) {
        case 317:
            it->quantity = u8(r.U32());
            if (it->state & kItemComplete) ItemRecompose(it, false);
            ItemUpdated(it);
            break;
        case 318:
            it->customText = PlainText(r, kItCustomUnits);
            ItemUpdated(it);
            break;
        case 319: {
            // The top bit is a mark and not part of the file id; a remaining id of 0 requests
            // nothing.
            const u32 file = r.U32() & 0x7FFFFFFF;
            if (file) FileRequest(Ctx(), &file, 1, item);
            break;
        }
        case 346:
        case 347:
            // 346 brings a value, while 347 sets it back to 0 without reading a word.
            it->extra = id == 346 ? r.U32() : 0;
            if (it->state & kItemComplete) ItemRecompose(it, true);
            ItemUpdated(it);
            break;
        // The running assignment is ended as well. The word is read and passed on only when the
        // item has an agent and the view callback is set.
        case 350:
            AssignCancel(it);
            it->info.flags &= ~0x2000u;
            if (it->agentId && Views().SetItemViewWord) Views().SetItemViewWord(it->agentId, r.U32());
            break;
        case 351: it->classByte = u8(r.U32()); break;
        default: break;
    }
    return 1;
}

// Unpacks the words and hands them to one inventory operation. Where an operation takes several
// words, the earlier ones are stored in v first, because two r.U32() calls among the arguments
// could run in either order.
int OnInventory(const void* record, void*) {
    CliRecord r(record);
    const u32 id = r.Id();
    u32 v[6] = {};
    switch (id) {
        case 322:
        case 335:
        case 344:
            for (u32 i = 0; i < 4; ++i) v[i] = r.U32();
            if (id == 322) ItCliInvPlaceItem(v[0], v[1], v[2], v[3]);
            if (id == 335) ItCliInvMoveItem(v[0], v[1], v[2], v[3]);
            if (id == 344) ItCliInvDetachBagItem(v[0], v[1], v[2], v[3]);
            break;
        case 323:
            for (u32 i = 0; i < 6; ++i) v[i] = r.U32();
            ItCliInvAddBag(v[0], v[1], v[2], v[3], v[4], v[5]);
            break;
        case 324:
        case 325:
        case 339:
        case 340:
            // 339 and 340 negate the amount in u32, so 50 becomes 0xFFFFFFCE, which is minus 50 in
            // wrapping arithmetic. 325 and 340 set the storage argument.
            v[0] = r.U32();
            v[1] = r.U32();
            ItCliInvAddGold(id, v[0], id >= 339 ? 0u - v[1] : v[1], id == 325 || id == 340);
            break;
        case 326:
        case 329: ItCliInvDestroy(id, r.U32()); break;
        case 327:
            v[0] = r.U32();
            ItCliInvCompactBag(v[0], r.U32());
            break;
        case 328:
            v[0] = r.U32();
            ItCliInvCreate(v[0], r.U32());
            break;
        case 330:
            for (u32 i = 0; i < 5; ++i) v[i] = r.U32();
            ItCliInvAttachBagItem(v[0], v[1], v[2], v[3], v[4]);
            break;
        case 331:
            for (u32 i = 0; i < 4; ++i) v[i] = r.U32();
            ItCliInvSetWeaponSet(v[0], v[1], v[2], v[3]);
            break;
        case 332:
            v[0] = r.U32();
            ItCliInvSetActiveSet(v[0], r.U32());
            break;
        case 333:
            for (u32 i = 0; i < 3; ++i) v[i] = r.U32();
            ItCliInvResizeBag(v[0], v[1], v[2]);
            break;
        case 336:
            for (u32 i = 0; i < 3; ++i) v[i] = r.U32();
            ItCliInvSwapBags(v[0], v[1], v[2]);
            break;
        case 337:
            v[0] = r.U32();
            ItCliInvTakeItem(v[0], r.U32());
            break;
        case 338:
            v[0] = r.U32();
            ItCliInvRemoveBag(v[0], r.U32());
            break;
        case 341:
            v[0] = r.U32();
            ItCliInvSetHeldItem(v[0], r.U32());
            break;
        case 342:
            for (u32 i = 0; i < 3; ++i) v[i] = r.U32();
            ItCliInvSwapItems(v[0], v[1], v[2]);
            break;
        case 353: {
            const u32 agent = r.U32(), count = r.U32();
            // All 49 words are filled whatever count says, and count is cut to the 7 rows there
            // are, so a count of 9 passes 7.
            u32 entries[7][7];
            for (auto& e : entries)
                for (u32& w : e) w = r.U32();
            ItCliInvSetBlock(agent, count < 7 ? count : 7, entries);
            break;
        }
        default: break;
    }
    return 1;
}

// 348 adds one entry to the staging; 349 turns what is staged into the list it names. The entries
// therefore have to come before their commit.
int OnMarket(const void* record, void*) {
    CliRecord r(record);
    if (r.Id() == 348) {
        u32 v[4];
        for (u32& w : v) w = r.U32();
        ItCliMarketStage(v[0], v[1], v[2], v[3]);
    } else {
        const u32 list = r.U32();
        ItCliMarketCommit(list, r.U32());
    }
    return 1;
}

// Handles a destroyed id and a created id in one message, either of which may be 0. Equal nonzero
// ids mean a replacement: it is only announced, and no record is touched.
int OnDestroy(const void* record, void*) {
    CliRecord r(record);
    const u32 item = r.U32(), destroyed = r.U32();
    if (item && item == destroyed) {
        Broadcast(UI_MSG_ITEM_REPLACED, {item});
        return 1;
    }
    if (destroyed) {
        Context* c = Ctx();
        if (CItem* it = Find(destroyed)) {
            // The owner is fetched before InvTakeOut, so that the weapon set step does not depend
            // on what that call does to holdingBag.
            if (it->holdingBag && it->holdingBag->owner) {
                CInventory* inv = it->holdingBag->owner;
                InvTakeOut(inv, it, it->holdingBag, it->slot);
                if (it->weaponSets) InvClearFromWeaponSets(inv, it);
            }
            InvForgetItem(c, it);
            ItemDestroy(c, it);
            // Announced after the record is gone, so a listener that looks the id up finds
            // nothing.
            Broadcast(UI_MSG_ITEM_DESTROYED, {destroyed});
        } else {
            Dropped(354, "unknown item", destroyed);
        }
    }
    if (item) Broadcast(UI_MSG_ITEM_CREATED, {item});
    return 1;
}

// 355 refreshes an existing item, 356 replaces it, and both create an unknown one. The item stays
// incomplete until its info arrives.
int OnGeneral(const void* record, void*) {
    CliRecord r(record);
    const u32 id = r.Id();
    const General g = ReadGeneral(r);
    if (!CheckGeneral(id, g, nullptr)) return 1;
    ItemApplyGeneral(id, g.item, g.fileId, g.type, g.infoByte, g.infoWord, g.constIndex, g.constByte, g.flags,
                     g.unitValue);
    return 1;
}

// Supplies the half that OnGeneral leaves open. The item needs a record by then, or the message is
// dropped.
int OnInfo(const void* record, void*) {
    CliRecord r(record);
    const u32 item = r.U32();
    Info info;
    ReadInfo(r, 357, item, &info);
    if (!Find(item)) return Dropped(357, "unknown item", item);
    ItemApplyInfo(item, info.value, info.quantity, info.name, info.modifiers, info.count);
    return 1;
}

// Carries both halves in one message. The general part is applied first because it drops the texts
// and modifiers that the info part fills in.
int OnGeneralInfo(const void* record, void*) {
    CliRecord r(record);
    const u32 id = r.Id();
    const General g = ReadGeneral(r);
    Info info;
    ReadInfo(r, id, g.item, &info);
    if (!CheckGeneral(id, g, &info.name)) return 1;
    // Asked before ItemApplyGeneral, after which the id is always found. 358 then goes in as 0,
    // which neither replaces the record nor announces it, so the announcement waits until the info
    // is in.
    const bool existed = id == 358 && Find(g.item);
    ItemApplyGeneral(id == 358 ? 0 : id, g.item, g.fileId, g.type, g.infoByte, g.infoWord, g.constIndex, g.constByte,
                     g.flags, g.unitValue);
    ItemApplyInfo(g.item, info.value, info.quantity, info.name, info.modifiers, info.count);
    if (existed) ItemUpdated(Find(g.item));
    return 1;
}

int OnViewValue(const void* record, void*) {
    CliRecord r(record);
    const u32 value = r.U32(), agent = r.U32();
    if (Views().SetViewValue) Views().SetViewValue(value, agent);
    return 1;
}

// Ids without a case go to OnValues, which accepts those it does not know either, so no id is left
// without a handler.
MsgHandlerProc HandlerFor(u32 id) {
    switch (id) {
        case 313: return OnAssign;
        case 316: return OnBook;
        case 317:
        case 318:
        case 319:
        case 346:
        case 347:
        case 350:
        case 351: return OnItemValue;
        case 322:
        case 323:
        case 324:
        case 325:
        case 326:
        case 327:
        case 328:
        case 329:
        case 330:
        case 331:
        case 332:
        case 333:
        case 335:
        case 336:
        case 337:
        case 338:
        case 339:
        case 340:
        case 341:
        case 342:
        case 344:
        case 353: return OnInventory;
        case 348:
        case 349: return OnMarket;
        case 354: return OnDestroy;
        case 355:
        case 356: return OnGeneral;
        case 357: return OnInfo;
        case 358:
        case 359: return OnGeneralInfo;
        case 365: return OnViewValue;
        default: return OnValues;
    }
}

void SendWords(u32 id, std::initializer_list<u32> words) {
    CliOutRecord<32> r(id);
    for (u32 w : words) r.Put(w);
    CliSend(r);
}

bool Exists(u32 item) {
    return Find(item) != nullptr;
}

CInventory* OwnInventory() {
    return Ctx()->own;
}

// The own bag at an index -> its id, 0 when there is none.
u32 OwnBagId(s32 index) {
    CInventory* own = OwnInventory();
    if (!own || index < 0 || index > 15 || !own->bags[index]) return 0;
    return own->bags[index]->id;
}

}  // namespace

void ItCliMsgRegister() {
    // Ctx() itself puts a new context into the slot, so creation through the property and through
    // a first lookup end at the same object.
    PropRegisterCreate(kPropSlotItem, [] {
        void* c = PropGet(kPropSlotItem);
        return c ? c : static_cast<void*>(Ctx());
    });
    CliChannelRegister(kItSendFormats, kItRecvFormats, HandlerFor);
}

void ItCliSendMsg107(u32 item) {
    KV_ASSERTM(Exists(item), "ItCliMsg");
    SendWords(107, {item});
}

void ItCliSendMsg108(u32 item, u32 other, u32 value) {
    KV_ASSERTM(Exists(item) && Exists(other), "ItCliMsg");
    SendWords(108, {item, other, value});
}

// Indexes -1 and 16 send bag id 0. Another index has to name an existing own bag, or the request
// is not sent.
void ItCliSendMsg109(u32 item, u32 value, s32 bagIndex, u32 slot) {
    KV_ASSERTM(Exists(item) && value < 18 && OwnInventory(), "ItCliMsg");
    u32 bag = 0;
    if (bagIndex != -1 && bagIndex != 16) {
        bag = OwnBagId(bagIndex);
        if (!bag) return;
    }
    SendWords(109, {item, value, bag, slot});
}

// Only sends the request. The local record stays until OnDestroy handles a message that names it.
void ItCliRequestDestroy(u32 item) {
    KV_ASSERTM(Exists(item), "ItCliMsg");
    SendWords(111, {item});
}

// The message has four dye places whatever count is: with two dyes it carries the item, 2, both
// dyes, 0 and 0. Each dye must be an existing item, and nothing past count is read from dyes.
void ItCliRequestDye(u32 item, u32 count, const u32* dyes) {
    KV_ASSERTM(Exists(item) && count >= 1 && count <= 4 && dyes, "ItCliMsg");
    CliOutRecord<32> r(112);
    r.Put(item);
    r.Put(count);
    for (u32 i = 0; i < 4; ++i) {
        KV_ASSERTM(i >= count || Exists(dyes[i]), "ItCliMsg");
        r.Put(i < count ? dyes[i] : 0);
    }
    CliSend(r);
}

// For a type 3 item that provides no bag yet. The index counts from 1 in the message, so 0 is sent
// as 1.
void ItCliSendMsg113(u32 bagItem, u32 bagIndex) {
    const CItem* it = Find(bagItem);
    KV_ASSERTM(it && it->info.type == 3 && !it->providedBag, "ItCliMsg");
    SendWords(113, {bagItem, bagIndex + 1});
}

void ItCliSendMsg114(u32 item, u32 other) {
    KV_ASSERTM(Exists(item) && Exists(other), "ItCliMsg");
    SendWords(114, {item, other});
}

void ItCliRequestUseTome(u32 item, u32 skill) {
    KV_ASSERTM(Exists(item), "ItCliMsg");
    SendWords(115, {item, skill});
}

void ItCliSendMsg118(u32 item) {
    KV_ASSERTM(Exists(item), "ItCliMsg");
    SendWords(118, {item});
}

namespace {

// Shared by move (120) and split (123). Returns 1 only when a request went out. It refuses quietly
// when there is no own inventory, no such bag or no change of place; an unknown item asserts.
u32 SendMoveOrSplit(u32 id, u32 item, u32 count, s32 bagIndex, u32 slot) {
    CInventory* own = OwnInventory();
    if (!own) return 0;
    const CItem* it = Find(item);
    KV_ASSERTM(it != nullptr, "ItCliMsg");
    // Index -1 lets ItCliFindBagWithRoom choose the bag; when it finds none, nothing is sent.
    if (bagIndex == -1) {
        const u32 index = ItCliFindBagWithRoom();
        if (index == kItCliBagNone) return 0;
        bagIndex = s32(index);
    }
    if (bagIndex < 0 || bagIndex > 15 || !own->bags[bagIndex]) return 0;
    const CBag* bag = own->bags[bagIndex];
    if (it->holdingBag == bag && it->slot == slot) return 0;
    if (id == 123) {
        if (count > it->quantity) return 0;
        SendWords(123, {item, count, bag->id, slot});
    } else {
        SendWords(120, {item, bag->id, slot});
    }
    return 1;
}

}  // namespace

u32 ItCliRequestMove(u32 item, s32 bagIndex, u32 slot) {
    return SendMoveOrSplit(120, item, 0, bagIndex, slot);
}

u32 ItCliRequestSplit(u32 item, u32 count, s32 bagIndex, u32 slot) {
    return SendMoveOrSplit(123, item, count, bagIndex, slot);
}

// Works for bag index 6 alone; without that bag nothing is sent.
void ItCliRequestAcceptAll(u32 bagIndex) {
    if (bagIndex != 6) return;
    if (const u32 bag = OwnBagId(6)) SendWords(121, {bag});
}

// Sends the index itself and not the bag's id; the lookup only proves that the bag exists.
void ItCliSendMsg122(s32 bagIndex, s32 value) {
    if (bagIndex < 0 || value < 0 || !OwnBagId(bagIndex)) return;
    SendWords(122, {u32(bagIndex), u32(value)});
}

void ItCliSendMsg125(u32 agent, u32 item, u32 other) {
    KV_ASSERTM(agent && item && other && FindInventory(agent) && Exists(item) && Exists(other), "ItCliMsg");
    SendWords(125, {agent, item, other});
}

void ItCliSendMsg126() { SendWords(126, {}); }
void ItCliSendMsg127() { SendWords(127, {}); }
void ItCliSendMsg128() { SendWords(128, {}); }
void ItCliSendMsg129(u32 value) { SendWords(129, {value}); }

void ItCliRequestGold(u32 goldCharacter, u32 goldStorage) {
    SendWords(130, {goldCharacter, goldStorage});
}

// The reverse precondition of ItCliSendMsg113: the item must already provide a bag. Here value is
// what counts from 1 in the message, while the bag goes as an id.
void ItCliSendMsg131(u32 bagItem, s32 bagIndex, u32 value) {
    const CItem* it = Find(bagItem);
    KV_ASSERTM(it && it->info.type == 3 && it->providedBag && OwnInventory(), "ItCliMsg");
    SendWords(131, {bagItem, OwnBagId(bagIndex), value + 1});
}

void ItCliSendMsg132(u32 item) {
    KV_ASSERTM(item && Exists(item), "ItCliMsg");
    SendWords(132, {item});
}

void ItCliSendMsg133(u32 value, u32 item) {
    KV_ASSERTM(item && Exists(item), "ItCliMsg");
    SendWords(133, {value, item});
}

void ItCliSendMsg134(u32 agent, u32 item) {
    KV_ASSERTM(agent && FindInventory(agent) && item && Exists(item), "ItCliMsg");
    SendWords(134, {agent, item});
}

void ItCliSendMsg135() { SendWords(135, {}); }
void ItCliSendMsg136() { SendWords(136, {}); }

void ItCliSendMsg138(u32 value, u32 value2) {
    KV_ASSERTM(value < 9 && value2 < 14, "ItCliMsg");
    SendWords(138, {value, value2});
}

void ItCliSendMsg139(u32 agent) {
    SendWords(139, {agent});
}

// Takes a row up to 339, at most three unlock rows up to 389 and a value2 up to 9; anything else
// asserts. unlockRows may be null only when count is 0.
void ItCliRequestPvpItem(u32 agent, u32 pvpRow, u32 count, const u32* unlockRows, u32 value, u32 value2,
                         u32 value3) {
    KV_ASSERTM(FindInventory(agent) && pvpRow <= 339 && count <= 3 && (unlockRows || !count) && value2 <= 9,
               "ItCliMsg");
    CliOutRecord<40> r(140);
    r.Put(agent);
    r.Put(pvpRow);
    r.Put(count);
    // Each unlock row takes two bytes, low byte first: 389 is 0x185 and becomes 0x85, 0x01. Eight
    // bytes are sent in any case, and the unused ones stay 0.
    u8 rows[8] = {};
    for (u32 i = 0; i < count; ++i) {
        KV_ASSERTM(unlockRows[i] <= 389, "ItCliMsg");
        rows[2 * i] = u8(unlockRows[i]);
        rows[2 * i + 1] = u8(unlockRows[i] >> 8);
    }
    r.PutBytes(rows, 8);
    r.Put(value);
    r.Put(value2);
    r.Put(value3);
    CliSend(r);
}
