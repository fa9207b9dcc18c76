/*
 * Describes every trade message as an array of words: the message id, then one format code for
 * each field. Two tables collect these arrays with their lengths, one for each direction, and
 * TrdCliSess.cpp registers both. The same id means different messages in the two directions.
 */
#pragma once
// The trade channel's message formats. The client registers them as they
// stand; the loopback test server reads them with the directions swapped.

#include "client/CliMsg.h"

constexpr u32 kTrdFieldByte = kCliFieldU8;
constexpr u32 kTrdFieldLong = kCliFieldU32;

namespace ITrdCliMsgTables {
constexpr u32 B = kTrdFieldByte, L = kTrdFieldLong;

inline constexpr u32 kSend0[] = {0, L};
inline constexpr u32 kSend1[] = {1};
inline constexpr u32 kSend2[] = {2, L, B};
inline constexpr u32 kSend3[] = {3, L};
inline constexpr u32 kSend4[] = {4};
inline constexpr u32 kSend5[] = {5, L, B};
inline constexpr u32 kSend6[] = {6};
inline constexpr u32 kSend7[] = {7};

// The field order must match the order of reads in the handlers, which take byte fields with U32()
// too.
inline constexpr u32 kRecv0[] = {0, L};
inline constexpr u32 kRecv1[] = {1, B};
inline constexpr u32 kRecv2[] = {2, B, L};
inline constexpr u32 kRecv3[] = {3, L};
inline constexpr u32 kRecv4[] = {4, L, B};
inline constexpr u32 kRecv5[] = {5, L};
inline constexpr u32 kRecv6[] = {6};
inline constexpr u32 kRecv7[] = {7};
inline constexpr u32 kRecv8[] = {8};
inline constexpr u32 kRecv9[] = {9};
}  // namespace ITrdCliMsgTables

// The length counts words, id included: kSend2 gives 3, the bare kSend1 gives 1.
#define KV_TRD_MSG_FORMAT(a) GcMsgFormat{ITrdCliMsgTables::a, u32(sizeof(ITrdCliMsgTables::a) / sizeof(u32))}

inline constexpr GcMsgFormat kTrdSendFormats[] = {
    KV_TRD_MSG_FORMAT(kSend0), KV_TRD_MSG_FORMAT(kSend1), KV_TRD_MSG_FORMAT(kSend2), KV_TRD_MSG_FORMAT(kSend3),
    KV_TRD_MSG_FORMAT(kSend4), KV_TRD_MSG_FORMAT(kSend5), KV_TRD_MSG_FORMAT(kSend6), KV_TRD_MSG_FORMAT(kSend7),
};

// A new id needs its own case in HandlerFor(), which hands unlisted ids to OnEnded().
inline constexpr GcMsgFormat kTrdRecvFormats[] = {
    KV_TRD_MSG_FORMAT(kRecv0), KV_TRD_MSG_FORMAT(kRecv1), KV_TRD_MSG_FORMAT(kRecv2), KV_TRD_MSG_FORMAT(kRecv3),
    KV_TRD_MSG_FORMAT(kRecv4), KV_TRD_MSG_FORMAT(kRecv5), KV_TRD_MSG_FORMAT(kRecv6), KV_TRD_MSG_FORMAT(kRecv7),
    KV_TRD_MSG_FORMAT(kRecv8), KV_TRD_MSG_FORMAT(kRecv9),
};

#undef KV_TRD_MSG_FORMAT
