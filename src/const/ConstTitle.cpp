/*
 * Builds the title table once, on the first request, and hands out pointers into it that stay
 * valid from then on.
 */
#include "const/ConstTitle.h"

#include "base/rtl/EdAssert.h"
#include "text/TextEncode.h"

namespace {

struct Titles {
    ConstTitleRow rows[kConstTitleCount];
    Titles() {
        // A title the list skips keeps its own number and no name.
        for (u32 i = 0; i < kConstTitleCount; ++i) rows[i] = {i, kTextNone};
        [[maybe_unused]] auto title = [this](u32 number, u32 name) {
            KV_ASSERTM(number < kConstTitleCount, "ConstTitle");
            rows[number].name = name;
        };
#define KV_TITLE(number, name) title(number, name);
#include "gen/const/Titles.inc"
#undef KV_TITLE
        // Set after the list, so these two names win over it.
        rows[0].name = 16419;
        rows[kConstTitleCount - 1].name = 88535;
    }
};

}  // namespace

const ConstTitleRow* ConstTitleGet(u32 title) {
    static const Titles titles;
    KV_ASSERTM(title < kConstTitleCount, "ConstTitle");
    return &titles.rows[title];
}
