/*
 * Lays out fifteen messages, ids 267 to 281, as word arrays in which the id comes first and the
 * field codes follow in order. The closing table pairs each array with its length in words, so a
 * reader can walk the fields without an end marker. Four field codes are the shared ones from
 * CliMsg.h; the two string codes are defined here.
 */
#pragma once
// The gadget channel's message formats (server to client only). The client
// registers them as they stand; the loopback test server reads them with the
// directions swapped.

#include "client/CliMsg.h"

constexpr u32 kGdFieldByte = kCliFieldU8;
constexpr u32 kGdFieldShort = kCliFieldU16;
constexpr u32 kGdFieldLong = kCliFieldU32;
constexpr u32 kGdFieldType = kCliFieldWord;
// The high byte equals kGdNameUnits (0x20), as 0x7a in kGdFieldText equals kGdTextUnits, so a
// changed limit has to change in both places.
constexpr u32 kGdFieldName = 0x2017;  // fewer than 32 units
constexpr u32 kGdFieldText = 0x7a17;  // fewer than 122 units

constexpr u32 kGdNameUnits = 0x20;
constexpr u32 kGdTextUnits = 0x7a;

namespace IGdCliMsgTables {
constexpr u32 B = kGdFieldByte, S = kGdFieldShort, L = kGdFieldLong;

inline constexpr u32 kRecv267[] = {267, kGdFieldType, L, L, B, kGdFieldName};
inline constexpr u32 kRecv268[] = {268, kGdFieldType};
inline constexpr u32 kRecv269[] = {269, L, kGdFieldText};
inline constexpr u32 kRecv270[] = {270, B, kGdFieldText, L, S};
inline constexpr u32 kRecv271[] = {271, kGdFieldText};
inline constexpr u32 kRecv272[] = {272, L};
inline constexpr u32 kRecv273[] = {273, L};
inline constexpr u32 kRecv274[] = {274, S, B, L};
inline constexpr u32 kRecv275[] = {275, S, B};
inline constexpr u32 kRecv276[] = {276, S, L};
inline constexpr u32 kRecv277[] = {277, S, L, L};
inline constexpr u32 kRecv278[] = {278, L, B};
inline constexpr u32 kRecv279[] = {279, L, kGdFieldName};
inline constexpr u32 kRecv280[] = {280, L, L};
inline constexpr u32 kRecv281[] = {281, L, L};
}  // namespace IGdCliMsgTables

// The length counts the id word too: kRecv267 gives 6 and kRecv268 gives 2.
#define KV_GD_MSG_FORMAT(a) GcMsgFormat{IGdCliMsgTables::a, u32(sizeof(IGdCliMsgTables::a) / sizeof(u32))}

inline constexpr GcMsgFormat kGdRecvFormats[] = {
    KV_GD_MSG_FORMAT(kRecv267), KV_GD_MSG_FORMAT(kRecv268), KV_GD_MSG_FORMAT(kRecv269), KV_GD_MSG_FORMAT(kRecv270),
    KV_GD_MSG_FORMAT(kRecv271), KV_GD_MSG_FORMAT(kRecv272), KV_GD_MSG_FORMAT(kRecv273), KV_GD_MSG_FORMAT(kRecv274),
    KV_GD_MSG_FORMAT(kRecv275), KV_GD_MSG_FORMAT(kRecv276), KV_GD_MSG_FORMAT(kRecv277), KV_GD_MSG_FORMAT(kRecv278),
    KV_GD_MSG_FORMAT(kRecv279), KV_GD_MSG_FORMAT(kRecv280), KV_GD_MSG_FORMAT(kRecv281),
};

#undef KV_GD_MSG_FORMAT
static_assert(sizeof(kGdRecvFormats) / sizeof(kGdRecvFormats[0]) == 15);
