/*
 * Lays out the skill messages as constant arrays of u32, one per message and direction. An array
 * starts with the message id, followed by its field codes in wire order; a list takes two codes,
 * its kChFieldValues code and then the element code. KV_SK_MSG_FORMAT pairs each array with its
 * length, and the two tables at the end gather the pairs for CliChannelRegister. The handlers and
 * senders in ChCliSkillMsg.cpp depend on these orders and list sizes, so both sides have to change
 * together.
 */
#pragma once
// The game channel's message formats of skills, skillbars, effects,
// attributes, professions and skill offers. The client registers them; the
// loopback test server reads them with the directions swapped.

#include "client/CharMsgTables.h"

constexpr u32 kChFieldSkill = kCliFieldU16;     // a skill id from the server
// The number of elements sits above the low byte: 0x42b >> 8 is 4, 0x102b >> 8 is 16, 0x302b >> 8
// is 48 and 0x802b >> 8 is 128.
constexpr u32 kChFieldValues4 = 0x42b;          // then kCliFieldArrayElements
constexpr u32 kChFieldValues16 = 0x102b;
constexpr u32 kChFieldValues48 = 0x302b;
constexpr u32 kChFieldValues128 = 0x802b;

namespace IChCliSkillMsgTables {
// E goes directly behind each list code and never stands alone.
constexpr u32 V = kChFieldValue, A = kChFieldAgent, B = kChFieldByte, S = kChFieldSkill, E = kCliFieldArrayElements;

inline constexpr u32 kSend14[] = {14, A, V, V};
inline constexpr u32 kSend16[] = {16, A, V, V};
// Two separate lists, each with its own count, matching the two PutList calls in CharMsgSend17.
inline constexpr u32 kSend17[] = {17, A, kChFieldValues16, E, kChFieldValues16, E};
inline constexpr u32 kSend29[] = {29, A, V};
inline constexpr u32 kSend33[] = {33, A, V, V, A};
inline constexpr u32 kSend34[] = {34, A, V, V};
inline constexpr u32 kSend46[] = {46, A, V, V, B};
inline constexpr u32 kSend67[] = {67, V};
inline constexpr u32 kSend77[] = {77, V, V, A, B};
inline constexpr u32 kSend96[] = {96};
inline constexpr u32 kSend97[] = {97, V};
inline constexpr u32 kSend98[] = {98, A, V, V, V};
inline constexpr u32 kSend99[] = {99, A, kChFieldValues8, E};
inline constexpr u32 kSend100[] = {100, A, V, V, V, V};
inline constexpr u32 kSend101[] = {101, A, V, V, V};

inline constexpr u32 kRecv56[] = {56, A, V};
inline constexpr u32 kRecv57[] = {57, A, B, B};
inline constexpr u32 kRecv58[] = {58, A, B};
inline constexpr u32 kRecv59[] = {59, A, B};
// One list for three runs of up to 16 values, split by OnAttribAll.
inline constexpr u32 kRecv60[] = {60, A, kChFieldValues48, E};
inline constexpr u32 kRecv61[] = {61, A, B, B, B};
inline constexpr u32 kRecv64[] = {64, A, A, S, V, V};
inline constexpr u32 kRecv65[] = {65, A, V};
inline constexpr u32 kRecv66[] = {66, A, A, S, V, V};
// The last field holds a float, which the handler reads with F32.
inline constexpr u32 kRecv67[] = {67, A, S, V, V, V};
inline constexpr u32 kRecv68[] = {68, A, V, V, V};
inline constexpr u32 kRecv69[] = {69, A, V};
inline constexpr u32 kRecv101[] = {101, A, B, B};
inline constexpr u32 kRecv102[] = {102, A, B};
inline constexpr u32 kRecv105[] = {105, A, S, V};
inline constexpr u32 kRecv106[] = {106, A};
inline constexpr u32 kRecv131[] = {131, A, S};
// 16 elements here but 8 in kRecv217, though both go to OnOfferA; the sizes it passes to
// ReadValues must follow these rows.
inline constexpr u32 kRecv133[] = {133, kChFieldValues16, E};
inline constexpr u32 kRecv184[] = {184, A, V};
inline constexpr u32 kRecv185[] = {185, A, B, B, B};
inline constexpr u32 kRecv209[] = {209, A, V};
inline constexpr u32 kRecv210[] = {210, A};
inline constexpr u32 kRecv211[] = {211, A, S, V, V};
inline constexpr u32 kRecv212[] = {212, A, S, V};
inline constexpr u32 kRecv213[] = {213, kChFieldValues128, E};
inline constexpr u32 kRecv214[] = {214};
inline constexpr u32 kRecv215[] = {215};
inline constexpr u32 kRecv216[] = {216, S, S, V};
inline constexpr u32 kRecv217[] = {217, kChFieldValues8, E};
inline constexpr u32 kRecv218[] = {218, kChFieldValues4, E};
inline constexpr u32 kRecv219[] = {219, A, B, S, V};
// Each list brings its own count, but OnSetBar uses the first one for skills and copies alike.
inline constexpr u32 kRecv220[] = {220, A, kChFieldValues8, E, kChFieldValues8, E, B};
// 128 words give 4096 bits; skills up to 3409 need the first 107 words.
inline constexpr u32 kRecv221[] = {221, kChFieldValues128, E};
inline constexpr u32 kRecv222[] = {222, S, V};
inline constexpr u32 kRecv223[] = {223, S, V};
inline constexpr u32 kRecv224[] = {224, S};
inline constexpr u32 kRecv225[] = {225, A, V};
inline constexpr u32 kRecv226[] = {226, B, kChFieldValues16, E};
inline constexpr u32 kRecv227[] = {227, B};
inline constexpr u32 kRecv228[] = {228, A, S, V};
inline constexpr u32 kRecv229[] = {229, A, S, V};
inline constexpr u32 kRecv230[] = {230, A, S, V};
inline constexpr u32 kRecv231[] = {231, A, S, V, V};
inline constexpr u32 kRecv232[] = {232, A, S, V};
inline constexpr u32 kRecv233[] = {233, A, S, V};
// The last two fields are the total and the remaining time, the latter as the bits of a float.
inline constexpr u32 kRecv234[] = {234, A, S, V, V, V};
inline constexpr u32 kRecv250[] = {250, A};
inline constexpr u32 kRecv251[] = {251, kChFieldValues16, E};
}  // namespace IChCliSkillMsgTables

