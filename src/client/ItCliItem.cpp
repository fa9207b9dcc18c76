/*
 * Keeps the client's item records and answers questions about them. The records live in a Context
 * held in a property slot and made on the first Ctx() call. ItemApplyGeneral makes or refreshes a
 * record and leaves it incomplete; ItemApplyInfo then adds modifiers and composed texts and marks
 * it complete, so the two have to run in that order. Queries that need modifiers or texts assert
 * completeness through Get. Changes reach the rest of the client through Broadcast and the
 * optional view callbacks.
 */
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Prop.h"
#include "client/CliNotify.h"
#include "client/ItCli.h"
#include "client/ItCliContext.h"
#include "const/ConstItem.h"
#include "const/ConstItemPvp.h"
#include "net/dn/DnApi.h"
#include "text/TextApi.h"

#include <algorithm>

using namespace ItemClient;

namespace {

ItCliViews s_views{};
ItCliFileRequestProc s_request = nullptr;

void RequestFiles(u32 count, const u32* ids, u32 flags) {
    if (s_request)
        s_request(count, ids, flags);
    else
        DnRequestFiles(count, ids, flags);
}

void* ContextCreate() {
    return new Context;
}

// ItCliReset finds its context through the property slot, so the slot points at the dying context
// for that call. The earlier value is put back afterwards, unless it was this same context, which
// is about to be freed.
void ContextDestroy(void* p) {
    auto* c = static_cast<Context*>(p);
    void* previous = PropGet(kPropSlotItem);
    PropSet(kPropSlotItem, c);
    ItCliReset();
    PropSet(kPropSlotItem, previous == c ? nullptr : previous);
    for (CItem* it : c->items) delete it;
    delete c;
}

void Drain() {
    Context* c = Ctx();
    FileTable& f = c->files;
    // The list is moved out and the registered mark cleared before any broadcast, so a listener
    // that requests more files fills a new list and registers Drain again.
    const std::vector<u32> waiting = std::move(f.waiting);
    f.waiting.clear();
    f.drainRegistered = 0;
    for (auto& d : f.defs) d.second = 1;
    for (u32 item : waiting) Broadcast(UI_MSG_ITEM_FILES_READY, {item});
}

// Clears the modifiers and texts together with the complete mark, so a query that needs them
// asserts until ItemApplyInfo has run again.
void FreeTexts(CItem* it) {
    it->baseName.clear();
    it->nameText.clear();
    it->nameText2.clear();
    it->descText.clear();
    it->customText.clear();
    it->modifiers.clear();
    it->state &= ~kItemComplete;
}

// Never returns null: an item without modifiers yields a lone end word, at which the modifier
// loops stop at once.
const u32* Mods(const CItem* it) {
    static const u32 kEnd = kItCliModifierEnd;
    return it->modifiers.empty() ? &kEnd : it->modifiers.data();
}

u32 ModWide(u32 item, u32 id, u32 fallback) {
    return ItCliItemGetModifierWide(Mods(Get(item, true)), id, fallback);
}

u32 Mod(u32 item, u32 id, u32 fallback) {
    return ItCliItemGetModifier(Mods(Get(item, true)), id, fallback);
}

struct TypeRow {
    u32 equipSlot, name, flags, classBits;
};

const TypeRow* TypeRows() {
    static const auto rows = [] {
        static TypeRow r[kItCliTypeCount];
        // Types that the table below leaves out, 3, 14 and 23, keep this default: slot 9, which
        // means no slot, and no class bits.
        for (auto& row : r) row = {9, 100267, 0, 0};
        const u32 t[][4] = {
            {0, 2, 37284, 0},       {1, 0, 100267, 1024},   {2, 0, 37285, 489},     {4, 5, 37287, 386},
            {5, 0, 37288, 489},     {6, 0, 100267, 1024},   {7, 2, 37289, 386},     {8, 9, 37290, 0},
            {9, 9, 37291, 0},       {10, 9, 37292, 0},      {11, 9, 37293, 0},      {12, 1, 37294, 849},
            {13, 6, 37295, 386},    {15, 0, 37297, 489},    {16, 4, 37308, 386},    {17, 9, 37309, 0},
            {18, 9, 37310, 0},      {19, 3, 37311, 386},    {20, 9, 37312, 0},      {21, 9, 37313, 0},
            {22, 0, 37314, 869},    {24, 1, 37316, 849},    {25, 2, 100267, 1024},  {26, 0, 37317, 485},
            {27, 0, 37318, 489},    {28, 0, 37319, 1024},   {29, 9, 37320, 0},      {30, 9, 37322, 0},
            {31, 9, 37379, 0},      {32, 0, 37380, 489},    {33, 9, 100267, 0},     {34, 9, 37381, 0},
            {35, 0, 37382, 489},    {36, 0, 37383, 489},    {37, 9, 37395, 1024},   {38, 9, 37384, 1024},
            {39, 9, 37403, 1024},   {40, 9, 37397, 1024},   {41, 9, 56061, 1024},   {42, 0, 57908, 1024},
            {43, 9, 69414, 0},      {44, 7, 89031, 2},      {45, 8, 89032, 2},
        };
        for (const auto& e : t) r[e[0]] = {e[1], e[2], 0, e[3]};
        return r;
    }();
    return rows;
}

// Type 4 has 386, which is 256 + 128 + 2, so bits 1, 7 and 8 answer 1. A type past the table
// answers 0.
u32 ClassBit(u32 type, u32 bit) {
    return type < kItCliTypeCount ? (TypeRows()[type].classBits >> bit) & 1 : 0;
}

// The customisation of a composed text: the custom text and text 77462.
const u16* Customise(const CItem* it, u32 displayFlags, const u16* text) {
    if ((displayFlags & 0x4) && !it->customText.empty()) {
        const u16* custom = TextFormat(2503, {TextStr(7, it->customText.c_str())});
        text = (text && *text) ? TextConcat(text, custom) : custom;
    }
    if ((displayFlags & 0x10) && (it->info.flags & 0x40000000)) {
        const u16* mark = TextGet(77462);
        text = (text && *text) ? TextConcat(text, mark) : mark;
    }
    return text;
}

const u16* BaseOf(const CItem* it) {
    static const u16 kEmpty[1] = {0};
    return it->baseName.empty() ? kEmpty : it->baseName.data();
}

}  // namespace

