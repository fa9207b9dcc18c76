/*
 * Keeps a table of languages with their name text ids, and a display order that puts the system's
 * language first. The order is one shared object, built during static initialisation and read by
 * position, while the name lookups search the table by language id. The support checks use
 * neither: they test fixed ids.
 */
#include "text/LangApi.h"

#include "base/rtl/EdAssert.h"
#include "platform/system/OsUrl.h"
#include "text/TextEncode.h"

namespace {

struct LangRow {
    u32 language;
    u32 name;
    u32 name2;
};

constexpr LangRow kRows[kLangCount] = {
    {0, 2563, 57796},  {1, 2564, 57797},  {2, 2565, 57798},   {3, 2566, 57799},
    {4, 2567, 57800},  {5, 2568, 57801},  {6, 2569, 57802},   {7, 2570, 57803},
    {8, 57795, 57804}, {9, 44179, 57805}, {10, 58781, 58782}, {17, 2572, 57806},
};

struct Order {
    u32 ids[kLangCount] = {};
    u32 names[kLangCount] = {};

    void Build(u32 systemLanguage) {
        u32 first = 0;
        // A system language that is not in the table leaves first at 0, which gives plain table
        // order.
        for (u32 i = 0; i < kLangCount; ++i)
            if (kRows[i].language == systemLanguage) first = i;
        u32 n = 0;
        ids[n] = kRows[first].language;
        names[n++] = kRows[first].name;
        // The rest follow in table order: for system language 3 the ids run 3, 0, 1, 2, 4 and so
        // on up to 17.
        for (u32 i = 0; i < kLangCount; ++i) {
            if (i == first) continue;
            ids[n] = kRows[i].language;
            names[n++] = kRows[i].name;
        }
    }
};

Order& TheOrder() {
    static Order order = [] {
        Order o;
        o.Build(OsGetLanguageFromLocale());
        return o;
    }();
    return order;
}

// Built by the static initialiser, before any caller asks.
const bool s_built = (TheOrder(), true);

const LangRow* Find(u32 language) {
    for (const LangRow& row : kRows)
        if (row.language == language) return &row;
    return nullptr;
}

}  // namespace

u32 LangGetCount() {
    return kLangCount;
}

u32 LangGetOrdered(u32 position) {
    KV_ASSERTM(position < kLangCount, "LangApi");
    return TheOrder().ids[position];
}

u32 LangGetNameText(u32 language) {
    const LangRow* row = Find(language);
    return row ? row->name : kTextNone;
}

u32 LangGetNameText2(u32 language) {
    const LangRow* row = Find(language);
    return row ? row->name2 : kTextNone;
}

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

void LangSetSystemForTest(u32 language) {
    // Build overwrites all positions, so it can be run again on the same object.
    TheOrder().Build(language);
}
