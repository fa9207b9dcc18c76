/*
 * Turns received guild messages into calls on the guild state, and packs the guild requests that
 * go out. HandlerFor picks a handler by message id; the handler takes the fields from the record
 * one after another and passes them on, and handlers that serve several ids look at the record's
 * id again. Reads and puts must follow the field order of the formats in GuCliMsgTables.h, since a
 * field skipped or swapped shifts those after it. GuCliMsgRegister ties formats, handlers and the
 * guild context together.
 */
#include "client/GuCliMsg.h"

#include "base/rtl/Prop.h"
#include "client/CliNotify.h"
#include "client/GuCliContext.h"
#include "client/GuCliMsgTables.h"
#include "base/rtl/Str.h"
#include "base/rtl/Time.h"

#include <string>

using namespace IGuCli;

namespace {

Key ReadKey(CliRecord& r) {
    Key k;
    r.Bytes(k.data(), 16);
    return k;
}

void ReadTabard(CliRecord& r, u32* out) {
    for (u32 i = 0; i < kGuCliTabardWords; ++i) out[i] = r.U32();
}

// Fields are read into locals first because C++ leaves the order in which call arguments are
// evaluated open; at most one read may stand inside a call.
int OnAllianceAdd(const void* record, void*) {
    CliRecord r(record);
    const u32 index = r.U32();
    const Key key = ReadKey(r);
    const u32 rank = r.U32(), value = r.U32();
    AllianceAdd(index, key.data(), rank, value);
    return 1;
}

// Only 296 has a number after the key, so it is read in that branch alone.
int OnKey(const void* record, void*) {
    CliRecord r(record);
    const Key key = ReadKey(r);
    if (r.Id() == 283) {
        AllianceRemove(key.data());
    } else {  // 296
        InviteRemove(key.data(), r.U32());
    }
    return 1;
}

int OnOwnGuild(const void* record, void*) {
    CliRecord r(record);
    const u32 index = r.U32();
    const Key key = ReadKey(r);
    OwnGuildSet(index, key.data(), r.U32());
    return 1;
}

int OnBare(const void* record, void*) {
    switch (CliRecord(record).Id()) {
        case 285: OwnGuildCleared(); break;
        case 288: GuildDataReady(); break;
        case 309: OwnGuildDropped(); break;
        default: CliBroadcast(UI_MSG_GUILD_SERVER_NOTICE, 0, 0); break;  // 312
    }
    return 1;
}

// Texts are read with a unit limit and then copied into the entry's fixed arrays. The tabard
// numbers come last, after both texts.
int OnHall(const void* record, void*) {
    CliRecord r(record);
    GuildHallEntry e{};
    e.mapId = r.U32();
    e.firstValue = r.U32();
    e.kind = r.U32();
    e.secondValue = r.U32();
    const std::u16string name = r.Text(kGuCliGuildNameUnits), tag = r.Text(kGuTagUnits);
    StrCopyW(e.name, name.c_str(), kGuCliGuildNameUnits);
    StrCopyW(e.tag, tag.c_str(), kGuCliTagUnits);
    ReadTabard(r, e.tabard);
    HallAdd(e);
    return 1;
}

int OnNumbers(const void* record, void*) {
    CliRecord r(record);
    const u32 id = r.Id();
    switch (id) {
        case 287: {
            const u32 second = r.U32();
            HallsComplete(second, r.U32());
            break;
        }
        case 289: MemberTypeSet(r.U32()); break;
        case 290:
        case 297:
        case 298:
        case 308: {
            const u32 index = r.U32();
            GuildValue(id, index, r.U32(), 0);
            break;
        }
        // 294 has one number more than the other GuildValue messages, which pass 0 in its place.
        case 294: {
            const u32 index = r.U32(), third = r.U32();
            GuildValue(id, index, third, r.U32());
            break;
        }
        case 304: {
            const u32 first = r.U32();
            RosterChangeValues(first, r.U32());
            break;
        }
        case 305: RosterChangeKind(r.U32()); break;
        case 306: HallMapSet(r.U32()); break;
        case 310: {
            const u32 request = r.U32();
            RequestResult(request, r.U32());
            break;
        }
        default: ConnectionValueSet(r.U32()); break;  // 311
    }
    return 1;
}

// Both ids have the same layout, a number and a text. The number must be read for 303 too, to get
// to the text.
int OnValueText(const void* record, void*) {
    CliRecord r(record);
    const u32 value = r.U32();
    const std::u16string text = r.Text(kGuCliTextUnits);
    if (r.Id() == 291) EventAdd(value, text.c_str());
    else RosterChangeText(text.c_str());  // 303: the value is not read
    return 1;
}

// 292 is the short form and 293 the long one, with four more numbers: one between status and
// tabard, three before the flags. In the short form those stay 0 from the f{} initialiser, and
// isLong tells GuildRecord which form it was.
int OnRecord(const void* record, void*) {
    CliRecord r(record);
    const bool isLong = r.Id() == 293;
    GuildRecordFields f{};
    f.index = r.U32();
    f.key = ReadKey(r);
    f.name = r.Text(kGuCliGuildNameUnits);
    f.tag = r.Text(kGuTagUnits);
    f.status = r.U32();
    if (isLong) f.sixthValue = r.U32();
    ReadTabard(r, f.tabard);
    f.thirdValue = r.U32();
    f.fourthValue = r.U32();
    if (isLong) {
        f.fifthValue = r.U32();
        f.secondValue = r.U32();
        f.firstValue = r.U32();
    }
    f.flags = r.U32();
    GuildRecord(f, isLong);
    return 1;
}

// The kind is passed on unchecked here; InviteAdd refuses values above 2. The time of receipt
// comes from the local clock, not from the message.
int OnInvite(const void* record, void*) {
    CliRecord r(record);
    GuildInvitation inv{};
    r.Bytes(inv.key, 16);
    const std::u16string name = r.Text(kGuCliGuildNameUnits), tag = r.Text(kGuTagUnits),
                         inviter = r.Text(kGuCliNameUnits);
    StrCopyW(inv.guildName, name.c_str(), kGuCliGuildNameUnits);
    StrCopyW(inv.guildTag, tag.c_str(), kGuCliTagUnits);
    StrCopyW(inv.inviterName, inviter.c_str(), kGuCliGuildNameUnits);
    inv.firstValue = r.U32();
    inv.secondValue = r.U32();
    inv.kind = r.U32();
    inv.timeReceived = TimeGetMs();
    InviteAdd(inv);
    return 1;
}

int OnRosterEntry(const void* record, void*) {
    CliRecord r(record);
    GuildRosterEntry e{};
    const std::u16string name = r.Text(kGuCliNameUnits), display = r.Text(kGuCliNameUnits),
                         third = r.Text(kGuCliNameUnits), text = r.Text(kGuCliTextUnits);
    StrCopyW(e.name, name.c_str(), kGuCliNameUnits);
    StrCopyW(e.displayName, display.c_str(), kGuCliNameUnits);
    StrCopyW(e.thirdName, third.c_str(), kGuCliNameUnits);
    StrCopyW(e.text, text.c_str(), kGuCliTextUnits);
    // The read moves past the field; without it this number would land in firstValue and the later
    // ones would shift too.
    r.U32();  // not read by the client
    e.firstValue = r.U32();
    e.secondValue = r.U32();
    e.thirdValue = r.U32();
    e.kind = r.U32();
    RosterSet(e);
    return 1;
}

// The text plays a different part by id: 300 and 302 name the member, while 301 holds the new
// display name and says nothing of whom it is for. That is known only when 302 arrives.
int OnName(const void* record, void*) {
    CliRecord r(record);
    const std::u16string name = r.Text(kGuCliNameUnits);
    switch (r.Id()) {
        case 300: RosterRemove(name.c_str()); break;
        case 301: RosterChangeDisplayName(name.c_str()); break;
        default: RosterChangeApply(name.c_str()); break;  // 302
    }
    return 1;
}

int OnAnnouncement(const void* record, void*) {
    CliRecord r(record);
    const std::u16string text = r.Text(kGuCliAnnouncementUnits), author = r.Text(kGuCliNameUnits);
    AnnouncementSet(text.c_str(), author.c_str());
    return 1;
}

// Ids without a case go to OnNumbers, whose own default treats them as 311. A new message with
// another layout therefore needs a case here.
MsgHandlerProc HandlerFor(u32 id) {
    switch (id) {
        case 282: return OnAllianceAdd;
        case 283:
        case 296: return OnKey;
        case 284: return OnOwnGuild;
        case 285:
        case 288:
        case 309:
        case 312: return OnBare;
        case 286: return OnHall;
        case 291:
        case 303: return OnValueText;
        case 292:
        case 293: return OnRecord;
        case 295: return OnInvite;
        case 299: return OnRosterEntry;
        case 300:
        case 301:
        case 302: return OnName;
        case 307: return OnAnnouncement;
        default: return OnNumbers;
    }
}

}  // namespace

