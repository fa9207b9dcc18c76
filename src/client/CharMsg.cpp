/*
 * Decodes the character messages of the game server and passes them on. HandlerFor maps a message
 * id to a handler, which reads the record's fields in order through a CliRecord, checks ids
 * against their limits, and then updates the character client, calls a view reaction or broadcasts
 * to the user interface. Some messages only collect: text pieces, list records and offer values
 * wait in shared state until a later message takes them all at once. CharMsgRegister must run
 * first, since it installs both the handlers and the context that holds this state.
 */
#include "client/CharMsg.h"

#include "base/rtl/Log.h"
#include "base/rtl/Prop.h"
#include "client/ChCliApi.h"
#include "client/ChCliBase.h"
#include "client/ChCliContext.h"
#include "client/ChCliEvent.h"
#include "client/ChCliSkillState.h"
#include "client/ChCliViews.h"
#include "client/CharData.h"
#include "client/CharMsgTables.h"
#include "client/CliNotify.h"
#include "client/CommCli.h"
#include "client/FriendApi.h"
#include "client/MsCliApi.h"
#include "engine/agent/AgApi.h"
#include "engine/agent/AgStore.h"
#include "net/dn/DnApi.h"
#include "text/TextApi.h"

#include <algorithm>
#include <cmath>

using IChCli::Ctx;

