/*
 * Describes the layout of each message as an array of u32: the message id first, then one entry
 * per field. The field constants give each entry its kind and, for texts, lists and groups, its
 * limit; the short aliases in ICharMsgTables keep the arrays readable. KV_CH_MSG_FORMAT pairs an
 * array with its length, and the two lists at the end collect the results, one for each direction.
 * The two directions number their messages separately, so kSend50 and kRecv50 are unrelated. A
 * change to a kSend array must be matched by the sender in CharMsgSend.cpp, which puts its values
 * in the same order.
 */
#pragma once
// The game channel's message formats of the character client itself: the map
// entry, steering, the player's commands, chat lines and the notices that
// only reach the user interface. The client registers them as they stand;
// the loopback test server reads them with the directions swapped.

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
// In the sized fields the low byte is the kind and the bits above it are the limit: 0x2017 is kind
// 0x17, a text, with limit 0x20 = 32. The limit counts the terminator, hence fewer than 32 units.
constexpr u32 kChFieldName = 0x2017;                 // fewer than 32 units
constexpr u32 kChFieldShortName = 0x817;             // fewer than 8 units
// Kind 0x2b is a list of words and kind 0x0b below a list of bytes. Such a field takes two entries
// in a format, this one and kCliFieldArrayElements right behind it.
constexpr u32 kChFieldValues8 = 0x82b;               // then kCliFieldArrayElements: 8 words at most

constexpr u32 kChFieldCount16 = kCliFieldU16;        // a player index or another 16-bit value
constexpr u32 kChFieldTag = 0x617;                   // fewer than 6 units
constexpr u32 kChFieldLine = 0x4017;                 // fewer than 64 units
constexpr u32 kChFieldChunk = 0x7a17;                // fewer than 122 units
constexpr u32 kChFieldLongText = 0x8017;             // fewer than 128 units
constexpr u32 kChFieldWords3 = kCliFieldWord3;
constexpr u32 kChFieldPairs16 = 0x102b;              // then kCliFieldArrayElements: 16 words at most
constexpr u32 kChFieldValues4Out = 0x42b;            // the same, 4 words at most
constexpr u32 kChFieldBytes16 = 0x100b;              // then kCliFieldArrayElements: 16 bytes at most
// The limit needs more than one byte here: 0x1000b >> 8 = 0x100 = 256.
constexpr u32 kChFieldBytes256 = 0x1000b;            // the same, 256 bytes at most
constexpr u32 kChFieldRepeat32 = 0x200c;             // at most 32 groups

// These limits repeat the upper bits of the field constants above, for instance kChFieldTag >> 8 =
// 6 = kChTagUnits. Nothing ties the two together, so change them as a pair; otherwise a sender
// could cut a text at a length its format does not allow.
constexpr u32 kChNameUnits = 0x20;
constexpr u32 kChShortNameUnits = 0x8;
constexpr u32 kChTagUnits = 0x6;
constexpr u32 kChLineUnits = 0x40;
constexpr u32 kChChunkUnits = 0x7a;
constexpr u32 kChLongTextUnits = 0x80;
constexpr u32 kChListMax = 16;
// Equals kCharMsgPrefsMax in CharMsg.h, the limit for the preferences record.
constexpr u32 kChBytesMax = 256;
constexpr u32 kChRepeatMax = 32;

