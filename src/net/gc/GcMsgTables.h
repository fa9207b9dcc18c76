/*
 * Each message is an array of words, and the macro near the end pairs it with its length in lists
 * sorted by channel and direction. An array has no effect until it stands in a list:
 * GcGameRegister walks the two game lists, hands words and counts to MsgChannelRegister and
 * chooses each handler by word 0. A changed field therefore changes what is sent or accepted, and
 * the code that builds or reads that message has to change with it. The arrays are inline
 * constexpr, so every includer shares the same storage and the pointers in the lists stay valid
 * for the whole run.
 */
#pragma once
// The message formats of the authentication protocol (channel kind 3) and of
// the game connection's own messages (channel kind 0): word 0 the message
// code, then one field word per field. The client registers them as side 0
// (Send = client to server, Recv = server to client); the loopback test server
// reads the same tables with the directions swapped.
//
// Field words: bits 0-3 the kind, 4-7 the shift, 8-31 the size, maximum count
// or maximum length. 0x404 a 4-byte integer; 0xN05 and 0x1409 blobs of N bytes;
// 0xN17 a string of at most N - 1 UTF-16 units; 0xN0B then 0x6 a byte count of
// at most N and its bytes; 0xN2B then 0x6 a count of at most N u32 values and
// the values; 0xN0C an array of at most N groups of the fields after it.

#include "base/rtl/Types.h"

// Points at one of the static arrays below and owns nothing.
struct GcMsgFormat {
    const u32* words;
    u32 count;  // code word included
};

