/*
 * Describes each message as an array of u32 words, the id first and the field codes after it in
 * message order. The arrays are wrapped into rows of pointer and word count, and the rows form the
 * two tables that PyCliMsgRegister passes to the channel. The handlers and senders in PyCliMsg.cpp
 * take the fields in the same order and use the unit limits defined here. A new message needs an
 * array, a table row and a handler or sender, which have to be kept in step by hand.
 */
#pragma once
// The party channel's message formats, and the game channel's player-mark
// row. The client registers them as they stand; the loopback test server
// reads them with the directions swapped.

#include "client/CliMsg.h"

constexpr u32 kPyFieldByte = kCliFieldU8;
constexpr u32 kPyFieldShort = kCliFieldU16;
constexpr u32 kPyFieldLong = kCliFieldU32;
// In this and the next six codes the upper byte equals the stated limit: 0x1417 >> 8 is 0x14, or
// 20. The four text codes share the low byte 0x17 and differ only in that limit.
constexpr u32 kPyFieldKey = 0x1005;          // 16 bytes
constexpr u32 kPyFieldName = 0x1417;         // fewer than 20 units
constexpr u32 kPyFieldTitle = 0x2017;        // fewer than 32 units
constexpr u32 kPyFieldLine = 0x4017;         // fewer than 64 units
constexpr u32 kPyFieldText = 0x7a17;         // fewer than 122 units
constexpr u32 kPyFieldValueCount = 0x101b;   // at most 16 values of 2 bytes
constexpr u32 kPyFieldRepeat = 0x100c;       // at most 16 groups
// The text limits again, as unit counts for the readers and senders. Each must match the upper
// byte of its field code, as 0x20 does in kPyFieldTitle. One unit is left for the terminator, so a
// name has at most 19 units.
constexpr u32 kPyNameUnits = 0x14;
constexpr u32 kPyTitleUnits = 0x20;
constexpr u32 kPyLineUnits = 0x40;
constexpr u32 kPyTextUnits = 0x7a;
// Bounds both lists of message 473. OnChoiceList sizes its arrays by it, to 16 values and 48
// triple words.
constexpr u32 kPyChoiceMax = 16;

