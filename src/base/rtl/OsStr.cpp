// Text conversions, the thread's last error, atomics and processor identification.
#include "base/rtl/OsStr.h"

#include "base/rtl/EdAssert.h"

#include <atomic>
#include <cerrno>
#include <cpuid.h>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <mutex>
#include <string>

namespace IOsStr {

// Converts text between UTF-16 and UTF-8 or a legacy code page, maps POSIX errors to the program's
// codes and back, and wraps atomics and CPUID. The public conversion calls all end in ToCodePage
// or FromCodePage; these handle UTF-8 with the code here and other pages through cached iconv
// descriptors guarded by s_converterLock. The Ansi calls use a process-wide code page, which
// OsSetAnsiCodePage changes, while the last error is kept per thread. Conversions stop at the
// terminating zero, and an output size of 0 asks for the length without it.
constexpr char32_t kReplacement = 0xFFFD;

std::atomic<u32> s_ansiCodePage{kOsCodePageUtf8};
// One value per thread, so a failure in one thread cannot replace the code another is about to
// read. Calls that succeed do not generally reset it.
thread_local u32 t_lastError = 0;

// The system's name for each legacy code page the content may use.
const char* CodePageName(u32 codePage) {
    // This switch also defines which legacy pages exist: a page without a name here is refused by
    // ToCodePage and gets no converter.
    switch (codePage) {
    case kOsCodePageWestern: return "CP1252";
    case kOsCodePageKorean: return "CP949";
    case kOsCodePageSimplifiedChinese: return "CP936";
    case kOsCodePageTraditionalChinese: return "CP950";
    case kOsCodePageJapanese: return "CP932";
    default: return nullptr;
    }
}

// iconv descriptors are costly to open and not safe to share between threads
// without a lock; one pair per code page is cached for the whole run.
struct Converter {
    // Both descriptors start as iconv's failure value, which is (iconv_t)-1 and not null.
    u32 codePage = 0;
    iconv_t toWide = reinterpret_cast<iconv_t>(-1);
    iconv_t fromWide = reinterpret_cast<iconv_t>(-1);
};
constexpr int kMaxConverters = 8;
Converter s_converters[kMaxConverters];
int s_converterCount = 0;
std::mutex s_converterLock;

// Caller holds s_converterLock.
Converter* FindConverter(u32 codePage) {
    // Entries are neither moved nor closed once stored, so a returned pointer stays valid. The
    // descriptors carry conversion state, however, so it may be used only while the lock is held.
    for (int i = 0; i < s_converterCount; ++i) {
        if (s_converters[i].codePage == codePage) return &s_converters[i];
    }
    const char* name = CodePageName(codePage);
    if (!name || s_converterCount == kMaxConverters) return nullptr;
    Converter c;
    c.codePage = codePage;
    // Naming the byte order keeps iconv from writing or expecting a byte order mark, and lets the
    // callers copy units as plain little-endian bytes.
    c.toWide = iconv_open("UTF-16LE", name);
    c.fromWide = iconv_open(name, "UTF-16LE");
    if (c.toWide == reinterpret_cast<iconv_t>(-1) || c.fromWide == reinterpret_cast<iconv_t>(-1)) {
        // Either direction may have failed alone; the one that opened is closed, and nothing is
        // cached, so a later call tries again.
        if (c.toWide != reinterpret_cast<iconv_t>(-1)) iconv_close(c.toWide);
        if (c.fromWide != reinterpret_cast<iconv_t>(-1)) iconv_close(c.fromWide);
        return nullptr;
    }
    s_converters[s_converterCount] = c;
    return &s_converters[s_converterCount++];
}

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Length in units of the character starting at s (1, or 2 for a whole pair).
size_t CharUnits(const char16_t* s) { return IsHigh(s[0]) && IsLow(s[1]) ? 2 : 1; }

// Writes the UTF-8 form of c at out; its length (1 to 4).
size_t PutUtf8(char* out, char32_t c) {
    // The lead byte carries the length and each further byte six bits: U+20AC becomes E2 82 AC.
    // The value is not checked here; callers replace lone surrogates beforehand.
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = char(0xC0 | (c >> 6));
        out[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = char(0xE0 | (c >> 12));
        out[1] = char(0x80 | ((c >> 6) & 0x3F));
        out[2] = char(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (c >> 18));
    out[1] = char(0x80 | ((c >> 12) & 0x3F));
    out[2] = char(0x80 | ((c >> 6) & 0x3F));
    out[3] = char(0x80 | (c & 0x3F));
    return 4;
}

void AppendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += char16_t(c);
    } else {
        // Leaves 20 bits, ten for each half: U+1F600 gives 0xF600, then D83D and DE00.
        c -= 0x10000;
        out += char16_t(0xD800 | (c >> 10));
        out += char16_t(0xDC00 | (c & 0x3FF));
    }
}