void GuCliMsgRegister() {
    PropRegisterCreate(kPropSlotGuild, GuCliContextCreate);
    PropRegisterDestroy(kPropSlotGuild, GuCliContextDestroy);
    CliChannelRegister(kGuSendFormats, kGuRecvFormats, HandlerFor);
}

namespace IGuCli {

// Serves the requests made of a request number and one text. The buffer is sized for the
// announcement, with 8 bytes for id and request number; units is the limit of the text being sent.
void SendName(u32 id, u32 request, const char16_t* name, u32 units) {
    CliOutRecord<8 + 2 * kGuCliAnnouncementUnits> r(id);
    r.Put(request);
    r.PutText(name, units);
    CliSend(r);
}

void SendRank(u32 request, const char16_t* name, u32 value) {
    CliOutRecord<12 + 2 * kGuCliGuildNameUnits> r(188);
    r.Put(request);
    r.PutText(name, kGuCliGuildNameUnits);
    r.Put(value);
    CliSend(r);
}

// 28 bytes are the id, the request number, the 16-byte key and the kind: 4 + 4 + 16 + 4.
void SendInvite(u32 id, u32 request, const u8* key, u32 kind) {
    CliOutRecord<28> r(id);
    r.Put(request);
    r.PutBytes(key, 16);
    r.Put(kind);
    CliSend(r);
}

// The buffer has room for the id and up to seven fields, 32 bytes in all. The fields go out in
// list order.
void SendNumbers(u32 id, std::initializer_list<u32> fields) {
    CliOutRecord<4 * 8> r(id);
    for (u32 v : fields) r.Put(v);
    CliSend(r);
}

// The value goes before the name here, while SendRank puts it after the name; formats 199 and 188
// differ in the same way.
void SendAllianceName(u32 request, u32 value, const char16_t* name) {
    CliOutRecord<12 + 2 * kGuCliGuildNameUnits> r(199);
    r.Put(request);
    r.Put(value);
    r.PutText(name, kGuCliGuildNameUnits);
    CliSend(r);
}

}  // namespace IGuCli
