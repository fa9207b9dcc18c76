/*
 * Looks up country codes and names by index in a table filled from the data include on first use.
 * Both getters answer an index past the end with null instead of asserting.
 */
#include "const/ConstCountry.h"

#include "base/rtl/EdAssert.h"
#include "text/TextApi.h"

namespace {

// A row the include leaves out keeps a null code and kTextNone as its text.
struct Country {
    const char16_t* code = nullptr;
    u32 text = kTextNone;
};

struct Countries {
    Country rows[kConstCountryCount];

    Countries() {
        [[maybe_unused]] auto add = [this](u32 index, const char16_t* code, u32 text) {
            KV_ASSERTM(index < kConstCountryCount, "ConstCountry");
            rows[index] = {code, text};
        };
#define KV_COUNTRY(index, code, text) add(index, code, text);
#include "const/data/Countries.inc"
#undef KV_COUNTRY
    }
};

Countries& TheCountries() {
    static Countries countries;
    return countries;
}

}  // namespace

const char16_t* ConstCountryGetCode(u32 index) {
    return index < kConstCountryCount ? TheCountries().rows[index].code : nullptr;
}

const u16* ConstCountryGetName(u32 index) {
    return index < kConstCountryCount ? TextGet(TheCountries().rows[index].text) : nullptr;
}

void ConstCountrySetRowForTest(u32 index, const char16_t* code, u32 text) {
    KV_ASSERTM(index < kConstCountryCount, "ConstCountry");
    // A second table, built on the first call and never edited, supplies the rows to restore.
    static const Countries original;
    TheCountries().rows[index] = code ? Country{code, text} : original.rows[index];
}
