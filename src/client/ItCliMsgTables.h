/*
 * Describes each item message as a flat array of words: the message number first, then the codes
 * of its fields in order. The field codes at the top carry their size limits inside the code, the
 * per-message arrays are built from those codes, and the two lists at the end pair each array with
 * its length in words. All of it is constant data, so nothing runs and no order of calls matters.
 * A new message needs both its own array and an entry in the list for its direction; the array
 * alone reaches no reader of the lists.
 */
#pragma once
// The item channel's message formats. The client registers them as they
// stand; the loopback test server reads them with the directions swapped.

#include "client/CliMsg.h"

constexpr u32 kItFieldByte = kCliFieldU8;
constexpr u32 kItFieldShort = kCliFieldU16;
constexpr u32 kItFieldLong = kCliFieldU32;
// The bits from 8 up hold the limit and the low byte 0x17 is shared by the three text codes: 0x817
// >> 8 is 8, 0x2017 >> 8 is 32 and 0x4017 >> 8 is 64. The limit itself is excluded, so the longest
// texts are 7, 31 and 63 units.
constexpr u32 kItFieldBookText = 0x817;   // fewer than 8 units
constexpr u32 kItFieldCustom = 0x2017;    // fewer than 32 units
constexpr u32 kItFieldName = 0x4017;      // fewer than 64 units
// Array codes keep their largest element count in the same upper bits: 0x42b and 0x41b give 4,
// 0x32b gives 3. Here the count is included. Each must be followed by kCliFieldArrayElements, so
// one array field takes two words of a format.
constexpr u32 kItFieldDyes = 0x42b;       // then kCliFieldArrayElements: 4 longs at most
constexpr u32 kItFieldUnlocks = 0x41b;    // then kCliFieldArrayElements: 4 shorts at most
constexpr u32 kItFieldValues = 0x32b;     // then kCliFieldArrayElements: 3 longs at most
// The repeat codes also hold their number from bit 8 up: 0x60c gives 6, 0x70c gives 7 and 0x400c
// gives 64. They share the low byte 0x0c.
constexpr u32 kItFieldRepeat6 = 0x60c;
constexpr u32 kItFieldRepeat7 = 0x70c;
constexpr u32 kItFieldRepeat64 = 0x400c;

// These sizes restate the limits packed into the codes above, 8 for kItFieldBookText, 32 for
// kItFieldCustom and 64 for kItFieldName. Nothing ties them together at compile time, so a change
// to one side must be made on the other too.
constexpr u32 kItBookTextUnits = 8;
constexpr u32 kItCustomUnits = 32;
constexpr u32 kItNameUnits = 64;
// Equal to the limit in kItFieldRepeat64 (0x400c >> 8); the two must change together.
constexpr u32 kItMaxModifiers = 64;

