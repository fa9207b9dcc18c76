#include "platform/system/InInstall.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Mem.h"
#include "base/rtl/Path.h"
#include "base/rtl/Str.h"
#include "platform/system/OsPath.h"
#include "platform/system/OsReg.h"

#include <atomic>

namespace {
const char* s_texts[kInTextCount];
u8 s_identifier[kInIdentifierBytes];
std::atomic<bool> s_setUp{false};

void ProductKey(char16_t* out, u32 size) {
    StrPrintfW(out, size, u"Software\\Quenstar\\%s", PathGetProductName());
}

// The root where "Path" is found, user first; null when not installed.
HRegKey OpenInstallKey(u32 access, char16_t* path, u32 size) {
    char16_t key[kInPathChars];
    ProductKey(key, kInPathChars);
    for (HRegKey root : {kRegCurrentUser, kRegLocalMachine}) {
        HRegKey k = OsRegOpenKey(root, key, access);
        if (!k) continue;
        OsRegGetString(k, u"Path", size, path);
        if (path[0]) return k;
        OsRegCloseKey(k);
    }
    return nullptr;
}
}  // namespace

void InSetup(const char* const* texts, const u8* identifier) {
    KV_ASSERT(texts && identifier);
    KV_ASSERTM(!s_setUp.exchange(true), "InInstall");
    for (u32 i = 0; i < kInTextCount; ++i) s_texts[i] = texts[i] ? texts[i] : "";
    MemCopy(s_identifier, identifier, kInIdentifierBytes);
}

const char* InGetTextA(u32 index) {
    KV_ASSERT(index < kInTextCount);
    return s_texts[index] ? s_texts[index] : "";
}

void InGetInstallPath(u32 size, char16_t* out) {
    KV_ASSERT(size && out);
    out[0] = 0;
    char16_t path[kInPathChars] = {};
    HRegKey key = OpenInstallKey(kRegAccessRead, path, kInPathChars);
    if (!key) return;
    OsRegCloseKey(key);
    if (!PathGetFullPath(out, path, size)) out[0] = 0;
}

u32 InVerifyGameAccess() {
    return 1;  // no per-game access control on this platform
}

void InGetUserDir(char16_t* out, u32 size) {
    KV_ASSERT(out && size);
    char16_t documents[kInPathChars];
    GetPersonalDir(documents, kInPathChars);
    if (!documents[0]) {
        out[0] = 0;
        return;
    }
    // The product title is installer text 0; without the texts the folder
    // takes the product's own name.
    char16_t title[kInPathChars];
    const char* text = s_setUp.load() ? InGetTextA(0) : "";
    u32 n = 0;
    for (; text[n] && n + 1 < kInPathChars; ++n) title[n] = char16_t(u8(text[n]));
    title[n] = 0;
    PathCombine(out, documents, title[0] ? title : PathGetProductName(), size);
}

s32 InGetTerritory() {
    char16_t key[kInPathChars];
    ProductKey(key, kInPathChars);
    for (HRegKey root : {kRegCurrentUser, kRegLocalMachine}) {
        HRegKey k = OsRegOpenKey(root, key, kRegAccessRead);
        if (!k) continue;
        u32 value = 0;
        const u32 found = OsRegGetDword(k, u"Territory", &value);
        OsRegCloseKey(k);
        if (found) return s32(value);
    }
    return -1;
}

void InSetTerritory(u32 territory) {
    char16_t path[kInPathChars] = {};
    HRegKey key = OpenInstallKey(kRegAccessAll, path, kInPathChars);
    if (!key) return;
    OsRegSetDword(key, u"Territory", territory);
    OsRegCloseKey(key);
}

u32 InUninstall() {
    LogPrintA(2, "Uninstall: not available");
    return 0;
}
