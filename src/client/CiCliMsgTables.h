#pragma once
// The cinematics channel's message formats. The client registers them as
// they stand; the loopback test server reads them with the directions swapped.

#include "client/CliMsg.h"

constexpr u32 kCiFieldByte = kCliFieldU8;
constexpr u32 kCiFieldShort = kCliFieldU16;
constexpr u32 kCiFieldLong = kCliFieldU32;
constexpr u32 kCiFieldName = 0x5017;   // fewer than 80 units
constexpr u32 kCiFieldData = 0x4000b;  // then kCliFieldArrayElements: 1024 bytes at most

constexpr u32 kCiNameUnits = 0x50;
constexpr u32 kCiDataBytes = 1024;

namespace ICiCliMsgTables {
constexpr u32 B = kCiFieldByte, S = kCiFieldShort, L = kCiFieldLong;

inline constexpr u32 kSend105[] = {105};

inline constexpr u32 kRecv258[] = {258};
inline constexpr u32 kRecv259[] = {259, B, B};
inline constexpr u32 kRecv260[] = {260, B};
inline constexpr u32 kRecv261[] = {261, B};
inline constexpr u32 kRecv262[] = {262, L, S, kCiFieldName};
inline constexpr u32 kRecv263[] = {263};
inline constexpr u32 kRecv264[] = {264, kCiFieldData, kCliFieldArrayElements};
inline constexpr u32 kRecv265[] = {265};
}  // namespace ICiCliMsgTables

#define KV_CI_MSG_FORMAT(a) GcMsgFormat{ICiCliMsgTables::a, u32(sizeof(ICiCliMsgTables::a) / sizeof(u32))}

inline constexpr GcMsgFormat kCiSendFormats[] = {KV_CI_MSG_FORMAT(kSend105)};

inline constexpr GcMsgFormat kCiRecvFormats[] = {
    KV_CI_MSG_FORMAT(kRecv258), KV_CI_MSG_FORMAT(kRecv259), KV_CI_MSG_FORMAT(kRecv260), KV_CI_MSG_FORMAT(kRecv261),
    KV_CI_MSG_FORMAT(kRecv262), KV_CI_MSG_FORMAT(kRecv263), KV_CI_MSG_FORMAT(kRecv264), KV_CI_MSG_FORMAT(kRecv265),
};

#undef KV_CI_MSG_FORMAT
