/*
 * Keeps each sent line in a ring of 16 slots and puts it on the wire as message 106. When message
 * 266 comes back with a slot index, the line in that slot is passed on through a service table
 * that tests can swap. Text to be shown takes the other path: player numbers are bound to names
 * and the result is broadcast to the UI. CommCliMsgRegister has to run before forward requests can
 * reach this code.
 */
#include "client/CommCli.h"

#include "base/rtl/Log.h"
#include "base/rtl/Str.h"
#include "client/ChCliApi.h"
#include "client/CliNotify.h"
#include "client/CommCliMsgTables.h"
#include "net/gc/GcApi.h"
#include "platform/system/Param.h"
#include "text/TextApi.h"

namespace {

struct History {
    char16_t* slots[kCommHistorySlots] = {};
    u32 next = 0;
    ~History() {
        for (char16_t*& s : slots) StrSetCopy(s, nullptr);
    }
};
History s_history;

void RealLogin(u32 portal) {
    GcLogin(nullptr, nullptr, nullptr, nullptr, portal);
}

const CommCliServices kReal = {GcSendText, RealLogin};
const CommCliServices* s_services = &kReal;

int OnForwardLine(const void* record, void*) {
    CliRecord r(record);
    CommCliForwardLine(r.U32());
    return 1;
}

// The id is ignored because 266 is the channel's sole receive format; a second one would need a
// choice here.
MsgHandlerProc HandlerFor(u32) {
    return OnForwardLine;
}

}  // namespace

void CommCliMsgRegister() {
    CliChannelRegister(kCommSendFormats, kCommRecvFormats, HandlerFor);
}

void CommCliSendText(const char16_t* text, u32 agent) {
    if (!text) text = u"";
    // The line is stored even when no connection is up, so slots advance with each call: the 17th
    // line replaces the one in slot 0.
    StrSetCopy(s_history.slots[s_history.next], text);
    s_history.next = (s_history.next + 1) % kCommHistorySlots;
    CliOutRecord<4 + 2 * kCommLineUnits + 4> r(106);
    r.PutText(text, kCommLineUnits);
    r.Put(agent);
    if (MsgConn* conn = CliGetGameConn()) MsgConnSend(conn, r.size, r.bytes);
}

void CommCliShowText(u32 kind, const u16* coded) {
    if (!coded || !TextIsCodedString(TextChars(coded))) {
        LogPrintA(2, "CommCli: a chat line of kind %u that is not a coded string dropped", kind);
        return;
    }
    const u16* bound = TextBindParameter(coded, kTextTagDeferredFirst, kTextTagLast, ChCliGetPlayerName);
    // The broadcast carries the address of this local, so a receiver must copy whatever it keeps.
    const CommCliChatLine line{kind, bound};
    CliBroadcast(UI_MSG_CHAT_LINE, uintptr_t(&line), 0);
}

void CommCliForwardLine(u32 index) {
    if (index >= kCommHistorySlots || !s_history.slots[index]) return;
    s_services->ForwardLine(s_history.slots[index]);
}

void CommCliResetHistory() {
    CommCliFreeHistory();
    s_history.next = 0;
}

void CommCliFreeHistory() {
    for (char16_t*& s : s_history.slots) StrSetCopy(s, nullptr);
}

u32 CommText(u32 code) {
    switch (code) {
        case 2: return 1646;
        case 23: return 501;
        case 36: return 499;
        case 37: return 500;
        case 44: return 1268;
        case 52: return 1922;
        case 53: return 1920;
        case 54: return 1921;
        case 55: return 1918;
        case 65: return 1924;
        case 91: return 502;
        case 117: return 1919;
        case 118: return 1646;
        case 123: return 1294;
        default: return 0;
    }
}

void CommCliSetHooksForTest(const CommCliServices* services) {
    s_services = services ? services : &kReal;
}

const CommCliServices& CommCliGetServices() {
    return *s_services;
}
