/*
 * Turns received party messages into calls to the party modules and packs the messages the client
 * sends. PyCliMsgRegister hands the channel both format tables and HandlerFor, which picks a
 * handler by message id. A handler wraps the record in a CliRecord, takes the fields in the order
 * of the id's row in PyCliMsgTables.h and passes them on; handlers shared by several ids look at
 * the id again. The senders go the other way, putting fields into a CliOutRecord in row order and
 * giving it to CliSend. A changed row therefore needs the same change here.
 */
#include "client/PyCliMsg.h"

#include "base/rtl/Prop.h"
#include "client/CliNotify.h"
#include "client/CliUiMsg.h"
#include "client/PyCliContext.h"
#include "client/PyCliMsgTables.h"

#include <string>

namespace {

int OnPlayerMark(const void* record, void*) {
    CliRecord r(record);
    // Separate declarators are evaluated left to right, so the reads follow the row. U32 calls
    // written straight into an argument list would have no fixed order among them and could swap
    // the fields. Byte and short fields are read with U32 as well.
    const u32 player = r.U32(), agent = r.U32();
    PyCliSetPlayerMark(player, agent);
    return 1;
}

int OnOwnParty(const void* record, void*) {
    CliRecord r(record);
    const u32 party = r.U32(), leader = r.U32();
    PyCliSetOwnParty(party, leader);
    return 1;
}

PartyBattleEntry ReadBattle(CliRecord& r) {
    PartyBattleEntry e{};
    e.index = r.U32();
    e.kind = r.U32();
    const std::u16string name = r.Text(kPyTitleUnits);
    // copy writes no terminator. The zeroed entry supplies it, since the title field holds fewer
    // than 32 units and name has room for 32.
    name.copy(e.name, name.size());
    e.firstValue = r.U32();
    e.secondValue = r.U32();
    e.tournamentId = r.U32();
    return e;
}

int OnBattleEntry(const void* record, void*) {
    CliRecord r(record);
    // 437 and 439 carry the same fields and differ only in this flag.
    const bool notify = r.Id() == 437;
    PyCliBattleEntryAdd(ReadBattle(r), notify);
    return 1;
}

// These messages have no fields, so the id alone decides. The default stands for 474; another bare
// id routed here needs its own case.
int OnBare(const void* record, void*) {
    switch (CliRecord(record).Id()) {
        case 438: PyCliBattleEntriesClear(); break;
        case 440: PyCliBattleListDone(); break;
        case 443: PyCliBattleSelectionOn(); break;
        case 444: PyCliBattleSelectionOff(); break;
        case 471: PyCliSetServerFlag(); break;
        default: PyCliSetObserverFlag(); break;  // 474
    }
    return 1;
}

int OnOneValue(const void* record, void*) {
    CliRecord r(record);
    const u32 id = r.Id(), v = r.U32();
    switch (id) {
        case 441: PyCliBattleEntryRemove(v); break;
        case 442: PyCliEnterRefused(v); break;
        case 446: PyCliPartyError(v); break;
        case 447: PyCliSetServerValue(v); break;
        case 448: PyCliSetOption(v); break;
        case 451: PyCliHenchmenClear(v); break;
        case 460: PyCliSetLeader(v); break;
        case 468: PyCliSnapshotBegin(v); break;
        case 469: PyCliSnapshotEnd(v); break;
        case 472: PyCliReadyRefused(v); break;
        case 480: PyCliSearchSetOwnEntry(v); break;
        case 481: PyCliSearchRemoveEntry(v); break;
        case 485: PyCliReportCommandResult(v); break;
        case 487: PyCliCommandResultValue(v); break;
        case 488: PyCliResultTextNote(v); break;
        // The id goes along because PyCliOfferListChange tells the six messages apart by it.
        // HandlerFor sends ids it does not name to this handler, so an id without a case above is
        // treated as an offer list change.
        default: PyCliOfferListChange(id, v); break;  // 454-459
    }
    return 1;
}

int OnNotice(const void* record, void*) {
    CliRecord r(record);
    const u32 value = r.U32(), flag = r.U32();
    const std::u16string text = r.RawText(kPyTextUnits);  // the status line's coded text, checked there
    PyCliSetNotice(value, flag, text.c_str());
    return 1;
}

int OnHenchmanAdd(const void* record, void*) {
    CliRecord r(record);
    const u32 party = r.U32(), agent = r.U32();
    const std::u16string name = r.Text(kPyNameUnits);
    const u32 first = r.U32(), second = r.U32();
    PyCliHenchmanAdd(party, agent, name.c_str(), first, second);
    return 1;
}

int OnTwoValues(const void* record, void*) {
    CliRecord r(record);
    const u32 id = r.Id(), a = r.U32(), b = r.U32();
    switch (id) {
        case 450: PyCliHenchmanRemove(a, b); break;
        case 476: PyCliSetPartyValue(a, b); break;
        case 477: PyCliSearchRequestAdd(a, b); break;
        case 478: PyCliSearchRequestRemove(a, b); break;
        case 466: PyCliPlayerRemove(a, b); break;
        // These four messages have no third number, so 0 fills the place where 467 passes its own.
        default: PyCliPlayerFlag(id, a, b, 0); break;  // 462-465
    }
    return 1;
}

int OnThreeValues(const void* record, void*) {
    CliRecord r(record);
    const u32 id = r.Id(), a = r.U32(), b = r.U32(), c = r.U32();
    switch (id) {
        case 453: PyCliHeroRemove(a, b, c); break;
        case 461: PyCliPlayerAdd(a, b, c); break;
        case 467: PyCliPlayerFlag(467, a, b, c); break;
        case 482: PyCliSearchUpdateFourthFifth(a, b, c); break;
        default: PyCliSearchUpdateSixthSeventh(a, b, c); break;  // 484
    }
    return 1;
}

int OnHeroAdd(const void* record, void*) {
    CliRecord r(record);
    const u32 party = r.U32(), owner = r.U32(), hero = r.U32(), value = r.U32(), second = r.U32();
    PyCliHeroAdd(party, owner, hero, value, second);
    return 1;
}

int OnText(const void* record, void*) {
    CliRecord r(record);
    const u32 id = r.Id();
    // Coded texts, for the server text box (470) and the command result (486),
    // which check them: their structure words lie below 32.
    const std::u16string text = r.RawText(kPyTextUnits);
    // Both receivers get a pointer into a local string that ends with this handler, so one that
    // keeps the text has to copy it.
    if (id == 486) PyCliCommandResultText(text.c_str());
    else CliBroadcast(UI_MSG_PARTY_SERVER_TEXT, uintptr_t(text.c_str()), 0);  // 470
    return 1;
}

int OnChoiceList(const void* record, void*) {
    CliRecord r(record);
    u32 count = r.U32();
    u32 values[kPyChoiceMax] = {};
    const u8* v = r.Here();
    if (count > kPyChoiceMax) count = kPyChoiceMax;  // the decoder keeps to the maximum
    // The values are packed two bytes each, low byte first: the bytes 34 12 give 0x1234.
    for (u32 i = 0; i < count; ++i) values[i] = u32(v[2 * i] | v[2 * i + 1] << 8);
    // The array takes its full 32 bytes in the record whatever the count, so the skip is fixed.
    // With a count of 3, skipping 2 * count would read the group count from byte 6 of the array.
    r.Skip(2 * kPyChoiceMax);
    u32 groups = r.U32();
    // At most 16 groups means at most 3 * 16 = 48 words, the size of triples.
    if (groups > kPyChoiceMax) groups = kPyChoiceMax;
    u32 triples[3 * kPyChoiceMax] = {};
    for (u32 i = 0; i < 3 * groups; ++i) triples[i] = r.U32();
    PyCliSetChoiceList(values, count, triples, groups);
    return 1;
}

int OnPartyState(const void* record, void*) {
    CliRecord r(record);
    const u32 state = r.U32(), value = r.U32();
    const std::u16string text = r.RawText(kPyTextUnits);  // the status line's coded text, checked there
    // An empty text becomes null here, while OnNotice passes an empty string on.
    PyCliSetPartyState(state, value, text.empty() ? nullptr : text.c_str());
    return 1;
}

int OnSearchEntry(const void* record, void*) {
    CliRecord r(record);
    PartySearchEntry e{};
    e.index = r.U32();
    e.secondValue = r.U32();
    e.thirdValue = r.U32();
    e.fourthValue = r.U32();
    e.fifthValue = r.U32();
    e.sixthValue = r.U32();
    e.seventhValue = r.U32();
    // The two texts sit between the seventh and eighth values and have different limits, 32 and 20
    // units. Each read uses the limit of its own field, and the zeroed entry again supplies the
    // terminators.
    const std::u16string name = r.Text(kPyTitleUnits);
    name.copy(e.name, name.size());
    const std::u16string text = r.Text(kPyNameUnits);
    text.copy(e.text, text.size());
    e.eighthValue = r.U32();
    e.ninthValue = r.U32();
    e.tenthValue = r.U32();
    e.eleventhValue = r.U32();
    PyCliSearchSetEntry(e);
    return 1;
}

// Groups ids by field layout, not by meaning: 466 and 476 share OnTwoValues because both carry two
// numbers. The default suits only a row with a single number, so any other new layout needs a case
// here.
MsgHandlerProc HandlerFor(u32 id) {
    switch (id) {
        case 54: return OnPlayerMark;
        case 436: return OnOwnParty;
        case 437:
        case 439: return OnBattleEntry;
        case 438:
        case 440:
        case 443:
        case 444:
        case 471:
        case 474: return OnBare;
        case 445: return OnNotice;
        case 449: return OnHenchmanAdd;
        case 450:
        case 462:
        case 463:
        case 464:
        case 465:
        case 466:
        case 476:
        case 477:
        case 478: return OnTwoValues;
        case 452: return OnHeroAdd;
        case 453:
        case 461:
        case 467:
        case 482:
        case 484: return OnThreeValues;
        case 470:
        case 486: return OnText;
        case 473: return OnChoiceList;
        case 475: return OnPartyState;
        case 479: return OnSearchEntry;
        default: return OnOneValue;
    }
}

}  // namespace

