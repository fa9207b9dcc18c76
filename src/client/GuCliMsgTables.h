/*
 * Describes the layout of the guild messages as arrays of u32: the message id first, then one type
 * code per field in order. A macro pairs an array with its length, and the pairs form two lists,
 * one for sending and one for receiving, which GuCliMsgRegister hands to the channel. The handlers
 * and senders in GuCliMsg.cpp follow these arrays field by field, so a layout must be changed in
 * both places. A new message needs its array and an entry in the matching list.
 */
#pragma once
// The guild channel's message formats. The client registers them as they
// stand; the loopback test server reads them with the directions swapped.

#include "client/CliMsg.h"

constexpr u32 kGuFieldByte = kCliFieldU8;
constexpr u32 kGuFieldShort = kCliFieldU16;
constexpr u32 kGuFieldLong = kCliFieldU32;
// In this and the next five codes the size stands above the low byte: 0x1005 >> 8 is 0x10, 16
// bytes, and 0x1417 >> 8 is 0x14, the limit of 20 units.
constexpr u32 kGuFieldKey = 0x1005;           // 16 bytes
constexpr u32 kGuFieldTag = 0x617;            // fewer than 6 units
constexpr u32 kGuFieldName = 0x1417;          // fewer than 20 units
constexpr u32 kGuFieldGuildName = 0x2017;     // fewer than 32 units
constexpr u32 kGuFieldText = 0x4017;          // fewer than 64 units
constexpr u32 kGuFieldAnnouncement = 0x10017; // fewer than 256 units
// The same limit as in kGuFieldTag (0x617 >> 8 is 6). The handlers pass it when they read a tag,
// so the two must change together.
constexpr u32 kGuTagUnits = 0x6;

namespace IGuCliMsgTables {
// Short names to keep the arrays readable. B, S and L differ in the format only: the handlers read
// all three with U32().
constexpr u32 B = kGuFieldByte, S = kGuFieldShort, L = kGuFieldLong, K = kGuFieldKey;
constexpr u32 N = kGuFieldName, G = kGuFieldGuildName, T = kGuFieldTag, X = kGuFieldText;

inline constexpr u32 kSend186[] = {186, L, N};
inline constexpr u32 kSend187[] = {187, L, N};
inline constexpr u32 kSend188[] = {188, L, G, B};
inline constexpr u32 kSend189[] = {189, L, K, B};
inline constexpr u32 kSend191[] = {191, L, K, B};
inline constexpr u32 kSend192[] = {192, L, N};
inline constexpr u32 kSend193[] = {193, L, S};
inline constexpr u32 kSend194[] = {194, L, N};
inline constexpr u32 kSend196[] = {196, L};
inline constexpr u32 kSend195[] = {195, L};
inline constexpr u32 kSend197[] = {197, L, N};
inline constexpr u32 kSend198[] = {198, L, kGuFieldAnnouncement};
// The number stands before the name, unlike in 188.
inline constexpr u32 kSend199[] = {199, L, B, G};

inline constexpr u32 kRecv282[] = {282, S, K, B, L};
inline constexpr u32 kRecv283[] = {283, K};
// OnHall reads the first four numbers, the two texts, and then the last seven numbers as the
// tabard.
inline constexpr u32 kRecv286[] = {286, S, B, B, L, G, T, B, B, B, B, B, S, B};
inline constexpr u32 kRecv287[] = {287, L, B};
inline constexpr u32 kRecv289[] = {289, B};
inline constexpr u32 kRecv288[] = {288};
inline constexpr u32 kRecv291[] = {291, L, X};
inline constexpr u32 kRecv290[] = {290, S, L};
inline constexpr u32 kRecv284[] = {284, S, K, B};
inline constexpr u32 kRecv285[] = {285};
// After the tag come the status, seven tabard numbers, the third and fourth values and the flags:
// 1 + 7 + 2 + 1 = 11 codes.
inline constexpr u32 kRecv292[] = {292, S, K, G, T, B, B, B, B, B, B, S, B, B, L, B};
// Has 15 codes after the tag: the 11 of 292, a B between status and tabard, and three L before the
// closing flags.
inline constexpr u32 kRecv293[] = {293, S, K, G, T, B, B, B, B, B, B, B, S, B, B, L, L, L, L, B};
inline constexpr u32 kRecv294[] = {294, S, B, L};
inline constexpr u32 kRecv297[] = {297, S, L};
inline constexpr u32 kRecv298[] = {298, S, B};
inline constexpr u32 kRecv306[] = {306, S};
inline constexpr u32 kRecv308[] = {308, S, L};
inline constexpr u32 kRecv309[] = {309};
inline constexpr u32 kRecv312[] = {312};
inline constexpr u32 kRecv295[] = {295, K, G, T, N, L, L, B};
inline constexpr u32 kRecv296[] = {296, K, B};
// OnRosterEntry reads the first L and discards it; the other three are the entry's values, and the
// B is its kind.
inline constexpr u32 kRecv299[] = {299, N, N, N, X, L, L, L, L, B};
inline constexpr u32 kRecv300[] = {300, N};
inline constexpr u32 kRecv301[] = {301, N};
inline constexpr u32 kRecv302[] = {302, N};
// Must keep the layout of 291, because OnValueText reads both.
inline constexpr u32 kRecv303[] = {303, L, X};
inline constexpr u32 kRecv304[] = {304, L, L};
inline constexpr u32 kRecv305[] = {305, B};
inline constexpr u32 kRecv307[] = {307, kGuFieldAnnouncement, N};
inline constexpr u32 kRecv310[] = {310, L, B};
inline constexpr u32 kRecv311[] = {311, L};
}  // namespace IGuCliMsgTables

