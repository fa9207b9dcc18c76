// Registry keys and values on the host store. The machine root only reads.
#include "platform/system/OsReg.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Path.h"
#include "base/rtl/Str.h"
#include "host/registry/Registry.h"

#include <string>

// What a non-root handle points to: a full path from its root, and the access word that later
// value writes check.
struct OsRegKey {
    host::RegRoot root;
    std::u16string path;
    u32 access;
};

namespace IOsReg {

// A request containing any of these bits counts as a write request. kRegAccessRead (0x20019)
// contains none, while kRegAccessWrite (0x20006) contains the first two.
constexpr u32 kSetValue = 0x2;
constexpr u32 kCreateSubKey = 0x4;
constexpr u32 kDelete = 0x10000;
constexpr u32 kWriteBits = kSetValue | kCreateSubKey | kDelete;

// Stand behind the two root handles. Their empty path makes a subkey's path start directly at the
// root.
OsRegKey s_machine{host::RegRoot::Machine, u"", kRegAccessRead};
OsRegKey s_user{host::RegRoot::User, u"", kRegAccessAll};

// The root handles are the numbers 1 and 2, not addresses, so every handle must pass through here
// before it is dereferenced.
const OsRegKey* Resolve(HRegKey key) {
    if (key == kRegLocalMachine) return &s_machine;
    if (key == kRegCurrentUser) return &s_user;
    return key;
}

// Skipping an empty side avoids a stray separator: "Software" and "App" give "Software\App". The
// subkey must not be null.
std::u16string Join(const std::u16string& parent, const char16_t* subkey) {
    std::u16string sub(subkey);
    if (parent.empty()) return sub;
    if (sub.empty()) return parent;
    return parent + u"\\" + sub;
}

std::u16string Name(const char16_t* name) { return name ? std::u16string(name) : std::u16string(); }

}  // namespace IOsReg

using namespace IOsReg;

// An existing key opened for reading skips the whole block, so it works under the machine root
// too. The parent's right matters only when the key is missing.
HRegKey OsRegCreateKey(HRegKey parent, const char16_t* subkey, u32 access) {
    KV_ASSERTM(parent && subkey, "OsReg");
    const OsRegKey* p = Resolve(parent);
    std::u16string path = Join(p->path, subkey);
    bool exists = host::RegistryKeyExists(p->root, path);
    if (!exists || (access & kWriteBits)) {
        // Creating needs the parent's right to, and writing a writable store.
        if (p->root == host::RegRoot::Machine) return nullptr;
        if (!exists && !(p->access & kCreateSubKey)) return nullptr;
        if (!exists && host::RegistryCreateKey(p->root, path) != host::RegStatus::Ok)
            return nullptr;
    }
    // The handle is owned by the caller and must go to OsRegCloseKey. It keeps the requested
    // access, not the parent's.
    return new OsRegKey{p->root, path, access};
}

HRegKey OsRegOpenKey(HRegKey parent, const char16_t* subkey, u32 access) {
    KV_ASSERTM(parent && subkey, "OsReg");
    const OsRegKey* p = Resolve(parent);
    std::u16string path = Join(p->path, subkey);
    if (!host::RegistryKeyExists(p->root, path)) return nullptr;
    if (p->root == host::RegRoot::Machine && (access & kWriteBits)) return nullptr;
    return new OsRegKey{p->root, path, access};
}

void OsRegCloseKey(HRegKey key) {
    // The roots were never allocated, so they must not reach delete.
    if (!key || key == kRegLocalMachine || key == kRegCurrentUser) return;
    delete key;
}

void OsRegDeleteKey(HRegKey key, const char16_t* subkey) {
    if (!key || !subkey) return;
    const OsRegKey* k = Resolve(key);
    host::RegistryDeleteKey(k->root, Join(k->path, subkey));
}

void OsRegGetString(HRegKey key, const char16_t* name, u32 size, char16_t* out) {
    KV_ASSERTM(out && size, "OsReg");
    // Cleared first, so each early return below leaves an empty text.
    out[0] = 0;
    if (!key) return;
    const OsRegKey* k = Resolve(key);
    std::u16string text;
    if (host::RegistryGetText(k->root, k->path, Name(name), &text) != host::RegStatus::Ok) return;
    StrCopyW(out, text.c_str(), size);
}

u32 OsRegGetDword(HRegKey key, const char16_t* name, u32* out) {
    KV_ASSERTM(out, "OsReg");
    if (!key) return 0;
    const OsRegKey* k = Resolve(key);
    return host::RegistryGetNumber(k->root, k->path, Name(name), out) == host::RegStatus::Ok;
}

void OsRegSetString(HRegKey key, const char16_t* name, const char16_t* text) {
    if (!key) return;
    const OsRegKey* k = Resolve(key);
    // The right comes from the handle's own access word, so a key opened with kRegAccessRead
    // ignores writes even under the user root.
    if (!(k->access & kSetValue)) return;
    host::RegistrySetText(k->root, k->path, Name(name), Name(text));
}

void OsRegSetDword(HRegKey key, const char16_t* name, u32 value) {
    if (!key) return;
    const OsRegKey* k = Resolve(key);
    if (!(k->access & kSetValue)) return;
    host::RegistrySetNumber(k->root, k->path, Name(name), value);
}

void OsRegDeleteValue(HRegKey key, const char16_t* name) {
    if (!key) return;
    const OsRegKey* k = Resolve(key);
    if (!(k->access & kSetValue)) return;
    host::RegistryDeleteValue(k->root, k->path, Name(name));
}

void OsRegGetSoftwareString(const char16_t* keyName, const char16_t* valueName, char16_t* out,
                            u32 size) {
    KV_ASSERTM(keyName && valueName && out && size, "OsReg");
    char16_t path[kPathMax];
    PathCombine(path, u"Software", keyName, kPathMax);
    HRegKey key = OsRegOpenKey(kRegLocalMachine, path, kRegAccessRead);
    // The fallback is decided by the key, not the value: if the machine key exists but lacks the
    // value, the result is empty and the user root is not consulted.
    if (!key) key = OsRegOpenKey(kRegCurrentUser, path, kRegAccessRead);
    if (!key) {
        out[0] = 0;
        return;
    }
    OsRegGetString(key, valueName, size, out);
    OsRegCloseKey(key);
}