namespace {

// Null until CharMsgSetPrefsLoader is called; until then message 183 has no effect.
CharMsgPrefsLoader s_prefsLoader = nullptr;

// Logs the reason and returns 1, the same value the handlers return after normal work, so the
// caller sees no difference between a refused message and a handled one. The id is passed by hand
// and has to match the handler's case in HandlerFor.
int Drop(u32 id, const char* why) {
    LogPrintA(2, "Game message %u dropped: %s", id, why);
    return 1;
}

// Tests only the upper limit. Player 0 passes, and OnChatPlayer gives it a meaning of its own.
bool BadPlayer(u32 player) {
    return player > kChCliMaxPlayerId;
}

// Refuses 0 as well as ids past the store. A handler that accepts agent 0 has to test for it
// first, as OnAgentReload does, or compare with the limit itself, as OnPlayer does.
bool BadAgent(u32 agent) {
    return agent == 0 || agent > kAgMaxAgentId;
}

// Moves the read position on by six words, so it must be called exactly where the six values
// stand: after the name in message 50, at the start in message 52.
void Values(CliRecord& r, u32 out[6]) {
    for (u32 i = 0; i < 6; ++i) out[i] = r.U32();
}

int OnOwnCreate(const void* record, void*) {
    CliRecord r(record);
    const std::u16string name = r.Text(kChNameUnits);
    u32 v[6];
    Values(r, v);
    ChCliOwnCharacterCreate(name.c_str(), v);
    return 1;
}

int OnOwnRename(const void* record, void*) {
    CliRecord r(record);
    ChCliOwnCharacterRename(r.Text(kChNameUnits).c_str());
    return 1;
}

int OnOwnValues(const void* record, void*) {
    CliRecord r(record);
    u32 v[6];
    Values(r, v);
    ChCliOwnCharacterSetValues(v);
    return 1;
}

int OnAgentLeft(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32();
    if (BadAgent(agent)) return Drop(63, "an agent id outside the store's range");
    ChCliAgentRemove(agent);
    return 1;
}

int OnNpc(const void* record, void*) {
    CliRecord r(record);
    const u32 index = r.U32();
    u32 data[8] = {};
    for (u32 i = 0; i < 5; ++i) data[i] = r.U32();
    // The message has seven values but fills eight words: the sixth goes to data[5], the seventh
    // to data[7], and data[6] stays 0.
    data[5] = r.U32();
    data[7] = r.U32();
    const std::u16string name = r.Text(kChShortNameUnits);
    if (index > kChCliMaxNpcIndex) return Drop(87, "a character index past the limit");
    ChCliNpcSet(index, data, name.c_str());
    return 1;
}

int OnNpcList(const void* record, void*) {
    CliRecord r(record);
    const u32 index = r.U32();
    const u32 count = r.U32();
    u32 values[8] = {};
    // The loop stops at 8 to stay inside the array. A larger count is then refused as a whole
    // below, so a shortened list is never stored.
    for (u32 i = 0; i < count && i < 8; ++i) values[i] = r.U32();
    if (index > kChCliMaxNpcIndex) return Drop(88, "a character index past the limit");
    if (count > 8) return Drop(88, "more than 8 values");
    ChCliNpcSetList(index, count, values);
    return 1;
}

int OnPlayerName(const void* record, void*) {
    CliRecord r(record);
    const u32 player = r.U32();
    const std::u16string name = r.Text(kChNameUnits);
    if (BadPlayer(player)) return Drop(89, "a player id past the limit");
    ChCliPlayerSetName(player, name.c_str());
    return 1;
}

int OnPlayer(const void* record, void*) {
    CliRecord r(record);
    const u32 player = r.U32();
    const u32 agent = r.U32();
    const u32 appearance = r.U32();
    const u32 byte = r.U32();
    const u32 flags = r.U32();
    // The word still has to be read, or the name after it would start one word early.
    r.U32();  // not used
    const std::u16string name = r.Text(kChNameUnits);
    if (BadPlayer(player)) return Drop(90, "a player id past the limit");
    // Agent 0 is accepted here, unlike in BadAgent.
    if (agent > kAgMaxAgentId) return Drop(90, "an agent id outside the store's range");
    ChCliPlayerData data{};
    data.words[3] = appearance;
    data.words[4] = flags;
    // The profession is not sent on its own but cut from bits 20 to 23 of the appearance:
    // 0x00300000 gives 3. The words not assigned here stay 0.
    data.words[5] = CharDataUnpackField(kCharFieldProfession, appearance);
    data.words[6] = byte;
    ChCliPlayerSet(player, agent, &data, name.c_str());
    return 1;
}

int OnPlayerRemove(const void* record, void*) {
    CliRecord r(record);
    const u32 player = r.U32();
    if (BadPlayer(player)) return Drop(91, "a player id past the limit");
    ChCliPlayerRemove(player);
    return 1;
}

int OnFlags(const void* record, void*) {
    CliRecord r(record);
    ChCliSetContextFlags(r.U32());
    return 1;
}

// Takes three words from the record: x and y as floats, then the plane. The position comes first
// in messages 104 and 163 but after two other words in message 72, so the place of the call
// matters.
MapPos ReadPosition(CliRecord& r) {
    MapPos p;
    p.x = r.F32();
    p.y = r.F32();
    p.plane = r.U32();
    p.reserved = 0;
    return p;
}

int OnLastPosition(const void* record, void*) {
    CliRecord r(record);
    const MapPos p = ReadPosition(r);
    ChCliSetLastPosition(&p);
    return 1;
}

int OnAgentValue(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32();
    const u32 value = r.U32();
    if (BadAgent(agent)) return Drop(156, "an agent id outside the store's range");
    ChCliAgentSetValue(agent, value);
    return 1;
}

int OnAgentName(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32();
    const std::u16string name = r.Text(kChNameUnits);
    if (BadAgent(agent)) return Drop(157, "an agent id outside the store's range");
    ChCliAgentSetName(agent, name.c_str());
    return 1;
}

int OnMinion(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32();
    const u32 owner = r.U32();
    const u32 value = r.U32();
    if (BadAgent(agent)) return Drop(172, "an agent id outside the store's range");
    ChCliMinionAdd(agent, owner, value);
    return 1;
}

int OnClearLists(const void*, void*) {
    ChCliClearLists();
    return 1;
}

int OnOwnName(const void* record, void*) {
    CliRecord r(record);
    ChCliSetText177(r.Text(kChNameUnits).c_str());
    return 1;
}

// Turns an empty text into a null pointer. Otherwise the result points into t, which must live
// until the receiver is done with it.
const char16_t* OrNull(const std::u16string& t) {
    return t.empty() ? nullptr : t.c_str();
}

// The reaction is named by a string, so the compiler cannot catch a misspelt one. The arguments
// are passed with their count and live only until the call ends.
void Tell(const char* reaction, u32 agent, std::initializer_list<u32> args) {
    ChCliEventReact(reaction, agent, args.begin(), u32(args.size()));
}

// Sends the address of the words without a count, so sender and receiver must agree on the number
// of words for each code. The words are gone once the call returns.
void Words(u32 code, std::initializer_list<u32> words) {
    CliBroadcast(code, uintptr_t(words.begin()), 0);
}


// Copies the bit pattern instead of converting the value, so 1.0f becomes 0x3F800000. This lets a
// float travel in a list of u32 arguments.
u32 Bits(float f) {
    u32 b;
    MemCopy(&b, &f, 4);
    return b;
}

// Reads the lower half as a signed number: 0xFFFE0003 gives 3 here and -2 from High16.
s32 Low16(u32 v) {
    return s32(s16(u16(v)));
}

s32 High16(u32 v) {
    return s32(s16(u16(v >> 16)));
}

int OnNotice53(const void* record, void*) {
    CliRecord r(record);
    // A coded announcement: the window shows one that breaks the grammar as a literal.
    const std::u16string text = r.RawText(kChLineUnits);
    // The pointer leads into a local string, so a receiver that needs the text later must copy it
    // during the broadcast.
    CliBroadcast(UI_MSG_SERVER_NOTICE_53, uintptr_t(text.c_str()), 0);
    return 1;
}

int OnView55(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32(), v1 = r.U32(), v2 = r.U32();
    if (BadAgent(agent)) return Drop(55, "an agent id outside the store's range");
    Tell("AvAgentValues55", agent, {v1, v2});
    return 1;
}

int OnNotice62(const void* record, void*) {
    CliRecord r(record);
    // Coded strings: their structure words lie below 32, and the banner checks them.
    const std::u16string title = r.RawText(kChShortNameUnits);
    const std::u16string text = r.RawText(kChLongTextUnits);
    const u32 v1 = r.U32(), v2 = r.U32();
    // An empty title or text arrives as null. The -1.0f is fixed here and does not come from the
    // message; the two values stand on either side of it.
    const CharMsgTitledText n{OrNull(title), OrNull(text), v1, -1.0f, v2};
    CliBroadcast(UI_MSG_NOTICE_TEXT, uintptr_t(&n), 0);
    return 1;
}

int OnValues70(const void* record, void*) {
    CliRecord r(record);
    const u32 v1 = r.U32(), v2 = r.U32();
    Words(UI_MSG_SERVER_VALUE_70, {v1, v2});
    return 1;
}

int OnValues71(const void* record, void*) {
    CliRecord r(record);
    const u32 v1 = r.U32(), v2 = r.U32(), agent = r.U32();
    Words(UI_MSG_SERVER_VALUE_71, {v1, v2, agent});
    return 1;
}

int OnValues72(const void* record, void*) {
    CliRecord r(record);
    const u32 v1 = r.U32(), v2 = r.U32();
    const CharMsgPlaced n{v1, v2, ReadPosition(r)};
    CliBroadcast(UI_MSG_SERVER_VALUE_72, uintptr_t(&n), 0);
    return 1;
}

int OnView73(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32(), value = r.U32();
    if (BadAgent(agent)) return Drop(73, "an agent id outside the store's range");
    Tell("AvAgentValue73", agent, {value});
    return 1;
}

// {0, 1, {4, value1, value3, value2}}, or {0, 0, null} when all three are 0.
void ValueRecord(u32 code, CliRecord& r) {
    const u32 v1 = r.U32(), v2 = r.U32(), v3 = r.U32();
    // The second and third values change places: 7, 8, 9 in the message become {4, 7, 9, 8}. The
    // array lives in this frame, so the record can point at it only for the length of the
    // broadcast.
    const u32 words[4] = {4, v1, v3, v2};
    const bool present = v1 || v2 || v3;
    const CharMsgValueRecord n{0, present ? 1u : 0u, present ? words : nullptr};
    CliBroadcast(code, uintptr_t(&n), 0);
}

int OnRecord79(const void* record, void*) {
    CliRecord r(record);
    ValueRecord(UI_MSG_SERVER_RECORD_79, r);
    return 1;
}

int OnOwnAgentEvent(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32(), other = r.U32(), value = r.U32();
    // The test for 0 comes first so that a message with agent 0 cannot match while the own agent
    // id is 0. The reaction is then told for the other agent, not the own one.
    if (agent && agent == ChCliGetOwnAgentId()) Tell("AvOwnAgentEvent93", other, {value});
    return 1;
}

// Chat lines: the pending coded text of message 94 is the line's text.
int OnTextChunk(const void* record, void*) {
    CliRecord r(record);
    const std::u16string chunk = r.RawText(kChChunkUnits);
    std::u16string& t = Ctx()->pendingText;
    // Tested before appending, so a piece that does not fit is refused whole and the pieces
    // already held stay as they are. A text that exactly reaches the limit is still accepted.
    if (t.size() + chunk.size() > kCharMsgPendingUnits)
        return Drop(94, "the pending text would pass 8192 units");
    t += chunk;
    return 1;
}

// The pending coded text, which the line uses whatever its outcome.
std::u16string TakePending() {
    std::u16string text = std::move(Ctx()->pendingText);
    // A string that was moved from has no guaranteed content, so it is cleared to make sure the
    // next line starts empty.
    Ctx()->pendingText.clear();
    return text;
}

// The pending coded text, checked and bound, or null when the line goes.
const u16* TakeLine(u32 id, const std::u16string& text) {
    // An empty text means that no piece of message 94 came before the line. It is tested apart
    // from the coded check so that the log can name the message.
    if (text.empty()) {
        LogPrintA(2, "Game message %u dropped: a chat line without its text", id);
        return nullptr;
    }
    if (!TextIsCodedString(text.c_str())) {
        LogPrintA(2, "%s", kCharMsgInvalidCoded);
        return nullptr;
    }
    const u16* coded = reinterpret_cast<const u16*>(text.c_str());
    // The result may be used only while the caller's text lives, which is why the handlers keep
    // the taken text in a local until after the broadcast. ChCliGetPlayerName is handed over to
    // supply player names.
    return TextBindParameter(coded, kTextTagDeferredFirst, kTextTagLast, ChCliGetPlayerName);
}

// A player without an id or without a known name counts as not ignored, so such a line is shown.
// The comparison uses the plain name, as the ignore check takes a name and not an id.
bool IgnoredPlayer(u32 player) {
    if (!player) return false;
    const char16_t* name = ChCliGetPlayerPlainName(player);
    return name && FriendIsIgnored(name);
}

int OnChatPlayer(const void* record, void*) {
    CliRecord r(record);
    const u32 player = r.U32(), channel = r.U32();
    // Taken before the player id is checked: a dropped line has to use up its text as well, or the
    // pieces would end up in front of the next chat line.
    const std::u16string text = TakePending();
    if (BadPlayer(player)) return Drop(95, "a player id past the limit");
    const u16* line = TakeLine(95, text);
    if (!line || IgnoredPlayer(player)) return 1;
    // Player 0 stands for the own player here. If that id is also 0, or the speaker has no record,
    // the line goes out without the suffix.
    const u32 speaker = player ? player : MsCliGetPlayerId();
    if (speaker) {
        // The suffix depends on bit 0 of the appearance word that OnPlayer stored in words[3]: 11
        // is appended when the bit is 0 and 10 when it is 1.
        if (const ChCliPlayerData* d = ChCliGetPlayerRecord(speaker))
            line = TextAppend(line, CharDataUnpackField(kCharFieldForm, d->words[3]) == 0 ? 11 : 10);
    }
    const CommCliChatLine n{channel, line};
    CliBroadcast(UI_MSG_CHAT_LINE, uintptr_t(&n), 0);
    return 1;
}

int OnChatAgent(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32(), channel = r.U32();
    const std::u16string tag = r.Text(kChShortNameUnits);
    const std::u16string text = TakePending();
    const u16* line = TakeLine(96, text);
    if (!line) return 1;
    // The sender is an agent and not a player, so the ignore list is not asked. The last field is
    // fixed at 0.
    const CharMsgChatAgent n{channel, line, tag.c_str(), agent, 0};
    CliBroadcast(UI_MSG_CHAT_AGENT, uintptr_t(&n), 0);
    return 1;
}

int OnChatNamed(const void* record, void*) {
    CliRecord r(record);
    const u32 channel = r.U32();
    const std::u16string sender = r.Text(kChNameUnits);
    const std::u16string tag = r.Text(kChTagUnits);
    const std::u16string text = TakePending();
    const u16* line = TakeLine(97, text);
    // This message carries a name instead of a player id, so the ignore list is asked with the
    // name itself. An empty sender is never ignored.
    if (!line || (!sender.empty() && FriendIsIgnored(sender.c_str()))) return 1;
    const CharMsgChatNamed n{channel, line, sender.c_str(), tag.c_str()};
    CliBroadcast(UI_MSG_CHAT_NAMED, uintptr_t(&n), 0);
    return 1;
}

int OnChatPlayer2(const void* record, void*) {
    CliRecord r(record);
    const u32 player = r.U32(), channel = r.U32();
    const std::u16string text = TakePending();
    if (BadPlayer(player)) return Drop(98, "a player id past the limit");
    const u16* line = TakeLine(98, text);
    if (!line || IgnoredPlayer(player)) return 1;
    // Unlike OnChatPlayer, this sends the player id along with the line and appends no suffix.
    const CharMsgChatPlayer n{channel, line, player};
    CliBroadcast(UI_MSG_CHAT_PLAYER, uintptr_t(&n), 0);
    return 1;
}

int OnFileRequest(const void* record, void*) {
    CliRecord r(record);
    const u32 file = r.U32();
    // The insert fails for a file already in the set, so each file is requested once until the set
    // is cleared, as CharMsgReset does.
    if (!Ctx()->fileRequests.insert(file).second) return 1;
    DnRequestFiles(1, &file, 0);
    return 1;
}

int OnScaled108(const void* record, void*) {
    CliRecord r(record);
    const u32 v1 = r.U32(), v2 = r.U32();
    // The order is swapped and the first value scaled: 15 and 7 in the message arrive as {7, about
    // 3.0}.
    const CharMsgScaled n{v2, float(v1) * 0.2f};
    CliBroadcast(UI_MSG_SERVER_VALUE_108, uintptr_t(&n), 0);
    return 1;
}

int OnRecord109(const void* record, void*) {
    CliRecord r(record);
    ValueRecord(UI_MSG_SERVER_RECORD_109, r);
    return 1;
}

int OnValue113(const void* record, void*) {
    CliRecord r(record);
    const u32 value = r.U32();
    // Stored before the broadcast, so a receiver that calls CharMsgGetValue(113) already gets the
    // new value.
    Ctx()->value113 = value;
    Words(UI_MSG_SERVER_VALUE_113, {value});
    return 1;
}

int OnAgentSetAdd(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32();
    if (BadAgent(agent)) return Drop(114, "an agent id outside the store's range");
    Ctx()->agentSet.insert(agent);
    // Sent even when the agent was added before, so receivers have to cope with repeats.
    Words(UI_MSG_AGENT_SET_ADDED, {agent});
    return 1;
}

int OnEntries(const void* record, void*) {
    CliRecord r(record);
    const u32 value = r.U32();
    // The limit bounds both the memory taken and the number of records read, whatever count the
    // message states.
    const u32 count = std::min(r.U32(), kChRepeatMax);
    std::vector<u32> entries(size_t(count) * kCharMsgEntryWords, 0);
    for (u32 i = 0; i < count; ++i) {
        // Five words of the message are spread over a wider entry: they go to places 0, 3, 5, 6
        // and 8. Place 2 is fixed at 20, and the places not written keep the 0 from the vector's
        // construction.
        u32* e = &entries[size_t(i) * kCharMsgEntryWords];
        e[0] = r.U32();
        e[2] = 20;
        e[3] = r.U32();
        e[5] = r.U32();
        e[6] = r.U32();
        // Any value other than 0 becomes 2, so the receiver never sees the number that was sent.
        e[8] = r.U32() ? 2 : 0;
    }
    const CharMsgEntries n{value, count, entries.data()};
    CliBroadcast(UI_MSG_SERVER_ENTRIES, uintptr_t(&n), 0);
    return 1;
}

int OnTimed(const void* record, void*) {
    CliRecord r(record);
    const u32 flags = r.U32();
    const std::u16string tag = r.RawText(kChShortNameUnits);  // the hint's coded text, checked by the hint
    const u32 seconds = r.U32(), v1 = r.U32(), v2 = r.U32();
    // Refused only after all fields are read; the other flag bits pass through unchanged.
    if (flags & 0x10000000) return Drop(123, "flag bit 28 set");
    // Seconds become milliseconds plus half a second, so 5 gives 5500. The sum is made in 64 bits
    // because 4294967 seconds already give 4294967500, past the u32 range; such values are held at
    // 0xFFFFFFFF below instead of wrapping to a short time.
    const u64 ms = u64(seconds) * 1000 + 500;
    const CharMsgTimed n{flags, tag.c_str(), v1, ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(ms), v2};
    CliBroadcast(UI_MSG_SERVER_TIMED, uintptr_t(&n), 0);
    return 1;
}

int OnValue124(const void* record, void*) {
    CliRecord r(record);
    Words(UI_MSG_SERVER_VALUE_124, {r.U32()});
    return 1;
}

int OnValue125(const void* record, void*) {
    CliRecord r(record);
    // Only stored, with no broadcast: interested code has to ask through CharMsgGetValue. Message
    // 126 works the same way.
    Ctx()->value125 = r.U32();
    return 1;
}

int OnValue126(const void* record, void*) {
    CliRecord r(record);
    Ctx()->value126 = r.U32();
    return 1;
}

int OnText127(const void* record, void*) {
    CliRecord r(record);
    const u32 kind = r.U32();
    const std::u16string text = r.RawText(kChLongTextUnits);  // a coded answer, checked by the dialog
    const u32 v1 = r.U32(), v2 = r.U32();
    const CharMsgKindText n{kind, text.c_str(), v1, v2};
    CliBroadcast(UI_MSG_DIALOG_TEXT, uintptr_t(&n), 0);
    return 1;
}

int OnDialogChunk(const void* record, void*) {
    CliRecord r(record);
    const std::u16string chunk = r.RawText(kChChunkUnits);
    // Kept apart from the chat's pending text, so chat lines that arrive between two dialog pieces
    // do not mix with them.
    std::u16string& t = Ctx()->pendingDialog;
    if (t.size() + chunk.size() > kCharMsgPendingUnits)
        return Drop(129, "the pending text would pass 8192 units");
    t += chunk;
    return 1;
}

int OnDialogOpen(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32();
    if (BadAgent(agent)) return Drop(130, "an agent id outside the store's range");
    // The controlled character turns to the speaker before the text is checked, so it does so even
    // when the text is then refused. Without a controlled character this step is skipped.
    if (CChCliBase* own = BaseGetControlled()) ChCliFaceAgent(own->agentId, agent);
    // Taken before the coded check, so a refused text is not left over for the next dialog. Having
    // no text is allowed and reaches the window as null.
    const std::u16string text = std::move(Ctx()->pendingDialog);
    Ctx()->pendingDialog.clear();
    // The pieces stand as a coded text only together; the window decodes it.
    if (!text.empty() && !TextIsCodedString(text.c_str())) return Drop(130, "a dialog text that is not coded");
    const CharMsgDialog n{1, agent, OrNull(text)};
    CliBroadcast(UI_MSG_DIALOG_OPEN, uintptr_t(&n), 0);
    return 1;
}

int OnAgentKind(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32(), kind = r.U32(), value = r.U32();
    switch (kind) {
        // Splits the value into its two lowest bits without shifting: 3 gives {agent, 1, 2}, so
        // the last word is 0 or 2 and not 0 or 1.
        case 0: Words(UI_MSG_AGENT_KIND_0, {agent, value & 1, value & 2}); break;
        case 1: Words(UI_MSG_AGENT_KIND_1, {agent}); break;
        case 2: Words(UI_MSG_AGENT_KIND_2, {agent, value}); break;
        case 3:
        case 4:
        // Kinds 3 to 5 map to three codes in a row, so the codes after UI_MSG_AGENT_KIND_3 must
        // stay consecutive. These carry no data, not even the agent.
        case 5: CliBroadcast(UI_MSG_AGENT_KIND_3 + (kind - 3), 0, 0); break;
        default: break;
    }
    return 1;
}

int OnOfferShow(const void* record, void*) {
    CliRecord r(record);
    const u32 value = r.U32();
    // The list is moved out before the broadcast, so the shared list A is already empty when
    // receivers run. Values they add for a transaction start a fresh list, and the local copy
    // keeps the shown values alive until the handler returns.
    std::vector<u32> a = std::move(IChCliSkill::S().listA);
    IChCliSkill::S().listA.clear();
    const CharMsgOffer n{value, u32(a.size()), a.data()};
    CliBroadcast(UI_MSG_OFFER_SHOW, uintptr_t(&n), 0);
    return 1;
}

int OnOfferShow2(const void* record, void*) {
    CliRecord r(record);
    const u32 value = r.U32();
    IChCliSkill::Stores& s = IChCliSkill::S();
    // The broadcast carries a single count for both lists, so the sizes must be equal or a
    // receiver would read past the shorter one. The test comes before the moves and leaves the
    // lists untouched on refusal.
    if (s.listA.size() != s.listB.size()) return Drop(135, "the two offer lists differ in count");
    std::vector<u32> a = std::move(s.listA), b = std::move(s.listB);
    s.listA.clear();
    s.listB.clear();
    const CharMsgOffer2 n{value, u32(a.size()), a.data(), b.data()};
    CliBroadcast(UI_MSG_OFFER_SHOW_2, uintptr_t(&n), 0);
    return 1;
}

int OnView136(const void* record, void*) {
    CliRecord r(record);
    u32 w[18];
    for (u32& v : w) v = r.U32();
    // The words are not tied to an agent, so 0 is passed in its place; message 138 does the same
    // with six words.
    ChCliEventReact("AvServerView136", 0, w, 18);
    return 1;
}

int OnView137(const void* record, void*) {
    CliRecord r(record);
    Tell("AvServerView137", 0, {r.U32()});
    return 1;
}

int OnView138(const void* record, void*) {
    CliRecord r(record);
    u32 w[6];
    for (u32& v : w) v = r.U32();
    ChCliEventReact("AvServerView138", 0, w, 6);
    return 1;
}

int OnPairs(const void* record, void*) {
    CliRecord r(record);
    const u32 v1 = r.U32(), v2 = r.U32();
    // Held to the size of the array on the stack below. Entries past the count are left unset, so
    // receivers must go by the count.
    const u32 count = std::min(r.U32(), kChListMax);
    s32 pairs[2 * kChListMax];
    for (u32 i = 0; i < count; ++i) {
        const u32 e = r.U32();
        // Each word packs two signed halves, the lower one first: 0x0001FFFF gives the pair {-1,
        // 1}.
        pairs[2 * i] = Low16(e);
        pairs[2 * i + 1] = High16(e);
    }
    const CharMsgPairs n{v1, v2, count, pairs};
    CliBroadcast(UI_MSG_SERVER_PAIRS, uintptr_t(&n), 0);
    return 1;
}

int OnPair(const void* record, void*) {
    CliRecord r(record);
    const u32 pair = r.U32(), value = r.U32();
    // The packed pair is widened to two signed words and followed by the value, so the receiver
    // gets three words where the message had two.
    const s32 n[3] = {Low16(pair), High16(pair), s32(value)};
    CliBroadcast(UI_MSG_SERVER_PAIR, uintptr_t(n), 0);
    return 1;
}

int OnAgentPair(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32(), value = r.U32();
    auto& pairs = Ctx()->agentPairs;
    // One pair per agent: an update changes it in place, or the list would
    // grow with every update and refuse all messages once full.
    auto known = std::find_if(pairs.begin(), pairs.end(), [agent](const auto& p) { return p.first == agent; });
    if (known != pairs.end()) {
        known->second = value;
    } else {
        // The limit applies only to agents not yet in the list; updates of known agents still work
        // when it is full.
        if (pairs.size() >= kCharMsgListMax) return Drop(149, "the pair list holds 1024 pairs");
        pairs.push_back({agent, value});
    }
    Words(UI_MSG_AGENT_PAIR, {agent, value});
    return 1;
}

int OnRecord152(const void* record, void*) {
    CliRecord r(record);
    const u32 f1 = r.U32(), f2 = r.U32(), v1 = r.U32(), v2 = r.U32(), v3 = r.U32();
    const u32 words[4] = {4, v1, v3, v2};
    // Unlike in ValueRecord, the second value does not count here: with only v2 set, the record
    // goes out as absent with a null pointer.
    const bool present = v1 || v3;
    // Only the two lowest bits of each flag word are kept, and the second word goes before the
    // first.
    const CharMsgFlaggedRecord n{0, present ? 1u : 0u, present ? words : nullptr, f2 & 3, f1 & 3};
    CliBroadcast(UI_MSG_SERVER_RECORD_152, uintptr_t(&n), 0);
    return 1;
}

int OnListShow(const void* record, void*) {
    CliRecord r(record);
    const u32 kind = r.U32();
    const std::u16string text = r.RawText(kChLongTextUnits);  // a coded title, checked where it shows
    std::vector<std::array<u32, 8>> list = std::move(Ctx()->collected);
    // Emptied before the broadcast, so records that arrive afterwards belong to the next list.
    Ctx()->collected = {};
    // The arrays lie one behind another, so the receiver can read them as a single run of words in
    // which record i starts at word 8 * i. An empty list gives null.
    const CharMsgList n{text.c_str(), u32(list.size()), list.empty() ? nullptr : list[0].data(), kind};
    CliBroadcast(UI_MSG_LIST_SHOW, uintptr_t(&n), 0);
    return 1;
}

int OnListAdd(const void* record, void*) {
    CliRecord r(record);
    const u32 kind = r.U32(), v1 = r.U32(), v2 = r.U32(), v3 = r.U32();
    auto& list = Ctx()->collected;
    if (list.size() >= kCharMsgListMax) return Drop(154, "the collected list holds 1024 records");
    // Four words come from the message and the other four are zeros that complete the record of
    // eight.
    list.push_back({kind, v1, v2, v3, 0, 0, 0, 0});
    return 1;
}

int OnNamedText(const void* record, void*) {
    CliRecord r(record);
    const u32 value = r.U32();
    // The speaker's name and the line are coded; the bubble and the chat check both.
    const std::u16string name = r.RawText(kChNameUnits);
    const u32 kind = r.U32();
    const std::u16string text = r.RawText(kChChunkUnits);
    // The kind stands between the two texts in the message but last in the record, after a fixed
    // 0.
    const CharMsgNamedText n{value, name.c_str(), text.c_str(), 0, kind};
    CliBroadcast(UI_MSG_SERVER_NAMED_TEXT, uintptr_t(&n), 0);
    return 1;
}

int OnView163(const void* record, void*) {
    CliRecord r(record);
    const MapPos p = ReadPosition(r);
    const u32 agent = r.U32(), v1 = r.U32(), v2 = r.U32(), v3 = r.U32();
    if (BadAgent(agent)) return Drop(163, "an agent id outside the store's range");
    // The reaction takes u32 arguments only, so x and y are passed as float bit patterns and must
    // be read back as such.
    Tell("AvAgentAt163", agent, {Bits(p.x), Bits(p.y), p.plane, v1, v2, v3});
    return 1;
}

int OnText167(const void* record, void*) {
    CliRecord r(record);
    const u32 value = r.U32();
    const std::u16string text = r.RawText(kChChunkUnits);  // coded speech, checked by the bubble
    const CharMsgValueText n{value, text.c_str(), 0, 0};
    CliBroadcast(UI_MSG_SERVER_TEXT_167, uintptr_t(&n), 0);
    return 1;
}

int OnProfession168(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32(), profession = r.U32(), byte = r.U32();
    if (BadAgent(agent)) return Drop(168, "an agent id outside the store's range");
    // Goes straight to the view's function and changes no record here. Nothing happens while that
    // function is not installed.
    IChCliViews::AvSetPlayerProfession(agent, profession, byte);
    return 1;
}

int OnAgentSound(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32(), sound = r.U32();
    if (BadAgent(agent)) return Drop(171, "an agent id outside the store's range");
    // Tested after the agent, so a message with both faults is logged for its agent.
    if (!sound) return Drop(171, "file id 0 names no sound");
    Tell("AvPlayCharSound", agent, {sound, 4});
    return 1;
}

int OnAgentNpc(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32(), npc = r.U32();
    u32 kind = 0;
    void* info = nullptr;
    // The range test comes first so that the store is not asked about an impossible id. Only
    // agents of kind 1 go on, because the character id is kept in the base record fetched next.
    if (BadAgent(agent) || !AgGetAgentInfo(agent, &kind, &info) || kind != 1)
        return Drop(176, "the agent is not a living agent on the map");
    CChCliBase* base = BaseFind(agent);
    if (!base) return Drop(176, "the agent is not a living agent on the map");
    if (npc > kChCliMaxNpcIndex) return Drop(176, "a character index past the limit");
    // All checks are done by now, so a refused message leaves the old id in place. Index 0 removes
    // the id; other indexes are offset by kChCliNpcBase. The field is set before the reaction is
    // told, which can therefore read the new value.
    base->characterId = npc ? kChCliNpcBase + npc : 0;
    if (npc) Tell("AvSetCharacterId", agent, {base->characterId});
    else Tell("AvDropCharacterId", agent, {});
    return 1;
}

int OnPrefs(const void* record, void*) {
    CliRecord r(record);
    const u32 count = std::min(r.U32(), kChBytesMax);
    if (!count) return 1;
    // Reading the count has moved the position to the first byte, so Here points at the bytes
    // inside the record itself. The count is already held to kChBytesMax.
    if (s_prefsLoader) s_prefsLoader(count, r.Here());
    return 1;
}

int OnAgentReload(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32();
    // Agent 0 ends the message quietly; left to BadAgent, it would be logged as dropped.
    if (!agent) return 1;
    if (BadAgent(agent)) return Drop(192, "an agent id outside the store's range");
    Tell("AvReloadAgent", agent, {});
    // Sent after the reload reaction, and with the agent id itself as the argument instead of a
    // pointer to words.
    if (agent == ChCliGetOwnAgentId()) CliBroadcast(UI_MSG_OWN_AGENT_RELOADED, agent, 0);
    return 1;
}

int OnTexts194(const void* record, void*) {
    CliRecord r(record);
    const u32 v1 = r.U32(), v2 = r.U32(), v3 = r.U32();
    // The sides' coded texts, checked by the score summary.
    const std::u16string t1 = r.RawText(kChLongTextUnits);
    const std::u16string t2 = r.RawText(kChLongTextUnits);
    // The first two values are each paired with the text that follows them in the record, while
    // the message sends all three values ahead of both texts.
    const CharMsgTwoTexts n{v1, t1.c_str(), v2, t2.c_str(), v3};
    CliBroadcast(UI_MSG_SERVER_TEXTS_194, uintptr_t(&n), 0);
    return 1;
}

int OnValues249(const void* record, void*) {
    CliRecord r(record);
    const u32 v1 = r.U32(), v2 = r.U32();
    Words(UI_MSG_SERVER_VALUE_249, {v1, v2});
    return 1;
}

int OnName255(const void* record, void*) {
    CliRecord r(record);
    const std::u16string name = r.Text(kChNameUnits);
    const u32 value = r.U32();
    // The name is read before the value but stands after it in the record; the last two fields are
    // fixed at 0.
    const CharMsgValueText n{value, name.c_str(), 0, 0};
    CliBroadcast(UI_MSG_SERVER_NAME_255, uintptr_t(&n), 0);
    return 1;
}

// The single place that ties message ids to handlers. An id without a case gives null, so a new
// handler has no effect until it is listed here.
MsgHandlerProc HandlerFor(u32 id) {
    switch (id) {
        case 50: return OnOwnCreate;
        case 51: return OnOwnRename;
        case 52: return OnOwnValues;
        case 53: return OnNotice53;
        case 55: return OnView55;
        case 62: return OnNotice62;
        case 63: return OnAgentLeft;
        case 70: return OnValues70;
        case 71: return OnValues71;
        case 72: return OnValues72;
        case 73: return OnView73;
        case 79: return OnRecord79;
        case 87: return OnNpc;
        case 88: return OnNpcList;
        case 89: return OnPlayerName;
        case 90: return OnPlayer;
        case 91: return OnPlayerRemove;
        case 92: return OnFlags;
        case 93: return OnOwnAgentEvent;
        case 94: return OnTextChunk;
        case 95: return OnChatPlayer;
        case 96: return OnChatAgent;
        case 97: return OnChatNamed;
        case 98: return OnChatPlayer2;
        case 104: return OnLastPosition;
        case 107: return OnFileRequest;
        case 108: return OnScaled108;
        case 109: return OnRecord109;
        case 113: return OnValue113;
        case 114: return OnAgentSetAdd;
        case 121: return OnEntries;
        case 123: return OnTimed;
        case 124: return OnValue124;
        case 125: return OnValue125;
        case 126: return OnValue126;
        case 127: return OnText127;
        case 129: return OnDialogChunk;
        case 130: return OnDialogOpen;
        case 132: return OnAgentKind;
        case 134: return OnOfferShow;
        case 135: return OnOfferShow2;
        case 136: return OnView136;
        case 137: return OnView137;
        case 138: return OnView138;
        case 147: return OnPairs;
        case 148: return OnPair;
        case 149: return OnAgentPair;
        case 152: return OnRecord152;
        case 153: return OnListShow;
        case 154: return OnListAdd;
        case 156: return OnAgentValue;
        case 157: return OnAgentName;
        case 160: return OnNamedText;
        case 163: return OnView163;
        case 167: return OnText167;
        case 168: return OnProfession168;
        case 171: return OnAgentSound;
        case 172: return OnMinion;
        case 173: return OnClearLists;
        case 176: return OnAgentNpc;
        case 177: return OnOwnName;
        case 183: return OnPrefs;
        case 192: return OnAgentReload;
        case 194: return OnTexts194;
        case 249: return OnValues249;
        case 255: return OnName255;
        default: return nullptr;
    }
}

}  // namespace

