/*
 * Keeps the network settings of the whole process in one object behind a lock and fills it from
 * the registry on first use. Getters and setters alike take the lock and load first, so a value
 * that was set is not overwritten by a first load that comes later. NetSettingsReload only clears
 * the loaded mark; the next access reads the registry again and replaces what the setters stored.
 * Getters of texts and keys return pointers into the shared object, so a later set or load changes
 * what they show.
 */
#include "net/gc/NetSettings.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Mem.h"
#include "base/rtl/Path.h"
#include "base/rtl/Str.h"
#include "platform/io/ExeAddr.h"
#include "platform/system/OsReg.h"

#include <mutex>

namespace {

constexpr u32 kKeyParamsBytes = 136;
// Two digits for each byte of the longest key, with 64 units to spare for white space and the
// terminator.
constexpr u32 kHexChars = 2 * kNetCredentialKeyBytes + 64;

// An empty text or a size of 0 means "not set". Everything here is read and written under lock.
struct Settings {
    std::mutex lock;
    bool loaded = false;
    char domain[kNetDomainChars] = {};
    u8 keyParams[kKeyParamsBytes] = {};
    u32 keyParamsSize = 0;
    u8 credentialKey[kNetCredentialKeyBytes] = {};
    u32 credentialKeySize = 0;
    char16_t fileServers[kNetFileServerHosts][kNetFileServerChars] = {};
    char16_t diagTargets[kNetDiagTargets][kNetFileServerChars] = {};
    char16_t phonePayHost[kNetFileServerChars] = {};
    u32 sendNames = 1;
};

// The order is the index that the diagnostic getter and setter take.
constexpr const char16_t* kDiagNames[kNetDiagTargets] = {u"DiagWebProbe", u"DiagServer", u"DiagAuthServer",
                                                         u"DiagTrace"};

// A function-local static is built once on first use, even when threads race for it, so the
// settings can be used during other start-up code.
Settings& S() {
    static Settings s;
    return s;
}

void NetworkKey(char16_t key[260]) {
    StrPrintfW(key, 260, u"Software\\Quenstar\\%s\\Network", PathGetProductName());
}

// The value from the user store, else the machine store; empty when neither has it.
void ReadValue(const char16_t* name, char16_t* out, u32 size) {
    char16_t key[260];
    NetworkKey(key);
    out[0] = 0;
    for (HRegKey root : {kRegCurrentUser, kRegLocalMachine}) {
        HRegKey k = OsRegOpenKey(root, key, kRegAccessRead);
        if (!k) continue;
        OsRegGetString(k, name, size, out);
        OsRegCloseKey(k);
        // An empty text in the user store counts as missing, so the machine store is still asked.
        if (out[0]) return;
    }
}

// The number value from the user store, else the machine store -> 1 when found.
u32 ReadNumber(const char16_t* name, u32* out) {
    char16_t key[260];
    NetworkKey(key);
    for (HRegKey root : {kRegCurrentUser, kRegLocalMachine}) {
        HRegKey k = OsRegOpenKey(root, key, kRegAccessRead);
        if (!k) continue;
        const u32 found = OsRegGetDword(k, name, out);
        OsRegCloseKey(k);
        // Unlike a text, a stored 0 counts as found and hides the machine store's value.
        if (found) return 1;
    }
    return 0;
}

// Accepts a value of exactly the expected length or none at all. A missing value is silent, a
// malformed one is logged, and both give 0. A failed parse may already have written some bytes to
// out, so only the returned size says whether they count.
u32 ReadBytes(const char16_t* name, u8* out, u32 exact) {
    char16_t text[kHexChars];
    ReadValue(name, text, kHexChars);
    if (!text[0]) return 0;
    const u32 n = NetSettingsParseHex(text, out, exact);
    if (n == exact) return n;
    LogPrintW(2, u"Network setting \"%s\" is not %u bytes of hexadecimal text; ignored", name, exact);
    return 0;
}

// Lock held.
void LoadLocked(Settings& s) {
    if (s.loaded) return;
    s.loaded = true;
    char16_t text[kNetDomainChars];
    ReadValue(u"Domain", text, kNetDomainChars);
    u32 i = 0;
    // The domain is kept in narrow characters; anything outside ASCII becomes "?".
    for (; text[i] && i + 1 < kNetDomainChars; ++i) s.domain[i] = text[i] < 0x80 ? char(text[i]) : '?';
    s.domain[i] = 0;
    s.keyParamsSize = ReadBytes(u"KeyParams", s.keyParams, kKeyParamsBytes);
    s.credentialKeySize = ReadBytes(u"CredentialKey", s.credentialKey, kNetCredentialKeyBytes);
    u32 sendNames = 1;
    // Sending names is on unless a 0 is stored: a missing value and any other number both give 1.
    s.sendNames = ReadNumber(u"SendNames", &sendNames) && sendNames == 0 ? 0 : 1;
    for (u32 t = 0; t < kNetDiagTargets; ++t) ReadValue(kDiagNames[t], s.diagTargets[t], kNetFileServerChars);
    ReadValue(u"PhonePayHost", s.phonePayHost, kNetFileServerChars);
    for (u32 h = 0; h < kNetFileServerHosts; ++h) {
        char16_t name[16];
        // Host numbers start at 1 and the array at 0, so FileServer1 fills slot 0.
        StrPrintfW(name, 16, u"FileServer%u", h + 1);
        char16_t* text = s.fileServers[h];
        ReadValue(name, text, kNetFileServerChars);
        u8 address[kExeIoAddrBytes];
        // Only file servers are tested as addresses on loading; the diagnostic targets and the
        // phone pay host are kept as read.
        if (text[0] && !ExeAddrParse(address, text, 0)) {
            LogPrintW(2, u"Network setting \"%s\" is not an address a.b.c.d:port; ignored", name);
            text[0] = 0;
        }
    }
}

// dst and dstSize must belong to the shared settings, since the lock taken here is what guards
// them. Null bytes clear the value by setting its size to 0; the old bytes stay in place, but the
// getters then return null.
void SetBytes(u8* dst, u32* dstSize, u32 capacity, const u8* bytes, u32 size) {
    Settings& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    // Without this, the first getter would load the registry over the new bytes.
    LoadLocked(s);
    KV_ASSERT(size <= capacity);
    *dstSize = bytes ? size : 0;
    if (bytes) MemCopy(dst, bytes, size);
}

}  // namespace