namespace IGcMsgTables {
// Authentication protocol, client to server.
inline constexpr u32 kAuthSend00[] = {0x00, 0x404};
// In 0x2017 the size is 0x20 = 32, so each string has at most 31 units. The low byte 0x17 is kind
// 7 with shift 1, and 1 << 1 gives the 2 bytes of a unit.
inline constexpr u32 kAuthSend01[] = {0x01, 0x2017, 0x2017};
// 0x1005 has size 0x10, a blob of 16 bytes.
inline constexpr u32 kAuthSend02[] = {0x02, 0x404, 0x1005};
// 0x1409 is a blob of 0x14 = 20 bytes; the strings hold up to 63, 19 and 19 units.
inline constexpr u32 kAuthSend04[] = {0x04, 0x404, 0x404, 0x1409, 0x4017, 0x1417, 0x1417};
inline constexpr u32 kAuthSend05[] = {0x05, 0x404, 0x404, 0x1409, 0x1409, 0x4017};
inline constexpr u32 kAuthSend07[] = {0x07, 0x404, 0x1417};
// 0x400B and 0x6 describe one field together, up to 64 bytes with their count. The array has five
// words although the message has only three fields, and the two words must stay side by side.
inline constexpr u32 kAuthSend09[] = {0x09, 0x404, 0x1417, 0x400B, 0x6};
inline constexpr u32 kAuthSend0A[] = {0x0A, 0x404, 0x1417};
inline constexpr u32 kAuthSend0B[] = {0x0B, 0x404, 0x404, 0x404, 0x404};
inline constexpr u32 kAuthSend0C[] = {0x0C, 0x404, 0x404, 0x1417};
inline constexpr u32 kAuthSend0D[] = {0x0D, 0x404};
inline constexpr u32 kAuthSend0E[] = {0x0E, 0x404};
// Up to 0x5C = 92 counted bytes, then a fixed blob of 16.
inline constexpr u32 kAuthSend0F[] = {0x0F, 0x5C0B, 0x6, 0x1005};
// The size starts at bit 8 and may be wider than a byte: 0x10017 has size 0x100, so up to 255
// units.
inline constexpr u32 kAuthSend11[] = {0x11, 0x10017};
inline constexpr u32 kAuthSend12[] = {0x12, 0x404, 0x404, 0x1409, 0x4017, 0x6817, 0x1417, 0x1417};
inline constexpr u32 kAuthSend13[] = {0x13, 0x404, 0x404};
inline constexpr u32 kAuthSend15[] = {0x15, 0x404};
inline constexpr u32 kAuthSend16[] = {0x16, 0x404};
inline constexpr u32 kAuthSend17[] = {0x17, 0x404};
inline constexpr u32 kAuthSend18[] = {0x18, 0x404, 0x4017};
inline constexpr u32 kAuthSend19[] = {0x19, 0x404, 0x404, 0x1409, 0x1409};
inline constexpr u32 kAuthSend1A[] = {0x1A, 0x404, 0x404, 0x1417, 0x1417};
inline constexpr u32 kAuthSend1D[] = {0x1D, 0x404, 0x404};
// 23 words: the code, six integers and sixteen strings. The limits differ from string to string,
// from 3 units for 0x417 to 255 for 0x10017.
inline constexpr u32 kAuthSend1F[] = {0x1F,   0x404,  0x404,  0x404,  0x404,  0x404, 0x404,
                                      0x4017, 0x1017, 0x10017, 0x2017, 0x1C17, 0x1C17,
                                      0x2017, 0x2017, 0x1C17, 0x417,  0x2017, 0x417,
                                      0x1C17, 0xC17,  0x1417, 0x4017};
// 0x2000B allows 0x200 = 512 bytes.
inline constexpr u32 kAuthSend20[] = {0x20, 0x404, 0x2000B, 0x6};
inline constexpr u32 kAuthSend21[] = {0x21, 0x404, 0x404};
inline constexpr u32 kAuthSend22[] = {0x22, 0x404};
inline constexpr u32 kAuthSend23[] = {0x23, 0x404};
inline constexpr u32 kAuthSend24[] = {0x24, 0x404, 0x4017, 0x1017};
inline constexpr u32 kAuthSend25[] = {0x25, 0x404, 0x404, 0x404, 0x404, 0x404, 0x1005};
// 0x104 is an integer of one byte, where 0x404 takes four.
inline constexpr u32 kAuthSend26[] = {0x26, 0x104};
inline constexpr u32 kAuthSend27[] = {0x27, 0x404};
// The same fields in the same order as kAuthRecv05, which travels the other way.
inline constexpr u32 kAuthSend28[] = {0x28,   0x404,  0x1C17, 0x1C17, 0x2017,
                                      0x2017, 0xC17,  0x1C17, 0x1C17};
inline constexpr u32 kAuthSend29[] = {0x29, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404};
inline constexpr u32 kAuthSend2A[] = {0x2A, 0x404, 0x1417, 0x1417};
// Two lists, each with its own count of at most 0x80 = 128 values. Shift 2 stands for 4-byte
// elements, so a full list takes 512 bytes.
inline constexpr u32 kAuthSend2B[] = {0x2B, 0x404, 0x802B, 0x6, 0x802B, 0x6};
inline constexpr u32 kAuthSend2D[] = {0x2D, 0x404};
inline constexpr u32 kAuthSend30[] = {0x30, 0x404};
inline constexpr u32 kAuthSend32[] = {0x32, 0x404, 0xA17};
inline constexpr u32 kAuthSend33[] = {0x33, 0x404, 0x404, 0x404, 0x404, 0x1217};
inline constexpr u32 kAuthSend34[] = {0x34, 0x404, 0x404, 0x404};
inline constexpr u32 kAuthSend35[] = {0x35, 0x404};
// The longest format, 25 words. 0x10005 and 0x10017 share the size 0x100 but not the kind: this
// one is a blob of 256 bytes, not a string.
inline constexpr u32 kAuthSend36[] = {0x36,   0x404,  0x404,  0x404,  0x404,  0x404,  0x404,
                                      0x10005, 0x2017, 0x4017, 0x4017, 0x1C17, 0x417,  0x417,
                                      0xC17,  0x817,  0x2017, 0x1C17, 0x4017, 0x4017, 0xA17,
                                      0x802B, 0x6,    0x802B, 0x6};
inline constexpr u32 kAuthSend37[] = {0x37, 0x404, 0x1417, 0x1417};
inline constexpr u32 kAuthSend38[] = {0x38, 0x404, 0x1005, 0x1005, 0x1417, 0x1417};

// Authentication protocol, server to client.
inline constexpr u32 kAuthRecv00[] = {0x00, 0x404};
inline constexpr u32 kAuthRecv01[] = {0x01, 0x404, 0x404, 0x404, 0x404};
inline constexpr u32 kAuthRecv02[] = {0x02, 0x404, 0x404};
inline constexpr u32 kAuthRecv03[] = {0x03, 0x404, 0x404};
// Size 0x800, so a text of up to 2047 units.
inline constexpr u32 kAuthRecv04[] = {0x04, 0x404, 0x80017};
inline constexpr u32 kAuthRecv05[] = {0x05,   0x404,  0x1C17, 0x1C17, 0x2017,
                                      0x2017, 0xC17,  0x1C17, 0x1C17};
inline constexpr u32 kAuthRecv07[] = {0x07, 0x404, 0x1005, 0x404, 0x1417, 0x400B, 0x6};
// 0x1805 is a blob of 0x18 = 24 bytes.
inline constexpr u32 kAuthRecv08[] = {0x08, 0x404, 0x404, 0x1805, 0x404};
inline constexpr u32 kAuthRecv09[] = {0x09, 0x404, 0x404, 0x404, 0x1805, 0x404};
inline constexpr u32 kAuthRecv0A[] = {0x0A, 0x404, 0x404, 0x1417};
inline constexpr u32 kAuthRecv0B[] = {0x0B, 0x404, 0x1417, 0x1417};
inline constexpr u32 kAuthRecv0C[] = {0x0C, 0x404, 0x1417, 0x10017};
inline constexpr u32 kAuthRecv0D[] = {0x0D, 0x404, 0x404, 0x10017, 0x10017};
inline constexpr u32 kAuthRecv0E[] = {0x0E, 0x404, 0x404, 0x200B, 0x6};
inline constexpr u32 kAuthRecv10[] = {0x10, 0x404, 0x404, 0x1005, 0x1417, 0x1417, 0x10017};
// Two blobs of 8 bytes and two of 16, then up to 0xC8 = 200 counted bytes. A one-byte and a
// four-byte integer follow the counted run, so their position depends on its length.
inline constexpr u32 kAuthRecv11[] = {0x11,   0x404, 0x404,  0x404, 0x805, 0x805, 0x1005,
                                      0x1005, 0x404, 0xC80B, 0x6,   0x104, 0x404};
inline constexpr u32 kAuthRecv12[] = {0x12, 0x404, 0x404, 0x1005, 0x1417, 0x1417, 0x10017};
inline constexpr u32 kAuthRecv13[] = {0x13, 0x404};
inline constexpr u32 kAuthRecv14[] = {0x14, 0x404, 0x404};
// Up to 0x400 = 1024 bytes after the integer.
inline constexpr u32 kAuthRecv16[] = {0x16, 0x404, 0x4000B, 0x6};
// Up to 0x1000 = 4096 bytes, directly after the code with no integer in front.
inline constexpr u32 kAuthRecv17[] = {0x17, 0x10000B, 0x6};
inline constexpr u32 kAuthRecv18[] = {0x18, 0x404, 0x805, 0x805, 0xC80B, 0x6};
// 0xB0C is an array of at most 11 groups, each made of the two one-byte integers after it, 22
// bytes when full. A field added at the end would become part of the group.
inline constexpr u32 kAuthRecv1A[] = {0x1A, 0x404, 0xB0C, 0x104, 0x104};
inline constexpr u32 kAuthRecv1B[] = {0x1B, 0x404, 0x404, 0x404, 0x404};
inline constexpr u32 kAuthRecv1C[] = {0x1C, 0x404, 0x404};
inline constexpr u32 kAuthRecv1D[] = {0x1D, 0x404, 0x404, 0x404};
inline constexpr u32 kAuthRecv1E[] = {0x1E,  0x404, 0x404, 0x404, 0x404, 0x404,
                                      0x404, 0x404, 0x404, 0x404};
// Two lists of at most 16 values each, against 128 in kAuthSend2B.
inline constexpr u32 kAuthRecv1F[] = {0x1F, 0x404, 0x102B, 0x6, 0x102B, 0x6};
// 0x204 is a two-byte integer between the four-byte one and the two single bytes. kAuthRecv21 has
// the same fields and differs only in its code.
inline constexpr u32 kAuthRecv20[] = {0x20, 0x404, 0x204, 0x104, 0x104, 0x1417};
inline constexpr u32 kAuthRecv21[] = {0x21, 0x404, 0x204, 0x104, 0x104, 0x1417};
// A blob of 0xC = 12 bytes.
inline constexpr u32 kAuthRecv22[] = {0x22, 0x404, 0xC05};
inline constexpr u32 kAuthRecv23[] = {0x23, 0x404, 0x404, 0x1005, 0x1005, 0x1005, 0x1017};
inline constexpr u32 kAuthRecv24[] = {0x24, 0x404, 0x404, 0x404, 0x417, 0x1417, 0x1017};
inline constexpr u32 kAuthRecv26[] = {0x26, 0x404, 0x404};

// The game connection's own messages.
inline constexpr u32 kGameSend09[] = {0x09};
// Matches the two words that OnFrameRateQuery passes to MsgConnSendArgs, the code and one integer.
inline constexpr u32 kGameSend0B[] = {0x0B, 0x404};
// OnResult reads the first integer as the request's serial and the second as its result.
inline constexpr u32 kGameRecv0A[] = {0x0A, 0x404, 0x404};
inline constexpr u32 kGameRecv0C[] = {0x0C, 0x404};
// Only a code, so OnFrameRateQuery never looks at its record.
inline constexpr u32 kGameRecv0D[] = {0x0D};
inline constexpr u32 kGameRecv0E[] = {0x0E, 0x404};
// The strings hold at most 255 units, which leaves room for the end mark in OnServerMessage's
// buffers of 256.
inline constexpr u32 kGameRecv0F[] = {0x0F, 0x404, 0x404, 0x10017, 0x10017};
}  // namespace IGcMsgTables

