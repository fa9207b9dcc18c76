#pragma once
// The game channel's message formats: only the rows of the map entry and of
// steering so far. The client registers them as they stand; the loopback test
// server reads them with the directions swapped.

#include "client/CliMsg.h"

// Field constants by meaning.
constexpr u32 kChFieldAgent = kCliFieldWord;
constexpr u32 kChFieldValue = kCliFieldU32;
constexpr u32 kChFieldByte = kCliFieldU8;
constexpr u32 kChFieldPoint = kCliFieldWord2;        // x, y
constexpr u32 kChFieldPlaneIn = kCliFieldU16;        // a position's plane from the server
constexpr u32 kChFieldPlaneOut = kCliFieldU32;       // and to the server
constexpr u32 kChFieldVector = kCliFieldWord2;       // two floats
constexpr u32 kChFieldFloatBits = kCliFieldU32;      // a float as its bits
constexpr u32 kChFieldName = 0x2017;                 // fewer than 32 units
constexpr u32 kChFieldShortName = 0x817;             // fewer than 8 units
constexpr u32 kChFieldValues8 = 0x82b;               // then kCliFieldArrayElements: 8 words at most

constexpr u32 kChNameUnits = 0x20;
constexpr u32 kChShortNameUnits = 0x8;

namespace ICharMsgTables {
constexpr u32 V = kChFieldValue, A = kChFieldAgent, B = kChFieldByte;

inline constexpr u32 kSend68[] = {68, kChFieldPoint, kChFieldPlaneOut, kChFieldVector, V};
inline constexpr u32 kSend69[] = {69, kChFieldPoint, kChFieldPlaneOut};
inline constexpr u32 kSend71[] = {71, kChFieldFloatBits, kChFieldFloatBits};
inline constexpr u32 kSend78[] = {78, kChFieldPoint, kChFieldPlaneOut};

inline constexpr u32 kRecv50[] = {50, kChFieldName, V, V, V, V, V, V};
inline constexpr u32 kRecv51[] = {51, kChFieldName};
inline constexpr u32 kRecv52[] = {52, V, V, V, V, V, V};
inline constexpr u32 kRecv63[] = {63, A};
inline constexpr u32 kRecv87[] = {87, V, V, V, V, V, V, B, B, kChFieldShortName};
inline constexpr u32 kRecv88[] = {88, V, kChFieldValues8, kCliFieldArrayElements};
inline constexpr u32 kRecv89[] = {89, V, kChFieldName};
inline constexpr u32 kRecv90[] = {90, V, A, V, B, V, V, kChFieldName};
inline constexpr u32 kRecv91[] = {91, V};
inline constexpr u32 kRecv92[] = {92, V};
inline constexpr u32 kRecv104[] = {104, kChFieldPoint, kChFieldPlaneIn};
inline constexpr u32 kRecv156[] = {156, A, V};
inline constexpr u32 kRecv157[] = {157, A, kChFieldName};
inline constexpr u32 kRecv172[] = {172, A, V, V};
inline constexpr u32 kRecv173[] = {173};
inline constexpr u32 kRecv177[] = {177, kChFieldName};
}  // namespace ICharMsgTables

#define KV_CH_MSG_FORMAT(a) GcMsgFormat{ICharMsgTables::a, u32(sizeof(ICharMsgTables::a) / sizeof(u32))}

inline constexpr GcMsgFormat kChSendFormats[] = {KV_CH_MSG_FORMAT(kSend68), KV_CH_MSG_FORMAT(kSend69),
                                                 KV_CH_MSG_FORMAT(kSend71), KV_CH_MSG_FORMAT(kSend78)};

inline constexpr GcMsgFormat kChRecvFormats[] = {
    KV_CH_MSG_FORMAT(kRecv50),  KV_CH_MSG_FORMAT(kRecv51),  KV_CH_MSG_FORMAT(kRecv52),  KV_CH_MSG_FORMAT(kRecv63),
    KV_CH_MSG_FORMAT(kRecv87),  KV_CH_MSG_FORMAT(kRecv88),  KV_CH_MSG_FORMAT(kRecv89),  KV_CH_MSG_FORMAT(kRecv90),
    KV_CH_MSG_FORMAT(kRecv91),  KV_CH_MSG_FORMAT(kRecv92),  KV_CH_MSG_FORMAT(kRecv104), KV_CH_MSG_FORMAT(kRecv156),
    KV_CH_MSG_FORMAT(kRecv157), KV_CH_MSG_FORMAT(kRecv172), KV_CH_MSG_FORMAT(kRecv173), KV_CH_MSG_FORMAT(kRecv177),
};

#undef KV_CH_MSG_FORMAT
