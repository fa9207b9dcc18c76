#include "client/FriendTable.h"

#include <vector>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Str.h"

namespace IFriend {
namespace {

struct Table {
    std::vector<FriendEntry*> slots{nullptr};  // slot 0 reserved
    std::vector<u32> freeSlots;
    u32 typeCounts[kFriendTypes] = {};
    THash<FriendEntry> byDisplayName{HashNodeOffset(&FriendEntry::byDisplayName), 8};
    THash<FriendEntry> byName{HashNodeOffset(&FriendEntry::byName), 8};
    u32 ownStatus = kFriendStatusUnknown;

    Table() {
        byDisplayName.bucketLimit = HASH_BUCKET_GROW_ALWAYS;
        byName.bucketLimit = HASH_BUCKET_GROW_ALWAYS;
    }
    ~Table() {
        Clear();
        for (u32 c : typeCounts) KV_ASSERTM(c == 0, "FriendTable");
        KV_ASSERTM(slots.size() == freeSlots.size() + 1, "FriendTable");
    }
    void Clear() {
        for (FriendEntry* e : slots)
            if (e) Remove(e);
    }
    void Remove(FriendEntry* e) {
        KV_ASSERTM(e && e->slot < slots.size() && slots[e->slot] == e, "FriendTable");
        freeSlots.push_back(e->slot);
        slots[e->slot] = nullptr;
        --typeCounts[e->type];
        HashRemove(byName, e);
        HashRemove(byDisplayName, e);
        delete e;
    }
};

Table& T() {
    static Table table;
    return table;
}

void Copy(char16_t out[kFriendNameUnits], const char16_t* text) {
    StrCopyW(out, text ? text : u"", kFriendNameUnits);
}

}  // namespace

FriendEntry* TableFindByName(const char16_t* name) {
    if (!name) return nullptr;
    return HashFind(T().byName, StrHashW(name), [name](const FriendEntry* e) { return StrCmpW(e->name, name) == 0; });
}

bool TableAnyByDisplayName(const char16_t* displayName, bool (*visit)(const FriendEntry*)) {
    if (!displayName) return false;
    Table& t = T();
    const u32 h = StrHashW(displayName);
    bool hit = false;
    HashFind(t.byDisplayName, h, [&](const FriendEntry* e) {
        hit = StrCmpW(e->displayName, displayName) == 0 && visit(e);
        return hit;
    });
    return hit;
}

FriendEntry* TableAdd(u32 type, u32 status, const char16_t* name, const char16_t* displayName) {
    KV_ASSERTM(type && type < kFriendTypes, "FriendTable");
    Table& t = T();
    char16_t n[kFriendNameUnits];
    Copy(n, name);
    if (FriendEntry* old = TableFindByName(n)) TableRemove(old);
    auto* e = new FriendEntry{};
    e->type = type;
    e->status = status;
    Copy(e->name, n);
    Copy(e->displayName, displayName && displayName[0] ? displayName : n);
    if (!t.freeSlots.empty()) {
        e->slot = t.freeSlots.back();
        t.freeSlots.pop_back();
        t.slots[e->slot] = e;
    } else {
        e->slot = u32(t.slots.size());
        t.slots.push_back(e);
    }
    ++t.typeCounts[type];
    HashInsert(t.byName, e, StrHashW(e->name));
    HashInsert(t.byDisplayName, e, StrHashW(e->displayName));
    return e;
}

void TableRemove(FriendEntry* e) {
    T().Remove(e);
}

void TableSetType(FriendEntry* e, u32 type) {
    KV_ASSERTM(type && type < kFriendTypes, "FriendTable");
    Table& t = T();
    --t.typeCounts[e->type];
    e->type = type;
    ++t.typeCounts[type];
}

void TableSetDisplayName(FriendEntry* e, const char16_t* displayName) {
    if (!displayName || !displayName[0]) return;
    char16_t d[kFriendNameUnits];
    Copy(d, displayName);
    if (StrCmpW(d, e->displayName) == 0) return;
    Table& t = T();
    HashRemove(t.byDisplayName, e);
    Copy(e->displayName, d);
    HashInsert(t.byDisplayName, e, StrHashW(e->displayName));
}

void TableReset() {
    Table& t = T();
    t.Clear();
    t.ownStatus = kFriendStatusUnknown;
}

FriendEntry* TableGet(u32 slot) {
    Table& t = T();
    return slot < t.slots.size() ? t.slots[slot] : nullptr;
}

u32 TableSlotCount() {
    return u32(T().slots.size());
}

u32 TableTypeCount(u32 type) {
    KV_ASSERTM(type < kFriendTypes, "FriendTable");
    return T().typeCounts[type];
}

u32& TableOwnStatus() {
    return T().ownStatus;
}

}  // namespace IFriend
