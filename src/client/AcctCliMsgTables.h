#pragma once
// The account channel's message formats (server to client only). The client
// registers them as they stand; the loopback test server reads them with the
// directions swapped.

#include "client/CliMsg.h"

constexpr u32 kAcctFieldByte = kCliFieldU8;
constexpr u32 kAcctFieldShort = kCliFieldU16;
constexpr u32 kAcctFieldLong = kCliFieldU32;
constexpr u32 kAcctFieldText = 0x7a17;        // fewer than 122 units
constexpr u32 kAcctFieldHeroWords = 0x82b;    // then kCliFieldArrayElements: 8 words at most
constexpr u32 kAcctFieldSkillWords = 0x802b;  // then kCliFieldArrayElements: 128 words at most
constexpr u32 kAcctFieldRepeat64 = 0x400c;

constexpr u32 kAcctTextUnits = 0x7a;
constexpr u32 kAcctHeroWords = 8;
constexpr u32 kAcctSkillWords = 128;
constexpr u32 kAcctRepeatMax = 64;

namespace IAcctCliMsgTables {
constexpr u32 B = kAcctFieldByte, S = kAcctFieldShort, L = kAcctFieldLong, E = kCliFieldArrayElements;

inline constexpr u32 kRecv17[] = {17, S, S, S};
inline constexpr u32 kRecv18[] = {18, B};
inline constexpr u32 kRecv19[] = {19, S};
inline constexpr u32 kRecv20[] = {20, S};
inline constexpr u32 kRecv24[] = {24, kAcctFieldText};
inline constexpr u32 kRecv25[] = {25, B, B, L, L, B};
inline constexpr u32 kRecv26[] = {26, kAcctFieldHeroWords, E};
inline constexpr u32 kRecv27[] = {27, S, B, kAcctFieldRepeat64, L};
inline constexpr u32 kRecv28[] = {28, S, kAcctFieldRepeat64, L};
inline constexpr u32 kRecv29[] = {29};
inline constexpr u32 kRecv30[] = {30, S, B};
inline constexpr u32 kRecv31[] = {31, kAcctFieldSkillWords, E};
}  // namespace IAcctCliMsgTables

#define KV_ACCT_MSG_FORMAT(a) GcMsgFormat{IAcctCliMsgTables::a, u32(sizeof(IAcctCliMsgTables::a) / sizeof(u32))}

inline constexpr GcMsgFormat kAcctRecvFormats[] = {
    KV_ACCT_MSG_FORMAT(kRecv17), KV_ACCT_MSG_FORMAT(kRecv18), KV_ACCT_MSG_FORMAT(kRecv19),
    KV_ACCT_MSG_FORMAT(kRecv20), KV_ACCT_MSG_FORMAT(kRecv24), KV_ACCT_MSG_FORMAT(kRecv25),
    KV_ACCT_MSG_FORMAT(kRecv26), KV_ACCT_MSG_FORMAT(kRecv27), KV_ACCT_MSG_FORMAT(kRecv28),
    KV_ACCT_MSG_FORMAT(kRecv29), KV_ACCT_MSG_FORMAT(kRecv30), KV_ACCT_MSG_FORMAT(kRecv31),
};

#undef KV_ACCT_MSG_FORMAT
static_assert(sizeof(kAcctRecvFormats) / sizeof(kAcctRecvFormats[0]) == 12);
