#pragma once
// The welder's and the reducer's lookup table: integer keys to 32-bit values,
// open addressing with linear probing in one flat array, so a lookup touches
// one or two cache lines and a removal leaves no tombstone behind.

#include "base/rtl/Types.h"

#include <cstring>
#include <vector>

template <class Key>
class MeshReduceTable {
public:
    static constexpr u32 kNone = 0xFFFFFFFFu;

    MeshReduceTable() { Reset(0); }

    // Room for `count` entries at most half full.
    void Reset(u32 count) {
        u32 bits = 4;
        while ((u64(1) << bits) < u64(count) * 2) ++bits;
        m_shift = 64 - bits;
        m_mask = (u32(1) << bits) - 1;
        m_count = 0;
        // Every byte 0xFF: each value kNone (an empty place; its key is not read).
        m_slots.resize(size_t(m_mask) + 1);
        std::memset(static_cast<void*>(m_slots.data()), 0xFF, m_slots.size() * sizeof(Slot));
    }

    u32 Find(Key key) const {
        for (u32 i = Home(key);; i = (i + 1) & m_mask) {
            const Slot& s = m_slots[i];
            if (s.value == kNone) return kNone;
            if (s.key == key) return s.value;
        }
    }

    // Starts fetching the memory a lookup of key reads first.
    void Prefetch(Key key) const { __builtin_prefetch(&m_slots[Home(key)]); }

    // The value under key; when there is none, `value` is stored and returned
    // with *added set.
    u32 FindOrAdd(Key key, u32 value, bool* added) {
        if ((m_count + 1) * 2 > m_mask + 1) Grow();
        for (u32 i = Home(key);; i = (i + 1) & m_mask) {
            Slot& s = m_slots[i];
            if (s.value == kNone) {
                s = {key, value};
                ++m_count;
                *added = true;
                return value;
            }
            if (s.key == key) {
                *added = false;
                return s.value;
            }
        }
    }

    void Remove(Key key) {
        u32 i = Home(key);
        while (m_slots[i].key != key || m_slots[i].value == kNone) {
            if (m_slots[i].value == kNone) return;
            i = (i + 1) & m_mask;
        }
        // Shift later members of the probe run back into the hole.
        for (u32 j = (i + 1) & m_mask;; j = (j + 1) & m_mask) {
            const Slot& s = m_slots[j];
            if (s.value == kNone) break;
            const u32 home = Home(s.key);
            // s may move to i when its home is not cyclically in (i, j].
            if (((j - home) & m_mask) >= ((j - i) & m_mask)) {
                m_slots[i] = s;
                i = j;
            }
        }
        m_slots[i].value = kNone;
        --m_count;
    }

private:
    struct Slot {
        Key key;
        u32 value;
    };

    // A 32-bit key is a pair of 16-bit vertex numbers, high << 16 | low:
    // pairs of one high number sit together, so neighbouring vertices (close
    // in number in a mesh laid out for drawing) stay in a few cache lines.
    u32 Home(Key key) const {
        if constexpr (sizeof(Key) == 4)
            return ((u32(key) >> 16) * 8 + ((u32(key) * 0x9E3779B1u) >> 29)) & m_mask;
        else
            return u32((u64(key) * 0x9E3779B97F4A7C15ull) >> m_shift);
    }

    void Grow() {
        std::vector<Slot> old;
        old.swap(m_slots);
        Reset(m_mask + 1);
        for (const Slot& s : old) {
            if (s.value == kNone) continue;
            bool added;
            FindOrAdd(s.key, s.value, &added);
        }
    }

    std::vector<Slot> m_slots;
    u32 m_shift = 64;
    u32 m_mask = 0;
    u32 m_count = 0;
};
