#pragma once
// The game channel: the character client's own server messages (map entry,
// steering, chat lines, notices for the user interface) and one sender per
// client message. The senders check nothing but their array bounds; the
// commands that call them (ChCliCmd.h and the skill, quest and hero modules)
// hold the checks. Game thread only.

#include "base/rtl/Types.h"
#include "client/CliUiMsg.h"
#include "engine/map/MapPath.h"

void CharMsgRegister();

// Pending texts and collected lists: a server that never uses them cannot
// make them grow without end.
constexpr u32 kCharMsgPendingUnits = 8192;
constexpr u32 kCharMsgListMax = 1024;
constexpr u32 kCharMsgPrefsMax = 256;
constexpr u32 kCharMsgRecordWords = 8;   // a collected record of message 154
constexpr u32 kCharMsgEntryWords = 30;   // an entry of message 121

struct CharMsgTitledText {
    const char16_t* title;  // null when empty
    const char16_t* text;   // null when empty
    u32 value1;
    float duration;  // -1
    u32 value2;
};
struct CharMsgPlaced {
    u32 value1, value2;
    MapPos position;
};
// {4, value1, value3, value2} behind the pointer.
struct CharMsgValueRecord {
    u32 zero;
    u32 present;
    const u32* record;  // null when not present
};
struct CharMsgFlaggedRecord {
    u32 zero;
    u32 present;
    const u32* record;
    u32 flags2;  // & 3
    u32 flags1;  // & 3
};
struct CharMsgScaled {
    u32 value;
    float scaled;
};
struct CharMsgEntries {
    u32 value;
    u32 count;
    const u32* entries;  // kCharMsgEntryWords each
};
struct CharMsgTimed {
    u32 flags;
    const char16_t* tag;
    u32 value1;
    u32 milliseconds;
    u32 value2;
};
struct CharMsgKindText {
    u32 kind;
    const char16_t* text;
    u32 value1, value2;
};
struct CharMsgDialog {
    u32 one;
    u32 agent;
    const char16_t* text;  // the pending dialog text, null when empty
};
struct CharMsgOffer {
    u32 value;
    u32 count;
    const u32* list;
};
struct CharMsgOffer2 {
    u32 value;
    u32 count;
    const u32* listA;
    const u32* listB;
};
struct CharMsgPairs {
    u32 value1, value2;
    u32 count;
    const s32* pairs;  // {low, high} per element
};
struct CharMsgList {
    const char16_t* text;
    u32 count;
    const u32* records;  // kCharMsgRecordWords each
    u32 kind;
};
struct CharMsgNamedText {
    u32 value;
    const char16_t* name;
    const char16_t* text;
    u32 zero;
    u32 kind;
};
struct CharMsgValueText {
    u32 value;
    const char16_t* text;
    u32 zero1, zero2;  // message 167 only
};
struct CharMsgTwoTexts {
    u32 value1;
    const char16_t* text1;
    u32 value2;
    const char16_t* text2;
    u32 value3;
};
struct CharMsgChatAgent {
    u32 channel;
    const u16* text;
    const char16_t* tag;
    u32 agent;
    u32 zero;
};
struct CharMsgChatNamed {
    u32 channel;
    const u16* text;
    const char16_t* sender;
    const char16_t* tag;
};
struct CharMsgChatPlayer {
    u32 channel;
    const u16* text;
    u32 player;
};

// The dropped line of a chat text that is not a coded string.
constexpr const char* kCharMsgInvalidCoded = "Invalid coded string received from server";

// The character record of the preferences arrives here (message 183); the
// start-up installs the store's loader (null: the record goes nowhere).
using CharMsgPrefsLoader = void (*)(u32 size, const void* record);
void CharMsgSetPrefsLoader(CharMsgPrefsLoader loader);

// Part of ChCliReset: the pending texts, lists and kept values go.
void CharMsgReset();
// The pending texts and lists (tests and the fuzzer read them).
u32 CharMsgPendingTextUnits();
u32 CharMsgPendingDialogUnits();
u32 CharMsgCollectedCount();
u32 CharMsgAgentPairCount();
u32 CharMsgGetValue(u32 id);  // messages 113, 125, 126
// Message 250: the agent's first pair goes.
void CharMsgForgetAgentPair(u32 agentId);