namespace ICharMsgTables {
// The one- and two-letter names stay inside the namespace, so they do not leak into the source
// files that include this header.
constexpr u32 V = kChFieldValue, A = kChFieldAgent, B = kChFieldByte, H = kChFieldCount16;
constexpr u32 P = kChFieldPoint, PI = kChFieldPlaneIn, PO = kChFieldPlaneOut, E = kCliFieldArrayElements;
constexpr u32 N = kChFieldName, SN = kChFieldShortName, LT = kChFieldLongText, PC = kChFieldChunk;
// L16 serves both the item lists and the pairs of message 50, since a packed pair is a single
// word.
constexpr u32 L16 = kChFieldPairs16, L4 = kChFieldValues4Out;

// Being inline, each array is one object with one address in the whole program. The format lists
// below are inline as well and refer to these arrays, so their definitions must be the same in
// every source file.
inline constexpr u32 kSend24[] = {24, A, V};
inline constexpr u32 kSend25[] = {25, A, A};
inline constexpr u32 kSend26[] = {26, A};
inline constexpr u32 kSend28[] = {28, V};
// Entries and record words are not the same number: P is one entry but two words, so these four
// entries describe a record of five words, 20 bytes.
inline constexpr u32 kSend31[] = {31, A, P, PO};
inline constexpr u32 kSend32[] = {32, P, PO};
inline constexpr u32 kSend36[] = {36, H};
inline constexpr u32 kSend37[] = {37, H};
inline constexpr u32 kSend38[] = {38, B};
inline constexpr u32 kSend39[] = {39, A, V};
inline constexpr u32 kSend40[] = {40, A, V};
inline constexpr u32 kSend41[] = {41, B, A};
inline constexpr u32 kSend43[] = {43, A, V};
inline constexpr u32 kSend44[] = {44, A, V, V};
inline constexpr u32 kSend45[] = {45, A, B};
// A message without fields still has its id as the only entry, so the format length is 1 and never
// 0.
inline constexpr u32 kSend47[] = {47};
inline constexpr u32 kSend48[] = {48, V};
inline constexpr u32 kSend49[] = {49, V};
// L16 and E together are one list; the sender fills it with a single PutList call that gives both
// the count and the words.
inline constexpr u32 kSend50[] = {50, V, L16, E};
inline constexpr u32 kSend51[] = {51, V, B};
inline constexpr u32 kSend53[] = {53};
inline constexpr u32 kSend54[] = {54, V};
inline constexpr u32 kSend55[] = {55, V};
inline constexpr u32 kSend56[] = {56, A, V};
inline constexpr u32 kSend57[] = {57, B};
inline constexpr u32 kSend58[] = {58, A};
inline constexpr u32 kSend59[] = {59, V, B, L4, E};
inline constexpr u32 kSend60[] = {60, V, B, V};
inline constexpr u32 kSend61[] = {61, V, N, kChFieldTag};
inline constexpr u32 kSend62[] = {62, V, L4, E};
// The five bytes in a row are the design; behind them value2 has 16 bits and the last value one
// byte.
inline constexpr u32 kSend63[] = {63, V, B, B, B, B, B, H, B};
inline constexpr u32 kSend64[] = {64, A, B};
inline constexpr u32 kSend65[] = {65, V, L4, E};
inline constexpr u32 kSend66[] = {66, V};
inline constexpr u32 kSend70[] = {70, A, B};
inline constexpr u32 kSend72[] = {72, A, B};
inline constexpr u32 kSend73[] = {73, A};
inline constexpr u32 kSend74[] = {74, B};
inline constexpr u32 kSend75[] = {75, V};
inline constexpr u32 kSend76[] = {76, kChFieldBytes256, E};
inline constexpr u32 kSend79[] = {79, P, PO};
inline constexpr u32 kSend80[] = {80, A};
// Two halves of the same shape, a value and an item list, behind a leading byte. Message 83 adds a
// second byte in front, the flag.
inline constexpr u32 kSend81[] = {81, B, V, L16, E, V, L16, E};
inline constexpr u32 kSend82[] = {82, B};
inline constexpr u32 kSend83[] = {83, B, B, V, L16, E, V, L16, E};
// Message 81 with a byte list behind each item list. The byte list carries a count of its own, and
// the sender gives it the count of the items so that the two run in parallel.
inline constexpr u32 kSend84[] = {84, B, V, L16, E, kChFieldBytes16, E, V, L16, E, kChFieldBytes16, E};
inline constexpr u32 kSend85[] = {85, B, PC};
inline constexpr u32 kSend86[] = {86, B, H, B};
inline constexpr u32 kSend87[] = {87, A, B, H, B};
inline constexpr u32 kSend88[] = {88, A, B};
inline constexpr u32 kSend89[] = {89, A, V};
inline constexpr u32 kSend90[] = {90, V};
inline constexpr u32 kSend91[] = {91, V};
inline constexpr u32 kSend92[] = {92, H, V};
inline constexpr u32 kSend93[] = {93, V, V};
inline constexpr u32 kSend94[] = {94, V};
inline constexpr u32 kSend95[] = {95};
inline constexpr u32 kSend102[] = {102, B, B};
inline constexpr u32 kSend103[] = {103, N};
inline constexpr u32 kSend104[] = {104, N, B};

// The vector is one entry for two floats. Together with the point, the plane and the last word
// that makes six words behind the id, the 28 bytes of the sender's record.
inline constexpr u32 kSend68[] = {68, kChFieldPoint, kChFieldPlaneOut, kChFieldVector, V};
inline constexpr u32 kSend69[] = {69, kChFieldPoint, kChFieldPlaneOut};
// Floats travel as their 32-bit patterns, so the sender uses PutF and no conversion to an integer
// takes place.
inline constexpr u32 kSend71[] = {71, kChFieldFloatBits, kChFieldFloatBits};
inline constexpr u32 kSend78[] = {78, kChFieldPoint, kChFieldPlaneOut};

inline constexpr u32 kRecv50[] = {50, kChFieldName, V, V, V, V, V, V};
inline constexpr u32 kRecv51[] = {51, kChFieldName};
inline constexpr u32 kRecv52[] = {52, V, V, V, V, V, V};
inline constexpr u32 kRecv53[] = {53, kChFieldLine};
inline constexpr u32 kRecv55[] = {55, A, V, V};
inline constexpr u32 kRecv62[] = {62, SN, LT, B, V};
inline constexpr u32 kRecv63[] = {63, A};
inline constexpr u32 kRecv70[] = {70, V, V};
inline constexpr u32 kRecv71[] = {71, V, V, A};
inline constexpr u32 kRecv72[] = {72, V, V, P, PI};
inline constexpr u32 kRecv73[] = {73, A, B};
inline constexpr u32 kRecv79[] = {79, V, V, V};
inline constexpr u32 kRecv87[] = {87, V, V, V, V, V, V, B, B, kChFieldShortName};
// The one format with the list of 8 words; the other word lists here stop at 16 or 4.
inline constexpr u32 kRecv88[] = {88, V, kChFieldValues8, kCliFieldArrayElements};
inline constexpr u32 kRecv89[] = {89, V, kChFieldName};
inline constexpr u32 kRecv90[] = {90, V, A, V, B, V, V, kChFieldName};
inline constexpr u32 kRecv91[] = {91, V};
inline constexpr u32 kRecv92[] = {92, V};
inline constexpr u32 kRecv93[] = {93, A, A, V};
inline constexpr u32 kRecv94[] = {94, PC};
inline constexpr u32 kRecv95[] = {95, H, B};
inline constexpr u32 kRecv96[] = {96, A, B, SN};
inline constexpr u32 kRecv97[] = {97, B, N, kChFieldTag};
inline constexpr u32 kRecv98[] = {98, H, B};
// A position from the server has a 16-bit plane, while kSend69 and the other client positions use
// 32 bits. PI and PO must not be swapped, or the fields behind the plane would be read from the
// wrong place.
inline constexpr u32 kRecv104[] = {104, kChFieldPoint, kChFieldPlaneIn};
inline constexpr u32 kRecv107[] = {107, V};
inline constexpr u32 kRecv108[] = {108, B, V};
inline constexpr u32 kRecv109[] = {109, V, V, V};
// CharMsgGetValue gives access to the value of this message and of 125 and 126. This one is a
// byte, the other two are full words.
inline constexpr u32 kRecv113[] = {113, B};
inline constexpr u32 kRecv114[] = {114, A};
// One byte comes first, then the repeat marker. The five fields behind the marker form one group,
// which can occur up to 32 times, so a field added at the end would join the group and not the
// message.
inline constexpr u32 kRecv121[] = {121, B, kChFieldRepeat32, H, B, V, V, B};
inline constexpr u32 kRecv123[] = {123, V, SN, V, V, V};
inline constexpr u32 kRecv124[] = {124, V};
inline constexpr u32 kRecv125[] = {125, V};
inline constexpr u32 kRecv126[] = {126, V};
inline constexpr u32 kRecv127[] = {127, B, LT, V, V};
inline constexpr u32 kRecv129[] = {129, PC};
inline constexpr u32 kRecv130[] = {130, A};
inline constexpr u32 kRecv132[] = {132, A, B, V};
inline constexpr u32 kRecv134[] = {134, B};
inline constexpr u32 kRecv135[] = {135, B};
// The longest format: one byte, seven words, five 16-bit values and five bytes, 18 fields behind
// the id. With so many neighbours of equal width, two swapped fields would still parse, so check
// the order by hand.
inline constexpr u32 kRecv136[] = {136, B, V, V, V, V, V, V, V, H, H, H, H, H, B, B, B, B, B};
inline constexpr u32 kRecv137[] = {137, B};
inline constexpr u32 kRecv138[] = {138, B, kChFieldWords3, kChFieldVector};
inline constexpr u32 kRecv147[] = {147, H, V, L16, E};
inline constexpr u32 kRecv148[] = {148, V, V};
inline constexpr u32 kRecv149[] = {149, A, V};
inline constexpr u32 kRecv152[] = {152, V, V, V, V, V};
inline constexpr u32 kRecv153[] = {153, B, LT};
inline constexpr u32 kRecv154[] = {154, B, V, V, V};
inline constexpr u32 kRecv156[] = {156, A, V};
inline constexpr u32 kRecv157[] = {157, A, kChFieldName};
inline constexpr u32 kRecv160[] = {160, A, N, B, PC};
inline constexpr u32 kRecv163[] = {163, P, PI, A, H, B, B};
inline constexpr u32 kRecv167[] = {167, A, PC};
inline constexpr u32 kRecv168[] = {168, A, B, B};
inline constexpr u32 kRecv171[] = {171, A, V};
inline constexpr u32 kRecv172[] = {172, A, V, V};
inline constexpr u32 kRecv173[] = {173};
inline constexpr u32 kRecv176[] = {176, A, V};
inline constexpr u32 kRecv177[] = {177, kChFieldName};
// The server's counterpart of kSend76, with the same limit of 256 bytes: one carries the
// preferences record to the server, the other brings it back.
inline constexpr u32 kRecv183[] = {183, kChFieldBytes256, E};
inline constexpr u32 kRecv192[] = {192, A};
inline constexpr u32 kRecv194[] = {194, V, V, V, LT, LT};
inline constexpr u32 kRecv249[] = {249, V, V};
inline constexpr u32 kRecv255[] = {255, N, B};
}  // namespace ICharMsgTables

