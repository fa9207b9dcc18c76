/*
 * Turns one message into its wire bytes by walking a descriptor field by field. The two public
 * encoders wrap their input, argument words or a packed record, in a Source placed just past the
 * message code; Encode pulls each value from it and pushes the wire form through a Writer to the
 * caller's callback. Encode relies on the shape that MsgFormatValidate asserts, such as a count
 * standing directly before its blob. Pieces go out as they are produced, so the callback may
 * already have seen some when a later mismatch ends the process.
 */
#include "net/msg/MsgFormat.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Mem.h"
#include "base/rtl/Str.h"

namespace IMsgFormat {

// The file and line passed on are those of this helper, so the code in the text is what tells
// which message failed.
[[noreturn]] void DefError(u32 code) {
    // The longest text is 11 characters of prefix, 10 digits and the terminator, 22 bytes.
    char text[32];
    StrPrintfA(text, sizeof text, "MsgDefErr: %u", code);
    EdAssertFail(text, __FILE_NAME__, __LINE__);
}

// Where the values of one message come from: argument words or a record.
struct Source {
    const uintptr_t* words = nullptr;
    u32 count = 0;  // words, or record bytes
    const u8* record = nullptr;
    u32 pos = 0;  // words consumed, or record offset
    u32 code = 0;

