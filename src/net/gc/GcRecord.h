#pragma once
// Reads a decoded message record field by field, in the order of its format.
// Strings and byte runs are copied out bounded and terminated: the record's
// slots are never trusted to hold less than their size says.

#include "base/rtl/Mem.h"
#include "base/rtl/Types.h"
#include "net/msg/MsgFormat.h"

struct GcRec {
    explicit GcRec(const void* record) : p(static_cast<const u8*>(record)) {}
    u32 Int() {
        const u32 v = MsgRecordGet32(p, at);
        at += 4;
        return v;
    }
    // A blob of n bytes copied into out.
    void Blob(void* out, u32 n) {
        MemCopy(out, p + at, n);
        at += n;
    }
    void Skip(u32 n) { at += n; }
    // A string slot of slotUnits, copied into out (outUnits, terminated).
    void Str(char16_t* out, u32 slotUnits, u32 outUnits) {
        u32 i = 0;
        for (; i + 1 < outUnits && i < slotUnits; ++i) {
            char16_t c;
            MemCopy(&c, p + at + 2 * i, 2);
            if (!c) break;
            out[i] = c;
        }
        if (outUnits) out[i] = 0;
        at += 2 * slotUnits;
    }
    // A byte count (capacity bytes in the slot) and its bytes; copies at most
    // outCap bytes and returns the count read (never above the capacity).
    u32 Bytes(void* out, u32 capacity, u32 outCap) {
        u32 n = Int();
        if (n > capacity) n = capacity;
        const u32 copy = n < outCap ? n : outCap;
        if (copy) MemCopy(out, p + at, copy);
        at += capacity;
        return n;
    }
    const u8* Here() const { return p + at; }

    const u8* p;
    u32 at = 4;
};
