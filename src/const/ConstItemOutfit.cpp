#include "const/ConstItemOutfit.h"

#include "base/rtl/Log.h"

// No outfit table is compiled in yet: every part is empty.
u32 ConstItemGetOutfitItem(u32 set, u32 profession, u32 part, u32* value) {
    static bool logged = false;
    if (!logged) {
        logged = true;
        LogPrintA(2, "ConstItemGetOutfitItem: no outfit table (set %u, profession %u, part %u)", set, profession, part);
    }
    if (value) *value = 0;
    return 0;
}
