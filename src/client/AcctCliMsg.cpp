/*
 * Turns each account record from the server into one call on the account client.
 * AcctCliMsgRegister pairs every receive format with the handler HandlerFor picks by message id,
 * and the handler reads the fields in format order through a CliRecord. PvP rows are checked here
 * before they are passed on; a rejected row is logged and dropped, and the handler still returns
 * 1.
 */
#include "client/AcctCliMsg.h"

#include "base/rtl/Log.h"
#include "base/rtl/Prop.h"
#include "client/AcctCliApi.h"
#include "client/AcctCliMsgTables.h"
#include "const/ConstItemPvp.h"

#include <string>
#include <vector>

namespace {

// The used elements of an array or repeated field.
std::vector<u32> Words(CliRecord& r, u32 limit) {
    // The count is capped by limit: a count of 10 with a limit of 8 yields 8 words and leaves the
    // rest unread. Callers therefore read the array as the last thing in the record.
    const u32 count = r.U32();
    std::vector<u32> words;
    for (u32 i = 0; i < count && i < limit; ++i) words.push_back(r.U32());
    return words;
}

bool RowUsable(u32 id, u32 row) {
    if (row < kConstItemPvpUnlockCount) return true;
    LogPrintA(2, "Account message %u: PvP unlock row %u is past the table", id, row);
    return false;
}

int OnFeature(const void* record, void*) {
    CliRecord r(record);
    // Separate declarators are evaluated left to right. Reading the fields inside the call's
    // argument list would leave their order unspecified.
    const u32 key = r.U32(), total = r.U32(), used = r.U32();
    AcctCliSetFeature(key, total, used);
    return 1;
}

int OnHeroCleared(const void* record, void*) {
    CliRecord r(record);
    AcctCliUnlockClearHero(r.U32());
    return 1;
}

int OnPvpRemoved(const void* record, void*) {
    CliRecord r(record);
    AcctCliUnlockRemovePvp(r.U32());
    return 1;
}

int OnSkillCleared(const void* record, void*) {
    CliRecord r(record);
    AcctCliUnlockClearSkill(r.U32());
    return 1;
}

// Read as sent: the notice is a coded text, whose structure words lie below 32.
int OnNotice(const void* record, void*) {
    CliRecord r(record);
    // The local string keeps the text alive for the whole of the call below.
    const std::u16string text = r.RawText(kAcctTextUnits);
    AcctCliShowNotice(text.c_str());
    return 1;
}

int OnHeroAdded(const void* record, void*) {
    CliRecord r(record);
    const u32 number = r.U32(), value = r.U32(), value2 = r.U32(), value3 = r.U32(), silent = r.U32();
    AcctCliUnlockSetHero(number, value, value2, value3, silent);
    return 1;
}

int OnHeroesReplaced(const void* record, void*) {
    CliRecord r(record);
    const std::vector<u32> words = Words(r, kAcctHeroWords);
    // A count of 0 passes a pointer that may be null, so it must not be read without checking the
    // count.
    AcctCliUnlockReplaceHeroes(u32(words.size()), words.data());
    return 1;
}

int OnPvpSet(const void* record, void*) {
    CliRecord r(record);
    // The silent field comes before the values in this message, while in message 25 it is the last
    // field.
    const u32 row = r.U32(), silent = r.U32();
    const std::vector<u32> values = Words(r, kAcctRepeatMax);
    if (!RowUsable(27, row)) return 1;
    AcctCliUnlockSetPvp(row, u32(values.size()), values.data(), silent);
    return 1;
}

int OnPvpPending(const void* record, void*) {
    CliRecord r(record);
    const u32 row = r.U32();
    const std::vector<u32> values = Words(r, kAcctRepeatMax);
    if (!RowUsable(28, row)) return 1;
    // The refresh is searched by row: a row out of order would be lost to it.
    const u32 last = AcctCliUnlockLastPending();
    // 0xFFFFFFFF means no row is pending, so the first row of a refresh may have any number. After
    // row 12, rows 12 and 9 are dropped and 13 is accepted.
    if (last != 0xFFFFFFFFu && row <= last) {
        LogPrintA(2, "Account message 28: PvP unlock row %u does not follow row %u", row, last);
        return 1;
    }
    AcctCliUnlockAddPending(row, u32(values.size()), values.data());
    return 1;
}

int OnCommit(const void*, void*) {
    AcctCliUnlockCommit();
    return 1;
}

int OnSkillAdded(const void* record, void*) {
    CliRecord r(record);
    const u32 skill = r.U32(), silent = r.U32();
    AcctCliUnlockSetSkill(skill, silent);
    return 1;
}

int OnSkillsReplaced(const void* record, void*) {
    CliRecord r(record);
    const std::vector<u32> words = Words(r, kAcctSkillWords);
    AcctCliUnlockReplaceSkills(u32(words.size()), words.data());
    return 1;
}

// Message 31 is served by the default. A format added to kAcctRecvFormats needs its own case here,
// or its records would be read as a skill replacement.
MsgHandlerProc HandlerFor(u32 id) {
    switch (id) {
        case 17: return OnFeature;
        case 18: return OnHeroCleared;
        case 19: return OnPvpRemoved;
        case 20: return OnSkillCleared;
        case 24: return OnNotice;
        case 25: return OnHeroAdded;
        case 26: return OnHeroesReplaced;
        case 27: return OnPvpSet;
        case 28: return OnPvpPending;
        case 29: return OnCommit;
        case 30: return OnSkillAdded;
        default: return OnSkillsReplaced;
    }
}

}  // namespace

void AcctCliMsgRegister() {
    PropRegisterCreate(kPropSlotAccount, AcctCliContextCreate);
    PropRegisterDestroy(kPropSlotAccount, AcctCliContextDestroy);
    std::vector<MsgRecvEntry> recv;
    // The first word of a format is its message id, which selects the handler.
    for (const GcMsgFormat& f : kAcctRecvFormats) recv.push_back({f.words, f.count, HandlerFor(f.words[0])});
    MsgChannelRegister(kCliProtocol, kCliSubProtocol, nullptr, 0, recv.data(), u32(recv.size()));
}
