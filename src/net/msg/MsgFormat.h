#pragma once
// Message descriptors: word 0 the message code (16 bits on the wire), then one
// field word per field (bits 0-3 kind, 4-7 shift, 8-31 size, maximum count or
// maximum length). One descriptor sizes and checks a format, encodes outgoing
// messages from argument vectors or records, and drives the receive decoder.

#include "base/rtl/Types.h"

enum MsgFieldKind : u32 {
    MSG_FIELD_WORD = 0,
    MSG_FIELD_WORD_ALT = 1,
    MSG_FIELD_WORD2 = 2,
    MSG_FIELD_WORD3 = 3,
    MSG_FIELD_INT = 4,
    MSG_FIELD_BLOB = 5,
    MSG_FIELD_VARBLOB = 6,
    MSG_FIELD_STRING = 7,
    MSG_FIELD_INT_ALT = 8,
    MSG_FIELD_BLOB_ALT = 9,
    MSG_FIELD_VARBLOB_ALT = 10,
    MSG_FIELD_COUNT = 11,
    MSG_FIELD_ARRAY = 12,
};

constexpr u32 MsgFieldKindOf(u32 word) { return word & 0xF; }
constexpr u32 MsgFieldShiftOf(u32 word) { return (word >> 4) & 0xF; }
constexpr u32 MsgFieldSizeOf(u32 word) { return word >> 8; }
constexpr u32 MsgFieldWord(u32 kind, u32 size, u32 shift = 0) { return kind | (shift << 4) | (size << 8); }

// The largest record a format may have (its array group counted n + 1 times).
constexpr u32 kMsgRecordLimit = 8192;
// Field limits of the two table directions.
constexpr u32 kMsgFieldLimitSmall = 512;
constexpr u32 kMsgFieldLimitLarge = 4096;
constexpr u32 kMsgArrayLimit = 128;

// Checks the descriptor (a violation is a fatal assertion) and returns the
// size of its record in bytes.
u32 MsgFormatValidate(const u32* descriptor, u32 wordCount, u32 fieldLimit);

// Receives each piece of an encoded message in order.
using MsgEmitProc = void (*)(void* context, const void* data, u32 length);

// Encodes one message. The argument form takes pointer-sized words (values,
// addresses of blobs and 0-terminated UTF-16 strings); the record form the
// in-memory record. A mismatch with the descriptor ends the process with
// "MsgDefErr: %u"; a count, array count or string above its maximum is a
// fatal assertion.
void MsgEncodeArgs(const u32* descriptor, u32 wordCount, const uintptr_t* words, u32 count,
                   MsgEmitProc emit, void* context);
void MsgEncodeRecord(const u32* descriptor, u32 wordCount, const void* record, u32 size,
                     MsgEmitProc emit, void* context);

// Records have no padding: their slots are read and written through these.
inline u32 MsgRecordGet32(const void* record, u32 offset) {
    u32 v;
    __builtin_memcpy(&v, static_cast<const u8*>(record) + offset, 4);
    return v;
}
inline void MsgRecordPut32(void* record, u32 offset, u32 value) {
    __builtin_memcpy(static_cast<u8*>(record) + offset, &value, 4);
}
