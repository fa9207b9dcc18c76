/*
 * Lays out each mission message as a constexpr row of u32 words: the message id first, then one
 * field constant per value in the order they travel. The sized constants pack a type code in the
 * low byte and a limit above it. Two GcMsgFormat arrays, one for sending and one for receiving,
 * pair each row with its length. Handlers such as MsCliOnObserveMsg and MsCliOnProgressMsg read
 * the values in row order, so a row and its reader have to change together.
 */
#pragma once
// The mission channel's message formats. The client registers them as they
// stand; the loopback test server reads them with the directions swapped.

#include "client/CliMsg.h"

// Field constants by meaning.
constexpr u32 kMsFieldByte = kCliFieldU8;
constexpr u32 kMsFieldShort = kCliFieldU16;
constexpr u32 kMsFieldLong = kCliFieldU32;
constexpr u32 kMsFieldMapId = kCliFieldU16;
constexpr u32 kMsFieldPlayerId = 0x50;
constexpr u32 kMsFieldPoint = kCliFieldWord2;   // x, y
constexpr u32 kMsFieldPlane = kCliFieldU16;
// The size sits above the low byte: 0x805, 0x1005 and 0x1805 share the code 0x05 and carry 8, 16
// and 24.
constexpr u32 kMsFieldKey8 = 0x805;
constexpr u32 kMsFieldKey16 = 0x1005;
constexpr u32 kMsFieldAddress = 0x1805;
// The six text constants share the code 0x17 and differ only in the limit above it: 0x06, 0x14,
// 0x20, 0x30, 0x40 and 0x7a are 6, 20, 32, 48, 64 and 122. The limit is exclusive, so a tag has at
// most 5 units.
constexpr u32 kMsFieldTag = 0x617;        // fewer than 6 units
constexpr u32 kMsFieldName = 0x1417;      // fewer than 20 units
constexpr u32 kMsFieldGuildName = 0x2017; // fewer than 32 units
constexpr u32 kMsFieldTeamName = 0x3017;  // fewer than 48 units
constexpr u32 kMsFieldLongName = 0x4017;  // fewer than 64 units
constexpr u32 kMsFieldText = 0x7a17;      // fewer than 122 units
// 0x70 above the code 0x0b gives the 112 bytes, and 0x400 in the next constant gives the 1024.
// Rows 153, 395 and 409 use these two, each with kCliFieldArrayElements directly behind.
constexpr u32 kMsFieldMapBits = 0x700b;   // then kCliFieldArrayElements: 112 bytes at most
constexpr u32 kMsFieldBytes = 0x4000b;    // then kCliFieldArrayElements: 1024 bytes at most
// A repeat carries an element count, at most 2, 8 or 16 for these three, and the fields behind it
// describe one element. In row 415 the count is read as teamCount, then the fields are read once
// per team.
constexpr u32 kMsFieldRepeat2 = 0x20c;
constexpr u32 kMsFieldRepeat8 = 0x80c;
constexpr u32 kMsFieldRepeat16 = 0x100c;

// These restate limits already packed into kMsFieldText, kMsFieldName and kMsFieldMapBits, for
// code that needs the bare number, such as the progress texts. A limit has to change in both
// places: 0x7a here goes with 0x7a17 above.
constexpr u32 kMsTextUnits = 0x7a;
constexpr u32 kMsNameUnits = 0x14;
constexpr u32 kMsMapBitsBytes = 0x70;