// The length counts u32 entries with the id included: 4 for kSend14, 1 for kRecv214. It works only
// on the arrays themselves, since sizeof a pointer would give a wrong length.
#define KV_SK_MSG_FORMAT(a) \
    GcMsgFormat { IChCliSkillMsgTables::a, u32(sizeof(IChCliSkillMsgTables::a) / sizeof(u32)) }

// An array takes effect only through its entry here, so a new request needs both.
inline constexpr GcMsgFormat kChSkillSendFormats[] = {
    KV_SK_MSG_FORMAT(kSend14), KV_SK_MSG_FORMAT(kSend16), KV_SK_MSG_FORMAT(kSend17),  KV_SK_MSG_FORMAT(kSend29),
    KV_SK_MSG_FORMAT(kSend33), KV_SK_MSG_FORMAT(kSend34), KV_SK_MSG_FORMAT(kSend46),  KV_SK_MSG_FORMAT(kSend67),
    KV_SK_MSG_FORMAT(kSend77), KV_SK_MSG_FORMAT(kSend96), KV_SK_MSG_FORMAT(kSend97),  KV_SK_MSG_FORMAT(kSend98),
    KV_SK_MSG_FORMAT(kSend99), KV_SK_MSG_FORMAT(kSend100), KV_SK_MSG_FORMAT(kSend101),
};

// A new server message needs its entry here and a case in HandlerFor.
inline constexpr GcMsgFormat kChSkillRecvFormats[] = {
    KV_SK_MSG_FORMAT(kRecv56),  KV_SK_MSG_FORMAT(kRecv57),  KV_SK_MSG_FORMAT(kRecv58),  KV_SK_MSG_FORMAT(kRecv59),
    KV_SK_MSG_FORMAT(kRecv60),  KV_SK_MSG_FORMAT(kRecv61),  KV_SK_MSG_FORMAT(kRecv64),  KV_SK_MSG_FORMAT(kRecv65),
    KV_SK_MSG_FORMAT(kRecv66),  KV_SK_MSG_FORMAT(kRecv67),  KV_SK_MSG_FORMAT(kRecv68),  KV_SK_MSG_FORMAT(kRecv69),
    KV_SK_MSG_FORMAT(kRecv101), KV_SK_MSG_FORMAT(kRecv102), KV_SK_MSG_FORMAT(kRecv105), KV_SK_MSG_FORMAT(kRecv106),
    KV_SK_MSG_FORMAT(kRecv131), KV_SK_MSG_FORMAT(kRecv133), KV_SK_MSG_FORMAT(kRecv184), KV_SK_MSG_FORMAT(kRecv185),
    KV_SK_MSG_FORMAT(kRecv209), KV_SK_MSG_FORMAT(kRecv210), KV_SK_MSG_FORMAT(kRecv211), KV_SK_MSG_FORMAT(kRecv212),
    KV_SK_MSG_FORMAT(kRecv213), KV_SK_MSG_FORMAT(kRecv214), KV_SK_MSG_FORMAT(kRecv215), KV_SK_MSG_FORMAT(kRecv216),
    KV_SK_MSG_FORMAT(kRecv217), KV_SK_MSG_FORMAT(kRecv218), KV_SK_MSG_FORMAT(kRecv219), KV_SK_MSG_FORMAT(kRecv220),
    KV_SK_MSG_FORMAT(kRecv221), KV_SK_MSG_FORMAT(kRecv222), KV_SK_MSG_FORMAT(kRecv223), KV_SK_MSG_FORMAT(kRecv224),
    KV_SK_MSG_FORMAT(kRecv225), KV_SK_MSG_FORMAT(kRecv226), KV_SK_MSG_FORMAT(kRecv227), KV_SK_MSG_FORMAT(kRecv228),
    KV_SK_MSG_FORMAT(kRecv229), KV_SK_MSG_FORMAT(kRecv230), KV_SK_MSG_FORMAT(kRecv231), KV_SK_MSG_FORMAT(kRecv232),
    KV_SK_MSG_FORMAT(kRecv233), KV_SK_MSG_FORMAT(kRecv234), KV_SK_MSG_FORMAT(kRecv250), KV_SK_MSG_FORMAT(kRecv251),
};

#undef KV_SK_MSG_FORMAT
