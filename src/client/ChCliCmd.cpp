/*
 * Forwards the player's commands to the message senders behind one of a few gates: none at all,
 * the mission's instance type, a controlled record, or a record that may act. StopFirst adds a
 * stop to the last gate, so that the character stands still before its command goes out. Commands
 * that report failure pass on the instance type or the value of NotActing. Values are handed on as
 * given, apart from the first quantity list of ChCliVendorTransact, which may be left out.
 */
#include "client/ChCliCmd.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ChCliBase.h"
#include "client/ChCliValues.h"
#include "client/CharMsg.h"
#include "client/ItCliApi.h"
#include "client/MsCliApi.h"
#include "engine/map/MapEnv.h"

namespace {

// Stopped first: the controlled record stops before the message goes.
bool StopFirst() {
    // Null covers a frozen record as well as a missing one; the caller must then send nothing.
    CChCliBase* r = BaseGetActing();
    if (!r) return false;
    BaseStop(r);
    return true;
}

// What a command that returns the flags answers when it cannot act.
u32 NotActing() {
    const CChCliBase* r = BaseGetControlled();
    // Inverting keeps a refusal apart from the 0 of a sent command: a record with just the frozen
    // flag, 0x10, answers 0xFFFFFFEF.
    return r ? ~r->state : ~0u;
}

bool InMap(const MapPos* p) {
    float rect[4];
    // Without a map rectangle no point counts as inside. The borders do count, and the plane is
    // not looked at.
    if (!MapGetRect(rect)) return false;
    return p->x >= rect[0] && p->x <= rect[2] && p->y >= rect[1] && p->y <= rect[3];
}

}  // namespace

void ChCliCommandAiMode(u32 agent, u32 mode) {
    KV_ASSERTM(mode <= 2, "ChCliApi: AI mode");
    CharMsgSend24(agent, mode);
}

void ChCliCommandTarget(u32 agent, u32 target) {
    CharMsgSend25(agent, target);
}

void ChCliCommandClearTarget(u32 agent) {
    CharMsgSend26(agent);
}

u32 ChCliCommandMoveTo(u32 agent, const MapPos* position) {
    // Orders to move others go out in instance type 1 alone; any other type is handed back unsent.
    if (const u32 type = MsCliGetInstanceType(); type != 1) return type;
    CharMsgSend31(agent, position);
    return 0;
}

u32 ChCliCommandAllMoveTo(const MapPos* position) {
    if (const u32 type = MsCliGetInstanceType(); type != 1) return type;
    CharMsgSend32(position);
    return 0;
}

u32 ChCliSendMsg36(u32 value) {
    KV_ASSERTM(value >= 1 && value <= 37, "ChCliApi: value of message 36");
    // The reverse of the move orders: type 0 is the one that sends, so a refusal is always
    // nonzero.
    if (const u32 type = MsCliGetInstanceType(); type != 0) return type;
    CharMsgSend36(value);
    return 0;
}

u32 ChCliSendMsg37(u32 hero) {
    KV_ASSERTM(hero >= 1 && hero <= 38, "ChCliApi: hero of message 37");
    if (const u32 type = MsCliGetInstanceType(); type != 0) return type;
    CharMsgSend37(hero);
    return 0;
}

// This and the next five commands ask for neither a record nor an instance type.
void ChCliSendMsg38(u32 value) {
    CharMsgSend38(value);
}

void ChCliSendMsg39(u32 agent, u32 value) {
    CharMsgSend39(agent, value);
}

void ChCliSendEffectSkill(u32 agent, u32 skill) {
    CharMsgSend40(agent, skill);
}

void ChCliCallTarget(u32 kind, u32 agent) {
    CharMsgSend41(kind, agent);
}

void ChCliSendSkillUse(u32 agent, u32 skill) {
    CharMsgSend43(agent, skill);
}

void ChCliSendMsg44(u32 agent, u32 value1, u32 value2) {
    CharMsgSend44(agent, value1, value2);
}

void ChCliActOnAgent45(u32 agent, u32 value) {
    if (MsCliGetInstanceType() != 1) return;
    // Takes the controlled record, not the acting one, so a frozen character is stopped and the
    // message sent all the same.
    CChCliBase* r = BaseGetControlled();
    if (!r) return;
    BaseStop(r);
    CharMsgSend45(agent, value);
}

void ChCliSendMsg47() {
    // A frozen character does not send this one, whereas message 48 below needs no more than a
    // controlled record.
    if (BaseGetActing()) CharMsgSend47();
}

void ChCliSendMsg48(u32 value) {
    if (BaseGetControlled()) CharMsgSend48(value);
}

void ChCliSendMsg50(u32 value, u32 count, const u32 (*pairs)[2]) {
    CharMsgSend50(value, count, pairs);
}

u32 ChCliSendMsg51(u32 value) {
    return ChCliSendMsg51With(value, 1);
}

u32 ChCliSendMsg51With(u32 value, u32 flag) {
    if (const u32 type = MsCliGetInstanceType(); type != 1) return type;
    CharMsgSend51(value, flag);
    return 0;
}

void ChCliSendMsg53() {
    const CChCliBase* own = BaseGetControlled();
    // The mode value is read for the controlled agent itself, and 0 holds the message back. Being
    // frozen does not.
    if (own && ChCliGetAgentModeValue(own->agentId)) CharMsgSend53();
}

void ChCliSendMsg54(u32 value) {
    CharMsgSend54(value);
}

void ChCliSendMsg57(u32 value) {
    CharMsgSend57(value);
}

void ChCliActOnAgent58(u32 agent) {
    if (StopFirst()) CharMsgSend58(agent);
}