namespace IMsCliMsgTables {
// Short aliases keep the rows readable; the namespace keeps such short names from clashing in the
// files that include this header.
constexpr u32 B = kMsFieldByte, S = kMsFieldShort, L = kMsFieldLong, E = kCliFieldArrayElements;

inline constexpr u32 kSend142[] = {142};
inline constexpr u32 kSend143[] = {143};
inline constexpr u32 kSend144[] = {144};
// The only send row with a name and an 8-byte field, matching the arguments of
// MsCliSendCharacterRequest. The name field's limit of fewer than 20 units is why that name is cut
// to 19.
inline constexpr u32 kSend145[] = {145, kMsFieldName, kMsFieldKey8};
inline constexpr u32 kSend146[] = {146};
inline constexpr u32 kSend147[] = {147, S, B};
inline constexpr u32 kSend148[] = {148, L};
// The send ids go from 148 straight to 150; there is no row 149.
inline constexpr u32 kSend150[] = {150};
inline constexpr u32 kSend151[] = {151, kMsFieldKey16};
inline constexpr u32 kSend152[] = {152, B, B};
inline constexpr u32 kSend153[] = {153, kMsFieldMapBits, E};
inline constexpr u32 kSend154[] = {154, kMsFieldMapId};
inline constexpr u32 kSend155[] = {155, B};
inline constexpr u32 kSend156[] = {156, B};
inline constexpr u32 kSend157[] = {157, L, S, B};

inline constexpr u32 kRecv373[] = {373, B};
inline constexpr u32 kRecv374[] = {374};
inline constexpr u32 kRecv375[] = {375};
inline constexpr u32 kRecv376[] = {376, L, B, L, L, L, L, L, L, B, B, B, B, B, S, S, S, S, S, L, B, B, L, B};
inline constexpr u32 kRecv377[] = {377, L};
inline constexpr u32 kRecv378[] = {378, L};
// Field for field the same as row 376; only the id differs.
inline constexpr u32 kRecv379[] = {379, L, B, L, L, L, L, L, L, B, B, B, B, B, S, S, S, S, S, L, B, B, L, B};
inline constexpr u32 kRecv380[] = {380, L, S, B, kMsFieldLongName};
inline constexpr u32 kRecv381[] = {381, L, S};
inline constexpr u32 kRecv382[] = {382, L, S, B, kMsFieldLongName};
inline constexpr u32 kRecv383[] = {383, S, kMsFieldLongName, kMsFieldTag, S, B, B, B, B, S, S, B, B, B, B, S, S, L, L, L, B};
inline constexpr u32 kRecv384[] = {384, L, S, B};
inline constexpr u32 kRecv385[] = {385, B};
inline constexpr u32 kRecv386[] = {386};
inline constexpr u32 kRecv387[] = {387, B, B, B, B};
inline constexpr u32 kRecv388[] = {388, kMsFieldName};
inline constexpr u32 kRecv389[] = {389};
inline constexpr u32 kRecv390[] = {390, L};
inline constexpr u32 kRecv391[] = {391, kMsFieldText, B, L, L};
inline constexpr u32 kRecv392[] = {392, L};
inline constexpr u32 kRecv393[] = {393, kMsFieldText, B};
inline constexpr u32 kRecv394[] = {394, L};
inline constexpr u32 kRecv395[] = {395, kMsFieldKey16, kMsFieldName, S, kMsFieldBytes, E};
inline constexpr u32 kRecv396[] = {396};
inline constexpr u32 kRecv397[] = {397};
inline constexpr u32 kRecv398[] = {398, L};
inline constexpr u32 kRecv399[] = {399, B};
inline constexpr u32 kRecv400[] = {400, S};
inline constexpr u32 kRecv401[] = {401};
inline constexpr u32 kRecv402[] = {402, S, S, L};
inline constexpr u32 kRecv403[] = {403, B, L};
inline constexpr u32 kRecv404[] = {404, kMsFieldMapId};
inline constexpr u32 kRecv405[] = {405, S, B, B, B, L, kMsFieldLongName, kMsFieldRepeat8, kMsFieldName};
inline constexpr u32 kRecv406[] = {406, S, B};
inline constexpr u32 kRecv407[] = {407, B};
inline constexpr u32 kRecv408[] = {408, L, kMsFieldPoint, kMsFieldPlane, B, B};
inline constexpr u32 kRecv409[] = {409, kMsFieldBytes, E};
inline constexpr u32 kRecv410[] = {410, B, kMsFieldMapId, L};
inline constexpr u32 kRecv411[] = {411, B};
inline constexpr u32 kRecv412[] = {412, kMsFieldPlayerId, kMsFieldMapId, B, L, B, B};
inline constexpr u32 kRecv413[] = {413, S};
inline constexpr u32 kRecv414[] = {414, kMsFieldText};
// OnGame reads this row as gameKey, mapId, value, a, b, c and the team count. Each team is then
// seven bytes (the flags and t1 to t6), a short for teamValue, a byte for t7 and the name.
inline constexpr u32 kRecv415[] = {415, L, kMsFieldMapId, S, B, B, B, kMsFieldRepeat2, B, B, B, B, B, B, B, S, B, kMsFieldTeamName};
inline constexpr u32 kRecv416[] = {416};
inline constexpr u32 kRecv417[] = {417, kMsFieldRepeat16, kMsFieldMapId, L};
// Read as bar, title, text, kind, rate, fill, valueC and valueD. Rate and fill are floats that
// travel in 32-bit L fields, which the row alone does not show.
inline constexpr u32 kRecv418[] = {418, B, kMsFieldText, kMsFieldText, B, L, L, L, L};
inline constexpr u32 kRecv419[] = {419, B};
// Rows 420 and 421 split row 418 after the bar: this one updates the five values, 421 the two
// texts.
inline constexpr u32 kRecv420[] = {420, B, B, L, L, L, L};
inline constexpr u32 kRecv421[] = {421, B, kMsFieldText, kMsFieldText};
// The fields of row 412, then those of row 408, then a name.
inline constexpr u32 kRecv422[] = {422, kMsFieldPlayerId, kMsFieldMapId, B, L, B, B, L, kMsFieldPoint, kMsFieldPlane, B, B, kMsFieldName};
inline constexpr u32 kRecv423[] = {423, kMsFieldAddress, L, B, kMsFieldMapId, B, L};
inline constexpr u32 kRecv424[] = {424, B, B, L, kMsFieldText, L, kMsFieldText, L, B, B};
inline constexpr u32 kRecv425[] = {425, B};
inline constexpr u32 kRecv426[] = {426, B, L};
inline constexpr u32 kRecv427[] = {427, B, L};
inline constexpr u32 kRecv428[] = {428, B};
inline constexpr u32 kRecv429[] = {429, L};
inline constexpr u32 kRecv430[] = {430, S, L, L, kMsFieldName};
inline constexpr u32 kRecv431[] = {431, S, L, B, B, B, kMsFieldName};
inline constexpr u32 kRecv432[] = {432, S, B, B, B, B, B, S, B, L, L, kMsFieldGuildName, kMsFieldTag};
inline constexpr u32 kRecv433[] = {433, kMsFieldText};
inline constexpr u32 kRecv434[] = {434, L};
// The same three field constants as row 410, but with the map id ahead of the byte.
inline constexpr u32 kRecv435[] = {435, kMsFieldMapId, B, L};
}  // namespace IMsCliMsgTables