// Works only on the arrays themselves, since sizeof a pointer would give a wrong count. For
// kAuthSend02 it is 12 / 4 = 3 words, code included, so the count follows when a field is added.
#define KV_GC_MSG_FORMAT(a) GcMsgFormat{IGcMsgTables::a, u32(sizeof(IGcMsgTables::a) / sizeof(u32))}

// Channel kind 3, client to server.
inline constexpr GcMsgFormat kGcAuthSendFormats[] = {
    KV_GC_MSG_FORMAT(kAuthSend00), KV_GC_MSG_FORMAT(kAuthSend01), KV_GC_MSG_FORMAT(kAuthSend02),
    KV_GC_MSG_FORMAT(kAuthSend04), KV_GC_MSG_FORMAT(kAuthSend05), KV_GC_MSG_FORMAT(kAuthSend07),
    KV_GC_MSG_FORMAT(kAuthSend09), KV_GC_MSG_FORMAT(kAuthSend0A), KV_GC_MSG_FORMAT(kAuthSend0B),
    KV_GC_MSG_FORMAT(kAuthSend0C), KV_GC_MSG_FORMAT(kAuthSend0D), KV_GC_MSG_FORMAT(kAuthSend0E),
    KV_GC_MSG_FORMAT(kAuthSend0F), KV_GC_MSG_FORMAT(kAuthSend11), KV_GC_MSG_FORMAT(kAuthSend12),
    KV_GC_MSG_FORMAT(kAuthSend13), KV_GC_MSG_FORMAT(kAuthSend15), KV_GC_MSG_FORMAT(kAuthSend16),
    KV_GC_MSG_FORMAT(kAuthSend17), KV_GC_MSG_FORMAT(kAuthSend18), KV_GC_MSG_FORMAT(kAuthSend19),
    KV_GC_MSG_FORMAT(kAuthSend1A), KV_GC_MSG_FORMAT(kAuthSend1D), KV_GC_MSG_FORMAT(kAuthSend1F),
    KV_GC_MSG_FORMAT(kAuthSend20), KV_GC_MSG_FORMAT(kAuthSend21), KV_GC_MSG_FORMAT(kAuthSend22),
    KV_GC_MSG_FORMAT(kAuthSend23), KV_GC_MSG_FORMAT(kAuthSend24), KV_GC_MSG_FORMAT(kAuthSend25),
    KV_GC_MSG_FORMAT(kAuthSend26), KV_GC_MSG_FORMAT(kAuthSend27), KV_GC_MSG_FORMAT(kAuthSend28),
    KV_GC_MSG_FORMAT(kAuthSend29), KV_GC_MSG_FORMAT(kAuthSend2A), KV_GC_MSG_FORMAT(kAuthSend2B),
    KV_GC_MSG_FORMAT(kAuthSend2D), KV_GC_MSG_FORMAT(kAuthSend30), KV_GC_MSG_FORMAT(kAuthSend32),
    KV_GC_MSG_FORMAT(kAuthSend33), KV_GC_MSG_FORMAT(kAuthSend34), KV_GC_MSG_FORMAT(kAuthSend35),
    KV_GC_MSG_FORMAT(kAuthSend36), KV_GC_MSG_FORMAT(kAuthSend37), KV_GC_MSG_FORMAT(kAuthSend38),
};