// Decodes one UTF-8 character at s; malformed, overlong, surrogate and
// out-of-range sequences give U+FFFD for their first byte.
char32_t DecodeUtf8(const unsigned char*& s) {
    // Always consumes at least one byte, so the caller's loop ends; the caller must not call it at
    // the terminator.
    unsigned char b = *s++;
    if (b < 0x80) return b;
    int more;
    char32_t c;
    char32_t min;
    // The lead ranges leave out C0 and C1, which could only start overlong forms, and F5 upwards,
    // which would exceed U+10FFFF.
    if (b >= 0xC2 && b <= 0xDF) {
        more = 1, c = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        more = 2, c = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        more = 3, c = b & 0x07, min = 0x10000;
    } else {
        return kReplacement;
    }
    // Works on a copy of the position. On an error s has passed only the lead byte, so the
    // following bytes are decoded afresh: the overlong E0 80 80 gives three U+FFFD.
    const unsigned char* p = s;
    for (int i = 0; i < more; ++i, ++p) {
        // The terminating zero fails this test too, so a sequence cut off at the end of the string
        // does not read past it.
        if ((*p & 0xC0) != 0x80) return kReplacement;
        c = (c << 6) | (*p & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kReplacement;
    s = p;
    return c;
}

// The longest form of one character that EncodeChar writes.
constexpr size_t kMaxCharBytes = 16;

// One UTF-16 character (1 or 2 units) in the given code page, '?' when it has
// no form there: its length at out, or -1 when the page has no converter.
// UTF-8 takes no lock and no heap: the fatal report converts its paths with it
// from a signal handler.
int EncodeChar(u32 codePage, const char16_t* s, size_t units, char* out) {
    if (codePage == kOsCodePageUtf8) {
        char32_t c = s[0];
        if (units == 2) {
            // Joins the halves: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = U+1F600.
            c = 0x10000 + ((char32_t(s[0]) - 0xD800) << 10) + (char32_t(s[1]) - 0xDC00);
        } else if (IsHigh(s[0]) || IsLow(s[0])) {
            c = kReplacement;
        }
        return int(PutUtf8(out, c));
    }
    // Returns before the lock is taken, so ASCII text costs no locking or iconv call even in a
    // legacy page.
    if (s[0] < 0x80) {
        out[0] = char(s[0]);  // every supported legacy page keeps ASCII
        return 1;
    }
    std::lock_guard<std::mutex> lock(s_converterLock);
    Converter* conv = FindConverter(codePage);
    if (!conv) return -1;
    char in[4];
    std::memcpy(in, s, units * 2);
    char* inp = in;
    size_t inLeft = units * 2;
    char* outp = out;
    size_t outLeft = kMaxCharBytes;
    // Resets the shared descriptor, as an earlier conversion that failed may have left state
    // behind.
    iconv(conv->fromWide, nullptr, nullptr, nullptr, nullptr);
    // Input left over counts as a failure like an error does. Whatever iconv had written is
    // replaced by a single '?'.
    if (iconv(conv->fromWide, &inp, &inLeft, &outp, &outLeft) == size_t(-1) || inLeft != 0) {
        out[0] = '?';
        return 1;
    }
    // Flush any shift state so each character stands on its own.
    iconv(conv->fromWide, nullptr, nullptr, &outp, &outLeft);
    return int(outp - out);
}

// Appends to out. False means that the page has no converter; bad input does not fail but leaves
// U+FFFD in the text.
bool DecodeString(u32 codePage, const char* str, std::u16string& out) {
    if (codePage == kOsCodePageUtf8) {
        auto* s = reinterpret_cast<const unsigned char*>(str);
        while (*s) AppendUtf16(out, DecodeUtf8(s));
        return true;
    }
    std::lock_guard<std::mutex> lock(s_converterLock);
    Converter* conv = FindConverter(codePage);
    if (!conv) return false;
    iconv(conv->toWide, nullptr, nullptr, nullptr, nullptr);
    char* inp = const_cast<char*>(str);
    size_t inLeft = std::strlen(str);
    char buf[256];
    // Each round fills up to 128 units. A full buffer (E2BIG) just starts the next round, as iconv
    // has already moved inp past what it converted.
    while (inLeft) {
        char* outp = buf;
        size_t outLeft = sizeof buf;
        size_t r = iconv(conv->toWide, &inp, &inLeft, &outp, &outLeft);
        // The bytes are joined low byte first, matching the UTF-16LE of the descriptor; a pair 41
        // 00 becomes 0x0041.
        for (char* p = buf; p < outp; p += 2) {
            out += char16_t(u8(p[0]) | (u8(p[1]) << 8));
        }
        if (r == size_t(-1) && errno != E2BIG) {
            // A byte with no meaning in the code page, or a cut lead byte.
            out += char16_t(kReplacement);
            // Skips a single byte, so what follows a stray byte is still decoded, and inLeft
            // shrinks even when iconv made no progress. The state is reset before going on.
            ++inp;
            --inLeft;
            iconv(conv->toWide, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return true;
}

// Measures or writes one character at a time, so a short buffer ends on a whole character. The
// result excludes the terminator. When the text is cut it is the length written, not the length
// needed, so callers that must detect cutting measure first with size 0.
s32 ToCodePage(char* out, const char16_t* str, s32 outSize, u32 codePage) {
    KV_ASSERTM(outSize >= 0 && (out || outSize == 0), "OsStr");
    // Checked before the text, because ASCII characters never reach the converter and would
    // otherwise be accepted for an unknown page.
    if (codePage != kOsCodePageUtf8 && !CodePageName(codePage)) {
        if (outSize > 0) out[0] = 0;
        return 0;
    }
    size_t written = 0;
    // A null string is treated as an empty one: the result is 0 and the buffer holds just a
    // terminator.
    if (str) {
        for (const char16_t* s = str; *s;) {
            const size_t units = CharUnits(s);
            char one[kMaxCharBytes];
            const int n = EncodeChar(codePage, s, units, one);
            if (n < 0) {
                if (outSize > 0) out[0] = 0;
                return 0;
            }
            s += units;
            if (outSize > 0) {
                // One place is kept for the terminator. With outSize 4, "a" followed by U+20AC in
                // UTF-8 stops after "a", since 1 + 3 exceeds 3.
                if (written + size_t(n) > size_t(outSize - 1)) break;
                std::memcpy(out + written, one, size_t(n));
            }
            written += size_t(n);
        }
    }
    if (outSize > 0) out[written] = 0;
    return s32(written);
}

// Decodes the whole text into a temporary string first and then copies what fits, so even a
// measuring call allocates memory.
s32 FromCodePage(char16_t* out, const char* str, s32 outSize, u32 codePage) {
    KV_ASSERTM(outSize >= 0 && (out || outSize == 0), "OsStr");
    std::u16string units;
    if (str && !DecodeString(codePage, str, units)) {
        if (outSize > 0) out[0] = 0;
        return 0;
    }
    if (outSize == 0) return s32(units.size());
    size_t n = units.size();
    if (n > size_t(outSize - 1)) {
        n = size_t(outSize - 1);
        // units[n] exists because this branch runs only when text is left over. For 'a', D83D,
        // DE00 and outSize 3, n is first 2 and drops to 1, leaving just 'a'.
        if (n > 0 && IsHigh(units[n - 1]) && IsLow(units[n])) --n;  // keep pairs whole
    }
    std::memcpy(out, units.data(), n * sizeof(char16_t));
    out[n] = 0;
    return s32(n);
}

}  // namespace IOsStr

using namespace IOsStr;

bool OsSetAnsiCodePage(u32 codePage) {
    // Opening the converter here proves that the system supports the page; if it does not, the
    // current page stays in force. UTF-8 needs no converter.
    if (codePage != kOsCodePageUtf8) {
        std::lock_guard<std::mutex> lock(s_converterLock);
        if (!FindConverter(codePage)) return false;
    }
    s_ansiCodePage.store(codePage);
    return true;
}

u32 OsGetAnsiCodePage() { return s_ansiCodePage.load(); }

s32 OsStrToAnsi(char* out, const char16_t* str, s32 outSize) {
    // The page is read once per call, so a change by another thread cannot mix two pages within
    // one text.
    return ToCodePage(out, str, outSize, s_ansiCodePage.load());
}

s32 OsStrToCodePage(char* out, const char16_t* str, s32 outSize, u32 codePage) {
    return ToCodePage(out, str, outSize, codePage);
}

s32 OsStrFromAnsi(char16_t* out, const char* str, s32 outSize) {
    return FromCodePage(out, str, outSize, s_ansiCodePage.load());
}

s32 OsStrFromCodePage(char16_t* out, const char* str, s32 outSize, u32 codePage) {
    return FromCodePage(out, str, outSize, codePage);
}

s32 OsStrToUtf8(char* out, const char16_t* str, s32 outSize) {
    return ToCodePage(out, str, outSize, kOsCodePageUtf8);
}

s32 OsStrFromUtf8(char16_t* out, const char* str, s32 outSize) {
    return FromCodePage(out, str, outSize, kOsCodePageUtf8);
}

// ---------------------------------------------------------------------------

s32 OsPathToNative(char* out, const char16_t* path, s32 outSize) {
    KV_ASSERTM(out && outSize > 0, "OsStr");
    out[0] = 0;
    if (!path || !path[0]) return 0;
    const char16_t* p = path;
    // Drive letters have no meaning here and are dropped: "C:\data\x" becomes "/data/x", and
    // "D:\data\x" names the same file.
    if (((p[0] >= u'A' && p[0] <= u'Z') || (p[0] >= u'a' && p[0] <= u'z')) && p[1] == u':') {
        p += 2;
    }
    s32 need = OsStrToUtf8(nullptr, p, 0);
    // need leaves out the terminator, so equality is already too long. Returning 0 with an empty
    // out is how callers learn of it, as the conversion itself would cut silently. A bare "C:"
    // ends here too.
    if (need == 0 || need >= outSize) return 0;
    OsStrToUtf8(out, p, outSize);
    for (char* c = out; *c; ++c) {
        // Replacing single bytes cannot damage other characters, because in UTF-8 every byte of a
        // multi-byte character is 0x80 or above.
        if (*c == '\\') *c = '/';
    }
    return need;
}

// No drive letter is added, so "/data/x" becomes "\data\x". As in OsPathToNative, a path that does
// not fit gives 0 and an empty out.
s32 OsPathFromNative(char16_t* out, const char* path, s32 outSize) {
    KV_ASSERTM(out && outSize > 0, "OsStr");
    out[0] = 0;
    if (!path || !path[0]) return 0;
    s32 need = OsStrFromUtf8(nullptr, path, 0);
    if (need >= outSize) return 0;
    OsStrFromUtf8(out, path, outSize);
    for (char16_t* c = out; *c; ++c) {
        if (*c == u'/') *c = u'\\';
    }
    return need;
}

// ---------------------------------------------------------------------------

u32 OsGetLastError() { return t_lastError; }

void OsSetLastError(u32 error) { t_lastError = error; }

// Several POSIX errors share one code, so the original cannot always be recovered: EPERM and EROFS
// both become "access denied", which ErrnoFromError turns into EACCES.
u32 OsErrorFromErrno(int err) {
    switch (err) {
    case 0: return kOsErrSuccess;
    case ENOENT: return kOsErrFileNotFound;
    case ENOTDIR: return kOsErrPathNotFound;
    case EMFILE:
    case ENFILE: return kOsErrTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS: return kOsErrAccessDenied;
    case EBADF: return kOsErrInvalidHandle;
    case ENOMEM: return kOsErrNotEnoughMemory;
    case EXDEV: return kOsErrNotSameDevice;
    case EWOULDBLOCK: return kOsErrSharingViolation;
    case ENOSYS:
    case EOPNOTSUPP: return kOsErrNotSupported;
    case EINVAL: return kOsErrInvalidParameter;
    case ENOSPC:
    case EDQUOT: return kOsErrDiskFull;
    case ERANGE: return kOsErrInsufficientBuffer;
    case EILSEQ: return kOsErrInvalidName;
    case ENOTEMPTY: return kOsErrDirNotEmpty;
    case EEXIST: return kOsErrAlreadyExists;
    case ENAMETOOLONG: return kOsErrFilenameTooLong;
    case EISDIR: return kOsErrDirectory;
    // Errors without a code of their own keep their number under a marker bit: 40 becomes
    // 0x20000028, and ErrnoFromError gets 40 back by clearing the bit. A new case above needs its
    // counterpart there, or its message is lost.
    default: return 0x20000000u | u32(err);
    }
}

namespace IOsStr {
// The POSIX error behind a code, for its message.
int ErrnoFromError(u32 error) {
    if (error & 0x20000000u) return int(error & ~0x20000000u);
    switch (error) {
    case kOsErrSuccess: return 0;
    case kOsErrFileNotFound: return ENOENT;
    case kOsErrPathNotFound: return ENOTDIR;
    case kOsErrTooManyOpenFiles: return EMFILE;
    case kOsErrAccessDenied: return EACCES;
    case kOsErrInvalidHandle: return EBADF;
    case kOsErrNotEnoughMemory: return ENOMEM;
    case kOsErrNotSameDevice: return EXDEV;
    case kOsErrSharingViolation: return EWOULDBLOCK;
    case kOsErrNotSupported: return EOPNOTSUPP;
    case kOsErrFileExists: return EEXIST;
    case kOsErrInvalidParameter: return EINVAL;
    case kOsErrDiskFull: return ENOSPC;
    case kOsErrInsufficientBuffer: return ERANGE;
    case kOsErrInvalidName: return EILSEQ;
    case kOsErrDirNotEmpty: return ENOTEMPTY;
    case kOsErrAlreadyExists: return EEXIST;
    case kOsErrFilenameTooLong: return ENAMETOOLONG;
    case kOsErrDirectory: return EISDIR;
    // -1 marks a code with no POSIX counterpart; OsFormatSystemMessage then prints the number
    // instead.
    default: return -1;
    }
}
}  // namespace IOsStr

u32 OsFormatSystemMessage(u32 error, u32 size, char16_t* out) {
    // The text is cut to fit the buffer and the length written is returned, without the
    // terminator.
    KV_ASSERTM(size != 0 && out, "OsStr");
    char text[256];
    int err = ErrnoFromError(error);
    const char* msg;
    if (err < 0) {
        std::snprintf(text, sizeof text, "Unknown error %u", error);
        msg = text;
    } else {
        // The GNU form returns the text, which may or may not be in the buffer.
        msg = strerror_r(err, text, sizeof text);
    }
    std::string line(msg);
    // Line breaks become spaces, so the message stays on one line in a log or dialog.
    for (char& c : line) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    // The conversion takes a signed size; without the limit a size above 0x7FFFFFFF would turn
    // negative and trip its assertion.
    s32 max = size > 0x7FFFFFFF ? 0x7FFFFFFF : s32(size);
    return u32(OsStrFromUtf8(out, line.c_str(), max));
}

// ---------------------------------------------------------------------------

s32 OsAtomicAdd(s32* address, s32 addend) {
    // Returns the value from before the addition: adding 3 to 5 stores 8 and returns 5. A caller
    // counting references must apply the addend itself to know the new count.
    return __atomic_fetch_add(address, addend, __ATOMIC_SEQ_CST);
}

s32 OsAtomicExchange(s32* address, s32 value) {
    // Returns the old value, so of several threads that exchange 1 into a zero flag exactly one
    // gets the 0.
    return __atomic_exchange_n(address, value, __ATOMIC_SEQ_CST);
}

// ---------------------------------------------------------------------------

void OsCpuReadRegisters(OsCpuRegisters* regs) {
    // Leaves that the processor lacks stay zero, so later tests on their bits simply find the
    // features absent.
    std::memset(regs, 0, sizeof *regs);
    unsigned a, b, c, d;
    // Every x86-64 processor has CPUID; __get_cpuid_max also checks the EFLAGS bit.
    if (__get_cpuid_max(0, nullptr) == 0) return;
    regs->hasCpuid = true;
    __cpuid(0, a, b, c, d);
    regs->maxLeaf = a;
    // The vendor text is spread over EBX, EDX and ECX in that order; copying them as B, C, D would
    // scramble it.
    std::memcpy(regs->vendor + 0, &b, 4);
    std::memcpy(regs->vendor + 4, &d, 4);
    std::memcpy(regs->vendor + 8, &c, 4);
    // A leaf is read only after checking the reported maximum, because the answer to a leaf beyond
    // it is not meaningful.
    if (regs->maxLeaf >= 1) {
        __cpuid(1, a, b, c, d);
        regs->leaf1Eax = a;
        regs->leaf1Ecx = c;
        regs->leaf1Edx = d;
    }
    // Extended leaves have a maximum of their own, unrelated to maxLeaf, and it must be asked for
    // separately.
    __cpuid(0x80000000u, a, b, c, d);
    regs->maxExtLeaf = a;
    if (regs->maxExtLeaf >= 0x80000001u) {
        __cpuid(0x80000001u, a, b, c, d);
        regs->ext1Edx = d;
    }
}

void OsCpuInfoFromRegisters(const OsCpuRegisters& regs, u16* mask, char vendor[12],
                            u32* signature) {
    std::memset(vendor, 0, 4);
    *signature = 0;
    if (!regs.hasCpuid) return;
    // All 12 bytes are text and no terminator follows, so the result must be compared or printed
    // by length.
    std::memcpy(vendor, regs.vendor, 12);
    if (regs.maxLeaf < 1) return;
    *signature = regs.leaf1Eax & 0xFFF;
    u32 edx = regs.leaf1Edx;
    u32 ecx = regs.leaf1Ecx;
    // Collected here and merged into *mask with OR at the end. Bits the caller had set survive, so
    // the mask must be initialised before the call; the early returns above leave it untouched.
    u16 bits = 0;
    // The extended bit is trusted only for this vendor string; on other processors it is ignored
    // even when set.
    if (regs.maxExtLeaf >= 0x80000001u && std::memcmp(regs.vendor, "AuthenticAMD", 12) == 0 &&
        (regs.ext1Edx & (1u << 31))) {
        bits |= kOsCpu3DNow;
    }
    if (edx & (1u << 15)) bits |= kOsCpuCmov;
    if (ecx & (1u << 7)) bits |= kOsCpuEcx7;
    if (edx & (1u << 28)) bits |= kOsCpuHtt;
    if (edx & (1u << 23)) bits |= kOsCpuMmx;
    if (edx & (1u << 18)) bits |= kOsCpuSerial;
    if (edx & (1u << 25)) bits |= kOsCpuSse;
    if (edx & (1u << 26)) bits |= kOsCpuSse2;
    if (ecx & (1u << 0)) bits |= kOsCpuSse3;
    if (edx & (1u << 4)) bits |= kOsCpuTsc;
    *mask |= bits;
}

void OsGetCpuId(char vendor[12], u32* signature) {
    // Needed because OsCpuInfo always merges into a mask; the feature bits are then discarded.
    u16 mask = 0;
    OsCpuInfo(&mask, vendor, signature);
}

void OsCpuInfo(u16* mask, char vendor[12], u32* signature) {
    // Reads the registers anew on each call, without a cache, and leaves all interpretation to
    // OsCpuInfoFromRegisters, which executes no CPUID itself.
    OsCpuRegisters regs;
    OsCpuReadRegisters(&regs);
    OsCpuInfoFromRegisters(regs, mask, vendor, signature);
}