// The length counts every word of the row, id included: kSend142 gives 1 and kSend145 gives 3. The
// argument has to be the array itself, since sizeof on a pointer would not give the row's length.
#define KV_MS_MSG_FORMAT(a) GcMsgFormat{IMsCliMsgTables::a, u32(sizeof(IMsCliMsgTables::a) / sizeof(u32))}

inline constexpr GcMsgFormat kMsSendFormats[] = {
    KV_MS_MSG_FORMAT(kSend142), KV_MS_MSG_FORMAT(kSend143), KV_MS_MSG_FORMAT(kSend144), KV_MS_MSG_FORMAT(kSend145),
    KV_MS_MSG_FORMAT(kSend146), KV_MS_MSG_FORMAT(kSend147), KV_MS_MSG_FORMAT(kSend148), KV_MS_MSG_FORMAT(kSend150),
    KV_MS_MSG_FORMAT(kSend151), KV_MS_MSG_FORMAT(kSend152), KV_MS_MSG_FORMAT(kSend153), KV_MS_MSG_FORMAT(kSend154),
    KV_MS_MSG_FORMAT(kSend155), KV_MS_MSG_FORMAT(kSend156), KV_MS_MSG_FORMAT(kSend157),
};

// In table order: 403 follows 404, and 422 and 423 follow 427.
inline constexpr GcMsgFormat kMsRecvFormats[] = {
    KV_MS_MSG_FORMAT(kRecv373), KV_MS_MSG_FORMAT(kRecv374), KV_MS_MSG_FORMAT(kRecv375), KV_MS_MSG_FORMAT(kRecv376),
    KV_MS_MSG_FORMAT(kRecv377), KV_MS_MSG_FORMAT(kRecv378), KV_MS_MSG_FORMAT(kRecv379), KV_MS_MSG_FORMAT(kRecv380),
    KV_MS_MSG_FORMAT(kRecv381), KV_MS_MSG_FORMAT(kRecv382), KV_MS_MSG_FORMAT(kRecv383), KV_MS_MSG_FORMAT(kRecv384),
    KV_MS_MSG_FORMAT(kRecv385), KV_MS_MSG_FORMAT(kRecv386), KV_MS_MSG_FORMAT(kRecv387), KV_MS_MSG_FORMAT(kRecv388),
    KV_MS_MSG_FORMAT(kRecv389), KV_MS_MSG_FORMAT(kRecv390), KV_MS_MSG_FORMAT(kRecv391), KV_MS_MSG_FORMAT(kRecv392),
    KV_MS_MSG_FORMAT(kRecv393), KV_MS_MSG_FORMAT(kRecv394), KV_MS_MSG_FORMAT(kRecv395), KV_MS_MSG_FORMAT(kRecv396),
    KV_MS_MSG_FORMAT(kRecv397), KV_MS_MSG_FORMAT(kRecv398), KV_MS_MSG_FORMAT(kRecv399), KV_MS_MSG_FORMAT(kRecv400),
    KV_MS_MSG_FORMAT(kRecv401), KV_MS_MSG_FORMAT(kRecv402), KV_MS_MSG_FORMAT(kRecv404), KV_MS_MSG_FORMAT(kRecv403),
    KV_MS_MSG_FORMAT(kRecv405), KV_MS_MSG_FORMAT(kRecv406), KV_MS_MSG_FORMAT(kRecv407), KV_MS_MSG_FORMAT(kRecv408),
    KV_MS_MSG_FORMAT(kRecv409), KV_MS_MSG_FORMAT(kRecv410), KV_MS_MSG_FORMAT(kRecv411), KV_MS_MSG_FORMAT(kRecv412),
    KV_MS_MSG_FORMAT(kRecv413), KV_MS_MSG_FORMAT(kRecv414), KV_MS_MSG_FORMAT(kRecv415), KV_MS_MSG_FORMAT(kRecv416),
    KV_MS_MSG_FORMAT(kRecv417), KV_MS_MSG_FORMAT(kRecv418), KV_MS_MSG_FORMAT(kRecv419), KV_MS_MSG_FORMAT(kRecv420),
    KV_MS_MSG_FORMAT(kRecv421), KV_MS_MSG_FORMAT(kRecv424), KV_MS_MSG_FORMAT(kRecv425), KV_MS_MSG_FORMAT(kRecv426),
    KV_MS_MSG_FORMAT(kRecv427), KV_MS_MSG_FORMAT(kRecv422), KV_MS_MSG_FORMAT(kRecv423), KV_MS_MSG_FORMAT(kRecv428),
    KV_MS_MSG_FORMAT(kRecv429), KV_MS_MSG_FORMAT(kRecv430), KV_MS_MSG_FORMAT(kRecv431), KV_MS_MSG_FORMAT(kRecv432),
    KV_MS_MSG_FORMAT(kRecv433), KV_MS_MSG_FORMAT(kRecv434), KV_MS_MSG_FORMAT(kRecv435),
};

#undef KV_MS_MSG_FORMAT
// Ids 142 to 157 are 16 numbers, less the absent 149.
static_assert(sizeof(kMsSendFormats) / sizeof(kMsSendFormats[0]) == 15);
// Ids 373 to 435 without a gap make 63. Only the number of entries is checked, not their order, so
// a new row needs its array entry and a new count here.
static_assert(sizeof(kMsRecvFormats) / sizeof(kMsRecvFormats[0]) == 63);
