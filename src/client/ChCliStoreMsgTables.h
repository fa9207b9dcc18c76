/*
 * Describes each message as an array of words: its id, then one field code for each part in the
 * order it is sent. The macro at the end pairs every array with its length and gathers them into
 * kChStoreRecvFormats, the table that registration walks. The handlers read their fields in the
 * same order, so a layout changed here needs the same change in its handler. A new message needs
 * an array, a row in the table and a case in HandlerFor.
 */
#pragma once
// The game channel's message formats of pets, heroes, titles, vendor
// interactions, point balances and character values, pools and morale, the
// observer and scores. The client registers them; the loopback test server
// reads them with the directions swapped.

#include "client/CharMsgTables.h"

namespace IChCliStoreMsgTables {
constexpr u32 V = kChFieldValue, A = kChFieldAgent, B = kChFieldByte, E = kCliFieldArrayElements;
// kHero, kPlayer and kBit are the same 16-bit code under three names, so they tell the reader what
// a field means but enforce no range; hero and player limits are checked in the handlers.
constexpr u32 kHero = kCliFieldU16;    // a hero id from the server
constexpr u32 kPlayer = kCliFieldU16;  // a player id from the server
constexpr u32 kBit = kCliFieldU16;
// To the format this is a plain 32-bit field; the handler turns the bits back into a float by
// reading it with F32.
constexpr u32 kFloat = kCliFieldU32;   // a float as its bits
// The upper byte is the bound: 0x7a is 122, the same number OnTransaction passes to RawText for
// message 199. Change both together.
constexpr u32 kText122 = 0x7a17;       // fewer than 122 units
// The upper byte is the array's room: 0x10 is 16, and 0x20 and 0x40 below are 32 and 64. Each must
// equal the room given to Words by the handler of 201, 252 and 193, or reading goes out of step.
constexpr u32 kValues16 = 0x102b;
constexpr u32 kValues32 = 0x202b;
constexpr u32 kValues64 = 0x402b;
constexpr u32 N = kChFieldName, T = kChFieldShortName, P = kChFieldPoint, L = kChFieldPlaneIn;

inline constexpr u32 kRecv99[] = {99, A, V};
inline constexpr u32 kRecv100[] = {100, A, A};
// P is a single code but yields two floats, x and y; L supplies the plane.
inline constexpr u32 kRecv103[] = {103, A, P, L};
inline constexpr u32 kRecv115[] = {115, kHero, A, V, V};
inline constexpr u32 kRecv116[] = {116, kHero, B, B, B, V, V, B, B};
// Starts with the same fields as 116, which lets one handler read both and go on to the rest only
// for 117.
inline constexpr u32 kRecv117[] = {117, kHero, B, B, B, V, V, B, B, V, V, V, V, V, V, V, V, V, V, V, N};
inline constexpr u32 kRecv118[] = {118, A};
inline constexpr u32 kRecv119[] = {119, kHero};
inline constexpr u32 kRecv120[] = {120, kHero};
inline constexpr u32 kRecv122[] = {122, kHero, V};
inline constexpr u32 kRecv158[] = {158, A, V};
inline constexpr u32 kRecv159[] = {159, A, kFloat, kFloat};
inline constexpr u32 kRecv174[] = {174, A, B};
inline constexpr u32 kRecv175[] = {175, V, B};
inline constexpr u32 kRecv178[] = {178, kPlayer, B};
inline constexpr u32 kRecv179[] = {179, kPlayer, kPlayer};
inline constexpr u32 kRecv180[] = {180, A, A, N, V, V, V};
inline constexpr u32 kRecv181[] = {181, A};
inline constexpr u32 kRecv182[] = {182, A, N};
// An array takes two codes, the counted slot and then its element type. Words matches this by
// reading the count before the elements.
inline constexpr u32 kRecv193[] = {193, kValues64, E};
inline constexpr u32 kRecv195[] = {195, V, V};
inline constexpr u32 kRecv196[] = {196, V, V};
inline constexpr u32 kRecv197[] = {197, B, V};
// Has no leading kind byte, and neither has 208, unlike the other transaction messages.
inline constexpr u32 kRecv198[] = {198, A};
inline constexpr u32 kRecv199[] = {199, B, kText122};
inline constexpr u32 kRecv200[] = {200, B, V};
inline constexpr u32 kRecv201[] = {201, B, V, kValues16, E};
inline constexpr u32 kRecv202[] = {202, B, V, V};
inline constexpr u32 kRecv203[] = {203, B, B};
inline constexpr u32 kRecv204[] = {204, B, V};
inline constexpr u32 kRecv205[] = {205, B};
inline constexpr u32 kRecv206[] = {206, B};
inline constexpr u32 kRecv207[] = {207, B, V, B, B};
inline constexpr u32 kRecv208[] = {208, V, V};
inline constexpr u32 kRecv235[] = {235, V, V, V, V, V, V, V, V, V, V, V, V, V, V, V};
inline constexpr u32 kRecv236[] = {236, V};
inline constexpr u32 kRecv237[] = {237, V};
inline constexpr u32 kRecv238[] = {238, V};
inline constexpr u32 kRecv239[] = {239, V};
inline constexpr u32 kRecv240[] = {240, V, V};
inline constexpr u32 kRecv241[] = {241, V, V};
inline constexpr u32 kRecv242[] = {242, A, V};
// Must keep the layout of 242, since one handler reads both without looking at the id first.
inline constexpr u32 kRecv243[] = {243, A, V};
inline constexpr u32 kRecv244[] = {244, V};
inline constexpr u32 kRecv245[] = {245, V, V, V, T};
inline constexpr u32 kRecv246[] = {246, kPlayer, V};
inline constexpr u32 kRecv247[] = {247, V, V};
// The title number is followed by eight values and two short names, matching the handler's array
// of eight.
inline constexpr u32 kRecv248[] = {248, V, V, V, V, V, V, V, V, V, T, T};
inline constexpr u32 kRecv252[] = {252, kValues32, E};
inline constexpr u32 kRecv253[] = {253, kBit, V, V};
inline constexpr u32 kRecv254[] = {254, V, V};
}  // namespace IChCliStoreMsgTables

