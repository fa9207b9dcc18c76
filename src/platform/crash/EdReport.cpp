/*
 * Builds the text of a crash report in one fixed-size mapped buffer and appends it to the log
 * file. EdReportPrepare must run at start-up, because it loads the unwinder and gathers the host
 * data that the crash path only reads. After that a caller creates a report, sets its log path,
 * adds the header, thread, log and extra sections in the order they should appear, and finishes
 * it. Every section is added at the end of the used text and is cut when the buffer is full.
 * Memory of the failing process is read through the kernel, so a bad pointer costs a row of the
 * report and not a second fault.
 */
#include "platform/crash/EdReport.h"

#include "base/rtl/Log.h"
#include "base/rtl/OsStr.h"
#include "base/rtl/Str.h"
#include "platform/system/Build.h"
#include "platform/io/ExeThread.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <ctime>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace IEdError {
namespace {

// Filled once at start-up: the crash path cannot safely ask for them.
long s_utcOffset = 0;           // seconds east of UTC
char s_hostAddresses[256] = {};
char s_hostName[128] = {};

// Copies bytes as they are, without the line-break handling of EdReportVPrintf, and drops what
// does not fit.
void AppendRaw(EdCrashReport* r, const char* bytes, size_t n) {
    size_t room = kReportTextSize - r->used;
    if (n > room) n = room;
    std::memcpy(r->text + r->used, bytes, n);
    r->used += u32(n);
    // The terminator follows the text; a full text ends in the spare byte.
    if (r->used < kReportTextSize)
        r->text[r->used] = 0;
    else
        r->end = 0;
}

// Civil date from days since 1970-01-01 (proleptic Gregorian).
void CivilFromDays(long z, int* y, int* m, int* d) {
    // Moves day 0 to 1 March of year 0, so that the leap day is the last day of a counted year.
    // Day 0 of 1970 becomes 719468: era 4, day 135080 of the era, year 369 of the era, day 306 of
    // that year, month index 10. That gives 1 January, and the year is 369 + 1600 + 1 = 1970.
    z += 719468;
    // Division truncates toward zero, so a negative day is moved down first to land in the era
    // before.
    long era = (z >= 0 ? z : z - 146096) / 146097;
    long doe = z - era * 146097;
    long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long mp = (5 * doy + 2) / 153;
    *d = int(doy - (153 * mp + 2) / 5 + 1);
    *m = int(mp < 10 ? mp + 3 : mp - 9);
    *y = int(yoe + era * 400 + (*m <= 2));
}

const char* BaseName(const char* path) {
    // A path without a slash is returned whole.
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/') name = p + 1;
    return name;
}

// Prints 16 bytes in memory order; the caller has already copied them out of the address shown.
void ReportDumpRow(EdCrashReport* r, uintptr_t address, const u8* bytes) {
    char ascii[17];
    // Anything outside printable ASCII becomes a dot, so a row cannot contain a line break or
    // control character.
    for (int i = 0; i < 16; ++i) ascii[i] = (bytes[i] < 32 || bytes[i] > 126) ? '.' : char(bytes[i]);
    ascii[16] = 0;
    EdReportPrintf(r, "%p  %02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x %s\r\n",
                 reinterpret_cast<void*>(address), bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
                 bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10], bytes[11], bytes[12],
                 bytes[13], bytes[14], bytes[15], ascii);
}

void ReportWordRow(EdCrashReport* r, uintptr_t address, const u8* bytes) {
    u32 w[4];
    // Copied because the bytes need not be aligned for u32. The words print as the processor reads
    // them: 78 56 34 12 in memory shows as 12345678.
    std::memcpy(w, bytes, 16);
    char ascii[17];
    for (int i = 0; i < 16; ++i) ascii[i] = (bytes[i] < 32 || bytes[i] > 126) ? '.' : char(bytes[i]);
    ascii[16] = 0;
    EdReportPrintf(r, "%p  %08x %08x %08x %08x %s\r\n", reinterpret_cast<void*>(address), w[0], w[1],
                 w[2], w[3], ascii);
}

