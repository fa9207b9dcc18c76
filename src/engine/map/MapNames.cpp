/*
 * Shares one counted string among equal names: Intern finds or adds the entry under the folded
 * key, and Release erases it with the last reference. The first spelling stays, so "Wind" followed
 * by "WIND" returns "Wind" twice.
 */
#include "engine/map/MapNames.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Str.h"

size_t MapNameTable::FoldHash::operator()(const std::u16string& key) const {
    return StrHashIW(key.c_str());
}

std::u16string MapNameTable::Fold(const char16_t* name) {
    std::u16string key(name);
    for (char16_t& c : key)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return key;
}

const char16_t* MapNameTable::Intern(const char16_t* name) {
    if (!name) return nullptr;
    std::u16string key = Fold(name);
    auto it = m_names.find(key);
    if (it == m_names.end()) {
        auto entry = std::make_unique<Entry>();
        entry->text = name;
        // The entry has its own allocation, so the text keeps its address while the table grows.
        it = m_names.emplace(std::move(key), std::move(entry)).first;
    }
    ++it->second->count;
    return it->second->text.c_str();
}

void MapNameTable::Release(const char16_t* name) {
    if (!name) return;
    auto it = m_names.find(Fold(name));
    // The pointer itself must match; an equal string in another buffer fails.
    KV_ASSERTM(it != m_names.end() && it->second->text.c_str() == name, "MapNameTable: not a shared name");
    KV_ASSERTM(it->second->count != 0, "MapNameTable: released too often");
    // After the last release the caller's pointer dangles, since it points into the erased entry.
    if (--it->second->count == 0) m_names.erase(it);
}

u32 MapNameTable::RefCount(const char16_t* name) const {
    if (!name) return 0;
    auto it = m_names.find(Fold(name));
    return it == m_names.end() ? 0 : it->second->count;
}