namespace ItemClient {

// Finds the context or makes it. The new one goes into the slot before ItCliAgentRegister runs, so
// a Ctx() call from there would find it and not build a second.
Context* Ctx() {
    auto* c = static_cast<Context*>(PropGet(kPropSlotItem));
    if (!c) {
        c = static_cast<Context*>(ContextCreate());
        PropSet(kPropSlotItem, c);
        PropRegisterDestroy(kPropSlotItem, ContextDestroy);
        ItCliAgentRegister();
    }
    return c;
}

CItem* Find(u32 item) {
    Context* c = Ctx();
    return item < c->items.size() ? c->items[item] : nullptr;
}

CItem* Get(u32 item, bool complete) {
    CItem* it = Find(item);
    KV_ASSERTM(it != nullptr, "ItCliApi: unknown item");
    KV_ASSERTM(!complete || (it->state & kItemComplete), "ItCliApi: incomplete item");
    return it;
}

const ItCliViews& Views() {
    return s_views;
}

Coded CodedCopy(const u16* text) {
    if (!text || !*text) return {};
    const u16* end = text;
    while (*end) ++end;
    return Coded(text, end + 1);
}

// Takes at most eight words; the rest of the record stays 0. The record lies on the stack, so its
// address is good only during the call.
void Broadcast(u32 code, std::initializer_list<u32> words) {
    u32 record[8] = {};
    u32 n = 0;
    for (u32 w : words) record[n++] = w;
    CliBroadcast(code, uintptr_t(record), 0);
}

void ItemUpdated(CItem* it) {
    if (it->agentId && s_views.RefreshView) s_views.RefreshView(it->agentId);
    Broadcast(UI_MSG_ITEM_UPDATED, {it->id});
    if (s_views.RefreshItem) s_views.RefreshItem(it->id);
}

// Composes with display flags 0xFF, and the text queries reuse the results when the caller's flags
// allow it. With all false, nameText2 is left as it was.
void ItemRecompose(CItem* it, bool all) {
    const u16 *name = nullptr, *name2 = nullptr, *text = nullptr;
    ItemNameCompose(BaseOf(it), it->quantity, it->info.type, 0, 0xFF, it->info.flags, it->info.unitValue, it->extra,
                    u32(it->modifiers.size()), Mods(it), &name, all ? &name2 : nullptr, &text);
    it->nameText = CodedCopy(name);
    if (all) it->nameText2 = CodedCopy(name2);
    it->descText = CodedCopy(text);
}

// Creates, refreshes or replaces the record of an id. Messages 356 and 359 replace: a new record
// takes the slot and the old one is freed. Other values refresh an existing record in place, which
// keeps extra and, if the item is placed, its inventory links. The item is incomplete afterwards
// in each case.
void ItemApplyGeneral(u32 msgId, u32 item, u32 fileId, u32 type, u32 infoByte, u32 infoWord, u32 constIndex,
                      u32 constByte, u32 flags, u32 unitValue) {
    Context* c = Ctx();
    const bool replacing = msgId == 356 || msgId == 359;
    CItem* it = Find(item);
    const bool existed = it != nullptr && !replacing;
    CItem* replaced = nullptr;
    if (it && replacing) {
        MarketRemoveKey(c, item);
        AssignCancel(it);
        replaced = it;
        c->items[item] = nullptr;
        it = nullptr;
    }
    u32 kept = 0, extra = 0;
    if (it) {
        AssignCancel(it);
        kept = it->state & kItemPlaced;
        extra = it->extra;
        FreeTexts(it);
    } else {
        // The table grows to the id, so callers must bound it first, as CheckGeneral does.
        if (c->items.size() <= item) c->items.resize(item + 1, nullptr);
        it = new CItem;
        it->id = item;
        c->items[item] = it;
    }
    it->info.fileId = fileId & 0x7FFFFFFF;
    it->info.type = u8(type);
    it->info.infoByte = u8(infoByte);
    it->info.infoWord = u16(infoWord);
    it->info.flags = flags;
    it->info.unitValue = unitValue;
    it->state = kept;
    it->extra = extra;
    it->quantity = 1;
    it->constIndex = kConstItemNone;
    it->constByte = 0;
    it->classByte = 11;
    // constIndex counts from 1 and 0 means none: 1 is stored as row 0. An index past the rows is
    // logged and leaves kConstItemNone with a byte of 0.
    if (constIndex != 0) {
        if (constIndex - 1 < kConstItemModelRowCount) {
            it->constIndex = u16(constIndex - 1);
            it->constByte = u8(constByte);
        } else {
            LogPrintA(2, "Item %u: table index %u is past the item rows, stored as none", item, constIndex - 1);
        }
    }
    if (!(it->state & kItemPlaced)) {
        it->holdingBag = nullptr;
        it->slot = 0;
        it->weaponSets = 0;
    }
    if (replaced) {
        // Where the old record lay, the id's current record lies now: no bag
        // slot, weapon set or held item is left pointing at freed memory.
        InvRebind(c, replaced, it);
        it->agentId = replaced->agentId;
        delete replaced;
    }
    // The top bit of fileId is a request mark and not part of the id: 0x80001234 stores file
    // 0x1234 and requests it, unless bit 0x4 of flags is set.
    if ((fileId & 0x80000000) && !(flags & 0x4)) {
        const u32 id = fileId & 0x7FFFFFFF;
        FileRequest(c, &id, 1, item);
    }
    // Only message 355 announces here. OnGeneralInfo announces a 358 itself, after ItemApplyInfo,
    // so listeners see the finished item.
    if (existed && msgId == 355) ItemUpdated(it);
}

// Completes a record that ItemApplyGeneral has made; Get asserts when there is none. The complete
// mark is set only after the modifiers and the three texts are in place.
void ItemApplyInfo(u32 item, u32 value, u32 quantity, const std::vector<u16>& name, const u32* modifiers,
                   u32 count) {
    Context* c = Ctx();
    CItem* it = Get(item);
    it->info.value = value;
    it->quantity = u8(quantity);
    it->modifiers.assign(modifiers, modifiers + count);
    // The end word is added even to an empty list, so a complete item's modifiers can be walked
    // without a count. It is included in the size passed to ItemNameCompose.
    it->modifiers.push_back(kItCliModifierEnd);
    it->baseName = name;
    if (!it->baseName.empty() && it->baseName.back() != 0) it->baseName.push_back(0);
    const u16 *n = nullptr, *n2 = nullptr, *t = nullptr;
    ItemNameCompose(BaseOf(it), it->quantity, it->info.type, 0, 0xFF, it->info.flags, it->info.unitValue, it->extra,
                    u32(it->modifiers.size()), it->modifiers.data(), &n, &n2, &t);
    it->nameText = CodedCopy(n);
    it->nameText2 = CodedCopy(n2);
    it->descText = CodedCopy(t);
    it->state |= kItemComplete;
    // A type 43 item names a book row in modifier 647. The row is checked before it indexes the
    // book table, and file ids of 0 are left out of the request.
    if (it->info.type == 43) {
        const u32 row = ItCliItemGetModifierWide(it->modifiers.data(), 647, kConstItemNoBook);
        if (row < kConstItemBookCount) {
            const ConstItemBookRow* b = ConstItemGetBookRow(row);
            std::vector<u32> ids;
            for (const ConstItemBookEntry* e = b->first; e && e != b->end; ++e)
                if (e->fileId) ids.push_back(e->fileId);
            if (b->fileId) ids.push_back(b->fileId);
            if (!ids.empty()) FileRequest(c, ids.data(), u32(ids.size()), item);
        }
    }
}

// Unlinks the record from the table and frees it. Inventory pointers to it have to be gone by
// then: OnDestroy removes them first, and ItCliReset clears the inventories first.
void ItemDestroy(Context* c, CItem* it) {
    KV_ASSERTM(it && it->id < c->items.size() && c->items[it->id] == it, "ItCliItem");
    AssignCancel(it);
    c->items[it->id] = nullptr;
    delete it;
}

// defs remembers the ids asked for since the last FileClear, and emplace succeeds only for a new
// one. When no id is new, nothing is requested and the item is not queued for a notice.
void FileRequest(Context* c, const u32* ids, u32 count, u32 notifyItem) {
    FileTable& f = c->files;
    std::vector<u32> fresh;
    for (u32 i = 0; i < count; ++i)
        if (f.defs.emplace(ids[i], 0).second) fresh.push_back(ids[i]);
    if (fresh.empty()) return;
    RequestFiles(count, ids, kDnPriority2 | kDnNoDependencies);
    if (f.notifyWhenReady) {
        // Waiting before the callback is registered: it may run at once.
        f.waiting.push_back(notifyItem);
        if (!f.drainRegistered) {
            f.drainRegistered = 1;
            DnOnComplete(Drain, 1);
        }
    }
}

void FileRequestManifest(CItem* it) {
    if (!s_views.GetManifestFiles) return;
    u32 list[64];
    const u32 n = s_views.GetManifestFiles(1, &it->info.fileId, list, 64);
    if (n) RequestFiles(n < 64 ? n : 64, list, kDnPriority2);
}

// Drain is unregistered before the lists go, so a later completion does not run it against an
// emptied table. notifyWhenReady keeps its value.
void FileClear(Context* c) {
    if (c->files.drainRegistered) DnRemoveOnComplete(Drain);
    c->files.defs.clear();
    c->files.waiting.clear();
    c->files.drainRegistered = 0;
}

void BookSet(u32 row, u32 column, const std::u16string text[4]) {
    Context* c = Ctx();
    if (c->books.size() <= row) c->books.resize(row + 1);
    auto& cells = c->books[row];
    if (cells.size() <= column) cells.resize(column + 1);
    for (u32 i = 0; i < 4; ++i) cells[column][i] = text[i];
}

}  // namespace ItemClient