// Channel kind 3, server to client.
inline constexpr GcMsgFormat kGcAuthRecvFormats[] = {
    KV_GC_MSG_FORMAT(kAuthRecv00), KV_GC_MSG_FORMAT(kAuthRecv01), KV_GC_MSG_FORMAT(kAuthRecv02),
    KV_GC_MSG_FORMAT(kAuthRecv03), KV_GC_MSG_FORMAT(kAuthRecv04), KV_GC_MSG_FORMAT(kAuthRecv05),
    KV_GC_MSG_FORMAT(kAuthRecv07), KV_GC_MSG_FORMAT(kAuthRecv08), KV_GC_MSG_FORMAT(kAuthRecv09),
    KV_GC_MSG_FORMAT(kAuthRecv0A), KV_GC_MSG_FORMAT(kAuthRecv0B), KV_GC_MSG_FORMAT(kAuthRecv0C),
    KV_GC_MSG_FORMAT(kAuthRecv0D), KV_GC_MSG_FORMAT(kAuthRecv0E), KV_GC_MSG_FORMAT(kAuthRecv10),
    KV_GC_MSG_FORMAT(kAuthRecv11), KV_GC_MSG_FORMAT(kAuthRecv12), KV_GC_MSG_FORMAT(kAuthRecv13),
    KV_GC_MSG_FORMAT(kAuthRecv14), KV_GC_MSG_FORMAT(kAuthRecv16), KV_GC_MSG_FORMAT(kAuthRecv17),
    KV_GC_MSG_FORMAT(kAuthRecv18), KV_GC_MSG_FORMAT(kAuthRecv1A), KV_GC_MSG_FORMAT(kAuthRecv1B),
    KV_GC_MSG_FORMAT(kAuthRecv1C), KV_GC_MSG_FORMAT(kAuthRecv1D), KV_GC_MSG_FORMAT(kAuthRecv1E),
    KV_GC_MSG_FORMAT(kAuthRecv1F), KV_GC_MSG_FORMAT(kAuthRecv20), KV_GC_MSG_FORMAT(kAuthRecv21),
    KV_GC_MSG_FORMAT(kAuthRecv22), KV_GC_MSG_FORMAT(kAuthRecv23), KV_GC_MSG_FORMAT(kAuthRecv24),
    KV_GC_MSG_FORMAT(kAuthRecv26),
};

// Channel kind 0, the game connection's own messages, client to server.
inline constexpr GcMsgFormat kGcGameSendFormats[] = {
    KV_GC_MSG_FORMAT(kGameSend09),
    KV_GC_MSG_FORMAT(kGameSend0B),
};

// Channel kind 0, the game connection's own messages, server to client.
inline constexpr GcMsgFormat kGcGameRecvFormats[] = {
    KV_GC_MSG_FORMAT(kGameRecv0A), KV_GC_MSG_FORMAT(kGameRecv0C), KV_GC_MSG_FORMAT(kGameRecv0D),
    KV_GC_MSG_FORMAT(kGameRecv0E), KV_GC_MSG_FORMAT(kGameRecv0F),
};

#undef KV_GC_MSG_FORMAT

// These equal kGcKindAuth and kGcKindGame of GcConn.h, so a connection's kind and its channel kind
// are the same number.
inline constexpr u32 kGcAuthChannelKind = 3;
inline constexpr u32 kGcGameChannelKind = 0;
