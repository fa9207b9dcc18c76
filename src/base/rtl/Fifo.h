#pragma once
// Ring-buffer queue of plain values: elements run from the head to the tail,
// wrapping at the storage end.

#include "base/rtl/EdAssert.h"
#include "base/rtl/Types.h"

struct TFifoRaw {
    u32 count = 0;
    u32 capacity = 0;
    u32 granularity = 0;  // 0 until first needed; then the elements in 256 bytes
    u8* start = nullptr;
    u8* tail = nullptr;  // next write
    u8* head = nullptr;  // next read
    u8* end = nullptr;

    TFifoRaw() = default;
    TFifoRaw(const TFifoRaw&) = delete;
    TFifoRaw& operator=(const TFifoRaw&) = delete;
};

namespace IFifo {
// New capacity for wanted > capacity (granularity set on the way).
u32 GrowCapacity(TFifoRaw& f, u32 wanted, size_t elemSize);
// Makes the capacity at least wanted, keeping the elements in order.
void Reserve(TFifoRaw& f, u32 wanted, size_t elemSize);
void SetCount(TFifoRaw& f, u32 minCapacity, u32 count, size_t elemSize);
void Free(TFifoRaw& f);
}  // namespace IFifo

template <class T>
struct TFifo : TFifoRaw {
    ~TFifo() { IFifo::Free(*this); }

    u32 Count() const { return count; }
    void Push(const T& value) {
        if (count == capacity) IFifo::Reserve(*this, count + 1, sizeof(T));
        *reinterpret_cast<T*>(tail) = value;
        tail += sizeof(T);
        if (tail == end) tail = start;
        ++count;
    }
    T& Peek() {
        KV_ASSERT(count > 0);
        return *reinterpret_cast<T*>(head);
    }
    T Pop() {
        KV_ASSERT(count > 0);
        T value = *reinterpret_cast<T*>(head);
        head += sizeof(T);
        if (head == end) head = start;
        --count;
        return value;
    }
    // A smaller count drops the oldest elements; a larger one extends at the tail
    // (new elements uninitialised).
    void SetCount(u32 minCapacity, u32 newCount) {
        IFifo::SetCount(*this, minCapacity, newCount, sizeof(T));
    }
};
