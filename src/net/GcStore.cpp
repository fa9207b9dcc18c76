/*
 * Answers 1 to any message code and reads neither argument.
 */
#include "net/GcStore.h"

int GcStoreOnAuthMessage(u32 code, const void* record) {
    (void)code;
    (void)record;
    return 1;
}
