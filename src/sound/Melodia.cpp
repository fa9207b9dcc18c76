/*
 * Binds an optional music library at run time and pulls PCM from it through C function pointers.
 * Loading takes the folder from the registry, opens the library, resolves its entry points and
 * initialises it; only then can a start succeed and hand out a ticket. Stop, format, data and
 * volume calls first compare their ticket with the current one and do nothing on a mismatch. The
 * module handle, the pointer table, the ticket and the state are shared by all these calls, and
 * unloading resets the first three.
 */
#include "sound/Melodia.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/OsStr.h"
#include "base/rtl/Path.h"
#include "host/audio/HostAudio.h"
#include "platform/system/OsReg.h"
#include "sound/SndMusic.h"

#include <atomic>

namespace {
constexpr u32 kFolderMax = 512;
constexpr u32 kFormatBytes = 18;  // the add-on's WAVEFORMATEX
constexpr u32 kStartBytes = 24;

using InitializeProc = int (*)();
using VoidProc = void (*)();
using StartProc = int (*)(const void* record);
using FormatProc = int (*)(void* format);
using DataProc = u32 (*)(void* destination, u32 length);
using VolumeProc = int (*)();

struct Binding {
    InitializeProc initialize = nullptr;
    VoidProc destroy = nullptr;
    void* setLogging = nullptr;  // must exist; never called
    StartProc start = nullptr;
    VoidProc stop = nullptr;
    FormatProc getFormat = nullptr;
    DataProc getData = nullptr;
    VolumeProc getVolume = nullptr;
};

host::AudioModule* s_module = nullptr;
Binding s_bind;
// Read by the decode thread while the game thread starts and stops pieces.
std::atomic<u32> s_ticket{0};
std::atomic<u32> s_state{0};
std::atomic<u32> s_overReportLogged{0};

// Zero is refused explicitly, since s_ticket is also 0 while nothing plays and would otherwise
// match.
bool Current(u32 ticket) {
    return ticket && ticket == s_ticket.load();
}

template <typename T>
bool Bind(T* slot, const char* name) {
    *slot = reinterpret_cast<T>(host::AudioModuleSymbol(s_module, name));
    return *slot != nullptr;
}

u16 Le16(const u8* p) {
    return u16(p[0] | p[1] << 8);
}
// Widening to u32 before shifting keeps a high top byte out of the sign bit of int. Bytes 44 AC 00
// 00 (hex) give 44100.
u32 Le32(const u8* p) {
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}
void Put32(u8* p, u32 v) {
    for (int i = 0; i < 4; ++i) p[i] = u8(v >> (8 * i));
}
}  // namespace

u32 MusicLinkLoad() {
    s_state = 0;
    char16_t folder[kFolderMax] = {};
    OsRegGetSoftwareString(u"MusicLink", u"MusicPath", folder, kFolderMax);
    if (!folder[0]) {
        MusicLinkUnload();
        return 0;
    }
    // A folder is registered, so from here a failure leaves state 1 rather than 0.
    s_state = 1;
    char16_t path[kFolderMax];
    PathCombine(path, folder, IMelodia::kLibraryName, kFolderMax);
    char native[kFolderMax * 4];
    // Only an absolute folder: the library is never searched for.
    if (OsPathToNative(native, path, s32(sizeof native)) > 0) s_module = host::AudioModuleOpenPath(native);
    // The chain stops at the first missing symbol, so later slots stay null; one absent export
    // rejects the whole library.
    const bool bound = s_module && Bind(&s_bind.initialize, "MelodiaInitialize") &&
                       Bind(&s_bind.destroy, "MelodiaDestroy") && Bind(&s_bind.setLogging, "MelodiaSetLogging") &&
                       Bind(&s_bind.start, "MelodiaStart") && Bind(&s_bind.stop, "MelodiaStop") &&
                       Bind(&s_bind.getFormat, "MelodiaGetFormat") && Bind(&s_bind.getData, "MelodiaGetData") &&
                       Bind(&s_bind.getVolume, "MelodiaGetVolume");
    if (bound && s_bind.initialize()) {
        s_state = 2;
        return 1;
    }
    // Not initialised: nothing to destroy.
    s_bind.destroy = nullptr;
    MusicLinkUnload();
    return 0;
}

// The order matters: destroy runs while the library is still open, and the pointers into it are
// cleared before it closes. With nothing loaded, this only resets the state.
void MusicLinkUnload() {
    if (s_bind.destroy) s_bind.destroy();
    s_bind = {};
    s_ticket = 0;
    if (s_module) host::AudioModuleClose(s_module);
    s_module = nullptr;
    // State 1 survives, so a failed load can still be told from no add-on at all.
    if (s_state != 1) s_state = 0;
}

u32 MusicLinkStart(const SndMusicStartRecord* record) {
    KV_ASSERT(record);
    if (!s_bind.start) return 0;
    // The record is packed by hand, little-endian: version at 0, the two values at 4 and 8, three
    // callbacks at 12, 16 and 20, 24 bytes in all.
    u8 bytes[kStartBytes];
    Put32(bytes, record->version);
    Put32(bytes + 4, record->valueA);
    Put32(bytes + 8, record->valueB);
    for (u32 i = 0; i < 3; ++i) Put32(bytes + 12 + 4 * i, record->callbacks[i]);
    if (!s_bind.start(bytes)) return 0;
    s_state = 3;
    // Incrementing first means a start from idle returns 1, keeping 0 free to mean failure.
    return ++s_ticket;
}

void MusicLinkStop(u32 ticket) {
    if (!Current(ticket)) return;
    KV_ASSERTM(s_bind.stop, "Melodia: MelodiaStop not bound");
    s_bind.stop();
    s_ticket = 0;
    s_state = 2;
}

u32 MusicLinkGetFormat(u32 ticket, SndWaveFormat* out) {
    if (!Current(ticket)) return 0;
    KV_ASSERTM(s_bind.getFormat, "Melodia: MelodiaGetFormat not bound");
    u8 bytes[kFormatBytes + 14] = {};  // spare room for an add-on that writes a longer record
    if (!s_bind.getFormat(bytes)) return 0;
    *out = {Le16(bytes), Le16(bytes + 2), Le32(bytes + 4), Le32(bytes + 8), Le16(bytes + 12), Le16(bytes + 14),
            Le16(bytes + 16)};
    return 1;
}

// Keeps asking until the request is filled or the add-on returns 0, so a short result means it had
// no more to give. For 4096 bytes answered with 1024, the next call asks for 3072 at offset 1024.
u32 MusicLinkGetData(u32 ticket, void* destination, u32 length) {
    if (!Current(ticket)) return 0;
    KV_ASSERTM(s_bind.getData, "Melodia: MelodiaGetData not bound");
    u8* dest = static_cast<u8*>(destination);
    u32 done = 0;
    while (done < length) {
        u32 got = s_bind.getData(dest + done, length - done);
        if (!got) break;
        if (got > length - done) {
            // The exchange lets only the first over-report reach the log.
            if (!s_overReportLogged.exchange(1))
                LogPrintA(2, "Music add-on reported %u bytes where %u were asked", got, length - done);
            // Without the clamp, done would pass length and the returned count would exceed the
            // request.
            got = length - done;
        }
        done += got;
    }
    return done;
}

s32 MusicLinkGetVolume(u32 ticket) {
    if (!Current(ticket)) return 0;
    KV_ASSERTM(s_bind.getVolume, "Melodia: MelodiaGetVolume not bound");
    return s_bind.getVolume();
}

u32 MusicLinkGetState() {
    return s_state;
}

u32 IMelodia::CurrentTicket() {
    return s_ticket;
}