// The full symbol table of a module's file, mapped while one trace is written:
// it also names the functions that are not exported (local and cold parts).
struct SymbolFile {
    // The module's load address, which is also the key in SymbolFiles.
    const void* base = nullptr;
    u8* data = nullptr;
    size_t size = 0;
    // The symbols and names point into the mapping at data and end with it. A count of 0 means
    // that no usable table was found, and SymbolFind then returns null.
    const Elf64_Sym* symbols = nullptr;
    size_t count = 0;
    const char* names = nullptr;
    size_t namesSize = 0;
    bool absolute = false;  // a fixed-address executable: symbol values are addresses
};

constexpr u32 kMaxSymbolFiles = 8;

bool InFile(const SymbolFile& f, u64 offset, u64 size) {
    // Compares without adding offset and size, because the sum of two values from a damaged file
    // could wrap round and seem to fit.
    return offset <= f.size && size <= f.size - offset;
}

void SymbolFileOpen(SymbolFile* f, const char* path, const void* base) {
    // Set before anything can fail, so that a file that cannot be used is remembered and not
    // opened again for each frame.
    f->base = base;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (fstat(fd, &st) == 0 && size_t(st.st_size) >= sizeof(Elf64_Ehdr)) {
        void* p = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (p != MAP_FAILED) {
            f->data = static_cast<u8*>(p);
            f->size = size_t(st.st_size);
        }
    }
    // The mapping stays valid after the descriptor is closed.
    close(fd);
    if (!f->data) return;
    const Elf64_Ehdr* eh = reinterpret_cast<const Elf64_Ehdr*>(f->data);
    // The headers come from a file on disk, so the magic, the class, the entry size and the extent
    // of the section table are checked before a section is read.
    if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS64 ||
        eh->e_shentsize != sizeof(Elf64_Shdr) || !InFile(*f, eh->e_shoff, u64(eh->e_shnum) * sizeof(Elf64_Shdr)))
        return;
    f->absolute = eh->e_type == ET_EXEC;
    const Elf64_Shdr* sh = reinterpret_cast<const Elf64_Shdr*>(f->data + eh->e_shoff);
    for (u32 i = 0; i < eh->e_shnum; ++i) {
        if (sh[i].sh_type != SHT_SYMTAB || sh[i].sh_link >= eh->e_shnum) continue;
        // The link field of a symbol table gives the index of the section that holds its names.
        const Elf64_Shdr& strings = sh[sh[i].sh_link];
        if (!InFile(*f, sh[i].sh_offset, sh[i].sh_size) || !InFile(*f, strings.sh_offset, strings.sh_size)) return;
        f->symbols = reinterpret_cast<const Elf64_Sym*>(f->data + sh[i].sh_offset);
        f->count = sh[i].sh_size / sizeof(Elf64_Sym);
        f->names = reinterpret_cast<const char*>(f->data + strings.sh_offset);
        f->namesSize = strings.sh_size;
        return;
    }
}

// Returns the name of the first sized function that covers pc, and sets offset only when it finds
// one. In a file that is not fixed-address, symbol values count from the load address: with base
// 0x10000, pc 0x11020 is looked up as 0x1020, and a function at 0x1000 gives offset 0x20.
const char* SymbolFind(const SymbolFile& f, uintptr_t pc, uintptr_t* offset) {
    uintptr_t address = f.absolute ? pc : pc - reinterpret_cast<uintptr_t>(f.base);
    for (size_t i = 0; i < f.count; ++i) {
        const Elf64_Sym& sym = f.symbols[i];
        if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_size == 0) continue;
        if (address < sym.st_value || address - sym.st_value >= sym.st_size) continue;
        // The name must end inside the string table, since the caller prints it as a terminated
        // string.
        if (sym.st_name >= f.namesSize || !std::memchr(f.names + sym.st_name, 0, f.namesSize - sym.st_name))
            continue;
        *offset = address - sym.st_value;
        return f.names + sym.st_name;
    }
    return nullptr;
}