void PyCliMsgRegister() {
    PropRegisterCreate(kPropSlotParty, PyCliContextCreate);
    PropRegisterDestroy(kPropSlotParty, PyCliContextDestroy);
    // The handler is looked up by id through HandlerFor, so the format tables need not follow its
    // order.
    CliChannelRegister(kPySendFormats, kPyRecvFormats, HandlerFor);
}

namespace IPyCli {

// The caller passes as many numbers as the row for id has fields, in row order. The largest
// numbers-only row, 184, has five, which take 20 of the 32 bytes.
void SendNumbers(u32 id, std::initializer_list<u32> fields) {
    CliOutRecord<4 * 8> r(id);
    for (u32 v : fields) r.Put(v);
    CliSend(r);
}

void SendInviteByName(const char16_t* name) {
    CliOutRecord<4 + 2 * kPyNameUnits> r(168);
    r.PutText(name, kPyNameUnits);
    CliSend(r);
}

void SendChooseBattle(u32 index, const char16_t* text) {
    CliOutRecord<8 + 2 * kPyLineUnits> r(171);
    r.Put(index);
    r.PutText(text, kPyLineUnits);
    CliSend(r);
}

// The text stands between the two numbers, as in row 177, so the Put calls cannot be regrouped.
// The 76 bytes are 64 for the text, 8 for the numbers and one word over, a reckoning that also
// gives the sizes in the other fixed senders.
void SendAdvertise(u32 kind, const char16_t* text, u32 index) {
    CliOutRecord<12 + 2 * kPyTitleUnits> r(177);
    r.Put(kind);
    r.PutText(text, kPyTitleUnits);
    r.Put(index);
    CliSend(r);
}

// The array parameter is really a pointer, so its 16 is not enforced by the compiler; the caller
// must supply 16 readable bytes.
void SendTravelKey(const u8 key[16], u32 flag) {
    CliOutRecord<24> r(183);
    r.PutBytes(key, 16);
    r.Put(flag);
    CliSend(r);
}

}  // namespace IPyCli