void ItCliSetViews(const ItCliViews* views) {
    s_views = views ? *views : ItCliViews{};
}

void ItCliSetFileRequestForTest(ItCliFileRequestProc proc) {
    s_request = proc;
}

// Inventories and bags go first because they hold pointers to items; the items are freed after
// that. Assignments, files and market lists follow, and the context itself stays usable.
void ItCliReset() {
    Context* c = Ctx();
    InvClearAll(c);
    c->bags.clear();
    for (CItem*& it : c->items)
        if (it) ItemDestroy(c, it);
    AssignClearAll(c);
    FileClear(c);
    MarketClear(c);
}

void ItCliMarkRefresh() {
    ++Ctx()->refreshMarks;
    ItCliEnableFileNotify();
}

void ItCliEnableFileNotify() {
    Ctx()->files.notifyWhenReady = 1;
}

// A modifier word holds its id in bits 20 to 29 and a 10-bit value in bits 8 to 17: 0x25B00500 has
// id 603 and value 5. The first match wins; a null list or one without the id gives the fallback.
u32 ItCliItemGetModifier(const u32* m, u32 id, u32 fallback) {
    for (; m && *m < kItCliModifierEnd; ++m)
        if (((*m >> 20) & 0x3FF) == id) return (*m >> 8) & 0x3FF;
    return fallback;
}