namespace IPyCliMsgTables {
// Short aliases for the rows below, kept inside the namespace so that the single letters do not
// reach the sources that include this header.
constexpr u32 B = kPyFieldByte, S = kPyFieldShort, L = kPyFieldLong;

// An array holding only the id is a message without fields. inline lets several sources include
// this header and share one array, whose address the format row holds.
inline constexpr u32 kSend159[] = {159};
inline constexpr u32 kSend171[] = {171, B, kPyFieldLine};
inline constexpr u32 kSend160[] = {160};
inline constexpr u32 kSend161[] = {161};
inline constexpr u32 kSend162[] = {162, B};
inline constexpr u32 kSend163[] = {163, S};
inline constexpr u32 kSend164[] = {164, S};
inline constexpr u32 kSend165[] = {165, S};
inline constexpr u32 kSend166[] = {166, S};
inline constexpr u32 kSend167[] = {167, S};
inline constexpr u32 kSend168[] = {168, kPyFieldName};
inline constexpr u32 kSend169[] = {169};
inline constexpr u32 kSend172[] = {172, B};
inline constexpr u32 kSend173[] = {173, S, L, B};
inline constexpr u32 kSend174[] = {174};
inline constexpr u32 kSend170[] = {170};
inline constexpr u32 kSend175[] = {175, S};
inline constexpr u32 kSend176[] = {176, S};
// The title stands between the two numbers, and SendAdvertise puts its fields in that order.
inline constexpr u32 kSend177[] = {177, B, kPyFieldTitle, S};
inline constexpr u32 kSend178[] = {178};
inline constexpr u32 kSend179[] = {179, S};
inline constexpr u32 kSend180[] = {180, S};
inline constexpr u32 kSend181[] = {181, B};
inline constexpr u32 kSend182[] = {182, B};
inline constexpr u32 kSend183[] = {183, kPyFieldKey, B};
inline constexpr u32 kSend184[] = {184, S, B, S, B, B};
inline constexpr u32 kSend185[] = {185, B};

// The only received id outside 436-488; it goes to OnPlayerMark.
inline constexpr u32 kRecv54[] = {54, S, kCliFieldWord};

inline constexpr u32 kRecv436[] = {436, S, B};
// Must keep the same layout as 439, because ReadBattle reads both: index, kind, title, first
// value, second value, tournament id.
inline constexpr u32 kRecv437[] = {437, B, B, kPyFieldTitle, L, B, L};
inline constexpr u32 kRecv438[] = {438};
inline constexpr u32 kRecv439[] = {439, B, B, kPyFieldTitle, L, B, L};
inline constexpr u32 kRecv440[] = {440};
inline constexpr u32 kRecv441[] = {441, B};
inline constexpr u32 kRecv442[] = {442, B};
inline constexpr u32 kRecv443[] = {443};
inline constexpr u32 kRecv444[] = {444};
inline constexpr u32 kRecv445[] = {445, S, B, kPyFieldText};
inline constexpr u32 kRecv446[] = {446, B};
inline constexpr u32 kRecv447[] = {447, L};
inline constexpr u32 kRecv448[] = {448, B};
inline constexpr u32 kRecv449[] = {449, S, S, kPyFieldName, B, B};
inline constexpr u32 kRecv450[] = {450, S, S};
inline constexpr u32 kRecv451[] = {451, S};
inline constexpr u32 kRecv452[] = {452, S, S, S, B, B};
inline constexpr u32 kRecv453[] = {453, S, S, S};
// 454-459 carry one party id each and reach PyCliOfferListChange through the defaults of
// HandlerFor and OnOneValue. A second field would need another handler.
inline constexpr u32 kRecv455[] = {455, S};
inline constexpr u32 kRecv454[] = {454, S};
inline constexpr u32 kRecv457[] = {457, S};
inline constexpr u32 kRecv456[] = {456, S};
inline constexpr u32 kRecv459[] = {459, S};
inline constexpr u32 kRecv458[] = {458, S};
inline constexpr u32 kRecv460[] = {460, B};
inline constexpr u32 kRecv464[] = {464, S, S};
inline constexpr u32 kRecv465[] = {465, S, S};
inline constexpr u32 kRecv461[] = {461, S, S, B};
inline constexpr u32 kRecv462[] = {462, S, S};
inline constexpr u32 kRecv463[] = {463, S, S};
inline constexpr u32 kRecv466[] = {466, S, S};
inline constexpr u32 kRecv467[] = {467, S, S, B};
inline constexpr u32 kRecv468[] = {468, S};
inline constexpr u32 kRecv469[] = {469, S};
inline constexpr u32 kRecv470[] = {470, kPyFieldText};
inline constexpr u32 kRecv471[] = {471};
inline constexpr u32 kRecv474[] = {474};
inline constexpr u32 kRecv472[] = {472, B};
// A counted array of 2-byte values, then a repeated group of three longs. OnChoiceList finds a
// count, 32 bytes of values, a group count and three words per group, so 2 groups give 6 words.
inline constexpr u32 kRecv473[] = {473, kPyFieldValueCount, kCliFieldArrayElements, kPyFieldRepeat, L, L, L};
inline constexpr u32 kRecv475[] = {475, B, B, kPyFieldText};
inline constexpr u32 kRecv476[] = {476, S, B};
inline constexpr u32 kRecv477[] = {477, S, S};
inline constexpr u32 kRecv478[] = {478, S, S};
// Thirteen fields in the order OnSearchEntry reads them: the index and second value as shorts, the
// third to seventh values as bytes, the two texts, then three bytes and a long.
inline constexpr u32 kRecv479[] = {479, S, S, B, B, B, B, B, kPyFieldTitle, kPyFieldName, B, B, B, L};
inline constexpr u32 kRecv480[] = {480, S};
inline constexpr u32 kRecv481[] = {481, S};
// The index, then the fourth and fifth values in the widths they have in 479. 484 does the same
// for the sixth and seventh.
inline constexpr u32 kRecv482[] = {482, S, B, B};
inline constexpr u32 kRecv484[] = {484, S, B, B};
inline constexpr u32 kRecv485[] = {485, B};
inline constexpr u32 kRecv486[] = {486, kPyFieldText};
inline constexpr u32 kRecv487[] = {487, B};
inline constexpr u32 kRecv488[] = {488, B};
}  // namespace IPyCliMsgTables

// The count includes the id: kRecv438 gives 1 and kSend184 gives 6. The argument must be the bare
// name of an array in IPyCliMsgTables, as sizeof on a pointer would not give its length.
#define KV_PY_MSG_FORMAT(a) GcMsgFormat{IPyCliMsgTables::a, u32(sizeof(IPyCliMsgTables::a) / sizeof(u32))}