void CharMsgRegister() {
    // The handlers reach their pending texts and lists through Ctx(), so the create and destroy
    // functions of that context are registered together with them.
    PropRegisterCreate(kPropSlotCharacter, ChCliContextCreate);
    PropRegisterDestroy(kPropSlotCharacter, ChCliContextDestroy);
    CliChannelRegister(kChSendFormats, kChRecvFormats, HandlerFor);
}

// The loader replaces the earlier one, and null switches loading off. It receives a pointer into
// the message, so it should copy what it wants to keep.
void CharMsgSetPrefsLoader(CharMsgPrefsLoader loader) {
    s_prefsLoader = loader;
}

// Counts char16_t units, not characters or bytes, and drops to 0 as soon as a chat line takes the
// text.
u32 CharMsgPendingTextUnits() {
    return u32(Ctx()->pendingText.size());
}

u32 CharMsgPendingDialogUnits() {
    return u32(Ctx()->pendingDialog.size());
}

// Counts the records gathered since the last list was shown, not those in the shown list.
u32 CharMsgCollectedCount() {
    return u32(Ctx()->collected.size());
}

u32 CharMsgAgentPairCount() {
    return u32(Ctx()->agentPairs.size());
}

u32 CharMsgGetValue(u32 id) {
    const IChCli::Context* c = Ctx();
    // An unknown id gives 0, which cannot be told from a stored 0.
    return id == 113 ? c->value113 : id == 125 ? c->value125 : id == 126 ? c->value126 : 0;
}

// Stops at the first match, which is enough because OnAgentPair keeps at most one pair per agent.
// An agent without a pair is ignored. Erasing ends the use of the iterator, so the function
// returns at once.
void CharMsgForgetAgentPair(u32 agentId) {
    auto& pairs = Ctx()->agentPairs;
    for (auto it = pairs.begin(); it != pairs.end(); ++it)
        if (it->first == agentId) {
            pairs.erase(it);
            return;
        }
}

// Drops half-received texts and lists, so that their pieces do not join those of a later message.
// Clearing fileRequests also lets files be requested again. The preferences loader stays
// installed.
void CharMsgReset() {
    IChCli::Context* c = Ctx();
    c->pendingText.clear();
    c->pendingDialog.clear();
    c->collected.clear();
    c->agentPairs.clear();
    c->fileRequests.clear();
    c->keyedRecords.clear();
    c->value113 = c->value125 = c->value126 = 0;
}
