// The ASIO driver list over the registry stand-in.

#include "sound/xmix/output/asiolist.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "host/audio/HostAudioAsio.h"
#include "host/registry/Registry.h"
#include "base/rtl/OsStr.h"
#include "sound/xmix/xmix_memory.h"

namespace {

// Builds a linked list of installed ASIO drivers from the registry and keeps at most one of them
// loaded through AsioDriverListLoad. Create appends an entry for each driver whose server file is
// found, Name gives its description cut to the caller's buffer, and Load looks a driver up by such
// a cut name. loaded holds the index of the current driver, and Unload and Current find the entry
// through it. The list owns its entries and the driver object.
const char kSrc[] = "asiolist";
const char16_t kAsioKey[] = u"software\\asio";
const char16_t kClassesKey[] = u"Software\\Classes\\clsid\\";

std::string Narrow(const std::u16string& text) {
    // Three bytes per UTF-16 unit are enough, as a surrogate pair takes two units and makes four
    // bytes; the extra one is for the terminator.
    std::string out(text.size() * 3 + 1, '\0');
    const s32 n = OsStrToUtf8(out.data(), text.c_str(), s32(out.size()));
    // A failed conversion gives an empty string. Trailing NULs are then removed, so it does not
    // matter whether the count took in the terminator.
    out.resize(n > 0 ? size_t(n) : 0);
    while (!out.empty() && out.back() == '\0') out.pop_back();
    return out;
}

// Copies at most size - 1 bytes and always terminates; size must be at least 1.
void CopyCut(char* to, size_t size, const std::string& from) {
    const size_t n = std::min(from.size(), size - 1);
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

// The name as a caller's buffer of length bytes holds it.
void Shorten(const char* name, char* buffer, s32 length) {
    if (!buffer || length <= 0) return;
    const size_t size = std::strlen(name);
    if (size < size_t(length)) {
        std::memcpy(buffer, name, size + 1);
        return;
    }
    if (length < 4) {
        // No room for the dots: what fits.
        std::memcpy(buffer, name, size_t(length - 1));
        buffer[length - 1] = '\0';
        return;
    }
    // The dots and the terminator take the last four bytes: a buffer of 32 holds names up to 31
    // characters whole, and a longer one as its first 28 and the dots.
    std::memcpy(buffer, name, size_t(length - 4));
    std::memcpy(buffer + length - 4, "...", 4);
}

// Indexes count from 0, so looking up -1, the mark for no loaded driver, gives null.
AsioDriverEntry* Find(AsioDriverList* list, s32 index) {
    for (AsioDriverEntry* e = list->head; e; e = e->next) {
        if (e->index == index) return e;
    }
    return nullptr;
}

}  // namespace

bool AsioClsidFromText(const char* text, u8* clsid) {
    std::memset(clsid, 0, 16);
    unsigned a, b, c, d[8];
    int used = 0;
    // The count of 11 leaves out the %n, which is reached only when the closing brace matched.
    // used therefore shows that the whole text was taken; clsid is still all zero on this way out.
    if (!text || std::strlen(text) != 38 ||
        std::sscanf(text, "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}%n", &a, &b, &c, &d[0], &d[1], &d[2], &d[3], &d[4],
                    &d[5], &d[6], &d[7], &used) != 11 ||
        used != 38) {
        return false;
    }
    // The first three fields are stored low byte first, the last eight bytes as written:
    // {00112233-4455-6677-8899-AABBCCDDEEFF} becomes 33 22 11 00 55 44 77 66 88 99 AA BB CC DD EE
    // FF.
    const u8 bytes[16] = {u8(a), u8(a >> 8), u8(a >> 16), u8(a >> 24), u8(b), u8(b >> 8), u8(c), u8(c >> 8),
                          u8(d[0]), u8(d[1]), u8(d[2]), u8(d[3]), u8(d[4]), u8(d[5]), u8(d[6]), u8(d[7])};
    std::memcpy(clsid, bytes, 16);
    return true;
}

XMixResult AsioDriverListCreate(AsioDriverList** out) {
    void* block = XMixMemCalloc(sizeof(AsioDriverList), kSrc, __LINE__, 0);
    if (!block) return kXMixErrMemory;
    auto* list = new (block) AsioDriverList{nullptr, 0, -1};
    // tail points at the link to fill next, so entries keep the registry's order, and with it
    // which of two like-named drivers is found first.
    AsioDriverEntry** tail = &list->head;
    std::u16string sub;
    for (u32 i = 0; host::RegistryGetSubkey(host::RegRoot::Machine, kAsioKey, i, &sub) == host::RegStatus::Ok; ++i) {
        const std::u16string key = std::u16string(kAsioKey) + u"\\" + sub;
        std::u16string clsidText, path;
        if (host::RegistryGetText(host::RegRoot::Machine, key, u"clsid", &clsidText) != host::RegStatus::Ok) continue;
        // The class's server must be a file that is there.
        const std::u16string server = kClassesKey + clsidText + u"\\InprocServer32";
        if (host::RegistryGetText(host::RegRoot::Machine, server, u"", &path) != host::RegStatus::Ok) continue;
        const std::string file = Narrow(path);
        if (file.empty() || access(file.c_str(), F_OK) != 0) continue;
        auto* entry = static_cast<AsioDriverEntry*>(XMixMemCalloc(sizeof(AsioDriverEntry), kSrc, __LINE__, 0));
        if (!entry) {
            AsioDriverListDestroy(list);
            return kXMixErrMemory;
        }
        // Drivers passed over above take no index, so indexes run from 0 to count - 1 without
        // gaps.
        entry->index = list->count++;
        AsioClsidFromText(Narrow(clsidText).c_str(), entry->clsid);
        std::u16string description;
        // A driver without a description goes by the name of its registry key.
        if (host::RegistryGetText(host::RegRoot::Machine, key, u"description", &description) != host::RegStatus::Ok) {
            description = sub;
        }
        CopyCut(entry->description, sizeof(entry->description), Narrow(description));
        CopyCut(entry->path, sizeof(entry->path), file);
        *tail = entry;
        tail = &entry->next;
    }
    *out = list;
    return kXMixOk;
}

void AsioDriverListUnload(AsioDriverList* list) {
    if (list->loaded < 0) return;
    if (AsioDriverEntry* e = Find(list, list->loaded)) {
        if (e->driver) e->driver->release();
        // Cleared so that AsioDriverListDestroy, which releases any driver still set in an entry,
        // does not release this one again.
        e->driver = nullptr;
    }
    list->loaded = -1;
}

void AsioDriverListDestroy(AsioDriverList* list) {
    if (!list) return;
    AsioDriverListUnload(list);
    for (AsioDriverEntry* e = list->head; e;) {
        AsioDriverEntry* next = e->next;
        if (e->driver) e->driver->release();
        XMixMemFree(e, kSrc, __LINE__, 0);
        e = next;
    }
    XMixMemFree(list, kSrc, __LINE__, 0);
}

s32 AsioDriverListName(AsioDriverList* list, s32 index, char* buffer, s32 length) {
    AsioDriverEntry* e = Find(list, index);
    if (!e) return kAsioListNoEntry;
    Shorten(e->description, buffer, length);
    return 0;
}

bool AsioDriverListLoad(AsioDriverList* list, const char* name) {
    char wanted[32];
    // Both names are cut to 32 bytes before they are compared, so a name that was handed out cut
    // to that size still matches. Of two long names alike in their first 28 characters, the
    // earlier entry is taken.
    Shorten(name, wanted, sizeof(wanted));
    AsioDriverEntry* found = nullptr;
    for (AsioDriverEntry* e = list->head; e && !found; e = e->next) {
        char own[32];
        Shorten(e->description, own, sizeof(own));
        if (std::strcmp(own, wanted) == 0) found = e;
    }
    if (!found) return false;
    char before[32] = {};
    AsioDriverEntry* current = Find(list, list->loaded);
    if (current) Shorten(current->description, before, sizeof(before));
    // The old driver goes before the new one is created, so two are not loaded at once. Its name
    // was copied first for the way back.
    AsioDriverListUnload(list);
    void* object = nullptr;
    if (host::AudioClassCreate(found->clsid, &object)) {
        found->driver = static_cast<host::AsioDriver*>(object);
        list->loaded = found->index;
        return true;
    }
    // Nothing is loaded during this inner call, so its own current is null and it cannot recurse
    // further. The answer stays false even when the earlier driver comes back.
    if (current && before[0]) AsioDriverListLoad(list, before);
    return false;
}

host::AsioDriver* AsioDriverListCurrent(AsioDriverList* list) {
    AsioDriverEntry* e = list ? Find(list, list->loaded) : nullptr;
    return e ? e->driver : nullptr;
}
