#include "client/FriendApi.h"

#include <cstring>

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Prop.h"
#include "client/CliNotify.h"
#include "client/CommCli.h"
#include "events/EvtApi.h"
#include "net/gc/GcApi.h"
#include "text/TextApi.h"

using namespace IFriend;

namespace {

constexpr u32 kEventUpdate = 38;
constexpr u32 kEventValue = 40;
constexpr u32 kEventStatus = 44;
constexpr u32 kNameBytes = 2 * kFriendNameUnits;
constexpr u32 kChatKindFriend = 7;

const FriendServices kReal{GcFriendRequest, GcFriendRequest2, GcSetStatus};
const FriendServices* s_services = &kReal;
bool s_listening = false;

u32 ServerType(u32 type) {
    return type <= 2 ? type : 3;
}

bool IsLocal(u32 type) {
    return type == 3 || type == 4;
}

// A server name of 20 units cut to 19 characters; units below 32 other than
// line feed are dropped.
void ReadName(const u8* p, char16_t out[kFriendNameUnits]) {
    u32 n = 0;
    for (u32 i = 0; i < kFriendNameUnits && n + 1 < kFriendNameUnits; ++i) {
        const char16_t c = char16_t(LeGet16(p + 2 * i));
        if (!c) break;
        if (c >= 32 || c == u'\n') out[n++] = c;
    }
    out[n] = 0;
}

void Changed(const FriendEntry* e, u32 type, u32 status) {
    const FriendChanged c{e, type, status};
    CliBroadcast(UI_MSG_FRIEND_CHANGED, uintptr_t(&c), 0);
}

void Removed(FriendEntry* e) {
    const u32 slot = e->slot;
    TableRemove(e);
    CliBroadcast(UI_MSG_FRIEND_REMOVED, slot, 0);
}

bool Short(const char* what, u32 length, u32 need) {
    if (length >= need) return false;
    LogPrintA(2, "FriendApi: %s of %u bytes dropped (%u expected)", what, length, need);
    return true;
}

void OnUpdate(const u8* p, u32 length) {
    if (Short("friend update", length, 8 + 2 * kNameBytes)) return;
    const u32 result = LeGet32(p), type = LeGet32(p + 4);
    char16_t display[kFriendNameUnits], name[kFriendNameUnits];
    ReadName(p + 8, display);
    ReadName(p + 8 + kNameBytes, name);
    if (result) {
        if (const u32 id = CommText(result))
            CommCliShowText(kChatKindFriend, TextFormat(id, {TextStr(7, name)}));
        else
            LogPrintA(2, "FriendApi: friend update result %u has no text", result);
        CliBroadcast(UI_MSG_FRIEND_ERROR, 0, 0);
        return;
    }
    if (type > 2 || !name[0]) {
        LogPrintA(2, "FriendApi: friend update of type %u dropped", type);
        return;
    }
    if (FriendEntry* e = TableFindByName(name)) {
        TableSetDisplayName(e, display);
        if (type == 0) {
            Removed(e);
            return;
        }
        const u32 oldType = e->type, oldStatus = e->status;
        TableSetType(e, type);
        Changed(e, oldType, oldStatus);
    } else if (type) {
        FriendEntry* added = TableAdd(type, kFriendStatusUnknown, name, display);
        CliBroadcast(UI_MSG_FRIEND_ADDED, uintptr_t(added), 0);
    }
}

void OnValue(const u8* p, u32 length) {
    if (Short("friend value", length, kNameBytes + 4)) return;
    char16_t name[kFriendNameUnits];
    ReadName(p, name);
    FriendEntry* e = TableFindByName(name);
    if (!e) return;
    const u32 oldType = e->type, oldStatus = e->status;
    e->value = LeGet32(p + kNameBytes);
    Changed(e, oldType, oldStatus);
}

void OnStatus(const u8* p, u32 length) {
    if (Short("friend status", length, 2 * kNameBytes + 4)) return;
    char16_t name[kFriendNameUnits], display[kFriendNameUnits];
    ReadName(p, name);
    ReadName(p + kNameBytes, display);
    FriendEntry* e = TableFindByName(name);
    if (!e) return;
    const u32 oldType = e->type, oldStatus = e->status;
    const u32 status = LeGet32(p + 2 * kNameBytes);
    e->status = status <= 3 ? status : kFriendStatusUnknown;
    TableSetDisplayName(e, display);
    Changed(e, oldType, oldStatus);
}

void OnPosted(const EvtInfo* info, const void* payload) {
    if (info->size < sizeof(EvtPostHeader)) return;
    EvtPostHeader h;
    std::memcpy(&h, payload, sizeof h);
    const u32 room = info->size - u32(sizeof h);
    FriendHandlePosted(h.code, static_cast<const u8*>(payload) + sizeof h, h.length < room ? h.length : room);
}

FriendEntry* Entry(u32 slot) {
    FriendEntry* e = TableGet(slot);
    KV_ASSERTM(e, "FriendApi");
    return e;
}

}  // namespace