namespace IItCliMsgTables {
// Short names keep each format on one line. They sit inside the namespace so that such brief
// identifiers do not reach the files that include this header.
constexpr u32 B = kItFieldByte, S = kItFieldShort, L = kItFieldLong, E = kCliFieldArrayElements;

// The sent numbers run from 107 to 141 without a gap. The number in the array must agree with the
// one in its name, since only the array's first word goes into the list.
inline constexpr u32 kSend107[] = {107, L};
inline constexpr u32 kSend108[] = {108, L, L, B};
inline constexpr u32 kSend109[] = {109, L, B, S, B};
inline constexpr u32 kSend110[] = {110, L};
inline constexpr u32 kSend111[] = {111, L};
// Four words describe two fields here: the number, a long, and then the array code with its
// element marker.
inline constexpr u32 kSend112[] = {112, L, kItFieldDyes, E};
inline constexpr u32 kSend113[] = {113, L, B};
inline constexpr u32 kSend114[] = {114, L, L};
inline constexpr u32 kSend115[] = {115, L, L};
inline constexpr u32 kSend116[] = {116, L, L};
inline constexpr u32 kSend117[] = {117, L, L};
inline constexpr u32 kSend118[] = {118, L};
inline constexpr u32 kSend119[] = {119, B, kItFieldRepeat6, B, L};
inline constexpr u32 kSend120[] = {120, L, S, B};
inline constexpr u32 kSend121[] = {121, S};
inline constexpr u32 kSend122[] = {122, B, B};
inline constexpr u32 kSend123[] = {123, L, L, S, B};
inline constexpr u32 kSend124[] = {124};
inline constexpr u32 kSend125[] = {125, S, L, L};
inline constexpr u32 kSend126[] = {126};
inline constexpr u32 kSend127[] = {127};
inline constexpr u32 kSend128[] = {128};
inline constexpr u32 kSend129[] = {129, B};
inline constexpr u32 kSend130[] = {130, L, L};
inline constexpr u32 kSend131[] = {131, L, S, B};
inline constexpr u32 kSend132[] = {132, L};
inline constexpr u32 kSend133[] = {133, B, L};
inline constexpr u32 kSend134[] = {134, S, L};
inline constexpr u32 kSend135[] = {135};
inline constexpr u32 kSend136[] = {136};
inline constexpr u32 kSend137[] = {137, B};
inline constexpr u32 kSend138[] = {138, B, B};
inline constexpr u32 kSend139[] = {139, S};
inline constexpr u32 kSend140[] = {140, S, S, kItFieldUnlocks, E, B, B, B};
inline constexpr u32 kSend141[] = {141, B, B, B};

// The received numbers run from 313 to 370, but 334 and 343 have no format.
inline constexpr u32 kRecv313[] = {313, L, S, L};
inline constexpr u32 kRecv314[] = {314, L};
inline constexpr u32 kRecv315[] = {315, L, L};
inline constexpr u32 kRecv316[] = {316, L, B, kItFieldBookText, kItFieldBookText, kItFieldBookText, kItFieldBookText};
inline constexpr u32 kRecv317[] = {317, L, L};
inline constexpr u32 kRecv318[] = {318, L, kItFieldCustom};
inline constexpr u32 kRecv319[] = {319, L, L};
inline constexpr u32 kRecv320[] = {320, B, L};
inline constexpr u32 kRecv321[] = {321, L, S, B};
inline constexpr u32 kRecv322[] = {322, S, L, S, B};
inline constexpr u32 kRecv323[] = {323, S, B, B, S, B, L};
inline constexpr u32 kRecv324[] = {324, S, L};
inline constexpr u32 kRecv325[] = {325, S, L};
inline constexpr u32 kRecv326[] = {326, S};
inline constexpr u32 kRecv327[] = {327, S, S};
inline constexpr u32 kRecv328[] = {328, S, B};
inline constexpr u32 kRecv329[] = {329, S};
inline constexpr u32 kRecv330[] = {330, S, B, S, B, L};
inline constexpr u32 kRecv331[] = {331, S, B, L, L};
inline constexpr u32 kRecv332[] = {332, S, B};
inline constexpr u32 kRecv333[] = {333, S, S, B};
inline constexpr u32 kRecv335[] = {335, S, L, S, B};
inline constexpr u32 kRecv336[] = {336, S, B, B};
inline constexpr u32 kRecv337[] = {337, S, L};
inline constexpr u32 kRecv338[] = {338, S, S};
inline constexpr u32 kRecv339[] = {339, S, L};
inline constexpr u32 kRecv340[] = {340, S, L};
inline constexpr u32 kRecv341[] = {341, S, L};
inline constexpr u32 kRecv342[] = {342, S, L, L};
inline constexpr u32 kRecv344[] = {344, S, L, S, B};
inline constexpr u32 kRecv345[] = {345, L, B, B};
inline constexpr u32 kRecv346[] = {346, L, L};
inline constexpr u32 kRecv347[] = {347, L};
inline constexpr u32 kRecv348[] = {348, L, L, L, L};
inline constexpr u32 kRecv349[] = {349, B, B};
inline constexpr u32 kRecv350[] = {350, L, S};
inline constexpr u32 kRecv351[] = {351, L, B};
inline constexpr u32 kRecv352[] = {352, L, L};
inline constexpr u32 kRecv353[] = {353, S, kItFieldRepeat7, B, S, B, S, S, S, S};
inline constexpr u32 kRecv354[] = {354, L, L};
inline constexpr u32 kRecv355[] = {355, L, L, B, B, S, S, B, L, L};
// The same fields as 355, so only the message number tells the two apart. The pairs 358 and 359,
// and 360 and 367, are alike in the same way.
inline constexpr u32 kRecv356[] = {356, L, L, B, B, S, S, B, L, L};
inline constexpr u32 kRecv357[] = {357, L, L, L, kItFieldName, kItFieldRepeat64, L};
// Begins with the nine fields of 355 and adds two longs, a name and the repeated long. A change to
// the shared fields has to be made in 355, 356, 358 and 359 alike.
inline constexpr u32 kRecv358[] = {358, L, L, B, B, S, S, B, L, L, L, L, kItFieldName, kItFieldRepeat64, L};
inline constexpr u32 kRecv359[] = {359, L, L, B, B, S, S, B, L, L, L, L, kItFieldName, kItFieldRepeat64, L};
inline constexpr u32 kRecv360[] = {360, S, L, kItFieldValues, E};
inline constexpr u32 kRecv361[] = {361};
inline constexpr u32 kRecv362[] = {362};
inline constexpr u32 kRecv363[] = {363};
inline constexpr u32 kRecv364[] = {364, B};
inline constexpr u32 kRecv365[] = {365, S, S};
inline constexpr u32 kRecv366[] = {366, B, L};
inline constexpr u32 kRecv367[] = {367, S, L, kItFieldValues, E};
inline constexpr u32 kRecv368[] = {368};
inline constexpr u32 kRecv369[] = {369};
inline constexpr u32 kRecv370[] = {370, B};
}  // namespace IItCliMsgTables