    bool Exhausted() const { return pos >= count; }
    uintptr_t Word() {
        if (pos >= count) DefError(code);
        return words[pos++];
    }
    // The next slot of the record (checked against the record's size).
    const u8* Slot(u32 bytes) {
        // Testing pos first keeps count - pos from wrapping, and comparing with the remainder
        // avoids an overflow in pos + bytes. With count 20 and pos 16, a 4-byte slot passes and an
        // 8-byte one is fatal.
        if (pos > count || bytes > count - pos) DefError(code);
        const u8* p = record + pos;
        pos += bytes;
        return p;
    }
};

// The Put helpers for numbers pass a buffer on their own stack, so emit must use or copy the bytes
// before it returns.
struct Writer {
    MsgEmitProc emit;
    void* context;
    void Put(const void* data, u32 length) {
        // Empty pieces are dropped here, so emit is not called with length 0.
        if (length) emit(context, data, length);
    }
    void Put16(u32 v) {
        u8 b[2];
        LePut16(b, u16(v));
        Put(b, 2);
    }
    void Put32(u32 v) {
        u8 b[4];
        LePut32(b, v);
        Put(b, 4);
    }
    // Sends the n low bytes, lowest first: 0x12345678 with n = 2 goes out as 78 56. n must not
    // exceed 4, which MsgFormatValidate asserts for integer fields.
    void PutLow(u32 v, u32 n) {
        u8 b[4];
        LePut32(b, v);
        Put(b, n);
    }
};

// Bytes of a group's slots (the fields after the array field).
u32 GroupBytes(const u32* d, u32 first, u32 wordCount) {
    u32 bytes = 0, capacity = 0;
    for (u32 i = first; i < wordCount; ++i) {
        const u32 n = MsgFieldSizeOf(d[i]);
        switch (MsgFieldKindOf(d[i])) {
            case MSG_FIELD_WORD2: bytes += 8; break;
            case MSG_FIELD_WORD3: bytes += 12; break;
            case MSG_FIELD_BLOB:
            case MSG_FIELD_BLOB_ALT: bytes += n; break;
            case MSG_FIELD_COUNT:
                // The blob's slot has its maximum size whatever the count says: n = 8 with shift 2
                // reserves 32 bytes after the 4-byte count.
                capacity = n << MsgFieldShiftOf(d[i]);
                bytes += 4;
                break;
            case MSG_FIELD_VARBLOB:
            case MSG_FIELD_VARBLOB_ALT: bytes += capacity; break;
            case MSG_FIELD_STRING: bytes += 2 * n; break;
            default: bytes += 4; break;
        }
    }
    return bytes;
}

void Encode(const u32* d, u32 wordCount, Source& src, bool isRecord, Writer& out) {
    KV_ASSERT(d && wordCount);
    // The code sent comes from the descriptor; the one held in the source serves only the error
    // text.
    out.Put16(d[0] & 0xFFFF);
    u32 length = 0, capacity = 0;  // of the variable blob after a count
    u32 groupStart = 0, elementsLeft = 0, groupOffset = 0, arrayMax = 0;
    bool array = false;
    u32 i = 1;
    for (;;) {
        if (i == wordCount) {
            // Rewinds to the group's first field for each further element. An array count of 3
            // sets elementsLeft to 2, so the group runs once by falling through and twice from
            // here.
            if (elementsLeft) {
                --elementsLeft;
                i = groupStart;
                continue;
            }
            break;
        }
        // Fields remain, so a source that is used up at this point is shorter than the descriptor
        // demands.
        if (src.Exhausted()) DefError(src.code);
        const u32 w = d[i];
        const u32 n = MsgFieldSizeOf(w);
        switch (MsgFieldKindOf(w)) {
            case MSG_FIELD_WORD:
            case MSG_FIELD_WORD_ALT:
            case MSG_FIELD_WORD2:
            case MSG_FIELD_WORD3: {
                const u32 words = MsgFieldKindOf(w) == MSG_FIELD_WORD3 ? 3 : MsgFieldKindOf(w) == MSG_FIELD_WORD2 ? 2 : 1;
                if (isRecord) {
                    out.Put(src.Slot(4 * words), 4 * words);
                } else {
                    // Each 32-bit value takes an argument word of its own, and the upper half of a
                    // 64-bit word is dropped.
                    for (u32 k = 0; k < words; ++k) out.Put32(u32(src.Word()));
                }
                break;
            }
            case MSG_FIELD_INT:
            case MSG_FIELD_INT_ALT: {
                const u32 v = isRecord ? LeGet32(src.Slot(4)) : u32(src.Word());
                out.PutLow(v, n);
                break;
            }
            case MSG_FIELD_BLOB:
            case MSG_FIELD_BLOB_ALT: {
                const void* p = isRecord ? src.Slot(n) : reinterpret_cast<const void*>(src.Word());
                KV_ASSERT(p != nullptr);
                out.Put(p, n);
                break;
            }
            case MSG_FIELD_COUNT: {
                const u32 count = isRecord ? LeGet32(src.Slot(4)) : u32(src.Word());
                KV_ASSERT(count <= n);
                // The wire carries the element count, but the blob is measured in bytes: a count
                // of 3 out of 8 with shift 2 gives length 12 and capacity 32.
                length = count << MsgFieldShiftOf(w);
                capacity = n << MsgFieldShiftOf(w);
                out.Put16(count);
                break;
            }
            case MSG_FIELD_VARBLOB:
            case MSG_FIELD_VARBLOB_ALT: {
                // A record's slot is stepped over in full although only length bytes are sent;
                // otherwise the next field would be read from the unused tail.
                const void* p = isRecord ? src.Slot(capacity) : reinterpret_cast<const void*>(src.Word());
                KV_ASSERT(p != nullptr || length == 0);
                out.Put(p, length);
                break;
            }
            case MSG_FIELD_STRING: {
                const char16_t* text;
                u32 units = 0;
                if (isRecord) {
                    const u8* slot = src.Slot(2 * n);
                    while (units < n && LeGet16(slot + 2 * units)) ++units;
                    // The terminator must lie inside the slot, so n = 16 allows 15 units. It is
                    // not sent, since the unit count goes ahead of the text.
                    KV_ASSERT(units < n);
                    out.Put16(units);
                    out.Put(slot, 2 * units);
                } else {
                    text = reinterpret_cast<const char16_t*>(src.Word());
                    KV_ASSERT(text != nullptr);
                    units = StrLenW(text);
                    KV_ASSERT(units < n);
                    out.Put16(units);
                    for (u32 k = 0; k < units; ++k) out.Put16(text[k]);
                }
                break;
            }
            case MSG_FIELD_ARRAY: {
                const u32 count = isRecord ? LeGet32(src.Slot(4)) : u32(src.Word());
                KV_ASSERT(count <= n);
                const u8 byte = u8(count);
                out.Put(&byte, 1);
                if (count == 0) return;  // the group is neither sent nor checked
                array = true;
                arrayMax = n;
                groupStart = i + 1;
                // Kept for the final size check, which measures a record's array from its first
                // element.
                groupOffset = src.pos;
                elementsLeft = count - 1;
                break;
            }
            default: KV_ASSERT(false);
        }
        ++i;
    }
    u32 end = src.pos;
    // pos stands after the last element sent, but the record also holds the unused ones. With the
    // group at offset 8, 12-byte elements and a maximum of 4, the record must end at 56 whatever
    // the count.
    if (isRecord && array) end = groupOffset + arrayMax * GroupBytes(d, groupStart, wordCount);
    if (end != src.count) DefError(src.code);
}

}  // namespace IMsgFormat