// The length counts the id word as well: kRecv99 holds 99, A and V, so its count is 3. The sizeof
// division works only on the arrays themselves, not on pointers to them.
#define KV_ST_MSG_FORMAT(a) \
    GcMsgFormat { IChCliStoreMsgTables::a, u32(sizeof(IChCliStoreMsgTables::a) / sizeof(u32)) }

// An array left out of this list is never registered, even if HandlerFor knows its id. The order
// of rows does not affect which handler a message gets.
inline constexpr GcMsgFormat kChStoreRecvFormats[] = {
    KV_ST_MSG_FORMAT(kRecv99),  KV_ST_MSG_FORMAT(kRecv100), KV_ST_MSG_FORMAT(kRecv103), KV_ST_MSG_FORMAT(kRecv115),
    KV_ST_MSG_FORMAT(kRecv116), KV_ST_MSG_FORMAT(kRecv117), KV_ST_MSG_FORMAT(kRecv118), KV_ST_MSG_FORMAT(kRecv119),
    KV_ST_MSG_FORMAT(kRecv120), KV_ST_MSG_FORMAT(kRecv122), KV_ST_MSG_FORMAT(kRecv158), KV_ST_MSG_FORMAT(kRecv159),
    KV_ST_MSG_FORMAT(kRecv174), KV_ST_MSG_FORMAT(kRecv175), KV_ST_MSG_FORMAT(kRecv178), KV_ST_MSG_FORMAT(kRecv179),
    KV_ST_MSG_FORMAT(kRecv180), KV_ST_MSG_FORMAT(kRecv181), KV_ST_MSG_FORMAT(kRecv182), KV_ST_MSG_FORMAT(kRecv193),
    KV_ST_MSG_FORMAT(kRecv195), KV_ST_MSG_FORMAT(kRecv196), KV_ST_MSG_FORMAT(kRecv197), KV_ST_MSG_FORMAT(kRecv198),
    KV_ST_MSG_FORMAT(kRecv199), KV_ST_MSG_FORMAT(kRecv200), KV_ST_MSG_FORMAT(kRecv201), KV_ST_MSG_FORMAT(kRecv202),
    KV_ST_MSG_FORMAT(kRecv203), KV_ST_MSG_FORMAT(kRecv204), KV_ST_MSG_FORMAT(kRecv205), KV_ST_MSG_FORMAT(kRecv206),
    KV_ST_MSG_FORMAT(kRecv207), KV_ST_MSG_FORMAT(kRecv208), KV_ST_MSG_FORMAT(kRecv235), KV_ST_MSG_FORMAT(kRecv236),
    KV_ST_MSG_FORMAT(kRecv237), KV_ST_MSG_FORMAT(kRecv238), KV_ST_MSG_FORMAT(kRecv239), KV_ST_MSG_FORMAT(kRecv240),
    KV_ST_MSG_FORMAT(kRecv241), KV_ST_MSG_FORMAT(kRecv242), KV_ST_MSG_FORMAT(kRecv243), KV_ST_MSG_FORMAT(kRecv244),
    KV_ST_MSG_FORMAT(kRecv245), KV_ST_MSG_FORMAT(kRecv246), KV_ST_MSG_FORMAT(kRecv247), KV_ST_MSG_FORMAT(kRecv248),
    KV_ST_MSG_FORMAT(kRecv252), KV_ST_MSG_FORMAT(kRecv253), KV_ST_MSG_FORMAT(kRecv254),
};

#undef KV_ST_MSG_FORMAT