// Reads the low 18 bits as one value, which overlaps the 10-bit one: 0x25B00500 gives 0x500 here,
// not 5.
u32 ItCliItemGetModifierWide(const u32* m, u32 id, u32 fallback) {
    for (; m && *m < kItCliModifierEnd; ++m)
        if (((*m >> 20) & 0x3FF) == id) return *m & 0x3FFFF;
    return fallback;
}

u32 ItCliItemExists(u32 item) {
    return Find(item) != nullptr;
}

const ItemInfo* ItCliGetItemInfo(u32 item) {
    return &Get(item)->info;
}

u32 ItCliGetItemQuantity(u32 item) { return Get(item)->quantity; }
u32 ItCliGetItemFlags(u32 item) { return Get(item)->info.flags; }
u32 ItCliGetItemConstIndex(u32 item) { return Get(item)->constIndex; }
u32 ItCliGetItemConstByte(u32 item) {
    const CItem* it = Get(item);
    return it->constIndex == kConstItemNone ? 0 : it->constByte;
}
u32 ItCliGetItemClassByte(u32 item) { return Get(item, true)->classByte; }
u32 ItCliGetItemByte77(u32 item) { return ItCliItemIsComplete(item) ? Get(item, true)->classByte : 0; }
u32 ItCliGetItemWeaponSets(u32 item) { return Get(item)->weaponSets; }
u32 ItCliGetItemFlagByte(u32 item) {
    const CItem* it = Find(item);
    return it ? it->weaponSets : 0;
}
u32 ItCliHasCustomText(u32 item) { return !Get(item, true)->customText.empty(); }
u32 ItCliItemIsPlaced(u32 item) { return (Get(item)->state & kItemPlaced) ? 1 : 0; }
u32 ItCliItemIsComplete(u32 item) { return (Get(item)->state & kItemComplete) ? 1 : 0; }
u32 ItCliGetItemAgent(u32 item) { return Get(item)->agentId; }