// The length counts the id too, so kSend81 gives 8: the id and seven field entries. sizeof needs
// the array itself here; with a pointer the division would no longer give the number of entries.
#define KV_CH_MSG_FORMAT(a) GcMsgFormat{ICharMsgTables::a, u32(sizeof(ICharMsgTables::a) / sizeof(u32))}

// An array takes effect only through its entry here, so a new message needs both. The entries
// stand in ascending order of id, including 68, 69, 71 and 78, whose arrays are defined apart from
// the rest.
inline constexpr GcMsgFormat kChSendFormats[] = {
    KV_CH_MSG_FORMAT(kSend24), KV_CH_MSG_FORMAT(kSend25), KV_CH_MSG_FORMAT(kSend26), KV_CH_MSG_FORMAT(kSend28),
    KV_CH_MSG_FORMAT(kSend31), KV_CH_MSG_FORMAT(kSend32), KV_CH_MSG_FORMAT(kSend36), KV_CH_MSG_FORMAT(kSend37),
    KV_CH_MSG_FORMAT(kSend38), KV_CH_MSG_FORMAT(kSend39), KV_CH_MSG_FORMAT(kSend40), KV_CH_MSG_FORMAT(kSend41),
    KV_CH_MSG_FORMAT(kSend43), KV_CH_MSG_FORMAT(kSend44), KV_CH_MSG_FORMAT(kSend45), KV_CH_MSG_FORMAT(kSend47),
    KV_CH_MSG_FORMAT(kSend48), KV_CH_MSG_FORMAT(kSend49), KV_CH_MSG_FORMAT(kSend50), KV_CH_MSG_FORMAT(kSend51),
    KV_CH_MSG_FORMAT(kSend53), KV_CH_MSG_FORMAT(kSend54), KV_CH_MSG_FORMAT(kSend55), KV_CH_MSG_FORMAT(kSend56),
    KV_CH_MSG_FORMAT(kSend57), KV_CH_MSG_FORMAT(kSend58), KV_CH_MSG_FORMAT(kSend59), KV_CH_MSG_FORMAT(kSend60),
    KV_CH_MSG_FORMAT(kSend61), KV_CH_MSG_FORMAT(kSend62), KV_CH_MSG_FORMAT(kSend63), KV_CH_MSG_FORMAT(kSend64),
    KV_CH_MSG_FORMAT(kSend65), KV_CH_MSG_FORMAT(kSend66), KV_CH_MSG_FORMAT(kSend68), KV_CH_MSG_FORMAT(kSend69),
    KV_CH_MSG_FORMAT(kSend70), KV_CH_MSG_FORMAT(kSend71), KV_CH_MSG_FORMAT(kSend72), KV_CH_MSG_FORMAT(kSend73),
    KV_CH_MSG_FORMAT(kSend74), KV_CH_MSG_FORMAT(kSend75), KV_CH_MSG_FORMAT(kSend76), KV_CH_MSG_FORMAT(kSend78),
    KV_CH_MSG_FORMAT(kSend79), KV_CH_MSG_FORMAT(kSend80), KV_CH_MSG_FORMAT(kSend81), KV_CH_MSG_FORMAT(kSend82),
    KV_CH_MSG_FORMAT(kSend83), KV_CH_MSG_FORMAT(kSend84), KV_CH_MSG_FORMAT(kSend85), KV_CH_MSG_FORMAT(kSend86),
    KV_CH_MSG_FORMAT(kSend87), KV_CH_MSG_FORMAT(kSend88), KV_CH_MSG_FORMAT(kSend89), KV_CH_MSG_FORMAT(kSend90),
    KV_CH_MSG_FORMAT(kSend91), KV_CH_MSG_FORMAT(kSend92), KV_CH_MSG_FORMAT(kSend93), KV_CH_MSG_FORMAT(kSend94),
    KV_CH_MSG_FORMAT(kSend95), KV_CH_MSG_FORMAT(kSend102), KV_CH_MSG_FORMAT(kSend103), KV_CH_MSG_FORMAT(kSend104),
};

