// The web link's address from what the server names: a quest, map, skill or
// profession id of any value (the map's explorable flag either way) or a
// guild name of any characters, and a page of the site's own table. A value
// the link refuses leaves it unset; a set link builds a non-empty address
// and its tooltip host. Input: u8 kind, u8 flag, then a 32-bit id (little
// endian) or the guild name's UTF-16 units.
#include "platform/system/OsUrl.h"
#include "ui/UiCtlWebLink.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 4096) return 0;
    const u32 kind = data[0] % UI_WEBLINK_NONE, flag = data[1] & 1;
    data += 2, size -= 2;
    uintptr_t value = 0;
    std::vector<char16_t> name;
    if (kind == UI_WEBLINK_GUILD) {
        for (size_t i = 0; i + 1 < size; i += 2) name.push_back(char16_t(data[i] | data[i + 1] << 8));
        name.push_back(0);
        value = reinterpret_cast<uintptr_t>(name.data());
    } else {
        u32 id = 0;
        for (size_t i = 0; i < 4 && i < size; ++i) id |= u32(data[i]) << (8 * i);
        // Page ids are the program's own, never the server's.
        value = kind == UI_WEBLINK_PAGE ? 1 + id % kOsUrlPageCount : id;
    }
    UiWebLink link;
    if (!UiWebLinkSet(&link, kind, value, flag)) {
        if (link.kind != UI_WEBLINK_NONE) std::abort();
        return 0;
    }
    char url[256];
    UiWebLinkBuildUrl(link, url, sizeof url);
    (void)UiWebLinkTipText(url);
    return 0;
}