u32 ItCliItemIsPlain(u32 item) {
    const CItem* it = Get(item);
    return !(it->quantity > 1 || !it->customText.empty() || (it->info.flags & 0x80));
}

// Bit 0x40 of the flags decides whether the stored value belongs to this call or to
// ItCliGetItemValueAlt, so at most one of them succeeds. An unknown or incomplete item gives 0 and
// does not assert.
u32 ItCliGetItemValue(u32 item, u32* out) {
    KV_ASSERTM(out != nullptr, "ItCliApi");
    const CItem* it = Find(item);
    const bool ok = it && (it->state & kItemComplete) && !(it->info.flags & 0x40);
    *out = ok ? it->info.value : 0;
    return ok;
}

u32 ItCliGetItemValueAlt(u32 item, u32* out) {
    KV_ASSERTM(out != nullptr, "ItCliApi");
    const CItem* it = Find(item);
    const bool ok = it && (it->state & kItemComplete) && (it->info.flags & 0x40);
    *out = ok ? it->info.value : 0;
    return ok;
}

u32 ItCliGetBookRow(u32 item) { return ModWide(item, 647, 33); }
u32 ItCliGetModifier648(u32 item) { return ModWide(item, 648, 0); }
u32 ItCliGetModifier587(u32 item) { return Mod(item, 587, 14); }
u32 ItCliGetModifier592(u32 item) { return Mod(item, 592, 41); }
u32 ItCliGetModifier606(u32 item) { return Mod(item, 606, 8); }
u32 ItCliGetModifier598(u32 item) { return ModWide(item, 598, 0); }
u32 ItCliGetModifier614(u32 item) { return ModWide(item, 614, 0); }

