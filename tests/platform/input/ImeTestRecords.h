#pragma once
// Reading the input-method records of the input layer in tests: payloads are
// copied out at their own size (read from their headers) and freed.

#include <cstring>
#include <vector>

#include "base/rtl/Heap.h"
#include "platform/input/ImeInput.h"
#include "platform/input/OsInput.h"

namespace imetest {

inline u32 Word(const void* block, u32 index) {
    u32 v;
    std::memcpy(&v, static_cast<const u8*>(block) + index * 4, 4);
    return v;
}

// Bytes of a record's payload, from its kind and header.
inline size_t PayloadBytes(const OsInputRecord& r) {
    if (!r.data) return 0;
    switch (r.kind) {
        case OS_INPUT_IME_COMPOSITION: return 32 + size_t(Word(r.data, 6)) + Word(r.data, 7);
        case OS_INPUT_IME_CANDIDATE_OPEN:
        case OS_INPUT_IME_CANDIDATE_CHANGE: return 32 + IME_CANDIDATE_STRING_ROOM;
        case OS_INPUT_IME_READING: return 16 + size_t(Word(r.data, 3));
        default: return 0;
    }
}

struct Rec {
    OsInputRecord r;
    std::vector<u8> data;
};

// Pumps the thread's messages, then drains the translated records.
inline std::vector<Rec> Records() {
    int quit = 0;
    while (OsInputPumpMessage(&quit)) {
    }
    std::vector<Rec> out;
    OsInputRecord r{};
    while (OsInputGetRecord(&r)) {
        Rec x{r, {}};
        if (r.data) {
            const u8* p = static_cast<const u8*>(r.data);
            x.data.assign(p, p + PayloadBytes(r));
            MemFree(r.data);
            x.r.data = nullptr;
        }
        out.push_back(std::move(x));
        r = OsInputRecord{};
    }
    return out;
}

}  // namespace imetest
