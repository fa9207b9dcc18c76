#include "base/rtl/Cpu.h"

bool CpuHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    // Initialised here too: a caller may run before the runtime has set up
    // what the query reads (a static constructor).
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}
