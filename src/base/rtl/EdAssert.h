#pragma once
// The one fatal path for broken preconditions. Assertions stay on in every build.

// Never returns. message is empty for a bare assertion; file null means "EdError.cpp".
[[noreturn]] void EdAssertFail(const char* message, const char* file, int line);

// The crash log installs its report here. context is the asserting thread's
// register state (a ucontext_t) whose instruction and stack pointers are those of
// the call, or null where it cannot be captured. The reporter does not return;
// without one the failure is printed to standard error and the process ends with
// exit code 1.
using EdAssertReporter = void (*)(const char* message, const char* file, int line, const void* context);
void EdSetAssertReporter(EdAssertReporter reporter);

#define KV_ASSERT(expr) \
    ((expr) ? static_cast<void>(0) : EdAssertFail("", __FILE_NAME__, __LINE__))
#define KV_ASSERTM(expr, msg) \
    ((expr) ? static_cast<void>(0) : EdAssertFail((msg), __FILE_NAME__, __LINE__))
#define KV_FATAL(msg) EdAssertFail((msg), __FILE_NAME__, __LINE__)
