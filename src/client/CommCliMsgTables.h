#pragma once
// The comm channel's message formats: chat lines to the game server and its
// request to pass one on. The client registers them as they stand; the
// loopback test server reads them with the directions swapped.

#include "client/CliMsg.h"

constexpr u32 kCommLineUnits = 0x8A;  // the line's room with its terminator
constexpr u32 kCommFieldLine = 0x8A17;
constexpr u32 kCommFieldAgent = kCliFieldWord;
constexpr u32 kCommFieldIndex = kCliFieldU32;

namespace ICommCliMsgTables {
inline constexpr u32 kSend106[] = {106, kCommFieldLine, kCommFieldAgent};
inline constexpr u32 kRecv266[] = {266, kCommFieldIndex};
}  // namespace ICommCliMsgTables

#define KV_COMM_MSG_FORMAT(a) GcMsgFormat{ICommCliMsgTables::a, u32(sizeof(ICommCliMsgTables::a) / sizeof(u32))}
inline constexpr GcMsgFormat kCommSendFormats[] = {KV_COMM_MSG_FORMAT(kSend106)};
inline constexpr GcMsgFormat kCommRecvFormats[] = {KV_COMM_MSG_FORMAT(kRecv266)};
#undef KV_COMM_MSG_FORMAT
