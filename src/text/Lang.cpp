/*
 * Stateless checks on a language code; for code 6 and system language 9 the fallback ends at 0.
 */
#include "text/Lang.h"

#include "platform/system/OsUrl.h"

u32 LangIsSupported(u32 language) {
    return language <= 5 || language == 7;
}

u32 LangIsNotSeven(u32 language) {
    return language != 7;
}

u32 LangGetValidOrSystem(u32 language) {
    if (LangIsSupported(language)) return language;
    const u32 system = OsGetLanguageFromLocale();
    return LangIsSupported(system) ? system : 0;
}
