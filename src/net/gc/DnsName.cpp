/*
 * Formats a server host name in one pass: prefix "File", number 3, sub-number 12 and no flag give
 * "File3.12", then the domain and "com".
 */
#include "net/gc/DnsName.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Str.h"
#include "net/gc/NetSettings.h"

u32 DnsMakeHostName(u32 index, const char16_t* prefix, u32 number, u32 subNumber, u32 size, char16_t* out,
                    u32 flags) {
    KV_ASSERT(index == 0);
    KV_ASSERT(prefix && out && size);
    char16_t sub[4] = {};
    if (subNumber != 1) StrPrintfW(sub, 4, u".%d", s32(subNumber));
    char16_t top[10];
    StrPrintfW(top, 10, (flags & kDnsFullyQualified) ? u"com." : u"com");
    return StrPrintfW(out, size, u"%s%u%s.%S.%s", prefix, number, sub, NetSettingsGetDomain(), top);
}