u32 ItCliGetDyeModifier(u32 item, u32* raw) {
    KV_ASSERTM(raw != nullptr, "ItCliApi");
    *raw = ModWide(item, 590, 0);
    return ModWide(item, 590, 14);
}

u32 ItCliGetModifier603(u32 item) {
    const CItem* it = Get(item, true);
    return it->info.type == 8 ? Mod(item, 603, 46) : 46;
}

// Row 0 doubles as the answer for none: the flag is missing, the row is out of range, or it has no
// model file.
u32 ItCliGetItemPvpIndex(u32 item) {
    const CItem* it = Get(item, true);
    if (!(it->info.flags & 0x10000000)) return 0;
    const u32 row = ItCliItemGetModifierWide(Mods(it), 630, 0);
    return row < kConstItemPvpCount && ConstItemPvpGet(row)->modelFileId ? row : 0;
}

// The pointers lead into the context's book table and hold only until BookSet changes or grows it.
// A cell that exists returns 1 even when all four strings are empty and come out as null.
u32 ItCliGetBookCell(u32 item, u32 column, const char16_t* out[4]) {
    KV_ASSERTM(out != nullptr, "ItCliApi");
    for (u32 i = 0; i < 4; ++i) out[i] = nullptr;
    const u32 row = ItCliGetBookRow(item);
    Context* c = Ctx();
    if (row >= c->books.size() || column >= c->books[row].size()) return 0;
    for (u32 i = 0; i < 4; ++i) {
        const std::u16string& s = c->books[row][column][i];
        out[i] = s.empty() ? nullptr : s.c_str();
    }
    return 1;
}

u32 ItCliTypeToSlot(u32 type) {
    return type < kItCliTypeCount ? TypeRows()[type].equipSlot : 9;
}

// A code matches its own type. Codes 0 and 37 to 41 also stand for groups, each read from one
// class bit: code 38 tests bit 3, which type 2 has (489) and type 4 lacks (386).
u32 ItCliTypeInClass(u32 code, u32 type) {
    if (code == type) return 1;
    switch (code) {
        case 0: return ClassBit(type, 1);
        case 37: return ClassBit(type, 5);
        case 38: return ClassBit(type, 3);
        case 39: return ClassBit(type, 4);
        case 40: return ClassBit(type, 0);
        case 41: return ClassBit(type, 2);
        default: return 0;
    }
}

// Exactly one of the three flag bits must be set, and it picks the class bit to test: 6, 7 or 8.
// strict adds conditions on the target to the last two cases.
u32 ItCliTypeAccepts(u32 flags, u32 type, u32 target, u32 strict) {
    const u32 a = flags & 0x4000000, b = flags & 0x100000, c = flags & 0x10000;
    if ((a != 0) + (b != 0) + (c != 0) != 1) return 0;
    if (a) return (target & 0x8000000) ? ClassBit(type, 6) : 0;
    if (c) {
        if ((strict && (target & 0x442) == 0x42) || (target & 0x4000)) return 0;
        return ClassBit(type, 7);
    }
    if ((strict && ClassBit(type, 9) && !(target & 0x400)) || (target & 0x8000)) return 0;
    return ClassBit(type, 8);
}

