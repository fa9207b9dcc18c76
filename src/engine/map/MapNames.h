#pragma once
// Shared, reference-counted copies of names, keyed without regard to the case
// of ASCII letters. Layers that name one sound or texture many times hold one
// string, so equal names compare by pointer.

#include "base/rtl/Types.h"

#include <memory>
#include <string>
#include <unordered_map>

class MapNameTable {
public:
    explicit MapNameTable(size_t buckets = 8) : m_names(buckets) {}
    // The table's copy of the name, with one reference more; null for null.
    const char16_t* Intern(const char16_t* name);
    // Drops one reference of a copy Intern gave (null: nothing); the copy
    // goes with its last reference. Any other pointer is a programming error.
    void Release(const char16_t* name);
    // The references held on the name (0: not in the table).
    u32 RefCount(const char16_t* name) const;
    u32 Size() const { return u32(m_names.size()); }

private:
    struct Entry {
        std::u16string text;
        u32 count = 0;
    };
    struct FoldHash {
        size_t operator()(const std::u16string& key) const;
    };
    static std::u16string Fold(const char16_t* name);
    std::unordered_map<std::u16string, std::unique_ptr<Entry>, FoldHash> m_names;
};