// The messages from the server, again in ascending order of id. The loopback test server uses this
// list for what it sends and the one above for what it receives, so a format changed here changes
// for both ends at once.
inline constexpr GcMsgFormat kChRecvFormats[] = {
    KV_CH_MSG_FORMAT(kRecv50), KV_CH_MSG_FORMAT(kRecv51), KV_CH_MSG_FORMAT(kRecv52), KV_CH_MSG_FORMAT(kRecv53),
    KV_CH_MSG_FORMAT(kRecv55), KV_CH_MSG_FORMAT(kRecv62), KV_CH_MSG_FORMAT(kRecv63), KV_CH_MSG_FORMAT(kRecv70),
    KV_CH_MSG_FORMAT(kRecv71), KV_CH_MSG_FORMAT(kRecv72), KV_CH_MSG_FORMAT(kRecv73), KV_CH_MSG_FORMAT(kRecv79),
    KV_CH_MSG_FORMAT(kRecv87), KV_CH_MSG_FORMAT(kRecv88), KV_CH_MSG_FORMAT(kRecv89), KV_CH_MSG_FORMAT(kRecv90),
    KV_CH_MSG_FORMAT(kRecv91), KV_CH_MSG_FORMAT(kRecv92), KV_CH_MSG_FORMAT(kRecv93), KV_CH_MSG_FORMAT(kRecv94),
    KV_CH_MSG_FORMAT(kRecv95), KV_CH_MSG_FORMAT(kRecv96), KV_CH_MSG_FORMAT(kRecv97), KV_CH_MSG_FORMAT(kRecv98),
    KV_CH_MSG_FORMAT(kRecv104), KV_CH_MSG_FORMAT(kRecv107), KV_CH_MSG_FORMAT(kRecv108), KV_CH_MSG_FORMAT(kRecv109),
    KV_CH_MSG_FORMAT(kRecv113), KV_CH_MSG_FORMAT(kRecv114), KV_CH_MSG_FORMAT(kRecv121), KV_CH_MSG_FORMAT(kRecv123),
    KV_CH_MSG_FORMAT(kRecv124), KV_CH_MSG_FORMAT(kRecv125), KV_CH_MSG_FORMAT(kRecv126), KV_CH_MSG_FORMAT(kRecv127),
    KV_CH_MSG_FORMAT(kRecv129), KV_CH_MSG_FORMAT(kRecv130), KV_CH_MSG_FORMAT(kRecv132), KV_CH_MSG_FORMAT(kRecv134),
    KV_CH_MSG_FORMAT(kRecv135), KV_CH_MSG_FORMAT(kRecv136), KV_CH_MSG_FORMAT(kRecv137), KV_CH_MSG_FORMAT(kRecv138),
    KV_CH_MSG_FORMAT(kRecv147), KV_CH_MSG_FORMAT(kRecv148), KV_CH_MSG_FORMAT(kRecv149), KV_CH_MSG_FORMAT(kRecv152),
    KV_CH_MSG_FORMAT(kRecv153), KV_CH_MSG_FORMAT(kRecv154), KV_CH_MSG_FORMAT(kRecv156), KV_CH_MSG_FORMAT(kRecv157),
    KV_CH_MSG_FORMAT(kRecv160), KV_CH_MSG_FORMAT(kRecv163), KV_CH_MSG_FORMAT(kRecv167), KV_CH_MSG_FORMAT(kRecv168),
    KV_CH_MSG_FORMAT(kRecv171), KV_CH_MSG_FORMAT(kRecv172), KV_CH_MSG_FORMAT(kRecv173), KV_CH_MSG_FORMAT(kRecv176),
    KV_CH_MSG_FORMAT(kRecv177), KV_CH_MSG_FORMAT(kRecv183), KV_CH_MSG_FORMAT(kRecv192), KV_CH_MSG_FORMAT(kRecv194),
    KV_CH_MSG_FORMAT(kRecv249), KV_CH_MSG_FORMAT(kRecv255),
};

#undef KV_CH_MSG_FORMAT