// An upgrade with class byte 11 fits any target; otherwise the two bytes must be equal. The
// modifiers are walked by hand because one matching 603 word among several is enough, while Mod
// sees only the first.
u32 ItCliCanApplyUpgrade(u32 target, u32 upgrade) {
    const CItem* t = Get(target, true);
    const CItem* u = Get(upgrade, true);
    if (u->info.type != 8 || (u->classByte != 11 && u->classByte != t->classByte)) return 0;
    if (!ItCliTypeAccepts(u->info.flags, t->info.type, t->info.flags, 1)) return 0;
    for (const u32* m = Mods(u); *m < kItCliModifierEnd; ++m)
        if (((*m >> 20) & 0x3FF) == 603 && ItCliTypeInClass((*m >> 8) & 0x3FF, t->info.type)) return 1;
    return 0;
}

// Type 0 has slot 2 in the table yet counts as not equippable, as does an item in the bag with
// index 6.
u32 ItCliItemIsEquippable(u32 item) {
    const CItem* it = Get(item, true);
    if (it->holdingBag && it->holdingBag->index == 6) return 0;
    return ItCliTypeToSlot(it->info.type) != 9 && it->info.type != 0;
}

u32 ItCliGetItemSlotMask(u32 item) {
    const u32 slot = ItCliTypeToSlot(Get(item, true)->info.type);
    return slot == 9 ? 0 : 1u << slot;
}

const u16* ItCliGetKindText(u32 kind) {
    return TextGet(ConstItemGetKindRow(kind)->name);
}

// 2350 splits into 2 and 350 and uses text 2500 or 2501; 2000 uses 2499 with 2; 350 and also 0 use
// 2498.
const u16* ItCliFormatMoney(u32 amount, u32 longForm) {
    const u32 thousands = amount / 1000, rest = amount % 1000;
    if (!thousands) return TextFormat(2498, {TextNum(1, rest)});
    if (!rest) return TextFormat(2499, {TextNum(1, thousands)});
    return TextFormat(longForm ? 2500 : 2501, {TextNum(1, thousands), TextNum(1, rest)});
}

// A quantity of 0 means the item's own. nameText was composed with that quantity and flags 0xFF,
// so it serves only when flags 1 and 2 are both set. Flag 2 picks the first name form, otherwise
// the second.
const u16* ItCliGetItemName(u32 item, u32 displayFlags, u32 quantity) {
    const CItem* it = Get(item, true);
    if ((displayFlags & 3) == 3 && quantity == 0 && !it->nameText.empty()) return it->nameText.data();
    if (quantity == 0) quantity = it->quantity;
    const u16 *name = nullptr, *name2 = nullptr;
    ItemNameCompose(BaseOf(it), quantity, it->info.type, 0, displayFlags, it->info.flags, it->info.unitValue,
                    it->extra, u32(it->modifiers.size()), Mods(it), (displayFlags & 2) ? &name : nullptr,
                    (displayFlags & 2) ? nullptr : &name2, nullptr);
    return (displayFlags & 2) ? name : name2;
}

const u16* ItCliGetItemText(u32 item, u32 displayFlags, u32 word) {
    const CItem* it = Get(item, true);
    const u16* text = nullptr;
    // descText was composed with word 0 and flags 0xFF. It lacks the custom text and mark, which
    // Customise adds to either source.
    if (word == 0 && (displayFlags & 0xE5) == 0xE5) {
        text = CodedOrNull(it->descText);
    } else {
        ItemNameCompose(BaseOf(it), it->quantity, it->info.type, word, displayFlags, it->info.flags,
                        it->info.unitValue, it->extra, u32(it->modifiers.size()), Mods(it), nullptr, nullptr, &text);
    }
    return Customise(it, displayFlags, text);
}