void FriendInit() {
    TableReset();
    // Tests and tools without an event context feed the events themselves.
    if (!s_listening && PropGetContextTable() && EvtGetContext()) {
        EvtRegisterHandler(EVT_POSTED, OnPosted, 0);
        s_listening = true;
    }
}

void FriendShutdown() {
    FriendSetStatus(0);
    if (s_listening) EvtUnregisterHandler(EVT_POSTED, OnPosted);
    s_listening = false;
    TableReset();
}

void FriendReset() {
    TableReset();
}

FriendEntry* FriendAdd(const char16_t* displayName, const char16_t* name, u32 type) {
    KV_ASSERTM(displayName && displayName[0] && name && name[0], "FriendApi");
    if (!IsLocal(type)) {
        s_services->Add(displayName, name, ServerType(type));
        return nullptr;
    }
    if (FriendEntry* e = TableFindByName(name)) return e;
    FriendEntry* e = TableAdd(type, 1, name, displayName);
    CliBroadcast(UI_MSG_FRIEND_ADDED, uintptr_t(e), 0);
    return nullptr;
}

void FriendRemove(u32 slot) {
    FriendEntry* e = Entry(slot);
    if (IsLocal(e->type))
        Removed(e);
    else
        s_services->Change(e->name, 0);
}

void FriendSetType(u32 slot, u32 type) {
    FriendEntry* e = Entry(slot);
    if (type == 2) e->value = 0;
    if (IsLocal(e->type) && IsLocal(type)) {
        // Local to local stays on this machine: the server keeps no such type.
        const u32 oldType = e->type, oldStatus = e->status;
        TableSetType(e, type);
        Changed(e, oldType, oldStatus);
    } else if (IsLocal(e->type)) {
        s_services->Add(e->displayName, e->name, ServerType(type));
        Removed(e);
    } else {
        s_services->Change(e->name, ServerType(type));
    }
}

s32 FriendSetStatus(u32 status) {
    KV_ASSERTM(status <= 3, "FriendApi");
    TableOwnStatus() = status;
    return s_services->SetStatus(status);
}

u32 FriendGetStatus() {
    return TableOwnStatus();
}

u32 FriendGetTypeCount(u32 type) {
    return TableTypeCount(type);
}

FriendEntry* FriendGetEntry(u32 slot) {
    return Entry(slot);
}

FriendEntry* FriendFindByName(const char16_t* name) {
    return TableFindByName(name);
}

FriendEntry* FriendNext(u32* cursor) {
    KV_ASSERTM(cursor, "FriendApi");
    for (const u32 n = TableSlotCount(); *cursor < n;)
        if (FriendEntry* e = TableGet((*cursor)++)) return e;
    return nullptr;
}

u32 FriendIsIgnored(const char16_t* displayName) {
    return TableAnyByDisplayName(displayName, [](const FriendEntry* e) { return e->type == 2; }) ? 1 : 0;
}

void FriendHandlePosted(u32 code, const void* payload, u32 length) {
    if (code != kEventUpdate && code != kEventValue && code != kEventStatus) return;
    const u8* p = static_cast<const u8*>(payload);
    if (!p) length = 0;
    switch (code) {
        case kEventUpdate: OnUpdate(p, length); break;
        case kEventValue: OnValue(p, length); break;
        default: OnStatus(p, length); break;
    }
}

void FriendSetHooksForTest(const FriendServices* services) {
    s_services = services ? services : &kReal;
}