// Senders, one per client message. A position sends x, y and plane.
void CharMsgSend24(u32 agent, u32 mode);
void CharMsgSend25(u32 agent, u32 target);
void CharMsgSend26(u32 agent);
void CharMsgSend31(u32 agent, const MapPos* position);
void CharMsgSend32(const MapPos* position);
void CharMsgSend36(u32 value);
void CharMsgSend37(u32 hero);
void CharMsgSend38(u32 value);
void CharMsgSend39(u32 agent, u32 value);
void CharMsgSend40(u32 agent, u32 skill);
void CharMsgSend41(u32 kind, u32 agent);
void CharMsgSend43(u32 agent, u32 skill);
void CharMsgSend44(u32 agent, u32 value1, u32 value2);
void CharMsgSend45(u32 agent, u32 value);
void CharMsgSend47();
void CharMsgSend48(u32 value);
// Each pair {low, high} goes as high << 16 | low (16 bits each); at most 16.
void CharMsgSend50(u32 value, u32 count, const u32 (*pairs)[2]);
void CharMsgSend51(u32 value, u32 flag);
void CharMsgSend53();
void CharMsgSend54(u32 value);
void CharMsgSend55(u32 value);
void CharMsgSend56(u32 agent, u32 value);
void CharMsgSend57(u32 value);
void CharMsgSend58(u32 agent);
// At most 4 values.
void CharMsgSend59(u32 byte, u32 value, u32 count, const u32* values);
void CharMsgSend60(u32 value1, u32 value2, u32 value3);
// The name is cut to 31 units and the tag to 5.
void CharMsgSend61(u32 value, const char16_t* name, const char16_t* tag);
void CharMsgSend63(u32 value, const u8 design[5], u32 value2, u32 byte);
void CharMsgSend64(u32 agent, u32 value);
void CharMsgSend66(u32 value);
void CharMsgSend68(const MapPos* position, const float vector[2], u32 direction);
void CharMsgSend69(const MapPos* position);
void CharMsgSend70(u32 agent, u32 value);
void CharMsgSend71(float heading, float rate);
void CharMsgSend72(u32 agent, u32 flag);
void CharMsgSend73(u32 agent);
void CharMsgSend74(u32 value);
void CharMsgSend75(u32 value);
// At most 256 bytes.
void CharMsgSend76(u32 count, const u8* bytes);
void CharMsgSend78(const MapPos* position);
void CharMsgSend79(const MapPos* position);
void CharMsgSend80(u32 agent);
// Message 84 when either quantity list is given (a null list of the pair
// sends 1 per item), else message 81. At most 16 items per list.
void CharMsgSend81Or84(u32 value1, u32 value2, u32 count1, const u32* list1, const u8* quantities1, u32 value3,
                       u32 count2, const u32* list2, const u8* quantities2);
void CharMsgSend82(u32 value);
// At most 16 items per list; the flag goes as 0 or 1.
void CharMsgSend83(u32 value1, u32 flag, u32 value2, u32 count1, const u32* list1, u32 value3, u32 count2,
                   const u32* list2);
// The name is cut to 121 units.
void CharMsgSend85(u32 value, const char16_t* name);
void CharMsgSend86(u32 value1, u32 value2, u32 value3);
void CharMsgSend87(u32 agent, u32 value1, u32 value2, u32 value3);
void CharMsgSend88(u32 agent, u32 value);
void CharMsgSend89(u32 agent, u32 value);
void CharMsgSend90(u32 value);
void CharMsgSend91(u32 value);
void CharMsgSend92(u32 hero, u32 value);
void CharMsgSend93(u32 value1, u32 value2);
void CharMsgSend94(u32 title);
void CharMsgSend95();
void CharMsgSend102(u32 value1, u32 value2);
// The name is cut to 31 units.
void CharMsgSend104(const char16_t* name, u32 choice);