// The length is counted in words and includes the message number, so kSend124, which has no
// fields, gives 1 and kSend107 gives 2. It must be given the array's own name: a pointer would
// make sizeof measure the pointer. The macro is removed at the end of the header.
#define KV_IT_MSG_FORMAT(a) GcMsgFormat{IItCliMsgTables::a, u32(sizeof(IItCliMsgTables::a) / sizeof(u32))}

// With no gaps in the numbers, an entry's index is its message number less 107: 139 stands at
// index 32. Keep that order when adding entries.
inline constexpr GcMsgFormat kItSendFormats[] = {
    KV_IT_MSG_FORMAT(kSend107), KV_IT_MSG_FORMAT(kSend108), KV_IT_MSG_FORMAT(kSend109), KV_IT_MSG_FORMAT(kSend110),
    KV_IT_MSG_FORMAT(kSend111), KV_IT_MSG_FORMAT(kSend112), KV_IT_MSG_FORMAT(kSend113), KV_IT_MSG_FORMAT(kSend114),
    KV_IT_MSG_FORMAT(kSend115), KV_IT_MSG_FORMAT(kSend116), KV_IT_MSG_FORMAT(kSend117), KV_IT_MSG_FORMAT(kSend118),
    KV_IT_MSG_FORMAT(kSend119), KV_IT_MSG_FORMAT(kSend120), KV_IT_MSG_FORMAT(kSend121), KV_IT_MSG_FORMAT(kSend122),
    KV_IT_MSG_FORMAT(kSend123), KV_IT_MSG_FORMAT(kSend124), KV_IT_MSG_FORMAT(kSend125), KV_IT_MSG_FORMAT(kSend126),
    KV_IT_MSG_FORMAT(kSend127), KV_IT_MSG_FORMAT(kSend128), KV_IT_MSG_FORMAT(kSend129), KV_IT_MSG_FORMAT(kSend130),
    KV_IT_MSG_FORMAT(kSend131), KV_IT_MSG_FORMAT(kSend132), KV_IT_MSG_FORMAT(kSend133), KV_IT_MSG_FORMAT(kSend134),
    KV_IT_MSG_FORMAT(kSend135), KV_IT_MSG_FORMAT(kSend136), KV_IT_MSG_FORMAT(kSend137), KV_IT_MSG_FORMAT(kSend138),
    KV_IT_MSG_FORMAT(kSend139), KV_IT_MSG_FORMAT(kSend140), KV_IT_MSG_FORMAT(kSend141),
};