// The length counts the id as well: 1 for kRecv285, which has no fields, and 2 for kRecv283.
#define KV_GU_MSG_FORMAT(a) GcMsgFormat{IGuCliMsgTables::a, u32(sizeof(IGuCliMsgTables::a) / sizeof(u32))}

inline constexpr GcMsgFormat kGuSendFormats[] = {
    KV_GU_MSG_FORMAT(kSend186), KV_GU_MSG_FORMAT(kSend187), KV_GU_MSG_FORMAT(kSend188), KV_GU_MSG_FORMAT(kSend189),
    KV_GU_MSG_FORMAT(kSend191), KV_GU_MSG_FORMAT(kSend192), KV_GU_MSG_FORMAT(kSend193), KV_GU_MSG_FORMAT(kSend194),
    KV_GU_MSG_FORMAT(kSend196), KV_GU_MSG_FORMAT(kSend195), KV_GU_MSG_FORMAT(kSend197), KV_GU_MSG_FORMAT(kSend198),
    KV_GU_MSG_FORMAT(kSend199),
};

inline constexpr GcMsgFormat kGuRecvFormats[] = {
    KV_GU_MSG_FORMAT(kRecv282), KV_GU_MSG_FORMAT(kRecv283), KV_GU_MSG_FORMAT(kRecv286), KV_GU_MSG_FORMAT(kRecv287),
    KV_GU_MSG_FORMAT(kRecv289), KV_GU_MSG_FORMAT(kRecv288), KV_GU_MSG_FORMAT(kRecv291), KV_GU_MSG_FORMAT(kRecv290),
    KV_GU_MSG_FORMAT(kRecv284), KV_GU_MSG_FORMAT(kRecv285), KV_GU_MSG_FORMAT(kRecv292), KV_GU_MSG_FORMAT(kRecv293),
    KV_GU_MSG_FORMAT(kRecv294), KV_GU_MSG_FORMAT(kRecv297), KV_GU_MSG_FORMAT(kRecv298), KV_GU_MSG_FORMAT(kRecv306),
    KV_GU_MSG_FORMAT(kRecv308), KV_GU_MSG_FORMAT(kRecv309), KV_GU_MSG_FORMAT(kRecv312), KV_GU_MSG_FORMAT(kRecv295),
    KV_GU_MSG_FORMAT(kRecv296), KV_GU_MSG_FORMAT(kRecv299), KV_GU_MSG_FORMAT(kRecv300), KV_GU_MSG_FORMAT(kRecv301),
    KV_GU_MSG_FORMAT(kRecv302), KV_GU_MSG_FORMAT(kRecv303), KV_GU_MSG_FORMAT(kRecv304), KV_GU_MSG_FORMAT(kRecv305),
    KV_GU_MSG_FORMAT(kRecv307), KV_GU_MSG_FORMAT(kRecv310), KV_GU_MSG_FORMAT(kRecv311),
};

#undef KV_GU_MSG_FORMAT
