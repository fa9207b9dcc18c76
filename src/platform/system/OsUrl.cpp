#include "platform/system/OsUrl.h"

#include <atomic>

namespace {
std::atomic<u32> s_language{kOsLangEnglish};
}  // namespace

u32 OsGetLanguageFromLocale() {
    // The locale's language table comes with the web-address module.
    return kOsLangUnknown;
}

void OsUrlSetLanguage(u32 language) {
    s_language = language <= kOsUrlLangLast ? language : kOsLangEnglish;
}

u32 OsUrlGetLanguage() {
    return s_language.load();
}