// The index does not follow from the number past the first gap: 333 stands at index 20, but 335 at
// 21 and 344 at 29. A reader has to take the number from the format's first word.
inline constexpr GcMsgFormat kItRecvFormats[] = {
    KV_IT_MSG_FORMAT(kRecv313), KV_IT_MSG_FORMAT(kRecv314), KV_IT_MSG_FORMAT(kRecv315), KV_IT_MSG_FORMAT(kRecv316),
    KV_IT_MSG_FORMAT(kRecv317), KV_IT_MSG_FORMAT(kRecv318), KV_IT_MSG_FORMAT(kRecv319), KV_IT_MSG_FORMAT(kRecv320),
    KV_IT_MSG_FORMAT(kRecv321), KV_IT_MSG_FORMAT(kRecv322), KV_IT_MSG_FORMAT(kRecv323), KV_IT_MSG_FORMAT(kRecv324),
    KV_IT_MSG_FORMAT(kRecv325), KV_IT_MSG_FORMAT(kRecv326), KV_IT_MSG_FORMAT(kRecv327), KV_IT_MSG_FORMAT(kRecv328),
    KV_IT_MSG_FORMAT(kRecv329), KV_IT_MSG_FORMAT(kRecv330), KV_IT_MSG_FORMAT(kRecv331), KV_IT_MSG_FORMAT(kRecv332),
    KV_IT_MSG_FORMAT(kRecv333), KV_IT_MSG_FORMAT(kRecv335), KV_IT_MSG_FORMAT(kRecv336), KV_IT_MSG_FORMAT(kRecv337),
    KV_IT_MSG_FORMAT(kRecv338), KV_IT_MSG_FORMAT(kRecv339), KV_IT_MSG_FORMAT(kRecv340), KV_IT_MSG_FORMAT(kRecv341),
    KV_IT_MSG_FORMAT(kRecv342), KV_IT_MSG_FORMAT(kRecv344), KV_IT_MSG_FORMAT(kRecv345), KV_IT_MSG_FORMAT(kRecv346),
    KV_IT_MSG_FORMAT(kRecv347), KV_IT_MSG_FORMAT(kRecv348), KV_IT_MSG_FORMAT(kRecv349), KV_IT_MSG_FORMAT(kRecv350),
    KV_IT_MSG_FORMAT(kRecv351), KV_IT_MSG_FORMAT(kRecv352), KV_IT_MSG_FORMAT(kRecv353), KV_IT_MSG_FORMAT(kRecv354),
    KV_IT_MSG_FORMAT(kRecv355), KV_IT_MSG_FORMAT(kRecv356), KV_IT_MSG_FORMAT(kRecv357), KV_IT_MSG_FORMAT(kRecv358),
    KV_IT_MSG_FORMAT(kRecv359), KV_IT_MSG_FORMAT(kRecv360), KV_IT_MSG_FORMAT(kRecv361), KV_IT_MSG_FORMAT(kRecv362),
    KV_IT_MSG_FORMAT(kRecv363), KV_IT_MSG_FORMAT(kRecv364), KV_IT_MSG_FORMAT(kRecv365), KV_IT_MSG_FORMAT(kRecv366),
    KV_IT_MSG_FORMAT(kRecv367), KV_IT_MSG_FORMAT(kRecv368), KV_IT_MSG_FORMAT(kRecv369), KV_IT_MSG_FORMAT(kRecv370),
};

#undef KV_IT_MSG_FORMAT
