#include "base/rtl/OsSys.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/OsStr.h"

#include <cerrno>
#include <new>
#include <pwd.h>
#include <sys/random.h>
#include <unistd.h>
#include <vector>

namespace {

std::recursive_mutex& Mutex(OsCrit* crit) {
    return *std::launder(reinterpret_cast<std::recursive_mutex*>(crit->storage));
}

// 8-bit name -> UTF-16 output; empty when there is no name or no room.
void NameToOutput(const char* name, u32 size, char16_t* out) {
    if (!size) return;
    KV_ASSERT(out);
    out[0] = 0;
    if (name && *name) OsStrFromAnsi(out, name, s32(size));
}

}  // namespace

void OsCritInit(OsCrit* crit) {
    new (crit->storage) std::recursive_mutex;
}

void OsCritDelete(OsCrit* crit) {
    Mutex(crit).~recursive_mutex();
}

void OsCritEnter(OsCrit* crit) {
    Mutex(crit).lock();
}

void OsCritLeave(OsCrit* crit) {
    Mutex(crit).unlock();
}

u32 OsCreateGuid(u8 out[16]) {
    size_t got = 0;
    while (got < 16) {
        ssize_t n = getrandom(out + got, 16 - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        got += size_t(n);
    }
    // Version 4 in the top nibble of the third field (stored little-endian),
    // the standard variant in the first byte of the last field.
    out[7] = u8((out[7] & 0x0F) | 0x40);
    out[8] = u8((out[8] & 0x3F) | 0x80);
    return 1;
}

void OsGetUserName(u32 size, char16_t* out) {
    // At most 256 characters and the terminator, as the program's buffers expect.
    char name[257] = {};
    long bufSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(bufSize > 0 ? size_t(bufSize) : 16384);
    passwd pw;
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
        found->pw_name) {
        for (size_t i = 0; i + 1 < sizeof(name) && found->pw_name[i]; ++i)
            name[i] = found->pw_name[i];
    }
    NameToOutput(name, size, out);
}

void OsGetComputerName(u32 size, char16_t* out) {
    // The program's computer names hold at most 15 characters.
    char host[256] = {};
    if (gethostname(host, sizeof(host) - 1) != 0) host[0] = 0;
    host[15] = 0;
    NameToOutput(host, size, out);
}