using namespace IMsgFormat;

u32 MsgFormatValidate(const u32* d, u32 wordCount, u32 limit) {
    KV_ASSERT(d != nullptr && wordCount != 0);
    // Starts with the 4-byte slot of the message code, which precedes the fields in a record.
    u32 size = 4;
    bool pending = false;
    u32 capacity = 0;
    bool array = false;
    u32 groupFrom = 0, arrayMax = 0;
    for (u32 i = 1; i < wordCount; ++i) {
        const u32 w = d[i];
        const u32 n = MsgFieldSizeOf(w);
        const u32 kind = MsgFieldKindOf(w);
        const bool blob = kind == MSG_FIELD_VARBLOB || kind == MSG_FIELD_VARBLOB_ALT;
        // A count is followed directly by its variable blob.
        KV_ASSERT(blob || !pending);
        switch (kind) {
            case MSG_FIELD_WORD:
            case MSG_FIELD_WORD_ALT: size += 4; break;
            case MSG_FIELD_WORD2: size += 8; break;
            case MSG_FIELD_WORD3: size += 12; break;
            case MSG_FIELD_INT:
            case MSG_FIELD_INT_ALT:
                // The slot is 4 bytes wide even when fewer go on the wire, so n above 4 would have
                // no bytes to send.
                KV_ASSERT(n >= 1 && n <= limit && n <= 4);
                size += 4;
                break;
            case MSG_FIELD_BLOB:
            case MSG_FIELD_BLOB_ALT:
                KV_ASSERT(n >= 1 && n <= limit);
                size += n;
                break;
            case MSG_FIELD_COUNT: {
                // A 24-bit size shifted by up to 15 can pass 32 bits, so the product is formed in
                // 64 bits before the limit test.
                const u64 c = u64(n) << MsgFieldShiftOf(w);
                KV_ASSERT(c >= 1 && c <= limit);
                capacity = u32(c);
                pending = true;
                size += 4;
                break;
            }
            case MSG_FIELD_VARBLOB:
            case MSG_FIELD_VARBLOB_ALT:
                KV_ASSERT(pending);
                size += capacity;
                pending = false;
                break;
            case MSG_FIELD_STRING:
                KV_ASSERT(n >= 1 && n <= limit / 2 && n % 2 == 0 && MsgFieldShiftOf(w) == 1);
                size += 2 * n;
                break;
            case MSG_FIELD_ARRAY:
                KV_ASSERT(!array && n >= 1 && n <= kMsgArrayLimit);
                array = true;
                arrayMax = n;
                size += 4;
                groupFrom = size;
                break;
            default: KV_ASSERT(false);
        }
    }
    KV_ASSERT(!pending);
    if (array) {
        const u32 group = size - groupFrom;
        // Rejects an array field that ends the descriptor, as its elements would have no bytes.
        KV_ASSERT(group != 0);
        size += arrayMax * group;
    }
    return size;
}

void MsgEncodeArgs(const u32* d, u32 wordCount, const uintptr_t* words, u32 count, MsgEmitProc emit,
                   void* context) {
    KV_ASSERT(words != nullptr && count != 0);
    Source src;
    src.words = words;
    src.count = count;
    // Word 0 is the message code, so a count of 1 is a message without fields.
    src.pos = 1;
    src.code = u32(words[0]);
    Writer out{emit, context};
    Encode(d, wordCount, src, false, out);
}

void MsgEncodeRecord(const u32* d, u32 wordCount, const void* record, u32 size, MsgEmitProc emit,
                     void* context) {
    KV_ASSERT(record != nullptr && size >= 4);
    Source src;
    src.record = static_cast<const u8*>(record);
    src.count = size;
    src.pos = 4;
    src.code = LeGet32(src.record);
    Writer out{emit, context};
    Encode(d, wordCount, src, true, out);
}