// An array above takes effect only through its row here. The rows are not in numeric order,
// kPySendFormats[1] being 171, so a message is identified by the first word of its array and not
// by its position.
inline constexpr GcMsgFormat kPySendFormats[] = {
    KV_PY_MSG_FORMAT(kSend159), KV_PY_MSG_FORMAT(kSend171), KV_PY_MSG_FORMAT(kSend160), KV_PY_MSG_FORMAT(kSend161),
    KV_PY_MSG_FORMAT(kSend162), KV_PY_MSG_FORMAT(kSend163), KV_PY_MSG_FORMAT(kSend164), KV_PY_MSG_FORMAT(kSend165),
    KV_PY_MSG_FORMAT(kSend166), KV_PY_MSG_FORMAT(kSend167), KV_PY_MSG_FORMAT(kSend168), KV_PY_MSG_FORMAT(kSend169),
    KV_PY_MSG_FORMAT(kSend172), KV_PY_MSG_FORMAT(kSend173), KV_PY_MSG_FORMAT(kSend174), KV_PY_MSG_FORMAT(kSend170),
    KV_PY_MSG_FORMAT(kSend175), KV_PY_MSG_FORMAT(kSend176), KV_PY_MSG_FORMAT(kSend177), KV_PY_MSG_FORMAT(kSend178),
    KV_PY_MSG_FORMAT(kSend179), KV_PY_MSG_FORMAT(kSend180), KV_PY_MSG_FORMAT(kSend181), KV_PY_MSG_FORMAT(kSend182),
    KV_PY_MSG_FORMAT(kSend183), KV_PY_MSG_FORMAT(kSend184), KV_PY_MSG_FORMAT(kSend185),
};

// Each id here also gets its handler from HandlerFor. Those it does not name, such as 441 or 488,
// all have exactly one number, which is what its default expects.
inline constexpr GcMsgFormat kPyRecvFormats[] = {
    KV_PY_MSG_FORMAT(kRecv54),
    KV_PY_MSG_FORMAT(kRecv436), KV_PY_MSG_FORMAT(kRecv437), KV_PY_MSG_FORMAT(kRecv438), KV_PY_MSG_FORMAT(kRecv439),
    KV_PY_MSG_FORMAT(kRecv440), KV_PY_MSG_FORMAT(kRecv441), KV_PY_MSG_FORMAT(kRecv442), KV_PY_MSG_FORMAT(kRecv443),
    KV_PY_MSG_FORMAT(kRecv444), KV_PY_MSG_FORMAT(kRecv445), KV_PY_MSG_FORMAT(kRecv446), KV_PY_MSG_FORMAT(kRecv447),
    KV_PY_MSG_FORMAT(kRecv448), KV_PY_MSG_FORMAT(kRecv449), KV_PY_MSG_FORMAT(kRecv450), KV_PY_MSG_FORMAT(kRecv451),
    KV_PY_MSG_FORMAT(kRecv452), KV_PY_MSG_FORMAT(kRecv453), KV_PY_MSG_FORMAT(kRecv455), KV_PY_MSG_FORMAT(kRecv454),
    KV_PY_MSG_FORMAT(kRecv457), KV_PY_MSG_FORMAT(kRecv456), KV_PY_MSG_FORMAT(kRecv459), KV_PY_MSG_FORMAT(kRecv458),
    KV_PY_MSG_FORMAT(kRecv460), KV_PY_MSG_FORMAT(kRecv464), KV_PY_MSG_FORMAT(kRecv465), KV_PY_MSG_FORMAT(kRecv461),
    KV_PY_MSG_FORMAT(kRecv462), KV_PY_MSG_FORMAT(kRecv463), KV_PY_MSG_FORMAT(kRecv466), KV_PY_MSG_FORMAT(kRecv467),
    KV_PY_MSG_FORMAT(kRecv468), KV_PY_MSG_FORMAT(kRecv469), KV_PY_MSG_FORMAT(kRecv470), KV_PY_MSG_FORMAT(kRecv471),
    KV_PY_MSG_FORMAT(kRecv474), KV_PY_MSG_FORMAT(kRecv472), KV_PY_MSG_FORMAT(kRecv473), KV_PY_MSG_FORMAT(kRecv475),
    KV_PY_MSG_FORMAT(kRecv476), KV_PY_MSG_FORMAT(kRecv477), KV_PY_MSG_FORMAT(kRecv478), KV_PY_MSG_FORMAT(kRecv479),
    KV_PY_MSG_FORMAT(kRecv480), KV_PY_MSG_FORMAT(kRecv481), KV_PY_MSG_FORMAT(kRecv482), KV_PY_MSG_FORMAT(kRecv484),
    KV_PY_MSG_FORMAT(kRecv485), KV_PY_MSG_FORMAT(kRecv486), KV_PY_MSG_FORMAT(kRecv487), KV_PY_MSG_FORMAT(kRecv488),
};

#undef KV_PY_MSG_FORMAT
