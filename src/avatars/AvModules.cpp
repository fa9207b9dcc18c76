// Not built yet: the modules on the views are hooks that do nothing (README,
// "Not yet built").
#include "avatars/AvModules.h"

#include "base/rtl/EdAssert.h"

namespace IAvModules {

void (*s_recorder)(const char*) = nullptr;

void Note(const char* hook) {
    if (s_recorder) s_recorder(hook);
}

}  // namespace IAvModules

using namespace IAvModules;

void AvSetModuleHooksForTest(void (*recorder)(const char* hook)) {
    s_recorder = recorder;
}

void AvModuleNote(const char* call) {
    Note(call);
}

void AvDecalStartup() { Note("AvDecalStartup"); }
void AvDecalShutdown() { Note("AvDecalShutdown"); }
void AvCharPoolsShutdown() { Note("AvCharPoolsShutdown"); }

void AvDecalUpdate() { Note("AvDecalUpdate"); }
