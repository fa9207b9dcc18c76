#include "base/rtl/EdAssert.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ucontext.h>
#include <unistd.h>

namespace {
// Constant-initialised, so a reporter installed from any static initialiser stays.
std::atomic<EdAssertReporter> s_reporter{nullptr};

// Apart, since getcontext returns twice for the compiler.
// getcontext saves only what a call preserves; the rest reads as 0.
__attribute__((noinline)) bool CaptureContext(ucontext_t* context) {
    std::memset(context, 0, sizeof(*context));
    return getcontext(context) == 0;
}
}

void EdSetAssertReporter(EdAssertReporter reporter) {
    s_reporter.store(reporter);
}

__attribute__((noinline)) void EdAssertFail(const char* message, const char* file, int line) {
    if (!message) message = "";
    if (!file) file = "EdError.cpp";
    if (EdAssertReporter r = s_reporter.load()) {
        // The report describes the asserting code, not this function.
        ucontext_t context;
        const void* captured = nullptr;
#if defined(__x86_64__)
        if (CaptureContext(&context)) {
            context.uc_mcontext.gregs[REG_RIP] =
                greg_t(reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
            context.uc_mcontext.gregs[REG_RSP] = greg_t(reinterpret_cast<uintptr_t>(__builtin_dwarf_cfa()));
            // Asking for this frame's address gives it a frame pointer, so
            // the word it points at is the caller's saved rbp.
            context.uc_mcontext.gregs[REG_RBP] =
                *static_cast<const greg_t*>(__builtin_frame_address(0));
            captured = &context;
        }
#endif
        r(message, file, line, captured);
    }
    std::fprintf(stderr, "Assertion: %s\n%s(%d)\n", message, file, line);
    std::fflush(stderr);
    // No exit-time destructors: the state that failed must not be torn down.
    _exit(1);
}
