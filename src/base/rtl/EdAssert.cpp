#include "base/rtl/EdAssert.h"

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace {
std::atomic<EdAssertReporter> s_reporter{nullptr};
}

void EdSetAssertReporter(EdAssertReporter reporter) {
    s_reporter.store(reporter);
}

void EdAssertFail(const char* message, const char* file, int line) {
    if (!message) message = "";
    if (!file) file = "EdError.cpp";
    if (EdAssertReporter r = s_reporter.load()) r(message, file, line);
    std::fprintf(stderr, "Assertion: %s\n%s(%d)\n", message, file, line);
    std::fflush(stderr);
    // No exit-time destructors: the state that failed must not be torn down.
    _exit(1);
}