void ChCliGuildAddService(u32 value, u32 byte, u32 count, const u32* values) {
    // The message takes the byte before the value, the reverse of this function's own order.
    if (BaseGetActing()) CharMsgSend59(byte, value, count, values);
}

u32 ChCliGuildAdjustFaction(u32 value1, u32 value2, u32 value3) {
    // The character is not stopped here: the check asks just whether it may act, and walking goes
    // on.
    if (!BaseGetActing()) return NotActing();
    CharMsgSend60(value1, value2, value3);
    return 0;
}

void ChCliGuildRegister(u32 value, const char16_t* name, const char16_t* tag) {
    if (BaseGetActing()) CharMsgSend61(value, name, tag);
}

void ChCliGuildTabard(u32 value, const u8 design[5], u32 value2, u32 byte) {
    if (BaseGetActing()) CharMsgSend63(value, design, value2, byte);
}

void ChCliActOnAgent64(u32 agent, u32 value) {
    if (StopFirst()) CharMsgSend64(agent, value);
}

u32 ChCliSendVendorRequest(u32 value) {
    if (!BaseGetActing()) return NotActing();
    CharMsgSend66(value);
    return 0;
}

void ChCliActOnAgent70(u32 agent, u32 value) {
    if (StopFirst()) CharMsgSend70(agent, value);
}

void ChCliSendMsg72(u32 agent, u32 flag) {
    CharMsgSend72(agent, flag);
}

void ChCliSendMsg73(u32 agent) {
    CharMsgSend73(agent);
}

void ChCliSendMsg74(u32 value) {
    CharMsgSend74(value);
}

void ChCliSavePreferences(u32 size, const void* record) {
    // Without a controlled record this ends silently, before the size is looked at.
    if (!BaseGetControlled()) return;
    if (size > kCharMsgPrefsMax) {
        LogPrintA(2, "Preferences: the character record of %u bytes is above the server's %u; not saved", size,
                  kCharMsgPrefsMax);
        return;
    }
    CharMsgSend76(size, static_cast<const u8*>(record));
}

void ChCliSendMapPoint(const MapPos* point) {
    // The point is tested first; one outside the map is dropped without a log line or an answer to
    // the caller.
    if (InMap(point) && BaseGetActing()) CharMsgSend79(point);
}

u32 ChCliActOnAgent80(u32 agent) {
    // When StopFirst fails nothing was stopped, so the flags that NotActing reads are those that
    // caused the refusal.
    if (!StopFirst()) return NotActing();
    CharMsgSend80(agent);
    return 0;
}

void ChCliVendorTransact(u32 value1, u32 value2, u32 count1, const u32* list1, const u8* quantities1, u32 value3,
                         u32 count2, const u32* list2, const u8* quantities2) {
    if (!BaseGetActing()) return;
    if (quantities1) {
        // Stays true while each item exists and its whole quantity is asked for, and the loop ends
        // at the first that differs. Asking for 5 and 3 of items that hold 5 and 10 keeps the
        // entire list, since the second differs; asking for 5 and 10 drops it. An empty list is
        // dropped too. The second quantity list is not compared.
        bool own = true;
        for (u32 i = 0; i < count1 && own; ++i) own = ItCliItemExists(list1[i]) && ItCliGetItemQuantity(list1[i]) == quantities1[i];
        if (own) quantities1 = nullptr;
    }
    CharMsgSend81Or84(value1, value2, count1, list1, quantities1, value3, count2, list2, quantities2);
}

u32 ChCliSendMsg82(u32 value) {
    if (!BaseGetActing()) return NotActing();
    CharMsgSend82(value);
    return 0;
}

void ChCliSendMsg83(u32 value1, u32 flag, u32 value2, u32 count1, const u32* list1, u32 value3, u32 count2,
                    const u32* list2) {
    if (BaseGetActing()) CharMsgSend83(value1, flag, value2, count1, list1, value3, count2, list2);
}

u32 ChCliSendAccountName(u32 value, const char16_t* name) {
    if (!BaseGetActing()) return NotActing();
    CharMsgSend85(value, name);
    return 0;
}

void ChCliSendMsg86(u32 value1, u32 value2, u32 value3) {
    CharMsgSend86(value1, value2, value3);
}

void ChCliSendMsg87(u32 agent, u32 value1, u32 value2, u32 value3) {
    CharMsgSend87(agent, value1, value2, value3);
}

void ChCliActOnAgent88(u32 agent, u32 value) {
    if (StopFirst()) CharMsgSend88(agent, value);
}

u32 ChCliActOnAgent89(u32 agent, u32 value) {
    // Like ChCliActOnAgent80, and unlike message 88 above, this tells the caller when the
    // character could not act.
    if (!StopFirst()) return NotActing();
    CharMsgSend89(agent, value);
    return 0;
}

void ChCliSendMsg90(u32 value) {
    if (BaseGetActing()) CharMsgSend90(value);
}

// From here to the end nothing checks the record or the instance type, so these go out even
// without a controlled character.
void ChCliSendMsg91(u32 value) {
    CharMsgSend91(value);
}

void ChCliSendMsg93(u32 value1, u32 value2) {
    CharMsgSend93(value1, value2);
}

void ChCliSendTitle(u32 title) {
    CharMsgSend94(title);
}

void ChCliSendTitleClear() {
    CharMsgSend95();
}

void ChCliSendMsg102(u32 value1, u32 value2) {
    CharMsgSend102(value1, value2);
}

void ChCliVote(const char16_t* name, u32 choice) {
    KV_ASSERTM(choice <= 5, "ChCliApi: vote choice");
    CharMsgSend104(name, choice);
}
