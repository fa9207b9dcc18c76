/*
 * Describes each message as an array of words: the message id first, then the codes of its fields
 * in the order they stand in the record. The two lists at the end pair each array with its length,
 * and ChCliEventMsgRegister passes them to the channel. Handlers and senders work by position, so
 * a changed row needs the same change in the code that reads or fills it.
 */
#pragma once
// The game channel's formats of agent events, visible equipment, quests, the
// quest log, map markers and map state. The client registers them as they
// stand; the loopback test server reads them with the directions swapped.

#include "client/CharMsgTables.h"

// In these four codes the part above the low byte equals the limit: 0x817 >> 8 is 8 and 0x402b >>
// 8 is 0x40. A new limit has to be changed here and in the matching constant below.
constexpr u32 kEvFieldQuestText = 0x817;   // fewer than 8 units
constexpr u32 kEvFieldLongText = 0x8017;   // fewer than 128 units
constexpr u32 kEvFieldWords64 = 0x402b;    // then kCliFieldArrayElements: 64 words at most
constexpr u32 kEvFieldWords32 = 0x202b;    // the same, 32 words at most

// The handlers size their buffers and their reads with these, so a value that differs from its
// field code would put the later reads of a record out of step.
constexpr u32 kEvQuestTextUnits = 0x8;
constexpr u32 kEvLongTextUnits = 0x80;
constexpr u32 kEvWords64 = 0x40;
constexpr u32 kEvWords32 = 0x20;

namespace IChCliEventMsgTables {
// The short names stay inside the namespace so that files including this header don't receive
// them.
constexpr u32 V = kChFieldValue, A = kChFieldAgent, B = kChFieldByte, H = kCliFieldU16;
constexpr u32 P = kChFieldPoint, PL = kChFieldPlaneIn, T = kEvFieldQuestText, L = kEvFieldLongText;
constexpr u32 E = kCliFieldArrayElements;

// The arrays are inline because the inline lists below refer to them: every source file that
// includes the header must then see the same array, not a private copy.
inline constexpr u32 kSend19[] = {19, V};
inline constexpr u32 kSend20[] = {20, V};
inline constexpr u32 kSend21[] = {21};
inline constexpr u32 kSend23[] = {23, V, B};

// OnQuestSet reads this row as quest, position (P and PL), map, flags, three texts and value. The
// handlers take H and B fields as whole words too.
inline constexpr u32 kRecv74[] = {74, V, P, PL, H, V, T, T, T, H};
inline constexpr u32 kRecv75[] = {75, V};
// An array needs two codes, the one with the limit and then E; Words reads the pair as a count and
// a block of fixed size.
inline constexpr u32 kRecv76[] = {76, kEvFieldWords64, E};
inline constexpr u32 kRecv77[] = {77, V, L, L};
inline constexpr u32 kRecv78[] = {78, V, P, PL, H};
inline constexpr u32 kRecv81[] = {81, V, V, T, T, T, H};
inline constexpr u32 kRecv82[] = {82, V, P, PL, H};
inline constexpr u32 kRecv83[] = {83, V};
inline constexpr u32 kRecv84[] = {84, V, P, PL, H};
inline constexpr u32 kRecv85[] = {85, V, L};
inline constexpr u32 kRecv110[] = {110, A, V, V};
inline constexpr u32 kRecv111[] = {111, A, V, V, V, V, V, V, V, V, V};
inline constexpr u32 kRecv112[] = {112, A, V, V};
inline constexpr u32 kRecv139[] = {139, kEvFieldWords64, E};
inline constexpr u32 kRecv140[] = {140, V, V, V};
inline constexpr u32 kRecv141[] = {141, V, V};
inline constexpr u32 kRecv142[] = {142, V, P, PL, B, V, V, T};
inline constexpr u32 kRecv144[] = {144, V};
inline constexpr u32 kRecv145[] = {145, V, B};
inline constexpr u32 kRecv146[] = {146, V, V};
inline constexpr u32 kRecv150[] = {150, kEvFieldWords32, E, kEvFieldWords32, E, kEvFieldWords32, E,
                                   kEvFieldWords32, E, kEvFieldWords32, E};
inline constexpr u32 kRecv151[] = {151, H, V};
inline constexpr u32 kRecv155[] = {155, H, B};
inline constexpr u32 kRecv161[] = {161, V, A, V};
// The second A is the field that OnAgentEvent takes as the sub-index; 161 and 164 have no such
// field.
inline constexpr u32 kRecv162[] = {162, V, A, A, V};
inline constexpr u32 kRecv164[] = {164, V, A, V};
inline constexpr u32 kRecv165[] = {165, V, A, A, V};
inline constexpr u32 kRecv166[] = {166, A, P, PL, V, V, V, B};
inline constexpr u32 kRecv169[] = {169, A, V, V};
inline constexpr u32 kRecv170[] = {170, P, PL, V};
inline constexpr u32 kRecv189[] = {189, V, V, L};
inline constexpr u32 kRecv190[] = {190, V};
inline constexpr u32 kRecv191[] = {191, V, L};
}  // namespace IChCliEventMsgTables

// The length includes the id word: kSend19 gives 2, and kSend21, which has no fields, gives 1.
#define KV_EV_MSG_FORMAT(a) GcMsgFormat{IChCliEventMsgTables::a, u32(sizeof(IChCliEventMsgTables::a) / sizeof(u32))}

inline constexpr GcMsgFormat kEvSendFormats[] = {KV_EV_MSG_FORMAT(kSend19), KV_EV_MSG_FORMAT(kSend20),
                                                 KV_EV_MSG_FORMAT(kSend21), KV_EV_MSG_FORMAT(kSend23)};

inline constexpr GcMsgFormat kEvRecvFormats[] = {
    KV_EV_MSG_FORMAT(kRecv74),  KV_EV_MSG_FORMAT(kRecv75),  KV_EV_MSG_FORMAT(kRecv76),  KV_EV_MSG_FORMAT(kRecv77),
    KV_EV_MSG_FORMAT(kRecv78),  KV_EV_MSG_FORMAT(kRecv81),  KV_EV_MSG_FORMAT(kRecv82),  KV_EV_MSG_FORMAT(kRecv83),
    KV_EV_MSG_FORMAT(kRecv84),  KV_EV_MSG_FORMAT(kRecv85),  KV_EV_MSG_FORMAT(kRecv110), KV_EV_MSG_FORMAT(kRecv111),
    KV_EV_MSG_FORMAT(kRecv112), KV_EV_MSG_FORMAT(kRecv139), KV_EV_MSG_FORMAT(kRecv140), KV_EV_MSG_FORMAT(kRecv141),
    KV_EV_MSG_FORMAT(kRecv142), KV_EV_MSG_FORMAT(kRecv144), KV_EV_MSG_FORMAT(kRecv145), KV_EV_MSG_FORMAT(kRecv146),
    KV_EV_MSG_FORMAT(kRecv150), KV_EV_MSG_FORMAT(kRecv151), KV_EV_MSG_FORMAT(kRecv155), KV_EV_MSG_FORMAT(kRecv161),
    KV_EV_MSG_FORMAT(kRecv162), KV_EV_MSG_FORMAT(kRecv164), KV_EV_MSG_FORMAT(kRecv165), KV_EV_MSG_FORMAT(kRecv166),
    KV_EV_MSG_FORMAT(kRecv169), KV_EV_MSG_FORMAT(kRecv170), KV_EV_MSG_FORMAT(kRecv189), KV_EV_MSG_FORMAT(kRecv190),
    KV_EV_MSG_FORMAT(kRecv191),
};

#undef KV_EV_MSG_FORMAT