const char* NetSettingsGetDomain() {
    Settings& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    LoadLocked(s);
    return s.domain;
}

// Null together with a size of 0 means no parameters are set.
const u8* NetSettingsGetKeyParams(u32* size) {
    Settings& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    LoadLocked(s);
    *size = s.keyParamsSize;
    return s.keyParamsSize ? s.keyParams : nullptr;
}

const u8* NetSettingsGetCredentialKey(u32* size) {
    Settings& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    LoadLocked(s);
    *size = s.credentialKeySize;
    return s.credentialKeySize ? s.credentialKey : nullptr;
}

// Null clears the domain.
void NetSettingsSetDomain(const char* domain) {
    Settings& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    LoadLocked(s);
    StrCopyA(s.domain, domain ? domain : "", kNetDomainChars);
}

void NetSettingsSetKeyParams(const u8* bytes, u32 size) {
    SetBytes(S().keyParams, &S().keyParamsSize, kKeyParamsBytes, bytes, size);
}

void NetSettingsSetCredentialKey(const u8* bytes, u32 size) {
    SetBytes(S().credentialKey, &S().credentialKeySize, kNetCredentialKeyBytes, bytes, size);
}

const char16_t* NetSettingsGetFileServer(u32 host) {
    KV_ASSERT(host >= 1 && host <= kNetFileServerHosts);
    Settings& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    LoadLocked(s);
    return s.fileServers[host - 1];
}

// The text is stored as given, without the address test made on loading. Null clears the entry,
// and longer texts are cut to fit.
void NetSettingsSetFileServer(u32 host, const char16_t* text) {
    KV_ASSERT(host >= 1 && host <= kNetFileServerHosts);
    Settings& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    LoadLocked(s);
    char16_t* out = s.fileServers[host - 1];
    u32 i = 0;
    for (; text && text[i] && i + 1 < kNetFileServerChars; ++i) out[i] = text[i];
    out[i] = 0;
}

const char16_t* NetSettingsGetDiagTarget(u32 which) {
    KV_ASSERT(which < kNetDiagTargets);
    Settings& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    LoadLocked(s);
    return s.diagTargets[which];
}

void NetSettingsSetDiagTarget(u32 which, const char16_t* text) {
    KV_ASSERT(which < kNetDiagTargets);
    Settings& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    LoadLocked(s);
    char16_t* out = s.diagTargets[which];
    u32 i = 0;
    for (; text && text[i] && i + 1 < kNetFileServerChars; ++i) out[i] = text[i];
    out[i] = 0;
}

const char16_t* NetSettingsGetPhonePayHost() {
    Settings& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    LoadLocked(s);
    return s.phonePayHost;
}

void NetSettingsSetPhonePayHost(const char16_t* text) {
    Settings& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    LoadLocked(s);
    u32 i = 0;
    for (; text && text[i] && i + 1 < kNetFileServerChars; ++i) s.phonePayHost[i] = text[i];
    s.phonePayHost[i] = 0;
}

u32 NetSettingsGetSendNames() {
    Settings& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    LoadLocked(s);
    return s.sendNames;
}

void NetSettingsSetSendNames(u32 on) {
    Settings& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    LoadLocked(s);
    s.sendNames = on ? 1 : 0;
}

// Reads nothing itself. Values given through the setters last until the next access after this
// call.
void NetSettingsReload() {
    Settings& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    s.loaded = false;
}

// White space may stand between bytes but not inside one: "0A ff" gives two bytes, "0 A" gives 0.
// Any error returns 0, the same as an empty text.
u32 NetSettingsParseHex(const char16_t* text, u8* out, u32 capacity) {
    KV_ASSERT(text && out);
    auto digit = [](char16_t c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    u32 n = 0;
    for (const char16_t* p = text; *p;) {
        if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') {
            ++p;
            continue;
        }
        const int hi = digit(p[0]);
        // The second digit is read only after a valid first one, so a text that ends on an odd
        // digit meets the terminator here and is not read beyond it.
        const int lo = hi < 0 ? -1 : digit(p[1]);
        // Text longer than the capacity fails as a whole and is not cut short, which lets
        // ReadBytes insist on an exact length.
        if (lo < 0 || n == capacity) return 0;
        out[n++] = u8(hi << 4 | lo);
        p += 2;
    }
    return n;
}
