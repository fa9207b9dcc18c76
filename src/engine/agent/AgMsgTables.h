/*
 * Describes each message of the agent channel as an array of words: the message id first, then one
 * constant per field in the order sent. The arrays are gathered into kAgSendFormats and
 * kAgRecvFormats, which AgMsgRegister hands to the client channel together with the handler
 * lookup. The handlers read their records in the same order, so a row and its handler have to
 * change together.
 */
#pragma once
// The agent channel's message formats. The client registers them as they
// stand; the loopback test server reads them with the directions swapped.

#include "client/CliMsg.h"

// Field constants by meaning.
constexpr u32 kAgFieldAgent = kCliFieldU32;
constexpr u32 kAgFieldWord = kCliFieldU32;       // kind data, group, checksum, event value
constexpr u32 kAgFieldTime = kCliFieldU32;       // ms
// Declared as a plain word, yet the handlers read it with F32.
constexpr u32 kAgFieldFloatBits = kCliFieldU32;  // a float as its bits
// This and the next three are declared as bytes, but the handlers fetch each with U32.
constexpr u32 kAgFieldKind = kCliFieldU8;
constexpr u32 kAgFieldFlags = kCliFieldU8;
constexpr u32 kAgFieldMoveType = kCliFieldU8;
constexpr u32 kAgFieldMode = kCliFieldU8;
// One field here answers to two F32 reads in the handler, as does kAgFieldVector.
constexpr u32 kAgFieldPoint = 0x12;   // x, y
constexpr u32 kAgFieldPlane = kCliFieldU16;
constexpr u32 kAgFieldVector = 0x2;   // two floats
constexpr u32 kAgFieldSpeed = 0x21;
constexpr u32 kAgFieldFactor = 0x1;

namespace IAgMsgTables {
// Holds the id alone: the message has no fields.
inline constexpr u32 kSend12[] = {12};
inline constexpr u32 kSend13[] = {13};

inline constexpr u32 kRecv32[] = {32, kAgFieldTime};
inline constexpr u32 kRecv33[] = {33, kAgFieldTime};
// These 23 fields make 28 reads in OnCreate, since the three points and two vectors take two reads
// each.
inline constexpr u32 kRecv34[] = {34,
                                  kAgFieldAgent,
                                  kAgFieldWord,
                                  kAgFieldKind,
                                  kAgFieldFlags,
                                  kAgFieldPoint,
                                  kAgFieldPlane,
                                  kAgFieldVector,
                                  kAgFieldMoveType,
                                  kAgFieldSpeed,
                                  kAgFieldFactor,
                                  kAgFieldFloatBits,
                                  kAgFieldWord,
                                  kAgFieldFloatBits,
                                  kAgFieldTime,
                                  kAgFieldTime,
                                  kAgFieldTime,
                                  kAgFieldWord,
                                  kAgFieldVector,
                                  kAgFieldPoint,
                                  kAgFieldPlane,
                                  kAgFieldAgent,
                                  kAgFieldPoint,
                                  kAgFieldPlane};
inline constexpr u32 kRecv35[] = {35, kAgFieldAgent};
inline constexpr u32 kRecv36[] = {36, kAgFieldAgent, kAgFieldWord};
inline constexpr u32 kRecv37[] = {37, kAgFieldAgent, kAgFieldWord};
inline constexpr u32 kRecv38[] = {38, kAgFieldAgent, kAgFieldWord};
inline constexpr u32 kRecv39[] = {39, kAgFieldAgent, kAgFieldVector, kAgFieldMode};
inline constexpr u32 kRecv40[] = {40, kAgFieldAgent, kAgFieldFlags};
inline constexpr u32 kRecv41[] = {41, kAgFieldAgent, kAgFieldSpeed};
inline constexpr u32 kRecv42[] = {42, kAgFieldAgent};
inline constexpr u32 kRecv43[] = {43, kAgFieldAgent, kAgFieldPoint, kAgFieldPlane, kAgFieldPlane};
// The fields of message 43 with the target agent added at the end, which lets one function read
// both.
inline constexpr u32 kRecv44[] = {44, kAgFieldAgent, kAgFieldPoint, kAgFieldPlane, kAgFieldPlane, kAgFieldAgent};
inline constexpr u32 kRecv45[] = {45, kAgFieldAgent, kAgFieldFactor, kAgFieldMoveType};
inline constexpr u32 kRecv46[] = {46, kAgFieldAgent, kAgFieldPoint, kAgFieldPlane};
inline constexpr u32 kRecv47[] = {47, kAgFieldAgent};
// Heading and turn speed both travel as raw float bits, not as the kAgFieldSpeed of message 41.
inline constexpr u32 kRecv48[] = {48, kAgFieldAgent, kAgFieldFloatBits, kAgFieldFloatBits};
inline constexpr u32 kRecv49[] = {49, kAgFieldAgent, kAgFieldWord};
}  // namespace IAgMsgTables

// The count includes the id: kRecv43 has 5 words, the id and four fields.
#define KV_AG_MSG_FORMAT(a) GcMsgFormat{IAgMsgTables::a, u32(sizeof(IAgMsgTables::a) / sizeof(u32))}

inline constexpr GcMsgFormat kAgSendFormats[] = {KV_AG_MSG_FORMAT(kSend12), KV_AG_MSG_FORMAT(kSend13)};

// A new message needs its row here and a case in HandlerFor.
inline constexpr GcMsgFormat kAgRecvFormats[] = {
    KV_AG_MSG_FORMAT(kRecv32), KV_AG_MSG_FORMAT(kRecv33), KV_AG_MSG_FORMAT(kRecv34), KV_AG_MSG_FORMAT(kRecv35),
    KV_AG_MSG_FORMAT(kRecv36), KV_AG_MSG_FORMAT(kRecv37), KV_AG_MSG_FORMAT(kRecv38), KV_AG_MSG_FORMAT(kRecv39),
    KV_AG_MSG_FORMAT(kRecv40), KV_AG_MSG_FORMAT(kRecv41), KV_AG_MSG_FORMAT(kRecv42), KV_AG_MSG_FORMAT(kRecv43),
    KV_AG_MSG_FORMAT(kRecv44), KV_AG_MSG_FORMAT(kRecv45), KV_AG_MSG_FORMAT(kRecv46), KV_AG_MSG_FORMAT(kRecv47),
    KV_AG_MSG_FORMAT(kRecv48), KV_AG_MSG_FORMAT(kRecv49),
};

#undef KV_AG_MSG_FORMAT