// Keeps up to 8 module files mapped for one trace, so frames of the same module share a mapping.
// The destructor unmaps them, and names from SymbolFind end with it.
struct SymbolFiles {
    SymbolFile files[kMaxSymbolFiles];
    u32 count = 0;
    ~SymbolFiles() {
        for (u32 i = 0; i < count; ++i)
            if (files[i].data) munmap(files[i].data, files[i].size);
    }
    const SymbolFile* Get(const char* path, const void* base) {
        for (u32 i = 0; i < count; ++i)
            if (files[i].base == base) return &files[i];
        // With the table full, the caller falls back on the exported name that dladdr gives.
        if (count == kMaxSymbolFiles) return nullptr;
        SymbolFileOpen(&files[count], path, base);
        return &files[count++];
    }
};

}  // namespace

// Mapped straight from the system, because a crashed or held thread may own the heap's lock. New
// anonymous pages read as zero, so the text starts out terminated.
EdCrashReport* EdCrashReportCreate() {
    void* p = mmap(nullptr, sizeof(EdCrashReport), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    EdCrashReport* r = static_cast<EdCrashReport*>(p);
    r->used = 0;
    return r;
}

void EdCrashReportRelease(EdCrashReport* report) {
    if (report) munmap(report, sizeof(EdCrashReport));
}

void EdReportVPrintf(EdCrashReport* r, const char* format, va_list args) {
    u32 start = r->used;
    u32 room = kReportTextSize - start;
    // One byte is needed for the terminator, so with less than two nothing can be added.
    if (room <= 1) return;
    r->used = start + StrVPrintfA(r->text + start, room, format, args);
    // A line feed without a carriage return came from inserted text and becomes a space, so a
    // message cannot break up the report's lines: "a\nb\r\n" turns into "a b\r\n".
    for (u32 i = start; i < r->used; ++i) {
        if (r->text[i] == '\n' && (i == 0 || r->text[i - 1] != '\r')) r->text[i] = ' ';
    }
}

void EdReportPrintf(EdCrashReport* r, const char* format, ...) {
    va_list args;
    va_start(args, format);
    EdReportVPrintf(r, format, args);
    va_end(args);
}

// Copies memory that may not be mapped. The kernel does the reading, so a bad address comes back
// as an error and not as a signal. It is all or nothing: a range that is only partly readable
// returns false.
bool EdReadMemory(uintptr_t address, void* out, size_t size) {
    if (size == 0) return true;
    // Null and a range that wraps past the top of the address space are refused at once.
    if (address == 0 || address + size < address) return false;
    iovec local{out, size};
    iovec remote{reinterpret_cast<void*>(address), size};
    ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (n == ssize_t(size)) return true;
    // A short read or EFAULT means the address is bad; another error means the call itself is not
    // available here.
    if (n >= 0 || errno == EFAULT) return false;
    // Without process_vm_readv the kernel still checks the range for a pipe write.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    bool ok = size <= 4096 && write(fds[1], reinterpret_cast<void*>(address), size) == ssize_t(size) &&
              read(fds[0], out, size) == ssize_t(size);
    close(fds[0]);
    close(fds[1]);
    return ok;
}

// Records the calling thread's stack, leaving out the frames above ip, which belong to the
// handler. If ip is the fourth of six frames, three are dropped and three remain. When ip is not
// among them, as with the 0 that EdDumpThreads passes for its own thread, the trace starts at the
// top.
void TraceCapture(Trace* trace, uintptr_t ip, bool exactFirst) {
    trace->exactFirst = exactFirst;
    int n = backtrace(trace->frames, int(sizeof(trace->frames) / sizeof(trace->frames[0])));
    int first = 0;
    for (int i = 0; i < n; ++i) {
        if (reinterpret_cast<uintptr_t>(trace->frames[i]) == ip) {
            first = i;
            break;
        }
    }
    int count = n - first;
    if (count > int(kMaxTraceFrames)) count = int(kMaxTraceFrames);
    std::memmove(trace->frames, trace->frames + first, size_t(count) * sizeof(void*));
    trace->count = count;
}

void EdReportPrepare() {
    // backtrace() loads the unwinder on first use, which allocates.
    void* frames[4];
    backtrace(frames, 4);
    time_t now = time(nullptr);
    tm local{};
    if (localtime_r(&now, &local)) s_utcOffset = local.tm_gmtoff;
    if (gethostname(s_hostName, sizeof(s_hostName) - 1) != 0) s_hostName[0] = 0;
    // gethostname need not terminate a name that it had to cut.
    s_hostName[sizeof(s_hostName) - 1] = 0;
    ifaddrs* list = nullptr;
    size_t used = 0;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* a = list; a; a = a->ifa_next) {
            // Lists IPv4 interfaces only, and the next test leaves out loopback.
            if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
            const u8* b = reinterpret_cast<const u8*>(
                &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
            if (b[0] == 127) continue;
            int n = std::snprintf(s_hostAddresses + used, sizeof(s_hostAddresses) - used,
                                  used ? " %u.%u.%u.%u" : "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
            // snprintf returns the length it needed, so this detects an address that was cut. The
            // partial text is removed and the list ends with the last complete address.
            if (n < 0 || size_t(n) >= sizeof(s_hostAddresses) - used) {
                s_hostAddresses[used] = 0;
                break;
            }
            used += size_t(n);
        }
        freeifaddrs(list);
    }
}

void EdReportHeader(EdCrashReport* r) {
    // The local time is worked out from the offset stored at start-up, so the time zone data is
    // not consulted during a crash. A clock change since then does not show.
    time_t now = time(nullptr) + s_utcOffset;
    long days = long(now / 86400);
    long secs = long(now % 86400);
    // The remainder is negative for times before 1970: -1 gives day 0 and second -1, corrected to
    // day -1 and second 86399.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    int year, month, day;
    CivilFromDays(days, &year, &month, &day);
    EdReportPrintf(r, "App: %s\r\nProgramId: %u\r\nBuild: %u\r\nWhen: %d/%d/%d %02d:%02d:%02d\r\nFlags: %#x\r\n\r\n",
                 "Kv.exe", 1u, BuildGetNumber(), month, day, year, int(secs / 3600), int(secs / 60 % 60),
                 int(secs % 60), ExeGetAppFlag() ? 1u : 0u);
    EdReportPrintf(r, "*--> %s <--*\r\n", "System");
    utsname un{};
    int major = 0, minor = 0;
    if (uname(&un) == 0) std::sscanf(un.release, "%d.%d", &major, &minor);
    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    // Twelve characters with no terminator, which is why the format limits the length to 12. The
    // signature is printed as three four-bit fields: 0x6A5 shows as 6:10:5.
    char vendor[12];
    u32 signature = 0;
    OsGetCpuId(vendor, &signature);
    EdReportPrintf(r,
                 "Name: %s\r\nIpAddr: %s\r\nProcessors: %u [%.*s:%d:%d:%d]\r\nOSVersion: %d.%d (%s bit)\r\n\r\n",
                 s_hostName[0] ? s_hostName : "*unknown*", s_hostAddresses, unsigned(cpus > 0 ? cpus : 0),
                 12, vendor, int(signature >> 8 & 15), int(signature >> 4 & 15), int(signature & 15), major, minor, sizeof(void*) == 8 ? "64" : "32");
}

// Writes one thread's section: registers, memory near six of them, code, trace and stack. A null
// context leaves only the title and a note, and a null trace leaves the trace empty.
void EdReportThread(EdCrashReport* r, const char16_t* name, uintptr_t handle, const ucontext_t* context,
                  bool neighbourhoods, const Trace* trace) {
    EdReportPrintf(r, "*--> %SThread %#llx <--*\r\n", name ? name : u"", static_cast<unsigned long long>(handle));
    if (!context) {
        EdReportPrintf(r, "Registers could not be read\r\n\r\n");
        return;
    }
    const greg_t* g = context->uc_mcontext.gregs;
    auto R = [g](int i) { return static_cast<unsigned long long>(g[i]); };
    EdReportPrintf(r,
                 "rax=%016llx rbx=%016llx rcx=%016llx rdx=%016llx\r\n"
                 "rsi=%016llx rdi=%016llx r8=%016llx r9=%016llx\r\n"
                 "r10=%016llx r11=%016llx r12=%016llx r13=%016llx\r\n"
                 "r14=%016llx r15=%016llx\r\n"
                 "rip=%016llx rsp=%016llx rbp=%016llx\r\n",
                 R(REG_RAX), R(REG_RBX), R(REG_RCX), R(REG_RDX), R(REG_RSI), R(REG_RDI), R(REG_R8),
                 R(REG_R9), R(REG_R10), R(REG_R11), R(REG_R12), R(REG_R13), R(REG_R14), R(REG_R15),
                 R(REG_RIP), R(REG_RSP), R(REG_RBP));
    // cs, gs, fs and ss share one word of the x86-64 context; ds and es are not saved.
    u64 seg = u64(g[REG_CSGSFS]);
    EdReportPrintf(r, "cs=%04x ss=%04x fs=%04x gs=%04x efl=%08llx\r\n\r\n", unsigned(seg & 0xFFFF),
                 unsigned((seg >> 48) & 0xFFFF), unsigned((seg >> 32) & 0xFFFF), unsigned((seg >> 16) & 0xFFFF),
                 R(REG_EFL));
    if (neighbourhoods) {
        static const struct { const char* name; int reg; } regs[] = {
            {"rax", REG_RAX}, {"rbx", REG_RBX}, {"rcx", REG_RCX},
            {"rdx", REG_RDX}, {"rsi", REG_RSI}, {"rdi", REG_RDI},
        };
        for (const auto& reg : regs) {
            // Rounded down to a word, then shown from 32 bytes before to 63 bytes after: 0x1007
            // becomes 0x1004 and its first row starts at 0xFE4. A register often holds no pointer,
            // so rows that cannot be read are skipped.
            uintptr_t base = uintptr_t(g[reg.reg]) & ~uintptr_t(3);
            for (int offset = -32; offset <= 48; offset += 16) {
                uintptr_t row = base + uintptr_t(intptr_t(offset));
                u32 w[4];
                if (!EdReadMemory(row, w, sizeof(w))) continue;
                EdReportPrintf(r, "%s%+3d %p  %08x %08x %08x %08x \r\n", reg.name, offset,
                             reinterpret_cast<void*>(row), w[0], w[1], w[2], w[3]);
            }
        }
    }
    EdReportPrintf(r, "\r\n");

    EdReportPrintf(r, "*--> %s <--*\r\n", "Code");
    uintptr_t ip = uintptr_t(g[REG_RIP]);
    // Six rows cover 96 bytes; the third row starts at the instruction pointer.
    for (int row = 0; row < 6; ++row) {
        uintptr_t address = ip - 32 + uintptr_t(row * 16);
        u8 bytes[16];
        if (EdReadMemory(address, bytes, sizeof(bytes))) ReportDumpRow(r, address, bytes);
    }
    EdReportPrintf(r, "\r\n");

    EdReportPrintf(r, "*--> %s <--*\r\n", "Trace");
    SymbolFiles files;
    for (int i = 0; trace && i < trace->count; ++i) {
        uintptr_t pc = reinterpret_cast<uintptr_t>(trace->frames[i]);
        // The return address of a frame is the next frame's pc, or 0 for the last.
        uintptr_t rt = i + 1 < trace->count ? reinterpret_cast<uintptr_t>(trace->frames[i + 1]) : 0;
        Dl_info info{};
        const char* symbol = nullptr;
        const char* module = "?";
        uintptr_t offset = 0;
        if (dladdr(trace->frames[i], &info)) {
            if (info.dli_fname) {
                module = BaseName(info.dli_fname);
                // A return address may sit just past its function's end.
                bool exact = i == 0 && trace->exactFirst;
                // The lookup uses pc - 1 for a return address, and the offset is then raised by
                // one to match pc again. For a function at 0x1000 of 0x50 bytes that ends in a
                // call, pc is 0x1050; 0x104f finds the function, and the line shows +0x50.
                if (const SymbolFile* f = files.Get(info.dli_fname, info.dli_fbase))
                    symbol = SymbolFind(*f, exact ? pc : pc - 1, &offset);
                if (symbol && !exact) ++offset;
            }
            if (!symbol && info.dli_sname) {
                symbol = info.dli_sname;
                // Without a symbol table entry the nearest exported name is used, and failing that
                // the offset counts from the module's load address.
                offset = pc - reinterpret_cast<uintptr_t>(info.dli_saddr);
            } else if (!symbol) {
                offset = pc - reinterpret_cast<uintptr_t>(info.dli_fbase);
            }
        }
        EdReportPrintf(r, "Pc:%016llx Rt:%016llx %s+%#llx (%s)\r\n", static_cast<unsigned long long>(pc),
                     static_cast<unsigned long long>(rt), symbol ? symbol : "?",
                     static_cast<unsigned long long>(offset), module);
    }
    EdReportPrintf(r, "\r\n");

    EdReportPrintf(r, "*--> %s <--*\r\n", "Stack");
    uintptr_t sp = uintptr_t(g[REG_RSP]);
    for (u32 done = 0; done < 1024; done += 16) {
        u8 bytes[16];
        // Rows go up from the stack pointer, 64 at most. The first unreadable one is taken as the
        // end of the stack, so the loop stops there.
        if (!EdReadMemory(sp + done, bytes, sizeof(bytes))) break;
        ReportWordRow(r, sp + done, bytes);
    }
    EdReportPrintf(r, "\r\n");
}

namespace {
// Room kept after the log section for its blank line, the closing line and
// spare; the extra sections come on top.
constexpr u32 kClosingRoom = 256;
const char kOlderLinesLeftOut[] = "(older lines left out)\r\n";
// Length without the terminator, 24 bytes.
constexpr u32 kOlderLinesLength = sizeof(kOlderLinesLeftOut) - 1;

// The lines go round a ring in the report's own text, so that when they do
// not all fit, the newest remain. A line equal to one of the last four
// written is left out.
struct LogQueueState {
    EdCrashReport* report;
    u32 ringStart;
    u32 ringSize;
    // Counts all bytes put into the ring, overwritten ones included; its remainder by ringSize is
    // the next place to write.
    u64 written;
    // Pointers to the texts, not copies, so the texts must last for the whole visit.
    const char16_t* seen[4];
    u32 next;
};

void ReportLogLine(void* context, u32 level, const char16_t* text) {
    LogQueueState* st = static_cast<LogQueueState*>(context);
    // The list starts with four empty strings, so an empty line counts as a repeat until four
    // lines have been taken.
    for (const char16_t* seen : st->seen)
        if (StrCmpW(seen, text) == 0) return;
    st->seen[st->next] = text;
    st->next = (st->next + 1) % 4;
    // A line holds at most 1023 UTF-16 units, 3 bytes each in UTF-8.
    char line[3 * LOG_LINE_UNITS + 16];
    u32 n = StrPrintfA(line, sizeof(line), "(%u) %S\r\n", level, text);
    for (u32 i = 0; i < n; ++i)
        if (line[i] == '\n' && (i == 0 || line[i - 1] != '\r')) line[i] = ' ';
    // A ring of size 0 would make the remainder below divide by zero.
    if (st->ringSize == 0) return;
    char* ring = st->report->text + st->ringStart;
    // With a ring of 10 bytes and 8 written, a line of 4 goes to places 8, 9, 0 and 1.
    for (u32 i = 0; i < n; ++i) ring[(st->written + i) % st->ringSize] = line[i];
    st->written += n;
}
}  // namespace

void EdReportLogQueue(EdCrashReport* r) {
    // The failing thread may hold the log's lock: then the section is left out.
    u32 start = r->used;
    EdReportPrintf(r, "*--> %s <--*\r\n", "LogQueue");
    TArray<char>& extra = EdExtraText();
    u64 keep = u64(extra.Count()) + kClosingRoom;
    // The ring starts one mark's length after the title, so the mark can be put in front of the
    // lines without overwriting them.
    u32 ringStart = r->used + kOlderLinesLength;
    // Space for the extra sections and the closing lines is set aside first, so a long log cannot
    // push them out. With too little left the ring is 0 bytes and only the title remains.
    u32 ringSize = u64(ringStart) + keep < kReportTextSize ? u32(kReportTextSize - keep - ringStart) : 0;
    LogQueueState st{r, ringStart, ringSize, 0, {u"", u"", u"", u""}, 0};
    if (ringStart >= kReportTextSize || !LogQueueTryVisit(ReportLogLine, &st)) {
        // Takes the title back as well, so no empty section is left behind.
        r->used = start;
        r->text[start] = 0;
        return;
    }
    char* ring = r->text + ringStart;
    u32 kept;
    if (st.written <= ringSize) {
        // All fit: no mark, the lines move up to the title.
        kept = u32(st.written);
        std::memmove(r->text + r->used, ring, kept);
    } else {
        // The oldest byte kept is where the next would have gone; the first
        // line, cut by the ring, is left out too.
        std::rotate(ring, ring + st.written % ringSize, ring + ringSize);
        u32 skip = 0;
        while (skip + 1 < ringSize && !(ring[skip] == '\r' && ring[skip + 1] == '\n')) ++skip;
        // Goes past the first line's end, or drops the whole ring when no line end was found.
        skip = skip + 2 <= ringSize ? skip + 2 : ringSize;
        kept = ringSize - skip;
        std::memcpy(r->text + r->used, kOlderLinesLeftOut, kOlderLinesLength);
        r->used += kOlderLinesLength;
        // After the mark, used equals ringStart, so the lines move down within the ring and the
        // ranges may overlap.
        std::memmove(r->text + r->used, ring + skip, kept);
    }
    r->used += kept;
    r->text[r->used] = 0;
    EdReportPrintf(r, "\r\n");
}

TArray<char>& EdExtraText() {
    // Never destroyed: a report may be written while exit-time destructors run.
    // Not on the heap either: the first use may come from a fatal signal's
    // handler, which must not allocate.
    alignas(TArray<char>) static unsigned char s_storage[sizeof(TArray<char>)];
    static TArray<char>* s_extra = new (s_storage) TArray<char>(256);
    return *s_extra;
}

void EdReportExtra(EdCrashReport* r) {
    TArray<char>& extra = EdExtraText();
    // The array's last element is the string terminator, which is not copied; a count of 1 is an
    // empty text.
    if (extra.Count() > 1) AppendRaw(r, extra.Ptr(), extra.Count() - 1);
}

// Appends the text to the log file; earlier reports stay in it. The report is not released here,
// and one that is only partly built can be saved too, as ClaimFatalPath does after a second fault.
void EdReportFinish(EdCrashReport* r, bool fatal) {
    if (fatal) EdReportPrintf(r, "No minidump was written: this system has no minidump writer.\r\n\r\n");
    char path[4 * 260];
    if (OsPathToNative(path, r->logPath, s32(sizeof(path))) <= 0) return;
    // Private to the user: stack and memory rows may hold a password or an address.
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const char* p = r->text;
    size_t left = r->used;
    while (left > 0) {
        ssize_t w = write(fd, p, left);
        if (w < 0 && errno == EINTR) continue;
        // An error other than an interruption ends the writing, and the part already written stays
        // in the file.
        if (w <= 0) break;
        p += w;
        left -= size_t(w);
    }
    close(fd);
}

}  // namespace IEdError
