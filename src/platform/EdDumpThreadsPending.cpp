// Stands in for the crash log's thread dump until the crash log is built:
// the dump is not available, and says so.
#include "platform/ExeThread.h"

#include <cstdio>

void EdDumpThreads() {
    std::fprintf(stderr, "EdDumpThreads: not available\n");
}