void ItCliDescribeItem(u32 item, u32 displayFlags, u32 quantity, u32 word, const u16** name, const u16** text) {
    KV_ASSERTM(name && text, "ItCliApi");
    const CItem* it = Get(item, true);
    // The stored texts serve when each bit of the low byte but 2 is set; that bit then only
    // chooses between nameText and nameText2.
    if ((displayFlags & 0xFD) == 0xFD && quantity == 0) {
        *name = CodedOrNull((displayFlags & 2) ? it->nameText : it->nameText2);
        *text = Customise(it, displayFlags, CodedOrNull(it->descText));
        return;
    }
    if (quantity == 0) quantity = it->quantity;
    const u16 *n = nullptr, *n2 = nullptr;
    ItemNameCompose(BaseOf(it), quantity, it->info.type, word, displayFlags, it->info.flags, it->info.unitValue,
                    it->extra, u32(it->modifiers.size()), Mods(it), &n, &n2, text);
    *name = (displayFlags & 2) ? n : n2;
    *text = Customise(it, displayFlags, *text);
}

void ItCliDescribeItemShort(u32 item, u32 displayFlags, u32 quantity, const u16** name, const u16** text) {
    ItCliDescribeItem(item, displayFlags, quantity, 0, name, text);
}

// Composes a table row that no item record backs. The modifiers are copied so that an end word can
// be put after them; a row without any gives just that word.
void ItCliDescribePvpItem(u32 row, u32 displayFlags, const u16** name, const u16** text) {
    KV_ASSERTM(row < kConstItemPvpCount && name && text, "ItCliApi");
    const ConstItemPvpRow* r = ConstItemPvpGet(row);
    std::vector<u32> mods(r->modifiers, r->modifiers + (r->modifiers ? r->modifierCount : 0));
    mods.push_back(kItCliModifierEnd);
    const u16 *n = nullptr, *n2 = nullptr;
    ItemNameCompose(TextGet(r->name), 1, r->type, 0, displayFlags, r->flags & ~1u, 0, 0, u32(mods.size()),
                    mods.data(), &n, &n2, text);
    *name = (displayFlags & 2) ? n : n2;
}

u32 ItCliGetPvpItemRequirement(u32 row, u32* attribute, u32* rank) {
    KV_ASSERTM(row < kConstItemPvpCount && attribute && rank, "ItCliApi");
    const ConstItemPvpRow* r = ConstItemPvpGet(row);
    *attribute = 51;
    *rank = 0;
    // Id 633 ends the search with 1. Id 1 only fills the outputs and the search goes on, so a
    // later 633 overrides it; without a 633 the result is 0.
    for (u32 i = 0; r->modifiers && i < r->modifierCount; ++i) {
        const u32 m = r->modifiers[i], id = (m >> 20) & 0x3FF;
        if (id == 633 || id == 1) {
            *attribute = (m >> 8) & 0x3FF;
            *rank = m & 0xFF;
            if (id == 633) return 1;
        }
    }
    return 0;
}

void ItCliDescribeUnlockItem(u32 row, u32 displayFlags, u32 modifierCount, const u32* modifiers, const u16** name,
                             const u16** text) {
    KV_ASSERTM(row < kConstItemPvpUnlockCount && (modifiers || !modifierCount), "ItCliApi");
    const ConstItemPvpUnlock* u = ConstItemPvpGetUnlock(row);
    std::vector<u32> mods;
    for (u32 i = 0; i < modifierCount && modifiers[i] < kItCliModifierEnd; ++i) mods.push_back(modifiers[i]);
    mods.push_back(kItCliModifierEnd);
    const u16 *n = nullptr, *n2 = nullptr, *t = nullptr;
    ItemNameCompose(TextGet(u->name), 1, 8, 0, displayFlags, u->flags & ~1u, 0, 0, u32(mods.size()), mods.data(), &n,
                    &n2, &t);
    if (name) *name = (displayFlags & 2) ? n : n2;
    if (text) *text = t;
}
